// Files and folders as the rest of the program sees them: a path is UTF-8
// text, with "/" between its parts. Every call into the operating system goes
// through these conversions, so that names in any script reach the file
// system unchanged.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tv::platform {

// The file system's form of a UTF-8 path, and back.
std::filesystem::path fsPath(const std::string& utf8);
std::string pathText(const std::filesystem::path& path);

// The time a file was last changed; nothing when it cannot be seen.
std::optional<std::time_t> modificationTime(const std::string& path);

// A time as the local calendar has it.
std::tm localCalendar(std::time_t t);

// The program's arguments after its own name, as UTF-8 text (Windows hands
// `main` its arguments in the local code page; its wide command line is read
// instead).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The running program's own file.
std::filesystem::path programFile();

// Makes a new, empty, private folder in the system's temporary folder, named
// `prefix` and a unique tail; the empty path when that fails.
std::filesystem::path makeTempFolder(const std::string& prefix);

// Makes a new, empty file in `folder`, named `prefix` and a unique tail, and
// gives its path; the empty path (and `error` set) when that fails.
std::filesystem::path makeUniqueFile(const std::filesystem::path& folder, const std::string& prefix,
                                     std::error_code& error);

}  // namespace tv::platform
