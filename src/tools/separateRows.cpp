// 一行拆多行: every data row whose cell in the chosen field holds several
// items joined by a separator becomes as many rows, one item each, the other
// columns repeated; the rows of one split share a fill colour and each item
// cell carries a comment. The work is done on a copy of the sheet.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/busy_notice.h"
#include "app/input_dialog.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

const char* const kSeparatorLabel = "请输入分隔字符串:";
const char* const kOddFill = "ffff33";
const char* const kEvenFill = "0099ff";
const char* const kComment = "这是拆行后的数据,前后相同填充色的单元格来自同一行数据。";
const char* const kCommentAuthor = "corvalen";

std::string separatorPrompt() {
    const std::string blanks(26, ' ');
    return "请选择分隔的字符串（字符串长度不限），常见的有：\n"
           "、" + blanks + "\n"
           "-" + blanks + "\n"
           "_" + blanks + "\n"
           "，" + blanks + "\n"
           ";" + blanks + "\n"
           "空格---------------请用 代替" + blanks + "\n"
           "手工换行符---------请用sg代替";
}

// The separator typed, "sg" standing for a line break inside a cell; nothing
// when the dialog was cancelled (after the user-cancelled message) or the
// field left empty.
std::optional<std::string> askSeparator(ToolFrame& frame) {
    std::optional<InputFields> typed =
        InputDialog(frame.window, separatorPrompt(), {{kSeparatorLabel, {"、"}}}).builder(20).show();
    if (!typed) {
        frame.userCancelled();
        return std::nullopt;
    }
    const std::string separator = typed->at(kSeparatorLabel).text;
    if (separator.empty()) return std::nullopt;
    return separator == "sg" ? "\n" : separator;
}

// The text cut at every occurrence of the separator; empty pieces count.
std::vector<std::string> splitAt(const std::string& text, const std::string& separator) {
    std::vector<std::string> items;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        items.push_back(text.substr(from, at - from));
    items.push_back(text.substr(from));
    return items;
}

// A row of the sheet as it was read and the items its cell was cut into.
struct Split {
    uint32_t row;
    std::vector<std::string> items;
};

// The walk over the data rows: which rows split, and into what. Rows are
// counted as the sheet will number them once the new rows stand below each
// split row, so the status texts count the rows inserted so far too.
std::vector<Split> walkRows(ToolFrame& frame, xlsx::Worksheet& ws, uint32_t fieldRow,
                            uint32_t column, int rowCount, const std::string& separator) {
    std::vector<Split> splits;
    const std::string total = std::to_string(rowCount - 1);
    const bool date1904 = frame.book().date1904();
    uint64_t i = 0, bound = rowCount > 0 ? uint64_t(rowCount) : 0, inserted = 0;
    for (;;) {
        frame.progress("正在拆行......当前|总行数 " + std::to_string(i) + "|" + total);
        ++i;
        frame.abortCheck();
        if (i >= bound) break;
        const uint64_t row = i + fieldRow - inserted;  // as the sheet was read
        if (row > formats::kMaxRows) continue;
        const xlsx::Value v = ws.value(static_cast<uint32_t>(row), column);
        if (v.kind == xlsx::Value::Kind::Empty) continue;
        std::vector<std::string> items = splitAt(xlsx::valueText(v, date1904), separator);
        if (items.size() < 2) continue;
        const uint64_t added = items.size() - 1;
        bound += added;
        inserted += added;
        i += added;
        splits.push_back({static_cast<uint32_t>(row), std::move(items)});
    }
    return splits;
}

// An item as the cell holds it: a text, or a formula where it begins with "=".
void writeItem(xlsx::Worksheet& ws, uint32_t row, uint32_t col, const std::string& item) {
    if (item.size() > 1 && item[0] == '=')
        ws.setFormula(row, col, item.substr(1));
    else
        ws.setText(row, col, item);
}

// The new rows below every split row, all inserted at once, then filled: the
// other columns repeat the row's values and styles, every cell of a group
// takes the group's fill and the number format "General" (a date or time
// format stays, so that the repeated dates still read as dates), and each
// item cell its item and the comment.
void writeSplits(ToolFrame& frame, xlsx::Worksheet& ws, const std::vector<Split>& splits,
                 uint32_t column, uint32_t columns) {
    std::vector<xlsx::RowRun> places;
    places.reserve(splits.size());
    for (const Split& s : splits)
        places.push_back({s.row + 1, static_cast<uint32_t>(s.items.size() - 1)});
    ws.insertRowSet(std::move(places));

    const xlsx::Fill fills[2] = {xlsx::Fill::solid(kOddFill), xlsx::Fill::solid(kEvenFill)};
    // (style of the row's cell, odd group) -> the style its group takes.
    std::map<std::pair<uint32_t, bool>, uint32_t> groupStyles;
    uint64_t shift = 0;
    for (size_t g = 0; g < splits.size(); ++g) {
        const Split& split = splits[g];
        const uint32_t first = static_cast<uint32_t>(split.row + shift);
        const uint32_t k = static_cast<uint32_t>(split.items.size());
        const bool odd = g % 2 == 0;  // the first group is number 1
        for (uint32_t n = 1; n <= columns; ++n) {
            const xlsx::Value v = ws.value(first, n);
            const auto key = std::make_pair(ws.styleIndex(first, n), odd);
            auto it = groupStyles.find(key);
            if (it == groupStyles.end()) {
                ws.setFill(first, n, fills[odd ? 0 : 1]);
                if (!frame.book().styles().isDate(ws.styleIndex(first, n)))
                    ws.setNumberFormat(first, n, "General");
                it = groupStyles.emplace(key, ws.styleIndex(first, n)).first;
            }
            for (uint32_t m = 0; m < k; ++m) {
                if (m > 0 && v.kind != xlsx::Value::Kind::Empty) ws.setValue(first + m, n, v);
                ws.setStyleIndex(first + m, n, it->second);
            }
        }
        for (uint32_t m = 0; m < k; ++m) {
            writeItem(ws, first + m, column, split.items[m]);
            ws.setComment(first + m, column, kComment, kCommentAuthor);
        }
        shift += k - 1;
        frame.abortCheck();
    }
}

}  // namespace

void PyWinDesign::separateRows() {
    ToolFrame frame(*this);
    frame.dropDownsStep();
    if (!frame.precondition(1, 1)) return;
    const std::optional<std::string> separator = askSeparator(frame);
    if (!separator) return;
    if (!frame.chosenSheet()) return;
    const uint32_t column = static_cast<uint32_t>(frame.window.listSelection("Listbox_display1").front()) + 1;
    const SlotSnapshot slot = snapshot(1);

    newWindows notice(frame.window);
    std::optional<newWindows::Showing> busy(std::in_place, notice);
    frame.window.showInfo("提醒",
                          "拆行一般耗时较长，请耐心等待，且不要关闭程序！\n"
                          "请注意：目前单元格内容为日期格式时，处理有问题，请手工处理。");
    if (!frame.loadSheet()) return;
    frame.abortCheck();
    xlsx::Worksheet& copy = frame.book().copySheet(frame.chosen());
    copy.setTitle(freeTitle(frame.book(), resultTitle("拆行后的-", frame.chosen().title())));
    frame.tabResetAndActive(copy);

    const std::vector<Split> splits =
        walkRows(frame, copy, static_cast<uint32_t>(slot.int_RowOfsheetField), column,
                 slot.int_maxRow_byreader, *separator);
    // Rows pushed past the bottom of the grid would be lost: refused.
    uint64_t added = 0;
    for (const Split& s : splits) added += s.items.size() - 1;
    if (added > 0 && copy.maxRow() + added > formats::kMaxRows) {
        frame.window.showError("错误", "拆行后工作表将超过Excel的最大行数" + std::to_string(formats::kMaxRows) +
                                           "行，程序将中止！");
        return;
    }
    writeSplits(frame, copy, splits, column, static_cast<uint32_t>(slot.int_maxColumn_byreader));

    if (!frame.finalSave()) return;
    busy.reset();
    frame.window.showInfo("提示", "操作完成，请查看效果！");
    frame.openAtOnce();
}

}  // namespace tv
