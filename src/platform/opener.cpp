#include "platform/opener.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/files/file_system.h"
#endif

#include <iostream>
#include <mutex>

#include "platform/process.h"

namespace tv::platform {

namespace {

std::mutex launcherMutex;
Launcher currentLauncher;

#ifdef _WIN32
// The shell's "open": the user's program for the file's type (Excel, WPS, Word),
// Explorer for a folder.
bool launchWithDesktop(ProgramKind, const std::string& path) {
    std::wstring w = fsPath(path).wstring();
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    while (w.size() > 3 && w.back() == L'\\') w.pop_back();
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return r > 32;
}
#else
bool launchWithDesktop(ProgramKind, const std::string& path) {
    std::string xdg = findProgram("xdg-open");
    if (xdg.empty()) return false;
    return spawnDetached(xdg, {path});
}
#endif

}  // namespace

const char* programKindName(ProgramKind kind) {
    switch (kind) {
        case ProgramKind::Spreadsheet: return "excel";
        case ProgramKind::WordProcessor: return "word";
        case ProgramKind::Folder: return "folder";
    }
    return "";
}

Launcher setLauncher(Launcher launcher) {
    std::lock_guard lock(launcherMutex);
    Launcher previous = std::move(currentLauncher);
    currentLauncher = std::move(launcher);
    return previous;
}

void openWithDesktop(ProgramKind kind, const std::string& path) {
    Launcher launcher;
    {
        std::lock_guard lock(launcherMutex);
        launcher = currentLauncher;
    }
    bool ok = launcher ? launcher(kind, path) : launchWithDesktop(kind, path);
    if (!ok) std::cout << "无法打开（" << programKindName(kind) << "）：" << path << std::endl;
}

}  // namespace tv::platform
