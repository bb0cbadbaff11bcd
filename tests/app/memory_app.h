// The application on the in-memory window, with a clock the test turns and
// the console lines recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/start_app.h"
#include "app/PyWinDesign.h"
#include "common/window_contract.h"
#include "memory_harness.h"
#include "platform/files/file_system.h"
#include "sources/TwoDatainListBox.h"

namespace tv::test {

class MemoryApp : public ::testing::Test {
  protected:
    void SetUp() override {
        startApp(h, app, pairs, clock, console);
        clock += 1;
    }
    void open(int slot, const std::string& path) {
        h.answer(path);
        h.press(slot == 1 ? "Button_openfile1" : "Button_openfile2");
        clock += 1;
    }
    // A fresh folder for copies of fixtures, removed after the test.
    std::filesystem::path tempDir() {
        if (dir_.empty()) {
            dir_ = platform::makeTempFolder("tv-app-");
        }
        return dir_;
    }
    void TearDown() override {
        idle();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // Runs the GUI thread's side of the requests until no worker is alive.
    void idle() {
        h.pumpUntil([&] { return app->liveThreads() <= max_thread_num; });
    }
    // Presses a button whose operation runs on the worker and lets it finish.
    void pressAndWait(const std::string& widget) {
        h.press(widget);
        idle();
    }
    MemoryWindow& w() { return h.window; }

    MemoryHarness h;
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    std::vector<std::string> console;

  private:
    std::filesystem::path dir_;
};

}  // namespace tv::test
