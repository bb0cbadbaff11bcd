// The widgets of the main window as data: kind, parent, place, content and
// settings, in creation order. Both window implementations build from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tv {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

enum class WidgetKind {
    LabelFrame,  // classic label frame with a caption
    TextBox,     // classic text widget used as one line
    Button,      // classic button
    CheckButton,
    Combobox,  // themed, read-only
    ListBox,
    Label,
};

enum class ScrollBar { Absent, Vertical, Horizontal };

struct FontSpec {
    std::string family;  // as the program names it: 宋体, 微软雅黑, tahoma
    int size = 0;
    std::string weight;  // "" or "normal"/"bold"
};

struct WidgetSpec {
    std::string name;  // attribute name; the key of the port
    WidgetKind kind = WidgetKind::Label;
    std::string parent;  // "" for the main window, else the attribute name of a frame
    std::optional<Rect> place;
    std::string text;                 // caption, or the text of a text box / combobox
    std::vector<std::string> values;  // combobox entries or list-box lines
    std::string foreground;           // text colour, "" for the default
    std::optional<FontSpec> font;
    std::string tooltip;
    // list boxes
    bool multipleSelection = false;
    bool activeDotbox = false;  // mark the active line with a dotted box
    std::string relief;         // "" default, "sunken", ...
    ScrollBar scroll = ScrollBar::Absent;
    // labels
    int borderWidth = -1;  // -1 default
    std::string anchor;    // "w", ...
    std::string justify;   // "left", ...
    int wrapLength = 0;
};

}  // namespace tv
