#include "formats/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/format_error.h"

namespace tv::formats {

namespace {
std::string describeErrno(int err) {
    switch (err) {
        case ENOENT: return "文件不存在";
        case EACCES:
        case EPERM: return "没有读取权限";
        case EISDIR: return "这是一个文件夹";
        default: return std::strerror(err);
    }
}
}  // namespace

MappedFile::MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FormatError("无法打开文件：" + describeErrno(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno;
        ::close(fd);
        throw FormatError("无法打开文件：" + (S_ISDIR(st.st_mode) ? describeErrno(EISDIR) : describeErrno(err)));
    }
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0) {
        ::close(fd);
        data_ = reinterpret_cast<const unsigned char*>("");
        return;
    }
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) throw FormatError("无法读取文件：" + describeErrno(err));
    data_ = static_cast<const unsigned char*>(p);
    mapped_ = true;
}

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace tv::formats
