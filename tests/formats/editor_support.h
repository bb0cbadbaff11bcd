// Helpers for the editor tests: scratch folders, running the outside readers
// (openpyxl, LibreOffice) on what the editor wrote.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/file_system.h"
#include "platform/libreoffice.h"

namespace tv::test {

namespace fs = std::filesystem;

inline std::string editorData(const std::string& name) {
    return std::string(TV_TEST_DATA) + "/editor/" + name;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream f(platform::fsPath(path), std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct ScratchDir {
    fs::path path;
    ScratchDir() : path(platform::makeTempFolder("tv-editor-")) {}
    ~ScratchDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Runs a shell command; returns its standard output, and the exit status in `status`.
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
#ifdef _WIN32
    FILE* p = _popen(cmd.c_str(), "r");
#else
    FILE* p = popen(cmd.c_str(), "r");
#endif
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
#ifdef _WIN32
    const int st = _pclose(p);
    if (status) *status = st;
#else
    const int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
    return out;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// What openpyxl reads from a workbook (tests/data/editor/readback.py).
inline std::string openpyxlReadback(const std::string& path) {
    int st = -1;
    std::string out = run("/usr/bin/python3 " + quote(editorData("readback.py")) + " " + quote(path) +
                              " 2>&1",
                          &st);
    EXPECT_EQ(st, 0) << out;
    return out;
}

// A LibreOffice profile of this test process: two instances sharing one
// profile fail (tests run in parallel). It lives in a scratch folder that goes
// when the test program ends, so that runs of the suite leave nothing behind.
inline std::string libreOfficeProfile() {
    static const ScratchDir folder;
    return platform::fileUrl(folder.path / "profile");
}

// Every sheet of a workbook as CSV text through LibreOffice, sheets joined in
// order with a line "== N" before each.
inline std::string libreOfficeCsv(const std::string& path) {
    ScratchDir out;
    std::string profile = libreOfficeProfile();
    std::string cmd = "cd " + quote(out.path.string()) +
                      " && timeout 120 soffice --headless -env:UserInstallation=" + profile +
                      " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                      "false,false,-1' --outdir . " +
                      quote(path) + " >/dev/null 2>&1";
    run(cmd);
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(out.path))
        if (e.path().extension() == ".csv") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    int n = 0;
    for (auto& f : files) all += "== " + std::to_string(++n) + "\n" + readBytes(f.string());
    return all;
}

// What openpyxl reads from the workbook after LibreOffice has opened it and
// saved it again: what LibreOffice understood of fills, breaks, print titles
// and views comes back in its own writing.
inline std::string libreOfficeReadback(const std::string& path) {
    ScratchDir out;
    run("cd " + quote(out.path.string()) + " && timeout 120 soffice --headless -env:UserInstallation=" +
        libreOfficeProfile() + " --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir . " + quote(path) +
        " >/dev/null 2>&1");
    const fs::path written = out.path / fs::path(path).filename();
    EXPECT_TRUE(fs::exists(written)) << "LibreOffice wrote nothing for " << path;
    return fs::exists(written) ? openpyxlReadback(written.string()) : std::string();
}

}  // namespace tv::test
