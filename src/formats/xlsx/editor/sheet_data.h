// The cells of a worksheet (its <sheetData>) held in a compact form: about
// 16 bytes a cell instead of a tree of XML nodes, so that a sheet of ten
// million cells loads and saves in a few hundred megabytes. Cells whose markup
// holds more than a plain value (formulas, rich text, extra attributes) keep
// their markup as written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/xlsx/editor/cell_ref.h"

namespace tv::formats::xlsx {

enum class CellType : uint8_t {
    Blank,    // no value (may carry a style)
    Number,   // num
    Shared,   // idx into the shared strings
    Bool,     // num 0 or 1
    Inline,   // idx: a text in SheetData's string arena (plain text)
    Error,    // idx: a text in SheetData's string arena ("#N/A")
    Complex,  // idx into SheetData::complex (formula, rich text, other markup)
};

struct CellRec {
    uint32_t colType = 0;  // column (bits 0-15) and CellType (bits 24-31)
    uint32_t style = 0;    // index into cellXfs
    union {
        double num;
        uint64_t idx;
    };
    CellRec() : num(0) {}
    uint32_t col() const { return colType & 0xFFFF; }
    CellType type() const { return static_cast<CellType>(colType >> 24); }
    void setCol(uint32_t c) { colType = (colType & 0xFF000000u) | c; }
    void setType(CellType t) { colType = (colType & 0xFFFF) | (uint32_t(t) << 24); }
};
static_assert(sizeof(CellRec) == 16);

struct RowRec {
    uint32_t r = 0;
    uint32_t attrs = 0;  // index into SheetData::rowAttrs: the row's other attributes
    std::vector<CellRec> cells;  // sorted by column
};

// A cell kept as written: its attributes other than r and s (" t=\"str\"")
// and its content markup, both texts of the sheet's store (SheetData::text).
struct ComplexCell {
    uint64_t attrs = 0;
    uint64_t inner = 0;
};

class SheetData {
public:
    SheetData();

    // Parses the content of <sheetData> (between its tags). `prefix` is the
    // namespace prefix of the element names ("" or "x:"). Throws FormatError.
    void parse(std::string_view content, const std::string& prefix);
    // Appends the content of <sheetData> as XML; writeRows that of the rows
    // rows()[first] to rows()[end - 1] (several ranges may be written at
    // once on different threads).
    void write(std::string& out) const { writeRows(out, 0, rows_.size()); }
    void writeRows(std::string& out, size_t first, size_t end) const;
    // The markup of a row's cells alone.
    void writeCells(std::string& out, const RowRec& row) const {
        for (const CellRec& c : row.cells) writeCell(out, row.r, c);
    }
    size_t estimateSize() const;
    // With `on`, a cell that directly follows the one before it in its row
    // is written without its reference (r), which readers take as the next
    // column: some 30 % less markup for a large list. Off unless asked for.
    void setImplicitCellRefs(bool on) { implicitRefs_ = on; }
    bool implicitCellRefs() const { return implicitRefs_; }

    std::vector<RowRec>& rows() { return rows_; }
    const std::vector<RowRec>& rows() const { return rows_; }
    RowRec* findRow(uint32_t r);
    const RowRec* findRow(uint32_t r) const;
    RowRec& row(uint32_t r);  // created when absent
    const CellRec* find(uint32_t r, uint32_t c) const;
    CellRec* find(uint32_t r, uint32_t c);
    CellRec& cell(uint32_t r, uint32_t c);  // created (blank) when absent
    void erase(uint32_t r, uint32_t c);
    // Leaves the cell without a value: a cell with a style keeps it, blank.
    void clearValue(uint32_t r, uint32_t c);

    // Row attributes (" ht=\"20\" customHeight=\"1\"").
    const std::string& rowAttrs(const RowRec& row) const { return attrPool_[row.attrs]; }
    void setRowAttrs(RowRec& row, std::string attrs);

    // Texts live in one arena of large blocks (a cell's idx holds offset and
    // length), so that millions of short texts cost no allocation each.
    // Texts longer than kMaxArenaText do not fit; callers keep those as markup.
    static constexpr size_t kArenaBlockBits = 22;
    static constexpr size_t kMaxArenaText = size_t(1) << kArenaBlockBits;
    uint64_t addString(std::string_view s);
    std::string_view string(uint64_t i) const {
        uint64_t off = i >> kArenaBlockBits, len = i & (kMaxArenaText - 1);
        return {blocks_[off >> kArenaBlockBits].get() + (off & (kMaxArenaText - 1)), size_t(len)};
    }

    // Texts of any length: those the arena takes live there, longer ones
    // apart. The handle of "" is 0.
    uint64_t addText(std::string_view s);
    std::string_view text(uint64_t h) const {
        if (h == 0) return {};
        if (h & kLongText) return longTexts_[h & ~kLongText];
        return string(h);
    }
    // Puts `s` in place of the text of handle h and returns its handle; a
    // text no longer than the one it replaces takes its place in the arena.
    uint64_t replaceText(uint64_t h, std::string_view s);

    // Cells kept as written: texts of the store, so that the formulas of a
    // large sheet cost no allocation each.
    uint32_t addComplex(std::string_view attrs, std::string_view inner);
    std::string_view complexAttrs(uint64_t i) const { return text(complex_[i].attrs); }
    std::string_view complexInner(uint64_t i) const { return text(complex_[i].inner); }
    void setComplexAttrs(uint64_t i, std::string_view attrs) {
        complex_[i].attrs = replaceText(complex_[i].attrs, attrs);
    }
    void setComplexInner(uint64_t i, std::string_view inner) {
        complex_[i].inner = replaceText(complex_[i].inner, inner);
    }
    size_t complexCount() const { return complex_.size(); }
    // Copies the texts of the store anew when more than half of the arena
    // holds texts no cell uses any more (replaced by longer ones).
    void compactTexts();
    const std::string& prefix() const { return prefix_; }

    // Insert or delete rows / columns (cells, row attributes).
    void shift(const Shift& s);
    // Deletes the rows (columns) of an ascending list without repeats in one pass.
    void deleteSet(bool rows, const std::vector<uint32_t>& sorted);
    // Inserts blank rows before the rows of an ascending list of places
    // without repeats, in one pass; rows pushed past the grid go.
    void insertRowSet(const std::vector<RowRun>& sorted);
    // Moves the cells of `from` by (dr, dc); they overwrite what is there.
    void moveRange(const Range& from, int64_t dr, int64_t dc);

    uint32_t maxRow() const;     // highest row holding a cell, 0 when none
    uint32_t maxCol() const;
    uint32_t minRow() const;
    uint32_t minCol() const;

    // Copies cells (with their strings) from another sheet's data.
    void copyFrom(const SheetData& other);
    // Puts every cell of another sheet's data in place of what is at its
    // place here (rows are added where needed, their attributes stay).
    void overlay(const SheetData& other);
    // Copies the rows of another sheet's data that are not in the runs (an
    // ascending list, neither overlapping nor touching), closing the gaps;
    // costs what is copied, not the size of the other sheet.
    void copyFromWithout(const SheetData& other, const std::vector<RowRun>& sorted);
    // Turns every cell that takes a shared text (t="s") into one that holds
    // the text itself; `text` gives the shared text of an index.
    void inlineSharedTexts(const std::function<const std::string&(uint64_t)>& text);

private:
    void writeCell(std::string& out, uint32_t r, const CellRec& c) const;
    void dropSpans(RowRec& row);

    std::string prefix_;
    std::vector<RowRec> rows_;
    std::vector<std::string> attrPool_;
    std::unordered_map<std::string, uint32_t> attrIndex_;
    static constexpr uint64_t kLongText = uint64_t(1) << 63;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockUsed_ = kMaxArenaText;
    uint64_t unused_ = 0;  // bytes of the arena that no cell uses
    std::vector<std::string> longTexts_;
    std::vector<ComplexCell> complex_;
    bool implicitRefs_ = false;
};

// A whole number as an attribute gives it; 0 when it is none.
uint32_t parseUint(std::string_view s);
// A cell's own reference as its r attribute gives it ("AB12" -> row 12,
// column 28); false when malformed or beyond the grid.
bool parseRef(std::string_view s, uint32_t& row, uint32_t& col);

// Writes text escaped for XML character data / attribute values, with the
// _xHHHH_ escapes OOXML uses for control characters.
void appendEscaped(std::string& out, std::string_view text, bool attribute = false);
// Whether a text needs xml:space="preserve" to keep its white space.
bool needsPreserve(std::string_view text);
// Shortest text that reads back as the same double.
void appendNumber(std::string& out, double v);

}  // namespace tv::formats::xlsx
