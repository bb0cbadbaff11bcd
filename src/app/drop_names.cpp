/*
 * Undoes a double encoding in two passes over one strict decoder: the first folds each character
 * of the name into one byte, the second checks that those bytes are UTF-8 themselves. A failure in
 * either pass returns the name as it came, so ordinary names survive.
 */
#include "app/drop_names.h"

namespace tv {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length or 0 when invalid.
size_t utf8Sequence(const std::string& s, size_t i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C1 81 would give 0x41, below the two-byte minimum 0x80), surrogates
    // and values past Unicode's end.
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string repairDroppedName(const std::string& name) {
    std::string bytes;
    for (size_t i = 0; i < name.size();) {
        uint32_t cp;
        size_t len = utf8Sequence(name, i, cp);
        // U+00E4 U+00B8 U+00AD folds to E4 B8 AD, which is 中; a real 中 (U+4E2D) stops here.
        if (len == 0 || cp > 0xFF) return name;
        bytes.push_back(static_cast<char>(cp));
        i += len;
    }
    bool multiByte = false;
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp;
        size_t len = utf8Sequence(bytes, i, cp);
        if (len == 0) return name;
        if (len > 1) multiByte = true;
        i += len;
    }
    return multiByte ? bytes : name;
}

}  // namespace tv
