// Stage 1's marking with AVX-512BW, built with -mavx512bw for this file
// alone and called only where the processor has it: a compare gives the
// mask of a whole block at once. As in text_scan_avx2.cpp, nothing here may
// be an inline function of another file.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace scan::detail {
namespace {

// Bit c of Pairs: class c has two values. A class of one value takes one
// compare a block, not two.
template <unsigned Pairs>
void MarkWith(const char* data, std::size_t blocks, const char (*classes)[2], std::uint64_t* out) {
    __m512i first[4], second[4];
    for (int c = 0; c < 4; ++c) {
        first[c] = _mm512_set1_epi8(classes[c][0]);
        second[c] = _mm512_set1_epi8(classes[c][1]);
    }
    for (std::size_t b = 0; b < blocks; ++b, data += 64, out += 4) {
        const __m512i bytes = _mm512_loadu_si512(data);
        for (int c = 0; c < 4; ++c) {
            __mmask64 hits = _mm512_cmpeq_epi8_mask(bytes, first[c]);
            if (Pairs >> c & 1) hits |= _mm512_cmpeq_epi8_mask(bytes, second[c]);
            out[c] = hits;
        }
    }
}

// A plain table: no library template made here may serve another file.
using Loop = void (*)(const char*, std::size_t, const char (*)[2], std::uint64_t*);
constexpr Loop Loops[16] = {MarkWith<0>,  MarkWith<1>,  MarkWith<2>,  MarkWith<3>, MarkWith<4>,  MarkWith<5>,
                            MarkWith<6>,  MarkWith<7>,  MarkWith<8>,  MarkWith<9>, MarkWith<10>, MarkWith<11>,
                            MarkWith<12>, MarkWith<13>, MarkWith<14>, MarkWith<15>};

}  // namespace

void MarkBlocksAvx512(const char* data, std::size_t blocks, const char (*classes)[2], std::uint64_t* out) {
    unsigned pairs = 0;
    for (unsigned c = 0; c < 4; ++c) pairs |= unsigned{classes[c][0] != classes[c][1]} << c;
    Loops[pairs](data, blocks, classes, out);
}

}  // namespace scan::detail
