// The Windows fonts the window names, mapped to installed fonts: 宋体 to a
// monospaced CJK face in which a wide character is exactly two Latin columns
// (so preview columns line up), 微软雅黑 to a proportional CJK face, tahoma to
// DejaVu Sans. Any other family is returned unchanged.
#pragma once

#include <string>

namespace tv {

std::string mappedFontFamily(const std::string& family);

}  // namespace tv
