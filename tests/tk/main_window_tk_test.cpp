// The real Tk window under Xvfb: places read back from Tk, tooltips, fonts,
// dialogs, requests from a worker thread, and hostile file names.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/start_app.h"
#include "app/main_window.h"
#include "common/window_contract.h"
#include "sources/TwoDatainListBox.h"
#include "platform/files/file_system.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

class TkApp : public ::testing::Test {
  protected:
    void SetUp() override {
        startApp(h, app, pairs, clock, console);
        clock += 1;
        update();
        // The pointer rests on the status bar, which has no tooltip.
        tcl({"event", "generate", ".", "<Motion>", "-warp", "1", "-x", "100", "-y", "405"});
        update();
    }
    void TearDown() override {
        pairs.reset();
        app.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string tcl(const std::vector<std::string>& words) { return h.window.call(words); }
    int winfo(const std::string& what, const std::string& path) {
        return std::stoi(tcl({"winfo", what, path}));
    }
    void update() { tcl({"update"}); }
    bool onWindows() { return tcl({"tk", "windowingsystem"}) == "win32"; }
    // Where the window stands: on X without a window manager, the window
    // itself; on Windows, which frames every window, its frame as the system
    // reports it.
    int frameX() { return frame().first; }
    int frameY() { return frame().second; }
    std::pair<int, int> frame() {
        if (!onWindows()) return {winfo("rootx", "."), winfo("rooty", ".")};
        int x = 0, y = 0;
        const std::string g = tcl({"wm", "geometry", "."});  // WxH+X+Y
        EXPECT_EQ(std::sscanf(g.c_str(), "%*dx%*d%d%d", &x, &y), 2) << g;
        return {x, y};
    }
    std::string path(const std::string& widget) { return h.window.pathOf(widget); }
    void enter(const std::string& widget) {
        tcl({"event", "generate", path(widget), "<Enter>"});
        update();
    }
    void leave(const std::string& widget) {
        tcl({"event", "generate", path(widget), "<Leave>"});
        update();
    }
    bool tipOpen(const std::string& widget) {
        return tcl({"winfo", "exists", path(widget) + ".tip"}) == "1";
    }
    fs::path tempDir() {
        if (dir_.empty()) {
            dir_ = platform::makeTempFolder("tv-tk-");
        }
        return dir_;
    }

    TkHarness h;
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    std::vector<std::string> console;

  private:
    fs::path dir_;
};

TEST_F(TkApp, WindowStandsWhereTheFormulaPutsItOnTheScreen) {
    // Xvfb screen 1280 x 800: the edges are applied as given. With no window
    // manager on X the window's own edges stand there; Windows puts its frame
    // there, and the window's inside is as large as asked.
    EXPECT_EQ(frameX(), 240);
    EXPECT_EQ(frameY(), 50);
    EXPECT_EQ(winfo("width", "."), 800);
    EXPECT_EQ(winfo("height", "."), 420);
    h.press("Button_tool0");
    h.press("Button_movetorightorbottom");
    update();
    // A screen narrower than 1600: the window stands at its left edge and fits it.
    EXPECT_EQ(frameX(), 0);
    EXPECT_EQ(winfo("width", "."), 1280);
    EXPECT_EQ(tcl({"wm", "resizable", "."}), "0 0");
}

TEST_F(TkApp, EveryPlacedWidgetHasItsPlaceOnTheScreen) {
    h.press("Button_tool0");  // panel below: frame_b and its widgets are mapped
    update();
    const LayoutTable& below = layoutTable(Layout::PanelBelow);
    // Inside the label frame, places count from its inner edge (below its caption).
    const std::string inner = path("Editbox_fileurl2");
    const int dx = winfo("x", inner) - 10, dy = winfo("y", inner) - 5;
    EXPECT_GT(dy, dx);
    for (const WidgetSpec& s : mainWindowWidgets()) {
        std::optional<Rect> r = h.window.placement(s.name);
        if (!r) continue;
        SCOPED_TRACE(s.name);
        const bool inPanel = s.parent == "frame_b";
        EXPECT_EQ(winfo("x", path(s.name)), r->x + (inPanel ? dx : 0));
        EXPECT_EQ(winfo("y", path(s.name)), r->y + (inPanel ? dy : 0));
        EXPECT_EQ(winfo("width", path(s.name)), r->width);
        EXPECT_EQ(winfo("height", path(s.name)), r->height);
        bool layoutPlaced = std::any_of(below.places.begin(), below.places.end(),
                                        [&](const LayoutPlace& p) { return p.widget == s.name; });
        if (!layoutPlaced && s.place) {
            EXPECT_EQ(*r, *s.place);
        }
    }
}

// The window moved onto a monitor of another scale (Windows tells the
// window's frame; there is no such message on X, where the program's handler
// is called as the message calls it): every place, size and font drawn again
// at one and a half times, the window where the system put it, the port still
// speaking in layout pixels; and back, exactly as before.
TEST_F(TkApp, AMonitorOfAnotherScaleDrawsTheWindowAgainAtIt) {
    struct Drawn {
        std::map<std::string, std::array<int, 4>> places;  // place info, screen pixels
        std::array<int, 6> sizes;  // window width, height, fonts, wrap, scroll bar
        std::string arrow;  // the theme's, where it sizes one
        bool operator==(const Drawn&) const = default;
    };
    auto number = [&](const std::string& v) { return static_cast<int>(std::lround(std::stod(v))); };
    auto drawn = [&] {
        Drawn d;
        for (const WidgetSpec& s : mainWindowWidgets()) {
            const std::string info = tcl({"place", "info", path(s.name)});
            if (info.empty()) continue;
            auto get = [&](const char* key) { return number(tcl({"dict", "get", info, key})); };
            d.places[s.name] = {get("-x"), get("-y"), get("-width"), get("-height")};
        }
        d.sizes = {winfo("width", "."), winfo("height", "."),
                   number(tcl({"font", "configure", "TkDefaultFont", "-size"})),
                   number(tcl({"lindex", tcl({path("Listbox_display1"), "cget", "-font"}), "1"})),
                   number(tcl({path("Lable_Groupoffieldname"), "cget", "-wraplength"})),
                   number(tcl({path("Listbox_display1") + ".scroll", "cget", "-width"}))};
        d.arrow = tcl({"ttk::style", "lookup", "TCombobox", "-arrowsize"});
        return d;
    };
    auto moveTo = [&](int dpi, int left, int top) {
#ifdef _WIN32
        // The frame takes the message once the window has been on the screen.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        h.window.pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
        HWND frameWindow = reinterpret_cast<HWND>(std::strtoull(tcl({"wm", "frame", "."}).c_str(), nullptr, 0));
        RECT suggested{left, top, left + 800, top + 420};
        SendMessageW(frameWindow, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
#else
        h.window.rescale(dpi, left, top);
#endif
        update();
    };
    update();
    const Drawn before = drawn();
    ASSERT_GT(before.places.size(), 30u);
    ASSERT_EQ(h.window.scale(), 1.0);

    moveTo(144, 100, 30);
    EXPECT_EQ(h.window.scale(), 1.5);
    const Drawn larger = drawn();
    auto times = [](int v) { return static_cast<int>(std::lround(v * 1.5)); };
    ASSERT_EQ(larger.places.size(), before.places.size());
    for (const auto& [name, r] : before.places) {
        SCOPED_TRACE(name);
        EXPECT_EQ(larger.places.at(name), (std::array<int, 4>{times(r[0]), times(r[1]), times(r[2]), times(r[3])}));
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(larger.sizes[i], times(before.sizes[i])) << i;
    // Scroll bars as a start at that scale draws them: 11 layout pixels
    // (at scale 1 the system's own width).
    EXPECT_EQ(larger.sizes[5], times(11));
    EXPECT_EQ(larger.arrow, before.arrow.empty() ? "" : std::to_string(times(number(before.arrow))));
    EXPECT_EQ(frame(), std::make_pair(100, 30));
    EXPECT_EQ(h.window.geometry().width, 800);
    for (const WidgetSpec& s : mainWindowWidgets())
        if (s.name == "Button_tool0") EXPECT_EQ(h.window.placement(s.name), s.place);

    moveTo(96, 240, 50);
    EXPECT_EQ(h.window.scale(), 1.0);
    EXPECT_TRUE(drawn() == before);
    EXPECT_EQ(frame(), std::make_pair(240, 50));
}

TEST_F(TkApp, WidgetsCarryTheirSettings) {
    EXPECT_EQ(tcl({"::test::family", tcl({path("Listbox_display1"), "cget", "-font"})}), kFixedFace);
    EXPECT_EQ(tcl({path("Listbox_display1"), "cget", "-selectmode"}), "multiple");
    EXPECT_EQ(tcl({path("Listbox_display1"), "cget", "-activestyle"}), "dotbox");
    EXPECT_EQ(tcl({path("Listbox_display1"), "cget", "-exportselection"}), "0");
    EXPECT_EQ(tcl({path("Listbox_display2"), "cget", "-selectmode"}), "single");
    EXPECT_EQ(tcl({path("Listbox_Groupoffieldname"), "cget", "-activestyle"}), "none");
    EXPECT_EQ(tcl({path("Listbox_Groupoffieldname") + ".scroll", "cget", "-orient"}), "horizontal");
    EXPECT_EQ(tcl({path("Listbox_display1") + ".scroll", "cget", "-orient"}), "vertical");
    EXPECT_EQ(tcl({path("Button_openfile1"), "cget", "-foreground"}), "blue");
    EXPECT_EQ(tcl({path("Editbox_fileurl1"), "cget", "-foreground"}), "#708090");
    EXPECT_EQ(tcl({path("Editbox_fileurl1"), "cget", "-wrap"}), "none");
    EXPECT_EQ(tcl({path("Combobox_sheet1"), "cget", "-state"}), "readonly");
    EXPECT_EQ(tcl({path("statusbar_bottom1"), "cget", "-relief"}), "sunken");
    EXPECT_EQ(tcl({path("statusbar_bottom1"), "cget", "-anchor"}), "w");
    EXPECT_EQ(tcl({path("Lable_Groupoffieldname"), "cget", "-wraplength"}), "200");
    for (int size : {16, 32, 48}) {
        std::string img = "::tv::icon" + std::to_string(size);
        EXPECT_EQ(tcl({"image", "width", img}), std::to_string(size));
    }
}

TEST_F(TkApp, TooltipOpensOnlyAfterTickingAnd25PixelsFromTheButton) {
    enter("Button_tool0");
    EXPECT_FALSE(tipOpen("Button_tool0"));
    leave("Button_tool0");
    h.press("Ckbutton_displaytip1");
    EXPECT_EQ(console.back(), "是否显示操作提示: True");
    enter("Button_tool0");
    ASSERT_TRUE(tipOpen("Button_tool0"));
    const std::string tip = path("Button_tool0") + ".tip";
    EXPECT_EQ(winfo("rootx", tip), winfo("rootx", path("Button_tool0")) + 25);
    EXPECT_EQ(winfo("rooty", tip), winfo("rooty", path("Button_tool0")) + 25);
    EXPECT_EQ(tcl({tip + ".text", "cget", "-text"}), "点此进入数据匹配界面");
    EXPECT_EQ(tcl({tip + ".text", "cget", "-background"}), "#ffffe0");
    EXPECT_EQ(tcl({"::test::family", tcl({tip + ".text", "cget", "-font"})}), kTipFace);
    EXPECT_EQ(tcl({"wm", "overrideredirect", tip}), "1");
    leave("Button_tool0");
    EXPECT_FALSE(tipOpen("Button_tool0"));
    // Unticking while the pointer rests on the check button leaves its tip open.
    enter("Ckbutton_displaytip1");
    ASSERT_TRUE(tipOpen("Ckbutton_displaytip1"));
    h.press("Ckbutton_displaytip1");
    EXPECT_TRUE(tipOpen("Ckbutton_displaytip1"));
    leave("Ckbutton_displaytip1");
    EXPECT_FALSE(tipOpen("Ckbutton_displaytip1"));
    enter("Ckbutton_displaytip1");
    EXPECT_FALSE(tipOpen("Ckbutton_displaytip1"));
}

TEST_F(TkApp, ListTipAnchorsAtTheFirstLineAndIsNotShownWhenItIsScrolledAway) {
    h.answer(appData("students.xlsx"));
    h.press("Button_openfile1");
    h.press("Ckbutton_displaytip1");
    update();
    const std::string lb = path("Listbox_display1");
    enter("Listbox_display1");
    ASSERT_TRUE(tipOpen("Listbox_display1"));
    int bx, by, bw, bh;
    ASSERT_EQ(std::sscanf(tcl({lb, "bbox", "0"}).c_str(), "%d %d %d %d", &bx, &by, &bw, &bh), 4);
    EXPECT_EQ(winfo("rootx", lb + ".tip"), winfo("rootx", lb) + bx + 25);
    EXPECT_EQ(winfo("rooty", lb + ".tip"), winfo("rooty", lb) + by + bh + 25);
    EXPECT_EQ(tcl({lb + ".tip.text", "cget", "-text"}),
              "当前工作表名称：学生名单\n表1行数:3行 列数:6列\n点击鼠标右键试试吧");
    leave("Listbox_display1");
    // Lines enough to overflow the list in any font, scrolled to the end.
    for (int i = 0; i < 30; ++i) tcl({lb, "insert", "end", "-"});
    tcl({lb, "yview", "moveto", "1.0"});
    update();
    ASSERT_EQ(tcl({lb, "bbox", "0"}), "") << "the lines must overflow the list";
    enter("Listbox_display1");
    EXPECT_FALSE(tipOpen("Listbox_display1"));
}

TEST_F(TkApp, MoveButtonTipFollowsTheLayout) {
    h.press("Button_tool0");
    h.press("Button_movetorightorbottom");
    h.press("Ckbutton_displaytip1");
    update();
    enter("Button_movetorightorbottom");
    ASSERT_TRUE(tipOpen("Button_movetorightorbottom"));
    EXPECT_EQ(tcl({path("Button_movetorightorbottom") + ".tip.text", "cget", "-text"}),
              "将表2界面移动到表1下方");
}

TEST_F(TkApp, MergeSheetsButtonRunsItsToolOnTheWorker) {
    // Its tool starts on the worker and, with no table 1, stops at the check.
    h.press("Button_tool11");
    h.window.pumpUntil([&] { return app->liveThreads() <= max_thread_num; });
    EXPECT_EQ(h.boxes(), (std::vector<ShownBox>{{"error", "错误", "请打开表1！"}}));
    EXPECT_EQ(console, (std::vector<std::string>{"开启新线程成功： 当前线程数: 1"}));
}

TEST_F(TkApp, HostileFileNameIsOpenedAndShownUnharmed) {
    // Tcl would run [set ::pwned 1] and substitute $x if the name were spliced into a script.
    const std::string name = "[set ::pwned 1] 学生$x名单{y.xlsx";
    const fs::path file = tempDir() / platform::fsPath(name);
    const std::string fileText = platform::pathText(file);
    fs::copy_file(appData("students.xlsx"), file);
    for (const char* how : {"dialog", "drop"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "dialog") {
            h.answer(fileText);
            h.press("Button_openfile1");
            clock += 1;
            EXPECT_EQ(tcl({"set", "::test::filetypes"}), "{Excel文件 {*.xlsx *.xls *.XLSX *.XLS {*.[xX][lL][sS][xX]} {*.[xX][lL][sS]}}}");
        } else {
            h.window.setEditText("Editbox_fileurl1", "");
            h.drop("Button_openfile1", {fileText});
        }
        EXPECT_EQ(h.window.editText("Editbox_fileurl1"), fileText);
        EXPECT_EQ(app->source_Filename1, fileText);
        EXPECT_EQ(h.window.listLines("Listbox_display1").size(), 6u);
        EXPECT_EQ(h.window.caption("statusbar_bottom3"), "已打开文件1,当前工作表名称：学生名单");
        EXPECT_EQ(tcl({"info", "exists", "::pwned"}), "0");
        EXPECT_EQ(tcl({"info", "exists", "x"}), "0");
    }
    // A read failure puts the name into a message text, also unharmed.
    const fs::path bad = tempDir() / platform::fsPath("[set ::pwned 2] 坏{.xlsx");
    fs::copy_file(appData("damaged.xlsx"), bad);
    h.drop("Listbox_display1", {platform::pathText(bad)});
    EXPECT_EQ(h.boxes().back(),
              (ShownBox{"error", "提示",
                        platform::pathText(bad) +
                            " 文件读取出错，程序将中止！\n原因：这是文本文件，不是Excel工作簿：请先在Excel中打开并另存为.xlsx"}));
    EXPECT_EQ(tcl({"info", "exists", "::pwned"}), "0");
}

TEST_F(TkApp, DroppedNameDecodedByteWiseIsRepaired) {
    if (onWindows()) GTEST_SKIP() << "tkdnd's names are read on X only; Windows hands over wide names";
    const fs::path file = tempDir() / "表.xlsx";
    fs::copy_file(appData("students.xlsx"), file);
    // What tkdnd hands over for a UTF-8 name: each byte one character.
    std::string garbled;
    for (unsigned char c : file.string()) {
        if (c < 0x80) {
            garbled += static_cast<char>(c);
        } else {
            garbled += static_cast<char>(0xC0 | (c >> 6));
            garbled += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    h.drop("Editbox_fileurl1", {garbled});
    EXPECT_EQ(h.window.editText("Editbox_fileurl1"), file.string());
    EXPECT_EQ(h.window.listLines("Listbox_display1").size(), 6u);
}

TEST_F(TkApp, DropTargetsAreRegisteredWithTkdnd) {
    if (onWindows()) GTEST_SKIP() << "on Windows the system's drop message is taken instead";
    for (const char* w : {"Editbox_fileurl1", "Listbox_display1", "Button_openfile1",
                          "Editbox_fileurl2", "Listbox_display2", "Button_openfile2"}) {
        EXPECT_NE(tcl({"bind", path(w), "<<Drop:DND_Files>>"}), "") << w;
    }
}

TEST_F(TkApp, RequestsOfAWorkerThreadRunOnTheGuiThread) {
    std::atomic<bool> done{false};
    std::string seen;
    bool threw = false;
    std::thread worker([&] {
        h.port().setCaption("statusbar_bottom3", "正在处理第1行");
        h.port().showInfo("提示", "已中止！");
        seen = h.port().caption("statusbar_bottom3");
        try {
            h.port().caption("no_such_widget");
        } catch (const tk::TclError&) {
            threw = true;
        }
        done = true;
    });
    h.window.pumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(seen, "正在处理第1行");
    EXPECT_TRUE(threw);
    EXPECT_EQ(h.boxes(), (std::vector<ShownBox>{{"info", "提示", "已中止！"}}));
}

// Tk's own message boxes, not the recorder: their buttons speak Chinese.
TEST(TkDialogs, MessageBoxButtonsAreLabelledInChinese) {
    TkHarness h(false);
    h.window.eval(R"tcl(
        proc ::test_press {} {
            set w .__tk__messagebox
            if {![winfo exists $w]} { after 50 ::test_press; return }
            set ::labels {}
            foreach b {ok yes no cancel} {
                if {[winfo exists $w.$b]} { lappend ::labels [$w.$b cget -text] }
            }
            foreach b {cancel no ok} {
                if {[winfo exists $w.$b]} { $w.$b invoke; return }
            }
        }
    )tcl");
    auto labels = [&] { return h.window.call({"set", "::labels"}); };
    h.window.eval("after 50 ::test_press");
    h.port().showError("错误", "文件找不到");
    EXPECT_EQ(labels(), "确定");
    h.window.eval("after 50 ::test_press");
    EXPECT_FALSE(h.port().askYesNo("请确认", "是否中止正在运行的任务？（Y/N）"));
    EXPECT_EQ(labels(), "是(Y) 否(N)");
    h.window.eval("after 50 ::test_press");
    EXPECT_EQ(h.port().askYesNoCancel("请选择", "是否备份？（Y/N）"), Answer::Cancel);
    EXPECT_EQ(labels(), "是(Y) 否(N) 取消");
}

}  // namespace
}  // namespace tv::test

namespace tv::test {
namespace {

TEST(TkMenus, RightButtonPopsUpTheNewestFieldMenuOnlyAfterARead) {
    TkHarness h;
    PyWinDesign app(
        h.port(), [] { return 0.0; }, [](const std::string&) {});
    TwoDatainListBox pairs(app, 10);
    app.Twodatainlistbox = &pairs;
    h.connect(app);
    const std::string lb = h.window.pathOf("Listbox_display1");
    EXPECT_EQ(h.window.call({"bind", lb, "<Button-3>"}), "");
    h.window.setEditText("Editbox_fileurl1", appData("students.xlsx"));
    app.readinitXls1(appData("students.xlsx"));
    EXPECT_EQ(h.window.call({"bind", lb, "<Button-3>"}), "tk_popup .menu_listbox_display1 %X %Y");
    EXPECT_EQ(h.window.call({".menu_listbox_display1", "cget", "-tearoff"}), "0");
    EXPECT_EQ(h.window.call({"bind", h.window.pathOf("Listbox_Groupoffieldname"), "<Button-3>"}),
              "tk_popup .menu_listbox_Groupoffieldname %X %Y");
    // A right click leaves the selection of the preview as it is. (On Windows
    // the menu is the system's own, which keeps the thread until a user
    // dismisses it: there the click is not made.)
    if (h.window.call({"tk", "windowingsystem"}) == "win32") return;
    h.window.call({lb, "selection", "set", "2"});
    h.window.call({"update"});
    h.window.call({"event", "generate", lb, "<ButtonPress-3>", "-x", "5", "-y", "5"});
    h.window.call({"tk::MenuUnpost", ".menu_listbox_display1"});
    EXPECT_EQ(h.window.listSelection("Listbox_display1"), std::vector<int>{2});
}

}  // namespace
}  // namespace tv::test
