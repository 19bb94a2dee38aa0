// Starting a program of the Wine prefix from a test, as a user or an
// installer would.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

enum class Streams {
    Collected,  // read from pipes into the result
    Inherited,  // the caller's own, for a program whose output is the caller's
};

struct ProcessResult {
    bool started = false;  // false: nothing ran, and exitCode says nothing
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;  // the streams' bytes, when Collected
    std::string err;
};

// Runs the command line as it stands and waits until the program ends.
ProcessResult RunProcess(std::wstring commandLine, Streams streams = Streams::Collected);

// One argument in double quotes, for paths that may hold spaces.
std::wstring Quoted(const std::wstring& argument);

}  // namespace testsupport
