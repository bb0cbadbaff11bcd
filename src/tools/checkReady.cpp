// The precondition check every batch tool makes near its start.
#include <cmath>

#include "app/PyWinDesign.h"
#include "sources/conversion.h"
#include "sources/slots.h"

namespace tv {

// Returns table 1's path, or nothing once a check fails; the conversion comes last, so a refused
// selection never starts one.
std::optional<std::string> PyWinDesign::checkReady(int maxChoose, int ifConvertformat) {
    // An out-of-range limit becomes 0, which switches off both selection checks: 21 behaves like
    // 0, not like 20.
    if (maxChoose < 0 || maxChoose > 20) maxChoose = 0;
    if (ifConvertformat != 0 && ifConvertformat != 1) ifConvertformat = 0;
    WindowPort& win = mainWindow;
    // Rounding to one decimal moves the cut-off: 0.54 becomes 0.5 and is refused, 0.56 becomes 0.6
    // and passes.
    if (std::round((now() - lastOpentime) * 10) / 10 <= 0.5) {
        print("Button clicked");
        return std::nullopt;
    }
    std::string path;
    {
        // The path is copied under the lock, which is released before any message box or
        // conversion.
        std::unique_lock lock(stateMutex);
        waitForRefreshes(lock);
        path = source_Filename1;
    }
    if (path.empty()) {
        win.showError("错误", "请打开表1！");
        return std::nullopt;
    }
    const size_t n = win.listSelection("Listbox_display1").size();
    if (n == 0 && maxChoose == 1) {
        win.showError("Error", "请从列表框中选择一个字段");
        return std::nullopt;
    }
    if (n == 0 && maxChoose >= 2) {
        win.showError("Error", "请从列表框中选择至少一个字段");
        return std::nullopt;
    }
    // The cast cannot wrap, since negative limits became 0 above.
    if (maxChoose != 0 && n > static_cast<size_t>(maxChoose)) {
        win.showError("Error", "请从列表框中选择最多" + std::to_string(maxChoose) + "个字段");
        return std::nullopt;
    }
    if (hasExtension(path, ".xls") && ifConvertformat == 1) {
        bool failureShown = false;
        std::optional<std::string> converted =
            xls2xlsx(win, path, [this](const std::string& line) { print(line); }, &failureShown);
        // Failure arrives either as no value or as the text "error".
        if (!converted || *converted == "error") {
            // One box: a conversion that failed has said so in its own.
            if (!failureShown) win.showError("出错了", path + " 文件读取出错，程序将中止！");
            win.setCaption("statusbar_bottom3", "文件读取出错，程序将中止！");
            win.redraw();
            return std::nullopt;
        }
        path = *converted;
    }
    {
        // The conversion ran unlocked, so the lock is taken again to store the path.
        std::unique_lock lock(stateMutex);
        waitForRefreshes(lock);
        // Table 1's cached reading is of the .xls: the .xlsx is read afresh.
        if (source_Filename1 != path) modified_time_file1.clear();
        source_Filename1 = path;
    }
    win.setEditText("Editbox_fileurl1", path);
    return path;
}

}  // namespace tv
