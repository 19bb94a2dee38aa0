// The readers size by hand what they hold of a line: the 64-byte blocks
// that stage 1 marks, the 256 KiB reads, the longest line an M3U read
// carries whole (4,096 bytes), the bytes of a text kept for the tip and the
// longest PLS line carried whole (3,078 bytes: three for each unit a title
// can show, and one more). Every kind of line the rules treat differently
// meets each of those bounds, and the powers of two, one byte short of it,
// at it and one past it, as the first line of a file, after a few lines and
// after so many that the tip no longer lists it; and lines that begin just
// before the end of the first read, where the choice between carrying a line
// and reading it in pieces is made. Each tip must be the model's.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "playlist/config_file.h"
#include "playlist/playlist_info.h"
#include "playlist/text_scan.h"
#include "test_util.h"
#include "tests/model/model.h"
#include "tip/tip_layout.h"

using testutil::Str;
using testutil::Wide;

namespace {

constexpr std::size_t Block = 64;
constexpr std::size_t Read = 256 * 1024;
constexpr std::size_t M3uCarry = 4096;
constexpr std::size_t KeptText = 3 * 1025 + 3;
static_assert(Block == scan::BlockSize && Read == scan::TextReads::DefaultReadSize,
              "the table below straddles the readers' own sizes");
static_assert(KeptText == 3 * tip::TitleUnitsWorthKeeping + 3, "the table below straddles the kept text");

std::vector<std::size_t> Sizes() {
    std::vector<std::size_t> sizes;
    for (const std::size_t bound : {Block, std::size_t{256}, std::size_t{1024}, KeptText, M3uCarry, std::size_t{8192},
                                    std::size_t{16384}, std::size_t{32768}, std::size_t{65536}, Read})
        for (const std::size_t near : {bound - 1, bound, bound + 1}) sizes.push_back(near);
    return sizes;
}

// Letters in a period of seven, which divides none of the sizes above, so
// that a piece copied from the wrong place shows in the tip.
std::string Letters(std::size_t count) {
    std::string text(count, ' ');
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 7);
    return text;
}

// What stands before the line under test: nothing, a few lines, or so many
// entries that the tip has stopped listing before it comes.
enum class Before { Nothing, Few, Many };
constexpr Before Positions[] = {Before::Nothing, Before::Few, Before::Many};
const char* Name(Before before) { return before == Before::Nothing ? "first" : before == Before::Few ? "after 3" : "after 200"; }

// ---------------------------------------------------------------------------
// M3U

enum class M3uLine {
    Location,        // a location, which is its entry's title
    Utf8Location,    // the same of three-byte characters, so that a bound cuts one
    StreamAtTheEnd,  // a location whose "http://" is its last bytes
    InfoTitle,       // an info line, its title the rest
    TagAtTheEnd,     // an info line whose tag is its last bytes
};

// A line of exactly `size` bytes, with the line before and after that make
// its kind show in the tip.
std::string M3uItem(M3uLine kind, std::size_t size) {
    switch (kind) {
        case M3uLine::Location: return Letters(size) + "\n";
        case M3uLine::Utf8Location: {
            std::string line = Letters(size % 3);
            while (line.size() < size) line += "\xE2\x82\xAC";  // U+20AC
            return line + "\n";
        }
        case M3uLine::StreamAtTheEnd: return "#EXTINF:7,Song\n" + Letters(size - 7) + "http://\n";
        case M3uLine::InfoTitle: return "#EXTINF:5," + Letters(size - 10) + "\na.mp3\n";
        case M3uLine::TagAtTheEnd: return Letters(size - 14) + "#EXTINF:9,Late\nb.mp3\n";
    }
    return {};
}

std::string M3uBefore(Before before) {
    const int lines = before == Before::Nothing ? 0 : before == Before::Few ? 3 : 200;
    std::string bytes = lines % 2 ? "#EXTM3U\n" : "";
    for (int n = 1; n <= lines / 2; ++n)
        bytes += "#EXTINF:" + std::to_string(n) + ",T" + std::to_string(n) + "\nt" + std::to_string(n) + ".mp3\n";
    return bytes;
}

// Ignored lines that bring the next line's start to `offset`.
std::string M3uPaddingTo(std::size_t offset) {
    std::string bytes;
    while (offset - bytes.size() > 4000) bytes += "#EXTM3U" + std::string(1992, 'p') + "\n";
    const std::size_t rest = offset - bytes.size();
    return bytes + "#EXTM3U" + std::string(rest - 8, 'p') + "\n";
}

// ---------------------------------------------------------------------------
// PLS

enum class PlsLine {
    Value,         // Title<n>= and a long title
    FileValue,     // File<n>= and a long location whose "http://" ends it
    NumberValue,   // Length<n>= and blanks before its number
    Key,           // a long key that, stripped, is Title<n>
    UnusedKey,     // a long key the reader never asks for
    KeyAndValue,   // a long key that is Title<n>, and a long value
    Continuation,  // a long line that continues Title<n>'s value
};

// The line of `size` bytes for entry n, and the keys of that entry it does
// not give itself.
std::string PlsItem(PlsLine kind, std::size_t size, int n) {
    const std::string number = std::to_string(n);
    const std::string file = "File" + number + "=one.mp3\n";
    const std::string length = "Length" + number + "=65\n";
    const auto paddedKey = [&](std::size_t width) {
        const std::string key = "Title" + number;
        const std::size_t blanks = width - key.size();
        return std::string(blanks / 2, ' ') + key + std::string(blanks - blanks / 2, '\t');
    };
    switch (kind) {
        case PlsLine::Value: {
            const std::string key = "Title" + number + "=";
            return key + Letters(size - key.size()) + "\n" + file + length;
        }
        case PlsLine::FileValue: {
            const std::string key = "File" + number + "=";
            return key + Letters(size - key.size() - 7) + "http://\n" + length;
        }
        case PlsLine::NumberValue: {
            const std::string key = "Length" + number + "=";
            return key + std::string(size - key.size() - 2, ' ') + "42\n" + file;
        }
        case PlsLine::Key: return paddedKey(size - 2) + "=T\n" + file + length;
        case PlsLine::UnusedKey:
            // Were its line taken for a continuation, the title before it
            // would change; were the line after lost, the title after it.
            return "K" + Letters(size - 3) + "=v\nTitle" + number + "=After\n" + file + length;
        case PlsLine::KeyAndValue: return paddedKey(size / 2) + "=" + Letters(size - size / 2 - 1) + "\n" + file + length;
        case PlsLine::Continuation:
            return "Title" + number + "=Start\n" + Letters(size) + "\n" + file + length;
    }
    return {};
}

// The keys before the line: none, three of entry 2, or two hundred of the
// entries from 2 on. After so many the line is entry 150, which the tip
// does not list, so that only the facts the totals need come from it.
std::string PlsBefore(Before before) {
    if (before == Before::Nothing) return "";
    if (before == Before::Few) return "File2=two.mp3\nTitle2=Two\nLength2=20\n";
    std::string bytes;
    for (int n = 2; n < 102; ++n) bytes += "File" + std::to_string(n) + "=f.mp3\nLength" + std::to_string(n) + "=" + std::to_string(n) + "\n";
    return bytes;
}
int PlsNumber(Before before) { return before == Before::Many ? 150 : 1; }

// Unused keys that bring the next line's start to `offset`.
std::string PlsPaddingTo(std::size_t offset) {
    std::string bytes;
    while (offset - bytes.size() > 4000) bytes += "Pad=" + std::string(1995, 'p') + "\n";
    const std::size_t rest = offset - bytes.size();
    return bytes + "Pad=" + std::string(rest - 5, 'p') + "\n";
}

// ---------------------------------------------------------------------------

class ReaderSizes : public ::testing::Test {
protected:
    // The tip of the bytes as a file, with every kernel, against the
    // model's; for PLS also every key of the key-value reader under it.
    void Check(const std::string& bytes, const char* extension, const std::string& what) {
        const std::u16string ext(extension, extension + std::char_traits<char>::length(extension));
        const auto path = Wide(dir_.Write(std::string("sizes.") + extension, bytes));
        const std::string tip = testutil::U8(model::TipOf(bytes, ext));
        const bool pls = ext == u"pls";
        const std::map<std::string, std::string> keys =
            pls ? model::KeyValues::Read(bytes, "=", "#", "EndConfigFile").values : std::map<std::string, std::string>{};
        testutil::ForEachKernel([&] {
            EXPECT_EQ(testutil::U8(Str(TipTextForPath(path.c_str()))), tip) << what;
            if (pls) {
                const ConfigFile config(path.c_str(), "=", "#", "EndConfigFile");
                std::map<std::string, std::string> held;
                config.for_each([&](std::string_view key, std::string_view value) { held.emplace(key, value); });
                EXPECT_TRUE(held == keys) << what << ": keys";
            }
        });
        ++checked_;
    }

    testutil::ScratchDir dir_;
    int checked_ = 0;
};

struct M3uCase {
    const char* name;
    M3uLine kind;
};
void PrintTo(const M3uCase& c, std::ostream* os) { *os << c.name; }

class M3uLineSizes : public ReaderSizes, public ::testing::WithParamInterface<M3uCase> {};

TEST_P(M3uLineSizes, TipIsTheModelsAtEverySizeAndPlace) {
    for (const std::size_t size : Sizes())
        for (const Before before : Positions) {
            Check(M3uBefore(before) + M3uItem(GetParam().kind, size) + "#EXTINF:3,Last\nlast.mp3\n", "m3u",
                  std::to_string(size) + " bytes " + Name(before));
            if (HasFailure()) return;
        }
    EXPECT_EQ(checked_, 90);
}

// The first read ends while the line is held; whether the line is carried
// into the next read depends on how much of it the read holds, so its start
// steps across the carry bound.
TEST_P(M3uLineSizes, TipIsTheModelsForLinesThatBeginJustBeforeTheFirstReadEnds) {
    for (std::size_t held = M3uCarry - 2; held <= M3uCarry + 18; ++held) {
        Check(M3uPaddingTo(Read - held) + M3uItem(GetParam().kind, M3uCarry + 100) + "c.mp3\n", "m3u",
              std::to_string(held) + " bytes in the first read");
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, M3uLineSizes,
                         ::testing::Values(M3uCase{"Location", M3uLine::Location},
                                           M3uCase{"Utf8Location", M3uLine::Utf8Location},
                                           M3uCase{"StreamAtTheEnd", M3uLine::StreamAtTheEnd},
                                           M3uCase{"InfoTitle", M3uLine::InfoTitle},
                                           M3uCase{"TagAtTheEnd", M3uLine::TagAtTheEnd}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlsCase {
    const char* name;
    PlsLine kind;
};
void PrintTo(const PlsCase& c, std::ostream* os) { *os << c.name; }

class PlsLineSizes : public ReaderSizes, public ::testing::WithParamInterface<PlsCase> {};

TEST_P(PlsLineSizes, TipIsTheModelsAtEverySizeAndPlace) {
    for (const std::size_t size : Sizes())
        for (const Before before : Positions) {
            const int n = PlsNumber(before);
            Check(PlsBefore(before) + PlsItem(GetParam().kind, size, n) + "NumberOfEntries=" + std::to_string(n == 1 ? 2 : n) + "\n",
                  "pls", std::to_string(size) + " bytes " + Name(before));
            if (HasFailure()) return;
        }
    EXPECT_EQ(checked_, 90);
}

TEST_P(PlsLineSizes, TipIsTheModelsForLinesThatBeginJustBeforeTheFirstReadEnds) {
    for (std::size_t held = KeptText - 2; held <= KeptText + 18; ++held) {
        Check(PlsPaddingTo(Read - held) + PlsItem(GetParam().kind, KeptText + 100, 1) + "NumberOfEntries=1\n", "pls",
              std::to_string(held) + " bytes in the first read");
        if (HasFailure()) return;
    }
}

// A line too long to carry is read in pieces, and a marker the rules look
// for anywhere in it may be cut where a piece ends: a few bytes before the
// first read's end, which the readers hold back for the rules' look-ahead.
// Every cut of each marker near there, from all of it after the read's end
// to all of it a look-ahead and more before.
TEST_F(ReaderSizes, MarkersCutByTheFirstReadsEndAreFoundAsInOnePiece) {
    constexpr std::size_t LineStart = Read - 5000;  // longer than either reader carries
    static_assert(Read - LineStart > M3uCarry && Read - LineStart > KeptText);
    const struct {
        const char* name;
        const char* extension;
        std::string marker;
        // The bytes from the line's start on, the marker's first byte at `at`.
        std::string (*bytes)(const std::string& marker, std::size_t at);
    } cases[] = {
        {"M3U stream", "m3u", "http://",
         [](const std::string& marker, std::size_t at) { return "#EXTINF:7,Song\n" + Letters(at - 15) + marker + Letters(20) + "\n"; }},
        {"M3U info tag", "m3u", "#EXTINF:",
         [](const std::string& marker, std::size_t at) { return Letters(at) + marker + "9,Late" + Letters(20) + "\nb.mp3\n"; }},
        {"PLS stream", "pls", "http://",
         [](const std::string& marker, std::size_t at) {
             return "File1=" + Letters(at - 6) + marker + Letters(20) + "\nLength1=65\nNumberOfEntries=1\n";
         }},
        {"PLS end marker", "pls", "EndConfigFile",
         [](const std::string& marker, std::size_t at) {
             return "NumberOfEntries=2\nFile1=a.mp3\nTitle1=" + Letters(at - 38) + marker + Letters(20) + "\nFile2=b.mp3\n";
         }},
    };
    for (const auto& c : cases) {
        const bool m3u = std::string(c.extension) == "m3u";
        for (std::size_t before = 0; before <= c.marker.size() + 24; ++before) {
            // The marker begins `before` bytes before the first read's end.
            const std::size_t at = Read - LineStart - before;
            Check((m3u ? M3uPaddingTo(LineStart) : PlsPaddingTo(LineStart)) + c.bytes(c.marker, at), c.extension,
                  std::string(c.name) + ", " + std::to_string(before) + " bytes before the first read's end");
            if (HasFailure()) return;
        }
    }
}

// A File value is searched for "http://" in 16-byte vectors: four that
// overlap cover a value of 16 to 64 bytes, a loop any longer one, bytes one
// at a time a shorter one. The marker at every place of values around those
// sizes, in mixed case, with a zero byte (which ends the value's text) just
// before or just after it, and a ':' with no "http" before it. Entry n has the
// length 2^n, so the total tells exactly which entries were taken for streams.
// The first value starts the file, or follows a section line.
TEST_F(ReaderSizes, StreamMarkersAtEveryPlaceOfValuesAroundTheVectorSizes) {
    const struct {
        const char* name;
        std::string marker;
    } markers[] = {
        {"marker", "hTtP://"},
        {"zero byte before it", std::string("\0http://", 8)},
        {"zero byte after it", std::string("http://\0", 8)},
        {"':' without \"http\"", "htp:://"},
    };
    for (const auto& m : markers) {
        for (const char* opening : {"", "[playlist]\n"}) {
            for (std::size_t size = m.marker.size(); size <= 2 * Block + 2; ++size) {
                const std::size_t places = size - m.marker.size() + 1;
                for (std::size_t first = 0; first < places; first += 30) {
                    std::string bytes = opening;
                    int n = 0;
                    for (std::size_t at = first; at < places && at < first + 30; ++at) {
                        ++n;
                        // "D:" first where there is room, as a drive letter stands.
                        std::string value = Letters(at) + m.marker + Letters(size - at - m.marker.size());
                        if (at >= 2) value[1] = ':';
                        bytes += "File" + std::to_string(n) + "=" + value + "\nLength" + std::to_string(n) + "=" +
                                 std::to_string(1 << n) + "\n";
                    }
                    bytes += "NumberOfEntries=" + std::to_string(n) + "\n";
                    Check(bytes, "pls", std::string(m.name) + ", values of " + std::to_string(size) + " bytes, from place " +
                                            std::to_string(first) + (*opening ? ", after a section line" : ", first"));
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// A Length value of up to nine digits and nothing else is read in one
// sweep, any other by the rules byte by byte: values around that bound and
// the 32-bit limits, alone and with what makes them take the rules (a sign,
// blanks, a letter after the digits), first in the file and after others.
TEST_F(ReaderSizes, LengthValuesAroundTheDigitsReadInOneSweep) {
    for (std::size_t digits = 1; digits <= 12; ++digits) {
        for (const std::string& number : {std::string(digits, '9'), "1" + std::string(digits - 1, '0'),
                                          std::string(digits, '7').replace(0, 1, "2")}) {
            for (const std::string& value : {number, "-" + number, " " + number, number + " ", number + "s"}) {
                for (const char* before : {"", "File9=z.mp3\nLength9=3\n"}) {
                    const std::string bytes = std::string(before) + "File1=a.mp3\nLength1=" + value +
                                              "\nFile2=b.mp3\nLength2=" + value + "0\nNumberOfEntries=9\n";
                    Check(bytes, "pls", "Length \"" + value + "\"" + (*before ? ", after other keys" : ", first"));
                    if (HasFailure()) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PlsLineSizes,
                         ::testing::Values(PlsCase{"Value", PlsLine::Value}, PlsCase{"FileValue", PlsLine::FileValue},
                                           PlsCase{"NumberValue", PlsLine::NumberValue}, PlsCase{"Key", PlsLine::Key},
                                           PlsCase{"UnusedKey", PlsLine::UnusedKey},
                                           PlsCase{"KeyAndValue", PlsLine::KeyAndValue},
                                           PlsCase{"Continuation", PlsLine::Continuation}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
