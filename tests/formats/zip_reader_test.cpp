/*
 * Checks ZipReader against small archives built in memory, both well-formed ones and ones whose
 * headers contradict their data. Each test has craftZip produce the bytes, sometimes patches them,
 * and keeps them in a local string for as long as the reader works on them. Failures must arrive
 * as FormatError, and the tests for malformed archives and bombs also look for a fragment of the
 * message, so that a refusal for another reason does not pass.
 */
#include "formats/zip/zip_reader.h"

#include <gtest/gtest.h>

#include "zip_craft.h"

using tv::formats::FormatError;
using tv::testing::CraftEntry;
using tv::testing::craftZip;
using tv::zip::ZipReader;

namespace {

// Opens the archive and reads each entry, so an error from the constructor and one from a read are
// caught alike. The first message is returned; an empty result means nothing was refused, and
// other exception types pass through and fail the test.
std::string errorOf(const std::string& bytes) {
    try {
        ZipReader zip(bytes.data(), bytes.size());
        for (const auto& e : zip.entries()) zip.read(e);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
    std::string text = "<x>" + std::string(5000, 'a') + "</x>";
    auto bytes = craftZip({{"a.xml", text, true}, {"dir/b.bin", "stored bytes", false}});
    ZipReader zip(bytes.data(), bytes.size());
    ASSERT_EQ(zip.entries().size(), 2u);
    EXPECT_EQ(zip.read("a.xml"), text);
    EXPECT_EQ(zip.read("dir/b.bin"), "stored bytes");
    // Lookups fall back to a comparison without case and with either slash.
    ASSERT_NE(zip.find("DIR\\B.BIN"), nullptr);
    EXPECT_EQ(zip.find("missing"), nullptr);
    EXPECT_EQ(zip.rawData(*zip.find("dir/b.bin")), "stored bytes");
}

TEST(ZipReader, Zip64SizesAreRead) {
    CraftEntry e{"big.xml", std::string(3000, 'z')};
    e.zip64 = true;
    auto bytes = craftZip({e});
    ZipReader zip(bytes.data(), bytes.size());
    EXPECT_EQ(zip.read("big.xml"), std::string(3000, 'z'));
}

TEST(ZipReader, MalformedArchivesGiveOneClearError) {
    std::string good = craftZip({{"a.xml", std::string(2000, 'q')}});
    struct Case {
        const char* what;
        std::string bytes;
        const char* expect;  // part of the message
    };
    std::string badCrc = craftZip({{"a.xml", "hello", true, -1, false, -1, 12345}});
    // Half the file loses the end record, which takes up the last 22 bytes.
    std::string truncated = good.substr(0, good.size() / 2);
    std::string wrongSig = good;
    wrongSig[0] = 'X';  // the local header no longer matches
    std::string forgedCount = good;
    // the end record claims 60000 entries in a 46-byte directory
    forgedCount[forgedCount.size() - 12] = char(0x60);
    // Low byte first, 60 EA reads as 0xEA60. Only the total count is changed; the per-disk count
    // just before it stays 1.
    forgedCount[forgedCount.size() - 11] = char(0xEA);
    // The stream is intact and inflates to 4000 bytes, so only the declared 100 is wrong.
    std::string shortSize = craftZip({{"a.xml", std::string(4000, 'k'), true, 100}});
    Case cases[] = {
        {"not a zip", "this is not an archive at all, just text.", "中央目录"},
        {"truncated", truncated, "中央目录"},
        {"wrong local signature", wrongSig, "本地文件头"},
        {"bad crc", badCrc, "CRC"},
        {"forged entry count", forgedCount, "条目数"},
        {"declared size smaller than data", shortSize, "大小与记录不符"},
        {"empty", "", "太短"},
    };
    for (const auto& c : cases) {
        std::string err = errorOf(c.bytes);
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
    }
}

TEST(ZipReader, BombsAreRefusedEarly) {
    // 1. A part that claims to inflate to 10 GB: refused before any allocation.
    CraftEntry claim{"xl/worksheets/sheet1.xml", std::string(1000, '0')};
    // 10 << 30 does not fit in 32 bits, so the claim needs the 64-bit field to reach the reader
    // whole.
    claim.zip64 = true;
    claim.declaredSize = int64_t(10) << 30;
    EXPECT_NE(errorOf(craftZip({claim})).find("拒绝读取"), std::string::npos);

    // 2. A part whose data really inflate far past the allowed ratio while
    //    declaring a small size: stopped once the cap is reached.
    CraftEntry liar{"xl/sharedStrings.xml", std::string(size_t(64) << 20, '0')};
    liar.declaredSize = 1000;
    std::string bytes = craftZip({liar});
    // Makes sure the case is a bomb at all: 64 MiB out of less than 200 KiB is a ratio above 327
    // to 1.
    ASSERT_LT(bytes.size(), 200u * 1024);
    EXPECT_NE(errorOf(bytes).find("压缩比"), std::string::npos);

    // 3. Many entries sharing one compressed stream.
    std::vector<CraftEntry> overlap{{"p0", std::string(1 << 20, 'x')}};
    for (int i = 1; i < 50; ++i) {
        CraftEntry e{"p" + std::to_string(i), std::string(1 << 20, 'x')};
        // All 49 later entries lead to p0's local header, so the directory promises 50 MiB from a
        // single 1 MiB stream.
        e.pointAtEntry = 0;
        overlap.push_back(e);
    }
    EXPECT_NE(errorOf(craftZip(overlap)).find("重叠"), std::string::npos);
}

TEST(ZipReader, TotalAndEntryLimitsHold) {
    std::vector<CraftEntry> many;
    for (int i = 0; i < 30; ++i) many.push_back({"e" + std::to_string(i), "x"});
    auto bytes = craftZip(many);
    tv::zip::Limits few;
    few.maxEntries = 10;
    // 30 entries against a limit of 10: the constructor itself must throw, before any read.
    EXPECT_THROW(ZipReader(bytes.data(), bytes.size(), few), FormatError);

    tv::zip::Limits small;
    // Each entry alone fits in 5000, but together they come to 6000. The same reader must
    // therefore add up its reads: "a" passes at 3000 and "b" goes over.
    small.maxTotalSize = 5000;
    auto two = craftZip({{"a", std::string(3000, 'a')}, {"b", std::string(3000, 'b')}});
    ZipReader zip(two.data(), two.size(), small);
    EXPECT_NO_THROW(zip.read("a"));
    EXPECT_THROW(zip.read("b"), FormatError);
}
