// loadXls: BIFF2 to BIFF8 workbooks, in a compound file or as a bare stream.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/encrypted_error.h"
#include "formats/file_kind.h"
#include "formats/number_format.h"
#include "formats/workbook.h"
#include "formats/xls/biff.h"
#include "formats/xls/bytes.h"
#include "formats/xls/cfb.h"
#include "formats/xls/sst.h"
#include "formats/xls/text.h"

namespace tv::formats {

namespace xls {
namespace {

// The order counts: versions are compared with < and >= elsewhere.
enum class Biff { v2, v3, v4, v5, v8 };

// BIFF error codes and the text Excel shows for them.
const char* errorText(uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#N/A";
    }
}

// The two low bits are flags and the upper 30 hold the value: bit 1 marks an integer, bit 0 a
// division by 100. For example 0xC0E7 has both bits set; 0xC0E7 >> 2 is 12345, and the result is
// 123.45.
double rkValue(uint32_t rk) {
    double v;
    if (rk & 2) {
        // The shift is done on a signed value so that negative integers keep their sign.
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        // The 30 bits are the top of a double whose other bits are zero: 0x3FF00000 gives 1.0, and
        // 0x3FF00001 gives 0.01.
        uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

struct SheetInfo {
    std::string name;
    std::string rawName;  // BIFF5: bytes in the code page, decoded after the globals
    uint32_t offset = 0;
    bool hidden = false;
};

// A number format as read; BIFF2-5 codes stay bytes until the code page is known.
struct FormatCode {
    std::string text;
    bool raw = false;
};

// Loads one workbook stream into book_. run finds the BIFF version from the first BOF, then either
// reads a lone worksheet with its globals mixed in, or reads the globals first and the sheets
// after them. Cells refer to what the globals left behind: xfFormat_ and formats_ decide whether a
// number is a date, and sstBase_ and sstCount_ locate the shared strings. The object keeps a bare
// pointer to the stream, which must outlive it, and is meant for a single run.
class Loader {
  public:
    Loader(Workbook& book, const uint8_t* data, size_t size, bool bookStream)
        : book_(book), data_(data), size_(size), bookStream_(bookStream) {}

    void run();

  private:
    // The state of one sheet while its records are read. A formula with a text result is held back
    // here until its STRING record arrives; cellRecord and readSheet call flushPending so that it
    // is not lost when none does.
    struct Cells {
        explicit Cells(Sheet& s) : b(s) {}
        Sheet::Builder b;
        // A formula whose string result follows in a STRING record.
        bool pending = false;
        uint32_t pendingRow = 0, pendingCol = 0;
    };

    void readGlobals(RecordReader& rd);
    void readSheet(Sheet& sheet, size_t begin, size_t end, bool withGlobals);
    bool globalRecord(const Record& r);
    void cellRecord(const Record& r, RecordReader& rd, Cells& c);
    void flushPending(Cells& c);

    std::string byteString(const Record& r, size_t at, bool longCount) const;
    std::string unicodeString(const Record& r, size_t at, bool longCount) const;
    bool isDateXf(uint16_t xf);
    bool isDateFormat(int index);
    bool formatShowsDate(int index) const;
    uint32_t errorString(uint8_t code);
    uint32_t emptyString();
    void number(Cells& c, uint32_t row, uint32_t col, uint16_t xf, double v) {
        c.b.add(row, col, isDateXf(xf) ? CellKind::Date : CellKind::Number, v);
    }

    Workbook& book_;
    const uint8_t* data_;
    size_t size_;
    bool bookStream_;
    Biff biff_ = Biff::v8;
    CodePage codePage_{1252};
    std::vector<SheetInfo> sheets_;
    // Kept apart from sheets_ because a chart's start also bounds the sheet before it.
    std::vector<uint32_t> sheetStarts_;  // of every BOUNDSHEET, charts included
    std::map<int, FormatCode> formats_;  // BIFF5/8: by id; BIFF2-4: by position
    int nextFormat_ = 0;
    // Indexed by the XF number a cell carries, in the order the XF records came; the value is a
    // key for formats_.
    std::vector<int> xfFormat_;
    // Whether a format (by id) shows a date, worked out once per format. A
    // FORMAT or CODEPAGE record starts a new generation, which voids the cache
    // without walking it.
    struct Known {
        // Zero differs from the loader's first generation, 1, so a freshly inserted entry counts
        // as stale.
        uint32_t generation = 0;
        bool date = false;
    };
    std::map<int, Known> formatDate_;
    uint32_t generation_ = 1;
    // sstBase_ is the place in the book's string pool where the shared table starts. While no
    // table has been read, sstCount_ is 0 and any LABELSST record is rejected.
    size_t sstBase_ = 0, sstCount_ = 0;
    std::array<int64_t, 256> errorIndex_{};
    int64_t emptyIndex_ = -1;
};

void Loader::run() {
    // The array starts out as zeros, and 0 is a possible string index, so -1 has to mark the codes
    // not yet added.
    errorIndex_.fill(-1);
    RecordReader rd(data_, size_);
    Record bof;
    if (!rd.next(bof) || !isBof(bof.type)) corrupt("工作簿流不以 BOF 记录开头");
    // A BOF too short to state its kind is taken for a worksheet.
    uint16_t kind = bof.size >= 4 ? le16(bof.data + 2) : 0x0010;
    switch (bof.type) {
        case rec::kBof2:
            biff_ = Biff::v2;
            break;
        case rec::kBof3:
            biff_ = Biff::v3;
            break;
        case rec::kBof4:
            biff_ = Biff::v4;
            break;
        default: {
            // A missing or unknown version number is settled by the stream's origin: version 5 if
            // it came from the stream with the short name, otherwise version 8.
            uint16_t version = bof.size >= 2 ? le16(bof.data) : 0;
            if (version == 0x0600)
                biff_ = Biff::v8;
            else if (version == 0x0500)
                biff_ = Biff::v5;
            else
                biff_ = bookStream_ ? Biff::v5 : Biff::v8;
        }
    }
    if (biff_ == Biff::v2) kind = 0x0010;  // BIFF2 files hold one worksheet
    // BIFF8 strings are UTF-16, and globalRecord ignores CODEPAGE records for this version, so
    // this setting stays.
    if (biff_ == Biff::v8) codePage_.set(1200);

    if (kind == 0x0010 || kind == 0x0040) {
        // A worksheet-only file (BIFF2-4): formats and cells in one substream.
        Sheet& sheet = book_.addSheet("Sheet1");
        // Starts again from offset 0 with its own reader, which passes over the BOF that rd has
        // already taken.
        readSheet(sheet, 0, size_, true);
        return;
    }
    if (kind == 0x0100) throw FormatError("不支持 Excel 4.0 的多表工作簿格式");
    if (kind != 0x0005 || biff_ < Biff::v5) corrupt("工作簿流开头不是工作簿全局数据");

    // The globals must come first: the sheets need their formats, XFs, shared strings and code
    // page.
    readGlobals(rd);
    const size_t globalsEnd = rd.pos();

    // Each sheet's records run from its BOF to the next sheet's BOF at most,
    // so overlapping or repeated offsets cannot make the work grow.
    std::vector<uint32_t>& starts = sheetStarts_;
    std::sort(starts.begin(), starts.end());
    // Two equal starts would make the same records load twice. Sorting puts equal values side by
    // side, so comparing neighbours finds them.
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
        corrupt("两个工作表指向同一位置");
    for (auto& info : sheets_) {
        // The bytes are decoded only now because a CODEPAGE record may come after the sheet
        // records.
        if (biff_ != Biff::v8)
            info.name = codePage_.decode(reinterpret_cast<const uint8_t*>(info.rawName.data()),
                                         info.rawName.size());
        // The sheet must start behind the globals, have room for a record header and point at a
        // BOF. The size tests come first, since le16 does no checking of its own.
        if (info.offset < globalsEnd || info.offset >= size_ || size_ - info.offset < 4 ||
            !isBof(le16(data_ + info.offset)))
            corrupt("工作表“" + info.name + "”的位置不对");
        // With starts 1000, 5000 and 9000, the sheet at 5000 ends at 9000, and the one at 9000
        // runs to the end of the stream. The limit by size_ matters because the starts of skipped
        // charts are not checked.
        auto next = std::upper_bound(starts.begin(), starts.end(), info.offset);
        size_t end = next == starts.end() ? size_ : std::min<size_t>(*next, size_);
        Sheet& sheet = book_.addSheet(info.name, info.hidden);
        readSheet(sheet, info.offset, end, false);
    }
}

// Leaves rd just behind the EOF record, and run takes that position as the end of the globals.
// Without an EOF the loop stops at the end of the stream.
void Loader::readGlobals(RecordReader& rd) {
    Record r;
    while (rd.next(r)) {
        if (r.type == rec::kEof) return;
        if (globalRecord(r)) continue;
        if (r.type == rec::kBoundSheet) {
            // Four bytes of offset, one each for visibility and type, and one for the length of
            // the name.
            if (r.size < 7) corrupt("工作表记录太短");
            SheetInfo info;
            info.offset = le32(r.data);
            // Either bit hides the sheet, so hidden and very hidden sheets are treated alike.
            info.hidden = (r.data[4] & 0x03) != 0;
            uint8_t type = r.data[5];
            if (biff_ == Biff::v8) {
                info.name = unicodeString(r, 6, false);
            } else {
                size_t n = r.data[6];
                if (r.size - 7 < n) corrupt("工作表记录太短");
                info.rawName.assign(reinterpret_cast<const char*>(r.data + 7), n);
            }
            // Recorded before the type is looked at, so that sheets left out below still serve as
            // boundaries.
            sheetStarts_.push_back(info.offset);
            // Worksheets and macro sheets hold cells; chart sheets and VBA
            // modules do not and are left out.
            if (type == 0 || type == 1) sheets_.push_back(std::move(info));
        } else if (r.type == rec::kSst && biff_ == Biff::v8) {
            Pieces in;
            in.reset(r);
            // Moves rd past the CONTINUE records, so the loop goes on with the record after them.
            in.addContinues(rd);
            // The base must be noted before readSst appends, since LABELSST numbers count from the
            // first string of this table.
            sstBase_ = book_.strings().size();
            sstCount_ = readSst(in, book_.strings());
        }
    }
}

// Records that set up the workbook: code page, date system, formats, XFs,
// encryption. True when `r` was one of them.
bool Loader::globalRecord(const Record& r) {
    switch (r.type) {
        case rec::kFilePass:
            throw EncryptedError();
        case rec::kCodePage:
            // A new page changes how raw format codes decode, so the remembered date answers are
            // voided with it.
            if (r.size >= 2 && biff_ != Biff::v8 && le16(r.data) != codePage_.number()) {
                codePage_.set(le16(r.data));
                ++generation_;
            }
            return true;
        case rec::kDateMode:
            if (r.size >= 2) book_.setDate1904(le16(r.data) == 1);
            return true;
        case rec::kFormat2:
        case rec::kFormat: {
            FormatCode code;
            int id;
            if (biff_ == Biff::v8) {
                if (r.size < 2) return true;
                id = le16(r.data);
                code.text = unicodeString(r, 2, true);
            } else if (biff_ == Biff::v5) {
                if (r.size < 3) return true;
                id = le16(r.data);
                // The declared length is cut to what the record holds; a shortened format code is
                // kept instead of failing the load.
                size_t n = std::min<size_t>(r.data[2], r.size - 3);
                code.text.assign(reinterpret_cast<const char*>(r.data + 3), n);
                code.raw = true;
            } else {
                // BIFF2-4: formats are numbered in the order they come.
                size_t at = r.type == rec::kFormat ? 2 : 0;
                if (r.size < at + 1) return true;
                // The id is the running position, which is what the XF records of these versions
                // refer to.
                id = nextFormat_++;
                size_t n = std::min<size_t>(r.data[at], r.size - at - 1);
                code.text.assign(reinterpret_cast<const char*>(r.data + at + 1), n);
                code.raw = true;
            }
            formats_[id] = std::move(code);
            // The new code may replace one whose date answer is already cached under the same id.
            ++generation_;
            return true;
        }
        case rec::kXf:
            if (r.size >= 4) xfFormat_.push_back(le16(r.data + 2));
            return true;
        case rec::kXf3:
        case rec::kXf4:
            // These versions keep the format number in a single byte, the second of the record.
            if (r.size >= 2) xfFormat_.push_back(r.data[1]);
            return true;
        case rec::kXf2:
            // Only the low six bits are the format number; the upper two are masked off.
            if (r.size >= 3) xfFormat_.push_back(r.data[2] & 0x3F);
            return true;
        default:
            return false;
    }
}

bool Loader::isDateFormat(int index) {
    // The lookup inserts a blank entry for a new index, and its generation 0 sends it through the
    // computation below.
    Known& known = formatDate_[index];
    if (known.generation != generation_) {
        known.generation = generation_;
        known.date = formatShowsDate(index);
    }
    return known.date;
}

// Works out the answer that isDateFormat caches. An id without a FORMAT record is judged as a
// built-in one. Raw codes are decoded on each call and not when read, because the code page may be
// set later than the format.
bool Loader::formatShowsDate(int index) const {
    auto it = formats_.find(index);
    if (it == formats_.end()) return isBuiltinDateFormat(index);
    const FormatCode& code = it->second;
    std::string text =
        code.raw
            ? codePage_.decode(reinterpret_cast<const uint8_t*>(code.text.data()), code.text.size())
            : code.text;
    if (isDateFormatCode(text)) return true;
    // BIFF5/8 ids below 164 are Excel's own; a date id stays a date.
    return biff_ >= Biff::v5 && isBuiltinDateFormat(index);
}

// A cell whose XF number has no entry counts as a plain number.
bool Loader::isDateXf(uint16_t xf) { return xf < xfFormat_.size() && isDateFormat(xfFormat_[xf]); }

uint32_t Loader::errorString(uint8_t code) {
    // A reference into the array, so the index stored below is found next time and each code adds
    // its text to the book at most once.
    int64_t& i = errorIndex_[code];
    if (i < 0) i = book_.addString(errorText(code));
    return static_cast<uint32_t>(i);
}

uint32_t Loader::emptyString() {
    if (emptyIndex_ < 0) emptyIndex_ = book_.addString(std::string());
    return static_cast<uint32_t>(emptyIndex_);
}

std::string Loader::byteString(const Record& r, size_t at, bool longCount) const {
    std::string s;
    if (at > r.size || !readByteString(r.data + at, r.size - at, longCount, codePage_, s))
        corrupt("字符串超出记录末尾");
    return s;
}

std::string Loader::unicodeString(const Record& r, size_t at, bool longCount) const {
    if (at > r.size) corrupt("字符串超出记录末尾");
    // Only the copy's view is moved on by `at`; the bytes stay where they are. The check above
    // keeps the size from wrapping.
    Record tail = r;
    tail.data += at;
    tail.size -= at;
    // Only this record is read: a string that would go on in a CONTINUE record is reported as
    // damage.
    Pieces in;
    in.reset(tail);
    std::string s;
    if (!readUnicodeString(in, s, longCount)) corrupt("字符串超出记录末尾");
    return s;
}

void Loader::readSheet(Sheet& sheet, size_t begin, size_t end, bool withGlobals) {
    // The sheet's end is the reader's size, so a record that reaches across the start of the next
    // sheet throws.
    RecordReader rd(data_, end);
    rd.seek(begin);
    Record r;
    rd.next(r);  // the BOF
    Cells cells(sheet);
    // Counts open BOF records. The sheet's own makes 1, an embedded chart raises it to 2, and the
    // chart's EOF brings it back to 1; only the EOF that reaches 0 ends the sheet.
    int depth = 1;
    while (rd.next(r)) {
        if (isBof(r.type)) {
            ++depth;  // an embedded chart or similar
            continue;
        }
        if (r.type == rec::kEof) {
            if (--depth == 0) break;
            continue;
        }
        // Comes before the two record handlers, so that the contents of an embedded substream do
        // not end up in this sheet.
        if (depth > 1) continue;
        if (withGlobals && globalRecord(r)) continue;
        // globalRecord has this check too, but it is not called when the globals were read
        // separately.
        if (r.type == rec::kFilePass) throw EncryptedError();
        cellRecord(r, rd, cells);
    }
    // The sheet's last cell may be a formula whose STRING record did not come; it has to be added
    // before finish.
    flushPending(cells);
    cells.b.finish();
}

// A formula that announced text but got none becomes a cell with empty text, so the cell still
// exists.
void Loader::flushPending(Cells& c) {
    if (!c.pending) return;
    c.b.add(c.pendingRow, c.pendingCol, CellKind::Text, 0, emptyString());
    c.pending = false;
}

// Works in three steps. The first switch handles records that are not cells, among them the STRING
// that completes a waiting formula. The second lets only cell records through and flushes a
// formula still waiting. The third decodes the cell. Reading CONTINUE records moves rd, so the
// caller's loop does not see them again.
void Loader::cellRecord(const Record& r, RecordReader& rd, Cells& c) {
    const uint8_t* p = r.data;
    const size_t n = r.size;
    // Must be called before the fields are read, because le16, le32 and leDouble do not check
    // bounds.
    auto need = [&](size_t min) {
        if (n < min) corrupt("单元格记录太短");
    };
    // BIFF2 cells: row, column, three attribute bytes (format in the second).
    auto xf2 = [&]() -> uint16_t { return p[5] & 0x3F; };
    auto number2 = [&](uint32_t row, uint32_t col, double v) {
        c.b.add(row, col, isDateFormat(xf2()) ? CellKind::Date : CellKind::Number, v);
    };

    switch (r.type) {
        case rec::kString:
        case rec::kString2: {
            // A STRING without a waiting formula has no cell to go to and is ignored.
            if (!c.pending) return;
            std::string s;
            if (biff_ == Biff::v8) {
                Pieces in;
                in.reset(r);
                in.addContinues(rd);
                // Some writers leave out the flags byte of an empty text.
                uint16_t count;
                uint8_t flags = 0;
                if (!in.u16(count) || (count > 0 && (!in.u8(flags) || !in.chars(s, count, flags & 1))))
                    corrupt("公式的文本结果不完整");
            } else {
                // STRING has a 16-bit length here, its BIFF2 form an 8-bit one.
                s = byteString(r, 0, r.type == rec::kString);
            }
            c.b.add(c.pendingRow, c.pendingCol, CellKind::Text, 0, book_.addString(std::move(s)));
            c.pending = false;
            return;
        }
        case rec::kMergedCells: {
            if (n < 2) return;
            // A range takes 8 bytes, so a record of 18 bytes holds at most (18 - 2) / 8 = 2 of
            // them, whatever count it declares.
            size_t count = std::min<size_t>(le16(p), (n - 2) / 8);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* q = p + 2 + 8 * i;
                MergedRange m;
                m.firstRow = le16(q);
                // The file stores the last row and column themselves, and the range wants the ones
                // after them: rows 2 to 4 become firstRow 2 and endRow 5.
                m.endRow = uint32_t(le16(q + 2)) + 1;
                m.firstCol = le16(q + 4);
                m.endCol = uint32_t(le16(q + 6)) + 1;
                c.b.addMerged(m);
            }
            return;
        }
        // Returns before the flush below, since these records do not mean that the formula's text
        // is missing.
        case rec::kContinue:
        case 0x04BC:  // SHRFMLA
        case 0x0221:  // ARRAY
        case 0x0236:  // TABLE
            return;   // between a formula and its STRING
        default:
            break;
    }

    // A new cell means that no STRING will follow for a waiting formula. The BIFF2 formula is
    // covered by kFormula, which has the same value; listing both would be a duplicate case.
    switch (r.type) {
        case rec::kNumber:
        case rec::kRk:
        case rec::kMulRk:
        case rec::kLabel:
        case rec::kLabelSst:
        case rec::kRString:
        case rec::kBoolErr:
        case rec::kBlank:
        case rec::kMulBlank:
        case rec::kFormula:
        case rec::kFormula3:
        case rec::kFormula4:
        case rec::kBlank2:
        case rec::kInteger2:
        case rec::kNumber2:
        case rec::kLabel2:
        case rec::kBoolErr2:
            flushPending(c);
            break;
        default:
            return;  // not a cell
    }

    const bool biff2 = biff_ == Biff::v2;
    switch (r.type) {
        case rec::kNumber:
            need(14);
            // Row, column and XF take 2 bytes each, followed by the 8-byte double, 14 bytes in
            // all.
            number(c, le16(p), le16(p + 2), le16(p + 4), leDouble(p + 6));
            break;
        case rec::kRk:
            need(10);
            number(c, le16(p), le16(p + 2), le16(p + 4), rkValue(le32(p + 6)));
            break;
        case rec::kMulRk: {
            need(6);
            uint32_t row = le16(p), col = le16(p + 2);
            // Besides row and first column the record ends in 2 bytes that are not used here, and
            // each cell takes 6: XF and RK value. A 24-byte record holds (24 - 6) / 6 = 3 cells.
            size_t count = (n - 6) / 6;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* q = p + 4 + 6 * i;
                number(c, row, col + uint32_t(i), le16(q), rkValue(le32(q + 2)));
            }
            break;
        }
        case rec::kLabel:
        case rec::kRString: {
            need(8);
            std::string s;
            if (biff_ == Biff::v8) {
                Record tail = r;
                // Skips row, column and XF, so the text starts with its character count.
                tail.data += 6;
                tail.size -= 6;
                Pieces in;
                in.reset(tail);
                // A LABEL's text may go on in CONTINUE records; an RSTRING's
                // runs follow its text in the record itself.
                if (r.type == rec::kLabel) in.addContinues(rd);
                uint16_t count;
                uint8_t flags = 0;
                // The flags byte is asked for only when there are characters, so an empty text may
                // end right after its count. Here the flags only choose the character width.
                if (!in.u16(count) || (count > 0 && (!in.u8(flags) || !in.chars(s, count, flags & 1))))
                    corrupt("单元格文本超出记录末尾");
            } else {
                s = byteString(r, 6, true);
            }
            c.b.add(le16(p), le16(p + 2), CellKind::Text, 0, book_.addString(std::move(s)));
            break;
        }
        case rec::kLabelSst: {
            need(10);
            uint32_t isst = le32(p + 6);
            // Checked against the strings actually read, as a larger number would point at
            // unrelated strings of the book.
            if (isst >= sstCount_) corrupt("共享字符串编号超出范围");
            c.b.add(le16(p), le16(p + 2), CellKind::Text, 0, uint32_t(sstBase_ + isst));
            break;
        }
        case rec::kBoolErr:
        case rec::kBoolErr2: {
            // BIFF2 has one more attribute byte before the value. The byte after the value tells
            // an error code from a boolean.
            size_t at = r.type == rec::kBoolErr2 ? 7 : 6;
            need(at + 2);
            uint32_t row = le16(p), col = le16(p + 2);
            if (p[at + 1])
                c.b.add(row, col, CellKind::Error, 0, errorString(p[at]));
            else
                c.b.add(row, col, CellKind::Boolean, p[at] ? 1 : 0);
            break;
        }
        case rec::kBlank:
        case rec::kBlank2:
            need(4);
            c.b.add(le16(p), le16(p + 2), CellKind::Blank);
            break;
        case rec::kMulBlank: {
            need(6);
            uint32_t row = le16(p), col = le16(p + 2);
            // After row and first column come 2 bytes per cell and 2 unused ones at the end, so a
            // 12-byte record holds 3 blanks.
            size_t count = (n - 6) / 2;
            for (size_t i = 0; i < count; ++i) c.b.add(row, col + uint32_t(i), CellKind::Blank);
            break;
        }
        case rec::kInteger2:
            need(9);
            // The value is an unsigned 16-bit integer behind the 7 bytes of position and
            // attributes.
            number2(le16(p), le16(p + 2), le16(p + 7));
            break;
        case rec::kNumber2:
            need(15);
            number2(le16(p), le16(p + 2), leDouble(p + 7));
            break;
        case rec::kLabel2: {
            need(8);
            std::string s = byteString(r, 7, false);
            c.b.add(le16(p), le16(p + 2), CellKind::Text, 0, book_.addString(std::move(s)));
            break;
        }
        case rec::kFormula:
        case rec::kFormula3:
        case rec::kFormula4: {
            size_t at = biff2 ? 7 : 6;
            need(at + 8);
            uint32_t row = le16(p), col = le16(p + 2);
            const uint8_t* v = p + at;
            // The 8 result bytes are a double unless the last two are 0xFFFF. That pattern would
            // be a NaN as a double, so it can mark the other results, whose kind is then in byte 0
            // and whose value is in byte 2.
            if (le16(v + 6) != 0xFFFF) {
                double d = leDouble(v);
                if (biff2)
                    number2(row, col, d);
                else
                    number(c, row, col, le16(p + 4), d);
                break;
            }
            switch (v[0]) {
                case 0:  // the text follows in a STRING record
                    // No cell is added yet. It is added when the STRING arrives or, with empty
                    // text, when flushPending runs.
                    c.pending = true;
                    c.pendingRow = row;
                    c.pendingCol = col;
                    break;
                case 1:
                    c.b.add(row, col, CellKind::Boolean, v[2] ? 1 : 0);
                    break;
                case 2:
                    c.b.add(row, col, CellKind::Error, 0, errorString(v[2]));
                    break;
                case 3:
                    c.b.add(row, col, CellKind::Text, 0, emptyString());
                    break;
                // A result of unknown kind adds no cell, and loading goes on.
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace
}  // namespace xls

// Loads the workbook from a compound file or directly from a bare record stream. Throws
// EncryptedError for content that is encrypted and FormatError for data that is not a usable
// workbook.
void loadXls(Workbook& book, const void* data, size_t size) {
    using namespace xls;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!CompoundFile::hasSignature(data, size)) {
        // A bare BIFF stream, as Excel 2 to 4 wrote them.
        if (size < 4 || !isBof(le16(bytes))) throw FormatError("不是 xls 文件");
        Loader(book, bytes, size, false).run();
        return;
    }
    CompoundFile file(data, size);
    // The names are tried in this order, so a file that holds both streams is loaded from the
    // first.
    const DirEntry* entry = file.findStream({"Workbook", "Book"});
    if (!entry) {
        // An .xlsx with an opening password is stored encrypted in a compound
        // file; a Word document, ... say what they are.
        if (file.findStream({"EncryptedPackage"})) throw EncryptedError();
        throw FormatError(compoundFileCause(file, Expected::Workbook));
    }
    // Of the two names searched for, only the second has four letters, so the length tells them
    // apart whatever the case of the letters.
    bool bookStream = entry->name.size() == 4;
    // The Loader only points into this buffer, so it has to stay alive until run returns.
    std::vector<uint8_t> stream = file.read(*entry);
    Loader(book, stream.data(), stream.size(), bookStream).run();
}

}  // namespace tv::formats
