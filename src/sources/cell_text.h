// The one text form of a cell read through the workbook reader, and the
// fixed-width filling of the preview lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/number_text.h"
#include "formats/workbook.h"

namespace tv {

// The cell text at (row, col) of a sheet (0-based). Outside the sheet it writes
// the console line "read error，行列： ROW COL" and gives the empty text.
std::string readexcel(const formats::Sheet& table, uint32_t row, uint32_t col);

// The cell text of one value (what readexcel forms after its lookup).
std::string cellText(const formats::CellValue& value);

// The reader value text: the raw value in plain form, every number a
// floating-point number (12345 gives 12345.0), a date its serial in that form,
// an empty or blank cell the empty text.
std::string readerValueText(const formats::CellValue& value);

// Number forms used by both texts above.
using formats::integralText;       // 12.0 -> "12", 1e20 -> "100000000000000000000"
using formats::shortestFloatText;  // 3.5 -> "3.5", 0.00001 -> "1e-05", 12.0 -> "12.0"
std::string dateSerialText(double serial);  // 44505.75 -> "2021/11/05 18:00:00"

// Wide characters count two display columns.
bool is_chinese(char32_t uchar);

// Fills text with "-" to the display width: "left" puts the text first,
// "right" the dashes first. A text already as wide or wider comes back whole;
// any other direction gives the empty text.
std::string fill_text_to_print_width(std::string_view text, int width, std::string_view fangxiang);

// Display width: characters plus wide characters.
int displayWidth(std::string_view utf8);

}  // namespace tv
