// The plain text forms of a number that both the reader's and the editor's
// value texts use.
#pragma once

#include <string>

namespace tv::formats {

// A whole number without decimals: 12.0 -> "12", 1e20 -> "100000000000000000000".
std::string integralText(double v);
// The shortest digits that read back to the same double, with an exponent only
// below 1e-4 or from 1e16 on: 3.5 -> "3.5", 0.00001 -> "1e-05", 12.0 -> "12.0".
std::string shortestFloatText(double v);

}  // namespace tv::formats
