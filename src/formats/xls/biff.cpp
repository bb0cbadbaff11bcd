/*
 * Splits a flat byte buffer into records and lets a record and its CONTINUE records be read as one
 * run of bytes. RecordReader hands out Records that point into the buffer, and Pieces collects
 * those pointers without copying, so the buffer must outlive both. The reads of Pieces share one
 * cursor, a segment and an offset in it, so fields have to be read in the order they are stored. A
 * record that overruns the stream throws, while a string that runs out of data returns false and
 * leaves the verdict to the caller.
 */
#include "formats/xls/biff.h"

#include <algorithm>

#include "formats/xls/bytes.h"
#include "formats/xls/text.h"

namespace tv::formats::xls {

void corrupt(const std::string& what) { throw FormatError("xls 文件已损坏：" + what); }

bool RecordReader::next(Record& r) {
    // The first test guards the subtraction: seek can put pos_ past the end, and the unsigned
    // difference would then wrap.
    if (pos_ >= size_ || size_ - pos_ < 4) return false;
    r.type = le16(data_ + pos_);
    r.size = le16(data_ + pos_ + 2);
    r.offset = pos_;
    if (size_ - pos_ - 4 < r.size) corrupt("记录超出工作簿流末尾");
    r.data = data_ + pos_ + 4;
    pos_ += 4 + r.size;
    return true;
}

int RecordReader::peekType() const {
    if (pos_ >= size_ || size_ - pos_ < 4) return -1;
    return le16(data_ + pos_);
}

void Pieces::addContinues(RecordReader& reader) {
    Record r;
    while (reader.peekType() == rec::kContinue && reader.next(r)) add(r);
}

// Steps over used-up and empty segments, so after a false result at least one byte is readable at
// the cursor. bytes and skip rely on this to make progress on each pass.
bool Pieces::atEnd() {
    while (seg_ < segs_.size() && at_ >= segs_[seg_].n) {
        ++seg_;
        at_ = 0;
    }
    return seg_ >= segs_.size();
}

bool Pieces::bytes(uint8_t* dst, size_t n) {
    while (n > 0) {
        if (atEnd()) return false;
        size_t take = std::min(n, segs_[seg_].n - at_);
        std::copy_n(segs_[seg_].p + at_, take, dst);
        dst += take;
        at_ += take;
        n -= take;
    }
    return true;
}

bool Pieces::u8(uint8_t& v) { return bytes(&v, 1); }

bool Pieces::u16(uint16_t& v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    v = le16(b);
    return true;
}

bool Pieces::u32(uint32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = le32(b);
    return true;
}

bool Pieces::skip(uint64_t n) {
    while (n > 0) {
        if (atEnd()) return false;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, segs_[seg_].n - at_));
        at_ += take;
        n -= take;
    }
    return true;
}

bool Pieces::chars(std::string& out, size_t count, bool highByte) {
    while (count > 0) {
        // atEnd would not do here, since entering a new segment must also consume its flag byte. A
        // string that ends exactly at a segment's edge does not get here, because count is 0 by
        // then, so the next field starts on the new segment's first byte.
        if (seg_ < segs_.size() && at_ >= segs_[seg_].n) {
            // The characters run on into the next CONTINUE: it starts with a flag.
            if (seg_ + 1 >= segs_.size()) return false;
            ++seg_;
            at_ = 0;
            if (segs_[seg_].n == 0) return false;
            highByte = segs_[seg_].p[0] & 1;
            at_ = 1;
        }
        if (seg_ >= segs_.size()) return false;
        const Seg& s = segs_[seg_];
        size_t width = highByte ? 2 : 1;
        size_t fit = (s.n - at_) / width;
        size_t take = std::min(count, fit);
        if (take == 0) return false;  // half a character before the piece ends
        if (highByte)
            appendUtf16le(out, s.p + at_, take);
        else
            appendLatin1(out, s.p + at_, take);
        at_ += take * width;
        count -= take;
    }
    return true;
}

bool readUnicodeString(Pieces& in, std::string& out, bool longCount) {
    uint16_t count = 0;
    uint8_t flags = 0;
    if (longCount) {
        if (!in.u16(count)) return false;
    } else {
        uint8_t c8;
        if (!in.u8(c8)) return false;
        count = c8;
    }
    if (!in.u8(flags)) return false;
    uint16_t runs = 0;
    uint32_t phonetic = 0;
    if ((flags & 0x08) && !in.u16(runs)) return false;
    if ((flags & 0x04) && !in.u32(phonetic)) return false;
    if (!in.chars(out, count, flags & 0x01)) return false;
    // A formatting run takes 4 bytes, so 3 runs skip 12 before the phonetic data.
    return in.skip(uint64_t(runs) * 4) && in.skip(phonetic);
}

bool readByteString(const uint8_t* p, size_t size, bool longCount, const CodePage& cp,
                    std::string& out) {
    size_t head = longCount ? 2 : 1;
    if (size < head) return false;
    size_t n = longCount ? le16(p) : p[0];
    if (size - head < n) return false;
    cp.append(out, p + head, n);
    return true;
}

}  // namespace tv::formats::xls
