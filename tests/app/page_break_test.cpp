// 插入分页符 on workbooks written by openpyxl: the sort warning, the rows per
// page prompt, the print title question, the breaks of each block, the page
// break preview, and every way out before the save leaving the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "sheet_tools_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using testing::Not;
using Rows = std::vector<uint32_t>;

const char* const kButton = "Button_tool6";
const char* const kPerPage =
    "请输入每页打印行数（注意：不含标题行）。\n注意：该数值应<=每页最多可以打印的行数。否则，Excel会添加自动分页符并影响打印效果。";
const ShownBox sortQ{"yesno", "提示", "请确保工作表已按所选字段排好序，否则分页会出错!\n\n继续进行吗？(Y/N)"};
const ShownBox perPageQ{"integer", "请输入", kPerPage};
const ShownBox titleQ{"yesno", "请确认",
                      "程序检测到该工作表没有设置打印顶端标题行，是否要将首行设置为打印顶端标题行？（Y/N）"};
const ShownBox done{"info", "提示",
                    "操作完成，请查看插入分页符后的效果！\n如果Excel中出现自动分页符，您可以手动调高每页最多"
                    "可打印行数（例如：调低每行行高或缩小上下页边距等）！"};
const ShownBox aborted{"info", "提示", "已中止！"};

class PageBreak : public ToolTest {};

// 分班: 班级 in rows 2 to 13 is 一班 x3, 二班 x2, 三班, 四班 x4 and two empty
// cells; 短表: A A A B B; 已有标题: print titles 1:2, 一班 二班 一班.
TEST_F(PageBreak, EveryBlockStartsAPageAndNoPageHoldsMoreThanItsRows) {
    struct Case {
        const char* name;
        int sheet, fieldRow, field;
        std::vector<std::string> answers;  // sort warning, rows per page (typed), title
        Rows breaks;
        std::optional<std::pair<uint32_t, uint32_t>> titles;
        Boxes boxes;
    };
    const ShownBox notWhole{"warning", "提示", "请输入一个整数！"};
    const ShownBox tooSmall{"warning", "提示", "输入的数值不能小于1，请重新输入！"};
    const Case cases[] = {
        {"A A A B B, two rows a page", 1, 1, 1, {"yes", "2", "yes"}, {3, 4, 6}, std::pair(1u, 1u),
         {sortQ, perPageQ, titleQ, done}},
        {"blocks of 3, 2, 1, 4, trailing empty cells, two rows a page", 0, 1, 2, {"yes", "2", "no"},
         {3, 4, 6, 7, 9, 11}, std::nullopt, {sortQ, perPageQ, titleQ, done}},
        {"three rows a page: a block of exactly three has one break", 0, 1, 2, {"yes", "3", "yes"},
         {4, 6, 7, 10, 11}, std::pair(1u, 1u), {sortQ, perPageQ, titleQ, done}},
        {"thirty rows a page: one break a block", 0, 1, 2, {"yes", "30", "no"}, {4, 6, 7, 11},
         std::nullopt, {sortQ, perPageQ, titleQ, done}},
        {"print titles set: no question, kept; unsorted values apart", 2, 2, 1, {"yes", "2"},
         {3, 4, 5}, std::pair(1u, 2u), {sortQ, perPageQ, done}},
        {"rows per page refused until a whole number of at least 1", 1, 1, 1,
         {"yes", "0", "2.5", " 2 ", "yes"}, {3, 4, 6}, std::pair(1u, 1u),
         {sortQ, perPageQ, tooSmall, notWhole, titleQ, done}},
    };
    const char* const titles[] = {"分班", "短表", "已有标题"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("pagebreak.xlsx", std::string(c.name) + ".xlsx");
        openTable1(path, c.sheet, c.fieldRow);
        chooseFields(w(), {c.field});
        opened.clear();
        run(kButton, c.answers);
        EXPECT_EQ(w().boxes, c.boxes);
        ASSERT_FALSE(w().numberRequests.empty());
        EXPECT_EQ(w().numberRequests.back().initial, 30);

        auto book = xlsx::WorkbookEditor::open(path);
        xlsx::Worksheet& ws = book->sheet(titles[c.sheet]);
        EXPECT_EQ(ws.rowBreaks(), c.breaks);
        EXPECT_EQ(ws.columnBreaks(), Rows{});  // the old ones are dropped
        EXPECT_EQ(ws.printTitleRows(), c.titles);
        EXPECT_EQ(ws.viewKind(), "pageBreakPreview");
        EXPECT_EQ(book->activeSheet().title(), titles[c.sheet]);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].second, path);
    }
}

// What openpyxl and LibreOffice make of the breaks, the titles and the view.
TEST_F(PageBreak, OutsideReadersSeeTheBreaksTheTitlesAndThePreview) {
    const std::string path = copy("pagebreak.xlsx");
    const std::string before = openpyxlReadback(path);
    openTable1(path);
    chooseFields(w(), {2});
    run(kButton, {"yes", "2", "yes"});
    const std::string op = openpyxlReadback(path);
    for (const std::string& readback : {op, libreOfficeReadback(path)}) {
        for (const char* want : {"rowbreak 分班 3", "rowbreak 分班 4", "rowbreak 分班 6",
                                 "rowbreak 分班 7", "rowbreak 分班 9", "rowbreak 分班 11",
                                 "print_title_rows 分班 $1:$1", "view 分班 pageBreakPreview",
                                 "print_title_rows 已有标题 ", "cell 分班!B13 str '学生12'"})
            EXPECT_THAT(readback, HasSubstr(want)) << want;
        for (const char* gone : {"rowbreak 分班 5\n", "colbreak 分班"})
            EXPECT_THAT(readback, Not(HasSubstr(gone))) << gone;
    }
    for (const char* other : {"短表", "已有标题", "长表"})
        EXPECT_EQ(sheetFacts(op, other), sheetFacts(before, other)) << other;
}

// More breaks than the spreadsheet program keeps on a sheet would make it
// call the file damaged: refused with the count, nothing written.
TEST_F(PageBreak, MoreBreaksThanASheetKeepsAreRefused) {
    const std::string path = copy("pagebreak.xlsx");
    const std::string bytes = readBytes(path);
    openTable1(path, 3);
    chooseFields(w(), {1});
    run(kButton, {"yes", "1", "no"});
    EXPECT_EQ(w().boxes,
              (Boxes{sortQ, perPageQ, titleQ,
                     {"error", "错误",
                      "按所选字段和每页打印行数需要插入1030个分页符，超过了Excel每个工作表最多1023个"
                      "分页符的限制，程序将中止！\n请调大每页打印行数，或将工作表拆分后再插入分页符。"}}));
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_TRUE(opened.empty());
    // Two rows a page: 515 breaks are fine.
    openTable1(path, 3);
    chooseFields(w(), {1});
    run(kButton, {"yes", "2", "no"});
    auto book = xlsx::WorkbookEditor::open(path);
    const Rows breaks = book->sheet("长表").rowBreaks();
    ASSERT_EQ(breaks.size(), 515u);
    EXPECT_EQ(breaks.front(), 3u);
    EXPECT_EQ(breaks.back(), 1031u);
}

TEST_F(PageBreak, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        const char* abortAtBox;     // the user aborts while this box is shown
        const char* abortAtStatus;  // or once the status starts so
        Boxes boxes;
    };
    const Case cases[] = {
        {"no to the sort warning", {"no"}, nullptr, nullptr, {sortQ}},
        {"rows per page cancelled", {"yes", "cancel"}, nullptr, nullptr, {sortQ, perPageQ}},
        {"aborted at the sort warning", {"yes"}, sortQ.text.c_str(), nullptr, {sortQ, aborted}},
        {"aborted while the blocks are found", {"yes", "2", "yes"}, titleQ.text.c_str(), nullptr,
         {sortQ, perPageQ, titleQ, aborted}},
        {"aborted while the breaks are set", {"yes", "2", "yes"}, nullptr, "正在插入分页符...当前|总 0|4",
         {sortQ, perPageQ, titleQ, aborted}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("pagebreak.xlsx", std::string(c.name) + ".xlsx");
        const std::string bytes = readBytes(path);
        const auto stamp = fs::last_write_time(path);
        openTable1(path);
        chooseFields(w(), {2});
        if (c.abortAtBox) atBox(c.abortAtBox, [&] { app->running_signal = false; });
        if (c.abortAtStatus) abortAtStatus(c.abortAtStatus);
        opened.clear();
        run(kButton, c.answers);
        w().onCaption = nullptr;
        w().onBox = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        EXPECT_EQ(std::distance(fs::directory_iterator(tempDir()), fs::directory_iterator()),
                  static_cast<long>(&c - cases) + 1)
            << "no other file was written";
        EXPECT_TRUE(opened.empty());
    }
}

}  // namespace
}  // namespace tv::test
