// Stage 1's marking with AVX2, built with -mavx2 for this file alone and
// called only where the processor has AVX2. Nothing here may be an inline
// function of another file: a copy built for AVX2 could be the one the
// linker keeps for every caller.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace scan::detail {

void MarkBlocksAvx2(const char* data, std::size_t blocks, const char (*classes)[2], std::uint64_t* out) {
    __m256i first[4], second[4];
    for (int c = 0; c < 4; ++c) {
        first[c] = _mm256_set1_epi8(classes[c][0]);
        second[c] = _mm256_set1_epi8(classes[c][1]);
    }
    for (std::size_t b = 0; b < blocks; ++b, data += 64, out += 4) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
        for (int c = 0; c < 4; ++c) {
            const __m256i lowHits = _mm256_or_si256(_mm256_cmpeq_epi8(low, first[c]), _mm256_cmpeq_epi8(low, second[c]));
            const __m256i highHits = _mm256_or_si256(_mm256_cmpeq_epi8(high, first[c]), _mm256_cmpeq_epi8(high, second[c]));
            out[c] = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHits)) |
                     static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highHits))) << 32;
        }
    }
}

}  // namespace scan::detail
