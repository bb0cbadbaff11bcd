/*
 * Gives read-only access to a whole file through a memory mapping, with one constructor and
 * destructor for Windows and another pair for POSIX systems. The constructor opens the file, turns
 * away folders, takes the length, maps the bytes and closes its handles, since a mapping lives on
 * without them. A failing step throws FormatError with a short text made from the system's error
 * code. The mapped_ flag is set last and tells the destructor whether there is a mapping to
 * release.
 */
#include "formats/mapped_file.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/files/file_system.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "formats/format_error.h"

namespace tv::formats {

#ifdef _WIN32

namespace {
std::string describeError(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "文件不存在";
        case ERROR_ACCESS_DENIED: return "没有读取权限";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "文件正在使用中";
        case ERROR_DIRECTORY: return "这是一个文件夹";
        default: return "错误 " + std::to_string(err);
    }
}
}  // namespace

MappedFile::MappedFile(const std::string& path) {
    const std::wstring wpath = platform::fsPath(path).wstring();
    const DWORD attributes = GetFileAttributesW(wpath.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it is ruled out before the folder bit is
    // tested. Folders are caught here because CreateFileW would refuse them with access denied,
    // and the user would read about missing permission.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FormatError("无法打开文件：" + describeError(ERROR_DIRECTORY));
    // Others may go on reading and writing the file (Excel holds what it has
    // open), as they may on the other systems.
    HANDLE file = CreateFileW(wpath.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw FormatError("无法打开文件：" + describeError(GetLastError()));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        // Taken before CloseHandle, which may replace the last error.
        const DWORD err = GetLastError();
        CloseHandle(file);
        throw FormatError("无法打开文件：" + describeError(err));
    }
    size_ = static_cast<size_t>(size.QuadPart);
    // Windows cannot map a file of length zero. An empty file gets a pointer to a static empty
    // string, so data() is not null, and mapped_ stays false.
    if (size_ == 0) {
        CloseHandle(file);
        data_ = reinterpret_cast<const unsigned char*>("");
        return;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const DWORD mapErr = mapping ? 0 : GetLastError();
    CloseHandle(file);
    if (!mapping) throw FormatError("无法读取文件：" + describeError(mapErr));
    void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const DWORD viewErr = p ? 0 : GetLastError();
    CloseHandle(mapping);
    if (!p) throw FormatError("无法读取文件：" + describeError(viewErr));
    data_ = static_cast<const unsigned char*>(p);
    mapped_ = true;
}

MappedFile::~MappedFile() {
    if (mapped_) UnmapViewOfFile(data_);
}

#else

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
    // A length of zero would fail here with EINVAL, hence the early return above.
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    int err = errno;
    ::close(fd);
    // Failure is reported as MAP_FAILED, which is not a null pointer.
    if (p == MAP_FAILED) throw FormatError("无法读取文件：" + describeErrno(err));
    data_ = static_cast<const unsigned char*>(p);
    mapped_ = true;
}

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

#endif

}  // namespace tv::formats
