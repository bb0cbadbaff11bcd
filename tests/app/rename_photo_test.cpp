// 照片(文件)重命名 on a workbook written by openpyxl: its questions, the copies
// in the output folder under the rule's names, the result column, the source
// folder left as it was, and every way out before the save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "tool_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;

const char* const kButton = "Button_tool4";
// The two labels serve twice: as keys of the map that answers the rule dialog and as the row
// labels the dialog is expected to show, so a changed label has to match the tool's text exactly.
const char* const kRuleLabel = "1.请输入文件重命名的规则：";
const char* const kExtensionLabel = "2.请输入新文件的扩展名：";

const ShownBox kAskSource{"info", "提示", "请选择原文件所在文件夹！"};
const ShownBox kAskOutput{"info", "提示", "请再选择文件批量重命名后保存的文件夹。"};
// A folder chooser is recorded among the boxes with an empty title and text, so the expected
// sequences hold one of these after each request for a folder.
const ShownBox kDirectory{"directory", "", ""};
const ShownBox kCancelled{"info", "提示", "用户已取消操作！"};
const ShownBox kAborted{"info", "提示", "已中止！"};

// Every file of a folder (not below it) with its content; a symbolic link as
// "-> target".
using Listing = std::map<std::string, std::string>;

// A folder that does not exist gives the same empty map as an empty one, so comparing with an
// empty Listing does not prove that the folder is there.
Listing listing(const fs::path& dir) {
    Listing out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The link test comes first and looks at the entry itself. is_regular_file follows links,
        // so in the other order a link to a file would be listed with its target's content and
        // could not be told from a real copy.
        if (fs::is_symlink(e.symlink_status()))
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = readBytes(e.path().string());
        else
            out[name] = "<folder>";
    }
    return out;
}

// Drops the contents, for comparing a folder in which the workbook is rewritten by the run but no
// entry may appear or vanish.
std::set<std::string> names(const Listing& l) {
    std::set<std::string> out;
    for (const auto& [name, content] : l) out.insert(name);
    return out;
}

// The line openpyxl prints for a cell's style ("" when it has none).
std::string styleLine(const std::string& readback, const std::string& ref) {
    // The space after the reference ends the match, so that M1 does not also find the line of M13.
    const size_t at = readback.find("style " + ref + " ");
    if (at == std::string::npos) return "";
    return readback.substr(at, readback.find('\n', at) - at);
}

// Replaces a file that is already there. The temporary stream is closed at the end of the
// statement, so the content can be read back as soon as the call returns.
void write(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// The prompt expected for the sheet with 12 fields: the first ten are listed, and F11 and F12 are
// covered by the line about omitted fields.
std::string prompt12() {
    return "一、文件重命名支持常量和变量，变量请用下面的字段代号代替：\n"
           "F1  姓名\nF2  学号\nF3  班级\nF4  成绩\nF5  性别\nF6  籍贯\nF7  民族\nF8  电话\n"
           "F9  住址\nF10  备注\n"
           "......\n更多字段已省略，请自行查看源文件中的字段名和序号。\n"
           "示例：重要照片-F1-F2 F5\n注意：\n"
           "        1.字段代号应以大写F开始！\n"
           "        2.不能包含< > / \\ | :  * ? 等字符。\n"
           "        3.文件名长度不能超过255个英文字符。\n"
           "二、文件扩展名不包括扩展名前的点号。";
}

class RenamePhoto : public ToolTest {
  protected:
    // A source folder holding the given files, each with its name as content.
    fs::path sourceFolder(const std::vector<std::string>& files, const std::string& name = "原照片") {
        // The content carries the file's original name, so a copy can be traced to its source
        // under whatever name it was written. Folders that already exist are accepted, and a file
        // of the same name is written anew.
        const fs::path dir = tempDir() / name;
        fs::create_directories(dir);
        for (const auto& f : files) write(dir / f, "内容:" + f);
        return dir;
    }
    // Opens table 1 with the first field selected, and answers the folders
    // (张三.jpg into 输出) and the rule dialog (as shown) of the next press.
    void answerUpToTheRule(const std::string& book) {
        // Only prepares the press and leaves the button to the caller, who can first install hooks
        // or queue further answers. The folder answers are queued in the order the tool asks:
        // source, then output.
        const fs::path source = sourceFolder({"张三.jpg"});
        openTable1(book);
        w().selectListLines("Listbox_display1", {0});
        fs::create_directories(tempDir() / "输出");
        h.answer(source.string());
        h.answer((tempDir() / "输出").string());
        // An empty map changes no field, so the dialog is accepted with its initial rule F1 and
        // extension jpg; 张三.jpg therefore keeps its name in 输出.
        w().answerInput(std::map<std::string, std::string>{});
    }
    // Opens table 1, selects the field and presses the button with the two
    // folders (made first: a chooser takes only a folder that exists) and the
    // rule dialog answered.
    void runRename(const std::string& book, int sheet, int field, const fs::path& source,
                   const fs::path& output, const std::string& rule, const std::string& extension) {
        openTable1(book, sheet);
        w().selectListLines("Listbox_display1", {field});
        fs::create_directories(output);
        // Cleared just before the press, so that opened afterwards holds only what this run
        // opened.
        opened.clear();
        h.answer(source.string());
        h.answer(output.string());
        w().answerInput(std::map<std::string, std::string>{{kRuleLabel, rule},
                                                           {kExtensionLabel, extension}});
        // Blocks until the tool has finished; the caller can then look at the boxes, the folders
        // and the saved workbook.
        pressAndWait(kButton);
    }
};

// One row per rule: the chosen field, the rule, the source files there, the
// copies expected (name -> the source file whose content it holds) and the
// result column of the data rows.
struct RuleCase {
    const char* name;
    // Both count from 0: field 0 is the list line of column 1, so field 3 picks column 4, 成绩.
    int sheet, field;
    std::string rule, extension;
    // May include files that must not be found, such as 80.0.jpg for a cell holding 80.
    std::vector<std::string> sources;
    // The key is the new name and the value the source name. When two rows give the same new name
    // there is one entry, naming the source copied last.
    std::map<std::string, std::string> copies;
    // One mark per data row from the top: marks[0] belongs to row 2, below the header.
    std::vector<std::string> marks;
};

// Each case runs on its own copy of the workbook and checks the dialogs, the folders, the result
// column and the final status. The extension typed is used for finding the source as well as for
// the new name: with jpg, 赵六.png stays unfound, while the case with png finds 张三.png. Code numbers
// are matched against the number of fields: F12 is column 12 where there are 12 fields, but with
// nine F15 is F1 followed by a 5, giving 张三5.jpg.
TEST_F(RenamePhoto, CopiesFoundFilesUnderTheRulesNamesAndMarksEveryRow) {
    // 名单: 张三, 李四, (empty), 王五, ../逃出, 赵六 in column 1; 学号 2001,
    // 1001, 2003, ...; 成绩 3.5, 90, 80, ...; 12 fields, so the result goes
    // into column 13.
    const RuleCase cases[] = {
        {"F1 keeps the names; an empty cell looks for None; a slash finds nothing",
         0, 0, "F1", "jpg",
         {"张三.jpg", "李四.jpg", "None.jpg", "赵六.png"},
         {{"张三.jpg", "张三.jpg"}, {"李四.jpg", "李四.jpg"}, {"None.jpg", "None.jpg"}},
         {"有", "有", "有", "无", "无", "无"}},
        {"fixed text and three codes", 0, 0, "重要照片-F1-F2 F5", "jpg", {"张三.jpg", "李四.jpg"},
         {{"重要照片-张三-2001 男.jpg", "张三.jpg"}, {"重要照片-李四-1001 女.jpg", "李四.jpg"}},
         {"有", "有", "无", "无", "无", "无"}},
        {"F12 is column 12, not column 1 and a 2", 0, 0, "F12-F1", "jpg", {"张三.jpg"},
         {{"K12-张三.jpg", "张三.jpg"}}, {"有", "无", "无", "无", "无", "无"}},
        {"an empty code column gives None", 0, 0, "F1-F10", "jpg", {"张三.jpg", "李四.jpg"},
         {{"张三-None.jpg", "张三.jpg"}, {"李四-班长.jpg", "李四.jpg"}},
         {"有", "有", "无", "无", "无", "无"}},
        {"a fractional and a whole number name the source files", 0, 3, "F2", "jpg",
         {"3.5.jpg", "90.jpg", "80.0.jpg"},
         {{"2001.jpg", "3.5.jpg"}, {"1001.jpg", "90.jpg"}},
         {"有", "有", "无", "无", "无", "无"}},
        {"the same new name twice: the second copy replaces the first", 0, 0, "F3", "png",
         {"张三.png", "李四.png"}, {{"一班.png", "李四.png"}},
         {"有", "有", "无", "无", "无", "无"}},
        {"a rule without codes names every copy alike", 0, 1, "固定名", "jpg",
         {"2001.jpg", "2004.jpg"}, {{"固定名.jpg", "2004.jpg"}},
         {"有", "无", "无", "有", "无", "无"}},
        {"with nine fields F15 is column 1 and a 5", 1, 0, "F15", "jpg", {"张三.jpg"},
         {{"张三5.jpg", "张三.jpg"}}, {"有"}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array is the case's index. It works only because the
        // loop variable is a reference; a copy would have an unrelated address.
        const std::string tag = std::to_string(&c - cases);
        const std::string book = copy("rename.xlsx", "rename" + tag + ".xlsx");
        const fs::path source = sourceFolder(c.sources, "原照片" + tag);
        // A file where "../逃出" would lead from the source folder.
        write(tempDir() / "逃出.jpg", "outside");
        const Listing before = listing(source);
        const fs::path output = tempDir() / ("输出" + tag) / "新照片";
        runRename(book, c.sheet, c.field, source, output, c.rule, c.extension);

        // The expected counts come from the marks, so a new case needs no separate totals. The
        // first case has three 有 in six rows, hence 3 found and 3 not found. This holds because
        // the marks in this table are only 有 or 无.
        const long found = std::count(c.marks.begin(), c.marks.end(), "有");
        const long missing = static_cast<long>(c.marks.size()) - found;
        const std::string prompt = c.sheet == 0 ? prompt12()
                                                : "一、文件重命名支持常量和变量，变量请用下面的字段代号代替：\n"
                                                  "F1  姓名\nF2  学号\nF3  班级\nF4  成绩\nF5  性别\n"
                                                  "F6  籍贯\nF7  民族\nF8  电话\nF9  住址\n"
                                                  "示例：重要照片-F1-F2 F5\n注意：\n"
                                                  "        1.字段代号应以大写F开始！\n"
                                                  "        2.不能包含< > / \\ | :  * ? 等字符。\n"
                                                  "        3.文件名长度不能超过255个英文字符。\n"
                                                  "二、文件扩展名不包括扩展名前的点号。";
        EXPECT_EQ(w().boxes,
                  (Boxes{kAskSource, kDirectory, kAskOutput, kDirectory,
                         {"input", "请输入", prompt},
                         {"info", "提示",
                          "找到文件共:" + std::to_string(found) + "个\n未找到：" +
                              std::to_string(missing) + "个\n"}}));
        // Stops the test here when no dialog was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(w().inputRequests.empty());
        EXPECT_EQ(w().inputRequests.back().width, 30);
        EXPECT_EQ(w().inputRequests.back().rows,
                  (std::vector<InputRow>{{kRuleLabel, "F1"}, {kExtensionLabel, "jpg"}}));

        // The output folder holds exactly the copies.
        Listing want;
        for (const auto& [name, from] : c.copies) want[name] = "内容:" + from;
        // Whole maps are compared, so a surplus file fails the test just like a missing copy or
        // one with the wrong content.
        EXPECT_EQ(listing(output), want);
        EXPECT_EQ(listing(source), before);
        EXPECT_EQ(readBytes((tempDir() / "逃出.jpg").string()), "outside");

        // The result column beside the fields, read back by our editor and openpyxl.
        auto wb = xlsx::WorkbookEditor::open(book);
        xlsx::Worksheet& ws = wb->sheet(static_cast<size_t>(c.sheet));
        // The first column to the right of the fields: 12 + 1 on the first sheet, 9 + 1 on the
        // second.
        const uint32_t col = c.sheet == 0 ? 13 : 10;
        EXPECT_EQ(ws.valueText(1, col), "有无文件");
        const std::string op = openpyxlReadback(book);
        for (size_t k = 0; k < c.marks.size(); ++k) {
            // The index counts from 0 and the data starts in row 2, so marks[3] is checked in row
            // 5.
            const uint32_t row = static_cast<uint32_t>(k) + 2;
            EXPECT_EQ(ws.valueText(row, col), c.marks[k]) << "row " << row;
            const std::string ref = ws.title() + "!" + xlsx::cellName(row, col);
            EXPECT_THAT(op, testing::HasSubstr("cell " + ref + " str '" + c.marks[k] + "'"));
            if (c.marks[k] == "无") {
                EXPECT_THAT(styleLine(op, ref), testing::ContainsRegex("fill=solid/..6699CC"));
                // The first two digits of the colour are skipped, as the two dots do in the
                // pattern above; only the six digits of red, green and blue are compared.
                EXPECT_EQ(ws.fill(row, col).fgColor.rgb.substr(2), "6699CC");
            } else {
                EXPECT_THAT(styleLine(op, ref), testing::Not(testing::HasSubstr("fill=solid")));
            }
        }
        // The row below the last mark must have stayed empty, which reads as None. With six marks
        // that is row 8.
        EXPECT_EQ(ws.valueText(static_cast<uint32_t>(c.marks.size()) + 2, col), "None");
        EXPECT_EQ(wb->activeSheet().title(), ws.title());
        EXPECT_TRUE(bookView(book).selected.empty());
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], std::make_pair(platform::ProgramKind::Spreadsheet, book));
        // The first number is the sheet row reached, not the count of files. For six marks, three
        // of them 有, the text is 当前/所有:7/8 已找到文件：3.
        EXPECT_EQ(statusBeforeLast(), "当前/所有:" + std::to_string(c.marks.size() + 1) + "/" +
                                          std::to_string(c.marks.size() + 2) + " 已找到文件：" +
                                          std::to_string(found));
        EXPECT_EQ(status(), "已完成");
    }
}

TEST_F(RenamePhoto, ElevenFieldsListTheFirstTenAndTheOmittedLines) {
    const std::string book = copy("rename.xlsx");
    const fs::path source = sourceFolder({"值1.jpg"});
    runRename(book, 2, 0, source, tempDir() / "输出", "F11", "jpg");
    // The rule dialog is the fifth box, after two notices and two folder choosers; the size is
    // checked first so that index 4 exists.
    ASSERT_GE(w().boxes.size(), 5u);
    EXPECT_EQ(w().boxes[4].text,
              "一、文件重命名支持常量和变量，变量请用下面的字段代号代替：\n"
              "F1  字段1\nF2  字段2\nF3  字段3\nF4  字段4\nF5  字段5\nF6  字段6\nF7  字段7\n"
              "F8  字段8\nF9  字段9\nF10  字段10\n"
              "......\n更多字段已省略，请自行查看源文件中的字段名和序号。\n"
              "示例：重要照片-F1-F2 F5\n注意：\n"
              "        1.字段代号应以大写F开始！\n"
              "        2.不能包含< > / \\ | :  * ? 等字符。\n"
              "        3.文件名长度不能超过255个英文字符。\n"
              "二、文件扩展名不包括扩展名前的点号。");
    EXPECT_EQ(listing(tempDir() / "输出"), (Listing{{"值11.jpg", "内容:值1.jpg"}}));
}

TEST_F(RenamePhoto, ASecondRunAddsAnotherResultColumnToTheRight) {
    const std::string book = copy("rename.xlsx");
    const fs::path source = sourceFolder({"张三.jpg"});
    runRename(book, 0, 0, source, tempDir() / "输出", "F1", "jpg");
    // The column written by the first run now counts as part of the table, so this run writes to
    // column 14 and leaves column 13 alone. Only 张三.jpg exists, hence 有 in row 2 and 无 in row 3.
    runRename(book, 0, 0, source, tempDir() / "输出2", "F1", "jpg");
    auto wb = xlsx::WorkbookEditor::open(book);
    EXPECT_EQ(wb->sheet(0).valueText(1, 13), "有无文件");
    EXPECT_EQ(wb->sheet(0).valueText(1, 14), "有无文件");
    EXPECT_EQ(wb->sheet(0).valueText(2, 14), "有");
    EXPECT_EQ(wb->sheet(0).valueText(3, 14), "无");
}

// Names that would leave the output folder, or replace another file of the
// source folder, are never written: the row says 复制失败 and the report
// counts it. A file that already bears its new name in the output folder is
// found, and stays as it is.
TEST_F(RenamePhoto, ACopyNeverLeavesTheOutputFolderNorReplacesASourceFile) {
    struct Case {
        const char* name;
        std::string rule;
        bool outputIsSource;
        std::vector<std::string> more;  // further files of the source folder
        // When both folders are one this lists the whole folder, the original files included.
        Listing output;  // the output folder afterwards (the source folder when they are one)
        std::vector<std::string> marks;
    };
    const Listing sources{{"张三.jpg", "内容:张三.jpg"}, {"李四.jpg", "内容:李四.jpg"}};
    // With F3 both rows give 一班.jpg. If that file was made by this run, the second copy may
    // replace it and 李四's content remains. If it was in the source folder from the start, both
    // rows are refused and it keeps its own content.
    const Case cases[] = {
        {"a code whose value holds a slash", "F1/F3", false, {}, {}, {"复制失败", "复制失败"}},
        {"a rule leading up and out", "../F1", false, {}, {}, {"复制失败", "复制失败"}},
        {"the output folder is the source folder: each file already has its new name", "F1", true,
         {}, sources, {"有", "有"}},
        {"the output folder is the source folder: new names are written, once replaced",
         "F3", true, {},
         {{"张三.jpg", "内容:张三.jpg"}, {"李四.jpg", "内容:李四.jpg"}, {"一班.jpg", "内容:李四.jpg"}},
         {"有", "有"}},
        {"the output folder is the source folder: another source file is not replaced", "F3", true,
         {"一班.jpg"},
         {{"张三.jpg", "内容:张三.jpg"}, {"李四.jpg", "内容:李四.jpg"}, {"一班.jpg", "内容:一班.jpg"}},
         {"复制失败", "复制失败"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        const std::string book = copy("rename.xlsx", "r" + tag + ".xlsx");
        std::vector<std::string> files{"张三.jpg", "李四.jpg"};
        files.insert(files.end(), c.more.begin(), c.more.end());
        const fs::path source = sourceFolder(files, "原" + tag);
        const fs::path output = c.outputIsSource ? source : tempDir() / ("出" + tag);
        // Taken after the workbook and the source folder are made but before the run, so that only
        // the output folder may be added to it.
        const std::set<std::string> around = names(listing(tempDir()));
        runRename(book, 0, 0, source, output, c.rule, "jpg");
        EXPECT_EQ(listing(output), c.output);
        if (!c.outputIsSource) {
            EXPECT_EQ(listing(source), sources);
        }
        // Nothing new beside the folders (only the folders themselves).
        std::set<std::string> afterAround = names(listing(tempDir()));
        // Does nothing when the output folder is the source folder, as no such name exists then.
        afterAround.erase("出" + tag);
        EXPECT_EQ(afterAround, around);
        auto wb = xlsx::WorkbookEditor::open(book);
        EXPECT_EQ(wb->sheet(0).valueText(2, 13), c.marks[0]);
        EXPECT_EQ(wb->sheet(0).valueText(3, 13), c.marks[1]);
        // Only a row not found or not copied has the fill.
        for (uint32_t row : {2u, 3u})
            EXPECT_EQ(wb->sheet(0).fill(row, 13).fgColor.rgb.ends_with("6699CC"),
                      c.marks[row - 2] != "有")
                << "row " << row;
        const long failed = std::count(c.marks.begin(), c.marks.end(), "复制失败");
        // Two of the six rows have a source file, so four are always reported as not found.
        // Refused copies are taken off the found count and get a line of their own, which is
        // absent when there are none: two refusals give 0 found, 4 not found and 2 not copied.
        std::string report = "找到文件共:" + std::to_string(2 - failed) + "个\n未找到：4个\n";
        if (failed) report += "未能复制：" + std::to_string(failed) + "个\n";
        EXPECT_EQ(w().boxes.back(), (ShownBox{"info", "提示", report}));
    }
}

TEST_F(RenamePhoto, ALinkInTheOutputFolderIsReplacedNotWrittenThrough) {
    const std::string book = copy("rename.xlsx");
    const fs::path source = sourceFolder({"张三.jpg"});
    const fs::path output = tempDir() / "输出";
    fs::create_directories(output);
    write(tempDir() / "别处.jpg", "别处的文件");
    fs::create_symlink(tempDir() / "别处.jpg", output / "张三.jpg");
    runRename(book, 0, 0, source, output, "F1", "jpg");
    // The listing shows a link as its target path, so finding the content here proves that a
    // regular file has taken the link's place.
    EXPECT_EQ(listing(output), (Listing{{"张三.jpg", "内容:张三.jpg"}}));
    EXPECT_EQ(readBytes((tempDir() / "别处.jpg").string()), "别处的文件");
}

TEST_F(RenamePhoto, EveryWayOutBeforeTheSaveLeavesTheWorkbookAsItWas) {
    struct Case {
        const char* name;
        // An empty string cancels the chooser. Other values only mean that it is answered; the
        // real path is put in by the loop.
        std::vector<std::string> folders;  // answers of the two folder choosers
        bool ruleCancelled;
        const char* abortAt;
        Boxes boxes;
        Listing output;
    };
    const ShownBox input{"input", "请输入", prompt12()};
    const Case cases[] = {
        {"source folder cancelled", {""}, false, nullptr, {kAskSource, kDirectory}, {}},
        {"output folder cancelled", {"src", ""}, false, nullptr,
         {kAskSource, kDirectory, kAskOutput, kDirectory}, {}},
        {"rule dialog cancelled", {"src", "out"}, true, nullptr,
         {kAskSource, kDirectory, kAskOutput, kDirectory, input, kCancelled}, {}},
        {"aborted after the first row: its copy stays", {"src", "out"}, false, "当前/所有:2/8",
         {kAskSource, kDirectory, kAskOutput, kDirectory, input, kAborted},
         {{"张三.jpg", "内容:张三.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        const std::string book = copy("rename.xlsx", "w" + tag + ".xlsx");
        // Content and time are both kept, because saving identical bytes again would show only in
        // the time.
        const std::string bytes = readBytes(book);
        const auto stamp = fs::last_write_time(book);
        const fs::path source = sourceFolder({"张三.jpg", "李四.jpg"}, "src" + tag);
        const fs::path output = tempDir() / ("out" + tag);
        openTable1(book);
        w().selectListLines("Listbox_display1", {0});
        fs::create_directories(output);
        opened.clear();
        h.answer(c.folders[0].empty() ? "" : source.string());
        // Answers are queued only for dialogs the case reaches: after a cancelled chooser neither
        // the next one nor the rule dialog is shown.
        if (c.folders.size() > 1) h.answer(c.folders[1].empty() ? "" : output.string());
        if (c.folders.size() > 1 && !c.folders[1].empty())
            w().answerInput(c.ruleCancelled
                                ? std::nullopt
                                : std::optional(std::map<std::string, std::string>{}));
        // 2/8 is the status at row 2, the first data row. By then 张三.jpg has been copied, and the
        // abort comes before 李四.jpg, so the output folder holds one file.
        if (c.abortAt) abortAtStatus(c.abortAt);
        pressAndWait(kButton);
        // The hook must not stay for the next case, whose run would pass through the same status.
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(readBytes(book), bytes);
        EXPECT_EQ(fs::last_write_time(book), stamp);
        EXPECT_EQ(listing(output), c.output);
        EXPECT_EQ(listing(source).size(), 2u);
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(RenamePhoto, ACancelledSaveEndsWithoutTheReportButKeepsTheCopies) {
    const std::string book = copy("rename.xlsx");
    answerUpToTheRule(book);
    // The workbook's place is taken by a folder while the rows are walked.
    w().onCaption = [&](const std::string& widget) {
        // The swap waits for the first progress text, when the workbook has already been read, so
        // it is the save that fails and not the opening. The folder test keeps later progress
        // texts from repeating it.
        if (widget == "statusbar_bottom3" && w().caption(widget).rfind("当前/所有:", 0) == 0 &&
            !fs::is_directory(book)) {
            fs::remove(book);
            fs::create_directory(book);
        }
    };
    // Queued behind the two folder answers, so it goes to the question shown when the save fails.
    h.answer("cancel");
    pressAndWait(kButton);
    // Four boxes for the folders, one for the rule and the failed save; a seventh would mean that
    // the report was shown after all.
    ASSERT_EQ(w().boxes.size(), 6u);
    EXPECT_EQ(w().boxes[5].type, "yesnocancel");
    EXPECT_EQ(w().boxes[5].title, "出错了");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(listing(tempDir() / "输出"), (Listing{{"张三.jpg", "内容:张三.jpg"}}));
}

TEST_F(RenamePhoto, AnUnreadableWorkbookCopiesNothing) {
    const std::string book = copy("rename.xlsx");
    answerUpToTheRule(book);
    // The file is spoiled while the rule dialog is shown, after the table was opened from it. The
    // tool has to read it again after the dialog, and the empty output folder shows that this
    // comes before the first copy.
    w().onBox = [&](const ShownBox& b) {
        if (b.type == "input") std::ofstream(book, std::ios::trunc) << "spoiled";
    };
    pressAndWait(kButton);
    EXPECT_EQ(w().boxes.back(), (ShownBox{"info", "出错了", unreadableText(book, kPlainTextCause)}));
    EXPECT_TRUE(fs::is_empty(tempDir() / "输出"));
}

TEST_F(RenamePhoto, WithoutExactlyOneFieldTheToolDoesNotStart) {
    const std::string book = copy("rename.xlsx");
    openTable1(book);
    pressAndWait(kButton);
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请从列表框中选择一个字段"}}));
    // Emptied so that the second comparison sees only the box of the second press.
    w().boxes.clear();
    clock += 1;
    w().selectListLines("Listbox_display1", {0, 1});
    pressAndWait(kButton);
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请从列表框中选择最多1个字段"}}));
}

}  // namespace
}  // namespace tv::test
