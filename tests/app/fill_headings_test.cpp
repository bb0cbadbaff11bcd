// 填充标题到列 on workbooks written by openpyxl and LibreOffice: its input
// dialog and questions, headings recognised by a leading digit or by the lines
// of a text file (UTF-8 or GBK), stripping, the start cell, the backup copy,
// and every way out before the save leaving the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tool_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using Typed = std::map<std::string, std::string>;

// Name of the widget that each test presses through run(), so it must match the tool's button
// exactly.
const char* const kButton = "Button_tool10";
// The three labels serve twice: as keys of Typed, which say which box of the dialog gets the text,
// and as the labels expected in the dialog's rows. They are compared as whole strings, so a change
// of one character in the tool's dialog has to be made here too.
const char* const kStart = "1.请输入起始单元格的地址：";
const char* const kColumn = "2.请输入在第几列填充标题：";
const char* const kStrip = "3.是否要去除标题中的数字和标点（如果有的话）？";

// Each ShownBox gives the kind, the title and the text of a box. Tests compare whole lists of
// them, so the order in which the tool shows its boxes is checked together with the wording.
const ShownBox kInput{"input", "请输入", "请根据需要输入参数："};
const ShownBox kBackup{"yesnocancel", "请确认", "是否要备份原工作表？（Y/N）\n建议您选择备份原工作表！"};
const ShownBox kMode{"yesnocancel", "请选择",
                     "支持的标题匹配模式有两种：1.以数字开头；2.与指定文字匹配。\n选Y表示1，选N表示2，取消则退出。"};
const ShownBox kOpenText{"open", "请选择一个文本文件", ""};
const ShownBox kDone{"info", "提示", "操作完成，请查看效果并自行调整列宽和格式！"};
const ShownBox kCancelled{"info", "提示", "用户已取消操作！"};

// Builds the question shown after a text file has been read; n is 0 for an empty file, and the
// question is still asked then.
ShownBox lineCount(int n) {
    return {"yesno", "请确认", "该文本文件中有" + std::to_string(n) + "行数据。是否继续？（Y/N）"};
}

class FillHeadings : public ToolTest {
  protected:
    // Opens table 1 on the sheet and presses the button with the dialog typed
    // and the questions answered in order.
    void runFill(const std::string& book, int sheet, const Typed& typed,
                 const std::vector<std::string>& answers) {
        // The table is opened before the list of opened programs is cleared, so that later checks
        // on `opened` see just what pressing the button caused. The dialog's answer has to be in
        // place before run(), which needs it as soon as the tool asks.
        openTable1(book, sheet);
        opened.clear();
        w().answerInput(typed);
        run(kButton, answers);
    }
    // Column `col` of rows first..last as value texts.
    static std::vector<std::string> column(const std::string& book, const std::string& sheet,
                                           uint32_t col, uint32_t first, uint32_t last) {
        // Opens the workbook again from disk, so the result shows what was saved and not what the
        // tool held in memory. Rows and columns count from 1, both ends are included, an empty
        // cell gives "None" and a number gives its digits, such as "90".
        auto wb = xlsx::WorkbookEditor::open(book);
        std::vector<std::string> out;
        for (uint32_t r = first; r <= last; ++r) out.push_back(wb->sheet(sheet).valueText(r, col));
        return out;
    }
};

// Covers letters in either case, dollar signs and outer blanks, and the sheet's limits on both
// sides.
TEST_F(FillHeadings, AddressesGiveRowAndColumn) {
    using RC = std::optional<std::pair<int, int>>;
    // The expected pair is row first, then column. Letters count in base 26 with A as 1: AZ is
    // 1*26+26 = 52, BA is 2*26+1 = 53, and XFD is 24*676+6*26+4 = 16384, the last column. XFE and
    // row 1048577 lie one past the limits and give no value.
    const std::pair<const char*, RC> cases[] = {
        {"b3", RC({3, 2})},         {"A2", RC({2, 1})},     {"AA10", RC({10, 27})},
        {"AZ1", RC({1, 52})},       {"BA1", RC({1, 53})},   {"$B$3", RC({3, 2})},
        {"B$3", RC({3, 2})},        {" C4 ", RC({4, 3})},   {"XFD1048576", RC({1048576, 16384})},
        {"3B", std::nullopt},       {"B3C", std::nullopt},  {"", std::nullopt},
        {"A0", std::nullopt},       {"XFE1", std::nullopt}, {"A1048577", std::nullopt},
        {"语文3", std::nullopt},
    };
    for (const auto& [address, want] : cases) EXPECT_EQ(app->excel_item_to_rowcol(address), want) << address;
}

// One row per run: the sheet, what is typed, the questions' answers, the
// text file of mode 2, and the target column afterwards.
struct FillCase {
    // Shown by SCOPED_TRACE when a check fails, so it should tell the cases apart.
    const char* name;
    // Counts from 0: 0 is the sheet 成绩 and 1 is 特殊.
    int sheet;
    Typed typed;
    std::vector<std::string> answers;  // backup, mode (a text file path is added for mode 2)
    // Null for mode 1; otherwise a file of the test data, whose path and the "yes" to its line
    // count are added to the answers.
    const char* textFile;
    // Used just with a text file: the number the line count question must show.
    int lines;
    // The column and the inclusive range of rows to read back, so `want` needs last - first + 1
    // entries.
    uint32_t col, first, last;
    std::vector<std::string> want;
};

TEST_F(FillHeadings, WritesTheLatestHeadingIntoTheTargetColumn) {
    // A row takes the latest heading at or below the start row. With the start at $A$4, the
    // heading 1.语文 in row 2 is passed over, so 李四 in row 4 gets nothing and row 5 is the first
    // with 数学. In column B from b3, the values 90, 85, blank, 70 give 90, 85, 85, 70, because a
    // blank cell keeps the heading before it.
    const FillCase cases[] = {
        {"digits, stripped", 0, {}, {"no", "yes"}, nullptr, 0, 3, 1, 7,
         {"None", "语文", "语文", "语文", "数学", "数学", "None"}},
        {"digits, not stripped", 0, {{kStrip, "否"}}, {"no", "yes"}, nullptr, 0, 3, 1, 6,
         {"None", "1.语文", "1.语文", "1.语文", "2.数学", "2.数学"}},
        {"start b3 in column B: numbers are headings", 0, {{kStart, "b3"}, {kStrip, "否"}},
         {"no", "yes"}, nullptr, 0, 3, 2, 6, {"None", "90", "85", "85", "70"}},
        {"start $B$3 is B3, not A1", 0, {{kStart, "$A$4"}}, {"no", "yes"}, nullptr, 0, 3, 1, 6,
         {"None", "None", "None", "None", "数学", "数学"}},
        {"target column inside the data", 0, {{kColumn, "2"}}, {"no", "yes"}, nullptr, 0, 2, 1, 6,
         {"分数", "语文", "语文", "语文", "数学", "数学"}},
        {"a start row below the last row: that row only", 0, {{kStart, "A9"}, {kColumn, "1"}},
         {"no", "yes"}, nullptr, 0, 1, 2, 9,
         {"1.语文", "张三", "李四", "2.数学", "王五", "None", "None", "None"}},
        {"、 with a blank, a number heading stripped to nothing", 1, {}, {"no", "yes"}, nullptr, 0,
         4, 2, 10, {"None", " 语文", " 语文", "None", "None", "None", "None", "None", "None"}},
        {"a number heading kept", 1, {{kStrip, "不"}}, {"no", "yes"}, nullptr, 0, 4, 2, 10,
         {"None", "1、 语文", "1、 语文", "3", "3", "3", "3", "3", "3"}},
        {"a list in UTF-8: exact texts only", 1, {}, {"no", "no"}, "headings_utf8.txt", 2, 4, 2, 10,
         {"None", "None", "None", "None", "None", "None", "None", "数学", "数学"}},
        {"a list in GBK with CRLF", 1, {}, {"no", "no"}, "headings_gbk.txt", 2, 4, 2, 10,
         {"None", "None", "None", "None", "None", "None", "None", "数学", "数学"}},
        {"a list with the UTF-8 mark, blanks and an empty line", 1, {}, {"no", "no"},
         "headings_bom_crlf.txt", 3, 4, 2, 10,
         {"None", "None", "None", "None", "None", "None", "None", "数学", "数学"}},
    };
    // The loop variable must stay a reference: &c - cases gives the index that names each case's
    // own workbook, and a copy would not lie in the array.
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = copy("headings.xlsx", "h" + std::to_string(&c - cases) + ".xlsx");
        const std::string sheet = c.sheet == 0 ? "成绩" : "特殊";
        // Copied because the case is const and mode 2 adds two answers. Answers and expected boxes
        // grow side by side in the order the tool asks: the file first, then the line count.
        std::vector<std::string> answers = c.answers;
        Boxes boxes{kInput, kBackup, kMode};
        if (c.textFile) {
            answers.push_back(toolData(c.textFile));
            answers.push_back("yes");
            boxes.push_back(kOpenText);
            boxes.push_back(lineCount(c.lines));
        }
        boxes.push_back(kDone);
        runFill(book, c.sheet, c.typed, answers);
        EXPECT_EQ(w().boxes, boxes);
        EXPECT_EQ(column(book, sheet, c.col, c.first, c.last), c.want);
        EXPECT_EQ(status(), "操作完成，请查看效果并自行调整列宽和格式！");
        // An ASSERT, since the next line reads the first element and an empty list would make that
        // read invalid.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], std::make_pair(platform::ProgramKind::Spreadsheet, book));
        // Mode 1 shows no open dialog, so the file types are checked for the text file cases
        // alone.
        if (c.textFile) {
            ASSERT_EQ(w().lastFileTypes.size(), 1u);
            EXPECT_EQ(w().lastFileTypes[0].label, "文本文件");
            EXPECT_EQ(w().lastFileTypes[0].patterns, "*.txt");
        }
    }
}

// The initial column depends on the sheet: it is 4 here on 特殊, while 成绩, with data in columns A
// and B, starts with 3.
TEST_F(FillHeadings, TheDialogAsksForTheThreeValuesWithTheirInitialTexts) {
    const std::string book = copy("headings.xlsx");
    runFill(book, 1, {}, {"no", "yes"});
    ASSERT_EQ(w().inputRequests.size(), 1u);
    EXPECT_EQ(w().inputRequests[0].width, 10);
    EXPECT_EQ(w().inputRequests[0].rows,
              (std::vector<InputRow>{{kStart, "A2"}, {kColumn, "4"}, {kStrip, "是"}}));
}

TEST_F(FillHeadings, OutsideReadersSeeTheHeadings) {
    const std::string book = copy("headings_libreoffice.xlsx");
    runFill(book, 0, {}, {"no", "yes"});
    // Two readers independent of the program's own workbook code look at the saved file. B3 is
    // checked as an int to show that filling column C left the scores as numbers.
    const std::string op = openpyxlReadback(book);
    for (const char* want : {"cell 成绩!C2 str '语文'", "cell 成绩!C4 str '语文'",
                             "cell 成绩!C6 str '数学'", "cell 成绩!B3 int 90"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    // The blank after C1 belongs to the search text: without it, C10 or C11 would match as well.
    EXPECT_THAT(op, testing::Not(HasSubstr("cell 成绩!C1 ")));
    const std::string csv = libreOfficeCsv(book);
    for (const char* want : {"内容,分数,", "1.语文,,语文", "张三,90,语文", "2.数学,,数学", "王五,70,数学"})
        EXPECT_THAT(csv, HasSubstr(want)) << want;
}

TEST_F(FillHeadings, WithABackupTheCopyTakesTheHeadingsAndTheSheetStaysAsItWas) {
    const std::string book = copy("headings.xlsx");
    // Read before the run, because the tool saves into this same workbook and the old facts could
    // not be had afterwards.
    const std::string before = openpyxlReadback(book);
    runFill(book, 0, {}, {"yes", "yes"});
    const BookView view = bookView(book);
    // The backup is added as the last sheet and becomes the active one; it, not 成绩, receives the
    // headings.
    EXPECT_EQ(view.titles, (std::vector<std::string>{"成绩", "特殊", "备份的-成绩"}));
    EXPECT_EQ(view.active, "备份的-成绩");
    EXPECT_TRUE(view.selected.empty());
    EXPECT_EQ(column(book, "备份的-成绩", 3, 2, 6),
              (std::vector<std::string>{"语文", "语文", "语文", "数学", "数学"}));
    const std::string after = openpyxlReadback(book);
    EXPECT_EQ(sheetFacts(after, "成绩"), sheetFacts(before, "成绩"));
    EXPECT_EQ(sheetFacts(after, "特殊"), sheetFacts(before, "特殊"));
}

// Bad entries show their message and the dialog again with its initial texts.
TEST_F(FillHeadings, BadEntriesAreAskedAgain) {
    struct Case {
        const char* name;
        Typed typed;
        const char* message;
    };
    // Text that is no whole number gets the first message. The second is for whole numbers outside
    // 1 to 16384, so it covers 16385 as well as 0 and -3.
    const char* const notInteger = "请输入一个合法的值！";
    const char* const notPositive = "请在第2个文本框中输入一个合法的数值！";
    const char* const notCell = "请在第1个文本框中输入一个合法的单元格地址（如A2）！";
    const Case cases[] = {
        {"a column that is no number", {{kColumn, "三"}}, notInteger},
        {"a fractional column", {{kColumn, "2.5"}}, notInteger},
        {"an empty column", {{kColumn, ""}}, notInteger},
        {"column 0", {{kColumn, "0"}}, notPositive},
        {"a negative column", {{kColumn, " -3 "}}, notPositive},
        {"a column past the sheet's last", {{kColumn, "16385"}}, notPositive},
        {"an address beginning with its row", {{kStart, "3B"}}, notCell},
        {"an address with letters after the row", {{kStart, "B3C"}}, notCell},
        {"an empty address", {{kStart, ""}}, notCell},
        {"row 0", {{kStart, "A0"}}, notCell},
    };
    const std::string book = copy("headings.xlsx");
    const std::string bytes = readBytes(book);
    openTable1(book);
    Boxes want;
    // All bad entries are queued for a single press of the button. Each should cost one dialog and
    // one message, and the final nullopt cancels, so ten cases give 10*2+2 = 22 boxes.
    for (const Case& c : cases) {
        w().answerInput(c.typed);
        want.push_back(kInput);
        want.push_back({"info", "提示", c.message});
    }
    w().answerInput(std::nullopt);
    want.push_back(kInput);
    want.push_back(kCancelled);
    // No answers are queued, as no entry gets past the dialog to the backup question.
    run(kButton, {});
    EXPECT_EQ(w().boxes, want);
    // Each new dialog must start from the initial texts again, not from the rejected entry.
    for (const InputRequest& r : w().inputRequests)
        EXPECT_EQ(r.rows, (std::vector<InputRow>{{kStart, "A2"}, {kColumn, "3"}, {kStrip, "是"}}));
    EXPECT_EQ(readBytes(book), bytes);

    // A sign and blanks around a good column are taken.
    copy("headings.xlsx");
    openTable1(book);
    w().answerInput(Typed{{kColumn, " +4 "}});
    run(kButton, {"no", "yes"});
    EXPECT_EQ(column(book, "成绩", 4, 2, 3), (std::vector<std::string>{"语文", "语文"}));
}

TEST_F(FillHeadings, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        bool inputCancelled;
        std::vector<std::string> answers;
        const char* abortAt;
        Boxes boxes;
    };
    // Kept in a variable because the path is needed twice: as the answer and inside the expected
    // message.
    const std::string undecodable = toolData("headings_undecodable.txt");
    // Two of the cases that stop later, at the mode question and in the walk, answer "yes" to the
    // backup, so a copy saved too early would show up as a changed file.
    const Case cases[] = {
        {"input cancelled", true, {}, nullptr, {kInput, kCancelled}},
        {"backup cancelled", false, {"cancel"}, nullptr, {kInput, kBackup, kCancelled}},
        {"mode cancelled", false, {"yes", "cancel"}, nullptr, {kInput, kBackup, kMode, kCancelled}},
        {"text file not chosen", false, {"no", "no", ""}, nullptr,
         {kInput, kBackup, kMode, kOpenText, kCancelled}},
        {"no to the line count", false, {"no", "no", toolData("headings_utf8.txt"), "no"}, nullptr,
         {kInput, kBackup, kMode, kOpenText, lineCount(2), kCancelled}},
        {"an empty text file", false, {"yes", "no", toolData("headings_empty.txt"), "yes"}, nullptr,
         {kInput, kBackup, kMode, kOpenText, lineCount(0),
          {"info", "提示", "文本文件中行数太少，操作取消！"}}},
        {"a text file in no known encoding", false, {"no", "no", undecodable}, nullptr,
         {kInput, kBackup, kMode, kOpenText,
          {"info", "出错了",
           undecodable + " 文件读取出错，程序将中止！\n原因：不是UTF-8或GBK编码的文本文件"}}},
        {"aborted in the walk", false, {"yes", "yes"}, "正在操作，当前第0行！",
         {kInput, kBackup, kMode, {"info", "提示", "已中止！"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = copy("headings.xlsx", "w" + std::to_string(&c - cases) + ".xlsx");
        const std::string bytes = readBytes(book);
        // The time of the last write is compared besides the bytes, since saving identical content
        // would leave the bytes equal.
        const auto stamp = fs::last_write_time(book);
        openTable1(book);
        opened.clear();
        // nullopt cancels the dialog, while an empty Typed accepts it with its initial texts.
        if (c.inputCancelled)
            w().answerInput(std::nullopt);
        else
            w().answerInput(Typed{});
        if (c.abortAt) abortAtStatus(c.abortAt);
        run(kButton, c.answers);
        // Cleared before the next case, so that a hook set for an abort cannot act on a later run.
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(readBytes(book), bytes);
        EXPECT_EQ(fs::last_write_time(book), stamp);
        EXPECT_TRUE(opened.empty());
    }
}

}  // namespace
}  // namespace tv::test
