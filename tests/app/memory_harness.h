// The in-memory window as a harness of the window contract.
#pragma once

#include "app/PyWinDesign.h"
#include "memory_window.h"

namespace tv::test {

class MemoryHarness {
  public:
    explicit MemoryHarness(int screenWidth = 1280, int screenHeight = 800)
        : window(screenWidth, screenHeight) {}
    WindowPort& port() { return window; }
    // The same connections as the program's start-up.
    void connect(PyWinDesign& app) {
        window.onCommand("Button_openfile1", [&] { app.openFile1(); });
        window.onCommand("Button_openfile2", [&] { app.openFile2(); });
        window.onSelect("Combobox_sheet1", [&] { app.readConfig1(); });
        window.onSelect("Combobox_rowNumofsheet1FD", [&] { app.readConfig1(); });
        window.onSelect("Combobox_sheet2", [&] { app.readConfig2(); });
        window.onSelect("Combobox_rowNumofsheet2FD", [&] { app.readConfig2(); });
        window.onCommand("Ckbutton_displaytip1", [&] { app.changedisptip(); });
        window.onCommand("Button_tool0", [&] { app.displayVennick(); });
        window.onCommand("Button_movetorightorbottom", [&] { app.movetorightorbottom(); });
        for (const char* t : {"Editbox_fileurl1", "Listbox_display1", "Button_openfile1"})
            window.onDrop(t, [&](const std::vector<std::string>& n) { app.dragged_files1(n); });
        for (const char* t : {"Editbox_fileurl2", "Listbox_display2", "Button_openfile2"})
            window.onDrop(t, [&](const std::vector<std::string>& n) { app.dragged_files2(n); });
    }
    void answer(const std::string& a) { window.answer(a); }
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
};

}  // namespace tv::test
