// The in-memory window as a harness of the window contract.
#pragma once

#include "app/PyWinDesign.h"
#include "app/wiring.h"
#include "gui_thread_port.h"
#include "memory_window.h"

namespace tv::test {

class MemoryHarness {
  public:
    explicit MemoryHarness(int screenWidth = 1280, int screenHeight = 800)
        : window(screenWidth, screenHeight) {}
    // The port the application uses: requests of a worker wait for the GUI
    // (the test's) thread, which carries them out in pump().
    WindowPort& port() { return gui; }
    void pumpUntil(const std::function<bool()>& done) { gui.pumpUntil(done); }
    // The program's own connections.
    void connect(PyWinDesign& app) { connectOperations(app, gui); }
    void answer(const std::string& a) { window.answer(a); }
    // The next input dialog: the texts typed by label, then 提交; nothing: 取消.
    void answerInput(std::optional<std::map<std::string, std::string>> typed) {
        window.answerInput(std::move(typed));
    }
    // The next answer of a decimal-number prompt (MemoryWindow::answerNumber).
    void answerNumber(const std::string& reply) { window.answerNumber(reply); }
    std::vector<ShownNotice> notices() {
        std::vector<ShownNotice> out;
        for (const auto& n : window.notices)
            if (n.shown) out.push_back({n.text, n.x, n.y});
        return out;
    }
    std::vector<ShownBox> boxes() {
        std::vector<ShownBox> out;
        for (const auto& b : window.boxes) out.push_back(b);
        return out;
    }
    void press(const std::string& w) { window.press(w); }
    void select(const std::string& w, int i) { window.select(w, i); }
    void drop(const std::string& w, const std::vector<std::string>& names) {
        window.drop(w, names);
    }
    std::vector<std::string> menuLabels(const std::string& w) { return window.menuLabels(w); }
    void chooseMenu(const std::string& w, int i) { window.chooseMenu(w, i); }
    void clickListLine(const std::string& w, int i) { window.selectListLines(w, {i}); }

    MemoryWindow window;
    GuiThreadPort gui{window};
};

}  // namespace tv::test
