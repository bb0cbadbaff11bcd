// Opening results through the desktop: xdg-mime asked for the type's program,
// xdg-open started detached and its verdict learned in the background. The
// desktop here is two scripts put first on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/opener.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder at the head of PATH, so that scripts named xdg-mime and
// xdg-open in it are found before the system's own.
class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tv-opener-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the writable buffer of
        // t.
        dir_ = mkdtemp(t.data());
        oldPath_ = std::getenv("PATH");
        setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the tests that run later need the old
        // PATH back.
        setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // The desktop's program for every type ("" for none), and xdg-open's exit status.
    void desktop(const std::string& program, int exitStatus) {
        // An empty program makes the script print nothing and still end with status 0, so only its
        // empty output tells that there is no program.
        script("xdg-mime", "printf '%s' '" + program + "'\n");
        // The path is logged before the script exits: a line in the log proves the start, not yet
        // the verdict. Quoting "$1" keeps "/data/a b.xlsx" on one line.
        script("xdg-open", "printf '%s\\n' \"$1\" >> '" + (dir_ / "opened").string() +
                               "'\nexit " + std::to_string(exitStatus) + "\n");
    }
    void script(const std::string& name, const std::string& body) {
        std::ofstream(dir_ / name) << "#!/bin/sh\n" << body;
        // A file made by ofstream has no execute permission, and PATH lookup needs it. The
        // temporary stream above is already closed here, so the script is complete.
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    // Gives "" while the log does not exist, which the tests read as "not started yet".
    std::string opened() {
        std::ifstream in(dir_ / "opened");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string oldPath_;
};

TEST_F(Desktop, FailuresAreReportedAfterTheCallReturns) {
    struct Case {
        const char* name;
        std::string program;
        int exitStatus;
        ProgramKind kind;
        std::string path;
        // nullopt means the callback must stay uncalled.
        std::optional<OpenFailure> failure;
        bool started;  // xdg-open was given the path
    };
    const Case cases[] = {
        {"opened", "libreoffice-calc.desktop", 0, ProgramKind::Spreadsheet, "/data/a b.xlsx",
         std::nullopt, true},
        {"no program for workbooks", "", 0, ProgramKind::Spreadsheet, "/data/结果.xlsx",
         OpenFailure{true, -1}, false},
        {"no program for the manual", "", 0, ProgramKind::WordProcessor, "/res/UserGuide.doc",
         OpenFailure{true, -1}, false},
        {"the opener fails", "libreoffice-writer.desktop", 4, ProgramKind::WordProcessor,
         "/data/照片.docx", OpenFailure{false, 4}, true},
        {"no program for folders", "", 0, ProgramKind::Folder, "/data/output/",
         OpenFailure{true, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script appends, so a path left by the case before would pass for this one's.
        fs::remove(dir_ / "opened");
        desktop(c.program, c.exitStatus);
        std::mutex m;
        std::condition_variable cv;
        std::optional<OpenFailure> failure;
        // The callback may come from another thread and writes to locals of this loop turn, hence
        // the mutex.
        openWithDesktop(c.kind, c.path, [&](const OpenFailure& why) {
            std::lock_guard lock(m);
            failure = why;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        if (c.failure) {
            // The predicate is tested before the first wait, so a failure told before this point
            // is not missed.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return failure.has_value(); }));
            EXPECT_EQ(failure->noProgram, c.failure->noProgram);
            EXPECT_EQ(failure->exitStatus, c.failure->exitStatus);
        } else {
            // With the lock kept, a wrongly called callback would block and its failure would go
            // unseen.
            lock.unlock();
            // At most 3000 waits of 20 ms, one minute.
            for (int i = 0; i < 3000 && opened().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The verdict of xdg-open comes after it wrote; give it its moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock.lock();
            EXPECT_FALSE(failure.has_value());
        }
        lock.unlock();
        if (c.started) {
            for (int i = 0; i < 3000 && opened().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(opened(), c.path + "\n");
        } else {
            // Without a program the failure is told and xdg-open is not run at all.
            EXPECT_EQ(opened(), "");
        }
    }
}

// The extension decides within a kind, in either case of letters (B.XLS), while a folder needs
// none. A .csv has no type here and gives "".
TEST(DesktopTypes, EachResultIsAskedForByItsType) {
    EXPECT_EQ(desktopTypeOf(ProgramKind::Spreadsheet, "/a/b.xlsx"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(desktopTypeOf(ProgramKind::Spreadsheet, "/a/B.XLS"), "application/vnd.ms-excel");
    EXPECT_EQ(desktopTypeOf(ProgramKind::WordProcessor, "/a/b.docx"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(desktopTypeOf(ProgramKind::WordProcessor, "/res/UserGuide.doc"), "application/msword");
    EXPECT_EQ(desktopTypeOf(ProgramKind::Folder, "/a/output/"), "inode/directory");
    EXPECT_EQ(desktopTypeOf(ProgramKind::Spreadsheet, "/a/b.csv"), "");
}

}  // namespace
}  // namespace tv::platform
