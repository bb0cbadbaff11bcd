// The Debian package: made by scripts/package-deb.sh from the program this
// build made, installed with apt-get as a user installs it, started from
// /usr/bin under Xvfb, its window and its manual's path checked through Tk's
// own send, and removed again. Skips where it cannot install (not root, no
// apt-get, the package installed already, or dependencies this machine lacks:
// the test changes nothing else of the machine).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// Output and exit status of a shell command of the test's own making.
struct Ran {
    std::string out;
    // Stays -1 when the shell could not be started or was ended by a signal, so a test for 0 fails
    // in those cases too.
    int status = -1;
};
// The redirection is added to the end of the command text, so in a pipeline or an && list it
// covers the last command only. The status is likewise that of the whole line as the shell reports
// it.
Ran sh(const std::string& command) {
    Ran r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
}

// A file that cannot be opened gives an empty string, which the comparisons on its text then
// report.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TkPackage, InstalledPackageShowsItsWindowAndFindsItsManual) {
    if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    if (sh("command -v apt-get && command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
        GTEST_SKIP() << "apt-get, dpkg-deb or dpkg-shlibdeps missing";
    // Single quotes keep the shell from expanding ${Status}, which is dpkg-query's own field. The
    // pipeline's status is grep's: 0 only when the package is fully installed.
    if (sh("dpkg-query -W -f='${Status}' tallyvine | grep -q 'install ok installed'").status == 0)
        GTEST_SKIP() << "tallyvine is installed on this machine already";
    // Two levels up from the test data stands the source root: /a/tests/data gives /a.
    const fs::path source = fs::path(TV_TEST_DATA).parent_path().parent_path();
    const fs::path program = fs::path(TV_BINARY_DIR) / "src/app/tk/tallyvine";
    ASSERT_TRUE(fs::exists(program)) << program;
    // mkdtemp writes the chosen letters over the six X's in place, so it needs a string it may
    // change.
    std::string t = (fs::temp_directory_path() / "tv-package-XXXXXX").string();
    const fs::path work = mkdtemp(t.data());
    const Ran made = sh("'" + (source / "scripts/package-deb.sh").string() + "' --program '" +
                        program.string() + "' --out '" + (work / "dist").string() + "'");
    ASSERT_EQ(made.status, 0) << made.out;
    std::string deb;
    for (const auto& e : fs::directory_iterator(work / "dist")) deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << made.out;
    EXPECT_EQ(fs::path(deb).filename().string().rfind("tallyvine_1.6_", 0), 0u) << deb;
    const std::string control = sh("dpkg-deb -f '" + deb + "' Depends").out;
    for (const char* dep : {"libtk8.6", "libtcl8.6", "libdeflate0", "libisal2", "libpugixml1v5",
                            "tkdnd", "fonts-noto-cjk", "xdg-utils", "libreoffice-calc | gnumeric",
                            "libreoffice-writer | abiword"})
        EXPECT_NE(control.find(dep), std::string::npos) << dep << " in " << control;

    // Installed only where apt-get need not add or replace anything else.
    const Ran plan = sh("apt-get install -s --no-install-recommends '" + fs::absolute(deb).string() + "'");
    // apt-get's simulation prints one "Inst" line per package it would install and one "Remv" line
    // per removal. The blank after "Inst tallyvine " matters: "Inst tallyvine (1.6" is passed
    // over, while "Inst tallyvine-extra" would count as another package.
    std::istringstream lines(plan.out);
    std::string other;
    for (std::string line; std::getline(lines, line);)
        if ((line.rfind("Inst ", 0) == 0 && line.rfind("Inst tallyvine ", 0) != 0) ||
            line.rfind("Remv ", 0) == 0)
            other += line + "\n";
    // Unmet dependencies give a status other than 0. The folder is removed first because
    // GTEST_SKIP returns from the test at once.
    if (plan.status != 0 || !other.empty()) {
        fs::remove_all(work);
        GTEST_SKIP() << "installing would change other packages of this machine:\n"
                     << other << plan.out;
    }
    const Ran installed = sh("DEBIAN_FRONTEND=noninteractive apt-get install -y "
                             "--no-install-recommends '" + fs::absolute(deb).string() + "'");
    ASSERT_EQ(installed.status, 0) << installed.out;

    EXPECT_TRUE(fs::is_regular_file("/usr/share/tallyvine/res/UserGuide.doc"));
    EXPECT_TRUE(fs::is_regular_file("/usr/share/icons/hicolor/48x48/apps/tallyvine.png"));
    const std::string entry = readAll("/usr/share/applications/tallyvine.desktop");
    // The line breaks on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(entry.find("\nExec=tallyvine %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/vnd.openxmlformats-officedocument."
                         "spreadsheetml.sheet;application/vnd.ms-excel;\n"),
              std::string::npos);

    // The installed program, with a desktop that opens anything: its opener
    // notes what it was given.
    const fs::path bin = work / "bin";
    fs::create_directories(bin);
    {
        // Each stream is a temporary, closed at the end of its statement, so both scripts are
        // fully written before anything runs them.
        std::ofstream(bin / "xdg-mime") << "#!/bin/sh\necho any.desktop\n";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                                        << (work / "opened").string() << "'\n";
    }
    // Without the execute bit the search through PATH would pass over these scripts.
    fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // Put in front, so the two scripts are found before the system's own programs of the same
        // names.
        const std::string path = bin.string() + ":" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        execl("/usr/bin/tallyvine", "/usr/bin/tallyvine", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves out the exit handlers copied from the test
        // process.
        _exit(127);
    }
    // With the parent's write end open, a read would never see the end of the output if the
    // program stopped early.
    close(out[1]);
    // One byte at a time, so nothing after the line break is taken from the next call. It blocks
    // until a line or the end of the output comes.
    auto readLine = [&] {
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    EXPECT_EQ(readLine(), "程序已运行……");
    // Its window, reached through Tk's send from a window of the test's own.
    TkHarness h;
    tk::TkWindow& w = h.window;
    std::string app;
    // Up to 500 rounds with 20 ms between them, at least 10 seconds in all, for the window to
    // register its name.
    for (int i = 0; i < 500 && app.empty(); ++i) {
        const std::string self = w.call({"tk", "appname"});
        const std::string all = w.call({"winfo", "interps"});
        const int n = std::stoi(w.call({"llength", all}));
        for (int k = 0; k < n; ++k) {
            const std::string name = w.call({"lindex", all, std::to_string(k)});
            // Tk adds a suffix such as " #2" to a name already in use, hence the test of the
            // beginning only; the process id then tells this program from another copy. An
            // application that cannot answer throws and is passed over.
            if (name != self && name.rfind("tallyvine", 0) == 0) {
                try {
                    if (w.call({"send", name, "pid"}) == std::to_string(pid)) app = name;
                } catch (const tk::TclError&) {
                }
            }
        }
        if (app.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(app.empty()) << w.call({"winfo", "interps"});
    // Lets the program handle its waiting events, so the window is mapped before it is asked
    // whether it can be seen.
    w.call({"send", app, "update"});
    EXPECT_EQ(w.call({"send", app, "wm title ."}), "TallyvineV1.6 2021.11");
    EXPECT_EQ(w.call({"send", app, "winfo viewable ."}), "1");
    EXPECT_EQ(w.call({"send", app, "winfo class ."}), "Tallyvine");
    // 用户操作手册: the manual's path on the console, handed to the opener.
    w.call({"send", app, "::tv::call Button_help"});
    EXPECT_EQ(readLine(), "/usr/share/tallyvine/res/UserGuide.doc");
    // The opener is a process of its own and may write its note after the path has appeared on the
    // console.
    for (int i = 0; i < 500 && !fs::exists(work / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readAll(work / "opened"), "/usr/share/tallyvine/res/UserGuide.doc\n");
    kill(pid, SIGTERM);
    // Waits until the program has really ended, so the package is not removed under a running
    // process.
    waitpid(pid, nullptr, 0);
    close(out[0]);

    const Ran removed = sh("DEBIAN_FRONTEND=noninteractive apt-get purge -y tallyvine");
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_FALSE(fs::exists("/usr/bin/tallyvine"));
    EXPECT_FALSE(fs::exists("/usr/share/tallyvine"));
    fs::remove_all(work);
}

}  // namespace
}  // namespace tv::test
