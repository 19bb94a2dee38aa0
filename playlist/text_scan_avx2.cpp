// Stage 1's marking with AVX2, built with -mavx2 for this file alone and
// called only where the processor has AVX2. Nothing here may be an inline
// function of another file: a copy built for AVX2 could be the one the
// linker keeps for every caller.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace scan::detail {
namespace {

// Bit c of Pairs: class c has two values. A class of one value takes one
// compare a half-block, not two.
template <unsigned Pairs>
void MarkWith(const char* data, std::size_t blocks, const char (*classes)[2], std::uint64_t* out) {
    __m256i first[4], second[4];
    for (int c = 0; c < 4; ++c) {
        first[c] = _mm256_set1_epi8(classes[c][0]);
        second[c] = _mm256_set1_epi8(classes[c][1]);
    }
    for (std::size_t b = 0; b < blocks; ++b, data += 64, out += 4) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
        for (int c = 0; c < 4; ++c) {
            __m256i lowHits = _mm256_cmpeq_epi8(low, first[c]);
            __m256i highHits = _mm256_cmpeq_epi8(high, first[c]);
            if (Pairs >> c & 1) {
                lowHits = _mm256_or_si256(lowHits, _mm256_cmpeq_epi8(low, second[c]));
                highHits = _mm256_or_si256(highHits, _mm256_cmpeq_epi8(high, second[c]));
            }
            out[c] = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHits)) |
                     static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highHits))) << 32;
        }
    }
}

// A plain table: no library template made here may serve another file.
using Loop = void (*)(const char*, std::size_t, const char (*)[2], std::uint64_t*);
constexpr Loop Loops[16] = {MarkWith<0>,  MarkWith<1>,  MarkWith<2>,  MarkWith<3>, MarkWith<4>,  MarkWith<5>,
                            MarkWith<6>,  MarkWith<7>,  MarkWith<8>,  MarkWith<9>, MarkWith<10>, MarkWith<11>,
                            MarkWith<12>, MarkWith<13>, MarkWith<14>, MarkWith<15>};

}  // namespace

void MarkBlocksAvx2(const char* data, std::size_t blocks, const char (*classes)[2], std::uint64_t* out) {
    unsigned pairs = 0;
    for (unsigned c = 0; c < 4; ++c) pairs |= unsigned{classes[c][0] != classes[c][1]} << c;
    Loops[pairs](data, blocks, classes, out);
}

}  // namespace scan::detail
