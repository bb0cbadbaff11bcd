// UTF-16 to UTF-8 and back, for the stand-in programs' logs and settings.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tv::test {

inline std::string utf8(std::wstring_view w) {
    // The conversion call rejects a length of zero, so empty text is answered here.
    if (w.empty()) return {};
    // Without a buffer the call only measures; given an explicit length, it counts no terminator:
    // one U+00E9 gives 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    // With flags 0, malformed UTF-8 becomes U+FFFD instead of failing the call.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

}  // namespace tv::test
