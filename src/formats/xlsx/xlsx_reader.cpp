// Loading an .xlsx workbook into the reader model.
#include <pugixml.hpp>

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "formats/file_kind.h"
#include "formats/number_format.h"
#include "formats/xml_names.h"
#include "formats/workbook.h"
#include "formats/opc/part_names.h"
#include "formats/xlsx/xlsx_reader.h"
#include "formats/xlsx/xml_scan.h"
#include "formats/zip/zip_reader.h"

namespace tv::formats {

namespace {

using xlsx::XmlScanner;
using Ev = XmlScanner::Event;

using xml::attrNamed;
using xml::firstNamed;
using xml::localName;

pugi::xml_document parsePart(zip::ZipReader& zip, const std::string& name, std::string& buffer) {
    buffer = zip.read(name);
    pugi::xml_document doc;
    auto r = doc.load_buffer_inplace(buffer.data(), buffer.size(),
                                     pugi::parse_default & ~pugi::parse_doctype);
    if (!r) throw FormatError("XML 内容已损坏（" + name + "）：" + r.description());
    return doc;
}

struct Relationship {
    std::string type;    // last segment of the type URI, e.g. "worksheet"
    std::string target;  // part name, resolved
};

std::unordered_map<std::string, Relationship> readRels(zip::ZipReader& zip,
                                                       const std::string& part) {
    std::unordered_map<std::string, Relationship> rels;
    std::string relsName = opc::relsPartOf(part);
    if (!zip.find(relsName)) return rels;
    std::string buf;
    auto doc = parsePart(zip, relsName, buf);
    auto root = doc.document_element();
    for (auto r : root.children()) {
        if (r.type() != pugi::node_element || localName(r.name()) != "Relationship") continue;
        const char* id = attrNamed(r, "Id");
        const char* type = attrNamed(r, "Type");
        const char* target = attrNamed(r, "Target");
        const char* mode = attrNamed(r, "TargetMode");
        if (!id || !type || !target) continue;
        if (mode && std::string_view(mode) == "External") continue;
        std::string_view t(type);
        size_t slash = t.rfind('/');
        Relationship rel;
        rel.type = std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
        rel.target = opc::resolve(part, target);
        rels.emplace(id, std::move(rel));
    }
    return rels;
}

// Column letters of a cell reference (A1 -> 0, 0). False when malformed.
bool parseCellRef(std::string_view ref, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint64_t c = 0;
    while (i < ref.size() && ref[i] == '$') ++i;
    size_t letters = i;
    while (i < ref.size()) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + uint64_t(ch - 'A' + 1);
        if (c > 1u << 20) return false;
        ++i;
    }
    if (i == letters) return false;
    if (i < ref.size() && ref[i] == '$') ++i;
    uint64_t r = 0;
    size_t digits = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + uint64_t(ref[i] - '0');
        if (r > (uint64_t(1) << 31)) return false;
        ++i;
    }
    if (i == digits || i != ref.size() || r == 0) return false;
    row = uint32_t(r - 1);
    col = uint32_t(c - 1);
    return true;
}

bool parseRange(std::string_view ref, MergedRange& out) {
    size_t colon = ref.find(':');
    uint32_t r1, c1, r2, c2;
    if (colon == std::string_view::npos) {
        if (!parseCellRef(ref, r1, c1)) return false;
        r2 = r1;
        c2 = c1;
    } else if (!parseCellRef(ref.substr(0, colon), r1, c1) ||
               !parseCellRef(ref.substr(colon + 1), r2, c2)) {
        return false;
    }
    out.firstRow = std::min(r1, r2);
    out.endRow = std::max(r1, r2) + 1;
    out.firstCol = std::min(c1, c2);
    out.endCol = std::max(c1, c2) + 1;
    return true;
}

// Plain decimals of up to 15 digits with at most 22 after the point: the digits
// as an integer and the power of ten are both exact doubles, so one division
// rounds correctly (the classic fast path). Anything else goes to from_chars.
bool parsePlainDecimal(std::string_view s, double& v) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    uint64_t digits = 0;
    int count = 0, fraction = -1;
    bool any = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (digits != 0 || c != '0') ++count;
            if (count > 15) return false;
            digits = digits * 10 + uint64_t(c - '0');
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (!any || fraction > 22) return false;
    double d = double(digits);
    if (fraction > 0) d /= kPow10[fraction];
    v = negative ? -d : d;
    return true;
}

bool parseNumber(std::string_view s, double& v) {
    if (parsePlainDecimal(s, v)) return true;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// ISO 8601 date, time or date-time -> serial in the 1900 system.
bool parseIsoDate(std::string_view s, double& serial) {
    auto num = [&](size_t pos, size_t len, int& out) {
        if (pos + len > s.size()) return false;
        out = 0;
        for (size_t k = pos; k < pos + len; ++k) {
            if (s[k] < '0' || s[k] > '9') return false;
            out = out * 10 + (s[k] - '0');
        }
        return true;
    };
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double sec = 0;
    size_t timeAt = std::string_view::npos;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d)) return false;
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        if (s.size() > 10) {
            if (s[10] != 'T' && s[10] != ' ') return false;
            timeAt = 11;
        }
    } else {
        timeAt = 0;
    }
    if (timeAt != std::string_view::npos) {
        if (!num(timeAt, 2, h) || timeAt + 2 >= s.size() || s[timeAt + 2] != ':' ||
            !num(timeAt + 3, 2, mi))
            return false;
        size_t p = timeAt + 5;
        if (p < s.size() && s[p] == ':') {
            size_t q = p + 1;
            while (q < s.size() && ((s[q] >= '0' && s[q] <= '9') || s[q] == '.')) ++q;
            if (!parseNumber(s.substr(p + 1, q - p - 1), sec)) return false;
            p = q;
        }
        // A zone designator is accepted and ignored: Excel stores local times.
        if (p < s.size() && s[p] != 'Z' && s[p] != '+' && s[p] != '-') return false;
    }
    // Days from 1899-12-30 (civil-from-days arithmetic).
    auto daysFromCivil = [](int yy, unsigned m, unsigned dd) {
        yy -= m <= 2;
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(yy - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<int>(doe) - 719468;
    };
    double days = daysFromCivil(y, unsigned(mo), unsigned(d)) - daysFromCivil(1899, 12, 30);
    // Excel's 1900 calendar counts a 29 February 1900; dates before March 1900 sit one lower.
    if (timeAt != 0 && days < 61 && days > 0) days -= 1;
    serial = days + (h * 3600 + mi * 60 + sec) / 86400.0;
    return true;
}

struct Styles {
    std::vector<bool> xfIsDate;
};

Styles readStyles(zip::ZipReader& zip, const std::string& part) {
    Styles st;
    if (part.empty() || !zip.find(part)) return st;
    std::string buf;
    auto doc = parsePart(zip, part, buf);
    auto root = doc.document_element();
    std::unordered_map<int, bool> customIsDate;
    if (auto fmts = firstNamed(root, "numFmts")) {
        for (auto f : fmts.children()) {
            if (localName(f.name()) != "numFmt") continue;
            const char* id = attrNamed(f, "numFmtId");
            const char* code = attrNamed(f, "formatCode");
            if (!id || !code) continue;
            customIsDate[std::atoi(id)] = isDateFormatCode(code);
        }
    }
    if (auto xfs = firstNamed(root, "cellXfs")) {
        for (auto xf : xfs.children()) {
            if (localName(xf.name()) != "xf") continue;
            const char* idText = attrNamed(xf, "numFmtId");
            int id = idText ? std::atoi(idText) : 0;
            auto it = customIsDate.find(id);
            st.xfIsDate.push_back(it != customIsDate.end() ? it->second : isBuiltinDateFormat(id));
        }
    }
    return st;
}

// Shared strings: each <si> is the join of its <t> texts, except those inside
// phonetic runs (<rPh>).
void readSharedStrings(zip::ZipReader& zip, const std::string& part, Workbook& book) {
    if (part.empty() || !zip.find(part)) return;
    zip::Bytes xml = zip.readBytes(*zip.find(part));
    book.strings().reserveMore(xml.size / 20, xml.size / 2);
    XmlScanner sc(xml.view());
    std::string cur;
    int inSi = 0, inT = 0, inPhonetic = 0;
    for (Ev ev; (ev = sc.next()) != Ev::Eof;) {
        if (ev == Ev::Start) {
            auto n = sc.name();
            if (n == "si") {
                ++inSi;
                cur.clear();
            } else if (n == "t") {
                ++inT;
            } else if (n == "rPh") {
                ++inPhonetic;
            }
        } else if (ev == Ev::End) {
            auto n = sc.name();
            if (n == "si" && inSi > 0) {
                --inSi;
                xlsx::unescapeOoxml(cur);
                book.addString(cur);
                cur.clear();
            } else if (n == "t" && inT > 0) {
                --inT;
            } else if (n == "rPh" && inPhonetic > 0) {
                --inPhonetic;
            }
        } else if (ev == Ev::Text && inSi && inT && !inPhonetic) {
            sc.appendText(cur);
        }
    }
}

// Character data as text: the raw bytes themselves when they hold nothing to
// decode (the usual case), else decoded into buf.
std::string_view decoded(std::string_view raw, std::string& buf) {
    for (char c : raw)
        if (c == '&' || c == '\r') {
            buf.clear();
            xlsx::appendDecoded(raw, buf);
            return buf;
        }
    return raw;
}

// A cell text with OOXML's _xHHHH_ escapes undone, in buf when it had any.
std::string_view unescaped(std::string_view text, std::string& buf) {
    if (text.find("_x") == std::string_view::npos) return text;
    buf.assign(text.data(), text.size());
    xlsx::unescapeOoxml(buf);
    return buf;
}

// Where a sheet's own texts (inline strings, errors, formula texts) go: text
// i of `pool` is text base + i of the workbook once the pool is appended.
struct TextSink {
    StringPool& pool;
    uint32_t base;
    uint32_t add(std::string_view s) { return base + pool.push_back(s); }
};

// A row number as a <row>'s r gives it, 0-based; false when it gives none.
bool rowNumber(std::string_view r, uint32_t& row) {
    uint32_t rr;
    if (std::from_chars(r.data(), r.data() + r.size(), rr).ec != std::errc() || rr < 1) return false;
    row = rr - 1;
    return true;
}

// Reads the cells (and merged ranges) of sheet XML into a builder. A whole
// part is scanned in one go; the halves of a large one, each by a scan of its
// own, the second half starting at a row start tag inside sheetData.
struct CellScan {
    const Workbook& book;
    const Styles& styles;
    const uint32_t sharedCount;
    Sheet::Builder& builder;
    TextSink texts;

    void scan(std::string_view xml);
    // Whether the scan stopped inside sheetData with no cell or element of
    // one open: where a row start tag may begin the next piece.
    bool betweenRows() const {
        return inSheetData && !inCell && !inValue && !inInline && !inT && inPhonetic == 0;
    }
    void finishCell();

    uint32_t nextRow = 0;    // row of the next <row> without r
    uint32_t row = 0;        // current row
    uint32_t nextCol = 0;    // column of the next <c> without r
    bool skipCell = false;  // a cell whose reference cannot be read
    bool inSheetData = false, inCell = false, inValue = false, inInline = false, inT = false;
    int inPhonetic = 0;
    uint32_t col = 0;
    std::string_view type{};
    bool styleIsDate = false;
    bool hasValue = false;
    bool hasInline = false;  // the cell has an <is>, even an empty one
    // The cell's <v> text and inline text, gathered piecewise in the general
    // case; in the usual one-piece case they are views of the XML itself.
    std::string value{}, inlineText{};
    std::string_view valueView{}, inlineView{};
    bool valueIsView = false, inlineIsView = false;
    std::string decodeBuf{}, escapeBuf{};
};

void CellScan::finishCell() {
    const std::string_view text = valueIsView ? valueView : std::string_view(value);
    const std::string_view inl = inlineIsView ? inlineView : std::string_view(inlineText);
    if (!hasValue && !(type == "inlineStr" && hasInline)) {
        builder.add(row, col, CellKind::Blank);
        return;
    }
    if (type == "s") {
        double idx;
        if (parseNumber(text, idx) && idx >= 0 && idx < sharedCount && idx == std::floor(idx))
            builder.add(row, col, CellKind::Text, 0, uint32_t(idx));
        else
            builder.add(row, col, CellKind::Blank);
    } else if (type == "inlineStr") {
        std::string_view t = hasValue && inl.empty() ? text : inl;
        builder.add(row, col, CellKind::Text, 0, texts.add(unescaped(t, escapeBuf)));
    } else if (type == "str") {
        builder.add(row, col, CellKind::Text, 0, texts.add(unescaped(text, escapeBuf)));
    } else if (type == "b") {
        double v = 0;
        parseNumber(text, v);
        builder.add(row, col, CellKind::Boolean, v != 0 ? 1 : 0);
    } else if (type == "e") {
        builder.add(row, col, CellKind::Error, 0, texts.add(text));
    } else if (type == "d") {
        double serial;
        if (parseIsoDate(text, serial)) {
            if (book.date1904()) serial -= 1462;
            builder.add(row, col, CellKind::Date, serial);
        } else {
            builder.add(row, col, CellKind::Text, 0, texts.add(text));
        }
    } else {
        double v;
        if (parseNumber(text, v))
            builder.add(row, col, styleIsDate ? CellKind::Date : CellKind::Number, v);
        else if (text.empty())
            builder.add(row, col, CellKind::Blank);
        else  // not a number after all: keep what the file says
            builder.add(row, col, CellKind::Text, 0, texts.add(text));
    }
}

void CellScan::scan(std::string_view xml) {
    XmlScanner sc(xml);
    for (Ev ev; (ev = sc.next()) != Ev::Eof;) {
        if (ev == Ev::Start) {
            auto n = sc.name();
            if (!inSheetData) {
                if (n == "sheetData") {
                    inSheetData = true;
                } else if (n == "mergeCell") {
                    std::string_view ref;
                    MergedRange m;
                    if (sc.rawAttr("ref", ref) && parseRange(ref, m)) builder.addMerged(m);
                }
                continue;
            }
            if (n == "row") {
                std::string_view r;
                if (!sc.rawAttr("r", r) || !rowNumber(r, row)) row = nextRow;
                nextRow = row + 1;
                nextCol = 0;
            } else if (n == "c") {
                std::string_view r, s;
                bool hasRef = false;
                type = {};
                sc.forEachAttr([&](std::string_view name, std::string_view v) {
                    if (name.size() != 1) return;
                    if (name[0] == 'r') {
                        r = v;
                        hasRef = true;
                    } else if (name[0] == 't') {
                        type = v;
                    } else if (name[0] == 's') {
                        s = v;
                    }
                });
                uint32_t rr;
                skipCell = false;
                if (!hasRef) {
                    col = nextCol;
                } else if (parseCellRef(r, rr, col)) {
                    row = rr;  // a cell's own reference wins over its row's
                    nextRow = std::max(nextRow, row + 1);
                } else {
                    skipCell = true;  // beyond any sheet, or not a reference at all
                }
                nextCol = col + 1;
                uint32_t xf = 0;
                styleIsDate = false;
                if (!s.empty() &&
                    std::from_chars(s.data(), s.data() + s.size(), xf).ec == std::errc() &&
                    xf < styles.xfIsDate.size())
                    styleIsDate = styles.xfIsDate[xf];
                inCell = true;
                hasValue = hasInline = false;
                value.clear();
                inlineText.clear();
                valueIsView = inlineIsView = false;
                // The usual bodies, <v>..</v> or <is><t>..</t></is>, then </c>,
                // taken in one step each; anything else goes the general way.
                std::string_view raw;
                if (sc.takeTextElement("v", raw)) {
                    hasValue = true;
                    valueView = decoded(raw, decodeBuf);
                    valueIsView = true;
                } else if (sc.takeStartTag("is")) {
                    inInline = hasInline = true;
                    if (sc.takeTextElement("t", raw)) {
                        if (sc.takeEndTag("is")) {
                            inInline = false;
                            inlineView = decoded(raw, decodeBuf);
                            inlineIsView = true;
                        } else {  // more runs follow: gather them
                            xlsx::appendDecoded(raw, inlineText);
                        }
                    }
                }
                if (!inInline && sc.takeEndTag("c")) {
                    inCell = false;
                    if (!skipCell) finishCell();
                }
            } else if (inCell && n == "v") {
                inValue = true;
                hasValue = true;
            } else if (inCell && n == "is") {
                inInline = hasInline = true;
            } else if (inInline && n == "t") {
                inT = true;
            } else if (inInline && n == "rPh") {
                ++inPhonetic;
            }
        } else if (ev == Ev::End) {
            auto n = sc.name();
            if (!inSheetData) continue;
            if (n == "sheetData") {
                inSheetData = false;
            } else if (n == "c" && inCell) {
                inCell = false;
                if (!skipCell) finishCell();
            } else if (n == "v") {
                inValue = false;
            } else if (n == "is") {
                inInline = false;
            } else if (n == "t") {
                inT = false;
            } else if (n == "rPh" && inPhonetic > 0) {
                --inPhonetic;
            }
        } else if (ev == Ev::Text) {
            // More text after a one-piece value: gather both in the buffer.
            if (inValue) {
                if (valueIsView) value.assign(valueView.data(), valueView.size());
                valueIsView = false;
                sc.appendText(value);
            } else if (inInline && inT && !inPhonetic) {
                if (inlineIsView) inlineText.assign(inlineView.data(), inlineView.size());
                inlineIsView = false;
                sc.appendText(inlineText);
            }
        }
    }
}

// Reads the cells of `xml` split at `split` (see halfwaySplit): the part
// before on this thread into `builder` and `texts`, the part after on another
// into a builder and texts of its own, appended afterwards. False when the
// part before does not end between two rows after all (a comment or CDATA
// section around the split, a cell left open): then nothing has been added.
bool readHalves(std::string_view xml, size_t split, const Workbook& book, const Styles& styles,
                uint32_t sharedCount, Sheet::Builder& builder, TextSink texts) {
    const std::string_view after = xml.substr(split);
    Sheet laterSheet;
    Sheet::Builder later(laterSheet);
    StringPool laterTexts;
    std::exception_ptr laterFailure;
    auto readAfter = [&] {
        try {
            later.reserve(after.size() / 40);
            laterTexts.reserveMore(after.size() / 40, after.size() / 4);
            CellScan scan{book, styles, sharedCount, later, {laterTexts, sharedCount}};
            scan.inSheetData = true;
            scan.scan(after);
        } catch (...) {
            laterFailure = std::current_exception();
        }
    };
    std::thread helper;
    try {
        helper = std::thread(readAfter);
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the one-thread read does it all
    }
    const size_t textsBefore = texts.pool.size();
    bool between = false;
    try {
        CellScan scan{book, styles, sharedCount, builder, texts};
        scan.scan(xml.substr(0, split));
        between = scan.betweenRows();
    } catch (const FormatError&) {
        // Damaged before the split, or the split is no place between two
        // tags: the one-thread read tells which, and fails as it always did.
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    if (!between) {
        builder.clear();
        texts.pool.resize(textsBefore);
        return false;
    }
    // The first half ends between rows, so the second half was read exactly
    // as one read goes on from there, failure included.
    if (laterFailure) std::rethrow_exception(laterFailure);
    // Texts of the second half follow those of the first, as in one read.
    const uint32_t by = texts.base + static_cast<uint32_t>(texts.pool.size()) - sharedCount;
    builder.append(later, sharedCount, by);
    texts.pool.append(laterTexts);
    return true;
}

void readSheet(zip::ZipReader& zip, const std::string& part, const Workbook& book, Sheet& sheet,
               const Styles& styles, uint32_t sharedCount, TextSink texts, bool secondCoreFree) {
    Sheet::Builder builder(sheet);
    if (part.empty() || !zip.find(part)) {
        builder.finish();
        return;
    }
    zip::Bytes xml = zip.readBytes(*zip.find(part));
    builder.reserve(xml.size / 40);  // a cell takes 40 bytes of XML or more
    texts.pool.reserveMore(xml.size / 40, xml.size / 4);
    const size_t split = secondCoreFree && xml.size >= xlsx::halvesFrom()
                             ? xlsx::halfwaySplit(xml.view())
                             : std::string_view::npos;
    if (split == std::string_view::npos ||
        !readHalves(xml.view(), split, book, styles, sharedCount, builder, texts))
        CellScan{book, styles, sharedCount, builder, texts}.scan(xml.view());
    xml = {};
    builder.finish();
}

}  // namespace

namespace xlsx {

namespace {
std::atomic<uint64_t> halvesFromBytes{uint64_t(32) << 20};
}  // namespace

void setHalvesFrom(uint64_t bytes) { halvesFromBytes = bytes; }
uint64_t halvesFrom() { return halvesFromBytes; }

size_t halfwaySplit(std::string_view xml) {
    constexpr size_t npos = std::string_view::npos;
    // The prefix the sheet gives its elements, as written on sheetData.
    const size_t name = xml.find("sheetData");
    const size_t open = name == npos ? npos : xml.rfind('<', name);
    if (open == npos) return npos;
    const std::string_view prefix = xml.substr(open + 1, name - open - 1);
    for (char c : prefix)
        if (XmlScanner::isSpace(c) || c == '>' || c == '/' || c == '"' || c == '\'') return npos;
    if (!prefix.empty() && prefix.back() != ':') return npos;
    std::string tag = "<";
    tag.append(prefix).append("row");
    size_t at = xml.find(tag, xml.size() / 2);
    // Other elements whose names begin so (rowBreaks) are passed over.
    while (at != npos && at + tag.size() < xml.size() && !XmlScanner::isSpace(xml[at + tag.size()]) &&
           xml[at + tag.size()] != '>' && xml[at + tag.size()] != '/')
        at = xml.find(tag, at + 1);
    if (at == npos || at + tag.size() >= xml.size()) return npos;
    try {
        XmlScanner sc(xml.substr(at));
        std::string_view r;
        uint32_t row;
        if (sc.next() == Ev::Start && sc.name() == "row" && sc.rawAttr("r", r) && rowNumber(r, row))
            return at;
    } catch (const FormatError&) {
    }
    return npos;
}

}  // namespace xlsx

void loadXlsx(Workbook& book, const void* data, size_t size,
              const std::function<std::shared_ptr<const std::string>()>& keep) {
    zip::ZipReader zip(data, size);

    // The workbook part: through the package relationships, else the usual name.
    std::string workbookPart;
    for (auto& [id, rel] : readRels(zip, "")) {
        (void)id;
        if (rel.type == "officeDocument") workbookPart = rel.target;
    }
    if (workbookPart.empty() || !zip.find(workbookPart)) workbookPart = "xl/workbook.xml";
    if (!zip.find(workbookPart))
        throw FormatError(std::string(kNotWorkbook) + "：缺少 xl/workbook.xml");

    std::string buf;
    auto doc = parsePart(zip, workbookPart, buf);
    auto root = doc.document_element();
    // The package's main part is another program's (a .docx renamed .xlsx).
    if (const std::string_view main = localName(root.name()); main != "workbook") {
        if (main == "document") throw FormatError(std::string("这是Word文档，") + kNotWorkbook);
        if (main == "presentation")
            throw FormatError(std::string("这是PowerPoint演示文稿，") + kNotWorkbook);
        throw FormatError(kNotWorkbook);
    }
    if (auto pr = firstNamed(root, "workbookPr")) {
        const char* d = attrNamed(pr, "date1904");
        if (d && (std::string_view(d) == "1" || std::string_view(d) == "true"))
            book.setDate1904(true);
    }

    auto rels = readRels(zip, workbookPart);
    std::string stylesPart, sharedPart;
    for (auto& [id, rel] : rels) {
        (void)id;
        if (rel.type == "styles") stylesPart = rel.target;
        else if (rel.type == "sharedStrings") sharedPart = rel.target;
    }
    if (sharedPart.empty() && zip.find("xl/sharedStrings.xml")) sharedPart = "xl/sharedStrings.xml";
    if (stylesPart.empty() && zip.find("xl/styles.xml")) stylesPart = "xl/styles.xml";

    Styles styles = readStyles(zip, stylesPart);
    readSharedStrings(zip, sharedPart, book);
    uint32_t sharedCount = static_cast<uint32_t>(book.strings().size());

    struct SheetRef {
        std::string name;
        std::string part;
        bool hidden;
        bool worksheet;
    };
    std::vector<SheetRef> refs;
    if (auto sheets = firstNamed(root, "sheets")) {
        int n = 0;
        for (auto s : sheets.children()) {
            if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
            ++n;
            SheetRef ref;
            const char* name = attrNamed(s, "name");
            ref.name = name ? name : "Sheet" + std::to_string(n);
            xlsx::unescapeOoxml(ref.name);
            const char* state = attrNamed(s, "state");
            ref.hidden = state && std::string_view(state) != "visible";
            const char* rid = attrNamed(s, "id");
            ref.worksheet = false;
            if (rid) {
                auto it = rels.find(rid);
                if (it != rels.end()) {
                    ref.part = it->second.target;
                    ref.worksheet = it->second.type == "worksheet";
                }
            }
            refs.push_back(std::move(ref));
        }
    }
    buf.clear();
    // Chart sheets and dialog sheets hold no cells and are not listed, as in
    // the editor and the .xls reader, so sheet positions agree.
    std::vector<std::pair<Sheet*, const SheetRef*>> todo;
    for (auto& ref : refs)
        if (ref.worksheet) todo.emplace_back(&book.addSheet(ref.name, ref.hidden), &ref);
    auto xmlSize = [&](const SheetRef& ref) -> uint64_t {
        const zip::Entry* e = ref.part.empty() ? nullptr : zip.find(ref.part);
        return e ? e->uncompressedSize : 0;
    };
    constexpr uint64_t kLargeSheet = uint64_t(16) << 20;
    size_t large = 0;
    for (auto& [sheet, ref] : todo) large += xmlSize(*ref) >= kLargeSheet;
    if (keep && todo.size() >= 2 && large >= 1) {
        // Large sheets wait until they are asked for, each then read from a
        // copy of the file with texts of its own; the others are read now.
        auto bytes = keep();
        auto sharedStyles = std::make_shared<const Styles>(std::move(styles));
        const Workbook* owner = &book;
        for (size_t i = 0; i < todo.size(); ++i) {
            const SheetRef& ref = *todo[i].second;
            if (xmlSize(ref) < kLargeSheet) {
                readSheet(zip, ref.part, book, *todo[i].first, *sharedStyles, sharedCount,
                          {book.strings(), 0}, true);
                continue;
            }
            book.readLater(i, [bytes, part = ref.part, sharedStyles, sharedCount, owner](
                                  Sheet& sheet, std::unique_ptr<StringPool>& own, uint32_t& ownFrom) {
                zip::ZipReader later(bytes->data(), bytes->size());
                auto pool = std::make_unique<StringPool>();
                readSheet(later, part, *owner, sheet, *sharedStyles, sharedCount, {*pool, sharedCount},
                          true);
                own = std::move(pool);
                ownFrom = sharedCount;
            });
        }
        return;
    }
    // Sheets are read one after another, unless two or more are large: then
    // two threads share them, each sheet's texts in a pool of its own that is
    // appended to the workbook's in sheet order afterwards.
    if (large < 2) {
        for (auto& [sheet, ref] : todo)
            readSheet(zip, ref->part, book, *sheet, styles, sharedCount, {book.strings(), 0}, true);
        return;
    }
    std::vector<StringPool> pools(todo.size());
    std::vector<std::exception_ptr> failures(todo.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < todo.size();) {
            try {
                readSheet(zip, todo[i].second->part, book, *todo[i].first, styles, sharedCount,
                          {pools[i], sharedCount}, false);
            } catch (...) {
                failures[i] = std::current_exception();
                next = todo.size();
            }
        }
    };
    {
        std::thread helper(work);
        work();
        helper.join();
    }
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    for (size_t i = 0; i < todo.size(); ++i) {
        const uint64_t at = book.strings().size();
        if (at + pools[i].size() > UINT32_MAX) throw FormatError("工作簿中的文本过多");
        Sheet::Builder(*todo[i].first).shiftTexts(sharedCount, static_cast<uint32_t>(at - sharedCount));
        book.strings().append(pools[i]);
        pools[i] = StringPool();
    }
}

}  // namespace tv::formats
