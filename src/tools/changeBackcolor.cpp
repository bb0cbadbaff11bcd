// 间隔填充色: gives the data rows of table 1's chosen sheet a fill colour of
// the user's choice, every other row or in blocks of rows that share the
// chosen field's value, across all columns or in the chosen column only.
#include <string>
#include <unordered_map>

#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

// Gives cells a solid fill and keeps the rest of each cell's format. A cell
// format recoloured once is reused for every cell that has it.
class Painter {
  public:
    Painter(xlsx::Worksheet& ws, const std::string& rgb) : ws_(ws), fill_(xlsx::Fill::solid(rgb)) {}

    void paint(uint32_t row, uint32_t col) {
        const uint32_t before = ws_.styleIndex(row, col);
        const auto done = recoloured_.find(before);
        if (done != recoloured_.end()) {
            ws_.setStyleIndex(row, col, done->second);
            return;
        }
        ws_.setFill(row, col, fill_);
        recoloured_.emplace(before, ws_.styleIndex(row, col));
    }
    // Columns 1 to C, or the chosen column only.
    void paintRow(uint32_t row, bool allColumns, uint32_t lastColumn, uint32_t chosen) {
        if (!allColumns) return paint(row, chosen);
        for (uint32_t col = 1; col <= lastColumn; ++col) paint(row, col);
    }

  private:
    xlsx::Worksheet& ws_;
    xlsx::Fill fill_;
    std::unordered_map<uint32_t, uint32_t> recoloured_;
};

const char* const kEveryOther = "正在设置（每隔一行变填充色）,请稍候...";
const char* const kByValue = "正在设置（隔不定行变填充色）,请稍候...";

}  // namespace

void PyWinDesign::changeBackcolor() {
    ToolFrame frame(*this);
    frame.dropDownsStep();
    if (!frame.precondition(1, 1)) return;
    if (!frame.chosenSheet()) return;
    const SlotSnapshot slot = snapshot(1);
    const uint32_t chosen = frame.firstChosenColumn();
    const uint32_t F = static_cast<uint32_t>(slot.int_RowOfsheetField);
    const uint32_t R = static_cast<uint32_t>(slot.int_maxRow_byreader);
    const uint32_t C = static_cast<uint32_t>(slot.int_maxColumn_byreader);

    const Answer mode = frame.window.askYesNoCancel(
        "请选择",
        "请选择间隔填充色的模式:\n1.每隔一行变填充色\n2.根据指定字段数据隔不定行变填充色\n"
        "是否按第1种模式继续进行？（Y/N）");
    if (mode == Answer::Cancel) return frame.closingStatus("操作取消");
    const bool everyOther = mode == Answer::Yes;
    const Answer scope = frame.window.askYesNoCancel(
        "请选择", "请选择间隔填充色的应用范围:\n1.所有字段\n2.所选字段\n是否按第1种模式继续进行？（Y/N）");
    if (scope == Answer::Cancel) return frame.closingStatus("操作取消");
    const bool allColumns = scope == Answer::Yes;
    frame.window.showInfo("提示", everyOther
                                     ? "已选第一种模式：每隔一行变填充色！\n按确定后选择单元格填充的颜色。"
                                     : "已选第二种模式：隔不定行变填充色！\n按确定后选择单元格填充的颜色。");
    const std::string working = everyOther ? kEveryOther : kByValue;
    frame.status(working);

    if (!frame.loadSheet()) return;
    frame.abortCheck();
    xlsx::Worksheet& ws = frame.sheet();
    frame.tabResetAndActive(ws);
    const std::string color = frame.window.askColor("请选择填充的颜色", "#90EE90");
    if (color.empty()) return;

    Painter painter(ws, color.substr(1));
    std::string of = "/";
    of += std::to_string(R);
    if (everyOther) {
        // The rows with an even sheet row number, whatever the field row is.
        for (uint32_t i = F + 1; i <= R; ++i) {
            for (uint32_t j = 1; j <= C; ++j) {
                frame.abortCheck();
                if (i % 2 == 0 && (allColumns || j == chosen)) painter.paint(i, j);
            }
            if (i % 2 == 0) frame.progress(working + std::to_string(i) + of);
        }
    } else {
        // A new block wherever the stored value changes; the first data row
        // is compared with the field name above it.
        bool on = false;
        xlsx::Value above = ws.value(F, chosen);
        for (uint32_t i = F + 1; i <= R; ++i) {
            frame.progress(working + std::to_string(i) + of);
            frame.abortCheck();
            xlsx::Value here = ws.value(i, chosen);
            if (!(here == above)) on = !on;
            above = std::move(here);
            if (on) painter.paintRow(i, allColumns, C, chosen);
        }
    }

    if (!frame.finalSave()) return;
    frame.closingStatus("间隔填充色设置完成。");
    frame.window.showInfo("提示", "操作完成，请查看间隔填充色的效果！");
    frame.openAtOnce();
}

}  // namespace tv
