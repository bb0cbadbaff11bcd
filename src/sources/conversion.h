// Converting a table's .xls into .xlsx before editing, and saving an edited
// workbook with retry, save-as or cancel.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tv {

class WindowPort;

// Where console lines go; empty: standard output.
using ConsoleLine = std::function<void(const std::string&)>;

// The name of the .xlsx made from an .xls: the path with the letter x added,
// in the letter case of the path's last letter (a.xls -> a.xlsx, 名单.XLS ->
// 名单.XLSX), the rest of the name as it was.
std::string convertedName(const std::string& xlsPath);

// Asks, converts path (an .xls) into convertedName(path) beside it, and reports. Gives
// the new path (forward slashes, as every path here), "error" when declined or
// failed, and nothing for an empty path. `failureShown`, when given, is set
// to whether a failure was already reported to the user in a box of its own.
std::optional<std::string> xls2xlsx(WindowPort& port, const std::string& path,
                                    const ConsoleLine& console = {}, bool* failureShown = nullptr);

// The line a save-failure question ends with: "\n本次保存失败的原因：" and the
// cause; nothing when the cause is not known.
std::string savedCauseLine(const std::string& cause);

// Writes with `write(path)` (which throws on failure and leaves the file as it
// was) and, on failure, asks again and again: retry, save under another name,
// or cancel. Gives the path written or "canceled".
std::string saveWithRetry(WindowPort& port, const std::function<void(const std::string&)>& write,
                          std::string path, const ConsoleLine& console = {});

}  // namespace tv
