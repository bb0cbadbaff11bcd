// Deflating a large part in pieces made and deflated side by side: each piece
// is made and deflated on a thread of its own, and the pieces are joined in
// their order into one deflate stream (each ends byte-aligned and not final,
// as a sync flush leaves it; an empty final block closes the stream).
// ISA-L's deflate and not libdeflate does this, as libdeflate cannot end a
// stream that way; at its level 1 it is about three times as fast as
// libdeflate's level 1 on sheet markup, for output some 8 % larger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <string>

#include "formats/zip/zip_writer.h"

namespace tv::zip {

class ChunkDeflater {
public:
    // At most `inFlight` pieces are made or held at once; add() waits for the
    // oldest beyond that. `level`: ISA-L's, 0 to 3.
    explicit ChunkDeflater(int level = 1, size_t inFlight = 3);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // The next piece of the part: make() gives its bytes, on another thread.
    void add(std::function<std::string()> make);
    // The whole part, deflated. Throws what a piece's make threw, or
    // FormatError when deflating fails.
    PackedPart finish();

private:
    struct Done {
        std::string bytes;
        uint32_t crc = 0;
        uint64_t size = 0;
    };
    void collectOldest();

    int level_;
    size_t inFlight_;
    std::deque<std::future<Done>> pending_;
    PackedPart out_;
};

}  // namespace tv::zip
