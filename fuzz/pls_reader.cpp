// The key-value reader and the PLS reader on fuzzed bytes. The first byte
// picks the markers for the key-value reader, so that markers of every
// length meet; the rest is the file, read as a key-value file and as a .pls
// playlist, each with every marking kernel, which must agree to the byte.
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

// Every key and value held, byte for byte, to compare across kernels.
std::u16string Summary(const ConfigFile& config) {
    std::u16string text;
    const auto bytes = [&](std::string_view part) {
        for (const char c : part) text += static_cast<char16_t>(static_cast<unsigned char>(c));
        text += u'\n';
    };
    config.for_each([&](std::string_view key, std::string_view value) {
        bytes(key);
        bytes(value);
    });
    return text;
}

std::u16string CheckKeyValueReader(const std::u16string& path, std::string_view bytes, const Markers& m,
                                   const model::KeyValues& model) {
    const ConfigFile config(path.c_str(), m.delimiter, m.comment, m.end);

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
    return Summary(config);
}

std::u16string CheckPlsReader(const std::u16string& path, std::string_view bytes, const model::Document& want) {
    PlaylistInfo info;
    bool loaded = false;
    fuzz::CheckHeapOf([&] { loaded = info.Load(path.c_str()); }, fuzz::LineCount(bytes), "Load");
    FUZZ_CHECK(loaded, "Load failed");
    fuzz::CheckDocument(info, want);
    return fuzz::Summary(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string path = fuzz::WriteScratch("input.pls", bytes);
    const Markers& m = MarkerSets[data[0] % std::size(MarkerSets)];
    const model::KeyValues keys = model::KeyValues::Read(bytes, m.delimiter, m.comment, m.end);
    fuzz::CheckEveryKernel([&] { return CheckKeyValueReader(path, bytes, m, keys); }, "key-value reader");
    const model::Document want = model::Load(bytes, u"pls");
    fuzz::CheckEveryKernel([&] { return CheckPlsReader(path, bytes, want); }, "Load");
    return 0;
}
