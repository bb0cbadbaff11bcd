// 批量插入空行 on workbooks written by openpyxl and xlwt: its input dialog and
// the checks of what is typed, the backup question, the rows of every group,
// what moves with the rows, table 1 counting the new rows, and every way out
// before the save leaving the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/libreoffice.h"
#include "sheet_tools_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using Lines = std::vector<std::string>;
using Typed = std::map<std::string, std::string>;

// Drives one tool button from end to end and judges it by the boxes shown and the workbook left on
// disk. A test copies a fixture workbook, opens the copy as table 1, queues the input dialog's
// answer, then presses the button with the answers to the later questions. The queueing has to
// come before the press, because the dialog is answered during the run. The saved file is then
// read back by the project's own helpers and, in some tests, by openpyxl or LibreOffice.
const char* const kButton = "Button_tool8";
const char* const kStart = "1.从第几行开始插入空行？";
const char* const kEvery = "2.每隔几行插入空行？";
const char* const kCount = "3.每次插入几行？";
const ShownBox input{"input", "请输入", "请根据需要输入数值："};
const ShownBox backupQ{"yesnocancel", "请确认", "是否要备份原工作表？（Y/N）\n建议您选择备份原工作表！"};
const ShownBox openQ{"yesno", "请确认", "是否要打开Excel工作表查看效果？（Y/N）"};
const ShownBox invalid{"info", "提示", "请输入一个合法的数值！"};
const ShownBox cancelled{"info", "提示", "用户已取消操作！"};
const ShownBox aborted{"info", "提示", "已中止！"};
const std::string kSheet = "学生名单2021级";
const std::string kCopy = "插入空行后的-学生名单2021级";

// The keys are the dialog's own labels, and the values stay texts so that odd input such as " 1"
// or "+3" can be typed as a user would.
Typed spacing(const std::string& s, const std::string& k, const std::string& n) {
    return {{kStart, s}, {kEvery, k}, {kCount, n}};
}

// Column A of a sheet, row by row.
Lines columnA(const std::string& path, const std::string& sheet) { return sheetTexts(path, sheet, 1); }

class InsertRows : public ToolTest {};

// 学生名单2021级: 表头 and 数据2 ... 数据6 in rows 1 to 6; 三行: rows 1 to 3.
TEST_F(InsertRows, GroupsOfBlankRowsGoBeforeEveryKthRowDownToTheLast) {
    // sheet is an index used twice: to open table 1 on that sheet and to look up its title in
    // titles.
    struct Case {
        const char* name;
        int sheet;
        Typed typed;
        Lines columnA;
    };
    // The read-back gives "None" for an empty cell, so each _ below stands for an inserted row.
    const std::string _ = "None";
    // Groups go before rows s, s+k, s+2k and so on, counted in the old numbering, up to the last
    // row. With 2, 2, 1 on six rows these are rows 2, 4 and 6; with 1, 3, 1 they are rows 1 and 4.
    // Spaces around a number and a leading plus are accepted. A start of 7 matches no row, yet the
    // run still asks its questions and reports completion.
    const Case cases[] = {
        {"from row 2, every row, one row", 0, spacing("2", "1", "1"),
         {"表头", _, "数据2", _, "数据3", _, "数据4", _, "数据5", _, "数据6"}},
        {"from row 2, every second row", 0, spacing("2", "2", "1"),
         {"表头", _, "数据2", "数据3", _, "数据4", "数据5", _, "数据6"}},
        {"two rows each time", 1, spacing("2", "1", "2"), {"表头", _, _, "数据2", _, _, "数据3"}},
        {"from row 1: a group above the header", 0, spacing(" 1", "+3", "1 "),
         {_, "表头", "数据2", "数据3", _, "数据4", "数据5", "数据6"}},
        {"a start below the last row: nothing inserted", 0, spacing("7", "1", "1"),
         {"表头", "数据2", "数据3", "数据4", "数据5", "数据6"}},
    };
    const char* const titles[] = {"学生名单2021级", "三行"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool saves into the file it opened, so each case needs a fresh copy.
        const std::string path = copy("insertrow.xlsx", std::string(c.name) + ".xlsx");
        openTable1(path, c.sheet);
        // Launches recorded earlier would break the count of exactly one below.
        opened.clear();
        h.answerInput(c.typed);
        run(kButton, {"no", "yes"});
        EXPECT_EQ(w().boxes, (Boxes{input, backupQ, openQ}));
        ASSERT_EQ(w().inputRequests.size(), 1u);
        EXPECT_EQ(w().inputRequests[0].width, 10);
        // The second text of each row is what the dialog first shows: 2, 1 and 1, whatever is
        // typed afterwards.
        EXPECT_EQ(w().inputRequests[0].rows,
                  (std::vector<InputRow>{{kStart, "2"}, {kEvery, "1"}, {kCount, "1"}}));
        w().inputRequests.clear();
        EXPECT_EQ(columnA(path, titles[c.sheet]), c.columnA);
        EXPECT_EQ(status(), "插入空行完成......");
        EXPECT_EQ(bookView(path).active, titles[c.sheet]);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].second, path);
    }
}

// Values, styles, heights, comments and merged ranges move with their rows;
// outside readers agree.
TEST_F(InsertRows, WhatBelongsToARowMovesWithIt) {
    const std::string path = copy("insertrow.xlsx");
    openTable1(path);
    h.answerInput(spacing("2", "1", "1"));
    run(kButton, {"no", "no"});
    EXPECT_TRUE(opened.empty());
    const std::string op = openpyxlReadback(path);
    // One blank row goes before each row from 2 on, so old row r lands on 2r-1: the height of row
    // 3 is found at row 5, the date of row 4 at C7, the comment and merged range of row 5 at row
    // 9.
    for (const char* want :
         {"cell 学生名单2021级!A3 str '数据2'", "style 学生名单2021级!A3 style=Normal bold=True",
          "cell 学生名单2021级!B3 int 20", "height 学生名单2021级 5 30", "cell 学生名单2021级!C7 datetime",
          "comment 学生名单2021级!A9 '第五行的批注' 老师", "merged 学生名单2021级 B9:C9",
          "cell 学生名单2021级!A11 str '数据6'"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    EXPECT_THAT(libreOfficeCsv(path),
                HasSubstr("表头,分数,日期\n,,\n数据2,20,\n,,\n数据3,30,\n,,\n数据4,40,2021-09-01"));
}

TEST_F(InsertRows, WithABackupTheCopyGetsTheRowsAndTheSheetStays) {
    const std::string path = copy("insertrow.xlsx");
    // Read before the run, as the reference for the sheet that must stay unchanged.
    const std::string before = openpyxlReadback(path);
    openTable1(path);
    h.answerInput(spacing("2", "2", "1"));
    run(kButton, {"yes", "no"});
    EXPECT_EQ(w().boxes, (Boxes{input, backupQ, openQ}));
    const BookView view = bookView(path);
    EXPECT_EQ(view.titles, (Lines{kSheet, "三行", kCopy}));
    EXPECT_EQ(view.active, kCopy);
    EXPECT_TRUE(view.selected.empty());
    EXPECT_EQ(columnA(path, kCopy),
              (Lines{"表头", "None", "数据2", "数据3", "None", "数据4", "数据5", "None", "数据6"}));
    // Only this sheet's facts are compared, since the whole read-back now also holds the added
    // copy.
    EXPECT_EQ(sheetFacts(openpyxlReadback(path), kSheet), sheetFacts(before, kSheet));
}

// Each of the three values: not a whole number, or not above 0, brings the
// dialog back with its first texts.
TEST_F(InsertRows, AValueThatIsNotAWholeNumberAbove0AsksAgain) {
    const char* const wrong[] = {"0", "-1", "2.5", "abc", ""};
    const std::string path = copy("insertrow.xlsx");
    for (const char* label : {kStart, kEvery, kCount}) {
        for (const char* value : wrong) {
            SCOPED_TRACE(std::string(label) + " " + value);
            openTable1(path);
            w().inputRequests.clear();
            // Just one label is given a bad value per round, so the refusal can be put down to
            // that value.
            h.answerInput(Typed{{label, value}});
            // Cancels the second dialog, which ends the round after one refusal.
            h.answerInput(std::nullopt);
            run(kButton, {});
            EXPECT_EQ(w().boxes, (Boxes{input, invalid, input, cancelled}));
            ASSERT_EQ(w().inputRequests.size(), 2u);
            // The refused text is not carried over into the new dialog.
            EXPECT_EQ(w().inputRequests[1].rows, w().inputRequests[0].rows);
        }
    }
    // All fifteen rounds ran on the same copy, and it still has its six rows.
    EXPECT_EQ(columnA(path, kSheet).size(), 6u);
}

TEST_F(InsertRows, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::optional<Typed> typed;
        std::vector<std::string> answers;
        bool abortAtBackup;
        Boxes boxes;
    };
    // In the last case a single group of 1048576 rows already overfills the sheet. The error comes
    // after the backup question and before the question about opening the file.
    const Case cases[] = {
        {"input dialog cancelled", std::nullopt, {}, false, {input, cancelled}},
        {"backup question cancelled", spacing("2", "1", "1"), {"cancel"}, false,
         {input, backupQ, cancelled}},
        {"aborted at the backup question", spacing("2", "1", "1"), {"yes"}, true,
         {input, backupQ, aborted}},
        {"rows that would leave the grid", spacing("2", "1", "1048576"), {"no"}, false,
         {input, backupQ,
          {"error", "错误", "插入空行后工作表将超过Excel的最大行数1048576行，程序将中止！"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("insertrow.xlsx", std::string(c.name) + ".xlsx");
        const std::string bytes = readBytes(path);
        // The time stamp also catches a rewrite that would produce identical bytes.
        const auto stamp = fs::last_write_time(path);
        openTable1(path);
        // The stop signal falls while the question is on screen, so the run ends as aborted
        // although the answer is yes.
        if (c.abortAtBackup) atBox(backupQ.text, [&] { app->running_signal = false; });
        opened.clear();
        h.answerInput(c.typed);
        run(kButton, c.answers);
        // Keeps this case's box handler from acting in the next one.
        w().onBox = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        // Each case leaves its own copy in the folder, so the case at index i must find i+1
        // entries.
        EXPECT_EQ(std::distance(fs::directory_iterator(tempDir()), fs::directory_iterator()),
                  static_cast<long>(&c - cases) + 1)
            << "no other file was written";
        EXPECT_TRUE(opened.empty());
    }
}

// After the rows moved, table 1 counts them: the next tool reaches the last
// of them. The user's sheet and chosen field stay chosen.
TEST_F(InsertRows, Table1CountsTheMovedRowsForTheNextTool) {
    const std::string path = copy("insertrow.xlsx");
    openTable1(path);
    chooseFields(w(), {0});
    EXPECT_EQ(w().caption("statusbar_bottom1"), "表1行数:6 列数:3");
    h.answerInput(spacing("2", "1", "1"));
    run(kButton, {"no", "no"});
    // Six rows plus five groups of one.
    EXPECT_EQ(w().caption("statusbar_bottom1"), "表1行数:11 列数:3");
    EXPECT_EQ(app->int_maxRowofsheet1_byreader, 11);
    EXPECT_EQ(w().comboText("Combobox_sheet1"), kSheet);
    EXPECT_EQ(w().listSelection("Listbox_display1"), std::vector<int>{0});
    // 间隔填充色, every other row of the chosen field: down to row 10.
    clock += 1;
    // With the old count of 6 the fill would end at A6; A8 and A10 show that the new count is
    // used.
    run("Button_tool2", {"yes", "no", "#ff0000"});
    EXPECT_EQ(filledCells(path, kSheet, "FF0000"),
              (std::set<std::string>{"A2", "A4", "A6", "A8", "A10"}));

    // On the second sheet, with a backup: the sheet list names the copy and
    // the second sheet stays chosen.
    openTable1(path, 1);
    h.answerInput(spacing("2", "1", "1"));
    run(kButton, {"yes", "no"});
    EXPECT_EQ(w().comboValues("Combobox_sheet1"), (Lines{kSheet, "三行", "插入空行后的-三行"}));
    // In the file the copy becomes the active sheet, but the user's choice in the list does not
    // follow it.
    EXPECT_EQ(w().comboText("Combobox_sheet1"), "三行");
}

TEST_F(InsertRows, ALegacyWorkbookIsConvertedFirst) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string xls = copy("merged.xls");
    const std::string bytes = readBytes(xls);
    openTable1(xls);
    h.answerInput(spacing("2", "1", "1"));
    // The first answer goes to the conversion question, the other two to the backup and opening
    // questions.
    run(kButton, {"yes", "no", "no"});
    ASSERT_EQ(w().boxes.size(), 5u);
    EXPECT_EQ(w().boxes[0].title, "请选择");
    EXPECT_EQ(w().boxes[1], (ShownBox{"info", "提示", "xls转换为xlsx格式完成！"}));
    EXPECT_EQ(w().boxes[2], input);
    EXPECT_EQ(readBytes(xls), bytes);
    // The rows go into the converted file, whose path is the old one with an x added.
    EXPECT_EQ(columnA(xls + "x", "名单"), (Lines{"姓名", "None", "张三", "None", "李四"}));
}

}  // namespace
}  // namespace tv::test
