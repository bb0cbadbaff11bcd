#include "formats/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tv::formats {

std::string integralText(double v) {
    if (v == 0) return "0";  // also -0.0
    if (std::fabs(v) < 9.0e18) return std::to_string(static_cast<long long>(v));
    // glibc prints the exact decimal value of a double.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

std::string shortestFloatText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Shortest digits that read back to the same double, then laid out with
    // the exponent only below 1e-4 or from 1e16 on.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exp = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out = negative ? "-" : "";
    if (exp < -4 || exp >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += eb;
    } else if (exp < 0) {
        out += "0." + std::string(size_t(-exp - 1), '0') + digits;
    } else {
        size_t intLen = size_t(exp) + 1;
        if (digits.size() <= intLen) {
            out += digits + std::string(intLen - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    return out;
}

}  // namespace tv::formats
