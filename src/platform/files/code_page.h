// Text in a Windows code page (as legacy workbooks store it) turned into UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tv::platform {

// The UTF-8 of `bytes` in a code page (65001 is UTF-8 itself, which is then
// only checked); nothing when a byte sequence is not valid in it.
std::optional<std::string> decodeStrict(int codePage, const std::string& bytes);

class CodePageDecoder {
public:
    CodePageDecoder() = default;
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Prepares for a code page by its Windows number (936 GBK, 950 Big5,
    // 1252, 10000 Mac Roman, ...); false when the system cannot decode it.
    bool open(int codePage);
    void close();
    bool isOpen() const;

    // Appends the UTF-8 of `count` bytes; a byte that does not decode (or a
    // multi-byte character cut at the end) becomes U+FFFD.
    void append(std::string& out, const uint8_t* p, size_t count) const;

private:
    void* cd_ = nullptr;  // iconv_t
    int codePage_ = 0;    // Windows: the code page, 0 when closed
};

}  // namespace tv::platform
