/*
 * Opens an Excel workbook package, edits its sheets, defined names and shared texts, and saves it
 * again. The workbook XML is parsed at opening and edited in place, while styles and shared texts
 * are read when first asked for. Worksheet objects exist for worksheets only, but the workbook XML
 * also lists chart and dialog sheets, so positions stored in that XML are found with entryIndex
 * and not from sheets_. Edits set flags, and prepareSave turns the flags and the loaded sheets
 * into package parts, with the workbook part last because earlier steps can still change it.
 */
#include "formats/xlsx/editor/workbook_editor.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "formats/file_kind.h"
#include "formats/utf8.h"
#include "formats/xml_names.h"
#include "formats/xlsx/xml_scan.h"

namespace tv::formats::xlsx {

namespace {

const char* kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

using xml::localName;

pugi::xml_node childOf(pugi::xml_node n, const char* local) { return xml::firstNamed(n, local); }

// The attribute r:id (whatever prefix the document gives the namespace).
pugi::xml_attribute relIdAttr(pugi::xml_node n) {
    // The namespace prefix may differ between documents, so the ending ":id" is what counts; a
    // plain "id" does not match.
    for (auto a : n.attributes()) {
        std::string an = a.name();
        if (an.size() > 3 && an.ends_with(":id")) return a;
    }
    return {};
}

std::u32string codePoints(std::string_view s) { return toCodePoints(s); }

// Case folding as far as Excel's comparison of sheet names needs it.
char32_t fold(char32_t c) {
    // Each range maps capitals to small letters by a fixed distance: U+0410 becomes U+0430 by
    // adding 32, but U+0401 becomes U+0451 by adding 80. U+00D7 is the multiplication sign and
    // U+03A2 is unassigned, so both are left alone.
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

std::u32string folded(std::string_view s) {
    auto cps = codePoints(s);
    for (auto& c : cps) c = fold(c);
    return cps;
}

// Cuts after whole characters, never inside one, by reading each character's length from its first
// byte: 110xxxxx means two bytes, 1110xxxx three, and other bytes from 0x80 up four. The final min
// covers a text that ends in the middle of a sequence.
std::string utf8Prefix(std::string_view s, size_t chars) {
    size_t i = 0, n = 0;
    while (i < s.size() && n < chars) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        ++n;
    }
    return std::string(s.substr(0, std::min(i, s.size())));
}

std::string quotedSheet(const std::string& title) {
    // A title goes without quotes when it has only letters, digits, "_", "." and non-ASCII bytes
    // and does not start with a digit. Sheet1 stays as it is, 2024 becomes '2024', and O'Brien
    // becomes 'O''Brien' with the inner quote doubled.
    bool plain = !title.empty();
    for (unsigned char c : title)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) plain = false;
    if (plain && std::isdigit(static_cast<unsigned char>(title[0]))) plain = false;
    if (plain) return title;
    std::string q = "'";
    for (char c : title) {
        if (c == '\'') q += '\'';
        q += c;
    }
    return q + "'";
}

}  // namespace

// ---------------------------------------------------------------- open

WorkbookEditor::~WorkbookEditor() = default;

std::unique_ptr<WorkbookEditor> WorkbookEditor::open(const std::string& path) {
    std::unique_ptr<WorkbookEditor> b(new WorkbookEditor);
    try {
        b->pkg_ = opc::Package::open(path);
    } catch (const FormatError&) {
        expectZipArchiveFile(path, Expected::Workbook);  // an .xls, a CSV text, ...: says so
        throw;
    }
    b->init();
    return b;
}

std::unique_ptr<WorkbookEditor> WorkbookEditor::openMemory(std::string bytes) {
    std::unique_ptr<WorkbookEditor> b(new WorkbookEditor);
    // The check has to come before the move below, which hands the bytes over to the package.
    expectZipArchive(bytes.data(), bytes.size(), Expected::Workbook);
    b->pkg_ = opc::Package::openMemory(std::move(bytes));
    b->init();
    return b;
}

void WorkbookEditor::init() {
    auto& root = pkg_->rels("");
    // The usual relationship type is tried first. The fallback compares only the end of the type,
    // which also takes in workbooks that use another namespace for it, such as the strict variant
    // of the format.
    const opc::Relationship* doc = root.firstOfType(opc::reltype::kOfficeDocument);
    if (!doc) {
        for (auto& r : root.items())
            if (r.type.ends_with("/officeDocument")) doc = &r;
    }
    if (!doc) throw FormatError("不是Excel工作簿：缺少工作簿部件");
    wbPart_ = pkg_->canonicalName(opc::resolve("", doc->target));
    if (wbPart_.empty()) throw FormatError("不是Excel工作簿：缺少工作簿部件");
    // A Word document is the same kind of package, so it gets a message of its own. The "ms-excel"
    // test lets in macro-enabled workbooks, whose content type does not contain "spreadsheetml".
    std::string ct = pkg_->contentType(wbPart_);
    if (ct.find("wordprocessingml") != std::string::npos)
        throw FormatError(std::string("这是Word文档，") + kNotWorkbook);
    if (ct.find("spreadsheetml") == std::string::npos && ct.find("ms-excel") == std::string::npos)
        throw FormatError("不是Excel工作簿（.xlsx）");
    opc::parseXml(wbDoc_, pkg_->read(wbPart_), wbPart_);
    auto wb = wbDoc_.document_element();
    std::string rn = wb.name();
    // The prefix is kept with its colon, so a root named x:workbook gives "x:" and an unprefixed
    // root gives "". Elements added to the workbook XML later put it before their names and so
    // land in the same namespace.
    auto colon = rn.find(':');
    wbPrefix_ = colon == std::string::npos ? "" : rn.substr(0, colon + 1);
    if (auto pr = childOf(wb, "workbookPr")) {
        std::string d = pr.attribute("date1904").value();
        date1904_ = d == "1" || d == "true";
    }
    auto& rels = pkg_->rels(wbPart_);
    // An external relationship points outside the package, so it cannot name a part to read. The
    // two part names stay empty when there is no such relationship, and the code that loads styles
    // and shared texts takes an empty name as "no part".
    for (auto& r : rels.items()) {
        if (r.external) continue;
        if (r.type.ends_with("/styles")) stylesPart_ = pkg_->canonicalName(opc::resolve(wbPart_, r.target));
        if (r.type.ends_with("/sharedStrings"))
            sstPart_ = pkg_->canonicalName(opc::resolve(wbPart_, r.target));
    }
    auto sheets = sheetsNode();
    if (!sheets) throw FormatError("工作簿中没有工作表列表");
    // Entries that are not worksheets are skipped, so an index into sheets_ can be smaller than
    // the entry's position in the XML. With entries Data, Chart1, Sum, where Chart1 is a chart
    // sheet, Sum is sheets_[1] but entry 2. activeTab and localSheetId count entries.
    for (auto s : sheets.children()) {
        if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
        auto rid = relIdAttr(s);
        const opc::Relationship* rel = rid ? rels.byId(rid.value()) : nullptr;
        if (!rel || !rel->type.ends_with("/worksheet")) continue;  // chart and dialog sheets
        std::string part = pkg_->canonicalName(opc::resolve(wbPart_, rel->target));
        if (part.empty()) throw FormatError(std::string("缺少工作表部件：") + s.attribute("name").value());
        sheets_.push_back(std::make_unique<Worksheet>(*this, s.attribute("name").value(), part));
    }
}

pugi::xml_node WorkbookEditor::sheetsNode() { return childOf(wbDoc_.document_element(), "sheets"); }

Styles& WorkbookEditor::styles() {
    // Loaded on the first call and kept from then on, so every caller edits the same object.
    if (!styles_) {
        styles_ = std::make_unique<Styles>();
        styles_->load(stylesPart_.empty() ? std::string() : pkg_->read(stylesPart_));
        if (stylesPart_.empty()) {
            // A workbook without styles gets the part's name, relationship and content type here.
            // The content is written in prepareSave, when the styles report a change.
            stylesPart_ = opc::resolve(wbPart_, "styles.xml");
            pkg_->rels(wbPart_).add(opc::reltype::kStyles, "styles.xml");
            pkg_->setOverride(stylesPart_,
                              "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
        }
    }
    return *styles_;
}

const std::string& WorkbookEditor::sharedString(uint64_t index) {
    // The whole part is read on the first call, and each si element becomes one entry at the
    // position the cells refer to. Other methods call this with index 0 just to force the loading.
    if (!sstLoaded_) {
        sstLoaded_ = true;
        if (!sstPart_.empty()) {
            std::string xml = pkg_->read(sstPart_);
            XmlScanner sc(xml);
            int depth = 0, siDepth = -1;
            bool inT = false, inRph = false;
            std::string cur;
            for (;;) {
                auto ev = sc.next();
                if (ev == XmlScanner::Event::Eof) break;
                if (ev == XmlScanner::Event::Start) {
                    ++depth;
                    if (sc.name() == "si") {
                        // The depth of the opening si is remembered so that its own end tag closes
                        // the entry. Until then each t inside adds to the same text, so an entry
                        // with the runs "ab" and "c" becomes "abc".
                        siDepth = depth;
                        cur.clear();
                    } else if (sc.name() == "t") {
                        inT = true;
                    } else if (sc.name() == "rPh") {
                        inRph = true;
                    }
                } else if (ev == XmlScanner::Event::End) {
                    if (sc.name() == "si" && depth == siDepth) {
                        unescapeOoxml(cur);
                        sst_.push_back(std::move(cur));
                        cur.clear();
                        siDepth = -1;
                    } else if (sc.name() == "t") {
                        inT = false;
                    } else if (sc.name() == "rPh") {
                        inRph = false;
                    }
                    --depth;
                } else if (ev == XmlScanner::Event::Text && inT && !inRph && siDepth >= 0) {
                    // Text inside rPh is a phonetic reading of the entry and not part of what the
                    // cell shows, so it is left out.
                    sc.appendText(cur);
                }
            }
        }
        // Entries below this count come from the part; those from it on were added since and are
        // what writeSharedStrings appends.
        sstInPart_ = sst_.size();
    }
    // An index past the end gives an empty text rather than an error.
    static const std::string empty;
    return index < sst_.size() ? sst_[index] : empty;
}

std::optional<uint64_t> WorkbookEditor::sharedStringFor(std::string_view text, size_t most) {
    // The entries the workbook holds keep their places, before the added ones.
    if (!sstLoaded_) sharedString(0);
    // Added texts are found through a hash table with open addressing. Its size is a power of two,
    // so the mask picks the slot, and a slot whose index is UINT64_MAX is free. Only texts added
    // here are in it: a text equal to an entry read from the part gets a new entry the first time
    // it is asked for.
    const size_t hash = std::hash<std::string_view>{}(text);
    if (!sstAdded_.empty()) {
        const size_t mask = sstAdded_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const AddedText& slot = sstAdded_[i];
            if (slot.index == UINT64_MAX) break;
            if (slot.hash == hash && slot.text == text) return slot.index;
        }
    }
    // The limit counts added texts only and is tested after the search, so a text added earlier is
    // still found once the limit is reached. An empty result means that nothing was added.
    if (sstAddedCount_ >= most) return std::nullopt;
    // Into the first free slot from the one its hash names.
    auto place = [](std::vector<AddedText>& slots, const AddedText& added) {
        const size_t mask = slots.size() - 1;
        size_t i = added.hash & mask;
        while (slots[i].index != UINT64_MAX) i = (i + 1) & mask;
        slots[i] = added;
    };
    // The table is kept at most half full, so a free slot exists and each search ends. It starts
    // with 1024 slots, and the 513th text doubles it, since 2 * 513 is more than 1024. All entries
    // are placed anew because the mask changes with the size.
    if (2 * (sstAddedCount_ + 1) > sstAdded_.size()) {
        std::vector<AddedText> grown(std::max<size_t>(1024, 2 * sstAdded_.size()));
        for (const AddedText& slot : sstAdded_)
            if (slot.index != UINT64_MAX) place(grown, slot);
        sstAdded_ = std::move(grown);
    }
    sst_.emplace_back(text);
    const uint64_t index = sst_.size() - 1;
    place(sstAdded_, {hash, sst_.back(), index});
    ++sstAddedCount_;
    return index;
}

// ---------------------------------------------------------------- sheets

Worksheet& WorkbookEditor::sheet(size_t index) {
    if (index >= sheets_.size()) throw std::out_of_range("工作表序号超出范围");
    return *sheets_[index];
}

Worksheet& WorkbookEditor::sheet(const std::string& title) {
    // The title must match exactly here, whereas titleUsed ignores case.
    for (auto& s : sheets_)
        if (s->title() == title) return *s;
    throw std::out_of_range("找不到工作表：" + title);
}

std::vector<std::string> WorkbookEditor::sheetNames() const {
    std::vector<std::string> out;
    for (auto& s : sheets_) out.push_back(s->title());
    return out;
}

size_t WorkbookEditor::indexOf(const Worksheet& ws) const {
    // Sheets are compared by address, so a sheet already removed, or one of another workbook, ends
    // in the exception.
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].get() == &ws) return i;
    throw std::out_of_range("工作表不属于此工作簿");
}

int WorkbookEditor::entryIndex(const Worksheet& ws) const {
    // The sheet is looked up by title, which works as long as the Worksheet and its XML entry
    // carry the same name. Entries of other sheet kinds are counted too, and -1 means that there
    // is no entry of that title.
    auto sheets = const_cast<WorkbookEditor*>(this)->sheetsNode();
    int i = 0;
    for (auto s : sheets.children()) {
        if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
        if (ws.title() == s.attribute("name").value()) return i;
        ++i;
    }
    return -1;
}

// Throws SheetNameError when Excel would not accept the title. The sheet being renamed is passed
// as self so that its present name does not count as taken: "data" can become "Data". Pass null
// for a new sheet.
void WorkbookEditor::checkTitle(const std::string& title, const Worksheet* self) const {
    auto cps = codePoints(title);
    if (cps.empty()) throw SheetNameError("工作表名称不能为空");
    if (cps.size() > 31) throw SheetNameError("工作表名称不能超过31个字符：" + title);
    for (char32_t c : cps)
        if (c == '\\' || c == '/' || c == '?' || c == '*' || c == ':' || c == '[' || c == ']')
            throw SheetNameError("工作表名称不能包含字符 \\ / ? * : [ ]：" + title);
    if (cps.front() == '\'' || cps.back() == '\'')
        throw SheetNameError("工作表名称不能以单引号开头或结尾：" + title);
    if (folded(title) == folded("History")) throw SheetNameError("“History”是Excel保留的名称");
    if (titleUsed(title, self)) throw SheetNameError("工作表名称已被使用：" + title);
}

bool WorkbookEditor::titleUsed(const std::string& title, const Worksheet* self) const {
    const auto f = folded(title);
    // The XML entries are searched rather than sheets_, because the names of chart and dialog
    // sheets are taken as well.
    auto sheets = const_cast<WorkbookEditor*>(this)->sheetsNode();
    for (auto s : sheets.children()) {
        if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
        std::string other = s.attribute("name").value();
        if (self && other == self->title()) continue;
        if (folded(other) == f) return true;
    }
    return false;
}

std::string WorkbookEditor::uniqueTitle(const std::string& base) const {
    for (int n = 0;; ++n) {
        std::string suffix = n == 0 ? " Copy" : " Copy" + std::to_string(n);
        // The base is shortened so that the result fits in 31 characters. A base of 31 characters
        // keeps 26 before " Copy" and 25 before " Copy1".
        std::string t = utf8Prefix(base, 31 - codePoints(suffix).size()) + suffix;
        if (!titleUsed(t, nullptr)) return t;
    }
}

std::string WorkbookEditor::numberedTitle(const std::string& wanted, const Worksheet* self) const {
    // A free title comes back unchanged. Otherwise numbers are tried from 1, so a taken "Data"
    // becomes "Data1" or, if that is taken too, "Data2"; a title of 31 characters gives up its
    // last one for the digit.
    if (!titleUsed(wanted, self)) return wanted;
    for (int n = 1;; ++n) {
        std::string suffix = std::to_string(n);
        std::string t = utf8Prefix(wanted, 31 - suffix.size()) + suffix;
        if (!titleUsed(t, self)) return t;
    }
}

Worksheet& WorkbookEditor::activeSheet() {
    auto views = childOf(wbDoc_.document_element(), "bookViews");
    // A missing view or attribute means tab 0. When the active tab is a chart or dialog sheet, no
    // Worksheet has that position and the first worksheet is returned.
    int tab = views ? childOf(views, "workbookView").attribute("activeTab").as_int() : 0;
    for (auto& s : sheets_)
        if (entryIndex(*s) == tab) return *s;
    if (sheets_.empty()) throw std::out_of_range("工作簿中没有工作表");
    return *sheets_.front();
}

void WorkbookEditor::setActiveSheet(Worksheet& ws) {
    auto wb = wbDoc_.document_element();
    auto views = childOf(wb, "bookViews");
    if (!views) {
        // The file format wants bookViews ahead of sheets, so a new one is inserted there and not
        // at the end.
        auto sheets = sheetsNode();
        views = wb.insert_child_before((wbPrefix_ + "bookViews").c_str(), sheets);
    }
    auto view = childOf(views, "workbookView");
    if (!view) view = views.append_child((wbPrefix_ + "workbookView").c_str());
    int idx = entryIndex(ws);
    if (auto a = view.attribute("activeTab"))
        a.set_value(idx);
    else
        view.append_attribute("activeTab") = idx;
    // The first visible tab must not lie after the active one.
    if (auto fs = view.attribute("firstSheet"); fs && fs.as_int() > idx) fs.set_value(idx);
    for (auto s : sheetsNode().children())
        if (ws.title() == s.attribute("name").value()) {
            // The state attribute marks a hidden sheet; without it the sheet is visible, as the
            // active one has to be.
            if (auto st = s.attribute("state")) s.remove_attribute(st);
        }
    wbChanged_ = true;
}

pugi::xml_node WorkbookEditor::definedName(const std::string& name, int localSheetId) {
    auto dn = childOf(wbDoc_.document_element(), "definedNames");
    if (!dn) return {};
    for (auto n : dn.children()) {
        if (localName(n.name()) != "definedName") continue;
        if (name != n.attribute("name").value()) continue;
        auto ls = n.attribute("localSheetId");
        // A name can exist once for the workbook and once for each sheet, so name and scope must
        // both match. A localSheetId of -1 stands for the workbook-wide name, which has no such
        // attribute in the XML.
        if ((ls ? ls.as_int() : -1) == localSheetId) return n;
    }
    return {};
}

pugi::xml_node WorkbookEditor::setDefinedName(const std::string& name, int localSheetId,
                                              const std::string& text) {
    auto n = definedName(name, localSheetId);
    // An existing name of the same scope only gets the new text, so its other attributes survive.
    // localSheetId is an entry position as entryIndex gives it, and a negative one makes the name
    // workbook-wide.
    if (!n) {
        auto wb = wbDoc_.document_element();
        auto dn = childOf(wb, "definedNames");
        if (!dn) {
            auto sheets = sheetsNode();
            // definedNames follows sheets, functionGroups and externalReferences.
            pugi::xml_node after = sheets;
            for (auto c : wb.children()) {
                std::string ln(localName(c.name()));
                if (ln == "functionGroups" || ln == "externalReferences") after = c;
            }
            dn = wb.insert_child_after((wbPrefix_ + "definedNames").c_str(), after);
        }
        n = dn.append_child((wbPrefix_ + "definedName").c_str());
        n.append_attribute("name") = name.c_str();
        if (localSheetId >= 0) n.append_attribute("localSheetId") = localSheetId;
    }
    n.text().set(text.c_str());
    wbChanged_ = true;
    return n;
}

pugi::xml_node WorkbookEditor::definedNames() { return childOf(wbDoc_.document_element(), "definedNames"); }

void WorkbookEditor::setDefinedNames(pugi::xml_node kept) {
    auto wb = wbDoc_.document_element();
    auto now = childOf(wb, "definedNames");
    // The copy is inserted before the old list is removed, so it takes the same place and kept may
    // even be the current list itself. A null kept just removes the list.
    if (kept)
        now ? wb.insert_copy_after(kept, now) : wb.insert_copy_after(kept, sheetsNode());
    if (now) wb.remove_child(now);
    wbChanged_ = true;
}

void WorkbookEditor::renameInDefinedNames(const std::string& oldTitle, const std::string& newTitle) {
    auto dn = childOf(wbDoc_.document_element(), "definedNames");
    if (!dn) return;
    // Both spellings are searched, since a plain title may also have been written in quotes.
    // Renaming Data to My Data turns Data!$A$1 and 'Data'!$A$1 into 'My Data'!$A$1, while
    // OldData!$A$1 stays because the match does not start a reference.
    std::string from1 = quotedSheet(oldTitle) + "!", to = quotedSheet(newTitle) + "!";
    std::string from2 = "'" + oldTitle + "'!";
    for (auto n : dn.children()) {
        std::string t = n.text().get();
        bool changed = false;
        for (const std::string& from : {from1, from2}) {
            size_t pos = 0;
            while ((pos = t.find(from, pos)) != std::string::npos) {
                // Only where a reference starts (not the tail of another name).
                bool start = pos == 0 || std::strchr(",(=+-*/&^<> ", t[pos - 1]) != nullptr;
                if (start && !(from == from1 && from1.front() != '\'' && pos > 0 && t[pos - 1] == '\'')) {
                    t.replace(pos, from.size(), to);
                    // The search goes on after the inserted title, so a new title that contains
                    // the old one is not replaced again in this pass.
                    pos += to.size();
                    changed = true;
                } else {
                    pos += from.size();
                }
            }
        }
        if (changed) {
            n.text().set(t.c_str());
            wbChanged_ = true;
        }
    }
}

// ---------------------------------------------------------------- copy / create / remove

std::string WorkbookEditor::cloneOwnedPart(const std::string& part,
                                           std::map<std::string, std::string>& done) {
    // A part reached over two relationships is cloned once, and both then point at the same clone.
    if (auto it = done.find(part); it != done.end()) return it->second;
    std::string dir = part.substr(0, part.rfind('/') + 1);
    std::string file = part.substr(part.rfind('/') + 1);
    // The name is split so that a free number can be chosen: xl/charts/chart12.xml gives the
    // folder xl/charts/, the stem chart and the extension .xml.
    std::string ext = file.find('.') != std::string::npos ? file.substr(file.rfind('.')) : "";
    std::string stem = file.substr(0, file.size() - ext.size());
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
    std::string fresh = pkg_->freeName(dir, stem, ext);
    // Recorded before the relationships are followed, so parts that refer to each other in a
    // circle do not recurse without end.
    done[part] = fresh;
    pkg_->write(fresh, pkg_->read(part));
    std::string ct = pkg_->contentType(part);
    // An override is needed only when the type the package already gives the new name differs from
    // the original's.
    if (!ct.empty() && ct != pkg_->contentType(fresh)) pkg_->setOverride(fresh, ct);
    // Its own relationships: owned parts are cloned, shared ones (images,
    // workbook-level parts) are pointed at again.
    auto rels = pkg_->rels(part);  // a copy
    if (!rels.items().empty()) {
        opc::Relationships out;
        for (auto r : rels.items()) {
            if (!r.external) {
                std::string target = pkg_->canonicalName(opc::resolve(part, r.target));
                bool owned = r.type.ends_with("/chart") || r.type.ends_with("/drawing") ||
                             r.type.ends_with("/chartUserShapes") || r.type.ends_with("/themeOverride") ||
                             r.type.find("chartStyle") != std::string::npos ||
                             r.type.find("chartColorStyle") != std::string::npos ||
                             r.type.ends_with("/ctrlProp");
                // A target that is not in the package leaves the relationship as it was written.
                if (!target.empty()) {
                    std::string nt = owned ? cloneOwnedPart(target, done) : target;
                    r.target = opc::relativeTarget(fresh, nt);
                }
            }
            // The relationship keeps its id, because the cloned XML refers to its targets by those
            // ids.
            out.items().push_back(r);
        }
        pkg_->rels(fresh) = std::move(out);
    }
    return fresh;
}

Worksheet& WorkbookEditor::copySheet(Worksheet& source) { return copySheetOf(source, nullptr); }

Worksheet& WorkbookEditor::copySheetWithoutRows(Worksheet& source, std::vector<RowRun> runs) {
    // The joined runs are used twice: to leave the rows out while cloning, and afterwards to
    // adjust what refers to row positions.
    const std::vector<RowRun> joined = joinedRuns(std::move(runs));
    return copySheetOf(source, &joined);
}

Worksheet& WorkbookEditor::copySheetOf(Worksheet& source, const std::vector<RowRun>* without) {
    std::string title = uniqueTitle(source.title());
    std::string part = pkg_->freeName("xl/worksheets/", "sheet", ".xml");
    pkg_->write(part, std::string());  // reserves the name; written when saved
    auto ws = std::make_unique<Worksheet>(*this, title, part);
    size_t srcIndex = indexOf(source);
    // This is the position that localSheetId counts, needed below to find the names that belong to
    // the source.
    int srcEntry = entryIndex(source);
    // A loaded source may hold edits that its part does not have, so it is cloned from memory. A
    // source not loaded is read from its part.
    if (without)
        ws->cloneFromWithout(source, *without);
    else if (source.loaded())
        ws->cloneFrom(source);
    else  // rows that stay as they are go over as written
        ws->loadKeepingRows(pkg_->read(source.partName()));
    // Relationships of the copy: the same ids, owned parts cloned.
    auto srcRels = pkg_->rels(source.partName());
    // Ids stay the same, since the copied sheet XML uses them. Images are shared between both
    // sheets, while other internal targets that are kept get a clone, so an edit to one sheet's
    // drawing or comments does not show up in the other.
    opc::Relationships out;
    std::map<std::string, std::string> done;
    std::vector<std::string> dropIds;
    for (auto r : srcRels.items()) {
        if (!r.external) {
            std::string target = pkg_->canonicalName(opc::resolve(source.partName(), r.target));
            if (r.type.ends_with("/table") || r.type.ends_with("/pivotTable") ||
                r.type.ends_with("/slicer") || r.type.ends_with("/timeline") ||
                r.type.ends_with("/queryTable")) {
                // Tables and pivot tables have workbook-wide names; the copy
                // goes without them.
                dropIds.push_back(r.id);
                continue;
            }
            // When the source's comments were edited, their parts are out of date. The copy does
            // without them and takes the comments from memory further down.
            if (r.type.ends_with("/comments") && source.commentsChanged_) continue;
            if (r.type.ends_with("/vmlDrawing") && source.commentsChanged_ && target == source.vmlPart_)
                continue;
            if (!target.empty() && !r.type.ends_with("/image")) {
                std::string nt = cloneOwnedPart(target, done);
                r.target = opc::relativeTarget(part, nt);
            } else if (!target.empty()) {
                r.target = opc::relativeTarget(part, target);
            }
        }
        out.items().push_back(r);
    }
    pkg_->rels(part) = std::move(out);
    ws->ensureMarkup();
    if (!source.commentsChanged_) {
        // The copy's comments are those of its own comments part, cloned just
        // now: what was read before its relationships existed found none.
        ws->comments_.clear();
        ws->commentsLoaded_ = false;
        ws->loadComments();
    }
    if (!dropIds.empty()) {
        // The relationships of the tables were dropped above, so a tableParts element left in
        // place would name ids that no longer exist.
        auto root = ws->root();
        for (auto c : root.children())
            if (localName(c.name()) == "tableParts") {
                root.remove_child(c);
                break;
            }
    }
    if (source.commentsChanged_ || (source.commentsLoaded_ && !source.comments_.empty() && source.commentsChanged_)) {
        // These comments are in no part of the copy yet, which is why they are marked as changed.
        ws->comments_ = source.comments_;
        ws->commentsLoaded_ = true;
        ws->commentsChanged_ = true;
    }
    // The part names must be those of the copy's own clones, so they are read again from its new
    // relationships and stay empty where there are none.
    ws->commentsPart_.clear();
    ws->vmlPart_.clear();
    for (auto& r : pkg_->rels(part).items()) {
        if (r.external) continue;
        if (r.type.ends_with("/comments")) ws->commentsPart_ = opc::resolve(part, r.target);
        if (r.type.ends_with("/vmlDrawing")) ws->vmlPart_ = opc::resolve(part, r.target);
    }
    // Register the sheet.
    std::string rid = pkg_->rels(wbPart_).add(opc::reltype::kWorksheet,
                                              opc::relativeTarget(wbPart_, part));
    pkg_->setOverride(part, kWorksheetType);
    auto sheets = sheetsNode();
    // sheetId is an identifier and not a position, so a new one is taken above the highest in use:
    // ids 1, 2 and 5 give 6.
    uint32_t maxId = 0;
    pugi::xml_node last;
    for (auto s : sheets.children())
        if (localName(s.name()) == "sheet") {
            maxId = std::max(maxId, s.attribute("sheetId").as_uint());
            last = s;
        }
    auto node = sheets.append_child((wbPrefix_ + "sheet").c_str());
    node.append_attribute("name") = title.c_str();
    node.append_attribute("sheetId") = maxId + 1;
    // The new entry uses the same attribute name as the last one, whatever its prefix. If that is
    // r:id and the root does not declare r, the declaration is added, as the XML would otherwise
    // be invalid.
    std::string ridName = "r:id";
    for (auto a : last.attributes())
        if (std::string(a.name()).ends_with(":id")) ridName = a.name();
    if (ridName == "r:id" && !wbDoc_.document_element().attribute("xmlns:r"))
        wbDoc_.document_element().append_attribute("xmlns:r") = kRelNs;
    node.append_attribute(ridName.c_str()) = rid.c_str();
    ws->setTitleUnchecked(title);
    sheets_.push_back(std::move(ws));
    Worksheet& copy = *sheets_.back();
    // Sheet-level defined names (print titles, print area, filter) go along.
    int newEntry = entryIndex(copy);
    if (auto dn = childOf(wbDoc_.document_element(), "definedNames")) {
        // The names are collected before any is copied, because the copies are appended to the
        // same list that is being walked.
        std::vector<pugi::xml_node> local;
        for (auto n : dn.children())
            if (localName(n.name()) == "definedName" && n.attribute("localSheetId") &&
                n.attribute("localSheetId").as_int() == srcEntry)
                local.push_back(n);
        for (auto n : local) {
            auto c = dn.append_copy(n);
            c.attribute("localSheetId").set_value(newEntry);
            // References to the source sheet are redirected to the copy: a print area
            // Data!$A$1:$C$9 becomes 'Data Copy'!$A$1:$C$9.
            std::string t = c.text().get();
            std::string from = quotedSheet(source.title()) + "!";
            std::string to = quotedSheet(title) + "!";
            for (size_t p = 0; (p = t.find(from, p)) != std::string::npos; p += to.size())
                t.replace(p, from.size(), to);
            c.text().set(t.c_str());
        }
    }
    (void)srcIndex;
    wbChanged_ = structureChanged_ = true;
    // Merged ranges, comments, rules and breaks follow the rows left out.
    if (without) copy.followDeletedRuns(*without);
    return copy;
}

Worksheet& WorkbookEditor::createSheet(const std::string& title) {
    // Tested before anything is changed, so a refused title leaves the workbook as it was.
    checkTitle(title, nullptr);
    std::string part = pkg_->freeName("xl/worksheets/", "sheet", ".xml");
    pkg_->write(part, std::string());  // reserves the name; written when saved
    auto ws = std::make_unique<Worksheet>(*this, title, part);
    ws->loadFromXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
        "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" "
        "footer=\"0.5\"/></worksheet>");
    std::string rid = pkg_->rels(wbPart_).add(opc::reltype::kWorksheet,
                                              opc::relativeTarget(wbPart_, part));
    pkg_->setOverride(part, kWorksheetType);
    auto sheets = sheetsNode();
    uint32_t maxId = 0;
    for (auto s : sheets.children())
        if (localName(s.name()) == "sheet") maxId = std::max(maxId, s.attribute("sheetId").as_uint());
    // The entry is added at the end, so the positions in activeTab and localSheetId still hold for
    // the existing sheets.
    auto node = sheets.append_child((wbPrefix_ + "sheet").c_str());
    node.append_attribute("name") = title.c_str();
    node.append_attribute("sheetId") = maxId + 1;
    if (!wbDoc_.document_element().attribute("xmlns:r"))
        wbDoc_.document_element().append_attribute("xmlns:r") = kRelNs;
    node.append_attribute("r:id") = rid.c_str();
    sheets_.push_back(std::move(ws));
    wbChanged_ = structureChanged_ = true;
    return *sheets_.back();
}

void WorkbookEditor::removeOwnedParts(const std::string& part) {
    // Works on a copy of the relationships. What the part owns is removed from the bottom up,
    // along with the part's own relationships, but not the part itself, which the caller removes.
    auto rels = pkg_->rels(part);
    for (auto& r : rels.items()) {
        if (r.external) continue;
        bool owned = r.type.ends_with("/comments") || r.type.ends_with("/vmlDrawing") ||
                     r.type.ends_with("/drawing") || r.type.ends_with("/chart") ||
                     r.type.ends_with("/printerSettings") || r.type.ends_with("/chartUserShapes") ||
                     r.type.find("chartStyle") != std::string::npos ||
                     r.type.find("chartColorStyle") != std::string::npos;
        if (!owned) continue;
        std::string target = pkg_->canonicalName(opc::resolve(part, r.target));
        if (target.empty()) continue;
        // Only when no other part still points at it.
        if (pkg_->isTargetOfAnotherPart(target, part)) continue;
        removeOwnedParts(target);
        pkg_->remove(target);
    }
    pkg_->dropRels(part);
}

void WorkbookEditor::removeSheet(Worksheet& ws) {
    size_t idx = indexOf(ws);
    // Taken before the entry is removed, since the defined names and the view are adjusted against
    // the old positions.
    int entry = entryIndex(ws);
    auto sheets = sheetsNode();
    // All kinds of sheets are counted, so the last worksheet can go as long as a chart sheet
    // remains.
    int count = 0;
    for (auto s : sheets.children())
        if (localName(s.name()) == "sheet") ++count;
    if (count <= 1) throw SheetNameError("工作簿至少要有一个工作表");
    pugi::xml_node node;
    for (auto s : sheets.children())
        if (localName(s.name()) == "sheet" && ws.title() == s.attribute("name").value()) node = s;
    auto rid = relIdAttr(node);
    if (rid) pkg_->rels(wbPart_).remove(rid.value());
    sheets.remove_child(node);
    removeOwnedParts(ws.partName());
    pkg_->remove(ws.partName());
    // Defined names: the sheet's own go, later ones move down.
    if (auto dn = childOf(wbDoc_.document_element(), "definedNames")) {
        for (auto n = dn.first_child(); n;) {
            // The next node is fetched first because the current one may be removed. Names of
            // later sheets move down by one to match their new positions: after entry 1 is
            // removed, localSheetId 2 becomes 1.
            auto next = n.next_sibling();
            if (auto ls = n.attribute("localSheetId")) {
                if (ls.as_int() == entry)
                    dn.remove_child(n);
                else if (ls.as_int() > entry)
                    ls.set_value(ls.as_int() - 1);
            }
            n = next;
        }
        if (!dn.first_child()) dn.parent().remove_child(dn);
    }
    if (auto views = childOf(wbDoc_.document_element(), "bookViews")) {
        for (auto v : views.children()) {
            for (const char* an : {"activeTab", "firstSheet"}) {
                auto a = v.attribute(an);
                // With three sheets and entry 1 removed, a tab of 2 becomes 1 and a tab of 1
                // stays, now meaning the sheet that moved up. If entry 2, the last, is removed, a
                // tab of 2 becomes 1. A tab of 0 stays 0.
                if (a && a.as_int() >= entry && a.as_int() > 0)
                    a.set_value(a.as_int() > entry || a.as_int() >= count - 1 ? a.as_int() - 1 : a.as_int());
            }
        }
    }
    // The object is kept and not destroyed, so a reference that a caller still holds stays valid.
    removed_.push_back(std::move(sheets_[idx]));
    sheets_.erase(sheets_.begin() + static_cast<long>(idx));
    wbChanged_ = structureChanged_ = true;
}

// ---------------------------------------------------------------- save

void WorkbookEditor::dropCalcChain() {
    auto& rels = pkg_->rels(wbPart_);
    for (auto& r : rels.items()) {
        if (r.type.ends_with("/calcChain")) {
            // Part name and id are copied out first, because r is gone once its relationship is
            // removed. The loop ends there for the same reason.
            std::string part = pkg_->canonicalName(opc::resolve(wbPart_, r.target));
            std::string id = r.id;
            rels.remove(id);
            if (!part.empty()) pkg_->remove(part);
            return;
        }
    }
}

void WorkbookEditor::putTextsInCells() {
    sharedString(0);  // read while the part is there: later saves still need its texts
    // Cells that refer to a shared text by index get the text itself, after which the part is no
    // longer needed and is removed with its relationship.
    for (auto& s : sheets_)
        s->data().inlineSharedTexts([this](uint64_t i) -> const std::string& { return sharedString(i); });
    if (sstPart_.empty()) return;
    auto& rels = pkg_->rels(wbPart_);
    for (auto& r : rels.items()) {
        if (!r.external && r.type.ends_with("/sharedStrings")) {
            std::string id = r.id;
            rels.remove(id);
            break;
        }
    }
    pkg_->remove(sstPart_);
    sstPart_.clear();
    // The texts stay in memory under their indexes, but none is in a part any more. Should
    // writeSharedStrings run later, it makes a new part with all of them from index 0, so the
    // indexes still hold.
    sstInPart_ = 0;
    wbChanged_ = true;
}

namespace {

// Where the root element's start tag of an XML text begins and ends (the
// offset of its '<' and of its '>'), past the declaration, comments and
// processing instructions; npos when there is none.
std::pair<size_t, size_t> rootStartTag(const std::string& xml) {
    constexpr size_t npos = std::string::npos;
    size_t pos = 0;
    for (;;) {
        const size_t lt = xml.find('<', pos);
        if (lt == npos || lt + 1 >= xml.size()) return {npos, npos};
        // Comments are skipped up to their own end mark, since they may contain "<" and ">". For
        // <!--a--><sst/> the result is 8 and 13.
        if (xml.compare(lt, 4, "<!--") == 0) {
            const size_t end = xml.find("-->", lt + 4);
            if (end == npos) return {npos, npos};
            pos = end + 3;
            continue;
        }
        if (xml[lt + 1] == '?' || xml[lt + 1] == '!') {
            const size_t end = xml.find('>', lt);
            if (end == npos) return {npos, npos};
            pos = end + 1;
            continue;
        }
        // A ">" inside a quoted attribute value does not end the tag, so quotes are tracked, and
        // each is closed by its own kind only.
        char quote = 0;
        for (size_t i = lt + 1; i < xml.size(); ++i) {
            const char c = xml[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return {lt, i};
            }
        }
        return {npos, npos};
    }
}

}  // namespace

// The texts added since the shared texts part was read (or written) go at
// its end, after the entries it holds, which stay as they are written (rich
// text, phonetic runs); the part is made when the workbook has none.
void WorkbookEditor::writeSharedStrings() {
    sharedString(0);
    // With no new entries, the part stays byte for byte as it is.
    if (sst_.size() == sstInPart_) return;
    std::string xml;
    if (sstPart_.empty()) {
        auto& rels = pkg_->rels(wbPart_);
        for (;;) {  // a relationship whose part is missing
            // One relationship is removed per round and the search starts over, because removing
            // changes the list being walked.
            const opc::Relationship* stale = nullptr;
            for (auto& r : rels.items())
                if (!r.external && r.type.ends_with("/sharedStrings")) stale = &r;
            if (!stale) break;
            std::string id = stale->id;
            rels.remove(id);
        }
        std::string target = "sharedStrings.xml";
        // The names tried are sharedStrings.xml, sharedStrings1.xml and so on, until one is free.
        for (int n = 1; pkg_->has(opc::resolve(wbPart_, target)); ++n)
            target = "sharedStrings" + std::to_string(n) + ".xml";
        sstPart_ = opc::resolve(wbPart_, target);
        rels.add(opc::reltype::kSharedStrings, target);
        pkg_->setOverride(
            sstPart_,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
        xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
        sstInPart_ = 0;
    } else {
        xml = pkg_->read(sstPart_);
    }
    const auto [open, close] = rootStartTag(xml);
    if (open == std::string::npos) throw FormatError("共享字符串部件不是有效的XML");
    // A root written as a single tag, like the one made above, has no closing tag to insert
    // before, so it is handled apart below.
    const bool empty = xml[close - 1] == '/';
    // The name ends at a space, a "/" or the end of the tag. For <x:sst count="3"> it is x:sst and
    // px is "x:", which the new entries need to be in the same namespace.
    size_t nameEnd = open + 1;
    while (nameEnd < close && !XmlScanner::isSpace(xml[nameEnd]) && xml[nameEnd] != '/') ++nameEnd;
    const std::string name = xml.substr(open + 1, nameEnd - open - 1);
    const size_t colon = name.find(':');
    const std::string px = colon == std::string::npos ? "" : name.substr(0, colon + 1);

    // The start tag with the new number of entries; the number of cells that
    // use them is not known here and is left out (it is optional).
    pugi::xml_document tag;
    // A closing tag is added so that the start tag alone parses as a document. The rest of the
    // part does not go through the parser and is copied as text.
    const std::string tagText =
        xml.substr(open, close + 1 - open) + (empty ? "" : "</" + name + ">");
    if (!tag.load_buffer(tagText.data(), tagText.size(), pugi::parse_default, pugi::encoding_utf8))
        throw FormatError("共享字符串部件不是有效的XML");
    pugi::xml_node root = tag.document_element();
    root.remove_attribute("count");
    pugi::xml_attribute unique = root.attribute("uniqueCount");
    if (!unique) unique = root.append_attribute("uniqueCount");
    // Covers the entries already in the part and the added ones, as both are in sst_.
    unique.set_value(std::to_string(sst_.size()).c_str());
    std::ostringstream printed;
    root.print(printed, "", pugi::format_raw | pugi::format_no_declaration);
    std::string startTag = printed.str();
    // An element without children prints as <sst .../>; it is turned back into an open tag because
    // entries follow.
    if (startTag.ends_with("/>")) startTag.replace(startTag.size() - 2, 2, ">");

    std::string added;
    for (size_t i = sstInPart_; i < sst_.size(); ++i) {
        const std::string& t = sst_[i];
        // Without xml:space="preserve", spaces at the edges of a text could be lost on reading.
        added += '<' + px + "si><" + px + (needsPreserve(t) ? "t xml:space=\"preserve\">" : "t>");
        appendEscaped(added, t);
        added += "</" + px + "t></" + px + "si>";
    }

    std::string out;
    out.reserve(xml.size() + added.size() + 64);
    out.append(xml, 0, open);
    out += startTag;
    if (empty) {
        out += added;
        out += "</" + name + ">";
        out.append(xml, close + 1);
    } else {
        // Entries go before the closing tag, or before extLst, which ends the part's content.
        const size_t end = xml.rfind("</" + name);
        if (end == std::string::npos || end < close)
            throw FormatError("共享字符串部件不是有效的XML");
        size_t at = xml.rfind("<" + px + "extLst", end);
        if (at == std::string::npos || at < close) at = end;
        out.append(xml, close + 1, at - close - 1);
        out += added;
        out.append(xml, at);
    }
    pkg_->write(sstPart_, std::move(out));
    // Everything is in the part now, so another save appends only what is added after this one.
    sstInPart_ = sst_.size();
}

void WorkbookEditor::prepareSave() {
    // Texts are settled before the sheets are written, since putTextsInCells changes the cells
    // themselves.
    if (textsInCells_)
        putTextsInCells();
    else if (sstAddedCount_ > 0)
        writeSharedStrings();
    // Loading a sheet is enough to count as a possible change, and so is adding or removing one.
    bool anyLoaded = structureChanged_;
    for (auto& s : sheets_) anyLoaded |= s->loaded();
    // The calculation chain lists formula cells by position; once cells may
    // have moved it is dropped, and Excel rebuilds it.
    if (anyLoaded) dropCalcChain();
    for (auto& s : sheets_) {
        // The part of a sheet that was not loaded stays in the package as it is.
        if (!s->loaded()) continue;
        s->writeCommentParts();
        // The functions below keep this pointer and may run after the loop. Sheets are held by
        // unique_ptr, so the address stays good when sheets_ grows, and removed sheets live on in
        // removed_.
        Worksheet* w = s.get();
        // A large sheet is deflated piece by piece while it is made.
        if (w->serializedSizeGuess() >= piecewiseFrom_)
            pkg_->writeInPieces(w->partName(), [w] { return w->serialize(); },
                                [w, piece = piece_] { return w->serializedPieces(piece); });
        else
            pkg_->writeLazy(w->partName(), [w] { return w->serialize(); });
    }
    if (styles_ && styles_->changed()) pkg_->write(stylesPart_, styles_->save());
    if (recalcOnLoad_) requestFullCalcOnLoad();
    // Must come after the steps above, as putTextsInCells, for one, sets wbChanged_.
    if (wbChanged_) pkg_->write(wbPart_, opc::saveXml(wbDoc_));
}

void WorkbookEditor::save(const std::string& path) {
    prepareSave();
    pkg_->save(path);
}

std::string WorkbookEditor::saveToMemory() {
    prepareSave();
    return pkg_->saveToMemory();
}

}  // namespace tv::formats::xlsx
