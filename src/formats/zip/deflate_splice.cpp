#include "formats/zip/deflate_splice.h"

#include <libdeflate.h>

#include <array>

namespace tv::zip {

namespace {

constexpr size_t kWindow = 32768;  // how far back deflate may copy from
constexpr int kMaxBits = 15;       // the longest Huffman code

// Bits of a deflate stream, least significant first. Speed does not matter
// here: only the first blocks of a part are read.
class Bits {
public:
    explicit Bits(std::string_view in) : in_(in) {}
    // False when the stream ends first.
    bool take(int n, uint32_t& v) {
        if (pos_ + uint64_t(n) > uint64_t(in_.size()) * 8) return false;
        v = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            v |= uint32_t((static_cast<unsigned char>(in_[pos_ >> 3]) >> (pos_ & 7)) & 1) << i;
        return true;
    }
    void toByte() { pos_ = (pos_ + 7) & ~uint64_t(7); }
    uint64_t pos() const { return pos_; }
    size_t bytePos() const { return size_t(pos_ >> 3); }
    void skipBytes(size_t n) { pos_ += uint64_t(n) * 8; }
    std::string_view input() const { return in_; }

private:
    std::string_view in_;
    uint64_t pos_ = 0;
};

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Huffman {
    std::array<uint16_t, kMaxBits + 1> count{};
    std::array<uint16_t, 320> symbol{};

    // False for a code with more codes than its lengths allow.
    bool build(const uint8_t* lengths, int n) {
        count.fill(0);
        for (int s = 0; s < n; ++s) ++count[lengths[s]];
        if (count[0] == n) return true;  // no codes: only an error if used
        int left = 1;
        for (int len = 1; len <= kMaxBits; ++len) {
            left = left * 2 - count[len];
            if (left < 0) return false;
        }
        std::array<uint16_t, kMaxBits + 1> offs{};
        for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = uint16_t(offs[len] + count[len]);
        for (int s = 0; s < n; ++s)
            if (lengths[s] != 0) symbol[offs[lengths[s]]++] = uint16_t(s);
        return true;
    }

    // The next symbol, or -1.
    int decode(Bits& bits) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            uint32_t b;
            if (!bits.take(1, b)) return -1;
            code |= int(b);
            const int n = count[len];
            if (code - n < first) return symbol[index + (code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -1;
    }
};

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes the symbols of one compressed block into out. False when the block
// is not valid deflate or out would pass atMost.
bool inflateCodes(Bits& bits, const Huffman& lit, const Huffman& dist, std::string& out,
                  size_t atMost) {
    for (;;) {
        const int sym = lit.decode(bits);
        if (sym < 0) return false;
        if (sym < 256) {
            out.push_back(static_cast<char>(sym));
        } else if (sym == 256) {
            return true;
        } else {
            const int li = sym - 257;
            if (li >= 29) return false;
            uint32_t extra;
            if (!bits.take(kLengthExtra[li], extra)) return false;
            const size_t length = kLengthBase[li] + extra;
            const int di = dist.decode(bits);
            if (di < 0 || di >= 30) return false;
            if (!bits.take(kDistExtra[di], extra)) return false;
            const size_t distance = kDistBase[di] + extra;
            if (distance > out.size()) return false;
            for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        }
        if (out.size() > atMost) return false;
    }
}

bool fixedBlock(Bits& bits, std::string& out, size_t atMost) {
    static const auto codes = [] {
        std::array<uint8_t, 288 + 30> lengths{};
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
        std::pair<Huffman, Huffman> h;
        h.first.build(lengths.data(), 288);
        h.second.build(lengths.data() + 288, 30);
        return h;
    }();
    return inflateCodes(bits, codes.first, codes.second, out, atMost);
}

bool dynamicBlock(Bits& bits, std::string& out, size_t atMost) {
    static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    uint32_t nlen, ndist, ncode;
    if (!bits.take(5, nlen) || !bits.take(5, ndist) || !bits.take(4, ncode)) return false;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > 286 || ndist > 30) return false;
    std::array<uint8_t, 320> lengths{};
    for (uint32_t i = 0; i < ncode; ++i) {
        uint32_t v;
        if (!bits.take(3, v)) return false;
        lengths[kOrder[i]] = uint8_t(v);
    }
    Huffman lencode;
    if (!lencode.build(lengths.data(), 19)) return false;
    lengths.fill(0);
    for (uint32_t i = 0; i < nlen + ndist;) {
        const int sym = lencode.decode(bits);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat;
        if (sym == 16) {
            if (i == 0 || !bits.take(2, repeat)) return false;
            value = lengths[i - 1];
            repeat += 3;
        } else if (sym == 17) {
            if (!bits.take(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!bits.take(7, repeat)) return false;
            repeat += 11;
        }
        if (i + repeat > nlen + ndist) return false;
        while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // no end of block
    Huffman lit, dist;
    if (!lit.build(lengths.data(), int(nlen)) || !dist.build(lengths.data() + nlen, int(ndist)))
        return false;
    return inflateCodes(bits, lit, dist, out, atMost);
}

bool storedBlock(Bits& bits, std::string& out, size_t atMost) {
    bits.toByte();
    uint32_t len, nlen;
    if (!bits.take(16, len) || !bits.take(16, nlen) || (len ^ 0xffff) != nlen) return false;
    const size_t at = bits.bytePos();
    if (at + len > bits.input().size() || out.size() + len > atMost) return false;
    out.append(bits.input().substr(at, len));
    bits.skipBytes(len);
    return true;
}

// The reflected CRC-32 polynomial, and products modulo it (as zlib combines
// CRCs).
constexpr uint32_t kPoly = 0xedb88320;

uint32_t multModP(uint32_t a, uint32_t b) {
    uint32_t m = uint32_t(1) << 31, p = 0;
    for (;;) {
        if (a & m) {
            p ^= b;
            if ((a & (m - 1)) == 0) break;
        }
        m >>= 1;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return p;
}

// x^(8 * n) modulo the polynomial.
uint32_t xPowBytes(uint64_t n) {
    uint32_t x2k = uint32_t(1) << 30;  // x^1
    // x^(2^k) for k = 0, 1, 2 ...; bytes are 2^3 bits.
    for (int k = 0; k < 3; ++k) x2k = multModP(x2k, x2k);
    uint32_t p = uint32_t(1) << 31;  // x^0
    while (n) {
        if (n & 1) p = multModP(x2k, p);
        n >>= 1;
        x2k = multModP(x2k, x2k);
    }
    return p;
}

// Bits written least significant first, as deflate packs them.
class BitWriter {
public:
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bit((value >> i) & 1);
    }
    // A Huffman code goes most significant bit first.
    void putCode(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) bit((code >> i) & 1);
    }
    uint64_t bits() const { return bits_; }
    std::string take() { return std::move(out_); }

private:
    void bit(uint32_t b) {
        if ((bits_ & 7) == 0) out_.push_back('\0');
        out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | (b << (bits_ & 7)));
        ++bits_;
    }
    std::string out_;
    uint64_t bits_ = 0;
};

// The codes of a canonical Huffman code with the given lengths.
template <size_t N>
std::array<uint32_t, N> canonicalCodes(const std::array<uint8_t, N>& lengths) {
    std::array<uint32_t, kMaxBits + 2> count{}, next{};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int len = 1; len <= kMaxBits + 1; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::array<uint32_t, N> codes{};
    for (size_t s = 0; s < N; ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block that holds no data, written with `codeLengthCount` code
// length codes. Every code in it is complete (no reader may refuse it): the
// literals 0-254 and the end of block take 8 bits each, 16 distances 4 bits
// each, and the code length code gives 8 one bit, 0 and 4 two bits each.
// Its length is 315 + 3 * codeLengthCount bits.
std::string emptyDynamicBlock(int codeLengthCount, uint64_t& bits) {
    static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<uint8_t, 19> clLengths{};
    clLengths[8] = 1;
    clLengths[0] = 2;
    clLengths[4] = 2;
    const auto clCodes = canonicalCodes(clLengths);
    std::array<uint8_t, 257> litLengths{};
    litLengths.fill(8);
    litLengths[255] = 0;
    const auto litCodes = canonicalCodes(litLengths);

    BitWriter w;
    w.put(0, 1);  // not the last block
    w.put(2, 2);  // dynamic codes
    w.put(257 - 257, 5);
    w.put(16 - 1, 5);
    w.put(uint32_t(codeLengthCount - 4), 4);
    for (int i = 0; i < codeLengthCount; ++i) w.put(clLengths[kOrder[i]], 3);
    for (uint8_t l : litLengths) w.putCode(clCodes[l], clLengths[l]);
    for (int d = 0; d < 16; ++d) w.putCode(clCodes[4], clLengths[4]);
    w.putCode(litCodes[256], litLengths[256]);
    bits = w.bits();
    return w.take();
}

}  // namespace

std::string phasePad(unsigned phase) {
    if (phase % 8 == 0) return {};
    // The code length code needs 12 entries (its code for 4 is the twelfth);
    // the eight counts from there give every phase once.
    for (int n = 12; n <= 19; ++n) {
        uint64_t bits = 0;
        std::string block = emptyDynamicBlock(n, bits);
        if (bits % 8 == phase % 8) return block;
    }
    return {};  // not reached: 3 and 8 have no common factor
}

std::optional<DeflateHead> decodeHead(std::string_view deflated, size_t atLeast, size_t atMost) {
    Bits bits(deflated);
    DeflateHead head;
    for (;;) {
        if (head.text.size() >= atLeast) {
            head.restBit = bits.pos();
            return head;
        }
        uint32_t last, type;
        if (!bits.take(1, last) || !bits.take(2, type)) return std::nullopt;
        bool ok = false;
        if (type == 0) ok = storedBlock(bits, head.text, atMost);
        else if (type == 1) ok = fixedBlock(bits, head.text, atMost);
        else if (type == 2) ok = dynamicBlock(bits, head.text, atMost);
        if (!ok || last) return std::nullopt;
    }
}

uint32_t crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    return multModP(xPowBytes(lengthB), crcA) ^ crcB;
}

bool canSpliceHead(const DeflateHead& head, std::string_view newHead) {
    const std::string_view old = head.text;
    return old.size() >= kWindow && newHead.size() >= kWindow &&
           old.substr(old.size() - kWindow) == newHead.substr(newHead.size() - kWindow);
}

std::optional<PackedPart> spliceHead(std::string_view deflated, uint64_t size, uint32_t crc,
                                     const DeflateHead& head, std::string_view newHead) {
    if (!canSpliceHead(head, newHead) || size < head.text.size() ||
        head.restBit > uint64_t(deflated.size()) * 8)
        return std::nullopt;
    const uint64_t restSize = size - head.text.size();
    PackedPart p;
    p.size = newHead.size() + restSize;
    // The rest is the same, so the CRCs of the two wholes differ by the
    // difference of the heads' CRCs carried past the rest.
    const uint32_t oldCrc = libdeflate_crc32(0, head.text.data(), head.text.size());
    const uint32_t newCrc = libdeflate_crc32(0, newHead.data(), newHead.size());
    p.crc = crc ^ crc32Combine(oldCrc ^ newCrc, 0, restSize);
    p.deflated = true;

    const uint64_t restBits = uint64_t(deflated.size()) * 8 - head.restBit;
    std::string& out = p.bytes;
    out.reserve(newHead.size() + (newHead.size() / 65535 + 1) * 5 + 64 + size_t((restBits + 7) / 8));
    // The new head as stored blocks, none of them the last.
    for (size_t at = 0; at < newHead.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, newHead.size() - at);
        const unsigned char header[5] = {0, uint8_t(n), uint8_t(n >> 8), uint8_t(~n),
                                         uint8_t(~n >> 8)};
        out.append(reinterpret_cast<const char*>(header), 5);
        out.append(newHead.substr(at, n));
    }
    // The rest of the stream from its block boundary, copied bit for bit at
    // the bit position it had: a stored block in it pads to a whole byte
    // counted from the start of the stream, so moving the rest by a number
    // of bits that is not a multiple of eight would misplace every stored
    // block after the cut. An empty block first ends the head on that phase.
    const size_t from = size_t(head.restBit >> 3);
    const unsigned phase = unsigned(head.restBit & 7);
    if (phase == 0) {
        out.append(deflated.substr(from));
    } else {
        out += phasePad(phase);
        const auto first = static_cast<unsigned char>(deflated[from]);
        out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) |
                                       (first & (0xffu << phase) & 0xffu));
        out.append(deflated.substr(from + 1));
    }
    return p;
}

}  // namespace tv::zip
