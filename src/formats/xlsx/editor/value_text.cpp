/*
 * Converts between calendar dates and Excel serial day numbers, and turns a cell value into
 * display text. Both directions pass through a day count from 1970-01-01 and correct for the 29
 * February 1900 that serials count but the calendar lacks. The text of a value follows its kind,
 * and dates go on to dateText.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "formats/number_text.h"
#include "formats/xlsx/editor/workbook_editor.h"

namespace tv::formats::xlsx {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from March here, so January and February belong to the year before and the leap
    // day falls last.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Serial 25569 is 1970-01-01 in the 1900 system (which counts a 29 February 1900).
constexpr int64_t kEpoch1970 = 25569;

}  // namespace

double dateSerial(int year, int month, int day, int hour, int minute, double second) {
    int64_t days = daysFromCivil(year, month, day) + kEpoch1970;
    // 1900-02-28 gives 60 and becomes 59, while 1900-03-01 gives 61 and stays.
    if (days < 61) days -= 1;  // before the phantom 1900-02-29
    return double(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::string dateText(double serial, bool date1904) {
    // Day 0 of the 1904 system is day 1462 of the 1900 system.
    if (date1904) serial += 1462;
    // Round to the second.
    double total = std::round(serial * 86400.0);
    // Floor rather than truncation keeps the seconds from 0 to 86399 for negative serials too.
    int64_t days = static_cast<int64_t>(std::floor(total / 86400.0));
    int64_t secs = static_cast<int64_t>(total - double(days) * 86400.0);
    // Serial 59 becomes 60, which is 1900-02-28; serial 60 becomes 61 and shows as 1900-03-01, as
    // serial 61 does.
    if (days < 61) days += 1;  // 1900-01-01 .. 1900-02-28
    int y, m, d;
    civilFromDays(days - kEpoch1970, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, int(secs / 3600),
                  int(secs / 60 % 60), int(secs % 60));
    return buf;
}

std::string valueText(const Value& v, bool date1904) {
    switch (v.kind) {
        case Value::Kind::Empty: return "None";
        case Value::Kind::Text:
        case Value::Kind::Error: return v.text;
        case Value::Kind::Formula: return "=" + v.text;
        case Value::Kind::Boolean: return v.number != 0 ? "True" : "False";
        case Value::Kind::Date: return dateText(v.number, date1904);
        case Value::Kind::Number:
            if (!std::isfinite(v.number)) return "0";  // what the editor would write
            return std::trunc(v.number) == v.number ? integralText(v.number)
                                                 : shortestFloatText(v.number);
    }
    return "None";
}

}  // namespace tv::formats::xlsx
