// The check of the decimal-number prompt, shared by both windows.
#include <charconv>
#include <cmath>

#include "app/window_port.h"
#include "formats/number_text.h"

namespace tv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number as people type it: blanks around it, a sign, digits with
// or without a point, an exponent. Not hexadecimal, not "inf" or "nan".
std::optional<double> parseDecimal(const std::string& typed) {
    size_t b = 0, e = typed.size();
    while (b < e && isBlank(typed[b])) ++b;
    while (e > b && isBlank(typed[e - 1])) --e;
    if (b < e && typed[b] == '+') ++b;
    if (b == e) return std::nullopt;
    for (size_t i = b; i < e; ++i) {
        const char c = typed[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(typed.data() + b, typed.data() + e, v);
    if (ec != std::errc() || end != typed.data() + e || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string boundText(double v) {
    return std::trunc(v) == v && std::fabs(v) < 1e15 ? formats::integralText(v)
                                                     : formats::shortestFloatText(v);
}

}  // namespace

NumberCheck checkNumberText(const std::string& typed, double minValue, double maxValue) {
    NumberCheck out;
    const std::optional<double> v = parseDecimal(typed);
    if (!v)
        out.refusal = {"输入错误", "输入的不是一个数值，请重新输入。"};
    else if (*v < minValue)
        out.refusal = {"数值太小", "允许的最小值为" + boundText(minValue) + "，请重新输入。"};
    else if (*v > maxValue)
        out.refusal = {"数值太大", "允许的最大值为" + boundText(maxValue) + "，请重新输入。"};
    else
        out.value = *v;
    return out;
}

std::string numberEntryText(double value) { return formats::shortestFloatText(value); }

}  // namespace tv
