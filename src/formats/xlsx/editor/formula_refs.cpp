#include "formats/xlsx/editor/formula_refs.h"

#include <array>
#include <cstdint>

#include "formats/workbook.h"
#include "formats/xlsx/editor/cell_ref.h"

namespace tv::formats::xlsx {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that continue a name, a number or a reference. Bytes of UTF-8
// sequences count, so a reference is never found inside a non-ASCII name.
bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' || c == '?' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// One end of a reference: [$]letters[$]digits, where either the letters (a
// whole row) or the digits (a whole column) may be missing.
struct RefEnd {
    size_t end = 0;                   // just past the text
    size_t colBegin = 0, colEnd = 0;  // the letters, without '$'
    size_t rowBegin = 0, rowEnd = 0;  // the digits, without '$'
    bool colAbs = false, rowAbs = false;
    uint32_t col = 0, row = 0;  // 0: no column / no row
};

// Reads a reference end at i. Letters past XFD and rows past the last row
// do not make one: such text is a name.
bool readEnd(std::string_view f, size_t i, RefEnd& r) {
    r = RefEnd{};
    bool dollar = i < f.size() && f[i] == '$';
    if (dollar) ++i;
    size_t start = i;
    while (i < f.size() && isLetter(f[i])) ++i;
    if (i > start) {
        r.col = columnIndex(f.substr(start, i - start));
        if (r.col == 0) return false;
        r.colAbs = dollar;
        r.colBegin = start;
        r.colEnd = i;
        dollar = i < f.size() && f[i] == '$';
        if (dollar) ++i;
    }
    start = i;
    uint64_t row = 0;
    while (i < f.size() && isDigit(f[i])) {
        if (row <= kMaxRows) row = row * 10 + static_cast<uint64_t>(f[i] - '0');
        ++i;
    }
    if (i > start) {
        if (f[start] == '0' || row > kMaxRows) return false;
        r.row = static_cast<uint32_t>(row);
        r.rowAbs = dollar;
        r.rowBegin = start;
        r.rowEnd = i;
    } else if (dollar) {
        return false;  // "$A$" or a lone "$"
    }
    r.end = i;
    return r.col != 0 || r.row != 0;
}

// Whether a reference may end before f[i]: not inside a longer name and not
// a function name ("LOG10("). A sheet prefix ("A1!") is read before this.
bool canEndRef(std::string_view f, size_t i) {
    return i >= f.size() || (!isNameChar(f[i]) && f[i] != '(');
}

// A cell (A1), a cell range (A1:B2), whole columns (A:C) or whole rows (1:3).
struct Ref {
    RefEnd first, last;
    bool range = false;
    size_t end = 0;
};

bool readRef(std::string_view f, size_t i, Ref& ref) {
    if (!readEnd(f, i, ref.first)) return false;
    const RefEnd& a = ref.first;
    RefEnd b;
    if (a.end < f.size() && f[a.end] == ':' && readEnd(f, a.end + 1, b) &&
        (a.col != 0) == (b.col != 0) && (a.row != 0) == (b.row != 0) && canEndRef(f, b.end)) {
        ref.last = b;
        ref.range = true;
        ref.end = b.end;
        return true;
    }
    // Alone, only a cell is a reference: "A" is a name and "1" a number.
    ref.range = false;
    ref.end = a.end;
    return a.col != 0 && a.row != 0 && canEndRef(f, a.end);
}

// Appends the end moved by the deltas; false when it leaves the sheet.
// Parts that stay are copied as written.
bool appendMoved(std::string& out, std::string_view f, const RefEnd& r, int rowDelta,
                 int colDelta) {
    if (r.col != 0) {
        if (r.colAbs) out += '$';
        if (r.colAbs || colDelta == 0) {
            out.append(f.substr(r.colBegin, r.colEnd - r.colBegin));
        } else {
            int64_t col = int64_t{r.col} + colDelta;
            if (col < 1 || col > kMaxCols) return false;
            out += columnLetter(static_cast<uint32_t>(col));
        }
    }
    if (r.row != 0) {
        if (r.rowAbs) out += '$';
        if (r.rowAbs || rowDelta == 0) {
            out.append(f.substr(r.rowBegin, r.rowEnd - r.rowBegin));
        } else {
            int64_t row = int64_t{r.row} + rowDelta;
            if (row < 1 || row > kMaxRows) return false;
            out += std::to_string(row);
        }
    }
    return true;
}

// End of the text quoted by q starting at i, a doubled q standing for itself.
size_t skipQuoted(std::string_view f, size_t i, char q) {
    for (++i; i < f.size(); ++i) {
        if (f[i] != q) continue;
        if (i + 1 < f.size() && f[i + 1] == q) {
            ++i;
        } else {
            return i + 1;
        }
    }
    return f.size();
}

// End of the bracket group starting at i ("[1]", "[[#This Row],[Col]]"),
// where ' escapes the next character.
size_t skipBrackets(std::string_view f, size_t i) {
    int depth = 0;
    for (; i < f.size(); ++i) {
        if (f[i] == '\'') {
            ++i;
        } else if (f[i] == '[') {
            ++depth;
        } else if (f[i] == ']' && --depth == 0) {
            return i + 1;
        }
    }
    return f.size();
}

// End of the name characters and bracket groups starting at i.
size_t skipWord(std::string_view f, size_t i) {
    while (i < f.size()) {
        if (f[i] == '[') {
            i = skipBrackets(f, i);
        } else if (isNameChar(f[i])) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// End of the unquoted sheet prefix starting at i ("Sheet1!", "[1]Sheet1!"),
// or i when there is none. The sheets of "Jan:Mar!" are read one by one.
size_t skipSheetPrefix(std::string_view f, size_t i) {
    size_t j = skipWord(f, i);
    return j < f.size() && f[j] == '!' ? j + 1 : i;
}

constexpr std::array<std::string_view, 8> kErrors = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"};

// End of the error literal starting at i (a '#'); just the '#' when it
// starts none (the spill operator of "A1#").
size_t skipError(std::string_view f, size_t i) {
    for (std::string_view e : kErrors)
        if (f.substr(i).starts_with(e)) return i + e.size();
    return i + 1;
}

}  // namespace

std::string translateFormula(std::string_view f, int rowDelta, int colDelta) {
    if (rowDelta == 0 && colDelta == 0) return std::string(f);
    std::string out;
    out.reserve(f.size() + 8);
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        size_t next;
        if (c == '"') {
            next = skipQuoted(f, i, '"');
        } else if (c == '#') {
            next = skipError(f, i);
        } else if (c == '\'') {
            next = skipQuoted(f, i, '\'');  // a sheet name
        } else if (c != '[' && !isNameChar(c)) {
            next = i + 1;  // an operator, a bracket, a space
        } else if (size_t end = skipSheetPrefix(f, i); end > i) {
            next = end;  // kept as written; the reference after it is read next
        } else if (Ref ref; readRef(f, i, ref)) {
            size_t mark = out.size();
            bool ok = appendMoved(out, f, ref.first, rowDelta, colDelta);
            if (ok && ref.range) {
                out += ':';
                ok = appendMoved(out, f, ref.last, rowDelta, colDelta);
            }
            if (!ok) out.replace(mark, std::string::npos, "#REF!");
            i = ref.end;
            continue;
        } else {
            next = skipWord(f, i);  // a name, a number, a function or table name
        }
        out.append(f.substr(i, next - i));
        i = next;
    }
    return out;
}

}  // namespace tv::formats::xlsx
