// Scratch files for the tests, the fuzz targets and the benchmarks, which
// must meet the product through real files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// A directory of its own under the system's temporary directory, removed
// with all it holds when the object goes.
class ScratchDir {
public:
    // Process ids come round again under Wine, and a run that died may have
    // left its directory: a name is taken only once it was created afresh.
    // Throws std::runtime_error when no directory can be made.
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes exactly, replacing any earlier file of that name, and
    // returns the file's path. Throws std::runtime_error when it cannot.
    std::filesystem::path Write(const std::filesystem::path& name, std::string_view bytes) const;

    // A directory of that name inside, made if missing, for a test whose
    // paths must hold particular characters. Throws std::runtime_error when
    // it cannot be made.
    std::filesystem::path Subdirectory(const std::filesystem::path& name) const;

private:
    std::filesystem::path path_;
};

// The path as UTF-16 text, as the shell hands it over.
std::u16string Wide(const std::filesystem::path& path);

}  // namespace testsupport
