/*
 * Carries a sheet tool through its shared steps: readiness check, choice of sheet, reading or
 * loading, backup, progress, saving and reload. precondition sets path_ and chosenSheet sets
 * position_; readerSheet and loadSheet depend on both. loadSheet fills book_, chosen_ and
 * working_, which backupQuestion, tabResetAndActive and finalSave use without a check, so it must
 * have succeeded first. convertIfLegacy can change path_ and therefore belongs before loadSheet. A
 * step that returns false tells the tool to stop.
 */
#include "tools/tool_frame.h"

#include <algorithm>
#include <chrono>

#include "formats/utf8.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/opener.h"
#include "sources/causes.h"
#include "sources/conversion.h"
#include "sources/slots.h"

namespace tv {

namespace xlsx = formats::xlsx;

namespace {

// Steady rather than wall-clock time, so a clock change cannot upset the progress interval; only
// differences between two readings mean anything.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Progress texts inside a loop: at most one per this many seconds.
constexpr double kProgressInterval = 0.05;

const char* const kUnreadable = " 文件读取出错，程序将中止！";
const char* const kNoChosenSheet = "工作簿中没有选定的工作表";

}  // namespace

// Counts code points, not bytes: "行" takes three bytes in UTF-8 but counts as one.
size_t charCount(const std::string& utf8) { return formats::toCodePoints(utf8).size(); }

// Cuts between code points, so a multi-byte character is never split; a shorter text comes back
// whole.
std::string firstChars(const std::string& utf8, size_t n) {
    std::u32string cps = formats::toCodePoints(utf8);
    std::string out;
    for (size_t i = 0; i < cps.size() && i < n; ++i) formats::appendUtf8(out, cps[i]);
    return out;
}

// The limit of 30 includes the dots: a 31-character title becomes its first 27 characters plus
// "...".
std::string backupTitle(const std::string& prefix, const std::string& sheetTitle) {
    std::string t = prefix + sheetTitle;
    return charCount(t) <= 30 ? t : firstChars(t, 27) + "...";
}

std::string resultTitle(const std::string& prefix, const std::string& sheetTitle) {
    std::string t = prefix + sheetTitle;
    return charCount(t) <= 31 ? t : firstChars(t, 28) + "...";
}

// A title not yet in use is returned unchanged, whatever its length; otherwise (2), (3) and so on
// are tried until one is free.
std::string freeTitle(const xlsx::WorkbookEditor& book, const std::string& title) {
    if (!book.titleUsed(title, nullptr)) return title;
    for (int n = 2;; ++n) {
        const std::string suffix = "(" + std::to_string(n) + ")";
        std::string t = title + suffix;
        // The suffix is plain ASCII, so its byte size equals its character count. With "(2)", 31 -
        // 3 - 3 leaves 25 characters of the title, and 25 + 3 + 3 is 31 again; "(10)" leaves 24.
        if (charCount(t) > 31) t = firstChars(title, 31 - suffix.size() - 3) + "..." + suffix;
        if (!book.titleUsed(t, nullptr)) return t;
    }
}

ToolFrame::ToolFrame(PyWinDesign& a) : app(a), window(a.mainWindow) {}
ToolFrame::~ToolFrame() = default;

void ToolFrame::dropDownsStep() { app.hideorDisplayCombobox1(false); }

// path_ changes only when the check yields a path; on failure it keeps its old value.
bool ToolFrame::precondition(int maxChoose, int ifConvertformat) {
    std::optional<std::string> p = app.checkReady(maxChoose, ifConvertformat);
    if (!p) return false;
    path_ = *p;
    return true;
}

bool ToolFrame::chosenSheet() {
    // Zero-based, and later used directly as the sheet's index in the workbook; negative means
    // nothing is selected.
    position_ = window.comboCurrent("Combobox_sheet1");
    if (position_ >= 0) return true;
    window.showError("Error", "请先选择表1的工作表！");
    return false;
}

uint32_t ToolFrame::firstChosenColumn() {
    const std::vector<int> lines = window.listSelection("Listbox_display1");
    return lines.empty() ? 1 : static_cast<uint32_t>(*std::min_element(lines.begin(), lines.end())) + 1;
}

const formats::Sheet* ToolFrame::readerSheet() {
    const SlotSnapshot slot = app.snapshot(1);
    std::shared_ptr<const formats::Workbook> book;
    std::string cause;
    const std::optional<std::string> stamp = fileTimeStamp(path_);
    // The reading already held is reused only if both path and time stamp still match the file on
    // disk; otherwise the file is opened again.
    if (slot.source_Workbook && slot.source_Filename == path_ && stamp &&
        *stamp == slot.modified_time_file) {
        book = slot.source_Workbook;
    } else if (stamp) {
        try {
            book = formats::Workbook::open(path_);
        } catch (const std::exception& e) {
            cause = causeOf(e);
        }
    } else {
        cause = pathCause(path_);
    }
    if (book && static_cast<size_t>(position_) >= book->sheetCount()) cause = kNoChosenSheet;
    if (book && cause.empty()) {
        try {
            const formats::Sheet* sheet = &book->sheet(static_cast<size_t>(position_));
            // The returned pointer points into this workbook, so reading_ keeps it alive after the
            // local pointer goes.
            reading_ = book;
            return sheet;
        } catch (const std::exception& e) {
            cause = causeOf(e);  // a sheet read when needed that cannot be read
        }
    }
    window.showInfo("出错了", withCause(path_ + kUnreadable, cause));
    return nullptr;
}

void ToolFrame::storePath(const std::string& path, bool written) {
    {
        std::unique_lock lock(app.stateMutex);
        app.waitForRefreshes(lock);
        // Table 1's cached reading answers only for the file it was read from:
        // a converted or newly written file is read again.
        if (written || app.source_Filename1 != path) app.modified_time_file1.clear();
        app.source_Filename1 = path;
    }
    window.setEditText("Editbox_fileurl1", path);
}

// The path is stored even when nothing was converted. A failed conversion returns before path_ or
// the edit box changes.
bool ToolFrame::convertIfLegacy() {
    if (hasExtension(path_, ".xls")) {
        std::optional<std::string> converted =
            xls2xlsx(window, path_, [this](const std::string& line) { app.print(line); });
        if (!converted || *converted == "error") return false;
        path_ = *converted;
    }
    storePath(path_, false);
    return true;
}

bool ToolFrame::loadSheet() {
    try {
        book_ = xlsx::WorkbookEditor::open(path_);
        // Thrown into the handler below, so a missing sheet clears the state and is reported just
        // like an unreadable file.
        if (static_cast<size_t>(position_) >= book_->sheetCount()) throw std::out_of_range(kNoChosenSheet);
        chosen_ = &book_->sheet(static_cast<size_t>(position_));
        working_ = chosen_;
        return true;
    } catch (const std::exception& e) {
        book_.reset();
        // Both pointers refer into the workbook just released and must not outlive it.
        chosen_ = working_ = nullptr;
        window.showInfo("出错了", withCause(path_ + kUnreadable, causeOf(e)));
        return false;
    }
}

// Cancel returns before the workbook is touched. After Yes the copy becomes the working sheet and
// takes the edits, while chosen_ still points to the original.
bool ToolFrame::backupQuestion(Backup variant, const std::string& prefix) {
    const char* text = variant == Backup::A
                           ? "是否要备份原工作表？（Y/N）\n建议您选择备份原工作表！"
                           : "是否要备份原工作表？（Y/N）\n建议选择备份原工作表，否则原工作表格式可能会被破坏！";
    const Answer answer = window.askYesNoCancel("请确认", text);
    if (answer == Answer::Cancel) {
        if (variant == Backup::A) userCancelled();
        return false;
    }
    // Tabs grouped in the saved file would make the spreadsheet program edit
    // all of them at once: with No as well, only the working sheet is chosen.
    for (size_t i = 0; i < book_->sheetCount(); ++i) book_->sheet(i).setTabSelected(false);
    if (answer == Answer::Yes) {
        xlsx::Worksheet& copy = book_->copySheet(*chosen_);
        copy.setTitle(freeTitle(*book_, backupTitle(prefix, chosen_->title())));
        working_ = &copy;
    } else {
        working_ = chosen_;
    }
    book_->setActiveSheet(*working_);
    return true;
}

// Leaves working_ as it is; only the tab selection and the active sheet change.
void ToolFrame::tabResetAndActive(xlsx::Worksheet& active) {
    for (size_t i = 0; i < book_->sheetCount(); ++i) book_->sheet(i).setTabSelected(false);
    book_->setActiveSheet(active);
}

void ToolFrame::abortCheck() { app.checkpoint(); }

void ToolFrame::userCancelled() { window.showInfo("提示", "用户已取消操作！"); }

void ToolFrame::status(const std::string& text) {
    app.taskStatus(text);
    window.redraw();
    lastProgress_ = -1;  // the first progress text after it shows
}

// Drops a text that follows the last shown one within 0.05 seconds under the same label. "当前|所有:
// 12|900" has the label "当前|所有: ", so counts alone do not force a redraw; a text without digits is
// its own label.
void ToolFrame::progress(const std::string& text) {
    // The text up to its first digit says which loop it is about: the first
    // text of every loop shows.
    const std::string label = text.substr(0, text.find_first_of("0123456789"));
    const double t = steadySeconds();
    if (lastProgress_ >= 0 && t - lastProgress_ < kProgressInterval && label == lastLabel_) return;
    status(text);
    // Must come after status(), which resets lastProgress_ to -1; set earlier, the interval would
    // never apply.
    lastProgress_ = t;
    lastLabel_ = label;
}

void ToolFrame::closingStatus(const std::string& text) {
    app.closingStatus(text);
    window.redraw();
    lastProgress_ = -1;
}

void ToolFrame::finished() { app.taskDone(); }

bool ToolFrame::ask(const std::string& text) { return window.askYesNo("请确认", text); }

bool ToolFrame::finalSave() {
    std::string written = app.generalsaveExcel(*book_, path_);
    if (written == "canceled") return false;
    // Later opening and reloading use the path actually written, which the save reports back.
    path_ = written;
    finished();
    // Written within the second of the last read, the file would look
    // unchanged to table 1's next refresh.
    app.forgetCachedWorkbook(path_);
    return true;
}

void ToolFrame::openAtOnce() { app.openResult(platform::ProgramKind::Spreadsheet, path_); }

void ToolFrame::openOnRequest() {
    if (ask("是否要打开Excel工作表查看效果？（Y/N）")) openAtOnce();
}

// Passing true drops the stored time stamp even when the path is unchanged, since the content is
// new.
void ToolFrame::reload() {
    storePath(path_, true);
    app.readinitXls1(path_);
}

void ToolFrame::reloadKeepingChoices() {
    ReadOptions options;
    // The selections are taken from the window before the new read starts, so that they can be
    // handed to it.
    options.option2 =
        SlotChoices{position_, window.comboCurrent("Combobox1_1"),
                    window.comboCurrent("Combobox1_2"), window.listSelection("Listbox_display1")};
    storePath(path_, true);
    app.readinitXls1(path_, options);
}

}  // namespace tv
