// 删除空行空列 on workbooks written by openpyxl and LibreOffice: what counts
// as blank, the rows and columns deleted with everything that belongs to
// them, the backup copy, and every way out before the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool_support.h"
#include "tools/tool_frame.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using testing::Not;

const char* const kButton = "Button_tool9_row0";
const char* const kBackupQuestion =
    "是否要备份原工作表？（Y/N）\n建议选择备份原工作表，否则原工作表格式可能会被破坏！";
const char* const kOpenQuestion = "是否要打开Excel工作表查看效果？（Y/N）";
const char* const kCopy = "删除空行空列后的-名单";

// blank.xlsx, 名单: rows 1 (formatting only), 5 and 7 (a styled empty cell)
// are blank, row 9 holds two blanks; column C is blank, E holds its header only.
const ShownBox q1{"yesno", "请确认", "该工作表中有3个空行，1个空列!\n是否要删除空行与空列？（Y/N）"};
const ShownBox q2{"yesnocancel", "请确认", kBackupQuestion};
const ShownBox q3{"yesno", "请确认", kOpenQuestion};
const ShownBox aborted{"info", "提示", "已中止！"};

// The sheet as LibreOffice exports it after the deletion.
const char* const kCsvAfter =
    "学号,姓名,成绩,备注,班级\n"
    "2021001,张三,88,,一班\n"
    "2021002,李四,0,,\n"
    "2021003,王五,75.5,,二班\n"
    "2021004,赵六,60,,二班\n"
    ",  ,,,\n"
    "2021005,钱七,91,,三班\n";

class ClearBlank : public ToolTest {};

TEST_F(ClearBlank, DeletesTheBlankRowsAndColumnsWithWhatBelongsToThem) {
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::string> answers;  // backup, open
        std::string working;
        std::string height;  // of the former row 8, as the writer stored it
    };
    const Case cases[] = {
        {"openpyxl, the sheet itself", "blank.xlsx", {"no", "yes"}, "名单", "25.0"},
        {"openpyxl, a backup copy", "blank.xlsx", {"yes", "no"}, kCopy, "25.0"},
        {"LibreOffice, the sheet itself", "blank_libreoffice.xlsx", {"no", "no"}, "名单", "24.75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy(c.fixture, std::string(c.name) + ".xlsx");
        const std::string before = openpyxlReadback(path);
        openTable1(path, 0, 2);
        opened.clear();
        std::vector<std::string> answers{"yes"};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        std::vector<std::string> statuses;
        w().onCaption = [&](const std::string& widget) {
            if (widget == "statusbar_bottom3") statuses.push_back(w().caption(widget));
        };
        run(kButton, answers);
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, (Boxes{q1, q2, q3}));
        // The counts, the rows and the column (from the highest), saving, done;
        // then the reload's own text.
        ASSERT_GE(statuses.size(), 5u);
        EXPECT_EQ(statuses[0], "空行:3 空列:1");
        EXPECT_EQ(statuses[1], "当前行号:7");
        EXPECT_THAT(statuses, testing::Contains("当前列号:3"));
        const std::vector<std::string> last(statuses.end() - 3, statuses.end());
        EXPECT_EQ(last, (std::vector<std::string>{"正在存储文件......", "删除空行空列完成......",
                                                  "已打开文件1,当前工作表名称：名单"}));

        const BookView view = bookView(path);
        std::vector<std::string> titles{"名单", "其他"};
        if (c.working == kCopy) titles.push_back(kCopy);
        EXPECT_EQ(view.titles, titles);
        EXPECT_EQ(view.active, c.working);
        EXPECT_TRUE(view.selected.empty());

        const std::string after = openpyxlReadback(path);
        const std::string ws = c.working;
        for (const std::string& want :
             {"cell " + ws + "!A1 str '学号'", "cell " + ws + "!C1 str '成绩'",
              "cell " + ws + "!D1 str '备注'", "cell " + ws + "!E4 str '二班'",
              "cell " + ws + "!B6 str '  '", "merged " + ws + " E2:E3", "height " + ws + " 5 " + c.height + "\n",
              "width " + ws + " B 15", "width " + ws + " E 9"})
            EXPECT_THAT(after, HasSubstr(want)) << want;
        EXPECT_THAT(after, Not(HasSubstr("cell " + ws + "!A8 ")));
        EXPECT_THAT(after, Not(HasSubstr("cell " + ws + "!F")));
        EXPECT_EQ(sheetFacts(after, "其他"), sheetFacts(before, "其他"));
        if (c.working == kCopy) {
            EXPECT_EQ(sheetFacts(after, "名单"), sheetFacts(before, "名单"));
        }
        EXPECT_EQ(opened.size(), c.answers[1] == "yes" ? 1u : 0u);
        // Table 1 shows the saved file's first sheet: closed up, or, beside
        // its copy, as it was.
        EXPECT_EQ(w().caption("statusbar_bottom1"),
                  c.working == kCopy ? "表1行数:10 列数:6" : "表1行数:7 列数:5");
    }
}

TEST_F(ClearBlank, OutsideReadersSeeTheRowsClosedUp) {
    const std::string path = copy("blank.xlsx");
    openTable1(path, 0, 2);
    run(kButton, {"yes", "no", "no"});
    const std::string csv = libreOfficeCsv(path);
    EXPECT_THAT(csv, HasSubstr(kCsvAfter));
    EXPECT_THAT(csv, HasSubstr("x\n\ny\n"));  // 其他 keeps its own blank row
}

TEST_F(ClearBlank, ASheetWithoutBlankRowsOrColumnsIsOnlyReported) {
    const std::string path = copy("summary.xlsx");
    const std::string bytes = readBytes(path);
    openTable1(path);
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"info", "提示", "恭喜您，该工作表中没有空行与空列"}}));
    EXPECT_EQ(status(), "该工作表中没有空行与空列");
    EXPECT_TRUE(readBytes(path) == bytes) << "the file changed";
}

TEST_F(ClearBlank, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    const WayOut cases[] = {
        {"no to deleting", {"no"}, nullptr, {q1}},
        {"backup question cancelled", {"yes", "cancel"}, nullptr, {q1, q2}},
        {"aborted at the rows", {"yes", "yes"}, "当前行号:", {q1, q2, aborted}},
        {"aborted at the columns", {"yes", "no"}, "当前列号:", {q1, q2, aborted}},
    };
    for (const WayOut& c : cases)
        expectWayOut(c, "blank.xlsx", kButton, [&](const std::string& path) { openTable1(path, 0, 2); });
}

TEST_F(ClearBlank, AWorkbookThatCannotBeReadEndsTheToolWithItsMessage) {
    const std::string path = copy("blank.xlsx");
    openTable1(path, 0, 2);
    atBox(q1.text, [&] { std::ofstream(path, std::ios::trunc) << "spoiled"; });
    run(kButton, {"yes"});
    EXPECT_EQ(w().boxes, (Boxes{q1, {"info", "出错了", unreadableText(path, kPlainTextCause)}}));
    EXPECT_EQ(readBytes(path), "spoiled");
}

}  // namespace
}  // namespace tv::test
