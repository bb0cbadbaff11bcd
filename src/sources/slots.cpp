// The two workbook slots: opening by dialog or drop, the read into a slot with
// the reload-if-changed rule, and the refresh that previews the chosen sheet.
#include "sources/slots.h"


#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>

#include "app/PyWinDesign.h"
#include "formats/workbook.h"
#include "sources/TwoDatainListBox.h"
#include "sources/causes.h"
#include "sources/cell_text.h"
#include "platform/files/file_system.h"

namespace tv {

namespace {

// The widgets and texts in which the two slots differ.
struct SlotWidgets {
    // The strings from here to statusPanel are the names by which WindowPort calls find a widget;
    // the remaining ones are texts put on screen.
    const char* pathBox;
    const char* sheetCombo;
    const char* rowCombo;
    const char* field1Combo;
    const char* field2Combo;
    const char* preview;
    const char* statusPanel;
    const char* dialogTitle;
    const char* sheetListPrefix;
    const char* tableName;  // 表1 / 表2
};

// Filled by position, so each row must follow the order of the fields above. Slot 1 is entry 0 and
// slot 2 is entry 1.
const SlotWidgets kSlots[2] = {
    {"Editbox_fileurl1", "Combobox_sheet1", "Combobox_rowNumofsheet1FD", "Combobox1_1",
     "Combobox1_2", "Listbox_display1", "statusbar_bottom1", "请选择第一个excel文件", "◆工作表：",
     "表1"},
    {"Editbox_fileurl2", "Combobox_sheet2", "Combobox_rowNumofsheet2FD", "Combobox2_1",
     "Combobox2_2", "Listbox_display2", "statusbar_bottom2", "请选择第二个excel文件", "工作表：",
     "表2"},
};

const SlotWidgets& widgetsOf(int slot) { return kSlots[slot == 1 ? 0 : 1]; }

// Doubles as a marker: readinitXls fills the row list only while this is its sole entry, and
// readConfig stops while it is the chosen text.
const char* const kFieldRowPlaceholder = "字段所在行";
const char* const kNoSecondField = "默认:不选第二匹配字段";
const char* const kNothingChosen = "您没有选择任何文件";

// The choices a slot takes from the other slot's options.
SlotChoices choicesFor(int slot, const ReadOptions& options) {
    // Crosswise on purpose: exchangeFile reads option1 from slot 1's widgets before the workbooks
    // trade places, so slot 2 must receive those choices along with slot 1's former workbook. With
    // no options given, the defaults of SlotChoices apply.
    const auto& from = slot == 1 ? options.option2 : options.option1;
    return from ? *from : SlotChoices{};
}

}  // namespace

std::string stripLineFeeds(const std::string& s) {
    // Only the ends are trimmed: "\na\nb\n" has b = 1 and e = 3, so three characters, "a\nb",
    // remain. Text that is empty or all line feeds gives an empty string.
    size_t b = s.find_first_not_of('\n');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of('\n');
    return s.substr(b, e - b + 1);
}

bool hasExtension(std::string_view path, std::string_view extension) {
    // Without this test the subtraction below would wrap around for a short path, and substr would
    // throw.
    if (path.size() < extension.size()) return false;
    const std::string_view tail = path.substr(path.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = tail[i], b = extension[i];
        // Only ASCII letters are folded, so the bytes of Chinese names are compared as they are
        // and the locale plays no part. "a.xlsx" does not match ".xls", since its last four
        // characters are "xlsx"; callers accepting both formats must test both.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// reloadIfChanged compares this text for equality to decide whether a file has changed, so its
// form must stay the same from call to call.
std::optional<std::string> fileTimeStamp(const std::string& path) {
    const std::optional<std::time_t> t = platform::modificationTime(path);
    if (!t) return std::nullopt;
    const std::tm tm = platform::localCalendar(*t);
    char buf[64];
    // The form of C's ctime(): "Sat Dec 13 12:59:01 2025", day padded by a blank.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The remainders keep the indexes inside the name tables. tm_mon counts from 0 and tm_year
    // from 1900, so 11 and 125 give "Dec" and 2025.
    snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", days[tm.tm_wday % 7],
             months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             tm.tm_year + 1900);
    return std::string(buf);
}

std::string sheetListText(const std::vector<std::string>& names) {
    // A list written out: ['a', 'b']. A name holding a single quote and no
    // double quote is put in double quotes; otherwise quotes and back-slashes
    // inside are escaped with a back-slash.
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        const std::string& n = names[i];
        bool hasSingle = n.find('\'') != std::string::npos;
        bool hasDouble = n.find('"') != std::string::npos;
        // The name it's is written "it's", while a name holding both kinds of quote, a'b"c, falls
        // back to single quotes and becomes 'a\'b"c'.
        char q = hasSingle && !hasDouble ? '"' : '\'';
        out += q;
        for (char c : n) {
            if (c == '\\' || c == q) out += '\\';
            out += c;
        }
        out += q;
    }
    return out + "]";
}

// Gives the slot's cached workbook while path and time stamp both match, and otherwise reads the
// file and replaces the cache. A failure returns null, fills cause when one is given, and leaves
// the cached workbook, path and stamp untouched, which lets callers keep showing the old table.
std::shared_ptr<const formats::Workbook> PyWinDesign::reloadIfChanged(int slot,
                                                                      const std::string& path,
                                                                      bool printLine,
                                                                      std::string* cause) {
    // Taken before the file is opened: if the file is rewritten during the read, the stored stamp
    // is the older one and the next call reads again.
    std::optional<std::string> stamp = fileTimeStamp(path);
    if (!stamp) {  // a file that has vanished is a failed read
        if (cause) *cause = pathCause(path);
        return nullptr;
    }
    {
        std::lock_guard lock(stateMutex);
        const std::string& cachedPath = slot == 1 ? source_Filename1 : source_Filename2;
        const std::string& cachedStamp = slot == 1 ? modified_time_file1 : modified_time_file2;
        const auto& cached = slot == 1 ? source_Workbook1 : source_Workbook2;
        if (cached && path == cachedPath && *stamp == cachedStamp) return cached;
    }
    // Also printed for the first workbook of a slot, since an empty cache counts as changed. The
    // mutex is free from here until the read is over, so a long read does not hold up other users
    // of the state.
    if (printLine) print(slot == 1 ? "File1 changed" : "File2 changed");
    std::shared_ptr<const formats::Workbook> book;
    try {
        // The slot shows one sheet: the other large ones are read when chosen.
        book = formats::Workbook::open(path, formats::Workbook::SheetLoading::WhenNeeded);
    } catch (const std::exception& e) {
        if (cause) *cause = causeOf(e);
        return nullptr;
    }
    // Workbook, path and stamp are replaced under one lock, so that nobody holding the mutex finds
    // a new workbook beside an old stamp.
    std::lock_guard lock(stateMutex);
    (slot == 1 ? source_Workbook1 : source_Workbook2) = book;
    (slot == 1 ? source_Filename1 : source_Filename2) = path;
    (slot == 1 ? modified_time_file1 : modified_time_file2) = *stamp;
    return book;
}

// Makes the next reloadIfChanged read the file even if its stamp looks the same, because a null
// workbook never matches. Both slots are tested, as samewithsheet1 can put one file in both. The
// stored path stays, and anyone still holding the shared pointer keeps the old workbook alive.
void PyWinDesign::forgetCachedWorkbook(const std::string& path) {
    std::lock_guard lock(stateMutex);
    if (source_Filename1 == path) {
        source_Workbook1.reset();
        modified_time_file1.clear();
    }
    if (source_Filename2 == path) {
        source_Workbook2.reset();
        modified_time_file2.clear();
    }
}

void PyWinDesign::openFile1() { openFile(1); }
void PyWinDesign::openFile2() { openFile(2); }
void PyWinDesign::dragged_files1(const std::vector<std::string>& names) { draggedFiles(1, names); }
void PyWinDesign::dragged_files2(const std::vector<std::string>& names) { draggedFiles(2, names); }
// The success flag of readinitXls is dropped here; a caller that has to put the former path back
// calls readinitXls itself.
void PyWinDesign::readinitXls1(const std::string& path, const ReadOptions& options) {
    readinitXls(1, path, options);
}
void PyWinDesign::readinitXls2(const std::string& path, const ReadOptions& options) {
    readinitXls(2, path, options);
}
void PyWinDesign::readConfig1(const ReadOptions& options) { readConfig(1, options); }
void PyWinDesign::readConfig2(const ReadOptions& options) { readConfig(2, options); }

void PyWinDesign::openFile(int slot) {
    const SlotWidgets& w = widgetsOf(slot);
    WindowPort& win = mainWindow;
    if (workerAlive()) {
        print("禁止操作！");
        return;
    }
    // Ignores a call that follows the last opening too closely. The difference is rounded to
    // tenths first: 0.14 becomes 0.1 and is dropped, 0.16 becomes 0.2 and goes on to the dialog.
    if (std::round((now() - lastOpentime) * 10) / 10 <= 0.1) return;
    // The path stays as chosen: here file names keep their letter case.
    const std::string path = win.askOpenFile(w.dialogTitle, {{"Excel文件", "*.xlsx *.xls"}});
    if (!path.empty()) {
        // A file that cannot be read leaves the slot as it was, and the path
        // box naming what the slot shows.
        const std::string shown = win.editText(w.pathBox);
        // The box must hold the new path before the read, because readConfig takes the path from
        // the box and not from an argument.
        win.setEditText(w.pathBox, path);
        if (!readinitXls(slot, path, {})) win.setEditText(w.pathBox, shown);
        lastOpentime = now();
        return;
    }
    // Cancelled: the slot looks empty again; its workbook cache stays.
    RefreshScope refreshing(*this);
    win.setEditText(w.pathBox, kNothingChosen);
    win.setCaption("statusbar_bottom3", kNothingChosen);
    {
        std::lock_guard lock(stateMutex);
        if (slot == 1) {
            li_selectedFieldOfsheet1.clear();
            // An empty field list is what exchangeFile and samewithsheet1 take as a table that is
            // not open.
            li_allFieldNameOfsheet1.clear();
            li_effectDataOfsheet1.clear();
            dic_effectDataOfsheet1_NO1.clear();
            dic_effectDataOfsheet1_NO2.clear();
            li_matchResult.clear();
        } else {
            li_selectedFieldOfsheet2.clear();
            li_allFieldNameOfsheet2.clear();
        }
    }
    if (Twodatainlistbox) Twodatainlistbox->removeitem(slot, "all");
    // The field row drop-down is left out, so its row carries over to the next workbook. With the
    // sheet drop-down empty, readConfig returns early until a workbook is read.
    for (const char* combo : {w.sheetCombo, w.field1Combo, w.field2Combo}) {
        win.setComboValues(combo, {});
        win.setComboText(combo, "");
    }
    win.setListLines(w.preview, {});
    create_ToolTip(w.sheetCombo, "点此可以切换工作表");
}

void PyWinDesign::draggedFiles(int slot, const std::vector<std::string>& names) {
    const SlotWidgets& w = widgetsOf(slot);
    if (workerAlive()) {
        print("禁止操作！");
        return;
    }
    if (names.empty()) return;
    // Dropped names come with forward slashes already; a back-slash is an
    // ordinary character of a file name here and stays. The name keeps its
    // letter case; its extension is compared without it.
    const std::string& name = names.front();
    if (hasExtension(name, ".xls") || hasExtension(name, ".xlsx")) {
        const std::string shown = mainWindow.editText(w.pathBox);
        mainWindow.setEditText(w.pathBox, name);
        if (!readinitXls(slot, name, {})) mainWindow.setEditText(w.pathBox, shown);
    } else {
        mainWindow.showInfo("文件格式错误", "请选择一个Excel文件！");
    }
}

// Loads the workbook, sets the sheet and row drop-downs, then lets readConfig work from what those
// widgets show, so they must be set first. False means only that the workbook could not be read;
// when readConfig stops early the result is still true.
bool PyWinDesign::readinitXls(int slot, const std::string& path, const ReadOptions& options) {
    RefreshScope refreshing(*this);
    const SlotWidgets& w = widgetsOf(slot);
    WindowPort& win = mainWindow;
    std::string cause;
    auto book = reloadIfChanged(slot, path, true, &cause);
    if (!book) {
        win.showError("提示", withCause(path + " 文件读取出错，程序将中止！", cause));
        return false;
    }
    lastExcelformat = hasExtension(path, ".xlsx") ? "xlsx" : "xls";
    std::vector<std::string> names = book->sheetNames();
    win.setComboValues(w.sheetCombo, names);
    // Stands only until readConfig puts the row and column counts in the same panel, so it remains
    // visible when readConfig ends early.
    win.setCaption(w.statusPanel, w.sheetListPrefix + sheetListText(names));
    win.setComboCurrent(w.sheetCombo, choicesFor(slot, options).sheet);
    // The rows 1 to 9 are offered once, starting at row 1; later workbooks find the list filled
    // and keep the row the user chose.
    std::vector<std::string> rowValues = win.comboValues(w.rowCombo);
    if (rowValues.size() == 1 && rowValues[0] == kFieldRowPlaceholder) {
        win.setComboValues(w.rowCombo, {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
        win.setComboCurrent(w.rowCombo, 0);
    }
    win.setComboText(w.field2Combo, "");
    readConfig(slot, options);
    return true;
}

// Previews the sheet and field row now shown in the widgets. Each early return comes before the
// state is stored, so the field names and field row of the last successful refresh stay in force.
void PyWinDesign::readConfig(int slot, const ReadOptions& options) {
    RefreshScope refreshing(*this);
    const SlotWidgets& w = widgetsOf(slot);
    WindowPort& win = mainWindow;
    const SlotChoices choices = choicesFor(slot, options);

    win.placeWidth(w.rowCombo, 50);
    std::string path = stripLineFeeds(win.editText(w.pathBox));
    std::string sheetName = win.comboText(w.sheetCombo);
    std::string rowText = win.comboText(w.rowCombo);
    if (sheetName.empty() || rowText == kFieldRowPlaceholder) return;

    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined is reported as not found.
    if (!std::filesystem::exists(platform::fsPath(path), ec)) {
        win.showError("错误", path + " 文件找不到，程序将中止！");
        return;
    }
    std::string cause;
    // Straight after readinitXls this normally returns the cached workbook, while a later change
    // of sheet or row picks up a file modified in the meantime.
    auto book = reloadIfChanged(slot, path, true, &cause);
    if (!book) {
        win.showError("错误", withCause(path + " 文件读取出错，程序将中止！", cause));
        return;
    }
    // Listed again because a reloaded file may have other sheets. sheetName was read earlier, so a
    // sheet that has since gone is caught by the lookup below.
    win.setComboValues(w.sheetCombo, book->sheetNames());
    create_ToolTip(w.sheetCombo, sheetName);

    const formats::Sheet* sheet = nullptr;
    try {
        sheet = &book->sheetByName(sheetName);
    } catch (const std::exception& e) {
        // Both slots say so and end; the field list stays.
        win.showError("错误", withCause("无法正常读取选定的工作表！", causeOf(e)));
        return;
    }
    const uint32_t rows = sheet->rows(), cols = sheet->cols();
    const std::string counts = std::string(w.tableName) + "行数:" + std::to_string(rows);
    win.setCaption(w.statusPanel, counts + " 列数:" + std::to_string(cols));
    win.setCaption("statusbar_bottom3", std::string("已打开文件") + (slot == 1 ? "1" : "2") +
                                            ",当前工作表名称：" + sheetName);
    create_ToolTip(w.preview, "当前工作表名称：" + sheetName + "\n" + counts + "行 列数:" +
                                  std::to_string(cols) + "列" + "\n点击鼠标右键试试吧");

    int fieldRow = 1;
    try {
        fieldRow = std::stoi(rowText);
    } catch (const std::exception&) {
        return;  // the drop-down only offers 1 to 9
    }
    std::vector<std::string> fieldNames, values;
    for (uint32_t i = 0; i < cols; ++i) {
        // The drop-down counts rows from 1 and the sheet from 0: for row 3, the names come from
        // index 2 and the sample values from index 3, the row just below.
        fieldNames.push_back(readexcel(*sheet, static_cast<uint32_t>(fieldRow - 1), i));
        values.push_back(readexcel(*sheet, static_cast<uint32_t>(fieldRow), i));
    }
    {
        std::lock_guard lock(stateMutex);
        if (slot == 1) {
            int_maxRowofsheet1_byreader = static_cast<int>(rows);
            int_maxColumnofsheet1_byreader = static_cast<int>(cols);
        }
        (slot == 1 ? int_RowOfsheetField1 : int_RowOfsheetField2) = fieldRow;
        (slot == 1 ? li_allFieldNameOfsheet1 : li_allFieldNameOfsheet2) = fieldNames;
    }

    // "null" stands in for blank names in the drop-downs only; the stored names and the preview's
    // left column keep them blank. Blank sample values are replaced in the preview too.
    std::vector<std::string> shownNames = fieldNames;
    for (auto& s : shownNames)
        if (s.empty()) s = "null";
    for (auto& s : values)
        if (s.empty()) s = "null";

    if (!shownNames.empty()) {
        win.setComboValues(w.field1Combo, shownNames);
        win.setComboCurrent(w.field1Combo, choices.field1);
    } else {
        win.setComboValues(w.field1Combo, {});
    }
    // The extra first entry shifts this list by one: the sheet's first column is index 0 in the
    // first field drop-down but index 1 here. Indexes read from one slot's list therefore fit the
    // same list of the other slot.
    std::vector<std::string> second{kNoSecondField};
    second.insert(second.end(), shownNames.begin(), shownNames.end());
    win.setComboValues(w.field2Combo, second);
    win.setComboCurrent(w.field2Combo, choices.field2);

    std::vector<std::string> lines;
    // One line per column in sheet order, so a line's index is its column's index, and the
    // selection carried over by an exchange marks the same fields. It is applied after the lines
    // are set, as it refers to them.
    for (size_t i = 0; i < fieldNames.size(); ++i)
        lines.push_back(fill_text_to_print_width(fieldNames[i], 28, "left") +
                        fill_text_to_print_width(values[i], 28, "right"));
    win.setListLines(w.preview, lines);
    win.selectListLines(w.preview, choices.selected);

    if (Twodatainlistbox) {
        if (slot == 1)
            Twodatainlistbox->createMenu1();
        else
            Twodatainlistbox->createMenu2();
        Twodatainlistbox->removeitem(slot, "all");
        Twodatainlistbox->createMenu3();
    }
}

}  // namespace tv
