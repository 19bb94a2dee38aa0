// Stage 1 of the readers: the file in large reads, and every 64-byte block
// of a read marked where the bytes lie that a format's rules turn on. Stage 2
// (the rules, in each reader) visits only those places, so that a byte the
// rules do not look at costs a vector compare and nothing more.
//
// Text mode is the same for every format: a line ends at LF, which is not
// part of it; a CR directly before the LF goes with it; the byte 0x1A ends
// the text; the last line needs no LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scan {

// Bit i of a mask stands for byte i of a block.
using Mask = std::uint64_t;
inline constexpr std::size_t BlockSize = 64;
inline constexpr unsigned char EndOfText = 0x1A;

inline int LowestBit(Mask m) noexcept { return __builtin_ctzll(m); }
// The bits below position `at`.
inline Mask Below(int at) noexcept { return at >= 64 ? ~Mask{0} : (Mask{1} << at) - 1; }

// Where a block holds line feeds, the end-of-text byte, each of N chosen
// bytes, and bytes from 0x80 up.
template <std::size_t N>
struct BlockMarks {
    Mask lf;
    Mask end;
    std::array<Mask, N> of;
    Mask high;
};

// Marks blocks for a fixed set of chosen bytes.
template <std::size_t N>
class ByteMarker {
public:
    explicit ByteMarker(const std::array<char, N>& bytes) noexcept : bytes_(bytes) {}
    // Reads exactly BlockSize bytes from `block`.
    BlockMarks<N> Mark(const char* block) const noexcept;

private:
    std::array<char, N> bytes_;
};

// The file's bytes, read in large reads into one buffer. Stage 2 works on
// the bytes held and tells, before each further read, from where on it
// still needs them: the start of a line short enough to carry into the next
// read whole, or just the few bytes its rules look back at.
class TextReads {
public:
    static constexpr std::size_t DefaultReadSize = 256 * 1024;
    // A rule looks at most this many bytes behind a marked byte (the "http"
    // before a stream's ':', the CR before an LF).
    static constexpr std::size_t Lookbehind = 8;

    // `lookahead`: how many bytes after a marked byte a rule may look at;
    // stage 2 handles a marked byte only once they are held, or the file
    // has ended. `carry`: the longest line carried whole into the next read.
    TextReads(platform::InputFile& file, std::size_t lookahead, std::size_t carry,
              std::size_t readSize = DefaultReadSize);

    // The bytes held; BlockSize readable bytes of padding follow them.
    const char* data() const noexcept { return buffer_.get(); }
    std::size_t size() const noexcept { return size_; }
    // Bytes before this may be handled now: every byte before it has its
    // lookahead held.
    std::size_t Ready() const noexcept { return ended_ ? size_ : (size_ > lookahead_ ? size_ - lookahead_ : 0); }
    // True once no byte follows those held.
    bool Ended() const noexcept { return ended_; }
    // Whether the reading stopped at a read error rather than at the end.
    bool Failed() const noexcept { return failed_; }

    // Drops the bytes before `keep` (at most Ready()), moving the rest to
    // the front, then reads until more bytes are ready or the file ends.
    // Returns false when nothing more can come.
    bool Advance(std::size_t keep);

    // Whether a line that began at `start` and has been handled up to
    // Ready() is short enough to carry whole into the next read.
    bool CanCarry(std::size_t start) const noexcept { return Ready() - start <= carry_; }
    std::size_t Carry() const noexcept { return carry_; }

private:
    platform::InputFile& file_;
    std::size_t lookahead_;
    std::size_t carry_;
    std::size_t readSize_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

template <std::size_t N>
inline BlockMarks<N> ByteMarker<N>::Mark(const char* block) const noexcept {
    BlockMarks<N> m{};
#if defined(__SSE2__)
    const auto bits = [](__m128i v, int part) {
        return static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * part);
    };
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        m.lf |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), part);
        m.end |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(EndOfText))), part);
        for (std::size_t i = 0; i < N; ++i) m.of[i] |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(bytes_[i])), part);
        m.high |= bits(v, part);
    }
#else
    for (std::size_t at = 0; at < BlockSize; ++at) {
        const Mask bit = Mask{1} << at;
        const char c = block[at];
        if (c == '\n') m.lf |= bit;
        if (static_cast<unsigned char>(c) == EndOfText) m.end |= bit;
        for (std::size_t i = 0; i < N; ++i)
            if (c == bytes_[i]) m.of[i] |= bit;
        if (static_cast<unsigned char>(c) >= 0x80) m.high |= bit;
    }
#endif
    return m;
}

}  // namespace scan
