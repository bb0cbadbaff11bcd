/*
 * Finds programs on PATH and starts them with posix_spawn, each child getting clean signal
 * settings and /dev/null or a pipe as its standard descriptors. All starts go through spawn, which
 * takes its settings from SpawnSetup. runAndWait and runForOutput put the child in its own process
 * group and wait on the caller's thread, killing the group at the deadline. spawnDetached and
 * spawnWatched give it a new session and leave waitpid to a detached thread, so that an ended
 * child does not stay a zombie.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace tv::platform {

namespace {

// stat follows links, so a link to a program counts. The regular-file test is needed because X_OK
// on a folder merely means it may be searched.
bool isExecutableFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup(bool newSession, int outputFd) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // File actions run in the child in the order they were added, so the copy onto descriptor
        // 1 must come before the closing from 3 up, which takes outputFd itself away. The copy
        // made by dup2 does not carry the close-on-exec flag.
        if (outputFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Nothing else the program holds open reaches the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // Blocked and ignored signals survive an exec. Emptying the mask and restoring the
        // defaults keeps the child from inheriting what this program blocks or ignores.
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        if (newSession) flags |= POSIX_SPAWN_SETSID;
        else {
            // Group 0 means a new group numbered like the child's pid; the kill(-pid) calls on a
            // time-out rely on it.
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attr, 0);
        }
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// outputFd >= 0: the child's standard output goes there instead of /dev/null.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, bool newSession,
            int outputFd = -1) {
    // The pointers borrow from program and args, which outlive the call. posix_spawn does not
    // search PATH, so program should be a path such as findProgram gives.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    SpawnSetup setup(newSession, outputFd);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

}  // namespace

// A name with a slash is checked as it stands. Otherwise the first match in PATH order wins, and
// empty PATH entries are skipped instead of meaning the current folder.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    // For "/a:/b" i takes the values 0 and 3, then 6, which is past the size of 5 and ends the
    // loop.
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        std::string dir = dirs.substr(i, j - i);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        i = j + 1;
    }
    return "";
}

RunResult runAndWait(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::seconds limit) {
    RunResult result;
    pid_t pid = spawn(program, args, false);
    if (pid < 0) return result;
    result.started = true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // posix_spawn reports an exec failure as exit status 127.
            if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
            // A program that itself exits with 127 is therefore also reported as not started.
            if (result.exitCode == 127) result.started = false;
            return result;
        }
        if (r < 0) return result;
        // Checked after waitpid, so a child that has already ended is not counted as timed out,
        // even with a limit of zero. The child is still unreaped here, so its pid cannot have
        // passed to another process.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args) {
    // A double fork would leave no zombie; here the reaper thread is simpler:
    // the child is waited for in the background.
    pid_t pid = spawn(program, args, true);
    if (pid < 0) return false;
    std::thread([pid] {
        int status;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// `ended` must hold a function, as it is called without a test. An exit with 3 gives 3, a death by
// SIGKILL gives -1; if waitpid fails there is no call.
bool spawnWatched(const std::string& program, const std::vector<std::string>& args,
                  std::function<void(int exitStatus)> ended) {
    pid_t pid = spawn(program, args, true);
    if (pid < 0) return false;
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return;
        ended(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return true;
}

std::optional<std::string> runForOutput(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::seconds limit) {
    int fds[2];
    // Close-on-exec keeps the pipe out of programs started meanwhile by other threads; a stray
    // write end there would hold back the end of the output. For the same reason our own write end
    // is closed right after the spawn.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = spawn(program, args, false, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            // Past 1 MiB the output is still read but dropped, so the child does not stall on a
            // full pipe. The size is tested before appending, so at most 1048575 + 4096 bytes are
            // kept.
            if (out.size() < (1u << 20)) out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) break;  // the child closed its output
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fds[0]);
    int status = 0;
    // The kill must come before the blocking waitpid, which would otherwise wait for a child that
    // is still running.
    if (timedOut) ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace tv::platform
