// Saving an edited workbook with retry, the resource folder and the manual.
#include <filesystem>
#include <system_error>

#include "app/PyWinDesign.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/opener.h"
#include "sources/conversion.h"
#include "platform/files/file_system.h"

namespace tv {

namespace fs = std::filesystem;

std::string PyWinDesign::generalsaveExcel(formats::xlsx::WorkbookEditor& workbook,
                                          const std::string& path) {
    return saveWithRetry(
        mainWindow, [&](const std::string& p) { workbook.save(p); }, path,
        [this](const std::string& line) { print(line); });
}

namespace {

// The program's resource folder: the nearest folder, from the program's own
// folder upward, that holds a res folder (the program beside its res folder;
// the source tree when run from a build folder), or that holds
// share/tallyvine/res (installed as a package: /usr/bin/tallyvine with
// /usr/share/tallyvine/res).
fs::path resourceFolder() {
    std::error_code ec;
    fs::path exe = platform::programFile();
    if (exe.empty()) exe = fs::current_path(ec) / "program";
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_directory(dir / "res", ec)) return dir;
        if (fs::is_directory(dir / "share/tallyvine/res", ec)) return dir / "share/tallyvine";
        if (dir == dir.root_path()) break;
    }
    return exe.parent_path();
}

}  // namespace

std::string PyWinDesign::resource_path(const std::string& relative) const {
    static const fs::path folder = resourceFolder();
    return platform::pathText(folder / platform::fsPath(relative));
}

void PyWinDesign::disHelp() {
    std::string path = resource_path("res/UserGuide.doc");
    print(path);
    openResult(platform::ProgramKind::WordProcessor, path);
}

namespace {

// The box that tells why a file was not opened, the file's path on a line of its own.
std::string openFailureText(platform::ProgramKind kind, const std::string& path,
                            const platform::OpenFailure& why) {
    using platform::ProgramKind;
    std::string text;
    if (why.noProgram) {
        text = kind == ProgramKind::Spreadsheet
                   ? "没有找到可以打开Excel工作簿的程序，请安装LibreOffice Calc（或WPS表格）后再打开。"
               : kind == ProgramKind::WordProcessor
                   ? "没有找到可以打开Word文档的程序，请安装LibreOffice Writer（或WPS文字）后再打开。"
                   : "没有找到可以打开文件夹的程序。";
    } else {
        text = std::string(kind == ProgramKind::Folder ? "无法打开文件夹" : "无法打开文件") +
               "（xdg-open 退出码 " + std::to_string(why.exitStatus) + "）。";
    }
    return text + "\n" + (kind == ProgramKind::Folder ? "文件夹位置：" : "文件位置：") + "\n" + path;
}

}  // namespace

void PyWinDesign::openResult(platform::ProgramKind kind, const std::string& path) {
    std::shared_ptr<WorkerState> state = worker_;
    WindowPort* window = &mainWindow;
    platform::openWithDesktop(kind, path, [state, window, kind, path](const platform::OpenFailure& why) {
        const std::string text = openFailureText(kind, path, why);
        {
            std::lock_guard lock(state->mutex);
            if (state->appGone) return;
            if (state->live > 0) {
                state->openFailures.push_back(text);
                return;
            }
        }
        window->showInfo("提示", text);
    });
}

}  // namespace tv
