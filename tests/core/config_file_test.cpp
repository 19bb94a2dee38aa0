#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::ScratchDir;
using testutil::Wide;
namespace fs = std::filesystem;

namespace {

using Table = std::map<std::string, std::string>;

// The defaults equal the markers that the tests on paths pass literally. A case with markers of
// its own sets all three.
struct Markers {
    std::string delimiter = "=";
    std::string comment = "#";
    std::string end = "EndConfigFile";
};

// Every key the file holds with its value, each key once.
Table Sorted(const ConfigFile& config) {
    // The map orders the keys, so comparing two tables does not depend on the order in which
    // for_each hands them out. emplace builds strings of its own from the views and refuses a key
    // it already holds, which is how a key listed twice is noticed.
    Table table;
    config.for_each([&](std::string_view key, std::string_view value) {
        if (!table.emplace(key, value).second) ADD_FAILURE() << "key met twice: " << key;
    });
    // Each key listed is found, with the same value.
    for (const auto& [key, value] : table) EXPECT_EQ(config.get<std::string>(key), value) << key;
    return table;
}

// Reads the bytes as a file with reads of the given size, so that lines
// straddling reads (and a look-ahead line that does) are covered too.
Table Parse(const std::string& bytes, std::size_t readSize, const Markers& markers = {}) {
    ScratchDir dir;
    platform::InputFile file;
    // The ASSERT macros return void and do not compile in a function that returns a table.
    // GoogleTest turns the exception into a failure of the running test.
    if (!file.Open(Wide(dir.Write("test.ini", bytes)).c_str())) throw std::runtime_error("scratch file did not open");
    const ConfigFile config(file, readSize, markers.delimiter, markers.comment, markers.end);
    return Sorted(config);
}

struct ParseCase {
    const char* name;
    std::string bytes;
    Table expected;
    Markers markers = {};
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// The result becomes the last part of the test's name, so case names must be unique and made of
// letters, digits and underscores only.
std::string PrintCase(const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheTableTheLineRulesDescribe) {
    const auto& c = GetParam();
    // With one byte per read, every line and every longer marker is split across reads; 2 and 5
    // put the splits at other places. The expected table is the same for all four sizes.
    for (std::size_t readSize : {std::size_t{1}, std::size_t{2}, std::size_t{5}, scan::TextReads::DefaultReadSize}) {
        EXPECT_EQ(Parse(c.bytes, readSize, c.markers), c.expected) << "read size " << readSize;
    }
}

using namespace std::string_literals;

// In WorkedExample "[playlist]" has no delimiter and no value before it to continue, so it is
// dropped. Title1 is cut at '#', leaving "My Song " with its blank, and the next line is joined on
// with a line feed. Only the joined value is trimmed, so the blank before the line feed and the
// two after it stay. The blank line ends that value, File1 splits at its first '=' only, and the
// end marker stops the reading before Length1.
const ParseCase parseCases[] = {
    {"WorkedExample",
     "[playlist]\n"
     "Title1 = My Song # best\n"
     "  part two\n"
     "\n"
     "File1=C:\\a=b.mp3\n"
     "EndConfigFile\n"
     "Length1=5\n",
     {{"Title1", "My Song \n  part two"}, {"File1", "C:\\a=b.mp3"}}},
    {"EmptyFile", "", {}},
    {"CommentsAndBlankLinesOnly", "# one\n\n   \n#two=2\n\t# three\n", {}},
    {"SectionHeaderFirstIsDropped", "[playlist]\nk=v\n", {{"k", "v"}}},
    {"LinesWithoutDelimiterAfterDroppedLinesAreDropped", "[a]\n[b]\n\nc\nk=v\n", {{"k", "v"}}},
    {"WhitespaceAroundKeyAndValueGoes", "  Key  =  some value  \n\t x \t=\t\v\f y \r\n", {{"Key", "some value"}, {"x", "y"}}},
    {"InnerWhitespaceStays", "My Key = a  b\tc\n", {{"My Key", "a  b\tc"}}},
    {"ValueKeepsLaterDelimiters", "File1=a=b\n", {{"File1", "a=b"}}},
    {"CommentCutsInsideAValue", "File1=C:\\Music\\#1\\x.mp3\n", {{"File1", "C:\\Music\\"}}},
    {"CommentMarkerBeforeDelimiterDropsTheLine", "#File1=x\nk#=v\n", {}},
    {"EndMarkerInsideAValueEndsTheReading", "a=1\nTitle3=EndConfigFile Remix\nb=2\n", {{"a", "1"}}},
    {"EndMarkerInsideAKeyEndsTheReading", "a=1\nxEndConfigFilex=3\nb=2\n", {{"a", "1"}}},
    {"EndMarkerAfterACommentIsInert", "x=1 # EndConfigFile\ny=2\n", {{"x", "1"}, {"y", "2"}}},
    {"EndMarkerOnAContinuationLineStopsAll", "k=v\nmore EndConfigFile\nz=1\n", {{"k", "v"}}},
    {"LastKeyWins", "k=first\nk=second\n", {{"k", "second"}}},
    {"KeysDifferByCase", "File1=a\nfile1=b\nFILE1=c\n", {{"File1", "a"}, {"file1", "b"}, {"FILE1", "c"}}},
    {"TwoContinuationLinesJoinedByLineFeeds", "k=one\ntwo\n three \n\nz=1\n", {{"k", "one\ntwo\n three"}, {"z", "1"}}},
    {"WhitespaceOnlyLineEndsTheValue", "k=v\n \t \nnot a key\n", {{"k", "v"}}},
    {"EmptyValueTakesTheContinuationAlone", "k=\n  next line\n", {{"k", "next line"}}},
    {"ContinuationUpToTheLastLineWithoutLineFeed", "k=a\nb\nc", {{"k", "a\nb\nc"}}},
    {"ContinuationWithCrLf", "k=a\r\nb\r\nc\r\n", {{"k", "a\nb\nc"}}},
    {"ContinuationStopsAtTheNextKey", "k=a\nb\nz=1\nc\n", {{"k", "a\nb"}, {"z", "1\nc"}}},
    {"CommentOnlyLineInContinuationAddsItsBlanksOnly", "k=v\n  # c\nmore\n", {{"k", "v  \nmore"}}},
    {"ContinuationIsCutAtItsComment", "k=v\nmore # not this\n", {{"k", "v\nmore"}}},
    {"WhitespaceOnlyValueIsStoredEmpty", "k=   \t\n", {{"k", ""}}},
    {"LineStartingWithDelimiterStoresTheEmptyKey", "=v\n", {{"", "v"}}},
    {"CrBeforeLfLeavesNoTrace", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
    {"CrOnlyFileIsOneLine", "a=1\rb=2\rc=3\r", {{"a", "1\rb=2\rc=3"}}},
    {"LoneCrInsideAValueStays", "a=x\ry\r\n", {{"a", "x\ry"}}},
    {"ByteOrderMarkStaysInTheFirstKey", "\xEF\xBB\xBFNumberOfEntries=2\nb=1\n",
     {{"\xEF\xBB\xBFNumberOfEntries", "2"}, {"b", "1"}}},
    {"NulBytesStayInKeysAndValues", "a\0b=c\0d\n"s, {{"a\0b"s, "c\0d"s}}},
    {"NulIsNoWhitespace", "k=\0 x \0\n"s, {{"k", "\0 x \0"s}}},
    {"CtrlZEndsTheFile", "a=1\nb=2\x1A" "c=3\n", {{"a", "1"}, {"b", "2"}}},
    {"OtherMarkers", "; c\nname: Zembrovast ; note\nEndConfigFile: kept\nurl: http://x#y\n",
     {{"name", "Zembrovast"}, {"EndConfigFile", "kept"}, {"url", "http://x#y"}},
     {":", ";", ""}},
    {"LongMarkers", "a := b\n\nc := d // e := f\nSTOP\nf := g\n", {{"a", "b"}, {"c", "d"}}, {":=", "//", "STOP"}},
};

// The names come out like ConfigFile/ParseTest.GivesTheTableTheLineRulesDescribe/EmptyFile, so a
// test filter can pick a single case.
INSTANTIATE_TEST_SUITE_P(ConfigFile, ParseTest, ::testing::ValuesIn(parseCases), PrintCase);

TEST(ConfigFileValues, ValuesOfMegabytesWithContinuations) {
    const std::string big(3 * 1024 * 1024, 'x');
    // The value of a spans two lines of 3 MiB joined by one line feed, 2 * 3145728 + 1 = 6291457
    // bytes, with the CR gone. The line of b ends at the end of the file without a line feed.
    const std::string bytes = "a=" + big + "\n" + big + "\r\n" + "b=" + big;
    for (std::size_t readSize : {std::size_t{4096}, scan::TextReads::DefaultReadSize}) {
        const Table table = Parse(bytes, readSize);
        // Stops here on a wrong count, because at() below throws for a missing key. The long texts
        // are compared inside EXPECT_TRUE, so that a mismatch does not print megabytes.
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table.at("a").size(), 2 * big.size() + 1);
        EXPECT_TRUE(table.at("a") == big + "\n" + big);
        EXPECT_TRUE(table.at("b") == big);
    }
}

// Keys and values at every size around the table's block sizes and the
// line reader's read size, alone and together, first in the file and after
// other keys: a record larger than the block the table had grown to once
// overran it. The whole table must be the model's, and so must the tip of
// the same bytes as a playlist, whose reader drops the key.
TEST(ConfigFileSizes, KeysAndValuesAroundEveryBlockSizeAreKeptWhole) {
    ScratchDir dir;
    std::vector<std::size_t> sizes;
    for (const std::size_t size : {256u, 1024u, 4096u, 8192u, 16384u, 32768u, 65536u, 262144u})
        for (const std::size_t near : {size - 1, size, size + 1}) sizes.push_back(near);
    enum class Long { Key, Value, Both };
    for (const std::size_t size : sizes) {
        for (const Long which : {Long::Key, Long::Value, Long::Both}) {
            // Decides how far the table has grown when the long record arrives: not at all, a
            // little, or by 200 records.
            for (const int before : {0, 3, 200}) {
                // For Both, the halves add up to size: 255 gives a key of 127 bytes and a value of
                // 128. In the other two cases the short part has 5 bytes.
                const std::size_t keySize = which == Long::Key ? size : which == Long::Value ? 5 : size / 2;
                const std::size_t valueSize = which == Long::Key ? 5 : which == Long::Value ? size : size - size / 2;
                // The first letter of the key and the last letter of the value differ from their
                // filling, so an end that is cut or shifted shows. "Kk..." also cannot collide
                // with the "Key0" style of the keys before it.
                const std::string key = "K" + std::string(keySize - 1, 'k');
                const std::string value = std::string(valueSize - 1, 'v') + "V";
                std::string bytes;
                for (int i = 0; i < before; ++i) bytes += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
                // After shows whether the record behind the long one is whole. The last three keys
                // make the same bytes a playlist with one entry, which the comparison of tips
                // needs.
                bytes += key + "=" + value + "\nAfter=1\nNumberOfEntries=1\nFile1=a.mp3\nLength1=5\n";
                const std::u16string path = Wide(dir.Write("sizes.pls", bytes));
                const ConfigFile config(path.c_str(), "=", "#", "EndConfigFile");
                const std::string what = "size " + std::to_string(size) + ", " + std::to_string(before) + " keys before";
                EXPECT_TRUE(Sorted(config) == model::KeyValues::Read(bytes, "=", "#", "EndConfigFile").values) << what;
                EXPECT_EQ(testutil::U8(testutil::Str(TipTextForPath(path.c_str()))),
                          testutil::U8(model::TipOf(bytes, u"pls")))
                    << what;
                // get throws for an absent key, which would end the test without naming the size,
                // so the key's presence is asserted first.
                ASSERT_TRUE(config.has_key(key)) << what;
                EXPECT_TRUE(config.get<std::string>(key) == value) << what;
                EXPECT_EQ(config.get<std::string>("After"), "1") << what;
                for (int i = 0; i < before; ++i)
                    EXPECT_EQ(config.get<std::string>("Key" + std::to_string(i)), "value " + std::to_string(i)) << what;
            }
        }
    }
}

// The end marker is found where its first byte is followed by its second,
// and a marker may begin at a block's last byte, its second byte the next
// block's first. Every place around the first block ends, in a key, in a
// value and on a line of its own; the keys after it must not count.
TEST(ConfigFileSizes, EndMarkerBegunAtEveryPlaceAroundABlockEndEndsTheReading) {
    ScratchDir dir;
    // Lines after the marker, so that its line is not among the last bytes
    // of a read, which wait for the ones after them.
    std::string after;
    for (int i = 0; i < 50; ++i) after += "b" + std::to_string(i) + "=3\n";
    const auto key = [&](std::size_t pad) { return "a=1\n" + std::string(pad, 'k') + "EndConfigFile=2\n" + after; };
    const auto value = [&](std::size_t pad) { return "a=" + std::string(pad, 'v') + "EndConfigFile\n" + after; };
    const auto alone = [&](std::size_t pad) { return "a=" + std::string(pad, 'v') + "\nEndConfigFile\n" + after; };
    for (std::size_t pad = 50; pad <= 140; ++pad) {
        for (const std::string& bytes : {key(pad), value(pad), alone(pad)}) {
            const std::string what = "marker at " + std::to_string(bytes.find("EndConfigFile"));
            const std::u16string path = Wide(dir.Write("end.cfg", bytes));
            testutil::ForEachKernel([&] {
                const ConfigFile config(path.c_str(), "=", "#", "EndConfigFile");
                EXPECT_FALSE(config.has_key("b0")) << what;
                EXPECT_TRUE(Sorted(config) == model::KeyValues::Read(bytes, "=", "#", "EndConfigFile").values) << what;
            });
        }
    }
    // A line of the marker alone after short lines, its first byte at every
    // power of two and a byte either side, from a block's end to past the
    // first read's (256 KiB), and at the file's start.
    const auto linesTo = [](std::size_t at) {
        std::string lines;
        for (; at - lines.size() > 64;) lines += "k=" + std::string(29, 'v') + "\n";
        if (at > lines.size()) lines += "k=" + std::string(at - lines.size() - 3, 'v') + "\n";
        return lines;
    };
    std::vector<std::size_t> places = {0};
    for (std::size_t power = 64; power <= 1024 * 1024; power *= 2)
        for (const std::size_t at : {power - 1, power, power + 1}) places.push_back(at);
    for (const std::size_t at : places) {
        const std::string bytes = linesTo(at) + "EndConfigFile\n" + after;
        ASSERT_EQ(bytes.find("EndConfigFile"), at);
        const std::u16string path = Wide(dir.Write("end.cfg", bytes));
        testutil::ForEachKernel([&] {
            const ConfigFile config(path.c_str(), "=", "#", "EndConfigFile");
            EXPECT_FALSE(config.has_key("b0")) << "marker at " << at;
            EXPECT_TRUE(Sorted(config) == model::KeyValues::Read(bytes, "=", "#", "EndConfigFile").values) << "marker at " << at;
        });
    }
}

// A line longer than the 64 KiB a read carries whole is read in pieces, each
// ending where the bytes the rules look ahead at run out: a few bytes before
// the end of the bytes read so far. Markers of several bytes, each starting
// at every byte from before such an end to past it, at the file's end and
// at the first 256 KiB read's end: a delimiter cut there once put its last
// byte into the value.
TEST(ConfigFileSizes, MarkersOfSeveralBytesCutByAPiecesEndAreReadAsInOnePiece) {
    ScratchDir dir;
    const Markers markers{"==", "//", "End"};
    const std::size_t carry = 64 * 1024, read = 256 * 1024;
    // Lambdas without captures convert to the function pointer. Each puts exactly `at` bytes
    // before its marker: "K" and at - 1 letters, or the five bytes of "Key==" and at - 5 letters,
    // so `at` must not be below 5. The delimiter line has a third '=', which belongs to the value;
    // splitting one byte off would gain or lose it.
    const struct {
        const char* name;
        // A line longer than the carry whose marker (delimiter, comment or
        // end marker) begins at `at`, with `tail` more bytes after it.
        std::string (*line)(std::size_t at, std::size_t tail);
    } cases[] = {
        {"delimiter", [](std::size_t at, std::size_t tail) { return "K" + std::string(at - 1, 'k') + "===" + std::string(tail, 'x') + "\n"; }},
        {"comment", [](std::size_t at, std::size_t tail) { return "Key==" + std::string(at - 5, 'v') + "//" + std::string(tail, '=') + "\n"; }},
        {"end marker", [](std::size_t at, std::size_t tail) { return "Key==" + std::string(at - 5, 'v') + "End" + std::string(tail, 'x') + "\n"; }},
    };
    for (const auto& c : cases) {
        // Near the first read's end, shift 0 starts the marker with the next read, shift 1 leaves
        // only its first byte in the first read, and from 3 on even the longest marker lies wholly
        // before the end.
        for (std::size_t shift = 0; shift <= 16; ++shift) {
            // Near the file's end: the marker at one place, the line's end
            // `shift` bytes further each time.
            const std::string last = "Before==1\n" + c.line(carry + 100, shift);
            // Near the first read's end: the marker `shift` bytes before it.
            const std::string first = c.line(read - shift, 100) + "After==1\n";
            for (const std::string& bytes : {last, first}) {
                const std::u16string path = Wide(dir.Write("cut.cfg", bytes));
                const ConfigFile config(path.c_str(), markers.delimiter, markers.comment, markers.end);
                // Whole tables are compared, so Before and After show whether the long line
                // damages its neighbours. Behind an end marker, After has to be absent.
                EXPECT_TRUE(Sorted(config) ==
                            model::KeyValues::Read(bytes, markers.delimiter, markers.comment, markers.end).values)
                    << c.name << ", shift " << shift << (&bytes == &last ? ", at the file's end" : ", at the first read's end");
            }
        }
    }
}

class ConfigFileRead : public ::testing::Test {
protected:
    ConfigFile Read(const std::string& bytes) {
        // The path is a temporary that is gone after this statement, so the constructor must not
        // need it later.
        return ConfigFile(Wide(dir_.Write("list.pls", bytes)).c_str(), "=", "#", "EndConfigFile");
    }
    ScratchDir dir_;
};

TEST_F(ConfigFileRead, GetGivesTheStoredTextAndHasKeyMatchesExactly) {
    const ConfigFile config = Read("File1=a\nk=one\ntwo\n");
    EXPECT_TRUE(config.has_key("File1"));
    EXPECT_FALSE(config.has_key("file1"));
    EXPECT_FALSE(config.has_key("File1 "));
    EXPECT_FALSE(config.has_key("File"));
    EXPECT_EQ(config.get<std::string>("File1"), "a");
    EXPECT_EQ(config.get<std::string>("k"), "one\ntwo");
}

TEST_F(ConfigFileRead, GetOfAnAbsentKeyThrowsItsRecord) {
    const ConfigFile config = Read("File1=a\n");
    // "file1" differs from the stored key in case only, and an empty key would need a line that
    // begins with '='.
    for (const char* key : {"file1", "", "Length1"}) {
        try {
            (void)config.get<std::string>(key);
            ADD_FAILURE() << "no throw for text of " << key;
        } catch (const ConfigFile::key_not_found& e) {
            EXPECT_EQ(e.key, key);
        }
        // The number form throws as well, which keeps an absent key apart from a value without a
        // number, for which get gives 0.
        try {
            (void)config.get<std::int32_t>(key);
            ADD_FAILURE() << "no throw for number of " << key;
        } catch (const ConfigFile::key_not_found& e) {
            EXPECT_EQ(e.key, key);
        }
    }
}

struct NumberCase {
    std::string value;
    std::int32_t expected;
};

TEST_F(ConfigFileRead, IntegerConversionReadsTheLeadingNumber) {
    // The conversion takes at most one sign and then digits up to the first other character: "3.9"
    // gives 3, "0x1A" stops at the x and gives 0, and "+-5" has no digit after its sign.
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, but INT32_MAX is expected. The long
    // run of zeros before 42 shows that many digits alone do not mean overflow.
    const NumberCase cases[] = {
        {"-1", -1},
        {"007", 7},
        {"12 34", 12},
        {"+5", 5},
        {" 42", 42},
        {"12abc", 12},
        {"3.9", 3},
        {"0x1A", 0},
        {"0", 0},
        {"-0", 0},
        // No number where one should begin: none.
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"+-5", 0},
        {"-+5", 0},
        {"- 5", 0},
        {"--5", 0},
        {"1,000", 1},
        // Beyond 32 bits: the nearest limit, never a wrapped value.
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"4294967297", INT32_MAX},
        {"123456789012345678901234567890", INT32_MAX},
        {"+123456789012345678901234567890", INT32_MAX},
        {"-123456789012345678901234567890", INT32_MIN},
        {"000000000000000000000000000042", 42},
        {"99999999999abc", INT32_MAX},
    };
    std::string bytes;
    // All values share one file under the keys n0, n1 and so on. Each line has its own '=', so the
    // line after the empty value starts a new key and is not taken as a continuation.
    for (std::size_t i = 0; i < std::size(cases); ++i) bytes += "n" + std::to_string(i) + "=" + cases[i].value + "\n";
    const ConfigFile config = Read(bytes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(config.get<std::int32_t>("n" + std::to_string(i)), cases[i].expected) << '"' << cases[i].value << '"';
    }
}

TEST(ConfigFileStrip, RemovesTheSixWhitespaceCharactersAtBothEndsOnly) {
    // NUL and the byte 0xA0 are not among the six, so they stay and also shield the blanks behind
    // them, as in "\0 a \0".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \n\t\v\r\f", ""},
        {" \n\t\v\r\fa b\n\t\v\r\f ", "a b"},
        {"a", "a"},
        {"\0 a \0"s, "\0 a \0"s},
        {"\xA0x\xA0", "\xA0x\xA0"},
        {"  a\n\nb  ", "a\n\nb"},
    };
    for (const auto& [input, expected] : cases) {
        std::string text = input;
        ConfigFile::strip_whitespace(text);
        EXPECT_EQ(text, expected);
    }
}

TEST_F(ConfigFileRead, FileThatDoesNotOpenThrowsWithItsName) {
    fs::create_directories(dir_.path() / "folder.pls");
    // One name is absent, one is a directory, which exists but cannot be read as a file, and one
    // is absent with units outside ASCII.
    for (const fs::path& path : {dir_.path() / "missing.pls", dir_.path() / "folder.pls", dir_.path() / u"m\u00E4\u266B.pls"}) {
        try {
            ConfigFile config(Wide(path).c_str(), "=", "#", "EndConfigFile");
            ADD_FAILURE() << "opened " << path;
        } catch (const ConfigFile::file_not_found& e) {
            // Units outside ASCII show as '?' in the record.
            std::string shown;
            for (char16_t unit : Wide(path)) shown += unit < 0x80 ? static_cast<char>(unit) : '?';
            EXPECT_EQ(e.file_name, shown);
        }
    }
    // A null and an empty name raise the same exception as a missing file, so a caller has one
    // kind of failure to handle.
    EXPECT_THROW(ConfigFile(static_cast<const char16_t*>(nullptr), "=", "#", ""), ConfigFile::file_not_found);
    EXPECT_THROW(ConfigFile(u"", "=", "#", ""), ConfigFile::file_not_found);
}

TEST_F(ConfigFileRead, WidePathOpensNamesOutsideTheAnsiCodePage) {
    const auto path = dir_.Write(u"\u30D7\u30EC\u30A4\u30EA\u30B9\u30C8.pls", "NumberOfEntries=1\n");
    // Keeps a file system that cannot store the katakana name apart from a ConfigFile that cannot
    // open it.
    ASSERT_TRUE(fs::exists(path)) << "the file system cannot hold the name";
    const ConfigFile config(Wide(path).c_str(), "=", "#", "EndConfigFile");
    EXPECT_EQ(config.get<std::int32_t>("NumberOfEntries"), 1);
}

TEST_F(ConfigFileRead, EightBitNameOpensAndNamesTheFileInItsRecord) {
    const auto path = dir_.Write("list.pls", "k=v\n");
    // Only ASCII names: they mean the same bytes in any code page.
    const std::string name = path.string();
    const ConfigFile config(name, "=", "#", "EndConfigFile");
    EXPECT_EQ(config.get<std::string>("k"), "v");
    const std::string missing = (dir_.path() / "missing.pls").string();
    try {
        ConfigFile absent(missing, "=", "#", "EndConfigFile");
        ADD_FAILURE() << "opened " << missing;
    } catch (const ConfigFile::file_not_found& e) {
        // This overload puts the name into the record just as it was passed, with no wide units to
        // replace.
        EXPECT_EQ(e.file_name, missing);
    }
    EXPECT_THROW(ConfigFile(std::string(), "=", "#", ""), ConfigFile::file_not_found);
}

}  // namespace
