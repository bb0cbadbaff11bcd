// Formula text read from another cell: which parts move and which stay.
#include <gtest/gtest.h>

#include "formats/xlsx/editor/formula_refs.h"

using tv::formats::xlsx::translateFormula;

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

}  // namespace
