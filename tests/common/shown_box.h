// A modal request as a test window recorded it.
#pragma once

#include <ostream>
#include <string>

namespace tv::test {

struct ShownBox {
    // "info", "warning", "error", "yesno", "yesnocancel", "open", "save", "directory", "input",
    // "color", "integer"
    std::string type;
    std::string title;
    std::string text;
    bool operator==(const ShownBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownBox& b) {
    return os << "{" << b.type << ", " << b.title << ", " << b.text << "}";
}

// A busy notice on the screen: its text and the top-left corner of its window.
struct ShownNotice {
    std::string text;
    int x = 0, y = 0;
    bool operator==(const ShownNotice&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownNotice& n) {
    return os << "{" << n.text << " at " << n.x << "," << n.y << "}";
}

}  // namespace tv::test
