// A DLL of the server's toolchain and link flags with nothing of its own to
// leave behind: what its load/unload cycles leave is the static C++ run
// time's. The string brings in libstdc++'s exception support, as any C++
// code that can throw does.
#include <string>

extern "C" __declspec(dllexport) int TrivialLength(const char* text) {
    return static_cast<int>(std::string(text).size());
}
