// What the tests of 间隔填充色, 插入分页符, 批量插入空行 and 裁剪工作表 read
// back from the workbooks they wrote.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tool_support.h"

namespace tv::test {

// Picks the preview lines of table 1 as the user clicks them.
inline void chooseFields(MemoryWindow& w, const std::vector<int>& lines) {
    w.selectListLines("Listbox_display1", lines);
}

// The cells ("B4") of a sheet with a solid fill of this colour ("FF8800").
inline std::set<std::string> filledCells(const std::string& path, const std::string& sheet,
                                         const std::string& rgb) {
    auto book = formats::xlsx::WorkbookEditor::open(path);
    formats::xlsx::Worksheet& ws = book->sheet(sheet);
    std::set<std::string> out;
    for (uint32_t r = 1; r <= ws.maxRow(); ++r)
        for (uint32_t c = 1; c <= ws.maxColumn(); ++c) {
            const formats::xlsx::Fill f = ws.fill(r, c);
            if (f.patternType == "solid" && f.fgColor.rgb == "FF" + rgb)
                out.insert(formats::xlsx::cellName(r, c));
        }
    return out;
}

// Cell names of whole rows (columns 1 to lastCol) and of single columns.
inline std::set<std::string> rowCells(const std::vector<uint32_t>& rows, uint32_t lastCol) {
    std::set<std::string> out;
    for (uint32_t r : rows)
        for (uint32_t c = 1; c <= lastCol; ++c) out.insert(formats::xlsx::cellName(r, c));
    return out;
}

// The value texts of a sheet's rows 1 to its last row, columns 1 to lastCol,
// each row joined with "|" ("None" for an empty cell).
inline std::vector<std::string> sheetTexts(const std::string& path, const std::string& sheet,
                                           uint32_t lastCol) {
    auto book = formats::xlsx::WorkbookEditor::open(path);
    formats::xlsx::Worksheet& ws = book->sheet(sheet);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= ws.maxRow(); ++r) {
        std::string line;
        for (uint32_t c = 1; c <= lastCol; ++c) line += (c > 1 ? "|" : "") + ws.valueText(r, c);
        out.push_back(line);
    }
    return out;
}

// The line of an openpyxl read-back that describes a cell's style ("" when
// the cell has none).
inline std::string styleLine(const std::string& readback, const std::string& cell) {
    const size_t at = readback.find("style " + cell + " ");
    return at == std::string::npos ? "" : readback.substr(at, readback.find('\n', at) - at);
}

}  // namespace tv::test
