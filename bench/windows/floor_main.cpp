// zembrovast_floor: the floor of bench/wine-ratio on the Windows side. Reads
// each file named as the readers read it (platform::InputFile, 256 KiB a
// read, into a buffer of its own) and counts its line feeds, one search for
// each, as the native floor does with glibc's memchr; the search here is a
// plain vector loop of our own, msvcrt's memchr being a byte loop under Wine. Prints one
// count a file, so that a run over N copies of a file times N floors.
//   zembrovast_floor FILE...
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "playlist/text_scan.h"

namespace {

// The first line feed in [from, end), or end: a vector at a time, the
// widest the processor has, as glibc's memchr takes; the bytes short of a
// vector one by one.
const char* LineFeedIn(const char* from, const char* end) noexcept {
    for (; from < end; ++from)
        if (*from == '\n') return from;
    return end;
}

[[gnu::target("avx2")]] const char* NextLineFeedAvx2(const char* from, const char* end) noexcept {
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    for (; end - from >= 32; from += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        if (const auto hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lineFeed))); hits != 0)
            return from + __builtin_ctz(hits);
    }
    return LineFeedIn(from, end);
}

const char* NextLineFeedSse2(const char* from, const char* end) noexcept {
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; end - from >= 16; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed))); hits != 0)
            return from + __builtin_ctz(hits);
    }
    return LineFeedIn(from, end);
}

using NextLineFeed = const char* (*)(const char*, const char*) noexcept;

NextLineFeed Fastest() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? NextLineFeedAvx2 : NextLineFeedSse2;
}

// The line feeds of the file, or -1 when it does not open.
std::int64_t CountLineFeeds(const char16_t* path) {
    platform::InputFile file;
    if (!file.Open(path)) return -1;
    const std::size_t size = scan::TextReads::DefaultReadSize;
    const std::unique_ptr<char[]> buffer(new char[size]);
    static const NextLineFeed next = Fastest();
    std::int64_t lineFeeds = 0;
    for (;;) {
        const std::ptrdiff_t got = file.Read(buffer.get(), size);
        if (got <= 0) break;
        const char* const end = buffer.get() + got;
        for (const char* p = buffer.get(); (p = next(p, end)) != end; ++p) ++lineFeeds;
    }
    return lineFeeds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::int64_t count = CountLineFeeds(reinterpret_cast<const char16_t*>(argv[i]));
        if (count < 0) {
            std::fprintf(stderr, "zembrovast_floor: cannot open argument %d\n", i);
            status = 2;
            continue;
        }
        std::printf("%lld\n", static_cast<long long>(count));
    }
    return status;
}
