/*
 * Turns parts into zip records and passes the bytes to a sink. A part is first packed into stored
 * bytes, CRC and inflated size; writeEntry then sends its local header and data out and keeps a
 * record of them, and finish() builds the directory and end records from what was kept. Archive
 * output goes through put(), whose running offset_ supplies the positions written into those
 * records. With an AtomicFile as sink, the caller adds the entries, calls finish() and then
 * commit(), as finishing the archive does not commit the file.
 */
#include "formats/zip/zip_writer.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/files/file_system.h"

namespace tv::zip {

namespace {

// Low byte first whatever the host's byte order: putLe(s, 0x0800, 2) appends 00 08. Bits above the
// given width are dropped, so callers cap large values beforehand.
void putLe(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void dosNow(uint16_t& time, uint16_t& date) {
    std::time_t t = std::time(nullptr);
    std::tm tm = platform::localCalendar(t);
    // The year is stored as an offset from 1980; an earlier one would go negative and spoil the
    // whole date word.
    if (tm.tm_year < 80) tm.tm_year = 80;
    // Seconds are held in units of two, so odd ones are lost: 13:45:30 becomes 13<<11 | 45<<5 | 15
    // = 0x6DAF.
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// In a 32-bit field this value means that the real number stands in a zip64 record. A number equal
// to it therefore needs zip64 too, hence the >= tests below.
constexpr uint64_t k32 = 0xFFFFFFFFu;

}  // namespace

// ---------------------------------------------------------------- AtomicFile

AtomicFile::AtomicFile(const std::string& target) {
    try {
        file_ = std::make_unique<platform::ReplacingFile>(target);
    } catch (const platform::FileError& e) {
        throw SaveError(e.what());
    }
    buffer_.resize(1 << 20);
}

// Does not flush: bytes still in the buffer when the object dies without commit() are dropped.
AtomicFile::~AtomicFile() = default;

void AtomicFile::flushBuffer() {
    try {
        file_->write(buffer_.data(), used_);
    } catch (const platform::FileError& e) {
        // Emptied on failure as well, so that a later call does not send the same bytes again.
        used_ = 0;
        throw SaveError(e.what());
    }
    used_ = 0;
}

void AtomicFile::write(const void* data, size_t size) {
    if (size >= buffer_.size()) {
        // What is buffered came earlier and must reach the file before the large block that
        // bypasses the buffer.
        flushBuffer();
        try {
            file_->write(data, size);
        } catch (const platform::FileError& e) {
            throw SaveError(e.what());
        }
        return;
    }
    // Keeps used_ within the buffer: with 1,000,000 bytes held, 100,000 more would pass 1,048,576,
    // so the buffer is written out and the new bytes start at 0.
    if (used_ + size > buffer_.size()) flushBuffer();
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
}

void AtomicFile::commit() {
    // The tail of the archive is usually still in the buffer and has to be in the temporary file
    // before that replaces the target.
    flushBuffer();
    try {
        file_->commit();
    } catch (const platform::FileError& e) {
        throw SaveError(e.what());
    }
}

// ---------------------------------------------------------------- deflate

std::string deflateBytes(std::string_view data, int level) {
    struct Del {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Del> c(libdeflate_alloc_compressor(level));
    if (!c) throw SaveError("压缩数据失败：内存不足");
    // The bound is the worst case for this input, so the output fits and a result of 0 counts as a
    // failure.
    size_t bound = libdeflate_deflate_compress_bound(c.get(), data.size());
    // Uninitialised, so that only the pages the output reaches are touched.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[bound]);
    if (!buf) throw SaveError("压缩数据失败：内存不足");
    size_t n = libdeflate_deflate_compress(c.get(), data.data(), data.size(), buf.get(), bound);
    if (n == 0) throw SaveError("压缩数据失败");
    return std::string(buf.get(), n);
}

// ---------------------------------------------------------------- ZipWriter

void ZipWriter::put(const void* data, size_t size) {
    out_.write(data, size);
    offset_ += size;
}

int deflateLevelFor(size_t size) { return size >= kFastDeflateFrom ? 1 : kDeflateLevel; }

PackedPart packPart(std::string_view data, bool compress) {
    PackedPart p;
    // CRC and size describe the inflated data, whichever form ends up being stored.
    p.crc = libdeflate_crc32(0, data.data(), data.size());
    p.size = data.size();
    if (compress && !data.empty()) {
        p.bytes = deflateBytes(data, deflateLevelFor(data.size()));
        // Deflated output of equal length is not worth keeping; it falls through and is
        // overwritten by the plain bytes.
        if (p.bytes.size() < data.size()) {
            p.deflated = true;
            return p;
        }
    }
    p.bytes.assign(data);
    return p;
}

void ZipWriter::add(std::string_view name, std::string_view data, bool compress) {
    addPacked(name, packPart(data, compress));
}

void ZipWriter::addPacked(std::string_view name, const PackedPart& part) {
    // The braces zero the members that have no initialisers, among them externalAttributes, which
    // is not set here.
    Written w{};
    w.name = std::string(name);
    w.crc = part.crc;
    w.uncompressedSize = part.size;
    w.flags = 0x0800;  // names are UTF-8
    dosNow(w.modTime, w.modDate);
    w.method = part.deflated ? 8 : 0;
    w.compressedSize = part.bytes.size();
    writeEntry(std::move(w), part.bytes);
}

void ZipWriter::addDeflated(std::string_view name, std::string_view compressed, uint32_t crc,
                            uint64_t uncompressedSize) {
    Written w{};
    w.name = std::string(name);
    w.crc = crc;
    // The caller answers for crc and uncompressedSize: both go into the headers as given.
    w.uncompressedSize = uncompressedSize;
    w.compressedSize = compressed.size();
    w.method = 8;
    w.flags = 0x0800;
    dosNow(w.modTime, w.modDate);
    writeEntry(std::move(w), compressed);
}

void ZipWriter::addRaw(const Entry& e, std::string_view compressed) {
    Written w{};
    w.name = e.name;
    w.method = e.method;
    // Sizes go into the local header, so no data descriptor follows.
    w.flags = static_cast<uint16_t>(e.flags & ~uint16_t(0x0008));
    w.crc = e.crc32;
    // Taken from the bytes handed over, so the header agrees with what follows it. The entry's old
    // offset is ignored, as writeEntry assigns a new one.
    w.compressedSize = compressed.size();
    w.uncompressedSize = e.uncompressedSize;
    w.modTime = e.modTime;
    w.modDate = e.modDate;
    w.externalAttributes = e.externalAttributes;
    writeEntry(std::move(w), compressed);
}

void ZipWriter::writeEntry(Written w, std::string_view compressed) {
    if (finished_) throw SaveError("写入压缩包失败：已结束");
    if (w.name.size() > 0xFFFF) throw SaveError("写入压缩包失败：部件名过长");
    // Must be read before the first put(), which moves offset_ past the header.
    w.offset = offset_;
    bool zip64 = w.compressedSize >= k32 || w.uncompressedSize >= k32;
    std::string h;
    h.reserve(64 + w.name.size());
    putLe(h, 0x04034b50, 4);
    putLe(h, zip64 ? 45 : 20, 2);
    putLe(h, w.flags, 2);
    putLe(h, w.method, 2);
    putLe(h, w.modTime, 2);
    putLe(h, w.modDate, 2);
    putLe(h, w.crc, 4);
    // One oversized value marks both fields, because the zip64 extra of a local header has to
    // carry both sizes. A part of 5 GiB deflated to 100 MB has the marker in each.
    putLe(h, zip64 ? k32 : w.compressedSize, 4);
    putLe(h, zip64 ? k32 : w.uncompressedSize, 4);
    putLe(h, w.name.size(), 2);
    // 2 bytes of tag, 2 of length and two 8-byte sizes.
    putLe(h, zip64 ? 20 : 0, 2);
    h += w.name;
    if (zip64) {
        putLe(h, 0x0001, 2);
        putLe(h, 16, 2);
        // The inflated size comes first here, the reverse of the order in the header above.
        putLe(h, w.uncompressedSize, 8);
        putLe(h, w.compressedSize, 8);
    }
    put(h.data(), h.size());
    put(compressed.data(), compressed.size());
    entries_.push_back(std::move(w));
}

void ZipWriter::finish() {
    if (finished_) return;
    // Set before anything is written, so a second call does nothing even if this one throws.
    finished_ = true;
    uint64_t cdStart = offset_;
    std::string cd;
    for (const Written& w : entries_) {
        std::string extra;
        // Unlike the local header, the directory's extra holds just the values that overflow, in
        // this fixed order. A small part at offset 5 GiB gets 8 bytes here, and a declared extra
        // length of 12 with tag and length.
        if (w.uncompressedSize >= k32) putLe(extra, w.uncompressedSize, 8);
        if (w.compressedSize >= k32) putLe(extra, w.compressedSize, 8);
        if (w.offset >= k32) putLe(extra, w.offset, 8);
        bool zip64 = !extra.empty();
        putLe(cd, 0x02014b50, 4);
        putLe(cd, (3 << 8) | 45, 2);  // made by: Unix, 4.5
        putLe(cd, zip64 ? 45 : 20, 2);
        putLe(cd, w.flags, 2);
        putLe(cd, w.method, 2);
        putLe(cd, w.modTime, 2);
        putLe(cd, w.modDate, 2);
        putLe(cd, w.crc, 4);
        putLe(cd, std::min(w.compressedSize, k32), 4);
        putLe(cd, std::min(w.uncompressedSize, k32), 4);
        putLe(cd, w.name.size(), 2);
        putLe(cd, zip64 ? extra.size() + 4 : 0, 2);
        putLe(cd, 0, 2);  // comment
        putLe(cd, 0, 2);  // disk
        putLe(cd, 0, 2);  // internal attributes
        putLe(cd, w.externalAttributes, 4);
        putLe(cd, std::min(w.offset, k32), 4);
        cd += w.name;
        if (zip64) {
            putLe(cd, 0x0001, 2);
            putLe(cd, extra.size(), 2);
            cd += extra;
        }
        // Handing the directory over in pieces of about 1 MiB keeps memory low when there are many
        // entries.
        if (cd.size() > (1u << 20)) {
            put(cd.data(), cd.size());
            cd.clear();
        }
    }
    put(cd.data(), cd.size());
    // Measured by offset_, since cd may have been emptied several times.
    uint64_t cdSize = offset_ - cdStart;
    uint64_t count = entries_.size();
    bool zip64 = count >= 0xFFFF || cdSize >= k32 || cdStart >= k32;
    std::string end;
    if (zip64) {
        uint64_t eocd64 = offset_;
        putLe(end, 0x06064b50, 4);
        // Size of the rest of this record, without the signature and this field: 2+2+4+4 and four
        // times 8.
        putLe(end, 44, 8);
        putLe(end, (3 << 8) | 45, 2);
        putLe(end, 45, 2);
        putLe(end, 0, 4);
        putLe(end, 0, 4);
        putLe(end, count, 8);
        putLe(end, count, 8);
        putLe(end, cdSize, 8);
        putLe(end, cdStart, 8);
        putLe(end, 0x07064b50, 4);
        putLe(end, 0, 4);
        // The locator points at the start of the zip64 end record, noted before either was
        // written.
        putLe(end, eocd64, 8);
        putLe(end, 1, 4);
    }
    putLe(end, 0x06054b50, 4);
    putLe(end, 0, 2);
    putLe(end, 0, 2);
    putLe(end, std::min<uint64_t>(count, 0xFFFF), 2);
    putLe(end, std::min<uint64_t>(count, 0xFFFF), 2);
    putLe(end, std::min(cdSize, k32), 4);
    putLe(end, std::min(cdStart, k32), 4);
    putLe(end, 0, 2);
    put(end.data(), end.size());
}

}  // namespace tv::zip
