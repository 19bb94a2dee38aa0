// Helpers shared by the core tests: scratch files and UTF-16 text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tip/cstring.h"

namespace testutil {

// A directory of its own for each test, removed afterwards.
class ScratchDir {
public:
    // Process ids come round again under Wine, and a run that died may have
    // left its directory: a name is taken only once it was created afresh.
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes exactly and returns the file's path.
    std::filesystem::path Write(const std::filesystem::path& name, std::string_view bytes) const {
        const auto file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

// The path as UTF-16 text, as the shell hands it over.
std::u16string Wide(const std::filesystem::path& path);

inline std::u16string Str(const CString& s) { return std::u16string(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

// What the composer shows of an entry.
struct ListedEntry {
    std::int32_t number;
    std::u16string title;
    std::int32_t seconds;
};

// The composer's rules written out plainly over every entry, nothing left
// out, for the readers' and the composer's results to be held to.
std::u16string ReferenceTip(const std::vector<ListedEntry>& entries, std::int32_t knownSeconds,
                            std::int32_t rawSeconds, const std::u16string& sizeText);

// A title as its entry line shows it: past 1,024 units its first 1,023 and
// an ellipsis, or 1,022 when the 1,023rd is the first half of a pair.
inline std::u16string Shown(const std::u16string& title) {
    if (title.size() <= 1024) return title;
    const bool pairCut = title[1022] >= 0xD800 && title[1022] <= 0xDBFF;
    return title.substr(0, pairCut ? 1022 : 1023) + u"\u2026";
}

// UTF-8 source text as UTF-16, for readable expectations.
std::u16string U16(std::string_view utf8);
// UTF-16 as UTF-8, for readable failure messages.
std::string U8(std::u16string_view text);

}  // namespace testutil
