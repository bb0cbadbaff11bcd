// Converting a legacy .xls workbook into .xlsx with LibreOffice, headless.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tv::platform {

enum class ConvertStatus {
    Ok,
    OfficeMissing,   // no soffice on PATH, or it would not start
    InputUnreadable, // not an OLE2 workbook, or LibreOffice wrote nothing from it
    TargetLocked,    // the new workbook could not take an existing target's place
    SaveFailed,      // there was no target, and the new workbook could not be written there
};

struct ConvertOutcome {
    ConvertStatus status = ConvertStatus::OfficeMissing;
    std::string detail;  // for the console
};

// Converts `xlsPath` and stores the result at `target`, replacing a file there
// only once the new workbook exists in full: the conversion runs in a private
// temporary folder (with a private LibreOffice profile, so a running
// LibreOffice does not interfere), its output is checked, then copied beside
// the target and renamed over it. On Windows the user's Excel converts first
// (LibreOffice where there is no Excel). A converter still busy after `limit`
// is ended (OfficeMissing).
ConvertOutcome convertXlsToXlsx(const std::string& xlsPath, const std::string& target,
                                std::chrono::seconds limit = std::chrono::seconds(180));

// A file URL for a path, as LibreOffice's -env:UserInstallation takes it:
// what a URL cannot carry as it is is percent-encoded.
std::string fileUrl(const std::filesystem::path& p);

// The LibreOffice program, found on PATH ("soffice", else "libreoffice").
std::string findOffice();

}  // namespace tv::platform
