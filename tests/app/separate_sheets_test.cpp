// 一表拆多表 on workbooks written by openpyxl and LibreOffice: its three
// questions, the outputs as new sheets or as files in the folder "output",
// values that are no legal sheet or file names, and every way out before the
// save leaving table 1's file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "formats/mapped_file.h"
#include "formats/zip/zip_reader.h"
#include "tool_support.h"
#include "tools/tool_frame.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using Titles = std::vector<std::string>;

// The widget name passed to run. The answers in the list after it are used up in order by the
// yesnocancel boxes; plain information boxes take none.
const char* const kButton = "Button_tool1";
// Decides the whole route: yes adds sheets to the open workbook, no writes separate files into the
// folder output.
const ShownBox q1{"yesnocancel", "请选择",
                  "是否将拆分后的工作表保存到原工作簿中？（Y/N）\n如果选择【是】，程序不会生成新文件。\n"
                  "如果选择【否】，程序将在output目录下创建多个新文件。"};
const ShownBox q2{"yesnocancel", "请选择",
                  "所选字段是否已排序？\n（如果排序了请选择【是】，执行速度将会更快；\n"
                  "如果未排序请选择【否】,否则数据将会出错！）\n请您根据实际情况慎重选择！（Y/N）"};
// Asked only on the way to files. It affects the file names alone; the sheet titles keep their
// number either way.
const ShownBox q3{"yesnocancel", "请选择", "输出的文件名称是否需要包含序号？（Y/N）"};
// Shown after the sorting question when new sheets were chosen but would be too many. The run then
// goes on as if files had been chosen, including the file name question.
const ShownBox tooMany{"info", "提示", "因拆表后新工作表数量过多(超过21个)，故程序将在output目录下创建多个新文件！"};
const ShownBox aborted{"info", "提示", "已中止！"};
// The sheets the workbook starts with, in order. Being four, they put the first added sheet at
// index 4.
const Titles kSheets{"名单", "说明", "奇异值", "多值"};

// Rows 3 on of an output: 姓名 (column B) per row.
struct Output {
    // Built as number, dash, value and row count, for example 1-一班(3行) for the first value with
    // its three rows.
    std::string title;
    std::vector<std::string> names;
};
// The values are numbered in the order in which they first appear. 钱七 is row number 5 and comes
// after 赵六 of 三班 with number 4, yet joins the first group, so the later run of 一班 must not open a
// fourth output.
const std::vector<Output> kClasses{{"1-一班(3行)", {"张三", "李四", "钱七"}},
                                   {"2-二班(3行)", {"王五", "孙八", "周九"}},
                                   {"3-三班(1行)", {"赵六"}}};

// Checks one output in full: the two rows above the data are repeated, the data starts at row 3
// without gaps, and merges, sizes, formats and fonts come along. It works for an added sheet and
// for the single sheet of a file alike.
void expectOutput(xlsx::Worksheet& ws, const Output& want) {
    SCOPED_TRACE(want.title);
    EXPECT_EQ(ws.title(), want.title);
    EXPECT_EQ(ws.valueText(1, 1), "2021级学生名单");
    EXPECT_EQ(ws.valueText(2, 3), "班级");
    // Two heading rows plus one row for each name, so 一班 with three names ends at row 5. A
    // leftover row of another value would raise this.
    EXPECT_EQ(ws.maxRow(), static_cast<uint32_t>(2 + want.names.size()));
    for (size_t i = 0; i < want.names.size(); ++i)
        EXPECT_EQ(ws.valueText(static_cast<uint32_t>(3 + i), 2), want.names[i]) << i;
    // The title merge A1:E1, given as first row, first column, last row, last column.
    EXPECT_EQ(ws.mergedRanges(), (std::vector<xlsx::Range>{{1, 1, 1, 5}}));
    EXPECT_EQ(ws.rowHeight(1), 30);
    EXPECT_EQ(ws.columnWidth(2), 14);
    EXPECT_EQ(ws.numberFormat(3, 4), "0.00");
    EXPECT_TRUE(ws.font(2, 1).bold);
}

// What openpyxl and LibreOffice read of the class outputs.
void expectOutsideReaders(const std::string& path, const std::string& title, const std::string& csv) {
    // Reads the saved file with the two outside programs' eyes. The caller passes the CSV in, so
    // one conversion can serve further checks.
    const std::string op = openpyxlReadback(path);
    for (const std::string& want :
         {"merged " + title + " A1:E1", "width " + title + " B 14", "height " + title + " 1 30",
          "cell " + title + "!A1 str '2021级学生名单'", "style " + title + "!A1 style=Normal bold=True size=16.0"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    // Only this class has a row with a note and a row with a height of its own, and both must have
    // moved with their rows: the note to B5 with 钱七, the height 22 to row 4.
    if (title.starts_with("1-一班")) {
        EXPECT_THAT(op, HasSubstr("cell " + title + "!B5 str '钱七'"));
        EXPECT_THAT(op, HasSubstr("comment " + title + "!B5 '转学生' 老师"));
        EXPECT_THAT(op, HasSubstr("height " + title + " 4 22"));
        EXPECT_THAT(csv, HasSubstr("5,钱七,一班,81,丙"));
    }
}

// Gives the names of the direct entries, folders included, which is why the temporary folder's
// listing contains "output".
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Every part of a package, inflated, joined.
std::string allParts(const std::string& path) {
    // The reader is given the mapped bytes by pointer and size, so the mapping is declared first
    // and lives until the parts have been read.
    formats::MappedFile file(path);
    zip::ZipReader zip(file.data(), file.size());
    std::string all;
    // The part names go in too, so that a search can also show that a part is absent by its name.
    for (const auto& e : zip.entries()) all += e.name + "\n" + zip.read(e) + "\n";
    return all;
}

// Provides the two ways to choose a field, one for the usual sheet 名单 and one for any sheet, field
// row and field.
class SeparateSheets : public ToolTest {
  protected:
    // Table 1 on 名单, field row 2, the field 班级 chosen.
    void openClasses(const std::string& path) {
        openTable1(path, 0, 2);
        h.clickListLine("Listbox_display1", 2);
    }
    void openField(const std::string& path, int sheet, int fieldRow, int field) {
        openTable1(path, sheet, fieldRow);
        h.clickListLine("Listbox_display1", field);
    }
    // The tool puts its folder beside table 1's file, and the tests keep their workbooks in the
    // temporary folder.
    fs::path output() { return tempDir() / "output"; }
};

// Both answers to the sorting question keep every row of a value: 一班 stands
// in two runs of the sheet.
TEST_F(SeparateSheets, IntoSheetsEachValueGetsANewLastSheetWithItsRows) {
    // Answering yes is wrong for this unsorted sheet. The result must be the same as for no, with
    // 一班 complete in one output.
    for (const char* sorted : {"yes", "no"}) {
        SCOPED_TRACE(std::string("sorted: ") + sorted);
        const std::string path = copy("split.xlsx", std::string("sorted ") + sorted + ".xlsx");
        const std::string before = openpyxlReadback(path);
        openClasses(path);
        opened.clear();
        run(kButton, {"yes", sorted});
        ASSERT_EQ(w().boxes.size(), 3u);
        EXPECT_EQ(w().boxes[0], q1);
        EXPECT_EQ(w().boxes[1], q2);
        EXPECT_EQ(w().boxes[2].title, "提示");
        // The time taken differs from run to run, so only the text on both sides of it is
        // compared.
        EXPECT_THAT(w().boxes[2].text, StartsWith("用时："));
        EXPECT_THAT(w().boxes[2].text, EndsWith("秒。操作完成，请查看拆表效果！"));
        EXPECT_EQ(opened, (std::vector<std::pair<platform::ProgramKind, std::string>>{
                              {platform::ProgramKind::Spreadsheet, path}}));

        const BookView view = bookView(path);
        Titles titles = kSheets;
        for (const Output& o : kClasses) titles.push_back(o.title);
        EXPECT_EQ(view.titles, titles);
        // The source sheet stays active, and the new sheets are merely added behind.
        EXPECT_EQ(view.active, "名单");
        EXPECT_TRUE(view.selected.empty());
        auto book = xlsx::WorkbookEditor::open(path);
        // The outputs follow the four original sheets in the order of kClasses.
        for (size_t i = 0; i < kClasses.size(); ++i) expectOutput(book->sheet(4 + i), kClasses[i]);

        const std::string after = openpyxlReadback(path);
        for (const std::string& t : kSheets) EXPECT_EQ(sheetFacts(after, t), sheetFacts(before, t)) << t;
        // sorted is a plain character pointer; wrapping the literal in a std::string makes this
        // compare the text and not the addresses.
        if (sorted != std::string("yes")) continue;  // the outside readers once
        const std::string csv = libreOfficeCsv(path);
        expectOutsideReaders(path, kClasses[0].title, csv);
        EXPECT_THAT(csv, HasSubstr("== 3\n2021级学生名单,,,,\n序号,姓名,班级,成绩,备注\n4,赵六,三班,60,\n"));
    }
}

TEST_F(SeparateSheets, IntoFilesEachValueGetsAWorkbookOfItsOwnInTheOutputFolder) {
    struct Case {
        const char* numbered;
        std::vector<std::string> files;
    };
    // Both cases expect the same contents and sheet titles; only the number in front of the file
    // name comes and goes.
    const Case cases[] = {
        {"yes", {"1-一班.xlsx", "2-二班.xlsx", "3-三班.xlsx"}},
        {"no", {"一班.xlsx", "二班.xlsx", "三班.xlsx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("numbered: ") + c.numbered);
        // Files left by the previous case would show up in the listing and could take names that
        // this case needs.
        fs::remove_all(output());
        const std::string path = copy("split.xlsx");
        const std::string bytes = readBytes(path);
        openClasses(path);
        opened.clear();
        run(kButton, {"no", "yes", c.numbered});
        ASSERT_EQ(w().boxes.size(), 4u);
        EXPECT_EQ(w().boxes[2], q3);
        EXPECT_THAT(w().boxes[3].text, StartsWith("用时："));
        EXPECT_THAT(w().boxes[3].text,
                    EndsWith("秒。操作完成，请查看与该Excel文件相同目录下的output文件夹。"));
        // The folder is opened rather than a workbook, and its path ends with a slash.
        EXPECT_EQ(opened, (std::vector<std::pair<platform::ProgramKind, std::string>>{
                              {platform::ProgramKind::Folder, output().string() + "/"}}));
        EXPECT_EQ(readBytes(path), bytes) << "table 1's file is not written";
        // Sorted in a copy, because c.files must keep the order of kClasses for the lookup by
        // index below.
        std::vector<std::string> want = c.files;
        std::sort(want.begin(), want.end());
        ASSERT_EQ(filesIn(output()), want);

        for (size_t i = 0; i < kClasses.size(); ++i) {
            const std::string file = (output() / c.files[i]).string();
            SCOPED_TRACE(file);
            const BookView view = bookView(file);
            // One sheet only, and its title keeps number and row count even when the file is named
            // just 一班.xlsx.
            EXPECT_EQ(view.titles, Titles{kClasses[i].title});
            auto book = xlsx::WorkbookEditor::open(file);
            xlsx::Worksheet& ws = book->sheet(0);
            expectOutput(ws, kClasses[i]);
            // The view is set back to the top, so the new file does not open at a position that
            // belonged to the larger source sheet.
            EXPECT_EQ(ws.activeCell(), "B1");
            EXPECT_EQ(ws.topLeftCell(), "A1");
            if (i == 0 && c.numbered == std::string("yes"))
                expectOutsideReaders(file, kClasses[i].title, libreOfficeCsv(file));
            // No text of the rows and sheets left out stays in the file.
            const std::string parts = allParts(file);
            // Searching the visible cells would not be enough: a shared string table copied whole
            // would still hold the names of the other classes. Hence there must be no such part,
            // and no other class's name may occur in any part of the package.
            EXPECT_THAT(parts, Not(HasSubstr("sharedStrings")));
            EXPECT_THAT(parts, Not(HasSubstr("本表不拆分")));
            for (const Output& other : kClasses) {
                if (other.title == kClasses[i].title) continue;
                for (const std::string& name : other.names) {
                    EXPECT_THAT(parts, Not(HasSubstr(name))) << name;
                }
            }
        }
    }
}

// Values that are no legal sheet or file names: every row lands in an
// output, titles and file names take "_" for what they may not hold, no file
// lands outside the output folder and none overwrites another.
TEST_F(SeparateSheets, ValuesThatAreNoLegalNamesKeepTheirRows) {
    // Has 37 characters, more than a sheet title may hold, but is expected uncut as a file name.
    const std::string longValue = "这是一个非常长的类别名称用来检验工作表名称与文件名称的长度限制是否处理得当";
    // Each cell value with the form it takes in a sheet title. "a/b" and "a_b" both give a_b, and
    // X and x differ only in case, yet no titles clash, because the leading numbers 1 and 13, 14
    // and 15 keep them apart.
    const std::vector<std::pair<std::string, std::string>> values{
        {"a/b", "a_b"},
        {"c\\d", "c_d"},
        {"e?f", "e_f"},
        {"g*h", "g_h"},
        {"i:j", "i_j"},
        {"[k]", "_k_"},
        {"2020-09-07 00:00:00", "2020-09-07 00_00_00"},
        {longValue, longValue},
        {"   ", "   "},
        {"None", "None"},
        {"../../逃逸", ".._.._逃逸"},
        {".隐藏", ".隐藏"},
        {"a_b", "a_b"},
        {"X", "X"},
        {"x", "x"},
    };
    {
        SCOPED_TRACE("into sheets");
        const std::string path = copy("split.xlsx", "sheets.xlsx");
        // The sheet 奇异值, with its fields in row 1 and the first one chosen.
        openField(path, 2, 1, 0);
        run(kButton, {"yes", "no"});
        ASSERT_EQ(w().boxes.size(), 3u);
        auto book = xlsx::WorkbookEditor::open(path);
        ASSERT_EQ(book->sheetCount(), kSheets.size() + values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            xlsx::Worksheet& ws = book->sheet(kSheets.size() + i);
            std::string title = std::to_string(i + 1) + "-" + values[i].second + "(1行)";
            // Titles are cut by characters, not bytes. For the long value "8-", 37 characters and
            // "(1行)" make 43, so 30 remain: the number, the dash and the first 28 characters of
            // the value, with the row count lost.
            if (charCount(title) >= 30) title = firstChars(title, 30);
            EXPECT_EQ(ws.title(), title) << i;
            // Only the title is altered; the cell keeps the value exactly as it was.
            EXPECT_EQ(ws.valueText(2, 1), values[i].first) << i;
            // The second column numbers the source rows, which shows that the output holds the
            // very row its title was made from.
            EXPECT_EQ(ws.valueText(2, 2), std::to_string(i + 1)) << i;
            EXPECT_EQ(ws.maxRow(), 2u) << i;
        }
        EXPECT_THAT(openpyxlReadback(path), HasSubstr("sheets 名单|说明|奇异值|多值|1-a_b(1行)|"));
    }
    {
        SCOPED_TRACE("into files");
        const std::string path = copy("split.xlsx", "files.xlsx");
        openField(path, 2, 1, 0);
        run(kButton, {"no", "no", "no"});
        ASSERT_EQ(w().boxes.size(), 4u);
        // File names need more than the replaced characters. Blanks alone become 空白, and a leading
        // dot becomes "_", so .._.._逃逸 turns into _._.._逃逸. Without a number in front, names can
        // also clash: the later a_b gets "(2)", and so does x, because X.xlsx already exists and
        // case does not count.
        const std::vector<std::string> names{
            "a_b.xlsx", "c_d.xlsx", "e_f.xlsx", "g_h.xlsx", "i_j.xlsx", "_k_.xlsx",
            "2020-09-07 00_00_00.xlsx", longValue + ".xlsx", "空白.xlsx", "None.xlsx",
            "_._.._逃逸.xlsx", "_隐藏.xlsx", "a_b(2).xlsx", "X.xlsx", "x(2).xlsx"};
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(filesIn(output()), sorted);
        // Nothing but the folder was added next to the workbooks, so the value with ../ in it did
        // not lead a file outside. sheets.xlsx comes from the block above.
        EXPECT_EQ(filesIn(tempDir()), (std::vector<std::string>{"files.xlsx", "output", "sheets.xlsx"}));
        // The unsorted list is in the order of values, so each file can be matched with the row it
        // must contain, including the two with "(2)".
        for (size_t i = 0; i < names.size(); ++i) {
            auto book = xlsx::WorkbookEditor::open((output() / names[i]).string());
            EXPECT_EQ(book->sheet(0).valueText(2, 1), values[i].first) << names[i];
            EXPECT_EQ(book->sheet(0).valueText(2, 2), std::to_string(i + 1)) << names[i];
        }
    }
}

// With the sheets the workbook has, 21 or more would be too many: files.
TEST_F(SeparateSheets, TwentyOneSheetsOrMoreGoToFilesInstead) {
    const std::string path = copy("split.xlsx");
    const std::string bytes = readBytes(path);
    // 17 and 4 make 21, the smallest total that is refused.
    openField(path, 3, 1, 0);  // 17 values and 4 sheets
    // Three answers for five boxes: the notice about the number of sheets and the closing message
    // are only acknowledged.
    run(kButton, {"yes", "yes", "yes"});
    ASSERT_EQ(w().boxes.size(), 5u);
    EXPECT_EQ(w().boxes[2], tooMany);
    EXPECT_EQ(w().boxes[3], q3);
    EXPECT_EQ(filesIn(output()).size(), 17u);
    // Although new sheets were asked for at first, the switch to files must leave the workbook
    // unwritten.
    EXPECT_EQ(readBytes(path), bytes);

    // 16 and 4 make 20, which still fits, so the same answers now lead to sheets.
    openField(path, 3, 1, 1);  // 16 values and 4 sheets
    run(kButton, {"yes", "yes"});
    ASSERT_EQ(w().boxes.size(), 3u);
    const BookView view = bookView(path);
    ASSERT_EQ(view.titles.size(), 20u);
    EXPECT_EQ(view.titles[4], "1-值01(1行)");
    // Index 19 is the last of the 20 sheets: 4 existing ones and the sixteenth value, which owns
    // two rows.
    EXPECT_EQ(view.titles[19], "16-值16(2行)");
}

TEST_F(SeparateSheets, ASheetWithoutDataRowsStillEndsAsAfterAnySplit) {
    const std::string path = copy("split.xlsx");
    // The sheet 说明 has nothing below its field row, so there is no value to split by.
    openField(path, 1, 1, 0);
    run(kButton, {"yes", "yes"});
    ASSERT_EQ(w().boxes.size(), 3u);
    EXPECT_THAT(w().boxes[2].text, EndsWith("秒。操作完成，请查看拆表效果！"));
    // The usual closing message appears, but no sheet was added.
    EXPECT_EQ(bookView(path).titles, kSheets);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, platform::ProgramKind::Spreadsheet);

    openField(path, 1, 1, 0);
    opened.clear();
    run(kButton, {"no", "yes", "yes"});
    ASSERT_EQ(w().boxes.size(), 4u);
    // The folder is made even when there is nothing to put in it.
    EXPECT_TRUE(fs::is_directory(output()));
    EXPECT_TRUE(filesIn(output()).empty());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, platform::ProgramKind::Folder);
}

// Every way out before the save leaves table 1's file as it was.
TEST_F(SeparateSheets, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        const char* abortAt;
        Boxes boxes;
        // The status text expected at the end; nullptr means that it is not checked.
        const char* status;
        // Whether the folder exists afterwards. It does once the sorting question has been
        // answered on the way to files, so cancelling the file name question leaves it behind,
        // empty.
        bool folder;
    };
    // Aborting while files are written also leaves the folder empty, so no half-finished set of
    // outputs remains.
    const Case cases[] = {
        {"first question cancelled", {"cancel"}, nullptr, {q1}, "操作取消", false},
        {"sorting question cancelled", {"yes", "cancel"}, nullptr, {q1, q2}, nullptr, false},
        {"file name question cancelled", {"no", "yes", "cancel"}, nullptr, {q1, q2, q3}, nullptr, true},
        {"aborted while adding sheets", {"yes", "no"}, "正在拆表", {q1, q2, aborted}, nullptr, false},
        {"aborted while writing files", {"no", "yes", "yes"}, "正在拆表", {q1, q2, q3, aborted}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the check for the folder say something about this case and not about the one
        // before.
        fs::remove_all(output());
        const std::string path = copy("split.xlsx", std::string(c.name) + ".xlsx");
        const std::string bytes = readBytes(path);
        const auto stamp = fs::last_write_time(path);
        openClasses(path);
        if (c.abortAt) abortAtStatus(c.abortAt);
        run(kButton, c.answers);
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        if (c.status) {
            EXPECT_EQ(status(), c.status);
        }
        EXPECT_EQ(readBytes(path), bytes);
        // Shows that the file was not even rewritten with equal content.
        EXPECT_EQ(fs::last_write_time(path), stamp);
        EXPECT_EQ(fs::exists(output()), c.folder);
        if (c.folder) {
            EXPECT_TRUE(filesIn(output()).empty());
        }
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(SeparateSheets, NoFieldOrAnUnreadableWorkbookEndsWithTheMessage) {
    const std::string path = copy("split.xlsx");
    openTable1(path, 0, 2);
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请从列表框中选择一个字段"}}));
    openClasses(path);
    // Two lines at once: unlike the first message, this one is about too many fields.
    w().selectListLines("Listbox_display1", {1, 2});
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请从列表框中选择最多1个字段"}}));

    openClasses(path);
    // Ruined after table 1 was opened but before the button is pressed. The message is the only
    // box, so the workbook is read again before the first question is asked.
    std::ofstream(path, std::ios::trunc) << "spoiled";
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"info", "出错了", unreadableText(path, kPlainTextCause)}}));
}

TEST_F(SeparateSheets, AFolderThatCannotBeMadeEndsTheToolWithAMessage) {
    const std::string path = copy("split.xlsx");
    // A plain file with the folder's name makes creating the folder fail.
    std::ofstream(output()) << "a file where the folder would be";
    openClasses(path);
    run(kButton, {"no", "yes"});
    ASSERT_EQ(w().boxes.size(), 3u);
    // The message takes the place of the file name question, because the folder is made between
    // the second and the third question.
    EXPECT_EQ(w().boxes[2], (ShownBox{"info", "出错了", output().string() + " 文件夹无法创建，程序将中止！"}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(SeparateSheets, ALibreOfficeWorkbookIsSplit) {
    const std::string path = copy("split_libreoffice.xlsx");
    openClasses(path);
    run(kButton, {"yes", "yes"});
    auto book = xlsx::WorkbookEditor::open(path);
    // Four sheets of its own and three classes, as with the openpyxl workbook.
    ASSERT_EQ(book->sheetCount(), 7u);
    xlsx::Worksheet& ws = book->sheet(4);
    EXPECT_EQ(ws.title(), "1-一班(3行)");
    EXPECT_EQ(ws.valueText(5, 2), "钱七");
    // The note on 钱七 has to survive from a file with LibreOffice's own way of writing its parts.
    EXPECT_TRUE(ws.comment(5, 2));
    EXPECT_EQ(ws.mergedRanges(), (std::vector<xlsx::Range>{{1, 1, 1, 5}}));
    EXPECT_THAT(libreOfficeCsv(path), HasSubstr("5,钱七,一班,81,丙"));
}

}  // namespace
}  // namespace tv::test
