// The Windows platform layer, run under Windows (or Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/mapped_file.h"
#include "formats/workbook.h"
#include "formats/zip/zip_writer.h"
#include "platform/files/code_page.h"
#include "platform/files/file_system.h"
#include "platform/files/replacing_file.h"
#include "platform/font_mapping.h"
#include "platform/libreoffice.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace fs = std::filesystem;
using namespace tv::platform;

namespace {

using tv::test::ScratchDir;
using tv::test::slurp;
using tv::test::spit;

// A Chinese name with blanks and the characters a shell or URL would take.
const std::string kOddName = "张三 [1] $&.xlsx";

}  // namespace

TEST(WindowsPaths, Utf8NamesReachTheFileSystemUnchanged) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir / kOddName;
    // The UTF-16 name Windows sees is the name's own characters.
    EXPECT_EQ(fsPath(path).filename().wstring(), L"\u5f20\u4e09 [1] $&.xlsx");
    EXPECT_EQ(pathText(fsPath(path)), path);
    spit(path, "bytes");
    bool seen = false;
    for (const auto& e : fs::directory_iterator(dir.path))
        seen = seen || pathText(e.path().filename()) == kOddName;
    EXPECT_TRUE(seen);
    tv::formats::MappedFile mapped(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), "bytes");
    EXPECT_TRUE(modificationTime(path).has_value());
    EXPECT_FALSE(modificationTime(dir / "none").has_value());
}

TEST(WindowsPaths, MappedFileErrors) {
    ScratchDir dir;
    const struct {
        std::string path, message;
    } cases[] = {{dir / "none.xlsx", "无法打开文件：文件不存在"},
                 {pathText(dir.path), "无法打开文件：这是一个文件夹"}};
    for (const auto& c : cases) {
        try {
            tv::formats::MappedFile f(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const tv::formats::FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.path;
        }
    }
    // An empty file maps to no bytes.
    spit(dir / "empty", "");
    EXPECT_EQ(tv::formats::MappedFile(dir / "empty").size(), 0u);
}

TEST(WindowsSave, ReplacesTheTargetAndLeavesNothingBeside) {
    ScratchDir dir;
    const std::string target = dir / kOddName;
    spit(target, "old");
    {
        tv::zip::AtomicFile f(target);
        f.write("new content", 11);
        f.commit();
    }
    EXPECT_EQ(slurp(target), "new content");
    // A new file, and a file abandoned before commit.
    {
        tv::zip::AtomicFile f(dir / "fresh.xlsx");
        f.write("x", 1);
        f.commit();
    }
    {
        tv::zip::AtomicFile f(dir / "abandoned.xlsx");
        f.write("y", 1);
    }
    EXPECT_EQ(slurp(dir / "fresh.xlsx"), "x");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(pathText(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fresh.xlsx", kOddName}));
}

TEST(WindowsSave, AFileHeldOpenWithoutSharingIsLeftAsItWas) {
    // Excel holds a workbook it has open without letting others write or
    // delete it: the save fails (and the program asks to retry), the file unchanged.
    ScratchDir dir;
    const std::string target = dir / kOddName;
    spit(target, "held by Excel");
    HANDLE held = CreateFileW(fsPath(target).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string message;
    try {
        tv::zip::AtomicFile f(target);
        f.write("new", 3);
        f.commit();
    } catch (const tv::zip::SaveError& e) {
        message = e.what();
    }
    CloseHandle(held);
    EXPECT_EQ(message, "无法替换文件“" + target + "”：文件正在使用中");
    EXPECT_EQ(slurp(target), "held by Excel");
    // Once Excel lets go, the same save goes through.
    tv::zip::AtomicFile f(target);
    f.write("new", 3);
    f.commit();
    EXPECT_EQ(slurp(target), "new");
}

TEST(WindowsSave, TargetsThatCannotBeWritten) {
    ScratchDir dir;
    fs::create_directory(fsPath(dir / "folder.xlsx"));
    const struct {
        std::string target, message;
    } cases[] = {
        {dir / "folder.xlsx", "无法保存文件：目标是一个文件夹"},
        {dir / "no such folder/a.xlsx", "无法在文件夹“" + (dir / "no such folder") + "”中写入文件：文件夹不存在"},
        {dir / "", "无法保存文件：文件名无效"},
    };
    for (const auto& c : cases) {
        try {
            tv::zip::AtomicFile f(c.target);
            f.commit();
            ADD_FAILURE() << c.target << " saved";
        } catch (const tv::zip::SaveError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.target;
        }
    }
}

TEST(WindowsCodePages, LegacyTextDecodes) {
    const struct {
        int codePage;
        std::string bytes, text;
    } cases[] = {
        {936, "\xD5\xC5\xC8\xFD", "张三"},
        {936, "a\xFF" "b", "a\xEF\xBF\xBD" "b"},  // a byte that is no character
        {936, "\xD5", "\xEF\xBF\xBD"},            // a character cut at the end
        {950, "\xB1\x69\xA4\x54", "張三"},
        {1252, "caf\xE9 \x80", "café €"},
        {32769, "\xE9", "é"},
    };
    for (const auto& c : cases) {
        CodePageDecoder d;
        ASSERT_TRUE(d.open(c.codePage)) << c.codePage;
        std::string out;
        d.append(out, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(out, c.text) << c.codePage;
    }
}

TEST(WindowsFonts, TheWindowsFamiliesAreUsedByTheirNames) {
    for (const char* family : {"宋体", "微软雅黑", "tahoma"})
        EXPECT_EQ(tv::mappedFontFamily(family), family);
}

TEST(WindowsProcesses, RunFindAndTimeOut) {
    // reg.exe ends with status 1 when the key it is asked for is not there,
    // 0 when it is.
    const std::string reg = findProgram("reg");
    ASSERT_FALSE(reg.empty());
    auto missing = runAndWait(reg, {"query", "HKCU\\Software\\No Such Key [1]"}, std::chrono::seconds(60));
    EXPECT_TRUE(missing.started);
    EXPECT_EQ(missing.exitCode, 1);
    auto present = runAndWait(reg, {"query", "HKCU\\Software"}, std::chrono::seconds(60));
    EXPECT_EQ(present.exitCode, 0);
    EXPECT_FALSE(runAndWait("C:/no/such/program.exe", {}, std::chrono::seconds(1)).started);
    EXPECT_EQ(findProgram("no-such-program-here"), "");
    // The program file is this test program.
    EXPECT_EQ(programFile().extension(), ".exe");
}

TEST(WindowsConversion, WithoutExcelOrLibreOfficeTheXlsIsLeftAlone) {
    if (!findOffice().empty()) GTEST_SKIP() << "LibreOffice is installed here";
    CLSID clsid;
    for (const wchar_t* progId : {L"Excel.Application", L"KET.Application", L"ET.Application"})
        if (SUCCEEDED(CLSIDFromProgID(progId, &clsid))) GTEST_SKIP() << "Excel or WPS is installed here";
    ScratchDir dir;
    const std::string xls = dir / "成绩 [一班].xls";
    fs::copy_file(fsPath(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"), fsPath(xls));
    const std::string before = slurp(xls);
    auto out = convertXlsToXlsx(xls, xls + "x");
    EXPECT_EQ(out.status, ConvertStatus::OfficeMissing);
    EXPECT_NE(out.detail.find("Excel"), std::string::npos) << out.detail;
    EXPECT_EQ(slurp(xls), before);
    EXPECT_FALSE(fs::exists(fsPath(xls + "x")));
}

// The manifest the program carries (and the test programs with it) makes
// every narrow call of the process take UTF-8, and the window draw at each
// monitor's own scale. (Wine takes every program as aware of each monitor's
// scale; Windows only one whose manifest says so.)
TEST(WindowsManifest, Utf8CodePageAndPerMonitorScale) {
    EXPECT_EQ(GetACP(), UINT(CP_UTF8));
    using ThreadContext = HANDLE(WINAPI*)();
    using Awareness = int(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    ASSERT_NE(user32, nullptr);
    auto context = reinterpret_cast<ThreadContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<Awareness>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (!context || !awareness) GTEST_SKIP() << "a system before Windows 10 1607";
    constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE
    EXPECT_EQ(awareness(context()), kPerMonitorAware);
}
