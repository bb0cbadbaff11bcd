// The Tk window: the window port carried out by Tcl/Tk 8.6 through its C API.
// Every request runs on the GUI thread (the thread that made the window); a
// request from another thread is queued to it and the caller waits.
// Strings from outside reach Tcl only as separate Tcl_Obj words.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/window_port.h"

struct Tcl_Interp;

namespace tv::tk {

class TclError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TkWindow : public WindowPort {
  public:
    // Creates the interpreter and the main window "." (withdrawn until the
    // widgets exist). Throws TclError when Tk cannot start (no display).
    explicit TkWindow(const char* argv0 = nullptr);
    ~TkWindow() override;
    TkWindow(const TkWindow&) = delete;
    TkWindow& operator=(const TkWindow&) = delete;

    Tcl_Interp* interp() const { return interp_; }
    // Runs the event loop until the main window is destroyed.
    void mainLoop();
    // Runs the event loop until the main window is closed, then ends the
    // process at once: a worker is not waited for, and nothing is torn down
    // that it might still be using.
    [[noreturn]] void runUntilClosed();
    // Processes events until `done` holds (for tests and waiting callers).
    void pumpUntil(const std::function<bool()>& done);
    // Calls one Tcl command with the given words; gives its result.
    std::string call(const std::vector<std::string>& words);
    // Evaluates a script of our own (never one holding outside text).
    std::string eval(const std::string& script);
    // The Tk path name of a widget attribute name ("" if unknown).
    std::string pathOf(const std::string& widget) const;
    // The open tip window of a widget, "" when none is open.
    std::string tipWindowOf(const std::string& widget) const;
    bool tipsEnabled() const { return tipsEnabled_; }
    // The desktop's scale: how many screen pixels a pixel of the layout
    // takes (1 at 96 dots per inch, 2 at 192). Places, sizes and fonts are
    // given to the port in layout pixels and drawn at this scale.
    double scale() const { return scale_; }
    // Runs `action` on the GUI thread once the event loop has shown the window.
    void whenShown(std::function<void()> action);
    // Draws the window again for a monitor of `dpi` dots per inch (the
    // system moved it to one of another scale), its top left corner at
    // (left, top) in screen pixels: every place and size, the fonts and the
    // window's own size, as a start on that monitor would have drawn them
    // (GUI thread).
    void rescale(double dpi, int left, int top);

    // --- WindowPort ---
    void setTitle(const std::string& title) override;
    std::string title() override;
    void setResizable(bool resizable) override;
    bool resizable() override;
    void setGeometry(const WindowGeometry& g) override;
    WindowGeometry geometry() override;
    int screenWidth() override;
    int screenHeight() override;
    bool setIconFile(const std::string& path) override;
    void createWidgets(const std::vector<WidgetSpec>& specs) override;
    void place(const std::string& widget, Rect r) override;
    void placeWidth(const std::string& widget, int width) override;
    void unplace(const std::string& widget) override;
    std::optional<Rect> placement(const std::string& widget) override;
    void setCaption(const std::string& widget, const std::string& text) override;
    std::string caption(const std::string& widget) override;
    void setTooltip(const std::string& widget, const std::string& text) override;
    std::string tooltip(const std::string& widget) override;
    void setTipsEnabled(bool enabled) override;
    void setEditText(const std::string& widget, const std::string& text) override;
    std::string editText(const std::string& widget) override;
    void setComboValues(const std::string& widget, const std::vector<std::string>& values) override;
    std::vector<std::string> comboValues(const std::string& widget) override;
    void setComboCurrent(const std::string& widget, int index) override;
    int comboCurrent(const std::string& widget) override;
    void setComboText(const std::string& widget, const std::string& text) override;
    std::string comboText(const std::string& widget) override;
    void setListLines(const std::string& widget, const std::vector<std::string>& lines) override;
    std::vector<std::string> listLines(const std::string& widget) override;
    void selectListLines(const std::string& widget, const std::vector<int>& positions) override;
    std::vector<int> listSelection(const std::string& widget) override;
    void bindMenu(const std::string& widget, const std::vector<MenuEntry>& entries) override;
    void onCommand(const std::string& widget, std::function<void()> action) override;
    void onSelect(const std::string& widget, std::function<void()> action) override;
    void onDrop(const std::string& widget,
                std::function<void(const std::vector<std::string>&)> action) override;
    void messageBox(BoxKind kind, const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    Answer askYesNoCancel(const std::string& title, const std::string& text) override;
    std::string askOpenFile(const std::string& title, const std::vector<FileType>& types) override;
    std::string askSaveFile(const std::string& title, const std::vector<FileType>& types,
                            const std::string& initialFile,
                            const std::string& defaultExtension) override;
    std::string askDirectory(const std::string& title) override;
    std::string askColor(const std::string& title, const std::string& initialColor) override;
    std::optional<long long> askInteger(const std::string& title, const std::string& prompt,
                                        long long initial, long long minValue,
                                        long long maxValue) override;
    std::optional<std::vector<std::string>> inputDialog(const InputRequest& request) override;
    std::optional<double> askFloat(const std::string& title, const std::string& prompt,
                                   double initialValue, double minValue,
                                   double maxValue) override;
    int createBusyNotice(const std::string& text, int x, int y) override;
    void destroyBusyNotice(int handle) override;
    void redraw() override;

    // Handlers of the Tcl commands ::tv::call, ::tv::drop, ::tv::tip.
    void invokeAction(const std::string& key);
    void deliverDrop(const std::string& widget, const std::vector<std::string>& names);
    void tipEnter(const std::string& widget);
    void tipLeave(const std::string& widget);

  private:
    struct Widget {
        std::string path;
        WidgetKind kind;
        std::string tooltip;
        std::string tipWindow;
        // What is drawn at the scale, in layout pixels, to draw it again at
        // another one.
        std::optional<Rect> place;
        int borderWidth = -1;
        int wrapLength = 0;
        std::optional<FontSpec> font;
    };
    template <class F>
    auto onGui(F&& f) -> decltype(f());
    void runOnGui(std::function<void()> fn);
    Widget& find(const std::string& widget);
    const Widget& find(const std::string& widget) const;
    std::string callGui(const std::vector<std::string>& words);
    void createWidget(const WidgetSpec& widget);
    void applyPlace(const Widget& w);  // its place, at the scale
    void setUpFonts();
    void setUpScale();
    void scaleToolkitSizes();  // scroll bars and drop-down arrows
    int scrollWidth() const;   // Tk's own at scale 1, else 11 layout pixels
    int px(int layoutPixels) const;   // layout pixels to screen pixels
    std::string pxText(int layoutPixels) const;  // px() as Tk reads a distance
    int unpx(int screenPixels) const;  // and back
    std::string fontList(const FontSpec& f) const;
    // Every modal request of the program runs inside one: the busy notices
    // step aside (unmapped) while a box or dialog is shown and come back when
    // the last one closes (GUI thread).
    class ModalScope {
      public:
        explicit ModalScope(TkWindow& w);
        ~ModalScope();
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

      private:
        TkWindow& w_;
    };
    void hideNotices();
    void showNotices();
    void markWithProcessId();
    void showTip(Widget& w);
    void hideTip(Widget& w);
    // Shows a dialog built withdrawn: at its requested size, centred on the
    // screen, above other windows (GUI thread).
    void showCentredOnTop(const std::string& dialog);
    std::string messageBoxRaw(const std::string& icon, const std::string& type,
                              const std::string& title, const std::string& text);

    Tcl_Interp* interp_ = nullptr;
    void* guiThreadId_ = nullptr;  // Tcl_ThreadId
    std::thread::id guiThread_;
    std::map<std::string, Widget> widgets_;
    std::map<std::string, std::function<void()>> actions_;
    std::map<std::string, std::function<void(const std::vector<std::string>&)>> drops_;
    bool tipsEnabled_ = false;
    bool dndLoaded_ = false;
    bool shown_ = false;  // the main window has been shown once
    int dialogCount_ = 0;
    int noticeCount_ = 0;
    int modalDepth_ = 0;  // modal requests open (GUI thread)
    double scale_ = 1.0;
    int defaultScrollWidth_ = 11;
    int comboArrow_ = 0;  // the drop-downs' arrow at scale 1 (0: the theme has none)
    bool dropDownFontMade_ = false;
    int shownActions_ = 0;
};

template <class F>
auto TkWindow::onGui(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (std::this_thread::get_id() == guiThread_) return f();
    if constexpr (std::is_void_v<R>) {
        runOnGui([&] { f(); });
    } else {
        std::optional<R> result;
        runOnGui([&] { result.emplace(f()); });
        return std::move(*result);
    }
}

}  // namespace tv::tk
