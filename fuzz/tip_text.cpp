// The whole road from a path to its tip: a file of fuzzed bytes under a
// fuzzed extension (the first byte picks it, and whether the name has a base
// name). The tip must be the one the format rules give for that kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

struct Extension {
    const char* text;
    PlaylistKind kind;
};

// Every kind, in several letter cases, and names that only look like one.
constexpr Extension Extensions[] = {
    {".m3u", KindM3u},  {".m3u8", KindM3u}, {".pls", KindPls},     {".M3U8", KindM3u},  {".M3u", KindM3u},
    {".PLS", KindPls},  {".Pls", KindPls},  {".wpl", KindWpl},     {".asx", KindAsx},   {".cue", KindCue},
    {".plc", KindPlc},  {".WPL", KindWpl},  {".Cue", KindCue},     {"", KindNone},      {".txt", KindNone},
    {".m3u.bak", KindNone}, {".m3u ", KindNone}, {".pls ", KindNone}, {".", KindNone}, {".m3u8x", KindNone},
    {".m3", KindNone},  {".pls.m3u", KindM3u}, {".m3u.pls", KindPls}, {".M3U", KindM3u},
};

std::u16string TipOf(const std::u16string& path) { return fuzz::Str(TipTextForPath(path.c_str())); }

std::u16string ExpectedTip(PlaylistKind kind, std::string_view bytes) {
    if (kind == KindM3u) {
        const fuzz::M3uModel model = fuzz::M3uModel::Read(bytes);
        return fuzz::ExpectedTip(
            static_cast<std::int64_t>(model.entries.size()),
            [&](std::int64_t i) { return model.entries[static_cast<std::size_t>(i)]; }, model.totals,
            fuzz::SizeTextOf(bytes.size()));
    }
    if (kind == KindPls) {
        const fuzz::PlsModel model = fuzz::PlsModel::Read(bytes);
        if (model.status != StatusOk) return {};
        return fuzz::ExpectedTip(
            model.declared, [&](std::int64_t i) { return model.EntryAt(static_cast<std::int32_t>(i + 1)); },
            model.totals, fuzz::SizeTextOf(bytes.size()));
    }
    return u"\nTotal playing time: 00:00\n" + fuzz::SizeTextOf(bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Extension& extension = Extensions[data[0] % std::size(Extensions)];
    const bool baseName = data[0] / std::size(Extensions) % 2 == 0 || std::string_view(extension.text).size() < 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string path = fuzz::WriteScratch((baseName ? "input" : "") + std::string(extension.text), bytes);

    const std::u16string tip = TipOf(path);
    const std::u16string expected = ExpectedTip(extension.kind, bytes);
    FUZZ_CHECK(tip == expected, "tip for \"" + fuzz::U8(path) + "\":\n" + fuzz::U8(tip) + "\n--- the rules give:\n" +
                                    fuzz::U8(expected));

    // The same name with no file behind it: no tip for the readers' kinds,
    // the bare footer without a size line for the others.
    const std::size_t name = path.find_last_of(u"/\\") + 1;
    const std::u16string gone = path.substr(0, name) + u"missing" + path.substr(name);
    const bool readerKind = extension.kind == KindM3u || extension.kind == KindPls;
    FUZZ_CHECK(TipOf(gone) == (readerKind ? u"" : u"\nTotal playing time: 00:00\n"), "tip for a missing file");
    return 0;
}
