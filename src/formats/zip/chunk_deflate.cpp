#include "formats/zip/chunk_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include "formats/format_error.h"
#include "formats/zip/deflate_splice.h"

namespace tv::zip {

namespace {

// One piece as a run of non-final deflate blocks ending on a whole byte.
std::string deflatePiece(const std::string& piece, int level) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw formats::FormatError("压缩失败：内存不足");
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&s};
    std::string out;
    out.resize(deflateBound(&s, piece.size()) + 64);
    size_t used = 0;
    const auto* in = reinterpret_cast<const Bytef*>(piece.data());
    size_t left = piece.size();
    for (;;) {
        const uInt take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        s.next_in = const_cast<Bytef*>(in);
        s.avail_in = take;
        s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        s.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 1u << 30));
        const uInt outBefore = s.avail_out;
        const int r = deflate(&s, take == left ? Z_SYNC_FLUSH : Z_NO_FLUSH);
        if (r != Z_OK && r != Z_BUF_ERROR) throw formats::FormatError("压缩失败");
        used += outBefore - s.avail_out;
        in += take - s.avail_in;
        left -= take - s.avail_in;
        if (left == 0 && s.avail_out != 0) break;
        if (used + 64 > out.size()) out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

}  // namespace

ChunkDeflater::ChunkDeflater(int level, size_t inFlight)
    : level_(level), inFlight_(inFlight ? inFlight : 1) {
    out_.deflated = true;
}

ChunkDeflater::~ChunkDeflater() {
    for (auto& f : pending_)
        if (f.valid()) f.wait();
}

void ChunkDeflater::collectOldest() {
    Done d = pending_.front().get();
    pending_.pop_front();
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
