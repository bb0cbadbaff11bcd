// The worker on the in-memory window: one task at a time, the stop question
// and the check point, requests carried out on the GUI thread, the busy
// notice and the input dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/busy_notice.h"
#include "app/input_dialog.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "memory_app.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Boxes = std::vector<ShownBox>;

std::string readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class WorkerTest : public MemoryApp {};

TEST_F(WorkerTest, ASecondTaskIsRefusedAndOpeningWaitsForTheFirst) {
    std::atomic<bool> release{false}, secondRan{false};
    app->thread_it([&] {
        while (!release) std::this_thread::yield();
    });
    EXPECT_TRUE(app->workerAlive());
    EXPECT_TRUE(app->running_signal);
    app->thread_it([&] { secondRan = true; });
    // The buttons that open workbooks refuse while the worker lives.
    h.press("Button_openfile1");
    h.drop("Listbox_display2", {appData("students.xlsx")});
    // The exchange button goes through the same launcher.
    h.press("Button_exchange");
    release = true;
    idle();
    EXPECT_FALSE(app->workerAlive());
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(console, (Lines{"开启新线程成功： 当前线程数: 1", "开启新线程失败！", "禁止操作！",
                              "禁止操作！", "开启新线程失败！"}));
    EXPECT_TRUE(w().boxes.empty());
    // Afterwards a new task starts, with an argument this time.
    std::string got;
    app->thread_it([&](const std::string& s) { got = s; }, std::string("表1"));
    idle();
    EXPECT_EQ(got, "表1");
    EXPECT_EQ(console.back(), "开启新线程成功： 当前线程数: 1");
}

TEST_F(WorkerTest, StopWithoutATaskAsksNothing) {
    h.press("Button_tool12");
    EXPECT_TRUE(w().boxes.empty());
    EXPECT_FALSE(app->running_signal);
}

// A task that edits a real workbook row by row, with a check point per row,
// and saves at its end; 中止程序 is pressed while it works on row 2.
struct StopCase {
    const char* answer;
    bool saved;
};

TEST_F(WorkerTest, StopQuestionDecidesWhetherTheTaskEndsAtItsNextCheckPoint) {
    for (const StopCase c : {StopCase{"no", true}, StopCase{"yes", false}}) {
        SCOPED_TRACE(c.answer);
        w().boxes.clear();
        const fs::path file = tempDir() / (std::string(c.answer) + ".xlsx");
        fs::copy_file(appData("students.xlsx"), file);
        const std::string before = readBytes(file);
        std::vector<int> rowsDone;
        std::atomic<bool> reachedEnd{false};
        w().onCaption = [&](const std::string& widget) {
            if (widget == "statusbar_bottom3" && w().caption(widget) == "正在处理第2行") {
                h.answer(c.answer);
                h.press("Button_tool12");
            }
        };
        app->thread_it([&] {
            auto book = formats::xlsx::WorkbookEditor::open(file.string());
            auto& sheet = book->sheet(0);
            app->checkpoint();
            for (int row = 1; row <= 3; ++row) {
                app->mainWindow.setCaption("statusbar_bottom3",
                                           "正在处理第" + std::to_string(row) + "行");
                app->mainWindow.redraw();
                app->checkpoint();
                sheet.setText(row + 1, 1, "改" + std::to_string(row));
                rowsDone.push_back(row);
            }
            reachedEnd = true;
            app->generalsaveExcel(*book, file.string());
        });
        idle();
        w().onCaption = nullptr;
        Boxes expected{{"yesno", "请确认", "是否中止正在运行的任务？（Y/N）"}};
        if (!c.saved) expected.push_back({"info", "提示", "已中止！"});
        EXPECT_EQ(w().boxes, expected);
        EXPECT_EQ(reachedEnd.load(), c.saved);
        EXPECT_EQ(rowsDone, c.saved ? (std::vector<int>{1, 2, 3}) : std::vector<int>{1});
        EXPECT_EQ(readBytes(file) == before, !c.saved);
        EXPECT_EQ(app->running_signal.load(), c.saved);
    }
    // After an abort the next task starts with the flag set again.
    bool checked = false;
    app->thread_it([&] {
        app->checkpoint();
        checked = true;
    });
    idle();
    EXPECT_TRUE(checked);
    // Every request of the tasks ran on the GUI thread.
    EXPECT_GT(h.gui.queuedRequests(), 0);
}

TEST_F(WorkerTest, BusyNoticeIsPlacedForA440By300WindowAndGoesOnEveryWayOut) {
    struct Screen {
        int width, height, x, y;
    };
    for (const Screen s :
         {Screen{1280, 800, 420, 250}, Screen{1023, 767, 291, 233}, Screen{400, 200, -20, -50}}) {
        MemoryWindow window(s.width, s.height);
        newWindows notice(window);
        notice.createNewWindow();
        ASSERT_EQ(window.notices.size(), 1u);
        EXPECT_EQ(window.notices[0].x, s.x) << s.width;
        EXPECT_EQ(window.notices[0].y, s.y) << s.height;
        EXPECT_EQ(window.notices[0].text, "正在执行操作，请稍候...");
        notice.killNewWindow();
        notice.killNewWindow();  // a second kill does nothing
        EXPECT_FALSE(window.notices[0].shown);
    }
    // A task stopped at its check point shows the message, then drops the notice.
    bool noticeShownAtMessage = false;
    w().onBox = [&](const ShownBox& b) {
        if (b.text == "已中止！") noticeShownAtMessage = w().notices.at(0).shown;
    };
    app->thread_it([&] {
        newWindows::Showing busy(app->nopen_window);
        app->running_signal = false;  // as 中止程序 would
        app->checkpoint();
    });
    idle();
    w().onBox = nullptr;
    EXPECT_TRUE(noticeShownAtMessage);
    ASSERT_EQ(w().notices.size(), 1u);
    EXPECT_FALSE(w().notices[0].shown);
    // Two notice objects share one reference: killing goes to the newest.
    newWindows other(h.port());
    app->nopen_window.createNewWindow();
    other.createNewWindow();
    app->nopen_window.killNewWindow();
    EXPECT_TRUE(w().notices[1].shown);
    EXPECT_FALSE(w().notices[2].shown);
}

TEST_F(WorkerTest, InputDialogSortsItsLabelsAndGivesTheTypedTexts) {
    // The labels of the rename tool, the second given first.
    InputFields dic{{"2.请输入新文件的扩展名：", {"jpg", "str"}},
                    {"1.请输入文件重命名的规则：", {"F1", "str"}},
                    {"3.密码", {"", "password"}},
                    {"4.行数", {12}}};
    w().answerInput(std::map<std::string, std::string>{{"1.请输入文件重命名的规则：", ""},
                                                       {"3.密码", "secret"}});
    std::optional<InputFields> result;
    app->thread_it([&] {
        result = InputDialog(app->mainWindow, "请输入规则\n第二行", dic).builder(30).show();
    });
    idle();
    ASSERT_EQ(w().inputRequests.size(), 1u);
    const InputRequest& r = w().inputRequests[0];
    EXPECT_EQ(r.prompt, "请输入规则\n第二行");
    EXPECT_EQ(r.width, 30);
    EXPECT_EQ(r.rows, (std::vector<InputRow>{{"1.请输入文件重命名的规则：", "F1", false},
                                             {"2.请输入新文件的扩展名：", "jpg", false},
                                             {"3.密码", "", true},
                                             {"4.行数", "12", false}}));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (InputFields{{"1.请输入文件重命名的规则：", {"", "str"}},
                                    {"2.请输入新文件的扩展名：", {"jpg", "str"}},
                                    {"3.密码", {"secret", "password"}},
                                    {"4.行数", {"12", "int"}}}));
    // 取消 and the close button give nothing.
    w().answerInput(std::nullopt);
    InputDialog cancelled(app->mainWindow, "请输入分隔字符串", {{"请输入分隔字符串:", {"、"}}});
    EXPECT_FALSE(cancelled.builder(20).show());
    EXPECT_FALSE(cancelled.result);
}

}  // namespace
}  // namespace tv::test
