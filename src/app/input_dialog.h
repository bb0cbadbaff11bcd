// The modal input dialog of the tools: one window asking for all the values a
// tool needs. Used as one chained expression on the worker:
//
//   auto result = InputDialog(port, prompt, dic).builder(10).show();
//
// The result is the map given, each record's text replaced by what its entry
// held at 提交, or nothing after 取消 or the title-bar close. The entries are
// not checked here: the calling tool converts and checks them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/window_port.h"

namespace tv {

// One value asked for: the entry's initial text and its kind, "int", "str" or
// "password" (only "password" changes anything: the entry shows "*").
struct InputField {
    std::string text;
    std::string type = "str";
    InputField() = default;
    InputField(std::string t, std::string ty = "str") : text(std::move(t)), type(std::move(ty)) {}
    InputField(const char* t, std::string ty = "str") : text(t), type(std::move(ty)) {}
    // A number is shown as its decimal digits.
    InputField(long long n, std::string ty = "int")
        : text(std::to_string(n)), type(std::move(ty)) {}
    InputField(int n, std::string ty = "int") : InputField(static_cast<long long>(n), ty) {}
    bool operator==(const InputField&) const = default;
};

// Label text to field; the labels are the caller's fixed texts.
using InputFields = std::map<std::string, InputField>;

// The base: the window owned by the main window, its modal wait and result.
class Dialog {
  public:
    explicit Dialog(WindowPort& master) : master(master) {}
    virtual ~Dialog() = default;

    WindowPort& master;
    std::optional<InputFields> result;

  protected:
    // Shows the request modal and waits until the window is closed.
    std::optional<std::vector<std::string>> showRequest(const InputRequest& request) {
        return master.inputDialog(request);
    }
};

class InputDialog : public Dialog {
  public:
    InputDialog(WindowPort& master, std::string title, InputFields dic)
        : Dialog(master), dic(std::move(dic)), title_(std::move(title)) {}

    InputFields dic;

    // Lays the labels out in ascending code-point order (the callers number
    // them "1.", "2.", ...), each entry nwidth characters wide.
    InputDialog& builder(int nwidth);
    // Centres the window, makes it modal and waits; gives the result.
    std::optional<InputFields> show();

  private:
    std::string title_;
    InputRequest request_;
    std::vector<std::string> order_;
};

}  // namespace tv
