// 邮件合并加照片 on merged documents written by LibreOffice and python-docx and
// JPEG photos made by ImageMagick: its boxes, the photos in the marker cells
// at the width asked and their own proportions (read back by python-docx, and
// drawn by LibreOffice into a PDF), the names looked up as the cell shows
// them first, and every way out leaving no document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tool_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const char* const kButton = "Button_tool7";

const ShownBox kInstructions{
    "info", "操作提示",
    "Word邮件合并不难，难在插入照片!\n具体要求：\n"
    "1.邮件合并前，一定要在需要插入照片位置的单元格中输入文字:\"这里是照片\"，然后正常生成一个合并后的文档，文档格式必须是docx格式。\n"
    "2.按照本程序操作提示，打开并选择Excel工作表中的一个字段用于确定照片文件名。\n"
    "3.选择照片所在目录。\n4.打开docx文档。\n5.设置照片宽度。\n6.完成照片批量插入。"};
const ShownBox kAskFolder{"info", "提示", "请选择照片文件所在文件夹！"};
const ShownBox kDirectory{"directory", "", ""};
const ShownBox kAskDocument{"info", "提示", "请选择一个邮件合并结果文档！"};
const ShownBox kOpenDocument{"open", "请选择docx文档", ""};

ShownBox widthPrompt(const std::string& cm) {
    return {"number", "请输入",
            "参考：照片所在单元格列宽为:" + cm + "厘米\n\n请输入照片宽度（单位：厘米）。"};
}
// The final box; with a count of markers other than that of the rows, the
// line that asks the user to check the photos' places.
ShownBox done(int inserted, int missing, int markers = -1, int rows = -1) {
    std::string text = "操作完成，已插入照片数：" + std::to_string(inserted) + "\n未找到照片文件数：" +
                       std::to_string(missing);
    if (markers != rows)
        text += "\nWord文档中照片位置数与表1的行数不一致（" + std::to_string(markers) + " / " +
                std::to_string(rows) + "），请核对照片是否错位。";
    return {"info", "提示", text};
}

// What python-docx reads: one line per cell of every table, "t/r/c text"
// followed by " picture CX CY" for each picture in the cell.
std::string docxCells(const std::string& path) {
    int st = -1;
    const std::string out = run(
        "/usr/bin/python3 -c \"import sys\nfrom docx import Document\n"
        "d = Document(sys.argv[1])\n"
        "for t, table in enumerate(d.tables):\n"
        "    for r, row in enumerate(table.rows):\n"
        "        for c, cell in enumerate(row.cells):\n"
        "            pics = ''.join(' picture %s %s' % (e.get('cx'), e.get('cy')) for e in "
        "cell._tc.iter('{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}extent'))\n"
        "            print('%d/%d/%d %r%s' % (t, r, c, cell.text, pics))\n"
        "print('shapes', len(d.inline_shapes))\" " +
            quote(path) + " 2>&1",
        &st);
    EXPECT_EQ(st, 0) << out;
    return out;
}

class InsertPhoto : public ToolTest {
  protected:
    // Opens table 1 on a sheet with one field selected, and presses the button
    // with the folder, the document and the width answered.
    void runInsert(const std::string& book, int sheet, int field, const std::string& folder,
                   const std::string& document, std::vector<std::string> widths,
                   const std::vector<std::string>& later = {}) {
        openTable1(book, sheet);
        w().selectListLines("Listbox_display1", {field});
        opened.clear();
        h.answer(folder);
        if (!folder.empty()) h.answer(document);
        for (const auto& r : widths) w().answerNumber(r);
        for (const auto& a : later) h.answer(a);
        pressAndWait(kButton);
    }
    std::string photos() { return toolData("photos"); }
    std::string output(const std::string& document) {
        return (fs::path(document).parent_path() / ("插入照片后的-" + fs::path(document).filename().string()))
            .string();
    }
};

TEST_F(InsertPhoto, PhotosGoIntoTheMarkerCellsAtTheWidthAskedWithTheirOwnProportions) {
    struct Case {
        const char* name;
        int field;
        const char* width;  // the prompt's answer
        std::string cells;  // python-docx's read-back
        int inserted, missing;
    };
    // 照片: 学号 12345, 12346, 12347; 编号 the text 101, the number 102, 103.
    // Photos: 12345.jpg 40x20, 12346.0.jpg 30x60, 101.jpg 50x50, 102.jpg 20x40.
    const Case cases[] = {
        {"numbers: the shown name first, the raw value's second", 0, "<ok>",
         "0/0/0 '记录1'\n0/0/1 '' picture 1080000 540000\n"
         "0/1/0 '记录2'\n0/1/1 '' picture 1080000 2160000\n"
         "0/2/0 '记录3'\n0/2/1 ''\nshapes 2\n",
         2, 1},
        {"a text 101 and a number 102, width typed", 2, "4.5",
         "0/0/0 '记录1'\n0/0/1 '' picture 1620000 1620000\n"
         "0/1/0 '记录2'\n0/1/1 '' picture 1620000 3240000\n"
         "0/2/0 '记录3'\n0/2/1 ''\nshapes 2\n",
         2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        const std::string book = copy("photos.xlsx", "p" + tag + ".xlsx");
        const std::string doc = copy("merge3.docx", "merge" + tag + ".docx");
        const std::string docBytes = readBytes(doc);
        const std::string bookBytes = readBytes(book);
        runInsert(book, 0, c.field, photos(), doc, {c.width});
        EXPECT_EQ(w().boxes, (Boxes{kInstructions, kAskFolder, kDirectory, kAskDocument,
                                    kOpenDocument, widthPrompt("7.618236111111111"),
                                    done(c.inserted, c.missing)}));
        ASSERT_EQ(w().lastFileTypes.size(), 1u);
        EXPECT_EQ(w().lastFileTypes[0].label, "Word文档文件");
        EXPECT_EQ(w().lastFileTypes[0].patterns, "*.docx");
        EXPECT_EQ(docxCells(output(doc)), c.cells);
        EXPECT_EQ(readBytes(doc), docBytes);
        EXPECT_EQ(readBytes(book), bookBytes);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], std::make_pair(platform::ProgramKind::WordProcessor, output(doc)));
        EXPECT_EQ(statusBeforeLast(), "表格数：1 已插入照片数：" + std::to_string(c.inserted) +
                                          " 未找到照片文件数：" + std::to_string(c.missing));
        EXPECT_EQ(status(), "已完成");
        EXPECT_EQ(w().decimalRequests.back().initialText, "3.0");
        EXPECT_EQ(w().decimalRequests.back().minValue, 0.01);
        EXPECT_EQ(w().decimalRequests.back().maxValue, 100);
    }
}

TEST_F(InsertPhoto, LibreOfficeDrawsThePhotosOfTheNewDocument) {
    const std::string book = copy("photos.xlsx");
    const std::string doc = copy("merge3.docx");
    runInsert(book, 0, 0, photos(), doc, {"<ok>"});
    ScratchDir pdf;
    tv::test::run("cd " + quote(pdf.path.string()) + " && timeout 120 soffice --headless -env:UserInstallation=" +
        libreOfficeProfile() + " --convert-to pdf --outdir . " + quote(output(doc)) +
        " >/dev/null 2>&1");
    const std::string bytes = readBytes(pdf / "插入照片后的-merge3.pdf");
    ASSERT_EQ(bytes.substr(0, 5), "%PDF-");
    // Two photos: two images drawn.
    size_t images = 0;
    for (size_t at = bytes.find("/Subtype/Image"); at != std::string::npos;
         at = bytes.find("/Subtype/Image", at + 1))
        ++images;
    EXPECT_EQ(images, 2u);
}

// Two markers in one row, a marker with a second paragraph, "这里放照片", and
// a .jpg that is no picture.
TEST_F(InsertPhoto, OnlyTheFirstMarkerOfARowAndOnlyWholeMarkersCount) {
    const std::string book = copy("photos.xlsx");
    const std::string doc = copy("merge_variants.docx");
    runInsert(book, 0, 1, photos(), doc, {"2"});
    EXPECT_EQ(w().boxes.back(), done(1, 1, 2, 3));
    EXPECT_EQ(docxCells(output(doc)),
              "0/0/0 '' picture 720000 360000\n0/0/1 '这里是照片'\n"
              "0/1/0 '这里是照片\\n'\n0/1/1 '备注'\n"
              "0/2/0 '第三行'\n0/2/1 ''\nshapes 1\n");
    EXPECT_THAT(console, testing::Contains(HasSubstr("李四.jpg")));
}

TEST_F(InsertPhoto, ACellWithoutAWidthOfItsOwnShowsItsGridColumnsWidth) {
    const std::string book = copy("photos.xlsx");
    const std::string doc = copy("merge_grid.docx");
    runInsert(book, 0, 0, photos(), doc, {"<ok>"});
    EXPECT_EQ(w().boxes[5], widthPrompt("2.54"));
    EXPECT_EQ(w().boxes.back(), done(1, 0, 1, 3));
}

// Photos go to the markers by position; when the document holds fewer
// markers than table 1 has rows, the final box says so on a line of its own
// (more markers than rows end the run before: the test below).
TEST_F(InsertPhoto, FewerMarkersThanRowsAreSaidInTheFinalBox) {
    struct Case {
        const char* name;
        const char* document;
        int sheet;
        ShownBox box;
    };
    const Case cases[] = {
        {"one marker, three rows", "merge_grid.docx", 0, done(1, 0, 1, 3)},
        {"one marker, two rows", "merge_grid.docx", 1, done(1, 0, 1, 2)},
        {"three markers, three rows", "merge3.docx", 0, done(2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        const std::string book = copy("photos.xlsx", "m" + tag + ".xlsx");
        const std::string doc = copy(c.document, "m" + tag + ".docx");
        runInsert(book, c.sheet, 0, photos(), doc, {"<ok>"});
        EXPECT_EQ(w().boxes.back(), c.box);
        EXPECT_TRUE(fs::is_regular_file(output(doc)));
        ASSERT_EQ(opened.size(), 1u);
    }
}

TEST_F(InsertPhoto, MoreMarkersThanRecordsEndWithoutADocument) {
    const std::string book = copy("photos.xlsx");
    const std::string doc = copy("merge3.docx");
    runInsert(book, 1, 0, photos(), doc, {"<ok>"});
    EXPECT_EQ(w().boxes.back(),
              (ShownBox{"error", "错误",
                        "Word文档中文字\"这里是照片\"的数量超过表1中的照片数量，这很可能造成插入的照片乱序。\n"
                        "文字数：3\n表1中照片数：2\n请退出重试！"}));
    EXPECT_FALSE(fs::exists(output(doc)));
    EXPECT_TRUE(opened.empty());
}

TEST_F(InsertPhoto, ALegacyWorkbookIsReadWithoutConversion) {
    const std::string book = copy("photos.xls");
    const std::string doc = copy("merge3.docx");
    runInsert(book, 0, 0, photos(), doc, {"<ok>"});
    EXPECT_EQ(w().boxes.back(), done(2, 1));
    EXPECT_FALSE(fs::exists(book + "x"));
    EXPECT_EQ(app->source_Filename1, book);
}

TEST_F(InsertPhoto, EveryWayOutLeavesNoDocument) {
    struct Case {
        const char* name;
        std::string folder;
        std::string document;  // "" cancels, "text" chooses a file that is no document
        std::vector<std::string> widths;
        const char* abortAt;
        Boxes tail;  // the boxes after the instructions
    };
    const Case cases[] = {
        {"folder not chosen", "", "", {}, nullptr, {kAskFolder, kDirectory}},
        {"document not chosen", "photos", "", {}, nullptr,
         {kAskFolder, kDirectory, kAskDocument, kOpenDocument}},
        {"width cancelled", "photos", "doc", {"<cancel>"}, nullptr,
         {kAskFolder, kDirectory, kAskDocument, kOpenDocument, widthPrompt("7.618236111111111")}},
        {"width refused, then the window closed", "photos", "doc", {"0", "<close>"}, nullptr,
         {kAskFolder, kDirectory, kAskDocument, kOpenDocument, widthPrompt("7.618236111111111"),
          {"warning", "数值太小", "允许的最小值为0.01，请重新输入。"}}},
        {"aborted in the walk", "photos", "doc", {}, "照片所在文件夹：",
         {kAskFolder, kDirectory, kAskDocument, kOpenDocument, {"info", "提示", "已中止！"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = copy("photos.xlsx");
        const std::string doc = copy("merge3.docx");
        openTable1(book);
        w().selectListLines("Listbox_display1", {0});
        opened.clear();
        h.answer(c.folder.empty() ? "" : photos());
        if (!c.folder.empty()) h.answer(c.document.empty() ? "" : doc);
        for (const auto& r : c.widths) w().answerNumber(r);
        if (c.abortAt) abortAtStatus(c.abortAt);
        pressAndWait(kButton);
        w().onCaption = nullptr;
        Boxes want{kInstructions};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(w().boxes, want);
        EXPECT_FALSE(fs::exists(output(doc)));
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(InsertPhoto, ADocumentThatCannotBeReadEndsWithItsMessage) {
    const std::string book = copy("photos.xlsx");
    const std::string notDoc = copy("headings_utf8.txt", "merge.docx");
    runInsert(book, 0, 0, photos(), notDoc, {});
    EXPECT_EQ(w().boxes.back(),
              (ShownBox{"info", "出错了", unreadableText(notDoc, "这是文本文件，不是Word文档（.docx）")}));
    EXPECT_FALSE(fs::exists(output(notDoc)));
}

TEST_F(InsertPhoto, AFailedSaveIsRetriedOrGivenUp) {
    const std::string book = copy("photos.xlsx");
    const std::string doc = copy("merge3.docx");
    const std::string out = output(doc);
    const ShownBox retry{"yesno", "出错了",
                         "文件保存失败，以下是可能的原因及解决办法：\n1.文件：" + out +
                             "已打开或正在使用中，请手动关闭该文件后重试。\n2.当前目录只读，请选择一个可读写的目录重新操作。\n是否重试？（Y/N）"
                             "\n本次保存失败的原因：无法保存文件：目标是一个文件夹"};
    // The output's place is taken by a folder: no, then the tool ends.
    fs::create_directory(out);
    runInsert(book, 0, 0, photos(), doc, {"<ok>"}, {"no"});
    EXPECT_EQ(w().boxes.back(), retry);
    EXPECT_TRUE(opened.empty());
    // Yes after the folder has gone: saved, reported and opened.
    atBox(retry.text, [&] { fs::remove(out); });
    runInsert(book, 0, 0, photos(), doc, {"<ok>"}, {"yes"});
    EXPECT_EQ(w().boxes.back(), done(2, 1));
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace tv::test
