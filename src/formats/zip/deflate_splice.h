// Changing the first bytes of a large deflated part without deflating it
// again. The stream is decoded up to a block boundary somewhat past the
// change; the new head goes in front as stored blocks and the rest of the
// stream is copied bit for bit, at the bit phase it had (an empty block
// after the stored ones ends the head there). This is sound when the last 32 KiB of the
// head are the same before and after the change: deflate looks back no
// further, so the copied blocks still decode to the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/zip/zip_writer.h"

namespace tv::zip {

// The head of a raw deflate stream: the bytes of its first blocks, decoded up
// to the first block boundary at or past `atLeast` bytes, and where in the
// stream (in bits) the next block starts. Nothing when the stream ends before
// such a boundary, lies past `atMost` bytes, or is not valid deflate.
struct DeflateHead {
    std::string text;
    uint64_t restBit = 0;
};
std::optional<DeflateHead> decodeHead(std::string_view deflated, size_t atLeast, size_t atMost);

// The CRC-32 of A+B from the CRCs of A and B and the length of B.
uint32_t crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

// The part whose raw deflate stream `deflated` holds `size` bytes with CRC
// `crc` (and begins with `head`), packed with `newHead` in place of the head's
// text. Nothing when the two heads differ in their last 32 KiB: then the part
// must be inflated, changed and deflated as a whole.
std::optional<PackedPart> spliceHead(std::string_view deflated, uint64_t size, uint32_t crc,
                                     const DeflateHead& head, std::string_view newHead);

// An empty, non-final deflate block that starts on a whole byte and ends
// `phase` bits (1 to 7) into its last byte; nothing for phase 0.
std::string phasePad(unsigned phase);

// Whether spliceHead can put newHead in place of head.
bool canSpliceHead(const DeflateHead& head, std::string_view newHead);

}  // namespace tv::zip
