// The real Tk window as a harness of the window contract. Tk's message boxes
// and open dialog are replaced, at the Tcl level, by procedures that record
// each request and answer it from the test's script. The save-as dialog and
// the input dialog are the real ones: a user script waits until they are on
// the screen, records them, types the scripted answer and presses the button.
// Everything else is the real window.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/PyWinDesign.h"
#include "app/tk/tk_window.h"
#include "app/wiring.h"
#include "common/shown_box.h"

namespace tv::test {

// On Windows Tk's message box and file, folder and colour dialogs are the
// system's own, which a script cannot see or answer. There Tk's script
// dialogs, which take the same options and give the same results, stand in
// for them, so that the tests drive the same requests on both systems.
inline const char* const kStandInScript = R"tcl(
namespace eval ::test {}
if {[tk windowingsystem] eq "win32"} {
    proc ::tk_messageBox {args} { ::tk::MessageBox {*}$args }
    proc ::tk_getOpenFile {args} { ::tk::dialog::file:: open {*}$args }
    proc ::tk_getSaveFile {args} { ::tk::dialog::file:: save {*}$args }
    proc ::tk_chooseDirectory {args} { ::tk::dialog::file::chooseDir:: {*}$args }
    proc ::tk_chooseColor {args} { ::tk::dialog::color:: {*}$args }
    # Tk's error box would be the system's too: errors go to the output.
    proc ::bgerror {message} { puts stderr "Tcl error: $::errorInfo" }
}
# The family a font of the window asks for, as the system draws it: on X the
# installed face its family is mapped to; on Windows the family by its own
# name, as the system's font mapper takes it.
proc ::test::family {font} {
    if {[tk windowingsystem] ne "win32"} { return [font actual $font -family] }
    if {$font in [font names]} { return [font configure $font -family] }
    if {[string match -* $font]} { return [dict get $font -family] }
    return [lindex $font 0]
}
)tcl";

// The faces the tests expect of ::test::family: 宋体, and tahoma, on Windows;
// the faces they are mapped to on Linux.
#ifdef _WIN32
inline constexpr const char* kFixedFace = "宋体";
inline constexpr const char* kTipFace = "tahoma";
#else
// Away from Windows, ::test::family returns what "font actual" resolves to, so this value holds
// only where the font mapping leads to this installed face. On a system with other fonts the same
// window reports another name.
inline constexpr const char* kFixedFace = "Noto Sans Mono CJK SC";
inline constexpr const char* kTipFace = "DejaVu Sans";
#endif

// A user at the screen typing into the program's own dialogs: the input
// dialog and the decimal-number prompt. Each dialog is recorded in
// ::test::boxes when it is answered.
inline const char* const kTypingScript = R"tcl(
namespace eval ::test { variable boxes {} }
# The window's input dialog, answered once it is shown and holds the grab:
# {submit {label text ...}} types into the entries of those labels, then 提交;
# cancel presses 取消.
namespace eval ::test { variable inputAnswers {} }
proc ::test::answerInput {reply} {
    lappend ::test::inputAnswers $reply
    if {[llength $::test::inputAnswers] == 1} { after 20 ::test::typeInput }
}
proc ::test::typeInput {} {
    foreach d [winfo children .] {
        if {![string match .inputdialog* $d] || ![winfo ismapped $d]} continue
        if {[grab current] ne $d} continue
        set reply [lindex $::test::inputAnswers 0]
        set ::test::inputAnswers [lrange $::test::inputAnswers 1 end]
        lappend ::test::boxes [list input [wm title $d] [$d.top.prompt cget -text]]
        if {[lindex $reply 0] ne "submit"} { $d.bottom.cancel invoke; break }
        foreach {label text} [lindex $reply 1] {
            for {set i 0} {[winfo exists $d.middle.l$i]} {incr i} {
                if {[$d.middle.l$i cget -text] ne $label} continue
                $d.middle.e$i delete 0 end
                $d.middle.e$i insert 0 $text
            }
        }
        $d.bottom.submit invoke
        break
    }
    if {[llength $::test::inputAnswers]} { after 20 ::test::typeInput }
}
# The decimal-number prompt, answered once it is shown and holds the grab:
# a text is typed into its entry and 确定 pressed; <ok> presses 确定 on the
# entry as it is, <cancel> presses 取消, <close> closes the window. The prompt
# is recorded once, when it is first answered.
namespace eval ::test { variable numberAnswers {} numberSeen {} }
proc ::test::answerDecimal {reply} {
    lappend ::test::numberAnswers $reply
    if {[llength $::test::numberAnswers] == 1} { after 20 ::test::typeDecimal }
}
proc ::test::typeDecimal {} {
    foreach o [winfo children .] {
        if {![string match .numberowner* $o]} continue
        set d $o.prompt
        if {![winfo exists $d] || ![winfo ismapped $d] || [grab current] ne $d} continue
        if {$o ni $::test::numberSeen} {
            lappend ::test::numberSeen $o
            lappend ::test::boxes [list number [wm title $d] [$d.text cget -text]]
        }
        set reply [lindex $::test::numberAnswers 0]
        set ::test::numberAnswers [lrange $::test::numberAnswers 1 end]
        switch -- $reply {
            <ok> { $d.buttons.ok invoke }
            <cancel> { $d.buttons.cancel invoke }
            <close> { uplevel #0 [wm protocol $d WM_DELETE_WINDOW] }
            default {
                $d.entry delete 0 end
                $d.entry insert 0 $reply
                $d.buttons.ok invoke
            }
        }
        break
    }
    if {[llength $::test::numberAnswers]} { after 20 ::test::typeDecimal }
}
)tcl";

// Yes/no style message boxes, the open, save and colour dialogs and the whole-number prompt take
// their answers from one queue, ::test::answers, in the order they come up; a box of type ok is
// recorded but takes none. An exhausted queue gives the empty text, which cancels the save and
// colour dialogs. Evaluate it once per interpreter: a second rename of tk_getSaveFile fails
// because ::test::tk_getSaveFile already exists. typeNumber re-arms itself every 20 ms, and
// numberShown keeps a prompt that is answered several times to a single record.
inline const char* const kRecorderScript = R"tcl(
namespace eval ::test { variable boxes {} answers {} filetypes {} }
proc ::test::pop {} {
    set a [lindex $::test::answers 0]
    set ::test::answers [lrange $::test::answers 1 end]
    return $a
}
proc ::tk_messageBox {args} {
    array set o {-icon info -type ok -title {} -message {}}
    array set o $args
    if {$o(-type) eq "ok"} {
        lappend ::test::boxes [list $o(-icon) $o(-title) $o(-message)]
        return ok
    }
    lappend ::test::boxes [list $o(-type) $o(-title) $o(-message)]
    return [::test::pop]
}
proc ::tk_getOpenFile {args} {
    array set o $args
    set ::test::filetypes $o(-filetypes)
    lappend ::test::boxes [list open $o(-title) {}]
    return [::test::pop]
}
# Tk's save dialog, answered once shown: the next answer is typed as the file
# name (a full path or one in the dialog's folder); the empty answer cancels.
rename ::tk_getSaveFile ::test::tk_getSaveFile
proc ::tk_getSaveFile {args} {
    after 20 ::test::typeFileName
    return [::test::tk_getSaveFile {*}$args]
}
proc ::test::typeFileName {} {
    set fd .__tk_filedialog
    if {![winfo exists $fd] || ![winfo ismapped $fd]} { after 20 ::test::typeFileName; return }
    upvar #0 ::tk::dialog::file::__tk_filedialog data
    set ent $fd.contents.f2.ent
    lappend ::test::boxes [list save [wm title $fd] [file join $data(selectPath) [$ent get]]]
    set name [::test::pop]
    if {$name eq ""} { $fd.contents.f2.cancel invoke; return }
    $ent delete 0 end
    $ent insert 0 $name
    $fd.contents.f2.ok invoke
}
# Tk's colour chooser, answered once shown: the next answer is typed into its
# selection entry and taken with OK; the empty answer cancels.
rename ::tk_chooseColor ::test::tk_chooseColor
proc ::tk_chooseColor {args} {
    array set o {-title {} -initialcolor {}}
    array set o $args
    lappend ::test::boxes [list color $o(-title) $o(-initialcolor)]
    after 20 ::test::pickColor
    return [::test::tk_chooseColor {*}$args]
}
proc ::test::pickColor {} {
    set w .__tk__color
    # Until its colour bars are drawn (after it is first mapped) the chooser
    # cannot take a selection.
    if {![winfo exists $w] || ![winfo ismapped $w]
            || ![info exists ::tk::dialog::color::__tk__color(red,index)]} {
        after 20 ::test::pickColor
        return
    }
    set color [::test::pop]
    if {$color eq ""} { $w.bot.cancel invoke; return }
    set ::tk::dialog::color::__tk__color(selection) $color
    ::tk::dialog::color::HandleSelEntry $w
    $w.bot.ok invoke
}
# The window's whole-number prompts, answered whenever one is shown and waits
# for an answer: the next answer is typed and taken with 确定; "cancel"
# presses 取消.
proc ::test::typeNumber {} {
    foreach d [winfo children .] {
        if {![string match .numberprompt* $d] || ![winfo ismapped $d]} continue
        if {![info exists ::tv::numberResult($d)]} continue
        if {$::tv::numberResult($d) ne ""} continue
        if {![info exists ::test::numberShown($d)]} {
            set ::test::numberShown($d) 1
            lappend ::test::boxes [list integer [wm title $d] [$d.prompt cget -text]]
        }
        set typed [::test::pop]
        if {$typed eq "cancel"} { $d.buttons.cancel invoke; break }
        $d.entry delete 0 end
        $d.entry insert 0 $typed
        $d.buttons.ok invoke
        break
    }
    after 20 ::test::typeNumber
}
::test::typeNumber
# The busy notices on the screen, oldest first: {text x y} each.
proc ::test::notices {} {
    update
    set out {}
    foreach n [lsort -dictionary [winfo children .]] {
        if {![string match .busynotice* $n]} continue
        lappend out [list [$n.text cget -text] [winfo rootx $n] [winfo rooty $n]]
    }
    return $out
}
)tcl";

// Owns one real window and turns the test's calls into Tcl commands in its interpreter. The queued
// answers and the recorded boxes live there, in variables of ::test, not in C++ members. Queue an
// answer before the action that needs it: a recorded message box takes its answer at the moment of
// the request and does not wait for a late one.
class TkHarness {
  public:
    // With recordDialogs false, Tk's own dialogs stay in place and the test must answer them with
    // a script of its own. answerInput, answerNumber and boxes still work then, since they rest on
    // kTypingScript, but notices needs the recorder script, which defines ::test::notices, and
    // nothing takes what answer queues.
    explicit TkHarness(bool recordDialogs = true) {
        // This has to come first: on Windows it puts script dialogs behind the tk_ names, and the
        // recorder script then renames and wraps whatever stands there.
        window.eval(kStandInScript);
        window.eval(kTypingScript);
        if (recordDialogs) window.eval(kRecorderScript);
    }
    WindowPort& port() { return window; }
    void connect(PyWinDesign& app) { connectOperations(app, window); }
    // The text goes to lappend as one word, so an answer with blanks in it, such as a path, stays
    // one element of the queue.
    void answer(const std::string& a) { window.call({"lappend", "::test::answers", a}); }
    // The next input dialog: the texts typed by label, then 提交; nothing: 取消.
    void answerInput(const std::optional<std::map<std::string, std::string>>& typed) {
        // typeInput presses 取消 for a reply whose first word is not "submit". An empty map is a
        // different case from no map: it gives "submit {}", which presses 提交 with the entries left
        // as the dialog filled them.
        std::string reply = "cancel";
        if (typed) {
            // Tcl's own list command builds the pairs, so blanks and braces in labels or texts are
            // quoted properly. One pair of label L and text "a b" becomes "L {a b}", and the reply
            // "submit {L {a b}}". The map's sorting does no harm because entries are found by
            // label; a label the dialog lacks is passed over silently.
            std::vector<std::string> words{"list"};
            for (const auto& [label, text] : *typed) {
                words.push_back(label);
                words.push_back(text);
            }
            reply = window.call({"list", "submit", window.call(words)});
        }
        // The Tcl side starts its 20 ms polling only when this reply is the first in the queue, so
        // several queued replies share one polling loop.
        window.call({"::test::answerInput", reply});
    }
    // The next answer of a decimal-number prompt: a text typed, or <ok>,
    // <cancel>, <close>.
    void answerNumber(const std::string& reply) { window.call({"::test::answerDecimal", reply}); }
    // ::test::notices runs "update" first, so pending events and timers are handled before the
    // screen is read. Its dictionary sort puts a notice numbered 2 before one numbered 10. The
    // answer is taken as one snapshot, and the indexes below refer to that same list.
    std::vector<ShownNotice> notices() {
        std::vector<ShownNotice> out;
        const std::string all = window.call({"::test::notices"});
        const int n = std::stoi(window.call({"llength", all}));
        for (int i = 0; i < n; ++i) {
            const std::string one = window.call({"lindex", all, std::to_string(i)});
            out.push_back({window.call({"lindex", one, "0"}),
                           std::stoi(window.call({"lindex", one, "1"})),
                           std::stoi(window.call({"lindex", one, "2"}))});
        }
        return out;
    }
    // Reading does not empty the record: each call returns it from the beginning. The first text
    // of an entry tells the kind: the icon for a box of type ok, otherwise the box type, or open,
    // save, color, input, number or integer. The title follows, then the message, the offered path
    // or the initial colour. Entries are only appended by the scripts, so re-reading the variable
    // in the loop keeps the indexes valid.
    std::vector<ShownBox> boxes() {
        std::vector<ShownBox> out;
        int n = std::stoi(window.call({"llength", window.call({"set", "::test::boxes"})}));
        for (int i = 0; i < n; ++i) {
            std::string box =
                window.call({"lindex", window.call({"set", "::test::boxes"}), std::to_string(i)});
            out.push_back({window.call({"lindex", box, "0"}), window.call({"lindex", box, "1"}),
                           window.call({"lindex", box, "2"})});
        }
        return out;
    }
    // "invoke" runs the button's command directly, without mouse events. Tk ignores it on a
    // disabled button, so such a press passes without an error.
    void press(const std::string& w) { window.call({window.pathOf(w), "invoke"}); }
    // i counts from 0. Setting a combobox by "current" does not send <<ComboboxSelected>>, so the
    // event is generated as well; without it the handlers bound to the choice would not run.
    void select(const std::string& w, int i) {
        window.call({window.pathOf(w), "current", std::to_string(i)});
        window.call({"event", "generate", window.pathOf(w), "<<ComboboxSelected>>"});
    }
    // What tkdnd does on a drop: %D, a Tcl list of the names.
    void drop(const std::string& w, const std::vector<std::string>& names) {
        // Built by Tcl's list command so that a file name with blanks stays one name in the list
        // the handler receives.
        std::vector<std::string> words{"list"};
        words.insert(words.end(), names.begin(), names.end());
        std::string list = window.call(words);
        std::string result = window.call({"::tv::drop", w, list});
        // Anything but "copy" ends the test at the drop itself, rather than in some later check
        // that finds no table loaded.
        if (result != "copy") throw std::runtime_error("drop handler gave " + result);
    }
    // The menu is a child of the root window, named after the last part of the widget's path: for
    // a path .a.b the result is .menu_b.
    std::string menuOf(const std::string& w) {
        std::string m =
            "." + std::string("menu_") + window.pathOf(w).substr(window.pathOf(w).rfind('.') + 1);
        return m;
    }
    // A menu that does not exist and one without entries both give an empty list. Tk reports the
    // index of the last entry, not the count, hence the inclusive loop: "2" means three labels.
    // The entries must be of a kind that has a label, which a separator is not.
    std::vector<std::string> menuLabels(const std::string& w) {
        std::vector<std::string> out;
        std::string m = menuOf(w);
        if (window.call({"winfo", "exists", m}) == "0") return out;
        std::string last = window.call({m, "index", "end"});
        if (last == "none") return out;
        for (int i = 0; i <= std::stoi(last); ++i)
            out.push_back(window.call({m, "entrycget", std::to_string(i), "-label"}));
        return out;
    }
    // i counts from 0, as the places in the result of menuLabels do.
    void chooseMenu(const std::string& w, int i) {
        window.call({menuOf(w), "invoke", std::to_string(i)});
    }
    void clickListLine(const std::string& w, int i) {
        // Clearing first leaves line i as the one selected line. Tk sends no <<ListboxSelect>> for
        // a selection made by command, and none is generated here, unlike in select: the choice is
        // noticed by code that reads the selection afterwards, such as a tool when its button is
        // pressed.
        window.call({window.pathOf(w), "selection", "clear", "0", "end"});
        window.call({window.pathOf(w), "selection", "set", std::to_string(i)});
    }

    // Public, because fixtures evaluate further scripts and read captions, placements and lists
    // straight from it.
    tk::TkWindow window;
};

}  // namespace tv::test
