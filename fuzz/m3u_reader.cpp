// The M3U reader on a file of fuzzed bytes, with every marking kernel: the
// entries, the totals and the whole tip must be what the format rules give,
// and each kernel's reading the same to the last unit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzz::WriteScratch("input.m3u", bytes);

    const model::Document want = model::Load(bytes, u"m3u");
    fuzz::CheckEveryKernel(
        [&] {
            PlaylistInfo info;
            bool loaded = false;
            fuzz::CheckHeapOf([&] { loaded = info.Load(path.c_str()); }, 0, "Load");
            FUZZ_CHECK(loaded, "Load failed");
            FUZZ_CHECK(info.status == StatusOk, "status " + std::to_string(info.status));
            fuzz::CheckDocument(info, want);
            return fuzz::Summary(info);
        },
        "Load");
    return 0;
}
