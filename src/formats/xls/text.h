// Text in .xls files: UTF-16 and Latin-1 strings of BIFF8, and byte strings of
// BIFF2-5 in the workbook's code page, all turned into UTF-8.
#pragma once

#include "formats/utf8.h"
#include "platform/files/code_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::formats::xls {

// `count` UTF-16LE code units; lone surrogates become U+FFFD.
void appendUtf16le(std::string& out, const uint8_t* p, size_t count);
// 8-bit characters that stand for U+0000..U+00FF (BIFF8 "compressed" text).
void appendLatin1(std::string& out, const uint8_t* p, size_t count);

// Decodes byte strings of one code page (the CODEPAGE record's number) with
// the system's converter. Unknown code pages fall back to 1252; bytes that do not decode become
// U+FFFD.
class CodePage {
  public:
    explicit CodePage(int codePage = 1252);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    void set(int codePage);
    int number() const { return number_; }
    void append(std::string& out, const uint8_t* p, size_t count) const;
    std::string decode(const uint8_t* p, size_t count) const {
        std::string s;
        append(s, p, count);
        return s;
    }

  private:
    int number_ = 1252;
    bool utf16_ = false;
    platform::CodePageDecoder decoder_;  // not open: Latin-1
};

}  // namespace tv::formats::xls
