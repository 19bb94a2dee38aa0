// The blocks a reading leaves to the next: which block a reading is given,
// what is held between readings, and that readings at once never share one.
#include "playlist/working_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "playlist/playlist_info.h"
#include "test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_POISON 1
#endif
#endif
#ifdef TEST_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

using testutil::Str;
using Buffer = workmem::Array<char, workmem::Kind::ReadBuffer>;
using Marks = workmem::Array<std::uint64_t, workmem::Kind::Marks>;

struct Held {
    std::size_t kept;    // the block given back first
    std::size_t wanted;  // what the next reading asks for
    bool taken;          // it gets that block
    std::size_t after;   // the block held once it is done
};

// Around each bound of the rule: a block exactly as large, one byte short,
// half as much again and a byte more, and the largest block kept.
TEST(WorkingMemory, AReadingTakesTheKeptBlockWhenItFitsAndKeepsAtMostOneOfAKind) {
    constexpr std::size_t Most = workmem::MostKept;
    const Held cases[] = {
        {1000, 1000, true, 1000},
        {1000, 1001, false, 1001},
        {1000, 999, true, 1000},
        {1500, 1000, true, 1500},
        {1501, 1000, false, 1000},
        {1, 1, true, 1},
        {2, 1, false, 1},  // half of one byte is none
        {Most, Most, true, Most},
        {Most, Most - 1, true, Most},
        {Most, Most + 1, false, 0},
        {Most + 1, Most + 1, false, 0},
        {256 * 1024 + 4104, 256 * 1024 + 4104 + 8, false, 256 * 1024 + 4112},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(testing::Message() << "kept " << c.kept << ", wanted " << c.wanted);
        workmem::ReleaseKept();
        const char* given = nullptr;
        {
            const Buffer first(c.kept);
            std::memset(first.get(), 'k', c.kept);
            given = first.get();
        }
        EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), c.kept > Most ? 0 : c.kept);
        {
            const Buffer next(c.wanted);
            EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), 0u) << "a block is used by one reading at a time";
            if (c.taken) {
                EXPECT_EQ(next.get(), given);
            }
            if (c.wanted != 0) next[c.wanted - 1] = 'n';  // all of it can be written
        }
        // Which block went back tells which one the reading had, whatever
        // address a fresh block happened to get.
        EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), c.after);
        if (c.kept <= Most) {
            EXPECT_EQ(workmem::Fits(c.kept, c.wanted), c.taken);
        }
    }
    workmem::ReleaseKept();
    EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), 0u);
}

TEST(WorkingMemory, EachKindHasItsOwnBlockAndTheLastOneFreedStays) {
    workmem::ReleaseKept();
    {
        const Buffer a(3000), b(2000);
        const Marks m(100);
    }
    // a went last, after b; the marks beside them.
    EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), 3000u);
    EXPECT_EQ(workmem::KeptBytes(workmem::Kind::Marks), 100 * sizeof(std::uint64_t));
    {
        const Buffer a(2000), b(2000);  // the first takes the kept 3000, the second is new
    }
    EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), 3000u);
    workmem::ReleaseKept();
    EXPECT_EQ(workmem::KeptBytes(workmem::Kind::ReadBuffer), 0u);
    EXPECT_EQ(workmem::KeptBytes(workmem::Kind::Marks), 0u);
}

// A reading given a larger block than it asked for must still be caught
// running past what it asked for.
TEST(WorkingMemory, TheBytesOfAKeptBlockPastThoseAskedForStayOutOfReach) {
#ifndef TEST_POISON
    GTEST_SKIP() << "the address sanitizer is not in this build";
#else
    workmem::ReleaseKept();
    { const Buffer first(4096); }
    {
        const Buffer next(3000);
        EXPECT_EQ(__asan_region_is_poisoned(next.get(), 3000), nullptr);
        EXPECT_EQ(__asan_address_is_poisoned(next.get() + 3000), 1);
        EXPECT_EQ(__asan_address_is_poisoned(next.get() + 4095), 1);
    }
    {
        const Buffer whole(4096);
        EXPECT_EQ(__asan_region_is_poisoned(whole.get(), 4096), nullptr);
    }
    workmem::ReleaseKept();
#endif
}

// Readings on several threads at once, of files that need blocks of
// different sizes, each get their own: every tip is the one read alone.
TEST(WorkingMemory, ReadingsAtOnceNeverShareABlock) {
    testutil::ScratchDir dir;
    std::string m3u = "#EXTM3U\n", pls = "[playlist]\n";
    for (int n = 1; n <= 20000; ++n) {
        const std::string number = std::to_string(n);
        m3u += "#EXTINF:" + std::to_string(n % 600) + ",Title " + number + "\nmusic/" + number + ".mp3\n";
        pls += "File" + number + "=music/" + number + ".mp3\nTitle" + number + "=Title " + number + "\nLength" +
               number + "=" + std::to_string(n % 900) + "\n";
    }
    pls += "NumberOfEntries=20000\nVersion=2\n";
    const std::u16string paths[] = {testutil::Wide(dir.Write("many.m3u", m3u)),
                                    testutil::Wide(dir.Write("many.pls", pls)),
                                    testutil::Wide(dir.Write("few.m3u", "#EXTM3U\n#EXTINF:5,One\none.mp3\n"))};
    ASSERT_GT(m3u.size(), 2 * scan::TextReads::DefaultReadSize);
    ASSERT_GT(pls.size(), 2 * scan::TextReads::DefaultReadSize);
    std::vector<std::u16string> alone;
    for (const std::u16string& path : paths) {
        workmem::ReleaseKept();
        alone.push_back(Str(TipTextForPath(path.c_str())));
    }

    constexpr int Threads = 6, Tips = 24;
    std::vector<int> wrong(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < Tips; ++n) {
                const std::size_t which = static_cast<std::size_t>(t + n) % std::size(paths);
                if (Str(TipTextForPath(paths[which].c_str())) != alone[which]) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_NE(alone[0].find(u"Title 1"), std::u16string::npos);
    EXPECT_NE(alone[1].find(u"Title 1"), std::u16string::npos);
    EXPECT_NE(alone[2].find(u"One"), std::u16string::npos);
}

}  // namespace
