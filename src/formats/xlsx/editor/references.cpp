// References follow the cells: when rows or columns of a sheet are inserted
// or deleted, or a block of its cells moves, everything in the workbook that
// points at those cells is changed with them. The rules for each kind of
// reference are those of formula_refs.h; this file finds the references:
//   - cell formulas of every sheet (their cached values are dropped where the
//     result may have changed, and the workbook asks to be calculated anew),
//   - defined names, print areas and print titles among them,
//   - conditional formats and validation (their formulas and ranges),
//   - hyperlinks to places, chart series, pivot-cache sources,
//   - and on the edited sheet: pictures and other drawings, comments with
//     their boxes, threaded comments, tables and pivot tables.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "formats/xlsx/editor/formula_refs.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/xml_names.h"
#include "formats/xlsx/xml_scan.h"

namespace tv::formats::xlsx {

namespace {

using xml::childrenNamed;
using xml::firstNamed;
using xml::localName;

// ---------------------------------------------------------------- ranges

std::vector<Range> areasOf(std::string_view sqref) {
    std::vector<Range> out;
    size_t i = 0;
    while (i < sqref.size()) {
        while (i < sqref.size() && sqref[i] == ' ') ++i;
        size_t j = sqref.find(' ', i);
        if (j == std::string_view::npos) j = sqref.size();
        if (j > i)
            if (auto r = parseRange(sqref.substr(i, j - i))) out.push_back(*r);
        i = j;
    }
    return out;
}

std::string sqrefOf(const std::vector<Range>& areas) {
    std::string out;
    for (const Range& r : areas) {
        if (!out.empty()) out += ' ';
        out += rangeName(r);
    }
    return out;
}

std::optional<CellRef> topLeft(const std::vector<Range>& areas) {
    if (areas.empty()) return std::nullopt;
    CellRef c{areas[0].firstRow, areas[0].firstCol};
    for (const Range& r : areas) {
        c.row = std::min(c.row, r.firstRow);
        c.col = std::min(c.col, r.firstCol);
    }
    return c;
}

std::optional<Range> intersect(const Range& a, const Range& b) {
    Range r{std::max(a.firstRow, b.firstRow), std::max(a.firstCol, b.firstCol),
            std::min(a.lastRow, b.lastRow), std::min(a.lastCol, b.lastCol)};
    if (r.firstRow > r.lastRow || r.firstCol > r.lastCol) return std::nullopt;
    return r;
}

// The parts of a that lie outside cut (at most four rectangles).
void subtract(const Range& a, const Range& cut, std::vector<Range>& out) {
    auto in = intersect(a, cut);
    if (!in) {
        out.push_back(a);
        return;
    }
    if (a.firstRow < in->firstRow) out.push_back({a.firstRow, a.firstCol, in->firstRow - 1, a.lastCol});
    if (in->lastRow < a.lastRow) out.push_back({in->lastRow + 1, a.firstCol, a.lastRow, a.lastCol});
    if (a.firstCol < in->firstCol) out.push_back({in->firstRow, a.firstCol, in->lastRow, in->firstCol - 1});
    if (in->lastCol < a.lastCol) out.push_back({in->firstRow, in->lastCol + 1, in->lastRow, a.lastCol});
}

// What a moved block does to a set of areas: the parts in the block go with
// it, the parts it lands on are gone, the rest stays.
struct MovedAreas {
    std::vector<Range> stay, moved;
};

MovedAreas moveAreas(const std::vector<Range>& areas, const CellEdit& e) {
    MovedAreas out;
    const Range dest = e.destination();
    for (const Range& a : areas) {
        std::vector<Range> outside, rest;
        subtract(a, e.from, outside);
        for (const Range& o : outside) subtract(o, dest, rest);
        out.stay.insert(out.stay.end(), rest.begin(), rest.end());
        if (auto in = intersect(a, e.from)) {
            int64_t r1 = int64_t(in->firstRow) + e.rows, r2 = int64_t(in->lastRow) + e.rows;
            int64_t c1 = int64_t(in->firstCol) + e.cols, c2 = int64_t(in->lastCol) + e.cols;
            r1 = std::max<int64_t>(r1, 1);
            c1 = std::max<int64_t>(c1, 1);
            r2 = std::min<int64_t>(r2, kMaxRows);
            c2 = std::min<int64_t>(c2, kMaxCols);
            if (r1 <= r2 && c1 <= c2)
                out.moved.push_back({uint32_t(r1), uint32_t(c1), uint32_t(r2), uint32_t(c2)});
        }
    }
    return out;
}

// ---------------------------------------------------------------- rule formulas

// The formula of a conditional format or validation rule, whose relative
// references are written as seen from the top-left cell of its areas, after
// the edit. When that cell is gone the formula is first read from the first
// cell still there, so that a rule on "the cell itself" stays one.
std::string followAnchored(std::string_view formula, const std::vector<Range>& areas,
                           const RefScope& scope, const CellEdit& e) {
    std::string base(formula);
    auto old = topLeft(areas);
    if (old && !e.isMove) {
        std::vector<Range> after;
        for (const Range& r : areas)
            if (auto m = e.follow(r)) after.push_back(*m);
        if (auto now = topLeft(after)) {
            CellRef from = *now;
            if (e.alongRows())
                from.row = e.unmapLine(now->row);
            else
                from.col = e.unmapLine(now->col);
            if (!(from == *old))
                base = translateFormula(base, int(int64_t(from.row) - old->row),
                                        int(int64_t(from.col) - old->col));
        }
    }
    std::string out;
    return adjustFormula(base, scope, e, out) ? out : base;
}

// Same for a rule whose areas were split by a moved block: `anchor` is where
// the part's formula is read from before the edit.
std::string followFrom(std::string_view formula, CellRef oldAnchor, CellRef anchor,
                       const RefScope& scope, const CellEdit& e) {
    std::string base(formula);
    if (!(anchor == oldAnchor))
        base = translateFormula(base, int(int64_t(anchor.row) - oldAnchor.row),
                                int(int64_t(anchor.col) - oldAnchor.col));
    std::string out;
    return adjustFormula(base, scope, e, out) ? out : base;
}

bool setNodeText(pugi::xml_node n, const std::string& text) {
    if (text == n.text().get()) return false;
    n.text().set(text.c_str());
    return true;
}

// ---------------------------------------------------------------- cell markup

// The formula element of a cell's markup.
struct FormulaSpan {
    size_t tagBegin = 0, tagEnd = 0;    // the start tag
    size_t textBegin = 0, textEnd = 0;  // its text (empty for <f/>)
    size_t elementEnd = 0;              // past the end tag
};

// Whether s holds `name` at `at`. Cell markup is short: a loop of its own
// costs less than a call.
bool holdsAt(std::string_view s, size_t at, std::string_view name) {
    if (at > s.size() || s.size() - at < name.size()) return false;
    for (size_t k = 0; k < name.size(); ++k)
        if (s[at + k] != name[k]) return false;
    return true;
}

bool startsElement(std::string_view s, size_t at, std::string_view name) {
    if (!holdsAt(s, at, name)) return false;
    size_t e = at + name.size();
    return e < s.size() && (s[e] == '>' || s[e] == ' ' || s[e] == '/' || s[e] == '\t' ||
                            s[e] == '\n' || s[e] == '\r');
}

// The first place of `tag` (which starts with '<') in s from `from` on;
// npos when none.
size_t findTag(std::string_view s, std::string_view tag, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == '<' && holdsAt(s, i, tag)) return i;
    return std::string_view::npos;
}

bool findElement(std::string_view inner, std::string_view open, std::string_view close,
                 FormulaSpan& fs) {
    size_t at = 0;
    for (;;) {
        at = findTag(inner, open, at);
        if (at == std::string_view::npos) return false;
        if (startsElement(inner, at, open)) break;
        at += open.size();
    }
    size_t gt = at + open.size();
    while (gt < inner.size() && inner[gt] != '>') ++gt;
    if (gt == inner.size()) return false;
    fs.tagBegin = at;
    fs.tagEnd = gt + 1;
    if (inner[gt - 1] == '/') {
        fs.textBegin = fs.textEnd = fs.elementEnd = gt + 1;
        return true;
    }
    size_t end = findTag(inner, close, gt + 1);
    if (end == std::string_view::npos) return false;
    fs.textBegin = gt + 1;
    fs.textEnd = end;
    fs.elementEnd = end + close.size();
    return true;
}

// Formula text as XML character data: only what XML needs is escaped, so
// that _xHHHH_ sequences stay as they were written.
void appendFormulaXml(std::string& out, std::string_view text) {
    size_t done = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* escaped;
        switch (text[i]) {
            case '&': escaped = "&amp;"; break;
            case '<': escaped = "&lt;"; break;
            case '>': escaped = "&gt;"; break;
            case '\r': escaped = "&#13;"; break;
            default: continue;
        }
        out.append(text.data() + done, i - done);
        out.append(escaped);
        done = i + 1;
    }
    out.append(text.data() + done, text.size() - done);
}

// Whether formula text has characters appendFormulaXml escapes (or, as
// markup, an escape of its own).
constexpr std::array<bool, 256> kFormulaEscapes = [] {
    std::array<bool, 256> t{};
    for (char c : {'&', '<', '>', '\r'}) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

bool needsFormulaEscape(std::string_view text) {
    bool any = false;
    for (char c : text) any |= kFormulaEscapes[static_cast<unsigned char>(c)];
    return any;
}

// findElement for the usual markup: the element at the very start, without
// attributes ("<f>A1*3</f>..."), read in one pass that also tells whether
// its text needs an escape (needsFormulaEscape). False when the markup is
// otherwise.
bool leadingElement(std::string_view s, std::string_view open, std::string_view close,
                    FormulaSpan& fs, bool& escapes) {
    const size_t n = open.size();
    if (s.size() <= n || s[n] != '>' || !holdsAt(s, 0, open)) return false;
    bool any = false;
    size_t p = n + 1;
    for (; p < s.size() && s[p] != '<'; ++p)
        any |= kFormulaEscapes[static_cast<unsigned char>(s[p])];
    if (p == s.size() || !holdsAt(s, p, close)) return false;
    fs.tagBegin = 0;
    fs.tagEnd = fs.textBegin = n + 1;
    fs.textEnd = p;
    fs.elementEnd = p + close.size();
    escapes = any;
    return true;
}

// Whether a formula writes a whole number of at least `bound` (the rows of
// its references are such numbers).
bool holdsNumberFrom(std::string_view f, uint64_t bound) {
    uint64_t run = 0;
    for (char c : f) {
        if (c >= '0' && c <= '9') {
            run = run * 10 + static_cast<uint64_t>(c - '0');
            if (run >= bound) return true;
        } else {
            run = 0;
        }
    }
    return false;
}

// Where ` name="` stands in a start tag's or an attribute text: the blank
// before it (npos when absent) and, in valueAt, the start of its value.
size_t findAttr(std::string_view tag, std::string_view name, size_t& valueAt) {
    for (size_t p = tag.find(name); p != std::string_view::npos; p = tag.find(name, p + 1)) {
        const size_t eq = p + name.size();
        if (p > 0 && tag[p - 1] == ' ' && eq + 1 < tag.size() && tag[eq] == '=' && tag[eq + 1] == '"') {
            valueAt = eq + 2;
            return p - 1;
        }
    }
    return std::string_view::npos;
}

// Sets an attribute in a start tag's text (" ref=\"A1:B2\"").
void setTagAttr(std::string& tag, std::string_view name, const std::string& value) {
    size_t at = 0;
    if (findAttr(tag, name, at) == std::string::npos) return;
    size_t e = tag.find('"', at);
    if (e == std::string::npos) return;
    tag.replace(at, e - at, value);
}

std::optional<std::string> tagAttr(std::string_view tag, std::string_view name) {
    size_t at = 0;
    if (findAttr(tag, name, at) == std::string_view::npos) return std::nullopt;
    size_t e = tag.find('"', at);
    if (e == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(at, e - at));
}

// Removes the attribute from a raw attribute text (" t=\"str\"").
void removeRawAttr(std::string& attrs, std::string_view name) {
    size_t at = 0;
    const size_t p = findAttr(attrs, name, at);
    if (p == std::string::npos) return;
    size_t e = attrs.find('"', at);
    if (e == std::string::npos) return;
    attrs.erase(p, e + 1 - p);
}

// The array range (ref) and the input cells of a data table (r1, r2) of a
// formula's start tag, which name cells of the formula's own sheet.
bool followTagRanges(std::string& tag, const CellEdit& e) {
    bool changed = false;
    if (auto ref = tagAttr(tag, "ref")) {
        if (auto r = parseRange(*ref)) {
            auto moved = e.follow(*r);
            if (moved && !(*moved == *r)) {
                setTagAttr(tag, "ref", rangeName(*moved));
                changed = true;
            }
        }
    }
    for (const char* a : {"r1", "r2"}) {
        if (auto v = tagAttr(tag, a)) {
            if (auto c = parseCellRef(*v)) {
                auto moved = e.cell(c->row, c->col);
                if (moved && !(*moved == *c)) {
                    setTagAttr(tag, a, cellName(moved->row, moved->col));
                    changed = true;
                }
            }
        }
    }
    return changed;
}

// ---------------------------------------------------------------- drawings

// One marker of a drawing anchor: cell (0-based) and offset in EMU.
struct Marker {
    pugi::xml_node col, colOff, row, rowOff;
    bool ok() const { return col && row; }
};

Marker markerOf(pugi::xml_node n) {
    Marker m;
    if (!n) return m;
    m.col = firstNamed(n, "col");
    m.colOff = firstNamed(n, "colOff");
    m.row = firstNamed(n, "row");
    m.rowOff = firstNamed(n, "rowOff");
    return m;
}

enum class Placement { MoveAndSize, Move, Stay };

// Moves an anchor's markers along inserted or deleted lines. Indexes are
// 0-based; a marker in deleted rows goes to the first row after them, at its
// top. An object whose rows are all deleted keeps its place there, with no
// height, as Excel keeps it.
bool shiftMarkers(Marker from, Marker to, Placement how, const CellEdit& e) {
    if (how == Placement::Stay || !from.ok()) return false;
    const bool rows = e.alongRows();
    pugi::xml_node fIdx = rows ? from.row : from.col, fOff = rows ? from.rowOff : from.colOff;
    pugi::xml_node tIdx = to.ok() ? (rows ? to.row : to.col) : pugi::xml_node();
    pugi::xml_node tOff = to.ok() ? (rows ? to.rowOff : to.colOff) : pugi::xml_node();
    const int64_t limit = (rows ? kMaxRows : kMaxCols) - 1;
    const Shift& s = e.shift;
    const int64_t at = int64_t(s.at) - 1;  // 0-based
    // topEdge: an end marker at the very top of its line, which does not
    // move for lines inserted right at it.
    auto mapIndex = [&](int64_t i, bool topEdge, bool& gone) {
        gone = false;
        if (e.lines) return e.lines->mapMarker(i, topEdge, true, gone);
        if (i < at) return i;
        if (s.count >= 0) return topEdge && i == at ? i : std::min(i + s.count, limit);
        int64_t n = -s.count;
        if (i < at + n) {
            gone = true;
            return at;
        }
        return i - n;
    };
    bool changed = false;
    auto set = [&](pugi::xml_node idx, pugi::xml_node off, int64_t v, bool zeroOffset) {
        if (idx.text().as_llong() != v) {
            idx.text().set(static_cast<long long>(v));
            changed = true;
        }
        if (zeroOffset && off && off.text().as_llong() != 0) {
            off.text().set(0);
            changed = true;
        }
    };
    int64_t f = fIdx.text().as_llong();
    bool fGone;
    int64_t nf = mapIndex(f, false, fGone);
    set(fIdx, fOff, nf, fGone);
    if (!tIdx) return changed;
    int64_t t = tIdx.text().as_llong();
    if (how == Placement::Move) {
        set(tIdx, tOff, t + (nf - f), false);
        return changed;
    }
    // An object that ends at the very top of the first inserted row does not grow.
    const bool endsAtTop = e.inserting() && tOff && tOff.text().as_llong() == 0;
    bool tGone = false;
    int64_t nt = mapIndex(t, endsAtTop, tGone);
    set(tIdx, tOff, nt, tGone);
    return changed;
}

void collectAnchors(pugi::xml_node parent, std::vector<pugi::xml_node>& out) {
    for (auto c : parent.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string_view n = localName(c.name());
        if (n == "twoCellAnchor" || n == "oneCellAnchor" || n == "absoluteAnchor")
            out.push_back(c);
        else if (n == "AlternateContent" || n == "Choice" || n == "Fallback")
            collectAnchors(c, out);
    }
}

// The parts (canonical names) that `part` points at with a relationship whose
// type ends with one of `types`.
std::vector<std::string> targetsOf(opc::Package& pkg, const std::string& part,
                                   std::initializer_list<std::string_view> types) {
    std::vector<std::string> out;
    for (const auto& r : pkg.rels(part).items()) {
        if (r.external) continue;
        for (std::string_view t : types) {
            if (!std::string_view(r.type).ends_with(t)) continue;
            std::string target = pkg.canonicalName(opc::resolve(part, r.target));
            if (!target.empty()) out.push_back(target);
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- VML

// The numbers of an <x:Anchor>: LeftColumn, LeftOffset, TopRow, TopOffset,
// RightColumn, RightOffset, BottomRow, BottomOffset (cells 0-based).
bool readVmlAnchor(std::string_view text, std::array<int64_t, 8>& v) {
    size_t i = 0;
    for (int k = 0; k < 8; ++k) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\n' || text[i] == '\r' ||
                                   text[i] == '\t'))
            ++i;
        size_t s = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == s) return false;
        v[k] = std::strtoll(std::string(text.substr(s, i - s)).c_str(), nullptr, 10);
    }
    return true;
}

std::string vmlAnchorText(const std::array<int64_t, 8>& v) {
    std::string s;
    for (int k = 0; k < 8; ++k) {
        if (k) s += ", ";
        s += std::to_string(v[k]);
    }
    return s;
}

// Legacy drawings are read as text: writers give their elements any prefix
// (Excel v: and x:, openpyxl ns0: and ns2:), and Excel's own markup is not
// always well-formed XML.
struct Element {
    size_t begin = 0, end = 0;          // the whole element
    size_t textBegin = 0, textEnd = 0;  // its content
};

// The next element at or after `from` (before `to`) whose name without its
// prefix is `local`.
bool findElementNamed(std::string_view s, size_t from, size_t to, std::string_view local, Element& el) {
    for (size_t lt = s.find('<', from); lt != std::string_view::npos && lt < to; lt = s.find('<', lt + 1)) {
        size_t e = lt + 1;
        while (e < s.size() && s[e] != ' ' && s[e] != '>' && s[e] != '/' && s[e] != '\t' && s[e] != '\n' &&
               s[e] != '\r')
            ++e;
        std::string_view qname = s.substr(lt + 1, e - lt - 1);
        if (qname.empty() || qname[0] == '!' || qname[0] == '?') continue;
        std::string_view name = qname.substr(qname.find(':') == std::string_view::npos ? 0 : qname.find(':') + 1);
        if (name != local) continue;
        size_t gt = s.find('>', e);
        if (gt == std::string_view::npos || gt >= to) return false;
        el.begin = lt;
        if (s[gt - 1] == '/') {
            el.textBegin = el.textEnd = el.end = gt + 1;
            return true;
        }
        std::string close = "</" + std::string(qname) + ">";
        size_t c = s.find(close, gt + 1);
        if (c == std::string_view::npos || c + close.size() > to) return false;
        el.textBegin = gt + 1;
        el.textEnd = c;
        el.end = c + close.size();
        return true;
    }
    return false;
}

}  // namespace

// ================================================================ Worksheet

bool Worksheet::partMayReadOtherSheets() {
    if (loaded_) return true;
    if (partReach_ != Reach::Unknown) return partReach_ == Reach::Beyond;
    partReach_ = Reach::Own;
    std::string xml = book_.package().read(part_);
    std::string_view s(xml);
    std::string text;
    for (size_t lt = s.find('<'); lt != std::string_view::npos; lt = s.find('<', lt + 1)) {
        size_t i = lt + 1;
        size_t nameEnd = i;
        while (nameEnd < s.size() && s[nameEnd] != ' ' && s[nameEnd] != '>' && s[nameEnd] != '/' &&
               s[nameEnd] != '\n' && s[nameEnd] != '\r' && s[nameEnd] != '\t')
            ++nameEnd;
        std::string_view name = s.substr(i, nameEnd - i);
        if (size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
        if (name == "hyperlink") {
            size_t gt = s.find('>', nameEnd);
            std::string_view tag = s.substr(nameEnd, gt == std::string_view::npos ? 0 : gt - nameEnd);
            if (auto loc = tagAttr(tag, "location"); loc && loc->find('!') != std::string::npos) {
                partReach_ = Reach::Beyond;
                break;
            }
            continue;
        }
        if (name != "f" && name != "formula" && name != "formula1" && name != "formula2") continue;
        size_t gt = s.find('>', nameEnd);
        if (gt == std::string_view::npos) break;
        if (s[gt - 1] == '/') continue;
        size_t end = s.find('<', gt + 1);
        if (end == std::string_view::npos) break;
        text.clear();
        appendDecoded(s.substr(gt + 1, end - gt - 1), text);
        if (readsBeyondOwnSheet(text)) {
            partReach_ = Reach::Beyond;
            break;
        }
        lt = end - 1;
    }
    return partReach_ == Reach::Beyond;
}

bool Worksheet::formulasReadBeyond() {
    const size_t n = data_.complexCount();
    if (formulaReach_ != Reach::Unknown && formulaReachAt_ == n) return formulaReach_ == Reach::Beyond;
    formulaReach_ = Reach::Own;
    formulaReachAt_ = n;
    const std::string open = "<" + data_.prefix() + "f", close = "</" + data_.prefix() + "f>";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view inner = data_.complexInner(i);
        FormulaSpan fs;
        if (!findElement(inner, open, close, fs) || fs.textEnd == fs.textBegin) continue;
        std::string_view raw = inner.substr(fs.textBegin, fs.textEnd - fs.textBegin);
        text.clear();
        appendDecoded(raw, text);
        if (readsBeyondOwnSheet(text)) {
            formulaReach_ = Reach::Beyond;
            break;
        }
    }
    return formulaReach_ == Reach::Beyond;
}

bool Worksheet::followCellFormulas(const RefScope& scope, const CellEdit& e) {
    // The cached values of formulas that may read the moved cells are no
    // longer true: every formula of the edited sheet, and every formula of a
    // sheet some of whose formulas read beyond it.
    const bool drop = !cachesDropped_ && (scope.home || formulasReadBeyond());
    const std::string& px = data_.prefix();
    const std::string open = "<" + px + "f", close = "</" + px + "f>";
    const std::string vOpen = "<" + px + "v", vClose = "</" + px + "v>";
    // Rows inserted or deleted leave the rows above the first of them as
    // they are: a formula whose numbers all lie above it keeps its text.
    const uint64_t firstMoved = !e.isMove && e.alongRows() ? e.firstMovedLine() : 0;
    bool changedAny = false;
    std::string decoded, adjusted, tag, inner, attrs;
    const size_t n = data_.complexCount();
    for (size_t i = 0; i < n; ++i) {
        const std::string_view all = data_.complexInner(i);
        FormulaSpan fs;
        bool escapes = false;
        if (!leadingElement(all, open, close, fs, escapes)) {
            if (!findElement(all, open, close, fs)) continue;
            escapes = needsFormulaEscape(all.substr(fs.textBegin, fs.textEnd - fs.textBegin));
        }
        std::string_view raw = all.substr(fs.textBegin, fs.textEnd - fs.textBegin);
        std::string_view text = raw;
        // Most formulas hold nothing XML escapes: then neither does their
        // new text, whose references are letters, digits and '$'.
        const bool plain = !escapes;
        if (!plain && raw.find('&') != std::string_view::npos) {
            decoded.clear();
            appendDecoded(raw, decoded);
            text = decoded;
        }
        bool textChanged = (scope.home || text.find('!') != std::string_view::npos) &&
                           (firstMoved == 0 || holdsNumberFrom(text, firstMoved)) &&
                           adjustFormula(text, scope, e, adjusted);
        // Only a start tag with attributes (ref, r1, r2) names cells.
        std::string_view tagText = all.substr(fs.tagBegin, fs.tagEnd - fs.tagBegin);
        bool tagChanged = false;
        if (scope.home && tagText.find('=') != std::string_view::npos) {
            tag.assign(tagText);
            tagChanged = followTagRanges(tag, e);
            if (tagChanged) tagText = tag;
        }
        // The cached value, which follows the formula element.
        FormulaSpan v;
        const std::string_view rest = all.substr(fs.elementEnd);
        bool valueEscapes = false;
        bool hasValue = leadingElement(rest, vOpen, vClose, v, valueEscapes) ||
                        findElement(rest, vOpen, vClose, v);
        bool dropValue = hasValue && (drop || textChanged || tagChanged);
        if (!textChanged && !tagChanged && !dropValue) continue;
        inner.clear();
        inner.append(all.substr(0, fs.tagBegin));
        inner.append(tagText);
        if (textChanged && plain)
            inner.append(adjusted);
        else if (textChanged)
            appendFormulaXml(inner, adjusted);
        else
            inner.append(raw);
        if (dropValue) {
            size_t vb = fs.elementEnd + v.tagBegin, ve = fs.elementEnd + v.elementEnd;
            inner.append(all.substr(fs.textEnd, vb - fs.textEnd));
            inner.append(all.substr(ve));
            // The type was the cached value's.
            if (const std::string_view had = data_.complexAttrs(i); !had.empty()) {
                attrs.assign(had);
                removeRawAttr(attrs, "t");
                if (attrs.size() != had.size()) data_.setComplexAttrs(i, attrs);
            }
        } else {
            inner.append(all.substr(fs.textEnd));
        }
        data_.setComplexInner(i, inner);
        changedAny = true;
    }
    if (changedAny) data_.compactTexts();
    if (drop) cachesDropped_ = true;
    return changedAny;
}

void Worksheet::followSheetFormulas(const RefScope& scope, const CellEdit& e) {
    auto root = dom_.document_element();
    // Hyperlinks to places of the workbook: a location, or a relationship
    // target "#Sheet!A1" as some writers give it.
    if (auto hl = child("hyperlinks")) {
        std::string out;
        for (auto h : childrenNamed(hl, "hyperlink")) {
            auto loc = h.attribute("location");
            if (loc && adjustFormula(loc.value(), scope, e, out)) loc.set_value(out.c_str());
            pugi::xml_attribute rid;
            for (auto a : h.attributes())
                if (std::string_view(a.name()).ends_with(":id")) rid = a;
            if (!rid) continue;
            for (auto& rel : book_.package().rels(part_).items()) {
                if (rel.id != rid.value() || !rel.target.starts_with("#")) continue;
                if (adjustFormula(std::string_view(rel.target).substr(1), scope, e, out)) rel.target = "#" + out;
            }
        }
    }
    // Rule formulas. On the edited sheet their relative references are read
    // from the rule's top-left cell; a block that moves splits its rules
    // itself (moveSheetStructure).
    const bool anchored = scope.home && !e.isMove;
    auto followRules = [&](std::string_view sqref, const std::vector<pugi::xml_node>& formulas) {
        std::vector<Range> areas = areasOf(sqref);
        std::string out;
        for (pugi::xml_node f : formulas) {
            if (anchored)
                setNodeText(f, followAnchored(f.text().get(), areas, scope, e));
            else if (adjustFormula(f.text().get(), scope, e, out))
                setNodeText(f, out);
        }
    };
    if (!(scope.home && e.isMove)) {
        for (auto cf : childrenNamed(root, "conditionalFormatting")) {
            std::vector<pugi::xml_node> fs;
            for (auto rule : childrenNamed(cf, "cfRule"))
                for (auto f : childrenNamed(rule, "formula")) fs.push_back(f);
            followRules(cf.attribute("sqref").value(), fs);
        }
        if (auto dvs = child("dataValidations")) {
            for (auto dv : childrenNamed(dvs, "dataValidation")) {
                std::vector<pugi::xml_node> fs;
                for (const char* n : {"formula1", "formula2"})
                    if (auto f = firstNamed(dv, n)) fs.push_back(f);
                followRules(dv.attribute("sqref").value(), fs);
            }
        }
    }
    // Rules of the extension lists (x14 formats and validation, sparklines):
    // each element holding an <xm:sqref> anchors the formulas below it.
    for (auto ext : childrenNamed(root, "extLst")) {
        std::set<pugi::xml_node> owners;
        xml::forEachDescendantNamed(ext, "sqref", [&](pugi::xml_node sq) { owners.insert(sq.parent()); });
        for (pugi::xml_node owner : owners) {
            std::vector<pugi::xml_node> fs;
            xml::forEachDescendantNamed(owner, "f", [&](pugi::xml_node f) { fs.push_back(f); });
            followRules(firstNamed(owner, "sqref").text().get(), fs);
        }
    }
    if (!anchored) return;
    // The filter's columns count from its first column, and sorting names
    // its ranges; both before the filter's own range moves.
    if (auto af = child("autoFilter")) {
        auto old = parseRange(af.attribute("ref").value());
        auto now = old ? e.follow(*old) : std::nullopt;
        if (old && now && !e.alongRows()) {
            for (auto fc : childrenNamed(af, "filterColumn")) {
                uint32_t col = old->firstCol + fc.attribute("colId").as_uint();
                uint32_t n = e.mapLine(col);
                if (n == 0 || n < now->firstCol)
                    af.remove_child(fc);
                else
                    fc.attribute("colId").set_value(n - now->firstCol);
            }
        }
    }
    std::vector<pugi::xml_node> sorts;
    if (auto ss = child("sortState")) sorts.push_back(ss);
    if (auto af = child("autoFilter"))
        if (auto ss = firstNamed(af, "sortState")) sorts.push_back(ss);
    for (auto ss : sorts) {
        std::vector<pugi::xml_node> refs{ss};
        for (auto sc : childrenNamed(ss, "sortCondition")) refs.push_back(sc);
        for (auto n : refs) {
            auto r = parseRange(n.attribute("ref").value());
            if (!r) continue;
            if (auto m = e.follow(*r)) {
                n.attribute("ref").set_value(rangeName(*m).c_str());
            } else if (n == ss) {
                ss.parent().remove_child(ss);
                break;
            } else {
                ss.remove_child(n);
            }
        }
    }
}

void Worksheet::followComments(const CellEdit& e) {
    loadComments();
    auto& pkg = book_.package();
    // Cells of the comments that stay, old place -> new place.
    std::map<std::pair<uint32_t, uint32_t>, std::optional<CellRef>> moves;
    for (auto& [key, cm] : comments_) moves[key] = e.cell(key.first, key.second);
    bool any = false;
    for (auto& [key, to] : moves)
        if (!to || to->row != key.first || to->col != key.second) any = true;
    if (any) {
        std::map<std::pair<uint32_t, uint32_t>, Comment> next;
        for (auto& [key, cm] : comments_)
            if (auto to = moves[key]) next[{to->row, to->col}] = std::move(cm);
        comments_ = std::move(next);
    }
    // The comments part, changed in place while nothing else about the
    // comments changed; otherwise it is written anew when saved.
    if (any && !commentsChanged_ && !commentsPart_.empty() && pkg.has(commentsPart_)) {
        if (comments_.empty()) {
            commentsChanged_ = true;  // the parts go when saved
        } else {
            pugi::xml_document doc;
            opc::parseXml(doc, pkg.read(commentsPart_), commentsPart_);
            if (auto list = firstNamed(doc.document_element(), "commentList")) {
                for (auto c : childrenNamed(list, "comment")) {
                    auto ref = parseCellRef(c.attribute("ref").value());
                    if (!ref) continue;
                    auto to = e.cell(ref->row, ref->col);
                    if (!to)
                        list.remove_child(c);
                    else
                        c.attribute("ref").set_value(cellName(to->row, to->col).c_str());
                }
            }
            pkg.write(commentsPart_, opc::saveXml(doc));
        }
    }
    // Threaded comments (Excel 365) name their cells too.
    for (const std::string& part : targetsOf(pkg, part_, {"/threadedComment"})) {
        pugi::xml_document doc;
        opc::parseXml(doc, pkg.read(part), part);
        bool changed = false;
        auto root = doc.document_element();
        for (auto c : childrenNamed(root, "threadedComment")) {
            auto ref = parseCellRef(c.attribute("ref").value());
            if (!ref) continue;
            auto to = e.cell(ref->row, ref->col);
            if (!to) {
                root.remove_child(c);
                changed = true;
            } else if (!(*to == *ref)) {
                c.attribute("ref").set_value(cellName(to->row, to->col).c_str());
                changed = true;
            }
        }
        if (changed) pkg.write(part, opc::saveXml(doc));
    }
    // The legacy drawing: a comment's box goes with its cell and keeps its
    // size and look; other shapes (form controls) move with their rows and
    // columns and keep their size.
    if (vmlPart_.empty() || !pkg.has(vmlPart_)) return;
    const std::string vml = pkg.read(vmlPart_);
    std::string out;
    bool changed = false;
    size_t pos = 0;
    Element shape;
    for (size_t from = 0; findElementNamed(vml, from, vml.size(), "shape", shape); from = shape.end) {
        const std::string_view sv(vml);
        std::string_view text = sv.substr(shape.begin, shape.end - shape.begin);
        const bool note = text.find("ObjectType=\"Note\"") != std::string_view::npos ||
                          text.find("ObjectType='Note'") != std::string_view::npos;
        // Replacements inside the shape: position in vml, length, new text.
        std::vector<std::tuple<size_t, size_t, std::string>> edits;
        bool drop = false;
        Element anchorEl;
        std::array<int64_t, 8> a{};
        const bool hasAnchor = findElementNamed(vml, shape.begin, shape.end, "Anchor", anchorEl) &&
                               readVmlAnchor(sv.substr(anchorEl.textBegin, anchorEl.textEnd - anchorEl.textBegin), a);
        if (note) {
            Element rowEl, colEl;
            if (findElementNamed(vml, shape.begin, shape.end, "Row", rowEl) &&
                findElementNamed(vml, shape.begin, shape.end, "Column", colEl)) {
                auto num = [&](const Element& el) {
                    return uint32_t(std::strtoul(vml.substr(el.textBegin, el.textEnd - el.textBegin).c_str(), nullptr, 10));
                };
                uint32_t r = num(rowEl) + 1, c = num(colEl) + 1;
                auto to = e.cell(r, c);
                if (!to) {
                    drop = true;
                } else if (to->row != r || to->col != c) {
                    int64_t dr = int64_t(to->row) - r, dc = int64_t(to->col) - c;
                    edits.emplace_back(rowEl.textBegin, rowEl.textEnd - rowEl.textBegin, std::to_string(to->row - 1));
                    edits.emplace_back(colEl.textBegin, colEl.textEnd - colEl.textBegin, std::to_string(to->col - 1));
                    if (hasAnchor) {
                        a[2] = std::max<int64_t>(0, a[2] + dr);
                        a[6] = std::max<int64_t>(0, a[6] + dr);
                        a[0] = std::max<int64_t>(0, a[0] + dc);
                        a[4] = std::max<int64_t>(0, a[4] + dc);
                        edits.emplace_back(anchorEl.textBegin, anchorEl.textEnd - anchorEl.textBegin, vmlAnchorText(a));
                    }
                }
            }
        } else if (hasAnchor && !e.isMove) {
            const Shift& s = e.shift;
            int64_t& first = e.alongRows() ? a[2] : a[0];
            int64_t& last = e.alongRows() ? a[6] : a[4];
            const int64_t at0 = int64_t(s.at) - 1;
            int64_t nf = first;
            bool gone;
            if (e.lines)
                nf = e.lines->mapMarker(first, false, false, gone);
            else if (first >= at0)
                nf = s.count >= 0 ? first + s.count : std::max(at0, first + s.count);
            if (nf != first) {
                last += nf - first;
                first = nf;
                edits.emplace_back(anchorEl.textBegin, anchorEl.textEnd - anchorEl.textBegin, vmlAnchorText(a));
            }
        }
        if (!drop && edits.empty()) continue;
        out.append(vml, pos, shape.begin - pos);
        if (!drop) {
            std::sort(edits.begin(), edits.end());
            size_t p = shape.begin;
            for (auto& [at, len, t] : edits) {
                out.append(vml, p, at - p);
                out += t;
                p = at + len;
            }
            out.append(vml, p, shape.end - p);
        }
        pos = shape.end;
        changed = true;
    }
    if (!changed) return;
    out.append(vml, pos, std::string::npos);
    pkg.write(vmlPart_, std::move(out));
}

void Worksheet::followPlacements(const CellEdit& e) {
    followComments(e);
    if (e.isMove) return;  // a cut and paste leaves pictures where they are
    auto& pkg = book_.package();
    // Pictures, charts and shapes of the sheet's drawing.
    for (const std::string& part : targetsOf(pkg, part_, {"/drawing"})) {
        pugi::xml_document doc;
        opc::parseXml(doc, pkg.read(part), part);
        std::vector<pugi::xml_node> anchors;
        collectAnchors(doc.document_element(), anchors);
        bool changed = false;
        for (auto a : anchors) {
            std::string_view kind = localName(a.name());
            Placement how = Placement::MoveAndSize;
            if (kind == "absoluteAnchor") continue;
            if (kind == "oneCellAnchor") how = Placement::Move;
            std::string_view editAs = a.attribute("editAs").value();
            if (editAs == "oneCell") how = Placement::Move;
            if (editAs == "absolute") how = Placement::Stay;
            changed |= shiftMarkers(markerOf(firstNamed(a, "from")), markerOf(firstNamed(a, "to")), how, e);
            // A shape's text linked to a cell of this sheet.
            std::vector<pugi::xml_node> stack{a};
            for (size_t k = 0; k < stack.size(); ++k)
                for (auto c : stack[k].children())
                    if (c.type() == pugi::node_element) stack.push_back(c);
            std::string out;
            for (auto n : stack)
                if (auto tl = n.attribute("textlink");
                    tl && *tl.value() && adjustFormula(tl.value(), RefScope{title_, true}, e, out)) {
                    tl.set_value(out.c_str());
                    changed = true;
                }
        }
        if (changed) pkg.write(part, opc::saveXml(doc));
    }
    // Form controls and embedded objects placed on cells (Excel 2010 on),
    // also inside mc:AlternateContent wrappers.
    auto root = dom_.document_element();
    for (const char* group : {"controls", "oleObjects"})
        xml::forEachDescendantNamed(root, group, [&](pugi::xml_node g) {
            xml::forEachDescendantNamed(g, "anchor", [&](pugi::xml_node n) {
                bool move = n.attribute("moveWithCells").as_bool(), size = n.attribute("sizeWithCells").as_bool();
                Placement how = move && size ? Placement::MoveAndSize : move ? Placement::Move : Placement::Stay;
                shiftMarkers(markerOf(firstNamed(n, "from")), markerOf(firstNamed(n, "to")), how, e);
            });
        });
    // Pivot tables standing on the sheet.
    for (const std::string& part : targetsOf(pkg, part_, {"/pivotTable"})) {
        pugi::xml_document doc;
        opc::parseXml(doc, pkg.read(part), part);
        auto loc = firstNamed(doc.document_element(), "location");
        auto r = loc ? parseRange(loc.attribute("ref").value()) : std::nullopt;
        auto m = r ? e.follow(*r) : std::nullopt;
        if (!m || *m == *r) continue;
        loc.attribute("ref").set_value(rangeName(*m).c_str());
        pkg.write(part, opc::saveXml(doc));
    }
    followTables(e);
}

void Worksheet::followTables(const CellEdit& e) {
    const Shift& s = e.shift;
    const bool rows = e.alongRows();
    auto& pkg = book_.package();
    std::vector<std::string> gone;  // relationship ids of tables whose cells are gone
    for (const auto& rel : pkg.rels(part_).items()) {
        if (rel.external || !rel.type.ends_with("/table")) continue;
        std::string part = pkg.canonicalName(opc::resolve(part_, rel.target));
        if (part.empty()) continue;
        pugi::xml_document doc;
        opc::parseXml(doc, pkg.read(part), part);
        auto table = doc.document_element();
        auto old = parseRange(table.attribute("ref").value());
        if (!old) continue;
        auto now = e.follow(*old);
        const uint32_t headerRows = table.attribute("headerRowCount") ? table.attribute("headerRowCount").as_uint() : 1;
        // A table whose cells or header row are all gone goes; its cells stay as cells.
        if (!now || (rows && headerRows > 0 && e.mapLine(old->firstRow) == 0)) {
            gone.push_back(rel.id);
            continue;
        }
        if (*now == *old) continue;
        table.attribute("ref").set_value(rangeName(*now).c_str());
        if (rows && !e.inserting() && table.attribute("totalsRowCount").as_uint() > 0 &&
            e.mapLine(old->lastRow) == 0) {
            // The totals row went: the rest are data.
            table.remove_attribute("totalsRowCount");
            if (auto cols = firstNamed(table, "tableColumns"))
                for (auto c : childrenNamed(cols, "tableColumn")) {
                    c.remove_attribute("totalsRowFunction");
                    c.remove_attribute("totalsRowLabel");
                    if (auto f = firstNamed(c, "totalsRowFormula")) c.remove_child(f);
                }
        }
        if (auto af = firstNamed(table, "autoFilter")) {
            auto r = parseRange(af.attribute("ref").value());
            if (auto m = r ? e.follow(*r) : std::nullopt) af.attribute("ref").set_value(rangeName(*m).c_str());
        }
        if (auto ss = firstNamed(table, "sortState")) {
            std::vector<pugi::xml_node> refs{ss};
            for (auto sc : childrenNamed(ss, "sortCondition")) refs.push_back(sc);
            for (auto n : refs)
                if (auto r = parseRange(n.attribute("ref").value()))
                    if (auto m = e.follow(*r)) n.attribute("ref").set_value(rangeName(*m).c_str());
        }
        // Columns inserted or deleted inside the table are columns of it.
        auto cols = firstNamed(table, "tableColumns");
        if (!rows && cols) {
            std::vector<pugi::xml_node> list = childrenNamed(cols, "tableColumn");
            uint32_t maxId = 0;
            std::set<std::string> names;
            for (auto c : list) {
                maxId = std::max(maxId, c.attribute("id").as_uint());
                names.insert(c.attribute("name").value());
            }
            for (size_t k = 0; k < list.size(); ++k)
                if (e.mapLine(old->firstCol + uint32_t(k)) == 0) cols.remove_child(list[k]);
            // Columns inserted one place at a time (a set of lines inserts rows only).
            if (!e.lines && s.count > 0 && s.at > old->firstCol && s.at <= old->lastCol && s.at - old->firstCol <= list.size()) {
                pugi::xml_node before = list[s.at - old->firstCol];
                for (int64_t j = 0; j < s.count; ++j) {
                    std::string name;
                    for (int n = 1; names.count(name = "列" + std::to_string(n)); ++n) {
                    }
                    names.insert(name);
                    auto c = cols.insert_child_before(before.name(), before);
                    c.append_attribute("id") = ++maxId;
                    c.append_attribute("name") = name.c_str();
                    // The header cell holds the column's name, as Excel keeps it.
                    if (headerRows > 0) setText(now->firstRow, s.at + uint32_t(j), name);
                }
            }
            cols.attribute("count").set_value(std::to_string(childrenNamed(cols, "tableColumn").size()).c_str());
        }
        // Formulas of calculated columns name cells of this sheet too.
        if (cols) {
            std::string out;
            for (auto c : childrenNamed(cols, "tableColumn"))
                for (const char* n : {"calculatedColumnFormula", "totalsRowFormula"})
                    if (auto f = firstNamed(c, n))
                        if (adjustFormula(f.text().get(), RefScope{title_, true}, e, out))
                            f.text().set(out.c_str());
        }
        pkg.write(part, opc::saveXml(doc));
    }
    if (gone.empty()) return;
    auto root = dom_.document_element();
    auto& rels = pkg.rels(part_);
    for (const std::string& id : gone) {
        if (const opc::Relationship* rel = rels.byId(id)) {
            std::string part = pkg.canonicalName(opc::resolve(part_, rel->target));
            if (!part.empty()) {
                pkg.dropRels(part);
                pkg.remove(part);
                pkg.removeOverride(part);
            }
        }
        rels.remove(id);
        if (auto tp = child("tableParts")) {
            for (auto t : childrenNamed(tp, "tablePart")) {
                pugi::xml_attribute rid;
                for (auto a : t.attributes())
                    if (std::string_view(a.name()).ends_with(":id")) rid = a;
                if (rid && id == rid.value()) tp.remove_child(t);
            }
            size_t n = childrenNamed(tp, "tablePart").size();
            if (n == 0)
                root.remove_child(tp);
            else
                tp.attribute("count").set_value(std::to_string(n).c_str());
        }
    }
}

void Worksheet::moveSheetStructure(const CellEdit& e) {
    followComments(e);
    auto root = dom_.document_element();
    const RefScope self{title_, true};
    // Merged ranges in the block go with it; those it lands on are gone.
    if (auto mc = child("mergeCells")) {
        for (auto m : childrenNamed(mc, "mergeCell")) {
            auto r = parseRange(m.attribute("ref").value());
            if (!r) continue;
            if (intersect(*r, e.from) == *r) {
                if (auto moved = e.follow(*r))
                    m.attribute("ref").set_value(rangeName(*moved).c_str());
                else
                    mc.remove_child(m);
            } else if (intersect(*r, e.destination())) {
                mc.remove_child(m);
            }
        }
        size_t n = childrenNamed(mc, "mergeCell").size();
        if (n == 0)
            root.remove_child(mc);
        else
            mc.attribute("count").set_value(std::to_string(n).c_str());
    }
    // Rules: the part in the block goes with it as a rule of its own, read
    // from its new place; the part it lands on loses the rule.
    uint32_t priority = 0;
    for (auto cf : childrenNamed(root, "conditionalFormatting"))
        for (auto rule : childrenNamed(cf, "cfRule")) priority = std::max(priority, rule.attribute("priority").as_uint());
    auto split = [&](pugi::xml_node owner, pugi::xml_node parent, auto&& formulasOf, bool renumber) {
        std::vector<Range> areas = areasOf(owner.attribute("sqref").value());
        auto oldAnchor = topLeft(areas);
        if (!oldAnchor) return;
        MovedAreas parts = moveAreas(areas, e);
        if (parts.moved.empty() && parts.stay.size() == areas.size() &&
            std::equal(parts.stay.begin(), parts.stay.end(), areas.begin()))
            return;
        if (!parts.moved.empty()) {
            auto copy = parts.stay.empty() ? owner : parent.insert_copy_after(owner, owner);
            copy.attribute("sqref").set_value(sqrefOf(parts.moved).c_str());
            CellRef to = *topLeft(parts.moved);
            CellRef from{uint32_t(int64_t(to.row) - e.rows), uint32_t(int64_t(to.col) - e.cols)};
            for (pugi::xml_node f : formulasOf(copy)) setNodeText(f, followFrom(f.text().get(), *oldAnchor, from, self, e));
            if (renumber && copy != owner)
                for (auto rule : childrenNamed(copy, "cfRule")) rule.attribute("priority").set_value(++priority);
        }
        if (parts.stay.empty()) {
            if (parts.moved.empty()) parent.remove_child(owner);
            return;
        }
        owner.attribute("sqref").set_value(sqrefOf(parts.stay).c_str());
        CellRef anchor = *topLeft(parts.stay);
        for (pugi::xml_node f : formulasOf(owner)) setNodeText(f, followFrom(f.text().get(), *oldAnchor, anchor, self, e));
    };
    for (auto cf : childrenNamed(root, "conditionalFormatting")) {
        split(cf, root, [](pugi::xml_node n) {
            std::vector<pugi::xml_node> fs;
            for (auto rule : childrenNamed(n, "cfRule"))
                for (auto f : childrenNamed(rule, "formula")) fs.push_back(f);
            return fs;
        }, true);
    }
    if (auto dvs = child("dataValidations")) {
        for (auto dv : childrenNamed(dvs, "dataValidation")) {
            split(dv, dvs, [](pugi::xml_node n) {
                std::vector<pugi::xml_node> fs;
                for (const char* name : {"formula1", "formula2"})
                    if (auto f = firstNamed(n, name)) fs.push_back(f);
                return fs;
            }, false);
        }
        size_t n = childrenNamed(dvs, "dataValidation").size();
        if (n == 0)
            root.remove_child(dvs);
        else if (auto c = dvs.attribute("count"))
            c.set_value(std::to_string(n).c_str());
    }
    for (auto ext : childrenNamed(root, "extLst"))
        xml::forEachDescendantNamed(ext, "sqref", [&](pugi::xml_node c) {
            MovedAreas parts = moveAreas(areasOf(c.text().get()), e);
            parts.stay.insert(parts.stay.end(), parts.moved.begin(), parts.moved.end());
            setNodeText(c, sqrefOf(parts.stay));
        });
    // Hyperlinks on cells of the block go with them.
    if (auto hl = child("hyperlinks")) {
        for (auto h : childrenNamed(hl, "hyperlink")) {
            auto r = parseRange(h.attribute("ref").value());
            if (!r) continue;
            auto moved = e.follow(*r);
            if (!moved)
                hl.remove_child(h);
            else if (!(*moved == *r))
                h.attribute("ref").set_value(rangeName(*moved).c_str());
        }
        if (childrenNamed(hl, "hyperlink").empty()) root.remove_child(hl);
    }
    if (auto af = child("autoFilter")) {
        if (auto r = parseRange(af.attribute("ref").value())) {
            auto moved = e.follow(*r);
            if (!moved)
                root.remove_child(af);
            else if (!(*moved == *r))
                af.attribute("ref").set_value(rangeName(*moved).c_str());
        }
    }
}

// ================================================================ WorkbookEditor

void WorkbookEditor::followCellEdit(Worksheet& ws, const CellEdit& e) {
    const std::string title = ws.title();
    bool formulasChanged = false;
    for (auto& s : sheets_) {
        const bool home = s.get() == &ws;
        // A sheet not read yet whose formulas read only its own cells has
        // nothing to follow; it stays as its part holds it.
        if (!home && !s->loaded() && !s->partMayReadOtherSheets()) continue;
        s->ensureLoaded();
        RefScope scope{title, home};
        formulasChanged |= s->followCellFormulas(scope, e);
        s->followSheetFormulas(scope, e);
    }
    formulasChanged |= followInNames(title, entryIndex(ws), e);
    followInCharts(title, e);
    followInPivotCaches(title, e);
    if (formulasChanged) recalcOnLoad_ = true;
}

bool WorkbookEditor::followInNames(const std::string& title, int entry, const CellEdit& e) {
    auto dn = xml::firstNamed(wbDoc_.document_element(), "definedNames");
    if (!dn) return false;
    bool changed = false;
    std::string out;
    for (auto n = dn.first_child(); n;) {
        auto next = n.next_sibling();
        if (n.type() != pugi::node_element || localName(n.name()) != "definedName") {
            n = next;
            continue;
        }
        auto local = n.attribute("localSheetId");
        RefScope scope{title, local && local.as_int() == entry};
        if (!adjustFormula(n.text().get(), scope, e, out)) {
            n = next;
            continue;
        }
        changed = true;
        std::string_view name = n.attribute("name").value();
        if (name == "_xlnm.Print_Area" || name == "_xlnm.Print_Titles" || name == "_xlnm._FilterDatabase") {
            // A print area, print titles or the filter's range lose the parts
            // whose cells are gone; with none left the name goes.
            std::string kept;
            bool quoted = false;
            size_t begin = 0;
            for (size_t j = 0; j <= out.size(); ++j) {
                if (j < out.size() && out[j] == '\'') quoted = !quoted;
                if (j < out.size() && (out[j] != ',' || quoted)) continue;
                std::string_view part = std::string_view(out).substr(begin, j - begin);
                if (!part.empty() && !part.ends_with("#REF!")) {
                    if (!kept.empty()) kept += ',';
                    kept += part;
                }
                begin = j + 1;
            }
            if (kept.empty()) {
                dn.remove_child(n);
                n = next;
                continue;
            }
            out = kept;
        }
        n.text().set(out.c_str());
        n = next;
    }
    if (changed) {
        if (!dn.first_child()) dn.parent().remove_child(dn);
        wbChanged_ = true;
    }
    return changed;
}

void WorkbookEditor::followInCharts(const std::string& title, const CellEdit& e) {
    // Charts are reached through the drawings of every sheet, chart sheets too.
    std::set<std::string> charts;
    auto sheets = sheetsNode();
    auto& wbRels = pkg_->rels(wbPart_);
    for (auto s : sheets.children()) {
        if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
        pugi::xml_attribute rid;
        for (auto a : s.attributes())
            if (std::string_view(a.name()).ends_with(":id")) rid = a;
        const opc::Relationship* rel = rid ? wbRels.byId(rid.value()) : nullptr;
        if (!rel || rel->external) continue;
        std::string part = pkg_->canonicalName(opc::resolve(wbPart_, rel->target));
        if (part.empty()) continue;
        for (const std::string& drawing : targetsOf(*pkg_, part, {"/drawing"}))
            for (const std::string& chart : targetsOf(*pkg_, drawing, {"/chart", "/chartEx"}))
                charts.insert(chart);
    }
    const RefScope scope{title, false};
    std::string out;
    for (const std::string& part : charts) {
        if (!pkg_->has(part)) continue;
        pugi::xml_document doc;
        opc::parseXml(doc, pkg_->read(part), part);
        bool changed = false;
        xml::forEachDescendantNamed(doc.document_element(), "f", [&](pugi::xml_node c) {
            if (adjustFormula(c.text().get(), scope, e, out)) {
                c.text().set(out.c_str());
                changed = true;
            }
        });
        if (changed) pkg_->write(part, opc::saveXml(doc));
    }
}

void WorkbookEditor::followInPivotCaches(const std::string& title, const CellEdit& e) {
    for (const std::string& part : targetsOf(*pkg_, wbPart_, {"/pivotCacheDefinition"})) {
        pugi::xml_document doc;
        opc::parseXml(doc, pkg_->read(part), part);
        auto root = doc.document_element();
        auto src = firstNamed(firstNamed(root, "cacheSource"), "worksheetSource");
        if (!src || !src.attribute("ref") || !src.attribute("sheet")) continue;
        if (!namesSheet(src.attribute("sheet").value(), false, title)) continue;
        auto r = parseRange(src.attribute("ref").value());
        if (!r) continue;
        // A source whose cells are all gone stays as it was: the pivot table
        // then shows what it last read until its source is chosen anew.
        auto moved = e.follow(*r);
        if (!moved || *moved == *r) continue;
        src.attribute("ref").set_value(rangeName(*moved).c_str());
        // The pivot table reads its source again when the file opens.
        if (auto a = root.attribute("refreshOnLoad"))
            a.set_value("1");
        else
            root.append_attribute("refreshOnLoad") = "1";
        pkg_->write(part, opc::saveXml(doc));
    }
}

void WorkbookEditor::requestFullCalcOnLoad() {
    auto wb = wbDoc_.document_element();
    auto calc = xml::firstNamed(wb, "calcPr");
    if (!calc) {
        // calcPr comes after definedNames and before the elements below.
        static const char* const kAfter[] = {"oleSize", "customWorkbookViews", "pivotCaches",
                                             "smartTagPr", "smartTagTypes", "webPublishing",
                                             "fileRecoveryPr", "webPublishObjects", "extLst"};
        pugi::xml_node before;
        for (auto c : wb.children()) {
            if (c.type() != pugi::node_element) continue;
            std::string_view n = localName(c.name());
            if (std::find_if(std::begin(kAfter), std::end(kAfter), [&](const char* k) { return n == k; }) !=
                std::end(kAfter)) {
                before = c;
                break;
            }
        }
        std::string name = wbPrefix_ + "calcPr";
        calc = before ? wb.insert_child_before(name.c_str(), before) : wb.append_child(name.c_str());
    }
    if (std::string_view(calc.attribute("fullCalcOnLoad").value()) == "1") return;
    if (auto a = calc.attribute("fullCalcOnLoad"))
        a.set_value("1");
    else
        calc.append_attribute("fullCalcOnLoad") = "1";
    wbChanged_ = true;
}

}  // namespace tv::formats::xlsx
