/*
 * Keeps a sheet's rows and cells in memory: parse reads them from markup, other methods look up,
 * edit and move them, and writeRows turns them back into markup. Plain values become small typed
 * records; whatever does not fit one is kept as raw attributes and inner markup, so it can be
 * written back as it stood. A record refers to its text by a handle or index into stores owned by
 * this sheet, so a record copied to another sheet needs its text added there. Lookups are binary
 * searches, so each edit must leave rows ascending by number and cells ascending by column.
 */
#include "formats/xlsx/editor/sheet_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "formats/workbook.h"
#include "formats/xlsx/xml_scan.h"

namespace tv::formats::xlsx {

namespace {

// The end ("-->") of a comment that starts at p; nullptr when there is none.
const char* findCommentEnd(const char* p, const char* end) {
    const std::string_view rest(p, size_t(end - p));
    const size_t at = rest.find("-->");
    return at == std::string_view::npos ? nullptr : p + at;
}

// The first place of `tag` (which starts with '<') in [p, end), or nullptr.
const char* findTag(const char* p, const char* end, std::string_view tag) {
    const size_t n = tag.size();
    while (p + n <= end) {
        // Jumps from one '<' to the next instead of comparing at each byte. The room left is
        // tested again after the jump, so memcmp never reads past the end.
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p || p + n > end) return nullptr;
        if (std::memcmp(p, tag.data(), n) == 0) return p;
        ++p;
    }
    return nullptr;
}

// Does not return, so a caller may go on after a failed check as if it had passed. The exception
// ends the whole parse.
[[noreturn]] void bad(const char* what) {
    throw FormatError(std::string("工作表数据已损坏：") + what);
}

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A position in the markup: p moves forward as parts are consumed while end stays put. It owns
// nothing, and the views cut from it point into the same text, which must outlive them.
struct Cursor {
    const char* p;
    const char* end;
    void skipSpace() {
        while (p < end && isSpace(*p)) ++p;
    }
    bool startsWith(std::string_view s) const {
        return size_t(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    }
};

// Reads the attributes of a start tag whose name has been consumed; calls
// f(name, rawValue) for each. Returns true for an empty element (/>).
template <class F>
bool readAttrs(Cursor& c, F&& f) {
    // Values are handed over raw, with entities still encoded, and f also receives the quote
    // character so that appendRawAttr can write the value again correctly.
    for (;;) {
        c.skipSpace();
        if (c.p >= c.end) bad("标记未结束");
        if (*c.p == '>') {
            ++c.p;
            return false;
        }
        if (*c.p == '/') {
            if (c.p + 1 >= c.end || c.p[1] != '>') bad("标记无效");
            c.p += 2;
            return true;
        }
        const char* ns = c.p;
        while (c.p < c.end && *c.p != '=' && !isSpace(*c.p) && *c.p != '>' && *c.p != '/') ++c.p;
        std::string_view name(ns, size_t(c.p - ns));
        c.skipSpace();
        if (c.p >= c.end || *c.p != '=') bad("属性无效");
        ++c.p;
        c.skipSpace();
        if (c.p >= c.end || (*c.p != '"' && *c.p != '\'')) bad("属性无效");
        char q = *c.p++;
        const char* vs = c.p;
        // Looks for the same quote that opened the value, so a '>', a '/' or the other kind of
        // quote inside it does not end it.
        const char* ve = static_cast<const char*>(std::memchr(c.p, q, size_t(c.end - c.p)));
        if (!ve) bad("属性未结束");
        c.p = ve + 1;
        f(name, std::string_view(vs, size_t(ve - vs)), q);
    }
}

// Writes each attribute with one leading space and double quotes, whatever the source used, so
// stored attribute strings can be joined and searched in one form. A value that was in single
// quotes may hold a bare double quote, which must become an entity or it would end the value
// early.
void appendRawAttr(std::string& out, std::string_view name, std::string_view raw, char quote) {
    out += ' ';
    out += name;
    out += "=\"";
    if (quote == '\'' && raw.find('"') != std::string_view::npos) {
        for (char ch : raw) {
            if (ch == '"')
                out += "&quot;";
            else
                out += ch;
        }
    } else {
        out += raw;
    }
    out += '"';
}

// Strips "prefix:" from a tag name; the name must then equal `local`.
bool isTag(std::string_view name, std::string_view local) {
    // Whatever prefix a start tag carries is accepted here. End tags are stricter: parse looks for
    // them with the sheet's own prefix.
    auto colon = name.find(':');
    if (colon != std::string_view::npos) name = name.substr(colon + 1);
    return name == local;
}

// Stops at '/', so for an end tag, read from just after its '<', the name comes out empty. It then
// matches no expected element, and parse reports it as unexpected.
std::string_view tagName(Cursor& c) {
    const char* s = c.p;
    while (c.p < c.end && !isSpace(*c.p) && *c.p != '>' && *c.p != '/') ++c.p;
    return {s, size_t(c.p - s)};
}

// Content of a simple child element <v>..</v> of a cell's inner markup, when
// the inner markup is exactly that element (with the sheet's prefix).
bool onlyChild(std::string_view inner, std::string_view open, std::string_view close,
               std::string_view& text) {
    // The size test keeps the opening and closing tags from overlapping in a short string, and
    // keeps the substr lengths below from wrapping around.
    if (inner.size() < open.size() + close.size()) return false;
    if (inner.substr(0, open.size()) != open) return false;
    if (inner.substr(inner.size() - close.size()) != close) return false;
    text = inner.substr(open.size(), inner.size() - open.size() - close.size());
    // Two elements in a row also begin and end with the right tags, but the text between then
    // holds a '<' and is refused. `text` has been set by this point even when the result is false,
    // so use it only on true.
    return text.find('<') == std::string_view::npos;
}

std::string_view trimmedXmlSpace(std::string_view s) {
    while (!s.empty() && XmlScanner::isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && XmlScanner::isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string decode(std::string_view raw) {
    std::string out;
    // A text with neither '&' nor a carriage return is copied as it is; the others go through the
    // XML decoder first.
    if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos) {
        out.assign(raw);
    } else {
        appendDecoded(raw, out);
    }
    // Runs after the XML decoding because the _xHHHH_ form is a second layer inside the text.
    // escapeInto writes both layers.
    if (out.find("_x") != std::string::npos) unescapeOoxml(out);
    return out;
}

}  // namespace

// Gives 0 for an empty, malformed or overflowing number as well as for a real 0. Callers therefore
// read 0 as "none given": parse then counts on from the last row, and parseRef refuses the
// reference.
uint32_t parseUint(std::string_view s) {
    uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return 0;
    return v;
}

// Letters are digits in base 26 running from 1 to 26: "AB12" gives 1, then 1 * 26 + 2 = 28 for the
// column, and 12 for the row. Only capitals count, so "ab12" and "$A$1" are refused. row and col
// are left untouched on failure.
bool parseRef(std::string_view s, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint32_t c = 0;
    while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') c = c * 26 + uint32_t(s[i++] - 'A' + 1);
    // More than three letters are refused by their count, since a long run of them could overflow
    // c and come out as a small valid column.
    if (i == 0 || i > 3 || c > kMaxCols) return false;
    uint32_t r = parseUint(s.substr(i));
    if (r == 0 || r > kMaxRows) return false;
    row = r;
    col = c;
    return true;
}


// ---------------------------------------------------------------- text helpers

namespace {

// A place to write markup that is known to have room for it: the rows
// writeRows puts together before appending each whole.
struct RawSink {
    // The next byte to write. Nothing here checks for room: the caller must have worked out an
    // upper bound first, as writeRows does.
    char* p;
    [[gnu::always_inline]] void append(const char* s, size_t n) {
        if (n == 0) return;  // an empty view may carry no pointer at all
        std::memcpy(p, s, n);
        p += n;
    }
    [[gnu::always_inline]] RawSink& operator+=(char c) {
        *p++ = c;
        return *this;
    }
    [[gnu::always_inline]] RawSink& operator+=(const std::string& s) {
        append(s.data(), s.size());
        return *this;
    }
    [[gnu::always_inline]] RawSink& operator+=(std::string_view s) {
        append(s.data(), s.size());
        return *this;
    }
    // Inlined, so that a literal's length is known where it is written.
    [[gnu::always_inline]] RawSink& operator+=(const char* s) { return *this += std::string_view(s); }
};

// At most this many bytes of markup for one byte of text (_xHHHH_).
constexpr size_t kEscapedGrowth = 7;

template <class Sink>
void escapeInto(Sink& out, std::string_view text, bool attribute) {
    // Most texts need no escape at all: runs of plain bytes go in at once.
    static constexpr auto plain = [] {
        // Bytes from 0x80 up count as plain, so the parts of a UTF-8 character pass through
        // unchanged. Control characters stay false and reach the switch below.
        std::array<bool, 256> t{};
        for (int c = 0x20; c < 256; ++c) t[size_t(c)] = true;
        for (char c : {'&', '<', '>', '"', '_'}) t[static_cast<unsigned char>(c)] = false;
        return t;
    }();
    for (size_t i = 0; i < text.size(); ++i) {
        size_t j = i;
        while (j < text.size() && plain[static_cast<unsigned char>(text[j])]) ++j;
        if (j > i) {
            out.append(text.data() + i, j - i);
            // Without this return, a text that ends in plain bytes would go on to read text[i] one
            // past its end.
            if (j == text.size()) return;
            i = j;
        }
        unsigned char ch = static_cast<unsigned char>(text[i]);
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute)
                    out += "&quot;";
                else
                    out += '"';
                break;
            // An XML reader turns a literal line break or tab in an attribute value into a space,
            // so there they must be character references. In element text they survive as they
            // are.
            case '\n':
                if (attribute)
                    out += "&#10;";
                else
                    out += '\n';
                break;
            case '\t':
                if (attribute)
                    out += "&#9;";
                else
                    out += '\t';
                break;
            // A literal carriage return would be read back as a line feed under XML's line end
            // rules, so it needs a reference even in element text.
            case '\r': out += "&#13;"; break;
            case '_':
                // A literal "_xHHHH_" must not read back as an escape.
                if (i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 4])) &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 5])))
                    out += "_x005F_";
                else
                    out += '_';
                break;
            default:
                // XML 1.0 cannot carry the remaining control characters, not even as references,
                // so they take the _xHHHH_ form: byte 1 becomes "_x0001_". That is the sevenfold
                // growth kEscapedGrowth allows for.
                if (ch < 0x20) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "_x%04X_", ch);
                    out += buf;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    escapeInto(out, text, attribute);
}

// Tells whether a text needs xml:space="preserve" for its white space to survive: white space at
// either end, a line break, or two spaces together. A single space between words does not count.
bool needsPreserve(std::string_view t) {
    if (t.empty()) return false;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return ws(t.front()) || ws(t.back()) || t.find('\n') != std::string_view::npos ||
           t.find("  ") != std::string_view::npos;
}

namespace {

template <class Sink>
void numberInto(Sink& out, double v) {
    // XML numbers here have no form for infinity or NaN, so both are written as 0.
    if (!std::isfinite(v)) v = 0;
    // Whole numbers below 1e15 take the integer path and come out without an exponent: 3.0 becomes
    // "3", and -0.0 becomes "0". The limit also keeps the cast well inside int64_t.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
        out.append(buf, size_t(p - buf));
        return;
    }
    char buf[32];
    // Without a format, to_chars gives the shortest digits that read back as the same double, so
    // 0.1 is written as "0.1" and saving loses no precision.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(p - buf));
}

// A cell's reference ("AB12"), as appendCellName writes it.
template <class Sink>
void cellNameInto(Sink& out, std::string_view rowDigits, uint32_t col) {
    char buf[24];
    int n = 0;
    if (col <= 26) {
        buf[n++] = static_cast<char>('A' + col - 1);
    } else {
        // There is no digit for zero, hence the col - 1 in each step. Column 28 gives 'B' (27 % 26
        // = 1) and leaves 1, which gives 'A' and leaves 0; reversed, that is "AB". col must be at
        // least 1.
        while (col > 0) {
            buf[n++] = static_cast<char>('A' + (col - 1) % 26);
            col = (col - 1) / 26;
        }
        std::reverse(buf, buf + n);
    }
    std::memcpy(buf + n, rowDigits.data(), rowDigits.size());
    out.append(buf, size_t(n) + rowDigits.size());
}

// A row number's digits, made once for all the cells of its row.
struct RowDigits {
    char buf[12];
    size_t n;
    explicit RowDigits(uint32_t r) : n(size_t(std::to_chars(buf, buf + sizeof buf, r).ptr - buf)) {}
    std::string_view view() const { return {buf, n}; }
};

}  // namespace

void appendNumber(std::string& out, double v) { numberInto(out, v); }

// ---------------------------------------------------------------- SheetData

SheetData::SheetData() {
    // Id 0 is reserved for "no attributes". rowInto and the merging in parse test for 0 instead of
    // looking at the string.
    attrPool_.emplace_back();
    attrIndex_[""] = 0;
}

// Rows with equal attributes share one pool entry. A pooled string must therefore never be edited
// in place, since that would change other rows too; build a new string and call this again, as
// dropSpans does.
void SheetData::setRowAttrs(RowRec& row, std::string attrs) {
    auto it = attrIndex_.find(attrs);
    if (it != attrIndex_.end()) {
        row.attrs = it->second;
        return;
    }
    uint32_t id = static_cast<uint32_t>(attrPool_.size());
    // The index takes its copy before the string is moved into the pool. The other way round would
    // index an emptied string.
    attrIndex_.emplace(attrs, id);
    attrPool_.push_back(std::move(attrs));
    row.attrs = id;
}

// Appends a text to the arena and returns its handle: block number and offset in the high part,
// length in the low kArenaBlockBits bits. In the first block, a 3-byte text at offset 0 has handle
// 3, and a 5-byte text after it has offset 3 and handle (3 << kArenaBlockBits) | 5.
uint64_t SheetData::addString(std::string_view s) {
    // The length must fit in the low bits of the handle, so longer texts have to go through
    // addText or into a Complex cell.
    if (s.size() >= kMaxArenaText) throw std::length_error("text too long for the arena");
    // A text never spans two blocks, because readers take it as one contiguous view. What is left
    // at the end of the old block stays unused.
    if (blocks_.empty() || blockUsed_ + s.size() > kMaxArenaText) {
        blocks_.emplace_back(new char[kMaxArenaText]);
        blockUsed_ = 0;
    }
    uint64_t off = (uint64_t(blocks_.size() - 1) << kArenaBlockBits) + blockUsed_;
    if (!s.empty()) std::memcpy(blocks_.back().get() + blockUsed_, s.data(), s.size());
    blockUsed_ += s.size();
    return (off << kArenaBlockBits) | s.size();
}

// Takes a text of any length. An empty one is handle 0 and takes no space; one too long for a
// block goes into longTexts_, and its handle is the kLongText flag with the position in that list.
uint64_t SheetData::addText(std::string_view s) {
    if (s.empty()) return 0;
    if (s.size() < kMaxArenaText) return addString(s);
    longTexts_.emplace_back(s);
    return kLongText | uint64_t(longTexts_.size() - 1);
}

// Stores s in place of the text behind h and returns the handle to use from now on. The old handle
// must be dropped, as its length or place may no longer be right.
uint64_t SheetData::replaceText(uint64_t h, std::string_view s) {
    if (h & kLongText) {
        std::string& old = longTexts_[h & ~kLongText];
        if (s.size() >= kMaxArenaText) {
            old.assign(s);
            return h;
        }
        // Frees the characters but keeps the emptied entry, because the other long handles are
        // positions in this list and would shift if it were removed.
        std::string().swap(old);
        return addText(s);
    }
    const size_t had = size_t(h & (kMaxArenaText - 1));
    if (h != 0 && s.size() <= had) {
        const uint64_t off = h >> kArenaBlockBits;
        // The new text is no longer than the old and overwrites it in place. memmove is used
        // because s may itself be a view of those bytes.
        std::memmove(blocks_[off >> kArenaBlockBits].get() + (off & (kMaxArenaText - 1)), s.data(),
                     s.size());
        // Only the freed tail counts as waste. Replacing 10 bytes with 4 adds 6 here, and the
        // handle keeps its offset with length 4.
        unused_ += had - s.size();
        return s.empty() ? 0 : (off << kArenaBlockBits) | s.size();
    }
    unused_ += had;
    return addText(s);
}

void SheetData::compactTexts() {
    // Rewriting costs a pass over all rows, so it waits until more than half the block space is
    // waste: with 10 blocks, more than 5 blocks' worth. All arena handles may change below, so
    // none may be held across this call.
    if (unused_ * 2 <= uint64_t(blocks_.size()) * kMaxArenaText) return;
    std::vector<std::unique_ptr<char[]>> old;
    // The old blocks stay alive in this local until the end, since each text is still read from
    // them while it is copied into the new ones.
    old.swap(blocks_);
    blockUsed_ = kMaxArenaText;
    unused_ = 0;
    auto moved = [&](uint64_t h) -> uint64_t {
        // An empty text has no bytes to move, and long texts live outside the blocks, so both
        // handles stay valid.
        if (h == 0 || (h & kLongText)) return h;
        const uint64_t off = h >> kArenaBlockBits;
        return addString({old[off >> kArenaBlockBits].get() + (off & (kMaxArenaText - 1)),
                          size_t(h & (kMaxArenaText - 1))});
    };
    for (RowRec& row : rows_)
        for (CellRec& c : row.cells)
            if (c.type() == CellType::Inline || c.type() == CellType::Error) c.idx = moved(c.idx);
    // A Complex cell holds a position in complex_, which does not change, so only the two handles
    // inside each entry are renewed.
    for (ComplexCell& cx : complex_) {
        cx.attrs = moved(cx.attrs);
        cx.inner = moved(cx.inner);
    }
}

uint32_t SheetData::addComplex(std::string_view attrs, std::string_view inner) {
    complex_.push_back({addText(attrs), addText(inner)});
    return static_cast<uint32_t>(complex_.size() - 1);
}

// Rows are appended to rows_ as they are read, so call this on a sheet with no rows yet. When it
// throws, the rows read so far are still there.
void SheetData::parse(std::string_view content, const std::string& prefix) {
    // The prefix includes its colon, or is empty, since it is placed directly before each tag
    // name.
    prefix_ = prefix;
    const std::string vOpen = "<" + prefix + "v>", vClose = "</" + prefix + "v>";
    const std::string isOpen = "<" + prefix + "is>", isClose = "</" + prefix + "is>";
    const std::string cClose = "</" + prefix + "c>";
    const std::string rowClose = "</" + prefix + "row>";
    Cursor c{content.data(), content.data() + content.size()};
    uint32_t lastRow = 0;
    std::string attrs, extra;
    std::vector<CellRec> scratch;
    // Cleared by the first row or cell that does not come after the one before it. Files in order
    // thus skip the sorting at the end.
    bool sorted = true;
    for (;;) {
        c.skipSpace();
        if (c.p >= c.end) break;
        if (*c.p != '<') bad("多余的文字");
        if (c.startsWith("<!--")) {
            const char* e = findCommentEnd(c.p, c.end);
            if (!e) bad("注释未结束");
            c.p = e + 3;
            continue;
        }
        ++c.p;
        std::string_view name = tagName(c);
        if (!isTag(name, "row")) bad("意外的元素");
        uint32_t r = 0;
        attrs.clear();
        bool empty = readAttrs(c, [&](std::string_view n, std::string_view v, char q) {
            if (n == "r")
                r = parseUint(v);
            else
                appendRawAttr(attrs, n, v, q);
        });
        // A row without a usable number follows the last one: after row 7 it is row 8. Cells
        // without a reference are counted the same way below.
        if (r == 0) r = lastRow + 1;
        if (r > kMaxRows) bad("行号超出范围");
        if (r <= lastRow) sorted = false;
        lastRow = r;
        rows_.emplace_back();
        RowRec& row = rows_.back();
        row.r = r;
        setRowAttrs(row, attrs);
        if (empty) continue;
        // Cells gather in a scratch vector and move in at their exact size.
        scratch.clear();
        uint32_t lastCol = 0;
        for (;;) {
            c.skipSpace();
            if (c.p >= c.end) bad("行未结束");
            if (c.startsWith(rowClose)) {
                c.p += rowClose.size();
                row.cells.assign(scratch.begin(), scratch.end());
                break;
            }
            if (c.startsWith("<!--")) {
                const char* e = findCommentEnd(c.p, c.end);
                if (!e) bad("注释未结束");
                c.p = e + 3;
                continue;
            }
            if (*c.p != '<') bad("多余的文字");
            ++c.p;
            std::string_view cname = tagName(c);
            if (!isTag(cname, "c")) bad("行中有意外的元素");
            uint32_t col = 0, rr = 0, style = 0;
            std::string_view t;
            extra.clear();
            bool hasExtra = false;
            bool cempty = readAttrs(c, [&](std::string_view n, std::string_view v, char q) {
                if (n == "r") {
                    if (!parseRef(v, rr, col)) bad("单元格引用无效");
                } else if (n == "s") {
                    style = parseUint(v);
                } else if (n == "t") {
                    // The type goes into `extra` as well, in case the cell ends up as Complex and
                    // must be written with it. It does not set hasExtra, because typed records
                    // write their own type.
                    t = v;
                    appendRawAttr(extra, n, v, q);
                } else {
                    // An attribute no typed record can hold makes the cell Complex, or it would be
                    // lost on writing.
                    hasExtra = true;
                    appendRawAttr(extra, n, v, q);
                }
            });
            if (col == 0) col = lastCol + 1;
            if (col > kMaxCols) bad("列号超出范围");
            if (col <= lastCol) sorted = false;
            lastCol = col;
            CellRec cell;
            cell.style = style;
            cell.setCol(col);
            std::string_view inner;
            if (!cempty) {
                // Skips to the cell's end tag without reading what is inside. Formulas and rich
                // text need no parsing here and are kept as raw markup.
                const char* e = findTag(c.p, c.end, cClose);
                if (!e) bad("单元格未结束");
                inner = std::string_view(c.p, size_t(e - c.p));
                c.p = e + cClose.size();
            }
            std::string_view text;
            bool done = false;
            if (!hasExtra) {
                if (inner.empty()) {
                    // With no content, a type from this list says nothing, so it is dropped and
                    // the cell is Blank, keeping just its style. An empty cell of another type
                    // stays Complex and keeps its attribute.
                    if (t.empty() || t == "n" || t == "s" || t == "b" || t == "e" ||
                        t == "inlineStr" || t == "str") {
                        cell.setType(CellType::Blank);
                        done = true;
                    }
                } else if (onlyChild(inner, vOpen, vClose, text)) {
                    if (t.empty() || t == "n") {
                        double d = 0;
                        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
                        // The whole text must be a number within range. "1e999" or " 5" fails the
                        // test, stays Complex and is written back exactly as it stood.
                        if (ec == std::errc() && p == text.data() + text.size()) {
                            cell.setType(CellType::Number);
                            cell.num = d;
                            done = true;
                        }
                    } else if (t == "s") {
                        uint32_t v = 0;
                        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
                        if (ec == std::errc() && p == text.data() + text.size()) {
                            cell.setType(CellType::Shared);
                            cell.idx = v;
                            done = true;
                        }
                    } else if (t == "b" && (text == "0" || text == "1")) {
                        cell.setType(CellType::Bool);
                        cell.num = text == "1" ? 1 : 0;
                        done = true;
                    } else if (t == "e" && text.size() < kMaxArenaText) {
                        cell.setType(CellType::Error);
                        cell.idx = addString(decode(text));
                        done = true;
                    }
                } else if (t == "inlineStr" && inner.size() > isOpen.size() + isClose.size() &&
                           inner.starts_with(isOpen) && inner.ends_with(isClose)) {
                    std::string_view body =
                        inner.substr(isOpen.size(), inner.size() - isOpen.size() - isClose.size());
                    // <t>text</t> or <t xml:space="preserve">text</t>
                    std::string tOpen1 = "<" + prefix_ + "t>";
                    // The attribute itself is not stored: on writing, needsPreserve decides again
                    // from the text.
                    std::string tOpen2 = "<" + prefix_ + "t xml:space=\"preserve\">";
                    std::string tClose = "</" + prefix_ + "t>";
                    std::string_view tx;
                    if ((onlyChild(body, tOpen1, tClose, tx) || onlyChild(body, tOpen2, tClose, tx)) &&
                        tx.size() < kMaxArenaText) {
                        cell.setType(CellType::Inline);
                        cell.idx = addString(decode(tx));
                        done = true;
                    }
                }
            }
            // Everything not recognised above lands here, such as a cell with a formula, rich text
            // or a type without a record of its own.
            if (!done) {
                cell.setType(CellType::Complex);
                cell.idx = addComplex(extra, inner);
            }
            scratch.push_back(cell);
        }
    }
    if (!sorted) {
        // Rare: rows or cells out of order (or repeated). Sort; the later of
        // two cells at one place wins.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const RowRec& a, const RowRec& b) { return a.r < b.r; });
        std::vector<RowRec> merged;
        for (auto& row : rows_) {
            if (!merged.empty() && merged.back().r == row.r) {
                // A repeated row adds its cells to the first one. They are appended in file order,
                // which the stable sort below needs to let the later cell win.
                for (auto& cell : row.cells) merged.back().cells.push_back(cell);
                // Later row attributes replace the earlier ones, but a repeat without attributes
                // (id 0) leaves them alone.
                if (row.attrs) merged.back().attrs = row.attrs;
            } else {
                merged.push_back(std::move(row));
            }
        }
        for (auto& row : merged) {
            std::stable_sort(row.cells.begin(), row.cells.end(),
                             [](const CellRec& a, const CellRec& b) { return a.col() < b.col(); });
            std::vector<CellRec> uniq;
            for (auto& cell : row.cells) {
                if (!uniq.empty() && uniq.back().col() == cell.col())
                    uniq.back() = cell;
                else
                    uniq.push_back(cell);
            }
            row.cells = std::move(uniq);
        }
        rows_ = std::move(merged);
    }
}

// A rough guess for reserving space, not an upper bound, as text lengths are not counted. 1000
// rows of 10 cells give 1000 * (24 + 320) = 344000.
size_t SheetData::estimateSize() const {
    size_t n = 0;
    for (const auto& row : rows_) n += 24 + row.cells.size() * 32;
    return n;
}

namespace {

// The markup of one cell, into a std::string or a RawSink with room for it.
template <class Sink>
void cellInto(Sink& out, const SheetData& data, std::string_view rowDigits, const CellRec& c,
              bool withRef = true) {
    const std::string& px = data.prefix();
    out += '<';
    if (!px.empty()) out += px;
    out += 'c';
    if (withRef) {
        out += " r=\"";
        cellNameInto(out, rowDigits, c.col());
        out += '"';
    }
    // Style 0 is the default and is left out. parse reads a missing style as 0, so nothing is
    // lost.
    if (c.style) {
        out += " s=\"";
        char buf[12];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, c.style);
        out.append(buf, size_t(p - buf));
        out += '"';
    }
    // Closes the start tag before the value, so attributes such as the type must be written before
    // this is called.
    auto vElem = [&](auto&& body) {
        out += "><";
        if (!px.empty()) out += px;
        out += "v>";
        body();
        out += "</";
        if (!px.empty()) out += px;
        out += "v></";
        if (!px.empty()) out += px;
        out += "c>";
    };
    switch (c.type()) {
        case CellType::Blank: out += "/>"; break;
        case CellType::Number: vElem([&] { numberInto(out, c.num); }); break;
        case CellType::Shared:
            out += " t=\"s\"";
            vElem([&] {
                char buf[24];
                auto [p, ec] = std::to_chars(buf, buf + sizeof buf, c.idx);
                out.append(buf, size_t(p - buf));
            });
            break;
        case CellType::Bool:
            out += " t=\"b\"";
            vElem([&] { out += c.num != 0 ? '1' : '0'; });
            break;
        case CellType::Error:
            out += " t=\"e\"";
            vElem([&] { escapeInto(out, data.string(c.idx), false); });
            break;
        case CellType::Inline: {
            std::string_view s = data.string(c.idx);
            out += " t=\"inlineStr\"><";
            if (!px.empty()) out += px;
            out += "is><";
            if (!px.empty()) out += px;
            out += needsPreserve(s) ? std::string_view("t xml:space=\"preserve\">") : std::string_view("t>");
            escapeInto(out, s, false);
            out += "</";
            if (!px.empty()) out += px;
            out += "t></";
            if (!px.empty()) out += px;
            out += "is></";
            if (!px.empty()) out += px;
            out += "c>";
            break;
        }
        case CellType::Complex: {
            // The stored attributes begin with their own space and hold neither the reference nor
            // the style, which have been written above from the record.
            out += data.complexAttrs(c.idx);
            const std::string_view inner = data.complexInner(c.idx);
            if (inner.empty()) {
                out += "/>";
            } else {
                out += '>';
                out += inner;
                out += "</";
                if (!px.empty()) out += px;
                out += "c>";
            }
            break;
        }
    }
}

// The markup of one row with its cells (nothing for a row that says nothing).
template <class Sink>
void rowInto(Sink& out, const SheetData& data, const RowRec& row) {
    // Records without cells or attributes are common after insertRowSet and leave no trace in the
    // output.
    if (row.cells.empty() && row.attrs == 0) return;
    const std::string& px = data.prefix();
    out += '<';
    if (!px.empty()) out += px;
    out += "row r=\"";
    const RowDigits digits(row.r);
    out += digits.view();
    out += '"';
    out += data.rowAttrs(row);
    if (row.cells.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    // With implicit references, a cell right after the one before it in its
    // row goes without its own; the first of a row always has one.
    const bool implicit = data.implicitCellRefs();
    // 0 means no cell has been written yet, as columns start at 1. For columns 3, 4 and 6, C and F
    // get a reference and D goes without; parse counts the missing one back as lastCol + 1.
    uint32_t before = 0;
    for (const CellRec& c : row.cells) {
        cellInto(out, data, digits.view(), c, !implicit || before == 0 || c.col() != before + 1);
        before = c.col();
    }
    out += "</";
    if (!px.empty()) out += px;
    out += "row>";
}

}  // namespace

void SheetData::writeCell(std::string& out, uint32_t r, const CellRec& c) const {
    cellInto(out, *this, RowDigits(r).view(), c);
}

void SheetData::writeRows(std::string& out, size_t first, size_t end) const {
    // A row is put together in a buffer with room for the most its markup
    // can take and appended whole: one append a row instead of a dozen a
    // cell. A row that might not fit goes straight into `out`.
    constexpr size_t kRowBuffer = size_t(1) << 16;
    const size_t px = prefix_.size();
    std::unique_ptr<char[]> buffer;
    for (size_t i = first; i < end && i < rows_.size(); ++i) {
        const RowRec& row = rows_[i];
        // These sums must stay at or above what rowInto and cellInto can write, because RawSink
        // does not check. Markup added there may need larger constants here: the row's prefix is
        // written twice, and a cell's up to six times.
        size_t most = 64 + 2 * px + attrPool_[row.attrs].size();
        for (const CellRec& c : row.cells) {
            most += 128 + 8 * px;
            const CellType t = c.type();
            if (t == CellType::Inline || t == CellType::Error)
                most += string(c.idx).size() * kEscapedGrowth;
            else if (t == CellType::Complex)
                most += complexAttrs(c.idx).size() + complexInner(c.idx).size();
            // One oversized cell settles the matter, so the rest need not be measured. With no
            // prefix or row attributes, an inline text of 9000 bytes counts as 63000 + 192 and
            // still fits in 65536; one of 10000 does not.
            if (most > kRowBuffer) break;
        }
        if (most > kRowBuffer) {
            rowInto(out, *this, row);
            continue;
        }
        // Made at the first row that needs it and used again for the later ones.
        if (!buffer) buffer.reset(new char[kRowBuffer]);
        RawSink sink{buffer.get()};
        rowInto(sink, *this, row);
        out.append(buffer.get(), size_t(sink.p - buffer.get()));
    }
}

RowRec* SheetData::findRow(uint32_t r) {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), r,
                               [](const RowRec& a, uint32_t k) { return a.r < k; });
    return it != rows_.end() && it->r == r ? &*it : nullptr;
}

const RowRec* SheetData::findRow(uint32_t r) const {
    // The cast is sound because the other overload only searches and changes nothing.
    return const_cast<SheetData*>(this)->findRow(r);
}

// Finds the row or creates it in its sorted place. Creating one may move the others in memory, so
// earlier RowRec and CellRec pointers and references must not be used after this.
RowRec& SheetData::row(uint32_t r) {
    // Filling a sheet from top to bottom adds each new row at the end, without a search.
    if (!rows_.empty() && rows_.back().r < r) {
        rows_.emplace_back();
        rows_.back().r = r;
        return rows_.back();
    }
    auto it = std::lower_bound(rows_.begin(), rows_.end(), r,
                               [](const RowRec& a, uint32_t k) { return a.r < k; });
    if (it != rows_.end() && it->r == r) return *it;
    it = rows_.insert(it, RowRec{});
    it->r = r;
    return *it;
}

CellRec* SheetData::find(uint32_t r, uint32_t c) {
    RowRec* row = findRow(r);
    if (!row) return nullptr;
    auto it = std::lower_bound(row->cells.begin(), row->cells.end(), c,
                               [](const CellRec& a, uint32_t k) { return a.col() < k; });
    return it != row->cells.end() && it->col() == c ? &*it : nullptr;
}

const CellRec* SheetData::find(uint32_t r, uint32_t c) const {
    return const_cast<SheetData*>(this)->find(r, c);
}

// Finds the cell or creates it, and its row too if needed. The reference holds only until the next
// insertion of a row, or of a cell in this row.
CellRec& SheetData::cell(uint32_t r, uint32_t c) {
    RowRec& row = this->row(r);
    auto& cells = row.cells;
    if (cells.empty() || cells.back().col() < c) {
        cells.emplace_back();
        cells.back().setCol(c);
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), c,
                               [](const CellRec& a, uint32_t k) { return a.col() < k; });
    if (it != cells.end() && it->col() == c) return *it;
    it = cells.insert(it, CellRec{});
    it->setCol(c);
    return *it;
}

void SheetData::clearValue(uint32_t r, uint32_t c) {
    CellRec* cell = find(r, c);
    if (!cell) return;
    // A cell with a style must stay as Blank, or its formatting would go with the value. Without a
    // style there is nothing left to keep.
    if (cell->style == 0)
        erase(r, c);
    else
        cell->setType(CellType::Blank);
}

// The row record stays even when its last cell goes, because it may carry attributes such as a
// height.
void SheetData::erase(uint32_t r, uint32_t c) {
    RowRec* row = findRow(r);
    if (!row) return;
    std::erase_if(row->cells, [c](const CellRec& x) { return x.col() == c; });
}

// Renumbers rows or columns through s.map, where 0 means the row or column is gone. Nothing is
// sorted afterwards, so the mapping must keep the order.
void SheetData::shift(const Shift& s) {
    if (s.rows) {
        std::vector<RowRec> out;
        out.reserve(rows_.size());
        for (auto& row : rows_) {
            uint32_t nr = s.map(row.r);
            if (nr == 0) continue;
            row.r = nr;
            out.push_back(std::move(row));
        }
        rows_ = std::move(out);
        return;
    }
    for (auto& row : rows_) {
        std::vector<CellRec> cells;
        cells.reserve(row.cells.size());
        for (auto& c : row.cells) {
            uint32_t nc = s.map(c.col());
            if (nc == 0) continue;
            c.setCol(nc);
            cells.push_back(c);
        }
        row.cells = std::move(cells);
        dropSpans(row);
    }
}

// The spans hint of a row no longer fits its cells once columns moved.
void SheetData::dropSpans(RowRec& row) {
    const std::string& a = attrPool_[row.attrs];
    auto sp = a.find(" spans=\"");
    if (sp != std::string::npos) {
        auto e = a.find('"', sp + 8);
        // Makes a new string before the pool is touched: ` spans="1:5" ht="20"` becomes `
        // ht="20"`. The 8 is the length of the searched text, so the search for e starts inside
        // the value.
        std::string na = a.substr(0, sp) + a.substr(e + 1);
        setRowAttrs(row, std::move(na));
    }
}

// `sorted` must be ascending without repeats, because `gone` counts the entries passed and is also
// the distance to move up. Deleting 2 and 5 from rows 1, 3, 5, 6 leaves 1, 2 and 4: row 3 has one
// deleted row before it, row 6 has two.
void SheetData::deleteSet(bool rows, const std::vector<uint32_t>& sorted) {
    if (sorted.empty()) return;
    if (rows) {
        // Rows are in ascending order: one walk along both lists.
        size_t gone = 0, out = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            RowRec& row = rows_[i];
            while (gone < sorted.size() && sorted[gone] < row.r) ++gone;
            if (gone < sorted.size() && sorted[gone] == row.r) continue;
            row.r -= static_cast<uint32_t>(gone);
            // Rows close up within the same vector. The test avoids moving a row onto itself while
            // nothing has been deleted yet.
            if (out != i) rows_[out] = std::move(row);
            ++out;
        }
        rows_.resize(out);
        return;
    }
    for (auto& row : rows_) {
        // Each row walks the list of columns from its start, so both counters begin again at 0.
        size_t gone = 0, out = 0;
        for (size_t i = 0; i < row.cells.size(); ++i) {
            CellRec c = row.cells[i];
            while (gone < sorted.size() && sorted[gone] < c.col()) ++gone;
            if (gone < sorted.size() && sorted[gone] == c.col()) continue;
            c.setCol(c.col() - static_cast<uint32_t>(gone));
            row.cells[out++] = c;
        }
        row.cells.resize(out);
        dropSpans(row);
    }
}

void SheetData::insertRowSet(const std::vector<RowRun>& sorted) {
    if (sorted.empty()) return;
    // A row moves down by the rows inserted at or above it. The inserted rows
    // get records of their own (written as nothing while they stay empty), so
    // that filling them later finds its row instead of inserting one into
    // the middle of the list each time.
    uint64_t added = 0;
    for (const RowRun& p : sorted) added += p.count;
    std::vector<RowRec> out;
    // The reservation is capped at the grid's height, so a huge insert count does not ask for
    // memory it cannot use.
    out.reserve(rows_.size() + static_cast<size_t>(std::min<uint64_t>(added, kMaxRows)));
    size_t place = 0;
    uint64_t shift = 0;
    auto insertUpTo = [&](uint64_t row) {  // the places at or above `row`
        for (; place < sorted.size() && sorted[place].row <= row; ++place) {
            // Runs are numbered as the rows stood before the insertion, so earlier runs push later
            // ones down. With 2 rows at 3 and 1 row at 5, the first run fills 3 and 4, and the
            // second starts at 5 + 2 = 7.
            const uint64_t first = sorted[place].row + shift;
            for (uint64_t r = first; r < first + sorted[place].count && r <= kMaxRows; ++r)
                out.emplace_back().r = static_cast<uint32_t>(r);
            shift += sorted[place].count;
        }
    };
    for (RowRec& row : rows_) {
        insertUpTo(row.r);
        const uint64_t nr = row.r + shift;
        if (nr > kMaxRows) break;  // this and every later row leave the grid
        row.r = static_cast<uint32_t>(nr);
        out.push_back(std::move(row));
    }
    // Handles the runs below the last row, and those not reached when the loop stopped early.
    // Numbers beyond the grid are dropped inside.
    insertUpTo(kMaxRows);
    rows_ = std::move(out);
}

// Takes the cells out, clears the destination, then puts them in. This order lets the two areas
// overlap: moving A1:B1 one column right clears B1:C1 only after both cells are held in `moved`.
// Row attributes stay where they are.
void SheetData::moveRange(const Range& from, int64_t dr, int64_t dc) {
    struct Moved {
        uint32_t r, c;
        CellRec cell;
    };
    std::vector<Moved> moved;
    for (auto& row : rows_) {
        if (row.r < from.firstRow || row.r > from.lastRow) continue;
        std::vector<CellRec> keep;
        for (auto& c : row.cells) {
            if (c.col() >= from.firstCol && c.col() <= from.lastCol)
                moved.push_back({row.r, c.col(), c});
            else
                keep.push_back(c);
        }
        row.cells = std::move(keep);
    }
    // The destination takes the range whole: where the source had no cell,
    // what was there goes too.
    const int64_t r1 = int64_t(from.firstRow) + dr, r2 = int64_t(from.lastRow) + dr;
    const int64_t c1 = int64_t(from.firstCol) + dc, c2 = int64_t(from.lastCol) + dc;
    for (auto& row : rows_) {
        if (int64_t(row.r) < r1 || int64_t(row.r) > r2) continue;
        std::erase_if(row.cells, [&](const CellRec& c) {
            return int64_t(c.col()) >= c1 && int64_t(c.col()) <= c2;
        });
    }
    for (auto& m : moved) {
        int64_t nr = int64_t(m.r) + dr, nc = int64_t(m.c) + dc;
        // Cells that would land outside the grid are dropped. The arithmetic is signed and 64 bits
        // wide, so a move past the first row or column shows as a number below 1.
        if (nr < 1 || nr > kMaxRows || nc < 1 || nc > kMaxCols) continue;
        CellRec& dst = cell(static_cast<uint32_t>(nr), static_cast<uint32_t>(nc));
        dst = m.cell;
        // The copied record still carries its old column, which would break the order of the row.
        dst.setCol(static_cast<uint32_t>(nc));
    }
}

// Looks for a row that has cells, since rows may be empty records with attributes only or none at
// all. Gives 0 for a sheet without cells, as do the three methods below.
uint32_t SheetData::maxRow() const {
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if (!it->cells.empty()) return it->r;
    return 0;
}

uint32_t SheetData::minRow() const {
    for (const auto& row : rows_)
        if (!row.cells.empty()) return row.r;
    return 0;
}

uint32_t SheetData::maxCol() const {
    uint32_t m = 0;
    // Cells are sorted, so the last one in each row is its rightmost. Different rows can end at
    // different columns, so all of them are looked at.
    for (const auto& row : rows_)
        if (!row.cells.empty()) m = std::max(m, row.cells.back().col());
    return m;
}

uint32_t SheetData::minCol() const {
    uint32_t m = 0;
    for (const auto& row : rows_)
        if (!row.cells.empty() && (m == 0 || row.cells.front().col() < m)) m = row.cells.front().col();
    return m;
}

// Copies the stores as they are, with each block at the same position, so handles in the copied
// records stay valid without being rewritten. `other` must be a different sheet, as this one's
// blocks are cleared first.
void SheetData::copyFrom(const SheetData& other) {
    prefix_ = other.prefix_;
    rows_ = other.rows_;
    attrPool_ = other.attrPool_;
    attrIndex_ = other.attrIndex_;
    blocks_.clear();
    for (const auto& b : other.blocks_) {
        blocks_.emplace_back(new char[kMaxArenaText]);
        std::memcpy(blocks_.back().get(), b.get(), kMaxArenaText);
    }
    blockUsed_ = other.blockUsed_;
    unused_ = other.unused_;
    longTexts_ = other.longTexts_;
    complex_ = other.complex_;
}

// Lays the cells of `other` over this sheet. Its cells replace those here, Blank ones included,
// while its row attributes are not taken. Style numbers and shared text numbers are copied
// unchanged, so both sheets must count them alike.
void SheetData::overlay(const SheetData& other) {
    for (const RowRec& from : other.rows_) {
        for (const CellRec& c : from.cells) {
            CellRec copy = c;
            const CellType t = c.type();
            if (t == CellType::Inline || t == CellType::Error)
                copy.idx = addString(other.string(c.idx));
            else if (t == CellType::Complex)
                copy.idx = addComplex(other.complexAttrs(c.idx), other.complexInner(c.idx));
            // The copy already has the right column, and cell() has just made or found its sorted
            // place.
            cell(from.r, c.col()) = copy;
        }
    }
}

// Copies `other` without the rows in the runs, which must be ascending and must not overlap, and
// moves the later rows up. Only texts of the rows kept are added, so the new arena starts without
// waste.
void SheetData::copyFromWithout(const SheetData& other, const std::vector<RowRun>& sorted) {
    prefix_ = other.prefix_;
    // The attribute pool is taken whole, so the ids in the copied rows remain right even if some
    // entries are no longer used.
    attrPool_ = other.attrPool_;
    attrIndex_ = other.attrIndex_;
    rows_.clear();
    blocks_.clear();
    blockUsed_ = kMaxArenaText;
    unused_ = 0;
    longTexts_.clear();
    complex_.clear();
    auto copyRow = [&](const RowRec& from, uint32_t gone) {
        RowRec& row = rows_.emplace_back();
        row.r = from.r - gone;
        row.attrs = from.attrs;
        row.cells = from.cells;
        // Texts and markup move into this sheet's own stores.
        for (CellRec& c : row.cells) {
            const CellType t = c.type();
            if (t == CellType::Inline || t == CellType::Error)
                c.idx = addString(other.string(c.idx));
            else if (t == CellType::Complex)
                c.idx = addComplex(other.complexAttrs(c.idx), other.complexInner(c.idx));
        }
    };
    // The rows kept lie between the runs: each stretch is found by a search
    // and copied whole.
    const auto& src = other.rows_;
    uint32_t from = 1, gone = 0;
    for (size_t k = 0; k <= sorted.size(); ++k) {
        // The last pass has no run and goes on to the end of the grid. Removing 2 rows at row 3
        // copies rows 1 and 2 unchanged, then starts from row 5 with gone = 2, so row 5 becomes
        // row 3.
        const uint64_t to = k < sorted.size() ? uint64_t(sorted[k].row) : uint64_t(kMaxRows) + 1;
        auto it = std::lower_bound(src.begin(), src.end(), from,
                                   [](const RowRec& a, uint32_t r) { return a.r < r; });
        for (; it != src.end() && it->r < to; ++it) copyRow(*it, gone);
        if (k < sorted.size()) {
            from = sorted[k].row + sorted[k].count;
            gone += sorted[k].count;
        }
    }
}

// Turns references to shared texts into texts held by the cells, so the sheet no longer depends on
// the shared table. `text` is called with each index and must give the text for it.
void SheetData::inlineSharedTexts(const std::function<const std::string&(uint64_t)>& text) {
    const std::string px = prefix_;
    auto markup = [&](const std::string& s) {
        std::string inner = "<" + px + "is><" + px + (needsPreserve(s) ? "t xml:space=\"preserve\">" : "t>");
        appendEscaped(inner, s);
        return inner + "</" + px + "t></" + px + "is>";
    };
    const std::string vOpen = "<" + px + "v>", vClose = "</" + px + "v>";
    for (RowRec& row : rows_) {
        for (CellRec& c : row.cells) {
            if (c.type() == CellType::Shared) {
                const std::string& s = text(c.idx);
                // An Inline record can only point into the arena. A longer text becomes ready-made
                // markup in a Complex cell, whose parts may be of any length.
                if (s.size() < kMaxArenaText) {
                    c.setType(CellType::Inline);
                    c.idx = addString(s);
                } else {
                    c.setType(CellType::Complex);
                    c.idx = addComplex(" t=\"inlineStr\"", markup(s));
                }
            } else if (c.type() == CellType::Complex) {
                // A shared text kept as written: attributes of its own beside
                // it, or white space around its index (a writer's indented
                // markup). Its reference cannot stay behind the part that
                // goes: one that cannot be read stops the save.
                std::string attrs(complexAttrs(c.idx));
                // This exact form can be searched for because parse stores attributes through
                // appendRawAttr, which puts a space before each and uses double quotes. Complex
                // cells of other types are left as they are.
                const size_t t = attrs.find(" t=\"s\"");
                if (t == std::string::npos) continue;
                std::string_view v;
                uint64_t index = 0;
                // White space is trimmed twice: around the element here, and around the number
                // inside it below, since from_chars takes no leading space. Content with a formula
                // beside the value fails this test.
                bool read = onlyChild(trimmedXmlSpace(complexInner(c.idx)), vOpen, vClose, v);
                if (read) {
                    v = trimmedXmlSpace(v);
                    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
                    read = ec == std::errc() && p == v.data() + v.size();
                }
                if (!read) throw FormatError("单元格的共享文本编号无法读出（第" + std::to_string(row.r) + "行）");
                attrs.replace(t, 7, " t=\"inlineStr\"");
                setComplexAttrs(c.idx, attrs);
                setComplexInner(c.idx, markup(text(index)));
            }
        }
    }
}

}  // namespace tv::formats::xlsx
