/*
 * Turns a failed file operation into one line for the user. Exceptions and path checks both lead
 * to an error code, which conditionText maps to a fixed Chinese text, or to the empty text when it
 * knows none. Each caller then picks its own fallback.
 */
#include "sources/causes.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/files/file_system.h"

namespace tv {

namespace {

// The system's own codes (errno, or the system's error numbers) by the
// portable condition they stand for.
std::string conditionText(const std::error_code& code) {
    using std::errc;
    // Maps system-specific numbers to portable conditions, so one switch serves both errno values
    // and Windows error numbers.
    const std::error_condition c = code.default_error_condition();
    if (c.category() != std::generic_category()) return {};
    switch (static_cast<errc>(c.value())) {
        case errc::no_such_file_or_directory: return "文件或文件夹不存在";
        case errc::permission_denied:
        case errc::operation_not_permitted: return "没有访问权限";
        case errc::read_only_file_system: return "文件夹只读";
        case errc::no_space_on_device: return "磁盘空间不足";
        case errc::is_a_directory: return "这是一个文件夹";
        case errc::not_a_directory: return "路径无效";
        case errc::filename_too_long: return "文件名过长";
        case errc::file_exists: return "文件已存在";
        case errc::device_or_resource_busy:
        case errc::text_file_busy: return "文件正在使用中";
        default: break;
    }
#ifdef EDQUOT
    // The quota error has no errc name, so it is compared by number where the platform defines it.
    if (c.value() == EDQUOT) return "磁盘空间不足";
#endif
    return {};
}

}  // namespace

std::string causeOf(const std::exception& error) {
    // Tested first, because what() of this exception is only a library-chosen text.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "内存不足";
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category()) {
            std::string text = conditionText(system->code());
            if (!text.empty()) return text;
        }
        // Takes the code's message rather than what(), which may carry further text such as the
        // paths of a filesystem_error.
        return system->code().message();
    }
    return error.what();
}

std::string pathCause(const std::string& path) {
    if (path.empty()) return "文件不存在";
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(platform::fsPath(path), ec);
    // The type is tested before ec, since a missing file may set ec as well.
    if (st.type() == std::filesystem::file_type::not_found) return "文件不存在";
    if (ec) {
        const std::string text = conditionText(ec);
        // An error without a text of its own is still reported, as a missing file; an empty result
        // would mean that no obstacle was found.
        return text.empty() ? "文件不存在" : text;
    }
    if (st.type() == std::filesystem::file_type::directory)
        return conditionText(std::make_error_code(std::errc::is_a_directory));
    return {};
}

std::string withCause(const std::string& text, const std::string& cause) {
    return cause.empty() ? text : text + "\n原因：" + cause;
}

}  // namespace tv
