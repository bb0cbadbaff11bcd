// The one exception for an outside file that cannot be read: every layer of
// the formats (archives, packages, readers, editors) throws it with one clear
// message.
#pragma once

#include <stdexcept>

namespace tv::formats {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tv::formats
