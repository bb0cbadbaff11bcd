// Every .xls made by outside writers opens, or fails with one FormatError;
// none crashes or hangs. Each file is read in a child process so that a crash
// or a hang names the file instead of ending the test program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "formats/workbook.h"

namespace fs = std::filesystem;

namespace {

enum Outcome { kOpened = 0, kFormatError = 3, kOtherException = 4 };

// Opens the file and reads every cell; the child's exit status tells how it
// went, and a FormatError's message goes to the pipe.
int readXlsInChild(const std::string& path, std::string& message) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(30);
        int code = kOpened;
        try {
            auto book = tv::formats::Workbook::open(path);
            size_t cells = 0;
            for (size_t i = 0; i < book->sheetCount(); ++i)
                book->sheet(i).forEachCell(
                    [&](uint32_t, uint32_t, const tv::formats::CellValue& v) {
                        cells += v.text.size() + 1;
                    });
            (void)cells;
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
    while ((n = read(fds[0], buf, sizeof buf)) > 0) message.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

TEST(XlsCorpus, EveryOutsideWorkbookOpensOrFailsCleanly) {
    if (!fs::exists(TV_SHARED_CORPUS)) GTEST_SKIP() << "no corpus at " << TV_SHARED_CORPUS;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(TV_SHARED_CORPUS))
        if (entry.path().extension() == ".xls") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int opened = 0, refused = 0;
    for (const auto& path : files) {
        std::string message;
        int outcome = readXlsInChild(path.string(), message);
        if (outcome == kOpened) {
            ++opened;
        } else if (outcome == kFormatError) {
            ++refused;
            std::cout << "refused " << path.filename().string() << ": " << message << "\n";
        } else {
            ADD_FAILURE() << path << ": outcome " << outcome
                          << (outcome == 1000 + SIGALRM ? " (hang)"
                                                        : " (crash or stray exception)");
        }
    }
    std::cout << opened << " opened, " << refused << " refused with a clear error\n";
    EXPECT_GT(opened, 35);
}
