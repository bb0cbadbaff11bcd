// sheetdump --edit OUT FILE OP...: opens FILE with the workbook editor, applies
// each OP in order and saves to OUT, to check the editor's row, column and
// range operations against outside programs. S is the sheet's 1-based
// position, rows and columns count from 1, ROWS and COLS are signed:
//   insert-rows:S:ROW:N
//   delete-rows:S:ROW:N
//   delete-cols:S:COL:N
//   move-range:S:FIRSTROW:FIRSTCOL:LASTROW:LASTCOL:ROWS:COLS
// On failure: one line error<TAB>MESSAGE, exit status 1.
#include <charconv>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"

namespace {

using tv::formats::xlsx::Range;
using tv::formats::xlsx::WorkbookEditor;

struct BadOp : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int64_t number(std::string_view s, const std::string& op) {
    int64_t v = 0;
    const char* b = s.data();
    if (!s.empty() && s[0] == '+') ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) throw BadOp("操作中的数字无效：" + op);
    return v;
}

void apply(WorkbookEditor& book, const std::string& op) {
    std::vector<std::string_view> parts;
    std::string_view rest(op);
    for (size_t c; (c = rest.find(':')) != std::string_view::npos; rest.remove_prefix(c + 1))
        parts.push_back(rest.substr(0, c));
    parts.push_back(rest);
    const std::string_view kind = parts[0];
    const size_t want = kind == "move-range" ? 8 : 4;
    if ((kind != "insert-rows" && kind != "delete-rows" && kind != "delete-cols" && kind != "move-range") ||
        parts.size() != want)
        throw BadOp("无法识别的操作：" + op);
    std::vector<int64_t> n;
    for (size_t i = 1; i < parts.size(); ++i) n.push_back(number(parts[i], op));
    if (n[0] < 1 || size_t(n[0]) > book.sheetCount()) throw BadOp("没有第" + std::to_string(n[0]) + "个工作表：" + op);
    auto& ws = book.sheet(size_t(n[0] - 1));
    const int64_t maxRow = tv::formats::kMaxRows, maxCol = tv::formats::kMaxCols;
    if (kind == "move-range") {
        const int64_t r1 = n[1], c1 = n[2], r2 = n[3], c2 = n[4];
        if (r1 < 1 || c1 < 1 || r2 < r1 || c2 < c1 || r2 > maxRow || c2 > maxCol ||
            n[5] < -maxRow || n[5] > maxRow || n[6] < -maxCol || n[6] > maxCol)
            throw BadOp("区域或移动距离超出工作表范围：" + op);
        ws.moveRange(Range{uint32_t(r1), uint32_t(c1), uint32_t(r2), uint32_t(c2)}, n[5], n[6]);
        return;
    }
    const int64_t limit = kind == "delete-cols" ? maxCol : maxRow;
    if (n[1] < 1 || n[1] > limit || n[2] < 1 || n[2] > limit) throw BadOp("行列位置或数量超出工作表范围：" + op);
    const uint32_t at = uint32_t(n[1]), count = uint32_t(n[2]);
    if (kind == "insert-rows")
        ws.insertRows(at, count);
    else if (kind == "delete-rows")
        ws.deleteRows(at, count);
    else
        ws.deleteColumns(at, count);
}

}  // namespace

int editMain(int argc, char** argv) {
    // argv: sheetdump --edit OUT FILE OP...
    try {
        auto book = WorkbookEditor::open(argv[3]);
        for (int i = 4; i < argc; ++i) apply(*book, argv[i]);
        book->save(argv[2]);
    } catch (const std::exception& e) {
        std::string msg = e.what();
        for (char& c : msg)
            if (c == '\n' || c == '\t') c = ' ';
        std::cout << "error\t" << msg << "\n";
        return 1;
    }
    return 0;
}
