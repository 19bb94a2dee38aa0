/*
 * Checks the text that ComposeTip puts into tipText: the entry lines, a rule, the total playing
 * time and the size. Each test fills a PlaylistInfo by hand, without parsing a playlist, then
 * calls ComposeTip and looks at the text. The scratch directory of the fixture supplies the real
 * file behind the size line. Literal texts pin the layout and two tests pin the length limit,
 * while the random test compares with model::Compose, which is given the complete list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::Str;

namespace {

PlaylistEntry Entry(std::int32_t number, std::u16string title, std::int32_t seconds) {
    PlaylistEntry e;
    e.number = number;
    e.title = CString(title.c_str(), static_cast<int>(title.size()));
    e.seconds = seconds;
    return e;
}


// Converts the complete list that a test kept for itself. Starting from info.entries instead would
// hide a loss, since that list may have dropped entries.
std::vector<model::Entry> Modelled(const std::vector<PlaylistEntry>& all) {
    std::vector<model::Entry> entries;
    for (const auto& e : all) {
        model::Entry entry;
        entry.number = e.number;
        entry.title = Str(e.title);
        entry.seconds = e.seconds;
        entries.push_back(entry);
    }
    return entries;
}

class ComposerTest : public ::testing::Test {
protected:
    // A document whose size line describes a real file of the given size.
    PlaylistInfo Document(std::size_t bytes) {
        PlaylistInfo info;
        info.pathParts.Split(testutil::Wide(dir_.Write("list.m3u", std::string(bytes, 'x'))).c_str());
        return info;
    }
    // A member, so that the file outlasts the last tip composed in a test. Document writes the
    // same name each time, so compose one tip before asking for the next document.
    testutil::ScratchDir dir_;
};

TEST_F(ComposerTest, LaysOutEntriesRuleTotalAndSize) {
    PlaylistInfo info = Document(120);
    info.entries.Append(Entry(1, u"Intro", 65));
    info.entries.Append(Entry(2, u"Live", Unset));
    info.knownSeconds = 65;
    info.rawSeconds = 63;
    info.ComposeTip();
    EXPECT_EQ(Str(info.tipText), u" 1. Intro   (1:05)\n"
                                 u" 2. Live   (--:--)\n"
                                 u"------------------\n"
                                 u"Total playing time: 1:05\n"
                                 u"Size: 120 bytes");
}

// The rule is as long as the longest line, up to 64 units; without lines only its line feed is
// left.
TEST_F(ComposerTest, NoEntriesGiveAnEmptyRuleLine) {
    PlaylistInfo info = Document(0);
    info.ComposeTip();
    EXPECT_EQ(Str(info.tipText), u"\nTotal playing time: 00:00\nSize: 0 bytes");
}

// The other tests leave status at its default, which lets ComposeTip write. Either status here
// keeps tipText empty although an entry is present.
TEST_F(ComposerTest, WritesNothingUnlessTheReadSucceeded) {
    for (std::int32_t status : {StatusNotOpened, StatusNoEntries}) {
        PlaylistInfo info = Document(10);
        info.entries.Append(Entry(1, u"a", 1));
        info.status = status;
        info.ComposeTip();
        EXPECT_TRUE(info.tipText.IsEmpty()) << status;
    }
}

TEST_F(ComposerTest, MissingFileOnlyShortensTheFooter) {
    PlaylistInfo info;
    info.pathParts.Split(testutil::Wide(dir_.path() / "gone.m3u").c_str());
    info.entries.Append(Entry(1, u"a", 0));
    info.ComposeTip();
    EXPECT_EQ(Str(info.tipText), u" 1. a   (00:00)\n---------------\nTotal playing time: 00:00\n");
}

TEST_F(ComposerTest, NumbersBelowTenGetOneBlankAndLongTitlesCapTheRule) {
    PlaylistInfo info = Document(5);
    info.entries.Append(Entry(9, u"n", -1));
    info.entries.Append(Entry(10, u"t", 0));
    info.entries.Append(Entry(100, std::u16string(200, u'x'), 7));
    info.ComposeTip();
    const std::u16string tip = Str(info.tipText);
    EXPECT_EQ(tip.find(u" 9. n   (--:--)\n10. t   (00:00)\n100. "), 0u) << testutil::U8(tip);
    EXPECT_NE(tip.find(u"   (00:07)\n" + std::u16string(64, u'-') + u"\nTotal"), std::u16string::npos);
}

// Lines of 40 units (a 25-unit title) under a 40-unit footer: entries are
// listed while the text so far holds at most 791 units.
TEST_F(ComposerTest, ListsWhileTextAndFooterStayWithinTheLimit) {
    for (int count : {19, 20, 21, 30}) {
        PlaylistInfo info = Document(10);  // "Size: 10 bytes": a footer of 40 units with "00:00"
        for (int i = 1; i <= count; ++i) info.entries.Append(Entry(10 + i, std::u16string(25, u'a'), 0));
        info.ComposeTip();
        const std::u16string tip = Str(info.tipText);
        // Neither the titles nor the footer contain a '(', so each one found is a listed line.
        const auto listed = static_cast<int>(std::count(tip.begin(), tip.end(), u'('));
        // 19 lines hold 760 units, 20 hold 800: the 21st entry is the first held back.
        EXPECT_EQ(listed, std::min(count, 20)) << count;
        EXPECT_EQ(tip.find(u"...\n") != std::u16string::npos, count > 20) << count;
    }
}

TEST_F(ComposerTest, TextAndFooterAtExactlyTheLimitStillListTheNextEntry) {
    // Footer "Total playing time: 00:00\nSize: 1 bytes" is 39 units; 792 units
    // of lines plus 39 make 831.
    PlaylistInfo info = Document(1);
    const int lineUnits = 2 + 2 + 4 + 5 + 2;  // "11. " ... "   (00:00)\n" without the title
    info.entries.Append(Entry(11, std::u16string(792 - lineUnits, u'a'), 0));
    info.entries.Append(Entry(12, u"next", 0));
    // The second line adds 19 units: 792 + 19 + 39 = 850 is over 831, so this entry gives way to
    // the dots.
    info.entries.Append(Entry(13, u"held", 0));
    info.ComposeTip();
    const std::u16string tip = Str(info.tipText);
    EXPECT_NE(tip.find(u"12. next"), std::u16string::npos);
    EXPECT_EQ(tip.find(u"13. held"), std::u16string::npos);
    EXPECT_NE(tip.find(u"...\n"), std::u16string::npos);
}

// The entry list keeps only what can be listed; the tip must still be the one
// that every entry kept whole would give.
TEST_F(ComposerTest, BoundedEntryListGivesTheTipOfTheWholeList) {
    // A fixed seed repeats the same rounds in each run, so the round number in a failure message
    // is enough to find it again.
    std::mt19937 rng(20261223);
    for (int round = 0; round < 300; ++round) {
        const std::size_t bytes = rng() % 3000;
        PlaylistInfo info = Document(bytes);
        std::vector<PlaylistEntry> all;
        const int count = static_cast<int>(rng() % 120);
        const int titleScale = 1 + static_cast<int>(rng() % 80);
        for (int i = 1; i <= count; ++i) {
            const std::int32_t seconds = static_cast<std::int32_t>(rng() % 8000) - 10;
            all.push_back(Entry(i, std::u16string(rng() % titleScale, u'a' + i % 26), seconds));
            info.entries.Append(all.back());
        }
        info.knownSeconds = static_cast<std::int32_t>(rng() % 400000);
        info.rawSeconds = static_cast<std::int32_t>(rng() % 3) - 1;
        info.ComposeTip();
        ASSERT_EQ(info.entries.size(), count);
        // Even with an empty title a line takes 14 units ("11. ", "   (1:05)" and the line feed),
        // and 831 units hold at most 59 of those.
        ASSERT_LE(info.entries.kept().size(), 60u);
        ASSERT_EQ(Str(info.tipText),
                  model::Compose(Modelled(all), {info.knownSeconds, info.rawSeconds}, model::SizeText(bytes)).text)
            << "round " << round;
    }
}

TEST(EntryList, CountsEntriesItDoesNotKeep) {
    EntryList list;
    for (int i = 1; i <= 1000; ++i) list.Append(Entry(i, u"a title", 100));
    list.AppendUnlisted(2147483647LL);
    // The sum is 2147484647, just over INT32_MAX, so a 32-bit count would not hold it.
    EXPECT_EQ(list.size(), 1000 + 2147483647LL);
    EXPECT_FALSE(list.WantsDetails());
    // A line like " 1. a title   (1:40)" has 21 units with its line feed, and 831 / 21 gives 39,
    // well between the two bounds.
    EXPECT_LT(list.kept().size(), 60u);
    EXPECT_GT(list.kept().size(), 10u);
}

}  // namespace
