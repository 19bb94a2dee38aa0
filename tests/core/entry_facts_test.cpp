// The facts of PLS entry numbers: what the last File and Length key of each
// number said, whatever the keys' order, across the batches in which facts
// that come out of order are merged.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "playlist/entry_facts.h"

namespace {

struct Expected {
    bool file = false, stream = false, length = false;
    std::int32_t seconds = 0;
};

// Feeds the same facts to EntryFacts and to a map, the plain reading of
// "the last key of a number wins".
class BothReadings {
public:
    void File(std::int32_t n, bool stream) {
        facts.SetFile(n, stream);
        model[n].file = true;
        model[n].stream = stream;
    }
    void Length(std::int32_t n, std::int32_t seconds) {
        facts.SetLength(n, seconds);
        model[n].length = true;
        model[n].seconds = seconds;
    }
    void ExpectAlike(const std::string& what) {
        facts.Finish();
        std::vector<std::int32_t> numbers;
        for (const EntryFacts::Fact& fact : facts.InNumberOrder()) numbers.push_back(fact.number);
        std::vector<std::int32_t> expectedNumbers;
        for (const auto& [n, e] : model) expectedNumbers.push_back(n);
        ASSERT_EQ(numbers, expectedNumbers) << what;
        for (const auto& [n, e] : model) {
            const std::optional<EntryFacts::Fact> fact = facts.Find(n);
            ASSERT_TRUE(fact.has_value()) << what << ", number " << n;
            EXPECT_EQ(fact->HasFile(), e.file) << what << ", number " << n;
            EXPECT_EQ(fact->IsStream(), e.stream) << what << ", number " << n;
            EXPECT_EQ(fact->HasLength(), e.length) << what << ", number " << n;
            if (e.length) {
                EXPECT_EQ(fact->seconds, e.seconds) << what << ", number " << n;
            }
        }
        // Between the numbers held, none.
        for (std::size_t i = 1; i < expectedNumbers.size(); ++i) {
            if (expectedNumbers[i] - expectedNumbers[i - 1] < 2) continue;
            EXPECT_FALSE(facts.Find(expectedNumbers[i - 1] + 1).has_value()) << what << ", after " << expectedNumbers[i - 1];
            EXPECT_FALSE(facts.Find(expectedNumbers[i] - 1).has_value()) << what << ", before " << expectedNumbers[i];
        }
        EXPECT_FALSE(facts.Find(0).has_value()) << what;
        if (expectedNumbers.empty() || expectedNumbers.back() < INT32_MAX) {
            EXPECT_FALSE(facts.Find(expectedNumbers.empty() ? 1 : expectedNumbers.back() + 1).has_value()) << what;
        }
    }

    EntryFacts facts;
    std::map<std::int32_t, Expected> model;
};

// Facts that come out of order wait until 4,096 of them, or an eighth of the
// settled ones, have come; then they are merged. Around each of those sizes:
// entries in order, then that many facts of lower numbers, then the highest
// number again (its facts not yet settled when the batch came), a lower one,
// and a new higher one.
TEST(EntryFactsBatches, LastKeyOfEachNumberWinsAroundEveryBatchSize) {
    struct Size {
        std::int32_t settled;
        std::int32_t batch;  // the merge's size for this many settled facts
    };
    for (const Size size : {Size{100, 4096}, Size{5000, 4096}, Size{40000, 4999}}) {
        for (const std::int32_t late : {size.batch - 1, size.batch, size.batch + 1, 2 * size.batch - 1, 2 * size.batch,
                                        2 * size.batch + 1}) {
            const std::string what = std::to_string(size.settled) + " in order, " + std::to_string(late) + " late";
            BothReadings both;
            for (std::int32_t n = 1; n <= size.settled; ++n) {
                both.File(n, n % 5 == 0);
                both.Length(n, n % 600);
            }
            for (std::int32_t i = 0; i < late; ++i) {
                // Lower numbers, some given again within the batch.
                const std::int32_t n = size.settled - 1 - i % (size.settled - 1);
                if (i % 3 == 0)
                    both.File(n, i % 2 == 0);
                else
                    both.Length(n, -i);
            }
            both.File(size.settled, false);
            both.Length(size.settled, 77);
            both.Length(2, 88);
            both.File(size.settled + 1, true);
            both.Length(size.settled + 1, 99);
            both.ExpectAlike(what);
        }
    }
}

// The usual orders and their mixtures: each number's keys together, a
// number's keys apart, numbers going down, and numbers given again after
// higher ones.
TEST(EntryFactsOrders, LastKeyOfEachNumberWins) {
    {
        BothReadings both;
        for (std::int32_t n = 1; n <= 1000; ++n) {
            both.File(n, false);
            both.Length(n, n);
            both.File(n, n % 2 == 0);  // given again at once
        }
        both.ExpectAlike("keys of a number together");
    }
    {
        BothReadings both;
        for (std::int32_t n = 1; n <= 1000; ++n) both.File(n, n % 7 == 0);
        for (std::int32_t n = 1; n <= 1000; ++n) both.Length(n, 1000 - n);
        both.ExpectAlike("every File before every Length");
    }
    {
        BothReadings both;
        for (std::int32_t n = 9000; n >= 1; --n) {
            both.Length(n, n);
            both.File(n, false);
        }
        both.ExpectAlike("numbers going down");
    }
    {
        BothReadings both;
        for (std::int32_t n = 1; n <= 3000; ++n) {
            both.File(n, false);
            both.Length(n / 2 + 1, n);  // a lower number, or the open one
        }
        both.ExpectAlike("a lower number after each higher one");
    }
    {
        BothReadings both;
        both.ExpectAlike("no keys");
    }
}

// The settled facts are kept in blocks of EntryFacts::Blocks::SmallestBlock
// facts, then as many as are held, up to LargestBlock: their ends fall on
// the powers of two up to twice LargestBlock, then every LargestBlock.
// Around each end: entries in order; and entries in order, then a batch of
// late facts whose merge takes every block from the front and ends by
// taking the highest fact back, then higher numbers and one more late fact.
TEST(EntryFactsBlocks, LastKeyOfEachNumberWinsAroundEveryBlockEnd) {
    using Blocks = EntryFacts::Blocks;
    std::vector<std::int32_t> ends;
    for (std::size_t end = Blocks::SmallestBlock; end <= 2 * Blocks::LargestBlock; end *= 2)
        ends.push_back(static_cast<std::int32_t>(end));
    for (int more = 1; more <= 2; ++more) ends.push_back(ends.back() + static_cast<std::int32_t>(Blocks::LargestBlock));
    constexpr std::int32_t Batch = 4096;  // late facts that start a merge
    for (const std::int32_t end : ends) {
        for (const std::int32_t count : {end - 1, end, end + 1}) {
            const std::string what = std::to_string(count) + " in order";
            {
                BothReadings both;
                for (std::int32_t n = 1; n <= count; ++n) {
                    both.File(n, n % 3 == 0);
                    both.Length(n, n);
                }
                both.ExpectAlike(what);
            }
            BothReadings both;
            for (std::int32_t n = 1; n <= count; ++n) {
                both.File(n, n % 3 == 0);
                both.Length(n, n);
            }
            for (std::int32_t i = 0; i < Batch; ++i) both.Length(count - 1 - i % (count - 1), -i);
            for (std::int32_t n = count + 1; n <= count + 3; ++n) both.File(n, false);
            both.Length(1, 5);
            both.ExpectAlike(what + ", merged, then more");
        }
    }
}

// A block keeps a run of numbers that follow each other by their seconds
// and flags alone, and turns into facts with their numbers at the first
// number out of the run. Around each block end: the run broken after that
// many numbers, then running on from past the gap; numbers with a gap
// between each; and runs that reach the highest number there is. Each again
// with a batch of late facts merged into them.
TEST(EntryFactsBlocks, RunsAndGapsAroundEveryBlockEnd) {
    using Blocks = EntryFacts::Blocks;
    std::vector<std::int32_t> breaks = {1, 2, 3};
    for (std::size_t end = Blocks::SmallestBlock; end <= 2 * Blocks::LargestBlock; end *= 2)
        for (const std::size_t near : {end - 1, end, end + 1}) breaks.push_back(static_cast<std::int32_t>(near));
    constexpr std::int32_t Batch = 4096;  // late facts that start a merge
    const auto fill = [](BothReadings& both, const std::vector<std::int32_t>& numbers, bool late) {
        for (const std::int32_t n : numbers) {
            both.File(n, n % 3 == 0);
            both.Length(n, n % 1000);
        }
        if (!late) return;
        for (std::int32_t i = 0; i < Batch; ++i) both.Length(numbers[static_cast<std::size_t>(i) % (numbers.size() - 1)], -i);
        both.File(numbers.back() == INT32_MAX ? 1 : numbers.back() + 1, false);
    };
    for (const bool late : {false, true}) {
        const std::string merged = late ? ", merged" : "";
        for (const std::int32_t at : breaks) {
            std::vector<std::int32_t> numbers;
            for (std::int32_t n = 1; n <= at; ++n) numbers.push_back(n);
            for (std::int32_t n = at + 4; n <= at + 4 + 2 * static_cast<std::int32_t>(Blocks::LargestBlock); ++n) numbers.push_back(n);
            BothReadings both;
            fill(both, numbers, late);
            both.ExpectAlike("run broken after " + std::to_string(at) + merged);
        }
        for (const std::int32_t step : {2, 3, 1000}) {
            std::vector<std::int32_t> numbers;
            for (std::int32_t i = 0; i < 3 * static_cast<std::int32_t>(Blocks::LargestBlock); ++i) numbers.push_back(1 + i * step);
            BothReadings both;
            fill(both, numbers, late);
            both.ExpectAlike("every " + std::to_string(step) + "th number" + merged);
        }
        {
            std::vector<std::int32_t> numbers = {1, 2, 3};
            for (std::int32_t n = INT32_MAX - 2 * static_cast<std::int32_t>(Blocks::LargestBlock); n < INT32_MAX; ++n) numbers.push_back(n);
            numbers.push_back(INT32_MAX);
            BothReadings both;
            fill(both, numbers, late);
            both.ExpectAlike("up to the highest number" + merged);
        }
    }
}

}  // namespace
