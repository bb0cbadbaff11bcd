// 填充标题到列: a sheet in which heading rows (1.语文, 2.数学, ...) stand above
// the rows of their data becomes a flat table: from a start cell down to the
// last row, a chosen column of every row receives the latest heading found at
// or above it in the start cell's column. Headings are recognised by a digit
// at their start, or by being a line of a text file.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/input_dialog.h"
#include "formats/utf8.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/cell_ref.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "sources/causes.h"
#include "tools/tool_frame.h"
#include "platform/files/code_page.h"
#include "platform/files/file_system.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

const char* const kStartLabel = "1.请输入起始单元格的地址：";
const char* const kColumnLabel = "2.请输入在第几列填充标题：";
const char* const kStripLabel = "3.是否要去除标题中的数字和标点（如果有的话）？";
const char* const kModeQuestion =
    "支持的标题匹配模式有两种：1.以数字开头；2.与指定文字匹配。\n选Y表示1，选N表示2，取消则退出。";

bool asciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// White space as a text's strip() knows it: the ASCII blanks, the separators
// 0x1C-0x1F, and the Unicode spaces (no-break, ideographic, ...).
bool isWhite(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string stripWhite(const std::string& text) {
    const std::u32string cps = formats::toCodePoints(text);
    size_t b = 0, e = cps.size();
    while (b < e && isWhite(cps[b])) ++b;
    while (e > b && isWhite(cps[e - 1])) --e;
    if (b == 0 && e == cps.size()) return text;
    std::string out;
    for (size_t i = b; i < e; ++i) formats::appendUtf8(out, cps[i]);
    return out;
}

// Removes the digits, "." "-" ":" and the full-width "、" "：" wherever they are.
void removeDigitsAndPunctuation(std::string& h) {
    std::string out;
    out.reserve(h.size());
    for (size_t i = 0; i < h.size(); ++i) {
        const char c = h[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':') continue;
        if (h.compare(i, 3, "、") == 0 || h.compare(i, 3, "：") == 0) {
            i += 2;
            continue;
        }
        out += c;
    }
    h.swap(out);
}

// An integer as people type it: blanks around it and a sign allowed.
std::optional<long long> parseInteger(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && asciiBlank(text[b])) ++b;
    while (e > b && asciiBlank(text[e - 1])) --e;
    bool negative = false;
    if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
    if (b == e) return std::nullopt;
    long long v = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Far past any column: the value only needs to stay "too large".
        if (v < 1'000'000'000'000LL) v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

// The lines of a text file of headings, each without the white space around
// it: UTF-8 (with or without its mark), else GBK, as such lists are often
// written on Windows. Nothing when the file cannot be read or decoded.
std::optional<std::vector<std::string>> readHeadingLines(const std::string& path, std::string& cause) {
    std::ifstream f(platform::fsPath(path), std::ios::binary);
    cause = pathCause(path);
    if (!f || !cause.empty()) {
        if (cause.empty()) cause = "无法打开文件";
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) {
        cause = "无法读取文件";
        return std::nullopt;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::optional<std::string> text = platform::decodeStrict(65001, bytes);
    if (!text) text = platform::decodeStrict(936, bytes);
    if (!text) {
        cause = "不是UTF-8或GBK编码的文本文件";
        return std::nullopt;
    }
    // Line ends as a text reader knows them: "\n", "\r\n" and "\r".
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') ++i;
            lines.push_back(stripWhite(line));
            line.clear();
            open = false;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(stripWhite(line));
    return lines;
}

}  // namespace

std::optional<std::pair<int, int>> PyWinDesign::excel_item_to_rowcol(const std::string& address) const {
    size_t b = 0, e = address.size();
    while (b < e && asciiBlank(address[b])) ++b;
    while (e > b && asciiBlank(address[e - 1])) --e;
    const std::optional<xlsx::CellRef> ref = xlsx::parseCellRef(std::string_view(address).substr(b, e - b));
    if (!ref) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(ref->row), static_cast<int>(ref->col));
}

void PyWinDesign::fillCol_bytitle() {
    ToolFrame frame(*this);
    WindowPort& win = frame.window;
    if (!frame.precondition(0, 1)) return;
    if (!frame.chosenSheet()) return;
    const SlotSnapshot slot = snapshot(1);
    const uint32_t lastRow = static_cast<uint32_t>(slot.int_maxRow_byreader);

    const InputFields asked{{kStartLabel, {"A2"}},
                            {kColumnLabel, {slot.int_maxColumn_byreader + 1}},
                            {kStripLabel, {"是"}}};
    std::pair<int, int> start;
    uint32_t column = 0;
    bool strip = false;
    for (;;) {
        const std::optional<InputFields> typed =
            InputDialog(win, "请根据需要输入参数：", asked).builder(10).show();
        if (!typed) {
            frame.userCancelled();
            return;
        }
        const std::optional<long long> d = parseInteger(typed->at(kColumnLabel).text);
        if (!d) {
            win.showInfo("提示", "请输入一个合法的值！");
            continue;
        }
        if (*d <= 0 || *d > formats::kMaxCols) {
            win.showInfo("提示", "请在第2个文本框中输入一个合法的数值！");
            continue;
        }
        // An address that is no cell would put the headings from row 1 on,
        // over the field names: it is asked again instead.
        const auto cell = excel_item_to_rowcol(typed->at(kStartLabel).text);
        if (!cell) {
            win.showInfo("提示", "请在第1个文本框中输入一个合法的单元格地址（如A2）！");
            continue;
        }
        start = *cell;
        column = static_cast<uint32_t>(*d);
        strip = typed->at(kStripLabel).text == "是";
        break;
    }

    if (!frame.loadSheet()) return;
    if (!frame.backupQuestion(Backup::A, "备份的-")) return;
    frame.abortCheck();
    const Answer mode = win.askYesNoCancel("请选择", kModeQuestion);
    if (mode == Answer::Cancel) {
        frame.userCancelled();
        return;
    }
    const uint32_t r0 = static_cast<uint32_t>(start.first), c0 = static_cast<uint32_t>(start.second);

    std::unordered_set<std::string> headings;
    if (mode == Answer::No) {
        const std::string path = win.askOpenFile("请选择一个文本文件", {{"文本文件", "*.txt"}});
        if (path.empty()) {
            frame.userCancelled();
            return;
        }
        std::string cause;
        const std::optional<std::vector<std::string>> lines = readHeadingLines(path, cause);
        if (!lines) {
            win.showInfo("出错了", withCause(path + " 文件读取出错，程序将中止！", cause));
            return;
        }
        if (!frame.ask("该文本文件中有" + std::to_string(lines->size()) + "行数据。" +
                       "是否继续？（Y/N）")) {
            frame.userCancelled();
            return;
        }
        if (lines->empty()) {
            win.showInfo("提示", "文本文件中行数太少，操作取消！");
            return;
        }
        headings.insert(lines->begin(), lines->end());
    }

    xlsx::Worksheet& ws = frame.sheet();
    std::string heading;
    for (uint32_t i = 0;; ++i) {
        const uint32_t row = r0 + i;
        frame.abortCheck();
        const std::string t = ws.valueText(row, c0);
        frame.progress("正在操作，当前第" + std::to_string(i) + "行！");
        const bool starts = mode == Answer::Yes ? !t.empty() && t[0] >= '0' && t[0] <= '9'
                                                : headings.count(t) > 0;
        if (starts) heading = stripWhite(t);
        if (strip) removeDigitsAndPunctuation(heading);
        ws.setText(row, column, heading);
        if (row >= lastRow) break;
    }

    if (!frame.finalSave()) return;
    const std::string done = "操作完成，请查看效果并自行调整列宽和格式！";
    win.showInfo("提示", done);
    frame.closingStatus(done);
    frame.openAtOnce();
}

}  // namespace tv
