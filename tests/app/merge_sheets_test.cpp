// 合并同类工作表 on a folder of returned copies written by openpyxl, xlwt and
// LibreOffice (tests/data/tools/merge): which sheets are of the kind, the rows
// merged in file and sheet order with their source, the skipped sheets and
// their reasons, the result read back by openpyxl and LibreOffice, and every
// way out leaving table 1's file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sheet_tools_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

const char* const kButton = "Button_tool11";
const char* const kResult = "合并后的-名单";
const char* const kIntro =
    "合并同类工作表：把一个文件夹中各工作簿里与表1所选工作表同类的工作表，"
    "合并到表1工作簿的一个新工作表中。\n"
    "1.表1所选工作表是模板：其字段所在行的各字段名就是“同类”的标准，"
    "其它工作表的字段也在同一行。\n"
    "2.字段行含有模板的全部字段（顺序不限）的工作表为同类，其数据行按模板的字段顺序依次追加；"
    "多余的字段不合并，全空的行略过。\n"
    "3.新工作表名为“合并后的-”加模板的工作表名，取模板的标题行和字段行，"
    "右侧两列注明每行的来源文件和来源工作表。\n"
    "4.模板本身的数据行不参与合并；文件夹中的工作簿只读取，不作任何修改。\n"
    "下面请选择要合并的工作簿所在文件夹。";
const ShownBox intro{"info", "提示", kIntro};
const ShownBox folderChooser{"directory", "请选择要合并的工作簿所在文件夹", ""};
const ShownBox subfolderQuestion{"yesno", "请确认", "是否同时合并子文件夹中的工作簿？（Y/N）"};

// The rows of each returned copy as the result holds them (columns A to H:
// the six fields in the template's order, the file, the sheet).
const Lines kClassOne{
    "1|张三|男|2005-03-01 00:00:00|90|True|一班.xlsx|一班",
    "2|李四|女|2005-07-15 08:30:00|85.5|False|一班.xlsx|一班",
    "3|王五|男|None|缺考|True|一班.xlsx|一班",
    "4|赵六|女|2004-11-30 00:00:00|77|None|一班.xlsx|一班",
};
const Lines kClassThree{
    "1|孙七|男|2005-01-02 00:00:00|88|True|三班.xls|三班",
    "2|周八|女|2005-09-10 00:00:00|92.5|False|三班.xls|三班",
};
const Lines kClassTwo{
    "1|陈二|女|2005-05-28 00:00:00|95|True|二班.xlsx|二班",
    "2|褚三|男|2005-05-29 18:00:00|良好|False|二班.xlsx|二班",
    "3|卫四|女|None|#DIV/0!|None|二班.xlsx|二班",
};
const Lines kClassFour{
    "1|郑十|男|2005-05-05 00:00:00|70|True|子文件夹/四班.xlsx|四班",
    "2|冯一|女|2005-06-06 00:00:00|71|False|子文件夹/四班.xlsx|四班",
};
const Lines kLateEntry{"1|补录生|女|2004-12-31 00:00:00|66|False|汇总模板.xlsx|补录"};
const Lines kHeader{"2021级学生名单|None|None|None|None|None|None|None",
                    "序号|姓名|性别|出生日期|成绩|是否团员|来源文件|来源工作表"};

const char* const kDamagedCause = "无法读取：";

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class MergeSheets : public ToolTest {
  protected:
    // The returned copies in a folder "交回" of the scratch folder, table 1
    // (汇总模板.xlsx) beside it or inside it.
    fs::path returns(bool table1Inside = false) {
        const fs::path folder = tempDir() / "交回";
        fs::copy(toolData("merge"), folder, fs::copy_options::recursive);
        fs::remove(folder / "汇总模板.xlsx");
        if (table1Inside) fs::copy_file(toolData("merge/汇总模板.xlsx"), folder / "汇总模板.xlsx");
        return folder;
    }
    std::string table1(const fs::path& folder, bool inside) {
        const fs::path to = inside ? folder / "汇总模板.xlsx" : tempDir() / "汇总模板.xlsx";
        if (!inside) fs::copy_file(toolData("merge/汇总模板.xlsx"), to);
        return to.string();
    }
    // Presses the button, choosing the folder and answering the sub-folder question.
    void merge(const fs::path& folder, bool subfolders) {
        h.answer(folder.string());
        h.answer(subfolders ? "yes" : "no");
        opened.clear();
        run(kButton, {});
    }
    // The cause the reader gives for the damaged copy.
    static std::string damagedCause() {
        try {
            formats::Workbook::open(toolData("merge/损坏.xlsx"));
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "the damaged copy opened";
        return {};
    }
};

// Which sheets are merged, in which order, and what the final box says.
TEST_F(MergeSheets, SheetsOfTheKindAreStackedInFileAndSheetOrder) {
    const std::string damaged = std::string("损坏.xlsx：") + kDamagedCause + damagedCause();
    struct Case {
        const char* name;
        bool table1Inside, subfolders;
        Lines rows;
        std::string box;
    };
    const Case cases[] = {
        {"sub-folders too", false, true, concat({kClassOne, kClassThree, kClassTwo, kClassFour}),
         "合并完成！共合并4个文件中的4个工作表，共11行。\n跳过的工作表：\n"
         "三班.xls / 缺成绩：字段不同（缺少：成绩）\n"
         "二班.xlsx / Sheet2：空工作表\n"
         "二班.xlsx / 统计：字段不同（缺少：序号、性别、出生日期、成绩、是否团员）\n"
         "加密.xls：已加密\n" +
             damaged + "\n未合并的多余字段：\n二班.xlsx / 二班：备注"},
        {"the folder alone", false, false, concat({kClassOne, kClassThree, kClassTwo}),
         "合并完成！共合并3个文件中的3个工作表，共9行。\n跳过的工作表：\n"
         "三班.xls / 缺成绩：字段不同（缺少：成绩）\n"
         "二班.xlsx / Sheet2：空工作表\n"
         "二班.xlsx / 统计：字段不同（缺少：序号、性别、出生日期、成绩、是否团员）\n"
         "加密.xls：已加密\n" +
             damaged + "\n未合并的多余字段：\n二班.xlsx / 二班：备注"},
        {"table 1's own file in the folder: its other sheets", true, false,
         concat({kClassOne, kClassThree, kClassTwo, kLateEntry}),
         "合并完成！共合并4个文件中的4个工作表，共10行。\n跳过的工作表：\n"
         "三班.xls / 缺成绩：字段不同（缺少：成绩）\n"
         "二班.xlsx / Sheet2：空工作表\n"
         "二班.xlsx / 统计：字段不同（缺少：序号、性别、出生日期、成绩、是否团员）\n"
         "加密.xls：已加密\n" +
             damaged +
             "\n汇总模板.xlsx / 备注：字段不同（缺少：序号、姓名、性别、出生日期、成绩、是否团员）"
             "\n未合并的多余字段：\n二班.xlsx / 二班：备注"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = returns(c.table1Inside);
        const std::string path = table1(folder, c.table1Inside);
        // The copies are only read.
        std::map<std::string, std::string> copies;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path() != fs::path(path)) copies[e.path().string()] = readBytes(e.path().string());
        openTable1(path, 0, 2);
        merge(folder, c.subfolders);
        EXPECT_EQ(w().boxes, (Boxes{intro, folderChooser, subfolderQuestion, {"info", "提示", c.box}}));
        EXPECT_EQ(status(), c.box.substr(0, c.box.find('\n')));
        const BookView view = bookView(path);
        EXPECT_EQ(view.titles, (Lines{"名单", "备注", "补录", kResult}));
        EXPECT_EQ(view.active, kResult);
        EXPECT_TRUE(view.selected.empty());
        EXPECT_EQ(sheetTexts(path, kResult, 8), concat({kHeader, c.rows}));
        for (const auto& [file, bytes] : copies) EXPECT_TRUE(readBytes(file) == bytes) << file;
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].second, path);
        fs::remove_all(folder);
        fs::remove(tempDir() / "汇总模板.xlsx");
    }
}

// The result as openpyxl and LibreOffice read it: values keep their kind,
// dates show as dates, the title and field rows keep their look.
TEST_F(MergeSheets, OutsideReadersSeeNumbersDatesTextsAndTheTemplatesLook) {
    const fs::path folder = returns();
    const std::string path = table1(folder, false);
    openTable1(path, 0, 2);
    merge(folder, true);
    const std::string op = openpyxlReadback(path);
    const std::string r = std::string(kResult) + "!";
    for (const std::string& want :
         {"cell " + r + "A3 int 1", "cell " + r + "B3 str '张三'", "cell " + r + "E3 int 90",
          "cell " + r + "E4 float 85.5", "cell " + r + "E5 str '缺考'",
          "cell " + r + "D3 datetime datetime.datetime(2005, 3, 1, 0, 0)",
          "cell " + r + "D4 datetime datetime.datetime(2005, 7, 15, 8, 30)",
          "cell " + r + "F3 bool True", "cell " + r + "F4 bool False",
          // A formula of LibreOffice's copy gives its value, a number, a text, an error.
          "cell " + r + "E9 int 95", "cell " + r + "E10 str '良好'", "cell " + r + "E11 str '#DIV/0!'",
          "cell " + r + "C9 str '女'", "cell " + r + "G3 str '一班.xlsx'", "cell " + r + "H9 str '二班'",
          "merged " + std::string(kResult) + " A1:F1", "width " + std::string(kResult) + " B 12.0",
          "width " + std::string(kResult) + " D 14.0", "height " + std::string(kResult) + " 1 30.0"})
        EXPECT_THAT(op, HasSubstr(want + "\n")) << want;
    EXPECT_THAT(styleLine(op, r + "D3"), HasSubstr("numfmt=yyyy-mm-dd "));
    EXPECT_THAT(styleLine(op, r + "D4"), HasSubstr("numfmt=yyyy-mm-dd hh:mm:ss "));
    EXPECT_THAT(styleLine(op, r + "A1"), HasSubstr("bold=True size=16.0"));
    for (const char* cell : {"B2", "F2", "G2", "H2"}) {
        EXPECT_THAT(styleLine(op, r + cell), HasSubstr("bold=True")) << cell;
        EXPECT_THAT(styleLine(op, r + cell), HasSubstr("fill=solid/00FFFF00")) << cell;
    }
    EXPECT_EQ(styleLine(op, r + "B3"), "");
    // The template itself is as it was: its example row stays (and is not merged).
    EXPECT_THAT(op, HasSubstr("cell 名单!B3 str '示例'\n"));

    const std::string csv = libreOfficeCsv(path);
    for (const char* want :
         {"序号,姓名,性别,出生日期,成绩,是否团员,来源文件,来源工作表\n",
          "1,张三,男,2005-03-01,90,TRUE,一班.xlsx,一班\n",
          "2,李四,女,2005-07-15 08:30:00,85.5,FALSE,一班.xlsx,一班\n",
          "2,褚三,男,2005-05-29 18:00:00,良好,FALSE,二班.xlsx,二班\n",
          "3,卫四,女,,#DIV/0!,,二班.xlsx,二班\n",
          "2,冯一,女,2005-06-06,71,FALSE,子文件夹/四班.xlsx,四班\n"})
        EXPECT_THAT(csv, HasSubstr(want)) << want;
}

// A run of many skipped sheets lists twenty and counts them all; with no
// sheet of the kind at all nothing is written.
TEST_F(MergeSheets, TheSkippedListStopsAtTwentyLinesAndNoSheetOfTheKindWritesNothing) {
    const std::string cause = damagedCause();
    struct Case {
        const char* name;
        int damagedCopies;
        bool withClassOne;
        std::string box;
    };
    auto lines = [&](int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) {
            char n[16];
            std::snprintf(n, sizeof n, "%02d", i);
            s += std::string("\n坏") + n + ".xlsx：" + kDamagedCause + cause;
        }
        return s;
    };
    const Case cases[] = {
        {"twenty lines are all listed", 20, true,
         "合并完成！共合并1个文件中的1个工作表，共4行。\n跳过的工作表：" + lines(1, 20)},
        {"past twenty the rest are counted", 23, true,
         "合并完成！共合并1个文件中的1个工作表，共4行。\n跳过的工作表：" + lines(1, 20) + "\n……等23个"},
        {"nothing of the kind", 2, false,
         "没有找到与表1所选工作表同类的工作表，表1的文件未作改动。\n跳过的工作表：" + lines(1, 2)},
        {"an empty folder", 0, false, "没有找到与表1所选工作表同类的工作表，表1的文件未作改动。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tempDir() / c.name;
        fs::create_directories(folder);
        for (int i = 1; i <= c.damagedCopies; ++i) {
            char n[16];
            std::snprintf(n, sizeof n, "%02d", i);
            fs::copy_file(toolData("merge/损坏.xlsx"), folder / (std::string("坏") + n + ".xlsx"));
        }
        if (c.withClassOne) fs::copy_file(toolData("merge/一班.xlsx"), folder / "一班.xlsx");
        const std::string path = (tempDir() / (std::string(c.name) + ".xlsx")).string();
        fs::copy_file(toolData("merge/汇总模板.xlsx"), path);
        const AsItWas before(path);
        openTable1(path, 0, 2);
        merge(folder, false);
        EXPECT_EQ(w().boxes, (Boxes{intro, folderChooser, subfolderQuestion, {"info", "提示", c.box}}));
        if (!c.withClassOne) {
            EXPECT_EQ(readBytes(path), readBytes(toolData("merge/汇总模板.xlsx")));
            EXPECT_TRUE(opened.empty());
        } else {
            EXPECT_EQ(sheetTexts(path, kResult, 8).size(), 6u);
        }
    }
}

// Every way out before the save leaves table 1's file byte for byte.
TEST_F(MergeSheets, EveryWayOutLeavesTable1AsItWas) {
    const fs::path folder = returns();
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // folder, sub-folders
        const char* abortAt;
        int fieldRow;
        Boxes boxes;
    };
    const ShownBox aborted{"info", "提示", "已中止！"};
    const Case cases[] = {
        {"the folder chooser cancelled", {""}, nullptr, 2, {intro, folderChooser}},
        {"aborted while the files are merged", {folder.string(), "yes"}, "正在合并：", 2,
         {intro, folderChooser, subfolderQuestion, aborted}},
        {"aborted while the folder is searched", {folder.string(), "no"}, "正在查找工作簿", 2,
         {intro, folderChooser, subfolderQuestion, aborted}},
    };
    for (const Case& c : cases) {
        expectWayOut({c.name, c.answers, c.abortAt, c.boxes}, "merge/汇总模板.xlsx", kButton,
                     [&](const std::string& path) { openTable1(path, 0, c.fieldRow); });
    }
}

TEST_F(MergeSheets, WithoutTable1TheCheckRefuses) {
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"error", "错误", "请打开表1！"}}));
}

// A field row without any field name is no template.
TEST_F(MergeSheets, AFieldRowWithoutNamesIsRefused) {
    const std::string path = copy("merge/汇总模板.xlsx", "模板.xlsx");
    const AsItWas before(path);
    openTable1(path, 1, 3);  // 备注 has nothing on row 3
    run(kButton, {});
    EXPECT_EQ(w().boxes,
              (Boxes{{"error", "错误", "表1所选工作表的字段行中没有字段名，无法作为合并的模板！"}}));
    before.expectUnchanged(1);
}

// An .xlsx saved with an opening password is named as encrypted: Office's
// agile encryption as Excel writes it, and an Excel file of the outside
// files when they are there.
TEST_F(MergeSheets, AnEncryptedXlsxIsNamedAsEncrypted) {
    std::vector<fs::path> sealed{fs::path(TV_TEST_DATA) / "app" / "unreadable_encrypted.xlsx"};
    const fs::path excel = fs::path(TV_SHARED_CORPUS) / "calamine" / "tests_pass_protected.xlsx";
    if (fs::exists(excel)) sealed.push_back(excel);
    for (const fs::path& encrypted : sealed) {
        SCOPED_TRACE(encrypted.filename().string());
        const fs::path folder = tempDir() / "交回";
        fs::remove_all(folder);
        fs::remove(tempDir() / "汇总模板.xlsx");
        fs::create_directories(folder);
        fs::copy_file(encrypted, folder / "密码.xlsx");
        fs::copy_file(toolData("merge/一班.xlsx"), folder / "一班.xlsx");
        const std::string path = table1(folder, false);
        openTable1(path, 0, 2);
        merge(folder, false);
        EXPECT_EQ(w().boxes.back(),
                  (ShownBox{"info", "提示",
                            "合并完成！共合并1个文件中的1个工作表，共4行。\n跳过的工作表：\n密码.xlsx：已加密"}));
    }
}

}  // namespace
}  // namespace tv::test
