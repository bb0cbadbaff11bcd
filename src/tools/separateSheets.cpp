// 一表拆多表: one output per distinct value of the chosen field, holding the
// rows above the data and the data rows of that value: new sheets of table
// 1's workbook, or one workbook per value in a folder "output" beside it.
// Each output is made from the rows that belong to it, so that the work
// follows the size of the sheet once, not once per value.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/utf8.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/opener.h"
#include "tools/tool_frame.h"
#include "platform/files/file_system.h"

namespace tv {

namespace xlsx = formats::xlsx;
namespace fs = std::filesystem;

namespace {

// A maximal run of data rows whose split field holds one value.
struct Block {
    uint32_t first, last;  // inclusive
    size_t value;
};

// The split field's distinct values in order of first appearance, and the
// data rows cut into blocks.
struct Field {
    std::vector<std::string> values;
    std::vector<Block> blocks;
    std::vector<std::vector<size_t>> blocksOf;  // per value, its blocks in sheet order
};

Field readField(xlsx::Worksheet& ws, uint32_t column, uint32_t fieldRow, uint32_t lastRow) {
    Field f;
    std::unordered_map<std::string, size_t> index;
    for (uint32_t r = fieldRow + 1; r <= lastRow; ++r) {
        std::string text = ws.valueText(r, column);
        auto [it, added] = index.try_emplace(std::move(text), f.values.size());
        if (added) {
            f.values.push_back(it->first);
            f.blocksOf.emplace_back();
        }
        if (!f.blocks.empty() && f.blocks.back().value == it->second && f.blocks.back().last + 1 == r) {
            f.blocks.back().last = r;
        } else {
            f.blocksOf[it->second].push_back(f.blocks.size());
            f.blocks.push_back({r, r, it->second});
        }
    }
    return f;
}

// The data rows that are not value v's, as runs (row, count), and the number
// of v's rows. One abort check per block of v.
std::vector<xlsx::RowRun> rowsOfOthers(ToolFrame& frame, const Field& f, size_t v, uint32_t fieldRow,
                                       uint32_t lastRow, uint32_t& kept) {
    std::vector<xlsx::RowRun> runs;
    kept = 0;
    uint32_t next = fieldRow + 1;  // the first data row not yet placed
    for (size_t b : f.blocksOf[v]) {
        frame.abortCheck();
        const Block& block = f.blocks[b];
        if (block.first > next) runs.push_back({next, block.first - next});
        kept += block.last - block.first + 1;
        next = block.last + 1;
    }
    if (next <= lastRow) runs.push_back({next, lastRow - next + 1});
    return runs;
}

bool controlChar(char32_t c) { return c < 0x20 || c == 0x7F; }

// The value as a part of a sheet title: the characters a title may not hold
// become "_".
std::string titleText(const std::string& value) {
    std::string out;
    for (char32_t c : formats::toCodePoints(value)) {
        const bool bad = c == '\\' || c == '/' || c == '?' || c == '*' || c == ':' || c == '[' ||
                         c == ']' || controlChar(c);
        formats::appendUtf8(out, bad ? U'_' : c);
    }
    return out;
}

// n-value(r行), cut to 30 characters.
std::string outputTitle(size_t n, const std::string& value, uint32_t rows) {
    const std::string t = std::to_string(n) + "-" + titleText(value) + "(" + std::to_string(rows) + "行)";
    return charCount(t) >= 30 ? firstChars(t, 30) : t;
}

bool blank(char32_t c) { return c == ' ' || c == 0x3000 || c == 0xA0; }

// The value as a file name inside the output folder: no folder separators or
// other characters a file name may not hold (they become "_"), no blanks or
// dots at its ends, no hidden name, not empty, at most 180 bytes.
std::string fileStem(const std::string& value) {
    std::u32string cps = formats::toCodePoints(value);
    for (char32_t& c : cps) {
        if (c == '\\' || c == '/' || c == '?' || c == '*' || c == ':' || c == '[' || c == ']' ||
            c == '<' || c == '>' || c == '"' || c == '|' || controlChar(c))
            c = U'_';
    }
    size_t a = 0, b = cps.size();
    while (a < b && blank(cps[a])) ++a;
    while (b > a && (blank(cps[b - 1]) || cps[b - 1] == '.')) --b;
    std::string out;
    for (size_t i = a; i < b; ++i) {
        std::string one;
        formats::appendUtf8(one, i == a && cps[i] == '.' ? U'_' : cps[i]);
        if (out.size() + one.size() > 180) break;
        out += one;
    }
    return out.empty() ? "空白" : out;
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// name.xlsx, or name(2).xlsx, ... when an earlier output of this run took the
// name (letter case aside): no output overwrites another.
std::string freeFileName(std::set<std::string>& taken, const std::string& name) {
    std::string file = name + ".xlsx";
    for (int n = 2; !taken.insert(lowered(file)).second; ++n)
        file = name + "(" + std::to_string(n) + ").xlsx";
    return file;
}

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string oneDecimal(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", t);
    return buf;
}

std::string progressText(size_t n, size_t count, const std::string& value) {
    return "正在拆表...当前：总行数" + std::to_string(n) + ":" + std::to_string(count) + " " + value;
}

void illegalTitle(ToolFrame& frame) { frame.window.showInfo("提示", "工作表名称非法，程序将中止！"); }

// New sheets after the last one, then the workbook saved.
void intoSheets(ToolFrame& frame, const Field& f, uint32_t fieldRow, uint32_t lastRow) {
    xlsx::WorkbookEditor& book = frame.book();
    const double start = seconds();
    for (size_t v = 0; v < f.values.size(); ++v) {
        frame.progress(progressText(v + 1, f.values.size(), f.values[v]));
        frame.abortCheck();
        uint32_t kept = 0;
        const std::vector<xlsx::RowRun> runs = rowsOfOthers(frame, f, v, fieldRow, lastRow, kept);
        xlsx::Worksheet& out = book.copySheetWithoutRows(frame.chosen(), runs);
        try {
            out.setTitle(freeTitle(book, outputTitle(v + 1, f.values[v], kept)));
        } catch (const xlsx::SheetNameError&) {
            illegalTitle(frame);
            return;
        }
    }
    if (!frame.finalSave()) return;
    frame.window.showInfo("提示", "用时：" + oneDecimal(seconds() - start) + "秒。操作完成，请查看拆表效果！");
    frame.openAtOnce();
}

// One workbook per value in the folder "output" beside table 1's file, each
// holding the chosen sheet alone with that value's rows; table 1's file is
// not written.
void intoFiles(ToolFrame& frame, const Field& f, uint32_t fieldRow, uint32_t lastRow) {
    xlsx::WorkbookEditor& book = frame.book();
    xlsx::Worksheet& sheet = frame.chosen();
    for (size_t i = book.sheetCount(); i-- > 0;)
        if (&book.sheet(i) != &sheet) book.removeSheet(book.sheet(i));
    sheet.setSelection("B1", "B1");
    sheet.setTopLeftCell("A1");
    // A file cut from the sheet keeps no text of the rows it leaves out.
    book.setTextsInCells(true);

    const fs::path folder = platform::fsPath(frame.path()).parent_path() / "output";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        frame.window.showInfo("出错了", platform::pathText(folder) + " 文件夹无法创建，程序将中止！");
        return;
    }
    const double start = seconds();
    const Answer numbered = frame.window.askYesNoCancel("请选择", "输出的文件名称是否需要包含序号？（Y/N）");
    if (numbered == Answer::Cancel) return;

    const std::unique_ptr<xlsx::SheetState> whole = sheet.keepState();
    std::set<std::string> taken;
    for (size_t v = 0; v < f.values.size(); ++v) {
        frame.progress(progressText(v + 1, f.values.size(), f.values[v]));
        frame.abortCheck();
        const std::string name =
            (numbered == Answer::Yes ? std::to_string(v + 1) + "-" : "") + fileStem(f.values[v]);
        const std::string file = platform::pathText(folder / platform::fsPath(freeFileName(taken, name)));
        uint32_t kept = 0;
        sheet.restoreWithoutRows(*whole, rowsOfOthers(frame, f, v, fieldRow, lastRow, kept));
        try {
            sheet.setTitle(outputTitle(v + 1, f.values[v], kept));
        } catch (const xlsx::SheetNameError&) {
            illegalTitle(frame);
            return;
        }
        if (frame.app.generalsaveExcel(book, file) == "canceled") return;
    }
    frame.finished();
    frame.window.showInfo("提示", "用时：" + oneDecimal(seconds() - start) +
                                      "秒。操作完成，请查看与该Excel文件相同目录下的output文件夹。");
    frame.app.openResult(platform::ProgramKind::Folder, platform::pathText(folder) + "/");
}

}  // namespace

void PyWinDesign::separateSheets() {
    ToolFrame frame(*this);
    frame.dropDownsStep();
    if (!frame.precondition(1, 1)) return;
    if (!frame.chosenSheet()) return;
    const uint32_t column = static_cast<uint32_t>(frame.window.listSelection("Listbox_display1").front()) + 1;
    const SlotSnapshot slot = snapshot(1);
    const uint32_t fieldRow = static_cast<uint32_t>(slot.int_RowOfsheetField);
    const uint32_t lastRow = static_cast<uint32_t>(std::max(slot.int_maxRow_byreader, 0));
    if (!frame.loadSheet()) return;
    frame.abortCheck();
    const size_t sheetsBefore = frame.book().sheetCount();
    frame.tabResetAndActive(frame.chosen());

    const Field field = readField(frame.chosen(), column, fieldRow, lastRow);
    frame.status("正在连接工作表...");
    const Answer intoWorkbook = frame.window.askYesNoCancel(
        "请选择",
        "是否将拆分后的工作表保存到原工作簿中？（Y/N）\n如果选择【是】，程序不会生成新文件。\n"
        "如果选择【否】，程序将在output目录下创建多个新文件。");
    if (intoWorkbook == Answer::Cancel) {
        frame.closingStatus("操作取消");
        return;
    }
    // Either answer keeps every row of each value: an output is made from
    // the rows that carry its value wherever they stand, so a field said to
    // be sorted that is not loses nothing.
    const Answer sorted = frame.window.askYesNoCancel(
        "请选择",
        "所选字段是否已排序？\n（如果排序了请选择【是】，执行速度将会更快；\n"
        "如果未排序请选择【否】,否则数据将会出错！）\n请您根据实际情况慎重选择！（Y/N）");
    if (sorted == Answer::Cancel) return;
    frame.status(sorted == Answer::Yes ? "字段已排序" : "字段未排序");

    const bool tooMany = field.values.size() + sheetsBefore >= 21;
    if (intoWorkbook == Answer::Yes && tooMany)
        frame.window.showInfo("提示", "因拆表后新工作表数量过多(超过21个)，故程序将在output目录下创建多个新文件！");
    if (intoWorkbook == Answer::No || tooMany)
        intoFiles(frame, field, fieldRow, lastRow);
    else
        intoSheets(frame, field, fieldRow, lastRow);
}

}  // namespace tv
