// The key-value reader and the PLS reader on fuzzed bytes. The first byte
// picks the markers for the key-value reader, so that markers of every
// length meet; the rest is the file, read once as a key-value file and once
// as a .pls playlist.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "playlist/config_file.h"

namespace {

struct Markers {
    const char* delimiter;
    const char* comment;
    const char* end;
};

constexpr Markers MarkerSets[] = {
    {"=", "#", "EndConfigFile"},
    {":", ";", ""},
    {"==", "//", "End"},
    {"=", "#", "="},
};

// A few delimiters per line are enough to meet a key taken from the wrong one.
constexpr std::size_t ProbedDelimitersPerLine = 3;

void CheckKeyValueReader(const std::u16string& path, std::string_view bytes, std::uint8_t choice) {
    const Markers& m = MarkerSets[choice % std::size(MarkerSets)];
    const ConfigFile config(path.c_str(), m.delimiter, m.comment, m.end);
    const model::KeyValues model = model::KeyValues::Read(bytes, m.delimiter, m.comment, m.end);

    for (const auto& [key, value] : model.values) {
        FUZZ_CHECK(config.has_key(key), "key \"" + key + "\" missing");
        FUZZ_CHECK(config.get<std::string>(key) == value,
                   "key \"" + key + "\": \"" + config.get<std::string>(key) + "\", the rules give \"" + value + "\"");
        FUZZ_CHECK(config.get<std::int32_t>(key) == model::Integer(value), "key \"" + key + "\": number");
    }
    // Keys the reader could hold wrongly: what stands before a delimiter on
    // any line, as it is and without its blanks.
    constexpr std::string_view Blanks = " \n\t\v\r\f";
    const std::string_view delimiter(m.delimiter);
    for (const std::string_view line : fuzz::TextModeLines(bytes)) {
        std::size_t at = line.find(delimiter);
        for (std::size_t probed = 0; at != std::string_view::npos && probed < ProbedDelimitersPerLine; ++probed) {
            const std::string_view before = line.substr(0, at);
            const std::size_t first = before.find_first_not_of(Blanks);
            const std::string_view stripped =
                first == std::string_view::npos ? std::string_view() : before.substr(first, before.find_last_not_of(Blanks) + 1 - first);
            for (const std::string_view probe : {before, stripped}) {
                const std::string key(probe);
                FUZZ_CHECK(config.has_key(key) == (model.Find(key) != nullptr),
                           "key \"" + key + "\" held by one of the reader and the rules only");
            }
            at = line.find(delimiter, at + 1);
        }
    }
}

void CheckPlsReader(const std::u16string& path, std::string_view bytes) {
    PlaylistInfo info;
    bool loaded = false;
    fuzz::CheckHeapOf([&] { loaded = info.Load(path.c_str()); }, fuzz::LineCount(bytes), "Load");
    FUZZ_CHECK(loaded, "Load failed");
    fuzz::CheckDocument(info, model::Load(bytes, u"pls"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string path = fuzz::WriteScratch("input.pls", bytes);
    CheckKeyValueReader(path, bytes, data[0]);
    CheckPlsReader(path, bytes);
    return 0;
}
