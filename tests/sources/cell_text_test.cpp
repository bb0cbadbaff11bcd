/*
 * Fixes the exact text a cell turns into, and the widths used to line such text up in columns. Two
 * renderings of one value are kept apart: cellText drops the fraction of whole numbers and gives
 * dates a calendar form, while readerValueText keeps the float form and the bare serial. readexcel
 * is tried on a small sheet built in memory, inside and outside its bounds. The last tests settle
 * which characters count as wide and how padding counts them as two columns.
 */
#include "sources/cell_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formats/workbook.h"

using tv::cellText;
using tv::formats::CellKind;
using tv::formats::CellValue;

TEST(CellText, FormsOfEveryKind) {
    struct Case {
        CellKind kind;
        // Carries the serial day for a date and 1 or 0 for a boolean; text and errors take their
        // result from `text` instead.
        double number;
        const char* text;
        const char* expected;
    };
    // Whole numbers are written out in full, as the double really holds them: 12345678901234567890
    // is stored as ...7168. Others take the shortest digits that give the same double back, with
    // an exponent below 0.0001. In a date the fraction is the time, rounded to seconds: 0.75 * 24
    // is 18:00, and 0.999999 * 86400 is 86399.91, which rounds to 86400 and carries into the next
    // day.
    const Case cases[] = {
        {CellKind::Empty, 0, "", ""},
        {CellKind::Blank, 0, "", ""},
        {CellKind::Text, 0, "  张三 ", "  张三 "},
        {CellKind::Error, 0, "#DIV/0!", "#DIV/0!"},
        {CellKind::Number, 12.0, "", "12"},
        {CellKind::Number, -3.0, "", "-3"},
        {CellKind::Number, -0.0, "", "0"},
        {CellKind::Number, 1e20, "", "100000000000000000000"},
        {CellKind::Number, 12345678901234567890.0, "", "12345678901234567168"},
        {CellKind::Number, 12.5, "", "12.5"},
        {CellKind::Number, 0.1, "", "0.1"},
        {CellKind::Number, 0.1 + 0.2, "", "0.30000000000000004"},
        {CellKind::Number, 0.00001, "", "1e-05"},
        {CellKind::Number, -0.000012345, "", "-1.2345e-05"},
        {CellKind::Number, 0.0001, "", "0.0001"},
        {CellKind::Number, 1234.5678, "", "1234.5678"},
        {CellKind::Boolean, 1, "", "True"},
        {CellKind::Boolean, 0, "", "False"},
        {CellKind::Date, 61, "", "1900/03/01 00:00:00"},
        {CellKind::Date, 44505.5, "", "2021/11/05 12:00:00"},
        {CellKind::Date, 44505.75, "", "2021/11/05 18:00:00"},
        // a fraction that rounds to a whole day is midnight of the next day
        {CellKind::Date, 44505.999999, "", "2021/11/06 00:00:00"},
        {CellKind::Date, 44505 + 1.4 / 86400, "", "2021/11/05 00:00:01"},
        // Excel's own calendar below serial 61, a time of day below 1
        {CellKind::Date, 1, "", "1900/01/01 00:00:00"},
        {CellKind::Date, 60, "", "1900/02/29 00:00:00"},
        {CellKind::Date, 59.5, "", "1900/02/28 12:00:00"},
        {CellKind::Date, 0.75, "", "18:00:00"},
        {CellKind::Date, 0, "", "00:00:00"},
        // no calendar form: the number's own text
        {CellKind::Date, -1, "", "-1"},
        {CellKind::Date, -1.5, "", "-1.5"},
        {CellKind::Date, 2958465.5, "", "9999/12/31 12:00:00"},
        {CellKind::Date, 2958466, "", "2958466"},
    };
    for (const auto& c : cases) {
        CellValue v{c.kind, c.number, c.text};
        // The cases have no names, so kind and number tell which one failed.
        EXPECT_EQ(cellText(v), c.expected) << tv::formats::cellKindName(c.kind) << " " << c.number;
    }
}

// The same values differ from cellText here: 12345 keeps its ".0", 1e20 keeps its exponent and a
// date stays a serial.
TEST(CellText, ReaderValueTextKeepsFloatForm) {
    EXPECT_EQ(tv::readerValueText({CellKind::Number, 12345, ""}), "12345.0");
    EXPECT_EQ(tv::readerValueText({CellKind::Number, 0.5, ""}), "0.5");
    EXPECT_EQ(tv::readerValueText({CellKind::Date, 44505.75, ""}), "44505.75");
    EXPECT_EQ(tv::readerValueText({CellKind::Number, 1e20, ""}), "1e+20");
    EXPECT_EQ(tv::readerValueText({CellKind::Text, 0, "abc"}), "abc");
    EXPECT_EQ(tv::readerValueText({CellKind::Empty, 0, ""}), "");
    EXPECT_EQ(tv::readerValueText({CellKind::Blank, 0, ""}), "");
}

TEST(CellText, ReadexcelOutsideTheSheetIsEmptyWithConsoleLine) {
    tv::formats::Workbook book;
    auto& sheet = book.addSheet("S");
    tv::formats::Sheet::Builder b(sheet);
    b.add(0, 0, CellKind::Number, 12);
    // The text itself goes into the book first; the cell is given what addString returns.
    b.add(1, 1, CellKind::Text, 0, book.addString("x"));
    b.finish();
    EXPECT_EQ(tv::readexcel(sheet, 0, 0), "12");
    // Inside the sheet's two rows and columns, but no cell was added there.
    EXPECT_EQ(tv::readexcel(sheet, 0, 1), "");
    ::testing::internal::CaptureStdout();
    // Rows are 0 and 1, so row 2 is the first one outside. The console line gives row and column
    // as passed, counted from 0.
    EXPECT_EQ(tv::readexcel(sheet, 2, 0), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "read error，行列： 2 0\n");
}

TEST(CellText, WideCharacters) {
    // Starts with both ends of the ideograph range, U+4E00 and U+9FA5. The set is uneven and has
    // to stay so: 》 is in it and 《 is not, and the plain full stop is.
    const char32_t wide[] = {U'一', U'龥', U'！', U'？', U'｡', U'＂', U'－', U'／', U'：', U'＞', U'＠',
                             U'［', U'｀', U'｛', U'｠', U'｢', U'､', U'、', U'〃', U'》', U'「', U'】',
                             U'〔', U'〟', U'〰', U'〾', U'〿', U'–', U'—', U'‘', U'’', U'‛', U'“',
                             U'‟', U'…', U'‧', U'﹏', U'.'};
    for (char32_t c : wide) EXPECT_TRUE(tv::is_chinese(c)) << std::hex << uint32_t(c);
    // 龦 is U+9FA6, one past the end of the range.
    const char32_t narrow[] = {U'《', U'。', U'．', U'０', U'Ａ', U'あ', U'한', U'龦', U'㐀', U'a',
                               U'1', U'‚', U'〒', U'＿' + 0x100, U'\u201A', U'\uFF0E', U'\uFF10'};
    for (char32_t c : narrow) EXPECT_FALSE(tv::is_chinese(c)) << std::hex << uint32_t(c);
    // The full set is exactly the range plus 74 characters.
    int count = 0;
    // The lists above only sample the set; counting through U+FFFF also catches a character added
    // or dropped elsewhere.
    for (char32_t c = 0; c < 0x10000; ++c)
        if (tv::is_chinese(c) && !(c >= 0x4E00 && c <= 0x9FA5)) ++count;
    EXPECT_EQ(count, 74);
}

TEST(CellText, FillToPrintWidth) {
    struct Case {
        const char* text;
        int width;
        // "left" puts the text first and the dashes after it, "right" the reverse; another word
        // gives an empty string.
        const char* dir;
        std::string expected;
    };
    const std::string d24(24, '-');
    // 姓名 takes 2 * 2 columns, leaving 28 - 4 = 24 dashes; "3.5" takes 1 + 2 + 1, so also 24. Text
    // as wide as the field or wider comes back whole, neither padded nor cut: the thirty numerals
    // take 60 columns in a field of 28.
    const Case cases[] = {
        {"姓名", 28, "left", "姓名" + d24},
        {"Name", 28, "left", "Name" + d24},
        {"3.5", 28, "right", d24 + "3.5"},  // the full stop counts two
        {"null", 10, "right", "------null"},
        {"", 4, "left", "----"},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", 28, "left",
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"},
        {"abcd", 4, "left", "abcd"},
        {"abc", 4, "up", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::fill_text_to_print_width(c.text, c.width, c.dir), c.expected)
            << c.text << " " << c.width << " " << c.dir;
    // A preview line: both columns line up at 56.
    std::string line = tv::fill_text_to_print_width("姓名", 28, "left") +
                       tv::fill_text_to_print_width("张三", 28, "right");
    // Each half is 4 columns of text and 24 dashes, so 28 + 28.
    EXPECT_EQ(tv::displayWidth(line), 56);
}
