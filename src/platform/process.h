// Starting other programs: found on PATH, arguments passed as a list (never
// through a shell), descriptors from 3 up closed in the child.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::platform {

// The full path of a program found on PATH, or the empty text.
std::string findProgram(const std::string& name);

struct RunResult {
    bool started = false;   // false: the program could not be started
    bool timedOut = false;  // killed after the time limit
    int exitCode = -1;      // when it ended by itself
};

// Runs a program and waits for it at most `limit`; its output goes to
// /dev/null. The child leads a process group of its own, so that on a time-out
// everything it started is killed with it.
RunResult runAndWait(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::seconds limit);

// Starts a program detached (a session of its own, nothing inherited but the
// standard descriptors on /dev/null) and does not wait for it. False when it
// could not be started.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args);

// As spawnDetached, and when the program ends a thread of its own calls
// `ended` with its exit status (-1 when a signal ended it). False, and no
// call, when it could not be started.
bool spawnWatched(const std::string& program, const std::vector<std::string>& args,
                  std::function<void(int exitStatus)> ended);

// Runs a program, waits for it at most `limit` and gives its standard output
// (its errors go to /dev/null); nothing when it could not be started, failed
// or took too long.
std::optional<std::string> runForOutput(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::seconds limit);

}  // namespace tv::platform
