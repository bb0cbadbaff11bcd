// A new file written beside the file it replaces, and moved over it at once.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tv::platform {

// A failure of ReplacingFile, with the whole message for the user.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new file written beside `target` (same folder, hidden temporary name) and
// moved over it by commit(): flushed to disk, then put in the target's place
// in one step. If the object dies before commit() the temporary file is
// removed and the target is untouched. A target that exists keeps its
// permissions. A target another program holds open (on Windows, a workbook
// open in Excel) fails commit() and stays as it was.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& target);  // throws FileError
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void write(const void* data, size_t size);  // throws FileError
    void commit();                              // throws FileError
    const std::string& tempPath() const { return temp_; }

private:
    [[noreturn]] void fail(const std::string& what, int err);

    std::string target_, temp_;
    void* handle_ = nullptr;  // Windows: the temporary file's handle
    int fd_ = -1;             // elsewhere: its descriptor
    bool committed_ = false;
};

}  // namespace tv::platform
