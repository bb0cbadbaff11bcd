/*
 * Keeps a window as a map of named widget records and plays the user against it. Setters and
 * getters work on those records, while press, select, drop and chooseMenu run the callbacks stored
 * there, on the calling thread. A modal request first sets the busy notices aside through a Modal
 * guard, then records its box, and those that need a reply take it from a queue. Replies must
 * therefore be queued before the request asks for them, at the latest in onBox; an empty queue
 * throws std::logic_error rather than blocking.
 */
#include "memory_window.h"

#include <algorithm>
#include <filesystem>

namespace tv::test {

// Throws on an unknown name, where operator[] would quietly add an empty widget and hide a
// misspelt name.
MemoryWindow::Widget& MemoryWindow::at(const std::string& widget) {
    auto it = widgets_.find(widget);
    if (it == widgets_.end()) throw std::logic_error("no widget " + widget);
    return it->second;
}

// Takes from the one queue shared by the yes/no, file, folder, colour and whole-number requests,
// so replies must be scripted in the order those requests open. The input dialog and the decimal
// prompt have queues of their own.
std::string MemoryWindow::nextAnswer(const std::string& what) {
    if (answers_.empty()) throw std::logic_error("no answer scripted for " + what);
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
}

// The box is stored before onBox runs, so the callback finds it last in boxes and can still queue
// the reply.
void MemoryWindow::record(const ShownBox& box) {
    boxes.push_back(box);
    if (onBox) onBox(box);
}

bool MemoryWindow::setIconFile(const std::string& path) {
    iconFile = path;
    iconFileExisted = std::filesystem::exists(path);
    return iconFileExisted;
}

void MemoryWindow::createWidgets(const std::vector<WidgetSpec>& specs) {
    for (const auto& s : specs) {
        Widget w;
        w.definition = s;
        w.place = s.place;
        w.tooltip = s.tooltip;
        switch (s.kind) {
            case WidgetKind::TextBox:
                w.text = s.text;
                break;
            case WidgetKind::Combobox:
                w.values = s.values;
                w.text = s.values.empty() ? "" : s.values[0];
                break;
            case WidgetKind::ListBox:
                w.values = s.values;
                break;
            default:
                w.caption = s.text;
                break;
        }
        // Replaces the whole record: a name created again loses its callbacks, menu and selection,
        // while widgets not named in specs stay.
        widgets_[s.name] = w;
    }
}

void MemoryWindow::placeWidth(const std::string& widget, int width) {
    Widget& w = at(widget);
    if (w.place) w.place->width = width;
}

// Only the entry's text is stored, not its index. An index out of range leaves the text as it was.
void MemoryWindow::setComboCurrent(const std::string& widget, int index) {
    Widget& w = at(widget);
    if (index >= 0 && index < static_cast<int>(w.values.size())) w.text = w.values[index];
}

// Looks the current text up among the entries: -1 if it is not one of them, and the first match
// for duplicates, so picking index 1 of {"a", "a"} reads back as 0.
int MemoryWindow::comboCurrent(const std::string& widget) {
    Widget& w = at(widget);
    auto it = std::find(w.values.begin(), w.values.end(), w.text);
    return it == w.values.end() ? -1 : static_cast<int>(it - w.values.begin());
}

void MemoryWindow::setListLines(const std::string& widget, const std::vector<std::string>& lines) {
    Widget& w = at(widget);
    w.values = lines;
    // Positions refer to the old lines, so they are dropped with them.
    w.selection.clear();
}

// Adds to the selection, skipping positions out of range or already selected, and keeps it
// ascending. With three lines and {2} selected, passing {0, 2, 9} gives {0, 2}.
void MemoryWindow::selectListLines(const std::string& widget, const std::vector<int>& positions) {
    Widget& w = at(widget);
    for (int p : positions) {
        if (p < 0 || p >= static_cast<int>(w.values.size())) continue;
        if (std::find(w.selection.begin(), w.selection.end(), p) == w.selection.end())
            w.selection.push_back(p);
    }
    std::sort(w.selection.begin(), w.selection.end());
}

std::vector<int> MemoryWindow::listSelection(const std::string& widget) {
    return at(widget).selection;
}

void MemoryWindow::press(const std::string& widget) {
    // A copy is run, because the action may rebind this command or recreate the widget, which
    // would destroy the stored function while it executes.
    auto action = at(widget).command;
    if (action) action();
}

// The text changes before the callback runs, so the callback reads the new choice. It fires even
// when the index is out of range and the text stays.
void MemoryWindow::select(const std::string& widget, int index) {
    setComboCurrent(widget, index);
    auto action = at(widget).onSelect;
    if (action) action();
}

void MemoryWindow::drop(const std::string& widget, const std::vector<std::string>& names) {
    auto action = at(widget).onDrop;
    if (action) action(names);
}

void MemoryWindow::type(const std::string& widget, const std::string& text) {
    Widget& w = at(widget);
    if (w.definition.kind != WidgetKind::TextBox) throw std::logic_error("no text box: " + widget);
    for (char c : text)
        if (c != '\n' && c != '\t') w.text += c;
}

std::vector<std::string> MemoryWindow::menuLabels(const std::string& widget) {
    std::vector<std::string> out;
    for (const auto& e : at(widget).menu) out.push_back(e.label);
    return out;
}

void MemoryWindow::chooseMenu(const std::string& widget, int index) {
    // Copied for the same reason as in press: the action may bind a new menu to this widget.
    auto entries = at(widget).menu;
    if (index < 0 || index >= static_cast<int>(entries.size())) throw std::logic_error("no entry");
    if (entries[index].action) entries[index].action();
}

void MemoryWindow::messageBox(BoxKind kind, const std::string& title, const std::string& text) {
    Modal modal(*this);
    record({kind == BoxKind::Info      ? "info"
            : kind == BoxKind::Warning ? "warning"
                                       : "error",
            title, text});
}

bool MemoryWindow::askYesNo(const std::string& title, const std::string& text) {
    Modal modal(*this);
    record({"yesno", title, text});
    // Any reply other than "yes" counts as no, including "cancel" and "".
    return nextAnswer(title) == "yes";
}

Answer MemoryWindow::askYesNoCancel(const std::string& title, const std::string& text) {
    Modal modal(*this);
    record({"yesnocancel", title, text});
    std::string a = nextAnswer(title);
    return a == "yes" ? Answer::Yes : a == "no" ? Answer::No : Answer::Cancel;
}

std::string MemoryWindow::askOpenFile(const std::string& title,
                                      const std::vector<FileType>& types) {
    Modal modal(*this);
    record({"open", title, ""});
    lastFileTypes = types;
    return nextAnswer(title);
}

std::string MemoryWindow::askSaveFile(const std::string& title, const std::vector<FileType>& types,
                                      const std::string& initialFile,
                                      const std::string& defaultExtension) {
    Modal modal(*this);
    record({"save", title, initialFile});
    lastFileTypes = types;
    lastDefaultExtension = defaultExtension;
    std::string chosen = nextAnswer(title);
    // With ".txt" as default, "out" becomes "out.txt" and "out.csv" stays. An empty reply must
    // stay empty, since it means the chooser was cancelled.
    if (!chosen.empty() && std::filesystem::path(chosen).extension().empty())
        chosen += defaultExtension;
    return chosen;
}

std::optional<std::vector<std::string>> MemoryWindow::inputDialog(const InputRequest& request) {
    Modal modal(*this);
    record({"input", "请输入", request.prompt});
    inputRequests.push_back(request);
    if (inputAnswers_.empty()) throw std::logic_error("no answer scripted for the input dialog");
    auto typed = inputAnswers_.front();
    inputAnswers_.pop_front();
    if (!typed) return std::nullopt;
    std::vector<std::string> texts;
    // The result follows the order of request.rows, one text per row; a typed label that matches
    // no row is ignored.
    for (const auto& row : request.rows) {
        auto it = typed->find(row.label);
        texts.push_back(it == typed->end() ? row.text : it->second);
    }
    return texts;
}

std::optional<double> MemoryWindow::askFloat(const std::string& title, const std::string& prompt,
                                             double initialValue, double minValue,
                                             double maxValue) {
    Modal modal(*this);
    const std::string initial = numberEntryText(initialValue);
    record({"number", title, prompt});
    decimalRequests.push_back({title, prompt, initial, minValue, maxValue});
    // Each round uses up one reply, until one is accepted or cancels. The warning's own Modal
    // nests inside this one, taking the depth from 1 to 2 and back, so the notices stay aside
    // throughout.
    for (;;) {
        if (numberAnswers_.empty()) throw std::logic_error("no answer scripted for " + title);
        const std::string reply = numberAnswers_.front();
        numberAnswers_.pop_front();
        if (reply == "<cancel>" || reply == "<close>") return std::nullopt;
        const NumberCheck check = checkNumberText(reply == "<ok>" ? initial : reply, minValue, maxValue);
        if (check.value) return check.value;
        messageBox(BoxKind::Warning, check.refusal.title, check.refusal.text);
    }
}

std::string MemoryWindow::askDirectory(const std::string& title) {
    Modal modal(*this);
    record({"directory", title, ""});
    for (;;) {
        const std::string chosen = nextAnswer(title);
        std::error_code ec;
        // The error_code overload reports a failed lookup as false instead of throwing, so such a
        // path simply leads to the next reply.
        if (chosen.empty() || std::filesystem::is_directory(chosen, ec)) return chosen;
    }
}

std::string MemoryWindow::askColor(const std::string& title, const std::string& initialColor) {
    Modal modal(*this);
    record({"color", title, initialColor});
    std::string chosen = nextAnswer(title);
    if (chosen.empty()) return chosen;
    // Searching from position 1 skips the '#', leaving six characters that must all be hex digits.
    // "#FF8000" passes and is returned as "#ff8000".
    const bool hex = chosen.size() == 7 && chosen[0] == '#' &&
                     chosen.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!hex) throw std::logic_error("a colour is scripted as #rrggbb, not " + chosen);
    for (char& c : chosen)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return chosen;
}

std::optional<long long> MemoryWindow::askInteger(const std::string& title,
                                                  const std::string& prompt, long long initial,
                                                  long long minValue, long long maxValue) {
    Modal modal(*this);
    record({"integer", title, prompt});
    numberRequests.push_back({title, prompt, initial, minValue, maxValue});
    for (;;) {
        const std::string typed = nextAnswer(title);
        // Checked before the number is parsed, so cancelling adds no warning box.
        if (typed == "cancel") return std::nullopt;
        const WholeNumber n = checkWholeNumber(typed, minValue, maxValue);
        if (n.value) return n.value;
        messageBox(BoxKind::Warning, "提示", n.warning);
    }
}

}  // namespace tv::test
