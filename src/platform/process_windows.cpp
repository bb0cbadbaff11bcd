/*
 * Finds programs on PATH and runs them with CreateProcessW, either waiting under a time limit or
 * letting them go. runAndWait, spawnDetached and spawnWatched share start, which puts a waited-for
 * child into a job and leaves a detached one outside. runForOutput makes its own CreateProcessW
 * call, because it has to hand a pipe handle to the child. Arguments travel as one string, so
 * commandLine quotes them in a way the child can split again. Whoever receives a process handle
 * must close it; spawnWatched passes that duty to its thread.
 */
#include "platform/process.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/files/file_system.h"

namespace tv::platform {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
    const DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// One argument as the C runtime of the started program splits its command
// line: quoted when it holds a blank or a quote, backslashes before a quote
// doubled.
void appendArgument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument is quoted as well, since it would otherwise vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // Backslashes are literal unless a quote follows them, so a run is counted first and written
    // once the next character is known.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash, the third
        // escapes the quote.
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The command line of a program and its arguments.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line;
    appendArgument(line, fsPath(program).wstring());
    for (const auto& a : args) appendArgument(line, fsPath(a).wstring());
    return line;
}

// A null process means the start failed. job stays null for a detached child or when no job could
// be made. The receiver closes both handles.
struct Started {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
};

Started start(const std::string& program, const std::vector<std::string>& args, bool detached) {
    // CreateProcessW may write into the command line, so it needs this modifiable buffer.
    std::wstring line = commandLine(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handle of ours is inherited; the child has no console window.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                        (detached ? DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP : CREATE_SUSPENDED);
    if (!CreateProcessW(fsPath(program).c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &si, &pi))
        return {};
    Started s;
    s.process = pi.hProcess;
    // The child was created suspended so that it joins the job before running any code; otherwise
    // it could start a program outside the job. It does not run until ResumeThread.
    if (!detached) {
        // Everything the child starts stays in its job, so that a time-out
        // ends them all.
        s.job = CreateJobObjectW(nullptr, nullptr);
        if (s.job) AssignProcessToJobObject(s.job, pi.hProcess);
        ResumeThread(pi.hThread);
    }
    CloseHandle(pi.hThread);
    return s;
}

}  // namespace

std::string findProgram(const std::string& name) {
    const fs::path given = fsPath(name);
    std::vector<std::wstring> extensions{L""};
    // A name without an extension is tried with these endings in this order, and one that has an
    // extension just as it is. All endings are tried in one folder before the next, so a .cmd in
    // an earlier PATH folder beats an .exe in a later one.
    if (!given.has_extension()) extensions = {L".exe", L".com", L".bat", L".cmd"};
    auto tryIn = [&](const fs::path& base) -> std::string {
        for (const auto& ext : extensions) {
            // += appends the ending as text; /= would add a path component.
            fs::path p = base;
            p += ext;
            if (isFile(p)) return pathText(p);
        }
        return "";
    };
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return tryIn(given);
    const wchar_t* path = _wgetenv(L"PATH");
    std::wstring dirs = path ? path : L"";
    size_t i = 0;
    while (i <= dirs.size()) {
        size_t j = dirs.find(L';', i);
        if (j == std::wstring::npos) j = dirs.size();
        std::wstring dir = dirs.substr(i, j - i);
        if (!dir.empty()) {
            std::string found = tryIn(fs::path(dir) / given);
            if (!found.empty()) return found;
        }
        i = j + 1;
    }
    return "";
}

RunResult runAndWait(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::seconds limit) {
    RunResult result;
    Started s = start(program, args, false);
    if (!s.process) return result;
    result.started = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    // 180 seconds become 180000 ms. Above 0x7FFFFFFF ms, nearly 25 days, the wait has no limit,
    // which also keeps the cast to DWORD from cutting the number short.
    const DWORD wait = WaitForSingleObject(s.process, ms > 0x7FFFFFFF ? INFINITE : DWORD(ms));
    if (wait == WAIT_OBJECT_0) {
        DWORD code = 0;
        // Codes with the top bit set turn negative: 0xC0000005 gives -1073741819.
        if (GetExitCodeProcess(s.process, &code)) result.exitCode = static_cast<int>(code);
    } else {
        // Ending the job takes the child's own children along; without a job just the child is
        // ended. exitCode keeps its -1 in both cases.
        if (s.job) TerminateJobObject(s.job, 1);
        else TerminateProcess(s.process, 1);
        // Termination is merely requested by the calls above, so this gives the process up to five
        // seconds to be gone.
        WaitForSingleObject(s.process, 5000);
        result.timedOut = true;
    }
    // No kill-on-close limit was set on the job, so closing it leaves running whatever a normally
    // ended program had started.
    if (s.job) CloseHandle(s.job);
    CloseHandle(s.process);
    return result;
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args) {
    Started s = start(program, args, true);
    if (!s.process) return false;
    // Closing the handle does not end the program, and nothing needs to be reaped later.
    CloseHandle(s.process);
    return true;
}

bool spawnWatched(const std::string& program, const std::vector<std::string>& args,
                  std::function<void(int exitStatus)> ended) {
    Started s = start(program, args, true);
    if (!s.process) return false;
    // The thread takes over the handle, which keeps the exit code readable after the program has
    // ended. An empty `ended` is accepted here.
    std::thread([process = s.process, ended = std::move(ended)] {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        const int status = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
        CloseHandle(process);
        if (ended) ended(status);
    }).detach();
    return true;
}

std::optional<std::string> runForOutput(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::seconds limit) {
    // The child's standard output is the write end of a pipe it inherits;
    // nothing else of ours is inherited.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return std::nullopt;
    // The security attributes made both ends inheritable; the child is meant to get the write end
    // alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = commandLine(program, args);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdOutput = writeEnd;
    si.StartupInfo.hStdInput = nullptr;
    si.StartupInfo.hStdError = nullptr;
    SIZE_T attrSize = 0;
    // This first call is expected to fail: it just gives the size of the buffer for the real call
    // below.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<char> attrs(attrSize);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
    // The list stores a pointer to writeEnd, not its value, so the variable must stay unchanged
    // until CreateProcessW returns. Handle inheritance has to be on for the list to work, and the
    // list then narrows it to this one handle.
    bool ok = InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &attrSize) &&
              UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                        &writeEnd, sizeof writeEnd, nullptr, nullptr);
    PROCESS_INFORMATION pi{};
    ok = ok && CreateProcessW(fsPath(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                              CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                                  EXTENDED_STARTUPINFO_PRESENT,
                              nullptr, nullptr, &si.StartupInfo, &pi);
    if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
    // As long as we hold a write end, ReadFile would not see the end of the output and the reader
    // thread could not finish.
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        return std::nullopt;
    }
    CloseHandle(pi.hThread);
    // The output is read on a thread of its own, so that a child that fills
    // the pipe is not stopped while we wait for it.
    std::string output;
    std::thread reader([&] {
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) output.append(buf, got);
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    const DWORD wait = WaitForSingleObject(pi.hProcess, ms > 0x7FFFFFFF ? INFINITE : DWORD(ms));
    // Starts as a failure, so that an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    if (wait == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    } else {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    // The join comes before readEnd is closed and before output is used, as the reader works on
    // both without a lock.
    reader.join();
    CloseHandle(readEnd);
    CloseHandle(pi.hProcess);
    // Output gathered before a time-out or a failing exit is dropped, not returned in part.
    if (wait != WAIT_OBJECT_0 || code != 0) return std::nullopt;
    return output;
}

}  // namespace tv::platform
