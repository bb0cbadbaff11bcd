// Formula text read from another cell: which parts move and which stay.
#include <gtest/gtest.h>

#include <string>

#include "formats/xlsx/editor/formula_refs.h"

using namespace tv::formats::xlsx;

namespace {

TEST(FormulaRefs, TranslatesEachKindOfReference) {
    struct Case {
        const char* formula;
        int rowDelta, colDelta;
        const char* expected;
    } cases[] = {
        // Cells: relative parts move, $ parts stay.
        {"A1*2", 1, 0, "A2*2"},
        {"A1*2", 0, 1, "B1*2"},
        {"$A1+A$1+$A$1", 2, 3, "$A3+D$1+$A$1"},
        {"B2-C3", -1, -1, "A1-B2"},
        {"Z9+AZ1", 0, 1, "AA9+BA1"},
        {"ZZ1+XFC7", 0, 1, "AAA1+XFD7"},
        {"A1", 0, 0, "A1"},
        {"SUM(a1:B$2)*$c3", 0, 0, "SUM(a1:B$2)*$c3"},
        // Ranges, whole columns and whole rows.
        {"SUM(A1:B2)", 1, 1, "SUM(B2:C3)"},
        {"SUM(A$1:$B2)", 3, 3, "SUM(D$1:$B5)"},
        {"A1:B2:C3", 1, 1, "B2:C3:D4"},
        {"SUM(A:C)", 5, 2, "SUM(C:E)"},
        {"SUM($A:C)+COUNT($A:$C)", 5, 1, "SUM($A:D)+COUNT($A:$C)"},
        {"SUM(1:3)", 2, 5, "SUM(3:5)"},
        {"SUM($1:3)+SUM($1:$3)", 1, 0, "SUM($1:4)+SUM($1:$3)"},
        {"10:10", -9, 0, "1:1"},
        // Sheet prefixes are kept; what follows them moves.
        {"Sheet1!A1+Sheet1!$B$2", 1, 1, "Sheet1!B2+Sheet1!$B$2"},
        {"SUM('My Sheet'!A1:B2)", 1, 1, "SUM('My Sheet'!B2:C3)"},
        {"'A1'!B2+'it''s'!C3", 1, 1, "'A1'!C3+'it''s'!D4"},
        {"[1]Sheet1!A1+'[Book.xlsx]Q 1'!C1", 1, 0, "[1]Sheet1!A2+'[Book.xlsx]Q 1'!C2"},
        {"SUM(Jan:Mar!B2)+SUM('Q1:Q4'!B2)", 1, 0, "SUM(Jan:Mar!B3)+SUM('Q1:Q4'!B3)"},
        {"SUM(Data!A1:Data!B2)", 1, 0, "SUM(Data!A2:Data!B3)"},
        {"A1!B2+[1]C3!D4", 1, 1, "A1!C3+[1]C3!E5"},
        {"SUM(Data!A:A)+SUM(Data!1:1)", 1, 1, "SUM(Data!B:B)+SUM(Data!2:2)"},
        // String literals, with "" standing for a quote.
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"IF(B2=\"say \"\"C3\"\"\",\"\",D4)", 1, 0, "IF(B3=\"say \"\"C3\"\"\",\"\",D5)"},
        {"INDIRECT(\"A1\")", 3, 3, "INDIRECT(\"A1\")"},
        // Function names that look like cells.
        {"LOG10(A1)", 1, 0, "LOG10(A2)"},
        {"ATAN2(A1,B1)+log10(C1)", 0, 1, "ATAN2(B1,C1)+log10(D1)"},
        {"_xlfn.CONCAT(A1,\"x\")", 1, 0, "_xlfn.CONCAT(A2,\"x\")"},
        // Defined names, R1C1-looking names and names past the last column or row.
        {"B2B+B2", 1, 0, "B2B+B3"},
        {"Tax_Rate*A1+my.rate+\\name", 1, 0, "Tax_Rate*A2+my.rate+\\name"},
        {"R1C1+R[1]C[1]+A1", 1, 0, "R1C1+R[1]C[1]+A2"},
        {"XFE1+ABC1+A2000000+A01", 1, 0, "XFE1+ABC2+A2000000+A01"},
        {"SUM(XFE1:XFF2)", 1, 0, "SUM(XFE1:XFF2)"},
        {"[1]!Rate*A1", 1, 0, "[1]!Rate*A2"},
        {"\xC3\x84" "A1+A1", 1, 0, "\xC3\x84" "A1+A2"},
        // Numbers, errors, booleans, array constants.
        {"1E5+A1*1.5", 1, 0, "1E5+A2*1.5"},
        {"1E+5+E5-2e-3", 1, 0, "1E+5+E6-2e-3"},
        {"#REF!+#DIV/0!+#N/A+A1", 1, 0, "#REF!+#DIV/0!+#N/A+A2"},
        {"Sheet1!#REF!+A1", 1, 0, "Sheet1!#REF!+A2"},
        {"IF(TRUE,A1,FALSE)", 1, 0, "IF(TRUE,A2,FALSE)"},
        {"SUM({1,2;3,4})+A1", 1, 0, "SUM({1,2;3,4})+A2"},
        // Table references stay whole.
        {"Table1[Col]+A1", 1, 0, "Table1[Col]+A2"},
        {"SUM(Table1[[#This Row],[A1]:[B1]])", 1, 1, "SUM(Table1[[#This Row],[A1]:[B1]])"},
        {"[@Qty]*B2", 1, 0, "[@Qty]*B3"},
        {"Table1[x']-A1]+B2", 1, 0, "Table1[x']-A1]+B3"},
        // Operators around references.
        {"-A1%+@B1&C1#", 1, 0, "-A2%+@B2&C2#"},
        {"SUM(A1 B2,(C3))", 1, 0, "SUM(A2 B3,(C4))"},
        {"A1:Name+Name:B2", 1, 0, "A2:Name+Name:B3"},
        // Lower case: a part that moves is written in upper case, the rest stays.
        {"a1+$b2", 1, 1, "B2+$b3"},
        {"a1:c3", 1, 0, "a2:c4"},
        {"a:c", 0, 1, "B:D"},
        // Off the sheet: the whole reference becomes #REF!, its sheet prefix kept.
        {"A1+B2", -1, 0, "#REF!+B1"},
        {"A1+B2", 0, -1, "#REF!+A2"},
        {"$A1+A$1", -1, -1, "#REF!+#REF!"},
        {"SUM(A1:B2)", -1, 0, "SUM(#REF!)"},
        {"SUM(Data!A1:B2)*2", -1, 0, "SUM(Data!#REF!)*2"},
        {"XFD1+A1", 0, 1, "#REF!+B1"},
        {"A1048576+A1", 1, 0, "#REF!+A2"},
        {"SUM(A:XFD)", 0, 1, "SUM(#REF!)"},
        {"SUM(1:1048576)", 1, 0, "SUM(#REF!)"},
        {"SUM(A:C)+SUM(1:3)", -1, -1, "SUM(#REF!)+SUM(#REF!)"},
        {"A1", 2000000000, 0, "#REF!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translateFormula(c.formula, c.rowDelta, c.colDelta), c.expected)
            << c.formula << " moved by " << c.rowDelta << " rows, " << c.colDelta << " columns";
    }
}

// "insert-rows:AT:N", "delete-rows:AT:N", "insert-cols:AT:N", "delete-cols:AT:N",
// "move:FIRSTROW:FIRSTCOL:LASTROW:LASTCOL:ROWS:COLS".
CellEdit editOf(const std::string& text) {
    std::vector<long long> n;
    std::string kind = text.substr(0, text.find(':'));
    for (size_t p = text.find(':'); p != std::string::npos; p = text.find(':', p + 1))
        n.push_back(std::stoll(text.substr(p + 1)));
    if (kind == "move")
        return CellEdit::ofMove(Range{uint32_t(n[0]), uint32_t(n[1]), uint32_t(n[2]), uint32_t(n[3])},
                                n[4], n[5]);
    bool rows = kind.ends_with("rows");
    int64_t count = kind.starts_with("insert") ? n[1] : -n[1];
    return CellEdit::ofShift(Shift{rows, uint32_t(n[0]), count});
}

std::string follow(const std::string& formula, const std::string& sheet, bool home,
                   const std::string& edit) {
    std::string out;
    return adjustFormula(formula, RefScope{sheet, home}, editOf(edit), out) ? out : formula;
}

TEST(FormulaRefs, FollowInsertedAndDeletedRowsAndColumns) {
    // The formula stands on the sheet "Data" (home) or on another sheet; the
    // edit is made on "Data". Where LibreOffice writes the same result
    // differently, the case says so.
    struct Case {
        const char* formula;
        bool home;
        const char* edit;
        const char* expected;
    } cases[] = {
        // Cells and ranges below the inserted rows move; a range spanning them grows.
        {"A5+$A$5+A$5+$A5", true, "insert-rows:5:2", "A7+$A$7+A$7+$A7"},
        {"A4*2", true, "insert-rows:5:2", "A4*2"},
        {"SUM(A3:A8)", true, "insert-rows:5:2", "SUM(A3:A10)"},
        {"SUM(A5:A8)", true, "insert-rows:5:2", "SUM(A7:A10)"},
        {"SUM(A4:A5)", true, "insert-rows:5:2", "SUM(A4:A7)"},
        {"SUM(A2:A4)", true, "insert-rows:5:2", "SUM(A2:A4)"},
        {"SUM(A6:A3)", true, "insert-rows:5:2", "SUM(A8:A3)"},  // LibreOffice turns it round
        {"SUM(A:A)+SUM($B:$C)", true, "insert-rows:5:2", "SUM(A:A)+SUM($B:$C)"},
        {"SUM(4:6)+SUM($5:$5)", true, "insert-rows:5:2", "SUM(4:8)+SUM($7:$7)"},
        {"SUM(A3:B8 A5:E5)", true, "insert-rows:5:2", "SUM(A3:B10 A7:E7)"},
        {"SUM((A3:A4,A7:A8))", true, "insert-rows:5:2", "SUM((A3:A4,A9:A10))"},
        {"a5+sum(a3:b8)", true, "insert-rows:5:2", "a7+sum(a3:b10)"},
        {"a5+sum(b1:c3)", true, "insert-cols:2:1", "a5+sum(C1:D3)"},
        {"LOG10(A5)+_xlfn.XLOOKUP(A5,B1:B9,C1:C9)", true, "insert-rows:5:2",
         "LOG10(A7)+_xlfn.XLOOKUP(A7,B1:B11,C1:C11)"},
        // Texts, names, tables and constants stay.
        {"\"A5\"&A5&\"say \"\"B6\"\"\"", true, "insert-rows:5:2", "\"A5\"&A7&\"say \"\"B6\"\"\""},
        {"INDIRECT(\"Data!A5\")+Rate+Table1[Qty]+Table1[[#This Row],[A5]]", true, "insert-rows:5:2",
         "INDIRECT(\"Data!A5\")+Rate+Table1[Qty]+Table1[[#This Row],[A5]]"},
        {"SUM({1,2;3,4})+IF(TRUE,A5,#N/A)", true, "insert-rows:5:2", "SUM({1,2;3,4})+IF(TRUE,A7,#N/A)"},
        // Sheet names: the edited sheet's, quoted or in another case; others stay.
        {"Data!A5+data!A5+'Data'!A5", false, "insert-rows:5:2", "Data!A7+data!A7+'Data'!A7"},
        {"SUM(Data!A5:Data!A8)", false, "insert-rows:5:2", "SUM(Data!A7:Data!A10)"},  // LO: Data!A7:A10
        {"A5+Other!A5+'My Sheet'!A5", false, "insert-rows:5:2", "A5+Other!A5+'My Sheet'!A5"},
        {"A5+Other!A5", true, "insert-rows:5:2", "A7+Other!A5"},
        // Other workbooks and several sheets at once stay.
        {"[1]Data!A5+'[Book.xlsx]Data'!A5", false, "insert-rows:5:2", "[1]Data!A5+'[Book.xlsx]Data'!A5"},
        {"SUM(Data:Other!A5)+SUM('Data:Other'!A5)", false, "insert-rows:5:2",
         "SUM(Data:Other!A5)+SUM('Data:Other'!A5)"},
        {"SUM(Data:'My Sheet'!A5:A5)+SUM('My Sheet':Data!A5)", false, "insert-rows:5:2",
         "SUM(Data:'My Sheet'!A5:A5)+SUM('My Sheet':Data!A5)"},
        // Deleted cells become #REF! (Excel would keep the sheet name before
        // it; LibreOffice cannot read that); ranges shrink.
        {"A5+A6+A7", true, "delete-rows:5:2", "#REF!+#REF!+A5"},
        {"Data!A5*2", false, "delete-rows:5:2", "#REF!*2"},
        {"SUM(A3:A8)+SUM(A4:A5)+SUM(A5:A9)", true, "delete-rows:5:2", "SUM(A3:A6)+SUM(A4:A4)+SUM(A5:A7)"},
        {"SUM(A5:A6)+SUM('Data'!A5:B6)", true, "delete-rows:5:2", "SUM(#REF!)+SUM(#REF!)"},
        {"SUM(4:6)+SUM(5:6)+SUM(A:A)", true, "delete-rows:5:2", "SUM(4:4)+SUM(#REF!)+SUM(A:A)"},
        {"A5:A6 A6:A7", true, "delete-rows:5:2", "#REF! A5:A5"},
        // Columns.
        {"B5+SUM(A:C)+SUM(1:3)+$B$2", true, "insert-cols:2:1", "C5+SUM(A:D)+SUM(1:3)+$C$2"},
        {"B5+SUM(A1:C1)+SUM(B:B)+SUM(C:D)", true, "delete-cols:2:1", "#REF!+SUM(A1:B1)+SUM(#REF!)+SUM(B:C)"},
        {"XFD1+A1", true, "insert-cols:1:1", "#REF!+B1"},
        // Cells pushed off the sheet go; a range reaching its end is cut there.
        {"A1048576+SUM(A1048000:A1048576)", true, "insert-rows:1:1", "#REF!+SUM(A1048001:A1048576)"},
        // A moved block takes its references along; the cells it lands on are gone.
        {"B2+$C$3+SUM(B2:C3)+SUM(B3:C3)", true, "move:2:2:3:3:10:3", "E12+$F$13+SUM(E12:F13)+SUM(E13:F13)"},
        {"SUM(B2:C4)+SUM(B1:B3)+D2", true, "move:2:2:3:3:10:3", "SUM(B2:C4)+SUM(B1:B3)+D2"},
        {"E12+SUM(E12:F13)+SUM(E11:F13)", true, "move:2:2:3:3:10:3", "#REF!+SUM(#REF!)+SUM(E11:F13)"},
        {"Data!B2", false, "move:2:2:3:3:10:3", "Data!E12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(follow(c.formula, "Data", c.home, c.edit), c.expected)
            << c.formula << " (" << (c.home ? "on Data" : "on another sheet") << ") after " << c.edit;
    }
}

TEST(FormulaRefs, SheetNamesAsFormulasWriteThem) {
    struct Case {
        const char* formula;
        const char* sheet;
        const char* expected;
    } cases[] = {
        {"'My Sheet'!A5+My!A5", "My Sheet", "'My Sheet'!A7+My!A5"},
        {"'it''s'!A5+'its'!A5", "it's", "'it''s'!A7+'its'!A5"},
        {"数据!A5+'数据'!B5", "数据", "数据!A7+'数据'!B7"},
        {"'A1'!A5+A1!A5", "A1", "'A1'!A7+A1!A7"},
        {"Sheet1!A5+Sheet10!A5", "Sheet1", "Sheet1!A7+Sheet10!A5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(follow(c.formula, c.sheet, false, "insert-rows:5:2"), c.expected) << c.formula;
}

TEST(FormulaRefs, WhetherAFormulaReadsBeyondItsSheet) {
    struct Case {
        const char* formula;
        bool beyond;
    } cases[] = {
        {"A1+B2*2", false},          {"SUM(A1:A3)/COUNT(1:1)", false},
        {"IF(TRUE,\"x!y\",FALSE)", false}, {"1E5+.5+LOG10(A1)", false},
        {"Data!A1", true},           {"'My Sheet'!A1", true},
        {"Rate*A1", true},           {"INDIRECT(A1)", true},
        {"Table1[Qty]", true},       {"[1]!Rate", true},
        {"Sheet1!#REF!", true},      {"SUM(Jan:Mar!A1)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(readsBeyondOwnSheet(c.formula), c.beyond) << c.formula;
}

}  // namespace
