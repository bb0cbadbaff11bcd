/*
 * Checks font mapping, the conversion of .xls files through LibreOffice, child processes and the
 * launcher hook against the real system, with small shell scripts where a program has to
 * misbehave. The conversion tests work in a scratch folder and judge the result by reading files
 * back: cells through Workbook::open and readexcel, untouched files byte by byte. Parts that need
 * LibreOffice are left out when findOffice() finds none. PATH, open descriptors and the launcher
 * are shared by the whole process, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "formats/workbook.h"
#include "platform/font_mapping.h"
#include "platform/libreoffice.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "sources/cell_text.h"

namespace fs = std::filesystem;
using namespace tv::platform;

namespace {

// A fresh folder that goes with everything in it when the test's scope ends, also when a failed
// ASSERT returns early.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string t = (fs::temp_directory_path() / "tv-platform-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~ScratchDir() { fs::remove_all(path); }
};

// A file that cannot be opened reads as "", so comparing with known contents also catches a file
// that has vanished.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sets PATH for the life of the object.
struct PathOverride {
    std::string old;
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // gave. An unset PATH is remembered as "" and comes back as an empty one.
    explicit PathOverride(const std::string& path) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", old.c_str(), 1); }
};

}  // namespace

TEST(FontMapping, PointsBecomeWindowsPixelSizes) {
    // Points at 96 dots per inch, to the nearest pixel, as Windows sizes them.
    const struct {
        // A point is 1/72 inch, so pixels = points * 96 / 72: 9 pt gives exactly 12, 10 pt gives
        // 13.33 and so 13, 11 pt gives 14.67 and so 15.
        int points, pixels;
    } cases[] = {{8, 11}, {9, 12}, {10, 13}, {11, 15}, {12, 16}, {14, 19}, {20, 27}};
    for (const auto& c : cases) EXPECT_EQ(tv::fontPixels(c.points), c.pixels) << c.points << " pt";
}

// Names match without regard to case ("tahoma"), and a family that is already an installed one
// comes back unchanged.
TEST(FontMapping, WindowsFamiliesBecomeInstalledOnes) {
    const struct {
        const char *windows, *here;
    } cases[] = {{"宋体", "Noto Sans Mono CJK SC"},
                 {"微软雅黑", "Noto Sans CJK SC"},
                 {"tahoma", "DejaVu Sans"},
                 {"DejaVu Sans Mono", "DejaVu Sans Mono"}};
    for (const auto& c : cases) EXPECT_EQ(tv::mappedFontFamily(c.windows), c.here) << c.windows;
    EXPECT_EQ(tv::mappedFontFamily(tv::kUiFontFamily), "Noto Sans CJK SC");
    EXPECT_EQ(tv::kUiFontPoints, 9);
}

TEST(LibreOfficeConversion, ConvertsXlsAndReplacesAnOldTarget) {
    if (findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    ScratchDir dir;
    // Blanks, brackets and a dollar sign in the name show that it reaches LibreOffice as it is,
    // without a shell or a pattern changing it.
    fs::path xls = dir.path / "成绩 [一班] $x.xls";
    fs::copy_file(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls", xls);
    fs::path target = xls;
    // += appends to the name without a separator, turning ".xls" into ".xlsx"; /= would make a
    // path below it.
    target += "x";
    { std::ofstream(target) << "an old file of the same name"; }
    auto before = slurp(xls);

    auto out = convertXlsToXlsx(xls.string(), target.string());
    ASSERT_EQ(out.status, ConvertStatus::Ok) << out.detail;
    EXPECT_EQ(slurp(xls), before);  // the .xls stays as it was
    // The target is now the converted workbook, with the same cells.
    auto original = tv::formats::Workbook::open(xls.string());
    auto converted = tv::formats::Workbook::open(target.string());
    // An ASSERT, because sheet(0) of both books is used next.
    ASSERT_EQ(converted->sheetNames(), original->sheetNames());
    const auto& a = original->sheet(0);
    const auto& b = converted->sheet(0);
    // The original sets the bounds. readexcel gives "" outside a sheet, so a converted sheet that
    // lost rows or columns fails at the first filled cell that is gone.
    for (uint32_t r = 0; r < a.rows(); ++r)
        for (uint32_t c = 0; c < a.cols(); ++c)
            EXPECT_EQ(tv::readexcel(b, r, c), tv::readexcel(a, r, c)) << r << "," << c;
    // Nothing is left behind beside the target.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_TRUE(e.path() == xls || e.path() == target) << e.path();
}

// Excel 2.1, 3.0 and 4.0 worksheets are bare record streams, not compound
// files: LibreOffice converts them, and the sheet keeps the name the reader
// gives it.
TEST(LibreOfficeConversion, OldSingleStreamWorksheetsAreConvertedToo) {
    if (findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    ScratchDir dir;
    for (const char* name : {"excel2_biff2.xls", "excel3_biff3.xls", "excel4_biff4.xls"}) {
        SCOPED_TRACE(name);
        const fs::path xls = dir.path / name;
        fs::copy_file(std::string(TV_TEST_DATA) + "/xls/" + name, xls);
        fs::path target = xls;
        target += "x";
        auto out = convertXlsToXlsx(xls.string(), target.string());
        ASSERT_EQ(out.status, ConvertStatus::Ok) << out.detail;
        auto original = tv::formats::Workbook::open(xls.string());
        auto converted = tv::formats::Workbook::open(target.string());
        ASSERT_EQ(converted->sheetNames(), original->sheetNames());
        const auto& a = original->sheet(0);
        const auto& b = converted->sheet(0);
        // The size is fixed by number because the loop below follows the original: one read as
        // empty would leave nothing to compare.
        ASSERT_EQ(b.rows(), 4u);
        ASSERT_EQ(b.cols(), 3u);
        for (uint32_t r = 0; r < a.rows(); ++r)
            for (uint32_t c = 0; c < a.cols(); ++c)
                EXPECT_EQ(tv::readexcel(b, r, c), tv::readexcel(a, r, c)) << r << "," << c;
        // A literal value, since both readings could agree on the same wrongly decoded text.
        // Indexes start at 0, so this is the third row, second column.
        EXPECT_EQ(tv::readexcel(b, 2, 1), "李四");
    }
}

// Three failures in turn meet the same target, whose contents must survive each. Only the first
// needs LibreOffice; the other two arrange their own PATH and run everywhere.
TEST(LibreOfficeConversion, FailuresLeaveTheOldTargetAlone) {
    ScratchDir dir;
    fs::path target = dir.path / "a.xlsx";
    { std::ofstream(target) << "precious"; }

    // Not a workbook at all: LibreOffice would turn the text into a sheet.
    fs::path fake = dir.path / "a.xls";
    { std::ofstream(fake) << "姓名,年龄\n"; }
    if (!findOffice().empty()) {
        auto out = convertXlsToXlsx(fake.string(), target.string());
        // The converter has to refuse the input itself, because LibreOffice's success would say
        // nothing about it.
        EXPECT_EQ(out.status, ConvertStatus::InputUnreadable);
        EXPECT_EQ(slurp(target), "precious");
    }

    // LibreOffice missing from PATH.
    fs::copy_file(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls", fake,
                  fs::copy_options::overwrite_existing);
    {
        // The scratch folder alone is on PATH and holds no soffice. The input is a real .xls by
        // now, so the missing program is the only reason left to fail.
        PathOverride none(dir.path.string());
        auto out = convertXlsToXlsx(fake.string(), target.string());
        EXPECT_EQ(out.status, ConvertStatus::OfficeMissing);
    }
    EXPECT_EQ(slurp(target), "precious");

    // A program named soffice that starts, writes nothing and exits 0.
    fs::create_directory(dir.path / "bin");
    fs::path stub = dir.path / "bin" / "soffice";
    { std::ofstream(stub) << "#!/bin/sh\nexit 0\n"; }
    fs::permissions(stub, fs::perms::owner_all);
    {
        // The stub's folder comes first, so it wins over an installed soffice.
        PathOverride only(std::string((dir.path / "bin").string()) + ":/usr/bin:/bin");
        auto out = convertXlsToXlsx(fake.string(), target.string());
        // Exit status 0 is not enough for success: without a converted file the input counts as
        // unreadable.
        EXPECT_EQ(out.status, ConvertStatus::InputUnreadable);
    }
    EXPECT_EQ(slurp(target), "precious");
}

TEST(LibreOfficeConversion, TargetThatCannotBeReplaced) {
    if (findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    ScratchDir dir;
    fs::path xls = dir.path / "b.xls";
    fs::copy_file(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls", xls);
    fs::path target = dir.path / "b.xlsx";
    fs::create_directory(target);  // a folder in the way, holding a file
    { std::ofstream(target / "keep.txt") << "kept"; }
    auto out = convertXlsToXlsx(xls.string(), target.string());
    // A target that exists and cannot be replaced is TargetLocked, unlike the case below, where
    // there is no target and the status is SaveFailed.
    EXPECT_EQ(out.status, ConvertStatus::TargetLocked);
    EXPECT_EQ(slurp(target / "keep.txt"), "kept");

    // With no target yet, a new one that cannot be written is a failed save.
    fs::remove_all(target);
    // A folder under this name keeps the copy from being written. The name has to match the one
    // the converter uses, or nothing stands in its way and the conversion succeeds.
    fs::create_directory(dir.path / "b.xlsx.tallyvine-tmp");  // where the copy goes first
    out = convertXlsToXlsx(xls.string(), target.string());
    EXPECT_EQ(out.status, ConvertStatus::SaveFailed);
    EXPECT_FALSE(fs::exists(target));
}

// The limits are far from the run times, so a slow machine does not change the outcome: 10 s for
// an immediate exit, 1 s for a sleep of 30.
TEST(Processes, RunAndWaitReportsExitTimeoutAndMissingPrograms) {
    auto ok = runAndWait("/bin/sh", {"-c", "exit 3"}, std::chrono::seconds(10));
    EXPECT_TRUE(ok.started);
    EXPECT_EQ(ok.exitCode, 3);
    auto slow = runAndWait("/bin/sh", {"-c", "sleep 30"}, std::chrono::seconds(1));
    EXPECT_TRUE(slow.timedOut);
    // A program that does not exist is told by started being false, not by an exception.
    EXPECT_FALSE(runAndWait("/nonexistent/program", {}, std::chrono::seconds(1)).started);
    EXPECT_EQ(findProgram("no-such-program-here"), "");
    EXPECT_EQ(findProgram("sh").empty(), false);
}

TEST(Processes, DetachedProgramsGetTheirOwnSessionAndNoDescriptors) {
    ScratchDir dir;
    fs::path report = dir.path / "report";
    // An open descriptor of ours that the child must not inherit.
    int fd = ::dup2(::open("/dev/null", O_RDONLY), 200);  // without O_CLOEXEC on purpose
    ASSERT_EQ(fd, 200);
    // $$ is the shell itself, so the report holds its session id and then the numbers of its open
    // descriptors. It is written under another name and moved into place, so the loop below does
    // not meet a half-written file.
    std::string script = "echo $(ps -o sid= -p $$) > '" + report.string() + ".tmp'; ls /proc/$$/fd >> '" +
                         report.string() + ".tmp'; mv '" + report.string() + ".tmp' '" +
                         report.string() + "'";
    ASSERT_TRUE(spawnDetached("/bin/sh", {"-c", script}));
    // At most 100 waits of 50 ms, 5 s.
    for (int i = 0; i < 100 && !fs::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(fd);
    ASSERT_TRUE(fs::exists(report));
    std::ifstream in(report);
    long sid = 0;
    in >> sid;
    // In a session of its own the program does not depend on ours or on its terminal.
    EXPECT_NE(sid, long(::getsid(0)));
    std::vector<int> fds;
    for (int n; in >> n;) fds.push_back(n);
    // An empty list would let the check for 200 pass without having looked at anything.
    ASSERT_FALSE(fds.empty());
    for (int n : fds) EXPECT_NE(n, 200) << "our descriptor was inherited";
}

TEST(Opener, RequestsReachTheLauncherWithTheirKind) {
    std::vector<std::pair<ProgramKind, std::string>> seen;
    // setLauncher returns the launcher it replaces, kept here to be put back. The new one refers
    // to the local `seen`, so it must not outlive this test.
    auto previous = setLauncher([&](ProgramKind k, const std::string& p) {
        seen.emplace_back(k, p);
        return false;  // a failure is silent apart from the console
    });
    testing::internal::CaptureStdout();
    openWithDesktop(ProgramKind::Spreadsheet, "/tmp/a b.xlsx");
    openWithDesktop(ProgramKind::Folder, "/tmp/output");
    std::string console = testing::internal::GetCapturedStdout();
    // Put back before the first ASSERT: one that fails returns at once and would leave a launcher
    // pointing at a dead `seen`.
    setLauncher(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(ProgramKind::Spreadsheet, std::string("/tmp/a b.xlsx")));
    EXPECT_EQ(seen[1].first, ProgramKind::Folder);
    // The launcher returned false, so the path must show on the console; no callback was given to
    // tell it to.
    EXPECT_NE(console.find("/tmp/a b.xlsx"), std::string::npos);
}
