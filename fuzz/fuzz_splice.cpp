// The head splice of a deflated part: zlib streams of texts made from the
// input, with flushes, levels and strategies the input chooses, get a new
// head in front of their rest; the result must inflate (by zlib, a reader
// that is not ours) to the changed text with the CRC and size declared.
#include <fuzzer/FuzzedDataProvider.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/zip/deflate_splice.h"
#include "formats/zip/part_check.h"

namespace {

constexpr size_t kWindow = 32768;

std::string makeText(FuzzedDataProvider& in) {
    // Pieces of the input, some repeated many times, up to a few hundred KiB:
    // text that compresses well in places and not at all in others.
    std::string text;
    const size_t want = in.ConsumeIntegralInRange<size_t>(kWindow + 1024, 300 * 1024);
    std::string last = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    while (text.size() < want) {
        if (in.remaining_bytes() > 0 && in.ConsumeBool()) last = in.ConsumeRandomLengthString(300);
        const int times = in.ConsumeIntegralInRange<int>(1, 400);
        for (int i = 0; i < times && text.size() < want; ++i) text += last.empty() ? "x" : last;
        if (in.remaining_bytes() == 0) text += std::to_string(text.size());
    }
    return text;
}

std::string zlibStream(FuzzedDataProvider& in, const std::string& text) {
    static constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                          Z_FIXED};
    static constexpr int kFlushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH,
                                       Z_BLOCK};
    z_stream z{};
    int level = in.ConsumeIntegralInRange<int>(0, 9);
    int strategy = kStrategies[in.ConsumeIntegralInRange<int>(0, 4)];
    if (deflateInit2(&z, level, Z_DEFLATED, -15, in.ConsumeIntegralInRange<int>(1, 9), strategy) !=
        Z_OK)
        __builtin_trap();
    std::string out(deflateBound(&z, text.size()) * 2 + (size_t(1) << 20), '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = std::min(text.size() - at, in.ConsumeIntegralInRange<size_t>(0, 20000));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
        z.avail_in = static_cast<uInt>(n);
        at += n;
        const int flush = at == text.size() ? Z_FINISH : kFlushes[in.ConsumeIntegralInRange<int>(0, 4)];
        if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0) __builtin_trap();
        if (at < text.size() && in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            level = in.ConsumeIntegralInRange<int>(0, 9);
            strategy = kStrategies[in.ConsumeIntegralInRange<int>(0, 4)];
            deflateParams(&z, level, strategy);
        }
        if (n == 0 && at < text.size() && in.remaining_bytes() == 0) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
            z.avail_in = static_cast<uInt>(text.size() - at);
            at = text.size();
            deflate(&z, Z_FINISH);
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool inflatesTo(const std::string& stream, const std::string& want) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(want.size() + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return r == Z_STREAM_END && out == want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = makeText(in);
    const std::string stream = zlibStream(in, text);
    const size_t atLeast = in.ConsumeIntegralInRange<size_t>(kWindow, text.size());
    auto head = tv::zip::decodeHead(stream, atLeast, text.size());
    if (!head) return 0;  // no block boundary before the end
    if (head->text != text.substr(0, head->text.size())) __builtin_trap();
    // A change anywhere before the last 32 KiB of the head: bytes taken out,
    // put in or replaced.
    std::string newHead = head->text;
    const size_t editable = newHead.size() - kWindow;
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, editable);
    const size_t cut = in.ConsumeIntegralInRange<size_t>(0, editable - at);
    const std::string put = in.ConsumeRandomLengthString(200);
    newHead.replace(at, cut, put);
    const std::string expected = newHead + text.substr(head->text.size());

    const uint32_t crc = libdeflate_crc32(0, text.data(), text.size());
    auto packed = tv::zip::spliceHead(stream, text.size(), crc, *head, newHead);
    if (!packed) __builtin_trap();  // the last 32 KiB are the same: it must splice
    if (packed->size != expected.size() ||
        packed->crc != libdeflate_crc32(0, expected.data(), expected.size()))
        __builtin_trap();
    if (!inflatesTo(packed->bytes, expected)) __builtin_trap();
    if (!tv::zip::partInflatesAsDeclared(*packed)) __builtin_trap();
    return 0;
}
