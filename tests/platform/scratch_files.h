// Scratch folders and whole files by UTF-8 path, for the platform tests that
// run under Windows (or Wine).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/file_system.h"

namespace tv::test {

// A fresh folder under the system's temporary folder, removed afterwards;
// `dir / "名单.xls"` is a UTF-8 path inside it.
struct ScratchDir {
    std::filesystem::path path = platform::makeTempFolder("tv-platform-");
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return platform::pathText(path) + "/" + name; }
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(platform::fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(platform::fsPath(path), std::ios::binary) << bytes;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace tv::test
