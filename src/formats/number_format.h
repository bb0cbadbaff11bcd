// Deciding whether a number format shows a date or a time, as both workbook
// formats need it.
#pragma once

#include <string_view>

namespace tv::formats {

// Built-in format ids that Excel shows as dates or times, including the
// East-Asian ids 27-36 and 50-58.
bool isBuiltinDateFormat(int id);

// A custom format code is a date format when its first section holds a date or
// time letter (y m d h s, also e and the East-Asian g b) outside quotes,
// backslash escapes and brackets, or an elapsed-time bracket [h] [mm] [ss].
// Colours ([Red]), conditions ([<100]) and locale tags ([$-804]) do not count.
bool isDateFormatCode(std::string_view code);

}  // namespace tv::formats
