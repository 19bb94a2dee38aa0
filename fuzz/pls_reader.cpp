// The key-value reader and the PLS reader on fuzzed bytes. The first byte
// picks the markers and the read size for the key-value reader, so that
// lines straddle reads and markers of every length meet; the rest is the
// file, read once as a key-value file and once as a .pls playlist.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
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

void CheckKeyValueReader(const std::u16string& path, std::string_view bytes, std::uint8_t choice) {
    const Markers& m = MarkerSets[choice % std::size(MarkerSets)];
    const std::size_t readSize = 1 + choice / std::size(MarkerSets);
    platform::InputFile file;
    FUZZ_CHECK(file.Open(path.c_str()), "scratch file does not open");
    const ConfigFile config(file, readSize, m.delimiter, m.comment, m.end);
    const fuzz::KeyValueModel model = fuzz::KeyValueModel::Read(bytes, m.delimiter, m.comment, m.end);

    std::size_t keys = 0;
    config.for_each([&](std::string_view key, std::string_view value) {
        ++keys;
        bool found = false;
        const std::string want = model.Value(std::string(key), found);
        FUZZ_CHECK(found, "key \"" + std::string(key) + "\" is not in the file");
        FUZZ_CHECK(value == want, "key \"" + std::string(key) + "\" visited with another value");
        FUZZ_CHECK(keyvalue::LeadingNumber(value) == fuzz::KeyValueInteger(want),
                   "key \"" + std::string(key) + "\": number");
    });
    FUZZ_CHECK(keys == model.values.size(),
               std::to_string(keys) + " keys, the rules give " + std::to_string(model.values.size()));
    for (const auto& [key, value] : model.values) {
        FUZZ_CHECK(config.has_key(key), "key \"" + key + "\" missing");
        FUZZ_CHECK(config.get<std::string>(key) == value,
                   "key \"" + key + "\": \"" + config.get<std::string>(key) + "\", the rules give \"" + value + "\"");
        FUZZ_CHECK(config.get<std::int32_t>(key) == fuzz::KeyValueInteger(value), "key \"" + key + "\": number");
    }
}

void CheckPlsReader(const std::u16string& path, std::string_view bytes) {
    PlaylistInfo info;
    FUZZ_CHECK(info.Load(path.c_str()), "Load failed");
    FUZZ_CHECK(info.kind == KindPls, "kind " + std::to_string(info.kind));

    const fuzz::PlsModel model = fuzz::PlsModel::Read(bytes);
    FUZZ_CHECK(info.status == model.status,
               "status " + std::to_string(info.status) + ", the rules give " + std::to_string(model.status));
    FUZZ_CHECK(info.declaredEntryCount == model.declared, "declaredEntryCount " +
                                                              std::to_string(info.declaredEntryCount) +
                                                              ", the rules give " + std::to_string(model.declared));
    if (model.status != StatusOk) {
        FUZZ_CHECK(info.entries.empty() && info.tipText.IsEmpty(), "entries or a tip without NumberOfEntries");
        return;
    }
    fuzz::CheckDocument(
        info, model.declared, [&](std::int64_t i) { return model.EntryAt(static_cast<std::int32_t>(i + 1)); },
        model.totals, bytes.size());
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
