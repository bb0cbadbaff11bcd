// A copied sheet that only gains cells right of its own keeps its rows as
// written and saves them as they are; anything else reads them first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor_support.h"
#include "formats/xlsx/editor/raw_rows.h"
#include "formats/xlsx/editor/workbook_editor.h"

using namespace tv::formats::xlsx;
using tv::test::ScratchDir;
using testing::HasSubstr;

namespace {

// The 11 is the length of "<sheetData>", so the scanned range runs from just after the opening tag
// to just before the closing one. The string holding the markup ends with this call, and the tests
// read the result afterwards, so the result cannot depend on it.
std::unique_ptr<RawRows> scanContent(const std::string& content, const std::string& prefix = "") {
    std::string xml = "<sheetData>" + content + "</sheetData>";
    return RawRows::scan(xml, 11, 11 + content.size(), prefix);
}

TEST(KeptRows, OnlyPlainNumberedRowsOfOrderedCellsAreKept) {
    struct Case {
        const char* name;
        std::string content, prefix;
        bool kept;
        // Bounds of the cells, counted from 1. Rejected cases leave them at zero and never compare
        // them, while the empty content is kept and has to report zero for all four.
        uint32_t minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
    };
    const Case cases[] = {
        {"rows of cells", R"(<row r="2" spans="2:3"><c r="B2" t="s"><v>0</v></c><c r="C2"><v>1.5</v></c></row>)"
                          "\n" R"(<row r="5"><c r="A5" t="inlineStr"><is><t>a&gt;b</t></is></c></row>)",
         "", true, 2, 5, 1, 3},
        {"empty and self-closing", R"(<row r="1" ht="20" customHeight="1"/><row r="3"><c r="D3" s="1"/></row>)",
         "", true, 3, 3, 4, 4},
        {"a quoted > in a row's attribute", R"(<row r='4' x14ac:dyDescent="a>b"><c r="A4"><v>1</v></c></row>)",
         "", true, 4, 4, 1, 1},
        {"prefixed names", R"(<x:row r="1"><x:c r="XFD1"><x:v>1</x:v></x:c></x:row>)", "x:", true, 1, 1, 16384, 16384},
        {"formulas", R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="0">B1*2</f><v>2</v></c></row>)"
                     R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>4</v></c></row>)",
         "", true, 1, 2, 1, 1},
        {"nothing at all", "", "", true},
        {"a comment", R"(<row r="1"><!-- x --><c r="A1"><v>1</v></c></row>)", "", false},
        {"an instruction", R"(<?pi x?><row r="1"/>)", "", false},
        {"a row without r", R"(<row><c r="A1"><v>1</v></c></row>)", "", false},
        {"a cell without r", R"(<row r="1"><c><v>1</v></c></row>)", "", false},
        {"cells out of order", R"(<row r="1"><c r="B1"><v>1</v></c><c r="A1"><v>2</v></c></row>)", "", false},
        {"a cell twice", R"(<row r="1"><c r="A1"><v>1</v></c><c r="A1"><v>2</v></c></row>)", "", false},
        {"a cell of another row", R"(<row r="1"><c r="A2"><v>1</v></c></row>)", "", false},
        {"rows out of order", R"(<row r="2"/><row r="1"/>)", "", false},
        {"a row left open", R"(<row r="1"><c r="A1"><v>1</v></c>)", "", false},
        {"a row past the grid", R"(<row r="1048577"/>)", "", false},
        {"other names", R"(<row r="1"><c r="A1"><v>1</v></c></row>)", "x:", false},
        {"something else between rows", R"(<row r="1"/><extLst/>)", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = scanContent(c.content, c.prefix);
        // A null result is how the scan refuses content. The assertion also ends the test on a
        // wrong verdict, so a null pointer is never read below.
        ASSERT_EQ(raw != nullptr, c.kept);
        if (!raw) continue;
        EXPECT_EQ(raw->content(), c.content);
        // The bounds come from cells, not from row elements: with an empty row 1 and D3 as the
        // only cell, the smallest row is 3 and both column bounds are 4. In the first case B2, C2
        // and A5 give rows 2 to 5 and columns 1 to 3.
        EXPECT_EQ(raw->minRow(), c.minRow);
        EXPECT_EQ(raw->maxRow(), c.maxRow);
        EXPECT_EQ(raw->minCol(), c.minCol);
        EXPECT_EQ(raw->maxCol(), c.maxCol);
    }
}

TEST(KeptRows, AddedCellsGoAfterTheirRowsOwnAndNewRowsBetween) {
    const std::string content =
        R"(<row r="2" spans="1:2" ht="20"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c></row>)"
        R"(<row r="4" spans="1:1"/>)"
        R"(<row r="6"><c r="A6"><v>3</v></c></row>)"
        R"(<row r="8" spans="1:1"><c r="A8"><v>4</v></c></row>)";
    auto raw = scanContent(content);
    ASSERT_TRUE(raw);
    // Rows 1 and 7 are new, 2 and 4 gain cells, 6 and 8 stay as written.
    SheetData added;
    added.parse({}, "");
    for (uint32_t r : {1u, 2u, 4u, 7u}) {
        CellRec& c = added.cell(r, 3);
        c.setType(CellType::Inline);
        // The cell holds only the index that addString returns. The trailing ampersand shows that
        // added text is escaped on writing, as r1&amp; in the expected markup.
        c.idx = added.addString("r" + std::to_string(r) + "&");
    }
    // A second cell for row 4, with D4 left out between C4 and E4. Both calls with the same
    // position reach the same record.
    added.cell(4, 5).num = 7.5;
    added.cell(4, 5).setType(CellType::Number);
    std::string whole;
    // The range counts kept rows by index, end excluded, not by row number: here 0 to 4 stands for
    // rows 2, 4, 6 and 8.
    raw->write(whole, 0, raw->rows().size(), added);
    // Rows 2 and 4 lose their spans attribute, because 1:2 and 1:1 would no longer cover the cells
    // added in C and E. Row 8 gains nothing and keeps its own. Row 4 was self-closing and has to
    // be opened to take its cells.
    EXPECT_EQ(whole,
              R"(<row r="1"><c r="C1" t="inlineStr"><is><t>r1&amp;</t></is></c></row>)"
              R"(<row r="2" ht="20"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c>)"
              R"(<c r="C2" t="inlineStr"><is><t>r2&amp;</t></is></c></row>)"
              R"(<row r="4"><c r="C4" t="inlineStr"><is><t>r4&amp;</t></is></c><c r="E4"><v>7.5</v></c></row>)"
              R"(<row r="6"><c r="A6"><v>3</v></c></row>)"
              R"(<row r="7"><c r="C7" t="inlineStr"><is><t>r7&amp;</t></is></c></row>)"
              R"(<row r="8" spans="1:1"><c r="A8"><v>4</v></c></row>)");
    // Written in pieces cut anywhere, the same markup.
    for (size_t cut = 0; cut <= raw->rows().size(); ++cut) {
        // Equal cuts give empty ranges, which must add nothing here. With both cuts at 0 the first
        // two calls cover no kept row, and new row 1 must still come out once, from the third
        // call.
        for (size_t cut2 = cut; cut2 <= raw->rows().size(); ++cut2) {
            std::string pieces;
            raw->write(pieces, 0, cut, added);
            raw->write(pieces, cut, cut2, added);
            raw->write(pieces, cut2, raw->rows().size(), added);
            EXPECT_EQ(pieces, whole) << "cut at " << cut << " and " << cut2;
        }
    }
    // A sheet without rows of its own: the added ones alone.
    auto none = scanContent("");
    ASSERT_TRUE(none);
    std::string alone;
    // With no kept rows the range 0 to 0 is the whole sheet, so this empty range does write the
    // added rows, unlike the empty pieces above.
    none->write(alone, 0, 0, added);
    std::string expected;
    added.write(expected);
    EXPECT_EQ(alone, expected);
}

// The same cells written on a copy that keeps its rows and on one whose rows
// were read first: what outside readers see must not differ.
TEST(KeptRows, ACopyGainingCellsSavesAsTheCopyReadInFull) {
    struct Case {
        const char* workbook;
        const char* sheet;
    };
    for (const Case& c : {Case{"openpyxl_basic.xlsx", "Data"}, Case{"lo_fidelity.xlsx", "Data"}}) {
        SCOPED_TRACE(c.workbook);
        ScratchDir dir;
        // Kept rows saved whole, the same saved in pieces, rows read first.
        std::string saved[3];
        for (int way : {0, 1, 2}) {
            const bool full = way == 2;
            auto book = WorkbookEditor::open(tv::test::editorData(c.workbook));
            Worksheet& copy = book->copySheet(book->sheet(c.sheet));
            // Called only for its effect: asking for the data reads the rows, and the copy stops
            // keeping them as written.
            if (full) copy.data();
            EXPECT_EQ(copy.keepsRowsAsWritten(), !full);
            // The width is asked for only once the rows are read, since calling data() on a
            // keeping copy would itself read them and spoil ways 0 and 1.
            const uint32_t right = copy.keepsRowsAsWritten() ? 0 : copy.data().maxCol();
            // The argument is the last column the caller leaves alone. Cells go into column 10, so
            // 9 is the highest limit that still allows them, and the copy keeps its rows only if
            // its own cells end by then.
            SheetData& cells = copy.cellsRightOf(full ? right : 9);
            for (uint32_t r = 1; r <= 12; r += 2) {
                CellRec& cell = cells.cell(r, 10);
                cell.setType(CellType::Inline);
                cell.idx = cells.addString("添加" + std::to_string(r));
            }
            copy.setComment(1, 10, "说明", "作者");
            copy.setColumnWidth(10, 14);
            // Neither the comment nor the column width may cause the rows to be read, so the state
            // is checked again after both.
            EXPECT_EQ(copy.keepsRowsAsWritten(), !full);
            if (way == 1) book->setPiecewiseFrom(0, 64);
            saved[way] = dir / (std::to_string(way) + ".xlsx");
            book->save(saved[way]);
        }
        // Way 0 is the reference for the other two. Comparing what readers see, not bytes, leaves
        // room for markup that differs between kept and rewritten rows.
        const std::string kept = tv::test::openpyxlReadback(saved[0]);
        EXPECT_EQ(kept, tv::test::openpyxlReadback(saved[1]));
        EXPECT_EQ(kept, tv::test::openpyxlReadback(saved[2]));
        EXPECT_THAT(kept, HasSubstr("cell Data Copy!J11 str '添加11'"));
        EXPECT_EQ(tv::test::libreOfficeCsv(saved[0]), tv::test::libreOfficeCsv(saved[2]));
    }
}

// Whatever else touches the cells reads the kept rows, with the cells added
// so far, and then goes on as on any sheet.
TEST(KeptRows, OtherEditsReadTheKeptRowsWithTheAddedCells) {
    auto book = WorkbookEditor::open(tv::test::editorData("openpyxl_basic.xlsx"));
    Worksheet& copy = book->copySheet(book->sheet("Data"));
    ASSERT_TRUE(copy.keepsRowsAsWritten());
    // Taken from the source sheet, so the copy is not touched before its rows are meant to be
    // read. It is held by value and serves the second workbook below too, which opens the same
    // fixture.
    const Value nameBefore = book->sheet("Data").value(1, 1);
    SheetData& cells = copy.cellsRightOf(20);
    CellRec& added = cells.cell(2, 21);
    added.setType(CellType::Inline);
    added.idx = cells.addString("新");
    // A column inside the kept cells: they are read first.
    copy.cellsRightOf(1);
    // The added cell must survive the switch: the value at row 2, column 21 is looked up through
    // the sheet, next to the name from the kept rows.
    EXPECT_FALSE(copy.keepsRowsAsWritten());
    EXPECT_EQ(copy.value(1, 1).text, nameBefore.text);
    EXPECT_EQ(copy.value(2, 21).text, "新");

    // A fresh workbook is needed because the first copy has already given up its kept rows.
    auto again = WorkbookEditor::open(tv::test::editorData("openpyxl_basic.xlsx"));
    Worksheet& other = again->copySheet(again->sheet("Data"));
    other.cellsRightOf(20).cell(3, 22).setType(CellType::Number);
    // Inserting at row 1 moves kept and added cells alike: the name goes from row 1 to row 2, and
    // the number cell added in row 3 to row 4.
    other.insertRows(1);
    EXPECT_FALSE(other.keepsRowsAsWritten());
    EXPECT_EQ(other.value(2, 1).text, nameBefore.text);
    EXPECT_EQ(other.value(4, 22).kind, Value::Kind::Number);
}

}  // namespace
