// Zip reader: every entry of any input is listed and inflated within the limits.
#include <cstdint>
#include <cstddef>

#include "formats/zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tv::zip::Limits limits;
        limits.maxPartSize = 64u << 20;
        limits.maxTotalSize = 256u << 20;
        tv::zip::ZipReader zip(data, size, limits);
        for (const auto& e : zip.entries()) {
            try {
                (void)zip.read(e);
            } catch (const tv::formats::FormatError&) {
            }
        }
    } catch (const tv::formats::FormatError&) {
    }
    return 0;
}
