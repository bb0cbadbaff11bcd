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

// The markup of cells kept as written lives in the sheet's text store: a
// text put in place of another takes its room when it is no longer, goes to
// the end of the arena when it is, and texts too long for the arena are kept
// apart; none of it may change another cell's text, also once the store is
// copied anew.
TEST(SheetDataTexts, ReplacedMarkupReadsBackAndLeavesOtherTextsAlone) {
    const std::string longText = "<f>" + std::string(SheetData::kMaxArenaText, 'A') + "1</f>";
    struct Replace {
        const char* what;
        std::string before, after;
    };
    const std::vector<Replace> replaces = {
        {"shorter", "<f>A10*3</f><v>30</v>", "<f>A11*3</f>"},
        {"longer", "<f>A9</f>", "<f>A10</f><v>1</v>"},
        {"emptied", "<f>A1</f>", ""},
        {"filled", "", "<f>B2</f>"},
        {"long to long", longText, longText + "<v>2</v>"},
        {"short to long", "<f>C3</f>", longText},
        {"long to short", longText, "<f>C4</f>"},
    };
    SheetData data;
    data.parse("", "");
    // Plain texts around the kept cells, which must stay as they are.
    for (uint32_t r = 1; r <= replaces.size(); ++r) {
        put(data, r, 1, {"", CellType::Inline, 0, "前" + std::to_string(r), 0});
        CellRec& c = data.cell(r, 2);
        c.setType(CellType::Complex);
        c.idx = data.addComplex(r % 2 ? " t=\"str\"" : "", replaces[r - 1].before);
        put(data, r, 3, {"", CellType::Inline, 0, "后" + std::to_string(r), 0});
    }
    auto check = [&](const std::string& when) {
        for (uint32_t r = 1; r <= replaces.size(); ++r) {
            SCOPED_TRACE(when + replaces[r - 1].what);
            const CellRec* c = data.find(r, 2);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(data.complexInner(c->idx), replaces[r - 1].after);
            EXPECT_EQ(data.complexAttrs(c->idx), r % 2 ? "" : " t=\"n\"");
            EXPECT_EQ(data.string(data.find(r, 1)->idx), "前" + std::to_string(r));
            EXPECT_EQ(data.string(data.find(r, 3)->idx), "后" + std::to_string(r));
        }
    };
    for (uint32_t r = 1; r <= replaces.size(); ++r) {
        const uint64_t idx = data.find(r, 2)->idx;
        data.setComplexInner(idx, replaces[r - 1].after);
        data.setComplexAttrs(idx, r % 2 ? "" : " t=\"n\"");
    }
    check("replaced: ");
    // Longer and longer markup for one more cell leaves most of the arena
    // unused: the store is copied anew, and every text goes along.
    CellRec& grown = data.cell(1, 4);
    grown.setType(CellType::Complex);
    grown.idx = data.addComplex("", "<f>D1</f>");
    const uint64_t grownIdx = grown.idx;
    std::string markup;
    for (int k = 0; k < 100; ++k) {
        markup = "<f>" + std::string(size_t(64000 + k), 'B') + "</f>";
        data.setComplexInner(grownIdx, markup);
    }
    data.compactTexts();
    check("copied anew: ");
    EXPECT_EQ(data.complexInner(grownIdx), markup);
    // And the sheet writes what it holds.
    std::string xml;
    data.write(xml);
    EXPECT_NE(xml.find("<c r=\"B6\" t=\"n\">" + longText + "</c>"), std::string::npos);
    EXPECT_NE(xml.find("<c r=\"B3\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<c r=\"D1\">" + markup + "</c>"), std::string::npos);
}
