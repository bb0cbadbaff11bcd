// Cell references of a worksheet ("B7", "A1:C3", "$A$1"), 1-based, and how
// they move when rows or columns are inserted or deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::formats::xlsx {

// 1 -> "A", 27 -> "AA"; 0 gives "".
std::string columnLetter(uint32_t col);
// "AA" -> 27; 0 when not a column name.
uint32_t columnIndex(std::string_view letters);

struct CellRef {
    uint32_t row = 0, col = 0;  // 0 in one of them: a whole column / whole row
    bool operator==(const CellRef&) const = default;
};

// "B7" or "$B$7" -> {7, 2}; nullopt when not a cell reference.
std::optional<CellRef> parseCellRef(std::string_view ref);
std::string cellName(uint32_t row, uint32_t col);  // (7, 2) -> "B7"
void appendCellName(std::string& out, uint32_t row, uint32_t col);

struct Range {
    uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;  // inclusive
    bool contains(uint32_t row, uint32_t col) const {
        return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
    }
    bool operator==(const Range&) const = default;
};

// "A1:C3", "B2" (one cell), "A:C" (whole columns), "3:5" (whole rows).
std::optional<Range> parseRange(std::string_view ref);
std::string rangeName(const Range& r);  // one cell gives "B2"

// A change of rows (or of columns): `count` inserted before `at`, or deleted
// starting at `at` when count is negative.
struct Shift {
    bool rows = true;
    uint32_t at = 1;
    int64_t count = 0;
    // The new index of a row/column, or 0 when it is deleted.
    uint32_t map(uint32_t i) const;
};

// `count` rows from `row` on (rows deleted), or `count` rows before `row`
// (rows inserted).
struct RowRun {
    uint32_t row = 0, count = 0;
    bool operator==(const RowRun&) const = default;
};

// Runs of deleted rows in ascending order, the empty ones left out and the
// overlapping or touching ones joined; none reaches past the grid.
std::vector<RowRun> joinedRuns(std::vector<RowRun> runs);

// Lines (rows or columns) inserted at places or deleted in runs, all in one
// edit: the same result as making the edits one at a time from the highest
// number down. A line moves by the number of lines inserted (deleted) before
// it, found by a binary search over the places.
class LineSet {
public:
    // Deleted: runs ascending and apart (as joinedRuns gives them). Inserted:
    // places ascending, one per line, `count` lines before each place's line.
    LineSet(bool rows, std::vector<RowRun> runs, bool inserted);
    bool rows() const { return rows_; }
    bool inserted() const { return inserted_; }
    const std::vector<RowRun>& runs() const { return runs_; }
    // The new number of a line; 0 when it is deleted or pushed off the sheet.
    uint32_t map(uint32_t i) const;
    // The line a line that stayed came from (the inverse of map).
    uint32_t unmap(uint32_t i) const;
    // A range along the set's direction, as shiftRange moves it one edit at
    // a time; nullopt when every line of it is gone.
    std::optional<Range> follow(const Range& r) const;
    // A 0-based line index of a drawing's marker. Deleted lines: a marker in
    // them goes to the first line after them (`gone` is set). Inserted lines:
    // a marker moves down, kept on the sheet when `clamp`; an end marker at
    // the very top of its line (`topEdge`) does not move for lines inserted
    // right at it.
    int64_t mapMarker(int64_t i0, bool topEdge, bool clamp, bool& gone) const;

private:
    size_t upTo(uint64_t i) const {  // runs or places at or before line i
        if (i < upTo_.size()) return upTo_[i];
        return upTo_.empty() ? search(i) : runs_.size();
    }
    size_t search(uint64_t i) const;
    uint32_t limit() const;
    bool rows_, inserted_;
    std::vector<RowRun> runs_;
    std::vector<uint64_t> before_;  // lines deleted or inserted before run k
    // upTo of every line up to the last run's, when the runs lie close
    // enough together for the table to cost no more than a few times the
    // list: a formula's reference then finds its line without a search.
    std::vector<uint32_t> upTo_;
};

// Moves a range as Excel moves it: a range that reaches into inserted rows
// grows, one that loses rows shrinks; nullopt when every row/column is gone.
std::optional<Range> shiftRange(const Range& r, const Shift& s);
// Same for a space-separated list of ranges ("A1:B2 D4"); "" when none is left.
std::string shiftSqref(std::string_view sqref, const Shift& s);
std::string shiftSqref(std::string_view sqref, const LineSet& s);

}  // namespace tv::formats::xlsx
