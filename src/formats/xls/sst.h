// The shared string table (SST) of a BIFF8 workbook.
#pragma once

#include <string>
#include <vector>

#include "formats/workbook.h"
#include "formats/xls/biff.h"

namespace tv::formats::xls {

// Reads the strings of an SST record whose CONTINUE pieces are in `in` and
// appends them to `out` as UTF-8. The counts the record declares are not
// trusted (some writers get them wrong, forged files make them huge): the
// strings present are read, nothing is reserved. Returns how many were read.
size_t readSst(Pieces& in, StringPool& out);

}  // namespace tv::formats::xls
