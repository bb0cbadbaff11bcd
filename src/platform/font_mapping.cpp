#include "platform/font_mapping.h"

namespace tv {

#ifdef _WIN32
// Windows has the fonts the window names.
std::string mappedFontFamily(const std::string& family) { return family; }
#else
std::string mappedFontFamily(const std::string& family) {
    if (family == "宋体") return "Noto Sans Mono CJK SC";
    if (family == "微软雅黑") return "Noto Sans CJK SC";
    if (family == "tahoma") return "DejaVu Sans";
    return family;
}
#endif

int fontPixels(int points) {
    // points × 96 / 72 = points × 4 / 3, to the nearest whole pixel (a
    // third is rounded down, two thirds up).
    return (points * 4 + 1) / 3;
}

}  // namespace tv
