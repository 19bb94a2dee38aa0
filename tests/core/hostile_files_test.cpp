// Files a tip request may meet on a machine that downloads from anywhere:
// absurd counts, giant lines, binary junk, folders with playlist names,
// files held or cut short by others. Each must give the tip the format rules
// give, and the document must keep no more entries than the tip can show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "playlist/playlist_info.h"
#include "playlist/config_file.h"
#include "playlist/text_scan.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::Str;
using testutil::Wide;

namespace {

// However many entries a playlist has, the document keeps only those the
// tip may list: a few dozen lines fill its 831 units.
constexpr std::size_t MostKeptEntries = 64;

class HostileFiles : public ::testing::Test {
protected:
    std::u16string Write(const std::string& name, std::string_view bytes) { return Wide(dir.Write(name, bytes)); }

    testutil::ScratchDir dir;
};

std::u16string Dashes(std::size_t count) { return std::u16string(count, u'-'); }

// The start of an entry line: the number, with a blank below 10.
std::u16string Numbered(int n) {
    std::u16string text = n < 10 ? u" " : u"";
    text += testutil::U16(std::to_string(n));
    return text + u". ";
}

// ---------------------------------------------------------------------------
// Small files with an exact tip.

struct ExactCase {
    const char* name;
    std::string file;
    std::string bytes;
    std::u16string tip;
};

class ExactTip : public HostileFiles, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactTip, GivesTheTipTheRulesGive) {
    const ExactCase& c = GetParam();
    const std::u16string path = Write(c.file, c.bytes);
    EXPECT_EQ(testutil::U8(Str(TipTextForPath(path.c_str()))), testutil::U8(c.tip));
}

const std::string MegabyteOfNul(1 << 20, '\0');
const std::string MegabyteOfCr(1 << 20, '\r');

INSTANTIATE_TEST_SUITE_P(
    Table, ExactTip,
    ::testing::Values(
        // One line whose text ends at its first byte: one entry, no title.
        ExactCase{"NulM3u", "zeros.m3u", MegabyteOfNul,
                  u" 1.    (--:--)\n" + Dashes(14) + u"\nTotal playing time: --:--\nSize: 1024,0 KB"},
        // One line without a delimiter: dropped, so no NumberOfEntries.
        ExactCase{"NulPls", "zeros.pls", MegabyteOfNul, u""},
        // CRs alone end no line: one location of a million CRs.
        ExactCase{"CrM3u", "cr.m3u", MegabyteOfCr,
                  u" 1. " + std::u16string(1023, u'\r') + u"\u2026   (--:--)\n" + Dashes(64) +
                      u"\nTotal playing time: --:--\nSize: 1024,0 KB"},
        ExactCase{"CrPls", "cr.pls", MegabyteOfCr, u""},
        // A CR-only file that names the header anywhere is one ignored line.
        ExactCase{"CrM3uWithHeader", "crh.m3u", "#EXTM3U\r#EXTINF:5,a\ra.mp3\r" + MegabyteOfCr,
                  u"\nTotal playing time: 00:00\nSize: 1,0 MB"},
        // Lengths whose sum passes 32 bits stop at the largest one.
        ExactCase{"M3uLengthsPastInt32", "sum.m3u", "#EXTINF:2147483647,a\na\n#EXTINF:2147483647,b\nb\n",
                  u" 1. a   (596523:14:07)\n 2. b   (596523:14:07)\n" + Dashes(22) +
                      u"\nTotal playing time: 596523:14:07\nSize: 46 bytes"},
        ExactCase{"PlsLengthsPastInt32", "sum.pls",
                  "NumberOfEntries=2\nFile1=a\nLength1=2147483647\nFile2=b\nLength2=99999999999\n",
                  u" 1. a   (596523:14:07)\n 2. b   (596523:14:07)\n" + Dashes(22) +
                      u"\nTotal playing time: 596523:14:07\nSize: 73 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Declared counts in the billions.

TEST_F(HostileFiles, PlsDeclaringTwoBillionEntriesListsWhatFitsAndCountsTheRest) {
    const std::string bytes =
        "[playlist]\n"
        "NumberOfEntries=2000000000\n"
        "File1=a.mp3\nLength1=60\n"
        "File2=b.mp3\nTitle2=Bee\nLength2=-1\n"
        "File3=http://radio/x\nLength3=99\n"
        // The last declared entry still counts; one past it does not.
        "File2000000000=z.mp3\nLength2000000000=7\n"
        "File2000000001=y.mp3\nLength2000000001=1000\n";
    const std::u16string path = Write("billions.pls", bytes);
    ASSERT_LT(bytes.size(), 1000U);
    const std::u16string size = u"Size: " + testutil::U16(std::to_string(bytes.size())) + u" bytes";

    PlaylistInfo info;
    ASSERT_TRUE(info.Load(path.c_str()));
    EXPECT_EQ(info.status, StatusOk);
    EXPECT_EQ(info.declaredEntryCount, 2000000000);
    EXPECT_EQ(info.entries.size(), 2000000000);
    EXPECT_LE(info.entries.kept().size(), MostKeptEntries);
    EXPECT_EQ(info.knownSeconds, 67);
    EXPECT_EQ(info.rawSeconds, 66);

    // Footer of 40 units: lines are listed while the text holds at most 791.
    // Three lines of 66 units in all, then placeholders of 18 units: 41 of them
    // (entries 4 to 44) bring it to 804.
    const std::u16string footer = u"Total playing time: 1:07\n" + size;
    ASSERT_EQ(footer.size(), 40U);
    std::u16string expected = u" 1. a.mp3   (1:00)\n 2. Bee   (--:--)\n 3. http://radio/x   (--:--)\n";
    for (int n = 4; n <= 44; ++n) expected += Numbered(n) + u"---   (--:--)\n";
    expected += u"...\n" + Dashes(28) + u"\n" + footer;
    EXPECT_EQ(testutil::U8(Str(info.tipText)), testutil::U8(expected));
}

// Counts beyond 32 bits are as large as a count can be, not wrapped into a
// negative one that would hide the playlist.
TEST_F(HostileFiles, PlsDeclaringTheLargestCountOrMoreListsWhatFits) {
    for (const char* count : {"2147483647", "4294967297", "99999999999999999999"}) {
        SCOPED_TRACE(count);
        const std::u16string path = Write("max.pls", std::string("NumberOfEntries=") + count + "\nFile1=a\n");
        PlaylistInfo info;
        ASSERT_TRUE(info.Load(path.c_str()));
        EXPECT_EQ(info.status, StatusOk);
        EXPECT_EQ(info.declaredEntryCount, 2147483647);
        EXPECT_EQ(info.entries.size(), 2147483647);
        EXPECT_LE(info.entries.kept().size(), MostKeptEntries);
        const std::u16string tip = Str(info.tipText);
        EXPECT_EQ(tip.substr(0, 34), u" 1. a   (--:--)\n 2. ---   (--:--)\n");
        EXPECT_NE(tip.find(u"...\n"), std::u16string::npos);
    }
}

TEST_F(HostileFiles, M3uOfAMillionEntriesKeepsOnlyWhatTheTipShows) {
    std::string bytes = "#EXTM3U\n";
    for (int i = 0; i < 1000000; ++i) bytes += "#EXTINF:1,t\nx\n";
    const std::u16string path = Write("million.m3u", bytes);

    PlaylistInfo info;
    ASSERT_TRUE(info.Load(path.c_str()));
    EXPECT_EQ(info.entries.size(), 1000000);
    EXPECT_LE(info.entries.kept().size(), MostKeptEntries);
    EXPECT_EQ(info.knownSeconds, 1000000);
    EXPECT_EQ(info.rawSeconds, 1000000);
    // Footer of 44 units: lines of 16 units are listed while the text holds
    // at most 787, so 50 of them. A million seconds is 277:46:40.
    std::u16string expected;
    for (int n = 1; n <= 50; ++n) expected += Numbered(n) + u"t   (00:01)\n";
    expected += u"...\n" + Dashes(15) + u"\nTotal playing time: 277:46:40\nSize: 13,36 MB";
    EXPECT_EQ(testutil::U8(Str(info.tipText)), testutil::U8(expected));
}

// ---------------------------------------------------------------------------
// A line of 200 MB: the tip shows its first 1,023 units and an ellipsis.

TEST_F(HostileFiles, M3uOfOneLineOf200MegabytesShowsItsFirstUnits) {
    constexpr std::size_t LineBytes = std::size_t{200} << 20;
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    // A period of 7 bytes, which divides no read size.
    constexpr std::string_view Pattern = "abcdefg";
    std::string repeated;
    while (repeated.size() < Chunk + Pattern.size()) repeated += Pattern;
    const auto file = dir.path() / "giant.m3u";
    {
        std::ofstream out(file, std::ios::binary);
        for (std::size_t offset = 0; offset < LineBytes; offset += Chunk)
            out.write(repeated.data() + offset % Pattern.size(), static_cast<std::streamsize>(Chunk));
        out << '\n';
        ASSERT_TRUE(out.good());
    }
    const std::u16string title(repeated.begin(), repeated.begin() + 1023);
    EXPECT_EQ(Str(TipTextForPath(Wide(file).c_str())),
              u" 1. " + title + u"\u2026   (--:--)\n" + Dashes(64) + u"\nTotal playing time: --:--\nSize: 200,0 MB");
    std::filesystem::remove(file);
}

TEST_F(HostileFiles, PlsTitleOfAHundredThousandContinuationLines) {
    std::string bytes = "NumberOfEntries=1\nFile1=a.mp3\nTitle1=start\n";
    std::u16string title = u"start";
    for (int i = 0; i < 100000; ++i) {
        bytes += "x\n";
        title += u"\nx";
    }
    const std::u16string path = Write("deep.pls", bytes);

    PlaylistInfo info;
    ASSERT_TRUE(info.Load(path.c_str()));
    ASSERT_EQ(info.entries.kept().size(), 1U);
    EXPECT_EQ(Str(info.entries.kept()[0].title), model::ShownTitle(title));
    EXPECT_EQ(Str(info.tipText), u" 1. " + model::ShownTitle(title) + u"   (--:--)\n" + Dashes(64) +
                                     u"\nTotal playing time: 00:00\nSize: 195,3 KB");
}

TEST_F(HostileFiles, PlsContinuationOfCommentLinesAddsOnlyBlanksThatTheStripRemoves) {
    std::string bytes = "NumberOfEntries=1\nFile1=a.mp3\nTitle1=start\n";
    for (int i = 0; i < 100000; ++i) bytes += "  # only a remark\n";
    bytes += "Length1=5\n";
    const std::u16string path = Write("remarks.pls", bytes);
    EXPECT_EQ(Str(TipTextForPath(path.c_str())),
              u" 1. start   (00:05)\n" + Dashes(19) + u"\nTotal playing time: 00:05\nSize: 1,75 MB");
}

TEST_F(HostileFiles, M3uOfAHundredThousandInfoLinesBeforeOneLocation) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "#EXTINF:" + std::to_string(i) + ",t" + std::to_string(i) + "\n";
    bytes += "a.mp3\n";
    const std::u16string path = Write("infos.m3u", bytes);
    PlaylistInfo info;
    ASSERT_TRUE(info.Load(path.c_str()));
    ASSERT_EQ(info.entries.size(), 1);
    EXPECT_EQ(Str(info.entries.kept()[0].title), u"t99999");
    EXPECT_EQ(info.entries.kept()[0].seconds, 99999);
}

// ---------------------------------------------------------------------------
// Things that are not readable files.

TEST_F(HostileFiles, FolderWithAPlaylistNameHasNoTip) {
    for (const char* name : {"x.m3u", ".m3u", "x.M3U8", "x.pls", ".pls"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directory(dir.path() / name);
        const std::u16string path = Wide(dir.path() / name);
        EXPECT_EQ(Str(TipTextForPath(path.c_str())), u"");
    }
}

TEST_F(HostileFiles, FolderWithTheNameOfAKindWithoutReaderHasNoSizeLine) {
    std::filesystem::create_directory(dir.path() / "x.wpl");
    const std::u16string path = Wide(dir.path() / "x.wpl");
    EXPECT_EQ(Str(TipTextForPath(path.c_str())), u"\nTotal playing time: 00:00\n");
}

#ifdef _WIN32
// Another program holds the file with no sharing at all.
TEST_F(HostileFiles, FileHeldExclusivelyHasNoTip) {
    struct Case {
        const char* name;
        std::u16string tip;
    };
    for (const Case& c : {Case{"held.m3u", u""}, Case{"held.pls", u""},
                          Case{"held.wpl", u"\nTotal playing time: 00:00\n"}}) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Write(c.name, "NumberOfEntries=1\nFile1=a.mp3\n");
        const HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Str(TipTextForPath(path.c_str())), c.tip);
        CloseHandle(held);
        // Released, the same file has its tip again.
        EXPECT_NE(Str(TipTextForPath(path.c_str())), c.tip);
    }
}
#endif

// ---------------------------------------------------------------------------
// The line rules at the end of the text, through both readers.

// Found by fuzzing: a read that began with 0x1A handed out one empty line
// that the file does not hold. Read sizes put the byte at a read's start.
TEST_F(HostileFiles, EndOfTextByteAtTheStartOfARead) {
    using Table = std::map<std::string, std::string>;
    const struct {
        const char* bytes;
        Table keys;
    } cases[] = {
        {"\x1a\xe4=1", {}},
        {"a=abc\n\x1a b=rest\n", {{"a", "abc"}}},
        {"a=abc\x1a", {{"a", "abc"}}},
        {"a=abc\n\x1a\n", {{"a", "abc"}}},
        // A line that only the byte ends continues the value before it.
        {"a=abc\nmore\x1a", {{"a", "abc\nmore"}}},
    };
    for (const auto& c : cases) {
        for (const std::size_t readSize : {1, 2, 3, 4, 6, 256}) {
            platform::InputFile file;
            ASSERT_TRUE(file.Open(Write("eof.ini", c.bytes).c_str()));
            const ConfigFile config(file, readSize, "=", "#", "");
            Table keys;
            config.for_each([&](std::string_view key, std::string_view value) { keys.emplace(key, value); });
            EXPECT_EQ(keys, c.keys) << c.bytes << " in reads of " << readSize;
        }
    }
    EXPECT_EQ(Str(TipTextForPath(Write("eof.m3u", "\x1a\xe4").c_str())), u"\nTotal playing time: 00:00\nSize: 2 bytes");
    EXPECT_EQ(Str(TipTextForPath(Write("eof.m3u", "abc\n\x1a\n").c_str())),
              u" 1. abc   (--:--)\n-----------------\nTotal playing time: --:--\nSize: 6 bytes");
}

// The file is cut short by another writer between two reads: the text ends
// where the file now ends, with no error and nothing made up.
TEST_F(HostileFiles, FileTruncatedWhileItIsRead) {
    const std::u16string path = Write("cut.m3u", "line1\nline2\nline3\n");
    platform::InputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    scan::TextReads reads(file, 2, 16, 8);
    ASSERT_TRUE(reads.Advance(0));
    EXPECT_EQ(std::string_view(reads.data(), reads.size()), "line1\nli");
    { std::ofstream cut(dir.path() / "cut.m3u", std::ios::binary | std::ios::trunc); }
    reads.Advance(reads.Ready());
    EXPECT_TRUE(reads.Ended());
    EXPECT_EQ(std::string_view(reads.data(), reads.size()), "li");
}

}  // namespace
