// The match run on real workbooks: table 1 indexed, table 2 looked up, the
// result sheet written into table 2's workbook and read back by our reader,
// openpyxl and LibreOffice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/editor_support.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "matching/match_output.h"
#include "memory_app.h"
#include "platform/opener.h"
#include "sources/cell_text.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

std::string matchData(const std::string& name) {
    return std::string(TV_TEST_DATA) + "/match/" + name;
}

// --- the naming of result sheets ---

TEST(ResultSheetNames, RunningNumberReadFromTheName) {
    struct Case {
        std::string pattern, name;
        int number;
    } cases[] = {
        {"数据匹配后的【", "数据匹配后的【Sheet1】(2)", 2},
        {"数据匹配后的【", "数据匹配后的【Sheet1】( 12 )", 12},
        {"数据匹配后的【", "数据匹配后的【Sheet1】(+3)", 3},
        {"数据匹配后的【", "数据匹配后的【Sheet1】(x)", -1},
        {"数据匹配后的【", "数据匹配后的【Sheet1】2)", -1},
        {"数据匹配后的【", "数据匹配后的【Sheet1】(2", -1},
        {"数据匹配后的【", "Sheet1(2)", -1},
        {"数据匹配后的【a】", "数据匹配后的【a】(1)(7)", 7},
        {"数据匹配后的【", "数据匹配后的【Sheet1】()", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matching::rematchStr(c.pattern, c.name), c.number) << c.name;
}

TEST(ResultSheetNames, StemAndNextName) {
    EXPECT_EQ(matching::resultSheetStem("一二三四五六七八九十一二三四五六七八九"),
              "数据匹配后的【一二三四五六七八九十一二三四五六七八九】");
    EXPECT_EQ(matching::resultSheetStem("一二三四五六七八九十一二三四五六七八九十"),
              "数据匹配后的【一二三四五六七八九十一二三四五六...】");
    struct Case {
        std::string sheet;
        Lines others;
        std::string name;
    } cases[] = {
        {"Sheet1", {"Sheet1"}, "数据匹配后的【Sheet1】(1)"},
        {"Sheet1", {"Sheet1", "数据匹配后的【Sheet1】(1)", "数据匹配后的【Sheet1】(4)"},
         "数据匹配后的【Sheet1】(5)"},
        {"Sheet1", {"Sheet1", "数据匹配后的【Sheet1】(x)"}, "数据匹配后的【Sheet1】(1)"},
        {"数据匹配后的【Sheet1】(2)", {"Sheet1", "数据匹配后的【Sheet1】(2)"},
         "数据匹配后的【Sheet1】(3)"},
        // A name already taken (without regard to case) moves on to the next number.
        {"数据匹配后的【Sheet1】(2)", {"数据匹配后的【Sheet1】(2)", "数据匹配后的【Sheet1】(3)"},
         "数据匹配后的【Sheet1】(4)"},
        {"Sheet1", {"Sheet1", "数据匹配后的【SHEET1】(1)"}, "数据匹配后的【Sheet1】(2)"},
        // Past 31 characters the sheet's part of the name is cut, the number kept.
        {"一二三四五六七八九十一二三四五六七八九十", {"数据匹配后的【一二三四五六七八九十一二三四五六...】(99)"},
         "数据匹配后的【一二三四五六七八九十一二三四五...】(100)"},
    };
    for (const Case& c : cases) {
        const std::string name = matching::resultSheetName(c.sheet, c.others);
        EXPECT_EQ(name, c.name) << c.sheet;
        EXPECT_NO_THROW(formats::xlsx::WorkbookEditor::openMemory(
                            formats::xlsx::WorkbookEditor::open(matchData("table1.xlsx"))->saveToMemory())
                            ->sheet(0)
                            .setTitle(name))
            << name;
    }
}

// The result cells are written right of the copied ones without reading
// the copy's own rows, empty results too; what the file then holds is the
// sheet as it was with the results after each row's own cells.
TEST(ResultSheetCells, EmptyResultsLeaveTheCopysRowsAsWritten) {
    matching::MatchRecords records;
    for (const char* text : {"", "一班"}) {
        records.beginRecord();
        records.append("key");
        records.append("Null");
        records.append(text);
    }
    matching::MatchResults results;
    results.reset(&records, {2}, 0);
    results.add(matching::Outcome::Found, 0, {});  // an empty value: no cell
    results.add(matching::Outcome::Found, 1, {});
    const std::vector<uint32_t> errors;
    matching::OpenedForResults opened = matching::copyForResults(matchData("table2.xlsx"), 0);
    ASSERT_TRUE(opened.copy->keepsRowsAsWritten());
    matching::ResultSheet target;
    target.sheetName = "Sheet1";
    target.columns = 3;
    target.appendNames = {"班级"};
    target.results = &results;
    target.errorRows = &errors;
    matching::writeResultSheet(*opened.book, target, [] {}, [](const std::string&) {}, opened.copy);
    EXPECT_TRUE(opened.copy->keepsRowsAsWritten());
    const std::string saved = opened.book->saveToMemory();
    auto book = formats::Workbook::openMemory(saved.data(), saved.size());
    const formats::Sheet& sheet = book->sheetByName("数据匹配后的【Sheet1】(1)");
    const formats::Sheet& source = book->sheetByName("Sheet1");
    EXPECT_EQ(sheet.rows(), source.rows());
    for (uint32_t r = 0; r < source.rows(); ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(cellText(sheet.cell(r, c)), cellText(source.cell(r, c)));
    EXPECT_EQ(cellText(sheet.cell(0, 3)), "班级");
    EXPECT_EQ(sheet.cell(1, 3).kind, formats::CellKind::Empty);
    EXPECT_EQ(cellText(sheet.cell(2, 3)), "一班");
}

// --- the run ---

class MatchRun : public MemoryApp {
  protected:
    void SetUp() override {
        MemoryApp::SetUp();
        previous_ = platform::setLauncher([this](platform::ProgramKind k, const std::string& p) {
            opened.emplace_back(k, p);
            return true;
        });
    }
    void TearDown() override {
        platform::setLauncher(previous_);
        MemoryApp::TearDown();
    }
    std::string copyOf(const std::string& name) {
        const std::string to = (tempDir() / name).string();
        fs::copy_file(matchData(name), to, fs::copy_options::overwrite_existing);
        return to;
    }
    // Table 1 名单 with 姓名 and 班级 to append; table 2 Sheet1; 学号 the
    // first key of both.
    void arrange(const std::string& table2 = "table2.xlsx") {
        path1 = copyOf("table1.xlsx");
        path2 = copyOf(table2);
        open(1, path1);
        open(2, path2);
        w().selectListLines("Listbox_display1", {1, 2});
    }
    void useSecondKey() {
        w().setComboCurrent("Combobox1_2", 2);  // 姓名
        w().setComboCurrent("Combobox2_2", 2);  // 姓名
    }
    void run() {
        clock += 1;
        pressAndWait("Button_vlookup");
    }
    // The appended columns of the result sheet as our reader sees them: one
    // line per row from the field row on, the cells joined by "|".
    Lines appended(const std::string& path, const std::string& sheet, uint32_t firstCol,
                   uint32_t fieldRow = 1) {
        auto book = formats::Workbook::open(path);
        const formats::Sheet& s = book->sheetByName(sheet);
        Lines out;
        for (uint32_t r = fieldRow - 1; r < s.rows(); ++r) {
            std::string line;
            for (uint32_t c = firstCol; c < s.cols(); ++c)
                line += (c > firstCol ? "|" : "") + cellText(s.cell(r, c));
            out.push_back(line);
        }
        return out;
    }
    std::string lastBoxText() { return w().boxes.empty() ? "" : w().boxes.back().text; }

    std::string path1, path2;
    std::vector<std::pair<platform::ProgramKind, std::string>> opened;

  private:
    platform::Launcher previous_;
};

TEST_F(MatchRun, EveryLookupCaseWithOneKeyAndAPair) {
    arrange();
    pairs->additem(1, 3);  // 成绩
    pairs->additem(2, 2);  // 成绩
    run();
    EXPECT_EQ(w().boxes.back(),
              (ShownBox{"info", "提醒",
                        "数据匹配完成，用时0.0秒。\n数据匹配成功：3行\n数据匹配失败：6行\n"
                        "请查看修改后的工作表2！"}));
    EXPECT_EQ(appended(path2, "数据匹配后的【Sheet1】(1)", 3),
              (Lines{"姓名|班级|表1字段【成绩】与表2字段【成绩】数据是否一致?",
                     "张三|一班|×",  // 5 against "5 "
                     "孙八|六班|√",  // the text 5 against the number 5
                     "Error:有重复！|Error:有重复！| ",
                     "Error:有重复！|Error:有重复！| ",
                     "Error:有重复！|Error:有重复！| ",
                     "Error:有重复！|Error:有重复！| ",
                     "Error:未找到！|Error:未找到！| ",
                     "整数|四班|√",  // the text 12 finds the number 12
                     "Error:有重复！|Error:有重复！| "}));  // an empty key, twice in table 1
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(platform::ProgramKind::Spreadsheet, path2));
    // The state of the run.
    EXPECT_EQ(app->li_selectedFieldOfsheet1, (std::vector<int>{0, -1, 1, 2, 3}));
    EXPECT_EQ(app->li_effectDataOfsheet1.size(), 10u);
    EXPECT_EQ(app->li_effectDataOfsheet1.record(0), (Lines{"0", "A001", "Null", "张三", "一班", "5"}));
    EXPECT_EQ(app->dic_effectDataOfsheet1_NO1.list("A003"), (std::vector<size_t>{3, 4, 5}));
    EXPECT_EQ(app->dic_effectDataOfsheet1_NO1.size(), 6u);
    EXPECT_TRUE(app->dic_effectDataOfsheet1_NO2.empty());
    EXPECT_EQ(w().caption("statusbar_bottom3"), "已打开文件2,当前工作表名称：Sheet1");
}

TEST_F(MatchRun, SecondKeyResolvesAmbiguousKeysAndCountsTheRowTwice) {
    arrange();
    useSecondKey();
    run();
    EXPECT_EQ(appended(path2, "数据匹配后的【Sheet1】(1)", 3),
              (Lines{"姓名|班级",
                     "张三|一班",
                     "孙八|六班",
                     "李四|二班",  // through the second key
                     "Error:第二字段未找到！|Error:第二字段未找到！",
                     "Error:第二字段仍有重复！|Error:第二字段仍有重复！",
                     "Error:第二字段未找到！|Error:第二字段未找到！",  // 张三 is under A001 only
                     "Error:未找到！|Error:未找到！",
                     "整数|四班",
                     "空一|五班"}));
    // Three direct successes and two through the second key; six error rows.
    EXPECT_THAT(lastBoxText(), HasSubstr("数据匹配成功：5行\n数据匹配失败：6行"));
    EXPECT_EQ(app->dic_effectDataOfsheet1_NO2.list("赵六"), (std::vector<size_t>{3, 4}));
}

TEST_F(MatchRun, ResultSheetStylesCommentWidthsAndViewAsOutsideReadersSeeThem) {
    arrange();
    w().selectListLines("Listbox_display1", {4});  // 姓名, 班级, 备注
    pairs->additem(1, 3);
    pairs->additem(2, 2);
    run();
    const std::string op = openpyxlReadback(path2);
    const std::string sheet = "数据匹配后的【Sheet1】(1)";
    auto has = [&](const std::string& line) { return op.find(line) != std::string::npos; };
    EXPECT_TRUE(has("sheets Sheet1|带标题的名单|其他|" + sheet + "\n"));
    EXPECT_TRUE(has("active 3\n"));
    EXPECT_FALSE(has(" selected\n"));
    EXPECT_TRUE(has("named_styles Normal|highlight_field\n"));
    EXPECT_TRUE(has("comment " + sheet + "!D1 'Created By Tallyvine，请查看数据匹配效果。' corvalen"));
    EXPECT_FALSE(has("comment " + sheet + "!E1"));
    const std::string highlighted =
        " style=highlight_field bold=True size=12.0 color=FFFFCC33 fill=solid/FF6699CC "
        "numfmt=General halign=None shrink=True";
    for (const char* ref : {"D1", "E1", "F1", "G1", "D4", "E4", "F4", "G4", "D10", "G10"})
        EXPECT_TRUE(has("style " + sheet + "!" + ref + highlighted)) << ref;
    for (const char* ref : {"D2", "E2", "G3", "D9"})
        EXPECT_FALSE(has("style " + sheet + "!" + ref + " ")) << ref;
    // Results are texts, also where they look like numbers; "×" and "√" too.
    EXPECT_TRUE(has("cell " + sheet + "!D2 str '张三'"));
    EXPECT_TRUE(has("cell " + sheet + "!G2 str '×'"));
    EXPECT_TRUE(has("cell " + sheet + "!G4 str ' '"));
    // The longest text of 姓名 and 班级 is "Error:有重复！" (10 characters).
    EXPECT_TRUE(has("width " + sheet + " D 14.399999999999999\n"));
    EXPECT_TRUE(has("width " + sheet + " E 14.399999999999999\n"));
    EXPECT_TRUE(has("width " + sheet + " F 50.0\n"));  // capped
    EXPECT_FALSE(has("width " + sheet + " G "));      // a check column keeps its width
    EXPECT_TRUE(has("width " + sheet + " B 20.0\n"));  // copied
    // The source sheet is unchanged.
    EXPECT_FALSE(has("cell Sheet1!D1"));

    const std::string csv = libreOfficeCsv(path2);
    EXPECT_THAT(csv, HasSubstr("A001,张三,5 ,张三,一班,abc,×\n"));
}

TEST_F(MatchRun, RunsAgainNumberTheSheetsAndKeepOneNamedStyle) {
    arrange();
    run();
    // The slot was read again: its first sheet, and the new sheet listed.
    EXPECT_EQ(w().comboValues("Combobox_sheet2"),
              (Lines{"Sheet1", "带标题的名单", "其他", "数据匹配后的【Sheet1】(1)"}));
    run();
    EXPECT_EQ(w().comboValues("Combobox_sheet2").back(), "数据匹配后的【Sheet1】(2)");
    // From a result sheet: its own number goes on, after its appended columns.
    h.select("Combobox_sheet2", 4);
    run();
    const Lines names = formats::Workbook::open(path2)->sheetNames();
    EXPECT_EQ(names.back(), "数据匹配后的【Sheet1】(3)");
    EXPECT_EQ(appended(path2, "数据匹配后的【Sheet1】(3)", 3)[1], "张三|一班|张三|一班");
    auto book = formats::xlsx::WorkbookEditor::open(path2);
    auto named = book->styles().namedStyles();
    EXPECT_EQ(std::count(named.begin(), named.end(), "highlight_field"), 1);
}

TEST_F(MatchRun, FieldRowBelowATitleWritesIntoEachDataRowsOwnRow) {
    arrange();
    h.select("Combobox_sheet2", 1);
    h.select("Combobox_rowNumofsheet2FD", 1);  // field row 2
    w().setComboCurrent("Combobox2_1", 0);
    run();
    // The merged title counts among the columns: the results follow column E.
    const Lines rows = appended(path2, "数据匹配后的【带标题的名单】(1)", 5, 2);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "姓名|班级");
    EXPECT_EQ(rows[1], "张三|一班");
    EXPECT_EQ(rows[9], "Error:有重复！|Error:有重复！");
    const std::string op = openpyxlReadback(path2);
    EXPECT_THAT(op, HasSubstr("merged 数据匹配后的【带标题的名单】(1) A1:E1\n"));
    EXPECT_THAT(op, HasSubstr("comment 数据匹配后的【带标题的名单】(1)!F2 "));
}

TEST_F(MatchRun, BothSlotsOnOneFileAreBothReadAgain) {
    const std::string path = copyOf("both.xlsx");
    open(1, path);
    open(2, path);
    h.select("Combobox_sheet2", 1);
    w().selectListLines("Listbox_display1", {1});
    run();
    const Lines sheets{"名单", "Sheet1", "数据匹配后的【Sheet1】(1)"};
    EXPECT_EQ(w().comboValues("Combobox_sheet1"), sheets);
    EXPECT_EQ(w().comboValues("Combobox_sheet2"), sheets);
    EXPECT_EQ(appended(path, "数据匹配后的【Sheet1】(1)", 3)[1], "张三");
}

// Table 2 is opened for the results when the run starts; a table 2 chosen
// anew while table 1 is read takes the results, and the first stays as it was.
TEST_F(MatchRun, ATable2ChangedWhileTable1IsReadTakesTheResults) {
    arrange();
    const std::string before = readBytes(path2);
    // The same sheets but one cell, which shows which workbook took the results.
    const std::string other = (tempDir() / "other.xlsx").string();
    {
        auto book = formats::xlsx::WorkbookEditor::open(path2);
        book->sheet("其他").setText(1, 1, "另一个");
        book->save(other);
    }
    w().onCaption = [&](const std::string& widget) {
        if (widget == "statusbar_bottom3" && w().caption(widget).starts_with("打开和存储表1数据用时"))
            w().setEditText("Editbox_fileurl2", other);
    };
    run();
    w().onCaption = nullptr;
    EXPECT_THAT(lastBoxText(), HasSubstr("数据匹配成功：3行"));
    EXPECT_EQ(readBytes(path2), before);
    EXPECT_EQ(appended(other, "数据匹配后的【Sheet1】(1)", 3)[1], "张三|一班");
    EXPECT_EQ(cellText(formats::Workbook::open(other)->sheetByName("其他").cell(0, 0)), "另一个");
}

TEST_F(MatchRun, AnXlsTable2IsConvertedAndTheResultGoesIntoTheNewFile) {
    arrange("table2.xls");
    h.answer("yes");  // the conversion's question
    run();
    const std::string converted = path2 + "x";
    ASSERT_TRUE(fs::exists(converted)) << lastBoxText();
    EXPECT_EQ(w().editText("Editbox_fileurl2"), converted);
    EXPECT_EQ(app->source_Filename2, converted);
    EXPECT_EQ(appended(converted, "数据匹配后的【Sheet1】(1)", 3)[1], "张三|一班");
    EXPECT_THAT(lastBoxText(), HasSubstr("数据匹配成功：3行"));
}

TEST_F(MatchRun, ProgressTextsComeTwentyTimesForSheetsOfMoreThanAHundredRows) {
    auto progress = [&](const std::string& t1, const std::string& t2) {
        path1 = copyOf(t1);
        path2 = copyOf(t2);
        open(1, path1);
        open(2, path2);
        w().selectListLines("Listbox_display1", {1});
        Lines texts;
        w().onCaption = [&](const std::string& widget) {
            const std::string text = w().caption(widget);
            if (widget == "statusbar_bottom3" && (texts.empty() || texts.back() != text))
                texts.push_back(text);
        };
        run();
        w().onCaption = nullptr;
        return texts;
    };
    const Lines texts = progress("progress1_101.xlsx", "progress2_101.xlsx");
    Lines copying, matching;
    for (const std::string& t : texts) {
        if (t.rfind("复制表1数据...", 0) == 0) copying.push_back(t);
        if (t.rfind("当前:成功:所有=", 0) == 0) matching.push_back(t);
    }
    ASSERT_EQ(copying.size(), 20u);
    EXPECT_EQ(copying[0], "复制表1数据...5/101");
    EXPECT_EQ(copying[19], "复制表1数据...100/101");
    ASSERT_EQ(matching.size(), 20u);
    // Row 5 is being looked up: four rows before it, one of them (K3) missing.
    EXPECT_EQ(matching[0], "当前:成功:所有=5/3/101");
    EXPECT_EQ(matching[19], "当前:成功:所有=100/66/101");
    const Lines expectedOrder{"打开和存储表1数据用时：0.0秒", "有效数据数：101/字典1长度：101/字典2长度：0",
                              "打开表2和数据匹配用时：0.0秒", "输出Excel文件中，请稍候...",
                              "输出Excel文件中，请稍候.........", "输出Excel文件用时：0.0秒"};
    auto at = texts.begin();
    for (const std::string& t : expectedOrder) {
        at = std::find(at, texts.end(), t);
        EXPECT_NE(at, texts.end()) << t;
    }
    EXPECT_THAT(lastBoxText(), HasSubstr("数据匹配成功：68行\n数据匹配失败：33行"));

    // A hundred data rows show no progress of table 1.
    const Lines quiet = progress("progress1_100.xlsx", "progress2_101.xlsx");
    EXPECT_TRUE(std::none_of(quiet.begin(), quiet.end(), [](const std::string& t) {
        return t.rfind("复制表1数据...", 0) == 0;
    }));
}

TEST_F(MatchRun, PreconditionsAreListedInOneBoxWithoutTheBusyNotice) {
    clock += 1;
    pressAndWait("Button_vlookup");
    EXPECT_EQ(w().boxes.back(),
              (ShownBox{"error", "错误",
                        "共发现3个错误，错误信息如下：\n1.工作表1未正确打开！\n2.工作表2未正确打开！\n"
                        "3.请在表1中至少选择1个欲附加到表2的字段名！\n请根据错误提示修改后重试！"}));
    EXPECT_TRUE(h.notices().empty());
    // Within half a second of opening a file nothing happens at all.
    arrange();
    const size_t boxes = w().boxes.size();
    clock += 0.3 - 1;  // open() moved the clock on by one second
    pressAndWait("Button_vlookup");
    EXPECT_EQ(w().boxes.size(), boxes);
    EXPECT_EQ(console.back(), "Button clicked");
}

TEST_F(MatchRun, KeyChecksAndUnreadableFilesEndWithTheirBoxAndNoChange) {
    arrange();
    const std::string before = readBytes(path2);
    useSecondKey();
    w().setComboCurrent("Combobox2_2", 0);  // only table 1 has a second key
    run();
    EXPECT_EQ(w().boxes.back(), (ShownBox{"error", "错误", "请同时选择表1和表2的第二匹配字段名！"}));
    w().setComboText("Combobox2_1", "");
    run();
    EXPECT_EQ(w().boxes.back(), (ShownBox{"error", "错误", "请先选择表1和表2的第一匹配字段名！"}));
    fs::remove(path1);
    run();
    EXPECT_EQ(w().boxes.back(),
              (ShownBox{"error", "错误", path1 + " 文件读取出错，程序将中止！\n原因：文件不存在"}));
    EXPECT_EQ(readBytes(path2), before);
    for (const auto& n : w().notices) EXPECT_FALSE(n.shown);
    EXPECT_TRUE(opened.empty());
}

TEST_F(MatchRun, AbortDuringTheResultCellsLeavesTheFileAsItWas) {
    arrange();
    const std::string before = readBytes(path2);
    w().onCaption = [&](const std::string& widget) {
        if (widget == "statusbar_bottom3" &&
            w().caption(widget) == "输出Excel文件中，请稍候.........")
            app->running_signal = false;
    };
    run();
    w().onCaption = nullptr;
    EXPECT_EQ(w().boxes.back(), (ShownBox{"info", "提示", "已中止！"}));
    // The run's working text gives way to its end.
    EXPECT_EQ(w().caption("statusbar_bottom3"), "已中止！");
    EXPECT_EQ(readBytes(path2), before);
    EXPECT_TRUE(opened.empty());
    for (const auto& n : w().notices) EXPECT_FALSE(n.shown);
}

TEST_F(MatchRun, AFailedSaveIsRetriedAndACancelledOneChangesNothing) {
    arrange();
    // Once the workbook is loaded, a folder takes the file's place, so that
    // the save cannot put the new file there.
    const std::string kept = path2 + ".kept";
    auto blockSave = [&] {
        w().onCaption = [&](const std::string& widget) {
            if (widget != "statusbar_bottom3" || fs::exists(kept) ||
                w().caption(widget) != "输出Excel文件中，请稍候.........")
                return;
            fs::rename(path2, kept);
            fs::create_directories(path2);
            std::ofstream(fs::path(path2) / "keep") << "x";
        };
    };
    auto unblock = [&] {
        fs::remove_all(path2);
        fs::rename(kept, path2);
    };
    blockSave();
    h.answer("yes");  // retry, once the way is free
    w().onBox = [&](const ShownBox& b) {
        if (b.type == "yesnocancel") unblock();
    };
    run();
    w().onBox = nullptr;
    w().onCaption = nullptr;
    ASSERT_GE(w().boxes.size(), 2u);
    EXPECT_EQ(w().boxes[w().boxes.size() - 2].type, "yesnocancel");
    EXPECT_THAT(lastBoxText(), HasSubstr("数据匹配成功：3行"));
    EXPECT_EQ(appended(path2, "数据匹配后的【Sheet1】(1)", 3)[1], "张三|一班");

    const std::string after = readBytes(path2);
    blockSave();
    h.answer("cancel");
    run();
    w().onCaption = nullptr;
    unblock();
    EXPECT_EQ(w().boxes.back().type, "yesnocancel");
    EXPECT_EQ(readBytes(path2), after);
    EXPECT_EQ(opened.size(), 1u);
    for (const auto& n : w().notices) EXPECT_FALSE(n.shown);
}

}  // namespace
}  // namespace tv::test
