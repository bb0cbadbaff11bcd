// 裁剪工作表: a copy of table 1's chosen sheet holding only the fields whose
// names the user types, in the order typed; a name the sheet lacks gets a
// column with its header alone, filled blue-grey.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/input_dialog.h"
#include "formats/utf8.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "tools/tool_frame.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

// Each name that occurs more than once, once, followed by a blank.
std::string duplicatedNames(const std::vector<std::string>& names) {
    std::map<std::string, int> seen;
    std::string out;
    for (const std::string& n : names)
        if (++seen[n] == 2) out += n + " ";
    return out;
}

// The typed text cut at every run of white space.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char32_t c : formats::toCodePoints(text)) {
        if (!formats::isSpace(c)) {
            formats::appendUtf8(word, c);
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// The last row in which a cell holds a value; 0 for a sheet without values.
uint32_t get_max_row(xlsx::Worksheet& ws) {
    const std::vector<xlsx::RowRec>& rows = ws.data().rows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        for (const xlsx::CellRec& c : row->cells)
            if (c.type() != xlsx::CellType::Blank) return row->r;
    return 0;
}

}  // namespace

void PyWinDesign::cutSheet() {
    ToolFrame frame(*this);
    if (!frame.precondition(0, 1)) return;
    if (!frame.chosenSheet()) return;
    const SlotSnapshot slot = snapshot(1);
    const std::vector<std::string>& fields = slot.li_allFieldName;
    const uint32_t F = static_cast<uint32_t>(slot.int_RowOfsheetField);
    if (const std::string twice = duplicatedNames(fields); !twice.empty()) {
        frame.window.showError("错误", "表1字段名称中有重复值，请修改后重试！程序将中止！\n重复的字段名称:" + twice);
        return;
    }

    const char* const kLabel = "请输入:";
    const std::optional<InputFields> typed =
        InputDialog(frame.window,
                    "请输入裁剪后的字段名称，各字段名之间用空格分隔。\n注意：单个字段名内不可含有空格！",
                    {{kLabel, InputField("序号 姓名 性别 身份证号 学号 班级 ……")}})
            .builder(45)
            .show();
    if (!typed) return frame.userCancelled();
    const std::vector<std::string> requested = splitAtBlanks(typed->at(kLabel).text);
    if (const std::string twice = duplicatedNames(requested); !twice.empty()) {
        frame.window.showError("错误", "您输入的字段名称中有重复值，请修改后重试！程序将中止！\n重复的字段名称:" + twice);
        return;
    }
    // Position (from 1) of each requested name; the common fields in sheet order.
    std::map<std::string, uint32_t> place;
    for (size_t k = 0; k < requested.size(); ++k) place[requested[k]] = static_cast<uint32_t>(k + 1);
    std::vector<uint32_t> others, commonPlaces;
    for (size_t j = 1; j <= fields.size(); ++j) {
        const auto p = place.find(fields[j - 1]);
        if (p == place.end())
            others.push_back(static_cast<uint32_t>(j));
        else
            commonPlaces.push_back(p->second);
    }
    if (commonPlaces.empty()) {
        frame.window.showError("错误", "表1与表2之间无相同字段名！程序将中止！");
        return;
    }

    if (!frame.loadSheet()) return;
    frame.abortCheck();
    frame.status("正在复制工作表，请稍候.........");
    xlsx::WorkbookEditor& book = frame.book();
    xlsx::Worksheet& ws = book.copySheet(frame.chosen());
    ws.setTitle(freeTitle(book, resultTitle("裁剪后的-", frame.chosen().title())));
    frame.tabResetAndActive(ws);

    // The other fields go, in one pass, leaving the common ones in columns
    // 1 to n in their sheet order.
    for (size_t i = 0; i < others.size(); ++i) frame.progress("正在删除多余字段，请稍候.........");
    ws.deleteColumnSet(others);
    const uint32_t n = static_cast<uint32_t>(commonPlaces.size());

    // The requested names as headers after them.
    const xlsx::Fill blueGrey = xlsx::Fill::solid("6699CC");
    for (size_t k = 0; k < requested.size(); ++k) {
        const uint32_t col = n + static_cast<uint32_t>(k) + 1;
        ws.setText(F, col, requested[k]);
        ws.setFill(F, col, blueGrey);
    }
    frame.status("附加字段名称完成！");

    // Each common field, header and data, onto the header of its name.
    const uint32_t L = get_max_row(ws);
    for (uint32_t m = 1; m <= n; ++m) {
        ws.moveRange(xlsx::Range{F, m, L, m}, 0, int64_t(n) + commonPlaces[m - 1] - m);
        frame.progress("移动数据中...");
    }
    ws.deleteColumns(1, n);

    frame.status("操作完成，文件保存中...");
    if (!frame.finalSave()) return;
    frame.window.showInfo("提示", "操作完成，请查看效果并自行调整列宽和格式！");
    frame.closingStatus("操作完成，请查看效果并自行调整列宽和格式！");
    frame.openAtOnce();
}

}  // namespace tv
