// Opening results with the desktop's default applications.
#pragma once

#include <functional>
#include <string>

namespace tv::platform {

// What kind of program the request is for; the desktop picks the program.
enum class ProgramKind { Spreadsheet, WordProcessor, Folder };

const char* programKindName(ProgramKind kind);  // "excel", "word", "folder"

// Opens the file or folder with xdg-open, detached: the call does not wait,
// and the program started inherits nothing. A failure is written to the
// console only. Tests may install their own launcher to see what was opened.
void openWithDesktop(ProgramKind kind, const std::string& path);

using Launcher = std::function<bool(ProgramKind, const std::string&)>;
// Replaces the launcher; an empty one restores xdg-open. Gives the previous.
Launcher setLauncher(Launcher launcher);

}  // namespace tv::platform
