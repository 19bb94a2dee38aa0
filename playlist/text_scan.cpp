#include "playlist/text_scan.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace scan {

namespace detail {

void MarkBlocksPortable(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out) {
    for (std::size_t b = 0; b < blocks; ++b, data += BlockSize, out += BlockIndex::Classes) {
        for (std::size_t c = 0; c < BlockIndex::Classes; ++c) out[c] = 0;
        for (std::size_t at = 0; at < BlockSize; ++at)
            for (std::size_t c = 0; c < BlockIndex::Classes; ++c)
                if (data[at] == classes[c][0] || data[at] == classes[c][1]) out[c] |= Mask{1} << at;
    }
}

#if defined(__x86_64__) || defined(_M_X64)
namespace {

// Bit c of Pairs: class c has two values. A class of one value takes one
// compare a quarter-block, not two.
template <unsigned Pairs>
void MarkSse2With(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out) {
    __m128i first[BlockIndex::Classes], second[BlockIndex::Classes];
    for (std::size_t c = 0; c < BlockIndex::Classes; ++c) {
        first[c] = _mm_set1_epi8(classes[c][0]);
        second[c] = _mm_set1_epi8(classes[c][1]);
    }
    for (std::size_t b = 0; b < blocks; ++b, data += BlockSize, out += BlockIndex::Classes) {
        __m128i part[4];
        for (int p = 0; p < 4; ++p) part[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * p));
        for (std::size_t c = 0; c < BlockIndex::Classes; ++c) {
            Mask m = 0;
            for (int p = 0; p < 4; ++p) {
                __m128i hits = _mm_cmpeq_epi8(part[p], first[c]);
                if (Pairs >> c & 1) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(part[p], second[c]));
                m |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * p);
            }
            out[c] = m;
        }
    }
}

constexpr MarkBlocks Sse2Loops[16] = {
    MarkSse2With<0>, MarkSse2With<1>, MarkSse2With<2>,  MarkSse2With<3>,  MarkSse2With<4>,  MarkSse2With<5>,
    MarkSse2With<6>, MarkSse2With<7>, MarkSse2With<8>,  MarkSse2With<9>,  MarkSse2With<10>, MarkSse2With<11>,
    MarkSse2With<12>, MarkSse2With<13>, MarkSse2With<14>, MarkSse2With<15>};

}  // namespace

void MarkBlocksSse2(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out) {
    unsigned pairs = 0;
    for (unsigned c = 0; c < BlockIndex::Classes; ++c) pairs |= unsigned{classes[c][0] != classes[c][1]} << c;
    Sse2Loops[pairs](data, blocks, classes, out);
}
#endif

namespace {

// As many as there are kernels for one processor family.
constexpr std::size_t MostKernels = 4;

struct KernelTable {
    Kernel kernels[MostKernels];
    std::size_t count = 0;
    void Add(const char* name, MarkBlocks mark) noexcept { kernels[count++] = {name, mark}; }
};

KernelTable Supported() noexcept {
    KernelTable table;
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) table.Add("AVX512BW", MarkBlocksAvx512);
    if (__builtin_cpu_supports("avx2")) table.Add("AVX2", MarkBlocksAvx2);
    table.Add("SSE2", MarkBlocksSse2);
#endif
    table.Add("Portable", MarkBlocksPortable);
    return table;
}

// What BlockIndex::Mark calls: the fastest kernel, unless a test chose
// another. A relaxed load is a plain load, as the constant pointer was.
std::atomic<MarkBlocks>& Dispatch() noexcept {
    static std::atomic<MarkBlocks> mark{Kernels().front().mark};
    return mark;
}

}  // namespace

std::span<const Kernel> Kernels() noexcept {
    static const KernelTable table = Supported();
    return {table.kernels, table.count};
}

ScopedKernel::ScopedKernel(const Kernel& kernel) noexcept : previous_(Dispatch().exchange(kernel.mark)) {}

ScopedKernel::~ScopedKernel() { Dispatch().store(previous_); }

}  // namespace detail

BlockIndex::BlockIndex(const ClassBytes& classes, std::size_t capacity)
    // A block of no marks after the last one, for a window that reaches past it.
    : capacity_(capacity), masks_((capacity / BlockSize + 2) * Classes) {
    for (std::size_t c = 0; c < Classes; ++c) {
        classes_[c][0] = classes[c][0];
        classes_[c][1] = classes[c][1];
    }
}

void BlockIndex::Mark(const char* data, std::size_t size) noexcept {
    if (size > capacity_) size = capacity_;
    const std::size_t blocks = (size + BlockSize - 1) / BlockSize;
    detail::Dispatch().load(std::memory_order_relaxed)(data, blocks, classes_, masks_.get());
    // The bytes past the end are padding, not text.
    if (const std::size_t used = size % BlockSize; used != 0)
        for (std::size_t c = 0; c < Classes; ++c) masks_[(blocks - 1) * Classes + c] &= Below(static_cast<int>(used));
    for (std::size_t c = 0; c < Classes; ++c) masks_[blocks * Classes + c] = 0;
}

TextReads::TextReads(platform::ByteSource& source, std::size_t lookahead, std::size_t carry, std::size_t readSize)
    : source_(source),
      lookahead_(lookahead),
      carry_(carry),
      readSize_(readSize ? readSize : 1),
      // The bytes kept from one read to the next are a carried line or the
      // bytes around the last handled one; a read goes after them.
      capacity_(lookahead + (carry > Lookbehind ? carry : Lookbehind) + readSize_),
      buffer_(capacity_ + BlockSize) {
    // The padding after the bytes held is read by the last block's marks but
    // never counted; Advance clears it after every read. The rest is written
    // before it is read, and left untouched: a small file's tip never
    // faults in the pages of a read it does not need.
    std::memset(buffer_.get(), 0, BlockSize);
}

bool TextReads::Advance(std::size_t keep) {
    const std::size_t ready = Ready();
    if (keep > ready) keep = ready;
    std::memmove(buffer_.get(), buffer_.get() + keep, size_ - keep);
    size_ -= keep;
    const std::size_t wanted = ready - keep + 1;  // a byte beyond those handled
    while (!ended_ && Ready() < wanted) {
        std::size_t room = capacity_ - size_;
        if (room > readSize_) room = readSize_;
        const std::ptrdiff_t got = room ? source_.Read(buffer_.get() + size_, room) : -1;
        // A read error ends the text as its end does; so does an answer of
        // more than the room asked for, which no source may give.
        if (got <= 0 || static_cast<std::size_t>(got) > room) {
            ended_ = true;
            break;
        }
        size_ += static_cast<std::size_t>(got);
    }
    std::memset(buffer_.get() + size_, 0, BlockSize);
    return Ready() >= wanted;
}

}  // namespace scan
