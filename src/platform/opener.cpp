/*
 * Opens a file or folder in the user's default program and reports a failure on the console and
 * then to the caller's callback. openWithDesktop copies the installed launcher, if there is one,
 * and runs it on the caller's thread; otherwise it starts openInBackground on a detached thread.
 * That function goes through ShellExecuteW on Windows, and elsewhere through xdg-mime and
 * xdg-open, with desktopTypeOf giving the type to ask about. The launcher is the state shared
 * between threads, and a mutex guards it.
 */
#include "platform/opener.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/files/file_system.h"
#endif

#include <iostream>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace tv::platform {

namespace {

// Held just long enough to copy or swap currentLauncher, not while a launcher runs, so a launcher
// may call setLauncher itself without a deadlock.
std::mutex launcherMutex;
Launcher currentLauncher;

#ifdef _WIN32
// A macro and not a constant, because tellConsole joins it to the string literals beside it at
// compile time.
#define OPENER_NAME "ShellExecute"
#else
#define OPENER_NAME "xdg-open"
#endif

// Folds ASCII capitals in s but not in tail, so tail must be given in lower case: "A.XLSX" matches
// ".xlsx", while a tail of ".XLSX" would match nothing.
bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

void tellConsole(ProgramKind kind, const std::string& path, const OpenFailure& why) {
    std::cout << "无法打开（" << programKindName(kind) << "）：" << path
              << (why.noProgram ? "（没有打开此类文件的程序）"
                                : "（" OPENER_NAME " 退出码 " + std::to_string(why.exitStatus) + "）")
              << std::endl;
}

#ifdef _WIN32
// The shell's "open": the user's program for the file's type (Excel, WPS,
// Word), Explorer for a folder. On a thread of its own, as the shell may take
// its time; a type no program is registered for is told as such.
void openInBackground(ProgramKind kind, std::string path, OpenFailed failed) {
    std::wstring w = fsPath(path).wstring();
    // Backslashes at the end are dropped down to a length of three, so "C:/data/" becomes
    // "C:\data" but the root "C:\" keeps its own.
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    while (w.size() > 3 && w.back() == L'\\') w.pop_back();
    // The shell may hand the request to COM extensions, so this new thread enters COM first.
    // CoUninitialize may balance only a successful call, hence the check below.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    // ShellExecuteW reports success as a value above 32; smaller values are error codes, and that
    // code is what exitStatus carries here.
    if (r > 32) return;
    OpenFailure why{r == SE_ERR_NOASSOC || r == SE_ERR_ASSOCINCOMPLETE, static_cast<int>(r)};
    tellConsole(kind, path, why);
    if (failed) failed(why);
}
#else
// Asks the desktop which program opens the type, then hands the file to
// xdg-open and waits for its verdict; all of it away from the caller's thread.
void openInBackground(ProgramKind kind, std::string path, OpenFailed failed) {
    // Captures copies, because spawnWatched calls it from another thread after this function has
    // returned.
    auto fail = [kind, path, failed](const OpenFailure& why) {
        tellConsole(kind, path, why);
        if (failed) failed(why);
    };
    const std::string type = desktopTypeOf(kind, path);
    if (!type.empty()) {
        const std::string mime = findProgram("xdg-mime");
        if (!mime.empty()) {
            // Only a query that succeeded with blank output proves that no program is registered.
            // If the query itself failed, xdg-open still gets its try.
            std::optional<std::string> program =
                runForOutput(mime, {"query", "default", type}, std::chrono::seconds(20));
            if (program && program->find_first_not_of(" \t\r\n") == std::string::npos) {
                fail({true, -1});
                return;
            }
        }
    }
    const std::string xdg = findProgram("xdg-open");
    if (xdg.empty()) {
        fail({true, -1});
        return;
    }
    const bool started = spawnWatched(xdg, {path}, [fail](int status) {
        if (status != 0) fail({false, status});
    });
    // spawnWatched makes no callback when it returns false, so the failure is reported once.
    if (!started) fail({false, -1});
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

// The kind outranks the ending, and so does a trailing slash: "out.xlsx/" is a folder. An empty
// result makes openInBackground skip the xdg-mime query.
std::string desktopTypeOf(ProgramKind kind, const std::string& path) {
    if (kind == ProgramKind::Folder || (!path.empty() && path.back() == '/'))
        return "inode/directory";
    if (endsWith(path, ".xlsx")) return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (endsWith(path, ".xls")) return "application/vnd.ms-excel";
    if (endsWith(path, ".docx"))
        return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    if (endsWith(path, ".doc")) return "application/msword";
    return "";
}

Launcher setLauncher(Launcher launcher) {
    std::lock_guard lock(launcherMutex);
    Launcher previous = std::move(currentLauncher);
    currentLauncher = std::move(launcher);
    return previous;
}

void openWithDesktop(ProgramKind kind, const std::string& path, OpenFailed failed) {
    Launcher launcher;
    {
        std::lock_guard lock(launcherMutex);
        launcher = currentLauncher;
    }
    // With a launcher installed, `failed` runs on the caller's thread before this call returns.
    if (launcher) {
        if (!launcher(kind, path)) {
            tellConsole(kind, path, {false, -1});
            if (failed) failed({false, -1});
        }
        return;
    }
    std::thread(openInBackground, kind, path, std::move(failed)).detach();
}

}  // namespace tv::platform
