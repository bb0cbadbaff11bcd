// A modal request as a test window recorded it.
#pragma once

#include <ostream>
#include <string>

namespace tv::test {

struct ShownBox {
    // "info", "warning", "error", "yesno", "yesnocancel", "open", "save", "directory"
    std::string type;
    std::string title;
    std::string text;
    bool operator==(const ShownBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownBox& b) {
    return os << "{" << b.type << ", " << b.title << ", " << b.text << "}";
}

}  // namespace tv::test
