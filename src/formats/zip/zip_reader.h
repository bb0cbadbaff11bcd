// Reading zip archives (the container of .xlsx and .docx): central directory,
// zip64, data descriptors, stored and deflated entries, CRC-32 checked.
// Every size the file declares is checked against the file and the limits
// before anything is allocated for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_error.h"

namespace tv::zip {

using formats::FormatError;

struct Limits {
    size_t maxEntries = 100000;
    uint64_t maxPartSize = uint64_t(2) << 30;   // inflated size of one entry
    uint64_t maxTotalSize = uint64_t(8) << 30;  // inflated size of all entries read
    // Parts that inflate past ratioExemptSize may be at most maxRatio times
    // their compressed size.
    uint64_t ratioExemptSize = uint64_t(1) << 20;
    uint64_t maxRatio = 200;
};

struct Entry {
    std::string name;
    uint16_t method = 0;  // 0 stored, 8 deflate
    uint16_t flags = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;  // as declared; never trusted for allocation
    uint64_t localHeaderOffset = 0;
    uint64_t dataOffset = 0;  // first byte of the compressed data
    uint16_t modTime = 0, modDate = 0;
    uint32_t externalAttributes = 0;
    uint16_t versionMadeBy = 0;
};

// An inflated part in a buffer that was never zero-filled (large sheets).
struct Bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

class ZipReader {
public:
    // The bytes must outlive the reader. Throws FormatError.
    ZipReader(const void* data, size_t size, Limits limits = {});

    const std::vector<Entry>& entries() const { return entries_; }
    // nullptr when absent. Names compare exactly, then without regard to case
    // (some writers differ in case from the names their relationships give).
    const Entry* find(std::string_view name) const;

    // Inflates one entry, checking its CRC and the limits. Throws FormatError.
    std::string read(const Entry& entry);
    std::string read(std::string_view name);  // throws when absent
    Bytes readBytes(const Entry& entry);

    // The entry's compressed bytes as they lie in the archive, for copying an
    // unchanged part into a new archive without inflating it.
    std::string_view rawData(const Entry& entry) const;

    const Limits& limits() const { return limits_; }
    uint64_t totalInflated() const { return totalInflated_.load(); }

private:
    void readCentralDirectory();
    // Inflates into memory that alloc(n) provides (a fresh buffer of n bytes
    // each call) and returns the inflated size.
    template <class Alloc>
    size_t inflate(const Entry& entry, Alloc&& alloc);

    const unsigned char* data_;
    size_t size_;
    Limits limits_;
    std::vector<Entry> entries_;
    std::atomic<uint64_t> totalInflated_{0};  // several threads may read parts at once
};

// CRC-32 of bytes (libdeflate's), for writers.
uint32_t crc32(const void* data, size_t size, uint32_t start = 0);

}  // namespace tv::zip
