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
    bool loaded = false;
    fuzz::CheckHeapOf([&] { loaded = info.Load(path.c_str()); }, 0, "Load");
    FUZZ_CHECK(loaded, "Load failed");
    FUZZ_CHECK(info.status == StatusOk, "status " + std::to_string(info.status));
    fuzz::CheckDocument(info, model::Load(bytes, u"m3u"));
    return 0;
}
