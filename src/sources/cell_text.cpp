/*
 * Forms the text of workbook cells and pads texts to a column width for the preview. readexcel
 * looks a cell up and passes it to cellText, which chooses by kind and leaves dates to
 * dateSerialText. readerValueText is the plainer alternative that keeps dates and booleans as
 * numbers. The width functions decode UTF-8 and measure in display columns, not bytes. Nothing
 * here keeps state between calls.
 */
#include "sources/cell_text.h"

#include "formats/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tv {

using formats::CellKind;
using formats::CellValue;

namespace {

// Days since 1970-01-01 -> civil date.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last, so
    // month lengths follow one formula. Serial 44505 arrives as 18936 and becomes 738404: era 5,
    // day 7919 of it, year 21 of it, day 249 of that year, which is 5 November 2021.
    z += 719468;
    // Rounds down for negative values too; plain division would round toward zero.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the civil year is one more.
    if (m <= 2) ++y;
}

constexpr long long kDays1899To1970 = 25569;  // 1899-12-30 .. 1970-01-01

}  // namespace

std::string dateSerialText(double serial) {
    // 2958466 would be 10000/01/01, the first day whose year needs five digits. Serials outside
    // the range are written as plain numbers.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::trunc(serial) == serial ? integralText(serial) : shortestFloatText(serial);
    long long day = static_cast<long long>(std::floor(serial));
    long long secs = std::llround((serial - double(day)) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86399.91 seconds, rounded to 86400, and
    // becomes 1900/01/02 00:00:00. This must precede the test for day 0.
    if (secs >= 86400) {
        ++day;
        secs -= 86400;
    }
    auto two = [](char* at, long long v) {
        at[0] = char('0' + v / 10);
        at[1] = char('0' + v % 10);
    };
    char time[9] = {0, 0, ':', 0, 0, ':', 0, 0, 0};
    two(time, secs / 3600);
    two(time + 3, secs / 60 % 60);
    two(time + 6, secs % 60);
    if (day == 0) return std::string(time, 8);  // a time of day without a date
    long long y;
    unsigned m, d;
    // Serial 60 is 1900/02/29 here, and 61 goes through civilFromDays to 1900/03/01.
    if (day <= 60) {
        // Excel's own 1900 calendar, which holds a 29 February 1900.
        y = 1900;
        if (day <= 31) {
            m = 1;
            d = unsigned(day);
        } else {
            m = 2;
            d = unsigned(day - 31);
        }
    } else {
        civilFromDays(day - kDays1899To1970, y, m, d);
        // Reached when the last second of 9999 rounds up to the next day; two() can only write
        // values below 100.
        if (y >= 10000) return shortestFloatText(serial);
    }
    char buf[20] = {0, 0, 0, 0, '/', 0, 0, '/', 0, 0, ' '};
    two(buf, y / 100);
    two(buf + 2, y % 100);
    two(buf + 5, m);
    two(buf + 8, d);
    std::memcpy(buf + 11, time, 8);
    return std::string(buf, 19);
}

std::string cellText(const CellValue& v) {
    switch (v.kind) {
        case CellKind::Text:
        case CellKind::Error: return std::string(v.text);
        case CellKind::Number:
            return std::trunc(v.number) == v.number ? integralText(v.number)
                                                 : shortestFloatText(v.number);
        case CellKind::Date: return dateSerialText(v.number);
        case CellKind::Boolean: return v.number == 1 ? "True" : "False";
        case CellKind::Empty:
        case CellKind::Blank: return {};
    }
    return {};
}

std::string readerValueText(const CellValue& v) {
    switch (v.kind) {
        case CellKind::Text:
        case CellKind::Error: return std::string(v.text);
        case CellKind::Number:
        case CellKind::Date:
        case CellKind::Boolean: return shortestFloatText(v.number);
        case CellKind::Empty:
        case CellKind::Blank: return {};
    }
    return {};
}

std::string readexcel(const formats::Sheet& table, uint32_t row, uint32_t col) {
    formats::CellValue v;
    try {
        v = table.cell(row, col);
    } catch (const std::out_of_range&) {
        std::cout << "read error，行列： " << row << " " << col << std::endl;
        return {};
    }
    return cellText(v);
}

bool is_chinese(char32_t c) {
    if (c >= 0x4E00 && c <= 0x9FA5) return true;
    // Inside this block and the next the listed ranges decide alone: a character not listed is
    // narrow and does not reach the switch.
    if (c >= 0xFF01 && c <= 0xFF64) {
        return c == 0xFF01 || c == 0xFF1F || c == 0xFF61 || (c >= 0xFF02 && c <= 0xFF0D) ||
               c == 0xFF0F || (c >= 0xFF1A && c <= 0xFF1E) || c == 0xFF20 ||
               (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF60) ||
               (c >= 0xFF62 && c <= 0xFF64);
    }
    if (c >= 0x3001 && c <= 0x303F) {
        return c == 0x3001 || c == 0x3003 || c == 0x300B || (c >= 0x300C && c <= 0x3011) ||
               (c >= 0x3014 && c <= 0x301F) || c == 0x3030 || c == 0x303E || c == 0x303F;
    }
    switch (c) {
        case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201B:
        case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2026: case 0x2027:
        case 0xFE4F: case 0x002E:
            return true;
        default: return false;
    }
}

int displayWidth(std::string_view text) {
    int w = 0;
    for (char32_t c : formats::toCodePoints(text)) w += is_chinese(c) ? 2 : 1;
    return w;
}

std::string fill_text_to_print_width(std::string_view text, int width, std::string_view fangxiang) {
    // For 工号, width 4, and a width of 10 this leaves 6 dashes. A negative rest adds none and cuts
    // nothing.
    int n = width - displayWidth(text);
    std::string dashes = n > 0 ? std::string(size_t(n), '-') : std::string();
    if (fangxiang == "left") return std::string(text) + dashes;
    if (fangxiang == "right") return dashes + std::string(text);
    return {};
}

}  // namespace tv
