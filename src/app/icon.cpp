/*
 * Turns base64 text into bytes and icon-file bytes into RGBA images. decodeIco walks the file's
 * directory and hands each entry's slice to decodeEntry, which checks header, palette and pixel
 * sizes against that slice before copying pixels. A bad entry is dropped and the walk goes on,
 * while a bad directory gives an empty list.
 */
#include "app/icon.h"

#include <cstring>

namespace tv {

std::string decodeBase64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    // At most 6 bits wait here between characters; older bits shift out of the unsigned value
    // harmlessly. "TWFu" leaves 6, 4, 2, then 0 bits and yields three bytes.
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) continue;  // padding and line breaks
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string iconFileBytes() { return decodeBase64(iconBase64()); }

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool decodeEntry(const uint8_t* d, size_t size, IconImage& img) {
    if (size < 40 || le32(d) < 40) return false;
    uint32_t headerSize = le32(d);
    int32_t w = static_cast<int32_t>(le32(d + 4));
    int32_t h2 = static_cast<int32_t>(le32(d + 8));
    uint32_t bits = le16(d + 14);
    uint32_t colours = le32(d + 32);
    // The stored height covers colour rows and mask rows together, so a 32 x 32 image says 64 and
    // an odd value is refused. A PNG entry also ends here: its signature reads as a width of
    // 0x0A1A0A0D.
    if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2) return false;
    int h = h2 / 2;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 32) return false;
    // Zero means a full palette, 16 colours for 4 bits.
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    if (bits == 32) colours = 0;
    if (colours > 256) return false;
    size_t pos = headerSize;
    if (pos + colours * 4 > size) return false;
    const uint8_t* pal = d + pos;
    pos += colours * 4;
    // Rows are padded to whole 4-byte units: 17 pixels of 4 bits are 68 bits, so 12 bytes.
    size_t xorStride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    size_t andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    if (pos + xorStride * h > size) return false;
    const uint8_t* xorData = d + pos;
    pos += xorStride * h;
    // A missing or cut-off mask is tolerated; palette pixels are then opaque.
    const uint8_t* andData = pos + andStride * h <= size ? d + pos : nullptr;

    img.width = w;
    img.height = h;
    img.bitCount = static_cast<int>(bits);
    img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom first, so output row 0 reads the last one.
        const uint8_t* row = xorData + xorStride * (h - 1 - y);
        const uint8_t* mrow = andData ? andData + andStride * (h - 1 - y) : nullptr;
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            if (bits == 32) {
                px[0] = row[x * 4 + 2];
                px[1] = row[x * 4 + 1];
                px[2] = row[x * 4];
                px[3] = row[x * 4 + 3];
                continue;
            }
            uint32_t index;
            if (bits == 8)
                index = row[x];
            else if (bits == 4)
                index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
            else
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            // A short palette still has at least one colour here, so index 0 can be read.
            if (index >= colours) index = 0;
            px[0] = pal[index * 4 + 2];
            px[1] = pal[index * 4 + 1];
            px[2] = pal[index * 4];
            bool clear = mrow && ((mrow[x / 8] >> (7 - x % 8)) & 1);
            px[3] = clear ? 0 : 255;
        }
    }
    return true;
}

}  // namespace

std::vector<IconImage> decodeIco(const std::string& bytes) {
    std::vector<IconImage> images;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t size = bytes.size();
    if (size < 6 || le16(d) != 0 || le16(d + 2) != 1) return images;
    size_t count = le16(d + 4);
    if (6 + count * 16 > size) return images;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = d + 6 + i * 16;
        uint32_t len = le32(e + 8), off = le32(e + 12);
        // Subtracting after the first test avoids the overflow that off + len could have in 32
        // bits.
        if (off > size || len > size - off) continue;
        IconImage img;
        if (decodeEntry(d + off, len, img)) images.push_back(std::move(img));
    }
    return images;
}

}  // namespace tv
