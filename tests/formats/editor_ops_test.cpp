// The workbook editor's operations on workbooks made by openpyxl, each result
// read back by the editor itself, by openpyxl and by LibreOffice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "editor_support.h"
#include "zip_craft.h"
#include "formats/workbook.h"
#include "formats/mapped_file.h"
#include "formats/opc/package.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/zip/zip_reader.h"
#include "formats/zip/deflate_splice.h"
#include "formats/zip/part_check.h"
#include "formats/zip/zip_writer.h"

#include <zlib.h>

using namespace tv::formats::xlsx;
using tv::test::ScratchDir;
using testing::HasSubstr;
using testing::Not;

namespace {

// Each call opens the fixture afresh, so a test can change its workbook without another test
// seeing the change. The tests count on its two sheets, Data and Second, and on the cells, comment
// and merged range in Data.
std::unique_ptr<WorkbookEditor> openBasic() {
    return WorkbookEditor::open(tv::test::editorData("openpyxl_basic.xlsx"));
}

// The texts are spelled as Python's str() spells the same values: None, True, 1e-05, and a date
// always with its time. Date serial 60 is left out between 59 and 61: in the 1900 calendar it
// stands for a 29 February that never was, so 59 is 28 February and 61 is already 1 March.
TEST(EditorValueText, FormsOfEveryKind) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value{}, "None"},
        {Value::ofText("abc"), "abc"},
        {Value::ofText("  x "), "  x "},
        {Value::ofNumber(12345), "12345"},
        {Value::ofNumber(-7), "-7"},
        {Value::ofNumber(3.5), "3.5"},
        {Value::ofNumber(0.1), "0.1"},
        {Value::ofNumber(1.0 / 3), "0.3333333333333333"},
        {Value::ofBool(true), "True"},
        {Value::ofBool(false), "False"},
        {Value::ofDate(dateSerial(2020, 9, 7)), "2020-09-07 00:00:00"},
        {Value::ofDate(dateSerial(2021, 1, 2, 10, 30, 15)), "2021-01-02 10:30:15"},
        {Value::ofDate(1), "1900-01-01 00:00:00"},
        {Value::ofDate(59), "1900-02-28 00:00:00"},
        {Value::ofDate(61), "1900-03-01 00:00:00"},
        {Value::ofFormula("SUM(A1:A2)"), "=SUM(A1:A2)"},
        // Whole numbers keep every digit; fractions take an exponent only
        // below 1e-4 or from 1e16 on.
        {Value::ofNumber(2e15), "2000000000000000"},
        {Value::ofNumber(1e20), "100000000000000000000"},
        {Value::ofNumber(0.0001), "0.0001"},
        {Value::ofNumber(0.00001), "1e-05"},
        {Value::ofNumber(123456789012345.6), "123456789012345.6"},
    };
    for (const auto& c : cases) EXPECT_EQ(valueText(c.v), c.text) << c.text;
    // The serial behind the first date case, checked as a number: 1 January 2020 is 43831, and 7
    // September is the 251st day of that leap year, so 43831 + 250 = 44081.
    EXPECT_EQ(dateSerial(2020, 9, 7), 44081);
}

TEST(EditorCells, DatesOfA1904WorkbookReadInItsOwnCalendar) {
    auto book = WorkbookEditor::open(std::string(TV_TEST_DATA) + "/xlsx/dates_1904_openpyxl.xlsx");
    ASSERT_TRUE(book->date1904());
    Worksheet& ws = book->sheet(0);
    // openpyxl wrote 2021-11-05 18:00 as a 1904 serial and 44505.75 as it is.
    EXPECT_EQ(ws.valueText(1, 1), "2021-11-05 18:00:00");
    // The 1904 calendar starts 1462 days after the 1900 one. The plain 44505.75 would be
    // 2021-11-05 18:00 in the 1900 calendar; read in this workbook's own calendar it is 44505.75 +
    // 1462 = 45967.75, which is 2025-11-06 18:00.
    EXPECT_EQ(ws.valueText(2, 1), "2025-11-06 18:00:00");
    EXPECT_EQ(ws.valueText(3, 1), "3");
}

TEST(EditorCells, PlacesOutsideTheGridAreRefused) {
    auto book = openBasic();
    Worksheet& ws = book->sheet("Data");
    // Rows and columns count from 1 here, so 0 lies before the grid. The grid ends at row 1048576
    // and column 16384, and the last two pairs are one past each end.
    const std::pair<uint32_t, uint32_t> outside[] = {{0, 1}, {1, 0}, {1048577, 1}, {1, 16385}};
    for (auto [r, c] : outside) {
        EXPECT_THROW(ws.setText(r, c, "x"), std::out_of_range) << r << "," << c;
        EXPECT_THROW(ws.setNumber(r, c, 1), std::out_of_range) << r << "," << c;
        EXPECT_THROW(ws.setComment(r, c, "x", "a"), std::out_of_range) << r << "," << c;
    }
    // The last cell of the grid is still accepted, which pins the limit exactly: one row or column
    // more is refused above.
    ws.setText(1048576, 16384, "corner");
    EXPECT_EQ(ws.valueText(1048576, 16384), "corner");
}

TEST(EditorCells, SharedFormulasReadInEveryCellOfTheirGroup) {
    const std::string corpus = std::string(TV_SHARED_CORPUS) + "/calamine/";
    // One file stands for the whole corpus. Where it is missing the test is skipped rather than
    // failed, as the corpus lies outside the test data.
    if (!std::filesystem::exists(corpus + "tests_shared_formula_reversed.xlsx"))
        GTEST_SKIP() << "no corpus";
    // Excel's files; the texts are what openpyxl reads from them.
    struct Case {
        // A case names its cell the way a user would, such as "B4", and parseCellRef turns that
        // into the row and column numbers the sheet asks for. The result is used directly, so each
        // reference must be a well-formed one.
        const char *file, *sheet, *ref, *text;
    } cases[] = {
        {"tests_shared_formula_reversed.xlsx", "Sheet1", "B1", "=A1"},
        {"tests_shared_formula_reversed.xlsx", "Sheet1", "B4", "=A4"},
        {"tests_shared_formula_reversed.xlsx", "Sheet2", "B2", "=A2"},
        {"tests_shared_formula_reversed.xlsx", "Sheet2", "B5", "=A5"},
        {"tests_column_row_ranges.xlsx", "Column ranges", "C1", "=SUM(G:H)"},
        {"tests_column_row_ranges.xlsx", "Column ranges", "B5", "=SUM(F:G)"},
        {"tests_column_row_ranges.xlsx", "Row ranges", "E1", "=SUM(5:6)"},
        {"tests_column_row_ranges.xlsx", "Row ranges", "D3", "=SUM(7:8)"},
    };
    for (const auto& c : cases) {
        auto book = WorkbookEditor::open(corpus + c.file);
        auto ref = parseCellRef(c.ref);
        EXPECT_EQ(book->sheet(c.sheet).valueText(ref->row, ref->col), c.text)
            << c.file << " " << c.sheet << "!" << c.ref;
    }
    // The group's first cell overwritten: the other cells keep their formulas,
    // also in the saved file, which holds no shared formula any more. Rows
    // inserted above move the cells and what their formulas point at.
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = WorkbookEditor::open(corpus + "tests_shared_formula_reversed.xlsx");
        Worksheet& ws = book->sheet("Sheet1");
        // B2 is the cell in which the group's formula is kept, so writing text over it must first
        // hand the other cells a formula of their own.
        ws.setText(2, 2, "no formula");
        // Two rows go in above row 1, so B2 becomes B4 and B5 becomes B7. The formula in B5, =A5,
        // points at a cell that moved as well and therefore reads =A7 afterwards.
        ws.insertRows(1, 2);
        EXPECT_EQ(ws.valueText(7, 2), "=A7");
        EXPECT_EQ(ws.valueText(4, 2), "no formula");
        book->save(out);
    }
    std::string op = tv::test::openpyxlReadback(out);
    // B5 was B3 before the two rows came in, and its =A3 became =A5. Sheet2 had no rows inserted,
    // so its B3 must still say =A3 and not follow the change made in Sheet1.
    for (const char* want : {"cell Sheet1!B4 str 'no formula'", "cell Sheet1!B5 str '=A5'",
                             "cell Sheet1!B7 str '=A7'", "cell Sheet2!B3 str '=A3'"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    auto pkg = tv::formats::opc::Package::open(out);
    EXPECT_THAT(pkg->read("xl/worksheets/sheet1.xml"), Not(HasSubstr("shared")));
}

TEST(EditorCells, ReadsValuesOfAnOutsideWorkbook) {
    auto book = openBasic();
    // The sheets' names and order are asserted first, because the rest of the test, and other
    // tests that take sheets by index, build on them.
    ASSERT_EQ(book->sheetNames(), (std::vector<std::string>{"Data", "Second"}));
    Worksheet& ws = book->sheet("Data");
    struct Case {
        const char* ref;
        const char* text;
    } cases[] = {{"A1", "name"},  {"A2", "甲"},   {"B2", "12"},   {"C2", "2020-09-07 00:00:00"},
                 {"D2", "True"},  {"E2", "=B2*2"}, {"A3", "  spaced "}, {"B3", "3.5"},
                 {"C3", "2021-01-02 10:30:15"}, {"D3", "False"}, {"B4", "-7"}, {"C4", "None"},
                 {"E3", "=SUM(B2:B3)"}};
    for (const auto& c : cases) {
        auto ref = parseCellRef(c.ref);
        EXPECT_EQ(ws.valueText(ref->row, ref->col), c.text) << c.ref;
    }
    // Row 7 is the bottom of the merged range A6:C7, and column 5 is E, where the two formulas
    // stand.
    EXPECT_EQ(ws.maxRow(), 7u);
    EXPECT_EQ(ws.maxColumn(), 5u);
    EXPECT_TRUE(ws.font(1, 1).bold);
    // The colour comes back with the eight digits the file holds, its leading 00 included. Colours
    // the editor makes from six digits are written with FF in front, as the test after this one
    // shows.
    EXPECT_EQ(ws.fill(1, 2).fgColor.rgb, "0000FF00");
    EXPECT_EQ(ws.numberFormat(3, 2), "0.00");
    EXPECT_TRUE(ws.hasStyle(1, 1));
    EXPECT_FALSE(ws.hasStyle(2, 1));
    EXPECT_EQ(ws.comment(2, 1)->text, "first note");
    EXPECT_EQ(ws.comment(2, 1)->author, "tester");
    // C7 is the far corner of the merged range A6:C7, so this asks about a cell that is covered by
    // the range without being its first. A5 lies directly above the range.
    EXPECT_TRUE(ws.inMergedRange(7, 3));
    EXPECT_FALSE(ws.inMergedRange(5, 1));
    EXPECT_EQ(ws.columnWidth(1), 20);
    EXPECT_EQ(ws.rowHeight(2), 30);
}

// The workbook is written inside a block of its own, so the editor has let go of it before the
// file is read. Four readers then look at the same file: openpyxl, the editor, the Workbook reader
// and LibreOffice.
TEST(EditorCells, WritesValuesStylesAndCommentsThatOutsideReadersSee) {
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = openBasic();
        Worksheet& ws = book->sheet("Second");
        ws.setText(2, 1, "text & <tag>");
        ws.setText(3, 1, "123");  // stays text
        ws.setNumber(2, 2, 42);
        ws.setNumber(3, 2, 2.25);
        ws.setBool(2, 3, true);
        ws.setDate(2, 4, dateSerial(2020, 9, 7, 8, 5, 0));
        // The formula is given with its equals sign here, while Value::ofFormula takes it without
        // one. It reads back as =B2+1, so the sign must not be doubled on the way.
        ws.setFormula(2, 5, "=B2+1");
        ws.setText(1, 1, "");  // empties the cell
        Font f;
        f.bold = true;
        f.size = 14;
        // Six digits are taken as a full colour: FFCC33 reads back from the file as FFFFCC33, the
        // first FF being the alpha value.
        f.color = Color::fromRgb("FFCC33");
        ws.setFont(2, 1, f);
        ws.setFill(2, 2, Fill::solid("6699CC"));
        Border b;
        b.left.style = "thin";
        ws.setBorder(2, 3, b);
        Alignment a;
        a.horizontal = "center";
        a.shrinkToFit = true;
        ws.setAlignment(3, 1, a);
        Protection p;
        p.locked = false;
        // The same cell, B3, gets a number format on the next line. The readback expects both in
        // one style line, so setting one property has to keep those set earlier.
        ws.setProtection(3, 2, p);
        ws.setNumberFormat(3, 2, "0.000");
        ws.setComment(2, 1, "Created By Tallyvine，请查看数据匹配效果。", "corvalen");
        ws.setColumnWidth(1, 12.5);
        ws.setRowHeight(2, 22);
        book->save(out);
    }
    std::string op = tv::test::openpyxlReadback(out);
    for (const char* want : {
             "cell Second!A2 str 'text & <tag>'",
             "cell Second!A3 str '123'",
             "cell Second!B2 int 42",
             "cell Second!B3 float 2.25",
             "cell Second!C2 bool True",
             "cell Second!D2 datetime datetime.datetime(2020, 9, 7, 8, 5)",
             "cell Second!E2 str '=B2+1'",
             "comment Second!A2 'Created By Tallyvine，请查看数据匹配效果。' corvalen",
             "bold=True size=14.0 color=FFFFCC33",
             "fill=solid/FF6699CC",
             "left=thin",
             "halign=center shrink=True",
             "numfmt=0.000 halign=None shrink=None wrap=None left=None locked=False",
             "width Second A 12.5",
             "height Second 2 22.0",
         })
        EXPECT_THAT(op, HasSubstr(want)) << want;
    // The empty text written to A1 must leave no cell behind. The space after A1 in the pattern
    // keeps it from matching cells such as A10.
    EXPECT_THAT(op, Not(HasSubstr("cell Second!A1 ")));
    // The first sheet and its comment are carried through.
    EXPECT_THAT(op, HasSubstr("comment Data!A2 'first note' tester"));

    auto again = WorkbookEditor::open(out);
    EXPECT_EQ(again->sheet(1).valueText(2, 1), "text & <tag>");
    EXPECT_EQ(again->sheet(1).valueText(2, 4), "2020-09-07 08:05:00");

    auto ours = tv::formats::Workbook::open(out);
    // This reader counts rows and columns from 0, the editor from 1, so cell(1, 0) is the A2
    // written above as (2, 1) and cell(1, 1) is B2.
    EXPECT_EQ(ours->sheet(1).cell(1, 0).text, "text & <tag>");
    EXPECT_EQ(ours->sheet(1).cell(1, 1).number, 42);

    std::string csv = tv::test::libreOfficeCsv(out);
    EXPECT_THAT(csv, HasSubstr("text & <tag>,42,TRUE"));
    EXPECT_THAT(csv, HasSubstr("123,2.25"));
}

TEST(EditorStyles, NamedStyleIsCreatedOnceAndApplied) {
    ScratchDir dir;
    std::string first = dir / "first.xlsx", second = dir / "second.xlsx";
    CellStyle hl;
    hl.font.bold = true;
    hl.font.size = 12;
    hl.font.color = Color::fromRgb("FFCC33");
    hl.fill = Fill::solid("6699CC");
    hl.alignment.shrinkToFit = true;
    {
        auto book = openBasic();
        // The fixture must not hold the style already, or the first save would prove nothing about
        // creating it.
        ASSERT_FALSE(book->hasNamedStyle("highlight_field"));
        book->addNamedStyle("highlight_field", hl);
        // The style goes on F2 while the cell is still empty, and the text follows. The readback
        // finds both, so setText must not reset a cell's style.
        book->sheet(0).setNamedStyle(2, 6, "highlight_field");
        book->sheet(0).setText(2, 6, "x");
        book->save(first);
    }
    {
        auto book = WorkbookEditor::open(first);
        ASSERT_TRUE(book->hasNamedStyle("highlight_field"));
        // The second definition differs from the stored one only in its size, 30 instead of 12, so
        // the size read from F3 tells which of the two was applied.
        CellStyle other = hl;
        other.font.size = 30;
        book->addNamedStyle("highlight_field", other);  // kept as stored
        book->sheet(0).setNamedStyle(3, 6, "highlight_field");
        EXPECT_EQ(book->sheet(0).font(3, 6).size, 12);
        book->save(second);
    }
    std::string op = tv::test::openpyxlReadback(second);
    // The line end closes the list, so the pattern also fails when the second call adds the style
    // again under another name.
    EXPECT_THAT(op, HasSubstr("named_styles Normal|highlight_field\n"));
    EXPECT_THAT(op, HasSubstr("style Data!F2 style=highlight_field bold=True size=12.0 color=FFFFCC33 "
                              "fill=solid/FF6699CC"));
    EXPECT_THAT(op, HasSubstr("style Data!F3 style=highlight_field"));
    EXPECT_THAT(op, HasSubstr("shrink=True"));
}

TEST(EditorSheets, TitlesExcelRefuses) {
    auto book = openBasic();
    Worksheet& ws = book->sheet(0);
    // Besides the empty title and the seven forbidden characters, the list holds both spellings of
    // the other sheet's title, since titles are compared without regard to case, then a leading
    // apostrophe, the reserved name History, and a title of 32 characters, one more than the most
    // allowed.
    const char* refused[] = {"", "a/b", "a\\b", "a?b", "a*b", "a:b", "a[b", "a]b",
                             "second", "SECOND", "'quoted", "History",
                             "12345678901234567890123456789012"};
    for (const char* t : refused) EXPECT_THROW(ws.setTitle(t), SheetNameError) << t;
    // A refused title must leave the old one in place. The check follows the whole list, so it
    // covers the state after all the refusals.
    EXPECT_EQ(ws.title(), "Data");
    // The first title has exactly 31 characters. The second has 17 characters but takes 33 bytes
    // in UTF-8, so a limit counted in bytes would refuse it. By the time "data" is tried the sheet
    // is no longer called Data, and no other sheet has that name.
    const char* accepted[] = {"1234567890123456789012345678901", "数据匹配后的【Sheet1】(1)", "data"};
    for (const char* t : accepted) {
        EXPECT_NO_THROW(ws.setTitle(t)) << t;
        EXPECT_EQ(ws.title(), t);
    }
}

TEST(EditorSheets, CopyCreateRemoveAndActive) {
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = openBasic();
        // The reference is used long after this line: other sheets are copied, removed and
        // created, and then the copy is made active. Worksheet references must therefore stay
        // valid while the list of sheets grows and shrinks.
        Worksheet& copy = book->copySheet(book->sheet("Data"));
        EXPECT_EQ(copy.title(), "Data Copy");
        EXPECT_EQ(book->copySheet(book->sheet("Data")).title(), "Data Copy1");
        copy.setTitle("结果");
        copy.setText(2, 6, "only in copy");
        // The second copy is taken away again, so the saved order has to close the gap: Data,
        // Second, the renamed copy, New.
        book->removeSheet(book->sheet("Data Copy1"));
        Worksheet& made = book->createSheet("New");
        made.setText(1, 1, "fresh");
        // Every sheet loses the flag before one is made active, so that the saved workbook does
        // not open with several sheets grouped.
        for (size_t i = 0; i < book->sheetCount(); ++i) book->sheet(i).setTabSelected(false);
        // The sheets whose cells were not needed lose the flag without being read.
        EXPECT_FALSE(book->sheet("Data").loaded());
        EXPECT_FALSE(book->sheet("Data").tabSelected());
        book->setActiveSheet(copy);
        EXPECT_EQ(&book->activeSheet(), &copy);
        book->save(out);
    }
    std::string op = tv::test::openpyxlReadback(out);
    EXPECT_THAT(op, HasSubstr("sheets Data|Second|结果|New\n"));
    // openpyxl counts the active sheet from 0, so 2 is the third sheet, the renamed copy.
    EXPECT_THAT(op, HasSubstr("active 2\n"));
    // The copy is one column wider than its source, 6 against 5, because F2 was written only
    // there. Its cells, merged range, sizes, comment and bold font must come from Data unchanged.
    for (const char* want : {"cell 结果!A2 str '甲'", "cell 结果!C2 datetime", "merged 结果 A6:C7",
                             "width 结果 A 20.0", "height 结果 2 30.0",
                             "comment 结果!A2 'first note' tester", "cell 结果!F2 str 'only in copy'",
                             "style 结果!A1 style=Normal bold=True", "cell New!A1 str 'fresh'",
                             "sheet 结果 7 6 -", "sheet Data 7 5 -"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    EXPECT_THAT(op, Not(HasSubstr("cell Data!F2")));
    std::string csv = tv::test::libreOfficeCsv(out);
    EXPECT_THAT(csv, HasSubstr("only in copy"));
    EXPECT_THAT(csv, HasSubstr("fresh"));
}

// A sheet large enough that its tab flag is taken out of its first bytes and
// the rest of its part is copied as it lies in the archive.
TEST(EditorSheets, ALargeUnreadSheetLosesItsTabFlagAndKeepsEveryCell) {
    ScratchDir dir;
    const std::string in = dir / "large.xlsx", out = dir / "out.xlsx";
    // The workbook is made by a short Python script that gets the path as an argument. The
    // script's error output is joined to its normal output, so the assertion below can show why no
    // file came out.
    const std::string made = tv::test::run(
        "/usr/bin/python3 -c \"import openpyxl,sys; "
        "wb=openpyxl.Workbook(); ws=wb.active; ws.title='Data'; ws.sheet_view.tabSelected=True; "
        "[ws.append([r, '名字%d' % r, r*0.5]) for r in range(1,20001)]; "
        "wb.create_sheet('Other'); wb.save(sys.argv[1])\" " + tv::test::quote(in) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(in)) << made;
    {
        tv::formats::MappedFile given(in);
        tv::zip::ZipReader zip(given.data(), given.size());
        // The flag has to be in the input. Without this check, its absence from the saved part
        // would say nothing about the editor.
        ASSERT_NE(zip.read("xl/worksheets/sheet1.xml").find("tabSelected=\"1\""), std::string::npos);
    }
    {
        auto book = WorkbookEditor::open(in);
        Worksheet& made2 = book->createSheet("New");
        made2.setText(1, 1, "fresh");
        for (size_t i = 0; i < book->sheetCount(); ++i) book->sheet(i).setTabSelected(false);
        // Clearing the flag must not parse the sheet. Only an unread sheet can have its compressed
        // part carried over, which is what the checks on the raw bytes look for.
        EXPECT_FALSE(book->sheet("Data").loaded());
        book->setActiveSheet(made2);
        book->save(out);
    }
    // The part was not deflated again: it starts with the stored head.
    tv::formats::MappedFile saved(out);
    tv::zip::ZipReader zip(saved.data(), saved.size());
    const tv::zip::Entry* part = zip.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(part, nullptr);
    // A deflate stream starts with a last-block bit and two bits for the block type. A stored
    // block that is not the last has all three at zero and is then padded to a full byte, giving a
    // first byte of 0. A compressed block sets one of the type bits, so its first byte cannot be
    // 0.
    EXPECT_EQ(zip.rawData(*part).substr(0, 1), std::string(1, '\0'));
    const std::string xml = zip.read(*part);  // checks size and CRC
    EXPECT_EQ(xml.find("tabSelected"), std::string::npos);
    // C20000 is the last cell the script wrote, so finding it shows that the copied rest runs to
    // the end of the sheet.
    EXPECT_NE(xml.find("r=\"C20000\""), std::string::npos);

    std::string op = tv::test::openpyxlReadback(out);
    EXPECT_THAT(op, HasSubstr("sheet Data 20000 3 -\n"));
    EXPECT_THAT(op, HasSubstr("active 2\n"));
    EXPECT_THAT(op, Not(HasSubstr("selected")));
    auto read = tv::formats::Workbook::open(out);
    const auto& data = read->sheetByName("Data");
    ASSERT_EQ(data.rows(), 20000u);
    // Rows and columns count from 0 in this reader: (19999, 1) is B20000 and (9999, 2) is C10000,
    // which holds 10000 * 0.5 = 5000.
    EXPECT_EQ(data.cell(19999, 1).text, "名字20000");
    EXPECT_EQ(data.cell(9999, 2).number, 5000.0);
}

// The sheet's part deflated as Excel's writer does it: blocks flushed now and
// then, stored blocks among them, the last ones a fixed block, a stored one
// and a final fixed one. The stretches are sized so that the head the editor
// takes ends `phase` bits into a byte.
std::string excelLikeStream(const std::string& xml, size_t stretch) {
    z_stream z{};
    // The negative window size asks zlib for a bare deflate stream without header or checksum,
    // which is the form a zip entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The buffer is never enlarged, so it must hold the whole result from the start. deflateBound
    // covers deflating in one go; the 16 bytes for each stretch, with eight stretches to spare,
    // cover the block ends that the flushes add. No stretch but the last is shorter than
    // `stretch`, so size / stretch + 1 bounds their number.
    std::string out(deflateBound(&z, xml.size()) + (xml.size() / stretch + 8) * 16, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    for (int i = 0; at < xml.size(); ++i) {
        // The lengths run through stretch + 0, 37, 74, 111 and 148 and start over, so the blocks
        // do not end at regular distances. The last stretch takes whatever is left.
        const size_t n = std::min(stretch + size_t(i % 5) * 37, xml.size() - at);
        const bool last = at + n == xml.size();
        // Four kinds of stretch follow each other: two with the default strategy, one with fixed
        // codes (i % 4 == 2) and one at level 0, which stores its bytes (i % 4 == 3). The switch
        // is made between stretches, when the input given before has been used up and flushed, so
        // it cannot change how earlier text is coded. The first stretch keeps the settings from
        // deflateInit2.
        if (i > 0) deflateParams(&z, i % 4 == 3 ? 0 : 6, i % 4 == 2 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data() + at));
        z.avail_in = static_cast<uInt>(n);
        // A sync flush ends each stretch with an empty stored block, which brings the stream to a
        // byte boundary. Only the last stretch is finished, since Z_FINISH writes the block that
        // ends the stream.
        deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        at += n;
    }
    // The buffer was sized for the worst case, so it is cut to the bytes really written; those
    // left over would otherwise count as part of the stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(EditorSheets, AnExcelLikeStreamLosesItsTabFlagAndStillInflates) {
    ScratchDir dir;
    const std::string base = dir / "base.xlsx";
    const std::string made = tv::test::run(
        "/usr/bin/python3 -c \"import openpyxl,sys; "
        "wb=openpyxl.Workbook(); ws=wb.active; ws.title='Data'; ws.sheet_view.tabSelected=True; "
        "[ws.append([r, '名字%d' % r, r*0.5]) for r in range(1,12001)]; "
        "wb.create_sheet('Other'); wb.save(sys.argv[1])\" " + tv::test::quote(base) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(base)) << made;
    // Holds the bit positions within a byte, 0 to 7, at which the head has been seen to end. A
    // stored head ends on a byte boundary while the rest may begin inside a byte, so each of the
    // eight positions is a case of its own for joining the two.
    std::set<unsigned> phases;
    bool readOutside = false;
    // Where the head ends cannot be chosen directly, so up to 31 stretch lengths are tried, from
    // 3001 in steps of 13, until all eight bit positions have come up.
    for (size_t stretch = 3001; stretch < 3400 && phases.size() < 8; stretch += 13) {
        const std::string in = dir / ("in" + std::to_string(stretch) + ".xlsx");
        const std::string out = dir / ("out" + std::to_string(stretch) + ".xlsx");
        std::string xml, stream;
        {
            tv::formats::MappedFile given(base);
            tv::zip::ZipReader zip(given.data(), given.size());
            tv::zip::StringSink sink;
            tv::zip::ZipWriter w(sink);
            // The archive is rebuilt with its entries copied in compressed form, except for the
            // sheet, whose same text goes in as the new stream. Its CRC and full size can be taken
            // from the old entry and the text, because only the compression differs.
            for (const auto& e : zip.entries()) {
                if (e.name != "xl/worksheets/sheet1.xml") {
                    w.addRaw(e, zip.rawData(e));
                    continue;
                }
                xml = zip.read(e);
                stream = excelLikeStream(xml, stretch);
                w.addDeflated(e.name, stream, e.crc32, xml.size());
            }
            w.finish();
            std::ofstream(in, std::ios::binary) << sink.bytes;
        }
        // Where the editor's head ends, and whether this phase was seen.
        auto head = tv::zip::decodeHead(stream, 96 * 1024, 4 << 20);
        ASSERT_TRUE(head);
        // A position met before is skipped ahead of the costly part, opening, saving and reading
        // back, so that part runs at most eight times.
        if (!phases.insert(unsigned(head->restBit & 7)).second) continue;
        SCOPED_TRACE("head ends at bit " + std::to_string(head->restBit));
        // The count is taken before the save and compared afterwards, so failures from elsewhere
        // in the same process do not matter. An unchanged count means the joined part passed its
        // check and was not replaced by one made another way.
        const uint64_t failures = tv::zip::assembledPartFailures();
        {
            auto book = WorkbookEditor::open(in);
            for (size_t i = 0; i < book->sheetCount(); ++i) book->sheet(i).setTabSelected(false);
            EXPECT_FALSE(book->sheet("Data").loaded());
            book->setActiveSheet(book->sheet("Other"));
            book->save(out);
        }
        // Spliced, and sound without the check's help.
        EXPECT_EQ(tv::zip::assembledPartFailures(), failures);
        tv::formats::MappedFile saved(out);
        tv::zip::ZipReader zip(saved.data(), saved.size());
        const tv::zip::Entry* part = zip.find("xl/worksheets/sheet1.xml");
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(zip.rawData(*part).substr(0, 1), std::string(1, '\0'));  // the stored head
        std::string want = xml;
        const std::string flag = " tabSelected=\"1\"";
        // The expected part is the original text with the one attribute and the space before it
        // taken out. Everything else must be equal byte for byte, so the joining may neither lose
        // nor repeat anything at the seam.
        want.erase(want.find(flag), flag.size());
        EXPECT_TRUE(zip.read(*part) == want);
        // Position 0 is passed over for this check, as there the rest begins on a byte boundary.
        // The first position inside a byte is the one worth showing to openpyxl, and row 12000
        // lies at the very end of the rest.
        if (!readOutside && (head->restBit & 7) != 0) {  // one outside reader suffices
            readOutside = true;
            const std::string op = tv::test::openpyxlReadback(out);
            EXPECT_THAT(op, HasSubstr("sheet Data 12000 3 -\n"));
            EXPECT_THAT(op, HasSubstr("cell Data!B12000 str '名字12000'"));
        }
    }
    // If the loop runs out of stretch lengths before it has met all eight positions, this fails,
    // so the test cannot pass with a case left untried.
    EXPECT_EQ(phases.size(), 8u);
}

TEST(EditorSheets, ARemovedSheetTakesItsOwnCommentsAlong) {
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = openBasic();
        // The copy is made while the original is still there and has to own its comment and
        // drawing parts. If it shared them, removing Data would take the copy's note away too.
        book->copySheet(book->sheet("Data"));  // with comments of its own
        book->removeSheet(book->sheet("Data"));
        book->save(out);
    }
    tv::formats::MappedFile file(out);
    tv::zip::ZipReader zip(file.data(), file.size());
    std::vector<std::string> names;
    for (const auto& e : zip.entries()) names.push_back(e.name);
    // These are the parts that belonged to Data alone. The archive's entry names are searched,
    // because a part left behind without any reference would not show up in what openpyxl reads.
    for (const char* gone : {"xl/comments/comment1.xml", "xl/drawings/commentsDrawing1.vml",
                             "xl/worksheets/sheet1.xml"})
        EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << gone;
    std::string op = tv::test::openpyxlReadback(out);
    EXPECT_THAT(op, HasSubstr("sheets Second|Data Copy\n"));
    EXPECT_THAT(op, HasSubstr("comment Data Copy!A2 'first note' tester"));
}

// A sheet whose legacy drawing holds, as Excel writes it, the comment box of
// A2 and a form control (a check box, shape 1026).
std::string withCheckBox(const ScratchDir& dir) {
    // The note's row 1 and column 0 count from 0 and mean A2, where the fixture has its comment.
    // In the check box's anchor the third and seventh numbers are the top and bottom rows, here 3
    // and 4, also from 0; these are the ones that must change when rows above it go.
    const std::string vml =
        R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
        R"(xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit">)"
        R"(<o:idmap v:ext="edit" data="1"/></o:shapelayout>)"
        R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
        R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>)"
        R"(<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">)"
        R"(<v:stroke joinstyle="miter"/><v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" )"
        R"(o:connecttype="rect"/><o:lock v:ext="edit" shapetype="t"/></v:shapetype>)"
        R"(<v:shape id="_x0000_s1025" type="#_x0000_t202" style="position:absolute;visibility:hidden" )"
        R"(fillcolor="#ffffe1"><v:textbox/><x:ClientData ObjectType="Note"><x:Row>1</x:Row>)"
        R"(<x:Column>0</x:Column></x:ClientData></v:shape>)"
        R"(<v:shape id="_x0000_s1026" type="#_x0000_t201" style="position:absolute;width:60pt;height:15pt" )"
        R"(filled="f" stroked="f"><v:textbox><div>Check Box 1</div></v:textbox>)"
        R"(<x:ClientData ObjectType="Checkbox"><x:Anchor>3, 0, 3, 0, 4, 0, 4, 0</x:Anchor>)"
        R"(<x:NoThreeD/></x:ClientData></v:shape></xml>)";
    auto pkg = tv::formats::opc::Package::open(tv::test::editorData("openpyxl_basic.xlsx"));
    // Only the content of the existing drawing part is replaced. The sheet's relationship to it
    // and its declared type stay as they were, so the new shapes are found without touching any
    // other part.
    pkg->write("xl/drawings/commentsDrawing1.vml", vml);
    std::string path = dir / "checkbox.xlsx";
    pkg->save(path);
    return path;
}

// A part that is not in the package gives an empty text, which lets a test state that a part is
// gone by comparing with "".
std::string partOf(const std::string& file, const std::string& name) {
    auto pkg = tv::formats::opc::Package::open(file);
    return pkg->has(name) ? pkg->read(name) : std::string();
}

TEST(EditorComments, OtherShapesOfTheLegacyDrawingStay) {
    ScratchDir dir;
    const std::string in = withCheckBox(dir);
    std::string added = dir / "added.xlsx", gone = dir / "gone.xlsx";
    {
        auto book = WorkbookEditor::open(in);
        book->sheet("Data").setComment(5, 5, "new note", "me");
        book->save(added);
    }
    std::string vml = partOf(added, "xl/drawings/commentsDrawing1.vml");
    EXPECT_THAT(vml, HasSubstr(R"(ObjectType="Checkbox")"));
    EXPECT_THAT(vml, HasSubstr(R"(id="_x0000_t201")"));
    size_t shapes1026 = 0;
    // Counts how often the shape number occurs. A new comment box that took 1026 for itself would
    // raise the count to 2, and losing the check box would bring it to 0.
    for (size_t at = vml.find("_x0000_s1026"); at != std::string::npos; at = vml.find("_x0000_s1026", at + 1))
        ++shapes1026;
    EXPECT_EQ(shapes1026, 1u) << "the check box keeps its number, and only it has it";
    std::string op = tv::test::openpyxlReadback(added);
    EXPECT_THAT(op, HasSubstr("comment Data!A2 'first note' tester"));
    EXPECT_THAT(op, HasSubstr("comment Data!E5 'new note' me"));
    {
        // The only comment goes with its row; the check box and its drawing stay.
        auto book = WorkbookEditor::open(in);
        // Row 2 holds the sheet's only comment, so the comments part has nothing left to hold. The
        // drawing part is still needed by the check box, so the two may not be dropped together.
        book->sheet("Data").deleteRows(2, 1);
        book->save(gone);
    }
    vml = partOf(gone, "xl/drawings/commentsDrawing1.vml");
    EXPECT_THAT(vml, HasSubstr(R"(ObjectType="Checkbox")"));
    // The check box stood on row 4 (3 counted from 0): it moved up with it.
    EXPECT_THAT(vml, HasSubstr("<x:Anchor>3, 0, 2, 0, 4, 0, 3, 0</x:Anchor>"));
    EXPECT_THAT(vml, Not(HasSubstr(R"(ObjectType="Note")")));
    // The check box is reached only through this element of the sheet, so it has to stay even
    // though no comment is left.
    EXPECT_THAT(partOf(gone, "xl/worksheets/sheet1.xml"), HasSubstr("legacyDrawing"));
    EXPECT_EQ(partOf(gone, "xl/comments/comment1.xml"), "");
    EXPECT_THAT(tv::test::openpyxlReadback(gone), Not(HasSubstr("comment ")));
}

TEST(EditorSheets, NumberedTitlesAvoidEveryTitleInUse) {
    auto book = openBasic();  // sheets Data and Second
    EXPECT_EQ(book->numberedTitle("汇总"), "汇总");
    // Data is taken, and case does not count, so the first number is added; the spelling asked for
    // is kept.
    EXPECT_EQ(book->numberedTitle("data"), "data1");
    book->createSheet(book->numberedTitle("data"));
    book->createSheet("DATA2x");
    // Data and data1 are in use by now. DATA2x only begins like Data2 and is another title, so 2
    // is free.
    EXPECT_EQ(book->numberedTitle("Data"), "Data2");
    // A sheet may keep its own title.
    Worksheet& second = book->sheet("Second");
    // The sheet given as the second argument is left out of the comparison. Without it, the next
    // line, the sheet's own title counts as taken.
    EXPECT_EQ(book->numberedTitle("second", &second), "second");
    EXPECT_EQ(book->numberedTitle("second"), "second1");
    // The number still fits in 31 characters.
    const std::string longTitle(31, 'x');
    book->createSheet(longTitle);
    // All 31 characters are used up by the title, so its last one gives way to the number: 30 + 1
    // = 31.
    EXPECT_EQ(book->numberedTitle(longTitle), std::string(30, 'x') + "1");
    // Characters Excel refuses are left for setTitle to refuse.
    EXPECT_EQ(book->numberedTitle("a:b"), "a:b");
    EXPECT_THROW(second.setTitle(book->numberedTitle("a:b")), SheetNameError);
}

TEST(EditorSheets, ACopyOfAnUntouchedSheetKeepsAndMovesItsComments) {
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = openBasic();
        Worksheet& copy = book->copySheet(book->sheet("Data"));  // Data never read before
        ASSERT_TRUE(copy.comment(2, 1));
        EXPECT_EQ(copy.comment(2, 1)->text, "first note");
        // With no count given one row goes in, and the note moves from A2 to A3. The new note is
        // set on F1 after that, so it stays in row 1.
        copy.insertRows(1);
        copy.setComment(1, 6, "header note", "corvalen");
        // A2 of the copy is a different row now and must have no note. In the saved file Data
        // still has its note on A2, so the move did not reach the source.
        EXPECT_FALSE(copy.comment(2, 1));
        book->save(out);
    }
    std::string op = tv::test::openpyxlReadback(out);
    for (const char* want : {"comment Data Copy!A3 'first note' tester",
                             "comment Data Copy!F1 'header note' corvalen",
                             "comment Data!A2 'first note' tester", "cell Data Copy!A3 str '甲'"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
}

TEST(EditorRows, InsertAndDeleteMoveWhatBelongsToTheRows) {
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = openBasic();
        Worksheet& ws = book->sheet("Data");
        ws.insertRows(2, 2);  // rows 2.. move down by two
        EXPECT_EQ(ws.valueText(4, 1), "甲");
        EXPECT_EQ(ws.valueText(2, 1), "None");
        // The merged range has gone from A6:C7 to A8:C9 with the inserted rows. Losing its middle
        // column narrows it to A8:B9, and the dates that were in column C now stand in B.
        ws.deleteColumns(2, 1);  // column B goes; C.. move left
        EXPECT_EQ(ws.valueText(4, 2), "2020-09-07 00:00:00");
        book->save(out);
    }
    std::string op = tv::test::openpyxlReadback(out);
    for (const char* want : {"cell Data!A4 str '甲'", "comment Data!A4 'first note' tester",
                             "height Data 4 30.0", "merged Data A8:B9", "cell Data!B4 datetime",
                             "cell Data!C4 bool True", "cell Data!A8 str 'merged'",
                             "cell Data!A1 str 'name'", "cell Data!B1 str 'when'"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    EXPECT_THAT(op, Not(HasSubstr("comment Data!A2")));
    {
        auto book = WorkbookEditor::open(out);
        Worksheet& ws = book->sheet("Data");
        // What stood in row 5 is now row 2, and the merged range moves up by three, from A8:B9 to
        // A5:B6. The note on A4 lies within the deleted rows and must go with them.
        ws.deleteRows(2, 3);  // rows 2-4 go: the commented row among them
        EXPECT_EQ(ws.valueText(2, 1), "  spaced ");
        EXPECT_FALSE(ws.comment(4, 1));
        // A range is given as first row, first column, last row, last column, and the two numbers
        // after it are the rows and columns to move by. So A1:B2 goes to D11:E12, taking its
        // styles along, and leaves empty cells behind.
        ws.moveRange(Range{1, 1, 2, 2}, 10, 3);
        EXPECT_EQ(ws.valueText(11, 4), "name");
        EXPECT_EQ(ws.valueText(1, 1), "None");
        book->save(out);
    }
    op = tv::test::openpyxlReadback(out);
    EXPECT_THAT(op, HasSubstr("merged Data A5:B6"));
    EXPECT_THAT(op, HasSubstr("cell Data!D11 str 'name'"));
    EXPECT_THAT(op, HasSubstr("style Data!D11 style=Normal bold=True"));
    EXPECT_THAT(op, HasSubstr("cell Data!D12 str '  spaced '"));
    EXPECT_THAT(op, Not(HasSubstr("comment ")));
    std::string csv = tv::test::libreOfficeCsv(out);
    EXPECT_THAT(csv, HasSubstr(",,,name"));
}

// Whether two saved packages hold the same parts with the same contents (the
// entries' times may differ: two saves can straddle a second).
bool sameParts(const std::string& a, const std::string& b) {
    // Entries are compared by position, so the same parts in another order count as different.
    // Their contents are compared after inflating, so the way they were compressed does not count.
    tv::zip::ZipReader za(a.data(), a.size()), zb(b.data(), b.size());
    if (za.entries().size() != zb.entries().size()) return false;
    for (size_t i = 0; i < za.entries().size(); ++i) {
        if (za.entries()[i].name != zb.entries()[i].name) return false;
        if (za.read(za.entries()[i]) != zb.read(zb.entries()[i])) return false;
    }
    return true;
}

// A sheet with something in the way of every row and column: values, merged
// ranges, comments, validation, conditional formats, breaks, heights, widths.
std::unique_ptr<WorkbookEditor> crowdedBook() {
    auto book = WorkbookEditor::open(tv::test::editorData("lo_fidelity.xlsx"));
    Worksheet& ws = book->sheet("Data");
    // Each cell from D1 to G12 holds its own name. After rows or columns move, a cell's text
    // therefore tells where it came from: "D6" found in row 3 was in row 6 before.
    for (uint32_t r = 1; r <= 12; ++r)
        for (uint32_t c = 4; c <= 7; ++c) ws.setText(r, c, cellName(r, c));
    // The three merged ranges, A8:B9, D10:E12 and F3:G4, lie so that the cases below cut through
    // them, remove them whole or touch their edges. The breaks, sizes and the note that follow are
    // spread over the same rows for the same use.
    ws.merge(Range{8, 1, 9, 2});
    ws.merge(Range{10, 4, 12, 5});
    ws.merge(Range{3, 6, 4, 7});
    ws.addRowBreak(4);
    ws.addRowBreak(9);
    ws.addColumnBreak(5);
    ws.setRowHeight(7, 33);
    ws.setRowHeight(10, 21);
    ws.setColumnWidth(3, 14);
    ws.setColumnWidth(6, 9);
    ws.setComment(11, 6, "late note", "tester");
    return book;
}

TEST(EditorRows, DeletingASetOfRowsOrColumnsEqualsDeletingThemOneByOneFromTheEnd) {
    struct Case {
        const char* name;
        bool rows;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"scattered rows", true, {2, 4, 5, 9, 12}},
        {"first row and a run", true, {1, 6, 7, 8}},
        {"repeats, zero and rows past the end", true, {3, 0, 3, 40, 7}},
        {"nothing", true, {}},
        {"scattered columns", false, {1, 3, 6}},
        {"a run of columns", false, {4, 5}},
    };
    for (const auto& c : cases) {
        auto once = crowdedBook();
        auto oneByOne = crowdedBook();
        if (c.rows)
            once->sheet("Data").deleteRowSet(c.numbers);
        else
            once->sheet("Data").deleteColumnSet(c.numbers);
        // The plain way to the same result: the set puts the numbers in order and drops repeats,
        // and 0 is taken out because no row or column has that number. For 3, 0, 3, 40, 7 the
        // deletions are 40, 7 and 3.
        std::set<uint32_t> numbers(c.numbers.begin(), c.numbers.end());
        numbers.erase(0);
        // Going from the highest number down leaves the lower rows where they are, so the numbers
        // still to come stay right. From the front, each deletion would shift the ones after it.
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
            if (c.rows)
                oneByOne->sheet("Data").deleteRows(*it);
            else
                oneByOne->sheet("Data").deleteColumns(*it);
        }
        EXPECT_TRUE(sameParts(once->saveToMemory(), oneByOne->saveToMemory())) << c.name;
    }
    // And what moved is where it belongs.
    auto book = crowdedBook();
    Worksheet& ws = book->sheet("Data");
    // Rows 3, 6 and 7 become 2, 3 and 4, so the height of 33 set on row 7 is now on row 4. The
    // note on F11 moves up three rows to F8. The break at 4 goes with its row, and the one at 9
    // becomes 6.
    ws.deleteRowSet({2, 4, 5});
    EXPECT_EQ(ws.valueText(2, 4), "D3");
    EXPECT_EQ(ws.valueText(3, 4), "D6");
    EXPECT_EQ(ws.rowHeight(4), 33);
    EXPECT_TRUE(ws.comment(8, 6));
    EXPECT_EQ(ws.rowBreaks(), (std::vector<uint32_t>{6}));
}

TEST(EditorRows, InsertingAtASetOfPlacesEqualsInsertingOnePlaceAtATimeFromTheEnd) {
    struct Case {
        const char* name;
        std::vector<RowRun> places;
    } cases[] = {
        {"scattered places", {{2, 1}, {5, 3}, {9, 2}, {12, 1}}},
        {"unordered, one row twice, empty places", {{9, 2}, {3, 1}, {0, 4}, {3, 2}, {6, 0}}},
        {"the first row and past the end", {{1, 2}, {40, 5}}},
        {"inside merged ranges and beside breaks", {{4, 1}, {5, 1}, {10, 2}, {11, 1}}},
        {"one row before every row", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
                                      {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}}},
        {"groups of three, given in no order", {{9, 3}, {2, 3}, {5, 3}}},
        {"inside merged ranges and at their edges", {{4, 2}, {9, 1}, {10, 2}, {12, 1}}},
        {"rows pushed past the grid go", {{2, 1048570}, {11, 3}}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        auto once = crowdedBook();
        auto oneByOne = crowdedBook();
        once->sheet("Data").insertRowSet(c.places);
        // The places are row numbers as they were before any insertion. Counts for the same row
        // add up, so {3, 1} and {3, 2} put three rows before row 3, and entries for row 0 are left
        // out.
        std::map<uint32_t, uint32_t> byRow;
        for (const RowRun& p : c.places)
            if (p.row != 0) byRow[p.row] += p.count;
        // The highest place is served first, so that an insertion never moves a place still to
        // come. In the case with 1048570 rows before row 2, row 6 lands exactly on the last row,
        // 1048576, and rows from 7 on fall off the grid.
        for (auto it = byRow.rbegin(); it != byRow.rend(); ++it)
            oneByOne->sheet("Data").insertRows(it->first, it->second);
        EXPECT_TRUE(sameParts(once->saveToMemory(), oneByOne->saveToMemory())) << c.name;
    }
    auto book = crowdedBook();
    Worksheet& ws = book->sheet("Data");
    // Rows 3 to 6 move down by 2 and rows from 7 on by 3. So D3 is found in row 5 and D6 in row 8,
    // the new row is 9, and D7 is in row 10 with its height. The note moves from row 11 to 14 and
    // the breaks from 4 and 9 to 6 and 12.
    ws.insertRowSet({{3, 2}, {7, 1}});
    EXPECT_EQ(ws.valueText(2, 4), "D2");
    EXPECT_EQ(ws.valueText(3, 4), "None");
    EXPECT_EQ(ws.valueText(5, 4), "D3");
    EXPECT_EQ(ws.valueText(8, 4), "D6");
    EXPECT_EQ(ws.valueText(9, 4), "None");
    EXPECT_EQ(ws.valueText(10, 4), "D7");
    EXPECT_EQ(ws.rowHeight(10), 33);
    EXPECT_TRUE(ws.comment(14, 6));
    EXPECT_EQ(ws.rowBreaks(), (std::vector<uint32_t>{6, 12}));
    // Groups of rows at neighbouring places, a merged range among them.
    auto other = crowdedBook();
    Worksheet& grouped = other->sheet("Data");
    // Row 2 moves to 3 and row 3 to 4, the two new rows are 5 and 6, and row 4 becomes 7. From
    // there on all rows move by 3: the breaks at 4 and 9 become 7 and 12, and the merged range
    // A8:B9 becomes A11:B12.
    grouped.insertRowSet({{2, 1}, {4, 2}});
    EXPECT_EQ(grouped.valueText(1, 4), "D1");
    EXPECT_EQ(grouped.valueText(2, 4), "None");
    EXPECT_EQ(grouped.valueText(3, 4), "D2");
    EXPECT_EQ(grouped.valueText(4, 4), "D3");
    EXPECT_EQ(grouped.valueText(7, 4), "D4");
    EXPECT_EQ(grouped.rowBreaks(), (std::vector<uint32_t>{7, 12}));
    EXPECT_THAT(grouped.mergedRanges(), testing::Contains(Range{11, 1, 12, 2}));
}

TEST(EditorRows, ACopyWithoutRowsEqualsACopyWithTheRowsDeleted) {
    struct Case {
        const char* name;
        std::vector<RowRun> runs;
    } cases[] = {
        {"scattered runs", {{2, 1}, {4, 2}, {9, 1}}},
        {"unordered, overlapping and touching runs", {{6, 2}, {3, 2}, {7, 3}, {4, 1}, {0, 3}, {5, 0}}},
        {"the first rows and past the end", {{1, 2}, {12, 40}}},
        {"everything", {{1, 100}}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        auto made = crowdedBook();
        auto deleted = crowdedBook();
        Worksheet& copy = made->copySheetWithoutRows(made->sheet("Data"), c.runs);
        // Both copies get the same title, so that a difference between the two packages can only
        // come from the way the rows were left out.
        copy.setTitle("out");
        Worksheet& full = deleted->copySheet(deleted->sheet("Data"));
        full.setTitle("out");
        std::vector<uint32_t> rows;
        // Runs are spelled out as single row numbers. Overlapping runs give repeats, which
        // deleteRowSet accepts. A run that starts at 0 is dropped whole: {0, 3} does not stand for
        // rows 1 and 2.
        for (const RowRun& r : c.runs)
            for (uint32_t k = 0; k < r.count && r.row != 0; ++k) rows.push_back(r.row + k);
        full.deleteRowSet(rows);
        EXPECT_TRUE(sameParts(made->saveToMemory(), deleted->saveToMemory())) << c.name;
    }
    // The source stays whole; the copy holds what is left, in order.
    auto book = crowdedBook();
    Worksheet& ws = book->sheet("Data");
    // H5 lies outside the cells crowdedBook fills, and the text occurs nowhere else in the
    // workbook, so finding it in row 3 of the copy can have only one cause.
    ws.setText(5, 8, "a text of its own");
    // Rows 2, 3, 6, 7 and 8 are left out, so rows 1, 4, 5, 9, 10, 11 and 12 become 1 to 7. Row 10
    // with its height of 21 is row 5, and the note on F11 is on F6.
    Worksheet& copy = book->copySheetWithoutRows(ws, {{2, 2}, {6, 3}});
    EXPECT_EQ(ws.valueText(2, 4), "D2");
    EXPECT_EQ(copy.valueText(1, 4), "D1");
    EXPECT_EQ(copy.valueText(2, 4), "D4");
    EXPECT_EQ(copy.valueText(3, 8), "a text of its own");
    EXPECT_EQ(copy.valueText(4, 4), "D9");
    EXPECT_EQ(copy.rowHeight(5), 21);
    const std::vector<Range> merged = copy.mergedRanges();
    // A8:B9 loses its first row and becomes A4:B4, D10:E12 moves up whole to D5:E7, and F3:G4
    // loses row 3 and becomes F2:G2. A range that is cut into must shrink, not vanish.
    for (const Range& want : {Range{4, 1, 4, 2}, Range{5, 4, 7, 5}, Range{2, 6, 2, 7}})
        EXPECT_NE(std::find(merged.begin(), merged.end(), want), merged.end()) << rangeName(want);
    EXPECT_TRUE(copy.comment(6, 6));
    ScratchDir dir;
    book->save(dir / "copy.xlsx");
    const std::string op = tv::test::openpyxlReadback(dir / "copy.xlsx");
    EXPECT_THAT(op, HasSubstr("cell Data Copy!H3 str 'a text of its own'"));
    EXPECT_THAT(tv::test::libreOfficeCsv(dir / "copy.xlsx"), HasSubstr("a text of its own"));
}

// One sheet written out again and again, each time without other rows.
TEST(EditorRows, ASheetMadeAgainFromAKeptStateEqualsTheStateWithTheRowsDeleted) {
    // The third round leaves nothing out. It follows two rounds that did, so it shows that rows
    // missing from earlier rounds come back.
    const std::vector<std::vector<RowRun>> rounds{
        {{2, 1}, {4, 2}, {9, 1}}, {{1, 3}, {11, 5}}, {}, {{3, 8}}};
    // A workbook cut down to the sheet (and a sheet of notes that does not
    // read it): the sheet's defined name follows each round afresh.
    auto cutDown = [] {
        auto book = crowdedBook();
        book->removeSheet(book->sheet("Summary"));
        return book;
    };
    auto book = cutDown();
    Worksheet& ws = book->sheet("Data");
    // The state is taken once, before the first round, and each round starts from it again. If a
    // round worked on the sheet as the last one left it, the missing rows would add up.
    auto state = ws.keepState();
    ScratchDir dir;
    for (size_t k = 0; k < rounds.size(); ++k) {
        ws.restoreWithoutRows(*state, rounds[k]);
        ws.setTitle("round" + std::to_string(k));
        const std::string made = dir / ("made" + std::to_string(k) + ".xlsx");
        book->save(made);
        // The comparison workbook is made anew for each round and has its rows deleted in the
        // ordinary way, so nothing from earlier rounds can be in it.
        auto other = cutDown();
        std::vector<uint32_t> rows;
        for (const RowRun& r : rounds[k])
            for (uint32_t i = 0; i < r.count; ++i) rows.push_back(r.row + i);
        other->sheet("Data").deleteRowSet(rows);
        other->sheet("Data").setTitle("round" + std::to_string(k));
        const std::string want = dir / ("want" + std::to_string(k) + ".xlsx");
        other->save(want);
        // The two files are compared by what openpyxl reports about them, so their parts may be
        // written differently as long as they read the same.
        EXPECT_EQ(tv::test::openpyxlReadback(made), tv::test::openpyxlReadback(want)) << k;
    }
}

TEST(EditorSheets, TextsInCellsLeaveNoSharedTextBehind) {
    ScratchDir dir;
    const std::string out = dir / "cut.xlsx";
    {
        auto book = openBasic();  // openpyxl keeps its texts in the shared part
        book->removeSheet(book->sheet("Second"));
        Worksheet& ws = book->sheet("Data");
        auto state = ws.keepState();
        ws.restoreWithoutRows(*state, {{3, 1}});  // "  spaced " goes
        book->setTextsInCells(true);
        book->save(dir / "first.xlsx");
        // The second round starts from the state taken before the first, so row 3 is back and row
        // 2 is missing instead. The text of row 2 was written in the first save and must not
        // linger anywhere in the second.
        ws.restoreWithoutRows(*state, {{2, 1}});  // again from the state: "甲" goes
        book->save(out);
    }
    tv::formats::MappedFile file(out);
    tv::zip::ZipReader zip(file.data(), file.size());
    // Every part is searched, not just the sheet, since a text of a row that was left out could
    // survive in a part openpyxl does not report.
    for (const auto& e : zip.entries()) {
        EXPECT_EQ(e.name.find("sharedStrings"), std::string::npos) << e.name;
        EXPECT_EQ(zip.read(e).find("甲"), std::string::npos) << e.name;
    }
    const std::string op = tv::test::openpyxlReadback(out);
    EXPECT_THAT(op, HasSubstr("cell Data!A1 str 'name'"));
    EXPECT_THAT(op, HasSubstr("cell Data!A2 str '  spaced '"));
    // The merged text was in A6 and moves up one row with the loss of row 2.
    EXPECT_THAT(op, HasSubstr("cell Data!A5 str 'merged'"));
    EXPECT_THAT(op, Not(HasSubstr("甲")));
    EXPECT_THAT(tv::test::libreOfficeCsv(out), HasSubstr("  spaced ,"));
    // The earlier file had lost row 3 only, so it still has this text in A2. The second save must
    // not have reached back into it.
    EXPECT_THAT(tv::test::openpyxlReadback(dir / "first.xlsx"), HasSubstr("cell Data!A2 str '甲'"));
}

// Excel writes some sheets indented, white space around a shared text's
// index (tests/data/outside, from LibreOffice's test data): those cells take
// their texts too when the shared part goes. One whose index cannot be read
// stops the save instead of leaving a reference to texts that are gone.
TEST(EditorSheets, TextsInCellsTakeExcelsIndentedMarkupToo) {
    ScratchDir dir;
    const std::string excel = std::string(TV_TEST_DATA) + "/outside/libreoffice_tdf95640.xlsx";
    const std::string out = dir / "cut.xlsx";
    {
        auto book = WorkbookEditor::open(excel);
        book->sheet(0).setText(5, 1, "apr");  // a row of the tool's own beside Excel's
        book->setTextsInCells(true);
        book->save(out);
    }
    tv::formats::MappedFile file(out);
    tv::zip::ZipReader zip(file.data(), file.size());
    for (const auto& e : zip.entries()) {
        EXPECT_EQ(e.name.find("sharedStrings"), std::string::npos) << e.name;
        // A cell with t="s" holds an index into the shared texts. With that part gone, such a cell
        // would point at nothing, so none may be left in a worksheet.
        if (e.name.starts_with("xl/worksheets/")) {
            EXPECT_THAT(zip.read(e), Not(HasSubstr("t=\"s\"")));
        }
    }
    const std::string op = tv::test::openpyxlReadback(out);
    for (const char* cell : {"A1 str 'AAA'", "B1 str 'BBB'", "A2 str 'jan'", "A3 str 'feb'", "A4 str 'mar'",
                             "A5 str 'apr'", "B2 int 2"})
        EXPECT_THAT(op, HasSubstr(std::string("!") + cell)) << cell;
    EXPECT_THAT(tv::test::libreOfficeCsv(out), HasSubstr("mar,3"));

    // The same workbook with one index that is no number.
    std::vector<tv::testing::CraftEntry> entries;
    {
        tv::formats::MappedFile original(excel);
        tv::zip::ZipReader in(original.data(), original.size());
        for (const auto& e : in.entries()) {
            std::string data = in.read(e);
            if (e.name == "xl/worksheets/sheet1.xml") {
                // The pattern is 8 characters long, the length given to replace. Asserting that it
                // is there keeps the rest of the test from running on an unchanged workbook.
                const size_t at = data.find("<v>3</v>");
                ASSERT_NE(at, std::string::npos);
                data.replace(at, 8, "<v>three</v>");
            }
            entries.push_back({e.name, data});
        }
    }
    const std::string bad = dir / "bad.xlsx";
    std::ofstream(bad, std::ios::binary) << tv::testing::craftZip(entries);
    auto book = WorkbookEditor::open(bad);
    book->setTextsInCells(true);
    EXPECT_THROW(book->save(dir / "bad-cut.xlsx"), tv::formats::FormatError);
    // The failure must also leave no file at the target, so that nobody takes a half-written
    // workbook for a result.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad-cut.xlsx"));
}

// A sheet deflated piece by piece while it is made reads back as the same
// sheet deflated whole.
TEST(EditorSheets, ASheetSavedInPiecesReadsAsTheWholeOne) {
    ScratchDir dir;
    const std::string whole = dir / "whole.xlsx", pieces = dir / "pieces.xlsx";
    // Both files are made by the same steps and differ only in the call to setPiecewiseFrom, so
    // any difference read back comes from writing in pieces.
    for (const std::string& out : {whole, pieces}) {
        auto book = openBasic();
        Worksheet& copy = book->copySheet(book->sheet("Data"));
        // The texts fill G11 to G3010. Each has its own number, so a piece lost, repeated or out
        // of order changes what is read, and the characters that need escaping may fall on the
        // edge of a piece.
        for (uint32_t r = 1; r <= 3000; ++r) copy.setText(r + 10, 7, "第" + std::to_string(r) + "行 & <x>");
        if (out == pieces) book->setPiecewiseFrom(0, 4096);  // many pieces, some short
        book->save(out);
    }
    tv::formats::MappedFile file(pieces);
    tv::zip::ZipReader zip(file.data(), file.size());
    for (const auto& e : zip.entries()) zip.read(e);  // sizes and CRCs hold
    const std::string op = tv::test::openpyxlReadback(pieces);
    EXPECT_EQ(op, tv::test::openpyxlReadback(whole));
    EXPECT_THAT(op, HasSubstr("cell Data Copy!G3010 str '第3000行 & <x>'"));
    EXPECT_EQ(tv::test::libreOfficeCsv(pieces), tv::test::libreOfficeCsv(whole));
}

TEST(EditorPageSetup, PrintTitleRowsAreReadWithAndWithoutDollarSigns) {
    // openpyxl writes the rows of a sheet's print titles without "$".
    auto book = WorkbookEditor::open(std::string(TV_TEST_DATA) + "/tools/pagebreak.xlsx");
    EXPECT_EQ(book->sheet("已有标题").printTitleRows(), std::make_pair(1u, 2u));
    // A sheet without print titles gives no value at all, which keeps it apart from one whose
    // titles are a single row, as on the line after next.
    EXPECT_EQ(book->sheet("分班").printTitleRows(), std::nullopt);
    book->sheet("分班").setPrintTitleRows(1, 1);
    EXPECT_EQ(book->sheet("分班").printTitleRows(), std::make_pair(1u, 1u));
}

TEST(EditorPageSetup, ASetOfBreaksEqualsAddingThemOneByOne) {
    // The list is out of order, has 2 twice, and names 4 and 9, which the sheet already has as
    // breaks. The result must still be in order with each number once: 2, 4, 9, 12, 30.
    const std::vector<uint32_t> added{12, 2, 9, 4, 30, 2};
    auto once = crowdedBook();
    auto oneByOne = crowdedBook();
    once->sheet("Data").addRowBreaks(added);
    for (uint32_t r : added) oneByOne->sheet("Data").addRowBreak(r);
    EXPECT_TRUE(once->saveToMemory() == oneByOne->saveToMemory());
    EXPECT_EQ(once->sheet("Data").rowBreaks(), (std::vector<uint32_t>{2, 4, 9, 12, 30}));
    // On a sheet without breaks, after clearing: a thousand in one go.
    auto book = openBasic();
    Worksheet& ws = book->sheet("Data");
    std::vector<uint32_t> many;
    // The numbers are given from 3000 down to 3, the reverse of the order in which they must come
    // out.
    for (uint32_t r = 1000; r >= 1; --r) many.push_back(r * 3);
    ws.clearRowBreaks();
    ws.addRowBreaks(many);
    const std::vector<uint32_t> got = ws.rowBreaks();
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.front(), 3u);
    EXPECT_EQ(got.back(), 3000u);
}

TEST(EditorMerges, SplittingASetOfRangesEqualsSplittingThemOneByOne) {
    // The last range, A1 alone, is not merged in this sheet. Splitting it must do nothing in
    // either way of working, and F3:G4, which is not in the list, must stay.
    const std::vector<Range> ranges{{10, 4, 12, 5}, {8, 1, 9, 2}, {1, 1, 1, 1}};
    auto once = crowdedBook();
    auto oneByOne = crowdedBook();
    once->sheet("Data").unmergeRanges(ranges);
    for (const Range& r : ranges) oneByOne->sheet("Data").unmerge(r);
    EXPECT_TRUE(sameParts(once->saveToMemory(), oneByOne->saveToMemory()));
    EXPECT_EQ(once->sheet("Data").mergedRanges(), (std::vector<Range>{{3, 6, 4, 7}}));
    once->sheet("Data").unmergeRanges({{3, 6, 4, 7}});
    EXPECT_TRUE(once->sheet("Data").mergedRanges().empty());
}

TEST(EditorRows, AMovedRangeReplacesTheDestinationWhole) {
    auto book = openBasic();
    Worksheet& ws = book->createSheet("move");
    ws.setText(1, 1, "src");  // A2 stays empty
    ws.setText(1, 3, "dst1");
    ws.setText(2, 3, "dst2");
    ws.setText(2, 4, "beside");
    ws.moveRange(Range{1, 1, 2, 1}, 0, 2);  // A1:A2 onto C1:C2
    EXPECT_EQ(ws.valueText(1, 3), "src");
    // A2 was empty, and the empty cell counts as part of the moved range: it replaces "dst2" in
    // C2. D2 lies outside the destination and keeps its text.
    EXPECT_EQ(ws.valueText(2, 3), "None");
    EXPECT_EQ(ws.valueText(1, 1), "None");
    EXPECT_EQ(ws.valueText(2, 4), "beside");
    // Overlapping: C1:D1 one column right; D1 takes C1, E1 takes the empty D1.
    ws.setText(1, 5, "old E1");
    ws.moveRange(Range{1, 3, 1, 4}, 0, 1);
    EXPECT_EQ(ws.valueText(1, 3), "None");
    EXPECT_EQ(ws.valueText(1, 4), "src");
    // The range has to be read whole before it is written. Moved cell by cell from the left, D1
    // would already hold "src" when its turn came, and E1 would get "src" instead of becoming
    // empty.
    EXPECT_EQ(ws.valueText(1, 5), "None");
}

TEST(EditorPageSetup, BreaksTitlesViewsAndMerges) {
    ScratchDir dir;
    std::string out = dir / "out.xlsx";
    {
        auto book = openBasic();
        Worksheet& ws = book->sheet("Data");
        ws.addRowBreak(3);
        ws.addRowBreak(5);
        ws.addColumnBreak(2);
        ws.setPrintTitleRows(1, 2);
        ws.setViewKind("pageBreakPreview");
        // The first argument is the active cell, the second the selected range around it. The
        // readback lists the top left cell first, then these two.
        ws.setSelection("B3", "B3:C4");
        ws.setTopLeftCell("A2");
        ws.unmerge(Range{6, 1, 7, 3});
        ws.merge(Range{10, 1, 10, 2});
        EXPECT_EQ(ws.printTitleRows(), std::make_pair(1u, 2u));
        book->save(out);
    }
    std::string op = tv::test::openpyxlReadback(out);
    for (const char* want : {"rowbreak Data 3", "rowbreak Data 5", "colbreak Data 2",
                             "print_title_rows Data $1:$2", "view Data pageBreakPreview A2 B3 B3:C4",
                             "merged Data A10:B10"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    EXPECT_THAT(op, Not(HasSubstr("merged Data A6:C7")));
    // Splitting the range A6:C7 undoes the merge only; the text in its first cell is still there
    // for LibreOffice.
    EXPECT_THAT(tv::test::libreOfficeCsv(out), HasSubstr("merged"));

    // Clearing replaces the breaks by empty lists; new ones can follow.
    auto again = WorkbookEditor::open(out);
    Worksheet& ws = again->sheet("Data");
    EXPECT_EQ(ws.rowBreaks(), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(ws.columnBreaks(), std::vector<uint32_t>{2});
    ws.clearRowBreaks();
    ws.clearColumnBreaks();
    ws.addRowBreak(4);
    // The target is the very file this workbook was opened from, so parts carried over from it
    // must still be readable while the new file is being made.
    again->save(out);
    op = tv::test::openpyxlReadback(out);
    EXPECT_THAT(op, HasSubstr("rowbreak Data 4"));
    // The last pattern names no sheet and no column, so it fails on a column break left anywhere
    // in the workbook.
    for (const char* gone : {"rowbreak Data 3", "rowbreak Data 5", "colbreak"})
        EXPECT_THAT(op, Not(HasSubstr(gone))) << gone;
}

// A small workbook of one sheet "S", A1 (and A2) pointing at the shared
// texts given (none: no shared texts part at all), for the texts added to it.
std::string workbookWithSharedTexts(const std::string& sst, const std::string& cells) {
    // An empty `sst` has to be followed in three places: no declared type, no relationship from
    // the workbook, and no part. Leaving out only some of them would give a broken package instead
    // of a workbook without shared texts.
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::vector<tv::testing::CraftEntry> parts{
        {"[Content_Types].xml",
         decl +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>" +
             (sst.empty()
                  ? ""
                  : "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>") +
             "</Types>"},
        {"_rels/.rels", decl +
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         decl + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
             "</workbook>"},
        {"xl/_rels/workbook.xml.rels",
         decl +
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             (sst.empty() ? ""
                          : "<Relationship Id=\"rId2\" Type=\"" + rel +
                                "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", decl + "<worksheet xmlns=\"" + main + "\"><sheetData>" +
                                         cells + "</sheetData></worksheet>"},
    };
    if (!sst.empty()) parts.push_back({"xl/sharedStrings.xml", decl + sst});
    return tv::testing::craftZip(parts);
}

// Texts added to a workbook's shared texts (as the merge tool adds them)
// read back as written, in our reader, openpyxl and LibreOffice, whatever
// the shared texts part looked like before: none at all, with counts and a
// rich text entry, with prefixed names and an extension list, empty. The
// entries it held stay as written and keep their places; a second save adds
// only what came since.
TEST(EditorSharedTexts, AddedTextsReadBackWhateverThePartWasBefore) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string oneOld = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    struct Case {
        const char* name;
        std::string sst, cells;
        size_t held;             // entries the part held
        std::string keptMarkup;  // still in the part after the saves
    };
    const Case cases[] = {
        {"no part", "", "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>", 0,
         "<sst xmlns=\"" + main + "\" uniqueCount=\"7\"><si>"},
        {"counts and rich text",
         "<sst xmlns=\"" + main +
             "\" count=\"3\" uniqueCount=\"2\"><si><t>旧</t></si>"
             "<si><r><rPr><b/></rPr><t>粗</t></r><r><t>体</t></r></si></sst>",
         oneOld + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>", 2,
         "<si><r><rPr><b/></rPr><t>粗</t></r><r><t>体</t></r></si>"},
        {"prefixed, with an extension list",
         "<x:sst xmlns:x=\"" + main +
             "\" uniqueCount=\"1\"><x:si><x:t>旧</x:t></x:si>"
             "<x:extLst><x:ext uri=\"{6F4C0C3A-0000-4000-8000-000000000001}\"/></x:extLst></x:sst>",
         oneOld, 1,
         "<x:extLst><x:ext uri=\"{6F4C0C3A-0000-4000-8000-000000000001}\"/></x:extLst></x:sst>"},
        {"empty", "<sst xmlns=\"" + main + "\" count=\"0\" uniqueCount=\"0\"/>",
         "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>", 0,
         "<sst xmlns=\"" + main + "\" uniqueCount=\"7\"><si>"},
    };
    // Texts that need escaping or keep their white space; "甲" twice.
    const std::vector<std::string> texts{"a & b <c> \"d\"", "  spaced ", "行一\n行二", "控制\x01字",
                                         "_x0041_",         "甲",        "甲"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string in = dir / "in.xlsx", out = dir / "out.xlsx";
        {
            std::ofstream f(in, std::ios::binary);
            f << workbookWithSharedTexts(c.sst, c.cells);
        }
        auto book = WorkbookEditor::open(in);
        // The reference to the sheet's cells is used again after the first save, by the later
        // calls of `put`, so saving must not replace the data behind it.
        SheetData& data = book->sheet("S").data();
        // Writes the text the way the merge tool does: it asks the workbook for the entry's index
        // and puts that into column B itself, without setText. If no index comes back, the
        // returned UINT64_MAX makes the comparisons below fail instead of passing for a real
        // index.
        auto put = [&](uint32_t r, const std::string& text) -> uint64_t {
            const std::optional<uint64_t> index = book->sharedStringFor(text);
            EXPECT_TRUE(index.has_value()) << text;
            CellRec& cell = data.cell(r, 2);
            cell.setType(CellType::Shared);
            cell.idx = index.value_or(0);
            return index.value_or(UINT64_MAX);
        };
        std::vector<uint64_t> indexes;
        for (size_t i = 0; i < texts.size(); ++i) indexes.push_back(put(uint32_t(i + 1), texts[i]));
        // New entries go after those the part already held, as cells in the file refer to the old
        // ones by position. With two held, the seven texts get 2, 3, 4, 5, 6, 7 and 7, so the
        // fifth is 2 + 4 = 6.
        EXPECT_EQ(indexes.front(), c.held);  // after the entries held
        EXPECT_EQ(indexes[5], indexes[6]);   // the same text, the same entry
        EXPECT_EQ(indexes[4], c.held + 4);
        book->save(dir / "first.xlsx");
        put(8, "再存");
        // This text was already written by the first save. It has to be found again and not added
        // a second time.
        put(9, "甲");
        book->save(out);

        tv::formats::MappedFile file(out);
        tv::zip::ZipReader zip(file.data(), file.size());
        std::string part;
        for (const auto& e : zip.entries())
            if (e.name == "xl/sharedStrings.xml") part = zip.read(e);
        EXPECT_THAT(part, HasSubstr(c.keptMarkup));
        // Two of the parts came with a count of all references, which would be wrong once cells
        // are added, so the attribute must be gone from the saved part.
        EXPECT_THAT(part, Not(HasSubstr(" count=")));
        // Seven new entries in all: the seven texts hold six different ones, and the second round
        // adds one more, since the other text of that round was there already.
        EXPECT_THAT(part, HasSubstr("uniqueCount=\"" + std::to_string(c.held + 7) + "\""));
        EXPECT_EQ(part.find("甲<"), part.rfind("甲<"));  // once

        auto read = tv::formats::Workbook::open(out);
        const tv::formats::Sheet& sheet = read->sheet(0);
        std::vector<std::string> want = texts;
        want.push_back("再存");
        want.push_back("甲");
        for (size_t i = 0; i < want.size(); ++i) {
            const tv::formats::CellValue v = sheet.cell(uint32_t(i), 1);
            EXPECT_EQ(v.kind, tv::formats::CellKind::Text) << i;
            // This loop covers every added text, also the control character, which XML cannot hold
            // as it is, and _x0041_, which a reader would turn into "A" if it were written
            // unescaped. The list checked with openpyxl further down leaves these two out.
            EXPECT_EQ(v.text, want[i]) << i;
        }
        if (c.held > 0) {
            EXPECT_EQ(sheet.cell(0, 0).text, "旧");
        }
        if (c.held > 1) {
            // The rich text entry has two runs, and its text is the two joined.
            EXPECT_EQ(sheet.cell(1, 0).text, "粗体");
        }

        const std::string op = tv::test::openpyxlReadback(out);
        for (const char* line :
             {"cell S!B1 str 'a & b <c> \"d\"'", "cell S!B2 str '  spaced '",
              "cell S!B3 str '行一\\n行二'", "cell S!B6 str '甲'", "cell S!B7 str '甲'",
              "cell S!B8 str '再存'", "cell S!B9 str '甲'"})
            EXPECT_THAT(op, HasSubstr(std::string(line) + "\n")) << line;
        if (c.held > 0) {
            EXPECT_THAT(op, HasSubstr("cell S!A1 str '旧'\n"));
        }
        // The first save, before the last two texts, holds what it held.
        const std::string first = tv::test::openpyxlReadback(dir / "first.xlsx");
        EXPECT_THAT(first, HasSubstr("cell S!B7 str '甲'\n"));
        EXPECT_THAT(first, Not(HasSubstr("再存")));
    }
    // LibreOffice, on the workbook that had no shared texts part.
    ScratchDir dir;
    const std::string in = dir / "in.xlsx", out = dir / "out.xlsx";
    {
        std::ofstream f(in, std::ios::binary);
        f << workbookWithSharedTexts("", "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
    }
    auto book = WorkbookEditor::open(in);
    SheetData& data = book->sheet("S").data();
    for (uint32_t r = 1; r <= 3; ++r) {
        CellRec& cell = data.cell(r, 2);
        cell.setType(CellType::Shared);
        // Takes the first three texts, those with quotes, with outer spaces and with a line break,
        // as these are the ones a CSV file could distort.
        cell.idx = *book->sharedStringFor(texts[r - 1]);
    }
    book->save(out);
    const std::string csv = tv::test::libreOfficeCsv(out);
    // In CSV a field with quotes is itself put in quotes and each quote inside is doubled. The 7
    // in front is A1, the cell the workbook held before.
    EXPECT_THAT(csv, HasSubstr("7,\"a & b <c> \"\"d\"\"\"\n"));
    EXPECT_THAT(csv, HasSubstr(",  spaced \n"));
    EXPECT_THAT(csv, HasSubstr(",\"行一\n行二\"\n"));
}

// Past the most texts it may add, the table gives none, and the texts it
// holds are still found.
TEST(EditorSharedTexts, PastTheMostAddedTheTableGivesNoNewEntry) {
    auto book = openBasic();
    // The second argument is the most texts that may be added. The fixture's own shared texts do
    // not use it up, as two new ones still fit.
    const std::optional<uint64_t> first = book->sharedStringFor("一", 2);
    const std::optional<uint64_t> second = book->sharedStringFor("二", 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, *first + 1);
    EXPECT_EQ(book->sharedStringFor("三", 2), std::nullopt);
    // The table is full at this point, but a text it already holds needs no new entry, so its
    // index is still given.
    EXPECT_EQ(book->sharedStringFor("一", 2), first);
    EXPECT_EQ(book->sharedString(*second), "二");
}

}  // namespace
