// The rows of a worksheet kept as they are written, for a copy of a sheet
// that only gains cells to the right of its own: saving copies the rows'
// markup instead of reading every cell and making its markup again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::formats::xlsx {

class SheetData;

class RawRows {
public:
    // Looks through the content of <sheetData> at [begin, end) of `xml`,
    // and takes `xml` over when it keeps the rows. Nothing when the content is more than rows of cells
    // whose references stand in ascending order (comments, processing
    // instructions, rows or cells without references, anything out of
    // place): such a sheet is read the usual way.
    static std::unique_ptr<RawRows> scan(std::string& xml, size_t begin, size_t end,
                                         const std::string& prefix);

    struct Row {
        uint64_t open = 0;       // '<' of the start tag
        uint64_t body = 0;       // just past the start tag; for "/>", its '/'
        uint64_t close = 0;      // '<' of the end tag; for "/>", its '/'
        uint64_t end = 0;        // just past the element
        uint32_t r = 0;
        uint32_t firstCol = 0;   // columns of its first and last cell; 0: none
        uint32_t lastCol = 0;
        uint32_t spansAt = 0;    // the spans attribute with the blank before it,
        uint32_t spansSize = 0;  // from open; 0: none
        bool selfClosing = false;
    };
    const std::vector<Row>& rows() const { return rows_; }

    // Extent of the kept cells: 0 when there are none.
    uint32_t minRow() const { return minRow_; }
    uint32_t maxRow() const { return maxRow_; }
    uint32_t minCol() const { return minCol_; }
    uint32_t maxCol() const { return maxCol_; }

    // The content of <sheetData>, as it was written.
    std::string_view content() const { return std::string_view(xml_).substr(begin_, end_ - begin_); }

    // Writes the kept rows rows()[first] .. rows()[last - 1] merged with the
    // rows of `added` numbered from rows()[first].r (0 when first is 0) up
    // to rows()[last].r (all when last is the end): a kept row that gains
    // cells has them written after its own and loses its spans, which no
    // longer hold. An empty range writes nothing, unless there are no kept
    // rows at all: then it writes the added rows.
    void write(std::string& out, size_t first, size_t last, const SheetData& added) const;

private:
    std::string xml_;
    size_t begin_ = 0, end_ = 0;
    std::string prefix_;
    std::vector<Row> rows_;
    uint32_t minRow_ = 0, maxRow_ = 0, minCol_ = 0, maxCol_ = 0;
};

}  // namespace tv::formats::xlsx
