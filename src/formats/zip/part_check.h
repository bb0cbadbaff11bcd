// The last look at a part before it goes into a file that replaces a user's:
// a part whose deflated bytes were put together from pieces (a new head in
// front of kept bytes, pieces deflated apart) is inflated once more and its
// CRC and size compared with what the archive will declare.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/zip/zip_writer.h"

namespace tv::zip {

// True when the part's bytes inflate (or, stored, are) exactly `part.size`
// bytes with CRC `part.crc`, the deflate stream ending with its last block.
// On false, `why` says what was wrong.
bool partInflatesAsDeclared(const PackedPart& part, std::string* why = nullptr);

// `assembled` when it passes that check. Otherwise the incident goes to the
// console and the part is deflated whole from `whole()`, as any new part is.
PackedPart checkedOrWhole(std::string_view name, PackedPart assembled,
                          const std::function<std::string()>& whole);

// How many assembled parts have failed the check in this process.
uint64_t assembledPartFailures();

}  // namespace tv::zip
