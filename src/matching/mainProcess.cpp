// 开始数据匹配: table 1's chosen sheet is read into records and indexed by
// key; every data row of table 2's chosen sheet is looked up; the results
// are written as new columns of a copy of table 2's sheet in its own
// workbook, which is saved, opened and read back into the slots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <optional>

#include "app/PyWinDesign.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "matching/match_output.h"
#include "platform/opener.h"
#include "sources/TwoDatainListBox.h"
#include "sources/causes.h"
#include "sources/cell_text.h"
#include "sources/conversion.h"
#include "sources/slots.h"

namespace tv {

namespace {

// Seconds rounded to one decimal, written with one decimal: 0.3, 12.0.
std::string secondsText(double seconds) {
    // Rounded before printing because printf may take a tie to the even digit: 0.25 gives 0.3
    // here, where "%.1f" alone can give 0.2.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::round(seconds * 10) / 10);
    return buf;
}

// Empty, non-numeric or out-of-range text gives the fallback. Text that merely starts with a
// number gives that number.
int fieldRowOf(const std::string& text, int fallback) {
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return fallback;
    }
}

// The run's choices of table 1, read before table 1 is indexed.
struct Table1Plan {
    // Places are positions within a table-1 record, not sheet columns; judgeColumns2 holds real
    // columns of table 2. The three judge lists run in parallel, one element per pair.
    std::vector<size_t> appendPlaces;  // li_needAppend1
    std::vector<size_t> judgePlaces;   // li_needJudge1
    std::vector<int> judgeColumns2;    // li_needJudge2
    std::vector<std::string> appendNames;  // li_NameofneedAppend1
    std::vector<std::string> judgeNames;   // li_NameofneedJudge
};

// The place of a column: where it first stands in the column list.
size_t placeOf(const std::vector<int>& columns, int column) {
    // An absent column gives columns.size(), which is no valid place, so a column must be added to
    // the list before its place is asked for.
    return static_cast<size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
}

std::string headerText(const std::vector<std::string>& names, int column) {
    return column >= 0 && size_t(column) < names.size() ? names[size_t(column)] : std::string();
}

}  // namespace

// Runs the whole match in one call: check the choices, index table 1, look up each row of table 2,
// then write, save and reload. Each stage can end the run by an early return, and saving comes
// after the lookups and the result sheet are complete.
void PyWinDesign::mainProcess() {
    WindowPort& win = mainWindow;
    // Ignores a click that comes too soon after lastOpentime. The difference is rounded to tenths
    // first, so 0.54 s still counts as 0.5 and is refused.
    if (std::round((now() - lastOpentime) * 10) / 10 <= 0.5) {
        print("Button clicked");
        return;
    }
    const double runStart = now();
    // Working texts: one still shown when the run ends gives way to its end.
    auto status = [&](const std::string& text) {
        taskStatus(text);
        win.redraw();
    };

    // Preconditions, all collected into one box.
    const SlotSnapshot slot1 = snapshot(1);
    std::vector<std::string> failed;
    if (slot1.li_allFieldName.empty()) failed.push_back("工作表1未正确打开！");
    if (snapshot(2).li_allFieldName.empty()) failed.push_back("工作表2未正确打开！");
    TwoDatainListBox::Pairs pairs;
    // Fills pairs as well as checking them; both of its lists are used further down.
    if (Twodatainlistbox->checkitem(&pairs) == "error")
        failed.push_back("表1与表2之间的等值判断配置有错误！");
    std::vector<int> appendColumns = win.listSelection("Listbox_display1");
    if (appendColumns.empty()) failed.push_back("请在表1中至少选择1个欲附加到表2的字段名！");
    if (!failed.empty()) {
        std::string text = "共发现" + std::to_string(failed.size()) + "个错误，错误信息如下：\n";
        for (size_t k = 0; k < failed.size(); ++k)
            text += std::to_string(k + 1) + "." + failed[k] + "\n";
        win.showError("错误", text + "请根据错误提示修改后重试！");
        return;
    }

    // Held in an optional so that reset() can end it ahead of a message box. On other ways out,
    // exceptions included, its destructor ends it.
    std::optional<newWindows::Showing> busy(std::in_place, nopen_window);
    auto fail = [&](const std::string& text) {
        busy.reset();
        win.showError("错误", text);
    };

    // Table 1's column list: both match fields, then the append fields in
    // column order, then the pairs' table-1 fields, each column once.
    std::sort(appendColumns.begin(), appendColumns.end());
    // Entry 0 of the second combo box stands for no second field and becomes -1; entry 1 becomes
    // column 0. These two stay at places 0 and 1, where the indexes expect the keys.
    std::vector<int> columns{win.comboCurrent("Combobox1_1"), win.comboCurrent("Combobox1_2") - 1};
    auto addColumn = [&](int column) {
        if (std::find(columns.begin(), columns.end(), column) == columns.end())
            columns.push_back(column);
    };
    // With match fields 2 and none, append columns 0 and 2 and a pair on column 4, the list
    // becomes {2, -1, 0, 4}. The append places are then 2 and 0 and the judge place is 3.
    for (int column : appendColumns) addColumn(column);
    for (int column : pairs.sheet1) addColumn(column);
    li_selectedFieldOfsheet1 = columns;

    const std::vector<std::string> names2 = snapshot(2).li_allFieldName;
    Table1Plan plan;
    for (int column : appendColumns) {
        plan.appendPlaces.push_back(placeOf(columns, column));
        plan.appendNames.push_back(headerText(slot1.li_allFieldName, column));
    }
    for (size_t m = 0; m < pairs.sheet1.size(); ++m) {
        plan.judgePlaces.push_back(placeOf(columns, pairs.sheet1[m]));
        plan.judgeColumns2.push_back(pairs.sheet2[m]);
        plan.judgeNames.push_back("表1字段【" + headerText(slot1.li_allFieldName, pairs.sheet1[m]) +
                                  "】与表2字段【" + headerText(names2, pairs.sheet2[m]) +
                                  "】数据是否一致?");
    }

    // Table 1: records and key indexes.
    const std::string sheetName1 = win.comboText("Combobox_sheet1");
    if (sheetName1.empty()) return fail("表1未打开！");
    double t1 = now();
    // An .xlsx table 2 is opened for writing and its sheet copied while
    // table 1 is read and the lookups run; nothing is written before they
    // are done. (An .xls one is converted first, afterwards.)
    struct Opening {
        std::string path;
        int position = -1;
        // A future from std::async waits in its destructor. Leaving the function early, or
        // assigning a new Opening over this one, therefore blocks until the running copy has
        // ended.
        std::future<matching::OpenedForResults> copy;
    };
    auto openForResults = [](const std::string& path, int position) {
        Opening opening{path, position, {}};
        if (hasExtension(path, "xlsx") && position >= 0)
            opening.copy = std::async(std::launch::async, [path, position] {
                // Path and position are captured by value because the task runs on after this
                // lambda has returned.
                return matching::copyForResults(path, size_t(position));
            });
        return opening;
    };
    // Started ahead of table 1's loading so that both proceed together; the result is collected
    // just before the sheet is written.
    Opening opening = openForResults(stripLineFeeds(win.editText("Editbox_fileurl2")),
                                     win.comboCurrent("Combobox_sheet2"));
    const std::string path1 = stripLineFeeds(win.editText("Editbox_fileurl1"));
    std::string cause;
    auto book1 = reloadIfChanged(1, path1, false, &cause);
    if (!book1) return fail(withCause(path1 + " 文件读取出错，程序将中止！", cause));
    const formats::Sheet* sheet1 = nullptr;
    try {
        // The pointer refers to a sheet inside book1, which has to stay alive while rows are read.
        sheet1 = &book1->sheetByName(sheetName1);
    } catch (const std::exception& e) {
        return fail(withCause("无法正常读取选定的工作表！", causeOf(e)));
    }
    checkpoint();

    // The indexes store record numbers of these records, so all three are emptied together.
    li_effectDataOfsheet1.clear();
    dic_effectDataOfsheet1_NO1.clear();
    dic_effectDataOfsheet1_NO2.clear();
    // The field row counts from 1 and sheet rows from 0, so the same number is the index of the
    // first data row: with field names in row 1, data starts at index 1.
    const int n1 = fieldRowOf(win.comboText("Combobox_rowNumofsheet1FD"), slot1.int_RowOfsheetField);
    // Signed arithmetic, so that a field row beyond the end of the sheet gives zero rows and not a
    // huge unsigned count. 500 rows with field row 1 give 499.
    const long long rows1 = std::max<long long>(0, (long long)sheet1->rows() - n1);
    const long long every1 = rows1 / 20;
    for (long long i = 0; i < rows1; ++i) {
        li_effectDataOfsheet1.beginRecord();
        const auto row = static_cast<uint32_t>(n1 + i);
        for (int column : columns) {
            checkpoint();
            // A filler keeps the places of the later columns right when no field was chosen.
            if (column < 0) {
                li_effectDataOfsheet1.append("Null");
                continue;
            }
            li_effectDataOfsheet1.append(readexcel(*sheet1, row, static_cast<uint32_t>(column)));
            // The row test comes first and protects the remainder: below 20 rows every1 is 0,
            // while above 100 it is at least 5. 500 data rows report every 25.
            if (rows1 > 100 && (i + 1) % every1 == 0)
                status("复制表1数据..." + std::to_string(i + 1) + "/" + std::to_string(rows1));
        }
    }
    status("打开和存储表1数据用时：" + secondsText(now() - t1) + "秒");

    // Arguments 0 and 1 are places in the record, that is, the first and second match field.
    dic_effectDataOfsheet1_NO1.build(li_effectDataOfsheet1, 0, [&] { checkpoint(); });
    if (columns[1] != -1)
        dic_effectDataOfsheet1_NO2.build(li_effectDataOfsheet1, 1, [&] { checkpoint(); });
    status("有效数据数：" + std::to_string(li_effectDataOfsheet1.size()) + "/字典1长度：" +
           std::to_string(dic_effectDataOfsheet1_NO1.size()) + "/字典2长度：" +
           std::to_string(dic_effectDataOfsheet1_NO2.size()));

    // Table 2: its choices are read only now.
    std::string path2 = stripLineFeeds(win.editText("Editbox_fileurl2"));
    const std::string sheetName2 = win.comboText("Combobox_sheet2");
    const int sheetPosition2 = win.comboCurrent("Combobox_sheet2");
    li_selectedFieldOfsheet2 = {win.comboCurrent("Combobox2_1"),
                                win.comboCurrent("Combobox2_2") - 1};
    const int n2 = fieldRowOf(win.comboText("Combobox_rowNumofsheet2FD"),
                              snapshot(2).int_RowOfsheetField);
    if (sheetName2.empty()) return fail("表2未打开！");
    double t3 = now();
    auto book2 = reloadIfChanged(2, path2, false, &cause);
    if (!book2) return fail(withCause(path2 + " 文件读取出错，程序将中止！", cause));
    checkpoint();
    const formats::Sheet* sheet2 = nullptr;
    try {
        sheet2 = &book2->sheetByName(sheetName2);
    } catch (const std::exception& e) {
        return fail(withCause("无法正常读取选定的工作表！", causeOf(e)));
    }

    auto failAfterBox = [&](const std::string& text) {
        // The reverse order of fail(): the busy display stays up until the box returns.
        win.showError("错误", text);
        busy.reset();
    };
    // Both must be checked before the lookups, where the columns are cast to unsigned and -1 would
    // become 4294967295.
    const int key1 = li_selectedFieldOfsheet2[0], key2 = li_selectedFieldOfsheet2[1];
    if (columns[0] == -1 || key1 == -1)
        return failAfterBox("请先选择表1和表2的第一匹配字段名！");
    // A second field on one side alone has nothing to be compared with. Past this test, columns[1]
    // tells for both tables whether a second field is in use.
    if ((columns[1] == -1) != (key2 == -1))
        return failAfterBox("请同时选择表1和表2的第二匹配字段名！");

    // The copy started with table 2's choices as they were when the run
    // began; should they be other now, it is made again.
    if (opening.path != path2 || opening.position != sheetPosition2)
        opening = openForResults(path2, sheetPosition2);

    // The lookup of every table-2 row.
    const bool mode_Double = columns[1] != -1;
    const bool mode_Judge = !plan.judgePlaces.empty();
    size_t Num_SuccessRecord = 0;
    std::vector<uint32_t> li_matchError;
    // The results keep a pointer to the table-1 records and take their texts from there, so the
    // records must not change until the result sheet is written.
    li_matchResult.reset(&li_effectDataOfsheet1, plan.appendPlaces, plan.judgePlaces.size());
    const long long rows2 = std::max<long long>(0, (long long)sheet2->rows() - n2);
    const long long every2 = rows2 / 20;
    const matching::KeyLookup lookup(dic_effectDataOfsheet1_NO1,
                                     mode_Double ? &dic_effectDataOfsheet1_NO2 : nullptr);
    std::vector<bool> checks(plan.judgePlaces.size());
    for (long long i = 0; i < rows2; ++i) {
        checkpoint();
        const auto row = static_cast<uint32_t>(n2 + i);
        const std::string key = readexcel(*sheet2, row, static_cast<uint32_t>(key1));
        if (rows2 > 100 && (i + 1) % every2 == 0)
            status("当前:成功:所有=" + std::to_string(i + 1) + "/" +
                   std::to_string(Num_SuccessRecord) + "/" + std::to_string(rows2));
        // The second key is passed as a callback, which spares reading the cell when it is not
        // needed. Without a second field key2 is -1, and the callback must not be run.
        const matching::KeyLookup::Hit hit =
            lookup.find(key, [&] { return readexcel(*sheet2, row, static_cast<uint32_t>(key2)); });
        const bool found = hit.outcome == matching::Outcome::Found ||
                           hit.outcome == matching::Outcome::FoundBySecond;
        if (found) {
            ++Num_SuccessRecord;
            // For a row that was not found, checks keeps the values of an earlier row. That does
            // no harm, because MatchResults::text gives a space for such a row without looking at
            // them.
            for (size_t m = 0; mode_Judge && m < checks.size(); ++m)
                checks[m] = readexcel(*sheet2, row, static_cast<uint32_t>(plan.judgeColumns2[m])) ==
                            li_effectDataOfsheet1.value(hit.record, plan.judgePlaces[m]);
        }
        // These are row indexes of the sheet (n2 + i), whereas li_matchResult is addressed by i
        // alone.
        if (hit.outcome != matching::Outcome::Found) li_matchError.push_back(row);
        li_matchResult.add(hit.outcome, hit.record, checks);
    }
    status("打开表2和数据匹配用时：" + secondsText(now() - t3) + "秒");
    // Table 2's cells are all read: the memory of its reader goes to the
    // editor. The slot reads the file again when it is next used.
    sheet2 = nullptr;
    // The sheet pointer is dropped first, since the sheet goes away with its book.
    book2.reset();
    forgetCachedWorkbook(path2);

    // The result sheet.
    const double t4 = now();
    status("输出Excel文件中，请稍候...");
    if (hasExtension(path2, ".xls")) {
        // No result and "error" both end the run without a further box here; the converter's own
        // lines go to print.
        std::optional<std::string> converted =
            xls2xlsx(win, path2, [this](const std::string& line) { print(line); });
        if (!converted || *converted == "error") {
            busy.reset();
            return;
        }
        // From here on the run works on the converted workbook: the slot's file name, the edit
        // box, the editor and the save all take this path.
        path2 = *converted;
    }
    {
        // The lock covers the assignment alone and is released before the window is called.
        std::lock_guard lock(stateMutex);
        source_Filename2 = path2;
    }
    win.setEditText("Editbox_fileurl2", path2);
    if (!hasExtension(path2, "xlsx")) {
        busy.reset();
        return;
    }

    std::unique_ptr<formats::xlsx::WorkbookEditor> book;
    formats::xlsx::Worksheet* copy = nullptr;
    try {
        // No task was started for a converted .xls, so its workbook is opened here and copy stays
        // null.
        if (opening.copy.valid()) {
            // Waits for the task if it is still running and rethrows its exception, so a failure
            // on the other thread ends in the catch below. Moving the unique_ptr leaves the editor
            // where it is, and copy stays valid.
            matching::OpenedForResults opened = opening.copy.get();
            book = std::move(opened.book);
            copy = opened.copy;
        } else {
            book = formats::xlsx::WorkbookEditor::open(path2);
        }
        // The negative test must precede the cast to size_t. The throw lands in the catch below
        // and shows the same box as a failed open.
        if (sheetPosition2 < 0 || size_t(sheetPosition2) >= book->sheetCount())
            throw std::out_of_range("工作簿中没有选定的工作表");
    } catch (const std::exception& e) {
        busy.reset();
        win.showInfo("出错了", withCause(path2 + " 文件读取出错，程序将中止！", causeOf(e)));
        return;
    }
    checkpoint();

    matching::ResultSheet target;
    target.sheetPosition = size_t(sheetPosition2);
    target.sheetName = sheetName2;
    target.fieldRow = static_cast<uint32_t>(n2);
    target.columns = static_cast<uint32_t>(names2.size());
    target.appendNames = plan.appendNames;
    target.judgeNames = plan.judgeNames;
    // Results and error rows are passed by address and must live until writeResultSheet returns.
    target.results = &li_matchResult;
    target.errorRows = &li_matchError;
    try {
        // Works on the open editor; the save is a separate, later step, so a failure here returns
        // before it.
        matching::writeResultSheet(*book, target, [&] { checkpoint(); }, status, copy);
    } catch (const std::exception& e) {
        busy.reset();
        win.showInfo("出错了", "无法写入匹配结果工作表：" + std::string(e.what()) +
                                   "\n程序将中止，文件未作修改。");
        return;
    }

    status("输出Excel文件中，请稍候.........");
    // Returns the path that was written, or "canceled". Later steps use this result and not path2.
    const std::string saved = generalsaveExcel(*book, path2);
    book.reset();
    if (saved == "canceled") {
        busy.reset();
        return;
    }
    // Any workbook cached under this path predates the save and must not serve the reload below.
    forgetCachedWorkbook(saved);
    busy.reset();
    taskDone();
    closingStatus("输出Excel文件用时：" + secondsText(now() - t4) + "秒");
    win.redraw();
    // Taken before the result is opened and the box shown, so time spent there is not counted.
    const std::string total = secondsText(now() - runStart);

    openResult(platform::ProgramKind::Spreadsheet, saved);
    win.showInfo("提醒", "数据匹配完成，用时" + total + "秒。\n数据匹配成功：" +
                             std::to_string(Num_SuccessRecord) + "行\n数据匹配失败：" +
                             std::to_string(li_matchError.size()) + "行\n请查看修改后的工作表2！");

    readinitXls2(saved);
    std::string both;
    {
        // With one file in both slots, slot 1 is out of date as well and is reloaded. The name is
        // copied under the lock so that the reload itself runs without holding stateMutex.
        std::lock_guard lock(stateMutex);
        if (source_Filename2 == source_Filename1) both = source_Filename1;
    }
    if (!both.empty()) readinitXls1(both);
}

}  // namespace tv
