#include "platform/font_mapping.h"

namespace tv {

std::string mappedFontFamily(const std::string& family) {
    if (family == "宋体") return "Noto Sans Mono CJK SC";
    if (family == "微软雅黑") return "Noto Sans CJK SC";
    if (family == "tahoma") return "DejaVu Sans";
    return family;
}

}  // namespace tv
