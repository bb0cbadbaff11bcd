/*
 * Keeps a package as a table of parts, where a part's current bytes come from a producer, from
 * written data or from the original archive entry, looked at in that order. Opening indexes the
 * archive and parses the content types, while relationships are parsed on first use and cached.
 * Edits change these tables in memory until a save. Saving runs the owner's hook, turns changed
 * relationships into parts, then the content types, and last streams the parts out: untouched ones
 * as raw compressed bytes, others deflated on worker threads. That order matters, because the
 * earlier steps can change what the later ones write.
 */
#include "formats/opc/package.h"

#include <algorithm>
#include <deque>
#include <future>
#include <set>
#include <cstring>

#include "formats/format_error.h"
#include "formats/zip/chunk_deflate.h"
#include "formats/zip/deflate_splice.h"
#include "formats/zip/part_check.h"

namespace tv::formats::opc {

namespace {

// How much of a part editHead decodes: the first block boundary past 96 KiB
// (64 KiB for the edit, 32 KiB that must stay as they were), at most 4 MiB.
constexpr size_t kHeadBytes = 96 * 1024, kHeadMost = size_t(4) << 20;

const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Folds ASCII letters only; bytes of UTF-8 names beyond ASCII stay as they are and must match
// exactly.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// pugixml hands over its output in chunks, which are gathered here into one string.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

// load_buffer works on its own copy of the text, so xml may be a temporary that is gone after the
// call.
void parseXml(pugi::xml_document& doc, std::string_view xml, const std::string& partName) {
    auto res = doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_auto);
    if (!res) throw FormatError("部件 " + partName + " 不是有效的XML：" + res.description());
}

std::string saveXml(const pugi::xml_document& doc) {
    StringWriter w;
    // The flag only stops pugixml from adding a declaration of its own; a declaration node in the
    // document is still written.
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(w.out);
}

// ---------------------------------------------------------------- relationships

Relationships Relationships::parse(std::string_view xml, const std::string& partName) {
    Relationships r;
    pugi::xml_document doc;
    parseXml(doc, xml, partName);
    // A missing attribute reads as an empty string, so an incomplete element is kept with empty
    // fields instead of failing.
    for (pugi::xml_node n : doc.document_element().children()) {
        if (std::strcmp(n.name(), "Relationship") != 0) continue;
        Relationship rel;
        rel.id = n.attribute("Id").value();
        rel.type = n.attribute("Type").value();
        rel.target = n.attribute("Target").value();
        rel.external = std::strcmp(n.attribute("TargetMode").value(), "External") == 0;
        r.items_.push_back(std::move(rel));
    }
    return r;
}

std::string Relationships::serialize() const {
    pugi::xml_document doc;
    // Added by hand, because saveXml does not let pugixml supply one.
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    auto root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = kRelsNs;
    for (const auto& rel : items_) {
        auto n = root.append_child("Relationship");
        n.append_attribute("Id") = rel.id.c_str();
        n.append_attribute("Type") = rel.type.c_str();
        n.append_attribute("Target") = rel.target.c_str();
        if (rel.external) n.append_attribute("TargetMode") = "External";
    }
    return saveXml(doc);
}

// The pointer leads into items_, so adding or removing a relationship may leave it dangling.
const Relationship* Relationships::byId(std::string_view id) const {
    for (const auto& r : items_)
        if (r.id == id) return &r;
    return nullptr;
}

const Relationship* Relationships::firstOfType(std::string_view type) const {
    for (const auto& r : items_)
        if (r.type == type) return &r;
    return nullptr;
}

std::string Relationships::add(std::string type, std::string target, bool external) {
    // Starts after the current count and climbs until an id is free. With rId1, rId2 and rId4
    // present the first try is rId4, which is taken, and the new id becomes rId5.
    for (size_t n = items_.size() + 1;; ++n) {
        std::string id = "rId" + std::to_string(n);
        if (!byId(id)) {
            items_.push_back({id, std::move(type), std::move(target), external});
            return id;
        }
    }
}

void Relationships::remove(std::string_view id) {
    std::erase_if(items_, [&](const Relationship& r) { return r.id == id; });
}

// ---------------------------------------------------------------- package

Package::~Package() = default;

std::unique_ptr<Package> Package::open(const std::string& path) {
    std::unique_ptr<Package> p(new Package);
    // The reader is given pointers into the mapping, so file_ must live as long as zip_. Members
    // are destroyed in reverse order of declaration, which drops the reader first.
    p->file_.emplace(path);
    p->zip_ = std::make_unique<zip::ZipReader>(p->file_->data(), p->file_->size());
    p->init();
    return p;
}

std::unique_ptr<Package> Package::openMemory(std::string bytes) {
    std::unique_ptr<Package> p(new Package);
    // The bytes must be in their final place before the reader gets their address: moving a short
    // string copies its characters into the new object.
    p->memory_ = std::move(bytes);
    p->zip_ = std::make_unique<zip::ZipReader>(p->memory_.data(), p->memory_.size());
    p->init();
    return p;
}

void Package::init() {
    for (const auto& e : zip_->entries()) {
        if (e.name.empty() || e.name.back() == '/') continue;  // folder entries
        // When the archive holds the same name twice, the first entry wins and the later one is
        // left out of a save.
        if (parts_.count(e.name)) continue;
        order_.push_back(e.name);
        // The entry pointer is kept for the life of the package, and closures made later copy it,
        // so zip_ must not be replaced after this.
        parts_[e.name].entry = &e;
    }
    loadContentTypes();
}

void Package::loadContentTypes() {
    std::string name = canonicalName("[Content_Types].xml");
    if (name.empty()) throw FormatError("不是Office Open XML文件：缺少 [Content_Types].xml");
    parseXml(types_, read(name), name);
}

// Tries the exact name first and scans all parts without regard to case only when that fails. The
// empty result can stand for absence because init() admits no part with an empty name.
std::string Package::canonicalName(std::string_view name) const {
    if (auto it = parts_.find(name); it != parts_.end()) return it->first;
    std::string want = lower(name);
    for (const auto& [n, st] : parts_)
        if (lower(n) == want) return n;
    return {};
}

bool Package::has(std::string_view name) const { return !canonicalName(name).empty(); }

std::string Package::read(std::string_view name) {
    std::string canon = canonicalName(name);
    if (canon.empty()) throw FormatError("缺少部件 " + std::string(name));
    PartState& st = parts_[canon];
    // A producer comes before the archive entry because editHead leaves the old entry in place
    // under the new content. It runs anew on each read, so a costly one is paid for each time.
    if (st.producer) return st.producer();
    if (st.data) return *st.data;
    return zip_->read(*st.entry);
}

void Package::write(const std::string& name, std::string data) {
    std::string canon = canonicalName(name);
    if (canon.empty()) {
        canon = name;
        order_.push_back(name);
    }
    // The other sources are cleared because a producer left behind would win over the new data,
    // both in read() and when saving. The old archive entry may stay, since data is looked at
    // before it.
    parts_[canon].data = std::move(data);
    parts_[canon].producer = nullptr;
    parts_[canon].packer = nullptr;
    parts_[canon].pieces = nullptr;
}

void Package::writeLazy(const std::string& name, std::function<std::string()> producer) {
    std::string canon = canonicalName(name);
    if (canon.empty()) {
        canon = name;
        order_.push_back(name);
    }
    // Data is dropped so that the replaced content is not held in memory until the save.
    parts_[canon].data.reset();
    parts_[canon].producer = std::move(producer);
    parts_[canon].packer = nullptr;
    parts_[canon].pieces = nullptr;
}

void Package::writeInPieces(const std::string& name, std::function<std::string()> producer,
                            PieceMaker pieces) {
    // Has to come first, since writeLazy clears pieces. The producer remains as the way to get the
    // whole part, for read() and for the check after deflating.
    writeLazy(name, std::move(producer));
    parts_[canonicalName(name)].pieces = std::move(pieces);
}

std::function<std::string()> Package::contentAsItIs(std::string_view name) {
    std::string canon = canonicalName(name);
    if (canon.empty()) throw FormatError("缺少部件 " + std::string(name));
    const PartState& st = parts_[canon];
    if (st.producer) return st.producer;
    // The text is copied into the closure, so a later write() cannot change what it returns.
    if (st.data) return [data = *st.data] { return data; };
    zip::ZipReader* zip = zip_.get();
    const zip::Entry* entry = st.entry;
    // The closure holds plain pointers into this package and must not be called after the package
    // is gone.
    return [zip, entry] { return zip->read(*entry); };
}

Package::HeadEdit Package::editHead(std::string_view name,
                                   const std::function<HeadEdit(std::string&)>& edit) {
    std::string canon = canonicalName(name);
    if (canon.empty()) throw FormatError("缺少部件 " + std::string(name));
    PartState& st = parts_[canon];
    // The head can be spliced only onto untouched deflate data, which is method 8 in a zip entry.
    // A successful edit sets a producer, so a second editHead on the same part returns NeedWhole.
    if (st.producer || st.data || !st.entry || st.entry->method != 8) return HeadEdit::NeedWhole;
    const zip::Entry* entry = st.entry;
    const std::string_view raw = zip_->rawData(*entry);
    auto head = zip::decodeHead(raw, kHeadBytes, kHeadMost);
    if (!head || head->text.size() > entry->uncompressedSize) return HeadEdit::NeedWhole;
    // The edit works on a copy, because the length of the original head is needed afterwards to
    // know how many bytes to replace.
    std::string text = head->text;
    const HeadEdit done = edit(text);
    // Nothing has been stored yet, so Unchanged and NeedWhole leave the part as it was.
    if (done != HeadEdit::Changed) return done;
    if (!zip::canSpliceHead(*head, text)) return HeadEdit::NeedWhole;
    // Shared, because the producer and the packer both need the old head and the new text, and a
    // std::function must be copyable.
    auto shared = std::make_shared<std::pair<zip::DeflateHead, std::string>>(std::move(*head),
                                                                              std::move(text));
    zip::ZipReader* zip = zip_.get();
    // Gives the edited part in full: if a head of 100000 bytes became 100020, the first 100000
    // bytes are replaced and the part grows by 20.
    st.producer = [zip, entry, shared] {
        std::string whole = zip->read(*entry);
        whole.replace(0, shared->first.text.size(), shared->second);
        return whole;
    };
    // Gives the same content in compressed form for the save, built from the raw archive bytes and
    // the new head.
    st.packer = [raw, entry, shared] {
        auto packed = zip::spliceHead(raw, entry->uncompressedSize, entry->crc32, shared->first,
                                      shared->second);
        if (!packed) throw FormatError("无法写入部件 " + entry->name);
        return std::move(*packed);
    };
    return HeadEdit::Changed;
}

// Relationships of the part are not touched here; dropRels takes those away. Removing an absent
// part does nothing.
void Package::remove(std::string_view name) {
    std::string canon = canonicalName(name);
    if (canon.empty()) return;
    parts_.erase(canon);
    std::erase(order_, canon);
    removeOverride(canon);
}

std::vector<std::string> Package::partNames() const { return order_; }

// A part without relationships gets an empty cached set that can be added to. The reference stays
// good while others are loaded, since map nodes do not move, but dropRels ends it.
Relationships& Package::rels(const std::string& part) {
    std::string relsName = relsPartOf(part);
    if (auto it = rels_.find(relsName); it != rels_.end()) return it->second;
    Relationships r;
    std::string canon = canonicalName(relsName);
    if (!canon.empty()) r = Relationships::parse(read(canon), canon);
    return rels_[relsName] = std::move(r);
}

namespace {

// The part whose relationships a .rels part holds: "" for the package's own.
std::string sourceOfRels(std::string_view relsName) {
    // For "xl/_rels/workbook.xml.rels" the folder is found at 3 and the 12 characters from 9 on
    // are "workbook.xml", giving "xl/workbook.xml". For "_rels/.rels" both pieces are empty.
    size_t at = relsName.rfind("_rels/");
    if (at == std::string_view::npos || !relsName.ends_with(".rels")) return {};
    std::string file(relsName.substr(at + 6, relsName.size() - at - 6 - 5));
    return std::string(relsName.substr(0, at)) + file;
}

}  // namespace

bool Package::isTargetOfAnotherPart(const std::string& target, const std::string& except) {
    // Names are gathered from the stored parts and from the cache, since a set created in memory
    // has no part until the save. They are collected beforehand because rels() below adds to the
    // cache.
    std::set<std::string> relsNames;
    for (const auto& n : order_)
        if (n.ends_with(".rels")) relsNames.insert(n);
    for (const auto& entry : rels_) relsNames.insert(entry.first);
    const std::string exceptRels = relsPartOf(except);
    for (const auto& n : relsNames) {
        if (n == exceptRels) continue;
        const std::string source = sourceOfRels(n);
        // An empty source means either the package itself or a name that is no relationships part;
        // only the first is looked into.
        if (source.empty() && n != "_rels/.rels") continue;
        for (const auto& r : rels(source).items())
            if (!r.external && canonicalName(resolve(source, r.target)) == target) return true;
    }
    return false;
}

void Package::dropRels(const std::string& part) {
    std::string relsName = relsPartOf(part);
    // The cached set has to go as well, or the next save would write the part again from it.
    rels_.erase(relsName);
    remove(relsName);
}

// An Override for the part itself wins over the Default for its extension. Part names in the
// content types begin with a slash, which the names used here lack, so one is put in front before
// comparing.
std::string Package::contentType(std::string_view part) {
    auto root = types_.document_element();
    std::string want = "/" + lower(part);
    for (auto n : root.children("Override"))
        if (lower(n.attribute("PartName").value()) == want) return n.attribute("ContentType").value();
    auto dot = part.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : lower(part.substr(dot + 1));
    for (auto n : root.children("Default"))
        if (lower(n.attribute("Extension").value()) == ext) return n.attribute("ContentType").value();
    return {};
}

void Package::setOverride(const std::string& part, const std::string& type) {
    auto root = types_.document_element();
    std::string want = "/" + lower(part);
    for (auto n : root.children("Override")) {
        if (lower(n.attribute("PartName").value()) == want) {
            n.attribute("ContentType").set_value(type.c_str());
            // Without this flag the save keeps the old content types part and the change is lost.
            typesChanged_ = true;
            return;
        }
    }
    auto n = root.append_child("Override");
    n.append_attribute("PartName") = ("/" + part).c_str();
    n.append_attribute("ContentType") = type.c_str();
    typesChanged_ = true;
}

void Package::removeOverride(std::string_view part) {
    auto root = types_.document_element();
    std::string want = "/" + lower(part);
    for (auto n = root.child("Override"); n;) {
        // Fetched before the removal, after which n no longer leads to its siblings. The loop goes
        // on after a match, so duplicate overrides are removed too.
        auto next = n.next_sibling("Override");
        if (lower(n.attribute("PartName").value()) == want) {
            root.remove_child(n);
            typesChanged_ = true;
        }
        n = next;
    }
}

// An extension that is already listed keeps its type, even when it differs from the one asked for.
void Package::ensureDefault(const std::string& extension, const std::string& type) {
    auto root = types_.document_element();
    std::string ext = lower(extension);
    for (auto n : root.children("Default"))
        if (lower(n.attribute("Extension").value()) == ext) return;
    // Defaults come before overrides.
    auto n = root.prepend_child("Default");
    n.append_attribute("Extension") = ext.c_str();
    n.append_attribute("ContentType") = type.c_str();
    typesChanged_ = true;
}

std::string Package::freeName(std::string_view dir, std::string_view stem,
                              std::string_view ext) const {
    // The test ignores case, so an existing "Sheet1.xml" also blocks "sheet1.xml". Nothing is
    // reserved: until the part is written, the next call returns the same name.
    for (size_t n = 1;; ++n) {
        std::string name = std::string(dir) + std::string(stem) + std::to_string(n) + std::string(ext);
        if (!has(name)) return name;
    }
}

void Package::writeTo(zip::ByteSink& sink) {
    // Runs before anything is collected, because the hook may still write parts or change
    // relationships.
    if (beforeSave_) beforeSave_();
    for (auto& [relsName, r] : rels_) {
        if (r.items().empty()) {
            // An empty set is not written; a part it once had is removed, along with any override
            // for it.
            if (has(relsName)) remove(relsName);
            continue;
        }
        std::string text = r.serialize();
        // Relationships that were only read keep their bytes.
        std::string canon = canonicalName(relsName);
        // The stored text is parsed and serialized again before comparing, so differences in
        // spacing or attribute order do not count as changes.
        if (!canon.empty() && !parts_[canon].data && !parts_[canon].producer &&
            Relationships::parse(read(canon), canon).serialize() == text)
            continue;
        write(relsName, std::move(text));
        ensureDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
    }
    // Done after the relationships, since remove() and ensureDefault() above may have changed the
    // content types.
    std::string typesName = canonicalName("[Content_Types].xml");
    if (typesChanged_) write(typesName, saveXml(types_));
    zip::ZipWriter zw(sink);
    // The content types part goes first, as Office writes it.
    std::vector<std::string> order = order_;
    // Rotating moves this one part and keeps the order of the rest: A, B, T, C becomes T, A, B, C.
    auto it = std::find(order.begin(), order.end(), typesName);
    if (it != order.end()) std::rotate(order.begin(), it, it + 1);

    // Parts are made here, one after another, and deflated on other threads
    // while the next part is made; they reach the archive in their order.
    // A few parts at most wait, so that memory holds no more than those.
    struct Pending {
        // Both pointers must hold until the part is written: names live in the local order list,
        // which is not changed any more, and states in map nodes.
        const std::string* name;
        const PartState* state;
        std::future<zip::PackedPart> packed;  // not valid for a part copied as it lies
        size_t bytes = 0;
    };
    constexpr size_t kMaxWaiting = 2, kMaxWaitingBytes = size_t(512) << 20;
    std::deque<Pending> pending;
    size_t waiting = 0, waitingBytes = 0;
    // Writes the oldest waiting part, blocking until its worker is done. An exception from the
    // worker comes out of get() here and ends the save.
    auto writeFirst = [&] {
        Pending& p = pending.front();
        if (p.packed.valid()) {
            zw.addPacked(*p.name, p.packed.get());
            --waiting;
            waitingBytes -= p.bytes;
        } else {
            zw.addRaw(*p.state->entry, zip_->rawData(*p.state->entry));
        }
        pending.pop_front();
    };
    for (const std::string& name : order) {
        const PartState& st = parts_.at(name);
        if (!st.producer && !st.data) {
            // Untouched parts also join the queue, so that they cannot overtake a part still being
            // deflated. They do not count as waiting, as they hold no new bytes.
            pending.push_back({&name, &st, {}, 0});
            continue;
        }
        // Copied parts at the front do not lower the count, so this goes on until a deflated one
        // has been written. A single part over 512 MiB is still let in once nothing else is
        // waiting.
        while (waiting >= kMaxWaiting || (waiting > 0 && waitingBytes >= kMaxWaitingBytes))
            writeFirst();
        std::future<zip::PackedPart> packed;
        size_t bytes = 0;
        if (st.packer) {
            // The size of the old compressed data stands in for the memory this part will take, as
            // its new bytes do not exist yet.
            bytes = st.entry ? size_t(st.entry->compressedSize) : 0;
            packed = std::async(std::launch::async,
                                [&st, &name] { return zip::checkedOrWhole(name, st.packer(), st.producer); });
        } else if (st.pieces) {
            // Made and deflated piece by piece on other threads, while the
            // parts before it go to the archive.
            packed = std::async(std::launch::async, [&st, &name] {
                zip::ChunkDeflater deflater;
                for (auto& make : st.pieces()) deflater.add(std::move(make));
                return zip::checkedOrWhole(name, deflater.finish(), st.producer);
            });
            // The size is not known beforehand, so such a part counts towards the number waiting
            // but not towards the bytes.
            bytes = 0;
        } else if (st.producer) {
            // Called on the saving thread; the finished text is moved into the task, so it is
            // freed with the task and not kept in the part.
            std::string made = st.producer();
            bytes = made.size();
            packed = std::async(std::launch::async,
                                [made = std::move(made)] { return zip::packPart(made); });
        } else {
            // The worker reads the stored string through a view, without a copy, so the part must
            // not be written while the save runs.
            const std::string_view data = *st.data;
            bytes = data.size();
            packed = std::async(std::launch::async, [data] { return zip::packPart(data); });
        }
        pending.push_back({&name, &st, std::move(packed), bytes});
        ++waiting;
        waitingBytes += bytes;
    }
    while (!pending.empty()) writeFirst();
    zw.finish();
}

void Package::save(const std::string& path) {
    zip::AtomicFile file(path);
    writeTo(file);
    // Reached only when the whole archive has been written; an exception in writeTo skips the
    // commit.
    file.commit();
}

std::string Package::saveToMemory() {
    zip::StringSink sink;
    writeTo(sink);
    return std::move(sink.bytes);
}

}  // namespace tv::formats::opc
