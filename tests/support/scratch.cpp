/*
 * Gives each test object a freshly created directory under the system's temporary path and deletes
 * it on destruction. The files and subdirectories made through the object are placed below that
 * directory, and failures to make them are thrown, while a failed cleanup is ignored.
 */
#include "tests/support/scratch.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>  // GetCurrentProcessId: ARM64 msvcrt has no _getpid
#else
#include <unistd.h>
#endif

namespace testsupport {

namespace {

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return getpid();
#endif
}

}  // namespace

ScratchDir::ScratchDir() {
    // Shared by all objects in the process, so that two of them do not try the same name.
    static std::atomic<unsigned> serial{0};
    std::random_device entropy;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path_ = base / ("zembrovast-test-" + std::to_string(ProcessId()) + "-" + std::to_string(serial++) + "-" +
                        std::to_string(entropy() % 1000000));
        std::error_code error;
        // For a directory that already exists the call returns false without an error, and the
        // loop tries another name.
        if (std::filesystem::create_directory(path_, error) && !error) return;
    }
    throw std::runtime_error("no fresh scratch directory under " + base.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::Write(const std::filesystem::path& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check below also sees a write that fails only
    // then.
    out.close();
    if (!out) throw std::runtime_error("scratch file not written: " + file.string());
    return file;
}

std::filesystem::path ScratchDir::Subdirectory(const std::filesystem::path& name) const {
    const std::filesystem::path directory = path_ / name;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw std::runtime_error("scratch directory not made: " + error.message());
    return directory;
}

std::u16string Wide(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring wide = path.wstring();
    return std::u16string(wide.begin(), wide.end());
#else
    return path.u16string();
#endif
}

}  // namespace testsupport
