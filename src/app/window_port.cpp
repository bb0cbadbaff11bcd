#include "app/window_port.h"

#include "formats/utf8.h"

namespace tv {

namespace {

// 0-9 for an ASCII or full-width digit, else -1.
int digitOf(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= 0xFF10 && c <= 0xFF19) return static_cast<int>(c - 0xFF10);
    return -1;
}

}  // namespace

WholeNumber checkWholeNumber(const std::string& typed, long long minValue, long long maxValue) {
    const std::u32string cps = formats::toCodePoints(typed);
    size_t b = 0, e = cps.size();
    while (b < e && formats::isSpace(cps[b])) ++b;
    while (e > b && formats::isSpace(cps[e - 1])) --e;
    bool negative = false;
    if (b < e && (cps[b] == U'+' || cps[b] == U'-' || cps[b] == 0xFF0B || cps[b] == 0xFF0D)) {
        negative = cps[b] == U'-' || cps[b] == 0xFF0D;
        ++b;
    }
    if (b == e) return {std::nullopt, "请输入一个整数！"};
    // Past about eighteen digits the number is out of any range asked for:
    // it is kept at a bound instead of overflowing.
    constexpr long long kCap = 1'000'000'000'000'000'000LL;
    long long v = 0;
    for (size_t i = b; i < e; ++i) {
        const int d = digitOf(cps[i]);
        if (d < 0) return {std::nullopt, "请输入一个整数！"};
        v = v >= kCap / 10 ? kCap : v * 10 + d;
    }
    if (negative) v = -v;
    if (v < minValue)
        return {std::nullopt, "输入的数值不能小于" + std::to_string(minValue) + "，请重新输入！"};
    if (v > maxValue)
        return {std::nullopt, "输入的数值不能大于" + std::to_string(maxValue) + "，请重新输入！"};
    return {v, ""};
}

}  // namespace tv
