/*
 * Edits a .docx in place: the main part is parsed into one XML tree, and tables, cells, paragraphs
 * and runs are light handles pointing into that tree and back to their Document, which must
 * outlive them. Opening finds the main part through the package relationships, checks its content
 * type, and records the namespace prefix and the highest drawing id, which later edits rely on.
 * Text edits change only the tree, while a picture also adds an image part and a relationship to
 * the package at once. Saving first writes the tree back into the package, then writes the package
 * out.
 */
#include "formats/docx/document_editor.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "formats/file_kind.h"
#include "formats/workbook.h"
#include "formats/xml_names.h"
#include "platform/files/file_system.h"

namespace tv::formats::docx {

namespace {

const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* kWpNs = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const char* kANs = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char* kPicNs = "http://schemas.openxmlformats.org/drawingml/2006/picture";
// An inch is also 1440 twips, so one twip is 914400 / 1440 = 635 EMU, the factor used for the
// widths below.
constexpr double kEmuPerInch = 914400;

using xml::childrenNamed;
using xml::firstNamed;
using xml::localName;

// The attribute w:val (any prefix).
std::string valOf(pugi::xml_node n) {
    // Compares without the prefix, since a document may bind the namespace to another one. A
    // missing attribute and an empty one both give an empty string.
    for (auto a : n.attributes())
        if (localName(a.name()) == "val") return a.value();
    return {};
}

std::string attrLocal(pugi::xml_node n, const char* local) {
    for (auto a : n.attributes())
        if (localName(a.name()) == local) return a.value();
    return {};
}

// Appends to out, so a caller can gather several runs into one string. Only direct children count:
// tabs and breaks become characters, and elements such as run properties or drawings add nothing.
void runText(pugi::xml_node r, std::string& out) {
    for (auto c : r.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string ln(localName(c.name()));
        if (ln == "t")
            out += c.text().get();
        else if (ln == "tab")
            out += '\t';
        else if (ln == "br" || ln == "cr")
            out += '\n';
    }
}

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

}  // namespace

// Walks the PNG chunks or JPEG segments only as far as needed for size and resolution; pixels are
// not decoded. A resolution the file does not give in absolute units stays at the default 72, so
// addPicture does not divide by zero.
ImageInfo readImageInfo(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    ImageInfo info;
    if (n >= 24 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
        info.extension = "png";
        info.contentType = "image/png";
        size_t pos = 8;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum: 12 bytes
        // besides the data.
        while (pos + 12 <= n) {
            uint32_t len = be32(p + pos);
            std::string type(reinterpret_cast<const char*>(p + pos + 4), 4);
            // The sum is made in 64 bits so that a huge length cannot wrap round and pass as
            // fitting. A chunk running past the end stops the walk.
            if (pos + 12 + uint64_t(len) > n) break;
            const unsigned char* d = p + pos + 8;
            if (type == "IHDR" && len >= 8) {
                info.width = be32(d);
                info.height = be32(d + 4);
            } else if (type == "pHYs" && len >= 9 && d[8] == 1) {
                // Pixels per metre.
                if (be32(d)) info.dpiX = be32(d) * 0.0254;
                // A zero density keeps the default. For example, 2835 pixels per metre * 0.0254 =
                // 72.009 dpi.
                if (be32(d + 4)) info.dpiY = be32(d + 4) * 0.0254;
            } else if (type == "IDAT" || type == "IEND") {
                // In a PNG, the size and density chunks stand before the image data, so nothing of
                // use follows.
                break;
            }
            pos += 12 + len;
        }
    } else if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
        info.extension = "jpeg";
        info.contentType = "image/jpeg";
        size_t pos = 2;
        while (pos + 4 <= n) {
            // Not at a marker: moves on a byte at a time until the next 0xFF.
            if (p[pos] != 0xFF) {
                ++pos;
                continue;
            }
            uint8_t marker = p[pos + 1];
            // Markers may be padded with extra 0xFF bytes; stepping by one leaves the last of them
            // as the marker's start.
            if (marker == 0xFF) {
                ++pos;
                continue;
            }
            // These markers stand alone with no length field; reading one would take the following
            // bytes for a length.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                pos += 2;
                continue;
            }
            // The length counts its own two bytes but not the marker, so the segment ends at pos +
            // 2 + len. Hence a value under 2 is invalid and ends the walk.
            uint16_t len = be16(p + pos + 2);
            const unsigned char* d = p + pos + 4;
            if (pos + 2 + size_t(len) > n || len < 2) break;
            if (marker == 0xE0 && len >= 16 && std::memcmp(d, "JFIF\0", 5) == 0) {
                // After the 5-byte identifier and 2 version bytes comes the unit: 1 is dots per
                // inch, 2 is dots per centimetre. With 0 the densities are only a ratio, and the
                // default stays.
                uint8_t units = d[7];
                uint16_t x = be16(d + 8), y = be16(d + 10);
                if (units == 1 && x && y) {
                    info.dpiX = x;
                    info.dpiY = y;
                } else if (units == 2 && x && y) {
                    // For example, 118 dots per centimetre give 118 * 2.54 = 299.72 dpi.
                    info.dpiX = x * 2.54;
                    info.dpiY = y * 2.54;
                }
            } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC && len >= 7) {
                // A frame header: one precision byte, then height before width. The three markers
                // left out of the range, 0xC4, 0xC8 and 0xCC, are not frame headers.
                info.height = be16(d + 1);
                info.width = be16(d + 3);
                break;
            } else if (marker == 0xDA) {
                // Compressed scan data follows, which cannot be walked as segments.
                break;
            }
            pos += 2 + len;
        }
    } else {
        throw FormatError("图片不是JPEG或PNG格式");
    }
    // Also catches a file with the right signature that ends before its size was read.
    if (info.width == 0 || info.height == 0) throw FormatError("图片文件已损坏：读不出尺寸");
    return info;
}

// ---------------------------------------------------------------- document

std::unique_ptr<Document> Document::open(const std::string& path) {
    // The constructor is private, so make_unique could not reach it.
    std::unique_ptr<Document> d(new Document);
    try {
        d->pkg_ = opc::Package::open(path);
    } catch (const FormatError&) {
        expectZipArchiveFile(path, Expected::Document);  // a .doc, a text, ...: says so
        // Reached when the file starts like a ZIP archive or could not be opened for the check;
        // the package's own error then stands.
        throw;
    }
    d->init();
    return d;
}

std::unique_ptr<Document> Document::openMemory(std::string bytes) {
    std::unique_ptr<Document> d(new Document);
    expectZipArchive(bytes.data(), bytes.size(), Expected::Document);
    d->pkg_ = opc::Package::openMemory(std::move(bytes));
    d->init();
    return d;
}

// Shared by both ways of opening, and must run once pkg_ is set and before any other method: it
// fills part_, doc_, w_ and maxDrawingId_.
void Document::init() {
    auto& root = pkg_->rels("");
    const opc::Relationship* doc = nullptr;
    // Only the end of the type is compared, so the transitional and strict forms of the
    // relationship both match. If several match, the last one is taken.
    for (auto& r : root.items())
        if (r.type.ends_with("/officeDocument")) doc = &r;
    if (!doc) throw FormatError("不是Word文档：缺少文档部件");
    part_ = pkg_->canonicalName(opc::resolve("", doc->target));
    if (part_.empty()) throw FormatError("不是Word文档：缺少文档部件");
    const std::string type = pkg_->contentType(part_);
    // Tested ahead of the general check so that a workbook gets a message naming what it is.
    if (type.find("spreadsheetml") != std::string::npos)
        throw FormatError(std::string("这是Excel工作簿，") + kNotDocument);
    if (type.find("wordprocessingml") == std::string::npos) throw FormatError(kNotDocument);
    opc::parseXml(doc_, pkg_->read(part_), part_);
    auto rootEl = doc_.document_element();
    std::string rn = rootEl.name();
    auto colon = rn.find(':');
    // The prefix keeps its colon: "w:document" gives "w:", and a root without a prefix gives an
    // empty string. New elements are named by putting it in front, so they land in the document's
    // own namespace.
    w_ = colon == std::string::npos ? "" : rn.substr(0, colon + 1);
    // Drawing ids in use.
    std::vector<pugi::xml_node> stack{rootEl};
    // An explicit stack in place of recursion, so deep nesting does not use up the call stack. The
    // order of the visit does not matter for a maximum.
    while (!stack.empty()) {
        auto n = stack.back();
        stack.pop_back();
        if (localName(n.name()) == "docPr") {
            maxDrawingId_ = std::max<uint32_t>(maxDrawingId_, uint32_t(std::strtoul(attrLocal(n, "id").c_str(), nullptr, 10)));
        }
        for (auto c : n.children())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
}

// Tables nested in cells are not listed, as only direct children of the body are looked at.
std::vector<Table> Document::tables() {
    std::vector<Table> out;
    auto body = firstNamed(doc_.document_element(), "body");
    for (auto t : childrenNamed(body, "tbl")) out.emplace_back(*this, t);
    return out;
}

uint32_t Document::nextDrawingId() { return ++maxDrawingId_; }

// The image bytes themselves are the key, so placing the same picture again reuses its part and
// relationship. Each placement still gets its own drawing id.
std::string Document::addImagePart(const std::string& bytes, const ImageInfo& info) {
    if (auto it = imageRids_.find(bytes); it != imageRids_.end()) return it->second;
    // For "word/document.xml" this gives "word/media/". Without a slash, rfind returns npos, and
    // npos + 1 wraps to 0, which leaves just "media/".
    std::string dir = part_.substr(0, part_.rfind('/') + 1) + "media/";
    std::string name = pkg_->freeName(dir, "image", "." + info.extension);
    pkg_->write(name, bytes);
    pkg_->ensureDefault(info.extension, info.contentType);
    std::string rid = pkg_->rels(part_).add(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
        opc::relativeTarget(part_, name));
    imageRids_[bytes] = rid;
    return rid;
}

void Document::save(const std::string& path) {
    // Edits live only in the tree until now; without this step the package would save the part as
    // it was read.
    pkg_->write(part_, opc::saveXml(doc_));
    pkg_->save(path);
}

std::string Document::saveToMemory() {
    pkg_->write(part_, opc::saveXml(doc_));
    return pkg_->saveToMemory();
}

// ---------------------------------------------------------------- table

std::vector<Row> Table::rows() {
    std::vector<Row> out;
    // The previous row's cells by grid position, with merges already resolved. A merge over three
    // rows therefore leads back to its top cell one row at a time.
    std::vector<Cell> above;
    for (auto tr : childrenNamed(tbl_, "tr")) {
        std::vector<Cell> cells;
        // Cells skipped before the first one (w:gridBefore) take no position here.
        for (auto tc : childrenNamed(tr, "tc")) {
            auto pr = firstNamed(tc, "tcPr");
            int span = 1;
            bool cont = false;
            if (pr) {
                // A missing, zero or unreadable span counts as 1, so a cell takes at least one
                // position.
                if (auto gs = firstNamed(pr, "gridSpan")) span = std::max(1, std::atoi(valOf(gs).c_str()));
                if (auto vm = firstNamed(pr, "vMerge")) {
                    std::string v = valOf(vm);
                    // A vertical merge element without a value means continuation; "restart"
                    // begins a new merge and keeps its own cell.
                    cont = v.empty() || v == "continue";
                }
            }
            // With a span of 2 followed by a plain cell, positions 0 and 1 hold the same cell and
            // position 2 the next. A continued cell with nothing above it stands for itself.
            for (int k = 0; k < span; ++k) {
                size_t pos = cells.size();
                if (cont && pos < above.size())
                    cells.push_back(above[pos]);
                else
                    cells.emplace_back(*doc_, tc);
            }
        }
        // Copied before the move below empties the vector.
        above = cells;
        out.emplace_back(tr, std::move(cells));
    }
    return out;
}

std::vector<int64_t> Table::gridWidthsEmu() const {
    std::vector<int64_t> out;
    for (auto col : childrenNamed(firstNamed(tbl_, "tblGrid"), "gridCol")) {
        const std::string w = attrLocal(col, "w");
        // Twips to EMU: 1440 * 635 = 914400, one inch.
        out.push_back(w.empty() ? -1 : static_cast<int64_t>(std::llround(std::strtod(w.c_str(), nullptr) * 635)));
    }
    return out;
}

// ---------------------------------------------------------------- cell

std::string Paragraph::text() const {
    std::string out;
    std::vector<pugi::xml_node> stack;
    for (auto c : p_.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string ln(localName(c.name()));
        if (ln == "r") {
            // Runs count when they stand directly in the paragraph or one level down in a link,
            // insertion, smart tag or simple field. Other wrappers, such as deletions, are passed
            // over.
            runText(c, out);
        } else if (ln == "hyperlink" || ln == "ins" || ln == "smartTag" || ln == "fldSimple") {
            for (auto r : childrenNamed(c, "r")) runText(r, out);
        }
    }
    return out;
}

Run Paragraph::appendRun() {
    auto r = p_.append_child(doc_->w("r").c_str());
    return Run(*doc_, r);
}

std::string Cell::text() const {
    std::string out;
    bool first = true;
    for (auto p : childrenNamed(tc_, "p")) {
        if (!first) out += '\n';
        first = false;
        out += Paragraph(*doc_, p).text();
    }
    return out;
}

void Cell::setText(const std::string& text) {
    for (auto c = tc_.first_child(); c;) {
        // Taken before the removal, after which c can no longer lead to its sibling.
        auto next = c.next_sibling();
        if (!(c.type() == pugi::node_element && localName(c.name()) == "tcPr")) tc_.remove_child(c);
        c = next;
    }
    auto p = tc_.append_child(doc_->w("p").c_str());
    auto r = p.append_child(doc_->w("r").c_str());
    auto t = r.append_child(doc_->w("t").c_str());
    // Without this attribute, Word drops spaces at the ends of the text.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        t.append_attribute("xml:space") = "preserve";
    t.text().set(text.c_str());
}

int64_t Cell::widthEmu() const {
    auto pr = firstNamed(tc_, "tcPr");
    auto w = pr ? firstNamed(pr, "tcW") : pugi::xml_node();
    if (!w) return -1;
    std::string type = attrLocal(w, "type");
    // Percentages and automatic widths are not lengths, so they count as no width. A missing type
    // is read as twips.
    if (!type.empty() && type != "dxa") return -1;
    std::string v = attrLocal(w, "w");
    if (v.empty()) return -1;
    return static_cast<int64_t>(std::llround(std::strtod(v.c_str(), nullptr) * 635));
}

Paragraph Cell::firstParagraph() {
    auto p = firstNamed(tc_, "p");
    // A cell without a paragraph gets one, so the caller can append runs to the result straight
    // away.
    if (!p) p = tc_.append_child(doc_->w("p").c_str());
    return Paragraph(*doc_, p);
}

// ---------------------------------------------------------------- picture

void Run::addPicture(const std::string& path, int64_t widthEmu) {
    std::ifstream f(platform::fsPath(path), std::ios::binary);
    if (!f) throw FormatError("无法打开图片文件：" + path);
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    ImageInfo info = readImageInfo(bytes);
    // The natural size takes the resolution of each axis into account, so a picture with unequal
    // densities keeps its true shape. At 600 pixels and 300 dpi the width is 600 / 300 * 914400 =
    // 1828800 EMU.
    double nativeW = info.width / info.dpiX * kEmuPerInch;
    double nativeH = info.height / info.dpiY * kEmuPerInch;
    int64_t cx = widthEmu;
    // A 600 by 300 picture at equal densities, placed 914400 wide, becomes 457200 high.
    int64_t cy = static_cast<int64_t>(std::llround(nativeH * double(widthEmu) / nativeW));
    std::string rid = doc_->addImagePart(bytes, info);
    uint32_t id = doc_->nextDrawingId();
    std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // The name goes into markup that is parsed as text below; an unescaped ampersand or quote
    // would break it.
    std::string escapedName;
    for (char c : file) {
        switch (c) {
            case '&': escapedName += "&amp;"; break;
            case '<': escapedName += "&lt;"; break;
            case '>': escapedName += "&gt;"; break;
            case '"': escapedName += "&quot;"; break;
            default: escapedName += c;
        }
    }
    std::string w = doc_->wordPrefix();
    // The drawing namespaces are declared on the element itself, so the markup does not depend on
    // which ones the document's root declares. The size appears twice, for the inline frame and
    // for the picture's shape, and both must agree.
    std::string xml =
        "<" + w + "drawing xmlns:wp=\"" + kWpNs + "\" xmlns:a=\"" + kANs + "\" xmlns:pic=\"" + kPicNs +
        "\" xmlns:r=\"" + kRelNs + "\"><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
        "<wp:extent cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
        "\"/><wp:docPr id=\"" + std::to_string(id) + "\" name=\"Picture " + std::to_string(id) +
        "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"" + escapedName +
        "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rid +
        "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
        "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></" + w + "drawing>";
    // A prefixed main namespace needs no declaration here: the document declares it.
    auto res = r_.append_buffer(xml.data(), xml.size(), opc::kParseOptions);
    if (!res) throw FormatError(std::string("图片标记无效：") + res.description());
    (void)kWordNs;
}

}  // namespace tv::formats::docx
