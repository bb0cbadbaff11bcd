/*
 * Turns bytes in a numbered code page into UTF-8, through MultiByteToWideChar on Windows and iconv
 * elsewhere. decodeStrict handles one string on its own and gives nothing if part of it is
 * invalid. CodePageDecoder keeps a page open across append calls and puts U+FFFD where bytes do
 * not decode. append does not test for an open page, so a successful open must come first. On
 * Windows the text passes through UTF-16 and appendWide, while iconv writes UTF-8 directly.
 */
#include "platform/files/code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

#include <vector>

namespace tv::platform {

namespace {

// The size of c picks one to four bytes: the first marks the length, each later one carries six
// bits. U+4E2D takes the third branch, where 4, 0x38 and 0x2D give E4 B8 AD.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

CodePageDecoder::~CodePageDecoder() { close(); }

#ifdef _WIN32

namespace {

// The code pages Windows knows under another number than BIFF gives.
UINT windowsCodePage(int cp) {
    switch (cp) {
        case 367: return 20127;    // ASCII
        case 32768: return 10000;  // Mac Roman
        case 32769: return 1252;   // "Windows 3.1 Latin 1" of BIFF2-4
        default: return static_cast<UINT>(cp);
    }
}

void appendWide(std::string& out, const wchar_t* w, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            const uint32_t d = static_cast<uint16_t>(w[i + 1]);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                // A character above U+FFFF fills two wide units: D83D DE00 gives 0x10000 + 0xF400
                // + 0x200 = U+1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
}

}  // namespace

std::optional<std::string> decodeStrict(int codePage, const std::string& bytes) {
    // MultiByteToWideChar returns 0 for a zero length, which would look like invalid input below.
    if (bytes.empty()) return std::string();
    const UINT cp = windowsCodePage(codePage);
    // Without an output buffer this call only counts the wide units needed; the flag makes it
    // return 0 on an invalid sequence instead of substituting a character.
    const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::vector<wchar_t> w(static_cast<size_t>(n));
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        w.data(), n);
    std::string out;
    appendWide(out, w.data(), n);
    return out;
}

bool CodePageDecoder::open(int codePage) {
    // Closing first means that a failed open leaves the decoder closed, not on its earlier page.
    close();
    const UINT cp = windowsCodePage(codePage);
    if (!IsValidCodePage(cp)) return false;
    codePage_ = static_cast<int>(cp);
    return true;
}

void CodePageDecoder::close() { codePage_ = 0; }

bool CodePageDecoder::isOpen() const { return codePage_ != 0; }

void CodePageDecoder::append(std::string& out, const uint8_t* p, size_t count) const {
    const UINT cp = static_cast<UINT>(codePage_);
    const char* in = reinterpret_cast<const char*>(p);
    // The extra unit leaves room for two even when count is 1, as the calls below with a capacity
    // of 2 require.
    std::vector<wchar_t> w(count + 1);
    // The whole string at once when every byte decodes, which is the rule.
    int n = count ? MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in, static_cast<int>(count),
                                        w.data(), static_cast<int>(w.size()))
                  : 0;
    if (n > 0 || count == 0) {
        appendWide(out, w.data(), n);
        return;
    }
    // Else character by character: one byte, or a lead byte and its trail.
    size_t i = 0;
    while (i < count) {
        int used = 0;
        for (int len = 1; len <= 2 && i + len <= count && used == 0; ++len) {
            if (len == 2 && !IsDBCSLeadByteEx(cp, p[i])) break;
            n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in + i, len, w.data(), 2);
            if (n > 0) {
                appendWide(out, w.data(), n);
                used = len;
            }
        }
        // Only one byte is given up, so decoding resumes at the next. In page 936 a lead byte 81
        // at the very end has no trail and lands here.
        if (used == 0) {
            appendUtf8(out, 0xFFFD);
            used = 1;
        }
        i += static_cast<size_t>(used);
    }
}

#else

namespace {

// The iconv name of a Windows code page number as the CODEPAGE record gives it.
std::string iconvName(int cp) {
    switch (cp) {
        case 367:
            return "ASCII";
        case 936:
            return "GBK";
        case 950:
            return "BIG5";
        case 10000:
        case 32768:
            return "MACINTOSH";
        case 32769:
            return "CP1252";  // "Windows 3.1 Latin 1" of BIFF2-4
        default:
            return "CP" + std::to_string(cp);
    }
}

}  // namespace

std::optional<std::string> decodeStrict(int codePage, const std::string& bytes) {
    // Converting UTF-8 to UTF-8 keeps the text but still fails on malformed bytes.
    const std::string from = codePage == 65001 ? "UTF-8" : iconvName(codePage);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == iconv_t(-1)) return std::nullopt;
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        // E2BIG only means that buf is full: its bytes are already in out, and the next round goes
        // on from the advanced in.
        if (r == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

bool CodePageDecoder::open(int codePage) {
    close();
    iconv_t cd = iconv_open("UTF-8", iconvName(codePage).c_str());
    if (cd == iconv_t(-1)) return false;
    cd_ = cd;
    return true;
}

void CodePageDecoder::close() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
    cd_ = nullptr;
}

bool CodePageDecoder::isOpen() const { return cd_ != nullptr; }

void CodePageDecoder::append(std::string& out, const uint8_t* p, size_t count) const {
    iconv_t cd = static_cast<iconv_t>(cd_);
    // An earlier append may have left the descriptor in mid-state, so each string starts by
    // resetting it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(p));
    size_t inLeft = count;
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (r != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // A byte that does not decode (or a cut multi-byte character at the end).
        appendUtf8(out, 0xFFFD);
        // iconv stops with in at the start of the sequence it rejects; without this step the loop
        // would meet the same byte forever.
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Some converters hold back a character in case a combining mark follows; a call without input
    // makes them write it.
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, size_t(o - buf));
}

#endif

}  // namespace tv::platform
