// A mutator for the readers' targets: now and then it writes a run of one
// byte, as long as one of the readers' hand-sized bounds or a power of two,
// one short of it or one past it, so that keys, values and lines of those
// sizes come within a few thousand runs instead of millions. Otherwise, and
// for the shape around the run, libFuzzer's own mutations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// The 64-byte blocks, the kept text of a title (3 * 1025 + 3), the carried
// M3U line, the powers of two up to the 256 KiB read.
constexpr std::size_t Bounds[] = {64, 256, 1024, 3078, 4096, 8192, 16384, 32768, 65536, 262144};
// What a run is made of: letters and blanks fill keys and values, zero bytes
// end a line's text, CRs and multi-byte lead bytes meet the cut rules.
constexpr std::uint8_t RunBytes[] = {'a', ' ', '\t', '\0', '\r', 0xE2, 0x80, '='};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    // An input past maxSize (crash minimizing asks for shorter ones) is
    // libFuzzer's to shrink.
    if (random() % 8 != 0 || maxSize == 0 || size > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    const std::size_t bound = Bounds[random() % std::size(Bounds)];
    std::size_t length = bound - 1 + random() % 3;
    const std::size_t at = size == 0 ? 0 : random() % (size + 1);
    // A byte of the input itself, or one the rules treat apart.
    const std::uint8_t byte = random() % 2 == 0 && size != 0 ? data[random() % size] : RunBytes[random() % std::size(RunBytes)];
    // Inserted, or written over what is there; cut to the room there is.
    const bool insert = random() % 2 == 0;
    if (insert) {
        length = std::min(length, maxSize - size);
        std::memmove(data + at + length, data + at, size - at);
    } else {
        length = std::min(length, maxSize - at);
    }
    std::memset(data + at, byte, length);
    return insert ? size + length : std::max(size, at + length);
}
