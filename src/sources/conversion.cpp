#include "sources/conversion.h"

#include <iostream>

#include "app/window_port.h"
#include "platform/libreoffice.h"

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
    const bool upper = !xlsPath.empty() && xlsPath.back() >= 'A' && xlsPath.back() <= 'Z';
    return xlsPath + (upper ? "X" : "x");
}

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
            port.showError("错误", path + " 文件读取出错，程序将中止！");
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

bool tryWrite(const std::function<void(const std::string&)>& write, const std::string& path,
              const ConsoleLine& console) {
    try {
        write(path);
        return true;
    } catch (const std::exception& e) {
        say(console, std::string("保存失败：") + e.what());
        return false;
    }
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string saveWithRetry(WindowPort& port, const std::function<void(const std::string&)>& write,
                          std::string path, const ConsoleLine& console) {
    if (tryWrite(write, path, console)) return path;
    for (;;) {
        Answer answer = port.askYesNoCancel(
            "出错了", "文件保存失败！以下是可能的原因及解决办法：\n1.文件:" + path +
                          " 已打开或正在使用中，请手动关闭该文件后重试。\n"
                          "2.当前目录只读，请选择一个可读写的目录重新操作。\n3.文件名称非法。\n"
                          "4.其它未知错误。\n重新保存or另存？（Y/N）");
        if (answer == Answer::Cancel) return "canceled";
        if (answer == Answer::Yes) {
            if (tryWrite(write, path, console)) return path;
            continue;
        }
        std::string chosen = port.askSaveFile("另存为", {{"Excel文件", ".xlsx"}}, path, ".xlsx");
        if (!endsWith(chosen, ".xlsx")) {
            port.showInfo("提示", "已取消文件保存！");
            return "canceled";
        }
        say(console, chosen);
        path = chosen;
        if (tryWrite(write, path, console)) return path;
    }
}

}  // namespace tv
