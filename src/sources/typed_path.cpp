// Opening a workbook by its path typed into a slot's path box (Return), and
// the workbooks named on the command line.
#include <filesystem>
#include <system_error>

#include "app/PyWinDesign.h"
#include "platform/files/file_system.h"
#include "sources/slots.h"

namespace tv {

void PyWinDesign::openTypedPath(int slot) {
    const char* box = slot == 1 ? "Editbox_fileurl1" : "Editbox_fileurl2";
    if (workerAlive()) {
        print("禁止操作！");
        return;
    }
    std::string typed = stripLineFeeds(mainWindow.editText(box));
    while (!typed.empty() && (typed.back() == '\r' || typed.back() == ' ')) typed.pop_back();
    if (typed.empty()) return;
    // As a file chosen in the open dialog: the path shown, read into the slot.
    // The name keeps its letter case; its extension is compared without it.
    const std::string& path = typed;
    if (!hasExtension(path, ".xls") && !hasExtension(path, ".xlsx")) {
        mainWindow.showInfo("文件格式错误", "请选择一个Excel文件！");
        return;
    }
    mainWindow.setEditText(box, path);
    if (slot == 1)
        readinitXls1(path);
    else
        readinitXls2(path);
    lastOpentime = now();
}

void PyWinDesign::openFilesGiven(const std::vector<std::string>& files) {
    namespace fs = std::filesystem;
    auto absolute = [](const std::string& name) {
        std::error_code ec;
        fs::path p = fs::absolute(platform::fsPath(name), ec);
        return ec ? name : platform::pathText(p.lexically_normal());
    };
    if (!files.empty()) dragged_files1({absolute(files[0])});
    if (files.size() >= 2) {
        // Table 2 is seen only with the match panel.
        if (!if_displayVennick) displayVennick();
        dragged_files2({absolute(files[1])});
    }
}

}  // namespace tv
