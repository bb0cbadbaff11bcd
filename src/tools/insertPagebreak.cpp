// 插入分页符: cuts the data rows of table 1's chosen sheet into blocks of rows
// that share the chosen field's value and sets manual page breaks so that
// every block starts on a new page and no page holds more than the user's
// number of rows; the first row may become the print title row.
#include <string>
#include <utility>
#include <vector>

#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

// The spreadsheet program keeps at most this many manual row breaks on a
// sheet; a file with more is reported as damaged when it is opened.
constexpr size_t kMaxRowBreaks = 1023;

// First and last sheet row of a block, inclusive.
using Block = std::pair<uint32_t, uint32_t>;

// Blocks of neighbouring data rows with the same stored value in the column;
// the row after R counts as empty, so trailing empty cells form no block.
std::vector<Block> blocksOf(ToolFrame& frame, xlsx::Worksheet& ws, uint32_t F, uint32_t R,
                            uint32_t col) {
    std::vector<Block> blocks;
    uint32_t start = F + 1;
    xlsx::Value here = ws.value(F + 1, col);
    for (uint32_t i = F + 1; i <= R; ++i) {
        frame.abortCheck();
        xlsx::Value next = i == R ? xlsx::Value{} : ws.value(i + 1, col);
        if (!(next == here)) {
            blocks.emplace_back(start, i);
            start = i + 1;
        }
        here = std::move(next);
    }
    return blocks;
}

// Breaks of one block: after every P rows of it, and after its last row.
size_t breakCount(const Block& b, long long P) {
    const long long n = static_cast<long long>(b.second) - b.first + 1;
    return static_cast<size_t>((n + P - 1) / P);
}

}  // namespace

void PyWinDesign::insertPagebreak() {
    ToolFrame frame(*this);
    frame.dropDownsStep();
    if (!frame.precondition(1, 1)) return;
    if (!frame.chosenSheet()) return;
    const SlotSnapshot slot = snapshot(1);
    const uint32_t chosen = static_cast<uint32_t>(frame.window.listSelection("Listbox_display1")[0]) + 1;
    const uint32_t F = static_cast<uint32_t>(slot.int_RowOfsheetField);
    const uint32_t R = static_cast<uint32_t>(slot.int_maxRow_byreader);

    if (!frame.window.askYesNo("提示", "请确保工作表已按所选字段排好序，否则分页会出错!\n\n继续进行吗？(Y/N)"))
        return;
    if (!frame.loadSheet()) return;
    frame.abortCheck();
    xlsx::Worksheet& ws = frame.sheet();
    frame.tabResetAndActive(ws);
    // At least one row a page, at most a sheet's rows.
    const std::optional<long long> P = frame.window.askInteger(
        "请输入",
        "请输入每页打印行数（注意：不含标题行）。\n注意：该数值应<=每页最多可以打印的行数。否则，Excel会添加自动分页符并影响打印效果。",
        30, 1, formats::kMaxRows);
    if (!P) return;

    ws.clearRowBreaks();
    ws.clearColumnBreaks();
    if (!ws.printTitleRows() &&
        frame.ask("程序检测到该工作表没有设置打印顶端标题行，是否要将首行设置为打印顶端标题行？（Y/N）"))
        ws.setPrintTitleRows(1, 1);

    const std::vector<Block> blocks = blocksOf(frame, ws, F, R, chosen);
    size_t total = 0;
    for (const Block& b : blocks) total += breakCount(b, *P);
    if (total > kMaxRowBreaks) {
        frame.window.showError(
            "错误", "按所选字段和每页打印行数需要插入" + std::to_string(total) +
                        "个分页符，超过了Excel每个工作表最多" + std::to_string(kMaxRowBreaks) +
                        "个分页符的限制，程序将中止！\n请调大每页打印行数，或将工作表拆分后再插入分页符。");
        return;
    }

    std::vector<uint32_t> breaks;
    breaks.reserve(total);
    const std::string of = "|" + std::to_string(blocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) {
        frame.progress("正在插入分页符...当前|总 " + std::to_string(k) + of);
        const auto [s, e] = blocks[k];
        const size_t b = breakCount(blocks[k], *P);
        for (size_t j = 1; j <= b; ++j) {
            frame.abortCheck();
            breaks.push_back(j < b ? static_cast<uint32_t>(s + j * *P - 1) : e);
        }
    }
    ws.addRowBreaks(std::move(breaks));
    ws.setViewKind("pageBreakPreview");

    if (!frame.finalSave()) return;
    frame.window.showInfo("提示",
                          "操作完成，请查看插入分页符后的效果！\n如果Excel中出现自动分页符，您可以手动调高每页最多可打印行数（例如：调低每行行高或缩小上下页边距等）！");
    frame.openAtOnce();
}

}  // namespace tv
