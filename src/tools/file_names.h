// File names built from cell values, and copies that never reach past the
// folder they are made in.
#pragma once

#include <filesystem>
#include <string>

namespace tv {

// Whether `name` names a file directly inside a folder: not empty, not "."
// or "..", no "/" and no NUL, at most 255 bytes (the longest name a file
// system takes).
bool plainFileName(const std::string& name);

// Copies the regular file `source` to `folder`/`name` (a plain file name),
// replacing a file of that name: the content goes to a temporary file in
// `folder` first, which then takes the name, so that a symbolic link of that
// name is replaced and never written through, and a failure leaves no half
// file. Throws std::filesystem::filesystem_error.
void copyInto(const std::filesystem::path& source, const std::filesystem::path& folder,
              const std::string& name);

}  // namespace tv
