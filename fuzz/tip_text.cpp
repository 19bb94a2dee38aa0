// The whole road from a path to its tip: a file of fuzzed bytes under a
// fuzzed extension (the first byte picks it, and whether the name has a base
// name). The tip must be the one the format rules give for that kind, with
// every marking kernel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

// Every kind, in several letter cases, and names that only look like one.
constexpr const char* Extensions[] = {
    ".m3u", ".m3u8", ".pls", ".M3U8", ".M3u", ".PLS", ".Pls", ".wpl", ".asx", ".cue", ".plc", ".WPL",
    ".Cue", "", ".txt", ".m3u.bak", ".m3u ", ".pls ", ".", ".m3u8x", ".m3", ".pls.m3u", ".m3u.pls", ".M3U",
};

std::u16string TipOf(const std::u16string& path) { return fuzz::Str(TipTextForPath(path.c_str())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view extension = Extensions[data[0] % std::size(Extensions)];
    const bool baseName = data[0] / std::size(Extensions) % 2 == 0 || extension.size() < 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string path = fuzz::WriteScratch((baseName ? "input" : "") + std::string(extension), bytes);
    const std::u16string kindText = model::SplitPath(path).extensionNoDot;

    const model::Document want = model::Load(bytes, kindText);
    fuzz::CheckEveryKernel(
        [&] {
            std::u16string tip;
            fuzz::CheckHeapOf([&] { tip = TipOf(path); }, fuzz::LineCount(bytes), "tip request");
            fuzz::CheckTip(tip, want.tip.text, "tip for \"" + fuzz::U8(path) + "\"");
            return tip;
        },
        "tip request");

    // The same name with no file behind it: no tip for the readers' kinds,
    // the bare footer without a size line for the others.
    const std::size_t name = path.find_last_of(u"/\\") + 1;
    const std::u16string gone = path.substr(0, name) + u"missing" + path.substr(name);
    fuzz::CheckTip(TipOf(gone), model::TipOfMissing(kindText), "tip for a missing file");
    return 0;
}
