/*
 * Tests whether a name stays directly inside a folder, and copies files there through a temporary
 * file and a rename.
 */
#include "tools/file_names.h"
#include "platform/files/file_system.h"

#include <system_error>

namespace tv {

namespace fs = std::filesystem;

bool plainFileName(const std::string& name) {
    // The size counts bytes: 85 three-byte characters fit, 86 do not.
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void copyInto(const fs::path& source, const fs::path& folder, const std::string& name) {
    std::error_code error;
    const fs::path tmp = platform::makeUniqueFile(folder, ".tallyvine-copy-", error);
    if (tmp.empty()) throw fs::filesystem_error("cannot make a temporary file", folder, error);
    try {
        fs::copy_file(source, tmp, fs::copy_options::overwrite_existing);
        fs::rename(tmp, folder / platform::fsPath(name));
    } catch (...) {
        // A separate error code keeps a failed removal from replacing the original exception.
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
    }
}

}  // namespace tv
