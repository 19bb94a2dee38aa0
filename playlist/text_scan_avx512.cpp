// Stage 1's marking with AVX-512BW, built with -mavx512bw for this file
// alone and called only where the processor has it: a compare gives the
// mask of a whole block at once. As in text_scan_avx2.cpp, nothing here may
// be an inline function of another file.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace scan::detail {

void MarkBlocksAvx512(const char* data, std::size_t blocks, const char (*classes)[2], std::uint64_t* out) {
    __m512i first[4], second[4];
    for (int c = 0; c < 4; ++c) {
        first[c] = _mm512_set1_epi8(classes[c][0]);
        second[c] = _mm512_set1_epi8(classes[c][1]);
    }
    for (std::size_t b = 0; b < blocks; ++b, data += 64, out += 4) {
        const __m512i bytes = _mm512_loadu_si512(data);
        for (int c = 0; c < 4; ++c)
            out[c] = _mm512_cmpeq_epi8_mask(bytes, first[c]) | _mm512_cmpeq_epi8_mask(bytes, second[c]);
    }
}

}  // namespace scan::detail
