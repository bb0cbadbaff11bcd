// The main window: title, geometry formula, the widget inventory and the three
// layouts of the match panel.
#pragma once

#include <string>
#include <vector>

#include "app/widgets.h"
#include "app/window_port.h"

namespace tv {

inline constexpr const char* kProductName = "Tallyvine";
inline constexpr const char* kVersionMark = "V1.6";
inline constexpr const char* kBuildMonth = "2021.11";

// "TallyvineV1.6 2021.11"
std::string mainWindowTitle();

// The window of the given size, centred across and 700 pixels tall down:
// edges (screen − width) / 2 and (screen − 700) / 2, truncated toward zero.
// It is kept on the screen: an edge that would lie left of or above the
// screen is put at 0, and a window larger than the screen is cut to it.
WindowGeometry mainWindowGeometry(int screenWidth, int screenHeight, int width, int height);

// Every widget of the main window in creation order: the table-1 area, the
// fifteen tool buttons, the match panel, the status bar.
const std::vector<WidgetSpec>& mainWindowWidgets();

// The two tool buttons whose attribute names were later given to other
// buttons keep working under these names.
inline constexpr const char* kFirstButtonTool8 = "Button_tool8_row0";
inline constexpr const char* kFirstButtonTool9 = "Button_tool9_row0";

enum class Layout { PanelHidden, PanelBelow, PanelRight };

struct LayoutPlace {
    std::string widget;
    Rect place;
};

// Window size and the places that a layout gives (the match-field comboboxes
// are not in these lists; see matchFieldPlaces()).
struct LayoutTable {
    int width = 0, height = 0;
    std::vector<LayoutPlace> places;
};
const LayoutTable& layoutTable(Layout layout);
// Places of Combobox1_1, Combobox1_2, Combobox2_1, Combobox2_2 while shown.
const std::vector<LayoutPlace>& matchFieldPlaces();

// The widget names of the match panel buttons placed by the layouts.
inline constexpr const char* kPanelButtons[] = {"Button_help", "Button_movetorightorbottom",
                                                "Button_samewithsheet1", "Button_exchange",
                                                "Button_vlookup"};

// Tooltip texts used at run time.
inline constexpr const char* kTipSheetCombo = "点此可以切换工作表";
inline constexpr const char* kTipMoveRight = "将表2界面移动到表1右侧";
inline constexpr const char* kTipMoveBottom = "将表2界面移动到表1下方";

}  // namespace tv
