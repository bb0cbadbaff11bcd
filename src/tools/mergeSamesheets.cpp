// 合并同类工作表: stacks the sheets of the workbooks of a folder that are of
// the same kind as table 1's chosen sheet (their field row holds every field
// name of it) into one new sheet of table 1's workbook, each row with the file
// and sheet it came from. The folder's workbooks are only read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/encrypted_error.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "sources/cell_text.h"
#include "platform/files/file_system.h"
#include "tools/tool_frame.h"

namespace tv {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using formats::CellKind;
using formats::CellValue;

namespace {

const char* const kIntro =
    "合并同类工作表：把一个文件夹中各工作簿里与表1所选工作表同类的工作表，"
    "合并到表1工作簿的一个新工作表中。\n"
    "1.表1所选工作表是模板：其字段所在行的各字段名就是“同类”的标准，"
    "其它工作表的字段也在同一行。\n"
    "2.字段行含有模板的全部字段（顺序不限）的工作表为同类，其数据行按模板的字段顺序依次追加；"
    "多余的字段不合并，全空的行略过。\n"
    "3.新工作表名为“合并后的-”加模板的工作表名，取模板的标题行和字段行，"
    "右侧两列注明每行的来源文件和来源工作表。\n"
    "4.模板本身的数据行不参与合并；文件夹中的工作簿只读取，不作任何修改。\n"
    "下面请选择要合并的工作簿所在文件夹。";
const char* const kFolderTitle = "请选择要合并的工作簿所在文件夹";
const char* const kSubfolders = "是否同时合并子文件夹中的工作簿？（Y/N）";
const char* const kResultPrefix = "合并后的-";
const char* const kSourceFile = "来源文件";
const char* const kSourceSheet = "来源工作表";
// Lines of each list in the final box; the rest are counted.
constexpr size_t kListedLines = 20;

bool lowerEndsWith(const std::string& name, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != tail[i]) return false;
    return true;
}

// The workbooks of the folder (and of its sub-folders), sorted by path. The
// owner files a spreadsheet program leaves beside a workbook it has open
// ("~$名单.xlsx") are none.
std::vector<fs::path> workbooksIn(const fs::path& folder, bool subfolders) {
    std::vector<fs::path> out;
    std::error_code ec;
    auto take = [&](const fs::directory_entry& e) {
        std::error_code fileEc;
        if (!e.is_regular_file(fileEc)) return;
        const std::string name = platform::pathText(e.path().filename());
        if (name.rfind("~$", 0) == 0) return;
        if (lowerEndsWith(name, ".xlsx") || lowerEndsWith(name, ".xls")) out.push_back(e.path());
    };
    if (subfolders) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) take(*it);
    } else {
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
    }
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return platform::pathText(a) < platform::pathText(b); });
    return out;
}

bool sameFile(const fs::path& a, const std::string& b) {
    std::error_code ec;
    return !b.empty() && fs::equivalent(a, platform::fsPath(b), ec);
}

// One workbook of the folder as the reader gave it, or why it gave none.
struct Reading {
    std::unique_ptr<formats::Workbook> book;
    bool encrypted = false;
    std::string error;
};

Reading readWorkbook(const fs::path& file) {
    Reading r;
    try {
        r.book = formats::Workbook::open(platform::pathText(file));
    } catch (const formats::EncryptedError&) {
        r.encrypted = true;
    } catch (const std::exception& e) {
        r.error = e.what();
        if (r.error.empty()) r.error = "未知错误";
    }
    return r;
}

// Reads the workbooks on threads of their own (as many as there are cores,
// at most four), a few ahead of the one being merged, and hands them over in
// the order of the list, so that reading the next files and merging this one
// go on at once. Stops (and waits for its threads) when destroyed.
class ReadAhead {
  public:
    explicit ReadAhead(std::vector<fs::path> files) : files_(std::move(files)), ready_(files_.size()) {
        const size_t threads =
            std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u), files_.size());
        ahead_ = threads + 1;
        for (size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { run(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The reading of the next file, in order.
    Reading next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_[taken_].has_value(); });
        Reading r = std::move(*ready_[taken_]);
        ready_[taken_].reset();
        ++taken_;
        changed_.notify_all();
        return r;
    }

  private:
    void run() {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_ || claimed_ == files_.size() || claimed_ < taken_ + ahead_;
                });
                if (stop_ || claimed_ == files_.size()) return;
                i = claimed_++;
            }
            Reading r = readWorkbook(files_[i]);
            {
                std::lock_guard lock(mutex_);
                ready_[i] = std::move(r);
            }
            changed_.notify_all();
        }
    }

    std::vector<fs::path> files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Reading>> ready_;
    size_t ahead_ = 1;    // files read or being read beyond the one taken last
    size_t claimed_ = 0;  // files a thread has begun to read
    size_t taken_ = 0;    // files handed over
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// A list of the final box: at most kListedLines lines, then how many in all.
std::string listText(const char* heading, const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    std::string out = std::string("\n") + heading;
    for (size_t i = 0; i < lines.size() && i < kListedLines; ++i) out += "\n" + lines[i];
    if (lines.size() > kListedLines) out += "\n……等" + std::to_string(lines.size()) + "个";
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "、") + n;
    return out;
}

// Writes the merged rows into the result sheet's cell store, after its
// title and field rows.
class RowWriter {
  public:
    RowWriter(xlsx::WorkbookEditor& book, xlsx::Worksheet& ws, uint32_t fieldRow, uint32_t lastField)
        : book_(book), data_(ws.data()), next_(fieldRow + 1), lastField_(lastField) {}

    uint32_t rowsWritten() const { return written_; }
    // Rows that still fit below the ones written.
    uint64_t room() const { return uint64_t(formats::kMaxRows) - next_ + 1; }

    // The source of the rows that follow: file and sheet as the two last
    // columns show them.
    void setSource(std::string_view file, std::string_view sheet) {
        text(file_, file);
        text(sheet_, sheet);
    }

    // One row: values[j] is the value of template column j + 1.
    void addRow(const std::vector<CellValue>& values, bool date1904) {
        xlsx::RowRec& row = data_.rows().emplace_back();
        row.r = next_++;
        row.cells.reserve(values.size() + 2);
        for (size_t j = 0; j < values.size(); ++j) {
            const CellValue& v = values[j];
            if (v.kind == CellKind::Empty || v.kind == CellKind::Blank) continue;
            if (v.kind == CellKind::Text && v.text.empty()) continue;
            xlsx::CellRec& c = row.cells.emplace_back();
            c.setCol(static_cast<uint32_t>(j + 1));
            switch (v.kind) {
                case CellKind::Text: columnText(c, v.text, j); break;
                case CellKind::Error:
                    c.setType(xlsx::CellType::Error);
                    c.idx = data_.addString(v.text.substr(0, 255));
                    break;
                case CellKind::Boolean:
                    c.setType(xlsx::CellType::Bool);
                    c.num = v.number != 0 ? 1 : 0;
                    break;
                case CellKind::Date: date(c, v.number, date1904); break;
                default:
                    c.setType(xlsx::CellType::Number);
                    c.num = v.number;
                    break;
            }
        }
        for (auto [col, source] :
             {std::pair{lastField_ + 1, &file_}, std::pair{lastField_ + 2, &sheet_}}) {
            xlsx::CellRec& c = row.cells.emplace_back(*source);
            c.setCol(col);
        }
        ++written_;
    }

  private:
    // Texts go into the workbook's shared texts: the rows of a folder repeat
    // the same names, classes and places again and again, and a cell that
    // points at its text is a fraction of the markup of one that holds it.
    // Past this many different texts (a folder of ids) the cells hold their
    // own, so that the table costs no more memory than the cells would.
    static constexpr size_t kMostSharedTexts = 1'000'000;

    // A column's text is often the one above it (a class, a department):
    // that is checked before the table is.
    void columnText(xlsx::CellRec& c, std::string_view s, size_t column) {
        if (column >= above_.size()) above_.resize(column + 1);
        Above& a = above_[column];
        if (a.known && a.text == s) {
            c.setType(a.cell.type());
            c.idx = a.cell.idx;
            return;
        }
        text(c, s);
        a.known = c.type() == xlsx::CellType::Shared;
        if (a.known) {
            a.text.assign(s);
            a.cell = c;
        }
    }

    void text(xlsx::CellRec& c, std::string_view s) {
        if (std::optional<uint64_t> shared = book_.sharedStringFor(s, kMostSharedTexts)) {
            c.setType(xlsx::CellType::Shared);
            c.idx = *shared;
            return;
        }
        if (s.size() >= xlsx::SheetData::kMaxArenaText) {
            const std::string& px = data_.prefix();
            std::string inner = "<" + px + "is><" + px + "t xml:space=\"preserve\">";
            xlsx::appendEscaped(inner, s);
            inner += "</" + px + "t></" + px + "is>";
            c.setType(xlsx::CellType::Complex);
            c.idx = data_.addComplex(" t=\"inlineStr\"", inner);
            return;
        }
        c.setType(xlsx::CellType::Inline);
        c.idx = data_.addString(s);
    }

    // A date keeps its day and time in this workbook's date system and
    // shows as a date (and time, where it has one).
    void date(xlsx::CellRec& c, double serial, bool sourceDate1904) {
        if (sourceDate1904 != book_.date1904()) serial += sourceDate1904 ? 1462 : -1462;
        c.setType(xlsx::CellType::Number);
        c.num = serial;
        const double day = std::floor(serial);
        const int kind = serial < 1 && serial >= 0 ? 2 : serial != day ? 1 : 0;
        if (dateXf_[kind] == 0) {
            static const char* const codes[3] = {"yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", "hh:mm:ss"};
            xlsx::Xf xf;
            xf.numFmtId = book_.styles().addNumberFormat(codes[kind]);
            xf.otherAttrs = {{"applyNumberFormat", "1"}};
            dateXf_[kind] = book_.styles().addCellXf(xf);
        }
        c.style = dateXf_[kind];
    }

    xlsx::WorkbookEditor& book_;
    xlsx::SheetData& data_;
    uint32_t next_;
    uint32_t lastField_;
    xlsx::CellRec file_, sheet_;  // the source columns' cells (their column set per row)
    struct Above {
        bool known = false;
        std::string text;
        xlsx::CellRec cell;
    };
    std::vector<Above> above_;  // by template column: the last text written in it
    uint32_t dateXf_[3] = {0, 0, 0};
    uint32_t written_ = 0;
};

}  // namespace

void PyWinDesign::mergeSamesheets() {
    ToolFrame frame(*this);
    WindowPort& win = frame.window;
    // Table 1 as it was opened: an .xls that the check converts is table 1's
    // workbook as much as the .xlsx made of it.
    const std::string opened = snapshot(1).source_Filename;
    if (!frame.precondition(0, 1)) return;
    if (!frame.chosenSheet()) return;

    const SlotSnapshot slot = snapshot(1);
    const std::vector<std::string>& fields = slot.li_allFieldName;
    const uint32_t F = static_cast<uint32_t>(std::max(slot.int_RowOfsheetField, 1));
    // The template: its named fields, each with its column; the last of them.
    uint32_t lastField = 0;
    for (size_t j = 0; j < fields.size(); ++j)
        if (!fields[j].empty()) lastField = static_cast<uint32_t>(j + 1);
    if (lastField == 0) {
        win.showError("错误", "表1所选工作表的字段行中没有字段名，无法作为合并的模板！");
        return;
    }
    if (lastField + 2 > formats::kMaxCols) {
        win.showError("错误", "表1所选工作表的字段太多，右侧放不下来源文件和来源工作表两列！");
        return;
    }

    win.showInfo("提示", kIntro);
    const std::string folder = win.askDirectory(kFolderTitle);
    if (folder.empty()) return;
    const bool subfolders = frame.ask(kSubfolders);

    if (!frame.loadSheet()) return;
    frame.abortCheck();

    frame.status("正在查找工作簿......");
    std::vector<fs::path> files = workbooksIn(platform::fsPath(folder), subfolders);
    // Table 1's own workbook gives its other sheets only; the .xls it was
    // converted from gives nothing (its sheets are those of the .xlsx).
    const std::string own = frame.path();
    const std::string ownLegacy = opened != own ? opened : std::string();
    std::vector<fs::path> toRead;
    std::vector<bool> ownFlags;
    for (const fs::path& f : files) {
        if (sameFile(f, ownLegacy)) continue;
        toRead.push_back(f);
        ownFlags.push_back(sameFile(f, own));
    }
    files.clear();

    // The result sheet: the template's title and field rows, then the two
    // source columns.
    xlsx::WorkbookEditor& book = frame.book();
    xlsx::Worksheet& tmpl = frame.chosen();
    xlsx::Worksheet& out = book.copySheetWithoutRows(tmpl, {xlsx::RowRun{F + 1, formats::kMaxRows - F}});
    out.setTitle(freeTitle(book, resultTitle(kResultPrefix, tmpl.title())));
    frame.tabResetAndActive(out);
    const uint32_t headerStyle = out.styleIndex(F, lastField);
    out.setText(F, lastField + 1, kSourceFile);
    out.setText(F, lastField + 2, kSourceSheet);
    out.setStyleIndex(F, lastField + 1, headerStyle);
    out.setStyleIndex(F, lastField + 2, headerStyle);
    out.setColumnWidth(lastField + 1, 24);
    out.setColumnWidth(lastField + 2, 16);
    RowWriter writer(book, out, F, lastField);
    // The result is one long list: a cell that follows the one before it in
    // its row goes without its reference, which every reader takes as the
    // next column.
    out.data().setImplicitCellRefs(true);

    std::vector<std::string> skipped, extras;
    size_t filesMerged = 0, sheetsMerged = 0;
    std::vector<CellValue> values(lastField);
    const std::string total = std::to_string(toRead.size());
    const fs::path base(folder);
    ReadAhead reading(toRead);
    for (size_t i = 0; i < toRead.size(); ++i) {
        const std::string name = platform::pathText(toRead[i].lexically_relative(base));
        frame.progress("正在合并：" + name + " " + std::to_string(i + 1) + "/" + total);
        frame.abortCheck();
        Reading r = reading.next();
        if (r.encrypted) {
            skipped.push_back(name + "：已加密");
            continue;
        }
        if (!r.book) {
            skipped.push_back(name + "：无法读取：" + r.error);
            continue;
        }
        const formats::Workbook& wb = *r.book;
        bool merged = false;
        for (size_t s = 0; s < wb.sheetCount(); ++s) {
            if (ownFlags[i] && static_cast<int>(s) == frame.sheetPosition()) continue;
            const formats::Sheet* sheet = nullptr;
            std::string sheetName;
            try {
                sheet = &wb.sheet(s);
                sheetName = sheet->name();
            } catch (const std::exception& e) {
                skipped.push_back(name + "：无法读取：" + e.what());
                continue;
            }
            const std::string where = name + " / " + sheetName;
            if (ownFlags[i] && sheetName.rfind(kResultPrefix, 0) == 0) {
                skipped.push_back(where + "：此前合并的结果");
                continue;
            }
            if (sheet->rows() == 0) {
                skipped.push_back(where + "：空工作表");
                continue;
            }
            // The sheet's field row: each template field takes the first
            // column of its name not taken yet (a name the template holds
            // twice takes two columns).
            std::multimap<std::string, uint32_t> header;
            if (F - 1 < sheet->rows())
                for (uint32_t c = 0; c < sheet->cols(); ++c) {
                    std::string t = cellText(sheet->cell(F - 1, c));
                    if (!t.empty()) header.emplace(std::move(t), c);
                }
            std::vector<int> templateColumnOf(sheet->cols(), -1);
            std::vector<std::string> missing;
            for (uint32_t j = 0; j < lastField; ++j) {
                if (fields[j].empty()) continue;
                auto it = header.find(fields[j]);
                if (it == header.end()) {
                    missing.push_back(fields[j]);
                    continue;
                }
                // The leftmost of the columns left with that name.
                auto best = it;
                for (auto k = it; k != header.end() && k->first == fields[j]; ++k)
                    if (k->second < best->second) best = k;
                templateColumnOf[best->second] = static_cast<int>(j);
                header.erase(best);
            }
            if (!missing.empty()) {
                skipped.push_back(where + "：字段不同（缺少：" + joined(missing) + "）");
                continue;
            }
            if (!header.empty()) {
                std::vector<std::pair<uint32_t, std::string>> left;
                for (const auto& [text, c] : header) left.emplace_back(c, text);
                std::sort(left.begin(), left.end());
                std::vector<std::string> names;
                for (const auto& [c, text] : left) names.push_back(text);
                extras.push_back(where + "：" + joined(names));
            }

            // The data rows, wholly empty ones (in the template's fields) left out.
            writer.setSource(name, sheetName);
            uint32_t current = UINT32_MAX;
            bool any = false;
            uint32_t sinceCheck = 0;
            auto flush = [&] {
                if (!any) return;
                if (writer.room() == 0) {
                    win.showError("错误", "合并后的行数超过了工作表的最大行数" +
                                              std::to_string(formats::kMaxRows) + "，程序将中止！");
                    throw TaskAborted{};
                }
                writer.addRow(values, wb.date1904());
                std::fill(values.begin(), values.end(), CellValue{});
                any = false;
            };
            sheet->forEachCell([&](uint32_t row, uint32_t col, const CellValue& v) {
                if (row < F) return;
                if (row != current) {
                    flush();
                    current = row;
                    if (++sinceCheck == 4096) {
                        sinceCheck = 0;
                        frame.abortCheck();
                    }
                }
                if (col >= templateColumnOf.size() || templateColumnOf[col] < 0) return;
                if (v.kind == CellKind::Empty || v.kind == CellKind::Blank) return;
                if (v.kind == CellKind::Text && v.text.empty()) return;
                values[templateColumnOf[col]] = v;
                any = true;
            });
            flush();
            ++sheetsMerged;
            merged = true;
        }
        if (merged) ++filesMerged;
    }

    if (sheetsMerged == 0) {
        win.showInfo("提示", "没有找到与表1所选工作表同类的工作表，表1的文件未作改动。" +
                                 listText("跳过的工作表：", skipped));
        frame.closingStatus("没有找到同类工作表。");
        return;
    }
    frame.abortCheck();
    frame.status("正在存储文件......");
    if (!frame.finalSave()) return;
    const std::string summary = "合并完成！共合并" + std::to_string(filesMerged) + "个文件中的" +
                                std::to_string(sheetsMerged) + "个工作表，共" +
                                std::to_string(writer.rowsWritten()) + "行。";
    win.showInfo("提示", summary + listText("跳过的工作表：", skipped) +
                             listText("未合并的多余字段：", extras));
    frame.finished();
    frame.closingStatus(summary);
    frame.openAtOnce();
}

}  // namespace tv
