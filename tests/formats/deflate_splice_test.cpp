#include "formats/zip/chunk_deflate.h"
#include "formats/zip/deflate_splice.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using tv::zip::canSpliceHead;
using tv::zip::crc32Combine;
using tv::zip::decodeHead;
using tv::zip::spliceHead;

namespace {

// A worksheet-like text of about `rows` rows, varied enough that deflate
// makes many blocks of every kind.
std::string sheetText(int rows) {
    std::mt19937 rng(7);
    std::string s =
        "<?xml version=\"1.0\"?><worksheet><sheetViews><sheetView tabSelected=\"1\" "
        "workbookViewId=\"0\"/></sheetViews><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
             std::to_string(rng() % 100000) + "</v></c><c r=\"B" + std::to_string(r) +
             "\" t=\"inlineStr\"><is><t>";
        for (int i = 0, n = int(rng() % 12); i < n; ++i) s += char('a' + rng() % 26);
        if (r % 997 == 0) s += std::string(300, char(rng() % 200 + 32));  // a run, some bytes >127
        s += "</t></is></c></row>";
    }
    return s + "</sheetData></worksheet>";
}

std::string deflate(const std::string& text, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, text.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, text.data(), text.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::string inflate(const std::string& data, size_t size) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::string out(size, '\0');
    size_t got = 0;
    const auto r = libdeflate_deflate_decompress(d, data.data(), data.size(), out.data(), size, &got);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
    out.resize(got);
    return out;
}

uint32_t crc(std::string_view s) { return libdeflate_crc32(0, s.data(), s.size()); }

// The stream of another encoder: zlib, as most spreadsheet writers use it.
std::string zlibDeflate(const std::string& text, int level) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto in = dir / "tv_splice_in.bin", out = dir / "tv_splice_out.bin";
    std::ofstream(in, std::ios::binary) << text;
    const std::string cmd = "python3 -c \"import zlib,sys; c=zlib.compressobj(" +
                            std::to_string(level) + ", zlib.DEFLATED, -15); d=open(sys.argv[1],'rb').read(); "
                            "open(sys.argv[2],'wb').write(c.compress(d)+c.flush())\" '" +
                            in.string() + "' '" + out.string() + "' 2>/dev/null";
    std::string bytes;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        bytes = ss.str();
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return bytes;
}

}  // namespace

TEST(DeflateSplice, CrcOfAWholeFromItsParts) {
    const std::string a = "the first part", b = sheetText(50);
    EXPECT_EQ(crc32Combine(crc(a), crc(b), b.size()), crc(a + b));
    EXPECT_EQ(crc32Combine(crc(a), crc(""), 0), crc(a));
}

TEST(DeflateSplice, ANewHeadInFrontOfTheRestDecodesToTheChangedText) {
    const std::string text = sheetText(40000);
    struct Case {
        std::string name;
        std::string stream;
    };
    std::vector<Case> cases;
    for (int level : {0, 1, 6, 12}) cases.push_back({"libdeflate " + std::to_string(level), deflate(text, level)});
    for (int level : {1, 6, 9}) {
        std::string z = zlibDeflate(text, level);
        if (!z.empty()) cases.push_back({"zlib " + std::to_string(level), z});
    }
    const std::string flag = " tabSelected=\"1\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto head = decodeHead(c.stream, 96 * 1024, 4 << 20);
        ASSERT_TRUE(head);
        ASSERT_GE(head->text.size(), 96u * 1024);
        EXPECT_EQ(head->text, text.substr(0, head->text.size()));
        // Shorter, longer and the same length.
        for (const std::string& replacement : {std::string(), std::string(" a=\"b\" c=\"d\" e=\"f\" g=\"h\""),
                                               std::string(" tabSelected=\"0\"")}) {
            std::string newHead = head->text;
            newHead.replace(newHead.find(flag), flag.size(), replacement);
            std::string expected = text;
            expected.replace(expected.find(flag), flag.size(), replacement);
            auto packed = spliceHead(c.stream, text.size(), crc(text), *head, newHead);
            ASSERT_TRUE(packed);
            EXPECT_TRUE(packed->deflated);
            EXPECT_EQ(packed->size, expected.size());
            EXPECT_EQ(packed->crc, crc(expected));
            EXPECT_TRUE(inflate(packed->bytes, expected.size()) == expected);
            // Not much bigger than the stream it came from.
            EXPECT_LT(packed->bytes.size(), c.stream.size() + newHead.size() + 4096);
        }
    }
}

TEST(DeflateSplice, RefusesWhatItCannotDoSoundly) {
    const std::string text = sheetText(40000);
    const std::string stream = deflate(text, 6);
    auto head = decodeHead(stream, 96 * 1024, 4 << 20);
    ASSERT_TRUE(head);
    // A change near the end of the head: the rest may copy from it.
    std::string late = head->text;
    late[late.size() - 100] ^= 1;
    EXPECT_FALSE(canSpliceHead(*head, late));
    EXPECT_FALSE(spliceHead(stream, text.size(), crc(text), *head, late));
    // A stream that ends before the head, or a head past the limit.
    EXPECT_FALSE(decodeHead(deflate(sheetText(100), 6), 96 * 1024, 4 << 20));
    EXPECT_FALSE(decodeHead(stream, 96 * 1024, 1000));
    // Damaged or cut streams are not read past their fault.
    std::string cut = stream.substr(0, 2000);
    EXPECT_FALSE(decodeHead(cut, 96 * 1024, 4 << 20));
    std::string junk(200000, '\xff');
    EXPECT_FALSE(decodeHead(junk, 96 * 1024, 4 << 20));
}

TEST(ChunkDeflate, PiecesDeflatedApartMakeOneStream) {
    // Markup, and a stretch that does not compress at all.
    std::string text = sheetText(60000);
    uint32_t seed = 12345;
    for (int i = 0; i < 300000; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += char(seed >> 24);
    }
    // Pieces of every kind of size: empty, short and long.
    const std::vector<size_t> cuts = {0, 10, 100, 40000, 40001, 40100, 300000, 1000000, text.size() - 250000};
    for (int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        tv::zip::ChunkDeflater deflater(level, 2);
        size_t at = 0;
        for (size_t cut : cuts) {
            deflater.add([piece = text.substr(at, cut - at)] { return piece; });
            at = cut;
        }
        deflater.add([&] { return text.substr(at); });
        const tv::zip::PackedPart p = deflater.finish();
        EXPECT_TRUE(p.deflated);
        EXPECT_EQ(p.size, text.size());
        EXPECT_EQ(p.crc, crc(text));
        EXPECT_TRUE(inflate(p.bytes, text.size()) == text);
        EXPECT_LT(p.bytes.size(), text.size() / 2);
    }

    tv::zip::ChunkDeflater none;
    const tv::zip::PackedPart empty = none.finish();
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.crc, 0u);
    EXPECT_EQ(inflate(empty.bytes, 0), "");
}
