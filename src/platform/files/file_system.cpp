/*
 * Converts between UTF-8 text and native paths, and wraps the system calls for file times,
 * arguments, the program's own file and uniquely named temporary items. Each function exists
 * twice, for Windows and for POSIX systems. The Windows versions pass names through fsPath and
 * pathText, so that the wide system calls receive them whole. When a system call fails, the path
 * functions return an empty path and modificationTime returns nothing; makeUniqueFile also reports
 * the reason.
 */
#include "platform/files/file_system.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <system_error>

namespace tv::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

fs::path fsPath(const std::string& utf8) {
    // A path built from char8_t text is read as UTF-8; from plain char, Windows would read it in
    // the local code page.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string pathText(const fs::path& path) {
    const std::u8string u = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::optional<std::time_t> modificationTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(fsPath(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // The two halves form one 64-bit count: 116444736010000000 steps are 11644473601 seconds,
    // which gives 1, one second into 1970.
    ULARGE_INTEGER t;
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100-nanosecond steps since 1601 to seconds since 1970.
    return static_cast<std::time_t>(t.QuadPart / 10000000ULL - 11644473600ULL);
}

std::tm localCalendar(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

std::vector<std::string> commandLineArguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return out;
    // Starts at 1 to leave out the program's name. Going through fs::path also turns backslashes
    // in an argument into "/".
    for (int i = 1; i < n; ++i) out.push_back(pathText(fs::path(wide[i])));
    LocalFree(wide);
    return out;
}

fs::path programFile() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result that fills the buffer means the name was cut, so the buffer doubles (260, 520,
        // ...) until there is room to spare.
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {
// The process number keeps two running programs apart, and the counter keeps two calls in one
// program apart even at the same clock reading.
std::wstring uniqueTail() {
    static LONG counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(static_cast<unsigned long long>(now.QuadPart)) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter));
}
}  // namespace

fs::path makeTempFolder(const std::string& prefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / (fsPath(prefix).wstring() + uniqueTail());
        // Creating the folder is itself the test that the name is free, so no other program can
        // take it in between. Only a name clash is worth another attempt.
        if (CreateDirectoryW(p.c_str(), nullptr)) return p;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

fs::path makeUniqueFile(const fs::path& folder, const std::string& prefix, std::error_code& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = folder / (fsPath(prefix).wstring() + uniqueTail());
        // CREATE_NEW fails if the name exists. The handle is closed at once, and the empty file
        // stays behind to hold the name for the caller.
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return p;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
            return {};
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

#else

fs::path fsPath(const std::string& utf8) { return fs::path(utf8); }

std::string pathText(const fs::path& path) { return path.string(); }

std::optional<std::time_t> modificationTime(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

std::tm localCalendar(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // With argc 0 both ends of the range are argv itself, so the result is empty rather than a
    // range running backwards.
    return std::vector<std::string>(argv + (argc > 1 ? 1 : argc), argv + argc);
}

fs::path programFile() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path makeTempFolder(const std::string& prefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    std::string templ = (base / (prefix + "XXXXXX")).string();
    // mkdtemp writes the final name over the X's in templ, which is why the string is returned
    // afterwards.
    if (!::mkdtemp(templ.data())) return {};
    return templ;
}

fs::path makeUniqueFile(const fs::path& folder, const std::string& prefix, std::error_code& error) {
    std::string tmpl = (folder / (prefix + "XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    ::close(fd);
    return tmpl;
}

#endif

}  // namespace tv::platform
