// The three layouts of the main window: match panel hidden, below table 1, or
// at its right.
#include "app/PyWinDesign.h"
#include "app/main_window.h"

namespace tv {

// Widgets absent from the table keep their place, so a caller must itself remove what the new
// layout does not show.
void PyWinDesign::applyLayout(const LayoutTable& table) {
    WindowPort& w = mainWindow;
    w.setGeometry(mainWindowGeometry(w.screenWidth(), w.screenHeight(), table.width, table.height));
    for (const auto& p : table.places) w.place(p.widget, p.place);
}

// Toggles the panel. Showing it starts below table 1, whichever side it was on when hidden.
void PyWinDesign::displayVennick() {
    WindowPort& w = mainWindow;
    if (!if_displayVennick) {
        applyLayout(layoutTable(Layout::PanelBelow));
        for (const auto& p : matchFieldPlaces()) w.place(p.widget, p.place);
        w.setCaption("Button_movetorightorbottom", "表2置右");
        create_ToolTip("Button_movetorightorbottom", kTipMoveRight);
        // type_layout names the move the button offers next, not the present side: "right" means
        // the panel is now below.
        type_layout = "right";
        if_displayVennick = true;
    } else {
        w.unplace("frame_b");
        applyLayout(layoutTable(Layout::PanelHidden));
        // Two of these boxes belong to the main window, not to frame_b, so removing the frame
        // would leave them visible.
        for (const auto& p : matchFieldPlaces()) w.unplace(p.widget);
        if_displayVennick = false;
    }
}

// Swaps the two panel positions, keeping caption, tooltip and type_layout in step; another
// type_layout value changes nothing.
void PyWinDesign::movetorightorbottom() {
    WindowPort& w = mainWindow;
    if (type_layout == "right") {
        applyLayout(layoutTable(Layout::PanelRight));
        for (const auto& p : matchFieldPlaces()) w.place(p.widget, p.place);
        w.setCaption("Button_movetorightorbottom", "表2置下");
        create_ToolTip("Button_movetorightorbottom", kTipMoveBottom);
        type_layout = "bottom";
    } else if (type_layout == "bottom") {
        applyLayout(layoutTable(Layout::PanelBelow));
        w.setCaption("Button_movetorightorbottom", "表2置右");
        create_ToolTip("Button_movetorightorbottom", kTipMoveRight);
        type_layout = "right";
    }
}

void PyWinDesign::hideorDisplayCombobox1(bool action) {
    WindowPort& w = mainWindow;
    const auto& places = matchFieldPlaces();
    // Relies on the first two entries of matchFieldPlaces being the table-1 boxes.
    for (int i = 0; i < 2; ++i) {
        if (action)
            w.place(places[i].widget, places[i].place);
        else
            w.unplace(places[i].widget);
    }
}

}  // namespace tv
