// Workbooks as users name them and as old Excel versions wrote them: names
// whose extension or stem holds upper-case letters (名单.XLS, Data.Xlsx) keep
// their path everywhere, and Excel 2.1 to 4.0 worksheets go through every
// tool that converts. On the in-memory window, with real files.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/main_window.h"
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

// The other tools that convert table 1's .xls: each on its own copy of an
// Excel 4.0 worksheet (in a folder of its own), its questions answered in
// order. The conversion leaves an .xlsx beside the copy whose sheet Sheet1
// holds the list, and the tool's result is in it (or beside it). (拆分合并单元格
// converts only a sheet with merged cells, which Excel 4.0 has none of.)
TEST_F(FileNames, OldExcelWorksheetsGoThroughEveryOtherToolThatConverts) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    struct Case {
        const char* tool;
        const char* button;
        const char* fixture;
        std::vector<int> fields;     // chosen in table 1's preview list
        Typed typed;                 // the input dialog, when the tool has one
        std::vector<std::string> answers;  // in order; "DIR:name" is a folder of the case
        std::function<void(const fs::path& dir, const std::string& xlsx)> check;
    };
    const Lines list{"学号|姓名|成绩", "2021001|张三|92.5", "2021002|李四|78", "2021003|王五|85"};
    const Case cases[] = {
        {"一表拆多表", "Button_tool1", "excel4_biff4.xls", {1}, {}, {"yes", "yes", "yes"},
         [&](const fs::path&, const std::string& xlsx) {
             EXPECT_EQ(bookView(xlsx).titles, (Lines{"Sheet1", "1-张三(1行)", "2-李四(1行)", "3-王五(1行)"}));
             EXPECT_EQ(sheetTexts(xlsx, "2-李四(1行)", 3), (Lines{list[0], list[2]}));
         }},
        {"间隔填充色", "Button_tool2", "excel4_biff4.xls", {0}, {}, {"yes", "yes", "yes", "#FF8800"},
         [&](const fs::path&, const std::string& xlsx) {
             EXPECT_EQ(filledCells(xlsx, "Sheet1", "FF8800"), rowCells({2, 4}, 3));
         }},
        {"照片(文件)重命名", "Button_tool4", "excel4_biff4.xls", {1},
         {{"1.请输入文件重命名的规则：", "F1"}, {"2.请输入新文件的扩展名：", "jpg"}},
         {"yes", "DIR:照片", "DIR:改名后"},
         [&](const fs::path& dir, const std::string& xlsx) {
             EXPECT_TRUE(fs::exists(dir / "改名后" / "2021001.jpg"));
             EXPECT_EQ(sheetTexts(xlsx, "Sheet1", 4),
                       (Lines{list[0] + "|有无文件", list[1] + "|有", list[2] + "|无", list[3] + "|无"}));
         }},
        {"数据简化汇总", "Button_tool5", "excel4_biff4.xls", {2}, {}, {"yes"},
         [&](const fs::path&, const std::string& xlsx) {
             EXPECT_EQ(sheetTexts(xlsx, "简化汇总后的-Sheet1", 4),
                       (Lines{"学号|姓名|成绩|数量", list[1] + "|1", list[2] + "|1", list[3] + "|1"}));
         }},
        {"插入分页符", "Button_tool6", "excel4_biff4.xls", {0}, {}, {"yes", "yes", "2", "yes"},
         [&](const fs::path&, const std::string& xlsx) {
             auto book = formats::xlsx::WorkbookEditor::open(xlsx);
             EXPECT_EQ(book->sheet("Sheet1").rowBreaks(), (std::vector<uint32_t>{2, 3, 4}));
             EXPECT_EQ(book->sheet("Sheet1").printTitleRows(), std::pair(1u, 1u));
         }},
        {"裁剪工作表", "Button_tool9", "excel4_biff4.xls", {}, {{"请输入:", "姓名 成绩"}}, {"yes"},
         [&](const fs::path&, const std::string& xlsx) {
             EXPECT_EQ(sheetTexts(xlsx, "裁剪后的-Sheet1", 2),
                       (Lines{"姓名|成绩", "张三|92.5", "李四|78", "王五|85"}));
         }},
        {"填充标题到列", "Button_tool10", "excel4_biff4.xls", {},
         {{"1.请输入起始单元格的地址：", "A2"}, {"2.请输入在第几列填充标题：", "4"},
          {"3.是否要去除标题中的数字和标点（如果有的话）？", "否"}},
         {"yes", "no", "yes"},
         [&](const fs::path&, const std::string& xlsx) {
             EXPECT_EQ(sheetTexts(xlsx, "Sheet1", 4),
                       (Lines{list[0] + "|None", list[1] + "|2021001", list[2] + "|2021002",
                              list[3] + "|2021003"}));
         }},
        {"合并同类工作表", "Button_tool11", "excel4_biff4.xls", {}, {}, {"yes", "DIR:交回", "no"},
         [&](const fs::path&, const std::string& xlsx) {
             EXPECT_EQ(sheetTexts(xlsx, "合并后的-Sheet1", 3), list);
         }},
        {"删除空行空列", kFirstButtonTool9, "excel4_gaps_biff4.xls", {}, {}, {"yes", "yes", "no", "no"},
         [&](const fs::path&, const std::string& xlsx) { EXPECT_EQ(sheetTexts(xlsx, "Sheet1", 3), list); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const fs::path dir = tempDir() / c.tool;
        fs::create_directories(dir / "照片");
        fs::create_directories(dir / "改名后");
        std::ofstream(dir / "照片" / "张三.jpg") << "x";
        fs::create_directories(dir / "交回");
        fs::copy_file(std::string(TV_TEST_DATA) + "/xls/excel4_biff4.xls", dir / "交回" / "一班.xls");
        const std::string xls = (dir / "名单.xls").string();
        fs::copy_file(std::string(TV_TEST_DATA) + "/xls/" + c.fixture, xls);
        clock += 1;
        openTable1(xls);
        if (std::string(c.button) == "Button_tool5") {
            // The summary's key drop-downs shown, 学号 and 姓名 chosen.
            if (!w().placement("Combobox1_1")) app->hideorDisplayCombobox1(true);
            w().setComboCurrent("Combobox1_1", 0);
            w().setComboCurrent("Combobox1_2", 2);
        }
        if (!c.fields.empty()) w().selectListLines("Listbox_display1", c.fields);
        if (!c.typed.empty()) h.answerInput(c.typed);
        std::vector<std::string> answers;
        for (const std::string& a : c.answers)
            answers.push_back(a.rfind("DIR:", 0) == 0 ? (dir / a.substr(4)).string() : a);
        w().boxes.clear();
        run(c.button, answers);
        const std::string xlsx = xls + "x";
        ASSERT_TRUE(fs::exists(xlsx)) << (w().boxes.empty() ? std::string() : w().boxes.back().text);
        EXPECT_EQ(std::count_if(w().boxes.begin(), w().boxes.end(),
                                [](const ShownBox& b) { return b.text == kConvertQuestion; }),
                  1);
        EXPECT_TRUE(std::none_of(w().boxes.begin(), w().boxes.end(), [](const ShownBox& b) {
            return b.type == "error" || b.type == "warning";
        })) << w().boxes.back().text;
        // Our reader finds the list in the converted workbook's Sheet1.
        auto book = formats::Workbook::open(xlsx);
        const formats::Sheet& sheet = book->sheetByName("Sheet1");
        EXPECT_EQ(cellText(sheet.cell(0, 0)) + "|" + cellText(sheet.cell(1, 1)), "学号|张三");
        c.check(dir, xlsx);
    }
}

}  // namespace
}  // namespace tv::test
