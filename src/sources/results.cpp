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
// folder upward, that holds a res folder (the program beside its res folder
// when installed; the source tree when run from a build folder).
fs::path resourceFolder() {
    std::error_code ec;
    fs::path exe = platform::programFile();
    if (exe.empty()) exe = fs::current_path(ec) / "program";
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_directory(dir / "res", ec)) return dir;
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
    platform::openWithDesktop(platform::ProgramKind::WordProcessor, path);
}

}  // namespace tv
