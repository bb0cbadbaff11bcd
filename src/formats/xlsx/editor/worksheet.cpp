/*
 * Holds one worksheet for editing and writes it back as markup. The cells live in a compact store,
 * data_, or lie unparsed in raw_ with data_ holding what was added since; everything else of the
 * sheet stays in an XML tree, dom_, whose sheetData element is kept empty. Structural edits go in
 * step: the workbook's references follow, the cells move, then shiftAroundCells adjusts the tree,
 * and code that moves cells first calls ensureLoaded. On saving, the tree is split at sheetData
 * and the rows are written between the halves; writeCommentParts changes the tree, so it has to
 * run before that.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "formats/xlsx/editor/formula_refs.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/utf8.h"
#include "formats/xml_names.h"
#include "formats/xlsx/xml_scan.h"

namespace tv::formats::xlsx {

namespace {

const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Order of the children of <worksheet>.
const char* kSheetOrder[] = {
    "sheetPr",       "dimension",       "sheetViews",       "sheetFormatPr",   "cols",
    "sheetData",     "sheetCalcPr",     "sheetProtection",  "protectedRanges", "scenarios",
    "autoFilter",    "sortState",       "dataConsolidate",  "customSheetViews", "mergeCells",
    "phoneticPr",    "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
    "pageMargins",   "pageSetup",       "headerFooter",     "rowBreaks",       "colBreaks",
    "customProperties", "cellWatches",  "ignoredErrors",    "smartTags",       "drawing",
    "legacyDrawing", "legacyDrawingHF", "drawingHF",        "picture",         "oleObjects",
    "controls",      "webPublishItems", "tableParts",       "extLst",          nullptr};

// Rank of a worksheet child, which ensureChild compares to find the place for a new element. A
// name outside the table ranks 1000, behind the known ones, so a known element is put in front of
// an unknown one.
int orderOf(std::string_view local) {
    for (int i = 0; kSheetOrder[i]; ++i)
        if (local == kSheetOrder[i]) return i;
    return 1000;
}

using xml::childrenNamed;
using xml::firstNamed;
using xml::localName;

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The colon is left out on purpose: the walks back over a namespace prefix start at the colon and
// must stop at the character in front of the prefix.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Sets or replaces attribute `name` in a raw attribute text (" a=\"1\" b=\"2\"").
void setRawAttr(std::string& attrs, const std::string& name, const std::string& value) {
    // The leading space keeps a short name from matching the tail of a longer one: without it, ht
    // would be found inside customHeight. The text must therefore have a plain space before each
    // attribute and double quotes around the value.
    std::string key = " " + name + "=\"";
    auto p = attrs.find(key);
    if (p != std::string::npos) {
        // Replaces from the leading space through the closing quote. With ht="15" at the start of
        // the text, p is 0, the key is 5 characters long, the quote is found at 7 and 8 characters
        // are replaced.
        auto e = attrs.find('"', p + key.size());
        attrs.replace(p, e - p + 1, key + value + "\"");
    } else {
        attrs += key + value + "\"";
    }
}

// Gives the value as it stands in the markup, with entities not decoded. An attribute present with
// an empty value gives an empty string, which differs from nullopt for one that is missing.
std::optional<std::string> rawAttr(const std::string& attrs, const std::string& name) {
    std::string key = " " + name + "=\"";
    auto p = attrs.find(key);
    if (p == std::string::npos) return std::nullopt;
    auto e = attrs.find('"', p + key.size());
    return attrs.substr(p + key.size(), e - p - key.size());
}

void setAttr(pugi::xml_node n, const char* name, const std::string& v) {
    if (auto a = n.attribute(name))
        a.set_value(v.c_str());
    else
        n.append_attribute(name) = v.c_str();
}

std::string numText(double v) {
    std::string s;
    appendNumber(s, v);
    return s;
}

// Returns the prefix bound to the relationships namespace, without its colon: a declaration named
// xmlns:rel gives "rel". A root without such a declaration gets one for "r", so calling this can
// change the tree.
std::string relPrefixOf(pugi::xml_node root) {
    for (auto a : root.attributes()) {
        std::string an = a.name();
        if (an.starts_with("xmlns:") && std::strcmp(a.value(), kRelNs) == 0) return an.substr(6);
    }
    root.append_attribute("xmlns:r") = kRelNs;
    return "r";
}

// Finds the relationship id under whatever prefix the sheet uses. The length test asks for at
// least one prefix character, and a plain id attribute does not match. Gives an empty attribute
// when there is none.
pugi::xml_attribute relIdAttr(pugi::xml_node n) {
    for (auto a : n.attributes()) {
        std::string an = a.name();
        if (an.size() > 3 && an.ends_with(":id")) return a;
    }
    return {};
}

// Decoded text of every <t> under a node, skipping phonetic runs.
void collectText(pugi::xml_node n, std::string& out) {
    // Appends in document order and goes down into rich text runs, so text split over several runs
    // comes out joined. The caller's string is not cleared first.
    for (auto c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string ln(localName(c.name()));
        if (ln == "rPh") continue;
        if (ln == "t")
            out += c.text().get();
        else
            collectText(c, out);
    }
}

}  // namespace

// ---------------------------------------------------------------- load / save

Worksheet::Worksheet(WorkbookEditor& book, std::string title, std::string part)
    : book_(book), title_(std::move(title)), part_(std::move(part)) {}

Worksheet::~Worksheet() = default;

// Enough for work on the tree, the comments or the size guess: a sheet loaded by loadKeepingRows
// counts as loaded, and its rows stay unparsed. A sheet not loaded yet is read from its part in
// full, cells included.
void Worksheet::ensureMarkup() {
    if (!loaded_) loadFromXml(book_.package().read(part_));
}

// After this raw_ is empty and data_ holds all the cells. Code that moves, copies or deletes cells
// needs that, since before it data_ may hold just the cells added since loading.
void Worksheet::ensureLoaded() {
    ensureMarkup();
    readKeptRows();
}

// Where the content of <sheetData> lies in a sheet's markup: [begin, end),
// empty when there is none; `prefix` is the namespace prefix of its name.
struct Worksheet::CellsPlace {
    size_t begin = 0, end = 0;
    std::string prefix;
};

// Works on the raw text so that the rows need not go through the XML parser. The result is empty
// both for a sheet without sheetData and for a self-closed one; in the second case the prefix is
// still filled in. A tag that is cut off or has no closing tag after it throws FormatError.
Worksheet::CellsPlace Worksheet::placeOfCells(std::string_view xml, const std::string& part) {
    // Find <sheetData> (any prefix).
    Worksheet::CellsPlace at;
    size_t pos = 0, tagStart = std::string_view::npos;
    while ((pos = xml.find("sheetData", pos)) != std::string_view::npos) {
        size_t after = pos + 9;
        // The character after the name must end it, or a longer name that starts with sheetData
        // would match.
        bool endOk = after < xml.size() && (xml[after] == '>' || xml[after] == '/' || xmlSpace(xml[after]));
        if (endOk && pos > 0 && xml[pos - 1] == '<') {
            tagStart = pos - 1;
            break;
        }
        if (endOk && pos > 1 && xml[pos - 1] == ':') {
            // Walks back over the prefix and asks for the opening bracket in front of it. In a
            // closing tag a slash stands there instead, so that one is passed over.
            size_t b = pos - 1;
            while (b > 0 && isNameChar(xml[b - 1])) --b;
            if (b > 0 && xml[b - 1] == '<') {
                tagStart = b - 1;
                // The prefix keeps its colon: for a tag named x:sheetData, b is at the x and pos
                // at the s, which gives "x:". The closing tag below is put together from it
                // without adding a colon.
                at.prefix = std::string(xml.substr(b, pos - b));
                break;
            }
        }
        pos = after;
    }
    if (tagStart == std::string_view::npos) return at;
    size_t gt = xml.find('>', tagStart);
    if (gt == std::string_view::npos) throw FormatError("工作表部件已损坏：" + part);
    if (xml[gt - 1] == '/') return at;
    // The end of the cells lies near the end of the part: look from there.
    std::string close = "</" + at.prefix + "sheetData>";
    // The closing tag must lie behind the opening one; a match in front of gt means that the
    // element is not closed.
    size_t ce = xml.rfind(close);
    if (ce == std::string_view::npos || ce < gt) throw FormatError("工作表部件已损坏：" + part);
    at.begin = gt + 1;
    at.end = ce;
    return at;
}

// Reads the whole sheet at once. The tree has to be built before the cells are loaded, because
// loadCells ends in loadComments, which looks into the tree.
void Worksheet::loadFromXml(std::string_view xml) {
    const CellsPlace at = placeOfCells(xml, part_);
    loadMarkupAround(xml, at);
    loadCells(xml, at);
}

// Quick way to open a sheet: the rows are scanned but stay as text in raw_, and data_ starts empty
// to take what is added. When there is no cell text, or the scan gives no result, the cells are
// parsed as in loadFromXml.
void Worksheet::loadKeepingRows(std::string xml) {
    const CellsPlace at = placeOfCells(xml, part_);
    loadMarkupAround(xml, at);
    const size_t size = xml.size();
    if (at.end > at.begin) raw_ = RawRows::scan(xml, at.begin, at.end, at.prefix);
    if (!raw_) {
        loadCells(xml, at);
        return;
    }
    data_ = SheetData();
    // Parsing an empty text gives the store the sheet's prefix though it has no rows; readKeptRows
    // later takes the prefix from there.
    data_.parse({}, at.prefix);
    sourceXmlSize_ = size;
    // data_ holds none of the source's cells yet, so serializedSizeGuess has to count every cell
    // in it as added.
    sourceCells_ = 0;
    loaded_ = true;
    loadComments();
}

// Everything but the cells goes to the tree.
void Worksheet::loadMarkupAround(std::string_view xml, const CellsPlace& at) {
    // Cutting the rows out of the text keeps the tree small however many cells there are. The
    // opening and closing tags of sheetData both remain, so the tree still has the element, with
    // nothing in it.
    std::string domText;
    if (at.end == at.begin) {
        domText = std::string(xml);
    } else {
        domText.reserve(xml.size() - (at.end - at.begin));
        domText.append(xml.substr(0, at.begin));
        domText.append(xml.substr(at.end));
    }
    opc::parseXml(dom_, domText, part_);
    auto root = dom_.document_element();
    if (localName(root.name()) != "worksheet") throw FormatError("不是工作表部件：" + part_);
    std::string rn = root.name();
    auto colon = rn.find(':');
    // Stored with its colon, or empty when the root has no prefix, so that an element name is made
    // by putting the local name right behind it.
    prefix_ = colon == std::string::npos ? "" : rn.substr(0, colon + 1);
    // markupAroundRows splits the saved tree inside sheetData, so the element must exist even if
    // the part had none.
    if (!firstNamed(root, "sheetData")) ensureChild("sheetData");
}

// The content of <sheetData> goes to the compact store.
void Worksheet::loadCells(std::string_view xml, const CellsPlace& at) {
    // Starts from a new store, so cells held before are dropped. The source's size and cell count
    // are noted here as the base from which serializedSizeGuess reckons what was added later.
    data_ = SheetData();
    data_.parse(xml.substr(at.begin, at.end - at.begin), at.prefix);
    expandSharedFormulas();
    sourceXmlSize_ = xml.size();
    sourceCells_ = 0;
    for (const auto& row : data_.rows()) sourceCells_ += row.cells.size();
    loaded_ = true;
    loadComments();
}

// Turns the unparsed rows into parsed cells and lays the additions made meanwhile on top. Does
// nothing when no rows are kept, so it can be called before any edit that needs the cells.
void Worksheet::readKeptRows() {
    if (!raw_) return;
    SheetData added = std::move(data_);
    data_ = SheetData();
    // The text comes out of raw_, so it is parsed before raw_ is dropped.
    data_.parse(raw_->content(), added.prefix());
    raw_.reset();
    // Has to run before the overlay. If an added cell replaced the first cell of a shared formula
    // group beforehand, the group's other cells would have no text left to take their formulas
    // from.
    expandSharedFormulas();
    sourceCells_ = 0;
    for (const auto& row : data_.rows()) sourceCells_ += row.cells.size();
    data_.overlay(added);
}

// For a caller that works on cells to the right of col. As long as no kept row reaches past col,
// the rows stay unparsed and the store returned holds just the additions; otherwise they are
// parsed first, so that existing cells there are found.
SheetData& Worksheet::cellsRightOf(uint32_t col) {
    ensureMarkup();
    if (raw_ && raw_->maxCol() > col) readKeptRows();
    return data_;
}

// Makes the sheet's whole markup in one string. With kept rows, raw_ writes its own text and is
// handed data_ as well, because the cells added since are there and not in raw_.
std::string Worksheet::serialize() {
    auto [head, tail] = markupAroundRows();
    std::string out;
    // What the cells took before, plus room for the ones added since.
    out.reserve(head.size() + tail.size() + serializedSizeGuess());
    out += head;
    if (raw_)
        raw_->write(out, 0, raw_->rows().size(), data_);
    else
        data_.write(out);
    out += tail;
    return out;
}

namespace {

// Room for the markup of rows()[first] to rows()[end - 1] of a sheet's cells,
// their texts counted, so that a piece made in a string reserved this large
// rarely has to move.
size_t roomForRows(const SheetData& data, size_t first, size_t end) {
    // The fixed amounts are allowances for tags and attributes, with the prefix counted once per
    // tag. Without prefix or row attributes, a row of two number cells gets 32 + 2 * 48 = 128
    // bytes, and an inline text of 10 bytes takes 48 + 32 + 10 = 90.
    const size_t px = data.prefix().size();
    size_t n = 0;
    for (size_t i = first; i < end && i < data.rows().size(); ++i) {
        const RowRec& row = data.rows()[i];
        n += 32 + 2 * px + data.rowAttrs(row).size();
        for (const CellRec& c : row.cells) {
            n += 48 + 4 * px;
            const CellType t = c.type();
            if (t == CellType::Inline || t == CellType::Error)
                n += 32 + 4 * px + data.string(c.idx).size();
            else if (t == CellType::Complex)
                n += data.complexAttrs(c.idx).size() + data.complexInner(c.idx).size();
        }
    }
    return n;
}

}  // namespace

// Cuts the output into functions that each make one piece: the head, runs of rows, the tail.
// Joined in the order of the vector they give the sheet. The row pieces hold plain pointers to
// data_ and raw_, so the sheet must stay alive and unchanged until the last of them has run; the
// head and tail are shared copies made now.
std::vector<std::function<std::string()>> Worksheet::serializedPieces(size_t piece) {
    auto around = std::make_shared<std::pair<std::string, std::string>>(markupAroundRows());
    const size_t rows = raw_ ? raw_->rows().size() : data_.rows().size();
    const size_t guess = std::max<size_t>(serializedSizeGuess(), 1);
    // The number of pieces is the guessed size over the size wanted, at least one and no more than
    // there are rows. A guess of 1,000,000 bytes with pieces of 300,000 gives 3; ten rows then
    // make (10 + 2) / 3 = 4 per piece, so the pieces cover 4, 4 and 2 rows.
    const size_t count = std::clamp<size_t>(guess / std::max<size_t>(piece, 1), 1, std::max<size_t>(rows, 1));
    const size_t perPiece = std::max<size_t>((rows + count - 1) / count, 1);
    std::vector<std::function<std::string()>> pieces;
    pieces.push_back([around] { return around->first; });
    const SheetData* data = &data_;
    const RawRows* raw = raw_.get();
    // The second condition lets one piece through when raw_ has no rows, since data_ may still
    // hold added cells that raw_'s write has to put out.
    for (size_t first = 0; first < rows || (first == 0 && raw); first += perPiece) {
        const size_t end = std::min(rows, first + perPiece);
        pieces.push_back([data, raw, first, end, guess, rows] {
            std::string out;
            // Kept rows are not measured one by one: the piece gets its share of the whole guess
            // plus 64 KB. Parsed rows are summed up by roomForRows, so 1 KB to spare is enough
            // there.
            out.reserve(raw ? guess / std::max<size_t>(rows, 1) * (end - first) + (1u << 16)
                            : roomForRows(*data, first, end) + (1u << 10));
            if (raw)
                raw->write(out, first, end, *data);
            else
                data->writeRows(out, first, end);
            return out;
        });
    }
    pieces.push_back([around] { return around->second; });
    return pieces;
}

// Takes the larger of the store's own estimate and a figure from the source: its size, 2 percent
// more, 112 bytes per added cell and 64 KB. A source of 1,000,000 bytes with 10 cells added gives
// 1,000,000 + 20,000 + 1,120 + 65,536 = 1,086,656. This sets how much is reserved, not what is
// written.
size_t Worksheet::serializedSizeGuess() {
    ensureMarkup();
    size_t cells = 0;
    for (const auto& row : data_.rows()) cells += row.cells.size();
    size_t estimate = data_.estimateSize();
    if (sourceXmlSize_ > 0) {
        // Cells may have been deleted since loading, and the unsigned difference would then wrap
        // to a huge number; in that case nothing counts as added.
        const size_t added = cells > sourceCells_ ? cells - sourceCells_ : 0;
        estimate = std::max(estimate, sourceXmlSize_ + sourceXmlSize_ / 50 + added * 112 + (1u << 16));
    }
    return estimate;
}

// Gives the sheet's markup in two halves, the first ending just inside the opening sheetData tag
// and the second beginning with its closing tag. On the way the dimension element is created or
// brought up to date, so the tree itself changes.
std::pair<std::string, std::string> Worksheet::markupAroundRows() {
    ensureMarkup();
    auto root = dom_.document_element();
    // Dimension from the cells.
    uint32_t r1 = data_.minRow(), r2 = data_.maxRow(), c1 = data_.minCol(), c2 = data_.maxCol();
    if (raw_ && raw_->maxRow() != 0) {
        // A minimum of 0 means that the store has no cells, as real rows and columns start at 1. A
        // plain min would let that 0 win over the kept rows: with a = 0 and b = 3 the result has
        // to be 3.
        auto least = [](uint32_t a, uint32_t b) { return a == 0 ? b : std::min(a, b); };
        r1 = least(r1, raw_->minRow());
        c1 = least(c1, raw_->minCol());
        r2 = std::max(r2, raw_->maxRow());
        c2 = std::max(c2, raw_->maxCol());
    }
    std::string dim = r2 == 0 ? "A1" : rangeName(Range{r1, c1, r2, c2});
    setAttr(ensureChild("dimension"), "ref", dim);
    auto sd = firstNamed(root, "sheetData");
    // An empty sheetData would be saved as one self-closed tag, with no place for rows inside. The
    // processing instruction makes pugixml write both tags and marks the spot where the text is
    // cut.
    auto pi = sd.append_child(pugi::node_pi);
    pi.set_name("tv-sheetdata");
    std::string dom = opc::saveXml(dom_);
    // Taken out again at once, or the next save would find a marker left over from this one.
    sd.remove_child(pi);
    const std::string marker = "<?tv-sheetdata?>";
    const size_t at = dom.find(marker);
    std::string head;
    // A tree that starts with its own declaration keeps that one; a second declaration would make
    // the XML malformed.
    if (dom_.first_child().type() != pugi::node_declaration)
        head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    head.append(dom, 0, at);
    return {std::move(head), dom.substr(at + marker.size())};
}

// Copies tree, cells and comments. The source is loaded in full first, so the copy starts with
// parsed cells and not with kept rows. Title, part name and the names of the comment parts are not
// copied: they belong to the sheet they were made for.
void Worksheet::cloneFrom(Worksheet& other) {
    other.ensureLoaded();
    dom_.reset(other.dom_);
    prefix_ = other.prefix_;
    data_.copyFrom(other.data_);
    sourceXmlSize_ = other.sourceXmlSize_;
    sourceCells_ = other.sourceCells_;
    loaded_ = true;
    // Marked as loaded so that loadComments does not read the comments of this sheet's own part
    // over the copied ones.
    commentsLoaded_ = true;
    comments_ = other.comments_;
    commentsChanged_ = other.commentsChanged_;
}

// Leaves the rows in runs out of the cells alone. Tree and comments are copied whole and still
// speak of the old rows, so followDeletedRuns has to be called afterwards, as restoreWithoutRows
// does.
void Worksheet::cloneFromWithout(Worksheet& other, const std::vector<RowRun>& runs) {
    other.ensureLoaded();
    dom_.reset(other.dom_);
    prefix_ = other.prefix_;
    data_.copyFromWithout(other.data_, runs);
    // The size of the output is guessed from the cells kept.
    sourceXmlSize_ = sourceCells_ = 0;
    loaded_ = true;
    commentsLoaded_ = true;
    comments_ = other.comments_;
    commentsChanged_ = other.commentsChanged_;
}

pugi::xml_node Worksheet::child(const char* local) { return firstNamed(root(), local); }

// Returns the first child of that name or makes one in its place in the schema's order, in front
// of the first element that ranks higher. With sheetViews (2) and sheetData (5) present, cols (4)
// goes before sheetData. Readers such as Excel may refuse a sheet whose parts are out of order.
pugi::xml_node Worksheet::ensureChild(const char* local) {
    auto root = dom_.document_element();
    if (auto n = firstNamed(root, local)) return n;
    int mine = orderOf(local);
    pugi::xml_node before;
    for (auto c : root.children()) {
        if (c.type() != pugi::node_element) continue;
        if (orderOf(localName(c.name())) > mine) {
            before = c;
            break;
        }
    }
    std::string name = prefix_ + local;
    return before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
}

// ---------------------------------------------------------------- title and views

void Worksheet::setTitle(const std::string& title) {
    if (title == title_) return;
    // The check comes before any change, so that a title it refuses leaves workbook and sheet as
    // they were.
    book_.checkTitle(title, this);
    auto sheets = firstNamed(book_.workbookRoot(), "sheets");
    for (auto s : sheets.children())
        if (title_ == s.attribute("name").value()) s.attribute("name").set_value(title.c_str());
    // The old title is needed up to here, both to find the sheet's entry above and to rename it
    // within the defined names. That is why title_ is set after this.
    book_.renameInDefinedNames(title_, title);
    title_ = title;
    book_.markWorkbookChanged();
}

// With create false a missing view gives an empty node, which the getters turn into a default.
// With create true the view is made together with workbookViewId, which the schema requires.
pugi::xml_node Worksheet::firstView(bool create) {
    auto views = child("sheetViews");
    if (!views) {
        if (!create) return {};
        views = ensureChild("sheetViews");
    }
    auto v = firstNamed(views, "sheetView");
    if (!v && create) {
        v = views.append_child(qname("sheetView").c_str());
        v.append_attribute("workbookViewId") = 0;
    }
    return v;
}

// A sheet without a view counts as not selected. Both spellings of a true XML boolean are
// accepted.
bool Worksheet::tabSelected() {
    auto v = firstView(false);
    if (!v) return false;
    std::string s = v.attribute("tabSelected").value();
    return s == "1" || s == "true";
}

namespace {

// The start tag of the first sheetView of a worksheet's markup, found in
// front of its cells: [begin, end) with end just past its '>'; nothing when
// there is none.
std::optional<std::pair<size_t, size_t>> firstViewTag(std::string_view xml) {
    // The search stops at the cells, so a sheet without a view does not cost a search through all
    // its rows. When sheetData is not in the text, the limit is the end of the text.
    const size_t limit = std::min(xml.find("sheetData"), xml.size());
    for (size_t pos = xml.find("sheetView"); pos < limit; pos = xml.find("sheetView", pos + 1)) {
        const size_t after = pos + 9;
        if (after >= xml.size() || !(xmlSpace(xml[after]) || xml[after] == '/' || xml[after] == '>'))
            continue;  // sheetViews, or a longer name
        size_t b = pos;
        if (b > 0 && xml[b - 1] == ':') {
            // Steps over the colon and then over the prefix, so that b ends at the start of the
            // full tag name, whose opening bracket is checked next.
            --b;
            while (b > 0 && isNameChar(xml[b - 1])) --b;
        }
        if (b == 0 || xml[b - 1] != '<') continue;
        // A closing bracket inside a quoted value does not end the tag, so the quote that is open
        // is tracked; a quote of the other kind within it is plain text.
        char quote = 0;
        for (size_t i = after; i < xml.size(); ++i) {
            if (quote) {
                if (xml[i] == quote) quote = 0;
            } else if (xml[i] == '"' || xml[i] == '\'') {
                quote = xml[i];
            } else if (xml[i] == '>') {
                return std::make_pair(b - 1, i + 1);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Takes the tabSelected attribute out of the first sheetView's start tag.
// False when the sheet's tab was not selected: nothing to change.
bool dropTabSelected(std::string& xml) {
    // Edits the text directly, without parsing it. Spaces around the equals sign and both kinds of
    // quotes are taken as XML allows them. A value that is not 1 or true returns false with the
    // text unchanged.
    const auto tag = firstViewTag(xml);
    if (!tag) return false;
    const std::string_view t = std::string_view(xml).substr(tag->first, tag->second - tag->first);
    for (size_t at = t.find("tabSelected"); at != std::string_view::npos; at = t.find("tabSelected", at + 1)) {
        // Without white space in front, the word is the tail of a longer name or part of a value.
        if (at == 0 || !xmlSpace(t[at - 1])) continue;
        size_t i = at + 11;
        while (i < t.size() && xmlSpace(t[i])) ++i;
        if (i >= t.size() || t[i] != '=') continue;
        ++i;
        while (i < t.size() && xmlSpace(t[i])) ++i;
        if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return false;
        const size_t close = t.find(t[i], i + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view value = t.substr(i + 1, close - i - 1);
        if (value != "1" && value != "true") return false;
        // The white space before the attribute goes with it, and the space after it still parts
        // its neighbours: sheetView tabSelected="1" workbookViewId="0" becomes sheetView
        // workbookViewId="0".
        size_t from = at;
        while (from > 0 && xmlSpace(t[from - 1])) --from;
        // The positions were found within the tag, so the tag's start is added to get positions in
        // the whole text. The erase shifts the text that t looks at, so t must not be used after
        // it.
        xml.erase(tag->first + from, close + 1 - from);
        return true;
    }
    return false;
}

}  // namespace

// A sheet already loaded is changed in its tree. One not loaded is changed in the package as text
// if the flag is to go, but loaded if it is to be set, since setting may have to create the view.
void Worksheet::setTabSelected(bool selected) {
    if (!loaded_ && !selected) {
        // A sheet whose cells were never read loses the flag in its markup as
        // written, without reading a million rows to change one attribute.
        opc::Package& pkg = book_.package();
        // Mostly the flag lies in the first few kilobytes, and the rest of
        // the part is copied as it lies in the archive.
        using Edit = opc::Package::HeadEdit;
        const Edit done = pkg.editHead(part_, [](std::string& head) {
            // Without the start of the cells in sight, the head may end before the view does, so
            // it cannot settle whether the flag is there.
            if (head.find("sheetData") == std::string::npos) return Edit::NeedWhole;
            return dropTabSelected(head) ? Edit::Changed : Edit::Unchanged;
        });
        if (done != Edit::NeedWhole) return;
        std::string xml = pkg.read(part_);
        // The whole text is tried out first, so that a part without the flag is not replaced at
        // all.
        if (!dropTabSelected(xml)) return;
        // Frees the sheet's text before the part is replaced; the function below fetches it anew
        // when the content is wanted, so a large sheet is not held in memory until then.
        xml = std::string();
        // The part's present content is captured here, before the new writer takes its place.
        // Reading the part by name from inside the function would lead back to the function
        // itself.
        pkg.writeLazy(part_, [before = pkg.contentAsItIs(part_)] {
            std::string text = before();
            dropTabSelected(text);
            return text;
        });
        return;
    }
    // A view is created just for selecting. When the flag is to go and there is no view, there is
    // nothing to do.
    auto v = firstView(selected);
    if (!v) return;
    if (selected) {
        setAttr(v, "tabSelected", "1");
    } else if (auto a = v.attribute("tabSelected")) {
        v.remove_attribute(a);
    }
}

std::string Worksheet::viewKind() {
    auto v = firstView(false);
    std::string k = v ? v.attribute("view").value() : "";
    return k.empty() ? "normal" : k;
}

// Normal is the default of the format, so it is stored by leaving the attribute out, and viewKind
// reads a missing attribute as normal.
void Worksheet::setViewKind(const std::string& view) {
    auto v = firstView(true);
    if (view == "normal") {
        if (auto a = v.attribute("view")) v.remove_attribute(a);
    } else {
        setAttr(v, "view", view);
    }
}

void Worksheet::setSelection(const std::string& activeCell, const std::string& sqref) {
    auto v = firstView(true);
    auto sel = firstNamed(v, "selection");
    if (!sel) sel = v.append_child(qname("selection").c_str());
    setAttr(sel, "activeCell", activeCell);
    setAttr(sel, "sqref", sqref);
    // This attribute is an index into the ranges of sqref. With a new list the old index could
    // point to another range or past the end; without it, the first range counts.
    if (auto a = sel.attribute("activeCellId")) sel.remove_attribute(a);
}

// Falls back to A1 whether the view, the selection or the attribute is missing, so callers get a
// usable reference in each of these cases.
std::string Worksheet::activeCell() {
    auto v = firstView(false);
    auto sel = v ? firstNamed(v, "selection") : pugi::xml_node();
    std::string a = sel ? sel.attribute("activeCell").value() : "";
    return a.empty() ? "A1" : a;
}

void Worksheet::setTopLeftCell(const std::string& ref) { setAttr(firstView(true), "topLeftCell", ref); }

std::string Worksheet::topLeftCell() {
    auto v = firstView(false);
    std::string a = v ? v.attribute("topLeftCell").value() : "";
    return a.empty() ? "A1" : a;
}

// ---------------------------------------------------------------- values

std::string Worksheet::valueText(uint32_t row, uint32_t col) {
    return xlsx::valueText(value(row, col), book_.date1904());
}

// Turns the stored form of a cell into a typed value. Simple types come straight from the record;
// a Complex cell is kept as markup and parsed again at each call. A cell that is not there, is
// blank or cannot be parsed gives an empty Value.
Value Worksheet::value(uint32_t row, uint32_t col) {
    const CellRec* c = data().find(row, col);
    if (!c) return {};
    switch (c->type()) {
        case CellType::Blank: return {};
        case CellType::Number:
            // The file stores dates as plain numbers; it is the cell's number format that makes
            // one a date.
            if (book_.styles().isDate(c->style)) return Value::ofDate(c->num);
            return Value::ofNumber(c->num);
        case CellType::Shared: return Value::ofText(book_.sharedString(c->idx));
        case CellType::Bool: return Value::ofBool(c->num != 0);
        case CellType::Inline: return Value::ofText(std::string(data_.string(c->idx)));
        case CellType::Error: return {Value::Kind::Error, std::string(data_.string(c->idx)), 0};
        case CellType::Complex: break;
    }
    pugi::xml_document doc;
    // The kept attributes begin with a space, as setText writes them, so they can follow the tag
    // name directly. The wrapper bears no prefix, and the children are looked up by local name, so
    // the sheet's own prefix does not matter.
    std::string wrapped = "<c";
    wrapped += data_.complexAttrs(c->idx);
    wrapped += '>';
    wrapped += data_.complexInner(c->idx);
    wrapped += "</c>";
    if (!doc.load_buffer(wrapped.data(), wrapped.size(), opc::kParseOptions)) return {};
    auto cn = doc.document_element();
    std::string t = cn.attribute("t").value();
    // The formula is looked for before the value: a cell with both gives its formula, and the
    // result stored beside it is not returned.
    if (auto f = firstNamed(cn, "f")) return Value::ofFormula(f.text().get());
    auto v = firstNamed(cn, "v");
    std::string vt = v.text().get();
    // Has to be handled before the test for a missing value, because an inline string keeps its
    // text in an is element and has no v.
    if (t == "inlineStr") {
        std::string s;
        collectText(firstNamed(cn, "is"), s);
        unescapeOoxml(s);
        return Value::ofText(s);
    }
    if (!v) return {};
    if (t == "s") return Value::ofText(book_.sharedString(std::strtoull(vt.c_str(), nullptr, 10)));
    if (t == "str") {
        unescapeOoxml(vt);
        return Value::ofText(vt);
    }
    if (t == "b") return Value::ofBool(vt == "1" || vt == "true");
    if (t == "e") return {Value::Kind::Error, vt, 0};
    // An ISO date in text form. Parts the text does not have stay 0: 2024-03-05 fills year, month
    // and day and gives midnight.
    if (t == "d") {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        double s = 0;
        std::sscanf(vt.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
        return Value::ofDate(dateSerial(y, mo, d, h, mi, s));
    }
    double num = std::strtod(vt.c_str(), nullptr);
    if (book_.styles().isDate(c->style)) return Value::ofDate(num);
    return Value::ofNumber(num);
}

namespace {

// The markup of an element's children, as pugixml writes it.
std::string innerMarkup(pugi::xml_node parent) {
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override {
            out.append(static_cast<const char*>(data), size);
        }
    } sink;
    // Raw format adds no line breaks or indents, which would otherwise end up as text in the
    // stored cell.
    for (auto child : parent.children()) child.print(sink, "", pugi::format_raw);
    return sink.out;
}

}  // namespace

// Works in three steps: collect the members of all groups, note the first cell of each group,
// rewrite every member's formula as a plain one. The texts are copied in the first step, so
// rewriting the first cell does not take the text away from the members after it.
void Worksheet::expandSharedFormulas() {
    // Excel writes a formula filled down once, in the group's first cell, and
    // lets the others refer to it. Each cell gets its own formula here, so
    // that no later change to the first cell leaves the others without one.
    struct Member {
        uint32_t row, col;
        uint64_t idx;
        std::string si, text;  // text: the cell's own, which only a first cell has
    };
    std::vector<Member> members;
    std::map<std::string, const Member*, std::less<>> first;
    for (const auto& r : data_.rows())
        for (const auto& c : r.cells) {
            if (c.type() != CellType::Complex) continue;
            const std::string_view inner = data_.complexInner(c.idx);
            // A cheap text search that spares the XML parser for cells that cannot belong to a
            // group. The word may also occur elsewhere in the cell, so the attribute is checked
            // after parsing.
            if (inner.find("shared") == std::string_view::npos) continue;
            pugi::xml_document doc;
            std::string wrapped = "<c>" + std::string(inner) + "</c>";
            if (!doc.load_buffer(wrapped.data(), wrapped.size(), opc::kParseOptions)) continue;
            auto f = firstNamed(doc.document_element(), "f");
            if (!f || std::string_view(f.attribute("t").value()) != "shared") continue;
            members.push_back({r.r, c.col(), c.idx, f.attribute("si").value(), f.text().get()});
        }
    // The map keeps pointers into members, so nothing may be added to the vector from here on. If
    // two cells of one group have a text, try_emplace keeps the one met first.
    for (const auto& m : members)
        if (!m.text.empty()) first.try_emplace(m.si, &m);
    for (const auto& m : members) {
        auto it = first.find(m.si);
        if (it == first.end()) continue;  // a group without its first cell: left as written
        const Member& head = *it->second;
        pugi::xml_document doc;
        std::string wrapped = "<c>" + std::string(data_.complexInner(m.idx)) + "</c>";
        if (!doc.load_buffer(wrapped.data(), wrapped.size(), opc::kParseOptions)) continue;
        auto f = firstNamed(doc.document_element(), "f");
        // Without these three attributes the element is an ordinary formula. The rest of the cell,
        // such as its stored result, is written back as it was.
        for (const char* a : {"t", "si", "ref"}) f.remove_attribute(a);
        // A cell with its own text keeps it; the others get the first cell's formula moved by
        // their distance from it. For a first cell in B2 with A2*2, the cell B5 is 3 rows and 0
        // columns away and gets A5*2. The subtraction is done in 64 bits, as unsigned numbers
        // would wrap for a member above or left of the first cell.
        std::string text = !m.text.empty() ? m.text
                                           : translateFormula(head.text, int(int64_t(m.row) - head.row),
                                                              int(int64_t(m.col) - head.col));
        f.text().set(text.c_str());
        data_.setComplexInner(m.idx, innerMarkup(doc.document_element()));
    }
}

// The setters for values and styles get their cell here, so the range check stands in one place.
// Clearing a value does not pass through it.
CellRec& Worksheet::writableCell(uint32_t row, uint32_t col) {
    // Row 0, column 0 or a place past Excel's grid would be written into a
    // file no reader takes.
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols)
        throw std::out_of_range("单元格位置超出工作表范围：第" + std::to_string(row) + "行，第" +
                                std::to_string(col) + "列");
    return data().cell(row, col);
}

// Sends each kind to its own setter, so the rules there hold here too: an empty text clears the
// cell, and a number that is not finite becomes 0. Errors have no setter and are stored here, cut
// to 255 bytes.
void Worksheet::setValue(uint32_t row, uint32_t col, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Empty: clearValue(row, col); break;
        case Value::Kind::Text: setText(row, col, v.text); break;
        case Value::Kind::Number: setNumber(row, col, v.number); break;
        case Value::Kind::Boolean: setBool(row, col, v.number != 0); break;
        case Value::Kind::Date: setDate(row, col, v.number); break;
        case Value::Kind::Formula: setFormula(row, col, v.text); break;
        case Value::Kind::Error: {
            CellRec& c = writableCell(row, col);
            c.setType(CellType::Error);
            c.idx = data_.addString(std::string_view(v.text).substr(0, 255));
            break;
        }
    }
}

// An empty text clears the value instead of storing an empty string. The text is stored in the
// sheet itself and does not go into the workbook's shared strings.
void Worksheet::setText(uint32_t row, uint32_t col, const std::string& s) {
    if (s.empty()) {
        clearValue(row, col);
        return;
    }
    CellRec& c = writableCell(row, col);
    // A text of this many bytes or more is not put in the string arena but kept as ready markup in
    // a Complex cell. It is escaped here because such markup is used as it stands, and xml:space
    // keeps its leading and trailing blanks.
    if (s.size() >= SheetData::kMaxArenaText) {
        std::string px = data_.prefix();
        std::string inner = "<" + px + "is><" + px + "t xml:space=\"preserve\">";
        appendEscaped(inner, s);
        inner += "</" + px + "t></" + px + "is>";
        c.setType(CellType::Complex);
        c.idx = data_.addComplex(" t=\"inlineStr\"", inner);
        return;
    }
    c.setType(CellType::Inline);
    c.idx = data_.addString(s);
}

void Worksheet::setNumber(uint32_t row, uint32_t col, double v) {
    CellRec& c = writableCell(row, col);
    c.setType(CellType::Number);
    // Infinity and NaN are stored as 0.
    c.num = std::isfinite(v) ? v : 0;
}

void Worksheet::setBool(uint32_t row, uint32_t col, bool v) {
    CellRec& c = writableCell(row, col);
    c.setType(CellType::Bool);
    c.num = v ? 1 : 0;
}

// The number goes in first; the format is then changed just when the cell's present style is not a
// date style, so a date format chosen earlier is kept.
void Worksheet::setDate(uint32_t row, uint32_t col, double serial) {
    setNumber(row, col, serial);
    if (!book_.styles().isDate(styleIndex(row, col)))
        setNumberFormat(row, col, "yyyy-mm-dd h:mm:ss");
}

void Worksheet::setFormula(uint32_t row, uint32_t col, const std::string& formula) {
    // Formulas are stored without the leading equals sign, so "=A1+1" and "A1+1" give the same
    // cell. One sign is dropped, not more.
    std::string f = !formula.empty() && formula[0] == '=' ? formula.substr(1) : formula;
    CellRec& c = writableCell(row, col);
    std::string inner = "<" + data_.prefix() + "f>";
    appendEscaped(inner, f);
    inner += "</" + data_.prefix() + "f>";
    c.setType(CellType::Complex);
    // No type attribute and no result go with the formula, so a result the cell had before does
    // not stay behind as its value.
    c.idx = data_.addComplex("", inner);
}

void Worksheet::clearValue(uint32_t row, uint32_t col) { data().clearValue(row, col); }

// ---------------------------------------------------------------- styles

uint32_t Worksheet::styleIndex(uint32_t row, uint32_t col) {
    const CellRec* c = data().find(row, col);
    return c ? c->style : 0;
}

// A missing cell already reads as style 0, so giving it 0 would just add an empty cell to the
// sheet. An existing cell does take the 0.
void Worksheet::setStyleIndex(uint32_t row, uint32_t col, uint32_t xf) {
    if (xf == 0 && !data().find(row, col)) return;
    writableCell(row, col).style = xf;
}

CellStyle Worksheet::style(uint32_t row, uint32_t col) {
    return book_.styles().cellStyle(styleIndex(row, col));
}

// Builds the format from s alone, so nothing of the cell's earlier format carries over; changeXf
// is the way to alter one part. Alignment and protection are written just when they differ from
// the default.
void Worksheet::setStyle(uint32_t row, uint32_t col, const CellStyle& s) {
    Styles& st = book_.styles();
    Xf x;
    x.hasXfId = true;
    x.fontId = st.addFont(s.font);
    x.fillId = st.addFill(s.fill);
    x.borderId = st.addBorder(s.border);
    x.numFmtId = st.addNumberFormat(s.numberFormat);
    x.otherAttrs = {{"applyNumberFormat", "1"}, {"applyFont", "1"}, {"applyFill", "1"},
                    {"applyBorder", "1"}};
    if (!s.alignment.isDefault()) {
        x.alignment = s.alignment;
        x.otherAttrs.emplace_back("applyAlignment", "1");
    }
    if (!(s.protection == Protection{})) {
        x.protection = s.protection;
        x.otherAttrs.emplace_back("applyProtection", "1");
    }
    setStyleIndex(row, col, st.addCellXf(x));
}

// Cells share formats by index, so the format is copied, changed and added as one of its own, and
// this cell alone is pointed to it. Changing the shared format in place would restyle the other
// cells that use it.
void Worksheet::changeXf(uint32_t row, uint32_t col, const std::function<void(Xf&)>& f) {
    Styles& st = book_.styles();
    Xf x = st.cellXf(styleIndex(row, col));
    f(x);
    setStyleIndex(row, col, st.addCellXf(x));
}

namespace {
// Sets the flag that tells readers to use the cell's own font, fill and so on. A flag already
// there, perhaps as 0, is overwritten, since a second attribute of the same name would make the
// XML malformed.
void setApply(Xf& x, const char* name) {
    for (auto& [k, v] : x.otherAttrs)
        if (k == name) {
            v = "1";
            return;
        }
    x.otherAttrs.emplace_back(name, "1");
}
}  // namespace

// These getters each put together the cell's full style and return one part of it. Code that needs
// several parts of one cell does better to call style once.
Font Worksheet::font(uint32_t r, uint32_t c) { return style(r, c).font; }
Fill Worksheet::fill(uint32_t r, uint32_t c) { return style(r, c).fill; }
Border Worksheet::border(uint32_t r, uint32_t c) { return style(r, c).border; }
Alignment Worksheet::alignment(uint32_t r, uint32_t c) { return style(r, c).alignment; }
Protection Worksheet::protection(uint32_t r, uint32_t c) { return style(r, c).protection; }
std::string Worksheet::numberFormat(uint32_t r, uint32_t c) { return style(r, c).numberFormat; }

// Fonts, fills, borders and number formats lie in tables of the workbook, so they are added there
// first and the format takes the id.
void Worksheet::setFont(uint32_t r, uint32_t c, const Font& f) {
    uint32_t id = book_.styles().addFont(f);
    changeXf(r, c, [&](Xf& x) {
        x.fontId = id;
        setApply(x, "applyFont");
    });
}
void Worksheet::setFill(uint32_t r, uint32_t c, const Fill& f) {
    uint32_t id = book_.styles().addFill(f);
    changeXf(r, c, [&](Xf& x) {
        x.fillId = id;
        setApply(x, "applyFill");
    });
}
void Worksheet::setBorder(uint32_t r, uint32_t c, const Border& b) {
    uint32_t id = book_.styles().addBorder(b);
    changeXf(r, c, [&](Xf& x) {
        x.borderId = id;
        setApply(x, "applyBorder");
    });
}
// Alignment and protection are part of the format itself and have no id, so the value is copied
// straight in.
void Worksheet::setAlignment(uint32_t r, uint32_t c, const Alignment& a) {
    changeXf(r, c, [&](Xf& x) {
        x.alignment = a;
        setApply(x, "applyAlignment");
    });
}
void Worksheet::setProtection(uint32_t r, uint32_t c, const Protection& p) {
    changeXf(r, c, [&](Xf& x) {
        x.protection = p;
        setApply(x, "applyProtection");
    });
}
void Worksheet::setNumberFormat(uint32_t r, uint32_t c, const std::string& code) {
    uint32_t id = book_.styles().addNumberFormat(code);
    changeXf(r, c, [&](Xf& x) {
        x.numFmtId = id;
        setApply(x, "applyNumberFormat");
    });
}
// Replaces the cell's whole format by the one made for the named style, unlike the setters above,
// which alter a single part.
void Worksheet::setNamedStyle(uint32_t r, uint32_t c, const std::string& name) {
    setStyleIndex(r, c, book_.styles().cellXfForNamedStyle(name));
}

// ---------------------------------------------------------------- rows and columns

// Cells of merged ranges count as in use, as they do for openpyxl.
uint32_t Worksheet::maxRow() {
    // At least 1 even for an empty sheet. With data down to row 5 and a merged range A8:B9 the
    // result is 9.
    uint32_t m = std::max<uint32_t>(1, data().maxRow());
    for (const Range& r : mergedRanges()) m = std::max(m, r.lastRow);
    return m;
}
uint32_t Worksheet::maxColumn() {
    uint32_t m = std::max<uint32_t>(1, data().maxCol());
    for (const Range& r : mergedRanges()) m = std::max(m, r.lastCol);
    return m;
}

// The length comes from the whole sheet and not from this row, so all rows give the same number of
// values, with empty ones where no cell is.
std::vector<Value> Worksheet::rowValues(uint32_t row) {
    uint32_t n = maxColumn();
    std::vector<Value> out;
    out.reserve(n);
    for (uint32_t c = 1; c <= n; ++c) out.push_back(value(row, c));
    return out;
}

// A row or count of 0 is taken as nothing to do, here and in the three methods below. The sign of
// the shift tells inserting from deleting.
void Worksheet::insertRows(uint32_t row, uint32_t count) {
    if (row == 0 || count == 0) return;
    shift(Shift{true, row, int64_t(count)});
}
void Worksheet::deleteRows(uint32_t row, uint32_t count) {
    if (row == 0 || count == 0) return;
    // The count is widened before it is negated: for a count of 2, negating the unsigned number
    // would give 4294967294 instead of -2.
    shift(Shift{true, row, -int64_t(count)});
}
void Worksheet::insertColumns(uint32_t col, uint32_t count) {
    if (col == 0 || count == 0) return;
    shift(Shift{false, col, int64_t(count)});
}
void Worksheet::deleteColumns(uint32_t col, uint32_t count) {
    if (col == 0 || count == 0) return;
    shift(Shift{false, col, -int64_t(count)});
}

void Worksheet::deleteRowSet(std::vector<uint32_t> rows) { deleteSet(true, std::move(rows)); }
void Worksheet::deleteColumnSet(std::vector<uint32_t> cols) { deleteSet(false, std::move(cols)); }

void Worksheet::deleteSet(bool rows, std::vector<uint32_t> numbers) {
    // Sorted order without repeats is what the search for runs below relies on. Zeros are dropped
    // because rows and columns start at 1.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::erase(numbers, 0u);
    if (numbers.empty()) return;
    ensureLoaded();
    // The runs of neighbouring numbers: everything but the cells follows them
    // all in one pass, as if each had been deleted on its own from the
    // highest down. References are texts, so they can follow before the
    // cells move.
    std::vector<RowRun> runs;
    // Joins neighbouring numbers: 7, 3, 4, 3 has become 3, 4, 7 and gives a run of 2 from 3 and a
    // run of 1 from 7.
    for (size_t first = 0; first < numbers.size();) {
        size_t end = first + 1;
        while (end < numbers.size() && numbers[end - 1] + 1 == numbers[end]) ++end;
        runs.push_back(RowRun{numbers[first], static_cast<uint32_t>(end - first)});
        first = end;
    }
    const LineSet set(rows, std::move(runs), false);
    book_.followCellEdit(*this, CellEdit::ofLines(set));
    data_.deleteSet(rows, numbers);
    shiftAroundCells(CellEdit::ofLines(set));
}

// For cells that already lack these rows. It moves references and the sheet's other structure but
// not the cells; calling it without having taken the rows out of data_ would leave the two apart.
void Worksheet::followDeletedRuns(const std::vector<RowRun>& runs) {
    followRowRuns(runs, false);
}

// The workbook's references follow first, then the sheet's own tree. data_ is not touched:
// insertRowSet and restoreWithoutRows have changed it before they come here.
void Worksheet::followRowRuns(const std::vector<RowRun>& runs, bool inserted) {
    if (runs.empty()) return;
    const LineSet edits(true, runs, inserted);
    const CellEdit edit = CellEdit::ofLines(edits);
    book_.followCellEdit(*this, edit);
    shiftAroundCells(edit);
}

SheetState::~SheetState() = default;

// Takes a full copy of the sheet that restoreWithoutRows can go back to. The copy is a Worksheet
// of the same book but is not entered in it. Styles and shared strings are not copied, so the
// indexes in the state still refer to the book's own tables.
std::unique_ptr<SheetState> Worksheet::keepState() {
    ensureLoaded();
    loadComments();
    auto state = std::make_unique<SheetState>();
    state->sheet_ = std::make_unique<Worksheet>(book_, title_, part_);
    state->sheet_->cloneFrom(*this);
    // Edits to the sheet also rewrite the defined names, which belong to the workbook, so they are
    // kept beside it. Without any names the document stays empty.
    if (auto dn = book_.definedNames()) state->names_.append_copy(dn);
    return state;
}

// Goes back to the kept state with the given rows left out. The order counts: cells and tree come
// back first, then the names as they were, then their sheet title is brought up to date, and last
// everything but the cells follows the deletion.
void Worksheet::restoreWithoutRows(const SheetState& state, std::vector<RowRun> runs) {
    const std::vector<RowRun> joined = joinedRuns(std::move(runs));
    cloneFromWithout(*state.sheet_, joined);
    book_.setDefinedNames(state.names_.first_child());
    // The names read the sheet by the title it had then.
    if (state.sheet_->title() != title_) book_.renameInDefinedNames(state.sheet_->title(), title_);
    // The comments part is written anew from what the state had: a save
    // since may have changed or removed it.
    commentsChanged_ = true;
    followDeletedRuns(joined);
}

void Worksheet::insertRowSet(std::vector<RowRun> places) {
    // Places without a row or count would insert nothing; they are dropped before the emptiness
    // test so that such a call leaves the sheet unparsed.
    std::erase_if(places, [](const RowRun& p) { return p.row == 0 || p.count == 0; });
    if (places.empty()) return;
    std::sort(places.begin(), places.end(),
              [](const RowRun& a, const RowRun& b) { return a.row < b.row; });
    // Entries for the same row are added up, so that each row occurs once: 2 rows at 5 and 3 rows
    // at 5 become 5 rows at 5. The sum is made in 64 bits and capped at the height of the grid, so
    // it cannot wrap.
    std::vector<RowRun> sorted;
    for (const RowRun& p : places) {
        if (!sorted.empty() && sorted.back().row == p.row)
            sorted.back().count = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t(sorted.back().count) + p.count, kMaxRows));
        else
            sorted.push_back(p);
    }
    ensureLoaded();
    data_.insertRowSet(sorted);
    followRowRuns(sorted, true);
}

// Common path of the four insert and delete methods. The cells must be parsed first, because kept
// rows are plain text in which nothing can be moved.
void Worksheet::shift(const Shift& s) {
    ensureLoaded();
    book_.followCellEdit(*this, CellEdit::ofShift(s));
    data_.shift(s);
    shiftAroundCells(CellEdit::ofShift(s));
}

// Adjusts what the tree says about cell positions, without touching the cells; the caller has
// dealt with those. Running it twice for one edit would shift everything twice. childrenNamed
// returns a vector, so removing elements within the loops does not disturb them.
void Worksheet::shiftAroundCells(const CellEdit& e) {
    auto root = dom_.document_element();
    // Merged ranges.
    if (auto mc = child("mergeCells")) {
        for (auto m : childrenNamed(mc, "mergeCell")) {
            auto r = parseRange(m.attribute("ref").value());
            auto moved = r ? e.follow(*r) : std::nullopt;
            // A merge that has shrunk to one cell is no merge any more: A1:A2 becomes A1:A1 when
            // row 2 is deleted, and the entry goes. Entries whose reference cannot be read are
            // dropped as well.
            if (!moved || (moved->firstRow == moved->lastRow && moved->firstCol == moved->lastCol))
                mc.remove_child(m);
            else
                m.attribute("ref").set_value(rangeName(*moved).c_str());
        }
        // The count attribute has to match the entries left, and the schema does not allow an
        // empty mergeCells, so the element goes with its last entry.
        size_t n = childrenNamed(mc, "mergeCell").size();
        if (n == 0)
            root.remove_child(mc);
        else
            setAttr(mc, "count", std::to_string(n));
    }
    // Conditional formats and data validation.
    for (auto cf : childrenNamed(root, "conditionalFormatting")) {
        // One format can cover several ranges. It is kept as long as any of them is left, and an
        // empty text means that all are gone.
        std::string sq = e.followSqref(cf.attribute("sqref").value());
        if (sq.empty())
            root.remove_child(cf);
        else
            cf.attribute("sqref").set_value(sq.c_str());
    }
    if (auto dvs = child("dataValidations")) {
        for (auto dv : childrenNamed(dvs, "dataValidation")) {
            std::string sq = e.followSqref(dv.attribute("sqref").value());
            if (sq.empty())
                dvs.remove_child(dv);
            else
                dv.attribute("sqref").set_value(sq.c_str());
        }
        size_t n = childrenNamed(dvs, "dataValidation").size();
        if (n == 0)
            root.remove_child(dvs);
        else
            setAttr(dvs, "count", std::to_string(n));
    }
    // Extension lists (x14 conditional formats and validations) keep <xm:sqref> text.
    for (auto ext : childrenNamed(root, "extLst"))
        xml::forEachDescendantNamed(ext, "sqref", [&](pugi::xml_node c) {
            std::string sq = e.followSqref(c.text().get());
            c.text().set(sq.c_str());
        });
    if (auto hl = child("hyperlinks")) {
        for (auto h : childrenNamed(hl, "hyperlink")) {
            // Unlike a merge, a link on a single cell is normal, so it is removed just when its
            // place is gone or cannot be read.
            auto r = parseRange(h.attribute("ref").value());
            auto moved = r ? e.follow(*r) : std::nullopt;
            if (!moved)
                hl.remove_child(h);
            else
                h.attribute("ref").set_value(rangeName(*moved).c_str());
        }
        if (childrenNamed(hl, "hyperlink").empty()) root.remove_child(hl);
    }
    if (auto af = child("autoFilter")) {
        auto r = parseRange(af.attribute("ref").value());
        if (auto moved = r ? e.follow(*r) : std::nullopt)
            af.attribute("ref").set_value(rangeName(*moved).c_str());
        else if (r)
            root.remove_child(af);  // its rows or columns are all gone
    }
    // Page breaks along the shifted direction.
    if (auto br = child(e.alongRows() ? "rowBreaks" : "colBreaks")) {
        for (auto b : childrenNamed(br, "brk")) {
            // Id 0 stays as it is. For other ids a mapped line of 0 means that the line was
            // deleted, and the break goes with it.
            uint32_t id = b.attribute("id").as_uint();
            // A break after row id: it moves with row id.
            uint32_t nid = id == 0 ? 0 : e.mapLine(id);
            if (id != 0 && nid == 0)
                br.remove_child(b);
            else
                b.attribute("id").set_value(nid);
        }
        size_t n = childrenNamed(br, "brk").size();
        setAttr(br, "count", std::to_string(n));
        setAttr(br, "manualBreakCount", std::to_string(n));
    }
    // Column widths.
    if (!e.alongRows()) {
        if (auto cols = child("cols")) {
            for (auto c : childrenNamed(cols, "col")) {
                // A column span is put as a range in row 1, so that the same follow can move it.
                // Columns 3 to 5 become C1:E1, and deleting column 4 leaves 3 to 4.
                Range r{1, c.attribute("min").as_uint(), 1, c.attribute("max").as_uint()};
                // An entry that covers the whole grid is a default for all columns. Moving it
                // would leave columns at the edge without it.
                if (r.firstCol == 1 && r.lastCol == kMaxCols) continue;
                auto moved = e.follow(r);
                if (!moved) {
                    cols.remove_child(c);
                } else {
                    c.attribute("min").set_value(moved->firstCol);
                    c.attribute("max").set_value(moved->lastCol);
                }
            }
            if (childrenNamed(cols, "col").empty()) root.remove_child(cols);
        }
    }
    // Comments, pictures, tables and what else stands on the cells.
    followPlacements(e);
}

// The references follow before the cells move, as in shift. What lies on the cells is handled by
// moveSheetStructure, since a moved block does not push the rows or columns behind it.
void Worksheet::moveRange(const Range& range, int64_t rows, int64_t cols) {
    ensureLoaded();
    if (rows == 0 && cols == 0) return;  // nothing moves
    CellEdit e = CellEdit::ofMove(range, rows, cols);
    book_.followCellEdit(*this, e);
    data_.moveRange(range, rows, cols);
    moveSheetStructure(e);
}

// Read from the tree at each call, so the result is up to date but costs a walk over all the
// entries. References that cannot be read are left out.
std::vector<Range> Worksheet::mergedRanges() {
    std::vector<Range> out;
    if (auto mc = child("mergeCells"))
        for (auto m : childrenNamed(mc, "mergeCell"))
            if (auto r = parseRange(m.attribute("ref").value())) out.push_back(*r);
    return out;
}

// Adds the entry and renews the count. The contents of the cells under the range are not changed.
void Worksheet::merge(const Range& range) {
    auto mc = child("mergeCells");
    if (!mc) mc = ensureChild("mergeCells");
    auto m = mc.append_child(qname("mergeCell").c_str());
    m.append_attribute("ref") = rangeName(range).c_str();
    setAttr(mc, "count", std::to_string(childrenNamed(mc, "mergeCell").size()));
}

void Worksheet::unmerge(const Range& range) {
    auto mc = child("mergeCells");
    if (!mc) return;
    for (auto m : childrenNamed(mc, "mergeCell")) {
        auto r = parseRange(m.attribute("ref").value());
        // Only an entry with exactly these corners matches: asking for B2:C3 leaves a merge of
        // B2:D3 alone.
        if (r && *r == range) mc.remove_child(m);
    }
    size_t n = childrenNamed(mc, "mergeCell").size();
    if (n == 0)
        dom_.document_element().remove_child(mc);
    else
        setAttr(mc, "count", std::to_string(n));
}

// Removes many merges in one walk. Calling unmerge for each would go through the whole list every
// time; here each entry is looked up in a set of the ranges to go, and those that remain are
// counted on the way.
void Worksheet::unmergeRanges(const std::vector<Range>& ranges) {
    auto mc = child("mergeCells");
    if (!mc || ranges.empty()) return;
    auto key = [](const Range& r) {
        return std::make_tuple(r.firstRow, r.firstCol, r.lastRow, r.lastCol);
    };
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> gone;
    for (const Range& r : ranges) gone.insert(key(r));
    size_t left = 0;
    for (auto m : childrenNamed(mc, "mergeCell")) {
        auto r = parseRange(m.attribute("ref").value());
        if (r && gone.count(key(*r)))
            mc.remove_child(m);
        else
            ++left;
    }
    if (left == 0)
        dom_.document_element().remove_child(mc);
    else
        setAttr(mc, "count", std::to_string(left));
}

// Parses the merged ranges anew at every call. For a test of many cells, take mergedRanges once
// and check against that.
bool Worksheet::inMergedRange(uint32_t row, uint32_t col) {
    for (const Range& r : mergedRanges())
        if (r.contains(row, col)) return true;
    return false;
}

// The first entry that covers the column and states a width decides. An entry without a width,
// which may just hide or style columns, is passed over.
std::optional<double> Worksheet::columnWidth(uint32_t col) {
    if (auto cols = child("cols"))
        for (auto c : childrenNamed(cols, "col"))
            if (col >= c.attribute("min").as_uint() && col <= c.attribute("max").as_uint() &&
                c.attribute("width"))
                return c.attribute("width").as_double();
    return std::nullopt;
}

// One col entry can cover many columns, so a width for one of them may mean splitting the entry.
// For a span of 2 to 6 and column 4 the result is 2 to 3, 4, and 5 to 6.
void Worksheet::setColumnWidth(uint32_t col, double width) {
    auto cols = child("cols");
    if (!cols) cols = ensureChild("cols");
    for (auto c : childrenNamed(cols, "col")) {
        uint32_t mn = c.attribute("min").as_uint(), mx = c.attribute("max").as_uint();
        if (col < mn || col > mx) continue;
        // Split the span so that only this column changes.
        if (mn < col) {
            // Both copies are made before the entry itself is narrowed, so they keep its width,
            // style and outer limit.
            auto before = cols.insert_copy_before(c, c);
            before.attribute("max").set_value(col - 1);
        }
        if (mx > col) {
            auto after = cols.insert_copy_after(c, c);
            after.attribute("min").set_value(col + 1);
        }
        c.attribute("min").set_value(col);
        c.attribute("max").set_value(col);
        setAttr(c, "width", numText(width));
        setAttr(c, "customWidth", "1");
        return;
    }
    // No entry covers the column, so a new one goes before the first that starts behind it; this
    // keeps the entries in ascending order.
    pugi::xml_node before;
    for (auto c : childrenNamed(cols, "col"))
        if (c.attribute("min").as_uint() > col) {
            before = c;
            break;
        }
    auto n = before ? cols.insert_child_before(qname("col").c_str(), before)
                    : cols.append_child(qname("col").c_str());
    n.append_attribute("min") = col;
    n.append_attribute("max") = col;
    n.append_attribute("width") = numText(width).c_str();
    n.append_attribute("customWidth") = 1;
}

// Gives nullopt both for a row that is not stored and for one without a height of its own; the
// sheet's default height is not filled in.
std::optional<double> Worksheet::rowHeight(uint32_t row) {
    const RowRec* r = data().findRow(row);
    if (!r) return std::nullopt;
    auto ht = rawAttr(data_.rowAttrs(*r), "ht");
    if (!ht) return std::nullopt;
    return std::strtod(ht->c_str(), nullptr);
}

// The row's other attributes stay as written, as just these two are set in the raw text.
// customHeight tells Excel that the height was set by hand, so that it does not fit the row to its
// content.
void Worksheet::setRowHeight(uint32_t row, double points) {
    RowRec& r = data().row(row);
    std::string a = data_.rowAttrs(r);
    setRawAttr(a, "ht", numText(points));
    setRawAttr(a, "customHeight", "1");
    data_.setRowAttrs(r, a);
}

std::vector<uint32_t> Worksheet::breaks(const char* elem) {
    std::vector<uint32_t> out;
    if (auto br = child(elem))
        for (auto b : childrenNamed(br, "brk")) out.push_back(b.attribute("id").as_uint());
    return out;
}

// Adds breaks without doubling those present. The walk relies on the present breaks lying in
// ascending order, as the new ones do after the sort; at just moves forward, so the work grows
// with the sum of both and not with their product.
void Worksheet::addBreaks(const char* elem, std::vector<uint32_t> ids, uint32_t max) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return;
    auto br = child(elem);
    if (!br) br = ensureChild(elem);
    // One walk along the breaks already set and the new ones, both in order.
    const std::vector<pugi::xml_node> present = childrenNamed(br, "brk");
    size_t at = 0;
    // With breaks at 5 and 20 and new ones at 10 and 20, the 10 is inserted before 20 and the
    // second is skipped as present.
    for (uint32_t id : ids) {
        while (at < present.size() && present[at].attribute("id").as_uint() < id) ++at;
        if (at < present.size() && present[at].attribute("id").as_uint() == id) continue;
        auto n = at < present.size() ? br.insert_child_before(qname("brk").c_str(), present[at])
                                     : br.append_child(qname("brk").c_str());
        n.append_attribute("id") = id;
        n.append_attribute("max") = max;
        n.append_attribute("man") = 1;
    }
    const std::string count = std::to_string(childrenNamed(br, "brk").size());
    setAttr(br, "count", count);
    setAttr(br, "manualBreakCount", count);
}

std::vector<uint32_t> Worksheet::rowBreaks() { return breaks("rowBreaks"); }
std::vector<uint32_t> Worksheet::columnBreaks() { return breaks("colBreaks"); }
// The last argument is how far the break reaches: a row break runs across the columns and a column
// break down the rows, counted from 0, hence the grid's size less 1.
void Worksheet::addRowBreak(uint32_t row) { addBreaks("rowBreaks", {row}, kMaxCols - 1); }
void Worksheet::addRowBreaks(std::vector<uint32_t> rows) {
    addBreaks("rowBreaks", std::move(rows), kMaxCols - 1);
}
void Worksheet::addColumnBreak(uint32_t col) { addBreaks("colBreaks", {col}, kMaxRows - 1); }
void Worksheet::clearRowBreaks() {
    if (auto br = child("rowBreaks")) dom_.document_element().remove_child(br);
}
void Worksheet::clearColumnBreaks() {
    if (auto br = child("colBreaks")) dom_.document_element().remove_child(br);
}

// Print titles are kept in a defined name that belongs to this sheet's entry in the workbook, not
// in the sheet's own markup. Columns already set to repeat are kept.
void Worksheet::setPrintTitleRows(uint32_t first, uint32_t last) {
    int entry = book_.entryIndex(*this);
    std::string q = title_;
    // A title of ASCII letters, digits, underscores and non-ASCII bytes that does not start with a
    // digit can stand bare in a reference. Others are put in quotes with each inner quote doubled:
    // Q1's becomes 'Q1''s'.
    bool plain = std::all_of(q.begin(), q.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c >= 0x80;
    });
    std::string sheetRef = plain && !q.empty() && !std::isdigit(static_cast<unsigned char>(q[0]))
                               ? q
                               : "'" + [&] {
                                     std::string s;
                                     for (char c : q) {
                                         if (c == '\'') s += '\'';
                                         s += c;
                                     }
                                     return s;
                                 }() + "'";
    std::string rows = sheetRef + "!$" + std::to_string(first) + ":$" + std::to_string(last);
    std::string text = rows;
    if (auto n = book_.definedName("_xlnm.Print_Titles", entry)) {
        // Keep print title columns ("'S'!$A:$B").
        std::string old = n.text().get();
        // Goes through the comma-separated parts of the old text and keeps the one that names
        // columns, told by a letter after the optional dollar sign. From S!$A:$B,S!$1:$1 and new
        // rows 1 to 3 comes S!$A:$B,S!$1:$3.
        size_t p = 0;
        while (p <= old.size()) {
            size_t e = old.find(',', p);
            if (e == std::string::npos) e = old.size();
            std::string part = old.substr(p, e - p);
            auto bang = part.rfind('!');
            std::string ref = bang == std::string::npos ? part : part.substr(bang + 1);
            if (!ref.empty() && (ref[0] == '$' ? std::isalpha(static_cast<unsigned char>(ref[1]))
                                               : std::isalpha(static_cast<unsigned char>(ref[0]))))
                text = part + "," + rows;
            p = e + 1;
        }
    }
    book_.setDefinedName("_xlnm.Print_Titles", entry, text);
}

// Reads the name that setPrintTitleRows writes and returns the first part that is a span of rows.
// Gives nullopt when there is no name or it lists just columns.
std::optional<std::pair<uint32_t, uint32_t>> Worksheet::printTitleRows() {
    auto n = book_.definedName("_xlnm.Print_Titles", book_.entryIndex(*this));
    if (!n) return std::nullopt;
    std::string t = n.text().get();
    size_t p = 0;
    while (p <= t.size()) {
        size_t e = t.find(',', p);
        if (e == std::string::npos) e = t.size();
        std::string part = t.substr(p, e - p);
        auto bang = part.rfind('!');
        std::string ref = bang == std::string::npos ? part : part.substr(bang + 1);
        // "$1:$2" as Excel writes it, "1:2" as other writers do.
        std::erase(ref, '$');
        unsigned a = 0, b = 0;
        char end = 0;
        // The extra character makes sure that nothing follows the second number: "1:2" fills two
        // fields and is taken, "1:2x" fills three and is not, and "A:B" fills none.
        if (std::sscanf(ref.c_str(), "%u:%u%c", &a, &b, &end) == 2) return std::make_pair(a, b);
        p = e + 1;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- comments

void Worksheet::loadComments() {
    // Runs once per sheet. The flag is set before anything is read, so a sheet without comments is
    // not searched again. The tree must be there already, since the drawing is picked by the id in
    // it.
    if (commentsLoaded_) return;
    commentsLoaded_ = true;
    auto& rels = book_.package().rels(part_);
    for (auto& r : rels.items()) {
        if (r.external) continue;
        if (r.type.ends_with("/comments")) commentsPart_ = book_.package().canonicalName(opc::resolve(part_, r.target));
        // A sheet can have a second VML drawing, for pictures in its header and footer. The id in
        // legacyDrawing tells which one holds the comment boxes; without such an id any VML
        // drawing is taken.
        if (r.type.ends_with("/vmlDrawing")) {
            auto ld = firstNamed(dom_.document_element(), "legacyDrawing");
            auto rid = ld ? relIdAttr(ld) : pugi::xml_attribute();
            if (!rid || r.id == rid.value())
                vmlPart_ = book_.package().canonicalName(opc::resolve(part_, r.target));
        }
    }
    if (commentsPart_.empty()) return;
    pugi::xml_document doc;
    opc::parseXml(doc, book_.package().read(commentsPart_), commentsPart_);
    auto root = doc.document_element();
    std::vector<std::string> authors;
    if (auto a = firstNamed(root, "authors"))
        for (auto n : childrenNamed(a, "author")) authors.emplace_back(n.text().get());
    if (auto list = firstNamed(root, "commentList")) {
        for (auto c : childrenNamed(list, "comment")) {
            auto ref = parseCellRef(c.attribute("ref").value());
            if (!ref) continue;
            Comment cm;
            size_t aid = c.attribute("authorId").as_uint();
            // An author number outside the list leaves the author empty instead of reading past
            // its end.
            if (aid < authors.size()) cm.author = authors[aid];
            auto text = firstNamed(c, "text");
            collectText(text, cm.text);
            unescapeOoxml(cm.text);
            // The markup of the text is kept beside the plain text, so that writeCommentParts can
            // write a formatted comment back with its runs intact. The size of the box is not
            // read, so a loaded comment has the default size of Comment.
            std::ostringstream ss;
            for (auto k : text.children()) k.print(ss, "", pugi::format_raw);
            cm.richText = ss.str();
            comments_[{ref->row, ref->col}] = std::move(cm);
        }
    }
}

// Needs the tree and the comments but no cells, so rows kept as text stay unparsed. The same goes
// for the two methods below.
std::optional<Comment> Worksheet::comment(uint32_t row, uint32_t col) {
    ensureMarkup();
    loadComments();
    auto it = comments_.find({row, col});
    if (it == comments_.end()) return std::nullopt;
    return it->second;
}

// Replaces a comment on the cell as a whole. The new one has no rich text, so it is written from
// its plain text. The package is not touched until writeCommentParts runs.
void Worksheet::setComment(uint32_t row, uint32_t col, const std::string& text,
                           const std::string& author, double widthPt, double heightPt) {
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols)
        throw std::out_of_range("批注位置超出工作表范围");
    ensureMarkup();
    loadComments();
    Comment c;
    c.text = text;
    c.author = author;
    c.widthPt = widthPt;
    c.heightPt = heightPt;
    comments_[{row, col}] = std::move(c);
    commentsChanged_ = true;
}

void Worksheet::removeComment(uint32_t row, uint32_t col) {
    ensureMarkup();
    loadComments();
    // Removing a comment that is not there does not mark a change, so the comment parts are not
    // rewritten for it.
    if (comments_.erase({row, col})) commentsChanged_ = true;
}

namespace {

// What a sheet's legacy drawing holds besides comment boxes (form controls
// and the like): carried into the drawing written anew, with their ids.
struct OtherVmlShapes {
    std::string shapeTypes, shapes;
    std::string idmap;      // the drawing's own id blocks ("1" or "1,2")
    std::set<size_t> ids;   // shape numbers they use
    // Shape types do not count: without a shape that uses them there is no need to keep the
    // drawing.
    bool empty() const { return shapes.empty(); }
};

// Searches the VML as text instead of parsing it, so the kept shapes are carried over exactly as
// they were written.
OtherVmlShapes otherVmlShapes(std::string_view vml) {
    OtherVmlShapes out;
    // Gives the position just past the element that starts at from, either after a self-closed tag
    // or after the end tag. npos means that the element is not closed.
    auto elementEnd = [&](size_t from, std::string_view endTag) {
        size_t gt = vml.find('>', from);
        if (gt == std::string_view::npos) return std::string_view::npos;
        if (vml[gt - 1] == '/') return gt + 1;
        size_t end = vml.find(endTag, gt);
        return end == std::string_view::npos ? end : end + endTag.size();
    };
    if (size_t at = vml.find("<o:idmap"); at != std::string_view::npos) {
        // The data attribute must lie before the end of the idmap tag; a match further on belongs
        // to some other element.
        size_t d = vml.find("data=\"", at), gt = vml.find('>', at);
        if (d != std::string_view::npos && d < gt) {
            size_t q = vml.find('"', d + 6);
            if (q != std::string_view::npos) out.idmap = std::string(vml.substr(d + 6, q - d - 6));
        }
    }
    for (size_t at = vml.find("<v:shape"); at != std::string_view::npos;
         at = vml.find("<v:shape", at + 1)) {
        const bool type = vml.compare(at, 12, "<v:shapetype") == 0;
        // The search text also begins longer names. Apart from shapetype, which is wanted, the
        // character after the name, at offset 8, must end it.
        const char after = at + 8 < vml.size() ? vml[at + 8] : '>';
        if (!type && after != ' ' && after != '>' && after != '\n' && after != '\r' && after != '\t')
            continue;
        size_t end = elementEnd(at, type ? "</v:shapetype>" : "</v:shape>");
        if (end == std::string_view::npos) break;
        std::string_view element = vml.substr(at, end - at);
        if (type) {
            // This type is the one for comment boxes, which writeCommentParts writes itself;
            // keeping it would give two types with the same id.
            if (element.find("id=\"_x0000_t202\"") == std::string_view::npos)
                out.shapeTypes += element;
        } else if (element.find("ObjectType=\"Note\"") == std::string_view::npos) {
            out.shapes += element;
            // Collects the numbers in use, so that new comment boxes can avoid them: _x0000_s1025
            // gives 1025. References to shapes inside the element are caught too, which can only
            // make the set larger.
            for (size_t i = element.find("_x0000_s"); i != std::string_view::npos;
                 i = element.find("_x0000_s", i + 1)) {
                size_t n = 0, k = i + 8;
                while (k < element.size() && element[k] >= '0' && element[k] <= '9')
                    n = n * 10 + size_t(element[k++] - '0');
                if (k > i + 8) out.ids.insert(n);
            }
        }
        // The loop goes on from at + 1, so this continues the search right behind the element and
        // not inside it.
        at = end - 1;
    }
    return out;
}

}  // namespace

// Brings the comments part, the VML drawing, their relationships and the sheet's legacyDrawing in
// line with comments_. Does nothing unless a comment has changed. Both parts are written anew, so
// what the old drawing holds besides comment boxes is read out first and put back.
void Worksheet::writeCommentParts() {
    if (!commentsChanged_) return;
    auto& pkg = book_.package();
    auto& rels = pkg.rels(part_);
    auto root = dom_.document_element();
    // Uses the relationship that is already there if type and target agree, so that repeated saves
    // do not pile up new ones. Returns its id either way.
    auto relFor = [&](const std::string& type, const std::string& target) {
        for (auto& r : rels.items())
            if (!r.external && r.type == type && opc::resolve(part_, r.target) == target) return r.id;
        return rels.add(type, opc::relativeTarget(part_, target));
    };
    OtherVmlShapes others;
    if (!vmlPart_.empty() && pkg.has(vmlPart_)) others = otherVmlShapes(pkg.read(vmlPart_));
    if (comments_.empty()) {
        for (auto* p : {&commentsPart_, &vmlPart_}) {
            // The comments part comes first in the list, so it is gone by now; the drawing is kept
            // when other shapes live in it.
            if (p == &vmlPart_ && !others.empty()) break;  // the drawing stays for the rest
            if (p->empty()) continue;
            for (auto& r : rels.items())
                if (opc::resolve(part_, r.target) == *p) {
                    // The id is copied because removing the relationship destroys the entry r
                    // refers to; for the same reason the loop is left right after.
                    std::string id = r.id;
                    rels.remove(id);
                    break;
                }
            pkg.remove(*p);
            p->clear();
        }
        // With no comments and no other shapes all is done. Otherwise the code goes on to write
        // the drawing for the other shapes, which is why the steps for the comments part below
        // test again that there are comments.
        if (others.empty()) {
            if (auto ld = firstNamed(root, "legacyDrawing")) root.remove_child(ld);
            commentsChanged_ = false;
            return;
        }
    }
    if (commentsPart_.empty() && !comments_.empty())
        commentsPart_ = pkg.freeName("xl/", "comments", ".xml");
    if (vmlPart_.empty()) vmlPart_ = pkg.freeName("xl/drawings/", "vmlDrawing", ".vml");
    if (!comments_.empty()) relFor(opc::reltype::kComments, commentsPart_);
    std::string vmlId = relFor(opc::reltype::kVmlDrawing, vmlPart_);
    if (!comments_.empty())
        pkg.setOverride(commentsPart_,
                        "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml");
    pkg.ensureDefault("vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
    auto ld = firstNamed(root, "legacyDrawing");
    if (!ld) ld = ensureChild("legacyDrawing");
    std::string rp = relPrefixOf(root);
    // An id attribute already present is given the new value under the prefix it has; a second one
    // is not added.
    if (auto a = relIdAttr(ld))
        a.set_value(vmlId.c_str());
    else
        ld.append_attribute((rp + ":id").c_str()) = vmlId.c_str();

    // Comments part.
    std::vector<std::string> authors;
    std::string list;
    for (auto& [key, cm] : comments_) {
        // Each author is listed once, and a comment refers to it by its place in the list. For
        // authors Ann, Bo, Ann the ids are 0, 1, 0.
        auto it = std::find(authors.begin(), authors.end(), cm.author);
        size_t aid = size_t(it - authors.begin());
        if (it == authors.end()) authors.push_back(cm.author);
        list += "<comment ref=\"" + cellName(key.first, key.second) + "\" authorId=\"" +
                std::to_string(aid) + "\"><text>";
        // The rich text is markup taken from a file and goes in as it is; escaping it would show
        // its tags as text. Plain text is escaped, and marked to be preserved where its white
        // space would otherwise be lost.
        if (!cm.richText.empty()) {
            list += cm.richText;
        } else {
            list += needsPreserve(cm.text) ? "<t xml:space=\"preserve\">" : "<t>";
            appendEscaped(list, cm.text);
            list += "</t>";
        }
        list += "</text></comment>";
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>";
    for (auto& a : authors) {
        xml += "<author>";
        appendEscaped(xml, a);
        xml += "</author>";
    }
    xml += "</authors><commentList>" + list + "</commentList></comments>";
    if (!comments_.empty()) pkg.write(commentsPart_, std::move(xml));

    // The legacy drawing that shows them.
    size_t block = book_.commentSerial(*this);
    // The other shapes keep their ids, so the drawing keeps their id blocks.
    std::string idmap = std::to_string(block);
    // The block for the new boxes is added to the old list unless it is in it: with "1,2" kept,
    // block 3 gives "1,2,3" and block 2 changes nothing.
    if (!others.empty() && !others.idmap.empty()) {
        idmap = others.idmap;
        bool listed = false;
        std::string item;
        for (std::istringstream in(others.idmap); std::getline(in, item, ',');)
            listed = listed || item == std::to_string(block);
        if (!listed) idmap += "," + std::to_string(block);
    }
    std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
        "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" + idmap +
        "\"/></o:shapelayout>"
        "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/>"
        "<v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>" +
        others.shapeTypes + others.shapes;
    size_t k = 0, serial = 0;
    for (auto& [key, cm] : comments_) {
        // VML counts rows and columns from 0, while the comments are keyed from 1.
        uint32_t r0 = key.first - 1, c0 = key.second - 1;
        ++k;
        size_t id;
        // A block stands for 1024 shape ids, so block 1 starts with 1025. Numbers used by the kept
        // shapes are skipped, since two shapes with one id would clash.
        do id = block * 1024 + (++serial);
        while (others.ids.count(id));
        // The box spans about widthPt / 48 columns and heightPt / 15 rows.
        uint32_t wc = static_cast<uint32_t>(std::ceil(cm.widthPt / 48.0));
        // Rounded up so that the box is not cut short: 100 pt of width gives 3 columns and 60 pt
        // of height gives 4 rows.
        uint32_t hr = static_cast<uint32_t>(std::ceil(cm.heightPt / 15.0));
        // The anchor lists column, offset, row, offset for the top left corner and then for the
        // bottom right. The box starts one column right of the cell and one row above it, or in
        // the first row if there is none above. For B3 with 3 columns and 4 rows it reads 2, 15,
        // 1, 10, 5, 15, 5, 4. Row and Column at the end tie the box to its cell.
        vml += "<v:shape id=\"_x0000_s" + std::to_string(id) +
               "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;"
               "margin-top:1.5pt;width:" + numText(cm.widthPt) + "pt;height:" + numText(cm.heightPt) +
               "pt;z-index:" + std::to_string(k) +
               ";visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
               "<v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
               "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\">"
               "<div style=\"text-align:left\"></div></v:textbox>"
               "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
               std::to_string(c0 + 1) + ", 15, " + std::to_string(r0 == 0 ? 0 : r0 - 1) + ", 10, " +
               std::to_string(c0 + 1 + wc) + ", 15, " + std::to_string((r0 == 0 ? 0 : r0 - 1) + hr) +
               ", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + std::to_string(r0) +
               "</x:Row><x:Column>" + std::to_string(c0) + "</x:Column></x:ClientData></v:shape>";
    }
    vml += "</xml>";
    pkg.write(vmlPart_, std::move(vml));
    // Cleared last, so that if a step above throws, the next save writes the parts again.
    commentsChanged_ = false;
}

}  // namespace tv::formats::xlsx
