/*
 * Converts cell and range names to 1-based numbers and back, and works out where lines and ranges
 * land when rows or columns are inserted or deleted. Reading goes through parsePart, whose looser
 * result parseCellRef and parseRange narrow; writing goes through appendCellName. Shift with
 * shiftRange handles one edit, LineSet many at once from sums its constructor prepares, and both
 * shiftSqref forms share followSqref. A line number of 0 stands for none, deleted or off the
 * sheet, so results are tested before they are used.
 */
#include "formats/xlsx/editor/cell_ref.h"

#include <algorithm>

#include "formats/workbook.h"

namespace tv::formats::xlsx {

std::string columnLetter(uint32_t col) {
    std::string s;
    while (col > 0) {
        // Letters count from 1 to 26 with no zero, hence the col - 1 here and in the division: 28
        // gives remainder 1, 'B', then 27 / 26 = 1 gives 'A', so "AB".
        uint32_t rem = (col - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + rem));
        col = (col - 1) / 26;
    }
    return s;
}

uint32_t columnIndex(std::string_view letters) {
    // Three letters reach at most 18278 ("ZZZ"), so the sum below cannot overflow before it is
    // compared with kMaxCols.
    if (letters.empty() || letters.size() > 3) return 0;
    uint32_t c = 0;
    for (char ch : letters) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') return 0;
        c = c * 26 + static_cast<uint32_t>(ch - 'A' + 1);
    }
    return c <= kMaxCols ? c : 0;
}

void appendCellName(std::string& out, uint32_t row, uint32_t col) {
    char buf[16];
    int n = 0;
    // Letters and digits come out last one first, so each buffer is filled and then emptied
    // backwards. Column 0 writes no letters, while row 0 still writes "0".
    while (col > 0) {
        buf[n++] = static_cast<char>('A' + (col - 1) % 26);
        col = (col - 1) / 26;
    }
    while (n > 0) out.push_back(buf[--n]);
    char digits[12];
    n = 0;
    do {
        digits[n++] = static_cast<char>('0' + row % 10);
        row /= 10;
    } while (row > 0);
    while (n > 0) out.push_back(digits[--n]);
}

std::string cellName(uint32_t row, uint32_t col) {
    std::string s;
    appendCellName(s, row, col);
    return s;
}

namespace {
// Parses [$]letters[$]digits, either part optional (not both).
bool parsePart(std::string_view s, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    if (i < s.size() && s[i] == '$') ++i;
    size_t ls = i;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
    std::string_view letters = s.substr(ls, i - ls);
    if (i < s.size() && s[i] == '$') ++i;
    size_t ds = i;
    uint64_t r = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        r = r * 10 + static_cast<uint64_t>(s[i] - '0');
        // Tested after each digit, so a long run of digits fails early instead of wrapping r.
        if (r > kMaxRows) return false;
        ++i;
    }
    if (i != s.size()) return false;
    bool hasDigits = i > ds;
    if (letters.empty() && !hasDigits) return false;
    col = letters.empty() ? 0 : columnIndex(letters);
    if (!letters.empty() && col == 0) return false;
    // Row 0 must fail here, since a row of 0 tells the callers that no digits were given: "A0"
    // would otherwise pass for column A.
    if (hasDigits && r == 0) return false;
    row = static_cast<uint32_t>(r);
    return true;
}
}  // namespace

std::optional<CellRef> parseCellRef(std::string_view ref) {
    CellRef c;
    if (!parsePart(ref, c.row, c.col) || c.row == 0 || c.col == 0) return std::nullopt;
    return c;
}

std::optional<Range> parseRange(std::string_view ref) {
    auto colon = ref.find(':');
    uint32_t r1, c1, r2, c2;
    if (colon == std::string_view::npos) {
        if (!parsePart(ref, r1, c1) || r1 == 0 || c1 == 0) return std::nullopt;
        return Range{r1, c1, r1, c1};
    }
    if (!parsePart(ref.substr(0, colon), r1, c1) || !parsePart(ref.substr(colon + 1), r2, c2))
        return std::nullopt;
    // Both ends must lack the same part: "A:C" passes, "A1:C" does not.
    if ((r1 == 0) != (r2 == 0) || (c1 == 0) != (c2 == 0)) return std::nullopt;
    if (r1 == 0) {
        r1 = 1;
        r2 = kMaxRows;
    }
    if (c1 == 0) {
        c1 = 1;
        c2 = kMaxCols;
    }
    // Rows and columns are ordered separately, so "C1:A3" becomes A1:C3.
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    return Range{r1, c1, r2, c2};
}

std::string rangeName(const Range& r) {
    std::string s = cellName(r.firstRow, r.firstCol);
    if (r.lastRow != r.firstRow || r.lastCol != r.firstCol) {
        s += ':';
        appendCellName(s, r.lastRow, r.lastCol);
    }
    return s;
}

std::vector<RowRun> joinedRuns(std::vector<RowRun> runs) {
    // Dropping rows past the grid and empty runs first keeps end - r.row below at 1 or more.
    std::erase_if(runs, [](const RowRun& r) { return r.row == 0 || r.count == 0 || r.row > kMaxRows; });
    std::sort(runs.begin(), runs.end(), [](const RowRun& a, const RowRun& b) { return a.row < b.row; });
    std::vector<RowRun> out;
    for (const RowRun& r : runs) {
        // One past the run's last row, capped at one past the grid; 64 bits keep a huge count from
        // wrapping.
        const uint64_t end = std::min<uint64_t>(uint64_t(r.row) + r.count, uint64_t(kMaxRows) + 1);
        // Equality joins runs that only touch: {3,2} and {5,1} become {3,3}. The max below keeps a
        // longer earlier run whole when this one lies inside it.
        if (!out.empty() && r.row <= uint64_t(out.back().row) + out.back().count) {
            RowRun& last = out.back();
            last.count = static_cast<uint32_t>(
                std::max<uint64_t>(uint64_t(last.row) + last.count, end) - last.row);
        } else {
            out.push_back(RowRun{r.row, static_cast<uint32_t>(end - r.row)});
        }
    }
    return out;
}

uint32_t Shift::map(uint32_t i) const {
    if (i < at) return i;
    if (count >= 0) {
        int64_t v = int64_t(i) + count;
        int64_t limit = rows ? kMaxRows : kMaxCols;
        return v > limit ? 0 : static_cast<uint32_t>(v);
    }
    int64_t n = -count;
    if (int64_t(i) < int64_t(at) + n) return 0;
    return static_cast<uint32_t>(int64_t(i) - n);
}

std::optional<Range> shiftRange(const Range& r, const Shift& s) {
    uint32_t first = s.rows ? r.firstRow : r.firstCol;
    uint32_t last = s.rows ? r.lastRow : r.lastCol;
    uint32_t limit = s.rows ? kMaxRows : kMaxCols;
    if (first == 1 && last == limit) return r;  // whole rows/columns stay whole
    uint32_t nf, nl;
    if (s.count >= 0) {
        nf = s.map(first);
        nl = s.map(last);
        if (nf == 0) return std::nullopt;  // pushed off the sheet
        // Only the tail went over the edge, so the range is cut at the last line.
        if (nl == 0) nl = limit;
    } else {
        uint32_t n = static_cast<uint32_t>(-s.count);
        uint32_t delEnd = s.at + n - 1;
        if (first >= s.at && last <= delEnd) return std::nullopt;
        // An end inside the deleted lines moves to the nearest line that stays. Deleting 3 to 5
        // turns 4:8 into 3:5 and 2:4 into 2:2. The s.at - 1 below cannot fall before the start,
        // because a range wholly inside the deletion has already returned.
        nf = first < s.at ? first : (first <= delEnd ? s.at : first - n);
        nl = last < s.at ? last : (last <= delEnd ? s.at - 1 : last - n);
    }
    Range out = r;
    if (s.rows) {
        out.firstRow = nf;
        out.lastRow = nl;
    } else {
        out.firstCol = nf;
        out.lastCol = nl;
    }
    return out;
}

namespace {

template <class Follow>
std::string followSqref(std::string_view sqref, Follow&& follow) {
    std::string out;
    size_t i = 0;
    while (i < sqref.size()) {
        while (i < sqref.size() && sqref[i] == ' ') ++i;
        size_t j = sqref.find(' ', i);
        if (j == std::string_view::npos) j = sqref.size();
        if (j > i) {
            std::string_view part = sqref.substr(i, j - i);
            auto r = parseRange(part);
            std::string piece;
            if (!r) {
                // Text that is no range is kept as written; a range that follow reports as gone
                // leaves piece empty and drops out with its separator.
                piece = std::string(part);
            } else if (auto moved = follow(*r)) {
                piece = rangeName(*moved);
            }
            if (!piece.empty()) {
                if (!out.empty()) out += ' ';
                out += piece;
            }
        }
        i = j;
    }
    return out;
}

}  // namespace

std::string shiftSqref(std::string_view sqref, const Shift& s) {
    return followSqref(sqref, [&](const Range& r) { return shiftRange(r, s); });
}

std::string shiftSqref(std::string_view sqref, const LineSet& s) {
    return followSqref(sqref, [&](const Range& r) { return s.follow(r); });
}

LineSet::LineSet(bool rows, std::vector<RowRun> runs, bool inserted)
    : rows_(rows), inserted_(inserted), runs_(std::move(runs)) {
    // before_[k] sums the counts of the first k runs, and the extra last entry holds the total, so
    // any result of upTo is a valid index. Runs {3,2} and {10,1} give 0, 2, 3.
    before_.reserve(runs_.size() + 1);
    uint64_t n = 0;
    for (const RowRun& r : runs_) {
        before_.push_back(n);
        n += r.count;
    }
    before_.push_back(n);
    constexpr size_t kTableAfter = 64, kLinesPerRun = 16;
    if (runs_.size() >= kTableAfter && runs_.back().row <= kLinesPerRun * runs_.size()) {
        upTo_.resize(size_t(runs_.back().row));
        // Lines and runs both ascend, so k only moves forward and one pass fills the table.
        size_t k = 0;
        for (size_t i = 0; i < upTo_.size(); ++i) {
            while (k < runs_.size() && runs_[k].row <= i) ++k;
            upTo_[i] = static_cast<uint32_t>(k);
        }
    }
}

uint32_t LineSet::limit() const { return rows_ ? kMaxRows : kMaxCols; }

size_t LineSet::search(uint64_t i) const {
    // The index of the first run starting after i equals the number of runs at or before it.
    return static_cast<size_t>(
        std::upper_bound(runs_.begin(), runs_.end(), i,
                         [](uint64_t v, const RowRun& x) { return v < x.row; }) -
        runs_.begin());
}

uint32_t LineSet::map(uint32_t i) const {
    const size_t k = upTo(i);
    if (inserted_) {
        const uint64_t to = i + before_[k];
        return to > limit() ? 0 : static_cast<uint32_t>(to);
    }
    // Runs lie apart, so only the nearest one starting at or before i can hold it. Past that run,
    // before_[k] counts it in full.
    if (k > 0 && i < uint64_t(runs_[k - 1].row) + runs_[k - 1].count) return 0;
    return static_cast<uint32_t>(i - before_[k]);
}

uint32_t LineSet::unmap(uint32_t i) const {
    // The runs whose first line after them (numbered as afterwards) is at or
    // before line i: those numbers ascend with the runs.
    size_t lo = 0, hi = runs_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int64_t after = inserted_ ? int64_t(runs_[mid].row) + int64_t(before_[mid + 1])
                                        : int64_t(runs_[mid].row) - int64_t(before_[mid]);
        if (after <= int64_t(i))
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<uint32_t>(inserted_ ? i - before_[lo] : i + before_[lo]);
}

std::optional<Range> LineSet::follow(const Range& r) const {
    const uint32_t lim = limit();
    uint32_t first = rows_ ? r.firstRow : r.firstCol, last = rows_ ? r.lastRow : r.lastCol;
    if (first == 1 && last == lim) return r;  // whole rows/columns stay whole
    uint32_t nf, nl;
    if (inserted_) {
        // A range from line 1 whose end reaches the sheet's last line by
        // lines inserted below line 1 is whole when the edit at line 1 comes.
        const uint64_t atOne = !runs_.empty() && runs_[0].row == 1 ? runs_[0].count : 0;
        // With a last line of 100, 3 lines put in at 1 and 4 at 50, the range 1:96 gives 96 + 7 -
        // 3 = 100 and counts as whole.
        if (first == 1 && uint64_t(last) + before_[upTo(last)] - atOne >= lim) {
            Range out = r;
            (rows_ ? out.lastRow : out.lastCol) = lim;
            return out;
        }
        nf = map(first);
        if (nf == 0) return std::nullopt;  // pushed off the sheet
        nl = last == first ? nf : map(last);
        if (nl == 0) nl = lim;
    } else {
        // The first and the last line of the range that stay.
        if (size_t k = upTo(first); k > 0 && first < uint64_t(runs_[k - 1].row) + runs_[k - 1].count)
            first = runs_[k - 1].row + runs_[k - 1].count;
        if (size_t k = upTo(last); k > 0 && last < uint64_t(runs_[k - 1].row) + runs_[k - 1].count)
            last = runs_[k - 1].row - 1;
        // The ends have moved inwards past deleted runs, so they cross when nothing between them
        // stays: deleting 3 and 4 turns 3:4 into 5 and 2.
        if (first > last) return std::nullopt;
        nf = map(first);
        nl = last == first ? nf : map(last);
    }
    Range out = r;
    if (rows_) {
        out.firstRow = nf;
        out.lastRow = nl;
    } else {
        out.firstCol = nf;
        out.lastCol = nl;
    }
    return out;
}

int64_t LineSet::mapMarker(int64_t i0, bool topEdge, bool clamp, bool& gone) const {
    gone = false;
    // Returned before the casts below, which would turn a negative index into a huge line number.
    if (i0 < 0) return i0;
    if (inserted_) {
        const int64_t v = i0 + int64_t(before_[upTo(uint64_t(i0) + (topEdge ? 0 : 1))]);
        return clamp ? std::min<int64_t>(v, int64_t(limit()) - 1) : v;
    }
    const size_t k = upTo(uint64_t(i0) + 1);
    if (k > 0 && uint64_t(i0) + 1 < uint64_t(runs_[k - 1].row) + runs_[k - 1].count) {
        gone = true;
        // The run's own start, 0-based, less what earlier runs removed: before_[k - 1], since
        // before_[k] would count this run too. For {3,2} and {10,3}, index 10 becomes 10 - 1 - 2 =
        // 7.
        return int64_t(runs_[k - 1].row) - 1 - int64_t(before_[k - 1]);
    }
    return i0 - int64_t(before_[k]);
}

}  // namespace tv::formats::xlsx
