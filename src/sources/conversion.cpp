/*
 * Converts old workbooks to xlsx and saves results, asking the user through the window port
 * whenever something needs a decision. xls2xlsx asks once, converts and translates the outcome
 * into a path or "error". saveWithRetry repeats the caller's write function until it succeeds or
 * the user gives up. Details go to the console callback, or to standard output when there is none.
 */
#include "sources/conversion.h"

#include <iostream>

#include "app/window_port.h"
#include "platform/libreoffice.h"
#include "sources/causes.h"

namespace tv {

namespace {

void say(const ConsoleLine& console, const std::string& line) {
    if (console)
        console(line);
    else
        std::cout << line << std::endl;
}

}  // namespace

std::string convertedName(const std::string& xlsPath) {
    // The added letter follows the case of the last one: a.xls gives a.xlsx and A.XLS gives
    // A.XLSX.
    const bool upper = !xlsPath.empty() && xlsPath.back() >= 'A' && xlsPath.back() <= 'Z';
    return xlsPath + (upper ? "X" : "x");
}

// Gives no value for an empty path, the new path on success and "error" otherwise. failureShown
// tells the caller whether an error box has already appeared; it stays false when the user
// declines or the save fails.
std::optional<std::string> xls2xlsx(WindowPort& port, const std::string& path,
                                    const ConsoleLine& console, bool* failureShown) {
    if (failureShown) *failureShown = false;
    if (path.empty()) return std::nullopt;
    auto shown = [&] {
        if (failureShown) *failureShown = true;
        return std::string("error");
    };
    if (!port.askYesNo("请选择",
                       "当前Excel文件不是xlsx格式，是否要将此文件自动转换为xlsx格式？\n"
                       "如选择【是】，请将所有Excel文件关闭，并确保同目录下无同名的xlsx文件。"))
        return "error";
    const std::string target = convertedName(path);
    auto outcome = platform::convertXlsToXlsx(path, target);
    if (!outcome.detail.empty()) say(console, outcome.detail);
    switch (outcome.status) {
        case platform::ConvertStatus::Ok:
            port.showInfo("提示", "xls转换为xlsx格式完成！");
            return target;
        case platform::ConvertStatus::OfficeMissing:
            port.showError("错误", "内部错误，程序将中止。");
            return shown();
        case platform::ConvertStatus::InputUnreadable:
            port.showError("错误", withCause(path + " 文件读取出错，程序将中止！", outcome.detail));
            return shown();
        case platform::ConvertStatus::TargetLocked:
            port.showError("错误", "同名xlsx文件无法删除，程序将中止。");
            return shown();
        case platform::ConvertStatus::SaveFailed:  // no box of its own: the console says why
            return "error";
    }
    return "error";
}

namespace {

// Writes; on failure says so on the console and keeps the cause.
bool tryWrite(const std::function<void(const std::string&)>& write, const std::string& path,
              const ConsoleLine& console, std::string& cause) {
    try {
        write(path);
        return true;
    } catch (const std::exception& e) {
        say(console, std::string("保存失败：") + e.what());
        // Replaces the cause of the previous attempt, so the next question shows the latest one.
        cause = causeOf(e);
        return false;
    }
}

}  // namespace

// Starts with its own line break, so it can be appended directly; without a cause it adds nothing.
std::string savedCauseLine(const std::string& cause) {
    return cause.empty() ? std::string() : "\n本次保存失败的原因：" + cause;
}

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Returns the path actually written, which may differ from the one given, or "canceled". The write
// function may run several times and must be able to start afresh each time.
std::string saveWithRetry(WindowPort& port, const std::function<void(const std::string&)>& write,
                          std::string path, const ConsoleLine& console) {
    std::string cause;
    if (tryWrite(write, path, console, cause)) return path;
    for (;;) {
        Answer answer = port.askYesNoCancel(
            "出错了", "文件保存失败！以下是可能的原因及解决办法：\n1.文件:" + path +
                          " 已打开或正在使用中，请手动关闭该文件后重试。\n"
                          "2.当前目录只读，请选择一个可读写的目录重新操作。\n3.文件名称非法。\n"
                          "4.其它未知错误。\n重新保存or另存？（Y/N）" + savedCauseLine(cause));
        if (answer == Answer::Cancel) return "canceled";
        // Yes tries the same path again, for a file the user has closed meanwhile. A further
        // failure returns to the question.
        if (answer == Answer::Yes) {
            if (tryWrite(write, path, console, cause)) return path;
            continue;
        }
        std::string chosen = port.askSaveFile("另存为", {{"Excel文件", ".xlsx"}}, path, ".xlsx");
        // An empty answer fails this test and ends the save, as does any name without the ending.
        // The comparison is case-sensitive.
        if (!endsWith(chosen, ".xlsx")) {
            port.showInfo("提示", "已取消文件保存！");
            return "canceled";
        }
        say(console, chosen);
        // From here on the question and any further retry refer to the new path.
        path = chosen;
        if (tryWrite(write, path, console, cause)) return path;
    }
}

}  // namespace tv
