/*
 * Saves a file by writing a temporary one in the target's folder and moving it over the target in
 * commit(). The constructor checks the target and creates the temporary file, write() adds to it
 * in order, and commit() flushes, closes and moves it. An open handle_ or fd_ means writing is
 * still possible; after a failure or a commit, further calls throw. temp_ and committed_ tell the
 * destructor whether a temporary file remains to be removed. System error codes become Chinese
 * messages carried by FileError.
 */
#include "platform/files/replacing_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/file_system.h"

namespace tv::platform {

namespace {

// Gives a folder that can be opened even when the path names none: "book.xls" gives ".",
// "/book.xls" gives "/", and "a/book.xls" gives "a".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
#ifdef _WIN32
    auto back = path.rfind('\\');
    if (back != std::string::npos && (slash == std::string::npos || back > slash)) slash = back;
#endif
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

#ifdef _WIN32

namespace {

std::string baseOf(const std::string& path) {
    const std::string folder = folderOf(path);
    // folderOf also answers "." for a bare name, where there is nothing to cut; "./a.xls" really
    // begins with it and loses two characters.
    if (folder == "." && path.compare(0, 2, "./") != 0) return path;
    // The root is its own separator, so "/a.xls" loses one character, while "dir/a.xls" loses
    // four.
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

std::string describeError(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "文件夹不存在";
        case ERROR_ACCESS_DENIED: return "没有写入权限";
        case ERROR_WRITE_PROTECT: return "文件夹只读";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "磁盘空间不足";
        case ERROR_FILE_TOO_LARGE: return "文件过大";
        case ERROR_DIRECTORY: return "目标是一个文件夹";
        case ERROR_FILENAME_EXCED_RANGE: return "文件名过长";
        case ERROR_INVALID_NAME: return "路径无效";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return "文件正在使用中";
        default: {
            wchar_t* text = nullptr;
            // With ALLOCATE_BUFFER the system allocates the text and stores its address through
            // the cast pointer, so it must be released with LocalFree.
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
            std::string out = text ? pathText(std::filesystem::path(text)) : "";
            if (text) LocalFree(text);
            // System messages end with a line break, which would split the sentence they are put
            // into.
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
                out.pop_back();
            return out.empty() ? "错误 " + std::to_string(err) : out;
        }
    }
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
    if (target.empty() || target.back() == '/' || target.back() == '\\')
        throw FileError("无法保存文件：文件名无效");
    const std::wstring wtarget = fsPath(target).wstring();
    const DWORD attributes = GetFileAttributesW(wtarget.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a target that does not
    // exist yet would pass for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileError("无法保存文件：" + describeError(ERROR_DIRECTORY));
    std::string base = baseOf(target);
    if (base.size() > 200) base.resize(200);
    const std::string folder = folderOf(target);
    std::error_code ec;
    const std::filesystem::path temp = makeUniqueFile(fsPath(folder), "~$" + base + ".", ec);
    if (temp.empty())
        throw FileError("无法在文件夹“" + folder + "”中写入文件：" +
                        describeError(static_cast<DWORD>(ec.value())));
    temp_ = pathText(temp);
    // makeUniqueFile has closed its handle, so the file is opened again, with share mode 0 to keep
    // other programs out while it is written.
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // The destructor does not run when a constructor throws, so the file has to be removed
        // here.
        DeleteFileW(temp.c_str());
        temp_.clear();
        throw FileError("无法在文件夹“" + folder + "”中写入文件：" + describeError(err));
    }
    handle_ = h;
}

ReplacingFile::~ReplacingFile() {
    // The handle goes first: a file held open without sharing cannot be deleted.
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    if (!committed_ && !temp_.empty()) DeleteFileW(fsPath(temp_).c_str());
}

// Takes the error code as a value, because closing and deleting may change the system's last
// error. Clearing handle_ and temp_ leaves the destructor nothing to do.
void ReplacingFile::fail(const std::string& what, int err) {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    if (!temp_.empty()) DeleteFileW(fsPath(temp_).c_str());
    temp_.clear();
    throw FileError(what + describeError(static_cast<DWORD>(err)));
}

void ReplacingFile::write(const void* data, size_t size) {
    if (!handle_) throw FileError("写入文件失败：文件已关闭");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 1 GiB: 2.5
        // GiB takes three calls.
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr))
            fail("写入文件失败：", static_cast<int>(GetLastError()));
        p += written;
        size -= written;
    }
}

void ReplacingFile::commit() {
    if (!handle_) throw FileError("写入文件失败：文件已关闭");
    HANDLE h = static_cast<HANDLE>(handle_);
    // The data must be on disk before the target's name refers to it; otherwise a power cut could
    // leave a damaged file in place of the old one.
    if (!FlushFileBuffers(h)) fail("写入文件失败：", static_cast<int>(GetLastError()));
    // Cleared before the close, so that fail() does not close the same handle again.
    handle_ = nullptr;
    if (!CloseHandle(h)) fail("写入文件失败：", static_cast<int>(GetLastError()));
    const std::wstring wtemp = fsPath(temp_).wstring();
    const std::wstring wtarget = fsPath(target_).wstring();
    // Clears a hidden attribute, which a newly created target would otherwise keep after the move.
    SetFileAttributesW(wtemp.c_str(), FILE_ATTRIBUTE_NORMAL);
    // An existing target is replaced keeping its attributes and security;
    // a new one is moved into place.
    BOOL ok = ReplaceFileW(wtarget.c_str(), wtemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr);
    DWORD err = ok ? 0 : GetLastError();
    // ReplaceFileW needs an existing target; this error is how a first save shows itself, and a
    // plain move then does the job.
    if (!ok && err == ERROR_FILE_NOT_FOUND) {
        ok = MoveFileExW(wtemp.c_str(), wtarget.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        err = ok ? 0 : GetLastError();
    }
    if (!ok) {
        DeleteFileW(wtemp.c_str());
        temp_.clear();
        throw FileError("无法替换文件“" + target_ + "”：" + describeError(err));
    }
    // From here on the destructor leaves the disk alone, although temp_ still holds the old
    // temporary name.
    committed_ = true;
}

#else

namespace {

std::string describeErrno(int err) {
    switch (err) {
        case ENOENT: return "文件夹不存在";
        case EACCES:
        case EPERM: return "没有写入权限";
        case EROFS: return "文件夹只读";
        case ENOSPC:
        case EDQUOT: return "磁盘空间不足";
        case EFBIG: return "文件过大";
        case EISDIR: return "目标是一个文件夹";
        case ENAMETOOLONG: return "文件名过长";
        case ENOTDIR: return "路径无效";
        case EBUSY:
        case ETXTBSY: return "文件正在使用中";
        default: return std::strerror(err);
    }
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
    if (target.empty() || target.back() == '/') throw FileError("无法保存文件：文件名无效");
    struct stat st{};
    mode_t mode = 0;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) throw FileError("无法保存文件：" + describeErrno(EISDIR));
        // Keeps the permission bits along with set-user, set-group and sticky, and drops the file
        // type.
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask
        // of 022 gives a new file 0644, where mkostemp alone would leave 0600.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    auto slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Leaves room for the additions: 2 + 200 + 7 makes at most 209 bytes, under the usual limit of
    // 255 for a name.
    if (base.size() > 200) base.resize(200);
    std::string folder = folderOf(target);
    std::string pattern = folder + "/.~" + base + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        // Saved first, since building the message may change errno.
        int err = errno;
        throw FileError("无法在文件夹“" + folder + "”中写入文件：" + describeErrno(err));
    }
    temp_ = name.data();
    ::fchmod(fd_, mode);
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void ReplacingFile::fail(const std::string& what, int err) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    throw FileError(what + describeErrno(err));
}

void ReplacingFile::write(const void* data, size_t size) {
    if (fd_ < 0) throw FileError("写入文件失败：文件已关闭");
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0) {
            // A signal that arrives before anything is written is no failure; the same piece is
            // tried again.
            if (errno == EINTR) continue;
            fail("写入文件失败：", errno);
        }
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
}

void ReplacingFile::commit() {
    if (fd_ < 0) throw FileError("写入文件失败：文件已关闭");
    if (::fsync(fd_) != 0) fail("写入文件失败：", errno);
    if (::close(fd_) != 0) {
        // The descriptor must not be closed a second time after a failed close, because its number
        // may already belong to another file.
        fd_ = -1;
        fail("写入文件失败：", errno);
    }
    fd_ = -1;
    // rename swaps the name in one step, so a reader finds either the old file or the whole new
    // one.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        throw FileError("无法替换文件“" + target_ + "”：" + describeErrno(err));
    }
    committed_ = true;
    // Flushing the folder makes the rename itself last through a crash. Failures here are ignored,
    // as the new file is already in place.
    int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

}  // namespace tv::platform
