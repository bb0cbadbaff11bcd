/*
 * Decides from a built-in id or from the text of a format code whether a number is shown as a date
 * or time. The code is scanned once from the left: literal text, brackets, the General keyword and
 * exponents are stepped over, and the first date letter left standing settles the answer.
 */
#include "formats/number_format.h"

#include <cctype>

namespace tv::formats {

bool isBuiltinDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

namespace {

// Only s is folded to lower case, so word must be given in lower case. The index i must not exceed
// s.size(), or the subtraction wraps around.
bool startsWithNoCase(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(s[i + k])) != word[k]) return false;
    return true;
}

// [h], [hh], [mm], [ss] ... : elapsed-time brackets.
bool isElapsedBracket(std::string_view inner) {
    if (inner.empty()) return false;
    char first = static_cast<char>(std::tolower(static_cast<unsigned char>(inner[0])));
    if (first != 'h' && first != 'm' && first != 's') return false;
    for (char c : inner)
        if (std::tolower(static_cast<unsigned char>(c)) != first) return false;
    return true;
}

}  // namespace

bool isDateFormatCode(std::string_view code) {
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        switch (c) {
            case ';': return false;  // only the first section decides
            case '"': {
                size_t end = code.find('"', i + 1);
                if (end == std::string_view::npos) return false;
                // Stops on the closing quote; the loop's own ++i then moves past it.
                i = end;
                continue;
            }
            case '\\':
            case '_':
            case '*': ++i; continue;  // the next character is literal
            case '[': {
                size_t end = code.find(']', i + 1);
                if (end == std::string_view::npos) return false;
                // For "[hh]:mm" the bracket closes at index 3 and the inner text is "hh", so the
                // code is a time. "[Red]0.00" is skipped up to the bracket and ends as false.
                if (isElapsedBracket(code.substr(i + 1, end - i - 1))) return true;
                i = end;
                continue;
            }
            default: break;
        }
        if (startsWithNoCase(code, i, "general")) {
            // Six here and one from the loop pass all seven letters, whose g and e would otherwise
            // count as date letters.
            i += 6;
            continue;
        }
        // The General format in a localized spelling: G/通用格式 (Chinese),
        // G/標準 (Japanese), G/표준 (Korean).
        if (startsWithNoCase(code, i, "g/") && i + 2 < code.size() &&
            static_cast<unsigned char>(code[i + 2]) >= 0x80) {
            i += 2;
            while (i + 1 < code.size() && static_cast<unsigned char>(code[i + 1]) >= 0x80) ++i;
            continue;
        }
        char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // In "0.00E+00" the E is followed by a plus and is passed over, while an e without a sign
        // counts as a date letter below.
        if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            ++i;  // scientific exponent
            continue;
        }
        switch (l) {
            case 'y': case 'm': case 'd': case 'h': case 's':
            case 'e': case 'g': case 'b':
                return true;
            default: break;
        }
    }
    return false;
}

}  // namespace tv::formats
