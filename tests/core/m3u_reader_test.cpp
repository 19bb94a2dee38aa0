// The M3U reader on small fixture files: how lines of each kind fill the
// entries and the totals, and what bad input comes to.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "playlist/m3u_rules.h"
#include "playlist/playlist_info.h"
#include "playlist/text_scan.h"
#include "test_util.h"

using testutil::Str;
using testutil::U8;

namespace {

using namespace std::string_literals;

// One entry as the reader should leave it. A `seconds` of -2 is Unset, the unknown length; a -1
// written in the file stays -1 and is a different value. An entry without a title of its own
// expects its location in both text fields.
struct Expected {
    std::int32_t seconds;
    std::u16string title;
    std::u16string location;
};

// One playlist given as raw bytes, with all it should come to. `bytes` is a std::string so that a
// case can hold zero bytes; such a literal needs the s suffix, or it would end at its first zero.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Expected> entries;
    // Sum in which negative lengths count as nothing: lengths -1 and 10 give 10.
    std::int32_t knownSeconds;
    // Sum of every length as stored, the negative ones included: -1 and 10 give 9, and two entries
    // of unknown length give -4. Like the known sum, it stops at the 32-bit limits instead of
    // wrapping.
    std::int32_t rawSeconds;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ReadCase.
// Without it a failing case would be printed as a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

// gtest builds a new fixture object for each row of the table, so no two cases share a ScratchDir
// object although all write the same file name.
class M3uReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    testutil::ScratchDir dir_;
};

// Calls ReadM3u directly rather than Load, which keeps the test to the reader itself. ReadM3u
// takes no argument and finds the file through `pathParts`, so Split has to come first.
TEST_P(M3uReadTest, FillsEntriesAndTotalsByTheLineRules) {
    const ReadCase& c = GetParam();
    PlaylistInfo info;
    info.pathParts.Split(testutil::Wide(dir_.Write("list.m3u", c.bytes)).c_str());
    info.ReadM3u();
    EXPECT_EQ(info.status, StatusOk);
    // size() is the count of all entries in the file, kept() the ones stored. For lists as short
    // as these the two agree. Both checks are ASSERTs because the loop below indexes kept() by the
    // expected count and would run past its end if fewer were stored.
    ASSERT_EQ(info.entries.size(), static_cast<std::int64_t>(c.entries.size()));
    ASSERT_EQ(info.entries.kept().size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const PlaylistEntry& got = info.entries.kept()[i];
        // Entries are numbered from 1, in file order; lines that make no entry use up no number.
        EXPECT_EQ(got.number, static_cast<std::int32_t>(i + 1)) << "entry " << i + 1;
        EXPECT_EQ(got.seconds, c.entries[i].seconds) << "entry " << i + 1;
        EXPECT_EQ(Str(got.title), c.entries[i].title) << "entry " << i + 1 << ": " << U8(Str(got.title));
        EXPECT_EQ(Str(got.location), c.entries[i].location) << "entry " << i + 1 << ": " << U8(Str(got.location));
        // The reader puts its text in the wide fields only; the narrow ones must stay empty.
        EXPECT_TRUE(got.narrowTitle.empty() && got.narrowLocation.empty());
    }
    EXPECT_EQ(info.knownSeconds, c.knownSeconds);
    EXPECT_EQ(info.rawSeconds, c.rawSeconds);
    // The counter is the number the next entry would get, so it is 1 after an empty file and 4
    // after three entries.
    EXPECT_EQ(info.counter, static_cast<std::int32_t>(c.entries.size() + 1));
}

// UTF-16LE bytes of an ASCII text.
std::string Utf16Le(std::string_view ascii) {
    // Each character becomes its own byte and a zero byte, which is right for ASCII only. The
    // initializer list appends both bytes; appending a C string would drop the zero.
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) bytes += {c, '\0'};
    return bytes;
}

// Two rows need tracing. Utf16FileIsCutAtItsLineFeedBytes: lines are split at byte 0x0A, so the
// zero half of each line feed starts the next line. The first line decodes up to the zero after
// '#', the second starts with a zero and is empty, and the last is that one zero: three entries,
// raw -6. LengthsSaturateAtTheLimits: the raw sum stays at 2147483647 after b, falls to 2147483646
// with -1, and adding -2147483648 gives -2. The lambda at the end makes the row names test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, M3uReadTest, ::testing::Values(
    ReadCase{"EmptyFile", "", {}, 0, 0},
    ReadCase{"BlankAndHeaderLinesOnly", "\n\n#EXTM3U\r\n\n#extm3u\n", {}, 0, 0},
    ReadCase{"InfoThenLocation", "#EXTINF:123,Title\nsong.mp3\n", {{123, u"Title", u"song.mp3"}}, 123, 123},
    ReadCase{"TitleKeepsLeadingBlank", "#EXTINF:123, Title\na", {{123, u" Title", u"a"}}, 123, 123},
    ReadCase{"TitleKeepsLaterCommas", "#EXTINF:1,Artist, Song\na", {{1, u"Artist, Song", u"a"}}, 1, 1},
    ReadCase{"NoCommaMakesAllTitle", "#EXTINF:123\na", {{-2, u"123", u"a"}}, 0, -2},
    ReadCase{"EmptyLengthIsUnknown", "#EXTINF:,Title\na", {{-2, u"Title", u"a"}}, 0, -2},
    ReadCase{"LengthOfLettersIsZero", "#EXTINF:abc,Title\na", {{0, u"Title", u"a"}}, 0, 0},
    ReadCase{"LengthStopsAtTheFirstNonDigit", "#EXTINF:3.5,T\na\n#EXTINF:5:30,U\nb\n#EXTINF:007x,V\nc\n",
             {{3, u"T", u"a"}, {5, u"U", u"b"}, {7, u"V", u"c"}}, 15, 15},
    ReadCase{"BlankOrPlusBeforeDigitsGivesZero", "#EXTINF: 7,T\na\n#EXTINF:+3,U\nb\n", {{0, u"T", u"a"}, {0, u"U", u"b"}}, 0, 0},
    ReadCase{"InfoTagInAnyCase", "#extinf:60,Song\na\n#ExtInf:5,B\nb", {{60, u"Song", u"a"}, {5, u"B", u"b"}}, 65, 65},
    ReadCase{"MinusOneIsStoredAndOnlyLowersRaw", "#EXTINF:-1,Title\na\n#EXTINF:10,B\nb",
             {{-1, u"Title", u"a"}, {10, u"B", u"b"}}, 10, 9},
    ReadCase{"EmptyTitleTakesTheLocation", "#EXTINF:123,\nsong.mp3", {{123, u"song.mp3", u"song.mp3"}}, 123, 123},
    ReadCase{"StreamDropsTheInfoLinesValues", "#EXTINF:100,T\nHtTp://radio/live\n#EXTINF:100,U\nhttps://host/a.mp3\n",
             {{-2, u"HtTp://radio/live", u"HtTp://radio/live"}, {100, u"U", u"https://host/a.mp3"}}, 100, 98},
    ReadCase{"StreamAnywhereInTheLine", "see http://x\n", {{-2, u"see http://x", u"see http://x"}}, 0, -2},
    ReadCase{"LocationsWithoutInfo", "a.mp3\nb.mp3\n", {{-2, u"a.mp3", u"a.mp3"}, {-2, u"b.mp3", u"b.mp3"}}, 0, -4},
    ReadCase{"LatestInfoLineWins", "#EXTINF:1,A\n#EXTINF:2,B\nf\n#EXTINF:1,A\n#EXTINF:7\ng\n",
             {{2, u"B", u"f"}, {-2, u"7", u"g"}}, 2, 0},
    ReadCase{"InfoAsLastLineMakesNoEntry", "a\n#EXTINF:5,x", {{-2, u"a", u"a"}}, 0, -2},
    ReadCase{"BlankAndHeaderBetweenInfoAndLocation", "#EXTINF:5,x\n\n#EXTM3U\nf", {{5, u"x", u"f"}}, 5, 5},
    ReadCase{"RemarksAndBlanksAreLocations", "# a remark\n   \n", {{-2, u"# a remark", u"# a remark"}, {-2, u"   ", u"   "}}, 0, -4},
    ReadCase{"HeaderAnywhereIgnoresTheWholeLine", "#EXTINF:5,best of #extm3u\nf\nx #EXTM3U http://a\n", {{-2, u"f", u"f"}}, 0, -2},
    ReadCase{"InfoTagInsideALocation", "C:\\a#EXTINF:7,b\nf", {{0, u"b", u"f"}}, 0, 0},
    ReadCase{"CrLfEndsLines", "#EXTINF:5,x\r\nf\r\n", {{5, u"x", u"f"}}, 5, 5},
    ReadCase{"CrCrLfLeavesOneCr", "a\r\n\r\r\n#EXTINF:5,x\r\r\nf\r\r\n", {{-2, u"a", u"a"}, {-2, u"\r", u"\r"}, {5, u"x\r", u"f\r"}}, 5, 1},
    ReadCase{"CrOnlyFileIsOneLine", "a\rb\r", {{-2, u"a\rb\r", u"a\rb\r"}}, 0, -2},
    ReadCase{"CrOnlyFileWithHeaderHasNoEntries", "#EXTM3U\r#EXTINF:5,x\rf\r", {}, 0, 0},
    ReadCase{"BomBeforeHeaderVanishes", "\xEF\xBB\xBF#EXTM3U\nf", {{-2, u"f", u"f"}}, 0, -2},
    ReadCase{"BomBeforeLocationStays", "\xEF\xBB\xBF" "f\n", {{-2, u"\uFEFFf", u"\uFEFFf"}}, 0, -2},
    // The é last in the line: Wine's conversion lets such a lead byte take
    // the terminator along, and the U+FFFD must not be lost with it.
    ReadCase{"EightBitTextShowsReplacements", "#EXTINF:5,Caf\xE9\nCaf\xE9.mp3", {{5, u"Caf\uFFFD", u"Caf\uFFFD.mp3"}}, 5, 5},
    ReadCase{"NonAsciiText", "#EXTINF:5,\xC3\x89lo\xC3\xAFse \xF0\x9F\x8E\xB5\n\xD0\x96.mp3",
             {{5, u"\u00C9lo\u00EFse \U0001F3B5", u"\u0416.mp3"}}, 5, 5},
    // Dotless i and long s do not upper-case to ASCII, so these are no tags.
    ReadCase{"LookalikeLettersAreNoTags", "#EXT\xC4\xB1NF:5,x\n#EXTM3\xC5\xBF\nh\xC5\xBFttp://a\n",
             {{-2, u"#EXT\u0131NF:5,x", u"#EXT\u0131NF:5,x"}, {-2, u"#EXTM3\u017F", u"#EXTM3\u017F"}, {-2, u"h\u017Fttp://a", u"h\u017Fttp://a"}}, 0, -6},
    ReadCase{"Utf16FileIsCutAtItsLineFeedBytes", Utf16Le("#EXTM3U\r\nsong.mp3\r\n"),
             {{-2, u"\uFFFD\uFFFD#", u"\uFFFD\uFFFD#"}, {-2, u"", u""}, {-2, u"", u""}}, 0, -6},
    ReadCase{"SubstituteByteEndsTheText", "a\nb\x1A\nc\n", {{-2, u"a", u"a"}, {-2, u"b", u"b"}}, 0, -4},
    ReadCase{"TextEndsAtTheFirstZeroByte", "#EXTINF:5,T\n\0xyz\nab\0#EXTM3U\n\0\n"s,
             {{5, u"T", u""}, {-2, u"ab", u"ab"}, {-2, u"", u""}}, 5, 1},
    ReadCase{"ZeroByteCutsAnInfoLine", "#EXTINF:5\0,T\nf\n"s, {{-2, u"5", u"f"}}, 0, -2},
    ReadCase{"ThreeStreams", "http://a\nhttp://b\nhttp://c\n",
             {{-2, u"http://a", u"http://a"}, {-2, u"http://b", u"http://b"}, {-2, u"http://c", u"http://c"}}, 0, -6},
    // A location is shown only as a title, so it is kept as far as one:
    // one unit past the longest shown.
    ReadCase{"TitlesUpTo1024UnitsShowWhole", "#EXTINF:1," + std::string(1024, 't') + "\n" + std::string(3000, 'l') + "\n",
             {{1, std::u16string(1024, u't'), std::u16string(1025, u'l')}}, 1, 1},
    ReadCase{"LengthsSaturateAtTheLimits",
             "#EXTINF:2147483647,a\na\n#EXTINF:2147483647,b\nb\n#EXTINF:-1,c\nc\n#EXTINF:2147483648,d\nd\n",
             {{INT32_MAX, u"a", u"a"}, {INT32_MAX, u"b", u"b"}, {-1, u"c", u"c"}, {INT32_MIN, u"d", u"d"}}, INT32_MAX, -2},
    ReadCase{"NegativeLengthsSaturateToo", "#EXTINF:-2147483648,a\na\n#EXTINF:-2147483648,b\nb\n",
             {{INT32_MIN, u"a", u"a"}, {INT32_MIN, u"b", u"b"}}, 0, INT32_MIN}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class M3uFileTest : public ::testing::Test {
protected:
    // Returns the full path in UTF-16, the form that both Split and TipTextForPath are given here.
    std::u16string Write(const std::string& name, const std::string& bytes) { return testutil::Wide(dir_.Write(name, bytes)); }
    testutil::ScratchDir dir_;
};

// A file that cannot be opened differs from an empty one by its status alone: entries, counter and
// sums are at the same values that an empty file gives.
TEST_F(M3uFileTest, UnopenablePathsAreNotOpenedAndGetNoTip) {
    // A directory whose name ends like a playlist's, so the extension cannot be what rules it out.
    std::filesystem::create_directory(dir_.path() / "folder.m3u");
    for (const std::u16string& path : {testutil::Wide(dir_.path() / "missing.m3u"), testutil::Wide(dir_.path() / "folder.m3u")}) {
        PlaylistInfo info;
        info.pathParts.Split(path.c_str());
        info.ReadM3u();
        EXPECT_EQ(info.status, StatusNotOpened) << U8(path);
        EXPECT_TRUE(info.entries.empty());
        EXPECT_EQ(info.counter, 1);
        EXPECT_EQ(info.knownSeconds, 0);
        EXPECT_EQ(info.rawSeconds, 0);
        EXPECT_TRUE(TipTextForPath(path.c_str()).IsEmpty()) << U8(path);
    }
}

// The second entry has no info line, so it shows its location and dashes for its time, and the
// total counts only the known 65 seconds. Both rows are 18 characters wide, and so is the rule.
// The size is that of the file: 8 + 17 + 10 + 5 = 40 bytes.
TEST_F(M3uFileTest, TipShowsEntriesAndTotals) {
    const auto path = Write("mix.m3u8", "#EXTM3U\n#EXTINF:65,Intro\nintro.mp3\nLive\n");
    EXPECT_EQ(Str(TipTextForPath(path.c_str())), u" 1. Intro   (1:05)\n"
                                                 u" 2. Live   (--:--)\n"
                                                 u"------------------\n"
                                                 u"Total playing time: 1:05\n"
                                                 u"Size: 40 bytes");
}

// With no known length at all the total is shown as dashes, not as 0:00. Here the known sum is 0
// and the raw sum three times -2.
TEST_F(M3uFileTest, StreamsOnlyMakeTheTotalUnknown) {
    const auto path = Write("radio.m3u", "http://a\nhttp://b\nhttp://c\n");
    EXPECT_EQ(Str(TipTextForPath(path.c_str())), u" 1. http://a   (--:--)\n"
                                                 u" 2. http://b   (--:--)\n"
                                                 u" 3. http://c   (--:--)\n"
                                                 u"----------------------\n"
                                                 u"Total playing time: --:--\n"
                                                 u"Size: 27 bytes");
}

TEST_F(M3uFileTest, SaturatedTotalStaysTheLargestLength) {
    // Two lengths of 2147483647 once wrapped to -2, which read as unknown.
    const auto path = Write("huge.m3u", "#EXTINF:2147483647,a\na\n#EXTINF:2147483647,b\nb\n");
    // 2147483647 seconds are 596523 hours (2147482800 seconds) and 847 seconds more, which is
    // 14:07.
    const std::u16string tip = Str(TipTextForPath(path.c_str()));
    EXPECT_NE(tip.find(u"Total playing time: 596523:14:07\n"), std::u16string::npos) << U8(tip);
}

// A read is 256 KiB; these lines span reads, and one has its CR as the last
// byte of a read and its LF as the first of the next. Of the long ones the
// entry keeps what the tip shows: the title cut after 1,023 units.
TEST_F(M3uFileTest, LinesAcrossReadsLoseOnlyTheirCrLfAndShowTheirFirstUnits) {
    const std::size_t read = scan::TextReads::DefaultReadSize;
    const std::string first = "#EXTINF:4,x\r\nshort\r\n";
    const std::string info = "#EXTINF:9,";
    // Everything before the title's CR adds up to read - 1 bytes, which makes the CR the last byte
    // of the first read. A change to `first` or `info` keeps this true, as their sizes are
    // subtracted.
    const std::string title(read - 1 - first.size() - info.size(), 't');
    // Longer than two whole reads, so at least one read holds nothing but the middle of this line,
    // with no line end in it.
    const std::string location(2 * read + 12345, 'l');
    // The same file twice, the second time with a stream as the long location. That shows that the
    // kind of line is still judged right when only its first units are kept.
    for (const bool stream : {false, true}) {
        const auto path = Write("long.m3u", first + info + title + "\r\n" + (stream ? "http://" : "") + location + "\r\n");
        PlaylistInfo playlist;
        playlist.pathParts.Split(path.c_str());
        playlist.ReadM3u();
        ASSERT_EQ(playlist.entries.size(), 2);
        const auto& kept = playlist.entries.kept();
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(Str(kept[0].title), u"x");
        EXPECT_EQ(Str(kept[0].location), u"short");
        // A stream shows its location, cut alike.
        EXPECT_EQ(Str(kept[1].title), stream ? u"http://" + std::u16string(1016, u'l') + u"\u2026"
                                             : std::u16string(1023, u't') + u"\u2026");
        EXPECT_EQ(kept[1].seconds, stream ? Unset : 9);
        // The first entry adds 4 in both rounds. The second adds its 9 or, as a stream, the -2 of
        // an unknown length.
        EXPECT_EQ(playlist.rawSeconds, stream ? 2 : 13);
    }
}

// A UTF-8 sequence cut by a read boundary decodes whole, in a short line
// after a long one and in a long line.
TEST_F(M3uFileTest, SequenceAcrossAReadBoundaryDecodesWhole) {
    const std::size_t read = scan::TextReads::DefaultReadSize;
    // 7 + (read - 12) bytes here, then the line feed and "abc", come to read - 1. So 0xC3 is the
    // last byte of the first read and 0xA9 the first of the second. The line starts with the
    // header tag and makes no entry, which is why two entries are expected from three lines.
    const std::string first = "#EXTM3U" + std::string(read - 12, 'a');
    const auto path = Write("cut.m3u", first + "\nabc\xC3\xA9\n" + std::string(read - 1, 'b') + "\xC3\xA9\n");
    PlaylistInfo info;
    info.pathParts.Split(path.c_str());
    info.ReadM3u();
    ASSERT_EQ(info.entries.kept().size(), 2u);
    EXPECT_EQ(Str(info.entries.kept()[0].title), u"abc\u00E9");
    EXPECT_EQ(Str(info.entries.kept()[1].title), std::u16string(1023, u'b') + u"\u2026");
    ASSERT_EQ(info.entries.size(), 2);
    EXPECT_EQ(info.rawSeconds, -4);
}

// However long the list, only what the tip can show is stored; the rest is
// counted and summed.
TEST_F(M3uFileTest, LongListsAreCountedWholeButKeptOnlyAsFarAsTheTipLists) {
    std::string bytes = "#EXTM3U\n";
    const int count = 100000;
    // The lengths run 1, 2, ... 6, 0 and start over. A length of 0 is known and adds nothing.
    for (int i = 1; i <= count; ++i) bytes += "#EXTINF:" + std::to_string(i % 7) + ",Song " + std::to_string(i) + "\nsong.mp3\n";
    // A stream at the very end, far past what is stored: it must still be counted and must lower
    // the raw sum by 2.
    bytes += "http://last\n";
    const auto path = Write("many.m3u", bytes);
    PlaylistInfo info;
    info.pathParts.Split(path.c_str());
    info.ReadM3u();
    EXPECT_EQ(info.entries.size(), count + 1);
    EXPECT_EQ(info.counter, count + 2);
    // A loose upper bound: the point is that storage does not grow with the file, not how many
    // entries are kept.
    EXPECT_LT(info.entries.kept().size(), 60u);
    // 1+2+...+6 for every 7 entries: 14285 full weeks and 1+2+3+4+5 more.
    EXPECT_EQ(info.knownSeconds, 14285 * 21 + 15);
    EXPECT_EQ(info.rawSeconds, 14285 * 21 + 15 - 2);
    const std::u16string tip = Str(TipTextForPath(path.c_str()));
    EXPECT_EQ(tip.find(u" 1. Song 1   (00:01)\n"), 0u) << U8(tip);
    // The line of dots directly above the rule shows that the list was cut. The total below it
    // still covers all entries: 299985 + 15 = 300000 seconds, or 83:20:00.
    EXPECT_NE(tip.find(u"...\n-"), std::u16string::npos) << U8(tip);
    EXPECT_NE(tip.find(u"Total playing time: 83:20:00\n"), std::u16string::npos) << U8(tip);
}

// Binary junk named .m3u reads to some result without fault; the sanitizers
// watch the reading.
TEST_F(M3uFileTest, BinaryFileReadsToTheEnd) {
    std::string bytes;
    // A fixed start value makes the same junk on every run, so a failure can be repeated. The
    // unsigned type matters, because the multiplication below is meant to wrap.
    std::uint32_t x = 12345;
    for (int i = 0; i < 600000; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, since the low bits of such a generator repeat after short periods.
        const char c = static_cast<char>(x >> 24);
        // 0x1A ends the text, so one left in would stop the reading early. As a line feed it makes
        // two of the 256 byte values end a line, about 4,700 in 600,000 bytes, far above the 1,000
        // entries asked for below.
        bytes += c == '\x1A' ? '\n' : c;
    }
    const auto path = Write("junk.m3u", bytes);
    PlaylistInfo info;
    info.pathParts.Split(path.c_str());
    info.ReadM3u();
    EXPECT_EQ(info.status, StatusOk);
    EXPECT_GT(info.entries.size(), 1000);
    EXPECT_FALSE(TipTextForPath(path.c_str()).IsEmpty());
}

// The result says whether the line had any bytes, not whether any text came out. That is why a
// line holding only a zero byte still becomes an entry, with empty text, while a blank line is
// skipped.
TEST(M3uDecodeLine, DecodesUpToTheFirstZeroByte) {
    PlaylistInfo info;
    CString text(u"old");
    EXPECT_FALSE(info.DecodeLine("", text));
    EXPECT_EQ(Str(text), u"old");  // a blank line ends before the text is touched
    EXPECT_TRUE(info.DecodeLine("\0abc"s, text));
    EXPECT_TRUE(text.IsEmpty());
    // The literal is split because a hex escape takes in every hex digit after it, and the 'b'
    // would become part of \xFF. The s suffix carries the zero byte and the 'c' after it into the
    // string.
    EXPECT_TRUE(info.DecodeLine("a\xC3\xA9\xFF" "b\0c"s, text));
    EXPECT_EQ(Str(text), u"a\u00E9\uFFFDb");
    EXPECT_EQ(info.decodedLength, 5);  // with the terminator
}

// The length text runs from the first colon to the first comma after it;
// empty, or without a comma, the length is unknown; the title is the rest.
TEST(M3uPendingEntry, InfoLineLengthTextEndsAtTheFirstCommaAfterTheFirstColon) {
    struct Case {
        const char16_t* line;
        std::int32_t seconds;
        const char16_t* title;
    };
    // In "a,b#EXTINF:9,T" the comma before the colon must not end the length. In "#EXTINF:-3,x,y"
    // the second comma belongs to the title. 4294967297 is 2^32 + 1 and comes out as 1: the
    // conversion keeps the low 32 bits, and only the sums saturate.
    for (const Case& c : {Case{u"#EXTINF:12345,T", 12345, u"T"}, Case{u"#EXTINF:,T", Unset, u"T"},
                          Case{u"#EXTINF:7", Unset, u"7"}, Case{u"#EXTINF:-3,x,y", -3, u"x,y"},
                          Case{u"a,b#EXTINF:9,T", 9, u"T"}, Case{u"#EXTINF:4294967297,T", 1, u"T"},
                          Case{u"#EXTINF:12ab,T", 12, u"T"}}) {
        PendingEntry pending;
        pending.ParseInfoLine(c.line);
        EXPECT_EQ(pending.entry.seconds, c.seconds) << U8(c.line);
        EXPECT_EQ(Str(pending.entry.title), c.title) << U8(c.line);
    }
}

// Follows one PendingEntry through its life: an info line fills length and title but leaves it
// incomplete, and a location line completes it. Title and length from the info line survive an
// ordinary location.
TEST(M3uPendingEntry, InfoAndLocationLinesFillTheEntry) {
    PendingEntry pending;
    const CString line(u"#EXTINF:5:30,Artist, Song");
    pending.ParseInfoLine(line);
    EXPECT_EQ(Str(line), u"#EXTINF:5:30,Artist, Song");  // the caller's text stays
    EXPECT_FALSE(pending.complete);
    EXPECT_EQ(pending.entry.seconds, 5);  // the length text "5:30" as StrToIntW reads it
    EXPECT_EQ(Str(pending.entry.title), u"Artist, Song");
    pending.ParseLocationLine(u"song.mp3");
    EXPECT_TRUE(pending.complete);
    EXPECT_EQ(Str(pending.entry.location), u"song.mp3");
    EXPECT_EQ(Str(pending.entry.title), u"Artist, Song");
    // A second location without a Reset between, so the old length 5 and title are still there to
    // be dropped. A stream sets the length back to Unset and shows its own address, and the tag is
    // matched in any case.
    pending.ParseLocationLine(u"HTTP://radio");
    EXPECT_EQ(pending.entry.seconds, Unset);
    EXPECT_EQ(Str(pending.entry.title), u"HTTP://radio");
    // Clears all that the next entry could otherwise inherit, the number included.
    pending.Reset();
    EXPECT_FALSE(pending.complete);
    EXPECT_EQ(pending.entry.number, Unset);
    EXPECT_TRUE(pending.entry.title.IsEmpty() && pending.entry.location.IsEmpty());
}

}  // namespace
