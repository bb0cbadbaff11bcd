// Builds zip archives byte by byte for tests that need archives no honest
// writer makes: forged sizes, overlapping entries, bombs.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tv::testing {

// One entry as craftZip should write it. With pointAtEntry set, data, declaredSize and crcOverride
// no longer reach the archive; name, deflate and zip64 still do.
struct CraftEntry {
    std::string name;
    std::string data;            // uncompressed content
    bool deflate = true;
    int64_t declaredSize = -1;   // override of the uncompressed size (-1: true size)
    // Only the directory record gets the extra field; the local header keeps 32-bit sizes, cut to
    // their low bits.
    bool zip64 = false;          // sizes in a zip64 extra field
    // An index into the entries before this one, used unchecked by craftZip.
    int64_t pointAtEntry = -1;   // reuse the data of an earlier entry (overlap)
    // Negative keeps the computed checksum; the 64-bit type leaves room for every 32-bit CRC, 0
    // included.
    int64_t crcOverride = -1;
};

// Shifts put the low byte first whatever the host's byte order: 0x04034b50 comes out as 50 4B 03
// 04.
inline void put16(std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); }
inline void put32(std::string& s, uint32_t v) { put16(s, uint16_t(v)); put16(s, uint16_t(v >> 16)); }
inline void put64(std::string& s, uint64_t v) { put32(s, uint32_t(v)); put32(s, uint32_t(v >> 32)); }

// Gives raw deflate without a zlib header, as zip stores it. The bound sizes the buffer for the
// worst case, and the second resize cuts it to the bytes written.
inline std::string deflateBytes(const std::string& in, int level = 12) {
    auto* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, in.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// One pass writes local headers and data to out and gathers the directory records in central,
// which follows them together with the end record.
inline std::string craftZip(const std::vector<CraftEntry>& entries) {
    std::string out, central;
    struct Placed { uint32_t offset; std::string comp; uint32_t crc; uint64_t size; };
    std::vector<Placed> placed;
    for (const auto& e : entries) {
        Placed p;
        std::string comp = e.deflate ? deflateBytes(e.data) : e.data;
        uint32_t crc = e.crcOverride >= 0 ? uint32_t(e.crcOverride)
                                          : uint32_t(libdeflate_crc32(0, e.data.data(), e.data.size()));
        uint64_t size = e.declaredSize >= 0 ? uint64_t(e.declaredSize) : e.data.size();
        if (e.pointAtEntry >= 0) {
            // Takes over offset, CRC and sizes and adds nothing to out, so both directory records
            // lead to one local header.
            p = placed[size_t(e.pointAtEntry)];
        } else {
            p.offset = uint32_t(out.size());
            p.comp = comp;
            p.crc = crc;
            p.size = size;
            put32(out, 0x04034b50);
            put16(out, 20); put16(out, 0); put16(out, e.deflate ? 8 : 0);
            put16(out, 0); put16(out, 0);
            put32(out, crc);
            put32(out, uint32_t(comp.size())); put32(out, uint32_t(size));
            put16(out, uint16_t(e.name.size())); put16(out, 0);
            out += e.name;
            out += comp;
        }
        placed.push_back(p);
        put32(central, 0x02014b50);
        put16(central, 20); put16(central, 20); put16(central, 0); put16(central, e.deflate ? 8 : 0);
        put16(central, 0); put16(central, 0);
        put32(central, p.crc);
        std::string extra;
        if (e.zip64) {
            put32(central, 0xFFFFFFFFu); put32(central, 0xFFFFFFFFu);
            // Uncompressed size first, the reverse of the 32-bit fields, whose all-ones values
            // send a reader here. 16 counts the two 8-byte sizes.
            put16(extra, 1); put16(extra, 16); put64(extra, p.size); put64(extra, p.comp.size());
        } else {
            put32(central, uint32_t(p.comp.size())); put32(central, uint32_t(p.size));
        }
        put16(central, uint16_t(e.name.size())); put16(central, uint16_t(extra.size()));
        put16(central, 0); put16(central, 0); put16(central, 0); put32(central, 0);
        put32(central, p.offset);
        central += e.name;
        central += extra;
    }
    // Taken before central is appended, while the end of out is still where the directory will
    // start.
    uint32_t cdOffset = uint32_t(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    put16(out, uint16_t(entries.size())); put16(out, uint16_t(entries.size()));
    put32(out, uint32_t(central.size())); put32(out, cdOffset);
    put16(out, 0);
    return out;
}

}  // namespace tv::testing
