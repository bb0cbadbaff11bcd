// 批量插入空行: inserts groups of blank rows into table 1's chosen sheet at a
// regular interval: a group before a start row, then one before every k-th
// following row of the sheet, down to its last row.
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/input_dialog.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

const char* const kStart = "1.从第几行开始插入空行？";
const char* const kEvery = "2.每隔几行插入空行？";
const char* const kCount = "3.每次插入几行？";

struct Spacing {
    long long start = 0, every = 0, count = 0;  // s, k, n
};

// Asks for s, k and n until all three are whole numbers above 0; nothing
// when the user cancels.
std::optional<Spacing> askSpacing(ToolFrame& frame) {
    const InputFields asked{{kStart, InputField(2)}, {kEvery, InputField(1)}, {kCount, InputField(1)}};
    for (;;) {
        const std::optional<InputFields> typed =
            InputDialog(frame.window, "请根据需要输入数值：", asked).builder(10).show();
        if (!typed) return std::nullopt;
        auto number = [&](const char* label) {
            return checkWholeNumber(typed->at(label).text, 1, LLONG_MAX).value;
        };
        const std::optional<long long> s = number(kStart), k = number(kEvery), n = number(kCount);
        if (s && k && n) return Spacing{*s, *k, *n};
        frame.window.showInfo("提示", "请输入一个合法的数值！");
    }
}

}  // namespace

void PyWinDesign::batchInsertrow() {
    ToolFrame frame(*this);
    if (!frame.precondition(0, 1)) return;
    if (!frame.chosenSheet()) return;
    const long long R = snapshot(1).int_maxRow_byreader;
    const std::optional<Spacing> asked = askSpacing(frame);
    if (!asked) return frame.userCancelled();
    const auto [s, k, n] = *asked;
    if (!frame.loadSheet()) return;
    if (!frame.backupQuestion(Backup::A, "插入空行后的-")) return;
    frame.abortCheck();
    xlsx::Worksheet& ws = frame.sheet();

    // In the sheet's numbering before the walk, the groups go before rows
    // s, s + k, s + 2k, ... as long as that row lies within the R rows.
    std::vector<long long> before;
    for (long long row = s; row <= R; row += k) before.push_back(row);

    // Rows pushed past the bottom of the grid would be lost: refused.
    const long long last = ws.maxRow();
    long long moving = 0;  // groups above the last row in use
    for (long long row : before) moving += row <= last ? 1 : 0;
    const long long limit = formats::kMaxRows;
    if (moving > 0 && (n > limit || last + moving * n > limit)) {
        frame.window.showError("错误", "插入空行后工作表将超过Excel的最大行数" +
                                           std::to_string(limit) + "行，程序将中止！");
        return;
    }

    // The walk of one row at a time becomes one insertion of all the groups,
    // planned with an abort check per group. (Groups below the rows in use
    // move nothing: more rows than the grid holds make no difference there.)
    const uint32_t each = static_cast<uint32_t>(std::min(n, limit));
    std::vector<xlsx::RowRun> groups;
    groups.reserve(before.size());
    for (long long row : before) {
        frame.abortCheck();
        groups.push_back({static_cast<uint32_t>(row), each});
    }
    ws.insertRowSet(std::move(groups));

    frame.status("正在存储文件......");
    if (!frame.finalSave()) return;
    // Table 1's counts would still describe the rows before the insertion.
    frame.reloadKeepingChoices();
    frame.closingStatus("插入空行完成......");
    frame.openOnRequest();
}

}  // namespace tv
