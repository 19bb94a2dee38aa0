// Stage 1's marks: every instruction set marks what the plain loop marks,
// and the index sized by hand marks exactly the bytes it is given, at the
// sizes around its blocks and its capacity.
#include "playlist/text_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using scan::BlockIndex;
using scan::BlockSize;
using scan::Mask;

// Line ends, '#' and zero, a byte above 0x7F beside a colon (a signed
// compare would miss it), and one value twice.
const BlockIndex::ClassBytes Classes = {{{'\n', '\x1a'}, {'#', '\0'}, {':', '\xe9'}, {',', ','}}};
const char Alphabet[] = {'\n', '\x1a', '#', '\0', ':', '\xe9', ',', 'a', '\r', '\x80', '\xff', '\x7f', '='};

std::string RandomText(std::size_t size, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 1);
    std::string text(size, '\0');
    for (char& c : text) c = Alphabet[pick(random)];
    return text;
}

bool InClass(char c, std::size_t cls) { return c == Classes[cls][0] || c == Classes[cls][1]; }

struct Variant {
    const char* name;
    scan::detail::MarkBlocks mark;
    bool supported;
};

std::vector<Variant> Variants() {
    std::vector<Variant> variants;
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_cpu_init();
    variants.push_back({"SSE2", scan::detail::MarkBlocksSse2, true});
    variants.push_back({"AVX2", scan::detail::MarkBlocksAvx2, __builtin_cpu_supports("avx2") != 0});
    variants.push_back({"AVX-512BW", scan::detail::MarkBlocksAvx512, __builtin_cpu_supports("avx512bw") != 0});
#endif
    return variants;
}

TEST(MarkBlocks, EveryInstructionSetMarksWhatThePlainLoopMarks) {
    const auto variants = Variants();
    if (variants.empty()) GTEST_SKIP() << "no vector forms on this processor family";
    char classes[BlockIndex::Classes][2];
    for (std::size_t c = 0; c < BlockIndex::Classes; ++c) {
        classes[c][0] = Classes[c][0];
        classes[c][1] = Classes[c][1];
    }
    std::mt19937 random(20261224);
    for (const std::size_t blocks : {1u, 2u, 3u, 5u, 8u, 63u, 64u, 65u}) {
        for (int round = 0; round < 20; ++round) {
            // One byte off the alignment a vector load could assume.
            const std::string text = " " + RandomText(blocks * BlockSize, random);
            std::vector<Mask> expected(blocks * BlockIndex::Classes), got(expected.size());
            scan::detail::MarkBlocksPortable(text.data() + 1, blocks, classes, expected.data());
            for (const Variant& v : variants) {
                if (!v.supported) continue;
                std::fill(got.begin(), got.end(), Mask{0x5555});
                v.mark(text.data() + 1, blocks, classes, got.data());
                ASSERT_EQ(got, expected) << v.name << ", " << blocks << " blocks";
            }
        }
    }
    // The plain loop itself, on one block.
    const std::string block = RandomText(BlockSize, random);
    std::vector<Mask> marks(BlockIndex::Classes);
    scan::detail::MarkBlocksPortable(block.data(), 1, classes, marks.data());
    for (std::size_t c = 0; c < BlockIndex::Classes; ++c)
        for (std::size_t at = 0; at < BlockSize; ++at)
            EXPECT_EQ((marks[c] >> at & 1) != 0, InClass(block[at], c)) << "class " << c << ", byte " << at;
}

// What Of and Window must give for text[0, size): the bytes' classes, and
// nothing past them however much padding follows.
void ExpectMarksOf(const BlockIndex& index, const std::string& text, std::size_t size) {
    const std::size_t blocks = (size + BlockSize - 1) / BlockSize;
    for (std::size_t c = 0; c < BlockIndex::Classes; ++c) {
        for (std::size_t b = 0; b <= blocks; ++b) {
            Mask expected = 0;
            for (std::size_t at = 0; at < BlockSize; ++at)
                if (b * BlockSize + at < size && InClass(text[b * BlockSize + at], c)) expected |= Mask{1} << at;
            ASSERT_EQ(index.Of(c, b), expected) << "class " << c << ", block " << b << " of " << size << " bytes";
        }
        // Windows at every offset of the last two blocks and the first.
        for (std::size_t at = 0; at < size; ++at) {
            if (at >= BlockSize && at + 2 * BlockSize < size) continue;
            Mask expected = 0;
            for (std::size_t i = 0; i < BlockSize; ++i)
                if (at + i < size && InClass(text[at + i], c)) expected |= Mask{1} << i;
            ASSERT_EQ(index.Window(c, at), expected) << "class " << c << ", window at " << at << " of " << size;
        }
    }
}

TEST(BlockIndex, MarksExactlyTheBytesGivenAtEverySizeAroundItsBlocks) {
    std::mt19937 random(7);
    std::vector<std::size_t> sizes = {0, 1, 2};
    for (std::size_t p = 8; p <= 4096; p *= 2)
        for (const std::size_t s : {p - 1, p, p + 1}) sizes.push_back(s);
    const std::size_t capacity = 4096 + 64;
    // Padding of marked bytes after the text: none of it may show.
    const std::string text = RandomText(capacity, random) + std::string(BlockSize, '\n');
    BlockIndex index(Classes, capacity);
    for (const std::size_t size : sizes) {
        // A larger marking first, so that stale marks past the end would show.
        index.Mark(text.data(), capacity);
        std::string padded = text.substr(0, size) + std::string(BlockSize, '#');
        index.Mark(padded.data(), size);
        ExpectMarksOf(index, padded, size);
    }
}

TEST(BlockIndex, ClampsToItsCapacity) {
    std::mt19937 random(11);
    for (const std::size_t capacity : {63u, 64u, 65u, 127u, 128u, 129u}) {
        const std::string text = RandomText(capacity + 3 * BlockSize, random);
        BlockIndex index(Classes, capacity);
        index.Mark(text.data(), text.size() - BlockSize);
        ExpectMarksOf(index, text, capacity);
    }
}

}  // namespace
