#include "formats/zip/chunk_deflate.h"
#include "formats/zip/deflate_splice.h"
#include "formats/zip/part_check.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

using tv::zip::canSpliceHead;
using tv::zip::crc32Combine;
using tv::zip::decodeHead;
using tv::zip::spliceHead;
using tv::zip::PackedPart;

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

namespace {

// A raw deflate stream made by zlib, flushed at the given places with the
// given kind of flush (each one leaves an empty stored block), the level
// switched to `levelAt(i)` before the i-th stretch: level 0 writes stored
// blocks of data, as Excel's writer does now and then.
std::string zlibStream(const std::string& text, const std::vector<size_t>& cuts, int flush,
                       const std::function<int(size_t)>& levelAt, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, levelAt(0), Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 64 * (cuts.size() + 1) + 4096, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? std::min(cuts[i], text.size()) : text.size();
        if (i > 0) {
            EXPECT_EQ(deflateParams(&z, levelAt(i), strategy), Z_OK);
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
        z.avail_in = static_cast<uInt>(end - at);
        EXPECT_NE(deflate(&z, i < cuts.size() ? flush : Z_FINISH), Z_STREAM_ERROR);
        EXPECT_EQ(z.avail_in, 0u);
        at = end;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The second reader: zlib's inflate. Empty with `ok` false on any error.
std::string zlibInflate(const std::string& data, size_t size, bool& ok) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(size + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    ok = r == Z_STREAM_END;
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Deflate blocks written by hand, bit by bit.
class BlockWriter {
public:
    void bits(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bit((v >> i) & 1);
    }
    void fixed(std::string_view data, bool last) {
        bits(last, 1);
        bits(1, 2);
        for (unsigned char c : data) {
            if (c < 144) code(0x30 + c, 8);
            else code(0x190 + (c - 144), 9);
        }
        code(0, 7);
    }
    void stored(std::string_view data, bool last) {
        bits(last, 1);
        bits(0, 2);
        pos_ = (pos_ + 7) & ~uint64_t(7);
        const size_t n = data.size();
        bits(uint32_t(n), 16);
        bits(uint32_t(~n) & 0xffff, 16);
        for (unsigned char c : data) bits(c, 8);
    }
    // Bytes of another stream, its last byte holding `lastBits` bits.
    void raw(std::string_view bytes, unsigned lastBits) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bits(static_cast<unsigned char>(bytes[i]), i + 1 < bytes.size() ? 8 : int(lastBits));
    }
    std::string take() { return out_; }

private:
    void code(uint32_t c, int n) {
        for (int i = n - 1; i >= 0; --i) bit((c >> i) & 1);
    }
    void bit(uint32_t b) {
        if ((pos_ >> 3) >= out_.size()) out_.resize((pos_ >> 3) + 1, '\0');
        out_[pos_ >> 3] = char(static_cast<unsigned char>(out_[pos_ >> 3]) | (b << (pos_ & 7)));
        ++pos_;
    }
    std::string out_;
    uint64_t pos_ = 0;
};

// Fixed and stored blocks of random lengths (stored ones empty now and
// then, and some as long as a stored block may be), the last one fixed:
// the blocks end at every bit phase.
std::string handMadeStream(const std::string& text, uint32_t seed) {
    std::mt19937 rng(seed);
    BlockWriter w;
    size_t at = 0;
    bool storedNext = false;
    while (at < text.size()) {
        size_t n;
        if (storedNext) {
            const int kind = int(rng() % 6);
            n = kind == 0 ? 0 : kind == 1 ? 65535 : 1 + rng() % 3000;
        } else {
            n = 1 + rng() % 5000;
        }
        n = std::min(n, text.size() - at);
        const bool last = at + n == text.size() && !storedNext;
        if (storedNext) w.stored(std::string_view(text).substr(at, n), false);
        else w.fixed(std::string_view(text).substr(at, n), last);
        at += n;
        if (last) return w.take();
        storedNext = !storedNext;
    }
    w.fixed("", true);
    return w.take();
}

struct SpliceStats {
    std::set<unsigned> phases;
    int splices = 0;
};

// Splices a changed head at every block boundary from 96 KiB on, over the
// next 64 KiB, and checks each result with both inflaters and the part check.
void spliceAcrossAWindow(const std::string& text, const std::string& stream, SpliceStats& stats) {
    const std::string flag = " tabSelected=\"1\"";
    for (size_t atLeast = 96 * 1024; atLeast < 160 * 1024;) {
        auto head = decodeHead(stream, atLeast, 4 << 20);
        if (!head) break;  // the stream ends first
        ASSERT_EQ(head->text, text.substr(0, head->text.size()));
        atLeast = head->text.size() + 1;  // the next boundary
        std::string newHead = head->text, expected = text;
        newHead.erase(newHead.find(flag), flag.size());
        expected.erase(expected.find(flag), flag.size());
        auto packed = spliceHead(stream, text.size(), crc(text), *head, newHead);
        ASSERT_TRUE(packed) << atLeast;
        EXPECT_EQ(packed->crc, crc(expected));
        EXPECT_EQ(packed->size, expected.size());
        bool ok = false;
        EXPECT_TRUE(zlibInflate(packed->bytes, expected.size(), ok) == expected && ok)
            << "cut at bit " << head->restBit;
        EXPECT_TRUE(inflate(packed->bytes, expected.size()) == expected);
        std::string why;
        EXPECT_TRUE(tv::zip::partInflatesAsDeclared(*packed, &why)) << why;
        stats.phases.insert(unsigned(head->restBit & 7));
        ++stats.splices;
    }
}

}  // namespace

TEST(DeflateSplice, EveryPadIsAnEmptyBlockEndingOnItsPhase) {
    EXPECT_EQ(tv::zip::phasePad(0), "");
    for (unsigned phase = 1; phase < 8; ++phase) {
        SCOPED_TRACE(phase);
        const std::string pad = tv::zip::phasePad(phase);
        ASSERT_FALSE(pad.empty());
        // The pad, then a final fixed block right where the pad ends: both
        // inflaters read the block's text and nothing from the pad.
        BlockWriter w;
        w.stored("before", false);
        w.raw(pad, phase);
        w.fixed("after the pad", true);
        bool ok = false;
        EXPECT_EQ(zlibInflate(w.take(), 100, ok), "beforeafter the pad");
        EXPECT_TRUE(ok);
        EXPECT_EQ(inflate(w.take(), 19), "beforeafter the pad");
    }
}

// Streams with stored blocks after the cut: Excel's writer ends parts with a
// fixed block, a stored one and a final fixed one, and zlib's flushes leave
// empty stored blocks. The rest must keep its bit phase for those to be read
// where they lie.
TEST(DeflateSplice, StoredBlocksAfterTheCutAtEveryBitPhase) {
    const std::string text = sheetText(12000);
    struct Case {
        std::string name;
        std::string stream;
    };
    std::vector<Case> cases;
    for (uint32_t seed : {1u, 2u, 3u}) cases.push_back({"by hand " + std::to_string(seed), handMadeStream(text, seed)});
    std::vector<size_t> everyFewK, uneven;
    for (size_t at = 1000; at < text.size(); at += 4093) everyFewK.push_back(at);
    std::mt19937 rng(5);
    for (size_t at = 0; at < text.size(); at += 1 + rng() % 3000) uneven.push_back(at);
    const auto level6 = [](size_t) { return 6; };
    const auto mixed = [](size_t i) { return i % 3 == 1 ? 0 : int(i % 10); };
    cases.push_back({"zlib sync flushes", zlibStream(text, everyFewK, Z_SYNC_FLUSH, level6)});
    cases.push_back({"zlib full flushes", zlibStream(text, uneven, Z_FULL_FLUSH, level6)});
    cases.push_back({"zlib level 0", zlibStream(text, {}, Z_NO_FLUSH, [](size_t) { return 0; })});
    cases.push_back({"zlib levels 0-9 flushed", zlibStream(text, uneven, Z_SYNC_FLUSH, mixed)});
    cases.push_back({"zlib fixed codes", zlibStream(text, uneven, Z_SYNC_FLUSH, level6, Z_FIXED)});
    cases.push_back({"zlib huffman only", zlibStream(text, everyFewK, Z_FULL_FLUSH, level6, Z_HUFFMAN_ONLY)});
    SpliceStats stats;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        ASSERT_TRUE(zlibInflate(c.stream, text.size(), ok) == text && ok);
        spliceAcrossAWindow(text, c.stream, stats);
    }
    // The cases reach every phase, and many cuts.
    EXPECT_EQ(stats.phases.size(), 8u);
    EXPECT_GT(stats.splices, 100);
}

TEST(DeflateSplice, AFinalBlockRightAfterTheHead) {
    const std::string text = sheetText(6000).substr(0, 140 * 1024);  // a rest for one stored block
    for (unsigned extra = 0; extra < 8; ++extra) {
        // Fixed blocks of different lengths put the cut at each phase; then
        // the last block at once, stored or fixed.
        BlockWriter w;
        const size_t headSize = 100 * 1024 + extra;
        w.fixed(std::string_view(text).substr(0, headSize / 2), false);
        w.fixed(std::string_view(text).substr(headSize / 2, headSize - headSize / 2), false);
        BlockWriter v = w;
        w.stored(std::string_view(text).substr(headSize), true);
        v.fixed(std::string_view(text).substr(headSize), true);
        for (const std::string& stream : {w.take(), v.take()}) {
            bool whole = false;
            ASSERT_TRUE(zlibInflate(stream, text.size(), whole) == text && whole);
            auto head = decodeHead(stream, 96 * 1024, 4 << 20);
            ASSERT_TRUE(head);
            EXPECT_EQ(head->text.size(), headSize);
            std::string newHead = head->text;
            newHead.replace(newHead.find("tabSelected=\"1\""), 15, "x=\"y\"");
            auto packed = spliceHead(stream, text.size(), crc(text), *head, newHead);
            ASSERT_TRUE(packed);
            std::string expected = text;
            expected.replace(expected.find("tabSelected=\"1\""), 15, "x=\"y\"");
            bool ok = false;
            EXPECT_TRUE(zlibInflate(packed->bytes, expected.size(), ok) == expected && ok) << extra;
            EXPECT_TRUE(tv::zip::partInflatesAsDeclared(*packed));
        }
    }
}

TEST(PartCheck, RefusesWhatDoesNotInflateAsDeclared) {
    const std::string text = sheetText(3000);
    PackedPart good;
    good.bytes = deflate(text, 6);
    good.deflated = true;
    good.size = text.size();
    good.crc = crc(text);
    EXPECT_TRUE(tv::zip::partInflatesAsDeclared(good));

    PackedPart stored;
    stored.bytes = text;
    stored.size = text.size();
    stored.crc = crc(text);
    EXPECT_TRUE(tv::zip::partInflatesAsDeclared(stored));

    struct Bad {
        const char* name;
        std::function<void(PackedPart&)> spoil;
    };
    const std::vector<Bad> bad = {
        {"size", [](PackedPart& p) { p.size += 1; }},
        {"smaller size", [](PackedPart& p) { p.size -= 1; }},
        {"crc", [](PackedPart& p) { p.crc ^= 1; }},
        {"cut", [](PackedPart& p) { p.bytes.resize(p.bytes.size() / 2); }},
        {"flipped bit", [](PackedPart& p) { p.bytes[p.bytes.size() / 3] ^= 4; }},
        {"garbage", [](PackedPart& p) { p.bytes.assign(5000, '\xff'); }},
    };
    for (const Bad& b : bad) {
        for (PackedPart p : {good, stored}) {
            if (!p.deflated && std::string(b.name) != "size" && std::string(b.name) != "crc") continue;
            b.spoil(p);
            std::string why;
            EXPECT_FALSE(tv::zip::partInflatesAsDeclared(p, &why)) << b.name;
            EXPECT_FALSE(why.empty()) << b.name;
        }
    }
}

TEST(PartCheck, APartPutTogetherWronglyIsDeflatedWhole) {
    const std::string text = sheetText(3000);
    // What the splice once made of a stream with stored blocks: the rest
    // moved to a whole byte.
    PackedPart spoilt;
    spoilt.bytes = deflate(text, 6);
    spoilt.bytes.insert(spoilt.bytes.size() / 2, 1, '\0');
    spoilt.deflated = true;
    spoilt.size = text.size();
    spoilt.crc = crc(text);
    const uint64_t before = tv::zip::assembledPartFailures();
    int made = 0;
    const PackedPart p = tv::zip::checkedOrWhole("xl/worksheets/sheet1.xml", spoilt, [&] {
        ++made;
        return text;
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(tv::zip::assembledPartFailures(), before + 1);
    EXPECT_TRUE(tv::zip::partInflatesAsDeclared(p));
    EXPECT_EQ(p.crc, crc(text));
    EXPECT_TRUE(inflate(p.bytes, text.size()) == text);

    // A sound part is kept as it is, and nothing is made again.
    PackedPart good = p;
    const PackedPart kept = tv::zip::checkedOrWhole("x", good, [&] {
        ++made;
        return std::string();
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(kept.bytes, good.bytes);
    EXPECT_EQ(tv::zip::assembledPartFailures(), before + 1);
}
