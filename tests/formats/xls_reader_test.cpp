// The .xls reader on workbooks made by outside writers (xlwt, LibreOffice,
// Gnumeric), on the record pieces that are hard to get from a writer, and on
// broken files made from a good fixture's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/workbook.h"
#include "formats/xls/biff.h"
#include "formats/xls/bytes.h"
#include "formats/xls/cfb.h"
#include "formats/xls/sst.h"
#include "formats/xls/text.h"

using tv::formats::CellKind;
using tv::formats::FormatError;
using tv::formats::MergedRange;
using tv::formats::Workbook;
namespace xls = tv::formats::xls;

namespace {

// Reads .xls fixtures through the workbook API and compares sheets, merged ranges and cells with
// values written out here. Some tests call the string table and code page readers on bytes made by
// hand; others copy a good fixture, change bytes at a computed offset and load the copy. For the
// record tests, workbookStream takes the bare stream out of its container, recordsOf finds where a
// record's data starts, put16 and put32 overwrite a field, and loadBytes reads the result. Broken
// input has to end in a FormatError, with part of its message checked where a case gives one.
std::string fixture(const std::string& name) { return std::string(TV_TEST_DATA) + "/xls/" + name; }

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Only one of the last two fields is compared, by kind: text for Text and Error, number for the
// rest. So text may be nullptr elsewhere, and Blank and Empty cells are expected to carry the
// number 0.
struct Cell {
    uint32_t row, col;
    CellKind kind;
    double number;     // numbers, dates, booleans
    const char* text;  // texts and errors
};

// Checks only the cells listed, so a cell left out of the list goes unnoticed. Numbers are
// compared exactly, without a tolerance. A wrong kind ends this helper at once and skips the cells
// after it, but the calling test goes on.
void expectCells(const tv::formats::Sheet& sheet, const std::vector<Cell>& cells) {
    for (const auto& e : cells) {
        SCOPED_TRACE(sheet.name() + " row " + std::to_string(e.row) + " col " +
                     std::to_string(e.col));
        auto v = sheet.cell(e.row, e.col);
        ASSERT_EQ(v.kind, e.kind) << cellKindName(v.kind);
        if (e.kind == CellKind::Text || e.kind == CellKind::Error)
            EXPECT_EQ(v.text, e.text);
        else
            EXPECT_EQ(v.number, e.number);
    }
}

// The workbook stream of a fixture, as a bare BIFF stream the loader also reads.
std::vector<uint8_t> workbookStream(const std::string& name) {
    auto file = readBytes(fixture(name));
    xls::CompoundFile cf(file.data(), file.size());
    // Excel 95 files name this stream Book and later ones Workbook, so both names are asked for.
    return cf.read(*cf.findStream({"Workbook", "Book"}));
}

std::unique_ptr<Workbook> loadBytes(const std::vector<uint8_t>& bytes) {
    auto book = std::make_unique<Workbook>();
    tv::formats::loadXls(*book, bytes.data(), bytes.size());
    return book;
}

// Offsets of the data of every record of `type` in a bare stream.
std::vector<size_t> recordsOf(const std::vector<uint8_t>& stream, uint16_t type) {
    std::vector<size_t> found;
    xls::RecordReader rd(stream.data(), stream.size());
    xls::Record r;
    // A record is a 16-bit type, a 16-bit size and then its data, so the data of a record at
    // offset 100 starts at 104. Callers step back from there: 4 bytes to the type, 2 bytes to the
    // size.
    while (rd.next(r))
        if (r.type == type) found.push_back(r.offset + 4);
    return found;
}

// BIFF and the container store numbers low byte first: 0x1234 goes in as 34 12. The vector is
// overwritten in place and must already reach past at + 1.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

}  // namespace

TEST(XlsReader, XlwtEveryCellKindChineseMergedHidden) {
    auto book = Workbook::open(fixture("xlwt_types.xls"));
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"数据", "隐藏", "Empty"}));
    EXPECT_FALSE(book->date1904());
    const auto& s = book->sheet(0);
    EXPECT_FALSE(s.hidden());
    // The formatted blank at row 8, column 9 does not count.
    EXPECT_EQ(s.rows(), 8u);
    EXPECT_EQ(s.cols(), 7u);
    // First row, end row, first column, end column, with the ends not included: rows 6 and 7,
    // columns 0 to 2. The blanks expected at (6, 1) and (7, 2) lie inside this range.
    EXPECT_EQ(s.merged(), (std::vector<MergedRange>{{6, 8, 0, 3}}));
    // Dates are day serials with the time as a fraction: 44505.75 is 2021-11-05 18:00, 61 is
    // 1900-03-01 and 45351 is 2024-02-29. In the file they are plain numbers; only the cell's
    // number format makes them dates.
    expectCells(s, {
                       {0, 0, CellKind::Text, 0, "姓名"},
                       {0, 4, CellKind::Text, 0, "错误"},
                       {1, 0, CellKind::Text, 0, "张三"},
                       {1, 1, CellKind::Number, 12, nullptr},
                       {1, 2, CellKind::Date, 44505.75, nullptr},  // custom format
                       {1, 3, CellKind::Boolean, 1, nullptr},
                       {1, 4, CellKind::Error, 0, "#DIV/0!"},
                       {2, 0, CellKind::Text, 0, "李四 "},
                       {2, 1, CellKind::Number, 12.5, nullptr},  // #,##0.00 is no date
                       {2, 2, CellKind::Date, 61, nullptr},      // built-in format 14
                       {2, 3, CellKind::Boolean, 0, nullptr},
                       {2, 4, CellKind::Error, 0, "#N/A"},
                       {3, 0, CellKind::Text, 0, "  空格保留  "},
                       {3, 1, CellKind::Number, -3, nullptr},
                       {3, 2, CellKind::Date, 45351, nullptr},  // yyyy"年"m"月"d"日"
                       {3, 3, CellKind::Empty, 0, nullptr},
                       {4, 0, CellKind::Number, 0.1, nullptr},
                       {4, 1, CellKind::Number, 1e20, nullptr},
                       {4, 2, CellKind::Number, 0.00001, nullptr},
                       {4, 3, CellKind::Number, 123456789.25, nullptr},
                       {4, 4, CellKind::Number, -0.5, nullptr},
                       {5, 0, CellKind::Error, 0, "#NULL!"},
                       {5, 1, CellKind::Error, 0, "#DIV/0!"},
                       {5, 2, CellKind::Error, 0, "#VALUE!"},
                       {5, 3, CellKind::Error, 0, "#REF!"},
                       {5, 4, CellKind::Error, 0, "#NAME?"},
                       {5, 5, CellKind::Error, 0, "#NUM!"},
                       {5, 6, CellKind::Error, 0, "#N/A"},
                       {6, 0, CellKind::Text, 0, "合并区域"},
                       {6, 1, CellKind::Blank, 0, nullptr},
                       {7, 2, CellKind::Blank, 0, nullptr},
                   });
    // Row 8 is the first one past the end and throws, while a gap inside the used area, such as
    // (3, 3), reads as Empty.
    EXPECT_THROW(s.cell(8, 0), std::out_of_range);

    const auto& hidden = book->sheetByName("隐藏");
    // A hidden sheet is still listed and read like the others; only its flag differs.
    EXPECT_TRUE(hidden.hidden());
    expectCells(hidden, {{0, 0, CellKind::Text, 0, "看不见"}});
    EXPECT_EQ(book->sheet(2).rows(), 0u);
    EXPECT_EQ(book->sheet(2).cols(), 0u);
}

TEST(XlsReader, LibreOfficeFormulaResults) {
    auto book = Workbook::open(fixture("lo_formulas.xls"));
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"公式", "Second"}));
    const auto& s = book->sheet(0);
    EXPECT_EQ(s.rows(), 7u);
    EXPECT_EQ(s.cols(), 5u);
    EXPECT_EQ(s.merged(), (std::vector<MergedRange>{{0, 2, 3, 5}}));
    // What counts is the result stored with each formula: A1 is 3 and A2 is 4.5, so B1 reads 7.5,
    // and A1>2 reads as the boolean 1. A formula that gives no characters is still a Text cell,
    // not a Blank one.
    expectCells(s, {
                       {0, 0, CellKind::Number, 3, nullptr},
                       {1, 0, CellKind::Number, 4.5, nullptr},
                       {0, 1, CellKind::Number, 7.5, nullptr},  // =A1+A2
                       {1, 1, CellKind::Text, 0, "中文"},       // string result in STRING
                       {2, 1, CellKind::Boolean, 1, nullptr},   // =A1>2
                       {3, 1, CellKind::Error, 0, "#DIV/0!"},
                       {4, 1, CellKind::Text, 0, ""},  // =""
                       {5, 1, CellKind::Error, 0, "#N/A"},
                       {6, 1, CellKind::Date, 44505, nullptr},  // =DATE() with a date format
                       {0, 2, CellKind::Text, 0, "汉字"},
                       {1, 2, CellKind::Date, 44505.75, nullptr},
                       {0, 3, CellKind::Text, 0, "合并"},
                   });
    EXPECT_TRUE(book->sheet(1).hidden());
    expectCells(book->sheet(1), {{0, 0, CellKind::Text, 0, "x"}});
}

// Gnumeric writes Excel 95 byte strings in GBK and says so with CODEPAGE 936.
TEST(XlsReader, Excel95ByteStringsInGbk) {
    // The raw stream is looked at first, to prove that the fixture is an Excel 95 one that
    // declares code page 936. Without that the texts below could pass without touching the GBK
    // path.
    auto stream = workbookStream("gnumeric_biff7_gbk.xls");
    auto cp = recordsOf(stream, xls::rec::kCodePage);
    ASSERT_EQ(cp.size(), 1u);
    EXPECT_EQ(xls::le16(stream.data() + cp[0]), 936);
    // The stream opens with the BOF record, whose version word follows its 4-byte header.
    EXPECT_EQ(xls::le16(stream.data() + 4), 0x0500);  // BIFF5/7 BOF

    auto book = Workbook::open(fixture("gnumeric_biff7_gbk.xls"));
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"工作表一", "第二页"}));
    const auto& s = book->sheet(0);
    EXPECT_EQ(s.rows(), 3u);
    EXPECT_EQ(s.cols(), 4u);
    // Row 0, columns 2 and 3. The range is what makes the sheet four columns wide, as the last
    // cell with a value in the list below is in column 2.
    EXPECT_EQ(s.merged(), (std::vector<MergedRange>{{0, 1, 2, 4}}));
    expectCells(s, {
                       {0, 0, CellKind::Text, 0, "姓名"},
                       {0, 1, CellKind::Text, 0, "金额"},
                       {0, 2, CellKind::Text, 0, "合并"},
                       {1, 0, CellKind::Text, 0, "张三"},
                       {1, 1, CellKind::Number, 12.5, nullptr},
                       {2, 0, CellKind::Text, 0, "abc 123"},
                       {2, 1, CellKind::Date, 44505, nullptr},
                   });
    expectCells(book->sheet(1), {{0, 0, CellKind::Number, 7, nullptr}});
}

TEST(XlsReader, Date1904WorkbookKeepsSerials) {
    auto book = Workbook::open(fixture("xlwt_1904.xls"));
    // The 1904 system starts 1462 days after the 1900 one, so the same moment has a smaller
    // serial, here 43043.5. The reader passes the stored serial on unchanged, and whoever turns it
    // into a calendar date has to ask date1904().
    EXPECT_TRUE(book->date1904());
    // 2021-11-05 12:00 in the 1904 system.
    expectCells(book->sheet(0), {{0, 0, CellKind::Date, 44505.5 - 1462, nullptr},
                                 {0, 1, CellKind::Number, 42, nullptr}});
}

TEST(XlsReader, LongSharedStringsAcrossContinueRecords) {
    // The fixture really spreads its SST over CONTINUE records.
    auto stream = workbookStream("xlwt_long_sst.xls");
    EXPECT_EQ(recordsOf(stream, xls::rec::kSst).size(), 1u);
    // A BIFF8 record holds at most 8224 data bytes. The text of 5000 Chinese characters takes
    // 10000 at two bytes each, so it cannot fit in one record and has to be split inside its
    // characters.
    EXPECT_GE(recordsOf(stream, xls::rec::kContinue).size(), 3u);

    std::string cjk, latin;
    // Steps of 37 do not repeat within 20000, so all 5000 characters differ and a lost or doubled
    // one at a record border shows. They run from 0x4E00 to at most 0x9C1F, so each is a single
    // 16-bit unit in the file.
    for (int i = 0; i < 5000; ++i) tv::formats::appendUtf8(cjk, char32_t(0x4E00 + (i * 37) % 20000));
    // Letters alone are stored with 8 bits each, which makes this the long text for the other
    // character width.
    for (int i = 0; i < 9000; ++i) latin += char('a' + i % 26);

    auto book = Workbook::open(fixture("xlwt_long_sst.xls"));
    const auto& s = book->sheet(0);
    EXPECT_EQ(s.name(), "长文本");
    EXPECT_EQ(s.rows(), 400u);
    EXPECT_EQ(s.cols(), 2u);
    for (uint32_t i = 0; i < 400; ++i) {
        std::string want = "第" + std::to_string(i) + "行数据，编号" + std::to_string(i * 7);
        // Stops at the first wrong row, since one string lost from the table would shift all the
        // rows after it. Row 3, for instance, must read 第3行数据，编号21.
        ASSERT_EQ(s.cell(i, 0).text, want) << "row " << i;
    }
    EXPECT_EQ(s.cell(0, 1).text, cjk);
    EXPECT_EQ(s.cell(1, 1).text, latin);
    EXPECT_EQ(s.cell(2, 1).text, "末尾");
}

// SST layouts Excel writes but the outside writers here do not: a string whose
// characters change from 8-bit to 16-bit (or back) at a CONTINUE, rich-text
// runs and phonetic data split by a CONTINUE, a header that ends a record.
TEST(XlsReader, SstPiecesAcrossContinue) {
    // The SST data starts with two 32-bit counts, total and unique. Each string is then a 16-bit
    // length, a flags byte and its characters. Flag 0x01 means 16-bit characters, 0x08 adds a
    // 16-bit count of rich-text runs, and 0x04 adds a 32-bit size of phonetic data; both come
    // before the characters, the runs and phonetic bytes themselves after them. A CONTINUE that
    // begins among the characters opens with a flags byte of its own, which may change the width.
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> pieces;  // SST data, then each CONTINUE
        std::vector<std::string> want;
    };
    // In the first case the length is 6: three 8-bit letters, then flags 0x01 and three 16-bit
    // characters from the CONTINUE. In the rich-text case flags 0x0C announce 2 runs of 4 bytes
    // and 6 phonetic bytes, 14 bytes to skip after "hi". Four of them end the first record and ten
    // begin the next, with no flags byte between, because the break is not among characters.
    // Skipping one byte too many or too few would lose "z".
    const std::vector<Case> cases = {
        {"8-bit then 16-bit",
         {{1, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0x00, 'a', 'b', 'c'},
          {0x01, 0x2D, 0x4E, 0x87, 0x65, 0x57, 0x5B}},
         {"abc中文字"}},
        {"16-bit then 8-bit",
         {{1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0x01, 0x2D, 0x4E}, {0x00, 'x', 'y'}},
         {"中xy"}},
        {"rich runs and phonetic data split",
         {{2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0x0C, 2, 0, 6, 0, 0, 0, 'h', 'i', 1, 2, 3, 4},
          {5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 1, 0, 0x00, 'z'}},
         {"hi", "z"}},
        {"header ends the record",
         {{1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0x01}, {0x00, 'o', 'k'}},
         {"ok"}},
        {"declared count far above what is there",
         {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0x00, 'q'}},
         {"q"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xls::Pieces in;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            xls::Record r;
            r.type = i == 0 ? xls::rec::kSst : xls::rec::kContinue;
            // The record only points into the case's bytes, which stay in place for the whole
            // loop.
            r.data = c.pieces[i].data();
            r.size = c.pieces[i].size();
            if (i == 0)
                in.reset(r);
            else
                in.add(r);
        }
        tv::formats::StringPool pool;
        // The return value is the number of strings really read, not the number declared: the last
        // case declares 0xFFFFFFFF and must give 1.
        EXPECT_EQ(xls::readSst(in, pool), c.want.size());
        std::vector<std::string> got;
        for (size_t i = 0; i < pool.size(); ++i) got.emplace_back(pool[i]);
        EXPECT_EQ(got, c.want);
    }
}

TEST(XlsReader, CodePages) {
    struct Case {
        int codePage;
        std::string bytes, want;
    };
    // The expected texts are UTF-8, and EF BF BD is U+FFFD, the replacement character. The
    // literals around "b" are split because a hex escape would otherwise take the b as one more
    // digit. Code page 1200 is UTF-16 with the low byte first, so 2D 4E is U+4E2D.
    const std::vector<Case> cases = {
        {936, "\xD6\xD0\xCE\xC4", "中文"},
        {936,
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                          // a byte GBK does not know
        {936, "\xD6", "\xEF\xBF\xBD"},  // half a character at the end
        {1252, "\x80 caf\xE9", "€ café"},
        {1251, "\xCF\xF0\xE8", "При"},
        {1200, std::string("\x2D\x4E", 2), "中"},
        {12345, "\xE9", "é"},  // unknown: Windows Latin 1
    };
    for (const auto& c : cases) {
        xls::CodePage cp(c.codePage);
        EXPECT_EQ(cp.decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.want)
            << c.codePage;
    }
}

// Broken containers made from a good fixture's bytes.
TEST(XlsReader, BrokenCompoundFilesFailCleanly) {
    const auto small = readBytes(fixture("xlwt_types.xls"));
    const auto large = readBytes(fixture("xlwt_long_sst.xls"));
    // The cases below cut off the first 512 and 1000 bytes, which needs a file at least that long.
    ASSERT_GT(small.size(), 2048u);
    auto workbookStart = [](const std::vector<uint8_t>& f) {
        xls::CompoundFile cf(f.data(), f.size());
        return cf.findStream({"Workbook"})->start;
    };
    // Gives the file offset of a sector's FAT entry. The header lists the FAT sectors from 0x4C
    // on, each 512-byte sector holds 128 entries of 4 bytes, and sector n starts at (n + 1) * 512
    // because the header comes first. For id 130 the second listed sector is used; if that is
    // sector 5, the entry is at 6 * 512 + 4 * 2 = 3080.
    auto fatEntry = [](const std::vector<uint8_t>& f, uint32_t id) {
        uint32_t fatSector = xls::le32(f.data() + 0x4C + 4 * (id / 128));
        return (size_t(fatSector) + 1) * 512 + 4 * (id % 128);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;  // part of the message, or nullptr
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, nullptr});
    cases.push_back({"header only", {small.begin(), small.begin() + 512}, nullptr});
    cases.push_back({"cut at 1000 bytes", {small.begin(), small.begin() + 1000}, nullptr});
    cases.push_back({"cut in half", {large.begin(), large.begin() + large.size() / 2}, nullptr});
    {
        auto b = small;
        b[0] = 0;
        cases.push_back({"wrong signature", b, nullptr});
    }
    {
        auto b = small;
        // The header keeps the sector size as a power of two: 9 stands for 512 bytes, 10 for 1024.
        put16(b, 0x1E, 10);
        cases.push_back({"sector size 1024", b, "扇区大小无效"});
    }
    {
        auto b = small;
        uint32_t dir = xls::le32(b.data() + 0x30);
        // The directory's first sector now names itself as the next one, so following the chain
        // never reaches an end mark.
        put32(b, fatEntry(b, dir), dir);
        cases.push_back({"directory chain loops", b, "循环"});
    }
    {
        // LibreOffice keeps a workbook this small in the mini stream.
        auto b = readBytes(fixture("lo_formulas.xls"));
        uint32_t start = workbookStart(b);
        uint32_t miniFat = xls::le32(b.data() + 0x3C);
        // Numbers from 0xFFFFFFFA up are reserved marks, not sectors. This proves that the fixture
        // has a mini FAT, without which the offset in the next line would mean nothing.
        EXPECT_LT(miniFat, 0xFFFFFFFAu);
        // For a stream in the mini stream, start counts mini sectors, so its entry is in the mini
        // FAT and not in the FAT. Only the first mini FAT sector is addressed, which covers starts
        // 0 to 127.
        put32(b, (size_t(miniFat) + 1) * 512 + 4 * start, start);
        cases.push_back({"mini FAT chain loops", b, "循环"});
    }
    {
        auto b = large;
        // The large fixture is needed here: its workbook stream is well above the 4096 bytes below
        // which streams go to the mini stream, so start is an ordinary sector with an entry in the
        // FAT.
        uint32_t start = workbookStart(b);
        put32(b, fatEntry(b, start), start);
        cases.push_back({"FAT chain loops", b, "循环"});
    }
    {
        auto b = large;
        uint32_t start = workbookStart(b);
        // An ordinary sector number, below the reserved marks, but about 8 GB into the file.
        put32(b, fatEntry(b, start), 0x00FFFFF0);
        cases.push_back({"chain points past the end", b, "文件末尾之后"});
    }
    {
        auto b = small;
        put32(b, 0x4C, 0x00FFFFF0);
        cases.push_back({"FAT sector past the end", b, nullptr});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Only a FormatError passes. Any other exception leaves the test body, and the test
            // framework reports it as a failure.
            Workbook::openMemory(c.bytes.data(), c.bytes.size());
            ADD_FAILURE() << "opened";
        } catch (const FormatError& e) {
            if (c.message) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
}

// Broken or forged records, in the bare workbook stream of a good fixture.
TEST(XlsReader, BrokenRecordsFailCleanly) {
    const auto good = workbookStream("xlwt_types.xls");
    auto first = [&](uint16_t type) {
        auto at = recordsOf(good, type);
        EXPECT_FALSE(at.empty()) << type;
        return at.empty() ? size_t(0) : at[0];
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    {
        auto b = good;
        // Only the type word changes; the size stays, so the records after it still line up and
        // the loader meets a well-formed FILEPASS.
        put16(b, first(xls::rec::kCodePage) - 4, xls::rec::kFilePass);
        cases.push_back({"FILEPASS", b, "文件已加密，请先在Excel中取消密码"});
    }
    {
        auto b = good;
        // A BOUNDSHEET record begins with the 32-bit stream offset of its sheet's BOF.
        put32(b, first(xls::rec::kBoundSheet), uint32_t(b.size() + 100));
        cases.push_back({"sheet offset past the stream", b, "位置不对"});
    }
    {
        auto b = good;
        // Offset 0 does hold a BOF, but the one of the globals, so finding a BOF there is not
        // enough to accept it as a sheet.
        put32(b, first(xls::rec::kBoundSheet), 0);
        cases.push_back({"sheet offset inside the globals", b, "位置不对"});
    }
    {
        auto b = good;
        // Row, column and format index take 2 bytes each, so the shared string index is at offset
        // 6.
        put32(b, first(xls::rec::kLabelSst) + 6, 100000);
        cases.push_back({"shared string index out of range", b, "共享字符串"});
    }
    {
        auto b = good;
        put16(b, first(xls::rec::kSst) - 2, 0xFFFF);
        cases.push_back({"record longer than the stream", b, "记录超出"});
    }
    {
        auto b = good;
        // Changes the low byte of the first record's type, from 0x0809 to 0x0855.
        b[0] = 0x55;
        cases.push_back({"no BOF", b, nullptr});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            loadBytes(c.bytes);
            ADD_FAILURE() << "opened";
        } catch (const FormatError& e) {
            if (c.message) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
}

TEST(XlsReader, EmptyLabelWithoutItsFlagsByteIsAnEmptyText) {
    auto b = workbookStream("xlwt_types.xls");
    // A LABEL at row 40, column 0 holding a text of no characters and no
    // flags byte, put in before the last sheet's EOF.
    const size_t lastEof = recordsOf(b, xls::rec::kEof).back() - 4;
    // Low bytes first: type 0x0204, size 8, row 40, column 0, format 15, text length 0. The record
    // ends right after the length, where a flags byte would otherwise follow.
    const std::vector<uint8_t> label = {0x04, 0x02, 8, 0, 40, 0, 0, 0, 15, 0, 0, 0};
    // Each sheet starts before its own EOF, so putting the record in here moves no sheet's start,
    // and the offsets in the BOUNDSHEET records still hold.
    b.insert(b.begin() + static_cast<ptrdiff_t>(lastEof), label.begin(), label.end());
    auto book = loadBytes(b);
    const auto& last = book->sheet(book->sheetCount() - 1);
    // The last sheet of this fixture is the empty one, so all 41 rows, 0 to 40, come from the
    // added record.
    ASSERT_EQ(last.rows(), 41u);
    EXPECT_EQ(last.cell(40, 0).kind, CellKind::Text);
    EXPECT_EQ(last.cell(40, 0).text, "");
}

// Declared sizes are not trusted: a forged DIMENSIONS record and a huge SST
// count neither allocate by what they declare nor change what is read.
TEST(XlsReader, ForgedCountsAreIgnored) {
    const auto good = workbookStream("xlwt_types.xls");
    auto dims = recordsOf(good, 0x0200);
    ASSERT_FALSE(dims.empty());
    auto forgedDims = good;
    for (size_t at : dims) {
        put32(forgedDims, at + 4, 0xFFFFFFFF);  // last row + 1
        put16(forgedDims, at + 10, 0xFFFF);     // last column + 1
    }
    auto sst = recordsOf(good, xls::rec::kSst);
    ASSERT_EQ(sst.size(), 1u);
    auto forgedSst = good;
    put32(forgedSst, sst[0], 0xFFFFFFFF);
    put32(forgedSst, sst[0] + 4, 0xFFFFFFFF);
    // Both forged copies must give the same 8 rows and 7 columns as the untouched fixture, so the
    // size has to come from the cells and ranges themselves.
    for (const auto* bytes : {&forgedDims, &forgedSst}) {
        auto book = loadBytes(*bytes);
        const auto& s = book->sheet(0);
        EXPECT_EQ(s.rows(), 8u);
        EXPECT_EQ(s.cols(), 7u);
        expectCells(s, {{0, 0, CellKind::Text, 0, "姓名"}, {6, 0, CellKind::Text, 0, "合并区域"}});
    }
}

TEST(XlsReader, OutsideFilesWithKnownFaults) {
    const std::string corpus = TV_SHARED_CORPUS;
    if (!std::ifstream(corpus + "/README.md")) GTEST_SKIP() << "no corpus";
    // A real password-protected workbook.
    try {
        Workbook::open(corpus + "/calamine/tests_issue_385.xls");
        ADD_FAILURE() << "encrypted workbook opened";
    } catch (const FormatError& e) {
        // The whole message is compared, the same one the forged FILEPASS record has to give.
        EXPECT_STREQ(e.what(), "文件已加密，请先在Excel中取消密码");
    }
    // An SST whose declared unique count is wrong.
    auto book = Workbook::open(corpus + "/calamine/tests_gh548_incorrect_sst_unique_count.xls");
    EXPECT_GT(book->sheetCount(), 3u);
    // A bare Excel 4 worksheet stream, handed to the xls loader directly.
    auto b4 = readBytes(corpus + "/xlrd/tests_samples_biff4_no_format_no_window2.xls");
    auto sheet4 = loadBytes(b4);
    // An Excel 4 worksheet stream has no globals that list its sheets, yet the workbook must still
    // end up with one.
    ASSERT_EQ(sheet4->sheetCount(), 1u);
    expectCells(sheet4->sheet(0),
                {{0, 0, CellKind::Text, 0, "ID"}, {1, 1, CellKind::Text, 0, "DOG & CAT PRODUCTS"}});
}
