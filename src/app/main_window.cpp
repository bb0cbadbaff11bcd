/*
 * Describes the main window as data: a widget inventory with starting texts and places, three
 * layout tables, and the places of the match-field boxes. The inventory starts in the hidden-panel
 * state; layout code then moves widgets by looking up the same name strings, so a renamed widget
 * must be renamed in the tables too. The inventory and tables are built on first use and handed
 * out as references to constant data, so they do not record later moves.
 */
#include "app/main_window.h"

#include <algorithm>

namespace tv {

// The version mark follows the product name directly; a space comes only before the month.
std::string mainWindowTitle() {
    return std::string(kProductName) + kVersionMark + " " + kBuildMonth;
}

// Vertical centring uses 700 instead of the height given, so the top edge stays put when layouts
// of different height are swapped. An 800 x 420 window on a 1920 x 1080 screen lands at 560, 190.
WindowGeometry mainWindowGeometry(int screenWidth, int screenHeight, int width, int height) {
    // Integer division truncates toward zero, also for negative edges.
    WindowGeometry g{width, height, (screenWidth - width) / 2, (screenHeight - 700) / 2};
    if (g.x < 0) g.x = 0;
    if (g.y < 0) g.y = 0;
    // Runs after the edges are clamped, so a window too large for the screen is cut to fit. Width
    // 1600 on a 1366 screen gives x = -117, then 0, and the width becomes 1366. A screen size of
    // zero or less skips the cut.
    if (screenWidth > 0 && g.x + g.width > screenWidth) g.width = screenWidth - g.x;
    if (screenHeight > 0 && g.y + g.height > screenHeight) g.height = screenHeight - g.y;
    return g;
}

namespace {

const char* const kOpenTip1 =
    "打开第一个Excel文件，支持拖拽打开文件。xls格式将被自动转换为xlsx格式！";
const char* const kOpenTip2 =
    "打开第二个Excel文件，支持拖拽打开文件。xls格式将被自动转换为xlsx格式！";
const char* const kFieldRowTip = "请根据实际情况选择字段所在行号，默认为1";

// Used by position from the tool table in buildInventory, entries 0 to 9. Inserting or reordering
// an entry here would shift the tips to the wrong buttons.
const char* const kToolTips[] = {
    "功能：根据用户所选字段快速将一个工作表拆分为多个工作表（格式不变）。\n"
    "用途：表中含多个部门数据，可按部门拆分工作表，便于单独发送数据给各个部门。\n"
    "要求：xlsx格式，且必须从上方列表框中选择一个字段名。",
    "功能：根据用户指定列号和分隔字符串将一行拆为多行（其它列内容不变）。\n"
    "用途：便于后续的数据匹配。也可用于将简化汇总后的数据还原。\n"
    "要求：xlsx格式，必须从上方列表框中选择一个字段名，必须输入分隔字符串。",
    "功能：根据用户设置批量改变单元格填充色。\n"
    "有两种模式可选：1.隔一行变填充色；2.根据指定字段隔不定行变填充色。\n"
    "用途：使数据更加醒目，便于观者阅读。\n"
    "要求：xlsx格式，必须从上方列表框中选择一个字段名。",
    "功能：根据用户设置批量重命名文件。\n"
    "用途：如果学生照片文件是以身份证号命名的，可批量修改为学号或其它。\n"
    "要求：xlsx格式，必须从上方列表框中选择一个字段名，且该字段数据应该与文件名一致。",
    "功能：根据用户设置将工作表中的数据做简化汇总处理。\n"
    "用途：简化数据、突出重点，便于观者阅读，减少打印页数。如：按院系、班级汇总学生名单。\n"
    "要求：xlsx格式，1.必须从上方列表框中选择不超过5个字段名，这些字段数据将被汇总。\n"
    "2.必须从下拉列表中选择第一、第二汇总字段名。",
    "功能：根据用户指定字段名将一个工作表插入多个分页符。\n"
    "用途：按班级名称打印学生名单时，可批量添加分页符，使同一班级学生打印在一页或多页上。\n"
    "要求：xlsx格式，必须从上方列表框中选择一个字段名。",
    "功能：根据用户设置给工作表批量插入多个空白行。\n"
    "用途：便于目标用户阅读或其它特殊用途。\n"
    "要求：xlsx格式。",
    "功能：根据用户输入的字段名和顺序，从一个有很多字段的工作表中截取部分。\n"
    "用途：减少用户手工截取和调整列顺序的工作量。\n"
    "要求：xlsx格式。",
    "功能：对于标题后各行是具体数据的表格，将标题内容填充到各行之后。\n"
    "用途：将不规范的数据库整理为规范的数据库。\n"
    "要求：xlsx格式。",
    "功能：将一个文件夹（可含子文件夹）中各工作簿里与表1所选工作表同类的工作表合并为一个新工作表。\n"
    "同类：字段所在行含有表1所选工作表的全部字段名（顺序不限）。\n"
    "用途：各班级、各部门交回的同一格式的名单，一次汇总到一起，并注明每行的来源文件和工作表。\n"
    "要求：先打开表1作为模板并选好字段所在行，xls格式将被自动转换为xlsx格式。",
};

// An empty parent puts the widget on the main window itself. A place of nullopt leaves it unplaced
// until a layout or the match-field list gives it one.
WidgetSpec widget(std::string name, WidgetKind kind, std::string parent, std::optional<Rect> place,
                  std::string text, std::string tooltip = {}) {
    WidgetSpec w;
    w.name = std::move(name);
    w.kind = kind;
    w.parent = std::move(parent);
    w.place = place;
    w.text = std::move(text);
    w.tooltip = std::move(tooltip);
    return w;
}

// The prompt is both the shown text and the sole list entry until real values replace it.
WidgetSpec combobox(std::string name, std::string parent, std::optional<Rect> place,
                    std::string value, std::string tooltip) {
    // value is copied into the text here because it is moved into the list on the next step;
    // moving it twice would leave the list entry empty.
    WidgetSpec w = widget(std::move(name), WidgetKind::Combobox, std::move(parent), place, value,
                          std::move(tooltip));
    w.values = {std::move(value)};
    return w;
}

// Gives the three status labels one look: a sunken one-pixel border with the text at the left
// edge.
WidgetSpec statusLabel(std::string name, Rect place, std::string text) {
    WidgetSpec w = widget(std::move(name), WidgetKind::Label, "", place, std::move(text));
    w.borderWidth = 1;
    w.relief = "sunken";
    w.anchor = "w";
    return w;
}

// Builds the list top to bottom. Places are fixed pixels, relative to the parent named in each
// record, so widgets inside frame_b travel with it when the panel moves.
std::vector<WidgetSpec> buildInventory() {
    std::vector<WidgetSpec> v;
    const FontSpec song11{"宋体", 11, ""};

    // Part A: the table-1 area (its status bar comes last).
    v.push_back(widget("frame_t", WidgetKind::LabelFrame, "", Rect{10, 5, 780, 240},
                       " 打开第1个Excel文件 "));
    {
        WidgetSpec w =
            widget("Editbox_fileurl1", WidgetKind::TextBox, "", Rect{20, 30, 540, 30},
                   "请打开第一个excel文件，支持拖拽打开文件。xls格式将被自动转换为xlsx格式！");
        w.foreground = "#708090";
        v.push_back(w);
    }
    {
        WidgetSpec w = widget("Button_openfile1", WidgetKind::Button, "", Rect{570, 25, 210, 40},
                              "打开表1", kOpenTip1);
        w.foreground = "blue";
        v.push_back(w);
    }
    v.push_back(
        combobox("Combobox_sheet1", "", Rect{20, 70, 133, 30}, "工作表名称", "点此可以切换工作表"));
    v.push_back(combobox("Combobox_rowNumofsheet1FD", "", Rect{160, 70, 110, 30}, "字段所在行",
                         kFieldRowTip));
    // Both match-field boxes start unplaced, although they sit on the main window: they matter
    // only while matching, and matchFieldPlaces holds their position.
    v.push_back(combobox("Combobox1_1", "", std::nullopt, "第一匹配字段", "请选择第一匹配字段名"));
    v.push_back(combobox("Combobox1_2", "", std::nullopt, "默认:不选第二匹配字段",
                         "默认不选，如需要请选择第二匹配字段名"));
    v.push_back(widget("Ckbutton_displaytip1", WidgetKind::CheckButton, "", Rect{560, 70, 135, 30},
                       "显示操作提示", "是否显示操作提示"));
    {
        WidgetSpec w = widget("Listbox_display1", WidgetKind::ListBox, "", Rect{20, 110, 540, 120},
                              "", "表1列表框，当前无数据预览");
        w.values = {"这是列表框，用于显示数据预览。格式如下：",
                    "表1字段名-------------------------------第1行有效数据"};
        // Several rows may be selected because the summary tool takes up to five field names from
        // this list. The table-2 list below does not set this.
        w.multipleSelection = true;
        w.font = song11;
        w.activeDotbox = true;
        w.relief = "sunken";
        w.scroll = ScrollBar::Vertical;
        v.push_back(w);
    }

    // Part B: three rows of five tool buttons.
    struct Tool {
        const char* name;
        const char* caption;
        std::string tip;
    };
    // Order here is order on screen, left to right and then down. The numbers in the names do not
    // follow it: Button_tool3 stands before Button_tool2. The array size and the loop below must
    // change together; an array entry left without an initialiser has a null name, which cannot
    // become a std::string.
    const Tool tools[15] = {
        {"Button_tool0", "进入数据匹配", "点此进入数据匹配界面"},
        {kFirstButtonTool8, "拆分合并单元格", "检测与拆分工作表中的合并单元格"},
        {kFirstButtonTool9, "删除空行空列", "检测并删除工作表中的空行与空列"},
        {"Button_tool1", "一表拆多表", kToolTips[0]},
        {"Button_tool3", "一行拆多行", kToolTips[1]},
        {"Button_tool2", "间隔填充色", kToolTips[2]},
        {"Button_tool4", "照片(文件)重命名", kToolTips[3]},
        {"Button_tool5", "数据简化汇总", kToolTips[4]},
        {"Button_tool6", "插入分页符", kToolTips[5]},
        {"Button_tool7", "邮件合并加照片",
         "功能：给邮件合并后的Word文档批量添加照片，具体要求请点击此按钮。"},
        {"Button_tool8", "批量插入空行", kToolTips[6]},
        {"Button_tool9", "裁剪工作表", kToolTips[7]},
        {"Button_tool10", "填充标题到列", kToolTips[8]},
        {"Button_tool11", "合并同类工作表", kToolTips[9]},
        {"Button_tool12", "中止程序", "当有任务正在运行时可以中止任务"},
    };
    for (int i = 0; i < 15; ++i) {
        // Five per row, with a 157-pixel column step and a 45-pixel row step. Index 7 is row 1,
        // column 2, so its corner is at 324, 295. The last row ends at 380, just above the status
        // bar at 390.
        int r = i / 5, k = i % 5;
        v.push_back(widget(tools[i].name, WidgetKind::Button, "",
                           Rect{10 + 157 * k, 250 + 45 * r, 150, 40}, tools[i].caption,
                           tools[i].tip));
    }

    // Part C: the match panel, hidden until it is shown.
    v.push_back(
        widget("frame_b", WidgetKind::LabelFrame, "", std::nullopt, " 打开第2个Excel文件 "));
    {
        // These coordinates count from frame_b, not from the window, which is why both panel
        // layouts can reuse them unchanged.
        WidgetSpec w =
            widget("Editbox_fileurl2", WidgetKind::TextBox, "frame_b", Rect{10, 5, 540, 30},
                   "请打开第二个excel文件，支持拖拽打开文件。xls格式将被自动转换为xlsx格式！");
        w.foreground = "#708090";
        v.push_back(w);
    }
    {
        WidgetSpec w = widget("Button_openfile2", WidgetKind::Button, "frame_b",
                              Rect{560, 0, 210, 40}, "打开表2", kOpenTip2);
        w.foreground = "blue";
        v.push_back(w);
    }
    // The boxes of table 2 mirror those of table 1, but as children of the frame they vanish with
    // it.
    v.push_back(combobox("Combobox_sheet2", "frame_b", Rect{10, 45, 133, 30}, "工作表名称",
                         "点此可以切换工作表"));
    v.push_back(combobox("Combobox_rowNumofsheet2FD", "frame_b", Rect{150, 45, 110, 30},
                         "字段所在行", kFieldRowTip));
    v.push_back(
        combobox("Combobox2_1", "frame_b", std::nullopt, "第一匹配字段", "请选择第一匹配字段名"));
    v.push_back(combobox("Combobox2_2", "frame_b", std::nullopt, "默认:不选第二匹配字段",
                         "默认不选，如需要请选择第二匹配字段名"));
    {
        WidgetSpec w = widget("Listbox_display2", WidgetKind::ListBox, "frame_b",
                              Rect{10, 85, 540, 120}, "", "表2列表框，当前无数据预览");
        w.values = {"这是列表框，用于显示数据预览。格式如下：",
                    "表2字段名-------------------------------第1行有效数据"};
        w.font = song11;
        w.scroll = ScrollBar::Vertical;
        v.push_back(w);
    }
    {
        WidgetSpec w =
            widget("Lable_Groupoffieldname", WidgetKind::Label, "frame_b", Rect{560, 45, 210, 40},
                   "等值判断设置:请在打开Excel工作表后用鼠标右键选择字段");
        w.anchor = "w";
        w.justify = "left";
        // Wraps slightly inside the 210-pixel label so that the long hint breaks into lines
        // instead of being cut.
        w.wrapLength = 200;
        v.push_back(w);
    }
    {
        WidgetSpec w = widget("Listbox_Groupoffieldname", WidgetKind::ListBox, "frame_b",
                              Rect{560, 85, 210, 120}, "", "支持10组字段的等值判断");
        w.values = {"支持10组字段的等值判断"};
        w.font = song11;
        // Scrolls sideways, unlike the two preview lists, since one entry can be wider than the
        // 210-pixel box.
        w.scroll = ScrollBar::Horizontal;
        v.push_back(w);
    }
    v.push_back(widget("Button_help", WidgetKind::Button, "frame_b", Rect{10, 210, 100, 40},
                       "用户操作手册",
                       "打开Word版用户操作手册，内有详细的各功能模块操作说明。"
                       "电脑上必须安装Microsoft Word！"));
    // This button and the next three start without a place; the two panel tables supply it,
    // together with a new one for Button_help.
    v.push_back(widget("Button_movetorightorbottom", WidgetKind::Button, "frame_b", std::nullopt,
                       "表2置右", kTipMoveRight));
    v.push_back(widget("Button_samewithsheet1", WidgetKind::Button, "frame_b", std::nullopt,
                       "重复打开表1", "快速打开与表1相同的Excel文件"));
    v.push_back(widget("Button_exchange", WidgetKind::Button, "frame_b", std::nullopt,
                       "交换表1与表2", "快速交换表1和表2文件名及已选择项。"));
    v.push_back(widget("Button_vlookup", WidgetKind::Button, "frame_b", std::nullopt,
                       "开始数据匹配",
                       "开始数据匹配，将表1中的已选字段附加到表2的最后列。\n"
                       "如设置了等值判断，程序会进行等值判断处理并输出结果。"));

    // The status bar of part A.
    v.push_back(statusLabel("statusbar_bottom1", Rect{0, 390, 200, 30}, "程序已运行……"));
    // Starts as a single space; the three labels side by side fill the 800-pixel width of the
    // hidden-panel window.
    v.push_back(statusLabel("statusbar_bottom2", Rect{200, 390, 200, 30}, " "));
    v.push_back(statusLabel("statusbar_bottom3", Rect{400, 390, 400, 30},
                            "操作提示：请先打开一个Excel文件。"));
    return v;
}

}  // namespace

// Built once, on the first call; the language makes that safe even when threads call together. The
// reference stays valid until the program's static objects are destroyed.
const std::vector<WidgetSpec>& mainWindowWidgets() {
    static const std::vector<WidgetSpec> inventory = buildInventory();
    return inventory;
}

// Each table holds the window size and just the widgets whose place depends on the layout. Sizes
// and places must agree: the status bar's bottom edge equals the window height in all three.
const LayoutTable& layoutTable(Layout layout) {
    // Names no panel widget, so the caller has to take frame_b away itself. The bar ends at 390 +
    // 30 = 420.
    static const LayoutTable hidden{800,
                                    420,
                                    {{"statusbar_bottom1", {0, 390, 200, 30}},
                                     {"statusbar_bottom2", {200, 390, 200, 30}},
                                     {"statusbar_bottom3", {400, 390, 400, 30}}}};
    // The frame spans 380 to 660, below the last button row, which leaves 5 pixels before the bar
    // at 665. Button places are relative to the frame.
    static const LayoutTable below{800,
                                   695,
                                   {{"frame_b", {10, 380, 780, 280}},
                                    {"statusbar_bottom1", {0, 665, 200, 30}},
                                    {"statusbar_bottom2", {200, 665, 200, 30}},
                                    {"statusbar_bottom3", {400, 665, 400, 30}},
                                    {"Button_help", {10, 210, 100, 40}},
                                    {"Button_movetorightorbottom", {120, 210, 100, 40}},
                                    {"Button_samewithsheet1", {230, 210, 100, 40}},
                                    {"Button_exchange", {340, 210, 100, 40}},
                                    {"Button_vlookup", {450, 210, 320, 40}}}};
    // Twice as wide: the frame starts at 810, past the 800-pixel left half, and ends at 1590. It
    // is taller than in the layout below, so its buttons move from 210 to 223. The bar stretches
    // to 400 + 400 + 800 = 1600.
    static const LayoutTable right{1600,
                                   420,
                                   {{"frame_b", {810, 5, 780, 376}},
                                    {"statusbar_bottom1", {0, 390, 400, 30}},
                                    {"statusbar_bottom2", {400, 390, 400, 30}},
                                    {"statusbar_bottom3", {800, 390, 800, 30}},
                                    {"Button_help", {10, 223, 100, 40}},
                                    {"Button_movetorightorbottom", {120, 223, 100, 40}},
                                    {"Button_samewithsheet1", {230, 223, 100, 40}},
                                    {"Button_exchange", {340, 223, 100, 40}},
                                    {"Button_vlookup", {450, 223, 320, 40}}}};
    switch (layout) {
        case Layout::PanelHidden:
            return hidden;
        case Layout::PanelBelow:
            return below;
        case Layout::PanelRight:
            return right;
    }
    // Reached only by a value outside the three enumerators, which a cast can produce; the hidden
    // layout is the fallback.
    return hidden;
}

// Order matters: the table-1 pair must come first, because hideorDisplayCombobox1 addresses
// entries 0 and 1 by index. The first pair uses window coordinates and the second frame_b
// coordinates, so one list serves both panel positions. The table-1 pair fills the gap from 290 to
// 560, between the row-number box and the tip checkbox.
const std::vector<LayoutPlace>& matchFieldPlaces() {
    static const std::vector<LayoutPlace> places{{"Combobox1_1", {290, 70, 133, 30}},
                                                 {"Combobox1_2", {425, 70, 135, 30}},
                                                 {"Combobox2_1", {280, 45, 133, 30}},
                                                 {"Combobox2_2", {415, 45, 135, 30}}};
    return places;
}

}  // namespace tv
