// 删除空行空列: deletes the rows and columns of table 1's chosen sheet in
// which every cell is empty.
#include <optional>
#include <string>
#include <vector>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

// Whether a cell's reader value text is the empty text: an empty cell, a
// formatted one without value, or a text of length 0.
bool emptyText(const formats::CellValue& v) {
    switch (v.kind) {
        case formats::CellKind::Empty:
        case formats::CellKind::Blank: return true;
        case formats::CellKind::Text:
        case formats::CellKind::Error: return v.text.empty();
        default: return false;
    }
}

struct BlankLines {
    std::vector<uint32_t> rows, columns;  // 1-based, ascending
};

// The blank rows and columns inside the sheet's used area as the reader sees
// it, found in one walk over its cells; nothing (after the frame's message)
// when the file cannot be read.
std::optional<BlankLines> checkBlankRoworColumn(ToolFrame& frame) {
    const formats::Sheet* sheet = frame.readerSheet();
    if (!sheet) return std::nullopt;
    const uint32_t rows = sheet->rows(), cols = sheet->cols();
    std::vector<bool> rowUsed(rows, false), colUsed(cols, false);
    sheet->forEachCell([&](uint32_t r, uint32_t c, const formats::CellValue& v) {
        if (r >= rows || c >= cols || emptyText(v)) return;
        rowUsed[r] = true;
        colUsed[c] = true;
    });
    BlankLines out;
    for (uint32_t r = 0; r < rows; ++r)
        if (!rowUsed[r]) out.rows.push_back(r + 1);
    for (uint32_t c = 0; c < cols; ++c)
        if (!colUsed[c]) out.columns.push_back(c + 1);
    return out;
}

}  // namespace

void PyWinDesign::clearBlankRowColumn() {
    ToolFrame frame(*this);
    frame.dropDownsStep();
    if (!frame.precondition(0, 0)) return;
    if (!frame.chosenSheet()) return;
    const std::optional<BlankLines> blank = checkBlankRoworColumn(frame);
    if (!blank) return;
    const std::string rows = std::to_string(blank->rows.size());
    const std::string columns = std::to_string(blank->columns.size());
    frame.status("空行:" + rows + " 空列:" + columns);
    if (blank->rows.empty() && blank->columns.empty()) {
        frame.window.showInfo("提示", "恭喜您，该工作表中没有空行与空列");
        frame.closingStatus("该工作表中没有空行与空列");
        return;
    }
    if (!frame.ask("该工作表中有" + rows + "个空行，" + columns + "个空列!\n" +
                   "是否要删除空行与空列？（Y/N）"))
        return;
    if (!frame.convertIfLegacy()) return;
    if (!frame.loadSheet()) return;
    if (!frame.backupQuestion(Backup::B, "删除空行空列后的-")) return;
    xlsx::Worksheet& ws = frame.sheet();

    // Highest number first, one check each; the rows, then the columns, then
    // leave the sheet in one pass each (deleting one at a time moves every
    // row below each time).
    for (auto r = blank->rows.rbegin(); r != blank->rows.rend(); ++r) {
        frame.progress("当前行号:" + std::to_string(*r));
        frame.abortCheck();
    }
    ws.deleteRowSet(blank->rows);
    for (auto c = blank->columns.rbegin(); c != blank->columns.rend(); ++c) {
        frame.progress("当前列号:" + std::to_string(*c));
        frame.abortCheck();
    }
    ws.deleteColumnSet(blank->columns);

    frame.status("正在存储文件......");
    if (!frame.finalSave()) return;
    frame.closingStatus("删除空行空列完成......");
    frame.openOnRequest();
    frame.reload();
}

}  // namespace tv
