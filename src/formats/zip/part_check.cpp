#include "formats/zip/part_check.h"

#ifdef TV_DEFLATE_WITH_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <vector>

namespace tv::zip {

namespace {

std::atomic<uint64_t> failures{0};

bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

}  // namespace

bool partInflatesAsDeclared(const PackedPart& part, std::string* why) {
    if (!part.deflated) {
        if (part.bytes.size() != part.size) return fail(why, "size differs");
        if (libdeflate_crc32(0, part.bytes.data(), part.bytes.size()) != part.crc)
            return fail(why, "CRC differs");
        return true;
    }
    // Inflated through a window of its own, never held whole: the CRC is
    // taken as the bytes come out.
#ifdef TV_DEFLATE_WITH_ISAL
    std::vector<uint8_t> window(size_t(1) << 20);
    inflate_state s;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP_NO_HDR;
    const auto* in = reinterpret_cast<const uint8_t*>(part.bytes.data());
    size_t left = part.bytes.size();
    uint64_t total = 0;
    for (;;) {
        if (s.avail_in == 0 && left > 0) {
            const auto take = static_cast<uint32_t>(std::min<size_t>(left, 1u << 30));
            s.next_in = const_cast<uint8_t*>(in);
            s.avail_in = take;
            in += take;
            left -= take;
        }
        s.next_out = window.data();
        s.avail_out = static_cast<uint32_t>(window.size());
        const int r = isal_inflate(&s);
        total += window.size() - s.avail_out;
        if (r != ISAL_DECOMP_OK) return fail(why, "not valid deflate (" + std::to_string(r) + ")");
        if (total > part.size) return fail(why, "inflates past its size");
        if (s.block_state == ISAL_BLOCK_FINISH) break;
        if (s.avail_in == 0 && left == 0 && s.avail_out != 0)
            return fail(why, "the stream ends before its last block");
    }
    if (total != part.size)
        return fail(why, "inflates to " + std::to_string(total) + " bytes, not " +
                             std::to_string(part.size));
    if (s.crc != part.crc) return fail(why, "CRC differs");
    return true;
}
#else
    std::vector<uint8_t> window(size_t(1) << 20);
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) return fail(why, "no inflater");
    const auto* in = reinterpret_cast<const uint8_t*>(part.bytes.data());
    size_t left = part.bytes.size();
    uint64_t total = 0;
    uint32_t crc = 0;
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        if (s.avail_in == 0 && left > 0) {
            const auto take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
            s.next_in = const_cast<Bytef*>(in);
            s.avail_in = take;
            in += take;
            left -= take;
        }
        s.next_out = window.data();
        s.avail_out = static_cast<uInt>(window.size());
        r = inflate(&s, Z_NO_FLUSH);
        const size_t got = window.size() - s.avail_out;
        total += got;
        crc = libdeflate_crc32(crc, window.data(), got);
        if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && got > 0)) {
            inflateEnd(&s);
            if (r == Z_BUF_ERROR) return fail(why, "the stream ends before its last block");
            return fail(why, "not valid deflate (" + std::to_string(r) + ")");
        }
        if (total > part.size) {
            inflateEnd(&s);
            return fail(why, "inflates past its size");
        }
    }
    inflateEnd(&s);
    if (total != part.size)
        return fail(why, "inflates to " + std::to_string(total) + " bytes, not " +
                             std::to_string(part.size));
    if (crc != part.crc) return fail(why, "CRC differs");
    return true;
}
#endif

PackedPart checkedOrWhole(std::string_view name, PackedPart assembled,
                          const std::function<std::string()>& whole) {
    std::string why;
    if (partInflatesAsDeclared(assembled, &why)) return assembled;
    failures.fetch_add(1);
    std::cerr << "tallyvine: the part " << name << " as put together failed its check (" << why
              << "); it is deflated whole instead" << std::endl;
    return packPart(whole());
}

uint64_t assembledPartFailures() { return failures.load(); }

}  // namespace tv::zip
