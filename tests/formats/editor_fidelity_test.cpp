// A workbook made by LibreOffice with a chart, a picture, comments, data
// validation, conditional formatting, a defined name and two more sheets
// keeps all of it through a sheet copy and a row insertion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor_support.h"
#include "formats/mapped_file.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/zip/zip_reader.h"

using namespace tv::formats::xlsx;
using tv::test::ScratchDir;
using testing::HasSubstr;

namespace {

std::map<std::string, std::string> inflatedParts(const std::string& path) {
    tv::formats::MappedFile f(path);
    tv::zip::ZipReader z(f.data(), f.size());
    std::map<std::string, std::string> out;
    for (const auto& e : z.entries()) out[e.name] = z.read(e);
    return out;
}

const std::string kFixture = tv::test::editorData("lo_fidelity.xlsx");

TEST(EditorFidelity, SheetCopyCarriesChartPictureCommentsAndRules) {
    ScratchDir dir;
    std::string out = dir / "copy.xlsx";
    {
        auto book = WorkbookEditor::open(kFixture);
        Worksheet& copy = book->copySheet(book->sheet("Data"));
        copy.setTitle("Data2");
        copy.setText(7, 1, "added");
        book->save(out);
    }
    auto before = inflatedParts(kFixture), after = inflatedParts(out);
    // Every part is still there; the other sheets are unchanged byte for byte.
    for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        if (name.starts_with("xl/worksheets/sheet") || name.find("chart") != std::string::npos ||
            name.find("media") != std::string::npos || name.find("drawing") != std::string::npos ||
            name.find("comments") != std::string::npos) {
            EXPECT_EQ(after[name], bytes) << name;
        }
    }
    // The copy has its own drawing, chart and comments, and shares the picture.
    int charts = 0, drawings = 0, comments = 0;
    for (const auto& [name, bytes] : after) {
        charts += name.starts_with("xl/charts/chart") && name.ends_with(".xml");
        drawings += name.starts_with("xl/drawings/drawing") && name.ends_with(".xml");
        comments += name.starts_with("xl/comments");
    }
    EXPECT_EQ(charts, 2);
    EXPECT_EQ(drawings, 2);
    EXPECT_EQ(comments, 2);
    std::string copyRels;
    for (const auto& [name, bytes] : after)
        if (name.starts_with("xl/drawings/_rels/") && !before.count(name)) copyRels = bytes;
    EXPECT_THAT(copyRels, HasSubstr("media/image1.png"));
    EXPECT_THAT(copyRels, HasSubstr("charts/chart2.xml"));

    std::string op = tv::test::openpyxlReadback(out);
    for (const char* want : {"sheets Data|Notes|Summary|Data2", "cell Data2!B6 int 50",
                             "comment Data2!A2 'note on item1'", "comment Data2!B6 'note on item5'",
                             "validation Data2 C2:C6", "conditional Data2 B2:B6",
                             "cell Data2!A7 str 'added'", "cell Summary!B1 str '=SUM(Data!B2:B6)'",
                             "defined Amounts None"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    std::string csv = tv::test::libreOfficeCsv(out);
    EXPECT_THAT(csv, HasSubstr("item5,50\nadded"));
    EXPECT_THAT(csv, HasSubstr("notes sheet"));
    EXPECT_THAT(csv, HasSubstr("total,150"));
}

TEST(EditorFidelity, RowInsertionMovesRulesCommentsAndKeepsTheRest) {
    ScratchDir dir;
    std::string out = dir / "insert.xlsx";
    {
        auto book = WorkbookEditor::open(kFixture);
        book->sheet("Data").insertRows(3);
        book->save(out);
    }
    auto before = inflatedParts(kFixture), after = inflatedParts(out);
    for (const auto& [name, bytes] : before) {
        if (name == "xl/calcChain.xml") continue;
        EXPECT_TRUE(after.count(name)) << name;
    }
    // What does not point at the rows of Data stays byte for byte.
    for (const char* same : {"xl/media/image1.png", "xl/worksheets/sheet2.xml"})
        EXPECT_EQ(after[same], before[same]) << same;
    // The chart plots the grown list, the picture below the list moved down
    // with its row, the total of the summary sheet sums the grown list.
    EXPECT_THAT(after["xl/charts/chart1.xml"], HasSubstr("<c:f>Data!$B$2:$B$7</c:f>"));
    EXPECT_THAT(after["xl/charts/chart1.xml"], HasSubstr("<c:f>Data!$A$2:$A$7</c:f>"));
    EXPECT_THAT(after["xl/drawings/drawing1.xml"],
                HasSubstr("<xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>21</xdr:row>"));
    EXPECT_THAT(after["xl/worksheets/sheet3.xml"], HasSubstr("SUM(Data!B2:B7)</f></c>"));
    EXPECT_THAT(after["xl/workbook.xml"], HasSubstr("fullCalcOnLoad=\"1\""));
    std::string op = tv::test::openpyxlReadback(out);
    for (const char* want : {"cell Data!A2 str 'item1'", "cell Data!A4 str 'item2'", "cell Data!B7 int 50",
                             "comment Data!A2 'note on item1'", "comment Data!B7 'note on item5'",
                             "validation Data C2:C7", "conditional Data B2:B7",
                             "defined Amounts None Data!$B$2:$B$7"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    std::string csv = tv::test::libreOfficeCsv(out);
    EXPECT_THAT(csv, HasSubstr("item1,10\n,\nitem2,20"));
    EXPECT_THAT(csv, HasSubstr("total,150"));
}

}  // namespace
