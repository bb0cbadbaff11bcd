// An Office Open XML package opened for editing (.xlsx, .docx): its parts,
// their relationships and content types. Parts that are never written are
// saved as the compressed bytes they had; written parts are deflated anew.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mapped_file.h"
#include "formats/opc/part_names.h"
#include "formats/zip/zip_reader.h"
#include "formats/zip/zip_writer.h"

namespace tv::formats::opc {

// Relationship types (transitional namespace), the ones the editors use.
namespace reltype {
inline constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kComments =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
inline constexpr const char* kVmlDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";
inline constexpr const char* kImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
inline constexpr const char* kCalcChain =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";
}  // namespace reltype

// Options every editor parses XML parts with: whitespace-only text is kept
// (it can be cell or comment content), declarations, comments and processing
// instructions are kept, and no DOCTYPE is processed.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_ws_pcdata | pugi::parse_declaration |
                                   pugi::parse_pi | pugi::parse_comments;

// Parses a part; throws FormatError naming the part when it is not XML.
void parseXml(pugi::xml_document& doc, std::string_view xml, const std::string& partName);
// Serializes without indentation; the document's own declaration is kept.
std::string saveXml(const pugi::xml_document& doc);

struct Relationship {
    std::string id, type, target;
    bool external = false;
};

class Relationships {
public:
    static Relationships parse(std::string_view xml, const std::string& partName);
    std::string serialize() const;

    std::vector<Relationship>& items() { return items_; }
    const std::vector<Relationship>& items() const { return items_; }
    const Relationship* byId(std::string_view id) const;
    const Relationship* firstOfType(std::string_view type) const;
    // Adds a relationship with a new id ("rId" + number) and returns the id.
    std::string add(std::string type, std::string target, bool external = false);
    void remove(std::string_view id);

private:
    std::vector<Relationship> items_;
};

class Package {
public:
    // Throws FormatError for anything that is not a readable package.
    static std::unique_ptr<Package> open(const std::string& path);
    static std::unique_ptr<Package> openMemory(std::string bytes);
    ~Package();

    bool has(std::string_view name) const;
    // The part's content (as written, or inflated from the archive). Throws
    // FormatError when absent or damaged.
    std::string read(std::string_view name);
    // Replaces or adds a part.
    void write(const std::string& name, std::string data);
    // Replaces or adds a part whose bytes are made only while saving, so that
    // a large part is held in memory once.
    void writeLazy(const std::string& name, std::function<std::string()> producer);
    // What read(name) gives now, to be made later: later writes of the part
    // do not change it. For a part written lazily on top of what it was.
    std::function<std::string()> contentAsItIs(std::string_view name);
    // Changes the first bytes of a part that was only read, without inflating
    // the rest: `edit` gets at least the first 64 KiB and changes them in
    // place. When saved, the rest of the part is copied as it lies in the
    // archive (see zip::spliceHead). What the edit gives back is returned;
    // NeedWhole when the head cannot be had this way (a part written or
    // stored, or an edit that wants more): then nothing is changed.
    // A large part made in pieces while saving, the pieces made and deflated
    // side by side (see zip::ChunkDeflater); `producer` makes it whole for
    // read().
    using PieceMaker = std::function<std::vector<std::function<std::string()>>()>;
    void writeInPieces(const std::string& name, std::function<std::string()> producer,
                       PieceMaker pieces);
    enum class HeadEdit { Changed, Unchanged, NeedWhole };
    HeadEdit editHead(std::string_view name, const std::function<HeadEdit(std::string&)>& edit);
    void remove(std::string_view name);
    // Every part in archive order, new parts last.
    std::vector<std::string> partNames() const;
    // The exact stored name of a part, found with the case-insensitive
    // fallback that some writers need; empty when absent.
    std::string canonicalName(std::string_view name) const;

    // Relationships of a part (empty when it has none), cached; changes are
    // saved with the package.
    Relationships& rels(const std::string& part);
    void dropRels(const std::string& part);
    // Whether a relationship of some part other than `except` points at the
    // part `target` (a canonical name); relationships changed and not yet
    // saved count as they are now.
    bool isTargetOfAnotherPart(const std::string& target, const std::string& except);

    // Content types.
    std::string contentType(std::string_view part);
    void setOverride(const std::string& part, const std::string& type);
    void removeOverride(std::string_view part);
    void ensureDefault(const std::string& extension, const std::string& type);

    // A part name not used yet: dir + stem + N + ext with the smallest N >= 1.
    std::string freeName(std::string_view dir, std::string_view stem, std::string_view ext) const;

    // Writes the package to `path` through a temporary file and a rename.
    // Throws SaveError; the file at `path` is then unchanged.
    void save(const std::string& path);
    // Writes the package into bytes (tests, fuzzing).
    std::string saveToMemory();

    // Called just before a save so that owners of cached documents write them.
    void setBeforeSave(std::function<void()> f) { beforeSave_ = std::move(f); }

private:
    Package() = default;
    void init();
    void loadContentTypes();
    void writeTo(zip::ByteSink& sink);

    struct PartState {
        const zip::Entry* entry = nullptr;  // original, if any
        std::optional<std::string> data;    // when written
        std::function<std::string()> producer;
        std::function<zip::PackedPart()> packer;  // makes the saved bytes, if not from the producer
        PieceMaker pieces;                        // or makes them in pieces
    };
    std::optional<MappedFile> file_;
    std::string memory_;
    std::unique_ptr<zip::ZipReader> zip_;
    std::vector<std::string> order_;
    std::map<std::string, PartState, std::less<>> parts_;
    std::map<std::string, Relationships, std::less<>> rels_;
    pugi::xml_document types_;
    bool typesChanged_ = false;
    std::function<void()> beforeSave_;
};

}  // namespace tv::formats::opc
