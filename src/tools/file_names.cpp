#include "tools/file_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tv {

namespace fs = std::filesystem;

bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void copyInto(const fs::path& source, const fs::path& folder, const std::string& name) {
    std::string tmpl = (folder / ".tallyvine-copy-XXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        throw fs::filesystem_error("cannot make a temporary file", folder,
                                   std::error_code(errno, std::generic_category()));
    close(fd);
    const fs::path tmp = tmpl;
    try {
        fs::copy_file(source, tmp, fs::copy_options::overwrite_existing);
        fs::rename(tmp, folder / name);
    } catch (...) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
    }
}

}  // namespace tv
