// A read-only view of a whole file, mapped into memory.
#pragma once

#include <cstddef>
#include <string>

namespace tv::formats {

class MappedFile {
public:
    // Throws FormatError when the file cannot be opened or read.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace tv::formats
