// Exchange and reopen of the slots, on the worker, with real workbooks.
#include <gtest/gtest.h>

#include <algorithm>

#include "memory_app.h"

namespace tv::test {
namespace {

using Lines = std::vector<std::string>;
using Boxes = std::vector<ShownBox>;

// What a slot shows: workbook, sheet, field row, match fields, preview selection.
struct SlotView {
    // Kept as the texts the controls show, so a field row reads "2" and an unchosen second field
    // reads as its default entry.
    std::string path, sheet, row, field1, field2;
    // Line numbers in the preview list, counted from 0.
    std::vector<int> selected;
    bool operator==(const SlotView&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The defaulted equality takes in a
// new member by itself, but this output has to be extended by hand.
std::ostream& operator<<(std::ostream& os, const SlotView& v) {
    os << "{" << v.path << ", " << v.sheet << ", " << v.row << ", " << v.field1 << ", " << v.field2
       << ", [";
    for (int s : v.selected) os << s << " ";
    return os << "]}";
}

class ExchangeTest : public MemoryApp {
  protected:
    // Reads the window rather than the app's own fields. The slot number completes each control's
    // name: slot 1 gives Combobox_sheet1 and Combobox_rowNumofsheet1FD.
    SlotView view(int slot) {
        const std::string n = std::to_string(slot);
        return {w().editText("Editbox_fileurl" + n),
                w().comboText("Combobox_sheet" + n),
                w().comboText("Combobox_rowNumofsheet" + n + "FD"),
                w().comboText("Combobox" + n + "_1"),
                w().comboText("Combobox" + n + "_2"),
                w().listSelection("Listbox_display" + n)};
    }
    // Table 1 at sheet 3, field row 2, 学号 and 姓名, fields 1 and 4 selected;
    // table 2 at sheet 1, field row 1, 学号, no second field, field 2 selected.
    void arrange() {
        h.press("Button_tool0");
        open(1, appData("class_list.xlsx"));
        // Sheet and field row come before the match fields, because the field names are those of
        // that row on that sheet.
        h.select("Combobox_sheet1", 2);
        h.select("Combobox_rowNumofsheet1FD", 1);
        w().setComboCurrent("Combobox1_1", 1);
        // The second field's list begins with the "默认" entry, so its indices are one higher: 姓名 is
        // field 3 of the row but entry 4 here. The first field's list has no such entry.
        w().setComboCurrent("Combobox1_2", 4);
        w().selectListLines("Listbox_display1", {1, 4});
        open(2, appData("students.xlsx"));
        w().selectListLines("Listbox_display2", {2});
        // Puts something in the pair lists, so that a test can tell whether they were cleared or
        // kept.
        pairs->additem(1, 1);
        pairs->additem(2, 0);
    }
    void exchange() {
        // The answer must be waiting before the press, since the question comes up while
        // pressAndWait runs.
        h.answer("yes");
        pressAndWait("Button_exchange");
    }
    const SlotView table1{appData("class_list.xlsx"), "班级名单", "2", "学号", "姓名", {1, 4}};
    // 学号 is the first match field of both tables but at different places: index 1 in table 1,
    // index 0 here. An exchange that left the indices in place would show 姓名 in slot 1 and 序号 in
    // slot 2.
    const SlotView table2{appData("students.xlsx"), "学生名单", "1", "学号",
                          "默认:不选第二匹配字段",  {2}};
};

TEST_F(ExchangeTest, EveryChoiceMovesToTheOtherSlotAndThePairsAreCleared) {
    arrange();
    // Checks the starting point first; without it the comparisons after the exchange would prove
    // nothing.
    ASSERT_EQ(view(1), table1);
    ASSERT_EQ(view(2), table2);
    ASSERT_EQ(pairs->pairs().sheet1, std::vector<int>{1});
    exchange();
    // The question is also the last box, so the exchange reported no error after it.
    EXPECT_EQ(w().boxes.back(), (ShownBox{"yesno", "请确认", "是否要交换表1和表2的位置？（Y/N）"}));
    EXPECT_EQ(view(1), table2);
    // Table 2's list takes every line selected in table 1, single selection or not.
    EXPECT_EQ(view(2), table1);
    EXPECT_EQ(app->li_allFieldNameOfsheet1,
              (Lines{"学号", "姓名", "班级", "成绩", "入学日期", "在校"}));
    EXPECT_EQ(app->li_allFieldNameOfsheet2, (Lines{"序号", "学号", "班级", "姓名", "成绩"}));
    // Field rows count from 1 and travel with their workbooks.
    EXPECT_EQ(app->int_RowOfsheetField1, 1);
    EXPECT_EQ(app->int_RowOfsheetField2, 2);
    EXPECT_TRUE(pairs->pairs().sheet1.empty());
    EXPECT_TRUE(pairs->pairs().sheet2.empty());
    // Each slot re-read the other's file.
    EXPECT_NE(std::find(console.begin(), console.end(), "File1 changed"), console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "File2 changed"), console.end());
    // Twice restores the first arrangement.
    exchange();
    EXPECT_EQ(view(1), table1);
    EXPECT_EQ(view(2), table2);
}

TEST_F(ExchangeTest, DeclinedExchangeChangesNothing) {
    arrange();
    h.answer("no");
    pressAndWait("Button_exchange");
    EXPECT_EQ(view(1), table1);
    EXPECT_EQ(view(2), table2);
    EXPECT_EQ(pairs->pairs().sheet1, std::vector<int>{1});
}

TEST_F(ExchangeTest, AClosedSlotIsNamedAndTheReopenNeedsOnlyTable1) {
    // With both slots closed, the exchange names table 1 alone and ends before asking, so no
    // answer is queued.
    pressAndWait("Button_exchange");
    pressAndWait("Button_samewithsheet1");
    EXPECT_EQ(w().boxes,
              (Boxes{{"error", "错误", "工作表1未打开！"}, {"error", "错误", "工作表1未打开！"}}));
    w().boxes.clear();
    open(1, appData("students.xlsx"));
    // Opening may leave boxes of its own; only those of the next press should count.
    w().boxes.clear();
    pressAndWait("Button_exchange");
    EXPECT_EQ(w().boxes, (Boxes{{"error", "错误", "工作表2未打开！"}}));
    w().boxes.clear();
    // A time not used before, so that finding it in lastOpentime shows the reopen set it.
    clock = 2000.5;
    pressAndWait("Button_samewithsheet1");
    EXPECT_TRUE(w().boxes.empty());
    EXPECT_EQ(
        view(2),
        (SlotView{appData("students.xlsx"), "学生名单", "1", "学号", "默认:不选第二匹配字段", {}}));
    EXPECT_EQ(app->lastOpentime, 2000.5);
    // Each slot holds its own reading of the file.
    EXPECT_NE(app->source_Workbook1, app->source_Workbook2);
}

TEST_F(ExchangeTest, SameFileInBothSlotsSwapsChoicesWithoutReadingTheDisk) {
    open(1, appData("students.xlsx"));
    pressAndWait("Button_samewithsheet1");
    h.select("Combobox_sheet1", 1);
    w().selectListLines("Listbox_display1", {1});
    // Opening the slots writes to the console too, so only lines added after this point are
    // counted.
    const size_t before = console.size();
    exchange();
    const Lines during(console.begin() + static_cast<long>(before), console.end());
    EXPECT_EQ(std::count(during.begin(), during.end(), "File1 changed"), 0) << during.size();
    EXPECT_EQ(std::count(during.begin(), during.end(), "File2 changed"), 0);
    EXPECT_EQ(w().comboText("Combobox_sheet1"), "学生名单");
    EXPECT_EQ(w().comboText("Combobox_sheet2"), "成绩");
    EXPECT_EQ(w().listSelection("Listbox_display2"), std::vector<int>{1});
}

TEST_F(ExchangeTest, ReopenShowsTheEditedPathButReadsTheFileOfTable1) {
    open(1, appData("students.xlsx"));
    w().setEditText("Editbox_fileurl1", "\n" + appData("edited by hand.xlsx") + "\n");
    pressAndWait("Button_samewithsheet1");
    // The line breaks around the typed path are gone in table 2's box.
    EXPECT_EQ(w().editText("Editbox_fileurl2"), appData("edited by hand.xlsx"));
    EXPECT_EQ(app->source_Filename2, appData("students.xlsx"));
    // The refresh that follows the read goes by the path box.
    EXPECT_EQ(
        w().boxes.back(),
        (ShownBox{"error", "错误", appData("edited by hand.xlsx") + " 文件找不到，程序将中止！"}));
    // The sheet list filled by the read stays, although the refresh after it failed.
    EXPECT_EQ(w().comboValues("Combobox_sheet2"), (Lines{"学生名单", "成绩"}));
}

}  // namespace
}  // namespace tv::test
