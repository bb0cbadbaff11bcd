// LibreOffice's soffice as the .xls conversion meets it on a Windows without
// Excel: copied into a test's folder as soffice.exe and registered under App
// Paths. Its instructions are in "stand-in.txt" beside it (UTF-8): the log's
// path, then an .xls and the .xlsx LibreOffice made of it, a line each. It
// writes its arguments to the log, one a line, and for
// `--convert-to xlsx:... --outdir DIR FILE` stores, as DIR\<FILE's stem>.xlsx,
// the .xlsx of the pair whose .xls has FILE's bytes.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standins/wide_text.h"

namespace fs = std::filesystem;
using tv::test::utf8;
using tv::test::wide;

namespace {

std::string bytesOf(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main() {
    wchar_t self[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    std::vector<std::wstring> setup;
    {
        std::ifstream f(fs::path(self).parent_path() / "stand-in.txt", std::ios::binary);
        for (std::string l; std::getline(f, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            setup.push_back(wide(l));
        }
    }
    if (setup.empty()) return 2;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    {
        std::ofstream log(fs::path(setup[0]), std::ios::binary | std::ios::app);
        for (const auto& a : args) log << utf8(a) << "\n";
        log << "end\n";
    }
    std::wstring outDir;
    bool convert = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == L"--outdir") outDir = args[i + 1];
        if (args[i] == L"--convert-to" && args[i + 1].rfind(L"xlsx", 0) == 0) convert = true;
    }
    if (!convert || outDir.empty() || args.empty()) return 1;
    const fs::path input = args.back();
    const std::string bytes = bytesOf(input);
    for (size_t i = 1; i + 1 < setup.size(); i += 2)
        if (bytesOf(setup[i]) == bytes) {
            fs::path target = fs::path(outDir) / input.stem();
            target += L".xlsx";
            std::error_code ec;
            fs::copy_file(setup[i + 1], target, fs::copy_options::overwrite_existing, ec);
            return ec ? 1 : 0;
        }
    return 0;  // as LibreOffice: nothing converted, and still no failure
}
