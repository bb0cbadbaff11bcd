// References follow inserted, deleted and moved rows and columns. The cases
// of tests/data/refs were edited once by LibreOffice (make_fixtures.sh runs
// its macro lo_edit.py); the editor's result is compared with LibreOffice's,
// text by text, and where they differ the table says what each writes and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "editor_support.h"
#include "formats/opc/package.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/xml_names.h"

using namespace tv::formats::xlsx;
using tv::formats::xml::childrenNamed;
using tv::formats::xml::firstNamed;
using tv::formats::xml::localName;
using tv::test::ScratchDir;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string refsData(const std::string& name) { return std::string(TV_TEST_DATA) + "/refs/" + name; }

// The operations of `sheetdump --edit`, and insert-cols, through the API.
void applyEdit(WorkbookEditor& book, const std::string& op) {
    std::vector<long long> n;
    for (size_t p = op.find(':'); p != std::string::npos; p = op.find(':', p + 1))
        n.push_back(std::stoll(op.substr(p + 1)));
    Worksheet& ws = book.sheet(size_t(n[0] - 1));
    const std::string kind = op.substr(0, op.find(':'));
    if (kind == "insert-rows") ws.insertRows(uint32_t(n[1]), uint32_t(n[2]));
    if (kind == "delete-rows") ws.deleteRows(uint32_t(n[1]), uint32_t(n[2]));
    if (kind == "insert-cols") ws.insertColumns(uint32_t(n[1]), uint32_t(n[2]));
    if (kind == "delete-cols") ws.deleteColumns(uint32_t(n[1]), uint32_t(n[2]));
    if (kind == "move-range")
        ws.moveRange(Range{uint32_t(n[1]), uint32_t(n[2]), uint32_t(n[3]), uint32_t(n[4])}, n[5], n[6]);
}

// The editor's result of an edit, as saved and opened again.
std::string editedBytes(const std::string& file, const std::string& op) {
    auto book = WorkbookEditor::open(file);
    applyEdit(*book, op);
    return book->saveToMemory();
}

// The formula beside a label ("d07") wherever the edit put it.
std::string formulaBeside(WorkbookEditor& book, const std::string& label) {
    for (size_t s = 0; s < book.sheetCount(); ++s) {
        Worksheet& ws = book.sheet(s);
        for (uint32_t r = 1; r <= 60; ++r)
            for (uint32_t c = 1; c <= 30; ++c) {
                Value v = ws.value(r, c);
                if (v.kind == Value::Kind::Text && v.text == label) return ws.valueText(r, c + 1);
            }
    }
    return "(label " + label + " not found)";
}

const char* const kEdits[] = {"insert-rows:1:5:2", "delete-rows:1:5:2", "insert-cols:1:2:1",
                              "delete-cols:1:2:1", "move-range:1:2:2:3:3:10:3"};

std::string loResult(const std::string& base, const std::string& op) {
    std::string name = op;
    std::replace(name.begin(), name.end(), ':', '_');
    return refsData(base + "." + name + ".xlsx");
}

TEST(ReferenceCases, FormulasFollowAsLibreOfficeFollowsThem) {
    // Formulas on the edited sheet (d..) and on another sheet (c..), as the
    // fixture holds them.
    const std::map<std::string, std::string> before = {
        {"d01", "=A5+$A$5+A$5+$A5"}, {"d02", "=SUM(A3:A8)"}, {"d03", "=SUM(A5:A8)"},
        {"d04", "=SUM(A4:A5)"}, {"d05", "=SUM(A2:A4)"}, {"d06", "=SUM(A6:A3)"},
        {"d07", "=SUM(A:A)+SUM($B:$C)"}, {"d08", "=SUM(4:6)+SUM($5:$5)"}, {"d09", "=SUM(A3:B8 A5:E5)"},
        {"d10", "=SUM((A3:A4,A7:A8))"}, {"d11", "=a5+sum(a3:b8)"}, {"d12", "=\"A5\"&A5"},
        {"d13", "=INDIRECT(\"Data!A5\")"}, {"d14", "=SUM({1,2;3,4})+IF(TRUE,A5,0)"},
        {"d15", "=A5+'My Sheet'!A5"}, {"d16", "=B2+$C$3+SUM(B2:C3)"}, {"d17", "=SUM(B2:C4)+D2"},
        {"d18", "=E12+SUM(E12:F13)"}, {"d19", "=SUM(E11:F13)"}, {"d20", "=B5+SUM(A1:C1)+SUM(B:B)"},
        {"d21", "=SUM(C:D)+$B$2"}, {"d22", "=LOG10(A5)"}, {"d23", "=_xlfn.CONCAT(A5,\"x\")"},
        {"d24", "=SUM(A5:A6)"},
        {"c01", "=Data!A5"}, {"c02", "=Data!$A$5"}, {"c03", "=SUM(Data!A3:A8)"}, {"c04", "=SUM(Data!A5:A6)"},
        {"c05", "=Data!A4"}, {"c06", "=A5"}, {"c07", "=SUM(Data!A:A)"}, {"c08", "=SUM(Data!5:6)"},
        {"c09", "=Data!B5"}, {"c10", "=SUM(Data:'My Sheet'!A5)"}, {"c11", "=SUM(data!A3:A8)"},
        {"c12", "=INDIRECT(\"Data!A5\")"}, {"c13", "=SUM(Data!A5:Data!A8)"}, {"c14", "='My Sheet'!A5"},
        {"c15", "=Data!E12+SUM(Data!B2:C3)"}, {"c16", "=SUM(Data!B1:B3)"}, {"c17", "='Data'!A5"},
    };
    // Where the texts differ. Everywhere else the editor writes what
    // LibreOffice writes.
    struct Differs {
        const char *label, *edit, *ours, *libreoffice;
    };
    const Differs differs[] = {
        // A reference across several sheets (Data:'My Sheet'!A5) stays, as in
        // Excel, where only an edit of all those sheets at once moves it;
        // LibreOffice writes it as a range and lets a deletion in one of the
        // sheets turn it into #REF!.
        {"c10", "insert-rows:1:5:2", "=SUM(Data:'My Sheet'!A5)", "=SUM(Data:'My Sheet'!A5:A5)"},
        {"c10", "delete-rows:1:5:2", "=SUM(Data:'My Sheet'!A5)", "=SUM(#REF!)"},
        {"c10", "insert-cols:1:2:1", "=SUM(Data:'My Sheet'!A5)", "=SUM(Data:'My Sheet'!A5:A5)"},
        {"c10", "delete-cols:1:2:1", "=SUM(Data:'My Sheet'!A5)", "=SUM(Data:'My Sheet'!A5:A5)"},
        {"c10", "move-range:1:2:2:3:3:10:3", "=SUM(Data:'My Sheet'!A5)", "=SUM(Data:'My Sheet'!A5:A5)"},
        // A moved block overwrites the cells it lands on; references to those
        // cells become #REF!, as in Excel. LibreOffice keeps them, so they read
        // the moved values instead of the ones they named.
        {"c15", "move-range:1:2:2:3:3:10:3", "=#REF!+SUM(Data!E12:F13)", "=Data!E12+SUM(Data!E12:F13)"},
        {"d18", "move-range:1:2:2:3:3:10:3", "=#REF!+SUM(#REF!)", "=E12+SUM(E12:F13)"},
        // Only the moving parts are rewritten; LibreOffice writes every
        // formula anew in its own way: sheet names as it spells them and
        // quotes them, ranges with both sheet names written once, ranges the
        // right way round, TRUE as a function, names in upper case, and the
        // union operator as "~", which Excel does not read.
        {"c11", "insert-rows:1:5:2", "=SUM(data!A3:A10)", "=SUM(Data!A3:A10)"},
        {"c11", "delete-rows:1:5:2", "=SUM(data!A3:A6)", "=SUM(Data!A3:A6)"},
        {"c11", "insert-cols:1:2:1", "=SUM(data!A3:A8)", "=SUM(Data!A3:A8)"},
        {"c11", "delete-cols:1:2:1", "=SUM(data!A3:A8)", "=SUM(Data!A3:A8)"},
        {"c11", "move-range:1:2:2:3:3:10:3", "=SUM(data!A3:A8)", "=SUM(Data!A3:A8)"},
        {"c13", "insert-rows:1:5:2", "=SUM(Data!A7:Data!A10)", "=SUM(Data!A7:A10)"},
        {"c13", "delete-rows:1:5:2", "=SUM(Data!A5:Data!A6)", "=SUM(Data!A5:A6)"},
        {"c13", "insert-cols:1:2:1", "=SUM(Data!A5:Data!A8)", "=SUM(Data!A5:A8)"},
        {"c13", "delete-cols:1:2:1", "=SUM(Data!A5:Data!A8)", "=SUM(Data!A5:A8)"},
        {"c13", "move-range:1:2:2:3:3:10:3", "=SUM(Data!A5:Data!A8)", "=SUM(Data!A5:A8)"},
        {"c17", "insert-rows:1:5:2", "='Data'!A7", "=Data!A7"},
        {"c17", "insert-cols:1:2:1", "='Data'!A5", "=Data!A5"},
        {"c17", "delete-cols:1:2:1", "='Data'!A5", "=Data!A5"},
        {"c17", "move-range:1:2:2:3:3:10:3", "='Data'!A5", "=Data!A5"},
        {"d06", "insert-rows:1:5:2", "=SUM(A8:A3)", "=SUM(A3:A8)"},
        {"d06", "delete-rows:1:5:2", "=SUM(A4:A3)", "=SUM(A3:A4)"},
        {"d06", "insert-cols:1:2:1", "=SUM(A6:A3)", "=SUM(A3:A6)"},
        {"d06", "delete-cols:1:2:1", "=SUM(A6:A3)", "=SUM(A3:A6)"},
        {"d06", "move-range:1:2:2:3:3:10:3", "=SUM(A6:A3)", "=SUM(A3:A6)"},
        {"d10", "insert-rows:1:5:2", "=SUM((A3:A4,A9:A10))", "=SUM((A3:A4~A9:A10))"},
        {"d10", "delete-rows:1:5:2", "=SUM((A3:A4,A5:A6))", "=SUM((A3:A4~A5:A6))"},
        {"d10", "insert-cols:1:2:1", "=SUM((A3:A4,A7:A8))", "=SUM((A3:A4~A7:A8))"},
        {"d10", "delete-cols:1:2:1", "=SUM((A3:A4,A7:A8))", "=SUM((A3:A4~A7:A8))"},
        {"d10", "move-range:1:2:2:3:3:10:3", "=SUM((A3:A4,A7:A8))", "=SUM((A3:A4~A7:A8))"},
        {"d11", "insert-rows:1:5:2", "=a7+sum(a3:b10)", "=A7+SUM(A3:B10)"},
        {"d11", "delete-rows:1:5:2", "=#REF!+sum(a3:b6)", "=#REF!+SUM(A3:B6)"},
        {"d11", "insert-cols:1:2:1", "=a5+sum(a3:C8)", "=A5+SUM(A3:C8)"},
        {"d11", "delete-cols:1:2:1", "=a5+sum(a3:A8)", "=A5+SUM(A3:A8)"},
        {"d11", "move-range:1:2:2:3:3:10:3", "=a5+sum(a3:b8)", "=A5+SUM(A3:B8)"},
        {"d14", "insert-rows:1:5:2", "=SUM({1,2;3,4})+IF(TRUE,A7,0)", "=SUM({1,2;3,4})+IF(TRUE(),A7,0)"},
        {"d14", "delete-rows:1:5:2", "=SUM({1,2;3,4})+IF(TRUE,#REF!,0)", "=SUM({1,2;3,4})+IF(TRUE(),#REF!,0)"},
        {"d14", "insert-cols:1:2:1", "=SUM({1,2;3,4})+IF(TRUE,A5,0)", "=SUM({1,2;3,4})+IF(TRUE(),A5,0)"},
        {"d14", "delete-cols:1:2:1", "=SUM({1,2;3,4})+IF(TRUE,A5,0)", "=SUM({1,2;3,4})+IF(TRUE(),A5,0)"},
        {"d14", "move-range:1:2:2:3:3:10:3", "=SUM({1,2;3,4})+IF(TRUE,A5,0)", "=SUM({1,2;3,4})+IF(TRUE(),A5,0)"},
    };
    auto input = WorkbookEditor::open(refsData("cases_openpyxl.xlsx"));
    for (const auto& [label, text] : before) EXPECT_EQ(formulaBeside(*input, label), text) << label;
    size_t same = 0;
    for (const char* edit : kEdits) {
        auto ours = WorkbookEditor::openMemory(editedBytes(refsData("cases_openpyxl.xlsx"), edit));
        auto lo = WorkbookEditor::open(loResult("cases_openpyxl", edit));
        for (const auto& [label, text] : before) {
            std::string o = formulaBeside(*ours, label), l = formulaBeside(*lo, label);
            auto d = std::find_if(std::begin(differs), std::end(differs),
                                  [&](const Differs& x) { return label == x.label && std::string(edit) == x.edit; });
            if (d == std::end(differs)) {
                EXPECT_EQ(o, l) << text << " after " << edit << ": ours against LibreOffice's";
                same += o == l;
            } else {
                EXPECT_EQ(o, d->ours) << text << " after " << edit;
                EXPECT_EQ(l, d->libreoffice) << text << " after " << edit << " (LibreOffice)";
            }
        }
    }
    EXPECT_EQ(same, std::size(kEdits) * before.size() - std::size(differs));
}

// What besides cell formulas points at cells, one line each: defined names,
// conditional formats and validation (range and formulas), the auto-filter,
// the chart's series, the hyperlink, the comments and their boxes.
std::string followersOf(const std::string& bytes) {
    auto pkg = tv::formats::opc::Package::openMemory(bytes);
    auto doc = [&](const std::string& part) {
        auto d = std::make_unique<pugi::xml_document>();
        if (pkg->has(part)) tv::formats::opc::parseXml(*d, pkg->read(part), part);
        return d;
    };
    std::string out;
    auto wb = doc("xl/workbook.xml");
    std::map<std::string, std::string> names;
    for (auto n : childrenNamed(firstNamed(wb->document_element(), "definedNames"), "definedName"))
        names[n.attribute("name").value()] = n.text().get();
    for (const auto& [name, text] : names) out += "name " + name + " " + text + "\n";
    auto sheet = doc("xl/worksheets/sheet1.xml");
    auto root = sheet->document_element();
    for (auto cf : childrenNamed(root, "conditionalFormatting")) {
        out += std::string("format ") + cf.attribute("sqref").value();
        for (auto rule : childrenNamed(cf, "cfRule"))
            for (auto f : childrenNamed(rule, "formula")) out += std::string(" ") + f.text().get();
        out += "\n";
    }
    for (auto dv : childrenNamed(firstNamed(root, "dataValidations"), "dataValidation"))
        out += std::string("valid ") + dv.attribute("sqref").value() + " " +
               firstNamed(dv, "formula1").text().get() + "\n";
    out += std::string("filter ") + firstNamed(root, "autoFilter").attribute("ref").value() + "\n";
    for (const std::string& part : pkg->partNames()) {
        if (part.starts_with("xl/charts/chart")) {
            out += "chart";
            auto chart = doc(part);
            std::vector<pugi::xml_node> stack{chart->document_element()};
            while (!stack.empty()) {
                auto n = stack.back();
                stack.pop_back();
                for (auto c = n.last_child(); c; c = c.previous_sibling()) {
                    if (c.type() != pugi::node_element) continue;
                    if (localName(c.name()) == "f")
                        out += std::string(" ") + c.text().get();
                    else
                        stack.push_back(c);
                }
            }
            out += "\n";
        }
        if (part.starts_with("xl/comments")) {
            auto c = doc(part);
            for (auto cm : childrenNamed(firstNamed(c->document_element(), "commentList"), "comment"))
                out += std::string("comment ") + cm.attribute("ref").value() + "\n";
        }
        if (part.ends_with(".vml")) {
            std::string vml = pkg->read(part);
            for (size_t at = vml.find("Row>"); at != std::string::npos; at = vml.find("Row>", at + 1))
                if (vml[vml.rfind('<', at) + 1] != '/')
                    out += "box row " + vml.substr(at + 4, vml.find('<', at) - at - 4) + "\n";
        }
    }
    // The hyperlink on the other sheet: a location, or a target "#Data!B5".
    auto other = doc("xl/worksheets/sheet2.xml");
    for (auto h : childrenNamed(firstNamed(other->document_element(), "hyperlinks"), "hyperlink")) {
        if (auto loc = h.attribute("location")) out += std::string("link ") + loc.value() + "\n";
        for (auto a : h.attributes())
            if (std::string_view(a.name()).ends_with(":id"))
                if (auto* rel = pkg->rels("xl/worksheets/sheet2.xml").byId(a.value());
                    rel && rel->target.starts_with("#"))
                    out += "link " + rel->target + "\n";
    }
    return out;
}

TEST(ReferenceCases, NamesRulesFilterChartLinkAndCommentFollow) {
    // LibreOffice and openpyxl write names differently ('Data'! and Data!);
    // the lines below hold what each file says.
    struct Case {
        const char* edit;
        const char* ours;
        const char* libreoffice;
    } cases[] = {
        {"insert-rows:1:5:2",
         "name Amounts Data!$B$2:$B$12\nname Cell5 Data!$A$7\nname _xlnm.Print_Area 'Data'!$A$1:$E$22\n"
         "name _xlnm.Print_Titles 'Data'!1:2\nname _xlnm._FilterDatabase 'Data'!$A$1:$E$22\n"
         "format B2:B12 B2>55\nformat C3:C12 $A3>$A$2\nvalid C2:C12 $E$1:$E$7\nvalid D2:D12 D2>A2\n"
         "filter A1:E22\ncomment B7\nbox row 6\nchart 'Data'!B1 'Data'!$A$2:$A$12 'Data'!$B$2:$B$12\n"
         "link #Data!B7\n",
         // LibreOffice leaves links to places as they were (so does Excel):
         // the link then jumps to another person's row.
         "name Amounts Data!$B$2:$B$12\nname Cell5 Data!$A$7\nname _xlnm.Print_Area Data!$A$1:$E$22\n"
         "name _xlnm.Print_Titles Data!1:2\nname _xlnm._FilterDatabase Data!$A$1:$E$22\n"
         "format B2:B12 B2>55\nformat C3:C12 $A3>$A$2\nvalid C2:C12 $E$1:$E$7\nvalid D2:D12 D2>A2\n"
         "filter A1:E22\nchart Data!B1 Data!$A$2:$A$12 Data!$B$2:$B$12\ncomment B7\nbox row 6\n"
         "link Data!B5\n"},
        {"delete-rows:1:5:2",
         "name Amounts Data!$B$2:$B$8\nname Cell5 #REF!\nname _xlnm.Print_Area 'Data'!$A$1:$E$18\n"
         "name _xlnm.Print_Titles 'Data'!1:2\nname _xlnm._FilterDatabase 'Data'!$A$1:$E$18\n"
         "format B2:B8 B2>55\nformat C3:C8 $A3>$A$2\nvalid C2:C8 $E$1:$E$4\nvalid D2:D8 D2>A2\n"
         "filter A1:E18\nchart 'Data'!B1 'Data'!$A$2:$A$8 'Data'!$B$2:$B$8\nlink ##REF!\n",
         "name Amounts Data!$B$2:$B$8\nname Cell5 #REF!\nname _xlnm.Print_Area Data!$A$1:$E$18\n"
         "name _xlnm.Print_Titles Data!1:2\nname _xlnm._FilterDatabase Data!$A$1:$E$18\n"
         "format B2:B8 B2>55\nformat C3:C8 $A3>$A$2\nvalid C2:C8 $E$1:$E$4\nvalid D2:D8 D2>A2\n"
         "filter A1:E18\nchart Data!B1 Data!$A$2:$A$8 Data!$B$2:$B$8\nlink Data!B5\n"},
        {"insert-cols:1:2:1",
         "name Amounts Data!$C$2:$C$10\nname Cell5 Data!$A$5\nname _xlnm.Print_Area 'Data'!$A$1:$F$20\n"
         "name _xlnm.Print_Titles 'Data'!1:2\nname _xlnm._FilterDatabase 'Data'!$A$1:$F$20\n"
         "format C2:C10 C2>55\nformat D3:D10 $A3>$A$2\nvalid D2:D10 $F$1:$F$5\nvalid E2:E10 E2>A2\n"
         "filter A1:F20\ncomment C5\nbox row 4\nchart 'Data'!C1 'Data'!$A$2:$A$10 'Data'!$C$2:$C$10\n"
         "link #Data!C5\n",
         // LibreOffice moves the validated cells but not their formulas: the
         // rule of E2:E10 still compares D2, the list still reads column E.
         "name Amounts Data!$C$2:$C$10\nname Cell5 Data!$A$5\nname _xlnm.Print_Area Data!$A$1:$F$20\n"
         "name _xlnm.Print_Titles Data!1:2\nname _xlnm._FilterDatabase Data!$A$1:$F$20\n"
         "format C2:C10 C2>55\nformat D3:D10 $A3>$A$2\nvalid D2:D10 $E$1:$E$5\nvalid E2:E10 D2>A2\n"
         "filter A1:F20\nchart Data!$C$1:$C$1 Data!$A$2:$A$10 Data!$C$2:$C$10\ncomment C5\nbox row 4\n"
         "link Data!B5\n"},
        {"delete-cols:1:2:1",
         // The chart's series of the deleted column reads #REF!; LibreOffice
         // leaves it naming column B, which now holds the next column, and
         // leaves the validation formulas naming the old columns too.
         "name Amounts #REF!\nname Cell5 Data!$A$5\nname _xlnm.Print_Area 'Data'!$A$1:$D$20\n"
         "name _xlnm.Print_Titles 'Data'!1:2\nname _xlnm._FilterDatabase 'Data'!$A$1:$D$20\n"
         "format B3:B10 $A3>$A$2\nvalid B2:B10 $D$1:$D$5\nvalid C2:C10 C2>A2\n"
         "filter A1:D20\nchart #REF! 'Data'!$A$2:$A$10 #REF!\nlink ##REF!\n",
         "name Amounts #REF!\nname Cell5 Data!$A$5\nname _xlnm.Print_Area Data!$A$1:$D$20\n"
         "name _xlnm.Print_Titles Data!1:2\nname _xlnm._FilterDatabase Data!$A$1:$D$20\n"
         "format B3:B10 $A3>$A$2\nvalid B2:B10 $E$1:$E$5\nvalid C2:C10 D2>A2\n"
         "filter A1:D20\nchart Data!B1 Data!$A$2:$A$10 Data!$B$2:$B$10\nlink Data!B5\n"},
        {"move-range:1:2:2:3:3:10:3",
         // The moved cells take their rules along as rules of their own, read
         // from their new place; LibreOffice adds the moved cells to the old
         // rule, whose relative formula then reads the wrong cells.
         "name Amounts Data!$B$2:$B$10\nname Cell5 Data!$A$5\nname _xlnm.Print_Area 'Data'!$A$1:$E$20\n"
         "name _xlnm.Print_Titles 'Data'!1:2\nname _xlnm._FilterDatabase 'Data'!$A$1:$E$20\n"
         "format B4:B10 B4>55\nformat E12:E13 E12>55\nformat C4:C10 $A4>$A$2\nformat F13 $A3>$A$2\n"
         "valid C4:C10 $E$1:$E$5\nvalid F12:F13 $E$1:$E$5\nvalid D2:D10 D2>A2\n"
         "filter A1:E20\ncomment B5\nbox row 4\nchart 'Data'!B1 'Data'!$A$2:$A$10 'Data'!$B$2:$B$10\n"
         "link #Data!B5\n",
         "name Amounts Data!$B$2:$B$10\nname Cell5 Data!$A$5\nname _xlnm.Print_Area Data!$A$1:$E$20\n"
         "name _xlnm.Print_Titles Data!1:2\nname _xlnm._FilterDatabase Data!$A$1:$E$20\n"
         "format B3:B10 E12:E13 E13>55\nformat C3:C10 F13 $A3>$A$2\n"
         "valid C4:C10 F12:F13 $E$1:$E$5\nvalid D2:D10 D2>A2\n"
         "filter A1:E20\nchart Data!B1 Data!$A$2:$A$10 Data!$B$2:$B$10\ncomment B5\nbox row 4\n"
         "link Data!B5\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(followersOf(editedBytes(refsData("cases_openpyxl.xlsx"), c.edit)), c.ours) << c.edit;
        EXPECT_EQ(followersOf(tv::test::readBytes(loResult("cases_openpyxl", c.edit))), c.libreoffice)
            << c.edit << " (LibreOffice)";
    }
}

// ---------------------------------------------------------------- end to end

// LibreOffice's CSV export of every sheet of several workbooks, in one run:
// "STEM-SHEET" -> text.
std::map<std::string, std::string> libreOfficeCsvs(const std::filesystem::path& dir,
                                                   const std::vector<std::string>& files) {
    ScratchDir out;
    std::string cmd = "cd " + tv::test::quote(out.path.string()) +
                      " && timeout 300 soffice --headless -env:UserInstallation=" +
                      tv::test::libreOfficeProfile() +
                      " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                      "false,false,-1' --outdir .";
    for (const auto& f : files) cmd += " " + tv::test::quote((dir / f).string());
    tv::test::run(cmd + " >/dev/null 2>&1");
    std::map<std::string, std::string> csv;
    for (auto& e : std::filesystem::directory_iterator(out.path))
        csv[e.path().stem().string()] = tv::test::readBytes(e.path().string());
    return csv;
}

std::string sheetdumpEdit(const std::vector<std::string>& args, int* status) {
    std::string cmd = std::string(TV_BINARY_DIR) + "/src/sheetdump --edit";
    for (const auto& a : args) cmd += " " + tv::test::quote(a);
    return tv::test::run(cmd + " 2>&1", status);
}

TEST(ReferencesEndToEnd, LibreOfficeComputesWhatItComputesAfterItsOwnEdit) {
    // A list with totals, a summary sheet reading it through a defined name
    // and cell references, a chart, a print area, conditional formats and
    // validation; once written by openpyxl, once by LibreOffice. Each job is
    // made by `sheetdump --edit` and by LibreOffice's macro; LibreOffice then
    // exports both results.
    const std::pair<const char*, std::vector<std::string>> jobs[] = {
        {"rows", {"delete-rows:1:5:3", "insert-rows:1:10:2"}},
        {"cols", {"delete-cols:1:4:1"}},
        {"move", {"move-range:1:1:1:25:5:2:1"}},
    };
    ScratchDir dir;
    std::vector<std::string> files;
    for (const char* src : {"list_openpyxl", "list_libreoffice"}) {
        for (const auto& [job, ops] : jobs) {
            std::string ours = std::string("ours_") + src + "_" + job + ".xlsx";
            std::vector<std::string> args{dir / ours, refsData(std::string(src) + ".xlsx")};
            args.insert(args.end(), ops.begin(), ops.end());
            int status = -1;
            EXPECT_EQ(sheetdumpEdit(args, &status), "") << src << " " << job;
            EXPECT_EQ(status, 0) << src << " " << job;
            std::string lo = std::string("lo_") + src + "_" + job + ".xlsx";
            std::filesystem::copy_file(refsData(std::string(src) + "." + job + ".xlsx"), dir / lo);
            files.push_back(ours);
            files.push_back(lo);
        }
    }
    auto csv = libreOfficeCsvs(dir.path, files);
    ASSERT_EQ(csv.size(), 2 * files.size()) << "two sheets each";
    for (const auto& [name, text] : csv) {
        if (!name.starts_with("ours_")) continue;
        std::string lo = "lo_" + name.substr(5);
        ASSERT_TRUE(csv.count(lo)) << lo;
        EXPECT_EQ(text, csv[lo]) << name;
    }
    // What the totals read after three people went and two blank rows came.
    for (const char* src : {"list_openpyxl", "list_libreoffice"}) {
        const std::string list = csv[std::string("ours_") + src + "_rows-名单"];
        const std::string summary = csv[std::string("ours_") + src + "_rows-汇总"];
        EXPECT_THAT(list, HasSubstr("\n合计,,1246,26,1272\n")) << src;
        EXPECT_THAT(summary, HasSubstr("成绩合计,1246\n")) << src;
        EXPECT_THAT(summary, HasSubstr("王芳总分,58\n")) << src;
        EXPECT_THAT(summary, HasSubstr("第四人总分两倍,#REF!\n")) << src;  // its row was deleted
        // The column the totals added is gone: they cannot be formed any more.
        EXPECT_THAT(csv[std::string("ours_") + src + "_cols-名单"], HasSubstr("\n合计,,1480,#REF!\n")) << src;
    }
}

// ---------------------------------------------------------------- sheetdump --edit

TEST(SheetdumpEdit, AppliesTheOperationsInOrderAndSaves) {
    ScratchDir dir;
    int status = -1;
    std::string out = dir / "out.xlsx";
    EXPECT_EQ(sheetdumpEdit({out, refsData("cases_openpyxl.xlsx"), "insert-rows:1:1:1", "delete-cols:1:1:1",
                             "move-range:1:2:1:2:1:0:+9"},
                            &status),
              "");
    EXPECT_EQ(status, 0);
    auto book = WorkbookEditor::open(out);
    Worksheet& data = book->sheet(0);
    // A1 (11) went with column A; B1 (12) came to A2, then moved to J2.
    EXPECT_EQ(data.valueText(2, 10), "12");
    EXPECT_EQ(data.valueText(2, 1), "None");
    EXPECT_EQ(data.valueText(3, 1), "22");
    EXPECT_EQ(formulaBeside(*book, "c09"), "=Data!A6");  // B5, a row down and a column left
    EXPECT_EQ(formulaBeside(*book, "c16"), "=SUM(Data!A2:A4)");  // only partly moved: stays
}

TEST(SheetdumpEdit, RefusalsAreOneErrorLine) {
    ScratchDir dir;
    const std::string in = refsData("cases_openpyxl.xlsx");
    struct Case {
        std::vector<std::string> ops;
        std::string file, message;
    } cases[] = {
        {{"insert-cols:1:2:1"}, in, "无法识别的操作：insert-cols:1:2:1"},
        {{"insert-rows:1:5"}, in, "无法识别的操作：insert-rows:1:5"},
        {{"delete-rows:4:1:1"}, in, "没有第4个工作表：delete-rows:4:1:1"},
        {{"delete-rows:0:1:1"}, in, "没有第0个工作表：delete-rows:0:1:1"},
        {{"delete-rows:1:x:1"}, in, "操作中的数字无效：delete-rows:1:x:1"},
        {{"delete-rows:1:0:1"}, in, "行列位置或数量超出工作表范围：delete-rows:1:0:1"},
        {{"delete-cols:1:2:16385"}, in, "行列位置或数量超出工作表范围：delete-cols:1:2:16385"},
        {{"move-range:1:3:1:2:1:1:1"}, in, "区域或移动距离超出工作表范围：move-range:1:3:1:2:1:1:1"},
        {{"insert-rows:1:1:1", "bogus"}, in, "无法识别的操作：bogus"},
        {{}, refsData("make_fixtures.sh"), ""},
    };
    for (const auto& c : cases) {
        std::string out = dir / "refused.xlsx";
        std::vector<std::string> args{out, c.file};
        args.insert(args.end(), c.ops.begin(), c.ops.end());
        int status = -1;
        std::string text = sheetdumpEdit(args, &status);
        std::string what = c.ops.empty() ? c.file : c.ops.back();
        EXPECT_EQ(status, 1) << what;
        ASSERT_EQ(text.rfind("error\t", 0), 0u) << what << ": " << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << what;
        if (!c.message.empty()) {
            EXPECT_EQ(text, "error\t" + c.message + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(out)) << what << ": nothing is saved";
    }
}

// ---------------------------------------------------------------- what stands on cells

struct Anchor {
    std::string name;
    long long fromCol, fromRow, toCol, toRow;
    bool operator==(const Anchor&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Anchor& a) {
    return os << a.name << " " << a.fromCol << "," << a.fromRow << " " << a.toCol << "," << a.toRow;
}

std::vector<Anchor> anchorsOf(const std::string& bytes) {
    auto pkg = tv::formats::opc::Package::openMemory(bytes);
    pugi::xml_document doc;
    tv::formats::opc::parseXml(doc, pkg->read("xl/drawings/drawing1.xml"), "drawing");
    std::vector<Anchor> out;
    for (auto a : doc.document_element().children()) {
        if (a.type() != pugi::node_element) continue;
        Anchor x{"", -1, -1, -1, -1};
        for (auto n = a.first_child(); n; n = n.next_sibling()) {
            std::string_view k = localName(n.name());
            if (k == "from" || k == "to") {
                long long col = std::stoll(firstNamed(n, "col").text().get());
                long long row = std::stoll(firstNamed(n, "row").text().get());
                (k == "from" ? x.fromCol : x.toCol) = col;
                (k == "from" ? x.fromRow : x.toRow) = row;
            } else if (auto pr = firstNamed(firstNamed(n, "nvPicPr"), "cNvPr")) {
                x.name = pr.attribute("name").value();
            } else if (auto gr = firstNamed(firstNamed(n, "nvGraphicFramePr"), "cNvPr")) {
                x.name = gr.attribute("name").value();
            }
        }
        out.push_back(x);
    }
    return out;
}

TEST(ReferencesPlacements, PicturesChartsCommentsAndTablesFollowTheirCells) {
    const std::string in = refsData("placed_openpyxl.xlsx");
    // As placed: the chart at K20 (0-based 10,19), pictures on rows 5 to 7.
    ASSERT_EQ(anchorsOf(tv::test::readBytes(in)),
              (std::vector<Anchor>{{"Chart 1", 10, 19, -1, -1}, {"Picture 1", 2, 4, 4, 6},
                                   {"Picture 2", 5, 4, 7, 6}, {"Picture 3", 8, 4, -1, -1},
                                   {"Picture 4", 11, 4, 13, 6}}));
    struct Case {
        const char* edit;
        std::vector<Anchor> anchors;
    } cases[] = {
        // Rows 5 to 7 deleted: what moved and sized with them keeps its place
        // there with no height (as Excel keeps it), what only moved comes to
        // the row after them with its size, what stays stays.
        {"delete-rows:1:5:3",
         {{"Chart 1", 10, 16, -1, -1}, {"Picture 1", 2, 4, 4, 4}, {"Picture 2", 5, 4, 7, 6},
          {"Picture 3", 8, 4, -1, -1}, {"Picture 4", 11, 4, 13, 6}}},
        // Rows inserted inside a picture: it grows when it sizes with its
        // cells, moves down when only its top is below them.
        {"insert-rows:1:6:2",
         {{"Chart 1", 10, 21, -1, -1}, {"Picture 1", 2, 4, 4, 8}, {"Picture 2", 5, 4, 7, 6},
          {"Picture 3", 8, 4, -1, -1}, {"Picture 4", 11, 4, 13, 6}}},
        {"insert-rows:1:5:2",
         {{"Chart 1", 10, 21, -1, -1}, {"Picture 1", 2, 6, 4, 8}, {"Picture 2", 5, 6, 7, 8},
          {"Picture 3", 8, 6, -1, -1}, {"Picture 4", 11, 4, 13, 6}}},
        {"insert-cols:1:4:1",
         {{"Chart 1", 11, 19, -1, -1}, {"Picture 1", 2, 4, 5, 6}, {"Picture 2", 6, 4, 8, 6},
          {"Picture 3", 9, 4, -1, -1}, {"Picture 4", 11, 4, 13, 6}}},
        // A cut and paste leaves pictures where they are.
        {"move-range:1:1:1:30:10:0:2",
         {{"Chart 1", 10, 19, -1, -1}, {"Picture 1", 2, 4, 4, 6}, {"Picture 2", 5, 4, 7, 6},
          {"Picture 3", 8, 4, -1, -1}, {"Picture 4", 11, 4, 13, 6}}},
    };
    for (const Case& c : cases) EXPECT_EQ(anchorsOf(editedBytes(in, c.edit)), c.anchors) << c.edit;
}

std::string partOf(const std::string& bytes, const std::string& part) {
    auto pkg = tv::formats::opc::Package::openMemory(bytes);
    return pkg->has(part) ? pkg->read(part) : std::string();
}

TEST(ReferencesPlacements, TablesGrowShrinkAndKeepTheirColumns) {
    const std::string in = refsData("placed_openpyxl.xlsx");
    struct Case {
        const char* edit;
        const char* ref;     // the table's range ("" when it is gone)
        const char* table;   // what the table part holds after its opening tag
        const char* header;  // D10 afterwards
    } cases[] = {
        {"insert-rows:1:12:2", "C10:E17",
         "<autoFilter ref=\"C10:E17\"/><tableColumns count=\"3\"><tableColumn id=\"3\" "
         "name=\"名称\"/><tableColumn id=\"4\" name=\"数量\"/><tableColumn id=\"5\" name=\"单价\"/>",
         "数量"},
        {"delete-rows:1:11:5", "C10:E10", "<autoFilter ref=\"C10:E10\"/>", "数量"},
        // A column inserted inside the table is a column of it, named as
        // Excel names one, its header cell written.
        {"insert-cols:1:4:1", "C10:F15",
         "<autoFilter ref=\"C10:F15\"/><tableColumns count=\"4\"><tableColumn id=\"3\" "
         "name=\"名称\"/><tableColumn id=\"6\" name=\"列1\"/><tableColumn id=\"4\" name=\"数量\"/>"
         "<tableColumn id=\"5\" name=\"单价\"/>",
         "列1"},
        {"delete-cols:1:4:1", "C10:D15",
         "<autoFilter ref=\"C10:D15\"/><tableColumns count=\"2\"><tableColumn id=\"3\" "
         "name=\"名称\"/><tableColumn id=\"5\" name=\"单价\"/>",
         "单价"},
        // Its header row deleted, the table goes; its cells stay.
        {"delete-rows:1:10:1", "", "", "1"},
    };
    for (const Case& c : cases) {
        std::string bytes = editedBytes(in, c.edit);
        std::string table = partOf(bytes, "xl/tables/table1.xml");
        if (*c.ref) {
            EXPECT_THAT(table, HasSubstr(std::string(" ref=\"") + c.ref + "\"")) << c.edit;
            EXPECT_THAT(table, HasSubstr(c.table)) << c.edit;
        } else {
            EXPECT_EQ(table, "") << c.edit;
        }
        std::string sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
        EXPECT_EQ(sheet.find("tablePart") != std::string::npos, *c.ref != 0) << c.edit;
        auto book = WorkbookEditor::openMemory(bytes);
        EXPECT_EQ(book->sheet(0).valueText(10, 4), c.header) << c.edit;
    }
    // LibreOffice reads the grown table, its new column and the sum over it.
    ScratchDir dir;
    auto book = WorkbookEditor::open(in);
    book->sheet(0).insertColumns(4, 1);
    book->sheet(0).setNumber(11, 4, 100);
    book->save(dir / "wide.xlsx");
    auto csv = libreOfficeCsvs(dir.path, {"wide.xlsx"});
    ASSERT_EQ(csv.size(), 1u);
    EXPECT_THAT(csv.begin()->second, HasSubstr("\n10,,名称,列1,数量,单价,,15,\n"));
    EXPECT_THAT(csv.begin()->second, HasSubstr("\n11,,货品1,100,1,10,,,\n"));
}

TEST(ReferencesPlacements, CommentBoxesMoveWithTheirCellsKeepingTheirSize) {
    const std::string in = refsData("placed_openpyxl.xlsx");
    const std::string before = partOf(tv::test::readBytes(in), "xl/drawings/commentsDrawing1.vml");
    ASSERT_THAT(before, HasSubstr("<ns2:Row>1</ns2:Row><ns2:Column>7</ns2:Column>"));
    std::string bytes = editedBytes(in, "insert-rows:1:1:3");
    std::string vml = partOf(bytes, "xl/drawings/commentsDrawing1.vml");
    EXPECT_THAT(vml, HasSubstr("<ns2:Row>4</ns2:Row><ns2:Column>7</ns2:Column>"));
    // The rest of the box (its size, look and number) is as it was.
    std::string rest = before;
    rest.replace(rest.find("<ns2:Row>1<"), 11, "<ns2:Row>4<");
    EXPECT_EQ(vml, rest);
    EXPECT_THAT(partOf(bytes, "xl/comments/comment1.xml"), HasSubstr("ref=\"H5\""));
    auto book = WorkbookEditor::openMemory(bytes);
    ASSERT_TRUE(book->sheet(0).comment(5, 8));
    EXPECT_EQ(book->sheet(0).comment(5, 8)->text, "note on H2");
    // Its cell moved by a cut and paste: the comment goes along.
    bytes = editedBytes(in, "move-range:1:1:8:3:8:0:-4");
    EXPECT_THAT(partOf(bytes, "xl/drawings/commentsDrawing1.vml"), HasSubstr("<ns2:Row>1</ns2:Row><ns2:Column>3<"));
    EXPECT_THAT(partOf(bytes, "xl/comments/comment1.xml"), HasSubstr("ref=\"D2\""));
}

// ---------------------------------------------------------------- cached values

size_t cachedFormulas(const std::string& sheetXml) {
    size_t n = 0;
    for (size_t at = sheetXml.find("</f><v>"); at != std::string::npos; at = sheetXml.find("</f><v>", at + 1)) ++n;
    return n;
}

TEST(ReferencesCachedValues, FormulasThatMayReadMovedCellsLoseTheirValues) {
    // Written by LibreOffice, so every formula carries its value. Data is
    // edited; Cases reads Data; My Sheet's formulas read only My Sheet.
    const std::string in = loResult("cases_openpyxl", "insert-cols:1:2:1");
    auto parts = [&](const std::string& bytes) {
        return std::vector<std::string>{partOf(bytes, "xl/worksheets/sheet1.xml"),
                                        partOf(bytes, "xl/worksheets/sheet2.xml"),
                                        partOf(bytes, "xl/worksheets/sheet3.xml"), partOf(bytes, "xl/workbook.xml")};
    };
    auto old = parts(tv::test::readBytes(in));
    ASSERT_GT(cachedFormulas(old[0]), 20u);
    ASSERT_GT(cachedFormulas(old[1]), 10u);
    ASSERT_EQ(cachedFormulas(old[2]), 21u);
    ASSERT_THAT(old[3], Not(HasSubstr("fullCalcOnLoad")));
    // Rows inserted below every reference: no formula text changes, yet
    // their values may (SUM over whole columns), so they are recalculated.
    auto now = parts(editedBytes(in, "insert-rows:1:40:1"));
    EXPECT_EQ(cachedFormulas(now[0]), 0u);
    EXPECT_EQ(cachedFormulas(now[1]), 0u);
    EXPECT_EQ(now[2], old[2]) << "a sheet that reads only itself is not touched";
    EXPECT_THAT(now[3], HasSubstr("fullCalcOnLoad=\"1\""));
    // My Sheet edited: its own formulas lose their values, and so do those
    // of the sheets that name it.
    now = parts(editedBytes(in, "insert-rows:3:1:1"));
    EXPECT_EQ(cachedFormulas(now[2]), 0u);
    EXPECT_THAT(now[2], HasSubstr("<c r=\"B2\"><f aca=\"false\">A2*2</f></c>"));
    EXPECT_EQ(cachedFormulas(now[0]), 0u);
    EXPECT_THAT(now[0], HasSubstr(">A5+'My Sheet'!A6</f></c>"));
    EXPECT_EQ(cachedFormulas(now[1]), 0u);
}

TEST(ReferencesPivotCaches, TheSourceRangeFollowsAndIsReadAgainOnOpening) {
    const std::string file = std::string(TV_SHARED_CORPUS) + "/calamine/tests_pivots.xlsx";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
    auto book = WorkbookEditor::open(file);
    ASSERT_EQ(book->sheet(4).title(), "DataSheet");
    book->sheet(4).insertRows(5, 2);
    std::string bytes = book->saveToMemory();
    std::string first = partOf(bytes, "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_THAT(first, HasSubstr("<worksheetSource ref=\"A1:J13\" sheet=\"DataSheet\"/>"));
    EXPECT_THAT(first, HasSubstr("refreshOnLoad=\"1\""));
    // The other cache reads another sheet and stays as it was.
    EXPECT_EQ(partOf(bytes, "xl/pivotCache/pivotCacheDefinition2.xml"),
              partOf(tv::test::readBytes(file), "xl/pivotCache/pivotCacheDefinition2.xml"));
}

}  // namespace

namespace {

// The parts of two saved workbooks that differ, named, with both texts.
std::string partDifferences(const std::string& a, const std::string& b) {
    auto pa = tv::formats::opc::Package::openMemory(a);
    auto pb = tv::formats::opc::Package::openMemory(b);
    std::string out;
    std::set<std::string> names;
    for (const auto& n : pa->partNames()) names.insert(n);
    for (const auto& n : pb->partNames()) names.insert(n);
    for (const auto& n : names) {
        const std::string ta = pa->has(n) ? pa->read(n) : "(missing)";
        const std::string tb = pb->has(n) ? pb->read(n) : "(missing)";
        if (ta != tb) out += "part " + n + "\n  at once:    " + ta.substr(0, 3000) + "\n  one by one: " + tb.substr(0, 3000) + "\n";
    }
    return out;
}

// A line's place after edits made one at a time, as the single edits move it.
std::optional<Range> followOneByOne(Range r, const std::vector<Shift>& edits) {
    for (const Shift& s : edits) {
        auto m = shiftRange(r, s);
        if (!m) return std::nullopt;
        r = *m;
    }
    return r;
}

}  // namespace

// Lines inserted at many places or deleted in many runs move every range as
// the edits made one at a time from the highest line up move it: ranges before,
// inside, across and after the places, at the sheet's first line and pushed
// past its last, along rows and along columns; also sets of many places close
// together, whose lines are looked up in a table instead of searched for.
TEST(ReferenceSets, ALineSetMovesEveryRangeAsTheSingleEditsDo) {
    // `n` runs of `count` lines, one every `step` lines from `first`.
    auto every = [](uint32_t first, uint32_t step, uint32_t n, uint32_t count) {
        std::vector<RowRun> runs;
        for (uint32_t k = 0; k < n; ++k) runs.push_back({first + k * step, count});
        return runs;
    };
    struct Case {
        const char* name;
        bool rows, inserted;
        std::vector<RowRun> runs;  // ascending; deleted runs apart
    } cases[] = {
        {"one row before every other row", true, true, {{2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}}},
        {"groups of several rows", true, true, {{1, 2}, {5, 3}, {6, 1}, {12, 4}}},
        {"rows pushed off the sheet", true, true, {{1, 3}, {1048570, 2}, {1048575, 4}}},
        {"many rows at the top push the end off", true, true, {{1, 1}, {3, 1048500}}},
        {"deleted runs", true, false, {{1, 1}, {3, 2}, {7, 1}, {10, 3}}},
        {"deleted runs near the end", true, false, {{5, 2}, {1048570, 7}}},
        {"inserted columns", false, true, {{2, 1}, {4, 2}, {16380, 3}}},
        {"deleted columns", false, false, {{1, 2}, {5, 1}, {9, 4}}},
        {"a row before every other row, many places", true, true, every(2, 2, 100, 1)},
        {"many groups from the first row", true, true, every(1, 3, 70, 2)},
        {"many deleted runs", true, false, every(3, 3, 80, 2)},
        {"many inserted columns", false, true, every(5, 4, 64, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LineSet set(c.rows, c.runs, c.inserted);
        std::vector<Shift> edits;
        for (auto it = c.runs.rbegin(); it != c.runs.rend(); ++it)
            edits.push_back(Shift{c.rows, it->row, c.inserted ? int64_t(it->count) : -int64_t(it->count)});
        const uint32_t limit = c.rows ? tv::formats::kMaxRows : tv::formats::kMaxCols;
        std::vector<uint32_t> lines;
        for (uint32_t i = 1; i <= 20; ++i) lines.push_back(i);
        for (uint32_t i = limit - 12; i <= limit; ++i) lines.push_back(i);
        for (uint32_t i : {100u, 1048400u, 1048499u, 1048501u})
            if (i <= limit) lines.push_back(i);
        // Among and after the many places.
        for (uint32_t i = 180; i <= 260; i += 7) lines.push_back(i);
        for (uint32_t first : lines) {
            for (uint32_t last : lines) {
                if (last < first) continue;
                const Range r = c.rows ? Range{first, 3, last, 4} : Range{2, first, 5, last};
                EXPECT_EQ(set.follow(r), followOneByOne(r, edits)) << rangeName(r);
            }
            uint32_t oneByOne = first;
            for (const Shift& s : edits) oneByOne = oneByOne == 0 ? 0 : s.map(oneByOne);
            EXPECT_EQ(set.map(first), oneByOne) << first;
            if (oneByOne != 0) {
                EXPECT_EQ(set.unmap(oneByOne), first) << first;
            }
        }
    }
}

// A formula whose numbers all lie above the first inserted row keeps its
// text without being read through; one with a number at or below it is
// read, and only its references to moved rows change (numbers in texts and
// constants do not).
TEST(ReferenceSets, FormulasAboveTheFirstInsertedRowKeepTheirText) {
    const std::pair<const char*, const char*> cases[] = {
        {"A19*2", "A19*2"},
        {"A20*2", "A21*2"},
        {"SUM(A1:A19)", "SUM(A1:A19)"},
        {"SUM(A19:A20)", "SUM(A19:A21)"},
        {"A5&\"25\"", "A5&\"25\""},
        {"A5+100", "A5+100"},
        {"SUM(A:A)+SUM(1:19)", "SUM(A:A)+SUM(1:19)"},
        {"A25+$A$26", "A28+$A$29"},
        {"Data!A20+$A$24", "Data!A21+$A$25"},
        {"Other!A30", "Other!A30"},
    };
    auto book = WorkbookEditor::open(tv::test::editorData("lo_fidelity.xlsx"));
    Worksheet& ws = book->sheet("Data");
    uint32_t row = 1;
    for (const auto& [before, after] : cases) ws.setFormula(row++, 12, before);
    ws.insertRowSet({{20, 1}, {25, 2}});
    row = 1;
    for (const auto& [before, after] : cases) {
        const Value v = ws.value(row++, 12);
        EXPECT_EQ(v.kind, Value::Kind::Formula) << before;
        EXPECT_EQ(v.text, after) << before;
    }
}

// Rows inserted at many places (or deleted in many runs, or columns deleted)
// in one edit give the same workbook, part for part, as the edits made one at
// a time from the highest up: formulas on the edited sheet and on others,
// absolute and whole-line references, names, print areas and titles, rules,
// validation, the filter, charts, links, comments, pictures and tables.
TEST(ReferenceSets, OneEditOfManyLinesEqualsTheEditsMadeOneByOne) {
    struct Case {
        const char* file;
        const char* sheet;
        enum Kind { InsertRows, DeleteRows, DeleteCols } kind;
        std::vector<RowRun> lines;  // places (inserted) or runs (deleted)
    } cases[] = {
        {"cases_openpyxl.xlsx", "Data", Case::InsertRows, {{3, 1}, {5, 2}, {9, 1}, {15, 3}}},
        {"cases_openpyxl.xlsx", "Data", Case::InsertRows, {{1, 1}, {6, 1}, {21, 2}, {40, 1}}},
        {"cases_openpyxl.xlsx", "Data", Case::InsertRows,
         {{2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 1}, {16, 1}, {18, 1}, {20, 1}}},
        {"cases_openpyxl.xlsx", "Data", Case::DeleteRows, {{4, 1}, {6, 2}, {10, 1}, {15, 1}}},
        {"cases_openpyxl.xlsx", "Data", Case::DeleteRows, {{1, 3}, {5, 1}, {12, 2}}},
        {"cases_openpyxl.xlsx", "Data", Case::DeleteCols, {{1, 1}, {3, 1}}},
        {"cases_openpyxl.xlsx", "Data", Case::DeleteCols, {{2, 2}, {5, 1}}},
        {"list_openpyxl.xlsx", "名单", Case::InsertRows,
         {{2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 1}, {16, 1}, {18, 1}, {20, 1}, {22, 1}, {24, 1}}},
        {"list_openpyxl.xlsx", "名单", Case::DeleteRows, {{2, 1}, {5, 3}, {21, 2}}},
        {"list_libreoffice.xlsx", "名单", Case::InsertRows, {{2, 2}, {11, 1}, {22, 3}}},
        {"list_libreoffice.xlsx", "名单", Case::DeleteRows, {{3, 1}, {8, 2}, {23, 1}}},
        {"placed_openpyxl.xlsx", "Sheet", Case::InsertRows, {{2, 1}, {5, 1}, {11, 1}, {12, 2}, {16, 1}, {21, 3}}},
        {"placed_openpyxl.xlsx", "Sheet", Case::DeleteRows, {{2, 1}, {12, 1}, {20, 2}, {25, 1}}},
        {"placed_openpyxl.xlsx", "Sheet", Case::DeleteCols, {{1, 1}, {4, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " case " + std::to_string(&c - cases));
        auto once = WorkbookEditor::open(refsData(c.file));
        auto oneByOne = WorkbookEditor::open(refsData(c.file));
        std::vector<uint32_t> numbers;
        for (const RowRun& r : c.lines)
            for (uint32_t k = 0; k < r.count; ++k) numbers.push_back(r.row + k);
        Worksheet& ws = once->sheet(c.sheet);
        Worksheet& single = oneByOne->sheet(c.sheet);
        switch (c.kind) {
            case Case::InsertRows:
                ws.insertRowSet(c.lines);
                for (auto it = c.lines.rbegin(); it != c.lines.rend(); ++it) single.insertRows(it->row, it->count);
                break;
            case Case::DeleteRows:
                ws.deleteRowSet(numbers);
                for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) single.deleteRows(*it);
                break;
            case Case::DeleteCols:
                ws.deleteColumnSet(numbers);
                for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) single.deleteColumns(*it);
                break;
        }
        const std::string a = once->saveToMemory(), b = oneByOne->saveToMemory();
        EXPECT_EQ(partDifferences(a, b), "");
    }
}
