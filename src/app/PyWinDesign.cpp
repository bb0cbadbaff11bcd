/*
 * Builds the application object around a window port and gives tasks a consistent copy of a slot's
 * state. The constructor fills in a default clock, console and worker test before it sets up the
 * window and stamps the opening time. Refreshes register themselves per thread under stateMutex,
 * and snapshot() waits on that register before it copies a slot's fields.
 */
#include "app/PyWinDesign.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "app/icon.h"
#include "app/main_window.h"
#include "platform/files/file_system.h"

namespace tv {

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

PyWinDesign::PyWinDesign(WindowPort& window, std::function<double()> clock,
                         std::function<void(const std::string&)> console)
    : mainWindow(window), clock_(std::move(clock)), console_(std::move(console)) {
    if (!clock_) clock_ = wallClockSeconds;
    // With max_thread_num at 1, the GUI thread alone gives 1 > 1, false; a running worker makes it
    // 2 > 1, true.
    workerAlive = [this] { return liveThreads() > max_thread_num; };
    if (!console_) {
        console_ = [](const std::string& line) { std::cout << line << std::endl; };
    }
    setUpWindow();
    lastOpentime = now();
}

void PyWinDesign::setUpWindow() {
    mainWindow.setTitle(mainWindowTitle());
    mainWindow.setResizable(false);
    mainWindow.setGeometry(
        mainWindowGeometry(mainWindow.screenWidth(), mainWindow.screenHeight(), 800, 420));
    mainWindow.createWidgets(mainWindowWidgets());
    setIcon();
}

// The icon goes through a file: written into a fresh temporary folder, handed
// to the window and deleted at once. When any of this fails the window keeps
// the toolkit's own icon.
void PyWinDesign::setIcon() {
    namespace fs = std::filesystem;
    std::string bytes = iconFileBytes();
    if (bytes.empty()) return;
    std::error_code ec;
    const fs::path templ = platform::makeTempFolder("tallyvine-icon-");
    if (templ.empty()) return;
    fs::path file = templ / "picture.ico";
    {
        // The inner block closes the stream, so the bytes are flushed to disk before the window is
        // given the path.
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    mainWindow.setIconFile(platform::pathText(file));
    // The error_code overloads keep a failed removal from throwing out of the constructor.
    fs::remove(file, ec);
    fs::remove(templ, ec);
}

void PyWinDesign::print(const std::string& line) const { console_(line); }

void PyWinDesign::create_ToolTip(const std::string& widget, const std::string& text) {
    mainWindow.setTooltip(widget, text);
}

void PyWinDesign::changedisptip() {
    CheckVar_disptip = !CheckVar_disptip;
    mainWindow.setTipsEnabled(CheckVar_disptip);
    print(std::string("是否显示操作提示: ") + (CheckVar_disptip ? "True" : "False"));
}

PyWinDesign::RefreshScope::RefreshScope(PyWinDesign& app) : app_(app) {
    std::lock_guard lock(app_.stateMutex);
    ++app_.refreshing_[std::this_thread::get_id()];
}

// Must run on the thread that built the scope, since the entry is looked up by the current
// thread's id. With two nested scopes the count goes 2, 1, 0, and only the last one erases the
// entry.
PyWinDesign::RefreshScope::~RefreshScope() {
    {
        std::lock_guard lock(app_.stateMutex);
        auto it = app_.refreshing_.find(std::this_thread::get_id());
        if (--it->second == 0) app_.refreshing_.erase(it);
    }
    // Sent after the lock is released, so a woken waiter can take the mutex at once; it then
    // checks the register again.
    app_.refreshDone_.notify_all();
}

// A thread's own refresh doesn't block it: if it is the sole entry, the wait ends, otherwise it
// would wait for itself forever.
void PyWinDesign::waitForRefreshes(std::unique_lock<std::mutex>& lock) const {
    refreshDone_.wait(lock, [this] {
        return refreshing_.empty() ||
               (refreshing_.size() == 1 && refreshing_.count(std::this_thread::get_id()));
    });
}

// Any slot other than 1 is read as slot 2, and its two reader maxima stay 0. The copied shared_ptr
// keeps the workbook alive even if the slot is later given another.
SlotSnapshot PyWinDesign::snapshot(int slot) const {
    std::unique_lock lock(stateMutex);
    waitForRefreshes(lock);
    SlotSnapshot s;
    if (slot == 1) {
        s.source_Filename = source_Filename1;
        s.modified_time_file = modified_time_file1;
        s.source_Workbook = source_Workbook1;
        s.li_allFieldName = li_allFieldNameOfsheet1;
        s.int_RowOfsheetField = int_RowOfsheetField1;
        s.int_maxRow_byreader = int_maxRowofsheet1_byreader;
        s.int_maxColumn_byreader = int_maxColumnofsheet1_byreader;
    } else {
        s.source_Filename = source_Filename2;
        s.modified_time_file = modified_time_file2;
        s.source_Workbook = source_Workbook2;
        s.li_allFieldName = li_allFieldNameOfsheet2;
        s.int_RowOfsheetField = int_RowOfsheetField2;
    }
    return s;
}

}  // namespace tv
