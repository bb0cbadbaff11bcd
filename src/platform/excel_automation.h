// Converting .xls to .xlsx with an installed Microsoft Excel, through its
// automation interface (Windows only).
#pragma once

#include <chrono>
#include <string>

namespace tv::platform {

enum class ExcelOutcome { Converted, Absent, Failed, TimedOut };

// Opens `xlsPath` in a hidden Excel started for this call, saves it as an
// Excel 2007 workbook (FileFormat 51) at `xlsxPath`, closes it and quits
// Excel. Absent when Excel is not installed (its ProgID is unknown) or would
// not start; `detail` says why for the console. Past `limit` Excel's process
// is ended and the conversion has TimedOut.
ExcelOutcome convertWithExcel(const std::string& xlsPath, const std::string& xlsxPath,
                              std::string& detail, std::chrono::seconds limit);

}  // namespace tv::platform
