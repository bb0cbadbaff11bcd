// The document editor on a .docx made by LibreOffice: tables, cells per grid
// position, cell text and width, and photos placed into marker cells, read
// back by python-docx and LibreOffice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor_support.h"
#include "formats/docx/document_editor.h"

using namespace tv::formats::docx;
using tv::test::ScratchDir;
using testing::HasSubstr;

namespace {

std::string docxData(const std::string& name) { return std::string(TV_TEST_DATA) + "/docx/" + name; }

TEST(DocxEditor, TablesRowsAndCellsPerGridPosition) {
    auto doc = Document::open(docxData("lo_merge.docx"));
    auto tables = doc->tables();
    ASSERT_EQ(tables.size(), 2u);  // the table nested in a cell is not listed
    auto rows = tables[0].rows();
    // LibreOffice joined the draft's second table to the first one up to the
    // row where the vertical merge starts.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].cells()[0].text(), "姓名1");
    EXPECT_EQ(rows[2].cells()[1].text(), "这里是照片");
    EXPECT_EQ(rows[0].cells()[1].widthEmu(), 1828800);
    auto merged = tables[1].rows();
    ASSERT_EQ(merged.size(), 2u);
    std::vector<std::vector<std::string>> texts;
    for (auto& r : {rows[3], merged[0], merged[1]}) {
        std::vector<std::string> t;
        for (auto& c : r.cells()) t.push_back(c.text());
        texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{
                         {"span", "span", "\n"}, {"a", "", "down"}, {"b", "", "down"}}));
    EXPECT_TRUE(rows[3].cells()[0] == rows[3].cells()[1]);
    EXPECT_TRUE(merged[0].cells()[2] == merged[1].cells()[2]);
    EXPECT_FALSE(merged[0].cells()[0] == merged[1].cells()[0]);
}

TEST(DocxEditor, ImageHeadersGiveSizeAndResolution) {
    struct Case {
        const char* file;
        uint32_t w, h;
        double dpi;
    } cases[] = {{"photo.jpg", 40, 20, 96}, {"photo.png", 30, 60, 71.98}};
    for (const auto& c : cases) {
        ImageInfo info = readImageInfo(tv::test::readBytes(docxData(c.file)));
        EXPECT_EQ(info.width, c.w) << c.file;
        EXPECT_EQ(info.height, c.h) << c.file;
        EXPECT_NEAR(info.dpiX, c.dpi, 0.01) << c.file;
    }
    EXPECT_THROW(readImageInfo("GIF89a...."), tv::formats::FormatError);
    EXPECT_THROW(readImageInfo("\xFF\xD8\xFF\xD9"), tv::formats::FormatError);
}

TEST(DocxEditor, PhotosIntoMarkerCellsOpenInPythonDocxAndLibreOffice) {
    ScratchDir dir;
    std::string out = dir / "插入照片后的-merge.docx";
    const int64_t width = 3 * 360000;  // 3 cm
    {
        auto doc = Document::open(docxData("lo_merge.docx"));
        int n = 0;
        for (auto& table : doc->tables()) {
            for (auto& row : table.rows()) {
                for (auto cell : row.cells()) {
                    if (cell.text() != "这里是照片") continue;
                    cell.setText("");
                    const char* photo = n++ % 2 ? "photo.png" : "photo.jpg";
                    cell.firstParagraph().appendRun().addPicture(docxData(photo), width);
                    break;
                }
            }
        }
        EXPECT_EQ(n, 3);
        doc->save(out);
    }
    int st = -1;
    std::string py = tv::test::run(
        "/usr/bin/python3 -c \"import sys; from docx import Document; d=Document(sys.argv[1]); "
        "[print(s.width, s.height) for s in d.inline_shapes]; "
        "print([c.text for c in d.tables[0].rows[0].cells])\" " +
            tv::test::quote(out) + " 2>&1",
        &st);
    EXPECT_EQ(st, 0) << py;
    // JPEG 40x20 at 96 dpi: half as high as wide; PNG 30x60: twice as high.
    EXPECT_EQ(py, "1080000 540000\n1080000 2160000\n1080000 540000\n['姓名1', '', '备注1']\n");
    auto again = Document::open(out);
    EXPECT_EQ(again->tables()[0].rows()[1].cells()[1].text(), "");

    ScratchDir pdf;
    tv::test::run("cd " + tv::test::quote(pdf.path.string()) +
                  " && timeout 120 soffice --headless -env:UserInstallation=" +
                  tv::test::libreOfficeProfile() + " --convert-to pdf --outdir . " + tv::test::quote(out) + " >/dev/null 2>&1");
    std::string bytes = tv::test::readBytes(pdf / "插入照片后的-merge.pdf");
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    // Three pictures drawn (one image object each for the JPEG and the PNG).
    EXPECT_THAT(bytes, HasSubstr("/Subtype/Image"));
}

}  // namespace
