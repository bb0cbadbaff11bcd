// The contract both windows keep: the same operations on the same workbooks
// give the same widget state and the same boxes. Each test program includes
// this header once and instantiates it with its own harness:
//
//   struct Harness {
//       WindowPort& port();
//       void connect(PyWinDesign& app);          // buttons, drop-downs, drops
//       void answer(const std::string& a);       // next answer of a modal request
//       void answerInput(std::optional<std::map<std::string, std::string>> typed);
//                                                // next input dialog: typed by label, or 取消
//       void answerNumber(const std::string& r); // next decimal-number prompt: a text
//                                                // typed, <ok>, <cancel> or <close>
//       std::vector<ShownNotice> notices();      // the busy notices on the screen
//       std::vector<ShownBox> boxes();           // every modal request shown
//       void press(const std::string& widget);
//       void select(const std::string& widget, int index);
//       void drop(const std::string& widget, const std::vector<std::string>& names);
//       std::vector<std::string> menuLabels(const std::string& widget);
//       void chooseMenu(const std::string& widget, int index);
//       void clickListLine(const std::string& widget, int index);
//   };
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PyWinDesign.h"
#include "app/input_dialog.h"
#include "app/main_window.h"
#include "common/shown_box.h"
#include "platform/files/file_system.h"
#include "sources/TwoDatainListBox.h"

namespace tv::test {

// Window tests written once and run on a window implementation through the harness type given as
// template parameter. For each test the fixture builds the application on the harness's window,
// with its own clock and console. A test acts through the harness as a user would, then reads the
// result from WindowPort, from the application's fields and from the boxes the harness recorded.
// Answers to modal requests are queued before the action that asks for them, because that action
// returns only when it is answered. State carries over from step to step within a test, so the
// order of the steps is part of what is checked.
inline std::string appData(const std::string& name) {
    return std::string(TV_TEST_DATA) + "/app/" + name;
}

// The fill between the two parts of a list line, one byte per dash. n must not be negative: the
// cast would turn it into a huge length.
inline std::string dashes(int n) { return std::string(static_cast<size_t>(n), '-'); }

// Owns the harness, the application and the pair list, which refer to one another in that order:
// the application works on the harness's window and the pair list on the application. Derived
// tests reach the members through this->, as the base class depends on the template parameter.
template <class H>
class WindowContract : public ::testing::Test {
  protected:
    // The callbacks capture this and look at clock at each call, so a test moves the application's
    // time just by changing the member. The buttons are connected last, when the application and
    // the pair list both exist.
    void SetUp() override {
        h = std::make_unique<H>();
        app = std::make_unique<PyWinDesign>(
            h->port(), [this] { return clock; },
            [this](const std::string& line) { console.push_back(line); });
        pairs = std::make_unique<TwoDatainListBox>(*app, 10);
        // The application gets a plain pointer; the fixture stays the owner.
        app->Twodatainlistbox = pairs.get();
        h->connect(*app);
        clock += 1;  // past the repeat guard of the open buttons
    }
    // Takes the objects down in reverse order of their building, while clock and console are still
    // there. These two are declared later and would otherwise be destroyed before the application
    // whose callbacks use them.
    void TearDown() override {
        pairs.reset();
        app.reset();
        h.reset();
    }
    WindowPort& port() { return h->port(); }
    // Opens a workbook in slot 1; an empty path stands for a cancelled dialog. The clock moves on
    // afterwards so that the next open is not taken for a repeat, which is why lastOpentime is
    // clock - 1 after a successful open.
    void open1(const std::string& path) {
        h->answer(path);
        h->press("Button_openfile1");
        clock += 1;
    }
    void open2(const std::string& path) {
        h->answer(path);
        h->press("Button_openfile2");
        clock += 1;
    }

    std::unique_ptr<H> h;
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    // The application is built at 1000 and SetUp then moves on to 1001, so a lastOpentime of 1000
    // means that no open has touched it since the start.
    double clock = 1000.0;
    std::vector<std::string> console;
};

TYPED_TEST_SUITE_P(WindowContract);

TYPED_TEST_P(WindowContract, StartUpShowsEveryWidgetOfTheInventory) {
    WindowPort& w = this->port();
    EXPECT_EQ(w.title(), "TallyvineV1.6 2021.11");
    EXPECT_FALSE(w.resizable());
    // The expected geometry is worked out from the window's own screen size, so the test holds on
    // a screen of another size too.
    EXPECT_EQ(w.geometry(), mainWindowGeometry(w.screenWidth(), w.screenHeight(), 800, 420));
    for (const WidgetSpec& s : mainWindowWidgets()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(w.placement(s.name), s.place);
        EXPECT_EQ(w.tooltip(s.name), s.tooltip);
        // The kind decides where a widget keeps its start content: a combo box shows the first of
        // its values, a list box shows them all, a text box has an edit text, and the rest carry a
        // caption.
        switch (s.kind) {
            case WidgetKind::Combobox:
                EXPECT_EQ(w.comboValues(s.name), s.values);
                EXPECT_EQ(w.comboText(s.name), s.values.at(0));
                EXPECT_EQ(w.comboCurrent(s.name), 0);
                break;
            case WidgetKind::ListBox:
                EXPECT_EQ(w.listLines(s.name), s.values);
                break;
            case WidgetKind::TextBox:
                EXPECT_EQ(w.editText(s.name), s.text);
                break;
            default:
                EXPECT_EQ(w.caption(s.name), s.text);
                break;
        }
    }
    EXPECT_EQ(this->app->if_displayVennick, false);
    EXPECT_EQ(this->app->type_layout, "right");
    EXPECT_EQ(this->app->lastOpentime, 1000.0);
}

// One row per step of a walk through the layouts.
struct LayoutStep {
    const char* press;
    int width, height;
    // Empty while the panel of table 2 is hidden.
    std::optional<Rect> frame;
    Rect status3;
    std::optional<Rect> moveButton;
    const char* moveCaption;
    const char* moveTip;
    // Expected of Combobox1_1 and Combobox2_2 alike: in this walk the match-field combo boxes come
    // and go with the panel.
    bool combos1Shown;
    // Names the side the move button leads to next, not where the panel is: "right" while the
    // panel lies below, "bottom" while it stands on the right.
    const char* typeLayout;
};

TYPED_TEST_P(WindowContract, LayoutButtonsWalkThroughTheThreeLayouts) {
    // Each step starts from the layout the step before it left, so rows cannot be reordered. The
    // size tells the layout: 800 x 695 has the panel below, 1600 x 420 has it on the right, 800 x
    // 420 has none. Shown again after being hidden from the right, the panel comes back below.
    const LayoutStep steps[] = {
        {"Button_tool0", 800, 695, Rect{10, 380, 780, 280}, Rect{400, 665, 400, 30},
         Rect{120, 210, 100, 40}, "表2置右", kTipMoveRight, true, "right"},
        {"Button_movetorightorbottom", 1600, 420, Rect{810, 5, 780, 376}, Rect{800, 390, 800, 30},
         Rect{120, 223, 100, 40}, "表2置下", kTipMoveBottom, true, "bottom"},
        {"Button_movetorightorbottom", 800, 695, Rect{10, 380, 780, 280}, Rect{400, 665, 400, 30},
         Rect{120, 210, 100, 40}, "表2置右", kTipMoveRight, true, "right"},
        {"Button_movetorightorbottom", 1600, 420, Rect{810, 5, 780, 376}, Rect{800, 390, 800, 30},
         Rect{120, 223, 100, 40}, "表2置下", kTipMoveBottom, true, "bottom"},
        // Hidden from the right: the move button keeps its caption, type_layout stays.
        {"Button_tool0", 800, 420, std::nullopt, Rect{400, 390, 400, 30}, Rect{120, 223, 100, 40},
         "表2置下", kTipMoveBottom, false, "bottom"},
        {"Button_tool0", 800, 695, Rect{10, 380, 780, 280}, Rect{400, 665, 400, 30},
         Rect{120, 210, 100, 40}, "表2置右", kTipMoveRight, true, "right"},
        {"Button_movetorightorbottom", 1600, 420, Rect{810, 5, 780, 376}, Rect{800, 390, 800, 30},
         Rect{120, 223, 100, 40}, "表2置下", kTipMoveBottom, true, "bottom"},
    };
    WindowPort& w = this->port();
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++) + " " + s.press);
        this->h->press(s.press);
        EXPECT_EQ(w.geometry(),
                  mainWindowGeometry(w.screenWidth(), w.screenHeight(), s.width, s.height));
        EXPECT_EQ(w.placement("frame_b"), s.frame);
        EXPECT_EQ(w.placement("statusbar_bottom3"), s.status3);
        EXPECT_EQ(w.placement("Button_movetorightorbottom"), s.moveButton);
        EXPECT_EQ(w.caption("Button_movetorightorbottom"), s.moveCaption);
        EXPECT_EQ(w.tooltip("Button_movetorightorbottom"), s.moveTip);
        EXPECT_EQ(w.placement("Combobox1_1").has_value(), s.combos1Shown);
        EXPECT_EQ(w.placement("Combobox2_2").has_value(), s.combos1Shown);
        EXPECT_EQ(this->app->type_layout, s.typeLayout);
        // With the panel shown, every widget the layout table lists must stand at its place. The
        // width is enough to pick the table, as only the layout with the panel on the right is
        // 1600 wide.
        if (s.frame) {
            const LayoutTable& t =
                layoutTable(s.width == 1600 ? Layout::PanelRight : Layout::PanelBelow);
            for (const auto& p : t.places) EXPECT_EQ(w.placement(p.widget), p.place) << p.widget;
        }
    }
}

// Follows the two table-1 match-field combo boxes through hiding and layout changes. The move to
// the right puts them back, the move below does not, and hideorDisplayCombobox1(true) shows them
// whatever the panel does.
TYPED_TEST_P(WindowContract, HiddenMatchFieldCombosComeBackOnlyWithTheRightLayout) {
    WindowPort& w = this->port();
    this->h->press("Button_tool0");
    this->app->hideorDisplayCombobox1(false);  // as a batch tool does when it starts
    EXPECT_FALSE(w.placement("Combobox1_1"));
    EXPECT_FALSE(w.placement("Combobox1_2"));
    // Only table 1's combo boxes are hidden; those of table 2 stay.
    EXPECT_TRUE(w.placement("Combobox2_1"));
    this->h->press("Button_movetorightorbottom");
    EXPECT_EQ(w.placement("Combobox1_1"), (Rect{290, 70, 133, 30}));
    this->app->hideorDisplayCombobox1(false);
    this->h->press("Button_movetorightorbottom");  // back below: they stay hidden
    EXPECT_FALSE(w.placement("Combobox1_1"));
    // Shown by the summary tool even with the panel hidden.
    this->h->press("Button_tool0");
    this->app->hideorDisplayCombobox1(true);
    EXPECT_EQ(w.placement("Combobox1_1"), (Rect{290, 70, 133, 30}));
    EXPECT_EQ(w.placement("Combobox1_2"), (Rect{425, 70, 135, 30}));
    // Button_tool0 hid the panel, and showing the combo boxes must not bring it back.
    EXPECT_FALSE(w.placement("frame_b"));
}

TYPED_TEST_P(WindowContract, OpeningAWorkbookIntoSlotOneFillsEveryWidget) {
    WindowPort& w = this->port();
    const std::string path = appData("students.xlsx");
    this->open1(path);
    EXPECT_EQ(this->h->boxes(), (std::vector<ShownBox>{{"open", "请选择第一个excel文件", ""}}));
    EXPECT_EQ(w.editText("Editbox_fileurl1"), path);
    EXPECT_EQ(w.comboValues("Combobox_sheet1"), (std::vector<std::string>{"学生名单", "成绩"}));
    EXPECT_EQ(w.comboText("Combobox_sheet1"), "学生名单");
    EXPECT_EQ(w.tooltip("Combobox_sheet1"), "学生名单");
    EXPECT_EQ(w.comboValues("Combobox_rowNumofsheet1FD"),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(w.comboText("Combobox_rowNumofsheet1FD"), "1");
    EXPECT_EQ(w.placement("Combobox_rowNumofsheet1FD"), (Rect{160, 70, 50, 30}));
    const std::vector<std::string> fields{"学号", "姓名", "班级", "成绩", "入学日期", "在校"};
    EXPECT_EQ(w.comboValues("Combobox1_1"), fields);
    EXPECT_EQ(w.comboText("Combobox1_1"), "学号");
    // The second match field is optional, so its list has one more entry in front, which is also
    // the one chosen at first.
    std::vector<std::string> second{"默认:不选第二匹配字段"};
    second.insert(second.end(), fields.begin(), fields.end());
    EXPECT_EQ(w.comboValues("Combobox1_2"), second);
    EXPECT_EQ(w.comboText("Combobox1_2"), "默认:不选第二匹配字段");
    // Each line pairs a field name with the value below it. Both parts are filled to 28 columns, a
    // Chinese character counting two: 学号 takes 4 and gets 24 dashes, 2021001 takes 7 and gets 21.
    // The fractional number 12.5 has one dash fewer than its four characters would give.
    EXPECT_EQ(w.listLines("Listbox_display1"),
              (std::vector<std::string>{
                  "学号" + dashes(24) + dashes(21) + "2021001",
                  "姓名" + dashes(24) + dashes(24) + "张三",
                  "班级" + dashes(24) + dashes(24) + "一班",
                  "成绩" + dashes(24) + dashes(23) + "12.5",
                  "入学日期" + dashes(20) + dashes(9) + "2021/11/05 12:00:00",
                  "在校" + dashes(24) + dashes(24) + "True",
              }));
    EXPECT_EQ(w.tooltip("Listbox_display1"),
              "当前工作表名称：学生名单\n表1行数:3行 列数:6列\n点击鼠标右键试试吧");
    EXPECT_EQ(w.caption("statusbar_bottom1"), "表1行数:3 列数:6");
    EXPECT_EQ(w.caption("statusbar_bottom3"), "已打开文件1,当前工作表名称：学生名单");
    EXPECT_EQ(this->app->li_allFieldNameOfsheet1, fields);
    EXPECT_EQ(this->app->int_RowOfsheetField1, 1);
    EXPECT_EQ(this->app->int_maxRowofsheet1_byreader, 3);
    EXPECT_EQ(this->app->int_maxColumnofsheet1_byreader, 6);
    EXPECT_EQ(this->app->source_Filename1, path);
    EXPECT_EQ(this->app->lastExcelformat, "xlsx");
    // The open happened before open1 moved the clock on by one second.
    EXPECT_EQ(this->app->lastOpentime, this->clock - 1);
    EXPECT_EQ(this->console, (std::vector<std::string>{"File1 changed"}));
    // The pair list was redisplayed, empty, and both menus are bound.
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname"), std::vector<std::string>{});
    EXPECT_EQ(this->h->menuLabels("Listbox_Groupoffieldname"),
              std::vector<std::string>{"删除选中项"});
    // The heading takes index 0, so field number n of the table is menu entry n. The tests that
    // call chooseMenu on a preview list count on this.
    std::vector<std::string> menu{"【请选择需要等值判断的表1字段名】"};
    menu.insert(menu.end(), fields.begin(), fields.end());
    EXPECT_EQ(this->h->menuLabels("Listbox_display1"), menu);
}

TYPED_TEST_P(WindowContract, SwitchingTheSheetOfSlotTwoRefreshesItsPreview) {
    WindowPort& w = this->port();
    this->h->press("Button_tool0");
    this->open2(appData("students.xlsx"));
    EXPECT_EQ(w.caption("statusbar_bottom2"), "表2行数:3 列数:6");
    // Index 1 is the second sheet, 成绩, which has other fields and another size, so a preview that
    // was not refreshed would show.
    this->h->select("Combobox_sheet2", 1);
    EXPECT_EQ(w.listLines("Listbox_display2"),
              (std::vector<std::string>{"Name" + dashes(24) + dashes(23) + "Alice",
                                        "Score" + dashes(23) + dashes(24) + "3.5"}));
    EXPECT_EQ(w.caption("statusbar_bottom2"), "表2行数:2 列数:2");
    EXPECT_EQ(w.caption("statusbar_bottom3"), "已打开文件2,当前工作表名称：成绩");
    EXPECT_EQ(w.tooltip("Listbox_display2"),
              "当前工作表名称：成绩\n表2行数:2行 列数:2列\n点击鼠标右键试试吧");
    EXPECT_EQ(w.comboValues("Combobox2_1"), (std::vector<std::string>{"Name", "Score"}));
    EXPECT_EQ(this->app->li_allFieldNameOfsheet2, (std::vector<std::string>{"Name", "Score"}));
    // Unchanged file: no second read.
    EXPECT_EQ(this->console, (std::vector<std::string>{"File2 changed"}));
}

TYPED_TEST_P(WindowContract, CancellingTheOpenDialogResetsOnlyThatSlot) {
    WindowPort& w = this->port();
    this->h->press("Button_tool0");
    this->open1(appData("students.xlsx"));
    this->open2(appData("students.xlsx"));
    // One half from each table makes a complete pair, so that the cancelled open below has a
    // table-1 half to remove and a table-2 half to keep.
    this->h->chooseMenu("Listbox_display1", 2);  // 姓名
    this->h->chooseMenu("Listbox_display2", 1);  // 学号
    ASSERT_EQ(w.listLines("Listbox_Groupoffieldname"),
              std::vector<std::string>{"姓名" + dashes(6) + dashes(6) + "学号"});
    const double before = this->app->lastOpentime;
    // The empty answer cancels the dialog. Slot 1 is emptied as far as the user can choose from
    // it, but the name of the last workbook stays cached.
    this->open1("");
    EXPECT_EQ(w.editText("Editbox_fileurl1"), "您没有选择任何文件");
    EXPECT_EQ(w.caption("statusbar_bottom3"), "您没有选择任何文件");
    for (const char* combo : {"Combobox_sheet1", "Combobox1_1", "Combobox1_2"}) {
        EXPECT_EQ(w.comboValues(combo), std::vector<std::string>{}) << combo;
        EXPECT_EQ(w.comboText(combo), "") << combo;
    }
    EXPECT_EQ(w.listLines("Listbox_display1"), std::vector<std::string>{});
    EXPECT_EQ(w.tooltip("Combobox_sheet1"), "点此可以切换工作表");
    // A missing half is shown as null, and the line stays because table 2 still has its half.
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname"),
              std::vector<std::string>{"null" + dashes(6) + dashes(6) + "学号"});
    EXPECT_TRUE(this->app->li_allFieldNameOfsheet1.empty());
    // A cancelled open does not count as an open, so the repeat guard is not started again.
    EXPECT_EQ(this->app->lastOpentime, before);
    // Kept: the cache, the field row, the slot's panel and preview tooltip.
    EXPECT_EQ(this->app->source_Filename1, appData("students.xlsx"));
    EXPECT_EQ(w.comboText("Combobox_rowNumofsheet1FD"), "1");
    EXPECT_EQ(w.caption("statusbar_bottom1"), "表1行数:3 列数:6");
    // Slot 2 untouched.
    EXPECT_EQ(w.listLines("Listbox_display2").size(), 6u);
    // The old menu still lists names, but its entries add nothing now.
    this->h->chooseMenu("Listbox_display1", 1);
    // Element 0 holds table 1's halves. The entry finds no field in the emptied name list and adds
    // nothing.
    EXPECT_EQ(this->pairs->datalist[0], std::vector<int>{});
}

TYPED_TEST_P(WindowContract, PairMenusBuildAndDeletePairs) {
    WindowPort& w = this->port();
    this->h->press("Button_tool0");
    this->open1(appData("students.xlsx"));
    this->open2(appData("students.xlsx"));
    this->h->chooseMenu("Listbox_display1", 0);  // the heading adds nothing
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname"), std::vector<std::string>{});
    this->h->chooseMenu("Listbox_display1", 1);  // 学号
    this->h->chooseMenu("Listbox_display1", 5);  // 入学日期
    // The halves of the two tables are filled separately, each from the first line down: table 2's
    // first choice joins 学号, although 入学日期 was chosen later than it and still waits.
    this->h->chooseMenu("Listbox_display2", 1);  // 学号
    // Each half takes 10 columns, a Chinese character counting two: 学号 gets 6 dashes on its side,
    // 入学日期 gets 2. The 12 dashes between 学号 and 学号 are 6 from each half.
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname"),
              (std::vector<std::string>{"学号" + dashes(12) + "学号",
                                        "入学日期" + dashes(2) + dashes(6) + "null"}));
    EXPECT_EQ(this->pairs->checkitem(), "error");
    EXPECT_EQ(this->console.back(), "等值判断配置有问题！");
    // "删除选中项" without a selection changes nothing; with line 2 only the
    // table-1 half goes.
    this->h->chooseMenu("Listbox_Groupoffieldname", 0);
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname").size(), 2u);
    this->h->clickListLine("Listbox_Groupoffieldname", 1);
    this->h->chooseMenu("Listbox_Groupoffieldname", 0);
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname"),
              std::vector<std::string>{"学号" + dashes(12) + "学号"});
    EXPECT_EQ(this->pairs->checkitem(), "right");
    // Switching table 1's sheet empties table 1's halves only.
    this->h->select("Combobox_sheet1", 1);
    EXPECT_EQ(w.listLines("Listbox_Groupoffieldname"),
              std::vector<std::string>{"null" + dashes(6) + dashes(6) + "学号"});
}

// One row per failure of the slots: what is done, and the one box it shows.
TYPED_TEST_P(WindowContract, FailuresShowTheirBoxes) {
    WindowPort& w = this->port();
    // A file that is not a workbook.
    const std::string shown = w.editText("Editbox_fileurl1");
    // The name ends in .xlsx, so the file passes as a workbook by name and fails only when it is
    // read.
    this->open1(appData("damaged.xlsx"));
    EXPECT_EQ(this->h->boxes().back(),
              (ShownBox{"error", "提示",
                        appData("damaged.xlsx") +
                            " 文件读取出错，程序将中止！\n原因：这是文本文件，不是Excel工作簿：请先在Excel中打开并另存为.xlsx"}));
    // Nothing is loaded: the path box shows its text of before again.
    EXPECT_EQ(w.editText("Editbox_fileurl1"), shown);
    EXPECT_EQ(shown, "请打开第一个excel文件，支持拖拽打开文件。xls格式将被自动转换为xlsx格式！");
    EXPECT_EQ(w.comboText("Combobox_sheet1"), "工作表名称");
    // A dropped file that is no workbook by its name.
    this->h->drop("Listbox_display1", {"/tmp/list.csv"});
    EXPECT_EQ(this->h->boxes().back(), (ShownBox{"info", "文件格式错误", "请选择一个Excel文件！"}));
    // The path box edited to a missing file, then a refresh.
    this->open1(appData("students.xlsx"));
    w.setEditText("Editbox_fileurl1", "/nonexistent/a.xlsx");
    // Choosing a sheet reads the file named in the path box again, so the edited path is noticed
    // here and not when it was typed.
    this->h->select("Combobox_sheet1", 1);
    EXPECT_EQ(this->h->boxes().back(),
              (ShownBox{"error", "错误", "/nonexistent/a.xlsx 文件找不到，程序将中止！"}));
    // The failed refresh leaves the fields of the workbook loaded before.
    EXPECT_EQ(w.comboText("Combobox1_1"), "学号");
}

TYPED_TEST_P(WindowContract, DropOpensTheFirstFileAsItIsNamed) {
    WindowPort& w = this->port();
    // Of several dropped files only the first counts. It is an .xls and is opened as such: no box
    // appears, so no conversion is offered at this point.
    this->h->drop("Editbox_fileurl1",
                  {appData("students.xls"), appData("students.xlsx"), appData("no_columns.xlsx")});
    EXPECT_EQ(w.editText("Editbox_fileurl1"), appData("students.xls"));
    EXPECT_EQ(w.comboValues("Combobox_sheet1"), std::vector<std::string>{"名单"});
    EXPECT_EQ(this->app->lastExcelformat, "xls");
    EXPECT_EQ(w.listLines("Listbox_display1").at(0), "学号" + dashes(24) + dashes(21) + "2021001");
    EXPECT_TRUE(this->h->boxes().empty());
    EXPECT_EQ(this->app->lastOpentime, 1000.0);  // a drop does not touch it
}

TYPED_TEST_P(WindowContract, ListSelectionTakesOnlyPositionsInsideTheList) {
    WindowPort& w = this->port();
    w.setListLines("Listbox_display1", {"a", "b", "c"});
    // -1, 3 and 99 lie outside a list of three lines and are passed over without harm to the
    // others. The selection comes back in list order, 0 before 2, not in the order given.
    w.selectListLines("Listbox_display1", {-1, 2, 3, 99, 0});
    EXPECT_EQ(w.listSelection("Listbox_display1"), (std::vector<int>{0, 2}));
    // In an empty list even position 0 is outside.
    w.setListLines("Listbox_display1", {});
    w.selectListLines("Listbox_display1", {0});
    EXPECT_EQ(w.listSelection("Listbox_display1"), std::vector<int>{});
}

// One row per way of leaving the input dialog: what is typed (by label) before
// 提交, or nothing for 取消, and what the caller gets.
struct InputCase {
    const char* what;
    // A label left out keeps the text it was shown with, an empty text empties the entry, and no
    // map at all means 取消.
    std::optional<std::map<std::string, std::string>> typed;
    std::optional<InputFields> result;
};

TYPED_TEST_P(WindowContract, InputDialogGivesTheTypedTextsOrNothing) {
    // The number 12 comes back as a text of kind "int", and it may even come back empty: the
    // dialog hands over what was typed without checking it against the kind. Submitted as shown,
    // the result equals what was given in.
    const InputFields dic{{"2.扩展名：", {"jpg"}},
                          {"1.重命名规则：", {"F1"}},
                          {"3.口令", {"secret", "password"}},
                          {"4.行数", {12}}};
    const InputCase cases[] = {
        {"typed into three entries, one emptied",
         std::map<std::string, std::string>{
             {"1.重命名规则：", "新规则 B"}, {"3.口令", "另一个"}, {"4.行数", ""}},
         InputFields{{"1.重命名规则：", {"新规则 B"}},
                     {"2.扩展名：", {"jpg"}},
                     {"3.口令", {"另一个", "password"}},
                     {"4.行数", {"", "int"}}}},
        {"submitted as shown", std::map<std::string, std::string>{}, dic},
        {"cancelled", std::nullopt, std::nullopt},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Queued first, since show() returns only after the dialog has been left.
        this->h->answerInput(c.typed);
        EXPECT_EQ(InputDialog(this->port(), "请输入规则：\n第二行", dic).builder(20).show(),
                  c.result);
        EXPECT_EQ(this->h->boxes().back(), (ShownBox{"input", "请输入", "请输入规则：\n第二行"}));
    }
    // One request per case; a dialog that asked twice would show here.
    EXPECT_EQ(this->h->boxes().size(), std::size(cases));
}

// One row per way of answering the decimal-number prompt: the replies in
// order, the number given, and the warnings that refused the texts before.
struct DecimalCase {
    const char* what;
    double initial;
    // Used up one by one: a refused text leads to a warning and takes the next reply, so the last
    // one must be a valid number or a way out.
    std::vector<std::string> replies;
    std::optional<double> result;
    // One for each refused reply, in the same order.
    std::vector<ShownBox> warnings;
};

TYPED_TEST_P(WindowContract, NumberPromptGivesANumberWithinItsBoundsOrNothing) {
    const ShownBox notANumber{"warning", "输入错误", "输入的不是一个数值，请重新输入。"};
    const ShownBox tooSmall{"warning", "数值太小", "允许的最小值为0.01，请重新输入。"};
    const ShownBox tooLarge{"warning", "数值太大", "允许的最大值为100，请重新输入。"};
    // Both bounds belong to the range: 0.01 and 100 are accepted. In the long case seven texts are
    // refused before 7 fits, with seven warnings. "nan" and "0x10" need care, as the C library's
    // strtod would take both as numbers, and a nan is neither below the least value nor above the
    // largest.
    const DecimalCase cases[] = {
        {"the initial value as shown", 3.0, {"<ok>"}, 3.0, {}},
        {"another initial value as shown", 2.54, {"<ok>"}, 2.54, {}},
        {"a value typed", 3.0, {"4.5"}, 4.5, {}},
        {"blanks and a sign", 3.0, {" +12.5 "}, 12.5, {}},
        {"an exponent", 3.0, {"1e1"}, 10.0, {}},
        {"the smallest value", 3.0, {"0.01"}, 0.01, {}},
        {"the largest value", 3.0, {"100"}, 100.0, {}},
        {"refused until a value fits",
         3.0,
         {"abc", "0.001", "100.5", "nan", "", "0x10", "-2", "7"},
         7.0,
         {notANumber, tooSmall, tooLarge, notANumber, notANumber, notANumber, tooSmall}},
        {"cancelled", 3.0, {"<cancel>"}, std::nullopt, {}},
        {"closed with the title-bar button", 3.0, {"<close>"}, std::nullopt, {}},
        {"refused, then cancelled", 3.0, {"200", "<cancel>"}, std::nullopt, {tooLarge}},
    };
    const std::string prompt = "参考：照片所在单元格列宽为:5.08厘米\n\n请输入照片宽度（单位：厘米）。";
    for (const DecimalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The harness keeps every box since the start of the test, so each case compares only the
        // part added after this count.
        const size_t before = this->h->boxes().size();
        for (const std::string& r : c.replies) this->h->answerNumber(r);
        EXPECT_EQ(this->port().askFloat("请输入", prompt, c.initial, 0.01, 100), c.result);
        // The prompt is recorded once per call, however many texts are refused; only warnings
        // follow it.
        std::vector<ShownBox> want{{"number", "请输入", prompt}};
        want.insert(want.end(), c.warnings.begin(), c.warnings.end());
        const std::vector<ShownBox> all = this->h->boxes();
        EXPECT_EQ(std::vector<ShownBox>(all.begin() + static_cast<long>(before), all.end()), want);
    }
}

TYPED_TEST_P(WindowContract, BusyNoticesShowWhereAskedAndEachGoesOnce) {
    WindowPort& w = this->port();
    EXPECT_EQ(this->h->notices(), std::vector<ShownNotice>{});
    // The program's notice, placed for 440 x 300 on the 1280 x 800 screen.
    this->app->nopen_window.createNewWindow();
    const int other = w.createBusyNotice("第二个", 30, 40);
    // The program's notice is centred: (1280 - 440) / 2 = 420 and (800 - 300) / 2 = 250. The
    // harness's screen therefore has to be 1280 x 800 for this test.
    EXPECT_EQ(this->h->notices(), (std::vector<ShownNotice>{{"正在执行操作，请稍候...", 420, 250},
                                                            {"第二个", 30, 40}}));
    // Killing twice: the second time finds it gone and leaves the other alone.
    for (int i = 0; i < 2; ++i) {
        this->app->nopen_window.killNewWindow();
        EXPECT_EQ(this->h->notices(), (std::vector<ShownNotice>{{"第二个", 30, 40}})) << i;
    }
    // The number that createBusyNotice returned names the notice; destroying it a second time has
    // to do nothing.
    w.destroyBusyNotice(other);
    w.destroyBusyNotice(other);
    EXPECT_EQ(this->h->notices(), std::vector<ShownNotice>{});
}

// One row per name typed into the save-as dialog and the path it gives. With
// the file type "*" only the default extension can add ".xlsx".
struct SaveCase {
    const char* patterns;
    // The name without its folder; an empty one cancels the dialog.
    const char* typed;
    const char* chosen;
};

TYPED_TEST_P(WindowContract, SaveAsDialogAddsTheDefaultExtensionOnlyToABareName) {
    namespace fs = std::filesystem;
    const fs::path made = tv::platform::makeTempFolder("tv-contract-save-");
    // Stops here without a folder: with an empty one the names below would lead to the root of the
    // file system.
    ASSERT_FALSE(made.empty());
    const std::string dir = tv::platform::pathText(made);
    // A bare "b" becomes "b.xlsx" under either file type. "结果.xls" and "b.2021" already have an
    // ending, and it is kept even where it is not the one of the file type.
    const SaveCase cases[] = {
        {".xlsx", "b", "b.xlsx"},  {"*", "b", "b.xlsx"}, {".xlsx", "结果.xls", "结果.xls"},
        {"*", "b.2021", "b.2021"}, {".xlsx", "", ""},  // cancelled
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.patterns) + " " + c.typed);
        this->h->answer(*c.typed ? dir + "/" + c.typed : "");
        EXPECT_EQ(this->port().askSaveFile("另存为", {{"Excel文件", c.patterns}}, dir + "/t.xlsx",
                                           ".xlsx"),
                  *c.chosen ? dir + "/" + c.chosen : "");
        EXPECT_EQ(this->h->boxes().back(), (ShownBox{"save", "另存为", dir + "/t.xlsx"}));
    }
    EXPECT_EQ(this->h->boxes().size(), std::size(cases));
    fs::remove_all(dir);
}

TYPED_TEST_P(WindowContract, ColourChooserGivesTheChosenColourOrNothing) {
    // The chosen colour is given in lower case, whatever case was typed, while the request keeps
    // the initial colour as the caller wrote it.
    const std::pair<const char*, const char*> cases[] = {
        {"#FF8800", "#ff8800"}, {"#90ee90", "#90ee90"}, {"", ""}};  // "": cancelled
    for (auto [typed, chosen] : cases) {
        SCOPED_TRACE(typed);
        this->h->answer(typed);
        EXPECT_EQ(this->port().askColor("请选择填充的颜色", "#90EE90"), chosen);
        EXPECT_EQ(this->h->boxes().back(), (ShownBox{"color", "请选择填充的颜色", "#90EE90"}));
    }
    EXPECT_EQ(this->h->boxes().size(), std::size(cases));
}

// One row per prompt: the texts typed one after another, the number given
// and the warnings shown in between.
struct NumberCase {
    const char* what;
    // The text "cancel" leaves the prompt; the others are entered as they stand.
    std::vector<std::string> typed;
    std::optional<long long> result;
    // Only the texts of the warnings, as they share one title.
    std::vector<std::string> warnings;
};

TYPED_TEST_P(WindowContract, WholeNumberPromptRefusesUntilANumberInRangeOrCancel) {
    const std::string notWhole = "请输入一个整数！";
    const std::string tooSmall = "输入的数值不能小于1，请重新输入！";
    const std::string tooLarge = "输入的数值不能大于1048576，请重新输入！";
    // The range runs from 1 to 1048576 with both ends allowed. Blanks, a plus sign and full-width
    // digits are accepted, while 2.5 is refused as not whole. The number of 23 digits does not fit
    // a long long, yet it must be reported as too large and not as something that is no number.
    const NumberCase cases[] = {
        {"a number", {"30"}, 30, {}},
        {"blanks around and a sign", {" +12 "}, 12, {}},
        {"full-width digits", {"２５"}, 25, {}},
        {"not whole numbers, then one", {"2.5", "abc", "", "7"}, 7, {notWhole, notWhole, notWhole}},
        {"below the least, then cancelled", {"0", "-3", "cancel"}, std::nullopt, {tooSmall, tooSmall}},
        {"above the most, then the most",
         {"1048577", "99999999999999999999999", "1048576"}, 1048576, {tooLarge, tooLarge}},
        {"cancelled", {"cancel"}, std::nullopt, {}},
    };
    const std::string prompt = "请输入每页打印行数。\n第二行";
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = this->h->boxes().size();
        for (const std::string& t : c.typed) this->h->answer(t);
        EXPECT_EQ(this->port().askInteger("请输入", prompt, 30, 1, 1048576), c.result);
        // The expected boxes are the prompt once, then a warning for each refused text.
        std::vector<ShownBox> want{{"integer", "请输入", prompt}};
        for (const std::string& w : c.warnings) want.push_back({"warning", "提示", w});
        const std::vector<ShownBox> all = this->h->boxes();
        EXPECT_EQ(std::vector<ShownBox>(all.begin() + static_cast<long>(before), all.end()), want);
    }
}

// A new TYPED_TEST_P has to be named here as well: gtest runs only registered tests for a harness
// and complains about one that was left out.
REGISTER_TYPED_TEST_SUITE_P(
    WindowContract, StartUpShowsEveryWidgetOfTheInventory, LayoutButtonsWalkThroughTheThreeLayouts,
    HiddenMatchFieldCombosComeBackOnlyWithTheRightLayout,
    OpeningAWorkbookIntoSlotOneFillsEveryWidget, SwitchingTheSheetOfSlotTwoRefreshesItsPreview,
    CancellingTheOpenDialogResetsOnlyThatSlot, PairMenusBuildAndDeletePairs, FailuresShowTheirBoxes,
    DropOpensTheFirstFileAsItIsNamed, InputDialogGivesTheTypedTextsOrNothing,
    BusyNoticesShowWhereAskedAndEachGoesOnce, SaveAsDialogAddsTheDefaultExtensionOnlyToABareName,
    ListSelectionTakesOnlyPositionsInsideTheList, ColourChooserGivesTheChosenColourOrNothing,
    WholeNumberPromptRefusesUntilANumberInRangeOrCancel,
    NumberPromptGivesANumberWithinItsBoundsOrNothing);

}  // namespace tv::test
