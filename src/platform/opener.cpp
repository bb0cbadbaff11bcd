#include "platform/opener.h"

#include <iostream>
#include <mutex>

#include "platform/process.h"

namespace tv::platform {

namespace {

std::mutex launcherMutex;
Launcher currentLauncher;

bool launchWithXdgOpen(ProgramKind, const std::string& path) {
    std::string xdg = findProgram("xdg-open");
    if (xdg.empty()) return false;
    return spawnDetached(xdg, {path});
}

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
    bool ok = launcher ? launcher(kind, path) : launchWithXdgOpen(kind, path);
    if (!ok) std::cout << "无法打开（" << programKindName(kind) << "）：" << path << std::endl;
}

}  // namespace tv::platform
