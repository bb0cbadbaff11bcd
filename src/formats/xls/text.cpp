/*
 * Converts the text forms of .xls records to UTF-8, appending to the caller's string. CodePage
 * routes bytes to the UTF-16 path, the system decoder or Latin-1, depending on what set was able
 * to open.
 */
#include "formats/xls/text.h"

#include <string>

#include "formats/xls/bytes.h"

namespace tv::formats::xls {


void appendUtf16le(std::string& out, const uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = le16(p + 2 * i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            uint32_t d = le16(p + 2 * (i + 1));
            if (d >= 0xDC00 && d <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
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

CodePage::CodePage(int codePage) { set(codePage); }

CodePage::~CodePage() = default;

void CodePage::set(int codePage) {
    decoder_.close();
    utf16_ = codePage == 1200;
    if (utf16_) {
        number_ = codePage;
        return;
    }
    if (!decoder_.open(codePage)) {
        codePage = 1252;
        decoder_.open(1252);
    }
    // Holds the page in use, which after a fallback is 1252 and not the number asked for.
    number_ = codePage;
}

void CodePage::append(std::string& out, const uint8_t* p, size_t count) const {
    if (utf16_) {
        // count is in bytes here, so an odd last byte is dropped.
        appendUtf16le(out, p, count / 2);
        return;
    }
    if (!decoder_.isOpen()) {
        appendLatin1(out, p, count);
        return;
    }
    decoder_.append(out, p, count);
}

}  // namespace tv::formats::xls
