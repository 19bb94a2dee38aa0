/*
 * Starts a child program, waits without a time limit for it to end and returns its exit code.
 * RunProcess picks one of two paths: one leaves the standard streams alone, the other gives the
 * child two pipes and empties them by polling while it runs. If the child, or a pipe for it,
 * cannot be created, the result comes back with started still false.
 */
#include "tests/support/process.h"

namespace testsupport {

namespace {

// Whatever the pipe holds now, without waiting for more.
void Drain(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking on an empty pipe. With 10000 bytes waiting, the
    // loop reads 4096, 4096 and 1808.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &read, nullptr) ||
            read == 0) {
            return;
        }
        into.append(buffer, read);
    }
}

ProcessResult Inheriting(std::wstring& commandLine) {
    ProcessResult result;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable buffer and not a
    // constant string.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return result;
    }
    result.started = true;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

ProcessResult Collecting(std::wstring& commandLine) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return result;
    }
    // Both ends were created inheritable; only the write ends are meant for the child.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    result.started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (result.started) {
        // The pipes are read until the process ends, not until they close:
        // Wine may start its desktop process from the child, and that one
        // inherits the child's standard handles and outlives it.
        for (;;) {
            // The wait comes before the reads, so the pass that sees the process ended still
            // collects its last output. Both pipes are emptied each round, since a child blocked
            // on a full one would never end.
            const DWORD waited = WaitForSingleObject(process.hProcess, 5);
            Drain(outRead, result.out);
            Drain(errRead, result.err);
            if (waited != WAIT_TIMEOUT) break;
        }
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

}  // namespace

ProcessResult RunProcess(std::wstring commandLine, Streams streams) {
    return streams == Streams::Collected ? Collecting(commandLine) : Inheriting(commandLine);
}

std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

}  // namespace testsupport
