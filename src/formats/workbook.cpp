/*
 * Holds the in-memory workbook and chooses a loader by the first bytes of the content. Cells go
 * through a builder, which keeps a row index while they come in order and otherwise falls back to
 * a row number per cell; finish() then sorts if needed, sets the sheet's size and compacts the
 * index. Lookups rely on that finished form, so it has to run before cells are read. A sheet may
 * also be left with a stored reader, which runs under a lock when the sheet is first asked for.
 */
#include "formats/workbook.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "formats/file_kind.h"
#include "formats/mapped_file.h"

namespace tv::formats {

const char* cellKindName(CellKind kind) {
    switch (kind) {
        case CellKind::Empty: return "empty";
        case CellKind::Text: return "text";
        case CellKind::Number: return "number";
        case CellKind::Date: return "date";
        case CellKind::Boolean: return "boolean";
        case CellKind::Error: return "error";
        case CellKind::Blank: return "blank";
    }
    return "empty";
}

CellValue Sheet::valueOf(const StoredCell& c) const {
    CellValue v;
    v.kind = c.kind;
    switch (c.kind) {
        case CellKind::Text:
        case CellKind::Error:
            // Indices from ownFrom_ on count from the start of the sheet's own pool: with ownFrom_
            // 100, index 103 is text 3 there. The default of UINT32_MAX leaves ordinary indices to
            // the workbook's pool.
            v.text = c.str >= ownFrom_ ? (*own_)[c.str - ownFrom_] : book_->string(c.str);
            break;
        case CellKind::Number:
        case CellKind::Date:
        case CellKind::Boolean: v.number = c.number; break;
        default: break;
    }
    return v;
}

CellValue Sheet::cell(uint32_t row, uint32_t col) const {
    if (row >= rows_ || col >= cols_) throw std::out_of_range("cell outside the sheet");
    size_t k = row;
    if (sparseRows_) {
        auto at = std::lower_bound(rowIds_.begin(), rowIds_.end(), row);
        // A row inside the counts but missing from the sparse index has no stored cells, so it
        // reads as empty.
        if (at == rowIds_.end() || *at != row) return {};
        k = size_t(at - rowIds_.begin());
    }
    // Merged ranges can raise rows_ past the last indexed row; such a row has no entry to look up.
    if (k + 1 >= rowStart_.size()) return {};
    auto first = cells_.begin() + static_cast<ptrdiff_t>(rowStart_[k]);
    auto last = cells_.begin() + static_cast<ptrdiff_t>(rowStart_[k + 1]);
    auto it = std::lower_bound(first, last, col,
                               [](const StoredCell& c, uint32_t k) { return c.col < k; });
    if (it == last || it->col != col) return {};
    return valueOf(*it);
}

void Sheet::Builder::add(uint32_t row, uint32_t col, CellKind kind, double number, uint32_t str) {
    if (kind == CellKind::Empty) return;
    if (row >= kMaxRows || col >= kMaxCols) return;  // Excel cannot hold it either
    auto& cells = sheet_.cells_;
    // An equal column in the same row counts as out of order too, because replacing the earlier
    // cell is left to the sort in finish().
    if (sorted_ && !cells.empty() &&
        (row < lastRow_ || (row == lastRow_ && col <= cells.back().col)))
        unsort();
    StoredCell c;
    c.col = col;
    c.kind = kind;
    // str and number share storage, so the kind decides which one is written, and readers must
    // check the kind first.
    if (kind == CellKind::Text || kind == CellKind::Error) c.str = str;
    else c.number = number;
    if (sorted_) {
        auto& starts = sheet_.rowStart_;
        // rowStart_[r] is the first cell of row r; rows without cells start
        // where the next row does.
        if (starts.size() <= row) starts.resize(size_t(row) + 1, cells.size());
        lastRow_ = row;
    } else {
        rowOf_.push_back(row);
    }
    cells.push_back(c);
}

void Sheet::Builder::unsort() {
    // Give every cell stored so far its row, from the row starts.
    auto& starts = sheet_.rowStart_;
    rowOf_.reserve(sheet_.cells_.size() + 1);
    for (uint32_t r = 0; r < starts.size(); ++r) {
        // The last row has no following start yet, so it ends with the cells.
        uint64_t end = r + 1 < starts.size() ? starts[r + 1] : sheet_.cells_.size();
        for (uint64_t i = starts[r]; i < end; ++i) rowOf_.push_back(r);
    }
    starts.clear();
    sorted_ = false;
}

void Sheet::Builder::addMerged(MergedRange range) {
    if (range.endRow <= range.firstRow || range.endCol <= range.firstCol) return;
    range.endRow = std::min(range.endRow, kMaxRows);
    range.endCol = std::min(range.endCol, kMaxCols);
    // Checked again after clipping: a range that begins beyond the limits has become empty or
    // reversed.
    if (range.firstRow >= range.endRow || range.firstCol >= range.endCol) return;
    sheet_.merged_.push_back(range);
}

void Sheet::Builder::shiftTexts(uint32_t from, uint32_t by) {
    if (by == 0) return;
    // With from 10 and by 5, index 12 becomes 17 and index 9 stays.
    for (StoredCell& c : sheet_.cells_)
        if ((c.kind == CellKind::Text || c.kind == CellKind::Error) && c.str >= from) c.str += by;
}

void Sheet::Builder::append(Builder& later, uint32_t from, uint32_t by) {
    Sheet& scratch = later.sheet_;
    const auto& cells = scratch.cells_;
    auto addOne = [&](uint32_t row, StoredCell c) {
        const bool text = c.kind == CellKind::Text || c.kind == CellKind::Error;
        if (text && c.str >= from) c.str += by;
        add(row, c.col, c.kind, text ? 0 : c.number, text ? c.str : 0);
    };
    const auto& laterStarts = scratch.rowStart_;
    // A next start of 0 means that no cell came before that row, so the current row is empty and
    // can be passed over.
    uint32_t laterFirst = 0;  // the first row with a cell, when later's cells are in order
    while (laterFirst + 1 < laterStarts.size() && laterStarts[laterFirst + 1] == 0) ++laterFirst;
    // The first later row must be strictly greater than lastRow_; within a shared row the columns
    // would have to be compared, which add() does.
    if (sorted_ && later.sorted_ && !cells.empty() && (sheet_.cells_.empty() || laterFirst > lastRow_)) {
        // All of them after the cells here: taken over row starts and all,
        // as add would have built them one by one.
        auto& starts = sheet_.rowStart_;
        const uint64_t base = sheet_.cells_.size();
        // Starts {0, 3} with 5 cells, followed by later starts {0, 0, 0, 2}, give {0, 3, 5, 7}.
        // Rows between the two blocks get the base itself and stay empty.
        for (size_t r = starts.size(); r < laterStarts.size(); ++r) starts.push_back(base + laterStarts[r]);
        sheet_.cells_.reserve(base + cells.size());
        for (StoredCell c : cells) {
            if ((c.kind == CellKind::Text || c.kind == CellKind::Error) && c.str >= from) c.str += by;
            sheet_.cells_.push_back(c);
        }
        // Keeps the order check in add() right for cells that follow.
        lastRow_ = uint32_t(laterStarts.size() - 1);
    } else if (later.sorted_) {
        const auto& starts = laterStarts;
        for (uint32_t r = 0; r < starts.size(); ++r) {
            const uint64_t end = r + 1 < starts.size() ? starts[r + 1] : cells.size();
            for (uint64_t i = starts[r]; i < end; ++i) addOne(r, cells[i]);
        }
    } else {
        // Goes in order of arrival, not by row, so that the last cell added at a place still wins.
        for (size_t i = 0; i < cells.size(); ++i) addOne(later.rowOf_[i], cells[i]);
    }
    // These ranges were already checked and clipped when the later builder took them.
    for (const auto& m : scratch.merged_) sheet_.merged_.push_back(m);
    later.clear();
    // clear() keeps the vectors' capacity; swapping with empty ones gives the memory back.
    std::vector<StoredCell>().swap(scratch.cells_);
    std::vector<uint64_t>().swap(scratch.rowStart_);
    std::vector<uint32_t>().swap(later.rowOf_);
}

void Sheet::Builder::clear() {
    sheet_.cells_.clear();
    sheet_.rowStart_.clear();
    sheet_.merged_.clear();
    rowOf_.clear();
    sorted_ = true;
    lastRow_ = 0;
}

void Sheet::Builder::finish() {
    auto& cells = sheet_.cells_;
    auto& starts = sheet_.rowStart_;
    if (!sorted_) {
        // Stable order by place; among cells at one place the last added wins.
        std::vector<uint32_t> order(cells.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (rowOf_[a] != rowOf_[b]) return rowOf_[a] < rowOf_[b];
            return cells[a].col < cells[b].col;
        });
        std::vector<StoredCell> sortedCells;
        std::vector<uint32_t> sortedRows;
        sortedCells.reserve(cells.size());
        sortedRows.reserve(cells.size());
        for (uint32_t i : order) {
            if (!sortedCells.empty() && sortedRows.back() == rowOf_[i] &&
                sortedCells.back().col == cells[i].col) {
                // The stable sort keeps arrival order among equals, so overwriting leaves the
                // newest: 1 and then 7 at one place ends as 7.
                sortedCells.back() = cells[i];
                continue;
            }
            sortedCells.push_back(cells[i]);
            sortedRows.push_back(rowOf_[i]);
        }
        cells.swap(sortedCells);
        starts.clear();
        // Rebuilds the row starts by the same rule as add(), now that the cells are in order.
        for (size_t i = 0; i < cells.size(); ++i)
            if (starts.size() <= sortedRows[i]) starts.resize(size_t(sortedRows[i]) + 1, i);
        std::vector<uint32_t>().swap(rowOf_);
    }
    // With this extra entry, starts[r + 1] is valid for the last row as well; an empty sheet has
    // just {0}.
    starts.push_back(cells.size());  // the end of the last row
    if (cells.size() < cells.capacity() / 2) cells.shrink_to_fit();

    uint32_t rows = 0, cols = 0;
    for (uint32_t r = 0; r + 1 < starts.size(); ++r) {
        for (uint64_t i = starts[r]; i < starts[r + 1]; ++i) {
            // Blank cells do not raise the counts, yet those in a counted row stay in cells_, even
            // beyond cols_.
            if (cells[i].kind == CellKind::Blank) continue;
            rows = r + 1;
            cols = std::max(cols, cells[i].col + 1);
        }
    }
    for (const auto& m : sheet_.merged_) {
        rows = std::max(rows, m.endRow);
        cols = std::max(cols, m.endCol);
    }
    sheet_.rows_ = rows;
    sheet_.cols_ = cols;
    // Rows past the counts hold formatting-only cells alone.
    if (starts.size() > size_t(rows) + 1) {
        auto& tail = sheet_.blankTail_;
        tail.reserve(cells.size() - starts[rows]);
        // Copies the places before the cells are cut off below. With rows 2 and starts {0, 1, 3,
        // 3, 4}, the cell in row 3 moves to the tail, 3 cells remain and the starts become {0, 1,
        // 3}.
        for (uint32_t r = rows; r + 1 < starts.size(); ++r)
            for (uint64_t i = starts[r]; i < starts[r + 1]; ++i) tail.emplace_back(r, cells[i].col);
        cells.resize(starts[rows]);
        // The entry kept at starts[rows] equals the new cell count and serves as the end of the
        // last row.
        starts.resize(size_t(rows) + 1);
        starts.shrink_to_fit();
        if (cells.size() < cells.capacity() / 2) cells.shrink_to_fit();
    }
    // Few rows with cells among many: index those rows alone, so that a value
    // far down costs its own few bytes and not eight for every row above it.
    if (starts.size() > 4 * cells.size() + 4096) {
        // A single value in row 99999 makes 100001 starts, more than 4 * 1 + 4096, and is reduced
        // to rowIds_ {99999} and starts {0, 1}.
        std::vector<uint64_t> kept;
        auto& ids = sheet_.rowIds_;
        for (uint32_t r = 0; r + 1 < starts.size(); ++r)
            if (starts[r] < starts[r + 1]) {
                ids.push_back(r);
                kept.push_back(starts[r]);
            }
        // The sparse index needs its closing entry too, since both lookup and iteration read the
        // start after the current one.
        kept.push_back(cells.size());
        starts.swap(kept);
        sheet_.sparseRows_ = true;
    }
}

const Sheet& Workbook::sheet(size_t index) const {
    if (index >= sheets_.size()) throw std::out_of_range("no sheet at that position");
    readIfWaiting(index);
    return *sheets_[index];
}

void Workbook::readLater(size_t index, SheetReader read) {
    std::lock_guard lock(waitingMutex_);
    // Positions filled in by the resize hold empty functions, which mean that nothing is waiting.
    if (waiting_.size() <= index) waiting_.resize(index + 1);
    waiting_[index] = std::move(read);
}

void Workbook::readIfWaiting(size_t index) const {
    // Held during the whole read, so a second thread asking for a sheet waits and then finds it
    // filled. The mutex is not recursive: a reader must not call sheet() or readLater() on this
    // workbook.
    std::lock_guard lock(waitingMutex_);
    if (index >= waiting_.size() || !waiting_[index]) return;
    Sheet& sheet = *sheets_[index];
    // A read that fails leaves the sheet waiting (and empty): asked again,
    // it fails again with its own message.
    try {
        waiting_[index](sheet, sheet.own_, sheet.ownFrom_);
    } catch (...) {
        // Throws away whatever the reader had filled in, keeping the identity of the sheet.
        // Assigning into the same object leaves references to it valid.
        Sheet fresh;
        fresh.book_ = sheet.book_;
        fresh.name_ = std::move(sheet.name_);
        fresh.hidden_ = sheet.hidden_;
        sheet = std::move(fresh);
        throw;
    }
    // Reached after a successful read; it also destroys the reader and what it captured.
    waiting_[index] = nullptr;
}

const Sheet& Workbook::sheetByName(std::string_view name) const {
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i]->name() == name) return sheet(i);
    throw FormatError("没有名为“" + std::string(name) + "”的工作表");
}

std::vector<std::string> Workbook::sheetNames() const {
    std::vector<std::string> names;
    names.reserve(sheets_.size());
    for (const auto& s : sheets_) names.push_back(s->name());
    return names;
}

Sheet& Workbook::addSheet(std::string name, bool hidden) {
    auto sheet = std::make_unique<Sheet>();
    sheet->book_ = this;
    sheet->name_ = std::move(name);
    sheet->hidden_ = hidden;
    // Sheets are held by pointer, so the reference returned stays valid when more are added.
    sheets_.push_back(std::move(sheet));
    return *sheets_.back();
}

std::unique_ptr<Workbook> Workbook::openMemory(const void* data, size_t size) {
    auto book = std::make_unique<Workbook>();
    const auto* p = static_cast<const unsigned char*>(data);
    static const unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // An .xlsx file is a ZIP archive, which begins with "PK". The size is tested before any byte
    // is read.
    if (size >= 4 && p[0] == 'P' && p[1] == 'K') {
        loadXlsx(*book, data, size);
    } else if ((size >= 8 && std::memcmp(p, kOle2, 8) == 0) ||
               (size >= 4 && p[0] == 0x09 && (p[1] == 0x00 || p[1] == 0x02 || p[1] == 0x04 ||
                                               p[1] == 0x08))) {
        // A compound file, or a bare BIFF stream as the oldest Excel versions wrote.
        loadXls(*book, data, size);
    } else {
        throw FormatError(foreignContentCause(data, size, Expected::Workbook));
    }
    return book;
}

std::unique_ptr<Workbook> Workbook::open(const std::string& path, SheetLoading loading) {
    MappedFile file(path);
    const auto* p = static_cast<const unsigned char*>(file.data());
    if (loading == SheetLoading::WhenNeeded && file.size() >= 4 && p[0] == 'P' && p[1] == 'K') {
        auto book = std::make_unique<Workbook>();
        loadXlsx(*book, file.data(), file.size(), [&] {
            // The mapped file is closed when this function returns, so readers that run later need
            // bytes of their own; the shared pointer lets several hold one copy.
            return std::make_shared<const std::string>(reinterpret_cast<const char*>(file.data()),
                                                       file.size());
        });
        return book;
    }
    return openMemory(file.data(), file.size());
}

}  // namespace tv::formats
