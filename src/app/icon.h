// The window icon: carried as base64 text of a Windows .ico file, and a
// decoder of such files for toolkits that take pixel images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

const char* iconBase64();
// The decoded .ico file.
std::string iconFileBytes();
std::string decodeBase64(const std::string& text);

struct IconImage {
    int width = 0, height = 0;
    int bitCount = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first
};

// The images of a .ico file whose entries are palette bitmaps of 1, 4 or 8
// bits or 32-bit bitmaps. Entries it cannot read are left out.
std::vector<IconImage> decodeIco(const std::string& bytes);

}  // namespace tv
