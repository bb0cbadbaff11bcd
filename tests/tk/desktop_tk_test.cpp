// The real Tk window as the desktop and the user meet it, under Xvfb: the
// window's class and process id read back by xprop, the desktop entry that
// names the same class, every text of the main window measured against its
// widget, the blue captions under the pointer (drawn pixels read back by
// xwd), and the plain letter keys in Tk's own question boxes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main_window.h"
#include "common/start_app.h"
#include "common/window_contract.h"
#include "sources/TwoDatainListBox.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// The standard output of a shell command of the test's own making.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// What xprop reads from the window that carries the main window's
// properties: Tk's wrapper, the parent of "." as xwininfo finds it.
std::string windowProperties(tk::TkWindow& w) {
    const std::string tree = run("xwininfo -tree -id " + w.call({"winfo", "id", "."}));
    const std::string key = "Parent window id: ";
    const size_t at = tree.find(key);
    if (at == std::string::npos) return "no parent: " + tree;
    const std::string id = tree.substr(at + key.size(), tree.find_first_of(" \n", at + key.size()) -
                                                           at - key.size());
    return run("xprop -id " + id + " WM_CLASS _NET_WM_PID WM_CLIENT_MACHINE 2>&1");
}

// The application started on a harness's window, as the program starts it.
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

TEST(TkDesktop, MainWindowCarriesClassAndProcessIdBeforeItIsShown) {
    TkHarness h;
    // Before the widgets exist the window is withdrawn, yet its properties
    // are already set: a desktop reads them when the window first appears.
    EXPECT_EQ(h.window.call({"wm", "state", "."}), "withdrawn");
    EXPECT_EQ(h.window.call({"winfo", "class", "."}), "Tallyvine");
    // The instance name is Tk's name of the application: "tallyvine", or
    // "tallyvine #2" while another one runs on the same display.
    const std::string name = h.window.call({"tk", "appname"});
    EXPECT_TRUE(name == "tallyvine" || name.rfind("tallyvine #", 0) == 0) << name;
    const std::string expected = "WM_CLASS(STRING) = \"" + name + "\", \"Tallyvine\"\n"
                                 "_NET_WM_PID(CARDINAL) = " +
                                 std::to_string(getpid()) +
                                 "\n"
                                 "WM_CLIENT_MACHINE(STRING) = \"" +
                                 hostName() + "\"\n";
    EXPECT_EQ(windowProperties(h.window), expected);
    StartedApp started(h);
    h.window.call({"update"});
    EXPECT_EQ(h.window.call({"wm", "state", "."}), "normal");
    EXPECT_EQ(h.window.call({"winfo", "viewable", "."}), "1");
    EXPECT_EQ(windowProperties(h.window), expected);
}

TEST(TkDesktop, DesktopEntryNamesTheWindowClass) {
    const fs::path program = fs::path(TV_BINARY_DIR) / "src/app/tk/tallyvine";
    ASSERT_TRUE(fs::exists(program)) << program;
    std::string t = (fs::temp_directory_path() / "tv-desktop-XXXXXX").string();
    const fs::path home = mkdtemp(t.data());
    const std::string script =
        fs::path(TV_TEST_DATA).parent_path().parent_path() / "scripts/install-desktop.sh";
    const std::string out = run("XDG_DATA_HOME='" + home.string() + "' '" + script + "' '" +
                                program.string() + "' 2>&1");
    std::ifstream in(home / "applications/tallyvine.desktop");
    std::stringstream entry;
    entry << in.rdbuf();
    fs::remove_all(home);
    ASSERT_FALSE(entry.str().empty()) << out;
    TkHarness h;
    const std::string line = "\nStartupWMClass=" + h.window.call({"winfo", "class", "."}) + "\n";
    EXPECT_NE(entry.str().find(line), std::string::npos) << entry.str();
    // The files the file manager hands over, and the workbook types opened.
    EXPECT_NE(entry.str().find("\nExec=\"" + program.string() + "\" %F\n"), std::string::npos)
        << entry.str();
    EXPECT_NE(entry.str().find("\nMimeType=application/vnd.openxmlformats-officedocument."
                               "spreadsheetml.sheet;application/vnd.ms-excel;\n"),
              std::string::npos)
        << entry.str();
}

class TkLook : public ::testing::Test {
  protected:
    void SetUp() override {
        started.clock += 1;
        update();
    }
    std::string tcl(const std::vector<std::string>& words) { return h.window.call(words); }
    int num(const std::vector<std::string>& words) { return std::stoi(tcl(words)); }
    int pixels(const std::string& path, const std::string& option) {
        return num({"winfo", "pixels", path, tcl({path, "cget", option})});
    }
    int measure(const std::string& font, const std::string& text) {
        return num({"font", "measure", font, text});
    }
    void update() { tcl({"update"}); }
    std::string path(const std::string& widget) { return h.window.pathOf(widget); }

    // Every text of every mapped widget of the main window against the room
    // its widget gives it; one line per text that does not fit.
    std::vector<std::string> cutTexts() {
        std::vector<std::string> cut;
        auto check = [&](const std::string& widget, const std::string& text, int need, int room) {
            if (need > room)
                cut.push_back(widget + " \"" + text + "\": needs " + std::to_string(need) +
                              " px, has " + std::to_string(room));
        };
        for (const WidgetSpec& s : mainWindowWidgets()) {
            const std::string p = path(s.name);
            if (tcl({"winfo", "ismapped", p}) != "1") continue;
            const int width = num({"winfo", "width", p}), height = num({"winfo", "height", p});
            switch (s.kind) {
                case WidgetKind::Button:
                case WidgetKind::CheckButton:
                case WidgetKind::Label: {
                    // The requested size less the optional padding: the text
                    // (wrapped where the widget wraps), an indicator, borders.
                    const std::string text = tcl({p, "cget", "-text"});
                    const int edge = pixels(p, "-borderwidth") + pixels(p, "-highlightthickness");
                    check(s.name, text, num({"winfo", "reqwidth", p}) - 2 * pixels(p, "-padx"),
                          width);
                    check(s.name, text, num({"winfo", "reqheight", p}) - 2 * pixels(p, "-pady"),
                          height);
                    if (pixels(p, "-wraplength") == 0)
                        check(s.name, text, measure(tcl({p, "cget", "-font"}), text),
                              width - 2 * edge);
                    break;
                }
                case WidgetKind::LabelFrame: {
                    const std::string text = tcl({p, "cget", "-text"});
                    check(s.name, text, measure(tcl({p, "cget", "-font"}), text),
                          width - 2 * pixels(p, "-borderwidth"));
                    break;
                }
                case WidgetKind::Combobox: {
                    // The text area: the columns that are neither border,
                    // padding nor arrow.
                    int area = 0;
                    for (int x = 0; x < width; ++x)
                        if (tcl({p, "identify", "element", std::to_string(x),
                                 std::to_string(height / 2)}) == "textarea")
                            ++area;
                    const std::string text = tcl({p, "get"});
                    check(s.name, text, measure(tcl({p, "cget", "-font"}), text), area);
                    if (tcl({p, "xview"}) != "0.0 1.0") check(s.name, text, 1, 0);
                    break;
                }
                case WidgetKind::TextBox: {
                    const std::string text = tcl({p, "get", "1.0", "end-1c"});
                    if (tcl({p, "xview"}) != "0.0 1.0") check(s.name, text, 1, 0);
                    const int edge = pixels(p, "-borderwidth") +
                                     pixels(p, "-highlightthickness") + pixels(p, "-pady");
                    check(s.name, text,
                          num({"font", "metrics", tcl({p, "cget", "-font"}), "-linespace"}) +
                              2 * edge,
                          height);
                    break;
                }
                case WidgetKind::ListBox: {
                    int room = width - 2 * (pixels(p, "-borderwidth") +
                                            pixels(p, "-highlightthickness"));
                    const std::string bar = p + ".scroll";
                    if (tcl({"winfo", "exists", bar}) == "1" &&
                        tcl({bar, "cget", "-orient"}) == "vertical")
                        room -= num({"winfo", "width", bar});
                    const std::string font = tcl({p, "cget", "-font"});
                    for (const auto& line : h.window.listLines(s.name))
                        check(s.name, line, measure(font, line), room);
                    break;
                }
            }
        }
        return cut;
    }

    TkHarness h;
    StartedApp started{h};
};

TEST_F(TkLook, InterfaceFontIsWindowsNinePointFontAtItsPixelSize) {
    // 9 points at 96 dots per inch: 12 pixels, a wide character as wide.
    for (const char* font : {"TkDefaultFont", "TkTextFont", "TkCaptionFont", "TkMenuFont"}) {
        SCOPED_TRACE(font);
        EXPECT_EQ(tcl({"font", "actual", font, "-family"}), "Noto Sans CJK SC");
        EXPECT_EQ(measure(font, "默"), 12);
        EXPECT_EQ(tcl({"font", "actual", font, "-weight"}), "normal");
    }
    // The fonts the window names, also at their pixel sizes: 宋体 11 in the lists.
    EXPECT_EQ(measure(tcl({path("Listbox_display1"), "cget", "-font"}), "默"), 15);
    EXPECT_EQ(measure(tcl({path("Button_openfile1"), "cget", "-font"}), "默认"), 24);
}

TEST_F(TkLook, EveryTextFitsItsWidgetInEveryLayout) {
    struct Step {
        const char* layout;
        const char* press;
    } steps[] = {{"panel hidden", nullptr},
                 {"panel below", "Button_tool0"},
                 {"panel right", "Button_movetorightorbottom"},
                 {"panel below again", "Button_movetorightorbottom"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.layout);
        if (step.press) h.press(step.press);
        update();
        EXPECT_EQ(cutTexts(), std::vector<std::string>{});
    }
    // The texts that were cut before: the second match field's first entry
    // in its 135 pixels, both tables.
    for (const char* w : {"Combobox1_2", "Combobox2_2"}) {
        EXPECT_EQ(h.window.comboText(w), "默认:不选第二匹配字段");
        EXPECT_EQ(h.window.placement(w)->width, 135);
    }
}

TEST_F(TkLook, TextsStillFitOnceWorkbooksAreOpen) {
    h.press("Button_tool0");
    h.answer(appData("students.xlsx"));
    h.press("Button_openfile1");
    started.clock += 1;
    h.answer(appData("students.xlsx"));
    h.press("Button_openfile2");
    update();
    // The field-row drop-downs narrowed to 50 pixels show their row.
    for (const char* w : {"Combobox_rowNumofsheet1FD", "Combobox_rowNumofsheet2FD"}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(num({"winfo", "width", path(w)}), 50);
        EXPECT_EQ(h.window.comboText(w), "1");
        EXPECT_EQ(tcl({path(w), "xview"}), "0.0 1.0");
    }
    for (const char* w : {"Combobox1_2", "Combobox2_2", "Combobox_sheet1", "Combobox1_1"}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(tcl({path(w), "xview"}), "0.0 1.0") << h.window.comboText(w);
    }
}

TEST_F(TkLook, DropDownListShowsTheFirstEntryWholeBesideItsScrollBar) {
    h.press("Button_tool0");
    update();
    std::vector<std::string> values{"默认:不选第二匹配字段"};
    for (int i = 1; i <= 15; ++i) values.push_back("字段" + std::to_string(i));
    h.window.setComboValues("Combobox1_2", values);
    const std::string cb = path("Combobox1_2");
    tcl({"ttk::combobox::Post", cb});
    update();
    const std::string pd = tcl({"ttk::combobox::PopdownWindow", cb});
    const std::string lb = pd + ".f.l";
    EXPECT_EQ(tcl({"winfo", "ismapped", pd + ".f.sb"}), "1") << "16 entries need the scroll bar";
    const int room = num({"winfo", "width", lb}) -
                     2 * (pixels(lb, "-borderwidth") + pixels(lb, "-highlightthickness"));
    EXPECT_LE(measure(tcl({lb, "cget", "-font"}), values[0]), room);
    EXPECT_EQ(tcl({lb, "cget", "-font"}), tcl({cb, "cget", "-font"}));
    tcl({"ttk::combobox::Unpost", cb});
}

// The pixels of a widget as the X server holds them: r g b per pixel.
std::vector<std::array<int, 3>> windowPixels(tk::TkWindow& w, const std::string& path) {
    const std::string id = w.call({"winfo", "id", path});
    std::istringstream text(run("xwd -silent -id " + id + " | convert xwd:- -depth 8 txt:-"));
    std::vector<std::array<int, 3>> out;
    for (std::string line; std::getline(text, line);) {
        // "x,y: (r,g,b)  #RRGGBB  srgb(...)"
        std::array<int, 3> c;
        size_t open = line.find(": (");
        if (open == std::string::npos) continue;
        if (std::sscanf(line.c_str() + open, ": (%d,%d,%d", &c[0], &c[1], &c[2]) == 3)
            out.push_back(c);
    }
    return out;
}

TEST_F(TkLook, BlueCaptionsStayBlueUnderThePointer) {
    h.press("Button_tool0");
    update();
    int checked = 0;
    for (const WidgetSpec& s : mainWindowWidgets()) {
        if (s.foreground.empty() || s.kind != WidgetKind::Button) continue;
        SCOPED_TRACE(s.name);
        const std::string p = path(s.name);
        tcl({"event", "generate", p, "<Enter>"});
        update();
        ASSERT_EQ(tcl({p, "cget", "-state"}), "active");
        EXPECT_EQ(tcl({"winfo", "rgb", p, tcl({p, "cget", "-activeforeground"})}),
                  tcl({"winfo", "rgb", p, s.foreground}));
        // The caption as drawn: blue, and nothing of it black.
        int blue = 0, dark = 0;
        for (const auto& c : windowPixels(h.window, p)) {
            if (c[2] > c[0] + 100 && c[2] > c[1] + 100) ++blue;
            if (c[0] < 80 && c[1] < 80 && c[2] < 80) ++dark;
        }
        EXPECT_GT(blue, 20);
        EXPECT_EQ(dark, 0);
        tcl({"event", "generate", p, "<Leave>"});
        update();
        ++checked;
    }
    EXPECT_EQ(checked, 2);  // 打开表1 and 打开表2
}

// Tk's own question boxes, answered by keys sent to the button that holds
// the keyboard focus, as a user at the keyboard would.
const char* const kKeyScript = R"tcl(
proc ::test_keys {keys} {
    set w .__tk__messagebox
    if {![winfo exists $w] || ![winfo ismapped $w] || [grab current] ne $w} {
        after 20 [list ::test_keys $keys]
        return
    }
    set labels {}
    foreach b {yes no cancel} {
        if {[winfo exists $w.$b]} { lappend labels [$w.$b cget -text] [$w.$b cget -underline] }
    }
    set ::seen [list [wm title $w] [$w.msg cget -text] [$w.bitmap cget -image] \
        [wm transient $w] $labels]
    # The keys go to the window that has the keyboard focus: the box's
    # default button. The box gives it the focus once the button is on the
    # screen, which on a busy machine may come a moment after the box itself;
    # forcing the focus before that would take it from the button for good.
    set target [focus -lastfor $w]
    if {[winfo class $target] ni {Button TButton} || ![winfo ismapped $target]} {
        after 20 [list ::test_keys $keys]
        return
    }
    if {[focus -displayof $w] ne $target} {
        focus -force $target
        after 20 [list ::test_keys $keys]
        return
    }
    foreach {keysym state} $keys {
        event generate $target <KeyPress> -keysym $keysym -state $state
    }
    # The box answers once this script is done; if it is still there a
    # moment later, no key answered it: Escape closes it then.
    after 100 [list ::test_close $w [winfo id $w]]
}
proc ::test_close {w id} {
    if {[winfo exists $w] && [winfo id $w] eq $id} {
        lappend ::seen open
        event generate [focus -lastfor $w] <KeyPress> -keysym Escape
    }
}
)tcl";

TEST(TkQuestions, PlainLettersAnswerEveryQuestionBox) {
    // Shift 1, Control 4, Alt (Mod1) 8.
    struct Case {
        const char* name;
        bool cancel;     // yes/no/cancel, else yes/no
        const char* keys;  // keysym state ...
        Answer answer;
        bool leftOpen;   // no key answered; Escape closed the box
    } cases[] = {
        {"y", false, "y 0", Answer::Yes, false},
        {"Y with Shift", false, "Y 1", Answer::Yes, false},
        {"n", false, "n 0", Answer::No, false},
        {"N with Shift", false, "N 1", Answer::No, false},
        {"y, three-way", true, "y 0", Answer::Yes, false},
        {"n, three-way", true, "n 0", Answer::No, false},
        {"N with Shift, three-way", true, "N 1", Answer::No, false},
        {"Alt+n as before", false, "n 8", Answer::No, false},
        {"Return takes the default", true, "Return 0", Answer::Yes, false},
        {"Escape cancels", true, "Escape 0", Answer::Cancel, false},
        {"Control+y is no answer", true, "y 4", Answer::Cancel, true},
        {"other letters are no answer", false, "x 0 c 0", Answer::No, true},
    };
    TkHarness h(false);
    h.window.eval(kKeyScript);
    h.window.call({"update"});  // the main window on the screen, owning the boxes
    const std::string text = "是否继续？（Y/N）";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.window.call({"set", "::seen", ""});
        h.window.call({"after", "20", "::test_keys {" + std::string(c.keys) + "}"});
        Answer got;
        if (c.cancel)
            got = h.port().askYesNoCancel("请选择", text);
        else
            got = h.port().askYesNo("请确认", text) ? Answer::Yes : Answer::No;
        EXPECT_EQ(got, c.answer);
        const std::string seen = h.window.call({"set", "::seen"});
        // Title, text, icon, owner and labels as the box has them.
        EXPECT_EQ(h.window.call({"lindex", seen, "0"}), c.cancel ? "请选择" : "请确认");
        EXPECT_EQ(h.window.call({"lindex", seen, "1"}), text);
        EXPECT_EQ(h.window.call({"lindex", seen, "2"}), "::tk::icons::question");
        EXPECT_EQ(h.window.call({"lindex", seen, "3"}), ".");
        EXPECT_EQ(h.window.call({"lindex", seen, "4"}),
                  c.cancel ? "是(Y) 2 否(N) 2 取消 0" : "是(Y) 2 否(N) 2");
        EXPECT_EQ(h.window.call({"lindex", seen, "5"}), c.leftOpen ? "open" : "");
        EXPECT_EQ(h.window.call({"winfo", "exists", ".__tk__messagebox"}), "0");
    }
}

// A letter typed into the main window's text boxes is text, not an answer.
TEST(TkQuestions, LettersOutsideBoxesAreLeftToTheirWidgets) {
    TkHarness h;
    StartedApp started(h);
    h.window.setEditText("Editbox_fileurl1", "");
    const std::string p = h.window.pathOf("Editbox_fileurl1");
    h.window.call({"update"});
    h.window.call({"focus", "-force", p});
    for (const char* key : {"y", "n", "Y"})
        h.window.call({"event", "generate", p, "<KeyPress>", "-keysym", key, "-state",
                       std::string(key) == "Y" ? "1" : "0"});
    EXPECT_EQ(h.window.editText("Editbox_fileurl1"), "ynY");
    EXPECT_TRUE(h.boxes().empty());
}

}  // namespace
}  // namespace tv::test
