/*
 * Indexes the rows in a stretch of sheet XML by byte offset, without decoding any cell, and writes
 * them out again with added rows and cells merged in. The scan is strict: markup outside the
 * simple shape it follows yields null, and only a finished scan takes over the text. Writing walks
 * the kept rows and the added rows together by row number, copying kept bytes unchanged except in
 * rows that gain cells. The merge relies on the ascending row order that the scan enforces.
 */
#include "formats/xlsx/editor/raw_rows.h"

#include <algorithm>
#include <cstring>

#include "formats/workbook.h"
#include "formats/xlsx/editor/sheet_data.h"

namespace tv::formats::xlsx {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* find(const char* p, const char* end, char c) {
    // memchr takes an unsigned length, so p must not lie past end; p == end is fine and finds
    // nothing.
    return static_cast<const char*>(std::memchr(p, c, size_t(end - p)));
}

// Reads the attributes of a start tag from just past its name to its end;
// `each(name, value, from)` gets each attribute, `from` being the blank in
// front of it. Returns the place past the tag, nullptr when it is not one.
template <class Each>
const char* readAttrs(const char* p, const char* end, bool& selfClosing, Each&& each) {
    for (;;) {
        // Taken before the blanks are skipped, so that a caller can cut out an attribute together
        // with the space in front of it.
        const char* from = p;
        while (p < end && blank(*p)) ++p;
        if (p >= end) return nullptr;
        if (*p == '>') {
            selfClosing = false;
            return p + 1;
        }
        if (*p == '/') {
            if (p + 1 < end && p[1] == '>') {
                selfClosing = true;
                return p + 2;
            }
            return nullptr;
        }
        if (p == from) return nullptr;  // attributes stand apart
        const char* name = p;
        while (p < end && *p != '=' && !blank(*p) && *p != '>' && *p != '/') ++p;
        const std::string_view n(name, size_t(p - name));
        while (p < end && blank(*p)) ++p;
        if (p >= end || *p != '=') return nullptr;
        ++p;
        while (p < end && blank(*p)) ++p;
        if (p >= end || (*p != '"' && *p != '\'')) return nullptr;
        const char* value = p + 1;
        // Searches for the same quote that opened the value, so a '>' or the other kind of quote
        // inside it does not end it. The value is passed on raw, with entities undecoded.
        p = find(value, end, *p);
        if (!p) return nullptr;
        each(n, std::string_view(value, size_t(p - value)), from);
        ++p;
    }
}

}  // namespace

std::unique_ptr<RawRows> RawRows::scan(std::string& xml, size_t begin, size_t end,
                                       const std::string& prefix) {
    auto raw = std::unique_ptr<RawRows>(new RawRows());
    // Tag names are compared whole, so the prefix has to bring its own colon: "x:" gives "x:row".
    const std::string rowName = prefix + "row", cellName = prefix + "c";
    const char* x = xml.data();
    const char* p = x + begin;
    const char* stop = x + end;
    enum class In { Rows, Row, Cell } in = In::Rows;
    Row cur;
    uint32_t lastCol = 0;
    std::vector<Row>& rows = raw->rows_;
    auto nameAt = [&](const char* n) {
        const char* e = n;
        while (e < stop && !blank(*e) && *e != '>' && *e != '/') ++e;
        return std::string_view(n, size_t(e - n));
    };
    while ((p = find(p, stop, '<'))) {
        // Comments, CDATA and processing instructions may contain text that looks like tags, which
        // this search for '<' would take for real ones.
        if (p + 1 >= stop || p[1] == '!' || p[1] == '?') return nullptr;
        if (p[1] == '/') {
            const char* gt = find(p + 2, stop, '>');
            if (!gt) return nullptr;
            const std::string_view name = nameAt(p + 2);
            // Inside a cell only its own end tag counts; others, such as </v>, are passed over.
            if (in == In::Cell) {
                if (name == cellName) in = In::Row;
            } else if (in == In::Row && name == rowName) {
                cur.close = uint64_t(p - x);
                cur.end = uint64_t(gt + 1 - x);
                rows.push_back(cur);
                in = In::Rows;
            } else {
                return nullptr;
            }
            p = gt + 1;
            continue;
        }
        const std::string_view name = nameAt(p + 1);
        if (in == In::Cell) {  // a value, a formula, a text run ...
            p += 1 + name.size();
            continue;
        }
        bool selfClosing = false;
        if (in == In::Rows) {
            if (name != rowName) return nullptr;
            cur = Row{};
            cur.open = uint64_t(p - x);
            bool numbered = false;
            const char* after = readAttrs(p + 1 + name.size(), stop, selfClosing,
                                          [&](std::string_view n, std::string_view v, const char* from) {
                                              if (n == "r") {
                                                  numbered = (cur.r = parseUint(v)) != 0;
                                              } else if (n == "spans") {
                                                  // Offset and size are relative to the row's '<' and
                                                  // cover the leading blank through the closing quote:
                                                  // 12 bytes for one blank and spans="1:3".
                                                  cur.spansAt = uint32_t(from - p);
                                                  cur.spansSize = uint32_t(v.data() + v.size() + 1 - from);
                                              }
                                          });
            // Row numbers must rise strictly, since the merge in write and the first and last row
            // found below depend on it.
            if (!after || !numbered || cur.r == 0 || cur.r > kMaxRows ||
                (!rows.empty() && cur.r <= rows.back().r))
                return nullptr;
            lastCol = 0;
            if (selfClosing) {
                cur.selfClosing = true;
                // Both point at the "/>", so open to body is the start tag without its ending. For
                // <row r="5"/> at offset 0, body and close are 10 and end is 12.
                cur.body = cur.close = uint64_t(after - 2 - x);
                cur.end = uint64_t(after - x);
                rows.push_back(cur);
            } else {
                cur.body = uint64_t(after - x);
                in = In::Row;
            }
            p = after;
            continue;
        }
        // In a row: cells only, each with its own reference, left to right.
        if (name != cellName) return nullptr;
        uint32_t r = 0, c = 0;
        bool placed = false;
        const char* after = readAttrs(p + 1 + name.size(), stop, selfClosing,
                                      [&](std::string_view n, std::string_view v, const char*) {
                                          if (n == "r") placed = parseRef(v, r, c);
                                      });
        // lastCol starts at 0 in each row, so columns count from 1 and a repeated or backward
        // column is refused. This makes the first and last cells the row's column bounds.
        if (!after || !placed || r != cur.r || c <= lastCol) return nullptr;
        if (cur.firstCol == 0) cur.firstCol = c;
        cur.lastCol = lastCol = c;
        if (!selfClosing) in = In::Cell;
        p = after;
    }
    // The text ended inside an open row or cell.
    if (in != In::Rows) return nullptr;
    for (const Row& row : rows) {
        // Rows without cells don't widen the used area: an empty row 1, B3:D3 and A7 give rows 3
        // to 7 and columns 1 to 4.
        if (row.firstCol == 0) continue;
        if (raw->minRow_ == 0) raw->minRow_ = row.r;
        raw->maxRow_ = row.r;
        raw->minCol_ = raw->minCol_ == 0 ? row.firstCol : std::min(raw->minCol_, row.firstCol);
        raw->maxCol_ = std::max(raw->maxCol_, row.lastCol);
    }
    // Moved only after every check, so a null return leaves the caller's string intact. Rows hold
    // offsets, not pointers, because moving a short string can change its buffer's address.
    raw->xml_ = std::move(xml);
    raw->begin_ = begin;
    raw->end_ = end;
    raw->prefix_ = prefix;
    return raw;
}

void RawRows::write(std::string& out, size_t first, size_t last, const SheetData& added) const {
    last = std::min(last, rows_.size());
    // No kept rows: nothing, unless they are all there are (then it is the
    // added ones alone).
    if (first >= last && !(first == 0 && last == rows_.size())) return;
    const std::vector<RowRec>& more = added.rows();
    auto firstAt = [&](uint32_t r) {
        return size_t(std::lower_bound(more.begin(), more.end(), r,
                                       [](const RowRec& a, uint32_t k) { return a.r < k; }) -
                      more.begin());
    };
    // Added rows ahead of the first kept row belong to the piece that starts at 0.
    size_t a = first == 0 ? 0 : firstAt(rows_[first].r);
    // Added rows in the gap after a piece belong to that piece, so adjoining pieces write each one
    // once. With kept rows 2, 5, 9 and added rows 3, 7, the piece 0 to 2 writes both and the piece
    // 2 to 3 neither.
    const size_t aEnd = last >= rows_.size() ? more.size() : firstAt(rows_[last].r);
    const char* x = xml_.data();
    size_t i = first;
    while (i < last || a < aEnd) {
        if (a < aEnd && (i >= last || more[a].r < rows_[i].r)) {
            added.writeRows(out, a, a + 1);
            ++a;
        } else if (a < aEnd && more[a].r == rows_[i].r && !more[a].cells.empty()) {
            const Row& row = rows_[i];
            const char* open = x + row.open;
            // The row is about to gain cells that its old spans may not cover, so the attribute is
            // left out.
            if (row.spansSize) {
                out.append(open, row.spansAt);
                out.append(open + row.spansAt + row.spansSize, x + row.body);
            } else {
                out.append(open, x + row.body);
            }
            if (row.selfClosing) {
                out += '>';
            } else {
                out.append(x + row.body, x + row.close);
            }
            // Added cells go behind the kept ones with no comparison of columns, so they must lie
            // to the right of them.
            added.writeCells(out, more[a]);
            if (row.selfClosing) {
                out += "</";
                out += prefix_;
                out += "row>";
            } else {
                out.append(x + row.close, x + row.end);
            }
            ++a;
            ++i;
        } else {
            // Kept rows that gain nothing go over in one piece.
            if (a < aEnd && more[a].r == rows_[i].r) ++a;
            const uint32_t before = a < aEnd ? more[a].r : UINT32_MAX;
            // The run ends before the next added row: with kept rows 1 to 4 and row 3 added, rows
            // 1 and 2 are copied together, including any bytes between them.
            size_t j = i + 1;
            while (j < last && rows_[j].r < before) ++j;
            out.append(x + rows_[i].open, x + rows_[j - 1].end);
            i = j;
        }
    }
}

}  // namespace tv::formats::xlsx
