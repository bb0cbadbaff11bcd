/*
 * Checks the .xlsx reader through the public workbook interface, against files kept with the
 * tests, files of outside writers and packages crafted in memory. The crafting helpers turn sheet
 * markup into zip bytes, which are opened from memory or written to a temporary file first; the
 * results are then compared cell by cell or as one text dump of the whole workbook. Rows and
 * columns in the checks count from zero, while references in the markup count from one, so B2 is
 * checked as 1,1. The later tests compare two ways of reading the same bytes, steered by a size
 * threshold that lives outside the workbook and is put back after each dump.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "formats/workbook.h"
#include "formats/xlsx/xlsx_reader.h"
#include "formats/xlsx/xml_scan.h"
#include "sources/cell_text.h"
#include "zip_craft.h"

using tv::formats::CellKind;
using tv::formats::FormatError;
using tv::formats::MergedRange;
using tv::formats::Workbook;

namespace {

std::string data(const std::string& name) { return std::string(TV_TEST_DATA) + "/xlsx/" + name; }

// One cell as a test expects it. Row and column count from zero, so A1 is 0,0. The text is what
// cellText makes of the value, not the characters in the file: a boolean stored as 1 is expected
// as "True", a date serial as "2021/11/05 18:00:00".
struct ExpectedCell {
    uint32_t row, col;
    CellKind kind;
    const char* text;  // cell text
};

// Looks up the listed cells by position and compares kind and text. The checks are the non-fatal
// kind, so one wrong cell does not hide the others. A position outside the sheet's counts makes
// cell() throw std::out_of_range, which ends the calling test; a gap inside the counts can be
// listed as Empty with the text "".
void expectCells(const tv::formats::Sheet& sheet, std::initializer_list<ExpectedCell> cells) {
    for (const auto& e : cells) {
        auto v = sheet.cell(e.row, e.col);
        EXPECT_EQ(v.kind, e.kind) << sheet.name() << " " << e.row << "," << e.col;
        EXPECT_EQ(tv::cellText(v), e.text) << sheet.name() << " " << e.row << "," << e.col;
    }
}

// A workbook of the given sheets (a CRC other than -1 damages the part) and
// shared texts (none when empty), crafted part by part.
struct CraftSheet {
    std::string name;
    std::string xml;
    int64_t crcOverride = -1;
};

// Builds the workbook part and its relationships in step with the sheets, then zips everything.
// Names and markup go in as given, without escaping, so a sheet name must not hold a quote, an
// ampersand or a less-than sign unless it is already written as an entity. The shared texts and
// the styles are whole XML parts, not lists of values.
std::string craftWorkbook(const std::vector<CraftSheet>& sheets, const std::string& sharedTexts = "",
                          const std::string& styles = "") {
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string wb = "<workbook xmlns:r=\"" + type + "\"><sheets>";
    // Places 0 and 1 are held for the workbook part and its relationships. Their text is complete
    // only after the loops below, yet they are to come first in the package, so they are filled in
    // at the end.
    std::vector<tv::testing::CraftEntry> entries(2);
    for (size_t i = 0; i < sheets.size(); ++i) {
        // This number ties three places together: the sheet at index 0 gets relationship rId1,
        // sheetId 1 and the part sheet1.xml. If one of them drifted from the others, the workbook
        // would point at the wrong part or at none.
        const std::string n = std::to_string(i + 1);
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        wb += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        // The part name carries the xl/ folder, while the relationship target above leaves it out,
        // because targets are resolved from the folder of the workbook part.
        entries.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i].xml, true, -1, false, -1,
                           sheets[i].crcOverride});
    }
    // The relationship and the part are added together or not at all, so a workbook without shared
    // texts does not name a part that is absent. The styles below follow the same rule.
    if (!sharedTexts.empty()) {
        rels += "<Relationship Id=\"rIdS\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.push_back({"xl/sharedStrings.xml", sharedTexts});
    }
    if (!styles.empty()) {
        rels += "<Relationship Id=\"rIdT\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>";
        entries.push_back({"xl/styles.xml", styles});
    }
    entries[0] = {"xl/workbook.xml", wb + "</sheets></workbook>"};
    entries[1] = {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"};
    return tv::testing::craftZip(entries);
}

// Binary mode keeps the bytes as they are on disk, which a zip package needs. A file that cannot
// be opened gives an empty string and no exception.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A package of one sheet "S" holding the given sheet XML, written by hand
// for the shapes no writer at hand makes.
std::string oneSheetPackage(const std::string& sheetXml) {
    // This package has neither a shared strings part nor a styles part. Texts in the given markup
    // therefore have to be inline ones, and a style number such as s="1" has no definition behind
    // it.
    return tv::testing::craftZip(
        {{"xl/workbook.xml",
          R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml", sheetXml}});
}

}  // namespace

TEST(XlsxReader, OpenpyxlChineseTextsNumbersDatesBooleansErrors) {
    auto book = Workbook::open(data("chinese_texts_openpyxl.xlsx"));
    // The hidden sheet and the empty sheet are listed with the visible one, in the order of the
    // workbook, so an index means the same sheet whether or not a sheet is shown.
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"学生名单", "隐藏表", "空表"}));
    const auto& s = book->sheetByName("学生名单");
    // The formatted cell at H40 shows as blank but does not extend the counts.
    EXPECT_EQ(s.rows(), 7u);
    EXPECT_EQ(s.cols(), 6u);
    // The sample covers the edges of number and date text: a small number gives "1e-05", a large
    // one is written out in full, a whole serial still shows its time as 00:00:00, and leading and
    // trailing blanks of a text are kept. The Empty entries lie inside the counts but hold no
    // value.
    expectCells(s, {
        {0, 0, CellKind::Text, "姓名"},
        {1, 1, CellKind::Number, "20210001"},
        {1, 2, CellKind::Number, "92.5"},
        {1, 3, CellKind::Date, "2021/09/01 00:00:00"},
        {1, 4, CellKind::Boolean, "True"},
        {1, 5, CellKind::Text, "  前后有空格  "},
        {2, 2, CellKind::Number, "1e-05"},
        {2, 3, CellKind::Date, "2021/11/05 18:00:00"},
        {2, 4, CellKind::Boolean, "False"},
        {2, 5, CellKind::Error, "#N/A"},
        {3, 1, CellKind::Number, "-3"},
        {3, 2, CellKind::Number, "100000000000000000000"},
        {3, 3, CellKind::Date, "1900/03/01 00:00:00"},
        {3, 4, CellKind::Empty, ""},
        {3, 5, CellKind::Text, "第一行\n第二行"},
        {5, 0, CellKind::Text, "合并单元格"},
        {6, 2, CellKind::Empty, ""},
    });
    // The range begins at row 5, column 0, the cell that holds the merged text. The cell 6,2 lies
    // inside the range and is expected as Empty above, so the text is not repeated over the merged
    // cells.
    EXPECT_EQ(s.merged(), (std::vector<MergedRange>{{5, 7, 0, 3}}));
    // The counts are the first positions outside: with 7 rows and 6 columns, row 7 and column 6
    // throw, while a cell without a value inside them reads as Empty.
    EXPECT_THROW(s.cell(7, 0), std::out_of_range);
    EXPECT_THROW(s.cell(0, 6), std::out_of_range);

    const auto& hidden = book->sheet(1);
    EXPECT_TRUE(hidden.hidden());
    expectCells(hidden, {{1, 1, CellKind::Text, "看不见"}});
    EXPECT_EQ(book->sheet(2).rows(), 0u);
    EXPECT_EQ(book->sheet(2).cols(), 0u);
    // The two lookups fail differently. An unknown name gives a FormatError, an index past the
    // last sheet gives std::out_of_range, so callers have to catch the one that fits their lookup.
    EXPECT_THROW(book->sheetByName("没有这张表"), FormatError);
    EXPECT_THROW(book->sheet(3), std::out_of_range);
}

TEST(XlsxReader, DatesIn1904WorkbookReadAsSerials) {
    auto book = Workbook::open(data("dates_1904_openpyxl.xlsx"));
    EXPECT_TRUE(book->date1904());
    const auto& s = book->sheet(0);
    // The serial stays as the file holds it; the cell text reads it in the
    // 1900 system.
    EXPECT_DOUBLE_EQ(s.cell(0, 0).number, 44505.75 - 1462);
    // 44505.75 less 1462 is 43043.75, which the 1900 system shows as 2017/11/04 18:00:00. The two
    // systems lie 1462 days apart, so shifting the serial while reading would make the first row
    // show 2021/11/05 18:00:00 and fail here.
    expectCells(s, {
        {0, 0, CellKind::Date, "2017/11/04 18:00:00"},
        {1, 0, CellKind::Date, "2021/11/05 18:00:00"},
        {2, 0, CellKind::Number, "3"},
    });
}

// Letters count as date parts only where the format uses them as such. The d in [Red], in the
// quoted "day" and after a backslash, and the m after an underscore, leave the cell a number,
// while [h] in brackets is an elapsed time and makes a date. A date section followed by a General
// section is still a date.
TEST(XlsxReader, CustomNumberFormatsDecideDates) {
    auto book = Workbook::open(data("number_formats_openpyxl.xlsx"));
    const auto& s = book->sheet(0);
    // Column B holds the format code that column A is shown with.
    const std::map<std::string, bool> isDate = {
        {"yyyy\"年\"m\"月\"d\"日\"", true}, {"[h]:mm:ss", true},
        {"[Red]0.00", false},                {"[$-804]General", false},
        {"0.00E+00", false},                 {"\"day\" 0", false},
        {"\\d 0", false},                    {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"0%", false},                       {"h:mm AM/PM", true},
        {"#,##0.00 _m", false},
        // General in a localized spelling is no date.
        {"G/通用格式", false},               {"G/通用格式\"人\"", false},
        {"[DBNum2][$-804]G/通用格式", false}, {"G/標準", false},
        {"yyyy/m/d;G/通用格式", true},
    };
    // The sheet must have as many rows as the map has codes. Otherwise a row lost by the reader
    // would just shorten the loop and its code would go untested without a failure.
    ASSERT_EQ(s.rows(), isDate.size());
    for (uint32_t r = 0; r < s.rows(); ++r) {
        std::string code(s.cell(r, 1).text);
        // This stops the test with the unknown code in the message; without it, at() below would
        // throw an out_of_range that names no code.
        ASSERT_TRUE(isDate.count(code)) << code;
        EXPECT_EQ(s.cell(r, 0).kind, isDate.at(code) ? CellKind::Date : CellKind::Number) << code;
    }
}

TEST(XlsxReader, LibxlsxwriterRichInlineFormulasAndBuiltinFormats) {
    auto book = Workbook::open(data("rich_inline_libxlsxwriter.xlsx"));
    const auto& s = book->sheetByName("富文本");
    expectCells(s, {
        {0, 0, CellKind::Text, "普通加粗 tail"},
        {1, 0, CellKind::Number, "3"},
        {1, 1, CellKind::Text, "ab"},
        {1, 2, CellKind::Boolean, "True"},
        {2, 0, CellKind::Date, "2021/11/05 18:00:00"},
        {2, 1, CellKind::Number, "12"},
        {2, 2, CellKind::Number, "-0.5"},
        {3, 0, CellKind::Text, "中文文本"},
    });
    EXPECT_EQ(s.cols(), 3u);  // the formatted blank at D4 does not count
    // Rows 5.. hold 45000.5 formatted with the built-in id in column B.
    for (uint32_t r = 5; r < s.rows(); ++r) {
        int id = int(s.cell(r, 1).number);
        // The id alone has to decide here, because built-in formats are implied by their number
        // and need no format code in the styles part. Ids 27 to 36 and 50 to 58 are dates in East
        // Asian locales. The gaps matter as much as the ranges: 22 is a date and 23 is not, 47 is
        // a date and 48 is not.
        bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
                    (id >= 50 && id <= 58);
        EXPECT_EQ(s.cell(r, 0).kind, date ? CellKind::Date : CellKind::Number) << "format id " << id;
    }
}

TEST(XlsxReader, LibreOfficeFormulaResultsRichTextMergedCells) {
    auto book = Workbook::open(data("formulas_rich_libreoffice.xlsx"));
    const auto& s = book->sheetByName("公式");
    expectCells(s, {
        {0, 0, CellKind::Text, "红色字"},
        {0, 1, CellKind::Number, "3"},
        {0, 2, CellKind::Text, "甲乙"},
        {0, 3, CellKind::Boolean, "True"},
        {0, 4, CellKind::Error, "#DIV/0!"},
        {1, 0, CellKind::Date, "2021/11/05 00:00:00"},
        {1, 1, CellKind::Number, "12.5"},
        {1, 2, CellKind::Text, "合并"},
    });
    // The range begins at 1,2, where the merged text was found above.
    EXPECT_EQ(s.merged(), (std::vector<MergedRange>{{1, 3, 2, 4}}));
    EXPECT_EQ(s.rows(), 3u);
    // The last column is the one of the #DIV/0! cell at 0,4, so an error counts as a value when
    // the extent of a sheet is worked out.
    EXPECT_EQ(s.cols(), 5u);
    expectCells(book->sheet(1), {{0, 0, CellKind::Date, "1900/03/01 00:00:00"}});
}

// Without an r attribute, a row or a cell takes its place from what came before it, so the reader
// has to keep a running position. A mistake in that position would shift the values below to other
// cells while their texts stayed right, which is why positions are checked together with texts.
TEST(XlsxReader, CellsWithoutReferencesFollowOneAnother) {
    auto book = Workbook::open(data("no_r_attributes.xlsx"));
    const auto& s = book->sheet(0);
    EXPECT_EQ(s.rows(), 3u);
    EXPECT_EQ(s.cols(), 3u);
    expectCells(s, {{0, 0, CellKind::Text, "姓名"},
                    {1, 1, CellKind::Number, "12"},
                    {2, 1, CellKind::Number, "13.5"},
                    {2, 2, CellKind::Text, "二班"}});
}

TEST(XlsxReader, PhoneticRunsAndEscapesInOutsideFiles) {
    std::string corpus = std::string(TV_SHARED_CORPUS) + "/calamine/";
    // The skip also leaves the test function, so nothing below runs without the outside files, and
    // the missing folder shows as skipped, not as passed.
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
    // Phonetic guides are left out of the text.
    auto rph = Workbook::open(corpus + "tests_rph.xlsx");
    EXPECT_EQ(tv::cellText(rph->sheet(0).cell(0, 0)), "課きく　毛こ");
    // _x000D_ stands for a carriage return.
    auto cr = Workbook::open(corpus + "tests_has_x000D_.xlsx");
    // A carriage return written as an escape survives in the text, whereas a raw one in the markup
    // becomes a line feed, as the cases for appendDecoded show. The escape thus has to be resolved
    // after the line ends are evened out, or it would be lost.
    EXPECT_EQ(tv::cellText(cr->sheet(0).cell(0, 0)), "ABC\r\nDEF");
    // Namespace prefixes on every element.
    auto ns = Workbook::open(corpus + "tests_nonstandard-xml-ns-prefix.xlsx");
    EXPECT_EQ(ns->sheet(0).rows(), 3u);
    // Chart sheets are not listed, in either format, so that positions agree
    // with the editor's.
    const std::vector<std::string> worksheets{"Visible", "Hidden", "VeryHidden"};
    EXPECT_EQ(Workbook::open(corpus + "tests_any_sheets.xlsx")->sheetNames(), worksheets);
    EXPECT_EQ(Workbook::open(corpus + "tests_any_sheets.xls")->sheetNames(), worksheets);
    // An .xlsx with an opening password is a compound file holding the
    // encrypted package: refused as encrypted, not as a damaged .xls.
    try {
        // The extension says .xlsx but the content is a compound file, so the format has to be
        // told from the bytes. An exception other than FormatError is not caught here and fails
        // the test.
        Workbook::open(corpus + "tests_pass_protected.xlsx");
        ADD_FAILURE() << "opened an encrypted workbook";
    } catch (const FormatError& e) {
        // The message is matched by the Chinese word for encryption, so rewording the error text
        // without that word breaks this test.
        EXPECT_NE(std::string(e.what()).find("加密"), std::string::npos) << e.what();
    }
}

TEST(XlsxReader, EveryShapeOfCellBodyReadsAlike) {
    using tv::testing::craftZip;
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    const std::string wb =
        R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // Column A: the plain shapes; column B: the same values in shapes that
    // need the general path (formulas, CDATA, attributes, runs, phonetics,
    // comments, prefixes, blanks between tags).
    const std::string sheet =
        R"(<worksheet><sheetData>)"
        R"(<row r="1"><c r="A1"><v>12.5</v></c><c r="B1"><f>10+2.5</f><v>12.5</v></c></row>)"
        R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v><![CDATA[0]]></v></c></row>)"
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>a&amp;b</t></is></c>)"
        R"(<c r="B3" t="inlineStr"><is><r><t>a&amp;</t></r><r><t>b</t></r></is></c></row>)"
        R"(<row r="4"><c r="A4" t="inlineStr"><is><t>课</t></is></c>)"
        R"(<c r="B4" t="inlineStr"><is><t xml:space="preserve">课</t><rPh><t>カ</t></rPh></is></c></row>)"
        R"(<row r="5"><c r="A5" t="b"><v>1</v></c><x:c r="B5" t="b" xmlns:x="urn:x"> <!-- c --> <x:v>1</x:v> </x:c></row>)"
        R"(<row r="6"><c r="A6" s="0"/><c r="B6"><v></v></c><c r="C6"><v>7</v></c></row>)"
        R"(<row r="7"><c r="A7" t="inlineStr"><is><t/></is></c><c r="B7" t="inlineStr"><is><t></t></is></c>)"
        R"(<c r="C7" t="str"><v></v></c><c r="D7" t="inlineStr"/></row>)"
        R"(</sheetData></worksheet>)";
    auto bytes = craftZip({{"xl/workbook.xml", wb},
                           {"xl/_rels/workbook.xml.rels", rels},
                           {"xl/sharedStrings.xml", "<sst><si><t>共享</t></si></sst>"},
                           {"xl/worksheets/sheet1.xml", sheet}});
    // Opening from memory takes the same reader through the crafted bytes without a file on disk.
    auto book = Workbook::openMemory(bytes.data(), bytes.size());
    const auto& s = book->sheet(0);
    // One text per row serves for columns A and B. Row 2 goes through the shared strings: the
    // value 0 is an index, and its text is the first entry there. Row 5 holds 1 with type b and
    // shows as "True".
    const char* expected[] = {"12.5", "共享", "a&b", "课", "True"};
    for (uint32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(tv::cellText(s.cell(r, 0)), expected[r]) << "row " << r + 1;
        EXPECT_EQ(tv::cellText(s.cell(r, 1)), expected[r]) << "row " << r + 1;
        // The kinds are compared with each other as well, since equal text is not enough: a number
        // and a text can both show as 12.5.
        EXPECT_EQ(s.cell(r, 0).kind, s.cell(r, 1).kind) << "row " << r + 1;
    }
    // A cell element without a value reads as Blank, whether it has no body (A6) or an empty v
    // element (B6). This differs from Empty, which is what a position with no stored cell gives.
    EXPECT_EQ(s.cell(5, 0).kind, CellKind::Blank);
    EXPECT_EQ(s.cell(5, 1).kind, CellKind::Blank);
    EXPECT_EQ(tv::cellText(s.cell(5, 2)), "7");
    // Empty texts are texts and count; a cell without any value (D7) is a
    // blank and does not.
    EXPECT_EQ(s.rows(), 7u);
    EXPECT_EQ(s.cols(), 3u);
    for (uint32_t c = 0; c < 3; ++c) {
        // An empty text keeps the kind Text in each of its three spellings: a self-closed t, an
        // open and closed t, and a formula text with an empty v. Reading one of them as a blank
        // would also lower the column count checked above.
        EXPECT_EQ(s.cell(6, c).kind, CellKind::Text) << c;
        EXPECT_EQ(s.cell(6, c).text, "") << c;
    }
}

TEST(XlsxReader, NumbersReadToTheNearestDouble) {
    // Short decimals, and texts that need the full conversion: 16 or more
    // digits, exponents, signs and blanks around the number.
    const std::vector<std::string> texts = {
        "0.1", "-0", "4.35", "44440.375", "123456789012345", "999999999999999.9",
        "1234567890123456", "9007199254740993", "0.30000000000000004", "0.1234567890123456789",
        "0.000000000000000000001", "0.00000000000000000000001", "1.", ".5", "-12.50", "00012",
        "1e-3", "1E5", "+3", " 7 ", "-1.7976931348623157e308"};
    // Rows and cells are written without references, so the text at index i lands in row i, column
    // 0, and the loop below can use one index for both.
    std::string rows;
    for (size_t i = 0; i < texts.size(); ++i)
        rows += "<row><c><v>" + texts[i] + "</v></c></row>";
    auto bytes = oneSheetPackage("<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
    auto book = Workbook::openMemory(bytes.data(), bytes.size());
    const auto& s = book->sheet(0);
    ASSERT_EQ(s.rows(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        auto v = s.cell(uint32_t(i), 0);
        EXPECT_EQ(v.kind, CellKind::Number) << texts[i];
        // strtod serves as the reference for correct rounding. For example 9007199254740993 is
        // 2^53 + 1, which lies halfway between two doubles and rounds to 9007199254740992. It
        // follows the C locale, so the test relies on a point as the decimal sign.
        double expected = std::strtod(texts[i].c_str(), nullptr);
        // The bytes are compared, not the values, because -0 and 0 are equal as numbers but differ
        // in the sign bit. It also allows no difference in the last digit, which a comparison with
        // a tolerance would let pass.
        EXPECT_EQ(std::memcmp(&v.number, &expected, sizeof expected), 0)
            << texts[i] << " read as " << v.number;
    }
}

TEST(XmlText, EntitiesCharacterReferencesAndLineEnds) {
    // What is not a valid reference must come through unchanged: an unknown name, a lone
    // ampersand, digits followed by a letter, and 110000 hex, which is one past the last Unicode
    // code point. The 100000 ampersands before the one real entity make a decoder that searches on
    // to the far semicolon from each of them take about five billion steps.
    const std::pair<std::string, std::string> cases[] = {
        {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
        {"&#x4E2D;&#25991;", "中文"},
        {"&unknown; & &#; &#x110000; &#12a;", "&unknown; & &#; &#x110000; &#12a;"},
        {"&averyveryverylongname;", "&averyveryverylongname;"},
        {"&&amp;&", "&&&"},
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {std::string(100000, '&') + "&lt;", std::string(100000, '&') + "<"},
    };
    for (const auto& [raw, text] : cases) {
        // The decoder appends to what is there, so each case needs a fresh string.
        std::string out;
        tv::formats::xlsx::appendDecoded(raw, out);
        // The comparison is made first and only 40 characters of each side are printed; EXPECT_EQ
        // would put the case of 100000 ampersands into the log in full.
        EXPECT_TRUE(out == text) << raw.substr(0, 40) << " gave " << out.substr(0, 40);
    }
}

TEST(XlsxReader, FormattedCellsFarBelowTheDataAreBlanksOutsideTheCounts) {
    auto bytes = oneSheetPackage(
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" s=\"1\"/></row>"
        "<row r=\"9\"><c r=\"B9\" s=\"1\"/></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/></row></sheetData></worksheet>");
    auto book = Workbook::openMemory(bytes.data(), bytes.size());
    const auto& s = book->sheet(0);
    // Only A1 holds a value, so the extent is one by one even though XFD1048576, the last cell of
    // the grid, is present with a style.
    EXPECT_EQ(s.rows(), 1u);
    EXPECT_EQ(s.cols(), 1u);
    std::vector<std::string> seen;
    s.forEachCell([&](uint32_t r, uint32_t c, const tv::formats::CellValue& v) {
        seen.push_back(std::to_string(r) + "," + std::to_string(c) + " " +
                       tv::formats::cellKindName(v.kind));
    });
    // The walk over the cells still hands out the blanks outside the counts, so a caller that
    // sizes a buffer from rows() and cols() must check positions: the last one here is
    // 1048575,16383 against an extent of one by one.
    EXPECT_EQ(seen, (std::vector<std::string>{"0,0 number", "0,2 blank", "8,1 blank",
                                              "1048575,16383 blank"}));
}

TEST(XlsxReader, ValuesFarApartAreFoundInAnyOrder) {
    // Rows out of order and a million rows apart.
    const std::string rows[] = {
        "<row r=\"1048576\"><c r=\"B1048576\"><v>3</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
        "<row r=\"500000\"><c r=\"C500000\" t=\"inlineStr\"><is><t>中</t></is></c></row>",
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"500000\"><c r=\"C500000\" "
        "t=\"inlineStr\"><is><t>中</t></is></c></row><row r=\"1048576\"><c r=\"B1048576\"><v>3</v></c></row>",
    };
    // Both orders of the same three rows must give the same sheet. The extent covers 1048576 times
    // 3 positions, of which three hold a cell.
    for (const auto& data : rows) {
        auto bytes = oneSheetPackage("<worksheet><sheetData>" + data + "</sheetData></worksheet>");
        auto book = Workbook::openMemory(bytes.data(), bytes.size());
        const auto& s = book->sheet(0);
        EXPECT_EQ(s.rows(), 1048576u);
        EXPECT_EQ(s.cols(), 3u);
        EXPECT_EQ(tv::cellText(s.cell(0, 0)), "1");
        EXPECT_EQ(tv::cellText(s.cell(499999, 2)), "中");
        EXPECT_EQ(tv::cellText(s.cell(1048575, 1)), "3");
        // These positions are inside the extent but were not in the file, so they read as Empty
        // and do not throw.
        EXPECT_EQ(s.cell(1048575, 0).kind, CellKind::Empty);
        EXPECT_EQ(s.cell(700000, 1).kind, CellKind::Empty);
        std::vector<uint32_t> seenRows;
        s.forEachCell([&](uint32_t r, uint32_t, const tv::formats::CellValue&) { seenRows.push_back(r); });
        // The cells come out by ascending row even when the file holds row 1048576 first and row
        // 500000 last.
        EXPECT_EQ(seenRows, (std::vector<uint32_t>{0, 499999, 1048575}));
    }
}

TEST(XlsxReader, ForgedPackagesGiveOneClearError) {
    using tv::testing::craftZip;
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    const std::string wb =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // The relationships name a shared strings part in each package made here, so an empty one is
    // supplied when the case has no texts. That way a refused package fails for the reason under
    // test and not for a missing part.
    auto package = [&](const std::string& sheet, const std::string& sst = "<sst/>") {
        return craftZip({{"xl/workbook.xml", wb},
                         {"xl/_rels/workbook.xml.rels", rels},
                         {"xl/sharedStrings.xml", sst},
                         {"xl/worksheets/sheet1.xml", sheet}});
    };
    // A forged dimension and a cell far outside Excel's grid allocate nothing.
    auto forged = package(
        R"(<worksheet><dimension ref="A1:XFD1048576"/><sheetData><row r="1"><c r="B2"><v>1</v></c>)"
        R"(<c r="ZZZZZ99999999"><v>2</v></c></row></sheetData></worksheet>)");
    auto book = Workbook::openMemory(forged.data(), forged.size());
    // The cell B2 stands inside the row with r="1", and two rows are counted, so the cell's own
    // reference decides its place. The second cell has a reference past the grid and leaves no
    // trace in the extent.
    EXPECT_EQ(book->sheet(0).rows(), 2u);
    EXPECT_EQ(book->sheet(0).cols(), 2u);
    // A huge declared string count allocates nothing either; a reference past
    // the strings there are is no text.
    auto sst = package(
        R"(<worksheet><sheetData><row><c t="s"><v>0</v></c><c t="s"><v>4000000000</v></c></row></sheetData></worksheet>)",
        R"(<sst count="4000000000" uniqueCount="4000000000"><si><t>一</t></si></sst>)");
    // The index 4000000000 fits an unsigned 32-bit number but not a signed one, so it tests the
    // bounds check at a value that would turn negative if it were narrowed to int.
    book = Workbook::openMemory(sst.data(), sst.size());
    EXPECT_EQ(tv::cellText(book->sheet(0).cell(0, 0)), "一");
    EXPECT_EQ(book->sheet(0).cols(), 1u);  // the dangling reference is a blank

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string good = readFile(data("chinese_texts_openpyxl.xlsx"));
    // Each case breaks at another stage. Cutting off 100 bytes takes away the end of the zip
    // directory, which stands last in the file; the later packages are sound zips with a missing
    // or unfinished part. In the signature case the letter g ends the hex escape; a following
    // letter from a to f would be read as part of it.
    Case cases[] = {
        {"truncated", good.substr(0, good.size() - 100)},
        {"wrong signature", "PK\x01\x02garbage"},
        {"not a workbook", craftZip({{"word/document.xml", "<w/>"}})},
        {"broken sheet xml", package("<worksheet><sheetData><row><c r=\"A1\"")},
        {"broken workbook xml", craftZip({{"xl/workbook.xml", "<workbook><sheets>"}})},
        {"text file", "姓名,年龄\n张三,12\n"},
    };
    for (const auto& c : cases) {
        try {
            Workbook::openMemory(c.bytes.data(), c.bytes.size());
            ADD_FAILURE() << c.what << ": opened";
        } catch (const FormatError& e) {
            // Other exception types are not caught and fail the test, so a low-level error has to
            // arrive as a FormatError, and with a message to show.
            EXPECT_GT(std::string(e.what()).size(), 0u) << c.what;
        }
    }
    EXPECT_THROW(Workbook::open(data("no_such_file.xlsx")), FormatError);
}

// Two or more large sheets are read on two threads, each with texts of its
// own; every text must still be the one of its own cell.
TEST(XlsxReader, LargeSheetsReadSideBySideKeepTheirOwnTexts) {
    // Per row: a number, a shared text, an own text and (every 7th row) an error.
    auto sheet = [](const std::string& tag, uint32_t rows) {
        std::string x = "<worksheet><sheetData>";
        for (uint32_t r = 1; r <= rows; ++r) {
            const std::string n = std::to_string(r);
            // The shared index is the row number modulo 2, so even rows get the first shared text
            // and odd rows the second. The own text joins the sheet's tag and the row number,
            // which makes it unique in the workbook and shows at once from which sheet and row a
            // misplaced text came.
            x += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                 "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"C" + n +
                 "\" t=\"inlineStr\"><is><t>" + tag + n + "</t></is></c>";
            if (r % 7 == 0) x += "<c r=\"D" + n + "\" t=\"e\"><v>#N/A</v></c>";
            x += "</row>";
        }
        return x + "</sheetData></worksheet>";
    };
    const uint32_t big = 140000;  // well over 16 MiB of markup
    const std::string one = sheet("甲", big), two = sheet("乙", big);
    // Keeps the sheets above the size at which they are read side by side. Were the markup made
    // shorter, the test would still pass but no longer cover two threads.
    ASSERT_GT(one.size(), size_t(17) << 20);
    auto bytes = craftWorkbook({{"大一", one}, {"小", sheet("丙", 3)}, {"大二", two}},
                               "<sst><si><t>偶</t></si><si><t>奇</t></si></sst>");
    auto book = Workbook::openMemory(bytes.data(), bytes.size());
    ASSERT_EQ(book->sheetNames(), (std::vector<std::string>{"大一", "小", "大二"}));
    const struct {
        size_t sheet;
        const char* tag;
        uint32_t rows;
    } expected[] = {{0, "甲", big}, {1, "丙", 3}, {2, "乙", big}};
    for (const auto& e : expected) {
        const auto& s = book->sheet(e.sheet);
        ASSERT_EQ(s.rows(), e.rows) << e.tag;
        // The first ten rows are read one by one, then in steps of 9973: 10, 9983, 19956 and so
        // on. The step is odd and not a multiple of 7, so the sample meets both shared texts and
        // rows with and without an error, such as 7 and 49875.
        for (uint32_t r = 1; r <= e.rows; r += (r < 10 ? 1 : 9973)) {
            SCOPED_TRACE(std::string(e.tag) + std::to_string(r));
            EXPECT_EQ(s.cell(r - 1, 0).number, double(r));
            EXPECT_EQ(s.cell(r - 1, 1).text, r % 2 ? "奇" : "偶");
            EXPECT_EQ(s.cell(r - 1, 2).text, std::string(e.tag) + std::to_string(r));
            // With three rows the small sheet has no seventh one, so it has three columns and
            // asking for column 3 would throw.
            if (s.cols() < 4) continue;  // the small sheet has no error
            EXPECT_EQ(s.cell(r - 1, 3).kind, r % 7 == 0 ? CellKind::Error : CellKind::Empty);
            if (r % 7 == 0) {
                EXPECT_EQ(s.cell(r - 1, 3).text, "#N/A");
            }
        }
        // The steps end at row 139632 in the large sheets, so the last row is checked by itself.
        // Binding the result to a const reference is valid even if cell() returns a value, since
        // its life is then extended.
        const auto& last = s.cell(e.rows - 1, 2);
        EXPECT_EQ(last.text, std::string(e.tag) + std::to_string(e.rows));
    }
}

TEST(XlsxReader, ADamagedLargeSheetFailsTheWholeReadSideBySide) {
    std::string good = "<worksheet><sheetData>";
    for (uint32_t r = 1; r <= 400000; ++r)
        good += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
    good += "</sheetData></worksheet>";
    // Both sheets have the same well-formed markup of about 19 MB; the second differs just in the
    // checksum recorded for it. The failure thus has to come from checking the unpacked bytes, not
    // from parsing.
    auto bytes = craftWorkbook({{"A", good}, {"B", good, 12345}});
    // An exception that leaves the function of a std::thread ends the program, so an error met on
    // a second thread must be carried back to the caller to be seen here as a FormatError.
    EXPECT_THROW(Workbook::openMemory(bytes.data(), bytes.size()), tv::formats::FormatError);
}

// Opened for a slot, the large sheets of a workbook with several sheets are
// read when asked for; a damaged one fails then, and every time it is asked.
TEST(XlsxReader, LargeSheetsAreReadWhenFirstAskedFor) {
    std::string big = "<worksheet><sheetData>";
    const uint32_t rows = 200000;
    for (uint32_t r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        big += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) +
               "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>大" + n + "</t></is></c></row>";
    }
    big += "</sheetData></worksheet>";
    ASSERT_GT(big.size(), size_t(16) << 20);
    const std::string small =
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>小一</t></is></c>)"
        R"(<c r="B1" t="s"><v>1</v></c></row></sheetData></worksheet>)";
    // The damaged sheet has the same markup as the first one and a wrong checksum. It can be
    // noticed only when the part is unpacked, which is what lets the open below succeed with it
    // inside.
    const auto bytes = craftWorkbook({{"大", big}, {"小", small}, {"坏", big, 12345}},
                                     "<sst><si><t>偶</t></si><si><t>奇</t></si></sst>");
    // The process id in the name keeps test programs that run at the same time from overwriting
    // each other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tv_later_" + std::to_string(::getpid()) + ".xlsx")).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before it is opened below.
    std::ofstream(path, std::ios::binary) << bytes;
    // Read all at once, the damaged sheet fails the whole workbook.
    EXPECT_THROW(Workbook::open(path), FormatError);
    auto book = Workbook::open(path, Workbook::SheetLoading::WhenNeeded);
    std::filesystem::remove(path);  // the sheets left to read do not need the file
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"大", "小", "坏"}));
    // This reference is kept until the end of the test and read again there. Reading the large
    // sheet and failing on the damaged one in between must not move the sheet or its texts.
    const auto& one = book->sheetByName("小");
    EXPECT_EQ(one.cell(0, 0).text, "小一");
    EXPECT_EQ(one.cell(0, 1).text, "奇");
    const auto& large = book->sheet(0);
    ASSERT_EQ(large.rows(), rows);
    // The rows take the first two, one in the middle and the last, with odd and even numbers, so
    // both shared texts are met.
    for (uint32_t r : {1u, 2u, 77777u, rows}) {
        EXPECT_EQ(large.cell(r - 1, 0).text, r % 2 ? "奇" : "偶") << r;
        EXPECT_EQ(large.cell(r - 1, 1).text, "大" + std::to_string(r)) << r;
    }
    // Asked for by index and then by name, the damaged sheet must fail both times. A first failure
    // that left an empty sheet behind would make the second request succeed.
    EXPECT_THROW(book->sheet(2), FormatError);
    EXPECT_THROW(book->sheetByName("坏"), FormatError);
    // The same address shows that the sheet is kept after the first request and not read again, so
    // references handed out earlier stay good.
    EXPECT_EQ(&book->sheet(0), &large);
    EXPECT_EQ(one.cell(0, 0).text, "小一");
}

namespace {

// Every sheet as the public interface shows it: counts, merged ranges and
// every stored cell; or the message of the error that refused the file.
std::string dumpOpened(const std::string& bytes, uint64_t halvesFrom,
                       Workbook::SheetLoading loading = Workbook::SheetLoading::AllAtOnce) {
    // Puts the threshold back on every way out of the function, also when an exception other than
    // FormatError passes through. The old value is taken as the object is made, so it has to stand
    // before the call that sets the new one.
    struct Restore {
        uint64_t was = tv::formats::xlsx::halvesFrom();
        ~Restore() { tv::formats::xlsx::setHalvesFrom(was); }
    } restore;
    // With 0 a sheet is large enough to be cut whatever its size; with UINT64_MAX none is, which
    // gives the single read to compare with.
    tv::formats::xlsx::setHalvesFrom(halvesFrom);
    std::ostringstream out;
    // Seventeen significant digits tell two different doubles apart, so a change in the last bit
    // of a number shows in the dump.
    out << std::setprecision(17);
    try {
        std::unique_ptr<Workbook> book;
        if (loading == Workbook::SheetLoading::AllAtOnce) {
            book = Workbook::openMemory(bytes.data(), bytes.size());
        } else {
            const auto path = std::filesystem::temp_directory_path() /
                              ("tv_halves_" + std::to_string(::getpid()) + ".xlsx");
            std::ofstream(path, std::ios::binary) << bytes;
            book = Workbook::open(path.string(), loading);
            std::filesystem::remove(path);
        }
        // With loading when needed, a large sheet is read inside this loop, so the lowered
        // threshold must still be in force here and an error raised this late is caught below as
        // well.
        for (size_t i = 0; i < book->sheetCount(); ++i) {
            const auto& s = book->sheet(i);
            out << "sheet " << s.name() << " " << s.rows() << " " << s.cols() << "\n";
            for (const auto& m : s.merged())
                out << "merged " << m.firstRow << " " << m.endRow << " " << m.firstCol << " " << m.endCol << "\n";
            s.forEachCell([&](uint32_t r, uint32_t c, const tv::formats::CellValue& v) {
                out << r << " " << c << " " << tv::formats::cellKindName(v.kind) << " " << v.number << " ["
                    << v.text << "]\n";
            });
        }
    } catch (const FormatError& e) {
        // The line is added to what was already written. A dump that begins with "error "
        // therefore means that the workbook was refused before its first sheet was shown.
        out << "error " << e.what() << "\n";
    }
    return out.str();
}

}  // namespace

// A large sheet is read as two halves on two threads, cut at a row start tag
// past the middle of its XML; whatever the cut falls on, the sheet must come
// out as one read makes it. The threshold is lowered so that small crafted
// sheets are cut; each case gives what lies before the cut and what from it.
TEST(XlsxReader, SheetsReadInHalvesEqualOneRead) {
    using tv::formats::xlsx::halfwaySplit;
    const std::string sst = "<sst><si><t>共享甲</t></si><si><t>共享乙</t></si></sst>";
    // A cell's s attribute is an index into cellXfs, not a format id: s="1" leads to the built-in
    // date format 14 and s="2" to the custom format 164. Cells in both halves need these styles to
    // tell dates from numbers.
    const std::string styles =
        R"(<styleSheet><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>)"
        R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
    // A row of every kind of cell, row n, texts tagged with n.
    auto kinds = [](uint32_t n) {
        const std::string r = std::to_string(n);
        // The values depend on n so that a cell taken from another row shows. Column D joins 4521
        // and n, so row 7 holds the serial 45217; the day in column E is n modulo 9 plus 1, which
        // keeps it a single digit from 1 to 9.
        return "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>行" + r + "</t></is></c>" +
               "<c r=\"B" + r + "\" t=\"s\"><v>" + std::to_string(n % 2) + "</v></c>" +
               "<c r=\"C" + r + "\"><v>" + r + ".25</v></c>" +
               "<c r=\"D" + r + "\" s=\"1\"><v>4521" + r + "</v></c>" +
               "<c r=\"E" + r + "\" t=\"d\"><v>2024-03-0" + std::to_string(n % 9 + 1) + "T12:00:00</v></c>" +
               "<c r=\"F" + r + "\" t=\"b\"><v>" + std::to_string(n % 2) + "</v></c>" +
               "<c r=\"G" + r + "\" t=\"e\"><v>#DIV/0!</v></c>" +
               "<c r=\"H" + r + "\"><f>C" + r + "*2</f><v>" + std::to_string(n * 2) + ".5</v></c>" +
               "<c r=\"I" + r + "\" t=\"str\"><f>A" + r + "&amp;\"!\"</f><v>式" + r + "</v></c>" +
               "<c r=\"J" + r + "\" s=\"2\"/><c r=\"K" + r + "\" t=\"inlineStr\"><is><r><t>多</t></r>" +
               "<r><t>段" + r + "</t></r></is></c></row>";
    };
    auto rows = [&](uint32_t from, uint32_t to) {
        std::string x;
        for (uint32_t n = from; n <= to; ++n) x += kinds(n);
        return x;
    };
    const std::string head = "<worksheet><dimension ref=\"A1:K40\"/><sheetData>";
    const std::string tail =
        "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"A30:B31\"/><mergeCell ref=\"L2:M3\"/>"
        "</mergeCells></worksheet>";
    // The place of such a row follows from the rows before it, which a second half read on its own
    // does not know. A cut may therefore fall only on a row that states its number, while rows
    // like this one may stand elsewhere in either half.
    const std::string noR = "<row><c t=\"inlineStr\"><is><t>无号</t></is></c><c><v>7</v></c></row>";
    const std::string x = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // Whether a cut is chosen where `from` begins, and whether the file is
    // refused.
    constexpr bool cut = true, whole = false, fails = true, reads = false;
    // The two texts meet where the cut is expected. In the cases with a comment, a CDATA section
    // or an open cell, the row tag there is not a real row start, yet it is still chosen as the
    // cut, so the result of the halves has to be right even when the cut itself is misplaced.
    struct Case {
        const char* what;
        std::string before, from;
        bool cut, fails;
    } cases[] = {
        {"every kind of cell, merged ranges after the cut", head + rows(1, 6), rows(7, 12) + tail, cut, reads},
        {"rows without r before and after the cut", head + rows(1, 3) + noR + noR,
         rows(8, 9) + noR + noR + "<row><c r=\"C20\"><v>3</v></c></row>" + noR + tail, cut, reads},
        {"the row at the cut without r", head + rows(1, 4), noR + rows(9, 12) + tail, whole, reads},
        {"the row at the cut with attributes but no r", head + rows(1, 4),
         "<row spans=\"1:11\"><c><v>1</v></c></row>" + rows(9, 12) + tail, whole, reads},
        {"cells of the first half again after the cut", head + rows(1, 6),
         "<row r=\"3\"><c r=\"A3\"><v>30</v></c><c r=\"K6\" t=\"inlineStr\"><is><t>改</t></is></c></row>" +
             rows(6, 7) + tail, cut, reads},
        {"blank styled cells on both sides, far below the data", head + rows(1, 4) +
         "<row r=\"50\"><c r=\"A50\" s=\"1\"/></row>",
         "<row r=\"60\"><c r=\"B60\" s=\"2\"/><c r=\"C60\"><v></v></c></row><row r=\"70\"><c r=\"A70\" s=\"1\"/></row>" +
             tail, cut, reads},
        {"a comment around the cut", head + rows(1, 4) + "<!-- ",
         rows(5, 6) + " -->" + rows(7, 9) + tail, cut, reads},
        {"a CDATA section around the cut", head + rows(1, 4) + "<row r=\"5\"><c r=\"A5\"><v><![CDATA[",
         "<row r=\"6\">]]></v></c></row>" + rows(7, 9) + tail, cut, reads},
        {"a cell left open at the cut", head + rows(1, 4) + "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>开",
         rows(6, 9) + tail, cut, reads},
        {"damaged after the cut", head + rows(1, 6), rows(7, 9) + "<row r=\"10\"><c r=\"A10\" bad><v>1</v></c></row>" + tail,
         cut, fails},
        {"cut off after the cut", head + rows(1, 6), rows(7, 9) + "<row r=\"10\"><c r=\"A10\"", cut, fails},
        {"damaged before the cut", head + rows(1, 2) + "<row r=\"3\"><c r=\"A3\" bad/></row>" + rows(4, 6),
         rows(7, 9) + tail, cut, fails},
        {"an x: prefix", "<x:worksheet " + x + "><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\">"
         "<x:is><x:t>前</x:t></x:is></x:c><x:c r=\"B1\" t=\"s\"><x:v>1</x:v></x:c></x:row>",
         "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>后</x:t></x:is></x:c><x:c r=\"C2\">"
         "<x:v>2.5</x:v></x:c></x:row></x:sheetData><x:mergeCells><x:mergeCell ref=\"A3:B4\"/></x:mergeCells>"
         "</x:worksheet>", cut, reads},
    };
    const std::string first = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>前表</t>"
                              "</is></c></row></sheetData></worksheet>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Blanks between the parts put the middle just before the cut.
        const size_t pad = std::max<size_t>(1, c.from.size() + 1 - std::min(c.from.size() + 1, c.before.size()));
        // With 100 bytes before and 300 from the cut, 201 blanks go between: the second part
        // starts at 301 of 601 bytes. With 300 before and 100 after, one blank goes between and
        // 199 at the end: it starts at 301 of 600. Either way the middle is 300, just ahead of the
        // row tag.
        const std::string sheet = c.before + std::string(pad, ' ') + c.from +
                                  std::string(c.before.size() > c.from.size() ? c.before.size() - 1 - c.from.size() : 0, ' ');
        // When the row past the middle has no number, no cut is expected at all, although numbered
        // rows follow it; the search does not go on to them.
        EXPECT_EQ(halfwaySplit(sheet), c.cut ? c.before.size() + pad : std::string_view::npos);
        const auto bytes = craftWorkbook({{"前", first}, {"表", sheet}}, sst, styles);
        const std::string one = dumpOpened(bytes, UINT64_MAX), halves = dumpOpened(bytes, 0);
        // For refused files the dumps hold the error message, so damage in either half has to give
        // the same words as a single read does.
        EXPECT_EQ(halves, one);
        // Searching backwards from position 0 tests whether the dump starts with "error ". It also
        // keeps a case meant to be readable from passing because both reads failed alike.
        EXPECT_EQ(one.rfind("error ", 0) == 0, c.fails) << one;
    }
}

// The files of outside writers, every sheet cut past its middle.
TEST(XlsxReader, OutsideFilesReadInHalvesEqualOneRead) {
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TV_TEST_DATA)) {
        if (e.path().extension() != ".xlsx") continue;
        SCOPED_TRACE(e.path().string());
        const std::string bytes = readFile(e.path().string());
        // A file that is refused takes part too: its dump is the error line, and both ways of
        // reading must give the same one.
        const std::string one = dumpOpened(bytes, UINT64_MAX);
        EXPECT_EQ(dumpOpened(bytes, 0), one);
        ++files;
    }
    // Guards against an empty or moved data folder, where the loop would compare nothing and the
    // test would pass.
    EXPECT_GE(files, 5u);
}

// Read when first asked for, a large sheet keeps its texts apart from the
// workbook's; cut in halves, each text must still be its own cell's.
TEST(XlsxReader, ASheetReadWhenAskedForInHalvesEqualsOneRead) {
    std::string big = "<worksheet><sheetData>";
    for (uint32_t r = 1; r <= 200000; ++r) {
        const std::string n = std::to_string(r);
        big += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) +
               "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>大" + n + "</t></is></c></row>";
    }
    big += "</sheetData><mergeCells><mergeCell ref=\"C1:D2\"/></mergeCells></worksheet>";
    ASSERT_GT(big.size(), size_t(16) << 20);  // left to be read when asked for
    const std::string small = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>小</t>"
                              "</is></c><c r=\"B1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    const auto bytes = craftWorkbook({{"小", small}, {"大", big}}, "<sst><si><t>偶</t></si><si><t>奇</t></si></sst>");
    // Makes sure the markup offers a place to cut. Without one, the second dump would come from a
    // whole read and the comparison would prove nothing.
    EXPECT_NE(tv::formats::xlsx::halfwaySplit(big), std::string_view::npos);
    const std::string one = dumpOpened(bytes, UINT64_MAX);
    // Looks for the last own text, cell B200000, as row 199999 and column 1 with the unused number
    // 0. Two equal error dumps would satisfy the comparison below, so this shows first that the
    // cells were read.
    EXPECT_NE(one.find("199999 1 text 0 [大200000]"), std::string::npos);
    EXPECT_EQ(dumpOpened(bytes, 0, Workbook::SheetLoading::WhenNeeded), one);
}
