// Opening results with the user's program for their type (the shell's
// "open"), against a stand-in program registered for the types in the test's
// prefix: workbooks and documents reach the program registered for them with
// their path whole, in the system's form; a type no program is registered
// for is told as such. (A folder goes to the shell's own Explorer, which a
// test cannot stand in for.)
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files/file_system.h"
#include "platform/opener.h"
#include "scratch_files.h"
#include "standins/registry_keys.h"

namespace fs = std::filesystem;
using namespace tv::platform;

namespace {

using tv::test::lines;
using tv::test::ScratchDir;
using tv::test::slurp;

// Waits up to 20 s for `done`.
template <class Done>
bool within20s(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string windowsForm(const std::string& path) {
    std::string w = path;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

}  // namespace

TEST(WindowsOpener, EachKindReachesItsProgramWithThePathWhole) {
    ScratchDir dir;
    const std::string log = dir / "opened.log";
    const fs::path program = fs::absolute(fsPath(std::string(TV_BINARY_DIR) + "/tests/opened_stand_in.exe"));
    const std::wstring command = tv::test::quotedCommand({program.wstring(), fs::absolute(fsPath(log)).wstring()}) +
                                 L" \"%1\"";
    tv::test::RegistryKeys classes;
    classes.set(L".xlsx", L"", L"Tallyvine.TestSheet");
    classes.set(L"Tallyvine.TestSheet", L"shell\\open\\command", command);
    classes.set(L".docx", L"", L"Tallyvine.TestDocument");
    classes.set(L"Tallyvine.TestDocument", L"shell\\open\\command", command);
    if (classes.taken()) GTEST_SKIP() << "this machine has its own programs for workbooks or documents";

    const struct {
        ProgramKind kind;
        std::string name;
    } cases[] = {
        {ProgramKind::Spreadsheet, "张三 [1] $&.xlsx"},
        {ProgramKind::WordProcessor, "照片 合并%20.docx"},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        std::ofstream(fsPath(path)) << "x";
        std::atomic<bool> failed{false};
        openWithDesktop(c.kind, path, [&](const OpenFailure&) { failed = true; });
        ASSERT_TRUE(within20s([&] { return failed || lines(slurp(log)).size() >= seen + 2; })) << "nothing was opened";
        ASSERT_FALSE(failed);
        const auto got = lines(slurp(log));
        ASSERT_EQ(got.size(), seen + 2);
        EXPECT_EQ(got[seen], windowsForm(path));
        EXPECT_EQ(got[seen + 1], "end");
        seen = got.size();
    }
}

// No program for workbooks here: the failure comes back as "no program", for
// the program's message that names the saved file.
TEST(WindowsOpener, ATypeWithoutAProgramIsToldAsSuch) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L".xlsx", 0, KEY_READ, &k) == ERROR_SUCCESS) {
        RegCloseKey(k);
        GTEST_SKIP() << "this machine has a program for workbooks";
    }
    ScratchDir dir;
    const std::string path = dir / "名单.xlsx";
    std::ofstream(fsPath(path)) << "x";
    std::atomic<int> noProgram{-1};
    openWithDesktop(ProgramKind::Spreadsheet, path, [&](const OpenFailure& why) { noProgram = why.noProgram; });
    ASSERT_TRUE(within20s([&] { return noProgram != -1; })) << "no failure was told";
    EXPECT_EQ(noProgram, 1);
}
