/*
 * Keeps two lists of field positions, one for each table, whose equal indexes form the pairs to
 * compare. The field menus add to one side at a time, so the sides may differ in length until
 * checkitem judges them. Changes made here are done under the application's stateMutex and
 * followed by display, which turns positions into names and redraws the pair list. Window calls
 * and console output happen with the mutex released.
 */
#include "sources/TwoDatainListBox.h"

#include <algorithm>

#include "app/PyWinDesign.h"
#include "sources/cell_text.h"

namespace tv {

namespace {
const char* const kPairList = "Listbox_Groupoffieldname";
}

TwoDatainListBox::TwoDatainListBox(PyWinDesign& app, int maxLength)
    : maxLength(maxLength), app_(app) {}

TwoDatainListBox::Pairs TwoDatainListBox::pairs() const {
    std::unique_lock lock(app_.stateMutex);
    // Waits with the lock it is given, so the copy below is taken under that same lock once no
    // refresh is under way.
    app_.waitForRefreshes(lock);
    return {datalist[0], datalist[1]};
}

void TwoDatainListBox::additem(int sheet, int index) {
    {
        std::unique_lock lock(app_.stateMutex);
        const auto& fields =
            sheet == 1 ? app_.li_allFieldNameOfsheet1 : app_.li_allFieldNameOfsheet2;
        if (fields.empty()) return;
        // Each side has its own limit, and a sheet number other than 1 means table 2.
        auto& list = datalist[sheet == 1 ? 0 : 1];
        if (static_cast<int>(list.size()) < maxLength) {
            list.push_back(index);
        } else {
            // The message box must not hold up other users of the state while it waits for the
            // user.
            lock.unlock();
            app_.mainWindow.showError("错误",
                                      "等值判断最多支持" + std::to_string(maxLength) + "组！");
        }
    }
    // display takes the mutex itself, so the block above has to end first.
    display();
}

void TwoDatainListBox::display() {
    std::vector<std::string> names[2];
    {
        std::lock_guard lock(app_.stateMutex);
        const std::vector<std::string>* fields[2] = {&app_.li_allFieldNameOfsheet1,
                                                     &app_.li_allFieldNameOfsheet2};
        // Names are copied under the lock. A position the present field list no longer has shows
        // as "null" instead of reading past its end.
        for (int s = 0; s < 2; ++s)
            for (int pos : datalist[s])
                names[s].push_back(pos >= 0 && pos < static_cast<int>(fields[s]->size())
                                       ? (*fields[s])[pos]
                                       : std::string("null"));
    }
    size_t n = std::max(names[0].size(), names[1].size());
    // Pads the shorter side so that row i stays pair i: positions {0, 2} against {1} give two
    // rows, the second with "null" on the right.
    for (auto& side : names) side.resize(n, "null");
    std::vector<std::string> lines;
    for (size_t i = 0; i < n; ++i)
        lines.push_back(fill_text_to_print_width(names[0][i], 10, "left") +
                        fill_text_to_print_width(names[1][i], 10, "right"));
    app_.mainWindow.setListLines(kPairList, lines);
    createMenu3();
}

// Only "all" changes the list; any other idx just redraws.
void TwoDatainListBox::removeitem(int sheet, const std::string& idx) {
    if (idx == "all") {
        std::lock_guard lock(app_.stateMutex);
        datalist[sheet == 1 ? 0 : 1].clear();
    }
    display();
}

void TwoDatainListBox::deleteitemgroup() {
    std::vector<int> selected = app_.mainWindow.listSelection(kPairList);
    if (selected.empty()) return;
    // Only the first selected row is removed. It goes from both sides, so later pairs stay
    // aligned; a side too short to have that row is left as it is.
    size_t i = static_cast<size_t>(selected.front());
    {
        std::lock_guard lock(app_.stateMutex);
        for (auto& list : datalist)
            if (i < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(i));
    }
    display();
}

std::string TwoDatainListBox::checkitem(Pairs* checked) {
    Pairs p;
    size_t n1, n2;
    {
        std::unique_lock lock(app_.stateMutex);
        app_.waitForRefreshes(lock);
        p = {datalist[0], datalist[1]};
        n1 = app_.li_allFieldNameOfsheet1.size();
        n2 = app_.li_allFieldNameOfsheet2.size();
    }
    // Filled before the checks, so the caller receives the pairs even when the answer is "error".
    if (checked) *checked = p;
    // Two empty lists pass this and both loops, and count as "right".
    if (p.sheet1.size() != p.sheet2.size()) {
        app_.print("等值判断配置有问题！");
        return "error";
    }
    for (int pos : p.sheet1)
        if (pos < 0 || static_cast<size_t>(pos) >= n1) {
            app_.print("表1等值判断配置中有非法字段！");
            return "error";
        }
    for (int pos : p.sheet2)
        if (pos < 0 || static_cast<size_t>(pos) >= n2) {
            app_.print("表2等值判断配置中有非法字段！");
            return "error";
        }
    return "right";
}

void TwoDatainListBox::createFieldMenu(int sheet) {
    std::vector<std::string> fields;
    {
        std::lock_guard lock(app_.stateMutex);
        fields = sheet == 1 ? app_.li_allFieldNameOfsheet1 : app_.li_allFieldNameOfsheet2;
    }
    std::vector<MenuEntry> entries;
    entries.push_back(
        {sheet == 1 ? "【请选择需要等值判断的表1字段名】" : "【请选择需要等值判断的表2字段名】",
         nullptr});
    // Each entry captures its position by value, in the field list as copied above. The menu has
    // to be built again when the fields change, and this object must outlive it.
    for (size_t i = 0; i < fields.size(); ++i)
        entries.push_back({fields[i], [this, sheet, i] { additem(sheet, static_cast<int>(i)); }});
    app_.mainWindow.bindMenu(sheet == 1 ? "Listbox_display1" : "Listbox_display2", entries);
}

void TwoDatainListBox::createMenu1() { createFieldMenu(1); }
void TwoDatainListBox::createMenu2() { createFieldMenu(2); }

void TwoDatainListBox::createMenu3() {
    app_.mainWindow.bindMenu(kPairList, {{"删除选中项", [this] { deleteitemgroup(); }}});
}

}  // namespace tv
