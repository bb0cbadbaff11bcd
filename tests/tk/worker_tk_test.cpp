// The worker with the real Tk window under Xvfb: its boxes, questions and
// input dialogs open on the GUI thread, owned by the main window, and give
// their answers back to the worker; the window keeps running its event loop
// while the worker works; the busy notice comes and goes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/start_app.h"
#include "app/busy_notice.h"
#include "app/input_dialog.h"
#include "common/environment.h"
#include "platform/process.h"
#include "sources/TwoDatainListBox.h"
#include "platform/files/file_system.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A user at the screen, in Tcl: every 20 ms looks for an open message box or
// input dialog, writes down what it sees in ::seen, and answers it with the
// next entry of ::replies.
const char* const kUserScript = R"tcl(
set ::seen {}
set ::replies {}
# Where a window stands: on X without a window manager the window itself; on
# Windows, which frames every window, its frame.
proc ::whereIs {w} {
    if {[tk windowingsystem] ne "win32"} { return [list [winfo rootx $w] [winfo rooty $w]] }
    regexp {([-+]-?\d+)([-+]-?\d+)$} [wm geometry $w] -> x y
    return [list [expr {$x}] [expr {$y}]]
}
proc ::user {} {
    set box .__tk__messagebox
    if {[winfo exists $box] && [winfo ismapped $box]} {
        set reply [lindex $::replies 0]
        set ::replies [lrange $::replies 1 end]
        lappend ::seen [list box [wm transient $box] [grab current] [wm title $box]]
        $box.$reply invoke
    }
    set fd .__tk_filedialog
    if {[winfo exists $fd] && [winfo ismapped $fd]} {
        set reply [lindex $::replies 0]
        set ::replies [lrange $::replies 1 end]
        upvar #0 ::tk::dialog::file::__tk_filedialog data
        update
        lappend ::seen [list save [wm transient $fd] [wm title $fd] $data(selectPath) \
            [$fd.contents.f2.ent get]]
        set ::listed {}
        for {set i 0} {$i < [$data(icons) index end]} {incr i} {
            lappend ::listed [$data(icons) get $i]
        }
        $fd.contents.f2.ent delete 0 end
        $fd.contents.f2.ent insert 0 $reply
        $fd.contents.f2.ok invoke
    }
    foreach d [winfo children .] {
        if {![string match .inputdialog* $d] || ![winfo exists $d] || ![winfo ismapped $d]} continue
        # Tk marks a window mapped at once, but learns its place, size and
        # window-manager state from the X server's events: wait for them.
        update
        set reply [lindex $::replies 0]
        set ::replies [lrange $::replies 1 end]
        set rows {}
        for {set i 0} {[winfo exists $d.middle.e$i]} {incr i} {
            array set g [grid info $d.middle.e$i]
            array set lg [grid info $d.middle.l$i]
            lappend rows [list [$d.middle.l$i cget -text] $lg(-row) $lg(-column) $lg(-sticky) \
                [font actual [$d.middle.l$i cget -font] -size] \
                [$d.middle.e$i get] [$d.middle.e$i cget -width] [$d.middle.e$i cget -show] \
                $g(-row) $g(-column) $g(-columnspan)]
        }
        set ::dialog [dict create \
            transient [wm transient $d] title [wm title $d] grab [grab current] \
            resizable [wm resizable $d] topmost [wm attributes $d -topmost] \
            background [$d cget -background] \
            prompt [$d.top.prompt cget -text] promptStyle [$d.top.prompt cget -style] \
            labelColour [ttk::style configure G.TLabel -foreground] \
            buttons [list [$d.bottom.submit cget -text] [$d.bottom.cancel cget -text]] \
            size [list [winfo width $d] [winfo height $d]] \
            request [list [winfo reqwidth $d] [winfo reqheight $d]] \
            place [::whereIs $d] \
            screen [list [winfo screenwidth $d] [winfo screenheight $d]] \
            rows $rows]
        switch -- [lindex $reply 0] {
            submit {
                foreach {i text} [lindex $reply 1] {
                    $d.middle.e$i delete 0 end
                    $d.middle.e$i insert 0 $text
                }
                $d.bottom.submit invoke
            }
            cancel { $d.bottom.cancel invoke }
            close { uplevel #0 [wm protocol $d WM_DELETE_WINDOW] }
        }
    }
    after 20 ::user
}
::user
)tcl";

// Fixture for running worker code against the real window. The test body is the GUI thread: it
// hands a closure to thread_it, then pumps the event loop until the worker has ended. The closures
// capture the test's locals by reference, so those may be read only after idle(), unless they are
// atomics.
class TkWorker : public ::testing::Test {
  protected:
    // The script goes in last because its final line starts ::user at once. From then on it
    // re-arms itself every 20 ms and answers whatever dialog is open.
    void SetUp() override {
        startApp(h, app, pairs, clock, console);
        h.window.eval(kUserScript);
    }
    // Order matters: the worker must have ended before app goes, because its closure uses app. The
    // pending after scripts are cancelled because ::user would otherwise keep re-arming itself in
    // an interpreter that outlives this step.
    void TearDown() override {
        idle();
        h.window.eval("foreach a [after info] { after cancel $a }");
        pairs.reset();
        app.reset();
    }
    std::string tcl(const std::vector<std::string>& words) { return h.window.call(words); }
    // The string is a Tcl list and each dialog takes one element from its front. A message box
    // needs the name of its button, a file dialog the file name to type, an input dialog a list
    // starting with submit, cancel or close.
    void replies(const std::string& list) { tcl({"set", "::replies", list}); }
    // ::dialog is set when the user script meets an input dialog and is overwritten by the next
    // one, so this describes the latest dialog, as it stood before its reply was typed in.
    std::string dialogFact(const std::string& key) {
        return tcl({"dict", "get", tcl({"set", "::dialog"}), key});
    }
    // Pumps instead of joining the thread: the worker's window requests are carried out by this
    // thread, so a plain blocking wait here would leave both sides waiting for each other.
    void idle() {
        h.window.pumpUntil([&] { return app->liveThreads() <= max_thread_num; });
    }

    // Declared first and therefore destroyed last, after the app and pairs that were started on
    // its window.
    TkHarness h{false};  // Tk's own dialogs, answered by the user script
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    // What the program prints, a line per entry; the newest is at the back.
    Lines console;
};

TEST_F(TkWorker, BoxesAndQuestionsOfTheWorkerAreOwnedByTheMainWindow) {
    replies("yes no ok ok");
    // Both start as the opposite of the expected answer, so a question that never ran cannot pass.
    bool first = false, second = true;
    app->thread_it([&] {
        first = app->mainWindow.askYesNo("请确认", "是否继续？（Y/N）");
        second = app->mainWindow.askYesNo("请确认", "是否继续？（Y/N）");
        app->mainWindow.showInfo("提示", "已中止！");
    });
    idle();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    // Each box stood over the main window and held the input grab.
    const Lines seen = {"box . .__tk__messagebox 请确认", "box . .__tk__messagebox 请确认",
                        "box . .__tk__messagebox 提示"};
    // Each entry of ::seen is a list of kind, owner, grab holder and title; join flattens it to
    // one line. Comparing the whole vector also catches a missing, extra or reordered box.
    Lines got;
    int n = std::stoi(tcl({"llength", tcl({"set", "::seen"})}));
    for (int i = 0; i < n; ++i)
        got.push_back(tcl({"join", tcl({"lindex", tcl({"set", "::seen"}), std::to_string(i)})}));
    EXPECT_EQ(got, seen);
}

// Every kind of request a worker makes reaches Tk (which answers only on its
// own thread) and gives the worker the window's answer.
TEST_F(TkWorker, EveryKindOfRequestOfTheWorkerIsCarriedOutOnTheGuiThread) {
    // Two replies: the input dialog gets x typed into its entry 0 and is submitted, then the
    // warning box is closed with ok.
    replies("{submit {0 x}} ok");
    // Filled by the worker alone and read after idle(), so it needs no lock.
    Lines got;
    app->thread_it([&] {
        WindowPort& w = app->mainWindow;
        w.setCaption("statusbar_bottom3", "进度");
        got.push_back(w.caption("statusbar_bottom3"));
        w.setTooltip("Listbox_display1", "提示文字");
        got.push_back(w.tooltip("Listbox_display1"));
        w.setEditText("Editbox_fileurl2", "/a/b.xlsx");
        got.push_back(w.editText("Editbox_fileurl2"));
        w.setComboValues("Combobox_sheet1", {"甲", "乙"});
        w.setComboCurrent("Combobox_sheet1", 1);
        got.push_back(w.comboText("Combobox_sheet1") +
                      std::to_string(w.comboCurrent("Combobox_sheet1")) +
                      std::to_string(w.comboValues("Combobox_sheet1").size()));
        // The brackets make an empty text visible in the result as [].
        w.setComboText("Combobox1_2", "");
        got.push_back("[" + w.comboText("Combobox1_2") + "]");
        w.setListLines("Listbox_display1", {"一", "二", "三"});
        w.selectListLines("Listbox_display1", {0, 2});
        got.push_back(std::to_string(w.listLines("Listbox_display1").size()) +
                      std::to_string(w.listSelection("Listbox_display1").size()));
        w.place("Combobox1_1", {290, 70, 133, 30});
        // Changes the width of an already placed widget; the value read back must be 50, not the
        // 133 given to place.
        w.placeWidth("Combobox1_1", 50);
        got.push_back(std::to_string(w.placement("Combobox1_1")->width));
        w.unplace("Combobox1_1");
        got.push_back(w.placement("Combobox1_1") ? "placed" : "unplaced");
        w.bindMenu("Listbox_display2", {{"删除", nullptr}});
        got.push_back(std::to_string(w.screenWidth()) + "x" + std::to_string(w.screenHeight()));
        got.push_back(w.title());
        // The notice is created and destroyed by its returned number, so nothing of it may be left
        // when the test looks for .busynotice1 below.
        int notice = w.createBusyNotice("忙", 1, 2);
        w.destroyBusyNotice(notice);
        // One row labelled "1." that starts with the text a. The user script replaces it by x, so
        // getting a back would mean the typed text was lost; "none" stands for a dialog closed
        // without a result.
        auto typed = w.inputDialog({"提示", {{"1.", "a", false}}, 5});
        got.push_back(typed ? typed->at(0) : "none");
        w.redraw();
        w.showWarning("提醒", "完成");
    });
    idle();
    // The joined entries read piece by piece: 乙12 is the combo text, its index 1 and its 2 values;
    // 32 is three list lines with two selected. 1280x800 is the screen the test display must
    // offer.
    EXPECT_EQ(got, (Lines{"进度", "提示文字", "/a/b.xlsx", "乙12", "[]", "32", "50", "unplaced",
                          "1280x800", "TallyvineV1.6 2021.11", "x"}));
    // Asks Tk for the label directly, so the caption must have reached the widget and not just the
    // port's own getter.
    EXPECT_EQ(h.window.call({h.window.pathOf("statusbar_bottom3"), "cget", "-text"}), "进度");
    EXPECT_EQ(tcl({"winfo", "exists", ".menu_listbox_display2"}), "1");
    EXPECT_EQ(tcl({"winfo", "exists", ".busynotice1"}), "0");
    // Input dialogs are recorded in ::dialog and not in ::seen, which is why the warning box is
    // entry 0 although it opened second. Element 3 is the title.
    EXPECT_EQ(tcl({"lindex", tcl({"set", "::seen"}), "0", "3"}), "提醒");
}

TEST_F(TkWorker, SaveAsDialogOpensInTheFileFolderAndAddsTheDefaultExtension) {
    const fs::path dir = platform::makeTempFolder("tv-save-");
    // Typed without an ending, so the .xlsx of the result can come only from the default
    // extension.
    replies("b");
    std::string chosen;
    app->thread_it([&] {
        chosen = app->mainWindow.askSaveFile("另存为", {{"Excel文件", ".xlsx"}},
                                             platform::pathText(dir / "t.xlsx"), ".xlsx");
    });
    idle();
    // The folder can go before the checks because they compare path texts and do not touch the
    // disk.
    fs::remove_all(dir);
    EXPECT_EQ(chosen, platform::pathText(dir / "b.xlsx"));
    // The expected entry is built with Tcl's own list command so that its quoting matches the
    // recorded one. It shows the proposed path split in two: the folder is opened and t.xlsx
    // stands in the name field.
    EXPECT_EQ(tcl({"lindex", tcl({"set", "::seen"}), "0"}),
              tcl({"list", "save", ".", "另存为", platform::pathText(dir), "t.xlsx"}));
}

TEST_F(TkWorker, OpenDialogListsWorkbooksWhateverTheCaseOfTheirEnding) {
    const fs::path dir = platform::makeTempFolder("tv-open-");
    for (const char* name : {"甲.XLSX", "b.xlsx", "c.xls", "D.XLS", "e.txt", "f.xlsx.bak", "G.Xlsx", "h.xLs"})
        std::ofstream(dir / platform::fsPath(name)) << "x";
    // The dialog opens in the current folder.
    const std::string before = tcl({"pwd"});
    // The current folder belongs to the whole process, so the earlier one is put back after the
    // dialog, before the temporary folder is deleted.
    tcl({"cd", platform::pathText(dir)});
    replies("甲.XLSX");
    std::string chosen;
    app->thread_it([&] {
        chosen = app->mainWindow.askOpenFile("打开", {{"Excel文件", "*.xlsx *.xls"}});
    });
    idle();
    tcl({"cd", before});
    fs::remove_all(dir);
    EXPECT_EQ(chosen, platform::pathText(dir / platform::fsPath("甲.XLSX")));
    // Six of the eight files remain; e.txt and f.xlsx.bak match neither pattern. lsort compares by
    // code point: capitals come first, then small letters, then 甲.
    EXPECT_EQ(tcl({"join", tcl({"lsort", tcl({"set", "::listed"})}), "|"}),
              "D.XLS|G.Xlsx|b.xlsx|c.xls|h.xLs|甲.XLSX");
}

TEST_F(TkWorker, StopQuestionOnTheGuiThreadWhileTheWorkerWaitsForIt) {
    replies("yes ok");
    std::atomic<bool> started{false};
    // Starts true and becomes false just before checkpoint(). Only a checkpoint that returns would
    // make it true again, so false at the end proves that the worker passed the loop and was
    // stopped there.
    bool stoppedAtCheckPoint = true;
    app->thread_it([&] {
        started = true;
        while (app->running_signal) std::this_thread::yield();
        stoppedAtCheckPoint = false;
        app->checkpoint();
        stoppedAtCheckPoint = true;  // not reached
    });
    // The button is pressed only once the worker is known to be inside its closure, so the stop
    // question meets a running task.
    h.window.pumpUntil([&] { return started.load(); });
    h.press("Button_tool12");  // answered yes by the user script
    idle();
    // Two boxes are expected in this order: the question that was answered yes, then the notice
    // closed with ok.
    EXPECT_EQ(tcl({"lindex", tcl({"set", "::seen"}), "0", "3"}), "请确认");
    EXPECT_EQ(tcl({"lindex", tcl({"set", "::seen"}), "1", "3"}), "提示");
    EXPECT_FALSE(stoppedAtCheckPoint);
    EXPECT_FALSE(app->running_signal);
}

TEST_F(TkWorker, WindowKeepsRunningItsEventLoopWhileTheWorkerWorks) {
    // Both flags cross threads, hence atomic: working tells the test that the worker's window
    // requests are behind it, release lets the closure end.
    std::atomic<bool> release{false}, working{false};
    app->thread_it([&] {
        app->mainWindow.setCaption("statusbar_bottom3", "正在处理第1行");
        app->mainWindow.redraw();
        working = true;
        while (!release) std::this_thread::yield();
    });
    h.window.pumpUntil([&] { return working.load(); });
    // While the worker is busy: idle redraws run, a button answers, the status shows.
    tcl({"set", "::idleRan", "0"});
    // Tk runs idle scripts only when no other event is waiting, so this one running shows that the
    // loop comes to rest while the worker is still spinning.
    tcl({"after", "idle", "set ::idleRan 1"});
    h.window.pumpUntil([&] { return tcl({"set", "::idleRan"}) == "1"; });
    h.press("Ckbutton_displaytip1");
    EXPECT_EQ(console.back(), "是否显示操作提示: True");
    EXPECT_EQ(tcl({h.window.pathOf("statusbar_bottom3"), "cget", "-text"}), "正在处理第1行");
    EXPECT_TRUE(app->workerAlive());
    // Must come before idle(): the closure ends only on release, and idle() would otherwise pump
    // forever.
    release = true;
    idle();
}

TEST_F(TkWorker, BusyNoticeAppearsOnTopBorderlessAndGoes) {
    // Handshake between the two threads: 1 means the notice was created, 2 lets the worker remove
    // it, 3 means both kills returned. Without the pause at 1 the notice could vanish before it is
    // examined.
    std::atomic<int> step{0};
    app->thread_it([&] {
        app->nopen_window.createNewWindow();
        step = 1;
        while (step != 2) std::this_thread::yield();
        app->nopen_window.killNewWindow();
        app->nopen_window.killNewWindow();  // a second kill does nothing
        step = 3;
    });
    h.window.pumpUntil([&] { return step == 1; });
    // Lets Tk process the pending map and geometry events, so that the position and size read
    // below are the real ones.
    tcl({"update"});
    const std::string n = ".busynotice1";
    ASSERT_EQ(tcl({"winfo", "exists", n}), "1");
    EXPECT_EQ(tcl({"wm", "overrideredirect", n}), "1");
    EXPECT_EQ(tcl({"wm", "attributes", n, "-topmost"}), "1");
    EXPECT_EQ(tcl({"wm", "transient", n}), ".");
    EXPECT_EQ(tcl({"wm", "resizable", n}), "0 0");
    // Placed for 440 x 300 on the 1280 x 800 screen, whatever its own size.
    EXPECT_EQ(tcl({"winfo", "rootx", n}), "420");
    // The centred position follows from the nominal size: (1280 - 440) / 2 = 420 and (800 - 300) /
    // 2 = 250.
    EXPECT_EQ(tcl({"winfo", "rooty", n}), "250");
    // The real width differs from the nominal 440, so the offsets above cannot come from measuring
    // the window.
    EXPECT_NE(tcl({"winfo", "width", n}), "440");
    const std::string label = n + ".text";
    EXPECT_EQ(tcl({label, "cget", "-text"}), "正在执行操作，请稍候...");
    EXPECT_EQ(tcl({label, "cget", "-background"}), "red");
    EXPECT_EQ(tcl({label, "cget", "-foreground"}), "white");
    EXPECT_EQ(tcl({"::test::family", tcl({label, "cget", "-font"})}), kFixedFace);
    // A positive size in Tk is in points; a negative one would be pixels.
    EXPECT_EQ(tcl({"font", "actual", tcl({label, "cget", "-font"}), "-size"}), "20");
    step = 2;
    idle();
    EXPECT_EQ(step.load(), 3);
    EXPECT_EQ(tcl({"winfo", "exists", n}), "0");
}

TEST_F(TkWorker, InputDialogLayoutAndItsResult) {
    // Entry 0 gets a new text, entry 1 is emptied; the password stays typed.
    replies("{submit {0 新规则 1 {}}}");
    // Given out of order on purpose: the dialog numbers its entries by sorted label, so entry 0 is
    // the "1." row and entry 1 the "2." row with jpg. A field holds its start value and optionally
    // a type; the values here cover text, password and number.
    InputFields dic{{"2.请输入新文件的扩展名：", {"jpg"}},
                    {"1.请输入文件重命名的规则：", {"F1"}},
                    {"3.口令", {"secret", "password"}},
                    {"4.行数", {12}}};
    std::optional<InputFields> result;
    app->thread_it([&] {
        result = InputDialog(app->mainWindow, "请输入规则：\n第二行", dic).builder(30).show();
    });
    idle();
    ASSERT_TRUE(result);
    // Fields without a type come back with one, str for text and int for the number 12, whose
    // value returns as the text "12". An emptied entry stays in the result as an empty text.
    EXPECT_EQ(*result, (InputFields{{"1.请输入文件重命名的规则：", {"新规则", "str"}},
                                    {"2.请输入新文件的扩展名：", {"", "str"}},
                                    {"3.口令", {"secret", "password"}},
                                    {"4.行数", {"12", "int"}}}));
    EXPECT_EQ(dialogFact("transient"), ".");
    EXPECT_EQ(dialogFact("title"), "请输入");
    EXPECT_EQ(dialogFact("grab"), ".inputdialog1");
    EXPECT_EQ(dialogFact("resizable"), "0 0");
    EXPECT_EQ(dialogFact("topmost"), "1");
    EXPECT_EQ(dialogFact("background"), "#ffffff");
    EXPECT_EQ(dialogFact("prompt"), "请输入规则：\n第二行");
    EXPECT_EQ(dialogFact("promptStyle"), "G.TLabel");
    EXPECT_EQ(dialogFact("labelColour"), "#FF0000");
    EXPECT_EQ(dialogFact("buttons"), "提交 取消");
    // Exactly as large as its content, centred on the screen.
    EXPECT_EQ(dialogFact("size"), dialogFact("request"));
    // The window's measured size is needed because the centre depends on it; the halves are
    // rounded down by integer division.
    const int w = std::stoi(tcl({"lindex", dialogFact("size"), "0"}));
    const int hgt = std::stoi(tcl({"lindex", dialogFact("size"), "1"}));
    EXPECT_EQ(dialogFact("place"),
              std::to_string((1280 - w) / 2) + " " + std::to_string((800 - hgt) / 2));
    // Rows in code-point order: label left in column 0, entry over columns 1-2.
    const Lines rows = {
        "1.请输入文件重命名的规则： 0 0 w 10 F1 30 {} 0 1 2",
        "2.请输入新文件的扩展名： 1 0 w 10 jpg 30 {} 1 1 2",
        "3.口令 2 0 w 10 secret 30 * 2 1 2",
        "4.行数 3 0 w 10 12 30 {} 3 1 2",
    };
    // Each row lists label text, label row, column, stickiness and font size, then entry text,
    // width, mask character, row, column and column span. Width 30 is the number passed to
    // builder; {} is Tcl's empty string, so only the password row is masked.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(tcl({"lindex", dialogFact("rows"), std::to_string(i)}), rows[i]);
    // The grab is released with the window.
    EXPECT_EQ(tcl({"grab", "current"}), "");
}

TEST_F(TkWorker, InputDialogCancelAndTitleBarCloseGiveNothing) {
    // The first dialog is left by its cancel button, the second by running its WM_DELETE_WINDOW
    // handler, as the title bar's close button would.
    replies("cancel close");
    // Both start with an empty but present result, so the checks pass only if show() really
    // returned nothing.
    std::optional<InputFields> first = InputFields{}, second = InputFields{};
    app->thread_it([&] {
        first = InputDialog(app->mainWindow, "请输入分隔字符串", {{"请输入分隔字符串:", {"、"}}})
                    .builder(20)
                    .show();
        second =
            InputDialog(app->mainWindow, "请输入", {{"请输入:", {"序号 姓名"}}}).builder(45).show();
    });
    idle();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // The second dialog has a name of its own, so both are checked for having been destroyed.
    EXPECT_EQ(tcl({"winfo", "exists", ".inputdialog1"}), "0");
    EXPECT_EQ(tcl({"winfo", "exists", ".inputdialog2"}), "0");
}

}  // namespace
}  // namespace tv::test

namespace tv::test {
namespace {

// Closing the main window ends the program at once, while a worker is busy
// and while another one waits for the GUI thread. The program runs in a child
// process: this test program again, with only the child's test enabled.
TEST(TkProgram, ClosingTheWindowEndsTheProgramDuringATask) {
    // The same test plays both parts: with the variable set to a non-empty value it is the child
    // that gets closed, otherwise the parent that starts the child and judges how it ended.
    if (const char* child = std::getenv("TV_CLOSE_DURING_TASK"); child && *child) {
        tk::TkWindow root;
        PyWinDesign app(root, {}, [](const std::string&) {});
        connectOperations(app, root);
        // The loop has no end, so the child cannot finish by the task running out. Each round
        // makes a window request, so the close can strike while the worker is computing or while
        // it waits for the GUI thread.
        app.thread_it([&] {
            for (int i = 0;; ++i) app.mainWindow.setCaption("statusbar_bottom3", std::to_string(i));
        });
        // Scheduled before the event loop starts; the 300 ms give the worker time to be in the
        // middle of its requests when the window goes.
        root.eval("after 300 {destroy .}");
        root.runUntilClosed();
    }
    // Set before the launch, because the child gets its environment from this process.
    setEnvironment("TV_CLOSE_DURING_TASK", "1");
    // A bound against a hang, not a speed goal.
    const platform::RunResult run = platform::runAndWait(
        platform::pathText(platform::programFile()),
        {"--gtest_filter=TkProgram.ClosingTheWindowEndsTheProgramDuringATask"},
        std::chrono::seconds(60));
    // Reset before the assertions, since a failing ASSERT leaves the test at once and the variable
    // would stay set for later tests in this process.
    setEnvironment("TV_CLOSE_DURING_TASK", "");
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << "the program did not end when its window was closed";
    // Being gone in time is not enough: a crash or a failed test in the child would give another
    // exit code.
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace tv::test
