/*
 * Compresses a part piece by piece on several threads and joins the results into one deflate
 * stream. add() starts a task that makes, deflates and checksums a piece; results are collected
 * from the front of the queue, so the output follows the order of the add() calls whichever task
 * ends first. The tasks touch neither the queue nor out_, so there is no lock, and one object must
 * not be used from two threads at once. finish() moves the result out, so it is called once, after
 * the last add().
 */
#include "formats/zip/chunk_deflate.h"

#ifdef TV_DEFLATE_WITH_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/format_error.h"
#include "formats/zip/deflate_splice.h"

namespace tv::zip {

namespace {

// One piece as a run of non-final deflate blocks ending on a whole byte.
#ifdef TV_DEFLATE_WITH_ISAL
// The output's buffer is left uninitialised: its room is some 12 % more
// than the piece, of which deflate fills a tenth or so, and filling all of
// it first would make the system clear every page of it.
std::string deflatePiece(const std::string& piece, int level) {
    const size_t workSize = level <= 0   ? 0
                            : level == 1 ? ISAL_DEF_LVL1_DEFAULT
                            : level == 2 ? ISAL_DEF_LVL2_DEFAULT
                                         : ISAL_DEF_LVL3_DEFAULT;
    std::unique_ptr<uint8_t[]> work(workSize ? new uint8_t[workSize]() : nullptr);
    isal_zstream s;
    isal_deflate_init(&s);
    s.level = static_cast<uint32_t>(std::clamp(level, 0, 3));
    s.level_buf = work.get();
    s.level_buf_size = static_cast<uint32_t>(workSize);
    s.gzip_flag = IGZIP_DEFLATE;
    // Leaves the final-block bit unset, since the blocks of further pieces follow in the same
    // stream.
    s.end_of_stream = 0;
    size_t room = piece.size() + piece.size() / 8 + 1024;
    std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
    size_t used = 0;
    const auto* in = reinterpret_cast<const uint8_t*>(piece.data());
    size_t left = piece.size();
    for (;;) {
        // The library counts input in 32 bits, so a piece goes in by portions of at most 1 GiB:
        // 2.5 GiB takes portions of 1, 1 and 0.5, and only the last one asks for the flush.
        const auto take = static_cast<uint32_t>(std::min<size_t>(left, 1u << 30));
        s.next_in = const_cast<uint8_t*>(in);
        s.avail_in = take;
        s.flush = take == left ? SYNC_FLUSH : NO_FLUSH;
        s.next_out = out.get() + used;
        s.avail_out = static_cast<uint32_t>(std::min<size_t>(room - used, 1u << 30));
        const uint32_t outBefore = s.avail_out;
        if (isal_deflate(&s) != COMP_OK) throw formats::FormatError("压缩失败");
        used += outBefore - s.avail_out;
        in += take - s.avail_in;
        left -= take - s.avail_in;
        // A full output buffer may mean that part of the flush is still held back, so the piece is
        // done only when some room was left over.
        if (left == 0 && s.avail_out != 0) break;
        if (used + 1024 > room) {
            std::unique_ptr<uint8_t[]> larger(new uint8_t[room * 2]);
            std::memcpy(larger.get(), out.get(), used);
            out = std::move(larger);
            room *= 2;
        }
    }
    return std::string(reinterpret_cast<const char*>(out.get()), used);
}
#else
// zlib's sync flush ends the piece the same way (an empty stored block), at
// about a quarter of ISA-L's speed.
std::string deflatePiece(const std::string& piece, int level) {
    z_stream s{};
    // Negative window bits give raw deflate with a 32 KiB window and no zlib header, which could
    // not stand in the middle of the joined stream.
    if (deflateInit2(&s, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw formats::FormatError("压缩失败");
    std::string out;
    out.resize(piece.size() + piece.size() / 8 + 1024);
    size_t used = 0;
    const auto* in = reinterpret_cast<const Bytef*>(piece.data());
    size_t left = piece.size();
    for (;;) {
        const auto take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        s.next_in = const_cast<Bytef*>(in);
        s.avail_in = take;
        s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        s.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 1u << 30));
        const uInt outBefore = s.avail_out;
        const int r = deflate(&s, take == left ? Z_SYNC_FLUSH : Z_NO_FLUSH);
        // Z_BUF_ERROR only says that this call could make no progress; the stream stays usable.
        if (r != Z_OK && r != Z_BUF_ERROR) {
            deflateEnd(&s);
            throw formats::FormatError("压缩失败");
        }
        used += outBefore - s.avail_out;
        in += take - s.avail_in;
        left -= take - s.avail_in;
        if (left == 0 && s.avail_out != 0) break;
        if (used + 1024 > out.size()) out.resize(out.size() * 2);
    }
    deflateEnd(&s);
    out.resize(used);
    return out;
}
#endif

}  // namespace

// Zero becomes one, as add() would otherwise try to collect from an empty queue.
ChunkDeflater::ChunkDeflater(int level, size_t inFlight)
    : level_(level), inFlight_(inFlight ? inFlight : 1) {
    out_.deflated = true;
}

ChunkDeflater::~ChunkDeflater() {
    // Waits so that no task outlives the object. A future whose get() threw is still queued but no
    // longer valid, and wait() does not rethrow what a task threw.
    for (auto& f : pending_)
        if (f.valid()) f.wait();
}

void ChunkDeflater::collectOldest() {
    Done d = pending_.front().get();
    pending_.pop_front();
    // The combination needs the uncompressed length of the later piece. An empty piece, with CRC
    // and size 0, changes nothing.
    out_.crc = crc32Combine(out_.crc, d.crc, d.size);
    out_.size += d.size;
    out_.bytes += d.bytes;
}

void ChunkDeflater::add(std::function<std::string()> make) {
    while (pending_.size() >= inFlight_) collectOldest();
    pending_.push_back(std::async(std::launch::async, [make = std::move(make), level = level_] {
        const std::string piece = make();
        Done d;
        if (piece.empty()) return d;
        d.bytes = deflatePiece(piece, level);
        d.crc = libdeflate_crc32(0, piece.data(), piece.size());
        d.size = piece.size();
        return d;
    }));
}

PackedPart ChunkDeflater::finish() {
    while (!pending_.empty()) collectOldest();
    // An empty last block with fixed codes ends the stream.
    out_.bytes += std::string("\x03\x00", 2);
    return std::move(out_);
}

}  // namespace tv::zip
