// The BIFF record stream inside an .xls workbook: records, their CONTINUE
// pieces, and the string forms the records use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/workbook.h"  // FormatError

namespace tv::formats::xls {

class CodePage;

namespace rec {
constexpr uint16_t kBof2 = 0x0009, kBof3 = 0x0209, kBof4 = 0x0409, kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kFormat2 = 0x001E, kFormat = 0x041E;
constexpr uint16_t kXf2 = 0x0043, kXf3 = 0x0243, kXf4 = 0x0443, kXf = 0x00E0;
constexpr uint16_t kBlank2 = 0x0001, kInteger2 = 0x0002, kNumber2 = 0x0003, kLabel2 = 0x0004,
                   kBoolErr2 = 0x0005, kFormula2 = 0x0006, kString2 = 0x0007;
constexpr uint16_t kBlank = 0x0201, kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205;
constexpr uint16_t kFormula = 0x0006, kFormula3 = 0x0206, kFormula4 = 0x0406;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kRk = 0x027E, kMulRk = 0x00BD, kMulBlank = 0x00BE;
constexpr uint16_t kLabelSst = 0x00FD, kRString = 0x00D6;
constexpr uint16_t kMergedCells = 0x00E5;
}  // namespace rec

inline bool isBof(uint16_t type) {
    return type == rec::kBof || type == rec::kBof2 || type == rec::kBof3 || type == rec::kBof4;
}

struct Record {
    uint16_t type = 0;
    size_t offset = 0;  // of the record header in the stream
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Walks the records of a stream. A record cut off by the stream's end throws.
class RecordReader {
  public:
    RecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t pos() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }
    // False at the end of the stream (fewer than 4 bytes left).
    bool next(Record& r);
    // The type of the next record, or -1 at the end.
    int peekType() const;

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The data of one record followed by its CONTINUE records, read as one
// sequence of bytes. Reads past the end return false.
class Pieces {
  public:
    void reset(const Record& first) {
        segs_.clear();
        segs_.push_back({first.data, first.size});
        seg_ = 0;
        at_ = 0;
    }
    void add(const Record& cont) { segs_.push_back({cont.data, cont.size}); }
    // Takes the CONTINUE records that follow in `reader`.
    void addContinues(RecordReader& reader);

    bool atEnd();
    bool u8(uint8_t& v);
    bool u16(uint16_t& v);
    bool u32(uint32_t& v);
    bool skip(uint64_t n);
    // `count` characters of a BIFF8 string whose first piece has the given
    // high-byte flag; each CONTINUE the characters run into starts with a
    // fresh flag byte.
    bool chars(std::string& out, size_t count, bool highByte);

  private:
    struct Seg {
        const uint8_t* p;
        size_t n;
    };
    bool bytes(uint8_t* dst, size_t n);
    std::vector<Seg> segs_;
    size_t seg_ = 0, at_ = 0;
};

// A BIFF8 unicode string: character count (16-bit or 8-bit), flags, optional
// rich-text run count and phonetic size, the characters, then the runs and the
// phonetic data, which are skipped.
bool readUnicodeString(Pieces& in, std::string& out, bool longCount);

// A byte string of BIFF2-5: 8-bit or 16-bit length, then bytes in the code page.
// Returns false when the record is too short.
bool readByteString(const uint8_t* p, size_t size, bool longCount, const CodePage& cp,
                    std::string& out);

[[noreturn]] void corrupt(const std::string& what);

}  // namespace tv::formats::xls
