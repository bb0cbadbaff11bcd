/*
 * Keeps a workbook's style sheet as an XML tree, with lookup tables beside it, and turns style
 * values into record numbers and back. load must come first: it parses the markup, lists the nodes
 * of the fonts, fills, borders and xf records by position, and indexes them by the markup this
 * code would write for them. The add methods build that markup from a value, return the number of
 * an equal record where the index has one, and otherwise append a node to the tree. The read
 * methods go the other way, from a cell's xf number through its font, fill, border and format
 * numbers to a CellStyle. save prints the tree, so a change held only in the lists would be lost.
 */
#include "formats/xlsx/editor/styles.h"

#include <charconv>
#include <sstream>
#include <cstring>
#include <stdexcept>

#include "formats/number_format.h"
#include "formats/opc/package.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/sheet_data.h"

namespace tv::formats::xlsx {

namespace {

// The single cellXfs record points at font 0, fill 0, border 0 and style record 0, so those
// entries must stay in place if this text is edited.
const char* kDefaultStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
    "<family val=\"2\"/><scheme val=\"minor\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The order in which the schema wants the children of the root. container uses it to place a
// missing part, and its search loop stops at the closing nullptr.
const char* kOrder[] = {"numFmts",    "fonts",    "fills", "borders",     "cellStyleXfs",
                        "cellXfs",    "cellStyles", "dxfs", "tableStyles", "colors",
                        "extLst",     nullptr};

// Drops a namespace prefix, so "x:font" and "font" both compare as "font".
std::string local(const char* name) {
    const char* c = std::strchr(name, ':');
    return c ? c + 1 : name;
}

// First child with this local name, whatever its prefix. When there is none the result is a null
// node, from which pugixml reads empty attributes and no children, so callers may pass it on
// unchecked.
pugi::xml_node child(pugi::xml_node n, const char* name) {
    for (auto c : n.children())
        if (local(c.name()) == name) return c;
    return {};
}

// Finds or creates a container of the style sheet at its proper place.
pugi::xml_node container(pugi::xml_node root, const char* name, const std::string& prefix) {
    if (auto n = child(root, name)) return n;
    // The rank of the wanted part in kOrder. A name that is not listed gets the full length and so
    // lands after the last listed part present.
    int mine = 0;
    while (kOrder[mine] && std::strcmp(kOrder[mine], name) != 0) ++mine;
    // Ends as the last child that ranks before the new part. For "cellStyles" (rank 6) that is
    // normally cellXfs; for "numFmts" (rank 0) nothing ranks before it, so it stays null and the
    // part goes to the front.
    pugi::xml_node after;
    for (auto c : root.children()) {
        std::string ln = local(c.name());
        for (int k = 0; k < mine; ++k)
            if (ln == kOrder[k]) after = c;
    }
    std::string full = prefix + name;
    auto n = after ? root.insert_child_after(full.c_str(), after) : root.prepend_child(full.c_str());
    n.append_attribute("count") = 0;
    return n;
}

// Reads a switch element: absent means false, present without val means true, and otherwise "1",
// "true" or "on" mean true and other texts false.
bool boolVal(pugi::xml_node n) {
    if (!n) return false;
    auto a = n.attribute("val");
    if (!a) return true;
    std::string v = a.value();
    return v == "1" || v == "true" || v == "on";
}

// theme, indexed and tint are set only when their attribute is there, so that theme 0 stays
// distinct from no theme and colorXml can write back just what was given.
Color parseColor(pugi::xml_node n) {
    Color c;
    if (!n) return c;
    c.rgb = n.attribute("rgb").value();
    if (auto a = n.attribute("theme")) c.theme = a.as_int();
    if (auto a = n.attribute("indexed")) c.indexed = a.as_int();
    if (auto a = n.attribute("tint")) c.tint = a.as_double();
    c.autoColor = boolVal(n.attribute("auto") ? n : pugi::xml_node()) && n.attribute("auto");
    if (auto a = n.attribute("auto")) c.autoColor = std::string(a.value()) == "1" || std::string(a.value()) == "true";
    return c;
}

void appendNum(std::string& out, double v) { appendNumber(out, v); }

// Appends nothing for an empty colour. Callers rely on this to leave the element out without a
// test of their own.
void colorXml(std::string& out, const char* tag, const Color& c) {
    if (c.empty()) return;
    out += '<';
    out += tag;
    if (c.autoColor) out += " auto=\"1\"";
    if (!c.rgb.empty()) out += " rgb=\"" + c.rgb + "\"";
    if (c.theme) out += " theme=\"" + std::to_string(*c.theme) + "\"";
    if (c.indexed) out += " indexed=\"" + std::to_string(*c.indexed) + "\"";
    if (c.tint) {
        out += " tint=\"";
        appendNum(out, *c.tint);
        out += '"';
    }
    out += "/>";
}

// Escapes a value for use between quotes. The markup built here is parsed again by append, so a
// raw quote or ampersand in a font name would break it.
std::string attrText(const std::string& v) {
    std::string s;
    appendEscaped(s, v, true);
    return s;
}

// Elements not named in this chain leave no trace in the Font. Two fonts of a style sheet that
// differ only in such elements therefore get the same index key, while their nodes in the tree
// stay as they were.
Font parseFont(pugi::xml_node n) {
    Font f;
    for (auto c : n.children()) {
        std::string ln = local(c.name());
        if (ln == "name") f.name = c.attribute("val").value();
        else if (ln == "sz") f.size = c.attribute("val").as_double();
        else if (ln == "b") f.bold = boolVal(c);
        else if (ln == "i") f.italic = boolVal(c);
        else if (ln == "strike") f.strike = boolVal(c);
        else if (ln == "outline") f.outline = boolVal(c);
        else if (ln == "shadow") f.shadow = boolVal(c);
        else if (ln == "condense") f.condense = boolVal(c);
        else if (ln == "extend") f.extend = boolVal(c);
        else if (ln == "u") f.underline = c.attribute("val") ? c.attribute("val").value() : "single";
        else if (ln == "vertAlign") f.vertAlign = c.attribute("val").value();
        else if (ln == "color") f.color = parseColor(c);
        else if (ln == "family") f.family = c.attribute("val").as_int();
        else if (ln == "charset") f.charset = c.attribute("val").as_int();
        else if (ln == "scheme") f.scheme = c.attribute("val").value();
    }
    return f;
}

// A gradient is not taken apart: its markup is kept as text, and fillXml puts it back unchanged. A
// patternFill wins if both are present.
Fill parseFill(pugi::xml_node n) {
    Fill f;
    if (auto p = child(n, "patternFill")) {
        f.patternType = p.attribute("patternType").value();
        f.fgColor = parseColor(child(p, "fgColor"));
        f.bgColor = parseColor(child(p, "bgColor"));
    } else if (auto g = child(n, "gradientFill")) {
        std::ostringstream ss;
        g.print(ss, "", pugi::format_raw);
        f.gradientXml = ss.str();
    }
    return f;
}

// A missing side gives an empty BorderSide, the same value as a side element without style or
// colour.
BorderSide parseSide(pugi::xml_node n) {
    BorderSide s;
    if (!n) return s;
    s.style = n.attribute("style").value();
    s.color = parseColor(child(n, "color"));
    return s;
}

// Accepts start and end where left and right are missing. borderXml writes left and right only, so
// both spellings give the same key.
Border parseBorder(pugi::xml_node n) {
    Border b;
    b.left = parseSide(child(n, "left"));
    if (!child(n, "left")) b.left = parseSide(child(n, "start"));
    b.right = parseSide(child(n, "right"));
    if (!child(n, "right")) b.right = parseSide(child(n, "end"));
    b.top = parseSide(child(n, "top"));
    b.bottom = parseSide(child(n, "bottom"));
    b.diagonal = parseSide(child(n, "diagonal"));
    b.diagonalUp = n.attribute("diagonalUp").as_bool();
    b.diagonalDown = n.attribute("diagonalDown").as_bool();
    return b;
}

// Missing attributes come out as empty text, false or 0, the very values alignmentXml leaves out,
// so reading and writing agree.
Alignment parseAlignment(pugi::xml_node n) {
    Alignment a;
    a.horizontal = n.attribute("horizontal").value();
    a.vertical = n.attribute("vertical").value();
    a.wrapText = n.attribute("wrapText").as_bool();
    a.shrinkToFit = n.attribute("shrinkToFit").as_bool();
    a.justifyLastLine = n.attribute("justifyLastLine").as_bool();
    a.indent = n.attribute("indent").as_int();
    a.relativeIndent = n.attribute("relativeIndent").as_int();
    a.textRotation = n.attribute("textRotation").as_int();
    a.readingOrder = n.attribute("readingOrder").as_int();
    return a;
}

std::string alignmentXml(const Alignment& a) {
    std::string s = "<alignment";
    if (!a.horizontal.empty()) s += " horizontal=\"" + attrText(a.horizontal) + "\"";
    if (!a.vertical.empty()) s += " vertical=\"" + attrText(a.vertical) + "\"";
    if (a.textRotation) s += " textRotation=\"" + std::to_string(a.textRotation) + "\"";
    if (a.wrapText) s += " wrapText=\"1\"";
    if (a.indent) s += " indent=\"" + std::to_string(a.indent) + "\"";
    if (a.relativeIndent) s += " relativeIndent=\"" + std::to_string(a.relativeIndent) + "\"";
    if (a.justifyLastLine) s += " justifyLastLine=\"1\"";
    if (a.shrinkToFit) s += " shrinkToFit=\"1\"";
    if (a.readingOrder) s += " readingOrder=\"" + std::to_string(a.readingOrder) + "\"";
    return s + "/>";
}

// Cells are locked unless told otherwise, so only locked="0" is written. parseXf reads a missing
// attribute as true to match.
std::string protectionXml(const Protection& p) {
    std::string s = "<protection";
    if (!p.locked) s += " locked=\"0\"";
    if (p.hidden) s += " hidden=\"1\"";
    return s + "/>";
}

// Prints without indentation or line breaks, so that the text can be set inside other markup as it
// is.
std::string printNode(pugi::xml_node n) {
    std::ostringstream ss;
    n.print(ss, "", pugi::format_raw);
    return ss.str();
}

const std::map<uint32_t, std::string>& builtinFormats() {
    static const std::map<uint32_t, std::string> m = {
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/?\?"},
        {14, "mm-dd-yy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {37, "#,##0 ;(#,##0)"},
        {38, "#,##0 ;[Red](#,##0)"},
        {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {48, "##0.0E+0"},
        {49, "@"},
    };
    return m;
}

}  // namespace

// Brings a colour to one spelling, so that equal colours give equal keys: letters go to upper
// case, and six digits get an opaque alpha in front. "ff8800" becomes "FFFF8800"; eight digits
// keep their alpha.
Color Color::fromRgb(std::string_view hex) {
    Color c;
    c.rgb = std::string(hex);
    for (char& ch : c.rgb)
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    if (c.rgb.size() == 6) c.rgb = "FF" + c.rgb;
    return c;
}

// A solid pattern is painted in its foreground colour; the background is set to the same one.
Fill Fill::solid(std::string_view rgb) {
    Fill f;
    f.patternType = "solid";
    f.fgColor = Color::fromRgb(rgb);
    f.bgColor = f.fgColor;
    return f;
}

std::string builtinFormatCode(uint32_t id) {
    auto& m = builtinFormats();
    auto it = m.find(id);
    return it == m.end() ? std::string() : it->second;
}

// The result is both the markup to store and the key to find an equal font by. The order of the
// elements must therefore be the same for fonts read from the file and fonts added later.
std::string fontXml(const Font& f) {
    std::string s = "<font>";
    if (f.bold) s += "<b/>";
    if (f.italic) s += "<i/>";
    if (f.strike) s += "<strike/>";
    if (f.condense) s += "<condense/>";
    if (f.extend) s += "<extend/>";
    if (f.outline) s += "<outline/>";
    if (f.shadow) s += "<shadow/>";
    if (!f.underline.empty())
        s += f.underline == "single" ? "<u/>" : "<u val=\"" + attrText(f.underline) + "\"/>";
    if (!f.vertAlign.empty()) s += "<vertAlign val=\"" + attrText(f.vertAlign) + "\"/>";
    if (f.size) {
        s += "<sz val=\"";
        appendNum(s, *f.size);
        s += "\"/>";
    }
    colorXml(s, "color", f.color);
    if (!f.name.empty()) s += "<name val=\"" + attrText(f.name) + "\"/>";
    if (f.family) s += "<family val=\"" + std::to_string(*f.family) + "\"/>";
    if (f.charset) s += "<charset val=\"" + std::to_string(*f.charset) + "\"/>";
    if (!f.scheme.empty()) s += "<scheme val=\"" + attrText(f.scheme) + "\"/>";
    return s + "</font>";
}

// Gradient markup takes precedence over pattern and colours. Without colours the patternFill
// element closes itself, which gives a pattern-only fill one spelling and so one key.
std::string fillXml(const Fill& f) {
    if (!f.gradientXml.empty()) return "<fill>" + f.gradientXml + "</fill>";
    std::string s = "<fill><patternFill";
    if (!f.patternType.empty()) s += " patternType=\"" + attrText(f.patternType) + "\"";
    if (f.fgColor.empty() && f.bgColor.empty()) return s + "/></fill>";
    s += '>';
    colorXml(s, "fgColor", f.fgColor);
    colorXml(s, "bgColor", f.bgColor);
    return s + "</patternFill></fill>";
}

// Writes all five sides even when they are empty, so a border that lacks a side in the file and
// one that has it empty share a key.
std::string borderXml(const Border& b) {
    std::string s = "<border";
    if (b.diagonalUp) s += " diagonalUp=\"1\"";
    if (b.diagonalDown) s += " diagonalDown=\"1\"";
    s += '>';
    auto side = [&](const char* tag, const BorderSide& bs) {
        s += '<';
        s += tag;
        if (!bs.style.empty()) s += " style=\"" + attrText(bs.style) + "\"";
        if (bs.color.empty()) {
            s += "/>";
            return;
        }
        s += '>';
        colorXml(s, "color", bs.color);
        s += "</";
        s += tag;
        s += '>';
    };
    side("left", b.left);
    side("right", b.right);
    side("top", b.top);
    side("bottom", b.bottom);
    side("diagonal", b.diagonal);
    return s + "</border>";
}

// Lists the records of one part again from the tree, creating the part if it is missing. A node's
// position in the list is the number by which other records refer to it, so other children are
// skipped. The index is emptied too; load fills it once the records are parsed.
void Styles::buildTable(Table& t, const char* parentName, const char* childName,
                        const char* /*before*/[]) {
    auto root = doc_.document_element();
    std::string name = root.name();
    auto colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon + 1);
    t.parent = container(root, parentName, prefix);
    t.nodes.clear();
    t.index.clear();
    for (auto c : t.parent.children())
        if (local(c.name()) == childName) t.nodes.push_back(c);
}

// Empty input stands for a new workbook and takes the default sheet. Throws FormatError when the
// root element is not styleSheet.
void Styles::load(std::string_view xml) {
    if (xml.empty()) xml = kDefaultStyles;
    opc::parseXml(doc_, xml, "xl/styles.xml");
    auto root = doc_.document_element();
    if (local(root.name()) != "styleSheet") throw FormatError("样式部件无效");
    buildTable(fonts_, "fonts", "font", nullptr);
    buildTable(fills_, "fills", "fill", nullptr);
    buildTable(borders_, "borders", "border", nullptr);
    buildTable(styleXfs_, "cellStyleXfs", "xf", nullptr);
    buildTable(cellXfs_, "cellXfs", "xf", nullptr);
    std::string name = root.name();
    auto colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon + 1);
    if (fonts_.nodes.empty()) {
        fonts_.parent.append_buffer("<font><sz val=\"11\"/><name val=\"Calibri\"/></font>", 46);
        buildTable(fonts_, "fonts", "font", nullptr);
    }
    // emplace keeps the first entry of a key, so when the file holds equal fonts, a later addFont
    // returns the lowest of their numbers. The same goes for fills, borders and xf records.
    for (uint32_t i = 0; i < fonts_.nodes.size(); ++i)
        fonts_.index.emplace(fontXml(parseFont(fonts_.nodes[i])), i);
    for (uint32_t i = 0; i < fills_.nodes.size(); ++i)
        fills_.index.emplace(fillXml(parseFill(fills_.nodes[i])), i);
    for (uint32_t i = 0; i < borders_.nodes.size(); ++i)
        borders_.index.emplace(borderXml(parseBorder(borders_.nodes[i])), i);
    // styleXfList_ and cellXfList_ run parallel to the nodes of their tables: the same number must
    // mean the same record in both.
    for (auto n : styleXfs_.nodes) styleXfList_.push_back(parseXf(n));
    for (uint32_t i = 0; i < styleXfList_.size(); ++i) styleXfs_.index.emplace(xfXml(styleXfList_[i]), i);
    for (auto n : cellXfs_.nodes) cellXfList_.push_back(parseXf(n));
    // At least one cell record has to exist, since cellXf and isDate fall back to record 0. It
    // refers to a style record only if there is one to refer to.
    if (cellXfList_.empty()) {
        Xf x;
        x.hasXfId = !styleXfList_.empty();
        std::string xmlText = xfXml(x);
        cellXfs_.parent.append_buffer(xmlText.data(), xmlText.size());
        buildTable(cellXfs_, "cellXfs", "xf", nullptr);
        cellXfList_.push_back(x);
    }
    for (uint32_t i = 0; i < cellXfList_.size(); ++i) cellXfs_.index.emplace(xfXml(cellXfList_[i]), i);
    // Stays null when the file has no such part, as does cellStyles_ below; addNumberFormat and
    // addNamedStyle create the parts when first needed.
    numFmts_ = child(root, "numFmts");
    // If an id is declared twice, the later code replaces the earlier one.
    if (numFmts_)
        for (auto n : numFmts_.children())
            if (local(n.name()) == "numFmt")
                customFormats_[n.attribute("numFmtId").as_uint()] = n.attribute("formatCode").value();
    cellStyles_ = child(root, "cellStyles");
    (void)prefix;
}

// Writes the tree alone; the tables and lists beside it are not consulted.
std::string Styles::save() const { return opc::saveXml(doc_); }

// Splits a record into the parts this code edits and the rest. Other attributes (applyFont and the
// like) and other child elements are carried along as text, so xfXml can write them again.
Xf Styles::parseXf(pugi::xml_node n) const {
    Xf x;
    for (auto a : n.attributes()) {
        std::string an = a.name();
        if (an == "numFmtId") x.numFmtId = a.as_uint();
        else if (an == "fontId") x.fontId = a.as_uint();
        else if (an == "fillId") x.fillId = a.as_uint();
        else if (an == "borderId") x.borderId = a.as_uint();
        else if (an == "xfId") {
            // hasXfId tells xfId="0" from no xfId at all, a difference that xfXml has to keep.
            x.xfId = a.as_uint();
            x.hasXfId = true;
        } else
            x.otherAttrs.emplace_back(an, a.value());
    }
    for (auto c : n.children()) {
        std::string ln = local(c.name());
        if (ln == "alignment") x.alignment = parseAlignment(c);
        else if (ln == "protection") {
            Protection p;
            p.locked = c.attribute("locked") ? c.attribute("locked").as_bool() : true;
            p.hidden = c.attribute("hidden").as_bool();
            x.protection = p;
        } else if (c.type() == pugi::node_element) {
            x.extraChildren += printNode(c);
        }
    }
    return x;
}

// Serves as markup and as key alike. Attributes outside the five numbers keep the order in which
// they were read, so records that differ only in that order count as different.
std::string Styles::xfXml(const Xf& x) const {
    std::string s = "<xf numFmtId=\"" + std::to_string(x.numFmtId) + "\" fontId=\"" +
                    std::to_string(x.fontId) + "\" fillId=\"" + std::to_string(x.fillId) +
                    "\" borderId=\"" + std::to_string(x.borderId) + "\"";
    if (x.hasXfId) s += " xfId=\"" + std::to_string(x.xfId) + "\"";
    for (auto& [k, v] : x.otherAttrs) s += " " + k + "=\"" + attrText(v) + "\"";
    if (!x.alignment && !x.protection && x.extraChildren.empty()) return s + "/>";
    s += '>';
    if (x.alignment) s += alignmentXml(*x.alignment);
    if (x.protection) s += protectionXml(*x.protection);
    s += x.extraChildren;
    return s + "</xf>";
}

// Returns the number of the record with this key, or parses `xml` into the part and numbers it.
// `xml` must hold a single element, because only the last child is recorded afterwards. A key
// already known leaves the tree and changed_ untouched.
uint32_t Styles::append(Table& t, const std::string& key, const std::string& xml) {
    if (auto it = t.index.find(key); it != t.index.end()) return it->second;
    auto res = t.parent.append_buffer(xml.data(), xml.size(), opc::kParseOptions);
    if (!res) throw std::logic_error("bad style markup");
    pugi::xml_node added = t.parent.last_child();
    // Elements of a prefixed style sheet take the same prefix.
    std::string pname = t.parent.name();
    auto colon = pname.find(':');
    if (colon != std::string::npos) {
        std::string px = pname.substr(0, colon + 1);
        for (auto it = added.begin(); it != added.end(); ++it) {}
        // Nested elements need the prefix as well: under x:fonts, a font holding sz becomes x:font
        // holding x:sz. Text nodes have no name and are passed over.
        std::vector<pugi::xml_node> stack{added};
        while (!stack.empty()) {
            auto n = stack.back();
            stack.pop_back();
            n.set_name((px + n.name()).c_str());
            for (auto c : n.children())
                if (c.type() == pugi::node_element) stack.push_back(c);
        }
    }
    // The size before the push is the new number: with two fonts present the third gets id 2, and
    // count becomes 3.
    uint32_t id = static_cast<uint32_t>(t.nodes.size());
    t.nodes.push_back(added);
    t.index.emplace(key, id);
    // The comma expression ends in true so that both arms of the conditional are bool, like the
    // result of set_value.
    t.parent.attribute("count") ? t.parent.attribute("count").set_value(id + 1)
                                : (t.parent.append_attribute("count") = id + 1, true);
    changed_ = true;
    return id;
}

// A number out of range, as a damaged cell may carry, gives record 0. load must have run, since it
// sees to it that record 0 exists.
const Xf& Styles::cellXf(uint32_t i) const {
    return i < cellXfList_.size() ? cellXfList_[i] : cellXfList_[0];
}

uint32_t Styles::addCellXf(const Xf& xf) {
    std::string xml = xfXml(xf);
    // append does not tell whether it added or found a record; the growth of the node list does.
    // Only a new record goes into cellXfList_, otherwise the list and the nodes would fall out of
    // step.
    size_t before = cellXfs_.nodes.size();
    uint32_t id = append(cellXfs_, xml, xml);
    if (cellXfs_.nodes.size() != before) cellXfList_.push_back(xf);
    return id;
}

// Parsed from the tree anew at each call, so keep the result when many cells share a font. An
// unknown id gives a default Font; fill and border work the same way.
Font Styles::font(uint32_t id) const {
    return id < fonts_.nodes.size() ? parseFont(fonts_.nodes[id]) : Font{};
}
Fill Styles::fill(uint32_t id) const {
    return id < fills_.nodes.size() ? parseFill(fills_.nodes[id]) : Fill{};
}
Border Styles::border(uint32_t id) const {
    return id < borders_.nodes.size() ? parseBorder(borders_.nodes[id]) : Border{};
}

// A code declared in the file goes before the built-in one of the same id; an id known to neither
// reads as "General".
std::string Styles::numberFormat(uint32_t id) const {
    if (auto it = customFormats_.find(id); it != customFormats_.end()) return it->second;
    std::string code = builtinFormatCode(id);
    return code.empty() ? "General" : code;
}

uint32_t Styles::addFont(const Font& f) {
    std::string x = fontXml(f);
    return append(fonts_, x, x);
}
uint32_t Styles::addFill(const Fill& f) {
    std::string x = fillXml(f);
    return append(fills_, x, x);
}
uint32_t Styles::addBorder(const Border& b) {
    std::string x = borderXml(b);
    return append(borders_, x, x);
}

// Reuses an id whose code is the same text: "0.00" gives 2 and adds nothing to the tree. The
// comparison is exact, so codes that differ only in case or spacing get ids of their own.
uint32_t Styles::addNumberFormat(const std::string& code) {
    for (auto& [id, c] : builtinFormats())
        if (c == code) return id;
    for (auto& [id, c] : customFormats_)
        if (c == code) return id;
    // New ids start at 164, above the built-in ones listed here, and go past the highest in use:
    // with 164 and 170 declared the next is 171, while with only 50 declared it is 164.
    uint32_t id = 164;
    if (!customFormats_.empty()) id = std::max<uint32_t>(164, customFormats_.rbegin()->first + 1);
    auto root = doc_.document_element();
    std::string name = root.name();
    auto colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon + 1);
    if (!numFmts_) numFmts_ = container(root, "numFmts", prefix);
    auto n = numFmts_.append_child((prefix + "numFmt").c_str());
    n.append_attribute("numFmtId") = id;
    n.append_attribute("formatCode") = code.c_str();
    customFormats_[id] = code;
    if (auto a = numFmts_.attribute("count"))
        a.set_value(static_cast<unsigned>(customFormats_.size()));
    else
        numFmts_.append_attribute("count") = static_cast<unsigned>(customFormats_.size());
    changed_ = true;
    return id;
}

// Follows the numbers of one record to their values. Alignment and protection that the record does
// not give keep the defaults of CellStyle.
CellStyle Styles::cellStyle(uint32_t xfIndex) const {
    const Xf& x = cellXf(xfIndex);
    CellStyle s;
    s.font = font(x.fontId);
    s.fill = fill(x.fillId);
    s.border = border(x.borderId);
    if (x.alignment) s.alignment = *x.alignment;
    if (x.protection) s.protection = *x.protection;
    s.numberFormat = numberFormat(x.numFmtId);
    return s;
}

// Answers from a cache with one entry per cell record: -1 for not yet known, 0 or 1 once worked
// out. This spares the format code from being examined again for each cell.
bool Styles::isDate(uint32_t xfIndex) const {
    if (xfIndex >= cellXfList_.size()) xfIndex = 0;
    // A new cell record changes the size of the list, and the next call then forgets all the
    // answers: after growth from 5 to 6 records, six entries start again at -1.
    if (dateCache_.size() != cellXfList_.size()) dateCache_.assign(cellXfList_.size(), -1);
    int8_t& c = dateCache_[xfIndex];
    if (c < 0) {
        uint32_t id = cellXfList_[xfIndex].numFmtId;
        auto it = customFormats_.find(id);
        // Looks at the file's own code first, in line with numberFormat, since a file may declare
        // a built-in id with another code.
        c = it != customFormats_.end() ? isDateFormatCode(it->second) : isBuiltinDateFormat(int(id));
    }
    return c == 1;
}

std::vector<std::string> Styles::namedStyles() const {
    std::vector<std::string> out;
    if (!cellStyles_) return out;
    for (auto n : cellStyles_.children())
        if (local(n.name()) == "cellStyle") out.emplace_back(n.attribute("name").value());
    return out;
}

bool Styles::hasNamedStyle(const std::string& name) const {
    for (auto& n : namedStyles())
        if (n == name) return true;
    return false;
}

// Returns an index into cellStyleXfs, not one a cell can use; cellXfForNamedStyle gives that. If
// the name is taken, the existing style's index is returned and `style` is ignored.
uint32_t Styles::addNamedStyle(const std::string& name, const CellStyle& style) {
    if (cellStyles_)
        for (auto n : cellStyles_.children())
            if (local(n.name()) == "cellStyle" && name == n.attribute("name").value())
                return n.attribute("xfId").as_uint();
    Xf x;
    x.fontId = addFont(style.font);
    x.fillId = addFill(style.fill);
    x.borderId = addBorder(style.border);
    x.numFmtId = addNumberFormat(style.numberFormat);
    // Default alignment and protection are left out of the record, which keeps its markup short;
    // cellXfForNamedStyle then sets no apply flag for them.
    if (!style.alignment.isDefault()) x.alignment = style.alignment;
    if (!(style.protection == Protection{})) x.protection = style.protection;
    // A new entry even when an equal record exists: a named style owns its record.
    std::string xml = xfXml(x);
    auto res = styleXfs_.parent.append_buffer(xml.data(), xml.size(), opc::kParseOptions);
    if (!res) throw std::logic_error("bad style markup");
    // The node and the parsed record are added together, so this number is valid in both lists.
    // The xfId written below is later used as an index into styleXfList_.
    uint32_t id = static_cast<uint32_t>(styleXfs_.nodes.size());
    styleXfs_.nodes.push_back(styleXfs_.parent.last_child());
    styleXfList_.push_back(x);
    styleXfs_.parent.attribute("count").set_value(id + 1);
    auto root = doc_.document_element();
    std::string rn = root.name();
    auto colon = rn.find(':');
    std::string prefix = colon == std::string::npos ? "" : rn.substr(0, colon + 1);
    if (!cellStyles_) cellStyles_ = container(root, "cellStyles", prefix);
    auto n = cellStyles_.append_child((prefix + "cellStyle").c_str());
    n.append_attribute("name") = name.c_str();
    n.append_attribute("xfId") = id;
    // Counted from the elements themselves, since cellStyles_ has no list of nodes to take a size
    // from.
    unsigned count = 0;
    for (auto c : cellStyles_.children())
        if (local(c.name()) == "cellStyle") ++count;
    if (auto a = cellStyles_.attribute("count"))
        a.set_value(count);
    else
        cellStyles_.append_attribute("count") = count;
    changed_ = true;
    return id;
}

// Gives the cell record that applies a named style. Throws out_of_range when the name is unknown
// or its xfId points past the style records.
uint32_t Styles::cellXfForNamedStyle(const std::string& name) {
    if (!cellStyles_) throw std::out_of_range("no such named style: " + name);
    for (auto n : cellStyles_.children()) {
        if (local(n.name()) != "cellStyle" || name != n.attribute("name").value()) continue;
        uint32_t sx = n.attribute("xfId").as_uint();
        if (sx >= styleXfList_.size()) throw std::out_of_range("named style without record: " + name);
        // Starts from a copy of the style's record, so the cell record repeats its font, fill,
        // border and format numbers as well as linking to it through xfId.
        Xf x = styleXfList_[sx];
        x.xfId = sx;
        x.hasXfId = true;
        // The style record's own extra attributes give way to a fixed set in a fixed order. A
        // second call for the same unchanged style thus yields the same key, and addCellXf returns
        // the same index instead of adding a record.
        x.otherAttrs.clear();
        x.otherAttrs.emplace_back("applyNumberFormat", "1");
        x.otherAttrs.emplace_back("applyFont", "1");
        x.otherAttrs.emplace_back("applyFill", "1");
        x.otherAttrs.emplace_back("applyBorder", "1");
        if (x.alignment) x.otherAttrs.emplace_back("applyAlignment", "1");
        if (x.protection) x.otherAttrs.emplace_back("applyProtection", "1");
        return addCellXf(x);
    }
    throw std::out_of_range("no such named style: " + name);
}

}  // namespace tv::formats::xlsx
