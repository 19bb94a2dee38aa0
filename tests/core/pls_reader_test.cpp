/*
 * Writes small .pls files byte by byte, loads them and holds the status, entries, totals and
 * finished tip against expectations spelled out by hand. The fixture's Load stores the path and
 * size of what it wrote and fills info_; the other helpers read that state, so Load has to come
 * first. Tests that load several files in a loop put a fresh PlaylistInfo into info_ before each
 * one. The last two tests go through TipTextForPath instead, because there the file's name matters
 * and not its keys.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playlist/playlist_info.h"
#include "test_util.h"

using testutil::ScratchDir;
using testutil::Str;
using testutil::U16;
using testutil::Wide;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// GoogleTest constructs a new fixture for each test, so nothing carries over between tests; within
// one test, dir_ is shared and a later Load under the same name replaces path_, size_ and info_'s
// contents.
class PlsReaderTest : public ::testing::Test {
protected:
    // Loads the bytes as a .pls file, as Explorer would ask for its tip.
    bool Load(const std::string& bytes, const fs::path& name = "list.pls") {
        path_ = dir_.Write(name, bytes);
        size_ = bytes.size();
        return info_.Load(Wide(path_).c_str());
    }
    // The reader alone, without the composer that reuses counter.
    std::int32_t CounterAfterReading() const {
        // A separate object reads path_ again, so info_ keeps what Load gave it. ReadPls takes no
        // path: it works from pathParts, which is why Split has to run before it.
        PlaylistInfo info;
        info.pathParts.Split(Wide(path_).c_str());
        info.ReadPls();
        return info.counter;
    }
    // The index counts from 0 while an entry's number counts from 1, and it reaches only the
    // entries that were built, which can be far fewer than entries.size().
    const PlaylistEntry& Entry(std::size_t index) const { return info_.entries.kept().at(index); }
    // The tip's closing line, without a line break. It uses the bytes handed to Load, so a test
    // needn't count them, and changing a test's input doesn't break its expected text.
    std::u16string SizeLine() const { return u"Size: " + U16(std::to_string(size_)) + u" bytes"; }

    ScratchDir dir_;
    fs::path path_;
    std::size_t size_ = 0;
    PlaylistInfo info_;
};

// Leaves out NumberOfEntries so that each case can add its own, and ends with a line break so that
// appended keys start a new line. Entry 2 has no Title, which exercises the fallback to the
// location.
const std::string twoEntries =
    "File1=C:\\Music\\a.mp3\n"
    "Title1=Alpha\n"
    "Length1=185\n"
    "File2=b.mp3\n"
    "Length2=-1\n";

TEST_F(PlsReaderTest, ReadsTheEntriesWhereverNumberOfEntriesStands) {
    for (const std::string& bytes : {"[playlist]\n" + twoEntries + "NumberOfEntries=2\nVersion=2\n",
                                     "NumberOfEntries=2\n[playlist]\n" + twoEntries + "Version=2\n"}) {
        info_ = PlaylistInfo();
        ASSERT_TRUE(Load(bytes));
        EXPECT_EQ(info_.status, StatusOk);
        EXPECT_EQ(info_.declaredEntryCount, 2);
        ASSERT_EQ(info_.entries.size(), 2);
        // size() is the declared count and kept() holds the entries really built; with only two
        // entries both agree.
        ASSERT_EQ(info_.entries.kept().size(), 2u);
        EXPECT_EQ(Entry(0).number, 1);
        EXPECT_EQ(Str(Entry(0).title), u"Alpha");
        EXPECT_EQ(Str(Entry(0).location), u"C:\\Music\\a.mp3");
        EXPECT_EQ(Entry(0).seconds, 185);
        EXPECT_EQ(Entry(0).narrowTitle, "Alpha");
        EXPECT_EQ(Entry(0).narrowLocation, "C:\\Music\\a.mp3");
        EXPECT_EQ(Entry(1).number, 2);
        EXPECT_EQ(Str(Entry(1).title), u"b.mp3");
        EXPECT_EQ(Str(Entry(1).location), u"b.mp3");
        EXPECT_EQ(Entry(1).seconds, -1);
        EXPECT_EQ(Entry(1).narrowTitle, "b.mp3");
        EXPECT_EQ(info_.knownSeconds, 185);
        // The raw sum takes in the -1 of entry 2, 185 - 1 = 184, while the known sum leaves
        // negative lengths out.
        EXPECT_EQ(info_.rawSeconds, 184);
        // Reading leaves the counter one past the last entry: 3 for two entries.
        EXPECT_EQ(CounterAfterReading(), 3);
        // The dash line is as wide as the widest entry line, here the 19 characters of entry 2.
        EXPECT_EQ(Str(info_.tipText), u" 1. Alpha   (3:05)\n"
                                      u" 2. b.mp3   (--:--)\n"
                                      u"-------------------\n"
                                      u"Total playing time: 3:05\n" +
                                          SizeLine());
    }
}

TEST_F(PlsReaderTest, NoUsableEntryCountGivesNoTip) {
    // Among these, keys are case-sensitive, a byte order mark becomes part of the first key and so
    // hides it, and "EndConfigFile" inside a title ends the reading before the count is reached.
    const std::string cases[] = {
        twoEntries,
        twoEntries + "NumberOfEntries=0\n",
        twoEntries + "NumberOfEntries=-3\n",
        twoEntries + "numberofentries=2\n",
        twoEntries + "NumberOfEntries=abc\n",
        twoEntries + "NumberOfEntries=\n",
        twoEntries + "NumberOfEntries=-99999999999999999999\n",
        twoEntries + "#NumberOfEntries=2\n",
        "\xEF\xBB\xBFNumberOfEntries=2\n" + twoEntries,
        twoEntries + "Title2=EndConfigFile Remix\nNumberOfEntries=2\n",
        "",
    };
    for (const std::string& bytes : cases) {
        info_ = PlaylistInfo();
        // Load still succeeds, as the file was read; the lack of entries shows only in the status.
        EXPECT_TRUE(Load(bytes)) << bytes;
        EXPECT_EQ(info_.status, StatusNoEntries) << bytes;
        EXPECT_TRUE(info_.entries.empty()) << bytes;
        EXPECT_EQ(Str(info_.tipText), u"") << bytes;
        EXPECT_EQ(Str(TipTextForPath(Wide(path_).c_str())), u"") << bytes;
    }
}

TEST_F(PlsReaderTest, FileThatDoesNotOpenGivesNoTip) {
    fs::create_directories(dir_.path() / "folder.pls");
    for (const fs::path& path : {dir_.path() / "missing.pls", dir_.path() / "folder.pls"}) {
        PlaylistInfo info;
        EXPECT_FALSE(info.Load(Wide(path).c_str()));
        // A failed load leaves StatusOk behind, so the status can't tell failure from success;
        // Load's return value has to.
        EXPECT_EQ(info.status, StatusOk);
        EXPECT_TRUE(info.entries.empty());
        EXPECT_EQ(Str(info.tipText), u"");
    }
}

TEST_F(PlsReaderTest, MissingFileKeysGivePlaceholdersAndKeysAboveNAreIgnored) {
    // Entry 2 has a title and a length but its location key is written "file2", which doesn't
    // count as File2. Without a location the title and the 9 seconds are dropped too, and entry 4
    // lies beyond N.
    ASSERT_TRUE(Load("NumberOfEntries=3\nFile1=a\nfile2=b\nTitle2=B\nLength2=9\nFile4=d\nLength4=7\n"));
    ASSERT_EQ(info_.entries.size(), 3);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(Entry(i).number, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(Str(Entry(i).title), u"---");
        EXPECT_EQ(Str(Entry(i).location), u"");
        EXPECT_EQ(Entry(i).seconds, Unset);
        EXPECT_EQ(Entry(i).narrowTitle, "");
        EXPECT_EQ(Entry(i).narrowLocation, "");
    }
    EXPECT_EQ(info_.knownSeconds, 0);
    EXPECT_EQ(info_.rawSeconds, 0);
    EXPECT_EQ(CounterAfterReading(), 4);
}

TEST_F(PlsReaderTest, StreamsShowTheirLocationAndAddNoLength) {
    struct Case {
        std::string file;
        bool stream;
    };
    const Case cases[] = {
        {"http://radio.example/live", true},
        {"HTTP://RADIO.EXAMPLE/LIVE", true},
        {"hTtP://x", true},
        {"see http://x", true},
        {"\xE9t\xE9 http://x", true},
        {"https://radio.example/live", false},
        {"http:/x", false},
        {"C:\\http\\a.mp3", false},
        {"x\0http://y"s, false},  // the location ends at the zero byte
    };
    for (const Case& c : cases) {
        info_ = PlaylistInfo();
        ASSERT_TRUE(Load("NumberOfEntries=1\nFile1=" + c.file + "\nTitle1=Song\nLength1=60\n"));
        ASSERT_EQ(info_.entries.size(), 1);
        // c_str() ends the text at a zero byte, so the last case expects the location "x".
        const std::u16string location = Str(CString(c.file.c_str()));
        EXPECT_EQ(Str(Entry(0).location), location);
        EXPECT_EQ(Str(Entry(0).title), c.stream ? location : u"Song") << c.file;
        EXPECT_EQ(Entry(0).seconds, c.stream ? Unset : 60) << c.file;
        EXPECT_EQ(info_.knownSeconds, c.stream ? 0 : 60) << c.file;
        EXPECT_EQ(info_.rawSeconds, c.stream ? 0 : 60) << c.file;
    }
}

TEST_F(PlsReaderTest, AllStreamsTotalZeroNotUnknown) {
    // Were the stream's -1 added, the raw sum would be -1. It stays 0, and the total reads 00:00
    // instead of the --:-- shown when only unknown lengths were summed.
    ASSERT_TRUE(Load("NumberOfEntries=2\nFile1=http://a\nLength1=-1\nFile2=http://b\nLength2=30\n"));
    EXPECT_EQ(info_.knownSeconds, 0);
    EXPECT_EQ(info_.rawSeconds, 0);
    EXPECT_NE(Str(info_.tipText).find(u"Total playing time: 00:00\n"), std::u16string::npos);
}

TEST_F(PlsReaderTest, TitleAndLocationRules) {
    struct Case {
        std::string lines;
        std::u16string title, location;
        std::int32_t seconds;
    };
    // An empty Title stays empty and doesn't fall back to the location. A '#' cuts the rest of the
    // value, with the blanks before it. A line without '=' continues the value above, a repeated
    // key takes its last value, and only the first '=' separates key from value. A Length without
    // digits gives 0, while a missing one gives Unset.
    const Case cases[] = {
        {"File1=a.mp3\nTitle1=\n", u"", u"a.mp3", Unset},
        {"File1=a.mp3\nTitle1=Best of #1\n", u"Best of", u"a.mp3", Unset},
        {"File1=C:\\Music\\#1\\a.mp3\n", u"C:\\Music\\", u"C:\\Music\\", Unset},
        {"File1=\nLength1=5\n", u"", u"", 5},
        {"File1=a\nLength1=0\n", u"a", u"a", 0},
        {"File1=a\nTitle1=Alpha\nmore\nLength1=7\n", u"Alpha\nmore", u"a", 7},
        {"File1=a\nTitle1=one\nTitle1=two\n", u"two", u"a", Unset},
        {"File1=a\nTitle1=x=y\n", u"x=y", u"a", Unset},
        {"File1=ab\0cd\n"s, u"ab", u"ab", Unset},
        {"File1=a\nLength1=12 34\n", u"a", u"a", 12},
        {"File1=a\nLength1=abc\n", u"a", u"a", 0},
        {"File1=a\nLength1=+5\n", u"a", u"a", 5},
    };
    for (const Case& c : cases) {
        info_ = PlaylistInfo();
        ASSERT_TRUE(Load("NumberOfEntries=1\n" + c.lines));
        ASSERT_EQ(info_.entries.size(), 1) << c.lines;
        EXPECT_EQ(Str(Entry(0).title), c.title) << c.lines;
        EXPECT_EQ(Str(Entry(0).location), c.location) << c.lines;
        EXPECT_EQ(Entry(0).seconds, c.seconds) << c.lines;
        EXPECT_EQ(info_.knownSeconds, c.seconds < 0 ? 0 : c.seconds) << c.lines;
    }
}

TEST_F(PlsReaderTest, EndMarkerInATitleHidesLaterKeys) {
    // The count stands first because nothing after the marker is read. Title2 is itself lost, so
    // entry 2 shows its location, and File3 is never seen, which leaves entry 3 a placeholder.
    ASSERT_TRUE(Load("NumberOfEntries=3\nFile1=a\nFile2=b\nTitle2=EndConfigFile Remix\nFile3=c\n"));
    ASSERT_EQ(info_.entries.size(), 3);
    EXPECT_EQ(Str(Entry(1).title), u"b");
    EXPECT_EQ(Str(Entry(2).title), u"---");
}

TEST_F(PlsReaderTest, TextIsDecodedInTheAnsiCodePage) {
    char16_t probe[2] = {};
    // Two bytes must give exactly two characters, the euro sign and U+00C3. On any other code page
    // the expected texts below would not hold, so the test is skipped.
    if (platform::MultiByteToWide(platform::CodePageAnsi, "\x80\xC3", 2, probe, 2) != 2 || probe[0] != 0x20AC ||
        probe[1] != 0xC3) {
        GTEST_SKIP() << "the ANSI code page is not Windows-1252";
    }
    // UTF-8 is not recognised: each byte is a character of its own.
    ASSERT_TRUE(Load("NumberOfEntries=1\nFile1=C:\\M\xFCsik\\a.mp3\nTitle1=Caf\xC3\xA9 \x80\n"));
    EXPECT_EQ(Str(Entry(0).title), u"Caf\u00C3\u00A9 \u20AC");
    EXPECT_EQ(Str(Entry(0).location), u"C:\\M\u00FCsik\\a.mp3");
}

TEST_F(PlsReaderTest, OutOfRangeNumbersStopAtTheLimits) {
    // A huge length is a length of its own; two of them make the most the
    // total can hold, not a wrapped negative sum.
    ASSERT_TRUE(Load("NumberOfEntries=2\nFile1=a\nLength1=99999999999\nFile2=b\nLength2=2147483647\n"));
    EXPECT_EQ(Entry(0).seconds, INT32_MAX);
    EXPECT_EQ(info_.knownSeconds, INT32_MAX);
    EXPECT_EQ(info_.rawSeconds, INT32_MAX);
    // 596523 hours are 2147482800 seconds; the remaining 847 are 14:07.
    EXPECT_NE(Str(info_.tipText).find(u" 1. a   (596523:14:07)\n"), std::u16string::npos);
    EXPECT_NE(Str(info_.tipText).find(u"Total playing time: 596523:14:07\n"), std::u16string::npos);

    // A hugely negative length is an unknown one.
    info_ = PlaylistInfo();
    ASSERT_TRUE(Load("NumberOfEntries=2\nFile1=a\nLength1=-99999999999\nFile2=b\nLength2=-5\n"));
    EXPECT_EQ(Entry(0).seconds, INT32_MIN);
    EXPECT_EQ(info_.knownSeconds, 0);
    // INT32_MIN - 5 can't be held, so the raw sum stays at the lower limit instead of wrapping to
    // a large positive number.
    EXPECT_EQ(info_.rawSeconds, INT32_MIN);
    EXPECT_EQ(Str(info_.tipText), u" 1. a   (--:--)\n 2. b   (--:--)\n---------------\n"
                                  u"Total playing time: --:--\n" + SizeLine());
}

// A downloaded file may declare two billion entries. The tip lists those
// that fit, and the totals still take in every length up to N.
TEST_F(PlsReaderTest, HugeDeclaredCountGivesTheFullTipFromTheKeysPresent) {
    // The second count doesn't fit in 32 bits and is taken as INT32_MAX, so both rounds expect the
    // same entries and totals.
    for (const char* count : {"2147483647", "99999999999999999999"}) {
        info_ = PlaylistInfo();
        ASSERT_TRUE(Load("[playlist]\n"
                         "File1=a.mp3\nTitle1=A\nLength1=100\n"
                         "File2=http://radio/x\nLength2=50\n"
                         "Length7=4000\n"                           // no File7: a placeholder
                         "File007=x\nLength007=4000\n"              // not entry 7
                         "File+8=x\nFile8 =y\nLength8=4000\n"       // "File8 " is stripped to File8
                         "File1000000000=HTTP://stream\nLength1000000000=7\n"
                         "File1500000000=\xE9 http://x\nLength1500000000=9\n"
                         "File2000000000=z.mp3\0http://\nLength2000000000=200\n"s
                         "File2147483647=last.mp3\nTitle2147483647=Last\nLength2147483647=-1\n"
                         "File2147483648=over.mp3\nLength2147483648=1000\n"
                         "File99999999999=over.mp3\nLength99999999999=1000\n"
                         "NumberOfEntries=" + std::string(count) + "\n"));
        EXPECT_EQ(info_.status, StatusOk);
        EXPECT_EQ(info_.declaredEntryCount, INT32_MAX);
        EXPECT_EQ(info_.entries.size(), INT32_MAX);
        EXPECT_EQ(info_.knownSeconds, 100 + 4000 + 200);
        EXPECT_EQ(info_.rawSeconds, 100 + 4000 + 200 - 1);
        // One past the last entry would overflow here, so the counter stops at INT32_MAX.
        EXPECT_EQ(CounterAfterReading(), INT32_MAX);

        const std::u16string footer = u"Total playing time: 1:11:40\n" + SizeLine();
        std::u16string expected;
        for (std::int32_t n = 1;; ++n) {
            // The limit is checked before an entry is added, so the entry that crosses it is still
            // listed whole and "..." follows. The casts keep the subtraction signed. This break is
            // the loop's only way out.
            if (static_cast<std::int64_t>(expected.size()) > 831 - static_cast<std::int64_t>(footer.size())) {
                expected += u"...\n";
                break;
            }
            if (n == 1) expected += u" 1. A   (1:40)\n";
            else if (n == 2) expected += u" 2. http://radio/x   (--:--)\n";
            else if (n == 8) expected += u" 8. y   (1:06:40)\n";
            else expected += (n < 10 ? u" " : u"") + U16(std::to_string(n)) + u". ---   (--:--)\n";
        }
        // Entry 2 is the widest line: 4 for its number, 14 for the location, 3 blanks and 7 for
        // the length make 28.
        expected += std::u16string(28, u'-') + u"\n" + footer;
        EXPECT_EQ(Str(info_.tipText), expected);
    }
}

TEST_F(PlsReaderTest, OpensNamesOutsideTheAnsiCodePage) {
    // Japanese on a Western system: no ANSI form of the name exists.
    const fs::path name(u"\u30D7\u30EC\u30A4\u30EA\u30B9\u30C8.pls");
    const auto path = dir_.Write(name, "NumberOfEntries=1\nFile1=a.mp3\nTitle1=Song\n");
    // Tells a file system that can't store the name apart from a reader that can't open it.
    ASSERT_TRUE(fs::exists(path)) << "the file system cannot hold the name";
    // The first 22 characters cover the entry line and the start of the dashes, leaving out the
    // size line.
    EXPECT_EQ(Str(TipTextForPath(Wide(path).c_str())).substr(0, 22), u" 1. Song   (--:--)\n---");
}

TEST_F(PlsReaderTest, ReadsTheFileNamedAndNotALookAlike) {
    // A best-fit ANSI name of a\u0101.pls would be aa.pls.
    dir_.Write("aa.pls", "NumberOfEntries=1\nFile1=wrong.mp3\n");
    const fs::path lookAlike = dir_.path() / u"a\u0101.pls";
    // Asked for while only aa.pls exists: a reader that narrowed the name would show wrong.mp3
    // here. Writing the file first would hide that the name had been looked up as another.
    EXPECT_EQ(Str(TipTextForPath(Wide(lookAlike).c_str())), u"");
    ASSERT_TRUE(fs::exists(dir_.Write(u"a\u0101.pls", "NumberOfEntries=1\nFile1=right.mp3\n")))
        << "the file system cannot hold the name";
    EXPECT_EQ(Str(TipTextForPath(Wide(lookAlike).c_str())).substr(0, 22), u" 1. right.mp3   (--:--");
}

}  // namespace
