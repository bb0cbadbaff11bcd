// 裁剪工作表 on workbooks written by openpyxl and LibreOffice: the typed
// names split at any white space, the copy holding the named fields in the
// order typed with their data and styles, headers alone for names the sheet
// lacks, the refusals, and every way out leaving the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "sheet_tools_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

const char* const kButton = "Button_tool9";
const char* const kLabel = "请输入:";
const ShownBox input{"input", "请输入",
                     "请输入裁剪后的字段名称，各字段名之间用空格分隔。\n注意：单个字段名内不可含有空格！"};
const ShownBox done{"info", "提示", "操作完成，请查看效果并自行调整列宽和格式！"};
const ShownBox cancelled{"info", "提示", "用户已取消操作！"};
const ShownBox aborted{"info", "提示", "已中止！"};

// The key has to be the label of the dialog's input row, so kLabel serves both here and in the
// expected inputRequests.
std::map<std::string, std::string> typed(const std::string& names) { return {{kLabel, names}}; }

class CutSheet : public ToolTest {};

// 学生信息: 序号 姓名 性别 学号 班级 2020 in row 1, data in rows 2 to 5;
// 二行表头: a title in row 1, 序号 姓名 学号 in row 2, data in rows 3 and 4.
TEST_F(CutSheet, TheCopyHoldsTheNamedFieldsInTheOrderTyped) {
    // sheet counts from 0 and also indexes titles below; fieldRow counts from 1, as the sheet's
    // rows do.
    struct Case {
        const char* name;
        int sheet, fieldRow;
        std::string names;
        Lines texts;  // the copy's rows, one column more than asked for
        std::set<std::string> blueGrey;
    };
    // In an expected row, "|" parts the cells and None stands for an empty one. A name the sheet
    // lacks gives a column with a header and None below it, as 电话 does.
    const Case cases[] = {
        {"two fields, the other way round", 0, 1, "学号 姓名",
         {"学号|姓名|None", "2021001|张三|None", "2021002|李四|None", "2021003|王五|None",
          "2021004|赵六|None"},
         {}},
        {"a name the sheet lacks: its header alone, blue-grey", 0, 1, "姓名 电话",
         {"姓名|电话|None", "张三|None|None", "李四|None|None", "王五|None|None", "赵六|None|None"},
         {"B1"}},
        {"a number as field name", 0, 1, "2020 姓名",
         {"2020|姓名|None", "90|张三|None", "85|李四|None", "77|王五|None", "60|赵六|None"}, {}},
        {"names apart by several blanks and full-width spaces", 0, 1, " 学号　　姓名 \t 性别　",
         {"学号|姓名|性别|None", "2021001|张三|男|None", "2021002|李四|女|None",
          "2021003|王五|男|None", "2021004|赵六|女|None"},
         {}},
        {"field row 2: the row above stays empty", 1, 2, "姓名 学号",
         {"None|None|None", "姓名|学号|None", "张三|2021001|None", "李四|2021002|None"}, {}},
        {"a formula moves unchanged", 0, 1, "班级",
         {"班级|None", "一班|None", "一班|None", "二班|None", "=\"二\"&\"班\"|None"}, {}},
    };
    const char* const titles[] = {"学生信息", "二行表头"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own file: on a shared one, the copy saved by an earlier case
        // would still be there and the next title for that sheet would get a number.
        const std::string path = copy("cutsheet.xlsx", std::string(c.name) + ".xlsx");
        // Read before the tool runs, as the reference for the check that the chosen sheet did not
        // change.
        const std::string before = openpyxlReadback(path);
        openTable1(path, c.sheet, c.fieldRow);
        opened.clear();
        h.answerInput(typed(c.names));
        run(kButton, {});
        EXPECT_EQ(w().boxes, (Boxes{input, done}));
        ASSERT_EQ(w().inputRequests.size(), 1u);
        EXPECT_EQ(w().inputRequests[0].width, 45);
        EXPECT_EQ(w().inputRequests[0].rows,
                  (std::vector<InputRow>{{kLabel, "序号 姓名 性别 身份证号 学号 班级 ……"}}));
        // Emptied by hand, since the next round again expects exactly one request.
        w().inputRequests.clear();
        EXPECT_EQ(status(), "操作完成，请查看效果并自行调整列宽和格式！");

        const std::string result = std::string("裁剪后的-") + titles[c.sheet];
        const BookView view = bookView(path);
        // The full list of titles shows both that the copy comes last and that no other sheet was
        // added, renamed or lost.
        EXPECT_EQ(view.titles, (Lines{"学生信息", "二行表头", "重复字段", "空字段", result}));
        EXPECT_EQ(view.active, result);
        EXPECT_TRUE(view.selected.empty());
        // One column more than there are bars in the first row: "学号|姓名|None" has two bars, so
        // three columns are read. The third must be None in every row, which shows that nothing
        // was written to the right of the fields asked for.
        const auto columns = static_cast<uint32_t>(std::count(c.texts[0].begin(), c.texts[0].end(), '|') + 1);
        EXPECT_EQ(sheetTexts(path, result, columns), c.texts);
        // Compared as a whole set, so a blue-grey header over a field that was found would fail as
        // well as a missing one.
        EXPECT_EQ(filledCells(path, result, "6699CC"), c.blueGrey);
        // The chosen sheet is as it was.
        EXPECT_EQ(sheetFacts(openpyxlReadback(path), titles[c.sheet]), sheetFacts(before, titles[c.sheet]));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].second, path);
    }
}

// Styles move with the cells; openpyxl and LibreOffice read the copy.
TEST_F(CutSheet, StylesMoveWithTheirCellsAndOutsideReadersAgree) {
    const std::string path = copy("cutsheet.xlsx");
    openTable1(path);
    h.answerInput(typed("性别 姓名 电话"));
    run(kButton, {});
    const std::string op = openpyxlReadback(path);
    for (const char* want :
         {"cell 裁剪后的-学生信息!B1 str '姓名'", "style 裁剪后的-学生信息!B1 style=Normal bold=True",
          "cell 裁剪后的-学生信息!C1 str '电话'", "cell 裁剪后的-学生信息!A5 str '女'"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    EXPECT_THAT(styleLine(op, "裁剪后的-学生信息!B1"), HasSubstr("FFFF00"));
    EXPECT_THAT(styleLine(op, "裁剪后的-学生信息!C1"), HasSubstr("fill=solid/FF6699CC"));
    EXPECT_THAT(styleLine(op, "裁剪后的-学生信息!B3"), HasSubstr("halign=center"));
    // 电话 has no data, so each data row ends in a comma with nothing after it.
    EXPECT_THAT(libreOfficeCsv(path), HasSubstr("性别,姓名,电话\n男,张三,\n女,李四,\n男,王五,\n女,赵六,"));
    // The LibreOffice workbook gives the same copy.
    const std::string lo = copy("cutsheet_libreoffice.xlsx");
    openTable1(lo);
    h.answerInput(typed("性别 姓名 电话"));
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{input, done}));
    // The first workbook's copy is the reference here, so the texts expected of both are not
    // written out twice.
    EXPECT_EQ(sheetTexts(lo, "裁剪后的-学生信息", 3), sheetTexts(path, "裁剪后的-学生信息", 3));
    EXPECT_EQ(filledCells(lo, "裁剪后的-学生信息", "6699CC"), std::set<std::string>{"C1"});
}

TEST_F(CutSheet, ASecondCopyOfTheSameSheetIsNumbered) {
    const std::string path = copy("cutsheet.xlsx");
    // The second round opens the file the first one saved, where 裁剪后的-学生信息 is already taken; the
    // new copy therefore becomes 裁剪后的-学生信息(2) and the first keeps its title.
    for (int i = 0; i < 2; ++i) {
        openTable1(path);
        h.answerInput(typed("姓名"));
        run(kButton, {});
    }
    const BookView view = bookView(path);
    EXPECT_EQ(Lines(view.titles.end() - 2, view.titles.end()),
              (Lines{"裁剪后的-学生信息", "裁剪后的-学生信息(2)"}));
    EXPECT_EQ(view.active, "裁剪后的-学生信息(2)");
}

// Refusals and every way out: the file stays byte for byte as it was.
TEST_F(CutSheet, RefusalsAndEveryWayOutLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        int sheet;
        std::optional<std::map<std::string, std::string>> typed;  // nothing: no dialog
        bool abortInDialog;
        Boxes boxes;
    };
    // Cases with one box are refused before the dialog appears; the others get as far as typing.
    // The repeated names are listed with a space after each, so two empty field cells leave just
    // that space after the colon.
    const Case cases[] = {
        {"the sheet's field names repeat", 2, std::nullopt, false,
         {{"error", "错误",
           "表1字段名称中有重复值，请修改后重试！程序将中止！\n重复的字段名称:姓名 学号 "}}},
        {"two empty field cells", 3, std::nullopt, false,
         {{"error", "错误", "表1字段名称中有重复值，请修改后重试！程序将中止！\n重复的字段名称: "}}},
        {"the typed names repeat", 0, typed("姓名 学号 姓名 性别"), false,
         {input,
          {"error", "错误", "您输入的字段名称中有重复值，请修改后重试！程序将中止！\n重复的字段名称:姓名 "}}},
        {"no name in common", 0, typed("电话 地址"), false,
         {input, {"error", "错误", "表1与表2之间无相同字段名！程序将中止！"}}},
        {"nothing typed", 0, typed("  "), false,
         {input, {"error", "错误", "表1与表2之间无相同字段名！程序将中止！"}}},
        {"dialog cancelled", 0, std::optional<std::map<std::string, std::string>>(), false,
         {input, cancelled}},
        {"aborted while the dialog is open", 0, typed("姓名"), true, {input, aborted}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("cutsheet.xlsx", std::string(c.name) + ".xlsx");
        const std::string bytes = readBytes(path);
        // The time is compared besides the bytes, so that saving identical content over the file
        // would also be noticed.
        const auto stamp = fs::last_write_time(path);
        openTable1(path, c.sheet);
        // An answer is set only where the dialog is reached. There an empty optional means Cancel,
        // while typed("  ") is a confirmed dialog that holds no names and ends in the refusal for
        // no common field.
        if (c.boxes.size() > 1) h.answerInput(c.typed);
        // The flag drops while the dialog is showing, although 姓名 is still set as its answer; the
        // expected end is the abort message, not a finished copy.
        if (c.abortInDialog) atBox(input.text, [&] { app->running_signal = false; });
        opened.clear();
        run(kButton, {});
        w().onBox = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        // The folder is kept through the loop and each case adds one workbook under its own name,
        // so the case at index 2 must find 2 + 1 = 3 entries. A stray temporary or backup file
        // would raise the count.
        EXPECT_EQ(std::distance(fs::directory_iterator(tempDir()), fs::directory_iterator()),
                  static_cast<long>(&c - cases) + 1)
            << "no other file was written";
        EXPECT_TRUE(opened.empty());
    }
}

}  // namespace
}  // namespace tv::test
