#include "formats/xlsx/editor/formula_refs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "formats/workbook.h"
#include "formats/xlsx/editor/cell_ref.h"

namespace tv::formats::xlsx {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that continue a name, a number or a reference. Bytes of UTF-8
// sequences count, so a reference is never found inside a non-ASCII name.
constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '\\' || c == '?' || c == '$' || c >= 0x80;
    return t;
}();
bool isNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// One end of a reference: [$]letters[$]digits, where either the letters (a
// whole row) or the digits (a whole column) may be missing.
struct RefEnd {
    size_t begin = 0, end = 0;        // the text
    size_t colBegin = 0, colEnd = 0;  // the letters, without '$'
    size_t rowBegin = 0, rowEnd = 0;  // the digits, without '$'
    bool colAbs = false, rowAbs = false;
    uint32_t col = 0, row = 0;  // 0: no column / no row
};

// Reads a reference end at i. Letters past XFD and rows past the last row
// do not make one: such text is a name.
bool readEnd(std::string_view f, size_t i, RefEnd& r) {
    r = RefEnd{};
    r.begin = i;
    bool dollar = i < f.size() && f[i] == '$';
    if (dollar) ++i;
    size_t start = i;
    uint32_t col = 0;  // as columnIndex reads the letters: none past XFD
    while (i < f.size() && isLetter(f[i])) {
        if (i - start < 3) col = col * 26 + static_cast<uint32_t>((f[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (i > start) {
        r.col = i - start <= 3 && col <= kMaxCols ? col : 0;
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

size_t skipNameChars(std::string_view f, size_t i) {
    while (i < f.size() && isNameChar(f[i])) ++i;
    return i;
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

// The sheet part of a reference, up to and with its '!'.
struct Prefix {
    size_t begin = 0, end = 0;  // begin == end: none
    std::string_view name;      // the sheet name as written, without the quotes
    bool quoted = false;
    bool external = false;  // another workbook: [1]Sheet1!, '[Book.xlsx]Sheet 1'!
    bool multi = false;     // several sheets: Jan:Mar!, 'Jan:Mar'!
    bool present() const { return end > begin; }
};

// End of one sheet name at i, quoted ('My Sheet') or plain (Sheet1); i when none.
size_t skipSheetName(std::string_view f, size_t i) {
    if (i < f.size() && f[i] == '\'') {
        size_t q = skipQuoted(f, i, '\'');
        return q > i + 1 && f[q - 1] == '\'' ? q : i;
    }
    return skipNameChars(f, i);
}

// Reads a sheet prefix at i: 'quoted'!, word!, [n]word!, [n]!, and the
// prefixes of several sheets: word:word!, 'a:b'!, word:'quoted'!.
bool readPrefix(std::string_view f, size_t i, Prefix& p) {
    p = Prefix{};
    if (i >= f.size()) return false;
    size_t j = i;
    if (f[j] == '[') {
        j = skipBrackets(f, j);
        p.external = true;
    } else if (f[j] != '\'' && !isNameChar(f[j])) {
        return false;
    }
    const size_t nameBegin = j;
    size_t end = skipSheetName(f, j);
    if (end == j && j < f.size() && f[j] == '\'') return false;
    p.quoted = end > j && f[j] == '\'';
    if (end < f.size() && f[end] == ':' && end > j) {
        size_t k = skipSheetName(f, end + 1);
        if (k > end + 1 && k < f.size() && f[k] == '!') {
            p.multi = true;
            end = k;
        }
    }
    if (end >= f.size() || f[end] != '!') return false;
    p.begin = i;
    p.end = end + 1;
    p.name = f.substr(nameBegin, end - nameBegin);
    if (p.quoted && !p.multi) {
        p.name = p.name.substr(1, p.name.size() - 2);
        // '[Book.xlsx]Sheet' or 'C:\dir\[Book.xlsx]Sheet': the sheet of another workbook.
        if (size_t br = p.name.rfind(']'); br != std::string_view::npos) {
            p.external = true;
            p.name = p.name.substr(br + 1);
        }
        // Sheet names hold no ':', so one in the name joins two sheets.
        p.multi = p.name.find(':') != std::string_view::npos;
    }
    return true;
}

bool foldEqual(char a, char b) {
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    return a == b;
}

// Whether two prefixes name one sheet.
bool samePrefixSheet(const Prefix& a, const Prefix& b) {
    if (a.external != b.external || a.multi != b.multi) return false;
    if (a.external) return false;  // not ours to judge
    std::string plain;
    if (a.quoted) {
        for (size_t i = 0; i < a.name.size(); ++i) {
            plain += a.name[i];
            if (a.name[i] == '\'' && i + 1 < a.name.size() && a.name[i + 1] == '\'') ++i;
        }
    } else {
        plain = std::string(a.name);
    }
    return namesSheet(b.name, b.quoted, plain);
}

// A reference with its sheet prefix: "A1", "Data!$B$2:$B$9", "Data!A1:Data!B2".
struct Found {
    size_t begin = 0, end = 0;
    Prefix prefix;   // before the first end
    Prefix prefix2;  // before the last end, when the range names its sheet twice
    RefEnd first, last;  // last: only for a range
    bool range = false;
};

enum class Tok {
    Ref,     // a reference (Found)
    Prefix,  // a sheet prefix not followed by a reference ("Sheet1!#REF!", "[1]!Rate")
    Word,    // a name, a function name, a number, a table reference
    Other,   // a string, an error, an operator, a bracket, a space
};

struct Token {
    Tok kind = Tok::Other;
    size_t begin = 0, end = 0;
    Found ref;  // kind Ref
};

// The one tokenizer of formula text.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view f) : f_(f) {}

    bool next(Token& t) {
        if (i_ >= f_.size()) return false;
        t.begin = i_;
        char c = f_[i_];
        if (c == '"') {
            t.kind = Tok::Other;
            t.end = skipQuoted(f_, i_, '"');
        } else if (c == '#') {
            t.kind = Tok::Other;
            t.end = skipError(f_, i_);
        } else if (c == '\'' || c == '[' || isNameChar(c)) {
            read(t);
        } else {
            t.kind = Tok::Other;
            t.end = i_ + 1;
        }
        i_ = t.end;
        return true;
    }

private:
    void read(Token& t) {
        const size_t i = i_;
        Prefix p;
        size_t at = i;
        // A name starts a sheet prefix only when '!' (or ':' and a second
        // name) follows it.
        bool mayBePrefix = true;
        if (f_[i] != '\'' && f_[i] != '[') {
            const size_t j = skipNameChars(f_, i);
            mayBePrefix = j < f_.size() && (f_[j] == '!' || f_[j] == ':');
            // Without a prefix or a ':' after the name, only a cell that
            // ends the name can be a reference: a function name and a
            // number are words at once.
            if (!mayBePrefix &&
                ((j < f_.size() && f_[j] == '(') || isDigit(f_[i]) || f_[i] == '.')) {
                t.kind = Tok::Word;
                t.end = std::max(skipWord(f_, i), i + 1);
                return;
            }
        }
        if (mayBePrefix && readPrefix(f_, i, p)) {
            at = p.end;
        } else if (f_[i] == '\'') {
            t.kind = Tok::Other;  // a quote that starts no sheet name
            t.end = skipQuoted(f_, i, '\'');
            return;
        }
        Ref& ref = ref_;
        if (at < f_.size() && readRef(f_, at, ref)) {
            Found& r = t.ref;
            r.begin = i;
            r.prefix = p;
            r.prefix2 = Prefix{};
            r.first = ref.first;
            if (ref.range) r.last = ref.last;
            r.range = ref.range;
            r.end = ref.end;
            // Data!A1:Data!B2 is one range when both name the same sheet.
            if (!ref.range && p.present() && ref.end < f_.size() && f_[ref.end] == ':') {
                Prefix p2;
                Ref ref2;
                if (readPrefix(f_, ref.end + 1, p2) && readRef(f_, p2.end, ref2) && !ref2.range &&
                    samePrefixSheet(p, p2)) {
                    r.prefix2 = p2;
                    r.last = ref2.first;
                    r.range = true;
                    r.end = ref2.end;
                }
            }
            t.kind = Tok::Ref;
            t.end = r.end;
            return;
        }
        if (p.present()) {
            t.kind = Tok::Prefix;  // what follows is read as a token of its own
            t.end = p.end;
            return;
        }
        t.kind = Tok::Word;
        t.end = std::max(skipWord(f_, i), i + 1);
    }

    std::string_view f_;
    size_t i_ = 0;
    Ref ref_;  // the reference being read, kept to spare clearing one for each
};

// Rewrites the references of f: nextRef() gives them in order (nullptr
// after the last), onRef(ref, out) appends a reference's new text and
// returns true, or returns false to keep it as written. Returns whether the
// text changed.
template <class NextRef, class OnRef>
bool rewriteRefs(std::string_view f, std::string& out, NextRef&& nextRef, OnRef&& onRef) {
    out.clear();
    out.reserve(f.size() + 16);
    bool changed = false;
    size_t copied = 0;  // f up to here is in out
    while (const Found* r = nextRef()) {
        out.append(f.data() + copied, r->begin - copied);
        copied = r->begin;
        const size_t mark = out.size();
        if (onRef(*r, out)) {
            if (!changed)
                changed =
                    std::string_view(out).substr(mark) != f.substr(r->begin, r->end - r->begin);
            copied = r->end;
        }
    }
    out.append(f.data() + copied, f.size() - copied);
    return changed;
}

// The same with the references the tokenizer finds.
template <class OnRef>
bool rewrite(std::string_view f, std::string& out, OnRef&& onRef) {
    Tokenizer tz(f);
    Token t;
    auto next = [&]() -> const Found* {
        while (tz.next(t))
            if (t.kind == Tok::Ref) return &t.ref;
        return nullptr;
    };
    return rewriteRefs(f, out, next, onRef);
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

// Appends the end at its new row and column, writing only what changed.
void appendAt(std::string& out, std::string_view f, const RefEnd& r, uint32_t row, uint32_t col) {
    // At most "$XFD$1048576": put together here and appended at once, a
    // byte at a time (the pieces are too short for a call to copy them).
    char buf[16];
    char* p = buf;
    if (r.col != 0) {
        if (r.colAbs) *p++ = '$';
        if (col == r.col) {  // as written, in its case: one to three letters
            const char* s = f.data() + r.colBegin;
            switch (r.colEnd - r.colBegin) {
                case 3:
                    *p++ = *s++;
                    [[fallthrough]];
                case 2:
                    *p++ = *s++;
                    [[fallthrough]];
                default:
                    *p++ = *s;
            }
        } else {
            char letters[3];
            int n = 0;
            for (uint32_t c = col; c > 0 && n < 3; c = (c - 1) / 26)
                letters[n++] = static_cast<char>('A' + (c - 1) % 26);
            while (n > 0) *p++ = letters[--n];
        }
    }
    if (r.row != 0) {
        if (r.rowAbs) *p++ = '$';
        // A row as written has no leading zero: its digits are the number's
        // whether it moved or not.
        char digits[8];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + row % 10);
            row /= 10;
        } while (row > 0 && n < 8);
        while (n > 0) *p++ = digits[--n];
    }
    out.append(buf, size_t(p - buf));
}

bool within(const Range& inner, const Range& outer) {
    return inner.firstRow >= outer.firstRow && inner.lastRow <= outer.lastRow &&
           inner.firstCol >= outer.firstCol && inner.lastCol <= outer.lastCol;
}

}  // namespace

bool namesSheet(std::string_view written, bool quoted, std::string_view title) {
    size_t i = 0, j = 0;
    while (i < written.size() && j < title.size()) {
        if (!foldEqual(written[i], title[j])) return false;
        if (quoted && written[i] == '\'' && i + 1 < written.size() && written[i + 1] == '\'') ++i;
        ++i;
        ++j;
    }
    return i == written.size() && j == title.size();
}

std::string translateFormula(std::string_view f, int rowDelta, int colDelta) {
    if (rowDelta == 0 && colDelta == 0) return std::string(f);
    std::string out;
    rewrite(f, out, [&](const Found& r, std::string& o) {
        size_t mark = o.size();
        o.append(f.substr(r.begin, r.first.begin - r.begin));  // the sheet prefix
        bool ok = appendMoved(o, f, r.first, rowDelta, colDelta);
        if (ok && r.range) {
            o.append(f.substr(r.first.end, r.last.begin - r.first.end));  // ':' and a second prefix
            ok = appendMoved(o, f, r.last, rowDelta, colDelta);
        }
        if (!ok) {
            o.resize(mark);
            o.append(f.substr(r.begin, r.first.begin - r.begin));
            o += "#REF!";
        }
        return true;
    });
    return out;
}

// ---------------------------------------------------------------- following an edit

uint32_t CellEdit::unmapLine(uint32_t i) const {
    if (lines) return lines->unmap(i);
    if (i < shift.at) return i;
    return static_cast<uint32_t>(int64_t(i) - shift.count);
}

std::optional<CellRef> CellEdit::cell(uint32_t row, uint32_t col) const {
    if (!isMove) {
        const bool r = alongRows();
        uint32_t n = mapLine(r ? row : col);
        if (n == 0) return std::nullopt;
        return r ? CellRef{n, col} : CellRef{row, n};
    }
    if (from.contains(row, col)) {
        int64_t r = int64_t(row) + rows, c = int64_t(col) + cols;
        if (r < 1 || r > kMaxRows || c < 1 || c > kMaxCols) return std::nullopt;
        return CellRef{uint32_t(r), uint32_t(c)};
    }
    if (destination().contains(row, col)) return std::nullopt;
    return CellRef{row, col};
}

Range CellEdit::destination() const {
    auto clampTo = [](int64_t v, int64_t hi) { return uint32_t(std::clamp<int64_t>(v, 0, hi + 1)); };
    // Parts beyond the grid are clamped just outside it, so nothing there is contained.
    return Range{clampTo(int64_t(from.firstRow) + rows, kMaxRows),
                 clampTo(int64_t(from.firstCol) + cols, kMaxCols),
                 clampTo(int64_t(from.lastRow) + rows, kMaxRows),
                 clampTo(int64_t(from.lastCol) + cols, kMaxCols)};
}

std::optional<Range> CellEdit::follow(const Range& r) const {
    if (!isMove) return lines ? lines->follow(r) : shiftRange(r, shift);
    if (within(r, from)) {
        int64_t r1 = int64_t(r.firstRow) + rows, r2 = int64_t(r.lastRow) + rows;
        int64_t c1 = int64_t(r.firstCol) + cols, c2 = int64_t(r.lastCol) + cols;
        if (r1 < 1 || r2 > kMaxRows || c1 < 1 || c2 > kMaxCols) return std::nullopt;
        return Range{uint32_t(r1), uint32_t(c1), uint32_t(r2), uint32_t(c2)};
    }
    if (within(r, destination())) return std::nullopt;
    return r;
}

namespace {

// What a reference of f becomes after the edit (rewriteRefs' onRef).
auto following(std::string_view f, const RefScope& scope, const CellEdit& edit) {
    return [f, &scope, &edit](const Found& r, std::string& o) {
        if (r.prefix.external || r.prefix.multi) return false;
        bool onSheet = r.prefix.present() ? namesSheet(r.prefix.name, r.prefix.quoted, scope.sheet)
                                          : scope.home;
        if (!onSheet) return false;
        const RefEnd& a = r.first;
        const RefEnd& b = r.range ? r.last : r.first;
        Range in;
        if (a.row == 0) {
            in.firstRow = 1;
            in.lastRow = kMaxRows;
        } else {
            in.firstRow = std::min(a.row, b.row);
            in.lastRow = std::max(a.row, b.row);
        }
        if (a.col == 0) {
            in.firstCol = 1;
            in.lastCol = kMaxCols;
        } else {
            in.firstCol = std::min(a.col, b.col);
            in.lastCol = std::max(a.col, b.col);
        }
        std::optional<Range> moved = edit.follow(in);
        if (moved && *moved == in) return false;
        if (!moved) {
            // Without the sheet name: LibreOffice does not read "Sheet1!#REF!".
            o += "#REF!";
            return true;
        }
        o.append(f.substr(r.begin, a.begin - r.begin));  // the sheet prefix
        // Each end takes the side it stood on; a range written backwards stays so.
        const bool aTop = a.row <= b.row, aLeft = a.col <= b.col;
        appendAt(o, f, a, aTop ? moved->firstRow : moved->lastRow,
                 aLeft ? moved->firstCol : moved->lastCol);
        if (r.range) {
            o.append(f.substr(a.end, b.begin - a.end));  // ':' and a second prefix
            appendAt(o, f, b, aTop ? moved->lastRow : moved->firstRow,
                     aLeft ? moved->lastCol : moved->firstCol);
        }
        return true;
    };
}

}  // namespace

bool adjustFormula(std::string_view f, const RefScope& scope, const CellEdit& edit,
                   std::string& out) {
    return rewrite(f, out, following(f, scope, edit));
}

bool readsBeyondOwnSheet(std::string_view f) {
    Tokenizer tz(f);
    Token t;
    while (tz.next(t)) {
        if (t.kind == Tok::Ref && t.ref.prefix.present()) return true;
        if (t.kind == Tok::Prefix) return true;
        if (t.kind != Tok::Word) continue;
        std::string_view w = f.substr(t.begin, t.end - t.begin);
        if (w.find('[') != std::string_view::npos) return true;  // a table or another workbook
        if (isDigit(w[0]) || w[0] == '.') continue;                // a number
        bool call = t.end < f.size() && f[t.end] == '(';
        auto is = [&](std::string_view name) {
            return w.size() == name.size() &&
                   std::equal(w.begin(), w.end(), name.begin(), [](char x, char y) { return foldEqual(x, y); });
        };
        if (call) {
            if (is("INDIRECT")) return true;
            continue;
        }
        if (is("TRUE") || is("FALSE")) continue;
        return true;  // a defined name
    }
    return false;
}

}  // namespace tv::formats::xlsx
