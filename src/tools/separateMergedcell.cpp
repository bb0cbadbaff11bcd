// 拆分合并单元格: splits the merged ranges of table 1's chosen sheet and, on
// request, fills each split range with its top-left cell's content and style.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

// First row, last row, first column, last column; 1-based, inclusive.
using MergedCell = std::array<uint32_t, 4>;

// The merged ranges of the chosen sheet as the reader reports them, in its
// order; nothing (after the frame's message) when the file cannot be read.
std::optional<std::vector<MergedCell>> checkMergedcell(ToolFrame& frame) {
    const formats::Sheet* sheet = frame.readerSheet();
    if (!sheet) return std::nullopt;
    std::vector<MergedCell> out;
    out.reserve(sheet->merged().size());
    for (const formats::MergedRange& m : sheet->merged())
        out.push_back({m.firstRow + 1, m.endRow, m.firstCol + 1, m.endCol});
    return out;
}

// [[2, 4, 1, 1], [6, 6, 2, 3]]
std::string rangesText(const std::vector<MergedCell>& ranges) {
    std::string out = "[";
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (i) out += ", ";
        out += "[";
        for (size_t k = 0; k < 4; ++k) {
            if (k) out += ", ";
            out += std::to_string(ranges[i][k]);
        }
        out += "]";
    }
    return out + "]";
}

// Every cell of the range takes the top-left cell's value (as its value
// text, stored as text; a formula stays the same formula) and, when the
// top-left cell has a style of its own, its whole style.
void fillRange(ToolFrame& frame, xlsx::Worksheet& ws, const MergedCell& m) {
    const uint32_t r0 = m[0], c0 = m[2];
    const xlsx::Value source = ws.value(r0, c0);
    const std::string text = xlsx::valueText(source, frame.book().date1904());
    const uint32_t style = ws.styleIndex(r0, c0);
    for (uint32_t r = m[0]; r <= m[1]; ++r) {
        for (uint32_t c = m[2]; c <= m[3]; ++c) {
            if (source.kind == xlsx::Value::Kind::Formula)
                ws.setFormula(r, c, source.text);
            else if (source.kind != xlsx::Value::Kind::Empty)
                ws.setText(r, c, text);
            frame.abortCheck();
            if (style != 0) {
                frame.progress("正在复制单元格格式");
                ws.setStyleIndex(r, c, style);
            }
        }
    }
}

}  // namespace

void PyWinDesign::separateMergedcell() {
    ToolFrame frame(*this);
    frame.dropDownsStep();
    if (!frame.precondition(0, 0)) return;
    if (!frame.chosenSheet()) return;
    const std::optional<std::vector<MergedCell>> ranges = checkMergedcell(frame);
    if (!ranges) return;
    if (ranges->empty()) {
        frame.window.showInfo("提示", "恭喜您，该工作表中没有被合并的单元格。");
        frame.closingStatus("该工作表中没有被合并的单元格。");
        return;
    }
    if (!frame.ask("是否要拆分合并单元格？（Y/N）")) return;
    if (!frame.convertIfLegacy()) return;
    if (!frame.loadSheet()) return;
    if (!frame.backupQuestion(Backup::B, "拆合并单元格后的-")) return;
    xlsx::Worksheet& ws = frame.sheet();

    // One check and one (unchanging) status text per range; the ranges then
    // leave the sheet in one pass.
    const std::string listed = rangesText(*ranges);
    std::vector<xlsx::Range> split;
    split.reserve(ranges->size());
    for (const MergedCell& m : *ranges) {
        frame.abortCheck();
        split.push_back(xlsx::Range{m[0], m[2], m[1], m[3]});
        frame.progress(listed);
    }
    ws.unmergeRanges(split);
    frame.status("拆分合并单元格完成......");

    if (frame.ask("拆分合并单元格完成！是否要将被拆分的空白单元格填充相同的内容？（Y/N）"))
        for (const MergedCell& m : *ranges) fillRange(frame, ws, m);

    frame.status("正在存储文件......");
    if (!frame.finalSave()) return;
    frame.openOnRequest();
    frame.reload();
}

}  // namespace tv
