// The in-memory window: the window port kept in plain data. Modal requests
// are answered from a script the test gives and every one is recorded.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window_port.h"
#include "common/shown_box.h"

namespace tv::test {

class MemoryWindow : public WindowPort {
  public:
    explicit MemoryWindow(int screenWidth = 1280, int screenHeight = 800)
        : screenW_(screenWidth), screenH_(screenHeight) {}

    // --- the script and the record ---
    // Answers given in order: "yes", "no", "cancel", a path, "" (cancel a chooser).
    void answer(const std::string& a) { answers_.push_back(a); }
    std::vector<ShownBox> boxes;
    std::string iconFile;  // the icon file handed over
    bool iconFileExisted = false;
    bool tipsEnabled = false;

    // --- the user's actions ---
    void press(const std::string& widget);
    void select(const std::string& widget, int index);  // picks an entry, fires the selection
    void drop(const std::string& widget, const std::vector<std::string>& names);
    // Typing or pasting into a one-line text box, after what it holds: line
    // breaks and tabs are left out, as the box holds one line. (Return in
    // it is press(widget).)
    void type(const std::string& widget, const std::string& text);
    std::vector<std::string> menuLabels(const std::string& widget);
    void chooseMenu(const std::string& widget, int index);
    bool hasWidget(const std::string& widget) const { return widgets_.count(widget) > 0; }

    // --- WindowPort ---
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() override { return title_; }
    void setResizable(bool r) override { resizable_ = r; }
    bool resizable() override { return resizable_; }
    void setGeometry(const WindowGeometry& g) override { geometry_ = g; }
    WindowGeometry geometry() override { return geometry_; }
    int screenWidth() override { return screenW_; }
    int screenHeight() override { return screenH_; }
    bool setIconFile(const std::string& path) override;
    void createWidgets(const std::vector<WidgetSpec>& specs) override;
    void place(const std::string& widget, Rect r) override { at(widget).place = r; }
    void placeWidth(const std::string& widget, int width) override;
    void unplace(const std::string& widget) override { at(widget).place.reset(); }
    std::optional<Rect> placement(const std::string& widget) override { return at(widget).place; }
    void setCaption(const std::string& widget, const std::string& text) override {
        at(widget).caption = text;
        captions.emplace_back(widget, text);
        if (onCaption) onCaption(widget);
    }
    // Every caption set, in order: (widget, text).
    std::vector<std::pair<std::string, std::string>> captions;
    // Called after a modal request is recorded, before it is answered.
    std::function<void(const ShownBox&)> onBox;
    // Called after every caption change (lets a test act in the middle of an operation).
    std::function<void(const std::string&)> onCaption;
    std::string caption(const std::string& widget) override { return at(widget).caption; }
    void setTooltip(const std::string& widget, const std::string& text) override {
        at(widget).tooltip = text;
    }
    std::string tooltip(const std::string& widget) override { return at(widget).tooltip; }
    void setTipsEnabled(bool enabled) override { tipsEnabled = enabled; }
    void setEditText(const std::string& widget, const std::string& text) override {
        at(widget).text = text;
    }
    std::string editText(const std::string& widget) override { return at(widget).text; }
    void setComboValues(const std::string& widget,
                        const std::vector<std::string>& values) override {
        at(widget).values = values;
    }
    std::vector<std::string> comboValues(const std::string& widget) override {
        return at(widget).values;
    }
    void setComboCurrent(const std::string& widget, int index) override;
    int comboCurrent(const std::string& widget) override;
    void setComboText(const std::string& widget, const std::string& text) override {
        at(widget).text = text;
    }
    std::string comboText(const std::string& widget) override { return at(widget).text; }
    void setListLines(const std::string& widget, const std::vector<std::string>& lines) override;
    std::vector<std::string> listLines(const std::string& widget) override {
        return at(widget).values;
    }
    void selectListLines(const std::string& widget, const std::vector<int>& positions) override;
    std::vector<int> listSelection(const std::string& widget) override;
    void bindMenu(const std::string& widget, const std::vector<MenuEntry>& entries) override {
        at(widget).menu = entries;
        at(widget).menuBound = true;
    }
    void onCommand(const std::string& widget, std::function<void()> action) override {
        at(widget).command = std::move(action);
    }
    void onSelect(const std::string& widget, std::function<void()> action) override {
        at(widget).onSelect = std::move(action);
    }
    void onDrop(const std::string& widget,
                std::function<void(const std::vector<std::string>&)> action) override {
        at(widget).onDrop = std::move(action);
    }
    void messageBox(BoxKind kind, const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    Answer askYesNoCancel(const std::string& title, const std::string& text) override;
    std::string askOpenFile(const std::string& title, const std::vector<FileType>& types) override;
    // Adds the default extension to a chosen name without one, as Tk's dialog does.
    std::string askSaveFile(const std::string& title, const std::vector<FileType>& types,
                            const std::string& initialFile,
                            const std::string& defaultExtension) override;
    // The input dialog: recorded as a box of type "input" (title 请输入, text
    // the prompt) and answered from answerInput(): the texts typed into the
    // entries by label (the others keep their initial text), or nothing for
    // 取消 / the close button.
    std::optional<std::vector<std::string>> inputDialog(const InputRequest& request) override;
    void answerInput(std::optional<std::map<std::string, std::string>> typed) {
        inputAnswers_.push_back(std::move(typed));
    }
    std::vector<InputRequest> inputRequests;
    // The decimal-number prompt: recorded as a box of type "number" (its title
    // and prompt) and answered from answerNumber(): a text typed into its entry
    // and 确定, "<ok>" for 确定 on the initial text, "<cancel>" for 取消,
    // "<close>" for the close button. A refused text records the warning and
    // takes the next answer, as the prompt stays open.
    std::optional<double> askFloat(const std::string& title, const std::string& prompt,
                                   double initialValue, double minValue,
                                   double maxValue) override;
    void answerNumber(const std::string& reply) { numberAnswers_.push_back(reply); }
    struct DecimalRequest {
        std::string title, prompt, initialText;
        double minValue = 0, maxValue = 0;
    };
    std::vector<DecimalRequest> decimalRequests;
    // The busy notice: every one created, and whether it is still shown.
    // While a box or dialog is open the notices step aside (off the screen)
    // and come back when the last one closes, as in the Tk window.
    struct Notice {
        std::string text;
        int x = 0, y = 0;
        bool shown = true;
        bool aside = false;
        bool visible() const { return shown && !aside; }
    };
    int createBusyNotice(const std::string& text, int x, int y) override {
        notices.push_back({text, x, y, true, modalDepth_ > 0});
        return static_cast<int>(notices.size());
    }
    // Whether a notice is on the screen now.
    bool noticeVisible() const {
        for (const auto& n : notices)
            if (n.visible()) return true;
        return false;
    }
    void destroyBusyNotice(int handle) override {
        if (handle >= 1 && handle <= static_cast<int>(notices.size()))
            notices[handle - 1].shown = false;
    }
    std::vector<Notice> notices;
    // The folder chooser: recorded as a box of type "directory" and answered
    // from the script: a folder, or "" for cancel. A folder that does not
    // exist is not taken: the chooser stays open for the next answer.
    std::string askDirectory(const std::string& title) override;
    // The colour chooser: recorded as a box of type "color" (text: the
    // initial colour) and answered from the script: a colour "#rrggbb" in
    // either case, given back in lower case as Tk's chooser gives it, or ""
    // for cancel.
    std::string askColor(const std::string& title, const std::string& initialColor) override;
    // The whole-number prompt: recorded as a box of type "integer" (text: the
    // prompt) and answered from the script with the text typed, or "cancel".
    // A refused text is followed by its warning box and the next answer.
    std::optional<long long> askInteger(const std::string& title, const std::string& prompt,
                                        long long initial, long long minValue,
                                        long long maxValue) override;
    struct NumberRequest {
        std::string title, prompt;
        long long initial = 0, minValue = 0, maxValue = 0;
    };
    std::vector<NumberRequest> numberRequests;
    void redraw() override { ++redraws; }
    int redraws = 0;
    std::vector<FileType> lastFileTypes;
    std::string lastDefaultExtension;

  private:
    // Held by every modal request while it is open.
    class Modal {
      public:
        explicit Modal(MemoryWindow& w) : w_(w) {
            if (w_.modalDepth_++ == 0)
                for (auto& n : w_.notices) n.aside = true;
        }
        ~Modal() {
            if (--w_.modalDepth_ == 0)
                for (auto& n : w_.notices) n.aside = false;
        }
        Modal(const Modal&) = delete;
        Modal& operator=(const Modal&) = delete;

      private:
        MemoryWindow& w_;
    };
    int modalDepth_ = 0;
    struct Widget {
        WidgetSpec definition;
        std::optional<Rect> place;
        std::string caption, tooltip, text;
        std::vector<std::string> values;  // combobox entries or list lines
        std::vector<int> selection;
        std::vector<MenuEntry> menu;
        bool menuBound = false;
        std::function<void()> command, onSelect;
        std::function<void(const std::vector<std::string>&)> onDrop;
    };
    Widget& at(const std::string& widget);
    std::string nextAnswer(const std::string& what);
    void record(const ShownBox& box);

    std::map<std::string, Widget> widgets_;
    std::deque<std::string> answers_;
    std::deque<std::optional<std::map<std::string, std::string>>> inputAnswers_;
    std::deque<std::string> numberAnswers_;
    std::string title_;
    bool resizable_ = true;
    WindowGeometry geometry_;
    int screenW_, screenH_;
};

}  // namespace tv::test
