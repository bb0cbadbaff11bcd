// The frame every batch tool runs in. A tool is a PyWinDesign method in its
// own file (tools/<name>.cpp) that makes one ToolFrame and reads as a short
// sequence of the frame's named steps with its own work between them:
//
//   void PyWinDesign::someTool() {
//       ToolFrame frame(*this);
//       frame.dropDownsStep();                       // tools that hide the match fields
//       if (!frame.precondition(1, 1)) return;       // checkReady(maxChoose, ifConvertformat)
//       if (!frame.chosenSheet()) return;            // Combobox_sheet1's position
//       if (!frame.loadSheet()) return;              // the editor's workbook and sheet
//       if (!frame.backupQuestion(Backup::B, "前缀-")) return;  // or tabResetAndActive(ws)
//       frame.abortCheck();
//       for (...) { frame.progress("..."); frame.abortCheck(); ... }   // the tool's own work
//       frame.status("正在存储文件......");      // closingStatus() for a text meant to stay
//       if (!frame.finalSave()) return;              // generalsaveExcel; false: "canceled"
//       frame.openAtOnce();                           // or openOnRequest(), reload()
//   }
//
// Rules the steps keep, so that every tool keeps them too:
// - A step that ends the tool has already said why (its box or nothing, as the
//   tool's description says); the tool only returns.
// - abortCheck() leaves the tool by throwing TaskAborted after "已中止！"; the
//   worker catches it. Nothing is saved before finalSave(), and saving replaces
//   the file in one step, so every way out before it leaves the user's workbook
//   as it was.
// - status() shows every text; progress() is for texts inside loops over rows
//   or items: it shows the first text of a loop (the text up to its first
//   digit tells loops apart) and then at most about twenty a second, so that
//   a million rows do not cost a million round trips to the window. Both are
//   working texts: one still shown when the tool ends gives way to "已完成"
//   (the tool saved its result) or "已中止！". closingStatus() shows a text
//   that stays.
// - Titles of added sheets go through backupTitle() / resultTitle() and then
//   freeTitle(), so that they are never longer than 31 characters nor equal
//   (case aside) to a title in use.
// - The sheet's position comes from chosenSheet(), read once per run; the slot
//   state (field row, counts, paths) from app.snapshot(1).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PyWinDesign.h"

namespace tv {

namespace formats {
class Sheet;
namespace xlsx {
class Worksheet;
}
}  // namespace formats

// The two texts of the backup question: A ends with the user-cancelled
// message on Cancel, B ends silently.
enum class Backup { A, B };

// The number of characters (code points) of a UTF-8 text and its first n characters.
size_t charCount(const std::string& utf8);
std::string firstChars(const std::string& utf8, size_t n);

// prefix + title, or, past 30 characters, its first 27 characters and "...".
std::string backupTitle(const std::string& prefix, const std::string& sheetTitle);
// prefix + title whole as long as Excel takes it (31 characters), else its
// first 28 characters and "...".
std::string resultTitle(const std::string& prefix, const std::string& sheetTitle);
// `title` when no sheet of the workbook has it (case aside), else the first of
// title(2), title(3), ... that is free, the title cut before the number (and
// marked "...") where the whole would pass 31 characters.
std::string freeTitle(const formats::xlsx::WorkbookEditor& book, const std::string& title);

class ToolFrame {
  public:
    explicit ToolFrame(PyWinDesign& app);
    ~ToolFrame();
    ToolFrame(const ToolFrame&) = delete;
    ToolFrame& operator=(const ToolFrame&) = delete;

    PyWinDesign& app;
    WindowPort& window;

    // --- before the work ---
    // Hides table 1's two match-field drop-downs.
    void dropDownsStep();
    // checkReady(maxChoose, ifConvertformat); keeps the path it gives.
    bool precondition(int maxChoose, int ifConvertformat);
    // The path of table 1's workbook to work on (the check's, the conversion's,
    // after finalSave() the one written).
    const std::string& path() const { return path_; }
    // Takes the position of Combobox_sheet1's current entry. With no current
    // entry (table 1's open was cancelled) the tool refuses: "Error" /
    // "请先选择表1的工作表！".
    bool chosenSheet();
    int sheetPosition() const { return position_; }
    // The editor column (from 1) of the first field selected in table 1's
    // preview list; for the tools that need one field, after the check.
    uint32_t firstChosenColumn();
    // The chosen sheet as the workbook reader sees it: table 1's cached
    // reading while the file is the one read, else a fresh reading. On
    // failure: "出错了" / path " 文件读取出错，程序将中止！" and nothing.
    const formats::Sheet* readerSheet();
    // For the tools that convert after their first question: an .xls path is
    // converted (xls2xlsx asks and reports; on "error" the tool ends without
    // a further message); the path is stored as table 1's path and shown in
    // its path box.
    bool convertIfLegacy();
    // Opens the path with the workbook editor and takes the chosen sheet; on
    // failure "出错了" / path " 文件读取出错，程序将中止！" and false.
    bool loadSheet();
    formats::xlsx::WorkbookEditor& book() { return *book_; }
    // The chosen sheet in the editor.
    formats::xlsx::Worksheet& chosen() { return *chosen_; }
    // The sheet the tool changes: the chosen one or its backup copy.
    formats::xlsx::Worksheet& sheet() { return *working_; }
    // Yes/No/Cancel "请确认" / the variant's text. Yes: the working sheet is a
    // copy named freeTitle(backupTitle(prefix, title)); No: the chosen sheet.
    // Either way every tab selection is cleared and the working sheet made the
    // active one. Cancel: false (variant A shows the user-cancelled message).
    bool backupQuestion(Backup variant, const std::string& prefix);
    // Clears every sheet's tab selection and makes `active` the active sheet.
    void tabResetAndActive(formats::xlsx::Worksheet& active);

    // --- during the work ---
    void abortCheck();
    void userCancelled();
    void status(const std::string& text);
    void progress(const std::string& text);
    void closingStatus(const std::string& text);
    // The tool has done its work (finalSave() says so itself).
    void finished();
    bool ask(const std::string& text);  // yes/no "请确认"

    // --- after the work ---
    // generalsaveExcel to path(); false on "canceled", else path() is the path written.
    bool finalSave();
    void openAtOnce();
    void openOnRequest();  // "请确认" / "是否要打开Excel工作表查看效果？（Y/N）"
    // Reads the saved file into table 1 again (its path box showing it).
    void reload();
    // The same, keeping what the user had chosen in table 1: the sheet, both
    // match fields and the selected preview lines. For a tool that moved the
    // rows of the sheet, so that the next one counts them afresh.
    void reloadKeepingChoices();

  private:
    void storePath(const std::string& path, bool written);

    std::string path_;
    int position_ = 0;
    std::unique_ptr<formats::xlsx::WorkbookEditor> book_;
    formats::xlsx::Worksheet* chosen_ = nullptr;
    formats::xlsx::Worksheet* working_ = nullptr;
    std::shared_ptr<const formats::Workbook> reading_;
    double lastProgress_ = -1;
    std::string lastLabel_;
};

}  // namespace tv
