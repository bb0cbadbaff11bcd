// The workbook reader: one in-memory model that the .xlsx and the .xls loaders
// both fill. Rows and columns count from 0 here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_error.h"

namespace tv::formats {

enum class CellKind : uint8_t { Empty, Text, Number, Date, Boolean, Error, Blank };

const char* cellKindName(CellKind kind);  // "empty", "text", "number", ...

struct MergedRange {
    uint32_t firstRow = 0, endRow = 0;  // end exclusive
    uint32_t firstCol = 0, endCol = 0;  // end exclusive
    bool operator==(const MergedRange&) const = default;
};

// One cell as the loaders store it (16 bytes: a large sheet holds millions).
// Text and error cells keep an index into the workbook's string pool; numbers,
// dates and booleans keep `number`.
struct StoredCell {
    uint32_t col = 0;
    CellKind kind = CellKind::Empty;
    union {
        uint32_t str;
        double number = 0;
    };
};
static_assert(sizeof(StoredCell) == 16);

// All texts of a workbook in one block of bytes, each found by its offset:
// millions of short cell texts cost their bytes and eight more each.
class StringPool {
public:
    StringPool() { ends_.push_back(0); }
    uint32_t push_back(std::string_view s) {
        bytes_.append(s);
        ends_.push_back(bytes_.size());
        return static_cast<uint32_t>(ends_.size() - 2);
    }
    std::string_view operator[](size_t i) const {
        return std::string_view(bytes_).substr(ends_[i], ends_[i + 1] - ends_[i]);
    }
    size_t size() const { return ends_.size() - 1; }
    bool empty() const { return size() == 0; }
    // Room for `count` more texts of `bytes` more bytes in all. Room never
    // written costs address space only, so a generous guess saves the copies
    // of growing millions of texts step by step.
    void reserveMore(size_t count, size_t bytes) {
        ends_.reserve(ends_.size() + count);
        bytes_.reserve(bytes_.size() + bytes);
    }
    // Drops the texts from the n-th on.
    void resize(size_t n) {
        if (n >= size()) return;
        bytes_.resize(ends_[n]);
        ends_.resize(n + 1);
    }
    // Appends all texts of `other`, which keep their order: text i of other
    // becomes text size() + i of this pool.
    void append(const StringPool& other) {
        const uint64_t base = bytes_.size();
        bytes_.append(other.bytes_);
        ends_.reserve(ends_.size() + other.size());
        for (size_t i = 1; i < other.ends_.size(); ++i) ends_.push_back(base + other.ends_[i]);
    }

private:
    std::string bytes_;
    std::vector<uint64_t> ends_;
};

// The value of one cell as callers see it. `text` points into the workbook and
// lives as long as the workbook does.
struct CellValue {
    CellKind kind = CellKind::Empty;
    double number = 0;
    std::string_view text;
};

class Workbook;

class Sheet {
public:
    const std::string& name() const { return name_; }
    bool hidden() const { return hidden_; }
    // One more than the highest row (column) index that holds a value or lies in
    // a merged range; 0 for an empty sheet. Formatting alone does not count.
    uint32_t rows() const { return rows_; }
    uint32_t cols() const { return cols_; }
    // Throws std::out_of_range outside rows() x cols().
    CellValue cell(uint32_t row, uint32_t col) const;
    CellKind kind(uint32_t row, uint32_t col) const { return cell(row, col).kind; }
    const std::vector<MergedRange>& merged() const { return merged_; }

    // Calls f(row, col, CellValue) for every stored cell (kind not Empty) in
    // row, then column order, including blank cells outside the counts.
    template <class F>
    void forEachCell(F&& f) const;

    // --- for the loaders ---
    class Builder;

private:
    friend class Workbook;
    friend class Builder;
    CellValue valueOf(const StoredCell& c) const;

    const Workbook* book_ = nullptr;
    // Texts of a sheet read after its workbook was opened: text indices from
    // ownFrom_ on are in own_, the ones below in the workbook's pool.
    std::unique_ptr<StringPool> own_;
    uint32_t ownFrom_ = UINT32_MAX;
    std::string name_;
    bool hidden_ = false;
    uint32_t rows_ = 0, cols_ = 0;
    // cells_ sorted by (row, col); rowStart_[r] .. rowStart_[r+1] are row r's.
    // When rows with cells are few among many (a value far down), the index
    // is kept for those rows alone: rowIds_[k] is the row of rowStart_[k].
    std::vector<StoredCell> cells_;
    std::vector<uint64_t> rowStart_;
    std::vector<uint32_t> rowIds_;
    bool sparseRows_ = false;
    // Formatting-only cells below the last row that counts, as (row, col):
    // kept apart so that a lone formatted cell far down costs its own few
    // bytes and no row index down to it.
    std::vector<std::pair<uint32_t, uint32_t>> blankTail_;
    std::vector<MergedRange> merged_;
};

// Fills one sheet. Cells may arrive in any order; a later cell at the same
// place replaces an earlier one.
class Sheet::Builder {
public:
    explicit Builder(Sheet& sheet) : sheet_(sheet) {}
    void add(uint32_t row, uint32_t col, CellKind kind, double number = 0, uint32_t str = 0);
    void addMerged(MergedRange range);
    // A hint: about how many cells will come. Pages never written stay free.
    void reserve(size_t cells) { sheet_.cells_.reserve(std::min<size_t>(cells, size_t(1) << 28)); }
    // Sorts, removes duplicates and computes the counts.
    void finish();
    // After finish: text and error cells whose text index is at least `from`
    // have it moved up by `by` (their texts were read into a pool of their
    // own and then appended to the workbook's).
    void shiftTexts(uint32_t from, uint32_t by);
    // Before finish: adds what `later` (the builder of a scratch sheet, not
    // finished) was given, as if it had come here in the same order, text
    // indices of at least `from` moved up by `by` as in shiftTexts. The
    // scratch sheet is left empty.
    void append(Builder& later, uint32_t from, uint32_t by);
    // Before finish: forgets every cell and merged range added so far.
    void clear();

private:
    Sheet& sheet_;
    // While cells arrive in order, rowStart_ is built as they come; the first
    // cell out of order switches to a row per cell, sorted at the end.
    std::vector<uint32_t> rowOf_;
    void unsort();
    bool sorted_ = true;
    uint32_t lastRow_ = 0;
};

class Workbook {
public:
    Workbook() = default;
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Opens .xlsx or .xls by the file's content (not its name). Throws
    // FormatError for anything it cannot read. With WhenNeeded, the large
    // sheets of an .xlsx file with several sheets are read when sheet() or
    // sheetByName() first asks for them (a copy of the file waits meanwhile),
    // and a sheet that cannot be read throws there.
    enum class SheetLoading { AllAtOnce, WhenNeeded };
    static std::unique_ptr<Workbook> open(const std::string& path,
                                          SheetLoading loading = SheetLoading::AllAtOnce);
    // Same, from bytes in memory (fuzzing, tests).
    static std::unique_ptr<Workbook> openMemory(const void* data, size_t size);

    size_t sheetCount() const { return sheets_.size(); }
    // Throws std::out_of_range; FormatError for a sheet read when needed.
    const Sheet& sheet(size_t index) const;
    const Sheet& sheetByName(std::string_view name) const;  // throws FormatError
    std::vector<std::string> sheetNames() const;
    bool date1904() const { return date1904_; }

    // --- for the loaders ---
    Sheet& addSheet(std::string name, bool hidden = false);
    uint32_t addString(std::string_view s) { return strings_.push_back(s); }
    std::string_view string(uint32_t index) const { return strings_[index]; }
    StringPool& strings() { return strings_; }
    void setDate1904(bool v) { date1904_ = v; }
    // The sheet at `index` is read by `read` when first asked for; read
    // fills the sheet and may give it texts of its own (Sheet::own_).
    using SheetReader = std::function<void(Sheet&, std::unique_ptr<StringPool>&, uint32_t&)>;
    void readLater(size_t index, SheetReader read);

private:
    void readIfWaiting(size_t index) const;
    std::vector<std::unique_ptr<Sheet>> sheets_;
    mutable std::vector<SheetReader> waiting_;  // by sheet index; empty once read
    mutable std::mutex waitingMutex_;
    StringPool strings_;
    bool date1904_ = false;
};

template <class F>
void Sheet::forEachCell(F&& f) const {
    for (uint32_t k = 0; k + 1 < rowStart_.size(); ++k) {
        const uint32_t r = sparseRows_ ? rowIds_[k] : k;
        for (uint64_t i = rowStart_[k]; i < rowStart_[k + 1]; ++i)
            f(r, cells_[i].col, valueOf(cells_[i]));
    }
    for (const auto& [r, c] : blankTail_) f(r, c, CellValue{CellKind::Blank, 0, {}});
}

// Loaders (one per format). They throw FormatError. Given `keep`, the .xlsx
// loader may leave large sheets to be read when needed, from the copy of the
// bytes that keep() makes.
void loadXlsx(Workbook& book, const void* data, size_t size,
              const std::function<std::shared_ptr<const std::string>()>& keep = nullptr);
void loadXls(Workbook& book, const void* data, size_t size);

// Highest row and column index a sheet may have (Excel's limits); loaders
// refuse cells beyond them instead of allocating for them.
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxCols = 16384;

}  // namespace tv::formats
