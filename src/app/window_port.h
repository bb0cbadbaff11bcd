// The window port: everything an operation may ask of the window. Widgets are
// addressed by their attribute names ("Editbox_fileurl1", "Combobox_sheet2", ...).
// Two implementations: the Tk window (app/tk) and the in-memory window of the
// tests. A call made on a worker thread is carried out on the GUI thread and
// the caller waits for its answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/widgets.h"

namespace tv {

enum class BoxKind { Info, Warning, Error };
enum class Answer { Yes, No, Cancel };

struct FileType {
    std::string label;
    std::string patterns;  // blank separated, "*.xlsx *.xls"
};

// One entry of a pop-up menu. An entry without action only closes the menu.
struct MenuEntry {
    std::string label;
    std::function<void()> action;
};

// The modal input dialog: a prompt in red, one labelled entry per row in the
// order given, 提交 and 取消.
struct InputRow {
    std::string label;
    std::string text;       // initial content of the entry
    bool password = false;  // shows "*" for every character
    bool operator==(const InputRow&) const = default;
};
struct InputRequest {
    std::string prompt;  // may hold line breaks
    std::vector<InputRow> rows;
    int width = 0;  // of every entry, in characters
};

struct WindowGeometry {
    int width = 0, height = 0, x = 0, y = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// What the whole-number prompt makes of the text typed: the number, or the
// text of the warning that refuses it. Blanks around the digits and a sign
// are allowed, full-width digits and signs too.
struct WholeNumber {
    std::optional<long long> value;
    std::string warning;
};
WholeNumber checkWholeNumber(const std::string& typed, long long minValue, long long maxValue);
// The check both windows make of what was typed into the decimal-number
// prompt: the number, or the title and text of the warning that refuses it.
struct NumberRefusal {
    std::string title, text;
};
struct NumberCheck {
    std::optional<double> value;
    NumberRefusal refusal;  // when there is no value
};
NumberCheck checkNumberText(const std::string& typed, double minValue, double maxValue);
// The text the prompt's entry starts with: 3.0 gives "3.0", 2.54 "2.54".
std::string numberEntryText(double value);

class WindowPort {
  public:
    virtual ~WindowPort() = default;

    // --- the main window ---
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual bool resizable() = 0;
    virtual void setGeometry(const WindowGeometry& g) = 0;
    virtual WindowGeometry geometry() = 0;
    virtual int screenWidth() = 0;
    virtual int screenHeight() = 0;
    // Sets the icon from a Windows .ico file; false when it could not be used.
    virtual bool setIconFile(const std::string& path) = 0;
    // Creates the widgets in the given order (each with its place, content,
    // settings and tooltip).
    virtual void createWidgets(const std::vector<WidgetSpec>& specs) = 0;

    // --- any widget ---
    virtual void place(const std::string& widget, Rect r) = 0;
    // Changes only the placed width, the place stays.
    virtual void placeWidth(const std::string& widget, int width) = 0;
    virtual void unplace(const std::string& widget) = 0;
    // Where the widget is placed in its parent; nothing while it is not placed.
    virtual std::optional<Rect> placement(const std::string& widget) = 0;
    // Caption of a button, check button, label or label frame.
    virtual void setCaption(const std::string& widget, const std::string& text) = 0;
    virtual std::string caption(const std::string& widget) = 0;
    // create_ToolTip: the latest text attached wins.
    virtual void setTooltip(const std::string& widget, const std::string& text) = 0;
    virtual std::string tooltip(const std::string& widget) = 0;
    // The program-wide tips flag as the tooltips read it on entering a widget.
    virtual void setTipsEnabled(bool enabled) = 0;

    // --- one-line text boxes ---
    // Replaces the text and scrolls the box to its end.
    virtual void setEditText(const std::string& widget, const std::string& text) = 0;
    virtual std::string editText(const std::string& widget) = 0;

    // --- read-only comboboxes ---
    // Replaces the entries; the text shown stays.
    virtual void setComboValues(const std::string& widget,
                                const std::vector<std::string>& values) = 0;
    virtual std::vector<std::string> comboValues(const std::string& widget) = 0;
    // Shows entry `index`; out of range changes nothing.
    virtual void setComboCurrent(const std::string& widget, int index) = 0;
    // Position of the text shown among the entries, -1 when it is none of them.
    virtual int comboCurrent(const std::string& widget) = 0;
    virtual void setComboText(const std::string& widget, const std::string& text) = 0;
    virtual std::string comboText(const std::string& widget) = 0;

    // --- list boxes ---
    virtual void setListLines(const std::string& widget, const std::vector<std::string>& lines) = 0;
    virtual std::vector<std::string> listLines(const std::string& widget) = 0;
    virtual void selectListLines(const std::string& widget, const std::vector<int>& positions) = 0;
    virtual std::vector<int> listSelection(const std::string& widget) = 0;

    // --- pop-up menus on the right mouse button, replacing the previous one ---
    virtual void bindMenu(const std::string& widget, const std::vector<MenuEntry>& entries) = 0;

    // --- events: the wiring of widgets to operations ---
    // A button's press; for a one-line text box, Return typed in it.
    virtual void onCommand(const std::string& widget, std::function<void()> action) = 0;
    virtual void onSelect(const std::string& widget, std::function<void()> action) = 0;
    virtual void onDrop(const std::string& widget,
                        std::function<void(const std::vector<std::string>&)> action) = 0;

    // --- modal requests ---
    virtual void messageBox(BoxKind kind, const std::string& title, const std::string& text) = 0;
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
    virtual Answer askYesNoCancel(const std::string& title, const std::string& text) = 0;
    // The chosen path with forward slashes, or the empty text on cancel.
    virtual std::string askOpenFile(const std::string& title,
                                    const std::vector<FileType>& types) = 0;
    // initialFile: the full path offered; defaultExtension (".xlsx") is added
    // to a chosen name that has no extension.
    virtual std::string askSaveFile(const std::string& title, const std::vector<FileType>& types,
                                    const std::string& initialFile,
                                    const std::string& defaultExtension) = 0;
    // The folder chooser: an existing folder (one typed that does not exist is
    // not taken; the chooser stays open), or the empty text on cancel.
    virtual std::string askDirectory(const std::string& title) = 0;
    // The colour chooser, opening on initialColor ("#90EE90"). Gives the
    // chosen colour as "#" and six lower-case hexadecimal digits, or the
    // empty text on cancel.
    virtual std::string askColor(const std::string& title, const std::string& initialColor) = 0;
    // The whole-number prompt: the prompt text above an entry holding the
    // initial value, 确定 and 取消. A text that checkWholeNumber() refuses
    // shows its warning box ("提示") and the prompt stays open. Gives the
    // number, or nothing after 取消 or the title-bar close.
    virtual std::optional<long long> askInteger(const std::string& title,
                                                const std::string& prompt, long long initial,
                                                long long minValue, long long maxValue) = 0;
    // The input dialog, centred on the screen, on top, not resizable, holding
    // the program's input grab until it is closed. Gives the entries' texts in
    // the order of the rows after 提交; nothing after 取消 or the title-bar close.
    virtual std::optional<std::vector<std::string>> inputDialog(const InputRequest& request) = 0;
    // The decimal-number prompt: a title, a prompt text, one entry holding the
    // initial value, 确定 and 取消; owned by a hidden window of its own that
    // goes with the answer. A text that is not a number or lies outside
    // [minValue, maxValue] is refused with a warning (numberRefusal) and the
    // prompt stays. Gives the number, or nothing after 取消 or the close button.
    virtual std::optional<double> askFloat(const std::string& title, const std::string& prompt,
                                           double initialValue, double minValue,
                                           double maxValue) = 0;
    // The busy notice: a borderless window owned by the main window, on top of
    // all others, its top-left corner at (x, y), its size from its content:
    // one label with the text in white on red, font 宋体 20. Gives a handle.
    virtual int createBusyNotice(const std::string& text, int x, int y) = 0;
    // Destroys a notice; one already destroyed is left alone.
    virtual void destroyBusyNotice(int handle) = 0;
    // Processes pending redraws now.
    virtual void redraw() = 0;

    // Convenience forms of messageBox.
    void showInfo(const std::string& title, const std::string& text) {
        messageBox(BoxKind::Info, title, text);
    }
    void showWarning(const std::string& title, const std::string& text) {
        messageBox(BoxKind::Warning, title, text);
    }
    void showError(const std::string& title, const std::string& text) {
        messageBox(BoxKind::Error, title, text);
    }
};

}  // namespace tv
