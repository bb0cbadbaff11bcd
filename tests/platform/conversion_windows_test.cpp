// Converting .xls on Windows: through Excel's automation, against the
// stand-in server of tests/standins registered under Excel's ProgID (the
// calls as Excel gets them across processes, the workbook they leave, the
// failures, the time limit, and a server that is let go of in the end); and
// with LibreOffice where there is no Excel, against a stand-in soffice
// registered under App Paths.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "formats/workbook.h"
#include "platform/files/file_system.h"
#include "platform/libreoffice.h"
#include "scratch_files.h"
#include "standins/excel_stand_in.h"

namespace fs = std::filesystem;
using namespace tv::platform;

namespace {

using tv::test::lines;
using tv::test::ScratchDir;
using tv::test::slurp;

fs::path windowsPath(const std::string& path) { return fs::absolute(fsPath(path)); }

fs::path standInProgram() { return windowsPath(std::string(TV_BINARY_DIR) + "/tests/excel_stand_in.exe"); }

std::vector<std::wstring> pairs() {
    const std::string data = TV_TEST_DATA;
    return {L"--pair", windowsPath(data + "/xls/xlwt_types.xls").wstring(),
            windowsPath(data + "/excel_answers/xlwt_types.xlsx").wstring()};
}

// The stand-in's log once it has ended (it ends when the last reference to
// it goes); what it holds by then after 20 s.
std::vector<std::string> logWhenEnded(const std::string& log) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> seen;
    while (std::chrono::steady_clock::now() < until) {
        seen = lines(slurp(log));
        if (!seen.empty() && seen.back() == "exit") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

// "call Workbooks.Open \"Z:\\...\\in.xls\"" and the like, the path matched.
::testing::AssertionResult callWithPath(const std::string& line, const std::string& call,
                                        const std::string& tail, const std::string& after = "") {
    const std::string prefix = call + " \"";
    if (line.rfind(prefix, 0) != 0) return ::testing::AssertionFailure() << line;
    const size_t close = line.find('"', prefix.size());
    if (close == std::string::npos) return ::testing::AssertionFailure() << line;
    const std::string path = line.substr(prefix.size(), close - prefix.size());
    // A whole Windows path, with the system's separators only.
    if (!std::regex_match(path, std::regex(R"(^[A-Za-z]:\\[^/]*$)")))
        return ::testing::AssertionFailure() << "not a Windows path: " << path;
    if (path.size() < tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
        return ::testing::AssertionFailure() << path << " does not end in " << tail;
    if (line.substr(close + 1) != after) return ::testing::AssertionFailure() << line;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ExcelAutomation, ConvertsWithTheCallsExcelKnowsAndLetsExcelGo) {
    // COM already in use on the calling thread, as the window's file dialogs
    // leave it: the conversion's own uninitialising then lets go of nothing
    // it still holds.
    struct Apartment {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ~Apartment() {
            if (SUCCEEDED(hr)) CoUninitialize();
        }
    } apartment;
    ScratchDir dir;
    const std::string log = dir / "excel.log";
    std::vector<std::wstring> args = {L"--log", windowsPath(log).wstring()};
    for (const auto& p : pairs()) args.push_back(p);
    tv::test::ExcelRegistration excel(standInProgram(), args);
    if (excel.taken()) GTEST_SKIP() << "Excel is installed here";

    const std::string xls = dir / "成绩 [一班] $&.xls";
    fs::copy_file(fsPath(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"), fsPath(xls));
    const std::string before = slurp(xls);
    const std::string target = dir / "成绩 [一班] $&.xlsx";
    auto out = convertXlsToXlsx(xls, target);
    ASSERT_EQ(out.status, ConvertStatus::Ok) << out.detail;
    EXPECT_EQ(slurp(xls), before);
    EXPECT_EQ(slurp(target), slurp(std::string(TV_TEST_DATA) + "/excel_answers/xlwt_types.xlsx"));
    auto book = tv::formats::Workbook::open(target);
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"数据", "隐藏", "Empty"}));

    const auto calls = logWhenEnded(log);
    ASSERT_EQ(calls.size(), 11u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "start");
    EXPECT_EQ(calls[1], "get Application.Hwnd");  // the process, for the time limit
    EXPECT_EQ(calls[2], "put Application.Visible False");
    EXPECT_EQ(calls[3], "put Application.DisplayAlerts False");
    EXPECT_EQ(calls[4], "put Application.AutomationSecurity 3");  // macros off
    EXPECT_EQ(calls[5], "get Application.Workbooks");
    // Links not updated, read-only, a password, the read-only recommendation
    // ignored: nothing to ask.
    EXPECT_TRUE(callWithPath(calls[6], "call Workbooks.Open", "\\in.xls",
                             " 0 True missing \"tallyvine-no-password\" missing True"));
    EXPECT_TRUE(callWithPath(calls[7], "call Workbook.SaveAs", "\\out\\in.xlsx", " 51"));
    EXPECT_EQ(calls[8], "call Workbook.Close False");
    EXPECT_EQ(calls[9], "call Application.Quit");
    // Nothing held after Quit: the server's process ends.
    EXPECT_EQ(calls[10], "exit") << "the server is still referenced";
}

// Excel refusing the save (the target folder gone, a full disk), saving
// something that is no workbook, or a workbook with a password: reported as
// the conversion's failure, an opened workbook closed unsaved and Excel quit,
// the .xls untouched and no .xlsx left.
TEST(ExcelAutomation, AFailedConversionIsReportedAndNothingIsLeft) {
    const std::vector<std::string> closed = {"call Workbook.Close False", "call Application.Quit", "exit"};
    const std::vector<std::string> notOpened = {"call Application.Quit", "exit"};
    const struct {
        const wchar_t* option;
        const char* detail;
        std::vector<std::string> last;
    } cases[] = {
        {L"--refuse-save", "Excel 另存失败：0x80020009（Microsoft Excel cannot access the file.）", closed},
        {L"--save-unconverted", "Excel 没有生成有效的 xlsx 文件", closed},
        {L"--protected", "Excel 无法打开文件：0x80020009（The password you supplied is not correct.）", notOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        ScratchDir dir;
        const std::string log = dir / "excel.log";
        tv::test::ExcelRegistration excel(standInProgram(), {L"--log", windowsPath(log).wstring(), c.option});
        if (excel.taken()) GTEST_SKIP() << "Excel is installed here";
        const std::string xls = dir / "名单.xls";
        fs::copy_file(fsPath(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"), fsPath(xls));
        const std::string before = slurp(xls);
        auto out = convertXlsToXlsx(xls, dir / "名单.xlsx");
        EXPECT_EQ(out.status, ConvertStatus::InputUnreadable);
        EXPECT_EQ(out.detail, c.detail);
        EXPECT_EQ(slurp(xls), before);
        EXPECT_FALSE(fs::exists(fsPath(dir / "名单.xlsx")));
        const auto calls = logWhenEnded(log);
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(calls.end() - c.last.size(), calls.end()), c.last)
            << ::testing::PrintToString(calls);
    }
}

// An Excel that never answers (stuck on a question no one sees) is ended at
// the conversion's time limit: the conversion says so, the .xls untouched.
TEST(ExcelAutomation, AnExcelThatHangsIsEndedAtTheTimeLimit) {
    ScratchDir dir;
    const std::string log = dir / "excel.log";
    tv::test::ExcelRegistration excel(standInProgram(), {L"--log", windowsPath(log).wstring(), L"--hang-on-open"});
    if (excel.taken()) GTEST_SKIP() << "Excel is installed here";
    const std::string xls = dir / "名单.xls";
    fs::copy_file(fsPath(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"), fsPath(xls));
    const std::string before = slurp(xls);
    const auto started = std::chrono::steady_clock::now();
    auto out = convertXlsToXlsx(xls, xls + "x", std::chrono::seconds(2));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(out.status, ConvertStatus::OfficeMissing);
    EXPECT_EQ(out.detail, "Excel 转换超时");
    EXPECT_EQ(slurp(xls), before);
    EXPECT_FALSE(fs::exists(fsPath(xls + "x")));
    EXPECT_LT(took, std::chrono::seconds(60));
    const auto calls = lines(slurp(log));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "stuck");  // ended there, not quit
}

// A registered Excel whose program is gone counts as no Excel: without
// LibreOffice the conversion says so and leaves the .xls alone.
TEST(ExcelAutomation, AnExcelThatWillNotStartCountsAsAbsent) {
    if (!findOffice().empty()) GTEST_SKIP() << "LibreOffice is installed here";
    ScratchDir dir;
    tv::test::ExcelRegistration excel(windowsPath(dir / "no such excel.exe"), {});
    if (excel.taken()) GTEST_SKIP() << "Excel is installed here";
    const std::string xls = dir / "名单.xls";
    fs::copy_file(fsPath(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"), fsPath(xls));
    auto out = convertXlsToXlsx(xls, xls + "x");
    EXPECT_EQ(out.status, ConvertStatus::OfficeMissing);
    EXPECT_EQ(out.detail.rfind("Excel 无法启动", 0), 0u) << out.detail;
    EXPECT_FALSE(fs::exists(fsPath(xls + "x")));
}

// Where there is no Excel, WPS Spreadsheets converts through the same
// interface under its own ProgID, and the messages name it.
TEST(ExcelAutomation, WpsConvertsWhereThereIsNoExcel) {
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(L"Excel.Application", &clsid))) GTEST_SKIP() << "Excel is installed here";
    const struct {
        const wchar_t* option;
        ConvertStatus status;
        const char* detail;
    } cases[] = {
        {nullptr, ConvertStatus::Ok, ""},
        {L"--refuse-save", ConvertStatus::InputUnreadable,
         "WPS 表格 另存失败：0x80020009（Microsoft Excel cannot access the file.）"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string log = dir / "wps.log";
        std::vector<std::wstring> args = {L"--log", windowsPath(log).wstring()};
        for (const auto& p : pairs()) args.push_back(p);
        if (c.option) args.push_back(c.option);
        tv::test::ExcelRegistration wps(standInProgram(), args, L"KET.Application");
        if (wps.taken()) GTEST_SKIP() << "WPS is installed here";
        const std::string xls = dir / "名单.xls";
        fs::copy_file(fsPath(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"), fsPath(xls));
        auto out = convertXlsToXlsx(xls, xls + "x");
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.detail, c.detail);
        EXPECT_EQ(fs::exists(fsPath(xls + "x")), c.status == ConvertStatus::Ok);
        const auto calls = logWhenEnded(log);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[1], "get Application.Hwnd");
        EXPECT_EQ(calls.back(), "exit");
    }
}

// Where there is no Excel, LibreOffice converts: found by its App Paths
// entry, started with the arguments it gets on Linux in the system's form
// (its profile a file URL), and its workbook taken.
TEST(WindowsLibreOffice, ConvertsWhereThereIsNoExcel) {
    CLSID clsid;
    for (const wchar_t* progId : {L"Excel.Application", L"KET.Application", L"ET.Application"})
        if (SUCCEEDED(CLSIDFromProgID(progId, &clsid))) GTEST_SKIP() << "Excel or WPS is installed here";
    ScratchDir dir;
    const fs::path program = windowsPath(dir / "Libre Office 六/program");
    fs::create_directories(program);
    fs::copy_file(windowsPath(std::string(TV_BINARY_DIR) + "/tests/soffice_stand_in.exe"), program / "soffice.exe");
    const std::string log = dir / "soffice.log";
    const std::string data = TV_TEST_DATA;
    std::ofstream(program / "stand-in.txt", std::ios::binary)
        << pathText(windowsPath(log)) << "\n"
        << pathText(windowsPath(data + "/xls/xlwt_types.xls")) << "\n"
        << pathText(windowsPath(data + "/excel_answers/xlwt_types.xlsx")) << "\n";
    tv::test::RegistryKeys appPaths(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
    appPaths.set(L"soffice.exe", L"", (program / "soffice.exe").wstring());
    if (appPaths.taken()) GTEST_SKIP() << "LibreOffice is installed here";
    ASSERT_TRUE(fs::equivalent(fsPath(findOffice()), program / "soffice.exe")) << findOffice();

    const std::string xls = dir / "成绩 [一班] $&.xls";
    fs::copy_file(fsPath(data + "/xls/xlwt_types.xls"), fsPath(xls));
    const std::string before = slurp(xls);
    const std::string target = dir / "成绩 [一班] $&.xlsx";
    auto out = convertXlsToXlsx(xls, target);
    ASSERT_EQ(out.status, ConvertStatus::Ok) << out.detail;
    EXPECT_EQ(slurp(xls), before);
    EXPECT_EQ(slurp(target), slurp(data + "/excel_answers/xlwt_types.xlsx"));

    const auto args = lines(slurp(log));
    ASSERT_EQ(args.size(), 10u) << ::testing::PrintToString(args);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3),
              (std::vector<std::string>{"--headless", "--norestore", "--nolockcheck"}));
    // A file URL of a private profile: drive, forward slashes, what a URL
    // cannot carry percent-encoded.
    EXPECT_TRUE(std::regex_match(args[3], std::regex(R"(^-env:UserInstallation=file:///[A-Za-z]:/[A-Za-z0-9/_.~%-]+/profile$)")))
        << args[3];
    EXPECT_EQ(args[4], "--convert-to");
    EXPECT_EQ(args[5], "xlsx:Calc MS Excel 2007 XML");
    EXPECT_EQ(args[6], "--outdir");
    EXPECT_EQ(fsPath(args[7]).filename(), fs::path("out"));
    EXPECT_EQ(fsPath(args[8]).filename(), fs::path("in.xls"));
    EXPECT_EQ(fsPath(args[8]).parent_path(), fsPath(args[7]).parent_path());
    EXPECT_EQ(args[9], "end");
}
