// UTF-8 in and out, for every format that turns other encodings into text.
#pragma once

#include <string>
#include <string_view>

namespace tv::formats {

// Appends a code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// The number of characters (code points) of a UTF-8 text, and its first
// `count` characters.
size_t charCount(std::string_view utf8);
std::string firstChars(std::string_view utf8, size_t count);

// Decodes UTF-8 into code points; a byte that starts no valid sequence becomes U+FFFD.
std::u32string toCodePoints(std::string_view utf8);

// White space as Unicode counts it (the ideographic space U+3000 included).
bool isSpace(char32_t c);

}  // namespace tv::formats
