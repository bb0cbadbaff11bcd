// Exchanging the two slots with every choice made in them, and opening table
// 1's workbook into table 2 as well. Both run on the worker.
#include "app/PyWinDesign.h"
#include "sources/slots.h"

namespace tv {

void PyWinDesign::exchangeFile() {
    WindowPort& win = mainWindow;
    int row1 = 0, row2 = 0;
    {
        std::unique_lock lock(stateMutex);
        waitForRefreshes(lock);
        if (li_allFieldNameOfsheet1.empty()) {
            lock.unlock();
            win.showError("错误", "工作表1未打开！");
            return;
        }
        if (li_allFieldNameOfsheet2.empty()) {
            lock.unlock();
            win.showError("错误", "工作表2未打开！");
            return;
        }
    }
    if (!win.askYesNo("请确认", "是否要交换表1和表2的位置？（Y/N）")) return;

    const std::string path1 = stripLineFeeds(win.editText("Editbox_fileurl1"));
    const std::string path2 = stripLineFeeds(win.editText("Editbox_fileurl2"));
    win.setEditText("Editbox_fileurl1", path2);
    win.setEditText("Editbox_fileurl2", path1);

    // The field rows cross over as the last refresh of each slot stored them.
    {
        std::unique_lock lock(stateMutex);
        waitForRefreshes(lock);
        row1 = int_RowOfsheetField1;
        row2 = int_RowOfsheetField2;
    }
    win.setComboCurrent("Combobox_rowNumofsheet1FD", row2 - 1);
    win.setComboCurrent("Combobox_rowNumofsheet2FD", row1 - 1);

    // Every choice is read before either slot is read again.
    ReadOptions options;
    options.option1 =
        SlotChoices{win.comboCurrent("Combobox_sheet1"), win.comboCurrent("Combobox1_1"),
                    win.comboCurrent("Combobox1_2"), win.listSelection("Listbox_display1")};
    options.option2 =
        SlotChoices{win.comboCurrent("Combobox_sheet2"), win.comboCurrent("Combobox2_1"),
                    win.comboCurrent("Combobox2_2"), win.listSelection("Listbox_display2")};

    // A slot whose new workbook cannot be read keeps its own, and its path box
    // names that one again.
    if (!readinitXls(1, path2, options)) win.setEditText("Editbox_fileurl1", path1);
    if (!readinitXls(2, path1, options)) win.setEditText("Editbox_fileurl2", path2);
}

void PyWinDesign::samewithsheet1() {
    WindowPort& win = mainWindow;
    std::string source;
    {
        std::unique_lock lock(stateMutex);
        waitForRefreshes(lock);
        if (li_allFieldNameOfsheet1.empty()) {
            lock.unlock();
            win.showError("错误", "工作表1未打开！");
            return;
        }
        source = source_Filename1;
    }
    const std::string shown = win.editText("Editbox_fileurl2");
    win.setEditText("Editbox_fileurl2", stripLineFeeds(win.editText("Editbox_fileurl1")));
    if (!readinitXls(2, source, {})) win.setEditText("Editbox_fileurl2", shown);
    lastOpentime = now();
}

}  // namespace tv
