// The real Tk window under Xvfb as a desktop user meets it: the busy notice
// never covers a box (pixels read back from the screen), the path boxes as
// one-line entries, tooltips wholly on the screen, the layout drawn at the
// desktop's scale (each resolution on an X display of its own), and the
// program started with workbooks to open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/main_window.h"
#include "common/start_app.h"
#include "sources/TwoDatainListBox.h"
#include "tk_harness.h"

// Xlib last: its macros (None, Status, ...) clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tv::test {
namespace {

namespace fs = std::filesystem;

struct StartedApp {
    explicit StartedApp(TkHarness& h) { startApp(h, app, pairs, clock, console); }
    ~StartedApp() {
        pairs.reset();
        app.reset();
    }
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    std::vector<std::string> console;
};

std::string appData(const std::string& name) {
    return std::string(TV_TEST_DATA) + "/app/" + name;
}

// Waits (pumping nothing: another thread pumps) until `done` holds, at most a minute.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The pixels of the notice's red (#ff0000) in a rectangle of the screen as it
// is shown, read through a connection of the caller's own.
int redPixels(int x, int y, int width, int height) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    const int screenW = DisplayWidth(d, DefaultScreen(d));
    const int screenH = DisplayHeight(d, DefaultScreen(d));
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(screenW, x + width), y1 = std::min(screenH, y + height);
    int red = 0;
    if (x1 > x0 && y1 > y0) {
        XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(x1 - x0),
                                static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
        if (!img) {
            XCloseDisplay(d);
            return -1;
        }
        for (int j = 0; j < y1 - y0; ++j)
            for (int i = 0; i < x1 - x0; ++i)
                if ((XGetPixel(img, i, j) & 0xFFFFFF) == 0xFF0000) ++red;
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return red;
}

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

TEST(TkNotice, NoPixelOfABoxIsTheNoticesRed) {
    // The notice stands in the middle of the screen, where boxes appear too;
    // a box asked while it is up, and a notice made while a box is open.
    struct Case {
        const char* name;
        bool noticeFirst;
    };
    for (const Case& c : {Case{"notice, then a box", true}, Case{"a box, then a notice", false}}) {
        SCOPED_TRACE(c.name);
        TkHarness h(false);  // Tk's own message box
        StartedApp started(h);
        tk::TkWindow& w = h.window;
        w.call({"update"});
        const int x = (w.screenWidth() - 440) / 2, y = (w.screenHeight() - 300) / 2;
        std::atomic<int> notice{0};
        if (c.noticeFirst) notice = w.createBusyNotice("正在执行操作，请稍候...", x, y);
        std::atomic<bool> asked{false}, checked{false};
        std::thread asker([&] {
            w.messageBox(BoxKind::Info, "提示",
                         "数据匹配完成，用时1.5秒。\n数据匹配成功：3行\n数据匹配失败：0行\n"
                         "请查看修改后的工作表2！");
            asked = true;
        });
        // The GUI thread is inside the box's own event loop: the checks come
        // from another thread, through the window's queue.
        auto check = [&] {
            const std::string box = ".__tk__messagebox";
            ASSERT_TRUE(waitFor([&] {
                return w.call({"winfo", "exists", box}) == "1" &&
                       w.call({"winfo", "viewable", box}) == "1";
            }));
            if (!c.noticeFirst) notice = w.createBusyNotice("正在执行操作，请稍候...", x, y);
            w.call({"update"});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // drawn by the server
            const ScreenRect r{std::stoi(w.call({"winfo", "rootx", box})),
                               std::stoi(w.call({"winfo", "rooty", box})),
                               std::stoi(w.call({"winfo", "width", box})),
                               std::stoi(w.call({"winfo", "height", box}))};
            // The box stands where the notice stands (the middle of the
            // screen), or the check would say little.
            const int middle = std::stoi(w.call({"winfo", "screenwidth", "."})) / 2;
            EXPECT_LT(r.x, middle);
            EXPECT_GT(r.x + r.width, middle);
            EXPECT_EQ(redPixels(r.x, r.y, r.width, r.height), 0);
            const std::string n = ".busynotice" + std::to_string(notice.load());
            EXPECT_EQ(w.call({"winfo", "viewable", n}), "0");
            w.call({box + ".ok", "invoke"});
            ASSERT_TRUE(waitFor([&] { return asked.load(); }));
            // The box closed, the notice is back, in its red.
            w.call({"update"});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(w.call({"winfo", "viewable", n}), "1");
            EXPECT_GT(redPixels(std::stoi(w.call({"winfo", "rootx", n})),
                                std::stoi(w.call({"winfo", "rooty", n})),
                                std::stoi(w.call({"winfo", "width", n})),
                                std::stoi(w.call({"winfo", "height", n}))),
                      100);
        };
        std::thread checker([&] {
            check();
            checked = true;
        });
        w.pumpUntil([&] { return checked.load(); });
        checker.join();
        asker.join();
        w.destroyBusyNotice(notice);
    }
}

TEST(TkPathBox, ReturnOpensTheTypedPathTabMovesOnAndTheBoxHoldsOneLine) {
    TkHarness h;
    StartedApp started(h);
    tk::TkWindow& w = h.window;
    const std::string box = w.pathOf("Editbox_fileurl1");
    const std::string book = appData("three_rows.xlsx");
    auto text = [&] { return w.call({box, "get", "1.0", "end-1c"}); };
    auto key = [&](const std::string& event) {
        w.call({"focus", "-force", box});
        w.call({"update"});
        w.call({"event", "generate", box, event});
        w.call({"update"});
    };
    // Typed: the path replaces the hint, then Return.
    w.call({box, "delete", "1.0", "end"});
    w.call({box, "insert", "1.0", book});
    key("<Return>");
    EXPECT_EQ(text(), book);
    EXPECT_EQ(started.app->snapshot(1).source_Filename, book);
    EXPECT_EQ(w.comboValues("Combobox_sheet1").empty(), false);
    EXPECT_TRUE(h.boxes().empty());
    // Tab goes on to the next widget and types nothing.
    key("<Tab>");
    EXPECT_NE(w.call({"focus"}), box);
    EXPECT_EQ(text(), book);
    // Pasted lines become one line; a typed tab is taken out too.
    w.call({box, "delete", "1.0", "end"});
    w.call({"clipboard", "clear"});
    w.call({"clipboard", "append", "/数据/a\nb.xlsx\n"});
    key("<<Paste>>");
    EXPECT_EQ(text(), "/数据/ab.xlsx");
    w.call({box, "insert", "1.3", "\t"});
    w.call({"update"});
    EXPECT_EQ(text(), "/数据/ab.xlsx");
    // The program's own texts stay as they are given.
    w.setEditText("Editbox_fileurl1", "您没有选择任何文件");
    w.call({"update"});
    EXPECT_EQ(text(), "您没有选择任何文件");
}

// Every tooltip of the widgets on the screen in every layout lies wholly on
// the screen, and one moved from where it would stand keeps clear of its
// widget (under the pointer it would close itself).
void expectTipsOnTheScreen(TkHarness& h) {
    tk::TkWindow& w = h.window;
    const int screenW = std::stoi(w.call({"winfo", "screenwidth", "."}));
    const int screenH = std::stoi(w.call({"winfo", "screenheight", "."}));
    w.setTipsEnabled(true);
    int shown = 0;
    for (const char* press : {"", "Button_tool0", "Button_movetorightorbottom"}) {
        if (*press) h.press(press);
        w.call({"update"});
        for (const WidgetSpec& s : mainWindowWidgets()) {
            const std::string p = w.pathOf(s.name);
            if (w.tooltip(s.name).empty() || w.call({"winfo", "viewable", p}) != "1") continue;
            if (s.kind != WidgetKind::Button && s.kind != WidgetKind::CheckButton) continue;
            SCOPED_TRACE(std::string(press) + " " + s.name);
            w.tipEnter(s.name);
            const std::string tip = w.tipWindowOf(s.name);
            ASSERT_FALSE(tip.empty());
            w.call({"update"});
            const int x = std::stoi(w.call({"winfo", "rootx", tip}));
            const int y = std::stoi(w.call({"winfo", "rooty", tip}));
            const int tw = std::stoi(w.call({"winfo", "width", tip}));
            const int th = std::stoi(w.call({"winfo", "height", tip}));
            EXPECT_GE(x, 0);
            EXPECT_GE(y, 0);
            EXPECT_LE(x + tw, screenW);
            EXPECT_LE(y + th, screenH);
            const int wx = std::stoi(w.call({"winfo", "rootx", p}));
            const int wy = std::stoi(w.call({"winfo", "rooty", p}));
            const int ww = std::stoi(w.call({"winfo", "width", p}));
            const int wh = std::stoi(w.call({"winfo", "height", p}));
            const int offset = static_cast<int>(std::lround(25 * w.scale()));
            if (x != wx + offset || y != wy + offset) {
                const bool apart = x + tw <= wx || x >= wx + ww || y + th <= wy || y >= wy + wh;
                EXPECT_TRUE(apart) << x << "," << y << " " << tw << "x" << th;
            }
            w.tipLeave(s.name);
            ++shown;
        }
    }
    EXPECT_GT(shown, 20);
}

TEST(TkTips, EveryTooltipLiesWhollyOnTheScreen) {
    TkHarness h;
    StartedApp started(h);
    // 邮件合并加照片 at the right end of the buttons has the widest tip.
    expectTipsOnTheScreen(h);
}

// --- the layout at the desktop's scale, each on an X display of its own ---

// Runs this program's tests named by `filter` on an Xvfb display of its own
// (screen "WxH", resolution in dots per inch) with the scale they are to
// find and further environment; gives their exit status.
int onOwnDisplay(const std::string& screen, int dpi, int scale, const std::string& env,
                 const std::string& filter) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string res = std::to_string(dpi);
        const std::string geometry = screen + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-dpi",
               res.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    int status = -1;
    if (!number.empty()) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string command = "DISPLAY=:" + number + " TV_OWN_DISPLAY_SCALE=" +
                                    std::to_string(scale) + " " + env + " '" + self +
                                    "' --gtest_filter='" + filter + "'";
        status = std::system(command.c_str());
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}

// The scale the tests on a display of their own are to find, 0 when they
// run on the shared one.
int ownDisplayScale() {
    const char* scale = std::getenv("TV_OWN_DISPLAY_SCALE");
    return scale ? std::atoi(scale) : 0;
}

TEST(TkScale, LayoutFollowsTheDesktopsResolution) {
    struct Case {
        const char* screen;
        int dpi;
        const char* env;
        int scale;
    };
    const Case cases[] = {
        {"1280x800", 96, "GDK_SCALE= ", 1},
        {"3200x1800", 192, "GDK_SCALE= ", 2},
        {"3200x1800", 96, "GDK_SCALE=2", 2},  // the desktop's own scale wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi " + c.env);
        EXPECT_EQ(onOwnDisplay(c.screen, c.dpi, c.scale, c.env, "TkOwnDisplay.*"), 0);
    }
}

TEST(TkOwnDisplay, EveryPlaceSizeAndFontIsScaled) {
    const int s = ownDisplayScale();
    if (!s) GTEST_SKIP() << "run by TkScale on a display of its own";
    TkHarness h;
    StartedApp started(h);
    tk::TkWindow& w = h.window;
    auto num = [&](const std::vector<std::string>& words) { return std::stoi(w.call(words)); };
    w.call({"update"});
    EXPECT_EQ(w.scale(), s);
    const int screenW = num({"winfo", "screenwidth", "."});
    const int screenH = num({"winfo", "screenheight", "."});
    // 800 x 420 at 96 dpi, 1600 x 840 at 192, where the formula puts it.
    EXPECT_EQ(num({"winfo", "width", "."}), 800 * s);
    EXPECT_EQ(num({"winfo", "height", "."}), 420 * s);
    EXPECT_EQ(num({"winfo", "rootx", "."}), (screenW - 800 * s) / 2);
    EXPECT_EQ(num({"winfo", "rooty", "."}), std::max(0, (screenH - 700 * s) / 2));
    // The port speaks in the layout's pixels.
    EXPECT_EQ(w.geometry().width, 800);
    for (const WidgetSpec& widget : mainWindowWidgets()) {
        if (!widget.place || !widget.parent.empty()) continue;
        SCOPED_TRACE(widget.name);
        const std::string p = w.pathOf(widget.name);
        EXPECT_EQ(num({"winfo", "x", p}), widget.place->x * s);
        EXPECT_EQ(num({"winfo", "y", p}), widget.place->y * s);
        EXPECT_EQ(num({"winfo", "width", p}), widget.place->width * s);
        EXPECT_EQ(num({"winfo", "height", p}), widget.place->height * s);
        EXPECT_EQ(w.placement(widget.name), widget.place);
    }
    // Fonts: the 9-point interface font is 12 pixels at 96 dpi.
    EXPECT_EQ(w.call({"font", "configure", "TkDefaultFont", "-size"}), std::to_string(-12 * s));
    const std::string list = w.pathOf("Listbox_display1");
    EXPECT_EQ(w.call({"lindex", w.call({list, "cget", "-font"}), "1"}), std::to_string(-15 * s));
    // The other layouts.
    h.press("Button_tool0");
    w.call({"update"});
    EXPECT_EQ(num({"winfo", "height", "."}), 695 * s);
    EXPECT_EQ(num({"winfo", "height", w.pathOf("frame_b")}), 280 * s);
    h.press("Button_movetorightorbottom");
    w.call({"update"});
    EXPECT_EQ(num({"winfo", "width", "."}), std::min(1600 * s, screenW));
    EXPECT_EQ(num({"winfo", "height", "."}), 420 * s);
    EXPECT_GE(num({"winfo", "rootx", "."}), 0);
    h.press("Button_tool0");
    w.call({"update"});
    expectTipsOnTheScreen(h);
    // The program's own input dialog: its padding is scaled with the rest.
    w.call({"eval", R"(
        set ::pad {}
        proc ::padProbe {} {
            foreach d [winfo children .] {
                if {[winfo exists $d.bottom.submit]} {
                    set ::pad [list [dict get [grid info $d.bottom.submit] -padx] \
                                    [dict get [pack info $d.middle] -padx]]
                    $d.bottom.cancel invoke
                    return
                }
            }
            after 20 ::padProbe
        }
        after 20 ::padProbe)"});
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        w.inputDialog({"提示", {{"1.", "a", false}}, 5});
        answered = true;
    });
    w.pumpUntil([&] { return answered.load(); });
    asker.join();
    EXPECT_EQ(w.call({"set", "::pad"}), std::to_string(10 * s) + " " + std::to_string(10 * s));
}

// --- the program started with workbooks ---

TEST(TkStart, WorkbooksNamedOnTheCommandLineAreOpened) {
    const fs::path program = fs::path(TV_BINARY_DIR) / "src/app/tk/tallyvine";
    ASSERT_TRUE(fs::exists(program)) << program;
    const std::string book = appData("three_rows.xlsx");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), book.c_str(), book.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Its console: the start line, then each table read, as after two drops.
    std::string console;
    char buf[512];
    ssize_t n;
    while (console.find("File2 changed") == std::string::npos &&
           (n = read(out[0], buf, sizeof buf)) > 0)
        console.append(buf, static_cast<size_t>(n));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    EXPECT_EQ(console, "程序已运行……\nFile1 changed\nFile2 changed\n");
}

}  // namespace
}  // namespace tv::test
