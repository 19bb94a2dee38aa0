// The M3U reader on a file of fuzzed bytes: the entries, the totals and the
// whole tip must be what the format rules give.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzz::WriteScratch("input.m3u", bytes);

    PlaylistInfo info;
    FUZZ_CHECK(info.Load(path.c_str()), "Load failed");
    FUZZ_CHECK(info.kind == KindM3u, "kind " + std::to_string(info.kind));
    FUZZ_CHECK(info.status == StatusOk, "status " + std::to_string(info.status));

    const fuzz::M3uModel model = fuzz::M3uModel::Read(bytes);
    fuzz::CheckDocument(
        info, static_cast<std::int64_t>(model.entries.size()),
        [&](std::int64_t i) { return model.entries[static_cast<std::size_t>(i)]; }, model.totals, size);
    return 0;
}
