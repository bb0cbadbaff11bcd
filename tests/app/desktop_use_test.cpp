// The program as a desktop user meets it, on the in-memory window: paths
// typed into the path boxes, workbooks named on the command line, results
// that no program opens, and the busy notice stepping aside for boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/busy_notice.h"
#include "app/main_window.h"
#include "memory_app.h"
#include "platform/opener.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Boxes = std::vector<ShownBox>;

std::string appData(const std::string& name) {
    return std::string(TV_TEST_DATA) + "/app/" + name;
}

class DesktopUse : public MemoryApp {
  protected:
    void TearDown() override {
        MemoryApp::TearDown();
        if (previous_) platform::setLauncher(*previous_);
        w().onBox = nullptr;
    }
    // Every opening fails (the launcher stands for an opener that fails);
    // what was asked is recorded.
    void openerFails() {
        previous_ = platform::setLauncher([this](platform::ProgramKind k, const std::string& p) {
            opened.emplace_back(k, p);
            return false;
        });
    }
    std::vector<std::pair<platform::ProgramKind, std::string>> opened;

  private:
    std::optional<platform::Launcher> previous_;
};

TEST_F(DesktopUse, ReturnInAPathBoxOpensTheTypedPath) {
    const std::string book = appData("three_rows.xlsx");
    struct Case {
        const char* name;
        int slot;
        std::string typed;
        std::string pathBox;  // what the box shows after Return
        bool read;            // the workbook was read into the slot
        Boxes boxes;
        bool firstLineOnly = false;  // the box may name the cause on further lines
    };
    const Case cases[] = {
        {"table 1", 1, book, book, true, {}},
        {"table 2", 2, book, book, true, {}},
        {"line break pasted with the path", 1, book + "\n", book, true, {}},
        // Names keep their letter case: the file here ends in lower case.
        {"an upper-case ending is kept as typed", 1, book.substr(0, book.size() - 4) + "XLSX",
         book.substr(0, book.size() - 4) + "XLSX", false,
         {{"error", "提示", book.substr(0, book.size() - 4) + "XLSX 文件读取出错，程序将中止！"}}, true},
        {"not a workbook", 1, appData("make_fixtures.py"), appData("make_fixtures.py"), false,
         {{"info", "文件格式错误", "请选择一个Excel文件！"}}},
        {"a workbook that is not there", 1, "/nowhere/a.xlsx", "/nowhere/a.xlsx", false,
         {{"error", "提示", "/nowhere/a.xlsx 文件读取出错，程序将中止！"}}, true},
        {"nothing typed", 1, "", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pairs.reset();
        app.reset();
        startApp(h, app, pairs, clock, console);
        clock += 1;
        if (c.slot == 2) h.press("Button_tool0");
        const std::string box = c.slot == 1 ? "Editbox_fileurl1" : "Editbox_fileurl2";
        w().setEditText(box, "");
        w().type(box, c.typed);
        w().boxes.clear();
        console.clear();
        const double before = app->lastOpentime;
        h.press(box);
        if (c.firstLineOnly) {
            ASSERT_EQ(w().boxes.size(), c.boxes.size());
            for (size_t i = 0; i < c.boxes.size(); ++i) {
                ShownBox got = w().boxes[i];
                got.text = got.text.substr(0, got.text.find('\n'));
                EXPECT_EQ(got, c.boxes[i]);
            }
        } else {
            EXPECT_EQ(w().boxes, c.boxes);
        }
        EXPECT_EQ(w().editText(box), c.pathBox);
        const std::string sheets = c.slot == 1 ? "Combobox_sheet1" : "Combobox_sheet2";
        if (c.read) {
            EXPECT_EQ(console, std::vector<std::string>{c.slot == 1 ? "File1 changed" : "File2 changed"});
            EXPECT_EQ(app->snapshot(c.slot).source_Filename, book);
            EXPECT_FALSE(w().comboValues(sheets).empty());
            EXPECT_EQ(app->lastOpentime, clock);
        } else {
            EXPECT_EQ(app->snapshot(c.slot).source_Filename, "");
            // The open button's clock moves for a workbook's name, whatever the read did.
            EXPECT_EQ(app->lastOpentime, c.firstLineOnly ? clock : before);
        }
    }
}

TEST_F(DesktopUse, TypingKeepsThePathBoxOnOneLine) {
    w().setEditText("Editbox_fileurl1", "");
    w().type("Editbox_fileurl1", "/home/用户/a\tb\nc.xlsx");
    EXPECT_EQ(w().editText("Editbox_fileurl1"), "/home/用户/abc.xlsx");
}

TEST_F(DesktopUse, ReturnWhileATaskRunsIsRefused) {
    app->workerAlive = [] { return true; };
    w().setEditText("Editbox_fileurl1", appData("three_rows.xlsx"));
    console.clear();
    h.press("Editbox_fileurl1");
    EXPECT_EQ(console, std::vector<std::string>{"禁止操作！"});
    EXPECT_EQ(app->snapshot(1).source_Filename, "");
}

TEST_F(DesktopUse, WorkbooksNamedAtStartOpenAsDrops) {
    const std::string book = appData("three_rows.xlsx");
    // A relative name counts from the folder the program was started in.
    const fs::path here = fs::current_path();
    fs::current_path(fs::path(book).parent_path());
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string table1, table2;
        bool panelShown;
        Boxes boxes;
    };
    const Case cases[] = {
        {"none", {}, "", "", false, {}},
        {"one", {book}, book, "", false, {}},
        {"relative", {"three_rows.xlsx"}, book, "", false, {}},
        {"two", {book, "../app/three_rows.xlsx"}, book, book, true, {}},
        {"not a workbook", {"make_fixtures.py"}, "", "", false,
         {{"info", "文件格式错误", "请选择一个Excel文件！"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pairs.reset();
        app.reset();
        startApp(h, app, pairs, clock, console);
        w().boxes.clear();
        app->openFilesGiven(c.files);
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_EQ(app->snapshot(1).source_Filename, c.table1);
        EXPECT_EQ(app->snapshot(2).source_Filename, c.table2);
        if (!c.table1.empty()) {
            EXPECT_EQ(w().editText("Editbox_fileurl1"), c.table1);
        }
        if (!c.table2.empty()) {
            EXPECT_EQ(w().editText("Editbox_fileurl2"), c.table2);
        }
        EXPECT_EQ(app->if_displayVennick, c.panelShown);
    }
    fs::current_path(here);
}

TEST_F(DesktopUse, ManualThatNoProgramOpensIsToldWithItsPath) {
    openerFails();
    h.press("Button_help");
    const std::string manual = app->resource_path("res/UserGuide.doc");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(w().boxes, (Boxes{{"info", "提示",
                                 "无法打开文件（xdg-open 退出码 -1）。\n文件位置：\n" + manual}}));
}

TEST_F(DesktopUse, AFailedOpeningIsToldAfterTheTasksOwnBoxes) {
    // A task that opens its result, then shows its completion box, as the
    // match run does: the failure comes after that box, when the task ends.
    openerFails();
    app->thread_it([&] {
        app->openResult(platform::ProgramKind::Spreadsheet, "/data/结果.xlsx");
        app->mainWindow.showInfo("提醒", "数据匹配完成");
    });
    idle();
    EXPECT_EQ(w().boxes,
              (Boxes{{"info", "提醒", "数据匹配完成"},
                     {"info", "提示", "无法打开文件（xdg-open 退出码 -1）。\n文件位置：\n/data/结果.xlsx"}}));
}

TEST_F(DesktopUse, TheBusyNoticeStepsAsideForEveryBox) {
    // Each box records whether a notice was on the screen while it was shown.
    std::vector<bool> noticeOverBox;
    w().onBox = [&](const ShownBox&) { noticeOverBox.push_back(w().noticeVisible()); };
    h.answer("yes");
    h.answer("7");
    newWindows notice(w());
    notice.createNewWindow();
    ASSERT_TRUE(w().noticeVisible());
    w().showInfo("提示", "一");
    EXPECT_TRUE(w().noticeVisible());  // back when the box is closed
    EXPECT_TRUE(w().askYesNo("请确认", "二"));
    EXPECT_EQ(w().askInteger("整数", "三", 1, 0, 10), 7);
    // A notice made while a box is open waits until the box is closed.
    w().onBox = [&](const ShownBox&) {
        noticeOverBox.push_back(w().noticeVisible());
        if (w().notices.size() == 1) notice.createNewWindow();
        noticeOverBox.push_back(w().noticeVisible());
    };
    w().showWarning("提示", "四");
    EXPECT_EQ(noticeOverBox, std::vector<bool>(5, false));
    EXPECT_TRUE(w().notices.back().visible());
    notice.killNewWindow();
    EXPECT_FALSE(w().notices.back().visible());
}

}  // namespace
}  // namespace tv::test
