// Helpers of the workbook slots (the operations are PyWinDesign's methods).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// A path box's text without leading and trailing line breaks.
std::string stripLineFeeds(const std::string& s);

// Whether path ends in the extension (".xls"), letter case aside: file
// systems here keep the case of names, and users' files often end in .XLS.
bool hasExtension(std::string_view path, std::string_view extension);

// The file's modification time in local time, "Sat Dec 13 12:59:01 2025";
// nothing when the file cannot be found.
std::optional<std::string> fileTimeStamp(const std::string& path);

// The sheet names written as a list: ['Sheet1', 'Sheet2'].
std::string sheetListText(const std::vector<std::string>& names);

}  // namespace tv
