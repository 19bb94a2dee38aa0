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
#include <span>

#include "platform/platform.h"
#include "playlist/working_memory.h"


namespace scan {

// Bit i of a mask stands for byte i of a block.
using Mask = std::uint64_t;
inline constexpr std::size_t BlockSize = 64;
inline constexpr unsigned char EndOfText = 0x1A;

inline int LowestBit(Mask m) noexcept { return __builtin_ctzll(m); }
// The bits below position `at`.
inline Mask Below(int at) noexcept { return at >= 64 ? ~Mask{0} : (Mask{1} << at) - 1; }

// Per 64-byte block, one mask for each of four classes of bytes, each
// class the bytes equal to either of two values. Marking runs over a whole
// read at once, with the widest vectors the processor has.
class BlockIndex {
public:
    static constexpr std::size_t Classes = 4;
    using ClassBytes = std::array<std::array<char, 2>, Classes>;

    // `capacity`: the most bytes marked at once.
    BlockIndex(const ClassBytes& classes, std::size_t capacity);

    // Marks data[0, size): block b covers data[64b, 64b + 64), and bits past
    // `size` stay clear. BlockSize readable bytes must follow `size`.
    void Mark(const char* data, std::size_t size) noexcept;
    Mask Of(std::size_t cls, std::size_t block) const noexcept { return masks_[block * Classes + cls]; }
    // The marks of the 64 bytes from byte `at` on, of bytes marked from
    // data[0]; past the marked bytes there are none.
    Mask Window(std::size_t cls, std::size_t at) const noexcept {
        const std::size_t block = at / BlockSize;
        const auto shift = static_cast<unsigned>(at % BlockSize);
        const Mask low = masks_[block * Classes + cls] >> shift;
        return shift == 0 ? low : low | masks_[(block + 1) * Classes + cls] << (BlockSize - shift);
    }

private:
    char classes_[Classes][2];
    std::size_t capacity_;
    workmem::Array<Mask, workmem::Kind::Marks> masks_;
};

namespace detail {
// The marking itself, one per instruction set; `classes` holds the two
// values of each class, `out` four masks a block, one a class.
using MarkBlocks = void (*)(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out);
void MarkBlocksPortable(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out);
#if defined(__x86_64__) || defined(_M_X64)
void MarkBlocksSse2(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out);
void MarkBlocksAvx2(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out);
void MarkBlocksAvx512(const char* data, std::size_t blocks, const char (*classes)[2], Mask* out);
#endif

// A marking kernel, named for messages and test names (letters and digits only).
struct Kernel {
    const char* name;
    MarkBlocks mark;
};
// The kernels this processor can run, the fastest first, the portable loop
// always last. BlockIndex::Mark uses the first; the tests and the fuzz
// targets hold every one to the same results.
std::span<const Kernel> Kernels() noexcept;

// For tests: while one lives, BlockIndex::Mark marks with its kernel, in
// every thread. They nest, ending in the reverse order of their start.
class ScopedKernel {
public:
    explicit ScopedKernel(const Kernel& kernel) noexcept;
    ~ScopedKernel();
    ScopedKernel(const ScopedKernel&) = delete;
    ScopedKernel& operator=(const ScopedKernel&) = delete;

private:
    MarkBlocks previous_;
};
}  // namespace detail

// The bytes of a source (a file, a stream), read in large reads into one
// buffer. Stage 2 works on the bytes held and tells, before each further
// read, from where on it still needs them: the start of a line short enough
// to carry into the next read whole, or just the few bytes its rules look
// back at. A read error ends the text as its end does; the source keeps
// whatever it can tell of the error.
class TextReads {
public:
    static constexpr std::size_t DefaultReadSize = 256 * 1024;
    // A rule looks at most this many bytes behind a marked byte (the "http"
    // before a stream's ':', the CR before an LF).
    static constexpr std::size_t Lookbehind = 8;

    // `lookahead`: how many bytes after a marked byte a rule may look at;
    // stage 2 handles a marked byte only once they are held, or the file
    // has ended. `carry`: the longest line carried whole into the next read.
    TextReads(platform::ByteSource& source, std::size_t lookahead, std::size_t carry,
              std::size_t readSize = DefaultReadSize);

    // The bytes held; BlockSize readable bytes of padding follow them.
    const char* data() const noexcept { return buffer_.get(); }
    std::size_t size() const noexcept { return size_; }
    // Bytes before this may be handled now: every byte before it has its
    // lookahead held.
    std::size_t Ready() const noexcept { return ended_ ? size_ : (size_ > lookahead_ ? size_ - lookahead_ : 0); }
    // True once no byte follows those held.
    bool Ended() const noexcept { return ended_; }

    // Drops the bytes before `keep` (at most Ready()), moving the rest to
    // the front, then reads until more bytes are ready or the file ends.
    // Returns false when nothing more can come.
    bool Advance(std::size_t keep);

    // Whether a line that began at `start` and has been handled up to
    // Ready() is short enough to carry whole into the next read.
    bool CanCarry(std::size_t start) const noexcept { return Ready() - start <= carry_; }
    // The most bytes the buffer holds.
    std::size_t Capacity() const noexcept { return capacity_; }

private:
    platform::ByteSource& source_;
    std::size_t lookahead_;
    std::size_t carry_;
    std::size_t readSize_;
    std::size_t capacity_;
    workmem::Array<char, workmem::Kind::ReadBuffer> buffer_;
    std::size_t size_ = 0;
    bool ended_ = false;
};

// ---- Stage 1's read loop ----------------------------------------------------

// The bytes of one read that stage 2 walks: those before `ready`, of which
// the index holds the marks from `origin` on.
struct MarkedBytes {
    const char* data;
    std::size_t origin;  // the first byte marked in this read
    std::size_t ready;   // bytes before this are marked and may be handled
    std::size_t held;    // bytes held: the ready ones and the lookahead after them
    const BlockIndex& index;

    // The marks of class `cls` among the bytes [from, to), one block at a
    // time: visit(bits, blockStart) until it returns true.
    template <typename Visit>
    bool Blocks(std::size_t cls, std::size_t from, std::size_t to, Visit&& visit) const {
        if (from >= to) return false;
        const std::size_t first = (from - origin) / BlockSize, last = (to - 1 - origin) / BlockSize;
        for (std::size_t b = first; b <= last; ++b) {
            Mask bits = index.Of(cls, b);
            const std::size_t start = origin + b * BlockSize;
            if (b == first) bits &= ~Below(static_cast<int>(from - start));
            if (b == last) bits &= Below(static_cast<int>(to - start));
            if (bits && visit(bits, start)) return true;
        }
        return false;
    }
};

// The line stage 2 has begun and not yet ended, in buffer positions.
struct OpenLine {
    std::int64_t start = 0;  // its first byte; negative once that has left the buffer
    bool inPieces = false;   // too long to carry, it is read in pieces
    std::size_t piece = 0;   // where its next piece begins, while in pieces
};

// Stage 1's read loop, the same for every reader: mark the bytes ready, let
// stage 2 walk them, then carry the open line whole into the next read while
// it is short, or else hand what is held of it to stage 2 as a piece and keep
// only the bytes the rules look back at and those the piece still needs;
// read on. A Walker provides
//   bool Walk(const MarkedBytes&, OpenLine&);
//       every line that ends among the ready bytes, from the open one on,
//       leaving `line` at the one still open; false: the reading ends.
//   std::size_t Piece(const MarkedBytes&, OpenLine&);
//       the open line is too long to carry: takes what is ready of it and
//       returns the first byte it still needs. A line's first piece finds
//       line.piece at the line's start (or 0, once that has left the buffer)
//       and line.inPieces false; a walker that reads pieces sets both, and
//       clears inPieces when the line ends.
//   void Last(const MarkedBytes&, OpenLine&);
//       the input has ended, and with it the open line.
// `index` marks input.Capacity() bytes.
template <typename Walker>
void ReadLines(TextReads& input, BlockIndex& index, Walker& walker) {
    OpenLine line;
    std::size_t marked = 0;  // bytes before this are marked
    for (;;) {
        const char* const data = input.data();
        const std::size_t ready = input.Ready();
        index.Mark(data + marked, ready - marked);
        const MarkedBytes bytes{data, marked, ready, input.size(), index};
        if (!walker.Walk(bytes, line)) return;
        marked = ready;
        if (input.Ended()) break;
        std::size_t keep = ready > TextReads::Lookbehind ? ready - TextReads::Lookbehind : 0;
        const bool carried = !line.inPieces && line.start >= 0 && input.CanCarry(static_cast<std::size_t>(line.start));
        if (carried) {
            keep = static_cast<std::size_t>(line.start);
        } else {
            if (!line.inPieces) line.piece = line.start < 0 ? 0 : static_cast<std::size_t>(line.start);
            const std::size_t needed = walker.Piece(bytes, line);
            if (needed < keep) keep = needed;
            line.piece = line.piece > keep ? line.piece - keep : 0;
        }
        input.Advance(keep);
        marked -= keep;
        line.start -= static_cast<std::int64_t>(keep);
    }
    walker.Last(MarkedBytes{input.data(), marked, marked, input.size(), index}, line);
}

}  // namespace scan
