// The workbook's styles part (xl/styles.xml) for editing: cell formats (xf)
// made of a font, fill, border, number format, alignment and protection;
// named cell styles. New combinations are appended once and reused.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv::formats::xlsx {

struct Color {
    std::string rgb;  // "FF6699CC" (alpha first); "" when not an RGB colour
    std::optional<int> theme, indexed;
    std::optional<double> tint;
    bool autoColor = false;
    bool empty() const { return rgb.empty() && !theme && !indexed && !autoColor; }
    bool operator==(const Color&) const = default;
    // "6699CC" or "FF6699CC".
    static Color fromRgb(std::string_view hex);
};

struct Font {
    std::string name;
    std::optional<double> size;
    bool bold = false, italic = false, strike = false;
    bool outline = false, shadow = false, condense = false, extend = false;
    std::string underline;  // "", "single", "double", ...
    std::string vertAlign;  // "", "superscript", "subscript"
    Color color;
    std::optional<int> family, charset;
    std::string scheme;  // "", "minor", "major"
    bool operator==(const Font&) const = default;
};

struct Fill {
    std::string patternType;  // "", "none", "solid", "gray125", ...
    Color fgColor, bgColor;
    std::string gradientXml;  // a gradient fill, kept as written
    bool operator==(const Fill&) const = default;
    static Fill solid(std::string_view rgb);
};

struct BorderSide {
    std::string style;  // "", "thin", "medium", ...
    Color color;
    bool operator==(const BorderSide&) const = default;
};

struct Border {
    BorderSide left, right, top, bottom, diagonal;
    bool diagonalUp = false, diagonalDown = false;
    bool operator==(const Border&) const = default;
};

struct Alignment {
    std::string horizontal, vertical;
    bool wrapText = false, shrinkToFit = false, justifyLastLine = false;
    int indent = 0, relativeIndent = 0, textRotation = 0, readingOrder = 0;
    bool operator==(const Alignment&) const = default;
    bool isDefault() const { return *this == Alignment{}; }
};

struct Protection {
    bool locked = true, hidden = false;
    bool operator==(const Protection&) const = default;
};

// Everything a cell's format holds.
struct CellStyle {
    Font font;
    Fill fill;
    Border border;
    Alignment alignment;
    Protection protection;
    std::string numberFormat = "General";
    bool operator==(const CellStyle&) const = default;
};

// One cell format record (an <xf> of cellXfs or cellStyleXfs).
struct Xf {
    uint32_t numFmtId = 0, fontId = 0, fillId = 0, borderId = 0, xfId = 0;
    bool hasXfId = false;
    std::optional<Alignment> alignment;
    std::optional<Protection> protection;
    // apply* flags and other attributes as written, in order.
    std::vector<std::pair<std::string, std::string>> otherAttrs;
    std::string extraChildren;  // extLst etc., as written
};

class Styles {
public:
    // Parses xl/styles.xml; an empty text gives the minimal default styles.
    void load(std::string_view xml);
    std::string save() const;
    bool changed() const { return changed_; }

    size_t cellXfCount() const { return cellXfList_.size(); }
    const Xf& cellXf(uint32_t i) const;  // index 0 when out of range
    // The index of a cell format equal to xf, appended when new.
    uint32_t addCellXf(const Xf& xf);

    Font font(uint32_t id) const;
    Fill fill(uint32_t id) const;
    Border border(uint32_t id) const;
    std::string numberFormat(uint32_t id) const;  // format code ("General", "0.00")
    uint32_t addFont(const Font& f);
    uint32_t addFill(const Fill& f);
    uint32_t addBorder(const Border& b);
    uint32_t addNumberFormat(const std::string& code);

    CellStyle cellStyle(uint32_t xfIndex) const;
    // Whether the cell format shows numbers as dates or times.
    bool isDate(uint32_t xfIndex) const;

    // Named cell styles (cellStyles).
    std::vector<std::string> namedStyles() const;
    bool hasNamedStyle(const std::string& name) const;
    // Registers a named style; returns its cellStyleXfs index. An existing
    // style of that name is left as it is and its index returned.
    uint32_t addNamedStyle(const std::string& name, const CellStyle& style);
    // A cell format that applies the named style (its xfId and attributes);
    // throws std::out_of_range when there is no such style.
    uint32_t cellXfForNamedStyle(const std::string& name);

private:
    struct Table {
        pugi::xml_node parent;
        std::vector<pugi::xml_node> nodes;
        std::map<std::string, uint32_t> index;  // canonical text -> first index
    };
    void buildTable(Table& t, const char* parentName, const char* childName,
                    const char* before[]);
    uint32_t append(Table& t, const std::string& key, const std::string& xml);
    Xf parseXf(pugi::xml_node n) const;
    std::string xfXml(const Xf& xf) const;

    pugi::xml_document doc_;
    Table fonts_, fills_, borders_, cellXfs_, styleXfs_;
    std::vector<Xf> cellXfList_, styleXfList_;
    pugi::xml_node numFmts_, cellStyles_;
    std::map<uint32_t, std::string> customFormats_;
    mutable std::vector<int8_t> dateCache_;
    bool changed_ = false;
};

std::string fontXml(const Font& f);
std::string fillXml(const Fill& f);
std::string borderXml(const Border& b);
// Built-in number format code of an id ("" when the id has none).
std::string builtinFormatCode(uint32_t id);

}  // namespace tv::formats::xlsx
