// Stage 1's marks: every kernel marks what the plain loop marks, a test's
// choice of kernel holds until its scope ends, and the index sized by hand
// marks exactly the bytes it is given, with every kernel, at the sizes
// around its blocks and its capacity.
#include "playlist/text_scan.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using scan::detail::Kernel;

void ClassesOf(const BlockIndex::ClassBytes& bytes, char (&classes)[BlockIndex::Classes][2]) {
    for (std::size_t c = 0; c < BlockIndex::Classes; ++c) {
        classes[c][0] = bytes[c][0];
        classes[c][1] = bytes[c][1];
    }
}

TEST(MarkBlocks, EveryInstructionSetMarksWhatThePlainLoopMarks) {
    char classes[BlockIndex::Classes][2];
    ClassesOf(Classes, classes);
    std::mt19937 random(20261224);
    // A kernel compares once for a class of one value: every class alone
    // and together of one value or of two.
    for (unsigned pairs = 0; pairs < 1U << BlockIndex::Classes; ++pairs) {
        char chosen[BlockIndex::Classes][2];
        for (std::size_t c = 0; c < BlockIndex::Classes; ++c) {
            chosen[c][0] = classes[c][0];
            chosen[c][1] = pairs >> c & 1 ? (classes[c][1] != classes[c][0] ? classes[c][1] : '=') : classes[c][0];
        }
        for (const std::size_t blocks : {1u, 2u, 3u, 5u, 8u, 63u, 64u, 65u}) {
            for (int round = 0; round < 4; ++round) {
                // One byte off the alignment a vector load could assume.
                const std::string text = " " + RandomText(blocks * BlockSize, random);
                std::vector<Mask> expected(blocks * BlockIndex::Classes), got(expected.size());
                scan::detail::MarkBlocksPortable(text.data() + 1, blocks, chosen, expected.data());
                for (const Kernel& kernel : scan::detail::Kernels()) {
                    std::fill(got.begin(), got.end(), Mask{0x5555});
                    kernel.mark(text.data() + 1, blocks, chosen, got.data());
                    ASSERT_EQ(got, expected) << kernel.name << ", classes of two values " << pairs << ", " << blocks
                                             << " blocks";
                }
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

// The names become parts of test names and the table is read by the
// dispatch, the tests and the fuzz targets alike: every kernel once, named
// in letters and digits, and the portable loop last, on every processor.
TEST(Kernels, EachOnceUnderANameOfItsOwnThePortableLoopLast) {
    const auto kernels = scan::detail::Kernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.back().mark, scan::detail::MarkBlocksPortable);
    for (std::size_t i = 0; i < kernels.size(); ++i) {
        const std::string name = kernels[i].name;
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << name;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(kernels[j].mark, kernels[i].mark) << name;
            EXPECT_NE(std::string(kernels[j].name), name);
        }
    }
#if defined(__x86_64__) || defined(_M_X64)
    // Every x64 processor has SSE2.
    EXPECT_GE(kernels.size(), 2u);
#endif
}

// Kernels that cannot be mistaken for a real one: every byte of every
// class, and none.
void MarkAll(const char*, std::size_t blocks, const char (*)[2], Mask* out) {
    std::fill(out, out + blocks * BlockIndex::Classes, ~Mask{0});
}
void MarkNone(const char*, std::size_t blocks, const char (*)[2], Mask* out) {
    std::fill(out, out + blocks * BlockIndex::Classes, Mask{0});
}

// Mask of class 0 of each of the first `blocks` blocks.
std::vector<Mask> FirstClass(const BlockIndex& index, std::size_t blocks) {
    std::vector<Mask> masks;
    for (std::size_t b = 0; b < blocks; ++b) masks.push_back(index.Of(0, b));
    return masks;
}

TEST(ScopedKernel, MarkUsesTheChosenKernelUntilItsScopeEndsAndScopesNest) {
    constexpr std::size_t Blocks = 3;
    const std::string text = std::string(Blocks * BlockSize, '\n') + std::string(BlockSize, '\0');
    BlockIndex index(Classes, text.size());
    const std::vector<Mask> every(Blocks, ~Mask{0}), none(Blocks, Mask{0});
    // A size inside the last block: the bits past it are cleared whatever the kernel.
    const std::size_t size = Blocks * BlockSize - 1;
    const std::vector<Mask> cut = {~Mask{0}, ~Mask{0}, ~Mask{0} >> 1};
    {
        const scan::detail::ScopedKernel all({"All", MarkAll});
        index.Mark(text.data(), Blocks * BlockSize);
        EXPECT_EQ(FirstClass(index, Blocks), every);
        EXPECT_EQ(index.Of(1, 0), ~Mask{0}) << "a class the text does not hold";
        {
            const scan::detail::ScopedKernel nothing({"None", MarkNone});
            index.Mark(text.data(), Blocks * BlockSize);
            EXPECT_EQ(FirstClass(index, Blocks), none);
        }
        index.Mark(text.data(), size);
        EXPECT_EQ(FirstClass(index, Blocks), cut);
    }
    // The product's own kernel again: the line ends, and no '#' or zero byte.
    index.Mark(text.data(), Blocks * BlockSize);
    EXPECT_EQ(FirstClass(index, Blocks), every);
    EXPECT_EQ(index.Of(1, 0), Mask{0});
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
    testutil::ForEachKernel([&] {
        for (const std::size_t size : sizes) {
            // A larger marking first, so that stale marks past the end would show.
            index.Mark(text.data(), capacity);
            std::string padded = text.substr(0, size) + std::string(BlockSize, '#');
            index.Mark(padded.data(), size);
            ExpectMarksOf(index, padded, size);
        }
    });
}

TEST(BlockIndex, ClampsToItsCapacity) {
    std::mt19937 random(11);
    for (const std::size_t capacity : {63u, 64u, 65u, 127u, 128u, 129u}) {
        const std::string text = RandomText(capacity + 3 * BlockSize, random);
        BlockIndex index(Classes, capacity);
        testutil::ForEachKernel([&] {
            index.Mark(text.data(), text.size() - BlockSize);
            ExpectMarksOf(index, text, capacity);
        });
    }
}

}  // namespace
