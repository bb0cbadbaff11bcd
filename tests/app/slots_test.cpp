// The workbook slots end to end on the in-memory window.
#include "sources/slots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "formats/workbook.h"
#include "memory_app.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Copies a fixture to `to` and gives the copy a modification time `ageSeconds` in the past.
void copyAged(const std::string& fixture, const fs::path& to, int ageSeconds) {
    fs::copy_file(appData(fixture), to, fs::copy_options::overwrite_existing);
    fs::last_write_time(to, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

using SlotTest = MemoryApp;

TEST_F(SlotTest, UnchangedFileIsNotReadAgainAndAChangedOneIs) {
    fs::path file = tempDir() / "名单.xlsx";
    copyAged("students.xlsx", file, 100);
    open(1, file.string());
    open(1, file.string());
    h.select("Combobox_rowNumofsheet1FD", 0);
    EXPECT_EQ(console, Lines{"File1 changed"});
    // The file is saved again (new content, new time stamp): the next refresh reads it.
    copyAged("students_changed.xlsx", file, 50);
    h.select("Combobox_sheet1", 0);
    EXPECT_EQ(console, (Lines{"File1 changed", "File1 changed"}));
    EXPECT_EQ(w().listLines("Listbox_display1"),
              (Lines{"学号" + dashes(24) + dashes(21) + "2021009",
                     "姓名" + dashes(24) + dashes(24) + "赵六"}));
    EXPECT_EQ(app->modified_time_file1, *fileTimeStamp(file.string()));
}

TEST_F(SlotTest, RepeatGuardIgnoresAPressWithinATenthOfASecond) {
    open(1, appData("students.xlsx"));
    const size_t shown = w().boxes.size();
    const double last = app->lastOpentime;
    // 0.14 s rounds to 0.1: ignored. 0.15 s rounds to 0.2: the dialog opens.
    clock = last + 0.14;
    h.press("Button_openfile1");
    EXPECT_EQ(w().boxes.size(), shown);
    clock = last + 0.16;
    h.answer(appData("students.xlsx"));
    h.press("Button_openfile1");
    EXPECT_EQ(w().boxes.size(), shown + 1);
    EXPECT_EQ(w().lastFileTypes.size(), 1u);
    EXPECT_EQ(w().lastFileTypes[0].label, "Excel文件");
    EXPECT_EQ(w().lastFileTypes[0].patterns, "*.xlsx *.xls");
}

TEST_F(SlotTest, OpeningAndDroppingAreRefusedWhileATaskRuns) {
    app->workerAlive = [] { return true; };
    h.press("Button_openfile1");
    h.drop("Button_openfile2", {appData("students.xlsx")});
    EXPECT_EQ(console, (Lines{"禁止操作！", "禁止操作！"}));
    EXPECT_TRUE(w().boxes.empty());
    EXPECT_EQ(w().comboText("Combobox_sheet2"), "工作表名称");
}

// File names keep their letter case here: the name is read as dropped.
TEST_F(SlotTest, DroppedNameKeepsItsLetterCaseAndItsBackSlash) {
#ifdef _WIN32
    GTEST_SKIP() << "a back-slash separates folders on Windows: no file name holds one";
#endif
    fs::path dir = tempDir();
    copyAged("students.xlsx", dir / "Da\\ta.XLSX", 10);
    h.drop("Listbox_display1", {(dir / "Da\\ta.XLSX").string()});
    EXPECT_EQ(w().editText("Editbox_fileurl1"), (dir / "Da\\ta.XLSX").string());
    EXPECT_EQ(app->source_Filename1, (dir / "Da\\ta.XLSX").string());
    EXPECT_EQ(w().listLines("Listbox_display1").size(), 6u);
    EXPECT_TRUE(w().boxes.empty());
}

TEST_F(SlotTest, FieldRowThreeOnAThreeRowSheetPreviewsNullValues) {
    open(1, appData("three_rows.xlsx"));
    testing::internal::CaptureStdout();
    h.select("Combobox_rowNumofsheet1FD", 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->int_RowOfsheetField1, 3);
    EXPECT_EQ(app->li_allFieldNameOfsheet1, (Lines{"编号", "名称"}));
    EXPECT_EQ(w().listLines("Listbox_display1"),
              (Lines{"编号" + dashes(24) + dashes(24) + "null",
                     "名称" + dashes(24) + dashes(24) + "null"}));
    EXPECT_EQ(out, "read error，行列： 3 0\nread error，行列： 3 1\n");
    // Another workbook keeps the chosen field row.
    open(1, appData("students.xlsx"));
    EXPECT_EQ(w().comboText("Combobox_rowNumofsheet1FD"), "3");
}

TEST_F(SlotTest, EmptyHeaderCellIsNullInTheDropDownsAndEmptyInTheFieldList) {
    open(1, appData("empty_header_cell.xlsx"));
    EXPECT_EQ(app->li_allFieldNameOfsheet1, (Lines{"学号", "", "姓名"}));
    EXPECT_EQ(w().comboValues("Combobox1_1"), (Lines{"学号", "null", "姓名"}));
    EXPECT_EQ(w().comboValues("Combobox1_2"),
              (Lines{"默认:不选第二匹配字段", "学号", "null", "姓名"}));
    EXPECT_EQ(w().listLines("Listbox_display1").at(1), dashes(28) + dashes(27) + "x");
    EXPECT_EQ(h.menuLabels("Listbox_display1"),
              (Lines{"【请选择需要等值判断的表1字段名】", "学号", "", "姓名"}));
}

TEST_F(SlotTest, SheetWithoutColumnsLeavesTheSlotClosed) {
    open(1, appData("students.xlsx"));
    open(1, appData("no_columns.xlsx"));
    EXPECT_EQ(w().comboText("Combobox_sheet1"), "空表");
    EXPECT_TRUE(app->li_allFieldNameOfsheet1.empty());
    EXPECT_EQ(w().listLines("Listbox_display1"), Lines{});
    EXPECT_EQ(w().comboValues("Combobox1_1"), Lines{});
    EXPECT_EQ(w().comboText("Combobox1_1"), "学号");  // keeps its old text
    EXPECT_EQ(w().comboValues("Combobox1_2"), Lines{"默认:不选第二匹配字段"});
    EXPECT_EQ(w().caption("statusbar_bottom1"), "表1行数:0 列数:0");
}

TEST_F(SlotTest, StatusPanelKeepsTheSheetListWhenTheRefreshEndsEarly) {
    // The path box is emptied after the read, so the refresh finds no file.
    open(1, appData("students.xlsx"));
    EXPECT_EQ(w().caption("statusbar_bottom1"), "表1行数:3 列数:6");
    w().setEditText("Editbox_fileurl1", "");
    app->readinitXls1(appData("students.xlsx"));
    EXPECT_EQ(w().caption("statusbar_bottom1"), "◆工作表：['学生名单', '成绩']");
    EXPECT_EQ(w().boxes.back(), (ShownBox{"error", "错误", " 文件找不到，程序将中止！"}));
}

TEST_F(SlotTest, MissingSheetAfterARereadEndsTheRefreshOfEitherSlot) {
    fs::path file = tempDir() / "book.xlsx";
    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        const std::string s = std::to_string(slot);
        copyAged("students.xlsx", file, 100 + slot * 10);
        open(slot, file.string());
        Lines before = slot == 1 ? app->li_allFieldNameOfsheet1 : app->li_allFieldNameOfsheet2;
        copyAged("no_columns.xlsx", file, 50 + slot * 10);  // sheets 空表 and Data
        h.select("Combobox_rowNumofsheet" + s + "FD", 0);
        EXPECT_EQ(w().boxes.back(), (ShownBox{"error", "错误",
                                              "无法正常读取选定的工作表！\n原因：没有名为“学生名单”的工作表"}));
        EXPECT_EQ(w().comboValues("Combobox_sheet" + s), (Lines{"空表", "Data"}));
        EXPECT_EQ(slot == 1 ? app->li_allFieldNameOfsheet1 : app->li_allFieldNameOfsheet2, before);
    }
}

// A file the reader cannot read: the box keeps the program's message and
// names the cause on a line of its own; the slot keeps the workbook it shows,
// and its path box names that one again (for a dialog and for a drop alike).
TEST_F(SlotTest, AnUnreadableFileNamesItsCauseAndLeavesTheSlotAsItWas) {
    const std::string csvCause = "这是CSV文本文件，不是Excel工作簿：CSV文件请先在Excel中另存为.xlsx";
    struct Case {
        const char* name;
        std::string file;
        std::string cause;
    };
    const fs::path dir = tempDir();
    fs::create_directory(dir / "文件夹.xlsx");
    const Case cases[] = {
        {"a workbook cut short", appData("unreadable_truncated.xlsx"),
         "文件已损坏或不完整：找不到中央目录结尾"},
        {"an empty file", appData("unreadable_empty.xlsx"), "文件为空"},
        {"an opening password", appData("unreadable_encrypted.xls"), "文件已加密，请先在Excel中取消密码"},
        {"an opening password (.xlsx)", appData("unreadable_encrypted.xlsx"),
         "文件已加密，请先在Excel中取消密码"},
        {"a CSV file", appData("unreadable_list.csv"), csvCause},
        {"a CSV text under an .xls name", appData("unreadable_csv_named.xls"), csvCause},
        {"a web page under an .xls name", appData("unreadable_web_page.xls"),
         "这是网页（HTML）文件，不是Excel工作簿：请先在Excel中打开并另存为.xlsx"},
        {"a Word document renamed .xlsx", appData("unreadable_document.xlsx"), "这是Word文档，不是Excel工作簿"},
        {"a file that is not there", (dir / "没有.xlsx").string(), "文件不存在"},
        {"a folder", (dir / "文件夹.xlsx").string(), "无法打开文件：这是一个文件夹"},
    };
    const std::string loaded = appData("students.xlsx");
    open(1, loaded);
    const Lines preview = w().listLines("Listbox_display1");
    for (const Case& c : cases) {
        for (const bool dropped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dropped ? ", dropped" : ", chosen"));
            if (dropped && !c.file.ends_with(".xls") && !c.file.ends_with(".xlsx")) continue;
            w().boxes.clear();
            if (dropped) {
                h.drop("Editbox_fileurl1", {c.file});
            } else {
                open(1, c.file);
                ASSERT_EQ(w().boxes.size(), 2u);  // the dialog, then the message
            }
            EXPECT_EQ(w().boxes.back(),
                      (ShownBox{"error", "提示", c.file + " 文件读取出错，程序将中止！\n原因：" + c.cause}));
            EXPECT_EQ(w().editText("Editbox_fileurl1"), loaded);
            EXPECT_EQ(w().listLines("Listbox_display1"), preview);
            EXPECT_EQ(app->source_Filename1, loaded);
        }
    }
    // With nothing shown (the dialog was cancelled), the path box says so again.
    open(1, "");
    open(1, appData("unreadable_empty.xlsx"));
    EXPECT_EQ(w().editText("Editbox_fileurl1"), "您没有选择任何文件");
}

// The exchange and 重复打开表1 read into the slots too: a workbook that can no
// longer be read leaves the slot and its path box as they were.
TEST_F(SlotTest, AnExchangeWhoseFileCannotBeReadKeepsTheSlotsPathBox) {
    const fs::path file = tempDir() / "表2.xlsx";
    copyAged("class_list.xlsx", file, 100);
    open(1, appData("students.xlsx"));
    open(2, file.string());
    fs::resize_file(file, 0);
    h.answer("yes");
    pressAndWait("Button_exchange");
    // Slot 1 could not read table 2's file: it keeps table 1 and names it.
    EXPECT_EQ(w().editText("Editbox_fileurl1"), appData("students.xlsx"));
    EXPECT_EQ(app->source_Filename1, appData("students.xlsx"));
    EXPECT_EQ(w().boxes.back().text.substr(w().boxes.back().text.find('\n')), "\n原因：文件为空");
}

TEST_F(SlotTest, OptionsOfTheOtherSlotChooseSheetFieldsAndLines) {
    ReadOptions options;
    options.option2 = SlotChoices{1, 1, 2, {0, 1}};
    options.option1 = SlotChoices{0, 0, 0, {}};  // read only by slot 2
    // As the exchange does: the path box first, then the read.
    w().setEditText("Editbox_fileurl1", appData("students.xlsx"));
    app->readinitXls1(appData("students.xlsx"), options);
    EXPECT_EQ(w().comboText("Combobox_sheet1"), "成绩");
    EXPECT_EQ(w().comboText("Combobox1_1"), "Score");
    EXPECT_EQ(w().comboText("Combobox1_2"), "Score");
    EXPECT_EQ(w().listSelection("Listbox_display1"), (std::vector<int>{0, 1}));
    // A later change of sheet is a refresh without options.
    h.select("Combobox_sheet1", 1);
    EXPECT_EQ(w().comboText("Combobox1_1"), "Name");
    EXPECT_EQ(w().comboText("Combobox1_2"), "默认:不选第二匹配字段");
    EXPECT_EQ(w().listSelection("Listbox_display1"), std::vector<int>{});
}

TEST_F(SlotTest, ATaskSnapshotIsNotChangedByALaterRefresh) {
    open(1, appData("students.xlsx"));
    SlotSnapshot taken = app->snapshot(1);
    h.select("Combobox_sheet1", 1);
    EXPECT_EQ(app->li_allFieldNameOfsheet1, (Lines{"Name", "Score"}));
    EXPECT_EQ(taken.li_allFieldName.size(), 6u);
    EXPECT_EQ(taken.int_maxColumn_byreader, 6);
    ASSERT_TRUE(taken.source_Workbook);
    EXPECT_EQ(taken.source_Workbook->sheet(0).cols(), 6u);
}

TEST_F(SlotTest, ATaskSnapshotTakenDuringARefreshSeesTheRefreshWhole) {
    open(1, appData("students.xlsx"));
    std::thread task;
    SlotSnapshot seen;
    TwoDatainListBox::Pairs seenPairs;
    pairs->datalist[0] = {1, 2};
    // The slot's panel changes after the new workbook is cached and before the
    // new field list is stored: a task starts right then.
    std::mutex m;
    std::condition_variable cv;
    bool taken = false;
    w().onCaption = [&](const std::string& widget) {
        if (widget != "statusbar_bottom1" || task.joinable()) return;
        task = std::thread([&] {
            seen = app->snapshot(1);
            seenPairs = pairs->pairs();
            std::lock_guard lock(m);
            taken = true;
            cv.notify_all();
        });
        // Give the task its chance to copy now; it must wait for the refresh
        // instead, so this bounded wait ends without the copy.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return taken; });
    };
    h.select("Combobox_sheet1", 1);
    w().onCaption = nullptr;
    task.join();
    EXPECT_EQ(seen.li_allFieldName, (Lines{"Name", "Score"}));
    EXPECT_EQ(seen.int_maxColumn_byreader, 2);
    EXPECT_EQ(seenPairs.sheet1, std::vector<int>{});  // the refresh cleared table 1's side
}

TEST_F(SlotTest, EleventhHalfOfASideIsRefused) {
    h.press("Button_tool0");
    open(1, appData("students.xlsx"));
    for (int i = 0; i < 11; ++i) h.chooseMenu("Listbox_display1", 1 + i % 6);
    EXPECT_EQ(w().boxes.back(), (ShownBox{"error", "错误", "等值判断最多支持10组！"}));
    EXPECT_EQ(pairs->datalist[0].size(), 10u);
    EXPECT_EQ(w().listLines("Listbox_Groupoffieldname").size(), 10u);
    EXPECT_EQ(w().listLines("Listbox_Groupoffieldname").back(),
              "成绩" + dashes(6) + dashes(6) + "null");
    // Nothing bound before a sheet is read: right-clicking table 2 shows no menu.
    EXPECT_EQ(h.menuLabels("Listbox_display2"), Lines{});
}

TEST_F(SlotTest, PairCheckNamesTheSideWithAnIllegalField) {
    open(1, appData("students.xlsx"));
    open(2, appData("students.xlsx"));
    pairs->datalist[0] = {0};
    pairs->datalist[1] = {6};
    EXPECT_EQ(pairs->checkitem(), "error");
    EXPECT_EQ(console.back(), "表2等值判断配置中有非法字段！");
    pairs->datalist[0] = {-1};
    EXPECT_EQ(pairs->checkitem(), "error");
    EXPECT_EQ(console.back(), "表1等值判断配置中有非法字段！");
    pairs->datalist[0].clear();
    pairs->datalist[1].clear();
    EXPECT_EQ(pairs->checkitem(), "right");
    // The caller gets the very setting that passed.
    pairs->datalist[0] = {5, 0};
    pairs->datalist[1] = {0, 5};
    TwoDatainListBox::Pairs checked;
    EXPECT_EQ(pairs->checkitem(&checked), "right");
    EXPECT_EQ(checked.sheet1, (std::vector<int>{5, 0}));
    EXPECT_EQ(checked.sheet2, (std::vector<int>{0, 5}));
}

TEST(SlotHelpers, SheetListIsWrittenAsAQuotedList) {
    EXPECT_EQ(sheetListText({"Sheet1", "成绩"}), "['Sheet1', '成绩']");
    EXPECT_EQ(sheetListText({"it's"}), "[\"it's\"]");
    EXPECT_EQ(sheetListText({"a'\"b"}), "['a\\'\"b']");
    EXPECT_EQ(sheetListText({}), "[]");
}

TEST(SlotHelpers, TimeStampHasTheShortEnglishForm) {
    std::string stamp = *fileTimeStamp(appData("students.xlsx"));
    // "Sat Dec 13 12:59:01 2025": weekday, month, day, time, year.
    EXPECT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp[3], ' ');
    EXPECT_EQ(stamp[13], ':');
    EXPECT_FALSE(fileTimeStamp("/nonexistent/file.xlsx"));
}

}  // namespace
}  // namespace tv::test
