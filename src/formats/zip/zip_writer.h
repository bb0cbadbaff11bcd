// Writing zip archives (for saving .xlsx and .docx) and replacing a file
// atomically. New parts are deflated with libdeflate at kDeflateLevel; parts
// taken over from an archive that was read are copied as their compressed
// bytes. Zip64 records are written when a size, an offset or the entry count
// needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip/zip_reader.h"
#include "platform/files/replacing_file.h"

namespace tv::formats {

// Every failure to write a file: one exception the caller catches. The file
// being replaced is left exactly as it was.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tv::formats

namespace tv::zip {

using formats::SaveError;

// The one compression level every writer of ours uses.
constexpr int kDeflateLevel = 6;
// Parts from this size on are deflated at level 1: five times faster than
// level 6 on sheet XML for output about a fifth larger, which is what counts
// when a sheet of a million rows is written.
constexpr size_t kFastDeflateFrom = size_t(1) << 20;
int deflateLevelFor(size_t size);

// Where the bytes of an archive go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, size_t size) = 0;  // throws SaveError
};

class StringSink : public ByteSink {
public:
    void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
    }
    std::string bytes;
};

// A new file written beside `target` (same folder, hidden temporary name) and
// moved over it by commit(): flushed to disk, renamed, the folder synced. If
// the object dies before commit() the temporary file is removed and the
// target is untouched. A target that exists keeps its permission bits.
class AtomicFile : public ByteSink {
public:
    explicit AtomicFile(const std::string& target);  // throws SaveError
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const void* data, size_t size) override;
    void commit();
    const std::string& tempPath() const { return file_->tempPath(); }

private:
    void flushBuffer();

    std::unique_ptr<platform::ReplacingFile> file_;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

// Deflates bytes as a raw deflate stream at kDeflateLevel.
std::string deflateBytes(std::string_view data, int level = kDeflateLevel);

// A part made ready for an archive: the bytes to store (deflated when that
// makes them smaller), with the CRC and size of the data. Needs nothing of a
// writer, so parts can be packed on other threads.
struct PackedPart {
    std::string bytes;
    uint32_t crc = 0;
    uint64_t size = 0;
    bool deflated = false;
};
PackedPart packPart(std::string_view data, bool compress = true);

class ZipWriter {
public:
    explicit ZipWriter(ByteSink& out) : out_(out) {}

    // A new part, deflated (or stored when deflating does not make it smaller,
    // or when compress is false).
    void add(std::string_view name, std::string_view data, bool compress = true);
    void addPacked(std::string_view name, const PackedPart& part);
    // A part that is already deflated; crc and size are of the inflated data.
    void addDeflated(std::string_view name, std::string_view compressed, uint32_t crc,
                     uint64_t uncompressedSize);
    // A part of another archive copied as it lies there (its compressed bytes).
    void addRaw(const Entry& entry, std::string_view compressed);
    // Writes the central directory. No entry may follow.
    void finish();

    size_t entryCount() const { return entries_.size(); }

private:
    struct Written {
        std::string name;
        uint16_t method, flags, modTime, modDate;
        uint32_t crc, externalAttributes;
        uint64_t compressedSize, uncompressedSize, offset;
    };
    void writeEntry(Written w, std::string_view compressed);
    void put(const void* data, size_t size);

    ByteSink& out_;
    uint64_t offset_ = 0;
    std::vector<Written> entries_;
    bool finished_ = false;
};

}  // namespace tv::zip
