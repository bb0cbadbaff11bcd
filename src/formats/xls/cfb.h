// Reading a compound file (the OLE2 container of .xls): header, FAT with its
// DIFAT, mini FAT and mini stream, and the directory. Every chain is checked
// against the file's size and for loops before anything is read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/workbook.h"  // FormatError

namespace tv::formats::xls {

struct DirEntry {
    std::string name;  // UTF-8
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t start = 0;
    uint64_t size = 0;
};

class CompoundFile {
  public:
    // The bytes must outlive the object. Throws FormatError.
    CompoundFile(const void* data, size_t size);

    const std::vector<DirEntry>& entries() const { return entries_; }
    // The first stream whose name equals one of `names` (tried in order),
    // compared without regard to ASCII case; nullptr when there is none.
    const DirEntry* findStream(const std::vector<std::string>& names) const;
    // The stream's bytes. Never allocates more than the file can hold.
    std::vector<uint8_t> read(const DirEntry& entry) const;

    static bool hasSignature(const void* data, size_t size);

  private:
    // Sector ids of a chain through `table` (fat_ or miniFat_), at most `need`
    // of them; throws on a loop, a break or an id outside the file.
    std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t>& table, size_t need,
                                const char* what) const;
    // Appends up to `want` bytes of sector `id`; a truncated last sector gives
    // what the file holds.
    void appendSector(std::vector<uint8_t>& out, uint32_t id, size_t want) const;

    const uint8_t* data_;
    size_t size_;
    uint32_t sectorSize_ = 512;
    uint32_t miniSectorSize_ = 64;
    uint32_t miniCutoff_ = 4096;
    uint32_t sectorCount_ = 0;  // sectors that start inside the file
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> miniStream_;
    std::vector<DirEntry> entries_;
};

}  // namespace tv::formats::xls
