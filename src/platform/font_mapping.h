// The Windows fonts the window names, as they are on Windows; elsewhere
// mapped to installed fonts: 宋体 to a
// monospaced CJK face in which a wide character is exactly two Latin columns
// (so preview columns line up), 微软雅黑 to a proportional CJK face, tahoma to
// DejaVu Sans. Any other family is returned unchanged.
//
// Sizes are given in points as Windows takes them, at its 96 dots per inch:
// the window's places are in pixels, so its texts are drawn at the same pixel
// sizes whatever resolution the X server reports.
#pragma once

#include <string>

namespace tv {

std::string mappedFontFamily(const std::string& family);

// The pixel height of a font of `points` points at 96 dots per inch, rounded
// to the nearest pixel as Windows rounds it (9 → 12, 11 → 15, 20 → 27).
int fontPixels(int points);

// The face and point size of the toolkit's own fonts (captions, buttons,
// labels, drop-downs, menus, message boxes): the 9-point user-interface font
// of a Chinese Windows (微软雅黑), and its fixed-pitch font for text boxes.
inline constexpr const char* kUiFontFamily = "微软雅黑";
inline constexpr int kUiFontPoints = 9;
inline constexpr const char* kFixedFontFamily = "宋体";
inline constexpr int kFixedFontPoints = 10;

}  // namespace tv
