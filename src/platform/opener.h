// Opening results with the desktop's default applications.
#pragma once

#include <functional>
#include <string>

namespace tv::platform {

// What kind of program the request is for; the desktop picks the program.
enum class ProgramKind { Spreadsheet, WordProcessor, Folder };

const char* programKindName(ProgramKind kind);  // "excel", "word", "folder"

// Why a file was not opened: the desktop names no program for its type, or
// the opener failed (its exit status; -1 when it could not be started or was
// killed).
struct OpenFailure {
    bool noProgram = false;
    int exitStatus = -1;
};
using OpenFailed = std::function<void(const OpenFailure&)>;

// Opens the file or folder with xdg-open, detached: the call does not wait,
// and the program started inherits nothing. When the desktop has no program
// for the file's type, or xdg-open ends with a failure, `failed` is called
// (on a thread of its own, possibly long after the call; or at once) and the
// console gets a line. Tests may install their own launcher to see what was
// opened; a launcher that gives false is a failed opener.
void openWithDesktop(ProgramKind kind, const std::string& path, OpenFailed failed = {});

using Launcher = std::function<bool(ProgramKind, const std::string&)>;
// Replaces the launcher; an empty one restores xdg-open. Gives the previous.
Launcher setLauncher(Launcher launcher);

// The type the desktop knows a file by, from its ending (and a folder by a
// trailing slash); "" when it is none the program opens.
std::string desktopTypeOf(ProgramKind kind, const std::string& path);

}  // namespace tv::platform
