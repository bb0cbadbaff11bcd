// The real Tk window as a harness of the window contract. Tk's modal dialogs
// are replaced, at the Tcl level, by procedures that record each request and
// answer it from the test's script; everything else is the real window.
#pragma once

#include <string>
#include <vector>

#include "app/PyWinDesign.h"
#include "app/tk/tk_window.h"
#include "app/wiring.h"
#include "common/shown_box.h"

namespace tv::test {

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
)tcl";

class TkHarness {
  public:
    explicit TkHarness(bool recordDialogs = true) {
        if (recordDialogs) window.eval(kRecorderScript);
    }
    WindowPort& port() { return window; }
    void connect(PyWinDesign& app) { connectOperations(app, window); }
    void answer(const std::string& a) { window.call({"lappend", "::test::answers", a}); }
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
    void press(const std::string& w) { window.call({window.pathOf(w), "invoke"}); }
    void select(const std::string& w, int i) {
        window.call({window.pathOf(w), "current", std::to_string(i)});
        window.call({"event", "generate", window.pathOf(w), "<<ComboboxSelected>>"});
    }
    // What tkdnd does on a drop: %D, a Tcl list of the names.
    void drop(const std::string& w, const std::vector<std::string>& names) {
        std::vector<std::string> words{"list"};
        words.insert(words.end(), names.begin(), names.end());
        std::string list = window.call(words);
        std::string result = window.call({"::tv::drop", w, list});
        if (result != "copy") throw std::runtime_error("drop handler gave " + result);
    }
    std::string menuOf(const std::string& w) {
        std::string m =
            "." + std::string("menu_") + window.pathOf(w).substr(window.pathOf(w).rfind('.') + 1);
        return m;
    }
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
    void chooseMenu(const std::string& w, int i) {
        window.call({menuOf(w), "invoke", std::to_string(i)});
    }
    void clickListLine(const std::string& w, int i) {
        window.call({window.pathOf(w), "selection", "clear", "0", "end"});
        window.call({window.pathOf(w), "selection", "set", std::to_string(i)});
    }

    tk::TkWindow window;
};

}  // namespace tv::test
