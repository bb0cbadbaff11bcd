// The batch tools on the in-memory window: fixtures copied into a scratch
// folder, table 1 opened as a user opens it, a tool's button pressed with the
// answers scripted, what was opened recorded, and the written workbooks read
// back by outside readers (openpyxl, LibreOffice) and by our editor.
#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/editor_support.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "memory_app.h"
#include "platform/opener.h"

namespace tv::test {

inline std::string toolData(const std::string& name) {
    return std::string(TV_TEST_DATA) + "/tools/" + name;
}

using Boxes = std::vector<ShownBox>;

// The cause told for a file holding plain text where a workbook belongs.
inline const char* const kPlainTextCause = "这是文本文件，不是Excel工作簿：请先在Excel中打开并另存为.xlsx";

// The question asked before an .xls is converted.
inline const char* const kConvertQuestion =
    "当前Excel文件不是xlsx格式，是否要将此文件自动转换为xlsx格式？\n"
    "如选择【是】，请将所有Excel文件关闭，并确保同目录下无同名的xlsx文件。";

// The box text of a file that cannot be read: the program's message and the cause.
inline std::string unreadableText(const std::string& path, const std::string& cause) {
    return path + " 文件读取出错，程序将中止！\n原因：" + cause;
}

class ToolTest : public MemoryApp {
  protected:
    void SetUp() override {
        MemoryApp::SetUp();
        previousLauncher_ =
            platform::setLauncher([this](platform::ProgramKind kind, const std::string& path) {
                std::lock_guard lock(openedMutex_);
                opened.emplace_back(kind, path);
                return true;
            });
    }
    void TearDown() override {
        MemoryApp::TearDown();
        platform::setLauncher(previousLauncher_);
        w().onBox = nullptr;
        w().onCaption = nullptr;
    }

    // A copy of a fixture in the scratch folder, under its own or another name.
    std::string copy(const std::string& fixture, const std::string& as = "") {
        const std::filesystem::path to = tempDir() / (as.empty() ? fixture : as);
        std::filesystem::copy_file(toolData(fixture), to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }
    // Opens table 1 as the user does: the file, then the sheet and the field row.
    void openTable1(const std::string& path, int sheet = 0, int fieldRow = 1) {
        open(1, path);
        if (sheet != 0) h.select("Combobox_sheet1", sheet);
        // The field row is the user's choice and stays from file to file.
        h.select("Combobox_rowNumofsheet1FD", fieldRow - 1);
        w().boxes.clear();
        clock += 1;  // past the tools' repeat guard
    }
    // Presses a tool's button with the answers of its questions given in order.
    void run(const std::string& button, const std::vector<std::string>& answers) {
        for (const auto& a : answers) h.answer(a);
        pressAndWait(button);
    }
    // Aborts (as 中止程序 answered yes would) once the status panel shows a
    // text that starts with `prefix`.
    void abortAtStatus(const std::string& prefix) {
        w().onCaption = [this, prefix](const std::string& widget) {
            if (widget == "statusbar_bottom3" && w().caption(widget).rfind(prefix, 0) == 0)
                app->running_signal = false;
        };
    }
    // Calls `act` when a box with this text is shown (before it is answered).
    void atBox(const std::string& text, std::function<void()> act) {
        w().onBox = [text, act = std::move(act)](const ShownBox& b) {
            if (b.text == text) act();
        };
    }
    std::string status() { return w().caption("statusbar_bottom3"); }
    // The texts statusbar_bottom3 showed, in order, from the `skip`-th on.
    std::vector<std::string> statusTexts(size_t skip = 0) {
        std::vector<std::string> out;
        for (size_t i = skip; i < w().captions.size(); ++i)
            if (w().captions[i].first == "statusbar_bottom3") out.push_back(w().captions[i].second);
        return out;
    }
    // The text shown before the last one (the last working text of a task
    // whose end replaced it).
    std::string statusBeforeLast() {
        const std::vector<std::string> texts = statusTexts();
        return texts.size() >= 2 ? texts[texts.size() - 2] : std::string();
    }

    // One way out of a tool before its save: on a fresh copy of the fixture,
    // `arrange(path)` opens table 1 and makes the choices, the button is
    // pressed with the answers (the user aborting at a status text starting
    // with `abortAt`, if given); the boxes are `boxes`, the file is byte for
    // byte and in time stamp as it was, and nothing was opened.
    struct WayOut {
        const char* name;
        std::vector<std::string> answers;
        const char* abortAt;
        Boxes boxes;
    };
    void expectWayOut(const WayOut& c, const std::string& fixture, const std::string& button,
                      const std::function<void(const std::string&)>& arrange) {
        SCOPED_TRACE(c.name);
        const std::string path = copy(fixture, std::string(c.name) + ".xlsx");
        const std::string bytes = readBytes(path);
        const auto stamp = std::filesystem::last_write_time(path);
        arrange(path);
        opened.clear();
        if (c.abortAt) abortAtStatus(c.abortAt);
        run(button, c.answers);
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        EXPECT_TRUE(readBytes(path) == bytes) << "the file changed";
        EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
        EXPECT_TRUE(opened.empty());
    }

    std::vector<std::pair<platform::ProgramKind, std::string>> opened;

  private:
    std::mutex openedMutex_;
    platform::Launcher previousLauncher_;
};

// From an openpyxl read-back: the number format of a cell ("SHEET!A1"), "" when
// the cell has no style; and its value as openpyxl reads it ("float 12.5",
// "datetime datetime.datetime(2000, 1, 1, 0, 0)"), "" when it has none.
inline std::string numberFormatIn(const std::string& readback, const std::string& ref) {
    const size_t at = readback.find("style " + ref + " ");
    if (at == std::string::npos) return "";
    const size_t from = readback.find(" numfmt=", at);
    const size_t to = readback.find(" halign=", at);
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return readback.substr(from + 8, to - from - 8);
}
inline std::string valueIn(const std::string& readback, const std::string& ref) {
    const size_t at = readback.find("cell " + ref + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + 6 + ref.size();
    return readback.substr(from, readback.find('\n', from) - from);
}

// What our editor reads back: sheet titles, the active sheet, tab selections.
struct BookView {
    std::vector<std::string> titles;
    std::string active;
    std::vector<std::string> selected;
};

inline BookView bookView(const std::string& path) {
    auto book = formats::xlsx::WorkbookEditor::open(path);
    BookView v;
    v.titles = book->sheetNames();
    v.active = book->activeSheet().title();
    for (size_t i = 0; i < book->sheetCount(); ++i)
        if (book->sheet(i).tabSelected()) v.selected.push_back(book->sheet(i).title());
    return v;
}

// The lines of an openpyxl read-back that describe one sheet's cells,
// styles, comments, merged ranges, widths and heights (not its selection).
inline std::vector<std::string> sheetFacts(const std::string& readback, const std::string& title) {
    std::vector<std::string> out;
    std::istringstream in(readback);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, where;
        words >> kind >> where;
        if (kind == "sheet" || kind == "view") continue;
        if (where == title || where.rfind(title + "!", 0) == 0) out.push_back(line);
    }
    return out;
}

}  // namespace tv::test
