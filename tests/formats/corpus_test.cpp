// Every workbook and document made by outside writers (some broken on purpose)
// opens, or fails with one FormatError; none crashes or hangs. The workbooks
// written by Excel and others under tests/data/outside are always there; the
// larger corpus beside a developer's checkout is read when it is there. Each file is
// read in a child process, so that a crash or a hang names the file instead of
// ending the test program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>

#include "editor_support.h"
#include "formats/docx/document_editor.h"
#include "formats/workbook.h"
#include "sources/cell_text.h"

namespace fs = std::filesystem;

namespace {

enum Outcome { kOpened = 0, kFormatError = 3, kOtherException = 4 };

// Runs `read` in a child; its exit status tells how it went, and a
// FormatError's message comes back through a pipe.
int readInChild(const std::function<void()>& readFile, std::string& message) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(30);
        int code = kOpened;
        try {
            readFile();
        } catch (const tv::formats::FormatError& e) {
            code = kFormatError;
            ssize_t n = write(fds[1], e.what(), strlen(e.what()));
            (void)n;
        } catch (...) {
            code = kOtherException;
        }
        _exit(code);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) message.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Reads every file of the folder with the extension; gives how many opened.
int readAll(const std::string& extension, const std::function<void(const std::string&)>& read,
            const fs::path& folder = TV_SHARED_CORPUS) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int opened = 0, refused = 0;
    for (const auto& path : files) {
        std::string message;
        int outcome = readInChild([&] { read(path.string()); }, message);
        if (outcome == kOpened) {
            ++opened;
        } else if (outcome == kFormatError) {
            ++refused;
            EXPECT_FALSE(message.empty()) << path;
            std::cout << "refused " << path.filename().string() << ": " << message << "\n";
        } else {
            ADD_FAILURE() << path << ": outcome " << outcome
                          << (outcome == 1000 + SIGALRM ? " (hang)" : " (crash or stray exception)");
        }
    }
    std::cout << extension << ": " << opened << " opened, " << refused
              << " refused with a clear error\n";
    return opened;
}

void readWorkbook(const std::string& path) {
    auto book = tv::formats::Workbook::open(path);
    for (size_t i = 0; i < book->sheetCount(); ++i)
        book->sheet(i).forEachCell(
            [](uint32_t, uint32_t, const tv::formats::CellValue& v) { (void)tv::cellText(v); });
}

}  // namespace

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(TV_SHARED_CORPUS)) GTEST_SKIP() << "no corpus at " << TV_SHARED_CORPUS;
    }
};

TEST_F(Corpus, EveryXlsxOpensOrFailsCleanly) { EXPECT_GT(readAll(".xlsx", readWorkbook), 50); }

TEST_F(Corpus, EveryXlsOpensOrFailsCleanly) { EXPECT_GT(readAll(".xls", readWorkbook), 35); }

TEST_F(Corpus, EveryDocxOpensInTheDocumentEditor) {
    int opened = readAll(".docx", [](const std::string& path) {
        auto doc = tv::formats::docx::Document::open(path);
        for (auto& table : doc->tables())
            for (auto& row : table.rows())
                for (auto& cell : row.cells()) (void)cell.text();
    });
    EXPECT_GT(opened, 40);
}

// The workbooks written by Excel (Windows and Mac) and Hancell that the
// project keeps: every one opens, every cell's text formed.
TEST(OutsideWorkbooks, EveryOneOpens) {
    const fs::path folder = std::string(TV_TEST_DATA) + "/outside";
    for (const std::string extension : {".xlsx", ".xls"}) {
        const auto files = std::count_if(fs::directory_iterator(folder), fs::directory_iterator(),
                                         [&](const fs::directory_entry& e) {
                                             return e.path().extension() == extension;
                                         });
        EXPECT_GE(files, extension == ".xlsx" ? 50 : 20) << "tests/data/outside is incomplete";
        EXPECT_EQ(readAll(extension, readWorkbook, folder), files) << extension;
    }
}

// Our reader against two outside readers on the same workbooks: openpyxl for
// .xlsx, xlrd for .xls. Sheet names, merged ranges and every cell's kind and
// value must agree, except where the script says they differ on purpose.
TEST(OutsideWorkbooks, OurReaderSeesWhatOpenpyxlAndXlrdSee) {
    const fs::path folder = std::string(TV_TEST_DATA) + "/outside";
    std::string cmd = "/usr/bin/python3 '" + (folder / "compare_readers.py").string() + "' '" +
                      TV_BINARY_DIR + "/src/sheetdump'";
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".xlsx" || e.path().extension() == ".xls") {
            cmd += " '" + e.path().string() + "'";
            ++files;
        }
    int status = -1;
    const std::string out = tv::test::run(cmd + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    int compared = 0, cells = 0, differences = -1;
    const auto last = out.rfind("compared ");
    ASSERT_NE(last, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + last, "compared %d files, %d cells, %d differences", &compared,
                          &cells, &differences),
              3)
        << out;
    EXPECT_EQ(differences, 0) << out;
    // openpyxl reads no strict-markup workbook and stumbles on one more: the
    // rest are compared, tens of thousands of cells.
    EXPECT_GE(compared, files - 3) << out;
    EXPECT_GT(cells, 50000) << out;
}
