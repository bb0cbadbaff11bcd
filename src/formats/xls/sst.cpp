#include "formats/xls/sst.h"

namespace tv::formats::xls {

size_t readSst(Pieces& in, StringPool& out) {
    uint32_t total = 0, unique = 0;
    if (!in.u32(total) || !in.u32(unique)) return 0;
    // Some writers declare too small a count; the strings present are what
    // counts, so reading goes on to the end of the record.
    size_t n = 0;
    while (!in.atEnd()) {
        std::string s;
        if (!readUnicodeString(in, s, true)) {
            // A string cut off at the end: keep what arrived of it.
            out.push_back(std::move(s));
            ++n;
            break;
        }
        out.push_back(std::move(s));
        ++n;
    }
    return n;
}

}  // namespace tv::formats::xls
