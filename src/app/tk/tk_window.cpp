/*
 * Drives a Tcl/Tk interpreter to give the program its main window, widgets, tooltips, menus, file
 * drops and modal prompts. Methods wrap their work in onGui and turn it into Tk commands through
 * callGui, which throws TclError when Tk refuses one; runOnGui queues work from other threads for
 * the GUI thread. Events come back through ::tv::call, ::tv::drop, ::tv::tip and ::tv::resolution,
 * the first two finding their C++ action by key in actions_ and drops_. widgets_ keeps Tk paths
 * and sizes in layout pixels, from which rescale redoes the window. A parent must be created
 * before its children.
 */
#include "app/tk/tk_window.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "app/drop_names.h"
#include "app/icon.h"
#include "platform/files/file_system.h"
#include "platform/font_mapping.h"
#include "platform/tk/window_system.h"

namespace tv::tk {

namespace {

// Looked up once and kept for the life of the process, so the reference Tcl_GetEncoding hands out
// is deliberately held. The null interpreter means that a failed lookup leaves no message
// anywhere.
Tcl_Encoding utf8Encoding() {
    static Tcl_Encoding enc = Tcl_GetEncoding(nullptr, "utf-8");
    return enc;
}

// Tcl's internal text is not quite plain UTF-8 (a NUL, for one, is stored as two bytes), hence the
// conversion instead of a direct copy. The object returned has a reference count of zero: the
// caller must either take a reference or hand it to a list or command that does.
Tcl_Obj* toObj(const std::string& s) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8Encoding(), s.data(), static_cast<int>(s.size()), &ds);
    Tcl_Obj* o = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return o;
}

// The reverse of toObj. The string is built from pointer and length, so a NUL inside the text does
// not cut it short. The bytes read belong to the object, which must stay alive during the call.
std::string fromObj(Tcl_Obj* o) {
    int len = 0;
    const char* p = Tcl_GetStringFromObj(o, &len);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8Encoding(), p, len, &ds);
    std::string s(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return s;
}

// One string becomes one element, whatever spaces, braces or brackets it holds. The list's text
// can therefore serve as a Tcl command whose words come back exactly as given, which is how the
// callbacks below are written. The list has a reference count of zero, as with toObj.
Tcl_Obj* listObj(const std::vector<std::string>& items) {
    Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
    for (const auto& s : items) Tcl_ListObjAppendElement(nullptr, l, toObj(s));
    return l;
}

// Text that is not a well-formed list gives an empty vector, the same answer as an empty list,
// with Tcl's message left in the interpreter. The element pointers belong to the list object, so
// the caller keeps it alive until the copies are made.
std::vector<std::string> splitList(Tcl_Interp* interp, Tcl_Obj* list) {
    int n = 0;
    Tcl_Obj** items = nullptr;
    std::vector<std::string> out;
    if (Tcl_ListObjGetElements(interp, list, &n, &items) != TCL_OK) return out;
    for (int i = 0; i < n; ++i) out.push_back(fromObj(items[i]));
    return out;
}

// The Tk path name part of an attribute name: Tk refuses names that begin
// with a capital letter.
std::string pathPart(const std::string& name) {
    // Just the first letter changes and just if it is ASCII: "Button_help" becomes "button_help".
    // Two siblings whose names differ solely in the case of that letter would get the same Tk
    // path.
    std::string p = name;
    if (!p.empty() && p[0] >= 'A' && p[0] <= 'Z') p[0] = static_cast<char>(p[0] - 'A' + 'a');
    return p;
}

// The main window's resource name and class, as Tk_Init takes them.
const char* const kStartOptions = "-name tallyvine -class Tallyvine";
// The named font of the drop-downs and their lists.
const char* const kDropDownFont = "TvDropDownFont";

}  // namespace

std::string TkWindow::fontList(const FontSpec& f) const {
    // A Tcl list of family, pixel size and weight, built from known texts only.
    Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
    // The reference taken here is what the decrement at the end gives back; that decrement frees
    // the list together with its elements.
    Tcl_IncrRefCount(l);
    Tcl_ListObjAppendElement(nullptr, l, toObj(mappedFontFamily(f.family)));
    // Tk reads a negative font size as pixels and a positive one as points. The minus sign keeps
    // the text tied to scale_ through px, without Tk applying its own scaling a second time.
    Tcl_ListObjAppendElement(nullptr, l, Tcl_NewIntObj(-px(fontPixels(f.size))));
    if (!f.weight.empty()) Tcl_ListObjAppendElement(nullptr, l, toObj(f.weight));
    std::string s = fromObj(l);
    Tcl_DecrRefCount(l);
    return s;
}

namespace {

// A request from another thread, run by the GUI thread's event loop.
struct GuiCall {
    Tcl_Event header;  // first, as Tcl requires
    // This pointer and the three after it lead into the stack frame of runOnGui, which stays in
    // place until it sees `done` set.
    std::function<void()>* fn;
    std::mutex* mutex;
    std::condition_variable* cv;
    bool* done;
};

int runGuiCall(Tcl_Event* ev, int flags) {
    // Only from the event loop proper (TCL_ALL_EVENTS carries the file-event
    // bit): Tk also services queued events while it waits for a window to be
    // mapped (window events only), and a request run in the middle of that
    // would re-enter Tk half way through. Returning 0 keeps it queued.
    if (!(flags & TCL_FILE_EVENTS)) return 0;
    // The cast holds because the Tcl header is the first member. The request runs before the lock
    // is taken, so the mutex covers just the hand-over, and the function called is runOnGui's
    // wrapper, which catches whatever the request throws.
    auto* call = reinterpret_cast<GuiCall*>(ev);
    (*call->fn)();
    // Notified under the lock: the waiting caller owns the mutex and the
    // condition and destroys them as soon as it sees `done`.
    std::lock_guard lock(*call->mutex);
    *call->done = true;
    call->cv->notify_all();
    // Returning 1 tells Tcl that the event is served, and Tcl then frees its memory itself. That
    // is why runOnGui allocates it with Tcl_Alloc and does not release it.
    return 1;
}

// Entry point of widget commands, menu entries and delayed actions: the one argument is a key of
// actions_. A std::exception is printed here instead of travelling through Tcl's C frames, and
// TCL_OK is returned so that Tk does not raise an error box of its own.
int cmdCall(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 2) return TCL_OK;
    auto* w = static_cast<TkWindow*>(data);
    try {
        w->invokeAction(fromObj(objv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return TCL_OK;
}

// Takes the widget name and a Tcl list of dropped names; the names pass through repairDroppedName
// one by one before the action sees them. As in cmdCall, a std::exception stops here.
int cmdDrop(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* w = static_cast<TkWindow*>(data);
    if (objc == 3) {
        std::vector<std::string> names = splitList(interp, objv[2]);
        for (auto& n : names) n = repairDroppedName(n);
        try {
            w->deliverDrop(fromObj(objv[1]), names);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    // The result of a drop script is the action reported to the drag source. It is "copy" even
    // when the argument count was wrong or the action threw, so the source is not told that its
    // files were moved.
    Tcl_SetObjResult(interp, Tcl_NewStringObj("copy", -1));
    return TCL_OK;
}

// The first argument is "enter" or anything else, which counts as leaving. A name missing from
// widgets_ makes find throw, and that ends as a line on stderr.
int cmdTip(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) return TCL_OK;
    auto* w = static_cast<TkWindow*>(data);
    std::string what = fromObj(objv[1]);
    try {
        if (what == "enter")
            w->tipEnter(fromObj(objv[2]));
        else
            w->tipLeave(fromObj(objv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return TCL_OK;
}

// ::tv::resolution DPI LEFT TOP: the window's monitor has another scale.
int cmdResolution(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    double dpi = 0;
    int left = 0, top = 0;
    // The count is tested first because objv[1] to objv[3] exist only when four words came. Unlike
    // the commands above, this one answers bad arguments with TCL_ERROR, and no rescaling is tried
    // with half-read values.
    if (objc != 4 || Tcl_GetDoubleFromObj(interp, objv[1], &dpi) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &left) != TCL_OK || Tcl_GetIntFromObj(interp, objv[3], &top) != TCL_OK)
        return TCL_ERROR;
    try {
        static_cast<TkWindow*>(data)->rescale(dpi, left, top);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return TCL_OK;
}

// Screen pixels a layout pixel takes at `dpi`: in quarter steps and never
// below one, so a 96-dpi screen that reports 95.9 dpi draws the layout pixel
// for pixel.
double scaleFor(double dpi) { return std::max(1.0, std::round(dpi / 96.0 * 4.0) / 4.0); }

// Set-up script of our own: Chinese dialogs, with the yes/no labels of a
// Chinese Windows box.
const char* const kSetupScript = R"tcl(
package require msgcat
::msgcat::mclocale zh_cn
namespace eval ::tk {
    ::msgcat::mcload [file join $::tk_library msgs]
    ::msgcat::mcset zh_cn "&Yes" "是(&Y)"
    ::msgcat::mcset zh_cn "&No" "否(&N)"
    ::msgcat::mcset zh_cn "Yes" "是"
    ::msgcat::mcset zh_cn "No" "否"
}
# A question box answers the plain letter of a button as it answers Alt and
# that letter: Y for 是(Y), N for 否(N), in either case. Only boxes (class
# Dialog) are concerned, and only keys without Control or Alt.
proc ::tv::plainLetter {w char state} {
    if {$char eq "" || ($state & 0x0C) || ![winfo exists $w]} return
    set box [winfo toplevel $w]
    if {[winfo class $box] ne "Dialog"} return
    set target [::tv::letterButton $box $char]
    if {$target ne ""} { $target invoke }
}
proc ::tv::letterButton {w char} {
    foreach c [winfo children $w] {
        if {[winfo class $c] in {Button TButton}} {
            set u [$c cget -underline]
            if {$u >= 0 && [string equal -nocase $char [string index [$c cget -text] $u]]} {
                return $c
            }
        }
        set found [::tv::letterButton $c $char]
        if {$found ne ""} { return $found }
    }
    return ""
}
bind all <Key> {+::tv::plainLetter %W %A %s}
# A path box holds one line: what the user typed or pasted loses its line
# breaks and tabs, the insertion cursor staying where it was among the rest.
proc ::tv::oneLine {w} {
    if {![winfo exists $w] || ![$w edit modified]} return
    set text [$w get 1.0 end-1c]
    if {[regexp {[\n\t]} $text]} {
        set before [$w get 1.0 insert]
        set clean [string map {\n {} \t {}} $text]
        set at [string length [string map {\n {} \t {}} $before]]
        $w delete 1.0 end
        $w insert 1.0 $clean
        $w mark set insert "1.0 + $at chars"
        $w see insert
    }
    $w edit modified 0
}
# The input dialog's buttons: the entries' texts are kept for the waiting
# caller, then the window goes.
proc ::tv::dialogSubmit {d n} {
    set values {}
    for {set i 0} {$i < $n} {incr i} { lappend values [$d.middle.e$i get] }
    set ::tv::dialogResult($d) [list submit $values]
    destroy $d
}
proc ::tv::dialogCancel {d} {
    set ::tv::dialogResult($d) cancel
    destroy $d
}
# The whole-number prompt's buttons and keys: the answer is kept for the
# waiting caller, who checks the text and closes the prompt or keeps it.
proc ::tv::numberAnswer {d what} { set ::tv::numberResult($d) $what }
proc ::tv::numberGone {d w} {
    if {$w eq $d && [info exists ::tv::numberResult($d)] && $::tv::numberResult($d) eq ""} {
        set ::tv::numberResult($d) cancel
    }
}
)tcl";

}  // namespace

// The order matters: Tcl is prepared, the interpreter made, Tcl and Tk started, the commands
// registered, and then scale, fonts and window marking follow, which already run through callGui.
// The thread that constructs the object becomes the GUI thread.
TkWindow::TkWindow(const char* argv0) {
    // Preparing the toolkit and telling Tcl its executable concern the whole process, so a second
    // TkWindow skips them. They come before the first interpreter is created, as Tcl asks.
    static std::once_flag once;
    std::call_once(once, [&] {
        platform::prepareToolkit();
        Tcl_FindExecutable(argv0);
    });
    // Both forms of the thread's identity are kept: the C++ one, and Tcl's, which runOnGui needs
    // to queue an event for this thread.
    guiThread_ = std::this_thread::get_id();
    guiThreadId_ = Tcl_GetCurrentThread();
    interp_ = Tcl_CreateInterp();
    Tcl_SetSystemEncoding(interp_, "utf-8");
    // The main window's resource name and class (WM_CLASS), read by Tk_Init
    // from argv: the desktop ties the window to its menu entry by the class.
    Tcl_SetVar2Ex(interp_, "argv", nullptr, Tcl_NewStringObj(kStartOptions, -1), TCL_GLOBAL_ONLY);
    // When the constructor throws, the destructor does not run, so the interpreter has to be
    // deleted right here. The message is copied first because it lives inside the interpreter.
    if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
        std::string msg = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
        throw TclError("Tk cannot start: " + msg);
    }
    eval("namespace eval ::tv {}");
    // `this` goes along as client data and no delete procedure is given, so the object must
    // outlive the interpreter; the destructor deletes the interpreter while the object still
    // exists.
    Tcl_CreateObjCommand(interp_, "::tv::call", cmdCall, this, nullptr);
    Tcl_CreateObjCommand(interp_, "::tv::drop", cmdDrop, this, nullptr);
    Tcl_CreateObjCommand(interp_, "::tv::tip", cmdTip, this, nullptr);
    Tcl_CreateObjCommand(interp_, "::tv::resolution", cmdResolution, this, nullptr);
    eval(kSetupScript);
    // The scale comes before the fonts, whose pixel sizes are computed with px and hence with
    // scale_.
    setUpScale();
    setUpFonts();
    markWithProcessId();
    // The drag-and-drop package is optional: a failed load is remembered for onDrop and is not an
    // error. The reset then clears the message that the failure leaves in the interpreter.
    dndLoaded_ = Tcl_Eval(interp_, "package require tkdnd") == TCL_OK;
    Tcl_ResetResult(interp_);
}

void TkWindow::setUpScale() {
    // GDK_SCALE, where the user sets it, says how many pixels a pixel of the
    // desktop takes; else Xft.dpi, the resolution the desktop gives its
    // programs; else what the X server reports.
    double dpi = 0;
    // Remembers whether the figure came from the user or the desktop. In that case alone is it
    // written back to Tk's own scaling; a figure that Tk supplied itself is already in force.
    bool fromDesktop = false;
    if (const char* g = std::getenv("GDK_SCALE"); g && *g) {
        char* end = nullptr;
        const long v = std::strtol(g, &end, 10);
        // The whole text must be a number from 1 to 8. "2" gives 192 dpi and so scale 2, while
        // "1.5", "0" or "2x" is ignored and the next source is asked.
        if (*end == '\0' && v >= 1 && v <= 8) {
            dpi = 96.0 * static_cast<double>(v);
            fromDesktop = true;
        }
    }
    if (dpi <= 0) {
        if (const double v = platform::desktopResolution(interp_); v > 0) {
            dpi = v;
            fromDesktop = true;
        }
    }
    // Tk's scaling is pixels per point, with 72 points to the inch: 1.3333 times 72 is 96 dpi.
    if (dpi <= 0) dpi = std::stod(callGui({"tk", "scaling"})) * 72.0;
    // Traced through scaleFor: 120 dpi gives 120 / 96 × 4 = 5, a quarter of which is 1.25; 95.9
    // dpi gives 3.996, rounded to 4, so 1.0; 72 dpi gives 0.75 and is lifted to 1.0.
    scale_ = scaleFor(dpi);
    // Tk's own distances in points and millimetres (its dialogs) follow.
    if (fromDesktop) callGui({"tk", "scaling", std::to_string(scale_ * 96.0 / 72.0)});
    // Tk's own scroll bar width, drawn as it is at scale 1.
    callGui({"scrollbar", ".__probe"});
    // The probe scroll bar exists just to be asked. This has to happen before scaleToolkitSizes
    // adds its width option, which would otherwise be what the probe reports.
    defaultScrollWidth_ = std::stoi(callGui({".__probe", "cget", "-width"}));
    callGui({"destroy", ".__probe"});
    // The theme's arrow, where it sizes one (Windows' themes draw their own).
    const std::string arrow = callGui({"ttk::style", "lookup", "TCombobox", "-arrowsize"});
    // A theme that names no arrow size leaves comboArrow_ untouched, and scaleToolkitSizes sets
    // the arrow only when that is above zero.
    if (!arrow.empty()) comboArrow_ = static_cast<int>(std::lround(std::stod(arrow)));
    if (scale_ != 1.0) scaleToolkitSizes();
}

// Entries in Tk's option database act on widgets created afterwards, not on existing ones. rescale
// therefore sets the width of scroll bars that are already there itself, while a ttk style change
// reaches the drop-downs in use.
void TkWindow::scaleToolkitSizes() {
    // Scroll bars and the drop-downs' arrows are sized in pixels.
    callGui({"option", "add", "*Scrollbar.width", std::to_string(scrollWidth())});
    if (comboArrow_ > 0)
        callGui({"ttk::style", "configure", "TCombobox", "-arrowsize", std::to_string(px(comboArrow_))});
}

// Moves the whole window to another scale: toolkit sizes and fonts first, then the remembered
// sizes of the widgets, last the window. `left` and `top` are screen pixels and go to Tk as they
// are, whereas width and height are layout pixels and pass through pxText.
void TkWindow::rescale(double dpi, int left, int top) {
    const double next = scaleFor(dpi);
    // An exact comparison works here because scaleFor yields quarter steps, which a double holds
    // exactly. From scale 1.25, a report of 118 dpi rounds to 1.25 again and nothing is redrawn.
    if (next == scale_) return;
    const WindowGeometry g = geometry();  // in layout pixels, at the old scale
    scale_ = next;
    callGui({"tk", "scaling", std::to_string(scale_ * 96.0 / 72.0)});
    scaleToolkitSizes();
    setUpFonts();
    // Widget sizes are computed afresh from the layout pixels kept in widgets_, not from what Tk
    // shows now, so rounding does not build up over repeated changes of scale.
    for (auto& [name, w] : widgets_) {
        const std::string& p = w.path;
        if (w.place) applyPlace(w);
        // A negative border width, or below it a wrap length that is not above zero, means that
        // Tk's default was kept at creation; it is left alone here too. Zero is a real border
        // width, hence the different tests.
        if (w.borderWidth >= 0) callGui({p, "configure", "-borderwidth", pxText(w.borderWidth)});
        if (w.wrapLength > 0) callGui({p, "configure", "-wraplength", pxText(w.wrapLength)});
        if (w.font) callGui({p, "configure", "-font", fontList(*w.font)});
        // The scroll bar has no entry of its own in widgets_ and is known by its path under the
        // list box. A list box made without one has no such window, so its existence is asked
        // first.
        if (w.kind == WidgetKind::ListBox && callGui({"winfo", "exists", p + ".scroll"}) == "1")
            callGui({p + ".scroll", "configure", "-width", std::to_string(scrollWidth())});
    }
    callGui({"wm", "geometry", ".",
             pxText(g.width) + "x" + pxText(g.height) + "+" + std::to_string(left) + "+" + std::to_string(top)});
}

// At scale 1 Tk's own width is kept; at other scales it is 11 layout pixels. At 1.5 that is 16.5,
// which rounds to 17.
int TkWindow::scrollWidth() const { return scale_ == 1.0 ? defaultScrollWidth_ : px(11); }

// Layout pixels to screen pixels, halves rounded away from zero: at scale 1.25, 5 gives 6.25 and
// so 6, and -50 gives -62.5 and so -63. Sizes kept in widgets_ must be unscaled, or they would be
// scaled twice.
int TkWindow::px(int v) const { return static_cast<int>(std::lround(v * scale_)); }

std::string TkWindow::pxText(int v) const { return std::to_string(px(v)); }

// Since the scale is not below one, unpx(px(v)) gives v back: at 1.25, 5 becomes 6, and 6 / 1.25 =
// 4.8 rounds to 5. The other way round it need not hold: 7 screen pixels become 6 layout pixels,
// and those become 8.
int TkWindow::unpx(int v) const { return static_cast<int>(std::lround(v / scale_)); }

// Runs at start and again from rescale. These are named fonts, so configuring them changes the
// widgets that already use them, and widgets with a font of their own are handled separately in
// rescale.
void TkWindow::setUpFonts() {
    // Tk's own fonts as the original platform has them: the 9-point
    // interface font, and its fixed-pitch font in the text boxes.
    const std::string ui = mappedFontFamily(kUiFontFamily);
    const std::string uiSize = std::to_string(-px(fontPixels(kUiFontPoints)));
    for (const char* name : {"TkDefaultFont", "TkTextFont", "TkHeadingFont", "TkCaptionFont",
                             "TkSmallCaptionFont", "TkMenuFont", "TkIconFont", "TkTooltipFont"})
        callGui({"font", "configure", name, "-family", ui, "-size", uiSize, "-weight", "normal",
                 "-slant", "roman"});
    callGui({"font", "configure", "TkFixedFont", "-family", mappedFontFamily(kFixedFontFamily),
             "-size", std::to_string(-px(fontPixels(kFixedFontPoints)))});
    // The drop-downs one pixel smaller: a read-only drop-down of 135 pixels
    // leaves 120 beside its arrow, and "默认:不选第二匹配字段" needs 123 at
    // 12 pixels, 113 at 11. Their lists use the same font.
    callGui({"font", dropDownFontMade_ ? "configure" : "create", kDropDownFont, "-family", ui, "-size",
             std::to_string(-px(fontPixels(kUiFontPoints) - 1))});
    // Tk refuses to create a named font twice, so from now on the call above configures the
    // existing one.
    dropDownFontMade_ = true;
    // The pop-up list of a ttk drop-down is a classic list box that takes its font from the option
    // database. Naming the font, not a fixed size, lets later scale changes reach the list as
    // well.
    callGui({"option", "add", "*TCombobox*Listbox.font", kDropDownFont});
}

void TkWindow::markWithProcessId() {
    // _NET_WM_PID lets the desktop tie the window to the program it started.
    // It belongs on the window that carries WM_CLASS (Tk's wrapper, the
    // parent of ".") before that window is first mapped: "." is mapped
    // withdrawn, which makes the wrapper, and shown once its widgets exist
    // (or, without any, once the event loop runs).
    // The host name goes with it (WM_CLIENT_MACHINE), as the property asks.
    callGui({"wm", "client", ".", callGui({"info", "hostname"})});
    callGui({"wm", "withdraw", "."});
    callGui({"update", "idletasks"});
    platform::markMainWindowWithProcess(interp_);
    // The idle script looks at the state first, because createWidgets may have shown the window in
    // the meantime, or something else may have changed its state.
    callGui({"after", "idle", "if {[wm state .] eq {withdrawn}} {wm deiconify .}"});
}

// Windows go before the interpreter that runs their scripts. The return code of the script is
// ignored on purpose: when the user has already closed the main window, Tk's commands answer with
// an error, and there is nothing left to destroy.
TkWindow::~TkWindow() {
    if (!interp_) return;
    Tcl_Eval(interp_, "if {[winfo exists .]} {destroy .}");
    Tcl_DeleteInterp(interp_);
}

// Returns once no main window is left, since that is the condition on which Tk's own loop ends.
void TkWindow::mainLoop() { Tk_MainLoop(); }

// Does not return. _Exit skips destructors and exit handlers, so the C streams are flushed by
// hand; anything buffered elsewhere, such as in an open std::ofstream, must be written out before
// the window closes.
void TkWindow::runUntilClosed() {
    Tk_MainLoop();
    std::fflush(nullptr);
    std::_Exit(0);
}

void TkWindow::pumpUntil(const std::function<bool()>& done) {
    // Never blocks in the event loop: `done` may turn true on another thread
    // without any event reaching this one.
    while (!done()) {
        // With TCL_DONT_WAIT the call returns 0 when nothing is pending; the short sleep then
        // keeps the loop from using a full processor, at the price of noticing `done` some two
        // milliseconds late. TCL_ALL_EVENTS carries the file-event bit that runGuiCall insists on,
        // so requests from other threads are served meanwhile.
        if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Blocks the calling thread until the GUI thread has run `fn`. It must not be called on the GUI
// thread itself: that thread would wait for an event which it alone can serve. The GUI thread must
// also be running its event loop, by mainLoop, pumpUntil or a modal wait.
void TkWindow::runOnGui(std::function<void()> fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // An exception cannot cross threads by itself: it is caught on the GUI thread, kept here and
    // thrown again in the caller after the wait, so callers handle errors as if the call were
    // direct.
    std::exception_ptr error;
    std::function<void()> guarded = [&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    };
    // Tcl_Alloc gives raw memory without running a constructor, so the fields that are read later
    // are assigned one by one before the event is queued.
    auto* ev = reinterpret_cast<GuiCall*>(Tcl_Alloc(sizeof(GuiCall)));
    ev->header.proc = runGuiCall;
    ev->header.nextPtr = nullptr;
    ev->fn = &guarded;
    ev->mutex = &m;
    ev->cv = &cv;
    ev->done = &done;
    auto tid = static_cast<Tcl_ThreadId>(guiThreadId_);
    // Queueing at the tail keeps requests in the order in which they were queued. The alert that
    // follows wakes the GUI thread if it is asleep waiting for events; without it the request
    // could lie there until some other event arrives.
    Tcl_ThreadQueueEvent(tid, &ev->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(tid);
    std::unique_lock lock(m);
    // The predicate covers the case in which the request finishes before this thread starts to
    // wait, as well as wake-ups without a cause. After it holds, the locals above may be
    // destroyed, since runGuiCall sets `done` under the same lock and touches them no more once it
    // has released it.
    cv.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

// Runs one Tk command whose words are given separately. Tcl does not parse them again, so a title
// or file name with spaces, dollar signs or brackets arrives literally. Words that are scripts
// themselves, such as a -command value, are parsed later, which is why those are built with
// listObj.
std::string TkWindow::callGui(const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const auto& w : words) {
        Tcl_Obj* o = toObj(w);
        // References are held during the evaluation, as Tcl requires of the words it is given, and
        // dropped after the result has been copied, on success and on failure alike.
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    int rc = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    // The text is copied out before anything else runs in the interpreter. The result object stays
    // there too, and comboValues, listLines and others split that object as a list after calling
    // this method.
    std::string result = fromObj(Tcl_GetObjResult(interp_));
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    if (rc != TCL_OK) throw TclError(result);
    return result;
}

std::string TkWindow::call(const std::vector<std::string>& words) {
    return onGui([&] { return callGui(words); });
}

// In contrast to callGui the text is parsed as a script, with variables and brackets substituted,
// so it suits fixed scripts such as kSetupScript and not text that comes from users.
std::string TkWindow::eval(const std::string& script) {
    return onGui([&] {
        int rc = Tcl_EvalEx(interp_, script.c_str(), -1, TCL_EVAL_GLOBAL);
        std::string result = fromObj(Tcl_GetObjResult(interp_));
        if (rc != TCL_OK) throw TclError(result);
        return result;
    });
}

// An unknown name is an error of the calling code and throws TclError, so the methods built on
// this need no check of their own. pathOf and tipWindowOf answer the same case with an empty
// string.
TkWindow::Widget& TkWindow::find(const std::string& widget) {
    auto it = widgets_.find(widget);
    if (it == widgets_.end()) throw TclError("no widget " + widget);
    return it->second;
}

const TkWindow::Widget& TkWindow::find(const std::string& widget) const {
    auto it = widgets_.find(widget);
    if (it == widgets_.end()) throw TclError("no widget " + widget);
    return it->second;
}

std::string TkWindow::pathOf(const std::string& widget) const {
    auto it = widgets_.find(widget);
    return it == widgets_.end() ? std::string() : it->second.path;
}

std::string TkWindow::tipWindowOf(const std::string& widget) const {
    auto it = widgets_.find(widget);
    return it == widgets_.end() ? std::string() : it->second.tipWindow;
}

// --- the main window ---

void TkWindow::setTitle(const std::string& title) {
    onGui([&] { callGui({"wm", "title", ".", title}); });
}

std::string TkWindow::title() {
    return onGui([&] { return callGui({"wm", "title", "."}); });
}

void TkWindow::setResizable(bool resizable) {
    onGui([&] { callGui({"wm", "resizable", ".", resizable ? "1" : "0", resizable ? "1" : "0"}); });
}

bool TkWindow::resizable() {
    // Tk reports width and height separately; a window that can be resized in one direction alone
    // counts as not resizable.
    return onGui([&] { return callGui({"wm", "resizable", "."}) == "1 1"; });
}

void TkWindow::setGeometry(const WindowGeometry& g) {
    onGui([&] {
        // "+-50" puts an edge at -50, left of or above the screen.
        std::string size = std::to_string(px(g.width)) + "x" + std::to_string(px(g.height)) +
                           "+" + std::to_string(px(g.x)) + "+" + std::to_string(px(g.y));
        callGui({"wm", "geometry", ".", size});
    });
}

WindowGeometry TkWindow::geometry() {
    return onGui([&] {
        // Lets Tk settle pending layout work first, so that the size read is the current one and
        // not the one from before the last change.
        callGui({"update", "idletasks"});
        std::string s = callGui({"wm", "geometry", "."});
        WindowGeometry g;
        // WxH±X±Y, each offset possibly itself negative after a '+'.
        size_t x = s.find('x');
        size_t p1 = s.find_first_of("+-", x);
        // The search starts two places after the first offset's sign, skipping a possible minus of
        // its own. In "800x600+-50+20" the x is at 3, p1 at 7, and the search from 9 finds p2 at
        // 11, so the first offset reads "-50" and the second "20".
        size_t p2 = s.find_first_of("+-", p1 + 2);
        g.width = std::stoi(s.substr(0, x));
        g.height = std::stoi(s.substr(x + 1, p1 - x - 1));
        auto offset = [&](size_t at, size_t end) {
            int v = std::stoi(s.substr(at + 1, end - at - 1));
            return s[at] == '-' ? -v : v;
        };
        g.x = unpx(offset(p1, p2));
        g.y = unpx(offset(p2, s.size()));
        g.width = unpx(g.width);
        g.height = unpx(g.height);
        return g;
    });
}

// Given in layout pixels, like the sizes setGeometry takes: a screen 2560 pixels wide at scale
// 1.25 counts as 2048.
int TkWindow::screenWidth() {
    return onGui([&] { return unpx(std::stoi(callGui({"winfo", "screenwidth", "."}))); });
}

int TkWindow::screenHeight() {
    return onGui([&] { return unpx(std::stoi(callGui({"winfo", "screenheight", "."}))); });
}

// Answers false when the file cannot be opened, holds no image that decodeIco returns, or Tk
// refuses a photo. The decoded images are held outside the GUI request because `best` points into
// them until it ends.
bool TkWindow::setIconFile(const std::string& path) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<IconImage> images = decodeIco(bytes);
    if (images.empty()) return false;
    return onGui([&] {
        // One photo per size, the image with the most colours winning.
        std::map<int, const IconImage*> best;
        for (const auto& img : images) {
            auto& b = best[img.width];
            // The comparison is strict, so of two images with the same width and depth the earlier
            // one in the file stays.
            if (!b || img.bitCount > b->bitCount) b = &img;
        }
        std::vector<std::string> words{"wm", "iconphoto", ".", "-default"};
        // The map is ordered by width, so walking it backwards hands the images to Tk with the
        // largest first.
        for (auto it = best.rbegin(); it != best.rend(); ++it) {
            const IconImage& img = *it->second;
            std::string name = "::tv::icon" + std::to_string(img.width);
            callGui({"image", "create", "photo", name, "-width", std::to_string(img.width),
                     "-height", std::to_string(img.height)});
            Tk_PhotoHandle photo = Tk_FindPhoto(interp_, name.c_str());
            if (!photo) return false;
            Tk_PhotoImageBlock block;
            // Tk's structure wants a non-const pointer, but the block is just read: its pixels are
            // copied into the photo by Tk_PhotoPutBlock.
            block.pixelPtr = const_cast<unsigned char*>(img.rgba.data());
            block.width = img.width;
            block.height = img.height;
            // Rows follow one another without padding, four bytes to a pixel in the order red,
            // green, blue, alpha: an image 32 pixels wide has rows of 128 bytes.
            block.pitch = img.width * 4;
            block.pixelSize = 4;
            block.offset[0] = 0;
            block.offset[1] = 1;
            block.offset[2] = 2;
            block.offset[3] = 3;
            // TK_PHOTO_COMPOSITE_SET replaces the photo's pixels, transparency included, in place
            // of blending them over what an earlier call put under the same name.
            if (Tk_PhotoPutBlock(interp_, photo, &block, 0, 0, img.width, img.height,
                                 TK_PHOTO_COMPOSITE_SET) != TCL_OK)
                return false;
            words.push_back(name);
        }
        callGui(words);
        return true;
    });
}

// Creation follows the order of the list, and a child listed before its parent fails in find. The
// first call also shows the window, after its widgets exist, so that it appears complete;
// following the monitor's resolution begins once it is on the screen. Later calls just add
// widgets.
void TkWindow::createWidgets(const std::vector<WidgetSpec>& specs) {
    onGui([&] {
        for (const auto& widget : specs) createWidget(widget);
        if (!shown_) {
            shown_ = true;
            callGui({"wm", "deiconify", "."});
            whenShown([this] { platform::followMonitorResolution(interp_, "::tv::resolution"); });
        }
    });
}

// Creates the Tk widget, then its colours and font, then records it in widgets_, and last places
// it and sets its tooltip. The record must come before those last two steps, since both look the
// widget up by name.
void TkWindow::createWidget(const WidgetSpec& s) {
    std::string parentPath = s.parent.empty() ? "" : find(s.parent).path;
    Widget w;
    w.path = parentPath + "." + pathPart(s.name);
    w.kind = s.kind;
    const std::string& p = w.path;
    const std::string callKey = s.name;
    // Gives the text of a Tcl command that leads back to invokeAction with this key. Actions are
    // looked up when the event happens, so onCommand may be called, or called again, after the
    // widget exists.
    auto cmd = [&](const std::string& key) {
        Tcl_Obj* l = listObj({"::tv::call", key});
        Tcl_IncrRefCount(l);
        std::string text = fromObj(l);
        Tcl_DecrRefCount(l);
        return text;
    };
    switch (s.kind) {
        case WidgetKind::LabelFrame:
            callGui({"labelframe", p, "-text", s.text});
            break;
        case WidgetKind::TextBox: {
            callGui({"text", p, "-wrap", "none", "-undo", "0"});
            callGui({p, "insert", "1.0", s.text});
            // Inserting the first text marks the box as modified. The mark is cleared so that
            // oneLine, which returns at once for an unmodified box, reacts to the user's edits
            // alone.
            callGui({p, "edit", "modified", "0"});
            // One line, as an entry: Return is the box's command (its own
            // text opened), Tab moves the focus, and a line break or tab
            // typed or pasted is taken out again.
            const std::string enter = cmd(callKey) + "; break";
            // The trailing break stops Tk's own text binding, which would otherwise insert a line
            // break after the command has run.
            callGui({"bind", p, "<Return>", enter});
            callGui({"bind", p, "<KP_Enter>", enter});
            callGui({"bind", p, "<Tab>", "focus [tk_focusNext %W]; break"});
            callGui({"bind", p, "<<PrevWindow>>", "focus [tk_focusPrev %W]; break"});
            callGui({"bind", p, "<<Modified>>", "::tv::oneLine %W"});
            break;
        }
        case WidgetKind::Button:
            callGui({"button", p, "-text", s.text, "-command", cmd(callKey)});
            break;
        case WidgetKind::CheckButton:
            callGui({"checkbutton", p, "-text", s.text, "-variable", "::tv::check_" + s.name,
                     "-onvalue", "1", "-offvalue", "0", "-command", cmd(callKey)});
            // The variable is global and named after the widget; setting it makes the button start
            // unchecked, whatever the variable held before.
            callGui({"set", "::tv::check_" + s.name, "0"});
            break;
        case WidgetKind::Combobox:
            callGui({"ttk::combobox", p, "-state", "readonly", "-font", kDropDownFont});
            // Recorded early, unlike the other kinds, because setComboValues on the next line
            // finds the widget by name. The complete record replaces this one at the end.
            widgets_[s.name] = w;
            setComboValues(s.name, s.values);
            // Tk rejects index 0 on an empty list of values, so an empty drop-down starts without
            // a choice.
            if (!s.values.empty()) callGui({p, "current", "0"});
            callGui({"bind", p, "<<ComboboxSelected>>", cmd(callKey + "/select")});
            break;
        case WidgetKind::ListBox: {
            // Turning off -exportselection keeps the chosen lines when text is selected in another
            // widget; otherwise the list box would lose its selection to it.
            callGui({"listbox", p, "-selectmode", s.multipleSelection ? "multiple" : "single",
                     "-activestyle", s.activeDotbox ? "dotbox" : "none", "-exportselection", "0"});
            if (!s.relief.empty()) callGui({p, "configure", "-relief", s.relief});
            for (const auto& line : s.values) callGui({p, "insert", "end", line});
            if (s.scroll != ScrollBar::Absent) {
                bool vertical = s.scroll == ScrollBar::Vertical;
                std::string sb = p + ".scroll";
                callGui({"scrollbar", sb, "-orient", vertical ? "vertical" : "horizontal",
                         "-command", p + (vertical ? " yview" : " xview")});
                callGui({p, "configure", vertical ? "-yscrollcommand" : "-xscrollcommand",
                         sb + " set"});
                // The scroll bar is packed inside the list box itself. With propagation on, the
                // packer would ask for the list box to shrink around the bar.
                callGui({"pack", "propagate", p, "0"});
                callGui({"pack", sb, "-side", vertical ? "right" : "bottom", "-fill",
                         vertical ? "y" : "x"});
            }
            break;
        }
        case WidgetKind::Label:
            callGui({"label", p, "-text", s.text});
            // Border width and wrap length are remembered for labels alone, the kind that sets
            // them here, so that rescale can compute them again.
            w.borderWidth = s.borderWidth;
            w.wrapLength = s.wrapLength;
            if (s.borderWidth >= 0)
                callGui({p, "configure", "-borderwidth", std::to_string(px(s.borderWidth))});
            if (!s.relief.empty()) callGui({p, "configure", "-relief", s.relief});
            if (!s.anchor.empty()) callGui({p, "configure", "-anchor", s.anchor});
            if (!s.justify.empty()) callGui({p, "configure", "-justify", s.justify});
            if (s.wrapLength > 0)
                callGui({p, "configure", "-wraplength", std::to_string(px(s.wrapLength))});
            break;
    }
    if (!s.foreground.empty()) {
        callGui({p, "configure", "-foreground", s.foreground});
        // The caption keeps its colour under the pointer.
        if (s.kind == WidgetKind::Button || s.kind == WidgetKind::CheckButton)
            callGui({p, "configure", "-activeforeground", s.foreground});
    }
    if (s.font) callGui({p, "configure", "-font", fontList(*s.font)});
    w.font = s.font;
    widgets_[s.name] = w;
    if (s.place) place(s.name, *s.place);
    if (!s.tooltip.empty()) setTooltip(s.name, s.tooltip);
}

// --- any widget ---

void TkWindow::place(const std::string& widget, Rect r) {
    onGui([&] {
        Widget& w = find(widget);
        w.place = r;
        applyPlace(w);
    });
}

// Requires w.place to hold a value; both callers see to that, `place` by setting it and rescale by
// testing it.
void TkWindow::applyPlace(const Widget& w) {
    const Rect& r = *w.place;
    callGui({"place", w.path, "-x", pxText(r.x), "-y", pxText(r.y), "-width", pxText(r.width), "-height",
             pxText(r.height)});
}

// Does nothing for a widget that is not placed at the moment, so a hidden one does not reappear.
// The remembered rectangle follows the new width, or the next change of scale would bring the old
// one back.
void TkWindow::placeWidth(const std::string& widget, int width) {
    onGui([&] {
        Widget& w = find(widget);
        if (!callGui({"place", "info", w.path}).empty()) {
            callGui({"place", "configure", w.path, "-width", std::to_string(px(width))});
            if (w.place) w.place->width = width;
        }
    });
}

void TkWindow::unplace(const std::string& widget) {
    onGui([&] {
        Widget& w = find(widget);
        // The remembered rectangle goes too; otherwise rescale would place the hidden widget
        // again.
        w.place.reset();
        callGui({"place", "forget", w.path});
    });
}

// Asks Tk, not the record in widgets_, and so tells what is on the screen now. A widget that is
// not placed has an empty answer, which becomes nullopt.
std::optional<Rect> TkWindow::placement(const std::string& widget) {
    return onGui([&]() -> std::optional<Rect> {
        Tcl_Obj* info = toObj(callGui({"place", "info", find(widget).path}));
        Tcl_IncrRefCount(info);
        std::vector<std::string> items = splitList(interp_, info);
        Tcl_DecrRefCount(info);
        if (items.empty()) return std::nullopt;
        Rect r;
        // Tk answers with alternating options and values, for example -x 10 -y 20. Options other
        // than the four wanted are passed over, and an empty value leaves its field as it was.
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            const std::string& k = items[i];
            int* field = k == "-x"        ? &r.x
                         : k == "-y"      ? &r.y
                         : k == "-width"  ? &r.width
                         : k == "-height" ? &r.height
                                          : nullptr;
            if (field && !items[i + 1].empty()) *field = unpx(std::stoi(items[i + 1]));
        }
        return r;
    });
}

void TkWindow::setCaption(const std::string& widget, const std::string& text) {
    onGui([&] { callGui({find(widget).path, "configure", "-text", text}); });
}

std::string TkWindow::caption(const std::string& widget) {
    return onGui([&] { return callGui({find(widget).path, "cget", "-text"}); });
}

// The text is kept in the record and read when the tip is shown, so a new text takes effect the
// next time the pointer enters. Setting it again just replaces the same two bindings, and an empty
// text means that no tip appears.
void TkWindow::setTooltip(const std::string& widget, const std::string& text) {
    onGui([&] {
        Widget& w = find(widget);
        w.tooltip = text;
        Tcl_Obj* enter = listObj({"::tv::tip", "enter", widget});
        Tcl_Obj* leave = listObj({"::tv::tip", "leave", widget});
        Tcl_IncrRefCount(enter);
        Tcl_IncrRefCount(leave);
        callGui({"bind", w.path, "<Enter>", fromObj(enter)});
        callGui({"bind", w.path, "<Leave>", fromObj(leave)});
        Tcl_DecrRefCount(enter);
        Tcl_DecrRefCount(leave);
    });
}

std::string TkWindow::tooltip(const std::string& widget) {
    return onGui([&] { return find(widget).tooltip; });
}

// Switching tips off does not close one that is already open; that one goes when the pointer
// leaves its widget.
void TkWindow::setTipsEnabled(bool enabled) {
    onGui([&] { tipsEnabled_ = enabled; });
}

void TkWindow::tipEnter(const std::string& widget) {
    Widget& w = find(widget);
    // A tip still standing is closed first, since showTip does nothing while the record names an
    // open one, and the text may have changed since.
    hideTip(w);
    showTip(w);
}

void TkWindow::tipLeave(const std::string& widget) { hideTip(find(widget)); }

// Silently shows nothing when tips are off, one is already open, the text is empty, or Tk gives no
// box for the anchor. The window is built hidden, measured, fitted to the screen and shown last,
// so it does not jump.
void TkWindow::showTip(Widget& w) {
    if (!tipsEnabled_) return;
    if (!w.tipWindow.empty() || w.tooltip.empty()) return;
    // The anchor box: the insertion cursor's, else the first element's;
    // buttons and labels offer the empty box at their top-left corner.
    std::string box;
    try {
        switch (w.kind) {
            case WidgetKind::Combobox:
            case WidgetKind::TextBox:
                box = callGui({w.path, "bbox", "insert"});
                break;
            case WidgetKind::ListBox:
                box = callGui({w.path, "bbox", "0"});
                break;
            default:
                box = "0 0 0 0";
                break;
        }
    } catch (const TclError&) {
        return;
    }
    int bx = 0, by = 0, bw = 0, bh = 0;
    // Tk answers with an empty text when the cursor or first line is not visible, or the list is
    // empty; fewer than four numbers then mean no tip.
    if (std::sscanf(box.c_str(), "%d %d %d %d", &bx, &by, &bw, &bh) != 4) return;
    const int rootX = std::stoi(callGui({"winfo", "rootx", w.path}));
    const int rootY = std::stoi(callGui({"winfo", "rooty", w.path}));
    // For a button whose corner is at 100, 200 on the screen, the box is all zeros and the tip
    // goes to 125, 225 at scale 1. The root coordinates and the box are screen pixels already;
    // just the distance of 25 is scaled.
    int x = bx + rootX + px(25);
    int y = by + bh + rootY + px(25);
    std::string tw = w.path + ".tip";
    callGui({"toplevel", tw});
    callGui({"wm", "withdraw", tw});
    callGui({"wm", "overrideredirect", tw, "1"});
    callGui({"label", tw + ".text", "-text", w.tooltip, "-justify", "left", "-background",
             "#ffffe0", "-relief", "solid", "-borderwidth", std::to_string(px(1)), "-font",
             fontList({"tahoma", 11, "normal"})});
    callGui({"pack", tw + ".text", "-ipadx", std::to_string(px(1))});
    // Wholly on the screen: a tip that would run past the right edge moves
    // left, and then below the widget, so that it never comes under the
    // pointer (which would take the pointer from the widget and close it);
    // one that would run past the bottom stands above the widget.
    callGui({"update", "idletasks"});
    const int widgetH = std::stoi(callGui({"winfo", "height", w.path}));
    const int tipW = std::stoi(callGui({"winfo", "reqwidth", tw}));
    const int tipH = std::stoi(callGui({"winfo", "reqheight", tw}));
    const int screenW = std::stoi(callGui({"winfo", "screenwidth", tw}));
    const int screenH = std::stoi(callGui({"winfo", "screenheight", tw}));
    const int wanted = x;
    // On a screen 1920 wide, a tip of 200 wanted at 1800 moves to 1720. The comparison with
    // `wanted` then tells that it was moved.
    x = std::max(0, std::min(x, screenW - tipW));
    if (x != wanted) y = std::max(y, rootY + widgetH + px(2));
    if (y + tipH > screenH) y = rootY - tipH - px(2);
    // The last bound wins over the earlier choices. A tip taller than the screen makes the inner
    // value negative, and the outer one puts it at 0, so its beginning stays readable.
    y = std::max(0, std::min(y, screenH - tipH));
    callGui({"wm", "geometry", tw, "+" + std::to_string(x) + "+" + std::to_string(y)});
    callGui({"wm", "deiconify", tw});
    w.tipWindow = tw;
}

// May be called without an open tip. An error from Tk, as when the application's windows are
// already gone, is ignored, and the name is cleared in any case so that the next tip can be built.
void TkWindow::hideTip(Widget& w) {
    if (!w.tipWindow.empty()) {
        try {
            callGui({"destroy", w.tipWindow});
        } catch (const TclError&) {
        }
    }
    w.tipWindow.clear();
}

// --- text boxes ---

void TkWindow::setEditText(const std::string& widget, const std::string& text) {
    onGui([&] {
        const std::string& p = find(widget).path;
        callGui({p, "delete", "1.0", "end"});
        callGui({p, "insert", "1.0", text});
        // Scrolls to the far end, so that of a path longer than the box the file name is visible
        // and not the first folders.
        callGui({p, "xview", "moveto", "1.0"});
        // The program's own text is kept as it is.
        callGui({p, "edit", "modified", "0"});
    });
}

std::string TkWindow::editText(const std::string& widget) {
    // A Tk text widget keeps a line break of its own after the last character; "end-1c" leaves it
    // out.
    return onGui([&] { return callGui({find(widget).path, "get", "1.0", "end-1c"}); });
}

// --- comboboxes ---

void TkWindow::setComboValues(const std::string& widget, const std::vector<std::string>& values) {
    onGui([&] {
        // The values go in as one list object, which callGui, taking plain strings, cannot pass. A
        // value with spaces such as a sheet name thus stays one entry. The text shown in the
        // drop-down is not changed by this.
        std::vector<Tcl_Obj*> objv{toObj(find(widget).path), toObj("configure"), toObj("-values"),
                                   listObj(values)};
        for (auto* o : objv) Tcl_IncrRefCount(o);
        int rc = Tcl_EvalObjv(interp_, 4, objv.data(), TCL_EVAL_GLOBAL);
        for (auto* o : objv) Tcl_DecrRefCount(o);
        if (rc != TCL_OK) throw TclError(Tcl_GetStringResult(interp_));
    });
}

std::vector<std::string> TkWindow::comboValues(const std::string& widget) {
    return onGui([&] {
        callGui({find(widget).path, "cget", "-values"});
        // The result object that callGui left in the interpreter is split, so the entries keep the
        // boundaries Tk gave them.
        return splitList(interp_, Tcl_GetObjResult(interp_));
    });
}

void TkWindow::setComboCurrent(const std::string& widget, int index) {
    onGui([&] {
        const std::string& p = find(widget).path;
        callGui({p, "cget", "-values"});
        int n = 0;
        Tcl_ListObjLength(interp_, Tcl_GetObjResult(interp_), &n);
        // An index outside the list is ignored where Tk would raise an error: with three values, 0
        // to 2 choose an entry, while -1 and 3 leave the choice alone.
        if (index >= 0 && index < n) callGui({p, "current", std::to_string(index)});
    });
}

int TkWindow::comboCurrent(const std::string& widget) {
    // Tk answers -1 when the text shown is not one of the values, as can happen after
    // setComboText.
    return onGui([&] { return std::stoi(callGui({find(widget).path, "current"})); });
}

void TkWindow::setComboText(const std::string& widget, const std::string& text) {
    onGui([&] { callGui({find(widget).path, "set", text}); });
}

std::string TkWindow::comboText(const std::string& widget) {
    return onGui([&] { return callGui({find(widget).path, "get"}); });
}

// --- list boxes ---

void TkWindow::setListLines(const std::string& widget, const std::vector<std::string>& lines) {
    onGui([&] {
        const std::string& p = find(widget).path;
        callGui({p, "delete", "0", "end"});
        for (const auto& line : lines) callGui({p, "insert", "end", line});
    });
}

std::vector<std::string> TkWindow::listLines(const std::string& widget) {
    return onGui([&] {
        callGui({find(widget).path, "get", "0", "end"});
        return splitList(interp_, Tcl_GetObjResult(interp_));
    });
}

void TkWindow::selectListLines(const std::string& widget, const std::vector<int>& positions) {
    onGui([&] {
        const std::string& p = find(widget).path;
        // Lines already selected stay so: this adds to the selection and does not clear it first.
        for (int pos : positions) callGui({p, "selection", "set", std::to_string(pos)});
    });
}

std::vector<int> TkWindow::listSelection(const std::string& widget) {
    return onGui([&] {
        callGui({find(widget).path, "curselection"});
        std::vector<int> out;
        for (const auto& s : splitList(interp_, Tcl_GetObjResult(interp_)))
            out.push_back(std::stoi(s));
        return out;
    });
}

// --- menus and events ---

void TkWindow::bindMenu(const std::string& widget, const std::vector<MenuEntry>& entries) {
    onGui([&] {
        const std::string& p = find(widget).path;
        // The menu hangs under the main window and takes its name from the widget: "Button_help"
        // gives ".menu_button_help".
        std::string menu = ".menu_" + pathPart(widget);
        // The menu is emptied and refilled, never destroyed, since an entry's
        // own command may rebuild it.
        if (callGui({"winfo", "exists", menu}) == "0")
            callGui({"menu", menu, "-tearoff", "0"});
        else
            callGui({menu, "delete", "0", "end"});
        // The old entries' actions are removed first, so a shorter new menu leaves no stale keys
        // behind. This may happen while one of them is running, which is fine because invokeAction
        // runs a copy.
        for (auto it = actions_.begin(); it != actions_.end();) {
            if (it->first.rfind(widget + "/menu/", 0) == 0)
                it = actions_.erase(it);
            else
                ++it;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string key = widget + "/menu/" + std::to_string(i);
            // An entry without an action still appears in the menu; choosing it finds no key and
            // does nothing.
            if (entries[i].action) actions_[key] = entries[i].action;
            Tcl_Obj* c = listObj({"::tv::call", key});
            Tcl_IncrRefCount(c);
            callGui({menu, "add", "command", "-label", entries[i].label, "-command", fromObj(c)});
            Tcl_DecrRefCount(c);
        }
        callGui({"bind", p, "<Button-3>", "tk_popup " + menu + " %X %Y"});
    });
}

void TkWindow::onCommand(const std::string& widget, std::function<void()> action) {
    onGui([&] {
        // Called for its exception alone: a misspelt name fails here and not silently when the
        // user clicks.
        find(widget);
        actions_[widget] = std::move(action);
    });
}

void TkWindow::onSelect(const std::string& widget, std::function<void()> action) {
    onGui([&] {
        find(widget);
        // The suffix matches the key that createWidget binds to a drop-down's selection event, and
        // keeps this action apart from the one set by onCommand for the same widget.
        actions_[widget + "/select"] = std::move(action);
    });
}

// Runs the action once. The running number in the key keeps several waiting actions apart, and
// they stay in actions_ until Tk's timer calls them through invokeAction.
void TkWindow::whenShown(std::function<void()> action) {
    onGui([&] {
        const std::string key = "::shown/" + std::to_string(++shownActions_);
        actions_[key] = [this, key, action = std::move(action)] {
            // The action is copied to the stack before its entry is erased, and the entry is gone
            // before it runs, so an action that throws is not left behind.
            auto keep = action;
            actions_.erase(key);
            keep();
        };
        Tcl_Obj* c = listObj({"::tv::call", key});
        Tcl_IncrRefCount(c);
        // After the idle round that maps the window, and the events that draw it.
        callGui({"after", "idle", "after 50 " + fromObj(c)});
        Tcl_DecrRefCount(c);
    });
}

// A missing key is normal, for widgets whose command nobody has set, and does nothing.
void TkWindow::invokeAction(const std::string& key) {
    auto it = actions_.find(key);
    if (it == actions_.end()) return;
    auto action = it->second;  // the action may replace itself
    action();
}

void TkWindow::onDrop(const std::string& widget,
                      std::function<void(const std::vector<std::string>&)> action) {
    onGui([&] {
        const std::string& p = find(widget).path;
        drops_[widget] = std::move(action);
        Tcl_Obj* script = listObj({"::tv::drop", widget});
        Tcl_IncrRefCount(script);
        // The platform's own way of taking drops comes first. If it accepts the widget, or if
        // tkdnd could not be loaded, nothing more is registered; in the second case the stored
        // action simply waits unused.
        if (platform::acceptFileDrops(interp_, p, fromObj(script)) || !dndLoaded_) {
            Tcl_DecrRefCount(script);
            return;
        }
        callGui({"tkdnd::drop_target", "register", p, "DND_Files"});
        // tkdnd puts the list of file names in place of %D as a single word, which makes up the
        // three words that cmdDrop expects.
        callGui({"bind", p, "<<Drop:DND_Files>>", fromObj(script) + " %D"});
        Tcl_DecrRefCount(script);
    });
}

void TkWindow::deliverDrop(const std::string& widget, const std::vector<std::string>& names) {
    auto it = drops_.find(widget);
    if (it == drops_.end()) return;
    auto action = it->second;
    action(names);
}

// --- modal requests ---

std::string TkWindow::messageBoxRaw(const std::string& icon, const std::string& type,
                                    const std::string& title, const std::string& text) {
    return onGui([&] {
        // Lives as long as the box is open. Tk keeps serving events meanwhile, including requests
        // from other threads, so a busy notice can be asked for during this time; createBusyNotice
        // looks at modalDepth_ for that reason.
        ModalScope modal(*this);
        return callGui({"tk_messageBox", "-parent", ".", "-icon", icon, "-type", type, "-title",
                        title, "-message", text});
    });
}

void TkWindow::messageBox(BoxKind kind, const std::string& title, const std::string& text) {
    const char* icon = kind == BoxKind::Info      ? "info"
                       : kind == BoxKind::Warning ? "warning"
                                                  : "error";
    messageBoxRaw(icon, "ok", title, text);
}

bool TkWindow::askYesNo(const std::string& title, const std::string& text) {
    // Any answer other than "yes" counts as no.
    return messageBoxRaw("question", "yesno", title, text) == "yes";
}

Answer TkWindow::askYesNoCancel(const std::string& title, const std::string& text) {
    std::string a = messageBoxRaw("question", "yesnocancel", title, text);
    return a == "yes" ? Answer::Yes : a == "no" ? Answer::No : Answer::Cancel;
}

namespace {
// Tk's own file dialog matches patterns with the case as written, where the
// users' file names often end in .XLS or .Xlsx: each pattern comes in upper
// case too (readable in the dialog's list of types) and in a form that takes
// any case ("*.[xX][lL][sS]"); the dialog lists a file matched twice once.
std::string fileTypesList(const std::vector<FileType>& types) {
    Tcl_Obj* all = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(all);
    for (const auto& t : types) {
        std::vector<std::string> patterns;
        std::istringstream in(t.patterns);
        for (std::string p; in >> p;) patterns.push_back(p);
        // The count is fixed before the list grows, so the loops below derive forms from the
        // patterns given and not from derived ones. "*.xls" ends as "*.xls", "*.XLS" and
        // "*.[xX][lL][sS]", while "*.*", which has no letters, stays a single entry.
        const size_t given = patterns.size();
        auto add = [&](const std::string& p) {
            if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
        };
        for (size_t i = 0; i < given; ++i) {
            std::string upper = patterns[i];
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            add(upper);
        }
        for (size_t i = 0; i < given; ++i) {
            std::string anyCase;
            for (char c : patterns[i]) {
                const char lo = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
                if (lo >= 'a' && lo <= 'z')
                    anyCase += std::string("[") + lo + char(lo - 'a' + 'A') + "]";
                else
                    anyCase += c;
            }
            add(anyCase);
        }
        Tcl_Obj* pair = Tcl_NewListObj(0, nullptr);
        Tcl_ListObjAppendElement(nullptr, pair, toObj(t.label));
        Tcl_ListObjAppendElement(nullptr, pair, listObj(patterns));
        Tcl_ListObjAppendElement(nullptr, all, pair);
    }
    std::string s = fromObj(all);
    Tcl_DecrRefCount(all);
    return s;
}
}  // namespace

// Cancelling gives an empty string, as Tk's dialog does; the same holds for the save, folder and
// colour requests below.
std::string TkWindow::askOpenFile(const std::string& title, const std::vector<FileType>& types) {
    return onGui([&] {
        ModalScope modal(*this);
        return callGui({"tk_getOpenFile", "-parent", ".", "-title", title, "-filetypes",
                        fileTypesList(types)});
    });
}

std::string TkWindow::askSaveFile(const std::string& title, const std::vector<FileType>& types,
                                  const std::string& initialFile,
                                  const std::string& defaultExtension) {
    // The full path offered is split into its folder and its name, so that
    // the dialog opens in that folder (at whichever separator the system
    // takes: a path typed on Windows may hold "\\").
    const std::filesystem::path offered = platform::fsPath(initialFile);
    const std::string dir = platform::pathText(offered.parent_path());
    const std::string name = platform::pathText(offered.filename());
    return onGui([&] {
        ModalScope modal(*this);
        std::vector<std::string> words{"tk_getSaveFile",
                                       "-parent",
                                       ".",
                                       "-title",
                                       title,
                                       "-filetypes",
                                       fileTypesList(types),
                                       "-initialfile",
                                       name,
                                       "-defaultextension",
                                       defaultExtension};
        // A bare file name has no folder part. The option is then left out, and the dialog opens
        // where Tk itself chooses.
        if (!dir.empty()) {
            words.push_back("-initialdir");
            words.push_back(dir);
        }
        return callGui(words);
    });
}

std::string TkWindow::askDirectory(const std::string& title) {
    return onGui([&] {
        ModalScope modal(*this);
        return callGui({"tk_chooseDirectory", "-parent", ".", "-title", title, "-mustexist", "1"});
    });
}

// Lower-cases the letters A to F, so "#FF8000" comes back as "#ff8000" whether or not the user
// changed the colour, and callers can compare the text directly.
std::string TkWindow::askColor(const std::string& title, const std::string& initialColor) {
    std::string chosen = onGui([&] {
        ModalScope modal(*this);
        return callGui({"tk_chooseColor", "-parent", ".", "-title", title, "-initialcolor",
                        initialColor});
    });
    // Tk gives the initial colour back as it was written when it is taken unchanged.
    for (char& c : chosen)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return chosen;
}

// Builds the prompt and waits on a Tcl variable which the buttons, keys and the closing of the
// window set. "ok" has the text checked: an accepted number ends the loop, a refused one brings a
// warning and keeps the prompt open with the text selected. Anything but "ok" gives nullopt.
std::optional<long long> TkWindow::askInteger(const std::string& title, const std::string& prompt,
                                              long long initial, long long minValue,
                                              long long maxValue) {
    return onGui([&]() -> std::optional<long long> {
        ModalScope modal(*this);
        // A fresh number for each prompt keeps the window path and result variable of nested
        // prompts apart; inputDialog and askFloat draw on the same counter.
        const std::string d = ".numberprompt" + std::to_string(++dialogCount_);
        const std::string result = "::tv::numberResult(" + d + ")";
        auto script = [&](const std::vector<std::string>& words) {
            Tcl_Obj* l = listObj(words);
            Tcl_IncrRefCount(l);
            std::string text = fromObj(l);
            Tcl_DecrRefCount(l);
            return text;
        };
        callGui({"toplevel", d});
        callGui({"wm", "withdraw", d});
        callGui({"wm", "transient", d, "."});
        callGui({"wm", "title", d, title});
        callGui({"label", d + ".prompt", "-text", prompt, "-justify", "left"});
        callGui({"grid", d + ".prompt", "-row", "0", "-padx", pxText(5), "-pady", pxText(5), "-sticky", "w"});
        callGui({"entry", d + ".entry"});
        callGui({"grid", d + ".entry", "-row", "1", "-padx", pxText(5), "-sticky", "we"});
        callGui({d + ".entry", "insert", "0", std::to_string(initial)});
        callGui({d + ".entry", "selection", "range", "0", "end"});
        callGui({"frame", d + ".buttons"});
        callGui({"grid", d + ".buttons", "-row", "2", "-pady", pxText(5)});
        callGui({"button", d + ".buttons.ok", "-text", "确定", "-width", "10", "-default",
                 "active", "-command", script({"::tv::numberAnswer", d, "ok"})});
        callGui({"button", d + ".buttons.cancel", "-text", "取消", "-width", "10", "-command",
                 script({"::tv::numberAnswer", d, "cancel"})});
        callGui({"pack", d + ".buttons.ok", d + ".buttons.cancel", "-side", "left", "-padx", pxText(5)});
        callGui({"bind", d, "<Return>", script({"::tv::numberAnswer", d, "ok"})});
        callGui({"bind", d, "<Escape>", script({"::tv::numberAnswer", d, "cancel"})});
        // A binding on a toplevel also fires for the widgets inside it. numberGone is therefore
        // told which window went and reacts to the prompt itself alone.
        callGui({"bind", d, "<Destroy>", script({"::tv::numberGone", d}) + " %W"});
        callGui({"wm", "protocol", d, "WM_DELETE_WINDOW", script({"::tv::numberAnswer", d, "cancel"})});
        callGui({"wm", "resizable", d, "0", "0"});
        // Tk's own helper centres the prompt over the main window and brings it onto the screen,
        // so no deiconify follows here.
        callGui({"::tk::PlaceWindow", d, "widget", "."});
        callGui({"focus", d + ".entry"});
        // Tk refuses a grab on a window that is not yet visible; the prompt then works without one
        // in place of failing.
        callGui({"catch", script({"grab", "set", d})});
        std::optional<long long> answer;
        for (;;) {
            // Emptied before each wait, because numberGone writes "cancel" only over an empty
            // value. An answer the user has already given is thus not overwritten when the window
            // goes.
            callGui({"set", result, ""});
            callGui({"tkwait", "variable", result});
            if (callGui({"set", result}) != "ok") break;
            const WholeNumber n = checkWholeNumber(callGui({d + ".entry", "get"}), minValue, maxValue);
            if (n.value) {
                answer = n.value;
                break;
            }
            callGui({"tk_messageBox", "-parent", d, "-icon", "warning", "-type", "ok", "-title",
                     "提示", "-message", n.warning});
            // The prompt may have been destroyed while the warning was up; its entry must not be
            // touched then.
            if (callGui({"winfo", "exists", d}) != "1") break;
            callGui({d + ".entry", "selection", "range", "0", "end"});
            callGui({"focus", d + ".entry"});
        }
        if (callGui({"winfo", "exists", d}) == "1") callGui({"destroy", d});
        callGui({"unset", "-nocomplain", result});
        return answer;
    });
}

// Shows one entry per row and returns their texts in row order, or nullopt on cancel. In contrast
// to the number prompts the window closes with the first answer, so the texts are saved in a Tcl
// variable by dialogSubmit before the entries are destroyed.
std::optional<std::vector<std::string>> TkWindow::inputDialog(const InputRequest& request) {
    return onGui([&]() -> std::optional<std::vector<std::string>> {
        ModalScope modal(*this);
        const std::string d = ".inputdialog" + std::to_string(++dialogCount_);
        // Built hidden, owned by the main window.
        callGui({"toplevel", d, "-background", "#ffffff"});
        callGui({"wm", "withdraw", d});
        callGui({"wm", "transient", d, "."});
        callGui({"wm", "title", d, "请输入"});
        callGui({"ttk::style", "configure", "G.TLabel", "-font", fontList({"微软雅黑", 11, ""}),
                 "-foreground", "#FF0000", "-background", "#ffffff"});
        callGui({"ttk::style", "configure", "G.TFrame", "-background", "#ffffff"});
        callGui({"ttk::style", "configure", "G.TButton", "-background", "#2b6e99", "-borderwidth",
                 "4"});
        callGui({"ttk::frame", d + ".top", "-style", "G.TFrame"});
        callGui({"pack", d + ".top", "-padx", pxText(10), "-fill", "x"});
        callGui({"ttk::frame", d + ".middle", "-style", "G.TFrame"});
        callGui({"pack", d + ".middle", "-padx", pxText(10), "-pady", pxText(5), "-fill", "x"});
        callGui({"ttk::frame", d + ".bottom"});
        callGui({"pack", d + ".bottom", "-fill", "both", "-expand", "1"});
        callGui({"ttk::label", d + ".top.prompt", "-text", request.prompt, "-style", "G.TLabel"});
        callGui({"pack", d + ".top.prompt", "-fill", "x"});
        // The row number becomes part of the entry's path, and dialogSubmit relies on exactly
        // these names, counting from e0 up to the number of rows passed to it.
        for (size_t i = 0; i < request.rows.size(); ++i) {
            const InputRow& row = request.rows[i];
            const std::string n = std::to_string(i);
            const std::string label = d + ".middle.l" + n, entry = d + ".middle.e" + n;
            callGui({"label", label, "-text", row.label, "-font", fontList({"微软雅黑", 10, ""}),
                     "-background", "#ffffff"});
            callGui({"grid", label, "-row", n, "-column", "0", "-sticky", "w"});
            callGui({"ttk::entry", entry, "-width", std::to_string(request.width)});
            // Masks the display alone; the text is returned as typed.
            if (row.password) callGui({entry, "configure", "-show", "*"});
            callGui({entry, "insert", "0", row.text});
            callGui({"grid", entry, "-row", n, "-column", "1", "-columnspan", "2"});
        }
        auto script = [&](std::vector<std::string> words) {
            Tcl_Obj* l = listObj(words);
            Tcl_IncrRefCount(l);
            std::string text = fromObj(l);
            Tcl_DecrRefCount(l);
            return text;
        };
        const std::string count = std::to_string(request.rows.size());
        callGui({"ttk::button", d + ".bottom.submit", "-text", "提交", "-style", "G.TButton",
                 "-command", script({"::tv::dialogSubmit", d, count})});
        callGui({"grid", d + ".bottom.submit", "-row", "0", "-column", "0", "-padx", pxText(10), "-pady",
                 pxText(10)});
        callGui({"ttk::button", d + ".bottom.cancel", "-text", "取消", "-style", "G.TButton",
                 "-command", script({"::tv::dialogCancel", d})});
        callGui({"grid", d + ".bottom.cancel", "-row", "0", "-column", "1", "-padx", pxText(10), "-pady",
                 pxText(10)});
        callGui({"wm", "protocol", d, "WM_DELETE_WINDOW", script({"::tv::dialogCancel", d})});
        // Centred at its requested size, not resizable, on top, modal.
        callGui({"wm", "resizable", d, "0", "0"});
        showCentredOnTop(d);
        callGui({"grab", "set", d});
        // Serves events until the window is destroyed, by whichever button or from outside. The
        // variable read next tells these cases apart.
        callGui({"tkwait", "window", d});
        std::string outcome;
        try {
            outcome = callGui({"set", "::tv::dialogResult(" + d + ")"});
            callGui({"unset", "::tv::dialogResult(" + d + ")"});
        } catch (const TclError&) {
            return std::nullopt;  // destroyed some other way
        }
        Tcl_Obj* o = toObj(outcome);
        Tcl_IncrRefCount(o);
        std::vector<std::string> parts = splitList(interp_, o);
        Tcl_DecrRefCount(o);
        // Two texts "a" and "b c" arrive as submit {a {b c}}: the first split gives "submit" and
        // "a {b c}", the second the two texts. A cancelled dialog left the single word "cancel",
        // which fails the test on the size.
        if (parts.size() != 2 || parts[0] != "submit") return std::nullopt;
        Tcl_Obj* values = toObj(parts[1]);
        Tcl_IncrRefCount(values);
        std::vector<std::string> texts = splitList(interp_, values);
        Tcl_DecrRefCount(values);
        return texts;
    });
}

// Uses the requested size because the window is still hidden and has no real one yet. These are
// screen pixels throughout, so px is not applied: a dialog of 300 by 200 on a screen of 1920 by
// 1080 goes to 810, 440.
void TkWindow::showCentredOnTop(const std::string& d) {
    callGui({"update", "idletasks"});
    const int w = std::stoi(callGui({"winfo", "reqwidth", d}));
    const int h = std::stoi(callGui({"winfo", "reqheight", d}));
    const int x = (std::stoi(callGui({"winfo", "screenwidth", d})) - w) / 2;
    const int y = (std::stoi(callGui({"winfo", "screenheight", d})) - h) / 2;
    callGui({"wm", "attributes", d, "-topmost", "1"});
    callGui({"wm", "geometry", d,
             std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                 std::to_string(y)});
    callGui({"wm", "deiconify", d});
}

// Works like askInteger but for decimal numbers, with the result variable set directly by the
// buttons and the prompt centred on the screen and on top of other windows.
std::optional<double> TkWindow::askFloat(const std::string& title, const std::string& prompt,
                                         double initialValue, double minValue, double maxValue) {
    return onGui([&]() -> std::optional<double> {
        ModalScope modal(*this);
        const std::string n = std::to_string(++dialogCount_);
        // The prompt's owner: a window never shown, destroyed with the answer.
        const std::string owner = ".numberowner" + n, d = owner + ".prompt";
        const std::string answer = "::tv::numberAnswer" + n;
        auto script = [](const std::vector<std::string>& words) {
            Tcl_Obj* l = listObj(words);
            Tcl_IncrRefCount(l);
            std::string text = fromObj(l);
            Tcl_DecrRefCount(l);
            return text;
        };
        callGui({"toplevel", owner});
        callGui({"wm", "withdraw", owner});
        callGui({"toplevel", d});
        callGui({"wm", "withdraw", d});
        callGui({"wm", "title", d, title});
        callGui({"label", d + ".text", "-text", prompt, "-justify", "left"});
        callGui({"grid", d + ".text", "-row", "0", "-padx", pxText(5), "-sticky", "w"});
        callGui({"entry", d + ".entry"});
        callGui({"grid", d + ".entry", "-row", "1", "-padx", pxText(5), "-sticky", "we"});
        callGui({d + ".entry", "insert", "0", numberEntryText(initialValue)});
        callGui({d + ".entry", "selection", "range", "0", "end"});
        callGui({"frame", d + ".buttons"});
        callGui({"grid", d + ".buttons", "-row", "2"});
        const std::string ok = script({"set", answer, "ok"});
        const std::string cancel = script({"set", answer, "cancel"});
        callGui({"button", d + ".buttons.ok", "-text", "确定", "-width", "10", "-default",
                 "active", "-command", ok});
        callGui({"pack", d + ".buttons.ok", "-side", "left", "-padx", pxText(5), "-pady", pxText(5)});
        callGui({"button", d + ".buttons.cancel", "-text", "取消", "-width", "10", "-command",
                 cancel});
        callGui({"pack", d + ".buttons.cancel", "-side", "left", "-padx", pxText(5), "-pady", pxText(5)});
        callGui({"bind", d, "<Return>", ok});
        callGui({"bind", d, "<Escape>", cancel});
        callGui({"wm", "protocol", d, "WM_DELETE_WINDOW", script({"set", answer, "close"})});
        // Destroyed some other way (the program closing): the wait ends.
        callGui({"bind", d, "<Destroy>", script({"set", answer, "close"})});
        showCentredOnTop(d);
        callGui({"focus", d + ".entry"});
        callGui({"grab", "set", d});
        std::optional<double> result;
        for (;;) {
            // Waits for the next write to the variable, whatever its value, so a second "ok" after
            // a refusal ends the wait although the text is the same and was not cleared.
            callGui({"tkwait", "variable", answer});
            if (callGui({"set", answer}) != "ok") break;
            // The bounds themselves are allowed. With limits 1 and 10, " 2.50 " is trimmed and
            // gives 2.5, "12" is refused as too large, and "abc" as not a number; the refusal
            // carries the title and text of the warning.
            const NumberCheck check =
                checkNumberText(callGui({d + ".entry", "get"}), minValue, maxValue);
            if (check.value) {
                result = check.value;
                break;
            }
            callGui({"tk_messageBox", "-parent", d, "-icon", "warning", "-type", "ok", "-title",
                     check.refusal.title, "-message", check.refusal.text});
            if (callGui({"winfo", "exists", d}) != "1") break;
            callGui({d + ".entry", "selection", "range", "0", "end"});
            callGui({"focus", d + ".entry"});
        }
        callGui({"bind", d, "<Destroy>", ""});
        if (callGui({"winfo", "exists", owner}) == "1") callGui({"destroy", owner});
        callGui({"unset", "-nocomplain", answer});
        return result;
    });
}

// Counts nested requests, so the notices are hidden by the outermost one alone and come back when
// that one ends.
TkWindow::ModalScope::ModalScope(TkWindow& w) : w_(w) {
    if (w_.modalDepth_++ == 0) w_.hideNotices();
}

TkWindow::ModalScope::~ModalScope() {
    if (--w_.modalDepth_ == 0) {
        // A destructor must not let an exception out, least of all while another one is unwinding
        // the request; the main window may also have gone in the meantime.
        try {
            w_.showNotices();
        } catch (const TclError&) {
        }
    }
}

// A busy notice stands on top of every window, and would hide the text of a
// box asked while it is up: it is taken off the screen while one is shown.
void TkWindow::hideNotices() {
    // Finds the notices by the name that createBusyNotice gives them, so no list of them has to be
    // kept; a change of that prefix must be made in both places.
    callGui({"eval", "foreach n [winfo children .] {"
                     " if {[string match .busynotice* $n]} { wm withdraw $n } }"});
}

void TkWindow::showNotices() {
    callGui({"eval", "foreach n [winfo children .] {"
                     " if {[string match .busynotice* $n]} { wm deiconify $n; raise $n } }"});
}

int TkWindow::createBusyNotice(const std::string& text, int x, int y) {
    return onGui([&] {
        // Handles count upwards and are not reused, so an old one cannot close a newer notice.
        const int handle = ++noticeCount_;
        const std::string n = ".busynotice" + std::to_string(handle);
        callGui({"toplevel", n});
        // Made while a box is shown, it waits until the box is closed.
        if (modalDepth_ > 0) callGui({"wm", "withdraw", n});
        callGui({"wm", "transient", n, "."});
        callGui({"wm", "resizable", n, "0", "0"});
        callGui({"wm", "overrideredirect", n, "1"});
        callGui({"wm", "attributes", n, "-topmost", "1"});
        // The position is in layout pixels and is scaled here, in contrast to rescale and the
        // centred prompts, which already work in screen pixels.
        callGui({"wm", "geometry", n, "+" + std::to_string(px(x)) + "+" + std::to_string(px(y))});
        callGui({"label", n + ".text", "-text", text, "-font", fontList({"宋体", 20, ""}),
                 "-background", "red", "-foreground", "white"});
        callGui({"pack", n + ".text"});
        return handle;
    });
}

void TkWindow::destroyBusyNotice(int handle) {
    onGui([&] {
        const std::string n = ".busynotice" + std::to_string(handle);
        // A handle whose notice is already gone is ignored, so destroying twice does no harm.
        if (callGui({"winfo", "exists", n}) == "1") callGui({"destroy", n});
    });
}

// Carries out pending layout and drawing without serving clicks or keys, so no action can start in
// the middle of the caller's work.
void TkWindow::redraw() {
    onGui([&] { callGui({"update", "idletasks"}); });
}

}  // namespace tv::tk
