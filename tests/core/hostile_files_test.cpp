// Files a tip request may meet on a machine that downloads from anywhere:
// absurd counts, giant lines, binary junk, folders with playlist names,
// files held or cut short by others. Each must give the tip the format rules
// give, the document must keep no more entries than the tip can show, and
// one tip must hold no more of the heap than its read buffer and a fixed sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/playlist_info.h"
#include "playlist/text_scan.h"
#include "playlist/working_memory.h"
#include "tip/tip_layout.h"
#include "test_util.h"
#include "tests/model/model.h"
#include "tests/support/heap_peak.h"

using testutil::Str;
using testutil::Wide;
using namespace std::string_literals;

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
// The heap of one tip: the read buffer, and beyond it a sum fixed for every
// input but for the facts a PLS keeps of each entry number for its totals.

constexpr std::size_t ReadBytes = 256 * 1024;
constexpr std::int64_t ReadBuffer = ReadBytes;
constexpr std::int64_t MostBeyondTheRead = 1024 * 1024;
constexpr std::int64_t PerEntryNumber = 16;
static_assert(ReadBytes == scan::TextReads::DefaultReadSize, "the bound counts the readers' own buffer");
// The first entry is listed whatever its length, the others only within the
// limit: one title at the cut and the limit's worth of the rest.
constexpr std::size_t MostTipUnits = tip::LongestShownTitle + tip::Limit;

struct Measured {
    std::u16string tip;
    std::int64_t heap = 0;
};

// The blocks a reading leaves to the next are freed first, so that the
// peak holds this tip's own.
Measured MeasuredTip(const std::u16string& path) {
    workmem::ReleaseKept();
    const testsupport::HeapPeak heap;
    const CString tip = TipTextForPath(path.c_str());
    const std::int64_t growth = heap.Growth();
    return {Str(tip), growth};
}

// Last in a test: where the heap is not counted, the skip says so, and the
// test's tip checks have run already.
void ExpectHeapWithin(const Measured& measured, const std::string& what, std::int64_t entryNumbers = 0) {
    EXPECT_LE(measured.tip.size(), MostTipUnits) << what << ": a tip of " << measured.tip.size() << " units";
    if (!testsupport::HeapPeak::Available()) GTEST_SKIP() << testsupport::HeapPeak::Unavailable();
    ::testing::Test::RecordProperty("heap_" + what, std::to_string(measured.heap));
    EXPECT_LE(measured.heap, ReadBuffer + MostBeyondTheRead + PerEntryNumber * entryNumbers)
        << what << ": one tip held " << measured.heap << " bytes of the heap at its peak";
}

std::string Repeat(std::string_view pattern, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + pattern.size() <= bytes) text += pattern;
    text += pattern.substr(0, bytes - text.size());
    return text;
}
// Letters in a period of seven, which divides no read or block size.
std::string Letters(std::size_t bytes) { return Repeat("abcdefg", bytes); }
std::string Euros(std::size_t count) { return Repeat("\xE2\x82\xAC", 3 * count); }

// The counter must see what it is to judge, or a memory check would pass
// without looking.
TEST(HeapPeak, CountsWhatIsHeldAtOnceAndNotWhatWasReleased) {
    if (!testsupport::HeapPeak::Available()) GTEST_SKIP() << testsupport::HeapPeak::Unavailable();
    const testsupport::HeapPeak heap;
    for (int i = 0; i < 8; ++i) {
        std::vector<char> block(std::size_t{1} << 20);
        block[i] = 1;
        EXPECT_EQ(block[i], 1);
    }
    EXPECT_GE(heap.Growth(), 1 << 20);
    EXPECT_LT(heap.Growth(), 2 << 20);
    EXPECT_GE(heap.Allocations(), 8);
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
    ExpectHeapWithin(MeasuredTip(path), "declared two billion", 5);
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
    ExpectHeapWithin(MeasuredTip(path), "million entries");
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
    const Measured measured = MeasuredTip(Wide(file));
    std::filesystem::remove(file);
    EXPECT_EQ(measured.tip,
              u" 1. " + title + u"\u2026   (--:--)\n" + Dashes(64) + u"\nTotal playing time: --:--\nSize: 200,0 MB");
    ExpectHeapWithin(measured, "200 MB line");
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

// ---------------------------------------------------------------------------
// Files made to cost memory or time, one cause each: each gives the model's
// tip, and one tip stays within the heap above.

struct CostlyCase {
    const char* name;
    const char* extension;
    std::function<std::string()> bytes;
    std::int64_t entryNumbers = 0;  // what a PLS may keep facts of
};
void PrintTo(const CostlyCase& c, std::ostream* os) { *os << c.name; }

class CostlyFiles : public HostileFiles, public ::testing::WithParamInterface<CostlyCase> {};

TEST_P(CostlyFiles, GiveTheModelsTipWithinTheHeapOfATip) {
    const CostlyCase& c = GetParam();
    const std::string bytes = c.bytes();
    const std::string name = std::string("costly.") + c.extension;
    const std::u16string path = Write(name, bytes);
    const Measured measured = MeasuredTip(path);
    std::filesystem::remove(dir.path() / name);
    const std::u16string extension(c.extension, c.extension + std::char_traits<char>::length(c.extension));
    EXPECT_EQ(testutil::U8(measured.tip), testutil::U8(model::TipOf(bytes, extension)));
    ExpectHeapWithin(measured, c.name, c.entryNumbers);
}

constexpr std::size_t MiB = std::size_t{1} << 20;

// After a line's first zero byte nothing of it counts: no tag, no stream
// marker, no separator, however much follows.
std::string ZeroThenLongTailM3u() {
    const std::string tail = Repeat("#EXTM3U http:// #EXTINF:9,x ", 4 * MiB);
    return "#EXTINF:5,Song\0"s + tail + "\nsong.mp3\0"s + tail + "\n\0"s + tail + "\nb.mp3\n";
}
std::string ZeroThenLongTailPls() {
    const std::string tail = Repeat("http://x=y ", 4 * MiB);
    return "[playlist]\nFile1=song.mp3\0"s + tail + "\nTitle1=Song\0"s + tail + "\nLength1=5\0"s +
           Repeat("9", 4 * MiB) + "\nNumberOfEntries=1\n";
}

// Lines of 3 MiB, a dozen reads each, whose kind, stream marker or number
// stand at their far end.
std::string LinesOverManyReadsM3u() {
    return "#EXTINF:42,\n" + Letters(3 * MiB) + "http://\n" +           // a stream at its end
           "#EXTINF:7," + Letters(3 * MiB) + "\nb.mp3\n" +              // a long title
           Letters(3 * MiB) + "#EXTINF:9,Late\nc.mp3\n" +               // an info tag at its end
           "#EXTINF:11,Eleven\n" + Letters(3 * MiB) + "#extm3u\n" +     // a header at its end
           "d.mp3\n";
}
std::string LinesOverManyReadsPls() {
    return "Title1=" + Letters(3 * MiB) + "\nFile1=a.mp3\nLength1=5\n" +
           "File2=" + Letters(3 * MiB) + "HTTP://\nLength2=20\n" +
           "Length3=" + std::string(3 * MiB, ' ') + "7\nFile3=c.mp3\n" +
           "  " + Letters(3 * MiB) + "=unused\n" +
           "Title4" + std::string(3 * MiB, '\t') + "=Four\nFile4=d.mp3\n" +
           "NumberOfEntries=4\n";
}

// A huge value, then a million lines that continue it; the stream marker
// of a File value may come in a continuation line past everything kept.
std::string ContinuationsAfterAHugeValue() {
    return "NumberOfEntries=2\nFile1=a.mp3\nTitle1=" + Letters(4 * MiB) + "\n" + Repeat("more\n", 5000000) +
           "Length1=5\nFile2=" + Letters(3 * MiB) + "\nhttp://late\nLength2=9\n";
}

std::string MillionUnusedKeys() {
    std::string bytes = "[playlist]\nNumberOfEntries=2\n";
    for (int i = 0; i < 1000000; ++i) bytes += "Unused" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    return bytes + "File1=a.mp3\nLength1=5\nFile2=b.mp3\nTitle2=Bee\n";
}

// A cut sequence at the end of lines far longer than anything kept, before
// an LF, a CR LF and the file's end.
std::string CutSequencesEndingLongLinesM3u() {
    return "#EXTINF:5,\n" + Euros(MiB) + "\xE2\x82\n" + "#EXTINF:6," + Euros(MiB) + "\xF0\x9F\x8E\nb.mp3\n" +
           "#EXTINF:7,\nhttp://" + Euros(MiB) + "\xC3\r\n" + Euros(MiB) + "\xE2";
}
std::string CutSequencesEndingLongLinesPls() {
    return "NumberOfEntries=3\nFile1=" + Euros(MiB) + "\xE2\x82\nLength1=5\nTitle2=" + Euros(MiB) +
           "\xF0\x9F\x8E\r\nFile2=b\nFile3=c\nTitle3=" + Euros(MiB) + "\xC3";
}

// As many listed entries as the tip can show, each with the longest
// location a reader keeps whole and a short title: the most text kept.
std::string ListedEntriesWithLongLocationsM3u() {
    std::string bytes;
    for (int n = 1; n <= 64; ++n) bytes += "#EXTINF:65,a\n" + Letters(4090) + std::to_string(n % 10) + "\n";
    return bytes;
}
std::string ListedEntriesWithLongLocationsPls() {
    std::string bytes = "NumberOfEntries=64\n";
    for (int n = 1; n <= 64; ++n) {
        const std::string number = std::to_string(n);
        bytes += "File" + number + "=" + Letters(3100) + "\nTitle" + number + "=\nLength" + number + "=65\n";
    }
    return bytes;
}

// Lines of nearly a whole read, which the first read holds whole, so that
// the rules read them on their decoded text: listed ones, and one past the
// listing that ends in a cut sequence. Their text must cost no more copies
// of itself than the decoding makes.
constexpr std::size_t NearlyARead = 250000;
std::string HeaderBeforeTheFirstEntryHeldWhole() { return "#EXTM3U" + Letters(NearlyARead) + "\n#EXTINF:5,T\na.mp3\n"; }
std::string ListedInfoLineHeldWhole() { return "#EXTINF:5," + Letters(NearlyARead) + "\na.mp3\n"; }
std::string ListedLocationHeldWhole() { return Letters(NearlyARead) + "\nb.mp3\n"; }
std::string ListedInvalidBytesHeldWhole() { return "#EXTINF:5," + std::string(NearlyARead, '\xFF') + "\na.mp3\n"; }
std::string LengthTextHeldWhole() { return "#EXTINF:" + std::string(NearlyARead, '7') + ",T\na.mp3\n"; }
std::string UnlistedCutLineHeldWhole() {
    std::string bytes;
    for (int n = 1; n <= 60; ++n) bytes += "#EXTINF:1,t\nx\n";
    return bytes + "#EXTINF:9,\n" + Letters(NearlyARead) + "\xE2\x82\nlast.mp3\n";
}

// Listed locations held whole (one of nearly a read, or as many long ones as
// the tip lists), then, past the first read, a line the rules must read on
// its decoded text: the listed entries must not keep their whole locations
// while the next line is decoded.
std::string AfterTheFirstRead(std::string bytes) {
    while (bytes.size() <= 256 * 1024) bytes += "#EXTINF:1,t\nx\n";
    return bytes + "#EXTINF:9,\n" + Letters(NearlyARead) + "\xE2\x82\nlast.mp3\n";
}
std::string ListedLocationHeldWholeThenAnotherOne() { return AfterTheFirstRead("#EXTINF:5,T\n" + Letters(NearlyARead) + "\n"); }
std::string ListedLongLocationsThenALineHeldWhole() { return AfterTheFirstRead(ListedEntriesWithLongLocationsM3u()); }

INSTANTIATE_TEST_SUITE_P(
    Causes, CostlyFiles,
    ::testing::Values(CostlyCase{"ZeroThenLongTailM3u", "m3u", ZeroThenLongTailM3u},
                      CostlyCase{"ZeroThenLongTailPls", "pls", ZeroThenLongTailPls, 1},
                      CostlyCase{"LinesOverManyReadsM3u", "m3u", LinesOverManyReadsM3u},
                      CostlyCase{"LinesOverManyReadsPls", "pls", LinesOverManyReadsPls, 4},
                      CostlyCase{"ContinuationsAfterAHugeValue", "pls", ContinuationsAfterAHugeValue, 2},
                      CostlyCase{"MillionUnusedKeys", "pls", MillionUnusedKeys, 2},
                      CostlyCase{"CutSequencesEndingLongLinesM3u", "m3u", CutSequencesEndingLongLinesM3u},
                      CostlyCase{"CutSequencesEndingLongLinesPls", "pls", CutSequencesEndingLongLinesPls, 3},
                      CostlyCase{"ListedEntriesWithLongLocationsM3u", "m3u", ListedEntriesWithLongLocationsM3u},
                      CostlyCase{"ListedEntriesWithLongLocationsPls", "pls", ListedEntriesWithLongLocationsPls, 64},
                      CostlyCase{"HeaderBeforeTheFirstEntryHeldWhole", "m3u", HeaderBeforeTheFirstEntryHeldWhole},
                      CostlyCase{"ListedInfoLineHeldWhole", "m3u", ListedInfoLineHeldWhole},
                      CostlyCase{"ListedLocationHeldWhole", "m3u", ListedLocationHeldWhole},
                      CostlyCase{"ListedLocationHeldWholeThenAnotherOne", "m3u", ListedLocationHeldWholeThenAnotherOne},
                      CostlyCase{"ListedLongLocationsThenALineHeldWhole", "m3u", ListedLongLocationsThenALineHeldWhole},
                      CostlyCase{"ListedInvalidBytesHeldWhole", "m3u", ListedInvalidBytesHeldWhole},
                      CostlyCase{"LengthTextHeldWhole", "m3u", LengthTextHeldWhole},
                      CostlyCase{"UnlistedCutLineHeldWhole", "m3u", UnlistedCutLineHeldWhole}),
    [](const auto& info) { return std::string(info.param.name); });

// A million real entries, whose facts the totals need are what a PLS may
// keep of each entry number: in order, in reverse, and with every File key
// before every Length key. Past the first hundred every length is 1, so
// that one entry of their sum stands in for them in the model's file.
struct MillionCase {
    const char* name;
    enum Order { InOrder, Reverse, FilesFirst } order;
};
void PrintTo(const MillionCase& c, std::ostream* os) { *os << c.name; }

class MillionEntries : public HostileFiles, public ::testing::WithParamInterface<MillionCase> {};

TEST_P(MillionEntries, ListWhatFitsAndCountTheRestWithinTheHeapOfTheirFacts) {
    constexpr int Count = 1000000, Varied = 100;
    std::string bytes = "[playlist]\nNumberOfEntries=" + std::to_string(Count) + "\n";
    std::string standIn = bytes;
    const auto file = [](int n) { return "File" + std::to_string(n) + "=f" + std::to_string(n % 97) + ".mp3\n"; };
    const auto length = [](int n) { return "Length" + std::to_string(n) + "=" + std::to_string(n <= Varied ? n % 600 : 1) + "\n"; };
    const MillionCase::Order order = GetParam().order;
    for (int i = 0; i < Count; ++i) {
        const int n = order == MillionCase::Reverse ? Count - i : i + 1;
        bytes += file(n);
        if (order != MillionCase::FilesFirst) bytes += length(n);
    }
    if (order == MillionCase::FilesFirst)
        for (int n = 1; n <= Count; ++n) bytes += length(n);
    for (int n = 1; n <= Varied; ++n) standIn += file(n) + length(n);
    standIn += "File" + std::to_string(Varied + 1) + "=f.mp3\nLength" + std::to_string(Varied + 1) + "=" + std::to_string(Count - Varied) + "\n";

    const Measured measured = MeasuredTip(Write("million.pls", bytes));
    std::filesystem::remove(dir.path() / "million.pls");
    EXPECT_EQ(testutil::U8(measured.tip), testutil::U8(model::TipOf(standIn, u"pls", bytes.size())));
    ExpectHeapWithin(measured, GetParam().name, Count);
}

INSTANTIATE_TEST_SUITE_P(Orders, MillionEntries,
                         ::testing::Values(MillionCase{"InOrder", MillionCase::InOrder},
                                           MillionCase{"Reverse", MillionCase::Reverse},
                                           MillionCase{"FilesFirst", MillionCase::FilesFirst}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Keys chosen so that libstdc++'s std::hash gives all of them one value. Its
// hash (_Hash_bytes) mixes each 8-byte block into the state, then multiplies
// by an odd constant; two blocks whose mixed forms differ only in the top bit
// change the state only there, and the multiplication keeps it there, so a
// second pair of blocks differing the same way cancels it. Each 16-byte chunk
// of a key is one of two such pairs: 16 chunks give 65,536 keys.

constexpr std::uint64_t Mul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t Inverse(std::uint64_t odd) {
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}
constexpr std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }
constexpr std::uint64_t Mixed(std::uint64_t block) { return ShiftMix(block * Mul) * Mul; }
constexpr std::uint64_t Unmixed(std::uint64_t mixed) { return ShiftMix(mixed * Inverse(Mul)) * Inverse(Mul); }
static_assert(Unmixed(Mixed(0x0123456789abcdefULL)) == 0x0123456789abcdefULL);

// A block for the key's inside: no line end, marker or blank.
bool Harmless(std::uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(block >> (8 * i));
        if (c == 0 || c == '=' || c == '#' || c == 0x1A || keyvalue::IsWhitespace(static_cast<char>(c))) return false;
    }
    return true;
}

std::string Bytes(std::uint64_t block) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(block >> (8 * i));
    return bytes;
}

std::vector<std::string> CollidingKeys() {
    constexpr int Chunks = 16;
    constexpr std::uint64_t Top = std::uint64_t{1} << 63;
    std::mt19937_64 random(65536);
    std::string pairs[Chunks][2];
    for (auto& pair : pairs) {
        std::uint64_t first[2], second[2];
        for (int half = 0; half < 2; ++half) {
            do {
                first[half] = random();
                second[half] = Unmixed(Mixed(first[half]) ^ Top);
            } while (!Harmless(first[half]) || !Harmless(second[half]));
        }
        pair[0] = Bytes(first[0]) + Bytes(first[1]);
        pair[1] = Bytes(second[0]) + Bytes(second[1]);
    }
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < (1u << Chunks); ++i) {
        std::string key = "Collides";  // a whole block, so the pairs stay aligned
        for (int c = 0; c < Chunks; ++c) key += pairs[c][(i >> c) & 1];
        keys.push_back(std::move(key));
    }
    return keys;
}

TEST_F(HostileFiles, PlsOfKeysThatShareOneHashValue) {
    const std::vector<std::string> keys = CollidingKeys();
    ASSERT_EQ(keys.size(), 65536U);
#if defined(__GLIBCXX__) && SIZE_MAX == UINT64_MAX
    // The fixture is what it claims to be.
    const std::size_t hash = std::hash<std::string_view>{}(keys.front());
    for (const std::string& key : keys) ASSERT_EQ(std::hash<std::string_view>{}(key), hash);
#endif
    std::string bytes = "[playlist]\nNumberOfEntries=2\n";
    for (std::size_t i = 0; i < keys.size(); ++i) bytes += keys[i] + "=" + std::to_string(i) + "\n";
    bytes += "File1=a.mp3\nLength1=5\nFile2=b.mp3\n";
    const std::u16string path = Write("colliding.pls", bytes);
    const Measured measured = MeasuredTip(path);
    EXPECT_EQ(measured.tip, model::TipOf(bytes, u"pls"));
    // The reader that keeps every key keeps all of these.
    const ConfigFile config(path.c_str(), "=", "#", "EndConfigFile");
    std::size_t held = 0;
    config.for_each([&](std::string_view, std::string_view) { ++held; });
    EXPECT_EQ(held, keys.size() + 4);
    EXPECT_EQ(config.get<std::string>(keys.back()), std::to_string(keys.size() - 1));
    ExpectHeapWithin(measured, "colliding keys", 2);
}

// ---------------------------------------------------------------------------
// Titles at the cut: 1,024 units are shown whole, more as the first 1,023 and
// an ellipsis, or the first 1,022 where the 1,023rd is a high surrogate.

struct CutCase {
    const char* name;
    std::string title;       // UTF-8
    std::u16string shown;    // empty: as the model shows it
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TitleAtTheCut : public HostileFiles, public ::testing::WithParamInterface<CutCase> {};

const std::string Note = "\xF0\x9F\x8E\xB5";  // U+1F3B5, two units
const std::u16string NoteUnits = u"\U0001F3B5";
std::u16string A(std::size_t n) { return std::u16string(n, u'a'); }

TEST_P(TitleAtTheCut, EveryReaderShowsItAsTheRulesDo) {
    const CutCase& c = GetParam();
    struct Route {
        const char* file;
        std::string bytes;
        bool utf8;
    };
    const Route routes[] = {
        {"info.m3u", "#EXTINF:1," + c.title + "\na.mp3\n", true},
        {"location.m3u", c.title + "\n", true},
        // Past the first read, where the line's bytes leave the buffer.
        {"far.m3u", "#EXTM3U" + Letters(ReadBytes - 108) + "\n#EXTINF:1," + c.title + "\na.mp3\n", true},
        {"title.pls", "NumberOfEntries=1\nFile1=a.mp3\nTitle1=" + c.title + "\n", false},
        {"far.pls", "Pad=" + Letters(ReadBytes - 105) + "\nTitle1=" + c.title + "\nNumberOfEntries=1\nFile1=a.mp3\n", false},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.file);
        const std::string ext = route.file + std::string(route.file).find('.') + 1;
        const std::u16string tip = Str(TipTextForPath(Write(route.file, route.bytes).c_str()));
        EXPECT_EQ(testutil::U8(tip), testutil::U8(model::TipOf(route.bytes, testutil::U16(ext))));
        // The model's own cut, held to the expected title where the bytes
        // decode alike in every code page the tests meet.
        if (!c.shown.empty() && route.utf8) {
            EXPECT_EQ(testutil::U8(tip.substr(0, tip.find(u"   ("))), testutil::U8(u" 1. " + c.shown));
        }
    }
}

std::string Times(std::string_view unit, std::size_t count) { return Repeat(unit, unit.size() * count); }
std::u16string Notes(std::size_t count) {
    std::u16string units;
    for (std::size_t i = 0; i < count; ++i) units += NoteUnits;
    return units;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleAtTheCut,
    ::testing::Values(
        CutCase{"Ascii1023", std::string(1023, 'a'), A(1023)},
        CutCase{"Ascii1024", std::string(1024, 'a'), A(1024)},
        CutCase{"Ascii1025", std::string(1025, 'a'), A(1023) + u"\u2026"},
        CutCase{"Ascii1026", std::string(1026, 'a'), A(1023) + u"\u2026"},
        CutCase{"PairEndingUnit1024", std::string(1022, 'a') + Note, A(1022) + NoteUnits},
        CutCase{"PairAtTheCut", std::string(1022, 'a') + Note + "b", A(1022) + u"\u2026"},
        CutCase{"PairBeforeTheCut", std::string(1021, 'a') + Note + "bb", A(1021) + NoteUnits + u"\u2026"},
        CutCase{"PairAfterTheCut", std::string(1023, 'a') + Note, A(1023) + u"\u2026"},
        CutCase{"PairsOnly", Times(Note, 513), Notes(511) + u"\u2026"},
        CutCase{"PairsPastTheCarry", Times(Note, 1100), Notes(511) + u"\u2026"},
        CutCase{"PairsPastTheCarryAfterOneLetter", "a" + Times(Note, 1100), u"a" + Notes(511) + u"\u2026"},
        CutCase{"TwoBytes1025", Times("\xC3\xA9", 1025), std::u16string(1023, u'\u00E9') + u"\u2026"},
        CutCase{"ThreeBytes1025", Euros(1025), std::u16string(1023, u'\u20AC') + u"\u2026"},
        CutCase{"ThreeBytes1026", Euros(1026), std::u16string(1023, u'\u20AC') + u"\u2026"},
        CutCase{"ThreeBytesPastTheCarry", Euros(1400), std::u16string(1023, u'\u20AC') + u"\u2026"},
        CutCase{"ThreeBytesPastTheCarryAfterOneLetter", "a" + Euros(1400), u"a" + std::u16string(1022, u'\u20AC') + u"\u2026"},
        // Broken sequences of every length, each as the platform's decoder
        // takes it: the kept bytes must give every unit shown.
        CutCase{"TruncatedFourByteSequences", Times("\xF1\x80\x80", 1400), {}},
        CutCase{"TruncatedThreeByteSequences", Times("\xE2\x82", 2100), {}},
        CutCase{"EncodedSurrogates", Times("\xED\xA0\x80", 1400), {}},
        CutCase{"OverlongTwoBytes", Times("\xC0\xAF", 2100), {}},
        CutCase{"OverlongFourBytes", Times("\xF0\x80\x80\x80", 1100), {}},
        CutCase{"BeyondUnicode", Times("\xF4\x90\x80\x80", 1100), {}},
        CutCase{"FiveByteForms", Times("\xF8\x88\x80\x80\x80", 900), {}},
        CutCase{"LoneContinuationBytes", std::string(4200, '\x80'), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Bytes the rules turn on, at the end of the first read: in a line carried
// into the next read, and in one read in pieces.

// Lines no rule counts, that bring the next line's start to `offset`.
std::string IgnoredM3uLinesTo(std::size_t offset) {
    std::string bytes;
    while (offset - bytes.size() > 4000) bytes += "#EXTM3U" + std::string(1992, 'p') + "\n";
    return offset == bytes.size() ? bytes : bytes + "#EXTM3U" + std::string(offset - bytes.size() - 8, 'p') + "\n";
}
std::string UnusedPlsKeysTo(std::size_t offset) {
    std::string bytes;
    while (offset - bytes.size() > 4000) bytes += "Pad=" + std::string(1995, 'p') + "\n";
    return offset == bytes.size() ? bytes : bytes + "Pad=" + std::string(offset - bytes.size() - 5, 'p') + "\n";
}

class ReadEnd : public HostileFiles {
protected:
    void Check(const std::string& bytes, const char* extension, const std::string& what) {
        const std::u16string ext(extension, extension + std::char_traits<char>::length(extension));
        const std::u16string tip = Str(TipTextForPath(Write(std::string("end.") + extension, bytes).c_str()));
        EXPECT_EQ(testutil::U8(tip), testutil::U8(model::TipOf(bytes, ext))) << what;
    }
    // Where the line under test starts: early, so that it is read in
    // pieces, or late enough to be carried whole.
    static constexpr std::size_t Starts[] = {24, ReadBytes - 300};
};

// The location's text ends at the zero: the stream marker after it does
// not take the entry's length away.
TEST_F(ReadEnd, ZeroByteJustBeforeOrAfterIt) {
    for (const std::size_t start : Starts)
        for (std::size_t zeroAt = ReadBytes - 20; zeroAt <= ReadBytes + 4 && !HasFailure(); ++zeroAt) {
            const std::string what = "zero at " + std::to_string(zeroAt) + ", line from " + std::to_string(start);
            const std::string tail = "\0http://after"s + Letters(300);
            Check(IgnoredM3uLinesTo(start - 11) + "#EXTINF:5,\n" + Letters(zeroAt - start) + tail + "\nb.mp3\n", "m3u", what);
            Check(UnusedPlsKeysTo(start) + "File1=" + Letters(zeroAt - start - 6) + tail +
                      "\nLength1=5\nNumberOfEntries=2\nFile2=b\n", "pls", what);
        }
}

// A CR that ends its line with the LF after it, and one that stays in it.
TEST_F(ReadEnd, CarriageReturnJustBeforeOrAfterIt) {
    for (const std::size_t start : Starts)
        for (std::size_t crAt = ReadBytes - 20; crAt <= ReadBytes + 4 && !HasFailure(); ++crAt)
            for (const char* after : {"\n", "x\n", "\r\n"}) {
                const std::string what = "CR at " + std::to_string(crAt) + " then \"" + after + "\", line from " + std::to_string(start);
                Check(IgnoredM3uLinesTo(start - 11) + "#EXTINF:5,\n" + Letters(crAt - start) + "\r" + after + "b.mp3\r\n", "m3u", what);
                Check(UnusedPlsKeysTo(start) + "Title1=" + Letters(crAt - start - 7) + "\r" + after +
                          "more\r\nFile1=a\r\nNumberOfEntries=1\r\n", "pls", what);
            }
}

// ---------------------------------------------------------------------------
// Files of gigabytes. Each run of zero bytes or letters here is one line
// that no rule looks into past its start and its end, so a copy of a
// megabyte in its place gives the model the same reading, and the size line
// is the real file's.

TEST_F(HostileFiles, GibibyteOfZeroBytes) {
    constexpr std::uintmax_t GiB = std::uintmax_t{1} << 30;
    struct Case {
        const char* file;
        std::u16string extension;
        std::string head;  // what a broken download wrote before its zeros
        std::uintmax_t zeros;
    };
    for (const Case& c : {Case{"zeros.m3u", u"m3u", "", GiB}, Case{"zeros.pls", u"pls", "", GiB},
                          Case{"head.m3u", u"m3u", "#EXTINF:5,Song\nsong.mp3\n", GiB / 16},
                          Case{"head.pls", u"pls", "[playlist]\nNumberOfEntries=1\nFile1=a.mp3\n", GiB / 16}}) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path file = dir.Write(c.file, c.head);
        std::filesystem::resize_file(file, c.head.size() + c.zeros);  // sparse: nothing is written
        const Measured measured = MeasuredTip(Wide(file));
        std::filesystem::remove(file);
        EXPECT_EQ(testutil::U8(measured.tip),
                  testutil::U8(model::TipOf(c.head + std::string(MiB, '\0'), c.extension, c.head.size() + c.zeros)));
        ExpectHeapWithin(measured, c.file, 1);
    }
}

// Listed entries, then a last line of 200 MB, never shown, whose stream
// marker stands at its very end.
TEST_F(HostileFiles, SixtyEntriesThenALineOf200MegabytesWithoutALineFeed) {
    constexpr std::size_t Chunk = 7 * 149796;  // whole periods of the letters
    constexpr std::size_t Chunks = 200;
    std::string m3u, pls = "NumberOfEntries=61\n";
    for (int n = 1; n <= 60; ++n) {
        m3u += "#EXTINF:1,t\nx\n";
        pls += "File" + std::to_string(n) + "=x\nLength" + std::to_string(n) + "=1\n";
    }
    m3u += "#EXTINF:30,late\n";
    pls += "Length61=30\nFile61=";
    for (const auto& [name, head] : {std::pair{"line.m3u", m3u}, std::pair{"line.pls", pls}}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = dir.Write(name, head);
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            const std::string letters = Letters(Chunk);
            for (std::size_t i = 0; i < Chunks; ++i) out.write(letters.data(), static_cast<std::streamsize>(Chunk));
            out << "http://";
            ASSERT_TRUE(out.good());
        }
        const std::uint64_t size = std::filesystem::file_size(file);
        const Measured measured = MeasuredTip(Wide(file));
        std::filesystem::remove(file);
        const std::string name16(name);
        EXPECT_EQ(testutil::U8(measured.tip),
                  testutil::U8(model::TipOf(head + Letters(MiB) + "http://", testutil::U16(name16.substr(5)), size)));
        ExpectHeapWithin(measured, name, 61);
    }
}

// One title of 100 MB, on an M3U info line and as a PLS Title1: the tip
// shows its first 1,023 units and an ellipsis. Past its first megabyte no
// byte of the title changes the tip, so the model reads that much of it.
TEST_F(HostileFiles, TitleOf100Megabytes) {
    constexpr std::size_t Chunk = 7 * 149796;  // whole periods of the letters
    constexpr std::size_t Chunks = 100;
    struct Case {
        const char* file;
        const char16_t* extension;
        std::string head, tail;
    };
    for (const Case& c : {Case{"title.m3u", u"m3u", "#EXTINF:5,", "\nsong.mp3\n#EXTINF:7,Next\nnext.mp3\n"},
                          Case{"title.pls", u"pls", "[playlist]\nNumberOfEntries=2\nFile1=song.mp3\nLength1=5\nTitle1=",
                               "\nFile2=next.mp3\nTitle2=Next\nLength2=7\n"}}) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path file = dir.Write(c.file, c.head);
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            const std::string letters = Letters(Chunk);
            for (std::size_t i = 0; i < Chunks; ++i) out.write(letters.data(), static_cast<std::streamsize>(Chunk));
            out << c.tail;
            ASSERT_TRUE(out.good());
        }
        const std::uint64_t size = std::filesystem::file_size(file);
        const Measured measured = MeasuredTip(Wide(file));
        std::filesystem::remove(file);
        const std::u16string expected = model::TipOf(c.head + Letters(MiB) + c.tail, c.extension, size);
        EXPECT_EQ(testutil::U8(measured.tip), testutil::U8(expected));
        // The cut itself, held to the rule apart from the model.
        EXPECT_EQ(testutil::U8(measured.tip.substr(0, 4 + 1024)),
                  testutil::U8(u" 1. " + testutil::U16(Letters(1023)) + u"\u2026"));
        ExpectHeapWithin(measured, c.file, 2);
    }
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// A user renames or deletes a playlist while its tip is being read: the
// second handle asks for delete access, which only the readers' sharing
// allows while they hold the file.

HANDLE OpenForDelete(const std::filesystem::path& file) {
    return CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool RenameByHandle(const std::filesystem::path& from, const std::filesystem::path& to) {
    const HANDLE h = OpenForDelete(from);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring target = to.wstring();
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    const BOOL done = SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
    CloseHandle(h);
    return done != FALSE;
}

bool DeleteByHandle(const std::filesystem::path& file) {
    const HANDLE h = OpenForDelete(file);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    const BOOL done = SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
    CloseHandle(h);
    return done != FALSE;
}

// The open both readers make: the file goes on reading to its end under
// its new name, and after its deletion until it is closed.
TEST_F(HostileFiles, OpenPlaylistIsRenamedAndDeletedByASecondHandle) {
    const std::string bytes = Letters(3 * ReadBytes);
    const std::filesystem::path file = dir.Write("open.m3u", bytes), renamed = dir.path() / "renamed.m3u";
    platform::InputFile input;
    ASSERT_TRUE(input.Open(Wide(file).c_str()));
    std::string got(bytes.size(), '\0');
    ASSERT_EQ(input.Read(got.data(), ReadBytes), static_cast<std::ptrdiff_t>(ReadBytes));
    EXPECT_TRUE(RenameByHandle(file, renamed)) << GetLastError();
    EXPECT_TRUE(std::filesystem::exists(renamed));
    ASSERT_EQ(input.Read(got.data() + ReadBytes, ReadBytes), static_cast<std::ptrdiff_t>(ReadBytes));
    EXPECT_TRUE(DeleteByHandle(renamed)) << GetLastError();
    ASSERT_EQ(input.Read(got.data() + 2 * ReadBytes, ReadBytes), static_cast<std::ptrdiff_t>(ReadBytes));
    EXPECT_EQ(input.Read(got.data(), 1), 0);
    EXPECT_TRUE(got == bytes);
    input.Close();
    EXPECT_FALSE(std::filesystem::exists(renamed));
}

// The same through a whole tip request, whose reading of a GiB lasts long
// enough for the second handle to come while the reader holds the file.
// Taken by path after the reading, the size line is gone by then: that
// tells a change during the request from one before (no tip at all) or
// after (a size line).
TEST_F(HostileFiles, PlaylistRenamedOrDeletedWhileItsTipIsRead) {
    const std::string head = "#EXTINF:5,Song\nsong.mp3\n";
    constexpr std::uintmax_t Zeros = std::uintmax_t{1} << 30;
    const std::u16string expected = model::TipOf(head + std::string(MiB, '\0'), u"m3u", 0xFFFFFFFFu);
    const std::filesystem::path file = dir.path() / "moving.m3u", renamed = dir.path() / "moved.m3u";
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deleted" : "renamed");
        int waitMs = 20;
        bool met = false;
        for (int attempt = 0; attempt < 8 && !met; ++attempt) {
            dir.Write("moving.m3u", head);
            std::filesystem::resize_file(file, head.size() + Zeros);
            std::atomic<bool> done{false};
            std::u16string tip;
            std::thread reader([&] {
                tip = Str(TipTextForPath(Wide(file).c_str()));
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            const bool changed = deleting ? DeleteByHandle(file) : RenameByHandle(file, renamed);
            const DWORD error = GetLastError();
            const bool during = !done;
            reader.join();
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            std::filesystem::remove(renamed, ignored);
            ASSERT_TRUE(changed) << "error " << error << (during ? " while the tip was read" : "");
            if (tip.empty()) {
                waitMs *= 2;  // before the reader opened the file
            } else if (!during) {
                waitMs /= 2;  // after it was done
            } else {
                EXPECT_EQ(testutil::U8(tip), testutil::U8(expected));
                met = true;
            }
        }
        EXPECT_TRUE(met) << "the second handle never came while the tip was read";
    }
}
#endif

}  // namespace
