// Files dropped from Explorer: the system's drop message on a widget of the
// real window reaches the program as the files' UTF-8 paths, whatever script
// their names are written in.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/start_app.h"
#include "common/window_contract.h"
#include "platform/files/file_system.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// What Explorer hands a window on a drop: a DROPFILES block followed by the
// wide names, each ended by a zero, the list by another.
HGLOBAL dropBlock(const std::vector<fs::path>& files) {
    std::wstring names;
    for (const auto& f : files) {
        names += f.wstring();
        names.push_back(L'\0');
    }
    names.push_back(L'\0');
    const size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    return block;
}

TEST(TkWindowsDrop, AWorkbookDroppedFromExplorerOpensByItsName) {
    TkHarness h;
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    std::vector<std::string> console;
    startApp(h, app, pairs, clock, console);
    h.window.call({"update"});

    const fs::path dir = platform::makeTempFolder("tv-drop-");
    ASSERT_FALSE(dir.empty());
    const fs::path file = dir / platform::fsPath("张三 [1] $&.xlsx");
    fs::copy_file(platform::fsPath(appData("students.xlsx")), file);
    for (const char* widget : {"Button_openfile1", "Listbox_display2"}) {
        SCOPED_TRACE(widget);
        const std::string id = h.window.call({"winfo", "id", h.window.pathOf(widget)});
        const HWND hwnd = reinterpret_cast<HWND>(std::stoull(id, nullptr, 16));
        // The window frees the block once it has read the names.
        SendMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(dropBlock({file})), 0);
        h.window.pumpUntil([&] { return app->liveThreads() <= max_thread_num; });
        clock += 1;
    }
    EXPECT_EQ(h.window.editText("Editbox_fileurl1"), platform::pathText(file));
    EXPECT_EQ(app->source_Filename1, platform::pathText(file));
    EXPECT_EQ(h.window.listLines("Listbox_display1").size(), 6u);
    EXPECT_EQ(h.window.editText("Editbox_fileurl2"), platform::pathText(file));
    EXPECT_EQ(app->source_Filename2, platform::pathText(file));
    pairs.reset();
    app.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tv::test
