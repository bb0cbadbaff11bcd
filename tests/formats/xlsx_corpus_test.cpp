// Every .xlsx made by outside writers opens, or fails with one FormatError;
// none crashes or hangs. Each file is read in a child process so that a crash
// or a hang names the file instead of ending the test program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "formats/workbook.h"
#include "sources/cell_text.h"

namespace fs = std::filesystem;

namespace {

enum Outcome { kOpened = 0, kFormatError = 3, kOtherException = 4 };

int readInChild(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        int code = kOpened;
        try {
            auto book = tv::formats::Workbook::open(path);
            for (size_t i = 0; i < book->sheetCount(); ++i)
                book->sheet(i).forEachCell(
                    [](uint32_t, uint32_t, const tv::formats::CellValue& v) { (void)tv::cellText(v); });
        } catch (const tv::formats::FormatError& e) {
            code = kFormatError;
        } catch (...) {
            code = kOtherException;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

TEST(XlsxCorpus, EveryOutsideWorkbookOpensOrFailsCleanly) {
    if (!fs::exists(TV_SHARED_CORPUS)) GTEST_SKIP() << "no corpus at " << TV_SHARED_CORPUS;
    int opened = 0, refused = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TV_SHARED_CORPUS)) {
        if (entry.path().extension() != ".xlsx") continue;
        int outcome = readInChild(entry.path().string());
        if (outcome == kOpened) ++opened;
        else if (outcome == kFormatError) ++refused;
        else ADD_FAILURE() << entry.path() << ": outcome " << outcome
                           << (outcome == 1000 + SIGALRM ? " (hang)" : " (crash or stray exception)");
    }
    std::cout << opened << " opened, " << refused << " refused with a clear error\n";
    EXPECT_GT(opened, 50);
}
