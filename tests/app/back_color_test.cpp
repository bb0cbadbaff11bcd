// 间隔填充色 on workbooks written by openpyxl, LibreOffice and xlwt: its two
// questions, the colour chooser, the rows coloured in both modes and both
// extents, fills and fonts of other cells kept, and every way out before the
// save leaving the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/libreoffice.h"
#include "sheet_tools_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;

const char* const kButton = "Button_tool2";
const ShownBox modeQ{"yesnocancel", "请选择",
                     "请选择间隔填充色的模式:\n1.每隔一行变填充色\n2.根据指定字段数据隔不定行变填充色\n"
                     "是否按第1种模式继续进行？（Y/N）"};
const ShownBox scopeQ{"yesnocancel", "请选择",
                      "请选择间隔填充色的应用范围:\n1.所有字段\n2.所选字段\n是否按第1种模式继续进行？（Y/N）"};
const ShownBox mode1{"info", "提示", "已选第一种模式：每隔一行变填充色！\n按确定后选择单元格填充的颜色。"};
const ShownBox mode2{"info", "提示", "已选第二种模式：隔不定行变填充色！\n按确定后选择单元格填充的颜色。"};
const ShownBox colorQ{"color", "请选择填充的颜色", "#90EE90"};
const ShownBox done{"info", "提示", "操作完成，请查看间隔填充色的效果！"};
const ShownBox aborted{"info", "提示", "已中止！"};

std::set<std::string> cells(std::initializer_list<const char*> refs) {
    return std::set<std::string>(refs.begin(), refs.end());
}

class BackColor : public ToolTest {};

// Both modes, both extents, field rows 1 and 2; 成绩表 has 7 columns and
// data rows 2 to 7, 二行标题 3 columns and data rows 3 to 7.
TEST_F(BackColor, ColoursTheRowsOfEachModeAndExtent) {
    struct Case {
        const char* name;
        int sheet, fieldRow, field;
        std::vector<std::string> answers;  // mode, extent
        std::set<std::string> coloured;
    };
    const Case cases[] = {
        {"every other row, all fields", 0, 1, 2, {"yes", "yes"}, rowCells({2, 4, 6}, 7)},
        {"every other row, the chosen field", 0, 1, 2, {"yes", "no"}, cells({"C2", "C4", "C6"})},
        {"every other row with field row 2: the even sheet rows", 1, 2, 0, {"yes", "yes"},
         rowCells({4, 6}, 3)},
        {"blocks A A B B B C, all fields", 0, 1, 2, {"no", "yes"}, rowCells({2, 3, 7}, 7)},
        {"blocks: an empty cell between equal values", 0, 1, 3, {"no", "no"},
         cells({"D2", "D3", "D5"})},
        {"blocks: the first value equals the field name", 0, 1, 4, {"no", "no"},
         cells({"E4", "E5"})},
        {"blocks: the number 1 and the text 1 differ", 0, 1, 5, {"no", "no"},
         cells({"F2", "F5", "F6", "F7"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("backcolor.xlsx", std::string(c.name) + ".xlsx");
        openTable1(path, c.sheet, c.fieldRow);
        chooseFields(w(), {c.field});
        opened.clear();
        std::vector<std::string> answers = c.answers;
        answers.push_back("#FF8800");
        run(kButton, answers);
        EXPECT_EQ(w().boxes, (Boxes{modeQ, scopeQ, c.answers[0] == "yes" ? mode1 : mode2, colorQ, done}));
        EXPECT_EQ(status(), "间隔填充色设置完成。");
        const std::string sheet = c.sheet == 0 ? "成绩表" : "二行标题";
        EXPECT_EQ(filledCells(path, sheet, "FF8800"), c.coloured);
        const BookView view = bookView(path);
        EXPECT_EQ(view.active, sheet);
        EXPECT_TRUE(view.selected.empty());
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], std::make_pair(platform::ProgramKind::Spreadsheet, path));
    }
}

// A coloured cell keeps the rest of its format; a cell left alone keeps its
// own fill; outside readers see the colour.
TEST_F(BackColor, OtherFormatsAndFillsStayAndOutsideReadersSeeTheColour) {
    const std::string path = copy("backcolor.xlsx");
    openTable1(path);
    chooseFields(w(), {2});
    run(kButton, {"yes", "yes", "#90ee90"});
    const std::string op = openpyxlReadback(path);
    for (const std::string& readback : {op, libreOfficeReadback(path)}) {
        for (const char* cell : {"成绩表!B4", "成绩表!A2", "成绩表!G6"})
            EXPECT_THAT(styleLine(readback, cell), HasSubstr("fill=solid/FF90EE90")) << cell;
        EXPECT_THAT(styleLine(readback, "成绩表!B4"), HasSubstr("bold=True"));
        EXPECT_THAT(styleLine(readback, "成绩表!B3"), HasSubstr("FFFF00"));  // an odd row: yellow
        EXPECT_THAT(readback, HasSubstr("cell 成绩表!C3 str '一班'"));
    }
    EXPECT_EQ(styleLine(op, "成绩表!A3"), "");
    EXPECT_THAT(op, HasSubstr("width 成绩表 B 12"));
    // The other sheet is as it was.
    EXPECT_EQ(filledCells(path, "二行标题", "90EE90"), std::set<std::string>{});
}

// Colouring rows changes no number format: dates stay dates, times times
// (read back by openpyxl).
TEST_F(BackColor, DatesTimesAndNumbersKeepTheirFormats) {
    const std::string path = copy("dates_rows.xlsx");
    const std::string before = openpyxlReadback(path);
    openTable1(path);
    chooseFields(w(), {0});
    run(kButton, {"yes", "yes", "#336699"});
    EXPECT_EQ(w().boxes, (Boxes{modeQ, scopeQ, mode1, colorQ, done}));
    EXPECT_EQ(filledCells(path, "日期", "336699"), rowCells({2, 4}, 5));
    const std::string after = openpyxlReadback(path);
    for (const char* ref : {"B2", "B3", "B4", "C2", "C3", "C4", "D2", "D3", "D4"}) {
        SCOPED_TRACE(ref);
        const std::string at = std::string("日期!") + ref;
        EXPECT_EQ(valueIn(after, at), valueIn(before, at));
        EXPECT_EQ(numberFormatIn(after, at), numberFormatIn(before, at));
    }
    EXPECT_EQ(numberFormatIn(after, "日期!B4"), "yyyy\"年\"m\"月\"d\"日\"");
    EXPECT_EQ(numberFormatIn(after, "日期!C2"), "h:mm");
}

TEST_F(BackColor, ALibreOfficeWorkbookIsColouredInBlocks) {
    const std::string path = copy("backcolor_libreoffice.xlsx");
    openTable1(path);
    chooseFields(w(), {2});
    run(kButton, {"no", "yes", "#336699"});
    EXPECT_EQ(w().boxes, (Boxes{modeQ, scopeQ, mode2, colorQ, done}));
    EXPECT_EQ(filledCells(path, "成绩表", "336699"), rowCells({2, 3, 7}, 7));
    EXPECT_THAT(libreOfficeCsv(path), HasSubstr("6,孙八,三班,乙,休学,2,"));
}

// Every way out before the save: the file stays byte for byte as it was.
TEST_F(BackColor, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        const char* abortAt;  // status prefix at which the user aborts
        Boxes boxes;
        std::string status;   // at the end
        std::string working;  // the last text before it, where the end replaced one
    };
    const char* const oneRow = "正在设置（每隔一行变填充色）,请稍候...";
    // The working text does not outlive the tool: a cancel or an abort ends
    // with "已中止！", the two questions' cancels with their own text.
    const Case cases[] = {
        {"mode question cancelled", {"cancel"}, nullptr, {modeQ}, "操作取消", ""},
        {"extent question cancelled", {"yes", "cancel"}, nullptr, {modeQ, scopeQ}, "操作取消", ""},
        {"colour chooser cancelled", {"yes", "yes", ""}, nullptr, {modeQ, scopeQ, mode1, colorQ},
         "已中止！", oneRow},
        {"aborted once the workbook is read", {"yes", "yes"}, oneRow, {modeQ, scopeQ, mode1, aborted},
         "已中止！", oneRow},
        {"aborted while colouring every other row", {"yes", "no", "#ff0000"},
         "正在设置（每隔一行变填充色）,请稍候...2/7", {modeQ, scopeQ, mode1, colorQ, aborted}, "已中止！",
         "正在设置（每隔一行变填充色）,请稍候...2/7"},
        {"aborted while colouring blocks", {"no", "yes", "#ff0000"},
         "正在设置（隔不定行变填充色）,请稍候...2/7", {modeQ, scopeQ, mode2, colorQ, aborted}, "已中止！",
         "正在设置（隔不定行变填充色）,请稍候...2/7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("backcolor.xlsx", std::string(c.name) + ".xlsx");
        const AsItWas before(path);
        openTable1(path);
        chooseFields(w(), {2});
        if (c.abortAt) abortAtStatus(c.abortAt);
        opened.clear();
        run(kButton, c.answers);
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(status(), c.status);
        if (!c.working.empty()) {
            EXPECT_EQ(statusBeforeLast(), c.working);
        }
        before.expectUnchanged(&c - cases + 1);
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(BackColor, ExactlyOneFieldMustBeChosen) {
    struct Case {
        const char* name;
        std::vector<int> lines;
        ShownBox box;
    } cases[] = {
        {"none", {}, {"error", "Error", "请从列表框中选择一个字段"}},
        {"two", {1, 2}, {"error", "Error", "请从列表框中选择最多1个字段"}},
    };
    const std::string path = copy("backcolor.xlsx");
    const std::string bytes = readBytes(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openTable1(path);
        chooseFields(w(), c.lines);
        run(kButton, {});
        EXPECT_EQ(w().boxes, Boxes{c.box});
    }
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(BackColor, AFailedSaveCancelledEndsWithoutTheCompletionMessage) {
    const std::string path = copy("backcolor.xlsx");
    openTable1(path);
    chooseFields(w(), {2});
    // The file's place is taken by a folder while the colour is chosen.
    atBox("#90EE90", [&] {
        fs::remove(path);
        fs::create_directory(path);
    });
    run(kButton, {"yes", "yes", "#ff0000", "cancel"});
    ASSERT_EQ(w().boxes.size(), 5u);
    EXPECT_EQ(w().boxes[4].title, "出错了");
    EXPECT_TRUE(opened.empty());
    EXPECT_THAT(statusBeforeLast(), testing::StartsWith("正在设置（每隔一行变填充色）,请稍候..."));
    EXPECT_EQ(status(), "已中止！");
}

// An .xls under an .xlsx name: the reader shows it, the editor cannot change
// it, and the box says what it is.
TEST_F(BackColor, ALegacyWorkbookUnderAnXlsxNameIsNamedAsSuch) {
    const std::string path = copy("merged.xls", "旧格式.xlsx");
    const std::string bytes = readBytes(path);
    openTable1(path);
    chooseFields(w(), {1});
    run(kButton, {"yes", "yes"});
    EXPECT_EQ(w().boxes,
              (Boxes{modeQ, scopeQ, mode1,
                     {"info", "出错了",
                      unreadableText(path, "这是xls格式（Excel 97-2003）的工作簿，请先在Excel中另存为.xlsx")}}));
    EXPECT_EQ(status(), "已中止！");
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(BackColor, ALegacyWorkbookIsConvertedFirst) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string xls = copy("merged.xls");
    const std::string bytes = readBytes(xls);
    openTable1(xls);
    chooseFields(w(), {1});
    run(kButton, {"yes", "yes", "yes", "#00ff00"});
    ASSERT_EQ(w().boxes.size(), 7u);
    EXPECT_EQ(w().boxes[0].title, "请选择");
    EXPECT_EQ(w().boxes[1], (ShownBox{"info", "提示", "xls转换为xlsx格式完成！"}));
    EXPECT_EQ(w().boxes[2], modeQ);
    EXPECT_EQ(readBytes(xls), bytes);
    EXPECT_EQ(app->source_Filename1, xls + "x");
    EXPECT_EQ(filledCells(xls + "x", "名单", "00FF00"), rowCells({2}, 2));
}

}  // namespace
}  // namespace tv::test
