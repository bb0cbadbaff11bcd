// 数据简化汇总: condenses table 1's chosen sheet into a new sheet with one row
// per pair of values of two summary fields, the chosen fields' values of the
// pair's rows joined with "、" and the number of those rows.
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx/editor/workbook_editor.h"
#include "sources/slots.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

const char* const kHeaderFill = "6699CC";

// The value texts of the rows read, F per record, in one block of bytes.
class Records {
  public:
    explicit Records(size_t fields) : fields_(fields) { ends_.push_back(0); }
    void add(const std::string& text) {
        texts_ += text;
        ends_.push_back(texts_.size());
    }
    size_t size() const { return (ends_.size() - 1) / fields_; }
    // Field k (0-based) of record i.
    std::string_view text(size_t i, size_t k) const {
        const size_t at = i * fields_ + k;
        return std::string_view(texts_).substr(ends_[at], ends_[at + 1] - ends_[at]);
    }

  private:
    size_t fields_;
    std::string texts_;
    std::vector<size_t> ends_;
};

// One row of the summary sheet while its records come in.
struct Group {
    std::vector<std::string> texts;
    double count = 0;
};

void writeGroup(xlsx::Worksheet& ws, uint32_t row, const Group& g) {
    for (size_t k = 0; k < g.texts.size(); ++k)
        ws.setText(row, static_cast<uint32_t>(k + 1), g.texts[k]);
    ws.setNumber(row, static_cast<uint32_t>(g.texts.size() + 1), g.count);
}

}  // namespace

void PyWinDesign::summaryField() {
    ToolFrame frame(*this);
    WindowPort& win = frame.window;
    if (!win.placement("Combobox1_1")) {
        hideorDisplayCombobox1(true);
        return;
    }
    if (!frame.precondition(5, 1)) return;
    const int first = win.comboCurrent("Combobox1_1");
    const int second = win.comboCurrent("Combobox1_2");
    if (first < 0 || second <= 0) {
        win.showError("Error", "请从下拉列表中选择第一、第二排序字段！");
        return;
    }
    if (!frame.chosenSheet()) return;

    // The column list: both summary fields, then the selected fields.
    std::vector<uint32_t> columns{static_cast<uint32_t>(first + 1), static_cast<uint32_t>(second)};
    for (int line : win.listSelection("Listbox_display1"))
        columns.push_back(static_cast<uint32_t>(line + 1));
    const size_t F = columns.size();
    frame.status("连接工作表...");
    win.showInfo("提醒", "此操作一般耗时较长，请耐心等待，且不要关闭程序！");

    if (!frame.loadSheet()) return;
    frame.abortCheck();
    xlsx::Worksheet& source = frame.chosen();
    frame.tabResetAndActive(source);

    // The header record, then one record per data row in sheet order.
    const SlotSnapshot slot = snapshot(1);
    const uint32_t fieldRow = static_cast<uint32_t>(std::max(slot.int_RowOfsheetField, 1));
    const uint32_t lastRow = static_cast<uint32_t>(std::max(slot.int_maxRow_byreader, 0));
    Records records(F);
    for (uint32_t c : columns) records.add(source.valueText(fieldRow, c));
    for (uint32_t r = fieldRow + 1; r <= lastRow; ++r)
        for (uint32_t c : columns) records.add(source.valueText(r, c));

    // Sorted by the two summary texts, code point by code point (UTF-8 bytes
    // compare in that order); rows of one pair keep their sheet order.
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin() + 1, order.end(), [&](size_t a, size_t b) {
        const int c = records.text(a, 0).compare(records.text(b, 0));
        return c != 0 ? c < 0 : records.text(a, 1) < records.text(b, 1);
    });

    std::vector<std::string> header{"序号"};
    for (size_t k = 0; k < F; ++k) header.emplace_back(records.text(0, k));
    frame.status("已选字段：" + sheetListText(header));

    xlsx::Worksheet& summary =
        frame.book().createSheet(freeTitle(frame.book(), resultTitle("简化汇总后的-", source.title())));
    frame.book().setActiveSheet(summary);
    const xlsx::Fill fill = xlsx::Fill::solid(kHeaderFill);
    for (uint32_t k = 1; k <= F; ++k) {
        summary.setFill(1, k, fill);
        summary.setColumnWidth(k, 20);
    }

    // Records whose two summary texts equal those of the record before them
    // join its row; every other record starts a row.
    const size_t R = order.size();
    const std::string all = std::to_string(R - 1);
    Group group;
    uint32_t groups = 0;
    for (size_t i = 0; i < R; ++i) {
        frame.progress("当前|所有: " + std::to_string(i) + "|" + all);
        frame.abortCheck();
        const size_t rec = order[i];
        if (i > 0 && records.text(rec, 0) == records.text(order[i - 1], 0) &&
            records.text(rec, 1) == records.text(order[i - 1], 1)) {
            for (size_t k = 2; k < F; ++k) {
                group.texts[k] += "、";
                group.texts[k] += records.text(rec, k);
            }
            group.count += 1;
            continue;
        }
        if (groups > 0) writeGroup(summary, groups, group);
        group.texts.assign(F, std::string());
        for (size_t k = 0; k < F; ++k) group.texts[k] = records.text(rec, k);
        group.count = 1;
        ++groups;
    }
    writeGroup(summary, groups, group);
    summary.setFill(1, static_cast<uint32_t>(F + 1), fill);
    summary.setText(1, static_cast<uint32_t>(F + 1), "数量");

    if (!frame.finalSave()) return;
    win.showInfo("提示", "简化汇总完成！第一排序字段共有：" + std::to_string(groups - 1) +
                             "行。\n行高、列宽未设置，请自行调整以达最效打印效果！");
    frame.openAtOnce();
}

}  // namespace tv
