// Cell references inside formula text: how they move when a formula is read
// from another cell (Excel stores a shared formula once, in its first cell,
// and every other cell of the group reads it shifted), and how they follow
// the cells of a sheet when rows or columns are inserted or deleted or a
// block of cells is moved. One tokenizer serves both.
//
// The tokenizer knows the formula grammar of the files: cells (A1, $A1, A$1,
// $A$1), ranges (A1:B2, Data!A1:Data!B2), whole columns (A:C) and whole rows
// (1:3), each with or without a sheet prefix (Sheet1!, 'My Sheet'!,
// [1]Sheet1!, Jan:Mar!), string literals with doubled quotes, errors, array
// constants, function names that look like cells (LOG10, ATAN2), defined
// names, table references (Table1[[#This Row],[Qty]]), the union, range and
// intersection operators and the "_xlfn." prefixes. Everything that is not a
// reference that moves is kept byte for byte; a part of a reference that
// moves is written in upper case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/xlsx/editor/cell_ref.h"

namespace tv::formats::xlsx {

// The formula text (without the leading "=") as it reads from a cell rowDelta
// rows and colDelta columns away: relative references move, absolute ($)
// parts stay. A reference that would leave the sheet becomes #REF! (its sheet
// prefix kept).
std::string translateFormula(std::string_view formula, int rowDelta, int colDelta);

// How the cells of one sheet moved: rows or columns inserted or deleted, or a
// block of cells moved elsewhere on the sheet as a cut and paste moves it.
// Many rows (columns) inserted or deleted at once are one edit (a LineSet),
// followed in one pass over the references.
struct CellEdit {
    bool isMove = false;
    Shift shift;                 // !isMove and no lines
    Range from;                  // isMove: the block that moved
    int64_t rows = 0, cols = 0;  // isMove: how far
    const LineSet* lines = nullptr;  // !isMove: many lines at once (not owned)

    static CellEdit ofShift(const Shift& s) { return CellEdit{false, s, {}, 0, 0, nullptr}; }
    static CellEdit ofMove(const Range& from, int64_t rows, int64_t cols) {
        return CellEdit{true, {}, from, rows, cols, nullptr};
    }
    static CellEdit ofLines(const LineSet& set) {
        return CellEdit{false, Shift{set.rows(), 1, 0}, {}, 0, 0, &set};
    }
    // For inserted or deleted lines (!isMove): whether they are rows, whether
    // they are inserted, a line's new number (0: gone) and the line a line
    // that stayed came from.
    bool alongRows() const { return lines ? lines->rows() : shift.rows; }
    bool inserting() const { return lines ? lines->inserted() : shift.count > 0; }
    uint32_t mapLine(uint32_t i) const { return lines ? lines->map(i) : shift.map(i); }
    uint32_t unmapLine(uint32_t i) const;
    // For inserted or deleted lines (!isMove): the first line whose number
    // changes; every line before it keeps its number.
    uint32_t firstMovedLine() const {
        if (!lines) return shift.at;
        return lines->runs().empty() ? UINT32_MAX : lines->runs().front().row;
    }
    // A space-separated list of ranges ("A1:B2 D4") after the lines moved;
    // "" when none is left.
    std::string followSqref(std::string_view sqref) const {
        return lines ? shiftSqref(sqref, *lines) : shiftSqref(sqref, shift);
    }
    // Where the cell at (row, col) is afterwards; nullopt when it is gone
    // (deleted, pushed off the sheet, or overwritten by the moved block).
    std::optional<CellRef> cell(uint32_t row, uint32_t col) const;
    // Where a reference to the range points afterwards, by the rules
    // spreadsheet programs use: after inserted or deleted rows (columns) a
    // range moves, grows when rows are inserted inside it and shrinks when
    // some of its rows are deleted; whole columns stay whole on a row edit
    // and whole rows on a column edit. A moved block takes along the
    // references that lie wholly inside it; references that lie wholly on the
    // cells it overwrites point at cells that are gone. nullopt: #REF!.
    std::optional<Range> follow(const Range& r) const;
    // The block's place after a move.
    Range destination() const;
};

// The sheet whose cells moved, as a formula sees it.
struct RefScope {
    std::string_view sheet;  // its title
    bool home = false;       // references without a sheet name point into it
};

// Makes the references of `formula` that point into scope.sheet follow the
// edit; a reference to cells that are gone becomes #REF!, without its sheet
// name (LibreOffice reads "Sheet1!#REF!" as a syntax error). References into other sheets, into other workbooks ([1]Sheet1!A1)
// and across several sheets (Jan:Mar!A1) stay. Returns whether the text
// changed, and then the new text in `out`.
bool adjustFormula(std::string_view formula, const RefScope& scope, const CellEdit& edit,
                   std::string& out);

// Whether a formula may read cells beyond its own sheet: it names a sheet,
// another workbook, a defined name or a table, or calls INDIRECT.
bool readsBeyondOwnSheet(std::string_view formula);

// Whether `written` (a sheet name as a formula writes it: plain, or between
// quotes with doubled quotes) names the sheet `title`, compared as Excel does
// without regard to the case of ASCII letters.
bool namesSheet(std::string_view written, bool quoted, std::string_view title);

}  // namespace tv::formats::xlsx
