// Workbooks as users name them and as old Excel versions wrote them: names
// whose extension or stem holds upper-case letters (名单.XLS, Data.Xlsx) keep
// their path everywhere, and Excel 2.1 to 4.0 worksheets go through every
// tool that converts. On the in-memory window, with real files.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "formats/workbook.h"
#include "platform/libreoffice.h"
#include "sheet_tools_support.h"
#include "sources/cell_text.h"
#include "sources/conversion.h"
#include "sources/slots.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using Lines = std::vector<std::string>;
using Typed = std::map<std::string, std::string>;

const char* const kConvertQuestion =
    "当前Excel文件不是xlsx格式，是否要将此文件自动转换为xlsx格式？\n"
    "如选择【是】，请将所有Excel文件关闭，并确保同目录下无同名的xlsx文件。";

std::string lowerCased(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

class FileNames : public ToolTest {
  protected:
    // A copy of an app fixture under the given name.
    std::string copyApp(const std::string& fixture, const std::string& as) {
        const fs::path to = tempDir() / as;
        fs::copy_file(appData(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    size_t reportBoxes() {
        return size_t(std::count_if(w().boxes.begin(), w().boxes.end(),
                                    [](const ShownBox& b) { return b.type == "error" || b.type == "info"; }));
    }
};

TEST(ExtensionTest, ExtensionsCompareWithoutRegardToLetterCase) {
    struct Case {
        const char* path;
        const char* extension;
        bool has;
    } cases[] = {
        {"/a/名单.xls", ".xls", true},     {"/a/名单.XLS", ".xls", true},
        {"/a/Data.Xlsx", ".xlsx", true},   {"/a/Data.xLsX", ".XLSX", true},
        {"/a/Data.xlsx", ".xls", false},   {"/a/Data.XLSX.bak", ".xlsx", false},
        {"/a/表格xls", ".xls", false},     {"xls", ".xls", false},
        {"", ".xls", false},               {"/a/名单.ＸＬＳ", ".xls", false},  // full-width letters
    };
    for (const auto& c : cases) EXPECT_EQ(hasExtension(c.path, c.extension), c.has) << c.path;
}

TEST(ExtensionTest, TheConvertedNameKeepsTheNameAndTheCaseOfTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/a.xls", "/d/a.xlsx"},
        {"/d/名单.XLS", "/d/名单.XLSX"},
        {"/d/Book.Xls", "/d/Book.Xlsx"},
        {"/d/UPPER Stem.xls", "/d/UPPER Stem.xlsx"},
        {"/d/b.xlS", "/d/b.xlSX"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(convertedName(in), out) << in;
}

// Through the dialog, a drop, the exchange and the reopen, the path stays as
// the user chose it: the file of that name is read, no other is looked for.
TEST_F(FileNames, UpperCaseNamesOpenThroughEveryEntryPoint) {
    struct Case {
        const char* fixture;
        const char* name;
    } cases[] = {
        {"students.xls", "名单.XLS"},
        {"students.xlsx", "Data.XLSX"},
        {"students.xlsx", "Book.Xlsx"},
        {"students.xls", "Old Book.xLs"},
        {"students.xlsx", "StudentList2021.xlsx"},
    };
    const std::string other = copyApp("class_list.xlsx", "班级.XLSX");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copyApp(c.fixture, c.name);
        ASSERT_FALSE(fs::exists(lowerCased(path)) && lowerCased(path) != path);
        // What the slots show of it, as the reader reads the fixture.
        auto fixture = formats::Workbook::open(appData(c.fixture));
        const std::string sheet = fixture->sheetNames()[0];
        const std::string counts = "行数:" + std::to_string(fixture->sheet(0).rows()) +
                                   " 列数:" + std::to_string(fixture->sheet(0).cols());
        w().boxes.clear();
        // The open dialog.
        open(1, path);
        EXPECT_EQ(w().editText("Editbox_fileurl1"), path);
        EXPECT_EQ(app->source_Filename1, path);
        EXPECT_EQ(w().caption("statusbar_bottom3"), "已打开文件1,当前工作表名称：" + sheet);
        EXPECT_EQ(w().caption("statusbar_bottom1"), "表1" + counts);
        EXPECT_EQ(w().listLines("Listbox_display1").size(), fixture->sheet(0).cols());
        EXPECT_EQ(app->lastExcelformat, hasExtension(path, ".xlsx") ? "xlsx" : "xls");
        // A drop on table 2.
        h.drop("Listbox_display2", {path});
        EXPECT_EQ(w().editText("Editbox_fileurl2"), path);
        EXPECT_EQ(app->source_Filename2, path);
        EXPECT_EQ(w().caption("statusbar_bottom3"), "已打开文件2,当前工作表名称：" + sheet);
        // The exchange with another upper-case name, and back.
        h.drop("Button_openfile2", {other});
        h.answer("yes");
        pressAndWait("Button_exchange");
        EXPECT_EQ(w().editText("Editbox_fileurl1"), other);
        EXPECT_EQ(w().editText("Editbox_fileurl2"), path);
        EXPECT_EQ(app->source_Filename2, path);
        EXPECT_EQ(w().caption("statusbar_bottom2"), "表2" + counts);
        h.answer("yes");
        pressAndWait("Button_exchange");
        EXPECT_EQ(app->source_Filename1, path);
        // The reopen of table 1 into table 2.
        clock += 1;
        pressAndWait("Button_samewithsheet1");
        EXPECT_EQ(w().editText("Editbox_fileurl2"), path);
        EXPECT_EQ(app->source_Filename2, path);
        EXPECT_EQ(w().comboText("Combobox_sheet2"), sheet);
        // A change of sheet reads from the path box again.
        h.select("Combobox_sheet1", 0);
        EXPECT_EQ(w().caption("statusbar_bottom1"), "表1" + counts);
        EXPECT_EQ(reportBoxes(), 0u);
        clock += 1;
    }
}

TEST_F(FileNames, TheDropTakesWorkbooksWhateverTheCaseOfTheirExtension) {
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {
        {"a.XLSX", true}, {"b.xLsX", true}, {"c.Xls", true},
        {"d.CSV", false}, {"e.XLSX.bak", false}, {"f.XL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copyApp("students.xlsx", c.name);
        w().boxes.clear();
        w().setEditText("Editbox_fileurl1", "");
        h.drop("Editbox_fileurl1", {path});
        if (c.opens) {
            EXPECT_EQ(w().editText("Editbox_fileurl1"), path);
            EXPECT_TRUE(w().boxes.empty());
        } else {
            EXPECT_EQ(w().editText("Editbox_fileurl1"), "");
            EXPECT_EQ(w().boxes, (std::vector<ShownBox>{{"info", "文件格式错误", "请选择一个Excel文件！"}}));
        }
    }
}

// 拆分合并单元格 converts an upper-case .XLS itself, saves the .XLSX beside it
// and reads it again into table 1; 批量插入空行 converts a .Xls in its check.
TEST_F(FileNames, UpperCaseWorkbooksAreConvertedSavedAndReadAgain) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string xls = copy("merged.xls", "班级名单.XLS");
    const std::string bytes = readBytes(xls);
    openTable1(xls);
    run("Button_tool8_row0", {"yes", "yes", "no", "yes", "no"});
    const std::string converted = tempDir() / "班级名单.XLSX";
    EXPECT_EQ(w().boxes[2], (ShownBox{"info", "提示", "xls转换为xlsx格式完成！"}));
    EXPECT_EQ(w().editText("Editbox_fileurl1"), converted);
    EXPECT_EQ(app->source_Filename1, converted);
    EXPECT_EQ(readBytes(xls), bytes);
    EXPECT_FALSE(fs::exists(tempDir() / "班级名单.xlsx"));
    EXPECT_FALSE(fs::exists(tempDir() / "班级名单.XLSx"));
    auto book = formats::xlsx::WorkbookEditor::open(converted);
    EXPECT_TRUE(book->sheet(0).mergedRanges().empty());
    // Read again after the save: the slot shows the saved workbook.
    EXPECT_EQ(w().caption("statusbar_bottom3").rfind("已打开文件1", 0), 0u);
    EXPECT_EQ(reportBoxes(), 1u);  // the conversion's report only

    const std::string mixed = copy("merged.xls", "Mixed Case.Xls");
    openTable1(mixed);
    h.answerInput(Typed{{"1.从第几行开始插入空行？", "2"}, {"2.每隔几行插入空行？", "1"}, {"3.每次插入几行？", "1"}});
    run("Button_tool8", {"yes", "no", "no"});
    const std::string made = tempDir() / "Mixed Case.Xlsx";
    ASSERT_TRUE(fs::exists(made));
    EXPECT_EQ(app->source_Filename1, made);
    EXPECT_EQ(sheetTexts(made, "名单", 1), (Lines{"姓名", "None", "张三", "None", "李四"}));
}

// A conversion that fails says so once, in its own box.
TEST_F(FileNames, AFailedConversionShowsOneBox) {
    const std::string xls = copy("merged.xls", "名单.XLS");
    openTable1(xls);
    const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", tempDir().c_str(), 1);  // no LibreOffice to be found
    run("Button_tool8", {"yes"});
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(w().boxes, (std::vector<ShownBox>{{"yesno", "请选择", kConvertQuestion},
                                                {"error", "错误", "内部错误，程序将中止。"}}));
    EXPECT_EQ(w().caption("statusbar_bottom3"), "文件读取出错，程序将中止！");
    EXPECT_EQ(app->source_Filename1, xls);
}

// Excel 2.1, 3.0 and 4.0 worksheets (tests/data/xls/make_old_biff.py): read
// into the slots and converted, each by another tool: 批量插入空行 (the tools'
// check), the match run (table 2 converted after the lookups) and 一行拆多行.
// (tests_platform converts all three with LibreOffice itself.)
TEST_F(FileNames, OldExcelWorksheetsGoThroughTheToolsThatConvert) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    auto oldBook = [&](const char* name, const std::string& as) {
        const fs::path to = tempDir() / as;
        fs::copy_file(std::string(TV_TEST_DATA) + "/xls/" + name, to, fs::copy_options::overwrite_existing);
        return to.string();
    };
    auto lastText = [&] { return w().boxes.empty() ? std::string() : w().boxes.back().text; };
    {
        SCOPED_TRACE("Excel 2.1, 批量插入空行");
        const std::string a = oldBook("excel2_biff2.xls", "插入.xls");
        openTable1(a);
        EXPECT_EQ(app->li_allFieldNameOfsheet1, (Lines{"学号", "姓名", "成绩"}));
        h.answerInput(Typed{{"1.从第几行开始插入空行？", "3"}, {"2.每隔几行插入空行？", "1"}, {"3.每次插入几行？", "1"}});
        run("Button_tool8", {"yes", "no", "no"});
        ASSERT_TRUE(fs::exists(a + "x")) << lastText();
        EXPECT_EQ(sheetTexts(a + "x", "Sheet1", 2),
                  (Lines{"学号|姓名", "2021001|张三", "None|None", "2021002|李四", "None|None", "2021003|王五"}));
        // Table 1 was read again; a refresh finds the sheet by its name.
        w().boxes.clear();
        h.select("Combobox_rowNumofsheet1FD", 0);
        EXPECT_EQ(w().caption("statusbar_bottom1"), "表1行数:6 列数:3");
        EXPECT_TRUE(w().boxes.empty()) << lastText();
    }
    {
        SCOPED_TRACE("Excel 3.0, the match run");
        const std::string t1 = oldBook("excel3_biff3.xls", "表1.xls");
        const std::string t2 = oldBook("excel3_biff3.xls", "表2.XLS");
        clock += 1;
        open(1, t1);
        open(2, t2);
        w().selectListLines("Listbox_display1", {1, 2});
        w().boxes.clear();
        h.answer("yes");
        clock += 1;
        pressAndWait("Button_vlookup");
        ASSERT_TRUE(fs::exists(t2 + "X")) << lastText();
        EXPECT_EQ(w().editText("Editbox_fileurl2"), t2 + "X");
        EXPECT_THAT(lastText(), HasSubstr("数据匹配成功：3行"));
        auto result = formats::Workbook::open(t2 + "X");
        const formats::Sheet& s = result->sheetByName("数据匹配后的【Sheet1】(1)");
        EXPECT_EQ(cellText(s.cell(2, 3)) + "|" + cellText(s.cell(2, 4)), "李四|78");
    }
    {
        SCOPED_TRACE("Excel 4.0, 一行拆多行");
        const std::string b = oldBook("excel4_biff4.xls", "拆行.Xls");
        clock += 1;
        openTable1(b);
        w().selectListLines("Listbox_display1", {1});
        h.answerInput(Typed{{"请输入分隔字符串:", "三"}});
        run("Button_tool3", {"yes"});
        ASSERT_TRUE(fs::exists(tempDir() / "拆行.Xlsx")) << lastText();
        EXPECT_EQ(app->source_Filename1, (tempDir() / "拆行.Xlsx").string());
        EXPECT_EQ(sheetTexts((tempDir() / "拆行.Xlsx").string(), "Sheet1", 2),
                  (Lines{"学号|姓名", "2021001|张三", "2021002|李四", "2021003|王五"}));
    }
}

}  // namespace
}  // namespace tv::test
