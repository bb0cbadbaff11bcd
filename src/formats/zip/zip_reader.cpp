/*
 * Reads a zip archive held in memory. Construction turns the central directory into a list of
 * entries whose data ranges were checked against the buffer, and throws when one does not fit.
 * Lookups by name search that list. Both ways of reading an entry's contents go through one
 * inflate template, which applies the size limits, checks length and CRC, and adds to a total
 * shared by all reads of this reader. The archive bytes are not copied, so they must outlive the
 * reader and the views it hands out.
 */
#include "formats/zip/zip_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tv::zip {

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// Built byte by byte, so the result depends neither on the alignment of p nor on the byte order of
// the host.
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

[[noreturn]] void fail(const std::string& what) { throw FormatError("文件已损坏或不完整：" + what); }

// Owns the libdeflate handle, so that the throws inside inflate's loop still free it.
struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

// Rounds down: 1,572,864 bytes become "1 MB".
std::string megabytes(uint64_t n) { return std::to_string(n >> 20) + " MB"; }

}  // namespace

// Passing the result for earlier bytes as start continues that CRC over the next ones.
uint32_t crc32(const void* data, size_t size, uint32_t start) {
    return libdeflate_crc32(start, data, size);
}

ZipReader::ZipReader(const void* data, size_t size, Limits limits)
    : data_(static_cast<const unsigned char*>(data)), size_(size), limits_(limits) {
    readCentralDirectory();
}

void ZipReader::readCentralDirectory() {
    // 22 bytes is the end record without a comment; the check also keeps size_ - 22 below from
    // wrapping.
    if (size_ < 22) fail("文件太短");
    // The end record lies in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
    size_t searchStart = size_ > 65557 ? size_ - 65557 : 0;
    size_t eocd = SIZE_MAX;
    // Searches backwards, so the signature nearest the end of the file wins. With size_ 22 the
    // body runs once, for i = 0.
    for (size_t i = size_ - 22 + 1; i-- > searchStart;) {
        if (le32(data_ + i) == kEndSig) {
            eocd = i;
            break;
        }
    }
    if (eocd == SIZE_MAX) fail("找不到中央目录结尾");
    const unsigned char* e = data_ + eocd;
    uint64_t count = le16(e + 10);
    uint64_t cdSize = le32(e + 12);
    uint64_t cdOffset = le32(e + 16);

    // A zip64 locator, when there is one, takes the 20 bytes right before the end record; the
    // offset of the zip64 end record is at its byte 8.
    if (eocd >= 20 && le32(data_ + eocd - 20) == kZip64LocatorSig) {
        uint64_t z64 = le64(data_ + eocd - 20 + 8);
        if (z64 > size_ || size_ - z64 < 56 || le32(data_ + z64) != kZip64EndSig)
            fail("zip64 目录结尾无效");
        const unsigned char* z = data_ + z64;
        // All three values are replaced together, whether or not the 32-bit ones were saturated.
        count = le64(z + 32);
        cdSize = le64(z + 40);
        cdOffset = le64(z + 48);
    }
    if (count > limits_.maxEntries)
        throw FormatError("压缩包条目过多（" + std::to_string(count) + " 个），拒绝读取");
    // Compared by subtraction, since cdOffset + cdSize could wrap with 64-bit values from the
    // file.
    if (cdOffset > size_ || cdSize > size_ - cdOffset) fail("中央目录超出文件范围");
    // Each central header is at least 46 bytes: the count cannot exceed what fits.
    if (count > cdSize / 46) fail("中央目录条目数与大小不符");

    entries_.reserve(size_t(count));
    const unsigned char* p = data_ + cdOffset;
    const unsigned char* end = p + cdSize;
    for (uint64_t n = 0; n < count; ++n) {
        if (end - p < 46 || le32(p) != kCentralHeaderSig) fail("中央目录条目无效");
        Entry en;
        en.versionMadeBy = le16(p + 4);
        en.flags = le16(p + 8);
        en.method = le16(p + 10);
        en.modTime = le16(p + 12);
        en.modDate = le16(p + 14);
        en.crc32 = le32(p + 16);
        en.compressedSize = le32(p + 20);
        en.uncompressedSize = le32(p + 24);
        uint16_t nameLen = le16(p + 28), extraLen = le16(p + 30), commentLen = le16(p + 32);
        en.externalAttributes = le32(p + 38);
        en.localHeaderOffset = le32(p + 42);
        if (size_t(end - p) < size_t(46) + nameLen + extraLen + commentLen)
            fail("中央目录条目超出范围");
        en.name.assign(reinterpret_cast<const char*>(p + 46), nameLen);
        // zip64 extended information: only the fields that are saturated are present.
        const unsigned char* x = p + 46 + nameLen;
        const unsigned char* xend = x + extraLen;
        while (xend - x >= 4) {
            uint16_t id = le16(x), len = le16(x + 2);
            // A field that claims more than is left ends the scan without an error; sizes still
            // saturated then face the range checks below as they are.
            if (xend - x - 4 < len) break;
            if (id == 0x0001) {
                const unsigned char* f = x + 4;
                const unsigned char* fend = f + len;
                // Consumes 8 bytes only for a saturated field, so the order of the three calls
                // matters: if just the compressed size is saturated, its value is the first in the
                // field.
                auto take = [&](uint64_t& field) {
                    if (field != 0xFFFFFFFFu) return;
                    if (fend - f < 8) fail("zip64 扩展字段太短");
                    field = le64(f);
                    f += 8;
                };
                take(en.uncompressedSize);
                take(en.compressedSize);
                take(en.localHeaderOffset);
            }
            x += 4 + len;
        }
        p += 46 + nameLen + extraLen + commentLen;

        if (en.flags & 0x0001) throw FormatError("压缩包已加密，无法读取");
        if (en.method != 0 && en.method != 8)
            fail("不支持的压缩方式 " + std::to_string(en.method) + "（" + en.name + "）");
        uint64_t lh = en.localHeaderOffset;
        if (lh > size_ || size_ - lh < 30 || le32(data_ + lh) != kLocalHeaderSig)
            fail("本地文件头无效（" + en.name + "）");
        // The name and extra lengths come from the local header, as they may differ from those in
        // the central directory. lh is at most size_ here, so the sum cannot wrap.
        uint64_t dataOffset = lh + 30 + le16(data_ + lh + 26) + le16(data_ + lh + 28);
        if (dataOffset > size_ || en.compressedSize > size_ - dataOffset)
            fail("条目数据超出文件范围（" + en.name + "）");
        en.dataOffset = dataOffset;
        // inflate copies a stored entry by its compressed size, so the two sizes must agree.
        if (en.method == 0 && en.compressedSize != en.uncompressedSize)
            fail("未压缩条目的大小不一致（" + en.name + "）");
        entries_.push_back(std::move(en));
    }

    // Entries whose data overlap one another are the mark of a zip bomb that
    // reuses one compressed stream many times.
    std::vector<const Entry*> byOffset;
    byOffset.reserve(entries_.size());
    for (const auto& en : entries_) byOffset.push_back(&en);
    std::sort(byOffset.begin(), byOffset.end(), [](const Entry* a, const Entry* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    // Once sorted, comparing neighbours is enough. An entry with data at 40 and 100 compressed
    // bytes forces the next header to 140 or later; two entries sharing one header fail as well.
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const Entry* prev = byOffset[i - 1];
        if (byOffset[i]->localHeaderOffset < prev->dataOffset + prev->compressedSize)
            throw FormatError("压缩包条目相互重叠（疑似压缩炸弹），拒绝读取");
    }
}

// An exact match anywhere beats an earlier one that differs only in case or slash direction. Among
// equals the first in directory order is returned, as a pointer into entries_.
const Entry* ZipReader::find(std::string_view name) const {
    for (const auto& en : entries_)
        if (en.name == name) return &en;
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
            if (std::tolower(static_cast<unsigned char>(x)) !=
                std::tolower(static_cast<unsigned char>(y)))
                return false;
        }
        return true;
    };
    for (const auto& en : entries_)
        if (same(en.name, name)) return &en;
    return nullptr;
}

std::string_view ZipReader::rawData(const Entry& entry) const {
    return {reinterpret_cast<const char*>(data_ + entry.dataOffset), size_t(entry.compressedSize)};
}

std::string ZipReader::read(std::string_view name) {
    const Entry* en = find(name);
    if (!en) throw FormatError("压缩包中缺少 " + std::string(name));
    return read(*en);
}

// alloc(n) must return room for n bytes. It may be called several times, each call replacing the
// buffer before, and only the last one holds the result.
template <class Alloc>
size_t ZipReader::inflate(const Entry& entry, Alloc&& alloc) {
    const std::string& name = entry.name;
    uint64_t partCap = limits_.maxPartSize;
    uint64_t ratioCap = std::max(limits_.ratioExemptSize, entry.compressedSize * limits_.maxRatio);
    const uint64_t before = totalInflated_.load();
    uint64_t totalLeft = limits_.maxTotalSize > before ? limits_.maxTotalSize - before : 0;
    uint64_t cap = std::min({partCap, ratioCap, totalLeft});

    // Picks the message by the first limit that claimed exceeds; the ratio is blamed when neither
    // the part nor the total limit is.
    auto tooBig = [&](uint64_t claimed) -> FormatError {
        if (claimed > partCap)
            return FormatError("压缩包条目 " + name + " 解压后超过 " + megabytes(partCap) +
                               "，拒绝读取");
        if (claimed > totalLeft)
            return FormatError("压缩包解压后总大小超过 " + megabytes(limits_.maxTotalSize) +
                               "，拒绝读取");
        return FormatError("压缩包条目 " + name + " 的压缩比异常（疑似压缩炸弹），拒绝读取");
    };

    size_t actual = 0;
    char* out = nullptr;
    if (entry.method == 0) {
        if (entry.compressedSize > cap) throw tooBig(entry.compressedSize);
        actual = size_t(entry.compressedSize);
        out = alloc(actual);
        std::memcpy(out, data_ + entry.dataOffset, actual);
    } else {
        if (entry.uncompressedSize > cap) throw tooBig(entry.uncompressedSize);
        Decompressor dec;
        if (!dec.d) throw FormatError("内存不足");
        // The declared size is only a first guess; the buffer grows while the
        // data need more, never past the caps.
        uint64_t guess = std::max<uint64_t>(entry.uncompressedSize, 64);
        // Each round decompresses from the start into a larger buffer. With a declared size of 10
        // and a cap of 100 the tries are 64 and 100 bytes, then it throws.
        for (;;) {
            guess = std::min(guess, cap);
            out = alloc(size_t(guess));
            auto r = libdeflate_deflate_decompress(dec.d, data_ + entry.dataOffset,
                                                   size_t(entry.compressedSize), out,
                                                   size_t(guess), &actual);
            if (r == LIBDEFLATE_SUCCESS) break;
            if (r != LIBDEFLATE_INSUFFICIENT_SPACE) fail("解压失败（" + name + "）");
            // cap is the smallest of the three limits, so cap + 1 exceeds the one that was hit and
            // tooBig names it.
            if (guess >= cap) throw tooBig(cap + 1);
            // Doubling stops at 2^40 and jumps to the cap, so guess cannot overflow.
            guess = guess < (uint64_t(1) << 40) ? guess * 2 : cap;
        }
    }
    if (actual != entry.uncompressedSize) fail("解压后大小与记录不符（" + name + "）");
    if (crc32(out, actual) != entry.crc32) fail("CRC 校验失败（" + name + "）");
    // Parts read at the same time on other threads count too.
    if (totalInflated_.fetch_add(actual) + actual > limits_.maxTotalSize) {
        totalInflated_ -= actual;
        throw FormatError("压缩包解压后总大小超过 " + megabytes(limits_.maxTotalSize) + "，拒绝读取");
    }
    return actual;
}

std::string ZipReader::read(const Entry& entry) {
    std::string out;
    size_t n = inflate(entry, [&](size_t size) {
        out.resize(size);
        return out.data();
    });
    // Cuts off what the last guess allocated beyond the real length.
    out.resize(n);
    return out;
}

Bytes ZipReader::readBytes(const Entry& entry) {
    Bytes b;
    b.size = inflate(entry, [&](size_t size) {
        // At least one byte is allocated, so data is not null even for an empty entry. The buffer
        // may be larger than b.size, which alone tells how many bytes are valid.
        b.data.reset(new char[size ? size : 1]);
        return b.data.get();
    });
    return b;
}

}  // namespace tv::zip
