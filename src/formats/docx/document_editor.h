// The document editor for .docx: the tables of the body, their rows and
// cells, cell text, and pictures placed into runs. Parts it does not change
// are saved as they were.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/opc/package.h"

namespace tv::formats::docx {

class Document;

// An image's pixel size and resolution, read from its header.
struct ImageInfo {
    uint32_t width = 0, height = 0;
    double dpiX = 72, dpiY = 72;
    std::string extension;  // "png", "jpeg"
    std::string contentType;
};
// Throws FormatError for anything that is not a JPEG or PNG image.
ImageInfo readImageInfo(std::string_view bytes);

class Run {
public:
    Run(Document& doc, pugi::xml_node r) : doc_(&doc), r_(r) {}
    // Places the picture of a JPEG or PNG file in the run, `widthEmu` wide,
    // its height following the picture's aspect ratio. Throws FormatError.
    void addPicture(const std::string& path, int64_t widthEmu);
    pugi::xml_node node() const { return r_; }

private:
    Document* doc_;
    pugi::xml_node r_;
};

class Paragraph {
public:
    Paragraph(Document& doc, pugi::xml_node p) : doc_(&doc), p_(p) {}
    std::string text() const;
    Run appendRun();
    pugi::xml_node node() const { return p_; }

private:
    Document* doc_;
    pugi::xml_node p_;
};

class Cell {
public:
    Cell(Document& doc, pugi::xml_node tc) : doc_(&doc), tc_(tc) {}
    // The texts of its paragraphs joined by line feeds.
    std::string text() const;
    // Replaces the whole content by one paragraph holding `text`; the cell's
    // properties stay.
    void setText(const std::string& text);
    // Width in EMU from the cell's own width (twips); -1 when it has none.
    int64_t widthEmu() const;
    Paragraph firstParagraph();
    pugi::xml_node node() const { return tc_; }
    bool operator==(const Cell& o) const { return tc_ == o.tc_; }

private:
    Document* doc_;
    pugi::xml_node tc_;
};

class Row {
public:
    Row(pugi::xml_node tr, std::vector<Cell> cells) : tr_(tr), cells_(std::move(cells)) {}
    // One cell per grid position: a cell spanning columns, or the top of a
    // vertical merge, is met once for every position it covers.
    const std::vector<Cell>& cells() const { return cells_; }

private:
    pugi::xml_node tr_;
    std::vector<Cell> cells_;
};

class Table {
public:
    Table(Document& doc, pugi::xml_node tbl) : doc_(&doc), tbl_(tbl) {}
    std::vector<Row> rows();
    // The widths in EMU of the table's grid columns (w:tblGrid), left to
    // right; -1 for a column without one.
    std::vector<int64_t> gridWidthsEmu() const;

private:
    Document* doc_;
    pugi::xml_node tbl_;
};

class Document {
public:
    // Throws FormatError for anything that is not a readable .docx.
    static std::unique_ptr<Document> open(const std::string& path);
    static std::unique_ptr<Document> openMemory(std::string bytes);

    // The tables directly in the body, in document order.
    std::vector<Table> tables();
    // Writes the document (through a temporary file and a rename); throws
    // SaveError and leaves the file at `path` unchanged on failure.
    void save(const std::string& path);
    std::string saveToMemory();

    // --- internal ---
    std::string addImagePart(const std::string& bytes, const ImageInfo& info);  // returns rId
    uint32_t nextDrawingId();
    const std::string& wordPrefix() const { return w_; }
    std::string w(const char* local) const { return w_ + local; }

private:
    Document() = default;
    void init();

    std::unique_ptr<opc::Package> pkg_;
    std::string part_;
    pugi::xml_document doc_;
    std::string w_;  // prefix of the main namespace ("w:")
    uint32_t maxDrawingId_ = 0;
    std::map<std::string, std::string> imageRids_;  // image bytes -> relationship id
};

}  // namespace tv::formats::docx
