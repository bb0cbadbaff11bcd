// The markup SheetData writes for its rows: every kind of cell, texts that
// need escapes, a row longer than the buffer rows are put together in, with
// and without a namespace prefix; read back cell for cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xlsx/editor/sheet_data.h"

namespace {

using tv::formats::xlsx::CellRec;
using tv::formats::xlsx::CellType;
using tv::formats::xlsx::SheetData;

struct Case {
    const char* what;
    CellType type;
    double num;  // the number, the truth value, or the shared text's index
    std::string text;
    uint32_t style;
};

std::vector<Case> cases() {
    return {
        {"number", CellType::Number, 3.25, "", 0},
        {"whole number with a style", CellType::Number, 42, "", 7},
        {"negative fraction", CellType::Number, -0.1, "", 0},
        {"true", CellType::Bool, 1, "", 0},
        {"false", CellType::Bool, 0, "", 2},
        {"error", CellType::Error, 0, "#N/A", 0},
        {"shared text", CellType::Shared, 12, "", 0},
        {"blank with a style", CellType::Blank, 0, "", 5},
        {"plain text", CellType::Inline, 0, "张伟", 0},
        {"markup characters", CellType::Inline, 0, "a<b>&\"c\"", 3},
        {"a literal escape", CellType::Inline, 0, "_x0041_", 0},
        {"a control character", CellType::Inline, 0, std::string("a\x01") + "b\r", 0},
        {"a leading space", CellType::Inline, 0, " lead", 0},
        {"a line feed", CellType::Inline, 0, "one\ntwo", 0},
        {"a text longer than a row's buffer", CellType::Inline, 0, std::string(100000, 'x') + "&<>", 0},
    };
}

void put(SheetData& data, uint32_t row, uint32_t col, const Case& c) {
    CellRec& cell = data.cell(row, col);
    cell.setType(c.type);
    cell.style = c.style;
    if (c.type == CellType::Inline || c.type == CellType::Error)
        cell.idx = data.addString(c.text);
    else if (c.type == CellType::Shared)
        cell.idx = static_cast<uint64_t>(c.num);
    else
        cell.num = c.num;
}

void expectCell(const SheetData& back, uint32_t row, uint32_t col, const Case& c, const std::string& where) {
    SCOPED_TRACE(where + c.what);
    const CellRec* cell = back.find(row, col);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type(), c.type);
    EXPECT_EQ(cell->style, c.style);
    if (c.type == CellType::Inline || c.type == CellType::Error) {
        EXPECT_EQ(back.string(cell->idx), c.text);
    } else if (c.type == CellType::Shared) {
        EXPECT_EQ(cell->idx, static_cast<uint64_t>(c.num));
    } else if (c.type != CellType::Blank) {
        EXPECT_EQ(cell->num, c.num);
    }
}

}  // namespace

TEST(SheetDataWrite, EveryKindOfCellReadsBackAsItWas) {
    const std::vector<Case> all = cases();
    for (const std::string prefix : {"", "x:"}) {
        SheetData data;
        data.parse("", prefix);
        // Each case alone in a row, in columns past Z, then all of them in one row.
        for (size_t i = 0; i < all.size(); ++i) put(data, uint32_t(i + 1), uint32_t(3 * i + 1), all[i]);
        const uint32_t together = uint32_t(all.size() + 1);
        for (size_t i = 0; i < all.size(); ++i) put(data, together, uint32_t(i + 1), all[i]);
        std::string xml;
        data.write(xml);
        SheetData back;
        back.parse(xml, prefix);
        ASSERT_EQ(back.rows().size(), all.size() + 1);
        for (size_t i = 0; i < all.size(); ++i) {
            expectCell(back, uint32_t(i + 1), uint32_t(3 * i + 1), all[i], "alone, prefix '" + prefix + "': ");
            expectCell(back, together, uint32_t(i + 1), all[i], "together, prefix '" + prefix + "': ");
        }
    }
}

TEST(SheetDataWrite, ARowIsWrittenAsExcelWritesIt) {
    struct Expect {
        std::string prefix;
        std::string xml;
    };
    const std::vector<Expect> expects = {
        {"", "<row r=\"30\"><c r=\"AB30\" s=\"7\"><v>42</v></c><c r=\"AC30\" t=\"inlineStr\"><is>"
             "<t xml:space=\"preserve\"> a&amp;b_x005F_x0041_</t></is></c><c r=\"AD30\" t=\"s\"><v>9</v></c>"
             "<c r=\"AE30\" t=\"b\"><v>1</v></c><c r=\"AF30\" s=\"2\"/></row>"},
        {"x:", "<x:row r=\"30\"><x:c r=\"AB30\" s=\"7\"><x:v>42</x:v></x:c><x:c r=\"AC30\" t=\"inlineStr\"><x:is>"
               "<x:t xml:space=\"preserve\"> a&amp;b_x005F_x0041_</x:t></x:is></x:c><x:c r=\"AD30\" t=\"s\"><x:v>9</x:v></x:c>"
               "<x:c r=\"AE30\" t=\"b\"><x:v>1</x:v></x:c><x:c r=\"AF30\" s=\"2\"/></x:row>"},
    };
    for (const Expect& e : expects) {
        SheetData data;
        data.parse("", e.prefix);
        put(data, 30, 28, {"", CellType::Number, 42, "", 7});
        put(data, 30, 29, {"", CellType::Inline, 0, " a&b_x0041_", 0});
        put(data, 30, 30, {"", CellType::Shared, 9, "", 0});
        put(data, 30, 31, {"", CellType::Bool, 1, "", 0});
        put(data, 30, 32, {"", CellType::Blank, 0, "", 2});
        std::string xml;
        data.write(xml);
        EXPECT_EQ(xml, e.xml) << "prefix '" << e.prefix << "'";
    }
}

// With implicit references, a cell right after the one before it in its row
// is written without its reference (the first of each row keeps one, as does
// a cell after a gap), and the markup reads back cell for cell.
TEST(SheetDataWrite, ImplicitReferencesLeaveOutOnlyTheNextColumnsOwn) {
    const std::vector<Case> all = cases();
    for (const std::string prefix : {"", "x:"}) {
        SCOPED_TRACE("prefix '" + prefix + "'");
        SheetData data;
        data.parse("", prefix);
        data.setImplicitCellRefs(true);
        // Row 1: every case side by side from column Y (past Z midway);
        // row 2: a gap before the third cell; row 3: a single cell.
        for (size_t i = 0; i < all.size(); ++i) put(data, 1, uint32_t(25 + i), all[i]);
        put(data, 2, 1, all[0]);
        put(data, 2, 2, all[1]);
        put(data, 2, 5, all[6]);
        put(data, 3, 7, all[3]);
        std::string xml;
        data.write(xml);
        const std::string px = prefix;
        EXPECT_NE(xml.find("<" + px + "row r=\"1\"><" + px + "c r=\"Y1\"><" + px + "v>3.25<"), std::string::npos)
            << "the first cell of a row keeps its reference";
        EXPECT_NE(xml.find("<" + px + "row r=\"2\"><" + px + "c r=\"A2\"><" + px + "v>3.25</" + px +
                               "v></" + px + "c><" + px + "c s=\"7\"><" + px + "v>42</" + px + "v></" + px +
                               "c><" + px + "c r=\"E2\" t=\"s\">"),
                  std::string::npos)
            << xml.substr(xml.find("row r=\"2\""), 200);
        EXPECT_NE(xml.find("<" + px + "c r=\"G3\" t=\"b\">"), std::string::npos);
        // Only the first cell of row 1 names itself.
        const size_t from = xml.find("row r=\"1\""), to = xml.find("row r=\"2\"");
        const std::string row1 = xml.substr(from, to - from);
        const size_t named = row1.find(" r=\"Y1\"");
        EXPECT_NE(named, std::string::npos);
        EXPECT_EQ(row1.find(" r=\"", named + 1), std::string::npos);

        SheetData back;
        back.parse(xml, prefix);
        ASSERT_EQ(back.rows().size(), 3u);
        for (size_t i = 0; i < all.size(); ++i) expectCell(back, 1, uint32_t(25 + i), all[i], "row 1: ");
        expectCell(back, 2, 1, all[0], "row 2: ");
        expectCell(back, 2, 2, all[1], "row 2: ");
        expectCell(back, 2, 5, all[6], "row 2: ");
        expectCell(back, 3, 7, all[3], "row 3: ");
        EXPECT_EQ(back.find(2, 3), nullptr);
    }
}
