#include "platform/large_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tv::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";
// Set in the second start: the tunables the program was given (maybe none).
constexpr const char* kGiven = "TALLYVINE_GIVEN_TUNABLES";

bool transparentHugePages() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(f, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

}  // namespace

void useLargePages(char** argv) {
    if (const char* given = std::getenv(kGiven)) {
        // The second start: give back the environment of the first.
        if (*given == '\0' || std::string(given) == "-")
            unsetenv(kTunables);
        else
            setenv(kTunables, given, 1);
        unsetenv(kGiven);
        return;
    }
    if (!argv || !transparentHugePages()) return;
    const char* tunables = std::getenv(kTunables);
    const std::string old = tunables ? tunables : "";
    if (old.find("glibc.malloc.hugetlb") != std::string::npos) return;
    setenv(kGiven, tunables ? old.c_str() : "-", 1);
    setenv(kTunables, (old.empty() ? std::string(kHugePages) : old + ":" + kHugePages).c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not started again: go on as we are.
    if (tunables)
        setenv(kTunables, old.c_str(), 1);
    else
        unsetenv(kTunables);
    unsetenv(kGiven);
}

}  // namespace tv::platform
