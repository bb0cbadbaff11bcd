/*
 * Builds the result sheet in two phases that can run apart: copyForResults opens the workbook and
 * duplicates the chosen sheet, and writeResultSheet names that copy, or one it makes itself, and
 * fills it. Naming reads the running numbers out of the other sheets' titles, then tries
 * candidates upwards until one is free. Headers and results go straight into the copy's cell
 * store, right of the copied columns. Widths are measured from that same store, so the measuring
 * pass has to follow the writing.
 */
#include "matching/match_output.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "formats/utf8.h"
#include "formats/xlsx/editor/workbook_editor.h"

namespace tv::matching {

namespace fx = formats::xlsx;

namespace {

constexpr const char* kStemHead = "数据匹配后的【";
// Excel's limit for a sheet name, counted here in characters and not in UTF-8 bytes.
constexpr size_t kMaxSheetName = 31;

bool startsWith(const std::string& s, const std::string& head) {
    return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

using formats::charCount;
using formats::firstChars;

// Compares byte by byte, so names of different byte length differ at once. The casts are needed
// because std::tolower is undefined for negative char values, which UTF-8 bytes can be. In the C
// locale only A to Z are folded.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A name of at most 31 characters: the text inside the brackets is cut and
// marked with "..." so that the running number stays whole.
std::string fitName(const std::string& name, long long n) {
    if (charCount(name) <= kMaxSheetName) return name;
    // The tail grows with the number and the text gives way. For n = 100 the tail takes 9
    // characters and the head 7, which leaves room for 15 characters of the inner text: 7 + 15 + 9
    // = 31.
    const std::string tail = "...】(" + std::to_string(n) + ")";
    std::string inner = name;
    if (startsWith(inner, kStemHead)) inner.erase(0, std::string(kStemHead).size());
    const size_t close = inner.rfind("】");
    if (close != std::string::npos) inner.erase(close);
    // A stem that was already cut ends in "..." here. It is dropped because the tail brings its
    // own, which would otherwise stand twice.
    if (inner.size() >= 3 && inner.compare(inner.size() - 3, 3, "...") == 0)
        inner.erase(inner.size() - 3);
    const size_t room = kMaxSheetName - charCount(kStemHead) - charCount(tail);
    return kStemHead + firstChars(inner, room) + tail;
}

}  // namespace

int rematchStr(const std::string& pattern_str, const std::string& str1) {
    if (!startsWith(str1, pattern_str) || str1.empty() || str1.back() != ')') return -1;
    const size_t open = str1.rfind('(');
    if (open == std::string::npos) return -1;
    // Cannot underflow: the last character is ")" and "(" stands before it, so the length is at
    // least 0, as for "()".
    std::string_view inside(str1.data() + open + 1, str1.size() - open - 2);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!inside.empty() && blank(inside.front())) inside.remove_prefix(1);
    while (!inside.empty() && blank(inside.back())) inside.remove_suffix(1);
    // The sign is taken off by hand because std::from_chars accepts no "+". Only one is removed,
    // so "+-5" fails the digit test below.
    bool negative = false;
    if (!inside.empty() && (inside.front() == '+' || inside.front() == '-')) {
        negative = inside.front() == '-';
        inside.remove_prefix(1);
    }
    if (inside.empty() ||
        !std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    int value = 0;
    auto [end, ec] = std::from_chars(inside.data(), inside.data() + inside.size(), value);
    // Digits too large for an int, such as 3000000000, end here as no match.
    if (ec != std::errc{} || end != inside.data() + inside.size()) return -1;
    return negative ? -value : value;
}

std::string resultSheetStem(const std::string& sheetName) {
    // Both branches give at most 27 characters: 7 + 19 + 1 uncut, or 7 + 16 + 3 + 1 cut. That
    // leaves 4 for the number, so "(1)" to "(99)" fit without a further cut by fitName.
    if (charCount(sheetName) <= 19) return kStemHead + sheetName + "】";
    return kStemHead + firstChars(sheetName, 16) + "...】";
}

std::string resultSheetName(const std::string& sheetName,
                            const std::vector<std::string>& otherNames) {
    // Needed besides the highest number, because rematchStr compares the stem with regard to case
    // and a name shortened by fitName may no longer begin with the stem.
    auto taken = [&](const std::string& name) {
        return std::any_of(otherNames.begin(), otherNames.end(),
                           [&](const std::string& o) { return sameIgnoringCase(o, name); });
    };
    // A result sheet of an earlier run continues its own numbering.
    const int own = rematchStr(kStemHead, sheetName);
    if (own != -1) {
        const std::string digits = std::to_string(own);
        // Cuts at the last occurrence of the number, keeping the opening bracket:
        // "数据匹配后的【Sheet1】(2)" gives a base ending in "(", and the first name tried ends in "(3)".
        // The stem is not built again, so the brackets are not nested.
        const std::string base = sheetName.substr(0, sheetName.rfind(digits));
        for (long long n = own + 1;; ++n) {
            const std::string name = fitName(base + std::to_string(n) + ")", n);
            if (!taken(name)) return name;
        }
    }
    const std::string stem = resultSheetStem(sheetName);
    int highest = -1;
    for (const std::string& other : otherNames) highest = std::max(highest, rematchStr(stem, other));
    // Counts on from the highest number and leaves gaps unfilled: with (1) and (4) present the
    // next is (5). Without a numbered sheet it starts at 1.
    for (long long n = highest == -1 ? 1 : highest + 1;; ++n) {
        const std::string name = fitName(stem + "(" + std::to_string(n) + ")", n);
        if (!taken(name)) return name;
    }
}

namespace {

// The highlight style: bold 12-point FFCC33 on solid 6699CC, shrink to fit.
fx::CellStyle highlightStyle() {
    fx::CellStyle s;
    s.font.bold = true;
    s.font.size = 12;
    s.font.color = fx::Color::fromRgb("FFCC33");
    s.fill = fx::Fill::solid("6699CC");
    s.alignment.shrinkToFit = true;
    return s;
}

// The longest text, in characters, of each of `count` columns from `first`,
// leaving out cells inside merged ranges and values that are not texts;
// `data` is the sheet's store of those columns.
std::vector<size_t> longestTexts(fx::WorkbookEditor& book, fx::Worksheet& ws, fx::SheetData& data,
                                 uint32_t first, uint32_t count) {
    std::vector<size_t> longest(count, 0);
    // With no columns there is no last column, and the subtraction below could wrap.
    if (count == 0) return longest;
    const uint32_t last = first + count - 1;
    // Only ranges touching the measured columns are kept, since the list is searched again for
    // every cell.
    std::vector<fx::Range> merged;
    for (const fx::Range& r : ws.mergedRanges())
        if (r.lastCol >= first && r.firstCol <= last) merged.push_back(r);
    for (const fx::RowRec& row : data.rows()) {
        // The binary search relies on a row's cells being in ascending column order, which
        // writeResultText keeps when it inserts.
        auto it = std::lower_bound(row.cells.begin(), row.cells.end(), first,
                                   [](const fx::CellRec& c, uint32_t col) { return c.col() < col; });
        for (; it != row.cells.end() && it->col() <= last; ++it) {
            const uint32_t col = it->col();
            if (std::any_of(merged.begin(), merged.end(),
                            [&](const fx::Range& m) { return m.contains(row.r, col); }))
                continue;
            size_t n = 0;
            // An inline text's index points into this sheet's own strings, a shared one's into the
            // workbook's table. A complex cell is read through the sheet and counts only if its
            // value is text. Other types leave n at 0 and do not widen the column.
            switch (it->type()) {
                case fx::CellType::Inline: n = charCount(data.string(it->idx)); break;
                case fx::CellType::Shared: n = charCount(book.sharedString(it->idx)); break;
                case fx::CellType::Complex: {
                    const fx::Value v = ws.value(row.r, col);
                    if (v.kind == fx::Value::Kind::Text) n = charCount(v.text);
                    break;
                }
                default: break;
            }
            size_t& l = longest[col - first];
            l = std::max(l, n);
        }
    }
    return longest;
}

// Writes a result text as a text cell (an empty text leaves the cell without
// a value), with `style` when given and the copied style otherwise; what
// Worksheet::setText and setStyleIndex do, in the store of the cells right of
// the copied ones and without looking the row up again for every cell.
void writeResultText(fx::Worksheet& ws, fx::SheetData& data, uint32_t row, uint32_t col,
                     std::string_view text, std::optional<uint32_t> style) {
    // Texts of this length or more take the worksheet's own setters and stay out of the store's
    // string arena.
    if (text.size() >= fx::SheetData::kMaxArenaText) {
        if (style) ws.setStyleIndex(row, col, *style);
        ws.setText(row, col, std::string(text));
        return;
    }
    if (text.empty() && !style) {
        data.clearValue(row, col);
        return;
    }
    std::vector<fx::CellRec>& cells = data.row(row).cells;
    auto it = cells.end();
    // Results are written from left to right, so a cell usually belongs at the end of its row and
    // needs no search.
    if (cells.empty() || cells.back().col() < col) {
        cells.emplace_back();
        it = cells.end() - 1;
    } else {
        it = std::lower_bound(cells.begin(), cells.end(), col,
                              [](const fx::CellRec& x, uint32_t k) { return x.col() < k; });
        // Inserting at the found position keeps the columns ascending. A cell already there is
        // reused, and keeps its style when none is given.
        if (it == cells.end() || it->col() != col) it = cells.insert(it, fx::CellRec{});
    }
    it->setCol(col);
    if (style) it->style = *style;
    if (text.empty()) {
        // An empty text with a style still needs a cell to carry the highlight.
        it->setType(fx::CellType::Blank);
    } else {
        it->setType(fx::CellType::Inline);
        it->idx = data.addString(text);
    }
}

}  // namespace

OpenedForResults copyForResults(const std::string& path, size_t position) {
    OpenedForResults opened;
    opened.book = fx::WorkbookEditor::open(path);
    // Checked before the sheet is fetched, so a bad position ends in this exception and no copy is
    // made.
    if (position >= opened.book->sheetCount()) throw std::out_of_range("工作簿中没有选定的工作表");
    // The pointer refers to a sheet of the book held in the same struct, so it must not be used
    // once that book is gone.
    opened.copy = &opened.book->copySheet(opened.book->sheet(position));
    return opened;
}

fx::Worksheet& writeResultSheet(fx::WorkbookEditor& book, const ResultSheet& target,
                                const std::function<void()>& checkpoint,
                                const std::function<void(const std::string&)>& status,
                                fx::Worksheet* madeCopy) {
    fx::Worksheet& copy = madeCopy ? *madeCopy : book.copySheet(book.sheet(target.sheetPosition));
    status("输出Excel文件中，请稍候.........");

    // The copy already has a title of its own. It is left out by address so that it cannot block a
    // name or raise the running number.
    std::vector<std::string> others;
    for (size_t i = 0; i < book.sheetCount(); ++i)
        if (&book.sheet(i) != &copy) others.push_back(book.sheet(i).title());
    copy.setTitle(resultSheetName(target.sheetName, others));

    book.setActiveSheet(copy);
    for (size_t i = 0; i < book.sheetCount(); ++i) book.sheet(i).setTabSelected(false);

    // A workbook that already has a style of this name keeps its definition, and the highlight
    // then follows that one.
    if (!book.hasNamedStyle(kHighlightStyle)) book.addNamedStyle(kHighlightStyle, highlightStyle());
    const uint32_t highlight = book.styles().cellXfForNamedStyle(kHighlightStyle);

    // Appended columns are c + 1 to c + a and check columns follow up to c + a + p. With c = 5, a
    // = 2 and p = 1 the values go to columns 6 and 7 and the check to column 8.
    const uint32_t n2 = target.fieldRow, c = target.columns;
    const auto a = static_cast<uint32_t>(target.appendNames.size());
    const auto p = static_cast<uint32_t>(target.judgeNames.size());
    // Every cell written lies right of the copied ones: the copy's own rows
    // need not be read for them.
    fx::SheetData& data = copy.cellsRightOf(c);
    for (uint32_t j = 0; j < a; ++j) {
        writeResultText(copy, data, n2, c + 1 + j, target.appendNames[j], highlight);
        // The comment sits on the first appended header, so a run without append fields writes
        // none.
        if (j == 0) copy.setComment(n2, c + 1, kResultComment, kResultCommentAuthor);
    }
    for (uint32_t j = 0; j < p; ++j)
        writeResultText(copy, data, n2, c + a + 1 + j, target.judgeNames[j], highlight);

    // The result cells, a row at a time: the row is looked up once for all
    // its cells, which is what a million rows need.
    const MatchResults& results = *target.results;
    // Error rows and results are walked together in one pass, which works only while errorRows is
    // ascending. Repeated entries do no harm, as smaller ones are skipped.
    auto error = target.errorRows->begin();
    for (size_t i = 0; i < results.size(); ++i) {
        const uint32_t row = n2 + 1 + static_cast<uint32_t>(i);
        // Reader rows are one less than sheet rows: with the header in row 1, result 0 goes to
        // sheet row 2 and is looked for as reader row 1.
        const uint32_t readerRow = n2 + static_cast<uint32_t>(i);
        while (error != target.errorRows->end() && *error < readerRow) ++error;
        const bool failed = error != target.errorRows->end() && *error == readerRow;
        std::vector<fx::CellRec>& cells = data.row(row).cells;
        cells.reserve(cells.size() + a + p);  // room for the row's results at once
        // Takes a + p texts from each result row, so the results must have been set up with as
        // many append places and pairs as there are header names. A failed row is highlighted
        // across all of these cells.
        for (uint32_t j = 0; j < a + p; ++j) {
            checkpoint();
            writeResultText(copy, data, row, c + 1 + j, results.text(i, j),
                            failed ? std::optional<uint32_t>(highlight) : std::nullopt);
        }
    }

    // Only the appended columns are measured, their headers included. Check columns keep the width
    // they have.
    const std::vector<size_t> longest = longestTexts(book, copy, data, c + 1, a);
    for (uint32_t col = 1; col <= c + a + p; ++col) {
        checkpoint();
        // A longest text of 10 characters gives (10 + 2) * 1.2 = 14.4, and from 40 characters on
        // the cap of 50 applies. The other columns pass through the loop just for the checkpoint.
        if (col > c && col <= c + a)
            copy.setColumnWidth(col, std::min((double(longest[col - c - 1]) + 2) * 1.2, 50.0));
    }
    return copy;
}

}  // namespace tv::matching
