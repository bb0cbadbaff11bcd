// 拆分合并单元格 on workbooks written by openpyxl, LibreOffice and xlwt: its
// questions, the split and filled ranges, the backup copy and the tabs, and
// every way out before the save leaving the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/libreoffice.h"
#include "tool_support.h"
#include "tools/tool_frame.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using testing::Not;

const char* const kButton = "Button_tool8_row0";
const char* const kSplitQuestion = "是否要拆分合并单元格？（Y/N）";
const char* const kBackupQuestion =
    "是否要备份原工作表？（Y/N）\n建议选择备份原工作表，否则原工作表格式可能会被破坏！";
const char* const kFillQuestion =
    "拆分合并单元格完成！是否要将被拆分的空白单元格填充相同的内容？（Y/N）";
const char* const kOpenQuestion = "是否要打开Excel工作表查看效果？（Y/N）";
// A backup copy is titled with a fixed prefix of nine characters and the name of its source sheet,
// here 班级名单.
const char* const kCopy = "拆合并单元格后的-班级名单";
const std::string kLongName = "二零二一级计算机系学生名单第一学期期末考试成";  // 22 characters

// The questions in the order they are asked. "No" to the first ends the tool, while "no" to the
// second goes on without a backup; ending there takes the third button, cancel.
const ShownBox q1{"yesno", "请确认", kSplitQuestion};
const ShownBox q2{"yesnocancel", "请确认", kBackupQuestion};
const ShownBox q3{"yesno", "请确认", kFillQuestion};
const ShownBox q4{"yesno", "请确认", kOpenQuestion};
const ShownBox aborted{"info", "提示", "已中止！"};

using Kind = xlsx::Value::Kind;

// The text is in the form valueText() gives: "None" for an empty cell and "2020-09-07 00:00:00"
// for a date.
struct CellWant {
    const char* ref;
    Kind kind;
    std::string text;  // value text
};

// Kind and text are both checked because the text alone cannot tell the number 5 from the text
// "5", the very change that filling makes. The references are used without a check, so they must
// be well formed.
void expectCells(xlsx::Worksheet& ws, const std::vector<CellWant>& want, const std::string& what) {
    for (const auto& c : want) {
        auto ref = xlsx::parseCellRef(c.ref);
        const xlsx::Value v = ws.value(ref->row, ref->col);
        EXPECT_EQ(v.kind, c.kind) << what << " " << c.ref;
        EXPECT_EQ(ws.valueText(ref->row, ref->col), c.text) << what << " " << c.ref;
    }
}

// What openpyxl says of a cell's style, without the cell's name.
std::string styleFact(const std::string& readback, const std::string& where) {
    // The space at the end of the key keeps D1 from matching D10. What follows it up to the line
    // break is returned, so the facts of two cells can be compared. Two cells without a style both
    // give "no style" and would count as equal.
    const std::string key = "style " + where + " ";
    const size_t at = readback.find(key);
    if (at == std::string::npos) return "no style";
    const size_t end = readback.find('\n', at);
    return readback.substr(at + key.size(), end - at - key.size());
}

// The index points into the style table of its own workbook, so it can be compared between cells
// of one file but not across files.
uint32_t styleAt(xlsx::Worksheet& ws, const char* ref) {
    auto r = xlsx::parseCellRef(ref);
    return ws.styleIndex(r->row, r->col);
}

class SeparateMerged : public ToolTest {};

// The main paths: backup or not, filled or not, on the first sheet or on one
// that is not the file's selected tab.
TEST_F(SeparateMerged, SplitsAndFillsTheWorkingSheetAndLeavesTheOthersAsTheyWere) {
    struct Case {
        const char* name;
        int sheet;
        std::vector<std::string> answers;  // backup, fill, open
        // The title of the sheet that gets split, which is also the active one afterwards: the
        // copy when a backup was asked for, otherwise the source itself.
        std::string working;
        std::vector<CellWant> cells;
    };
    // Filling turns values into text: E5 was the number 5 and is now the text "5", like E6, and
    // the date in E7 becomes its written form. The formula of F3 reaches F4 unshifted, still
    // A3:A4. E3 is empty, so E4 stays empty as well.
    const std::vector<CellWant> filled{
        {"A1", Kind::Text, "2021级学生名单"}, {"F1", Kind::Text, "2021级学生名单"},
        {"D3", Kind::Text, "一班"},           {"D5", Kind::Text, "一班"},
        {"D8", Kind::Text, "二班"},           {"E3", Kind::Empty, "None"},
        {"E4", Kind::Empty, "None"},          {"E5", Kind::Text, "5"},
        {"E6", Kind::Text, "5"},              {"E7", Kind::Text, "2020-09-07 00:00:00"},
        {"E8", Kind::Text, "2020-09-07 00:00:00"}, {"F3", Kind::Formula, "=SUM(A3:A4)"},
        {"F4", Kind::Formula, "=SUM(A3:A4)"}, {"F5", Kind::Text, "=备注"},
        {"F6", Kind::Text, "=备注"},          {"B3", Kind::Text, "张三"},
    };
    // Without filling, the top-left cells keep value and kind, so E5 is still a number and E7
    // still a date, while the rest of each range is empty.
    const std::vector<CellWant> split{
        {"A1", Kind::Text, "2021级学生名单"}, {"B1", Kind::Empty, "None"},
        {"D3", Kind::Text, "一班"},           {"D4", Kind::Empty, "None"},
        {"E5", Kind::Number, "5"},            {"E6", Kind::Empty, "None"},
        {"E7", Kind::Date, "2020-09-07 00:00:00"}, {"F3", Kind::Formula, "=SUM(A3:A4)"},
        {"F4", Kind::Empty, "None"},
    };
    const Case cases[] = {
        {"backup, filled", 0, {"yes", "yes", "no"}, kCopy, filled},
        {"no backup, not filled", 0, {"no", "no", "yes"}, "班级名单", split},
        {"another sheet than the selected tab, no backup, filled", 1, {"no", "yes", "no"}, "说明",
         {{"A1", Kind::Text, "本表不拆分"}, {"B2", Kind::Text, "本表不拆分"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("merged.xlsx", std::string(c.name) + ".xlsx");
        // Read before the tool runs, as the reference for the sheets that must not change.
        const std::string before = openpyxlReadback(path);
        openTable1(path, c.sheet, 2);
        // The list gathers launches over the cases, so it is emptied to let the check at the end
        // count those of one run.
        opened.clear();
        // The leading "yes" agrees to the splitting; the case supplies the answers to the other
        // three questions.
        std::vector<std::string> answers{"yes"};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        run(kButton, answers);
        // The same four questions appear whatever the later answers are: declining the backup, the
        // filling or the opening does not drop a question.
        EXPECT_EQ(w().boxes, (Boxes{q1, q2, q3, q4}));

        // Titles, active sheet, no grouped tabs.
        const BookView view = bookView(path);
        // A backup is added behind the existing tabs, so the order of the original four stays.
        std::vector<std::string> titles{"班级名单", "说明", "无合并", kLongName};
        if (c.working == kCopy) titles.push_back(kCopy);
        EXPECT_EQ(view.titles, titles);
        EXPECT_EQ(view.active, c.working);
        EXPECT_TRUE(view.selected.empty());

        auto book = xlsx::WorkbookEditor::open(path);
        xlsx::Worksheet& ws = book->sheet(c.working);
        EXPECT_TRUE(ws.mergedRanges().empty());
        expectCells(ws, c.cells, c.working);

        // The sheets the tool did not change, as openpyxl reads them.
        const std::string after = openpyxlReadback(path);
        // With a backup the source sheet is compared too, since the copy is the one that gets
        // split. The copy itself is left out because it has no facts from before the run.
        for (const std::string& t : titles) {
            if (t != c.working && t != kCopy) {
                EXPECT_EQ(sheetFacts(after, t), sheetFacts(before, t)) << t;
            }
        }
        if (c.working == kCopy) {
            // The copy keeps the source's widths and heights.
            EXPECT_THAT(after, HasSubstr(std::string("width ") + kCopy + " B 14"));
            EXPECT_THAT(after, HasSubstr(std::string("height ") + kCopy + " 1 30"));
        }
        // Opened on request only; table 1 shows the saved file again.
        EXPECT_EQ(opened.size(), c.answers[2] == "yes" ? 1u : 0u);
        EXPECT_EQ(w().comboValues("Combobox_sheet1"), titles);
        // Reloading shows the first tab, even when the tool worked on 说明 or on the copy.
        EXPECT_EQ(w().comboText("Combobox_sheet1"), "班级名单");
    }
}

// Filling: every cell of a range takes the top-left cell's value text, stored
// as text (a formula as the same formula), and, where the top-left cell has
// one, its whole style; outside readers see the same.
TEST_F(SeparateMerged, FilledRangesCarryTheTopLeftValueTextAndStyle) {
    const std::string path = copy("merged.xlsx");
    openTable1(path, 0, 2);
    run(kButton, {"yes", "no", "yes", "no"});
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("班级名单");
    // Each pair is a filled cell and the top-left cell of its range. F1 lies at the far end of a
    // range along a row, and E4 shows that the style is copied even where E3 has no value to fill
    // in.
    const std::pair<const char*, const char*> sameStyle[] = {
        {"D4", "D3"}, {"D5", "D3"}, {"E4", "E3"}, {"E6", "E5"}, {"E8", "E7"}, {"F1", "A1"}};
    for (auto [cell, source] : sameStyle) {
        // Without this check two cells in the default style, index 0, would pass the comparison
        // that follows.
        EXPECT_NE(styleAt(ws, source), 0u) << source;
        EXPECT_EQ(styleAt(ws, cell), styleAt(ws, source)) << cell;
    }
    EXPECT_EQ(styleAt(ws, "D7"), 0u);  // 二班 has no style of its own: none is copied

    const std::string op = openpyxlReadback(path);
    // openpyxl reports a formula as a str too, so F4 is recognised by its leading equals sign. The
    // last three entries are style details that must still appear somewhere in the file.
    for (const char* want : {"cell 班级名单!D5 str '一班'", "cell 班级名单!E5 str '5'",
                             "cell 班级名单!E6 str '5'", "cell 班级名单!F4 str '=SUM(A3:A4)'",
                             "cell 班级名单!E8 str '2020-09-07 00:00:00'", "fill=solid/00FFFF00",
                             "numfmt=0.00", "bold=True size=16.0"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    // Equal indices show what our editor sees; here the style as openpyxl resolves it is compared,
    // independent of the index.
    for (auto [cell, source] : sameStyle)
        EXPECT_EQ(styleFact(op, std::string("班级名单!") + cell),
                  styleFact(op, std::string("班级名单!") + source))
            << cell;
    // The merged range on 说明 must survive: splitting concerns the working sheet alone.
    EXPECT_THAT(op, Not(HasSubstr("merged 班级名单")));
    EXPECT_THAT(op, HasSubstr("merged 说明 A1:B2"));
    const std::string csv = libreOfficeCsv(path);
    // The title stands in six columns because A1 filled the range up to F1. The rows of 张三 and 李四
    // are matched up to the comma before column F, so the computed result of the formula there
    // plays no part.
    for (const char* want : {"2021级学生名单,2021级学生名单,2021级学生名单,2021级学生名单,"
                             "2021级学生名单,2021级学生名单",
                             "1,张三,男,一班,,", "2,李四,女,一班,,", "3,王五,男,一班,5,=备注",
                             "4,赵六,女,二班,5,=备注", "6,孙八,女,二班,2020-09-07 00:00:00,"})
        EXPECT_THAT(csv, HasSubstr(want)) << want;
}

TEST_F(SeparateMerged, ASheetWithoutMergedCellsIsOnlyReported) {
    const std::string path = copy("merged.xlsx");
    const std::string bytes = readBytes(path);
    openTable1(path, 2);
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"info", "提示", "恭喜您，该工作表中没有被合并的单元格。"}}));
    EXPECT_EQ(status(), "该工作表中没有被合并的单元格。");
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes of
    // two workbooks.
    EXPECT_TRUE(readBytes(path) == bytes) << "the file changed";
}

// Every way out before the save: the file stays byte for byte as it was.
TEST_F(SeparateMerged, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    // The third field is nullptr where an answer ends the tool; elsewhere it names the step during
    // which the run is aborted. The boxes are then the questions asked so far plus the abort
    // notice. In the splitting case a backup was agreed to, yet the file must not contain it.
    const WayOut cases[] = {
        {"no to splitting", {"no"}, nullptr, {q1}},
        {"backup question cancelled", {"yes", "cancel"}, nullptr, {q1, q2}},
        {"aborted while splitting", {"yes", "yes"}, "[[1, 1, 1, 6]", {q1, q2, aborted}},
        {"aborted while filling", {"yes", "no", "yes"}, "拆分合并单元格完成", {q1, q2, q3, aborted}},
        {"aborted while copying styles", {"yes", "no", "yes"}, "正在复制单元格格式",
         {q1, q2, q3, aborted}},
    };
    for (const WayOut& c : cases)
        expectWayOut(c, "merged.xlsx", kButton, [&](const std::string& path) { openTable1(path, 0, 2); });
    // One copy of the fixture per case is expected in the folder, so a leftover backup or
    // temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(tempDir()), fs::directory_iterator()),
              std::size(cases))
        << "no other file was written";
}

TEST_F(SeparateMerged, AWorkbookThatCannotBeReadEndsTheToolWithItsMessage) {
    const std::string path = copy("merged.xlsx");
    openTable1(path, 0, 2);
    // Spoiled before the press: the reader finds it unreadable (the time
    // stamp moved, as an edit a while later moves it).
    const auto stamp = fs::last_write_time(path);
    std::ofstream(path, std::ios::trunc) << "no longer a workbook";
    // Moved by ten seconds because the new write may come so soon after the copy that both get the
    // same stamp on a coarse clock.
    fs::last_write_time(path, stamp - std::chrono::seconds(10));
    // No answers are queued: the unreadable file must be noticed before the first question.
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"info", "出错了", unreadableText(path, kPlainTextCause)}}));
    // Spoiled while the first question is open: the editor finds it unreadable.
    copy("merged.xlsx");
    openTable1(path, 0, 2);
    // Set up before the run, as the action fires while the question is shown. By then the merged
    // cells have been found, so the failure comes from opening the file for editing.
    atBox(kSplitQuestion, [&] { std::ofstream(path, std::ios::trunc) << "spoiled"; });
    run(kButton, {"yes"});
    EXPECT_EQ(w().boxes, (Boxes{q1, {"info", "出错了", unreadableText(path, kPlainTextCause)}}));
    // The tool must not write over a file that it could not read.
    EXPECT_EQ(readBytes(path), "spoiled");
}

TEST_F(SeparateMerged, CopyTitlesAreCutAndNumbered) {
    const std::string path = copy("merged.xlsx");
    openTable1(path, 3);
    run(kButton, {"yes", "yes", "no", "no"});
    // The prefix has 9 characters, the cut name 18 and the dots 3, together 30, which is within
    // Excel's limit of 31 for a sheet title.
    const std::string cut = "拆合并单元格后的-" + firstChars(kLongName, 18) + "...";
    EXPECT_EQ(bookView(path).titles.back(), cut);
    EXPECT_EQ(charCount(cut), 30u);
    // Twice on the same sheet: the second copy's title carries a number.
    openTable1(path, 0, 2);
    run(kButton, {"yes", "yes", "no", "no"});
    // The source sheet is chosen again, so the second copy is made from 班级名单 and wants the same
    // title as the first; that clash brings the "(2)".
    openTable1(path, 0, 2);
    run(kButton, {"yes", "yes", "no", "no"});
    const BookView view = bookView(path);
    EXPECT_EQ(std::vector<std::string>(view.titles.end() - 2, view.titles.end()),
              (std::vector<std::string>{kCopy, std::string(kCopy) + "(2)"}));
    EXPECT_EQ(view.active, std::string(kCopy) + "(2)");
}

TEST_F(SeparateMerged, AFailedSaveCancelledEndsWithoutOpeningOrReloading) {
    const std::string path = copy("merged.xlsx");
    openTable1(path, 0, 2);
    // The file's place is taken by a folder while the tool works.
    atBox(kFillQuestion, [&] {
        fs::remove(path);
        fs::create_directory(path);
    });
    // Split, no backup, no filling, then "cancel" to the question of the failed save. That makes
    // four boxes, and the question about opening the workbook is not reached.
    run(kButton, {"yes", "no", "no", "cancel"});
    ASSERT_EQ(w().boxes.size(), 4u);
    EXPECT_EQ(w().boxes[3].type, "yesnocancel");
    EXPECT_EQ(w().boxes[3].title, "出错了");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(statusBeforeLast(), "正在存储文件......");
    EXPECT_EQ(status(), "已中止！");
}

TEST_F(SeparateMerged, SavedElsewhereTheNewFileIsOpenedAndReadIntoTable1) {
    const std::string path = copy("merged.xlsx");
    const std::string other = (tempDir() / "另存.xlsx").string();
    openTable1(path, 0, 2);
    atBox(kFillQuestion, [&] {
        fs::remove(path);
        fs::create_directory(path);
    });
    // The fourth answer, "no", turns down a retry and leads to the save dialog, which gets the new
    // path; the final "yes" asks for the result to be opened.
    run(kButton, {"yes", "no", "no", "no", other, "yes"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, platform::ProgramKind::Spreadsheet);
    EXPECT_EQ(opened[0].second, other);
    // The path box and the stored file name must both move to the new file, or the next tool would
    // work on the old path, where a folder now stands.
    EXPECT_EQ(w().editText("Editbox_fileurl1"), other);
    EXPECT_EQ(app->source_Filename1, other);
    EXPECT_EQ(w().caption("statusbar_bottom1"), "表1行数:8 列数:6");
    // Four titles, as in the fixture: no backup was asked for, so no copy was added.
    EXPECT_TRUE(bookView(other).titles.size() == 4);
    auto book = xlsx::WorkbookEditor::open(other);
    EXPECT_TRUE(book->sheet("班级名单").mergedRanges().empty());
}

TEST_F(SeparateMerged, WithoutACurrentSheetTheToolRefuses) {
    const std::string path = copy("merged.xlsx");
    openTable1(path);
    // Queued before the press that opens the dialog. Cancelling it leaves table 1 without a
    // current sheet, although a workbook had been opened before.
    h.answer("");  // the next open dialog is cancelled
    h.press("Button_openfile1");
    clock += 1;
    // Drops what opening and cancelling have shown, so that the refusal is the single box
    // compared.
    w().boxes.clear();
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请先选择表1的工作表！"}}));
}

TEST_F(SeparateMerged, ALibreOfficeWorkbookIsSplitAndFilled) {
    const std::string path = copy("merged_libreoffice.xlsx");
    openTable1(path, 0, 2);
    run(kButton, {"yes", "no", "yes", "no"});
    EXPECT_EQ(w().boxes, (Boxes{q1, q2, q3, q4}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("班级名单");
    EXPECT_TRUE(ws.mergedRanges().empty());
    // Cells inside or at the end of ranges are picked, since they would be empty after a split
    // without filling.
    expectCells(ws, {{"C1", Kind::Text, "2021级学生名单"}, {"D4", Kind::Text, "一班"},
                     {"D7", Kind::Text, "二班"}, {"E6", Kind::Text, "5"}},
                "班级名单");
    EXPECT_EQ(styleAt(ws, "D5"), styleAt(ws, "D3"));
    EXPECT_THAT(libreOfficeCsv(path), HasSubstr("3,王五,男,一班,5,=备注"));
}

TEST_F(SeparateMerged, ALegacyWorkbookIsConvertedAfterTheFirstQuestion) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string xls = copy("merged.xls");
    const std::string bytes = readBytes(xls);
    openTable1(xls);
    // Five answers for six boxes: split, convert, no backup, fill, do not open. The notice that
    // the conversion is complete takes no answer.
    run(kButton, {"yes", "yes", "no", "yes", "no"});
    ASSERT_EQ(w().boxes.size(), 6u);
    EXPECT_EQ(w().boxes[0], q1);
    // The title is enough to recognise the conversion question here; its full text is compared in
    // the conversion tests.
    EXPECT_EQ(w().boxes[1].title, "请选择");
    EXPECT_EQ(w().boxes[2], (ShownBox{"info", "提示", "xls转换为xlsx格式完成！"}));
    EXPECT_EQ(w().boxes[3], q2);
    EXPECT_EQ(w().boxes[4], q3);
    EXPECT_TRUE(readBytes(xls) == bytes) << "the file changed";
    // Adding "x" turns merged.xls into merged.xlsx. Table 1 must follow to the converted file,
    // because the split is saved there and the .xls stays as it was.
    EXPECT_EQ(w().editText("Editbox_fileurl1"), xls + "x");
    EXPECT_EQ(app->source_Filename1, xls + "x");
    auto book = xlsx::WorkbookEditor::open(xls + "x");
    EXPECT_TRUE(book->sheet(0).mergedRanges().empty());
    EXPECT_EQ(book->sheet(0).valueText(3, 2), "一班");
}

}  // namespace
}  // namespace tv::test
