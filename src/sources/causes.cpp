#include "sources/causes.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

namespace tv {

namespace {

std::string errnoText(int err) {
    switch (err) {
        case ENOENT: return "文件或文件夹不存在";
        case EACCES:
        case EPERM: return "没有访问权限";
        case EROFS: return "文件夹只读";
        case ENOSPC:
        case EDQUOT: return "磁盘空间不足";
        case EISDIR: return "这是一个文件夹";
        case ENOTDIR: return "路径无效";
        case ENAMETOOLONG: return "文件名过长";
        case EEXIST: return "文件已存在";
        case EBUSY:
        case ETXTBSY: return "文件正在使用中";
        default: return {};
    }
}

}  // namespace

std::string causeOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "内存不足";
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category()) {
            std::string text = errnoText(system->code().value());
            if (!text.empty()) return text;
        }
        return system->code().message();
    }
    return error.what();
}

std::string pathCause(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        const std::string text = path.empty() ? std::string() : errnoText(errno);
        return text.empty() || errno == ENOENT ? "文件不存在" : text;
    }
    if (S_ISDIR(st.st_mode)) return errnoText(EISDIR);
    return {};
}

std::string withCause(const std::string& text, const std::string& cause) {
    return cause.empty() ? text : text + "\n原因：" + cause;
}

}  // namespace tv
