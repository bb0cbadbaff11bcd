// Converting .xls to .xlsx with an installed Microsoft Excel, through its
// automation interface (Windows only).
#pragma once

#include <chrono>
#include <string>

namespace tv::platform {

enum class ExcelOutcome { Converted, Absent, Failed, TimedOut };

// Opens `xlsPath` in a hidden Excel started for this call (WPS Spreadsheets
// where there is no Excel: it offers the same automation interface), saves it
// as an Excel 2007 workbook (FileFormat 51) at `xlsxPath`, closes it and
// quits. Absent when neither is installed (their ProgIDs are unknown) or would
// start; `detail` says why for the console, `program` names the one used.
// Past `limit` its process is ended and the conversion has TimedOut.
ExcelOutcome convertWithExcel(const std::string& xlsPath, const std::string& xlsxPath,
                              std::string& detail, std::string& program, std::chrono::seconds limit);

}  // namespace tv::platform
