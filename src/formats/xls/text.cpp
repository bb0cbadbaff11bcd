#include "formats/xls/text.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "formats/xls/bytes.h"

namespace tv::formats::xls {


void appendUtf16le(std::string& out, const uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = le16(p + 2 * i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            uint32_t d = le16(p + 2 * (i + 1));
            if (d >= 0xDC00 && d <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
}

void appendLatin1(std::string& out, const uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) appendUtf8(out, p[i]);
}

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

CodePage::CodePage(int codePage) { set(codePage); }

CodePage::~CodePage() { close(); }

void CodePage::close() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
    cd_ = nullptr;
}

void CodePage::set(int codePage) {
    close();
    utf16_ = codePage == 1200;
    if (utf16_) {
        number_ = codePage;
        return;
    }
    iconv_t cd = iconv_open("UTF-8", iconvName(codePage).c_str());
    if (cd == iconv_t(-1)) {
        codePage = 1252;
        cd = iconv_open("UTF-8", "CP1252");
    }
    number_ = codePage;
    cd_ = cd == iconv_t(-1) ? nullptr : cd;
}

void CodePage::append(std::string& out, const uint8_t* p, size_t count) const {
    if (utf16_) {
        appendUtf16le(out, p, count / 2);
        return;
    }
    if (!cd_) {
        appendLatin1(out, p, count);
        return;
    }
    iconv_t cd = static_cast<iconv_t>(cd_);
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
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, size_t(o - buf));
}

}  // namespace tv::formats::xls
