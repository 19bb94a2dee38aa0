// Stage 1 of the readers: whatever the read size, the lookahead, the carry
// and the bytes stage 2 keeps at each step, the buffer holds exactly the
// file's bytes from where it was told to keep them, with the lookahead
// beyond what is ready, until the file ends; and every marking kernel marks
// the bytes held at each step as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "playlist/text_scan.h"

namespace {

using scan::BlockSize;
using scan::Mask;

// Classes as the readers choose them, with a byte past 0x7F (which a signed
// compare would miss) and one value twice.
constexpr scan::BlockIndex::ClassBytes Classes = {{{'\n', '\x1a'}, {'#', '\0'}, {':', '\xe9'}, {'=', '='}}};

// The marks of the bytes held, from the bytes themselves: none past them,
// and none in the block after the last.
std::vector<Mask> MarksOf(std::string_view held) {
    const std::size_t blocks = (held.size() + BlockSize - 1) / BlockSize;
    std::vector<Mask> marks((blocks + 1) * scan::BlockIndex::Classes, 0);
    for (std::size_t at = 0; at < held.size(); ++at)
        for (std::size_t c = 0; c < scan::BlockIndex::Classes; ++c)
            if (held[at] == Classes[c][0] || held[at] == Classes[c][1])
                marks[at / BlockSize * scan::BlockIndex::Classes + c] |= Mask{1} << (at % BlockSize);
    return marks;
}

// Every kernel marks the buffer of each step, whatever size it has and
// whatever its padding holds, as its bytes are.
void CheckMarks(scan::BlockIndex& index, const scan::TextReads& reads, std::size_t step) {
    const std::vector<Mask> want = MarksOf(std::string_view(reads.data(), reads.size()));
    for (const scan::detail::Kernel& kernel : scan::detail::Kernels()) {
        const scan::detail::ScopedKernel chosen(kernel);
        index.Mark(reads.data(), reads.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            FUZZ_CHECK(index.Of(i % scan::BlockIndex::Classes, i / scan::BlockIndex::Classes) == want[i],
                       std::string(kernel.name) + " marks class " + std::to_string(i % scan::BlockIndex::Classes) +
                           " of block " + std::to_string(i / scan::BlockIndex::Classes) + " wrongly at step " +
                           std::to_string(step));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t readSize = 1 + data[0];
    const std::size_t lookahead = 1 + data[1] % 32;
    const std::size_t carry = data[2] * 4;
    const std::uint8_t steer = data[3];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::u16string path = fuzz::WriteScratch("input.txt", bytes);

    platform::InputFile file;
    FUZZ_CHECK(file.Open(path.c_str()), "scratch file does not open");
    scan::TextReads reads(file, lookahead, carry, readSize);
    scan::BlockIndex index(Classes, reads.Capacity());
    std::size_t offset = 0;  // of the buffer's first byte in the file
    reads.Advance(0);
    for (std::size_t step = 0;; ++step) {
        FUZZ_CHECK(offset + reads.size() <= bytes.size(), "more bytes than the file holds");
        FUZZ_CHECK(std::string_view(reads.data(), reads.size()) == bytes.substr(offset, reads.size()),
                   "the buffer differs from the file at step " + std::to_string(step));
        CheckMarks(index, reads, step);
        FUZZ_CHECK(reads.Ended() ? reads.Ready() == reads.size() : reads.size() - reads.Ready() == lookahead,
                   "the lookahead is not held");
        if (reads.Ended()) {
            FUZZ_CHECK(offset + reads.size() == bytes.size(), "ended before the file's end");
            break;
        }
        // Keep a line start (at most the carry behind what is ready) or the
        // few bytes the rules look back at, as the readers do.
        const std::size_t ready = reads.Ready();
        const std::size_t back = (steer >> (step % 8)) & 1 ? std::min(ready, carry)
                                                           : std::min(ready, scan::TextReads::Lookbehind);
        const std::size_t keep = ready - back;
        const std::size_t before = ready;
        reads.Advance(keep);
        offset += keep;
        FUZZ_CHECK(reads.Ended() || reads.Ready() > before - keep, "no progress");
    }
    return 0;
}
