// The model's M3U and PLS readers: entries and totals of small files.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "tests/model/model.h"

namespace {

using namespace std::string_literals;

// Used in failure messages, so that a mismatch in a title or location can be read as text.
std::string U8(const std::u16string& text) { return platform::Utf8FromUtf16(text); }

// What one entry should hold. Its number is left out because the position in the list gives it;
// seconds of -2 stand for an unknown length.
struct Want {
    std::int32_t seconds;
    std::u16string title;
    std::u16string location;
};

// Uses EXPECT throughout so that one wrong field does not hide the others. The counted flag is not
// compared here: the M3U test checks it itself, and the PLS test sees its effect through the
// totals.
void ExpectEntry(const model::Entry& got, std::int64_t number, const Want& want) {
    // Failures are reported at lines of this helper, so the trace is what tells which entry was
    // wrong.
    SCOPED_TRACE("entry " + std::to_string(number));
    EXPECT_EQ(got.number, number);
    EXPECT_EQ(got.seconds, want.seconds);
    EXPECT_EQ(got.title, want.title) << U8(got.title);
    EXPECT_EQ(got.location, want.location) << U8(got.location);
}

// bytes is a std::string because some cases contain zero bytes, which a plain C string would end
// at; those literals carry the s suffix. raw includes -2 for every entry of unknown length, so two
// bare locations give a known total of 0 and a raw one of -4.
struct M3uCase {
    const char* name;
    std::string bytes;
    std::vector<Want> entries;
    std::int32_t known;
    std::int32_t raw;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// M3uCase. It makes the parameter print as its name instead of a dump of the struct.
void PrintTo(const M3uCase& c, std::ostream* out) { *out << c.name; }

class M3uModelTest : public ::testing::TestWithParam<M3uCase> {};

TEST_P(M3uModelTest, ReadsEntriesAndTotalsByTheLineRules) {
    const M3uCase& c = GetParam();
    const model::M3u m3u = model::M3u::Read(c.bytes);
    // Stops the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(m3u.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        ExpectEntry(m3u.entries[i], static_cast<std::int64_t>(i + 1), c.entries[i]);
        // An M3U entry counts even when its length is unknown; that is why unknown lengths show up
        // in the raw total.
        EXPECT_TRUE(m3u.entries[i].counted);
    }
    EXPECT_EQ(m3u.totals.known, c.known);
    EXPECT_EQ(m3u.totals.raw, c.raw);
}

// Some expected values need a trace. A stream after a 60-second info line drops to -2, and the
// https entry adds 60, so raw is 58. The UTF-16 bytes split at the LF byte into "a\0" and "\0b\0",
// which decode to "a" and an empty text. In the saturation case the sum stays at INT32_MAX after
// the second length and then falls by 5; with -5 added first it would end at INT32_MAX. The names
// become test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, M3uModelTest, ::testing::Values(
    M3uCase{"EmptyFile", "", {}, 0, 0},
    M3uCase{"BlankAndHeaderLinesOnly", "\n\n#EXTM3U\r\n\n#extm3u\n", {}, 0, 0},
    M3uCase{"InfoThenLocation", "#EXTINF:123,Title\nsong.mp3\n", {{123, u"Title", u"song.mp3"}}, 123, 123},
    M3uCase{"TitleKeepsLeadingBlankAndLaterCommas", "#EXTINF:123, Title\na\n#EXTINF:1,Artist, Song\nb\n",
            {{123, u" Title", u"a"}, {1, u"Artist, Song", u"b"}}, 124, 124},
    M3uCase{"NoCommaMakesAllTitle", "#EXTINF:123\na", {{-2, u"123", u"a"}}, 0, -2},
    M3uCase{"EmptyLengthIsUnknown", "#EXTINF:,Title\na", {{-2, u"Title", u"a"}}, 0, -2},
    M3uCase{"LengthsStopAtTheFirstNonDigit", "#EXTINF:abc,T\na\n#EXTINF:3.5,U\nb\n#EXTINF:5:30,V\nc\n",
            {{0, u"T", u"a"}, {3, u"U", u"b"}, {5, u"V", u"c"}}, 8, 8},
    // StrToInt wraps past 32 bits.
    M3uCase{"LengthBeyond32BitsWraps", "#EXTINF:4294967297,T\na\n", {{1, u"T", u"a"}}, 1, 1},
    M3uCase{"LowerCaseInfoLine", "#extinf:60,Song\na", {{60, u"Song", u"a"}}, 60, 60},
    M3uCase{"MinusOneLowersOnlyTheRawTotal", "#EXTINF:-1,Title\na\n#EXTINF:10,B\nb\n",
            {{-1, u"Title", u"a"}, {10, u"B", u"b"}}, 10, 9},
    M3uCase{"EmptyTitleTakesTheLocation", "#EXTINF:123,\nsong.mp3", {{123, u"song.mp3", u"song.mp3"}}, 123, 123},
    M3uCase{"StreamDropsTheInfoLineButHttpsDoesNot", "#EXTINF:60,Radio\nxHTTP://host/x\n#EXTINF:60,Safe\nhttps://host/y\n",
            {{-2, u"xHTTP://host/x", u"xHTTP://host/x"}, {60, u"Safe", u"https://host/y"}}, 60, 58},
    M3uCase{"LocationsAlone", "a.mp3\nb.mp3", {{-2, u"a.mp3", u"a.mp3"}, {-2, u"b.mp3", u"b.mp3"}}, 0, -4},
    M3uCase{"LaterInfoLineWins", "#EXTINF:1,one\n#EXTINF:2,two\na\n#EXTINF:3,three\n#EXTINF:four\nb\n",
            {{2, u"two", u"a"}, {-2, u"four", u"b"}}, 2, 0},
    M3uCase{"InfoLineAtTheEndMakesNoEntry", "a\n#EXTINF:5,x\n", {{-2, u"a", u"a"}}, 0, -2},
    M3uCase{"BlankAndHeaderLinesBetweenInfoAndLocation", "#EXTINF:5,x\n\n#EXTM3U\na\n", {{5, u"x", u"a"}}, 5, 5},
    M3uCase{"RemarksAndBlanksAreLocations", "# a remark\n   \n",
            {{-2, u"# a remark", u"# a remark"}, {-2, u"   ", u"   "}}, 0, -4},
    M3uCase{"HeaderAnywhereHidesTheWholeLine", "#EXTINF:5,My #ExtM3u mix\na\n", {{-2, u"a", u"a"}}, 0, -2},
    M3uCase{"InfoTagInALocationDropsToTheFirstColon", "C:\\a#EXTINF:7,b\nc\n", {{0, u"b", u"c"}}, 0, 0},
    M3uCase{"CrLfLineEnds", "#EXTINF:5,x\r\na\r\n", {{5, u"x", u"a"}}, 5, 5},
    M3uCase{"CrCrLfLeavesOneCr", "\r\r\n", {{-2, u"\r", u"\r"}}, 0, -2},
    M3uCase{"CrOnlyFileIsOneLine", "a\rb\r", {{-2, u"a\rb\r", u"a\rb\r"}}, 0, -2},
    M3uCase{"CrOnlyFileWithAHeaderHasNoEntries", "#EXTM3U\r#EXTINF:5,a\ra.mp3\r", {}, 0, 0},
    M3uCase{"ByteOrderMarkBeforeAHeaderVanishes", "\xEF\xBB\xBF#EXTM3U\na\n", {{-2, u"a", u"a"}}, 0, -2},
    M3uCase{"ByteOrderMarkBeforeALocationStays", "\xEF\xBB\xBF" "a\n", {{-2, u"\uFEFFa", u"\uFEFFa"}}, 0, -2},
    M3uCase{"EightBitTextShowsReplacements", "#EXTINF:5,Caf\xE9\nCaf\xE9.mp3",
            {{5, u"Caf\uFFFD", u"Caf\uFFFD.mp3"}}, 5, 5},
    M3uCase{"Utf8Decoded", "#EXTINF:5,\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5\na\n", {{5, u"\u00E9t\u00E9 \U0001F3B5", u"a"}}, 5, 5},
    M3uCase{"SubstituteByteEndsTheFile", "a\nb\x1A\nc\n", {{-2, u"a", u"a"}, {-2, u"b", u"b"}}, 0, -4},
    M3uCase{"ZeroByteFirstIsAnEmptyLocation", "#EXTINF:5,t\n\0abc\n\0\n"s, {{5, u"t", u""}, {-2, u"", u""}}, 5, 3},
    M3uCase{"ZeroByteEndsTheText", "ab\0#EXTM3U\n"s, {{-2, u"ab", u"ab"}}, 0, -2},
    M3uCase{"Utf16FileIsCutAtItsLfBytes", "a\0\n\0b\0"s, {{-2, u"a", u"a"}, {-2, u"", u""}}, 0, -4},
    M3uCase{"ThreeStreams", "http://a\nHTTP://b\nhttp://c", {{-2, u"http://a", u"http://a"}, {-2, u"HTTP://b", u"HTTP://b"},
            {-2, u"http://c", u"http://c"}}, 0, -6},
    // Each addition stops at the limit, so the order of the lengths counts.
    M3uCase{"TotalsSaturateStepByStep", "#EXTINF:2147483647,a\na\n#EXTINF:2147483647,b\nb\n#EXTINF:-5,c\nc\n",
            {{INT32_MAX, u"a", u"a"}, {INT32_MAX, u"b", u"b"}, {-5, u"c", u"c"}}, INT32_MAX, INT32_MAX - 5},
    M3uCase{"RawTotalSaturatesBelow", "#EXTINF:-2147483648,a\na\n#EXTINF:-1,b\nb\n#EXTINF:10,c\nc\n",
            {{INT32_MIN, u"a", u"a"}, {-1, u"b", u"b"}, {10, u"c", u"c"}}, 10, INT32_MIN + 10}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading keeps the full title; the cut at 1,024 units belongs to ShownTitle and happens when a
// tip is composed. The location also ends without an LF, so the last line is covered at length as
// well.
TEST(M3uModel, LinesOfAnyLengthAreKeptWhole) {
    const std::string title(300000, 't');
    const model::M3u m3u = model::M3u::Read("#EXTINF:1," + title + "\n" + std::string(70000, 'x'));
    // The checks below index the first entry, so they must not run on an empty list.
    ASSERT_EQ(m3u.entries.size(), 1u);
    EXPECT_EQ(m3u.entries[0].title, std::u16string(300000, u't'));
    EXPECT_EQ(m3u.entries[0].location, std::u16string(70000, u'x'));
}

// ---------------------------------------------------------------------------

const std::string ExamplePls =
    "[playlist]\nFile1=C:\\Music\\a.mp3\nTitle1=Alpha\nLength1=185\nFile2=b.mp3\nLength2=-1\nNumberOfEntries=2\nVersion=2\n";

// Holds files whose status is StatusOk. entries must list every number up to NumberOfEntries,
// placeholders included, because its size is compared with the count. Unlike in M3uCase, an entry
// without a Length key adds nothing to raw, while a written length of -1 does lower it.
struct PlsCase {
    const char* name;
    std::string bytes;
    std::vector<Want> entries;
    std::int32_t known;
    std::int32_t raw;
};

void PrintTo(const PlsCase& c, std::ostream* out) { *out << c.name; }

class PlsModelTest : public ::testing::TestWithParam<PlsCase> {};

TEST_P(PlsModelTest, BuildsEntriesOneToNAndTheirTotals) {
    const PlsCase& c = GetParam();
    const model::Pls pls = model::Pls::Read(c.bytes);
    EXPECT_EQ(pls.status, model::StatusOk);
    ASSERT_EQ(pls.count, static_cast<std::int64_t>(c.entries.size()));
    // Holds for a readable count alone; a file without entries may declare a negative number while
    // its count is 0.
    EXPECT_EQ(pls.declared, pls.count);
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        ExpectEntry(pls.EntryAt(static_cast<std::int64_t>(i + 1)), static_cast<std::int64_t>(i + 1), c.entries[i]);
    // The totals were computed inside Read, so the entries built above have no influence on them.
    EXPECT_EQ(pls.totals.known, c.known);
    EXPECT_EQ(pls.totals.raw, c.raw);
}

INSTANTIATE_TEST_SUITE_P(Table, PlsModelTest, ::testing::Values(
    PlsCase{"Example", ExamplePls, {{185, u"Alpha", u"C:\\Music\\a.mp3"}, {-1, u"b.mp3", u"b.mp3"}}, 185, 184},
    PlsCase{"CountFirst",
            "NumberOfEntries=2\n[playlist]\nFile1=C:\\Music\\a.mp3\nTitle1=Alpha\nLength1=185\nFile2=b.mp3\nLength2=-1\n",
            {{185, u"Alpha", u"C:\\Music\\a.mp3"}, {-1, u"b.mp3", u"b.mp3"}}, 185, 184},
    PlsCase{"MissingFileIsAPlaceholder", "NumberOfEntries=3\nFile1=a\nFile2=b\nLength3=9\nTitle3=c\n",
            {{-2, u"a", u"a"}, {-2, u"b", u"b"}, {-2, u"---", u""}}, 0, 0},
    PlsCase{"KeysAboveTheCountAreIgnored", "NumberOfEntries=1\nFile1=a\nLength1=3\nFile2=b\nTitle2=B\nLength2=4\n",
            {{3, u"a", u"a"}}, 3, 3},
    PlsCase{"StreamsIgnoreTitleAndLength",
            "NumberOfEntries=3\nFile1=http://x\nTitle1=T\nLength1=100\nFile2=radio HTTP://y\nLength2=5\n"
            "File3=https://z\nTitle3=S\nLength3=7\n",
            {{-2, u"http://x", u"http://x"}, {-2, u"radio HTTP://y", u"radio HTTP://y"}, {7, u"S", u"https://z"}}, 7, 7},
    PlsCase{"EmptyTitleStaysEmpty", "NumberOfEntries=1\nFile1=a.mp3\nTitle1=\n", {{-2, u"", u"a.mp3"}}, 0, 0},
    PlsCase{"KeysMatchWithTheirCase", "NumberOfEntries=1\nfile1=x.mp3\n", {{-2, u"---", u""}}, 0, 0},
    PlsCase{"CommentsCutTitlesAndLocations", "NumberOfEntries=2\nFile1=a\nTitle1=Best of #1\nFile2=C:\\Music\\#1\\a.mp3\n",
            {{-2, u"Best of", u"a"}, {-2, u"C:\\Music\\", u"C:\\Music\\"}}, 0, 0},
    PlsCase{"ZeroLengthCounts", "NumberOfEntries=1\nFile1=a\nLength1=0\n", {{0, u"a", u"a"}}, 0, 0},
    PlsCase{"EmptyFileValueStillCountsItsLength", "NumberOfEntries=1\nFile1=\nLength1=5\n", {{5, u"", u""}}, 5, 5},
    PlsCase{"LengthWithoutANumberIsZero", "NumberOfEntries=1\nFile1=a\nLength1=abc\n", {{0, u"a", u"a"}}, 0, 0},
    PlsCase{"ContinuationLineJoinsTheTitle", "NumberOfEntries=1\nFile1=a\nTitle1=Alpha\nsecond line\n",
            {{-2, u"Alpha\nsecond line", u"a"}}, 0, 0},
    PlsCase{"ContinuationCanMakeAStream", "NumberOfEntries=1\nFile1=a\nhttp://b\nLength1=5\n",
            {{-2, u"a\nhttp://b", u"a\nhttp://b"}}, 0, 0},
    PlsCase{"ZeroByteEndsTheText", "NumberOfEntries=1\nFile1=a\0b\nTitle1=\0t\n"s, {{-2, u"", u"a"}}, 0, 0},
    PlsCase{"NumbersWithLeadingZerosOrSignsAreOtherKeys",
            "NumberOfEntries=2\nFile01=a\nLength01=5\nFile+2=b\nFile1=c\nLength1=3\n", {{3, u"c", u"c"}, {-2, u"---", u""}},
            3, 3},
    // The sums follow the entry numbers, not the order of the lines.
    PlsCase{"TotalsSaturateInEntryOrder",
            "NumberOfEntries=3\nFile3=c\nLength3=-5\nFile1=a\nLength1=2147483647\nFile2=b\nLength2=1\n",
            {{INT32_MAX, u"a", u"a"}, {1, u"b", u"b"}, {-5, u"c", u"c"}}, INT32_MAX, INT32_MAX - 5},
    PlsCase{"LengthsBeyond32BitsStopAtTheLimits", "NumberOfEntries=2\nFile1=a\nLength1=99999999999\nFile2=b\nLength2=-99999999999\n",
            {{INT32_MAX, u"a", u"a"}, {INT32_MIN, u"b", u"b"}}, INT32_MAX, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlsModel, WithoutEntriesTheStatusSaysSo) {
    // The cases reach the status by different ways. The key may be absent, written in another
    // case, or preceded by a byte order mark that stays part of it. The value may be below 1, or
    // have no digits and read as 0. The end marker inside a title stops the reading before the
    // count is reached, and a comment sign before "=" leaves a line without a delimiter.
    for (const std::string& bytes : {""s, "[playlist]\nFile1=a\n"s, "NumberOfEntries=0\nFile1=a\n"s, "NumberOfEntries=-3\n"s,
                                    "numberofentries=2\nFile1=a\n"s, "\xEF\xBB\xBFNumberOfEntries=2\nFile1=a\n"s,
                                    "NumberOfEntries=abc\n"s, "NumberOfEntries=\n"s, "NumberOfEntries=-99999999999\n"s,
                                    "File1=a\nTitle1=EndConfigFile Remix\nNumberOfEntries=1\n"s,
                                    "NumberOfEntries # =2\n"s}) {
        const model::Pls pls = model::Pls::Read(bytes);
        // The bytes are added to each message because the loop sets no trace. declared is not
        // checked, since it keeps a value such as -3.
        EXPECT_EQ(pls.status, model::StatusNoEntries) << bytes;
        EXPECT_EQ(pls.count, 0) << bytes;
        EXPECT_EQ(pls.totals.known, 0) << bytes;
        EXPECT_EQ(pls.totals.raw, 0) << bytes;
    }
}

TEST(PlsModel, LargestCountBuildsEntriesOnDemand) {
    // All three counts must end at INT32_MAX. The second is 2^32 + 1 and would become 1 if it
    // wrapped at 32 bits; the third does not fit in 64 bits either.
    for (const char* count : {"2147483647", "4294967297", "99999999999999999999"}) {
        SCOPED_TRACE(count);
        // File2147483648 lies one above the largest count, so its length of 1000 must stay out of
        // the totals, while number 2147483647 is still inside.
        const model::Pls pls = model::Pls::Read(std::string("NumberOfEntries=") + count +
                                                "\nFile1=a\nLength1=60\nFile2147483647=z\nTitle2147483647=Z\n"
                                                "Length2147483647=7\nFile2147483648=y\nLength2147483648=1000\n");
        EXPECT_EQ(pls.status, model::StatusOk);
        EXPECT_EQ(pls.declared, INT32_MAX);
        EXPECT_EQ(pls.count, INT32_MAX);
        // 60 from the first entry and 7 from the last. The sum comes from the File keys present,
        // so the two billion numbers between them are not visited.
        EXPECT_EQ(pls.totals.known, 67);
        EXPECT_EQ(pls.totals.raw, 67);
        ExpectEntry(pls.EntryAt(1), 1, {60, u"a", u"a"});
        // A number inside the count without a File key still yields an entry, the placeholder.
        ExpectEntry(pls.EntryAt(2), 2, {-2, u"---", u""});
        ExpectEntry(pls.EntryAt(INT32_MAX), INT32_MAX, {7, u"Z", u"z"});
    }
}

TEST(PlsModel, TextIsDecodedInTheAnsiCodePage) {
    char16_t probe[2] = {};
    // Passes an explicit length of 2, so no terminator is counted and a single-byte page must
    // return exactly 2. In Windows-1252 byte 0x80 is the euro sign and 0xC3 is U+00C3.
    if (platform::MultiByteToWide(platform::CodePageAnsi, "\x80\xC3", 2, probe, 2) != 2 || probe[0] != 0x20AC ||
        probe[1] != 0x00C3)
        GTEST_SKIP() << "the ANSI code page is not Windows-1252";
    // The bytes C3 A9 would be a single letter in UTF-8 but are two characters in Windows-1252, so
    // the expected title shows that PLS text does not go through the UTF-8 decoding used for M3U.
    const model::Pls pls = model::Pls::Read("NumberOfEntries=1\nFile1=C:\\M\xFCsik\\a.mp3\nTitle1=Caf\xC3\xA9 \x80\n");
    ExpectEntry(pls.EntryAt(1), 1, {-2, u"Caf\u00C3\u00A9 \u20AC", u"C:\\M\u00FCsik\\a.mp3"});
}

}  // namespace
