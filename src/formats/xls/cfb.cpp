/*
 * Opens a compound file held in memory and copies single streams out of it. The constructor builds
 * its tables in a fixed order, since each step needs the one before: header, FAT, directory, then
 * mini FAT and mini stream. After that findStream picks a directory entry and read follows its
 * sector chain, through the mini FAT for small streams and the FAT for the others. The chains go
 * through chain, which checks each id before using it as an index, and damage is reported by
 * throwing FormatError.
 */
#include "formats/xls/cfb.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "formats/xls/bytes.h"
#include "formats/xls/text.h"

namespace tv::formats::xls {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;  // ids from here on are markers
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;
constexpr uint32_t kMiniCutoff = 4096;

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void fail(const std::string& what) { throw FormatError("xls 文件已损坏：" + what); }

// Directory names are UTF-16; only the ASCII letters matter for finding the
// workbook stream, the rest is kept for messages.
std::string entryName(const uint8_t* p, uint16_t bytes) {
    std::string name;
    // The name field is 64 bytes at the start of a 128-byte entry, so a larger declared length
    // must not lead the loop into the fields behind it.
    if (bytes > 64) bytes = 64;
    size_t chars = bytes / 2;
    if (chars > 0) --chars;  // the terminating zero
    for (size_t i = 0; i < chars; ++i) {
        uint16_t c = le16(p + 2 * i);
        if (c == 0) break;
        // Units are converted one at a time, so both halves of a surrogate pair are replaced
        // separately.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        appendUtf8(name, c);
    }
    return name;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only ASCII is folded; the bytes of multi-byte UTF-8 characters have to match exactly.
        if (x < 0x80) x = static_cast<unsigned char>(std::tolower(x));
        if (y < 0x80) y = static_cast<unsigned char>(std::tolower(y));
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool CompoundFile::hasSignature(const void* data, size_t size) {
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

CompoundFile::CompoundFile(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(size) {
    if (!hasSignature(data, size)) throw FormatError("不是 xls 文件（复合文档签名不对）");
    if (size < kHeaderSize) fail("文件太短，复合文档头不完整");
    const uint8_t* h = data_;
    uint16_t sectorShift = le16(h + 0x1E);
    // The shift gives the size as a power of two: 9 means 512 bytes and 12 means 4096.
    if (sectorShift != 9 && sectorShift != 12) fail("扇区大小无效");
    sectorSize_ = 1u << sectorShift;
    uint16_t miniShift = le16(h + 0x20);
    if (miniShift != 6) fail("小扇区大小无效");
    miniSectorSize_ = 1u << miniShift;
    miniCutoff_ = kMiniCutoff;
    uint16_t major = le16(h + 0x1A);

    // Sector n starts at (n + 1) * sectorSize; the last one may be cut short.
    sectorCount_ = size_ > sectorSize_
                       ? static_cast<uint32_t>(std::min<uint64_t>(
                             (size_ - sectorSize_ + sectorSize_ - 1) / sectorSize_, kMaxRegSect))
                       : 0;
    // A table sector is an array of 4-byte ids: 128 of them in a 512-byte sector, 1024 in a
    // 4096-byte one.
    const uint32_t perSector = sectorSize_ / 4;

    // FAT sector ids: 109 in the header, the rest in the DIFAT chain.
    uint32_t declaredFat = le32(h + 0x2C);
    std::vector<uint32_t> fatSectors;
    // Marker values in unused slots are passed over, while an ordinary id beyond the file is an
    // error. The ids keep their order, because the position of a FAT sector in this list decides
    // which sector ids it describes.
    auto takeFatId = [&](uint32_t id) {
        if (id >= kMaxRegSect) return;
        if (id >= sectorCount_) fail("FAT 扇区超出文件末尾");
        fatSectors.push_back(id);
    };
    for (int i = 0; i < 109; ++i) takeFatId(le32(h + 0x4C + 4 * i));
    // A FAT longer than the file's sector count is of no use; stop there.
    const size_t fatSectorsNeeded = (size_t(sectorCount_) + perSector - 1) / perSector;
    uint32_t difat = le32(h + 0x44);
    uint32_t difatSteps = 0;
    // The walk ends as soon as enough FAT sectors are known, so the rest of the DIFAT chain is not
    // examined. The step counter ends a circular chain, as a chain without repeats cannot have
    // more steps than the file has sectors.
    while (difat < kMaxRegSect && fatSectors.size() < declaredFat &&
           fatSectors.size() < fatSectorsNeeded) {
        if (difat >= sectorCount_) fail("DIFAT 扇区超出文件末尾");
        if (++difatSteps > sectorCount_) fail("DIFAT 链循环");
        size_t off = (size_t(difat) + 1) * sectorSize_;
        if (off + sectorSize_ > size_) fail("DIFAT 扇区不完整");
        const uint8_t* s = data_ + off;
        // The last slot of a DIFAT sector links to the next one, which leaves 127 FAT ids in a
        // 512-byte sector.
        for (uint32_t i = 0; i + 1 < perSector; ++i) takeFatId(le32(s + 4 * i));
        difat = le32(s + 4 * (perSector - 1));
    }
    if (declaredFat < fatSectors.size()) fatSectors.resize(declaredFat);
    if (fatSectors.size() > fatSectorsNeeded) fatSectors.resize(fatSectorsNeeded);
    if (fatSectors.empty()) fail("没有 FAT");
    fat_.reserve(fatSectors.size() * perSector);
    for (uint32_t id : fatSectors) {
        size_t off = (size_t(id) + 1) * sectorSize_;
        for (uint32_t i = 0; i < perSector; ++i) {
            size_t at = off + 4 * size_t(i);
            // Entries cut off by the end of the file are filled in as free, so later entries keep
            // their index. A chain that runs into such an entry fails in chain, because the value
            // is a marker and not the end of the chain.
            fat_.push_back(at + 4 <= size_ ? le32(data_ + at) : kFreeSect);
        }
    }

    // Directory.
    std::vector<uint32_t> dirChain = chain(le32(h + 0x30), fat_, SIZE_MAX, "目录");
    if (dirChain.empty()) fail("没有目录");
    for (uint32_t id : dirChain) {
        size_t off = (size_t(id) + 1) * sectorSize_;
        for (size_t e = 0; e + kDirEntrySize <= sectorSize_; e += kDirEntrySize) {
            if (off + e + kDirEntrySize > size_) break;
            const uint8_t* p = data_ + off + e;
            DirEntry d;
            d.type = p[0x42];
            // Entries of other types stay in the list as type 0, where findStream passes them over
            // because it accepts type 2 only.
            if (d.type != 1 && d.type != 2 && d.type != 5) d.type = 0;
            d.name = entryName(p, le16(p + 0x40));
            d.start = le32(p + 0x74);
            // In major version 3 only the low 32 bits of the size count; the upper half is
            // ignored.
            d.size = major == 3 ? le32(p + 0x78) : le64(p + 0x78);
            entries_.push_back(std::move(d));
        }
    }
    if (entries_.empty() || entries_[0].type != 5) fail("目录里没有根条目");

    // Mini FAT and the mini stream (held by the root entry).
    uint32_t miniFatStart = le32(h + 0x3C);
    if (miniFatStart != kEndOfChain && miniFatStart != kFreeSect) {
        for (uint32_t id : chain(miniFatStart, fat_, SIZE_MAX, "小扇区分配表")) {
            size_t off = (size_t(id) + 1) * sectorSize_;
            for (uint32_t i = 0; i < perSector; ++i) {
                size_t at = off + 4 * size_t(i);
                miniFat_.push_back(at + 4 <= size_ ? le32(data_ + at) : kFreeSect);
            }
        }
        const DirEntry& root = entries_[0];
        std::vector<uint32_t> rootChain =
            chain(root.start, fat_,
                  static_cast<size_t>((root.size + sectorSize_ - 1) / sectorSize_), "小扇区流");
        // The declared size is capped by the sectors actually found, so a huge size in the root
        // entry cannot cause a huge reservation.
        uint64_t want = std::min<uint64_t>(root.size, uint64_t(rootChain.size()) * sectorSize_);
        miniStream_.reserve(static_cast<size_t>(want));
        for (uint32_t id : rootChain) {
            size_t left = static_cast<size_t>(want - miniStream_.size());
            appendSector(miniStream_, id, std::min<size_t>(left, sectorSize_));
        }
    }
}

// Follows a chain through `table`, stopping after `need` entries (the chain
// may go on; what lies beyond is not read).
std::vector<uint32_t> CompoundFile::chain(uint32_t start, const std::vector<uint32_t>& table,
                                          size_t need, const char* what) const {
    std::vector<uint32_t> out;
    // The table's address tells which kind of ids are followed. Mini ids are limited by the length
    // of miniStream_, so the mini stream has to be filled before a mini chain is followed.
    const bool mini = &table == &miniFat_;
    const size_t limit =
        mini ? (miniStream_.size() + miniSectorSize_ - 1) / miniSectorSize_ : sectorCount_;
    std::vector<bool> seen;  // one bit per sector: a sector met twice is a loop
    uint32_t cur = start;
    while (cur != kEndOfChain && out.size() < need) {
        // The order of the three checks matters: markers are sorted out first, then ids beyond the
        // data, then ids without a table entry. After them both seen[cur] and table[cur] are
        // within bounds.
        if (cur >= kMaxRegSect) fail(std::string(what) + "的扇区链中断");
        if (cur >= limit) fail(std::string(what) + "指向文件末尾之后");
        if (cur >= table.size()) fail(std::string(what) + "的扇区不在分配表里");
        // The bitmap is made on the first valid id only, so an empty chain costs nothing. Its size
        // is at least 1 here, because cur is below limit.
        if (seen.empty()) seen.resize(limit);
        if (seen[cur]) fail(std::string(what) + "的扇区链循环");
        seen[cur] = true;
        out.push_back(cur);
        cur = table[cur];
    }
    return out;
}

void CompoundFile::appendSector(std::vector<uint8_t>& out, uint32_t id, size_t want) const {
    size_t off = (size_t(id) + 1) * sectorSize_;
    // All of the wanted bytes must lie inside the file. Testing off first keeps the subtraction
    // from wrapping.
    if (off >= size_ || size_ - off < want) fail("数据超出文件末尾");
    out.insert(out.end(), data_ + off, data_ + off + want);
}

const DirEntry* CompoundFile::findStream(const std::vector<std::string>& names) const {
    // The names form the outer loop, so an earlier name wins even if a later one comes first in
    // the directory. The pointer returned leads into entries_ and is valid only as long as this
    // object.
    for (const auto& want : names)
        for (const auto& e : entries_)
            if (e.type == 2 && equalsNoCase(e.name, want)) return &e;
    return nullptr;
}

std::vector<uint8_t> CompoundFile::read(const DirEntry& entry) const {
    std::vector<uint8_t> out;
    if (entry.size == 0) return out;
    // A 100-byte stream needs (100 + 63) / 64 = 2 mini sectors and takes 64 bytes from the first
    // and 36 from the second. A stream of exactly 4096 bytes already lives in ordinary sectors.
    if (entry.size < miniCutoff_) {
        const size_t need =
            static_cast<size_t>((entry.size + miniSectorSize_ - 1) / miniSectorSize_);
        std::vector<uint32_t> ids = chain(entry.start, miniFat_, need, "流");
        // A chain that ends early gives a shorter result instead of an error.
        size_t want =
            std::min<size_t>(static_cast<size_t>(entry.size), ids.size() * miniSectorSize_);
        out.reserve(want);
        for (uint32_t id : ids) {
            // Mini sector 0 starts at byte 0 of the mini stream, whereas ordinary sectors are
            // shifted by one for the header.
            size_t off = size_t(id) * miniSectorSize_;
            size_t n = std::min<size_t>(want - out.size(), miniSectorSize_);
            if (off + n > miniStream_.size()) fail("数据超出小扇区流末尾");
            out.insert(out.end(), miniStream_.begin() + off, miniStream_.begin() + off + n);
        }
        return out;
    }
    const size_t need = static_cast<size_t>(
        std::min<uint64_t>((entry.size + sectorSize_ - 1) / sectorSize_, SIZE_MAX));
    std::vector<uint32_t> ids = chain(entry.start, fat_, need, "流");
    uint64_t want = std::min<uint64_t>(entry.size, uint64_t(ids.size()) * sectorSize_);
    out.reserve(static_cast<size_t>(want));
    for (uint32_t id : ids) {
        size_t left = static_cast<size_t>(want - out.size());
        appendSector(out, id, std::min<size_t>(left, sectorSize_));
    }
    return out;
}

}  // namespace tv::formats::xls
