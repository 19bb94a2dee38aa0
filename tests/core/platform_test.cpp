// The platform layer. The same cases run on Linux against the stand-ins and
// under Windows (Wine) against the system functions, so a stand-in that
// drifts from Windows fails here.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_info.h"
#include "test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using testutil::ScratchDir;
using testutil::U8;
using testutil::Wide;

// Prints each unit as four hex digits and a space, so a failed comparison shows lone surrogates,
// zeros and control units that plain text would hide. The five characters and the terminator fit
// the buffer of 8, because a char16_t never needs more than four hex digits.
std::string Hex(std::u16string_view units) {
    std::string out;
    char buffer[8];
    for (char16_t u : units) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
        out += buffer;
    }
    return out;
}

// Converts all of bytes, asking for the needed count first as callers do.
std::u16string Decode(unsigned codePage, std::string_view bytes) {
    const int count = static_cast<int>(bytes.size());
    // A null buffer with capacity 0 asks for the count alone. The same byte count goes into both
    // calls, so the two results can be compared.
    const int needed = platform::MultiByteToWide(codePage, bytes.data(), count, nullptr, 0);
    std::u16string units(static_cast<std::size_t>(needed), u'\0');
    const int written = platform::MultiByteToWide(codePage, bytes.data(), count, units.data(), needed);
    // This has to be an EXPECT: the ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_EQ(written, needed) << "needed count and written count disagree";
    // A failed second call must not reach resize as a huge unsigned number, so anything below 1
    // gives an empty string.
    units.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return units;
}

// ---- UTF-8 -------------------------------------------------------------

struct Utf8Case {
    const char* name;
    // A view rather than a C string, so its length travels along and a case may hold a zero byte:
    // "a\0b"sv is three bytes long.
    std::string_view bytes;
    std::u16string_view units;
};

TEST(MultiByteToWide, DecodesWellFormedUtf8) {
    using namespace std::literals;
    // The cases sit on the edges of the encoding's ranges. For the surrogate pair, F0 9F 8E B5 is
    // U+1F3B5; less 0x10000 that is 0xF3B5, whose upper ten bits 0x3C give D83C and whose lower
    // ten bits 0x3B5 give DFB5.
    const Utf8Case cases[] = {
        {"ascii", "Hello, world"sv, u"Hello, world"sv},
        {"two-byte", "caf\xC3\xA9"sv, u"caf\u00E9"sv},
        {"three-byte", "\xE2\x82\xAC 5"sv, u"\u20AC 5"sv},
        {"four-byte as surrogate pair", "\xF0\x9F\x8E\xB5"sv, u"\xD83C\xDFB5"sv},
        {"highest code point", "\xF4\x8F\xBF\xBF"sv, u"\xDBFF\xDFFF"sv},
        {"lowest three-byte", "\xE0\xA0\x80"sv, u"\u0800"sv},
        {"last before surrogates", "\xED\x9F\xBF"sv, u"\uD7FF"sv},
        {"first after surrogates", "\xEE\x80\x80"sv, u"\uE000"sv},
        {"byte-order mark stays", "\xEF\xBB\xBF#EXTM3U"sv, u"\uFEFF#EXTM3U"sv},
        {"embedded zero with a count", "a\0b"sv, u"a\0b"sv},
        {"mixed", "M\xC3\xBCller \xE2\x80\x93 \xD0\x9F\xD1\x80\xD0\xB8\xF0\x9F\x98\x80!"sv,
         u"M\u00FCller \u2013 \u041F\u0440\u0438\xD83D\xDE00!"sv},
    };
    for (const auto& c : cases) {
        // Both sides go through Hex, so a mismatch is reported unit by unit and not as unprintable
        // text.
        EXPECT_EQ(Hex(Decode(platform::CodePageUtf8, c.bytes)), Hex(c.units)) << c.name;
    }
}

// Windows and Wine disagree on how many U+FFFD a broken sequence yields, so
// only their presence and the intact neighbours are checked.
TEST(MultiByteToWide, ReplacesInvalidUtf8AndKeepsNeighbours) {
    using namespace std::literals;
    // Each entry is broken in a different way: bytes that cannot start a sequence, sequences cut
    // short, overlong forms, and values that UTF-8 may not encode.
    const std::pair<const char*, std::string_view> cases[] = {
        {"invalid byte", "\xFF"sv},
        {"lone continuation", "\x80"sv},
        {"truncated two-byte", "\xC3"sv},
        {"truncated three-byte", "\xE2\x82"sv},
        {"truncated four-byte", "\xF0\x9F\x8E"sv},
        {"overlong slash", "\xC0\xAF"sv},
        {"overlong three-byte", "\xE0\x80\xAF"sv},
        {"encoded surrogate", "\xED\xA0\x80"sv},
        {"above U+10FFFF", "\xF4\x90\x80\x80"sv},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"sv},
    };
    for (const auto& [name, bad] : cases) {
        // The bad bytes stand between two ASCII letters. A decoder that trusts a lead byte's
        // length would swallow the B that follows a truncated sequence.
        const std::u16string out = Decode(platform::CodePageUtf8, "A" + std::string(bad) + "B");
        // At least three units means at least one replacement between A and B. It must be an
        // ASSERT, because size() - 2 below relies on it.
        ASSERT_GE(out.size(), 3U) << name;
        EXPECT_EQ(out.front(), u'A') << name;
        EXPECT_EQ(out.back(), u'B') << name;
        const std::u16string middle = out.substr(1, out.size() - 2);
        // Finding no unit other than U+FFFD accepts one replacement or several, but rejects a
        // decoded value such as the slash hidden in C0 AF.
        EXPECT_EQ(middle.find_first_not_of(u'\uFFFD'), std::u16string::npos)
            << name << ": " << Hex(out);
    }
}

// Unlike the test above, this one fixes the exact output. The byte that breaks a sequence off may
// itself start a valid one, so it has to be looked at again and not dropped with the broken part.
TEST(MultiByteToWide, InvalidByteBeforeValidSequenceKeepsIt) {
    // The first C3 wants a continuation byte and meets another C3. It becomes one U+FFFD, and the
    // second C3 pairs with A9 to give U+00E9.
    EXPECT_EQ(Hex(Decode(platform::CodePageUtf8, "\xC3\xC3\xA9")), Hex(u"\uFFFD\u00E9"));
    // The two bytes E2 82 are a valid beginning cut short, and together they yield a single U+FFFD
    // before the intact four-byte sequence.
    EXPECT_EQ(Hex(Decode(platform::CodePageUtf8, "\xE2\x82\xF0\x9F\x8E\xB5")),
              Hex(u"\uFFFD\xD83C\xDFB5"));
}

// ---- The count contract ------------------------------------------------

TEST(MultiByteToWide, CapacityZeroReportsTheNeededCount) {
    const char text[] = "h\xC3\xA9llo \xF0\x9F\x8E\xB5";  // 11 bytes, 8 units
    // Six units for "h", U+00E9, "llo" and the space, plus two for the surrogate pair.
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, text, 11, nullptr, 0), 8);
    // In the ANSI code page the same text counts one unit for each byte, so the multi-byte
    // sequences are not joined.
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageAnsi, text, 11, nullptr, 0), 11);
}

// With a count of -1 the terminating zero is part of the input and of the result, so the returned
// count is one more than the text's length. The "cd" behind the zero must be ignored.
TEST(MultiByteToWide, NegativeCountTakesBytesThroughTheFirstZero) {
    const char text[] = "ab\xC3\xA9\0cd";
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, text, -1, nullptr, 0), 4);
    // The filler makes an overrun visible: four units are written, so units[4] must still be 'x'.
    char16_t units[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    ASSERT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, text, -1, units, 8), 4);
    // Both strings are built with an explicit length of 4. Without it they would stop at the zero
    // and the terminator would go unchecked.
    EXPECT_EQ(std::u16string(units, 4), std::u16string(u"ab\u00E9\0", 4));
    EXPECT_EQ(units[4], u'x') << "nothing written past the terminator";

    // An empty string still yields its terminator, so the result is 1 and cannot be confused with
    // the 0 that means failure.
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "", -1, nullptr, 0), 1);
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageAnsi, "\xE9\xE8", -1, nullptr, 0), 3);
}

// The buffer is tried one unit short and then at the exact size. A short buffer makes the whole
// call return 0, not the number of units that would have fitted.
TEST(MultiByteToWide, TooSmallBufferFails) {
    char16_t units[8];
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "hello", 5, units, 4), 0);
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "hello", 5, units, 5), 5);
    // Five letters and the terminator need six units, so the buffer that was enough for a count of
    // 5 is too small here.
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "hello", -1, units, 5), 0)
        << "the terminator needs room too";
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageAnsi, "hello", 5, units, 4), 0);
#ifndef _WIN32
    // A surrogate pair does not fit in a single unit. (Wine 8 writes the high
    // half alone and reports success, so this holds for the stand-in only.)
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "\xF0\x9F\x8E\xB5", 4, units, 1), 0);
#endif
    // Two units are exactly enough for one code point outside the BMP, and the result counts
    // units, not characters.
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "\xF0\x9F\x8E\xB5", 4, units, 2), 2);
}

TEST(MultiByteToWide, RejectsEmptyInputAndUnknownCodePages) {
    char16_t units[4];
    // A byte count of 0 is an error and not an empty conversion, even with a valid pointer and
    // room in the buffer. Callers therefore cannot tell empty input from failure by the result.
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, "abc", 0, units, 4), 0);
    EXPECT_EQ(platform::MultiByteToWide(platform::CodePageUtf8, nullptr, 3, units, 4), 0);
    EXPECT_EQ(platform::MultiByteToWide(54321, "abc", 3, units, 4), 0);
}

// ---- Windows-1252 ------------------------------------------------------

// The published Windows-1252 mapping of 0x80-0x9F; every other byte is the
// code point of the same value. The five bytes the code page leaves unassigned
// (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 controls, as Windows maps them.
constexpr char16_t Windows1252From80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Tells whether the Windows-1252 table above applies to this system. Off Windows the answer is
// fixed, so the test that asks is not skipped there.
bool AnsiIs1252() {
#ifdef _WIN32
    return GetACP() == 1252;
#else
    return true;
#endif
}

TEST(MultiByteToWide, AnsiCodePagesDecodeAllOfWindows1252) {
    // Under another ANSI code page the table would be the wrong expectation, and the test would
    // fail without any fault in the conversion.
    if (!AnsiIs1252()) GTEST_SKIP() << "the system's ANSI code page is not 1252";
    std::string bytes;
    std::u16string expected;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
        // Only 0x80 to 0x9F go through the table, at index b - 0x80: byte 0x85 takes entry 5,
        // U+2026. Outside that range the byte is its own code point, as 0xE9 is U+00E9.
        expected += (b >= 0x80 && b < 0xA0) ? Windows1252From80[b - 0x80] : static_cast<char16_t>(b);
    }
    for (unsigned codePage : {platform::CodePageAnsi, platform::CodePageThreadAnsi}) {
        const std::u16string got = Decode(codePage, bytes);
        // The loop below indexes got up to 255, so a short result has to end the test here.
        ASSERT_EQ(got.size(), 256U) << "code page " << codePage;
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(static_cast<unsigned>(got[b]), static_cast<unsigned>(expected[b]))
                << "code page " << codePage << ", byte 0x" << std::hex << b;
        }
    }
}

// ---- Letter case -------------------------------------------------------

struct CaseCase {
    // The unit to convert, then what each function must make of it. A unit without a counterpart
    // repeats itself in that column.
    char16_t unit, upper, lower;
};

TEST(LetterCase, MapsUnitsAsCharUpperBuffAndCharLowerBuff) {
    // The first rows probe both ends of the ASCII letters: '@' and '[' lie just outside A to Z,
    // and '`' and '{' just outside a to z. Many of the later rows are units that full Unicode case
    // rules would change but that must stay as they are here.
    const CaseCase cases[] = {
        {u'a', u'A', u'a'}, {u'Z', u'Z', u'z'}, {u'@', u'@', u'@'}, {u'[', u'[', u'['},
        {u'`', u'`', u'`'}, {u'{', u'{', u'{'}, {u'7', u'7', u'7'}, {0, 0, 0},
        {0x00E9, 0x00C9, 0x00E9},  // é
        {0x00C9, 0x00C9, 0x00E9},  // É
        {0x00FF, 0x0178, 0x00FF},  // ÿ goes to Ÿ outside Latin-1
        {0x0178, 0x0178, 0x00FF},
        {0x00DF, 0x00DF, 0x00DF},  // ß has no single-unit capital
        {0x00B5, 0x00B5, 0x00B5},  // micro sign is not mu
        {0x00D7, 0x00D7, 0x00D7},  // multiplication sign
        {0x0131, 0x0131, 0x0131},  // dotless i does not become 'I'
        {0x0130, 0x0130, 0x0130},  // nor capital I with dot 'i'
        {0x017F, 0x017F, 0x017F},  // long s does not become 'S'
        {0x0101, 0x0100, 0x0101},  // ā
        {0x0100, 0x0100, 0x0101},
        {0x01C5, 0x01C5, 0x01C5},  // titlecase digraph Dž
        {0x01C4, 0x01C4, 0x01C6},
        {0x0180, 0x0243, 0x0180},  // ƀ
        {0x03AC, 0x0386, 0x03AC},  // ά
        {0x03C3, 0x03A3, 0x03C3},  // σ
        {0x03C2, 0x03C2, 0x03C2},  // final sigma stays
        {0x03A3, 0x03A3, 0x03C3},
        {0x0430, 0x0410, 0x0430},  // а
        {0x0410, 0x0410, 0x0430},
        {0x0451, 0x0401, 0x0451},  // ё
        {0x0561, 0x0531, 0x0561},  // Armenian ա
        {0x0531, 0x0531, 0x0561},
        {0xFF41, 0xFF21, 0xFF41},  // fullwidth a
        {0xFF21, 0xFF21, 0xFF41},
        {0x212A, 0x212A, 0x212A},  // Kelvin sign does not become 'k'
        {0x2126, 0x2126, 0x2126},  // Ohm sign
        {0x1E9E, 0x1E9E, 0x1E9E},  // capital sharp s
        {0x4E2D, 0x4E2D, 0x4E2D},  // CJK
        {0xD83C, 0xD83C, 0xD83C},  // surrogates are left alone
        {0xDFB5, 0xDFB5, 0xDFB5},
    };
    for (const auto& c : cases) {
        // The functions convert in place, so each direction starts from its own copy of the unit.
        char16_t upper = c.unit;
        char16_t lower = c.unit;
        platform::UpperCase(&upper, 1);
        platform::LowerCase(&lower, 1);
        // The casts make gtest print plain numbers, which can be looked up against the table.
        EXPECT_EQ(static_cast<unsigned>(upper), static_cast<unsigned>(c.upper))
            << "upper of U+" << Hex(std::u16string(1, c.unit));
        EXPECT_EQ(static_cast<unsigned>(lower), static_cast<unsigned>(c.lower))
            << "lower of U+" << Hex(std::u16string(1, c.unit));
    }
}

// The length is given by the count alone. The text has seven units with a zero in the third place,
// so a function that stopped at a zero or ran past its count would show.
TEST(LetterCase, ConvertsExactlyTheCountedUnits) {
    std::u16string text(u"ab\0c\u00E9de", 7);
    // A count of 5 covers a, b, the zero, c and U+00E9. The final "de" must stay in lower case.
    platform::UpperCase(text.data(), 5);
    EXPECT_EQ(Hex(text), Hex(std::u16string_view(u"AB\0C\u00C9de", 7)))
        << "a zero inside the count is no terminator";
    platform::LowerCase(text.data(), 2);
    EXPECT_EQ(Hex(text), Hex(std::u16string_view(u"ab\0C\u00C9de", 7)));
    // A count of 0 must leave even the first unit alone.
    platform::UpperCase(text.data(), 0);
    EXPECT_EQ(Hex(text), Hex(std::u16string_view(u"ab\0C\u00C9de", 7)));
}

// Every mapping, in both directions, stays within a case pair and never takes
// a non-ASCII unit into ASCII: that is what keeps "#EXTINF" from matching
// look-alike text.
TEST(LetterCase, EveryMappingIsACasePair) {
    int mapped = 0;
    // The counter is wider than a unit on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<char16_t>(u);
        char16_t upper = unit;
        char16_t lower = unit;
        platform::UpperCase(&upper, 1);
        platform::LowerCase(&lower, 1);
        if (upper != unit) {
            ++mapped;
            char16_t back = upper;
            platform::LowerCase(&back, 1);
            // Converting back must return the starting unit. One-way mappings fail this: if U+017F
            // became 'S', lowering that would give 's' and not U+017F.
            EXPECT_EQ(static_cast<unsigned>(back), u) << "upper U+" << std::hex << u;
            // Both sides of a pair must lie on the same side of 0x80, so ASCII letters map to
            // ASCII and other units stay outside it.
            EXPECT_EQ(u < 0x80, upper < 0x80) << "upper U+" << std::hex << u;
        }
        if (lower != unit) {
            char16_t back = lower;
            platform::UpperCase(&back, 1);
            EXPECT_EQ(static_cast<unsigned>(back), u) << "lower U+" << std::hex << u;
            EXPECT_EQ(u < 0x80, lower < 0x80) << "lower U+" << std::hex << u;
        }
    }
    // If the functions changed nothing at all, the checks in the loop would be skipped and the
    // test would pass, so a minimum number of upper-case mappings is required as well.
    EXPECT_GT(mapped, 1000) << "the case tables are missing";
}

// ---- StrToInt ----------------------------------------------------------

TEST(StrToInt, ParsesAsStrToIntW) {
    // Only an optional minus sign followed at once by ASCII digits counts; a leading space, tab or
    // plus gives 0. Parsing stops at the first other unit. Values too large wrap modulo 2^32:
    // 2147483648 becomes INT32_MIN, and 4294967297, which is 2^32 + 1, becomes 1.
    const std::pair<std::u16string_view, std::int32_t> cases[] = {
        {u"12abc", 12},
        {u"-5", -5},
        {u"007", 7},
        {u"0", 0},
        {u"-0", 0},
        {u"12 34", 12},
        {u" 7", 0},
        {u"+3", 0},
        {u"\t8", 0},
        {u"abc", 0},
        {u"", 0},
        {u"-", 0},
        {u"-x5", 0},
        {u"0x1A", 0},
        {u"2147483647", INT32_MAX},
        {u"-2147483647", -INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"2147483648", INT32_MIN},
        {u"4294967297", 1},
        {u"\uFF17", 0},  // fullwidth 7
        {u"\u0667", 0},  // Arabic-Indic 7
        {u"1\uFF12", 1},
    };
    for (const auto& [text, expected] : cases) {
        // The view is copied into a string because StrToInt takes a zero-terminated pointer. The
        // temporary lives until the end of the full expression, so the pointer stays valid during
        // the call.
        EXPECT_EQ(platform::StrToInt(std::u16string(text).c_str()), expected) << U8(text);
    }
    EXPECT_EQ(platform::StrToInt(nullptr), 0);
}

// ---- InputFile ---------------------------------------------------------

std::string ReadAll(platform::InputFile& file, std::size_t chunk, std::vector<std::ptrdiff_t>& sizes) {
    std::string content;
    std::vector<char> buffer(chunk);
    // Reads until the end of the file, reported as 0, or an error, reported as a negative number.
    // Either one ends the loop.
    for (;;) {
        const std::ptrdiff_t got = file.Read(buffer.data(), buffer.size());
        // The result is recorded before it is tested, so the closing 0 or -1 is the last entry and
        // callers can see how the reading ended. The list is appended to, never cleared here.
        sizes.push_back(got);
        if (got <= 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return content;
}

// Bytes a text-mode read would mangle: CR LF pairs, a Ctrl-Z, zero bytes.
std::string TrickyBytes(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        static const char pattern[] = {'\r', '\n', 0x1A, 0, 'x', static_cast<char>(0xFF), '\n'};
        // The pattern has seven entries, so i * 7 drops out of the remainder and i / 13 makes the
        // choice: bytes 0 to 12 are CR, 13 to 25 are LF, and so on. A CR LF pair falls on bytes 12
        // and 13 and again every 91 bytes.
        bytes += pattern[(i * 7 + i / 13) % sizeof pattern];
    }
    return bytes;
}

TEST(InputFile, MissingFileAndDirectoryDoNotOpen) {
    ScratchDir dir;
    platform::InputFile file;
    EXPECT_FALSE(file.Open(Wide(dir.path() / "missing.m3u").c_str()));
    EXPECT_FALSE(file.IsOpen());
    // The folder carries a playlist's extension, so the refusal has to come from what the path is
    // and not from its name.
    fs::create_directory(dir.path() / "folder.m3u");
    EXPECT_FALSE(file.Open(Wide(dir.path() / "folder.m3u").c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open(u""));
    EXPECT_FALSE(file.Open(nullptr));
    char buffer[4];
    // -1 keeps "not open" apart from the 0 that marks the end of a file.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), -1) << "reading a file that is not open";
}

TEST(InputFile, ReadsTheBytesExactlyInChunks) {
    ScratchDir dir;
    const std::string bytes = TrickyBytes(10000);
    const auto path = dir.Write("list.m3u", bytes);
    platform::InputFile file;
    ASSERT_TRUE(file.Open(Wide(path).c_str()));
    EXPECT_TRUE(file.IsOpen());
    std::vector<std::ptrdiff_t> sizes;
    EXPECT_EQ(ReadAll(file, 4096, sizes), bytes);
    // 10000 bytes are two full chunks of 4096 and a rest of 1808. The end is reported by a
    // separate read that returns 0, not by the short chunk.
    EXPECT_EQ(sizes, (std::vector<std::ptrdiff_t>{4096, 4096, 1808, 0}));
    // At the end of the file, a read of nothing returns 0 and not -1, because the file is still
    // open.
    EXPECT_EQ(file.Read(nullptr, 0), 0);

    // Opening again starts afresh; odd chunk sizes lose nothing.
    ASSERT_TRUE(file.Open(Wide(path).c_str()));
    // ReadAll appends to the list, so the sizes of the first pass are removed before the second.
    sizes.clear();
    EXPECT_EQ(ReadAll(file, 7, sizes), bytes);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), -1);
}

TEST(InputFile, EmptyFileOpensAndEndsAtOnce) {
    ScratchDir dir;
    platform::InputFile file;
    ASSERT_TRUE(file.Open(Wide(dir.Write("empty.pls", "")).c_str()));
    char buffer[16];
    // An empty file is no failure: it opens, and its first read already reports the end.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
}

TEST(InputFile, OpensNamesOutsideAscii) {
    ScratchDir dir;
    // The name mixes a Latin-1 letter, a symbol, a surrogate pair and a Cyrillic letter, so a
    // conversion through a one-byte code page could not reproduce it.
    const fs::path name(u"M\u00FCsic \u266B \xD83C\xDFB5 \u0416.m3u8");
    const auto path = dir.Write(name, "#EXTM3U\n");
    // Checked first, so that a file system which could not create the name is not mistaken for a
    // failure of Open.
    ASSERT_TRUE(fs::exists(path));
    platform::InputFile file;
    ASSERT_TRUE(file.Open(Wide(path).c_str()));
    std::vector<std::ptrdiff_t> sizes;
    EXPECT_EQ(ReadAll(file, 64, sizes), "#EXTM3U\n");
}

#ifndef _WIN32
// A lone surrogate has no UTF-8 form, so no file can be named by it.
TEST(InputFile, LoneSurrogateInPathDoesNotOpen) {
    ScratchDir dir;
    // The file without the surrogate exists, so a conversion that merely dropped the bad unit
    // would open it and be caught.
    dir.Write("a.m3u", "x");
    std::u16string path = Wide(dir.path() / "a.m3u");
    // "a.m3u" is five units long, so the high surrogate lands just before the 'a', with no low
    // surrogate to complete it.
    path.insert(path.size() - 5, 1, char16_t{0xD800});
    platform::InputFile file;
    EXPECT_FALSE(file.Open(path.c_str()));
    path.back() = char16_t{0xDC00};
    EXPECT_FALSE(file.Open(path.c_str()));
}

// A FIFO without a writer would block an ordinary open forever; devices are
// no playlists either.
TEST(InputFile, FifoAndDeviceDoNotOpen) {
    ScratchDir dir;
    const auto fifo = dir.path() / "pipe.m3u";
    // The FIFO has to exist, or the refusal below would only show that a missing file does not
    // open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    platform::InputFile file;
    EXPECT_FALSE(file.Open(Wide(fifo).c_str()));
    EXPECT_FALSE(file.Open(u"/dev/null"));
    // A marker value: a failed call must leave the caller's variable untouched, which is checked
    // after both calls.
    std::uint32_t size = 77;
    EXPECT_FALSE(platform::FileSizeLow32(Wide(fifo).c_str(), size));
    EXPECT_FALSE(platform::FileSizeLow32(u"/dev/zero", size));
    EXPECT_EQ(size, 77U);
}
#else
// Devices and pipes open like files on Windows, but a read from them may
// never return: only files on disk count.
TEST(InputFile, DevicesAndPipesDoNotOpen) {
    // The pipe is really created, so its path names something that exists and the refusal must
    // come from the kind of object behind it.
    HANDLE server = CreateNamedPipeW(L"\\\\.\\pipe\\zembrovast-test.m3u", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    platform::InputFile file;
    for (const char16_t* device : {u"\\\\.\\NUL", u"\\\\.\\pipe\\zembrovast-test.m3u"}) {
        EXPECT_FALSE(file.Open(device)) << testutil::U8(device);
        // Set anew for each device, so that a write by one call cannot hide behind the other.
        std::uint32_t size = 77;
        EXPECT_FALSE(platform::FileSizeLow32(device, size));
        EXPECT_EQ(size, 77U);
    }
    CloseHandle(server);
    // A path with the extension .m3u that cannot be opened gives no tip text at all.
    EXPECT_TRUE(TipTextForPath(u"\\\\.\\pipe\\zembrovast-test.m3u").IsEmpty());
}
#endif

// ---- FileSizeLow32 -----------------------------------------------------

TEST(FileSizeLow32, ReportsSmallSizes) {
    ScratchDir dir;
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{1025}}) {
        const auto path = dir.Write("f" + std::to_string(bytes), std::string(bytes, 'x'));
        // The start value differs from the three sizes tested. For the empty file it shows that a
        // size of 0 was really stored and not just left over.
        std::uint32_t size = 12345;
        ASSERT_TRUE(platform::FileSizeLow32(Wide(path).c_str(), size)) << bytes;
        EXPECT_EQ(size, bytes);
    }
}

// One start value runs through four failing calls, so the single check at the end covers them all.
TEST(FileSizeLow32, MissingFileAndDirectoryFailAndLeaveTheSize) {
    ScratchDir dir;
    std::uint32_t size = 4242;
    EXPECT_FALSE(platform::FileSizeLow32(Wide(dir.path() / "missing.pls").c_str(), size));
    EXPECT_FALSE(platform::FileSizeLow32(Wide(dir.path()).c_str(), size));
    EXPECT_FALSE(platform::FileSizeLow32(u"", size));
    EXPECT_FALSE(platform::FileSizeLow32(nullptr, size));
    EXPECT_EQ(size, 4242U);
}

// Large files are made sparse with resize_file: only their size matters.
TEST(FileSizeLow32, LargeFilesGiveTheLow32Bits) {
    // A file size, whether the call must succeed, and the value it must then deliver. The last
    // field is not used for cases that fail.
    struct Large {
        std::uint64_t bytes;
        bool ok;
        std::uint32_t low;
    };
    // 5 GiB + 7 is 0x140000007; without the bits above the lowest 32 it leaves 0x40000007. A size
    // of exactly 2^32 leaves 0 and still counts as success.
    const Large cases[] = {
        {(5ULL << 30) + 7, true, 0x40000007U},
        {1ULL << 32, true, 0},
        {(1ULL << 32) + 1025, true, 1025},
        // Indistinguishable from INVALID_FILE_SIZE, so reported as a failure.
        {0xFFFFFFFFULL, false, 0},
        {0x1FFFFFFFFULL, false, 0},
    };
    ScratchDir dir;
    const auto path = dir.Write("big.m3u", "");
    for (const auto& c : cases) {
        // One file is resized for each case, growing or shrinking. The error_code overload reports
        // a file system that cannot do this without throwing, and the test is then skipped.
        std::error_code error;
        fs::resize_file(path, c.bytes, error);
        if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
        ASSERT_EQ(fs::file_size(path), c.bytes);
        std::uint32_t size = 99;
        EXPECT_EQ(platform::FileSizeLow32(Wide(path).c_str(), size), c.ok) << c.bytes;
        // Where the call fails, the variable must keep its start value of 99.
        EXPECT_EQ(size, c.ok ? c.low : 99U) << c.bytes;
    }
}

#ifdef _WIN32
// ---- Sharing with other programs (share modes exist only on Windows) ----

HANDLE OpenOther(const fs::path& path, DWORD access, DWORD share) {
    // Stands for another program holding the file. The share argument says what others may do
    // while this handle is open, and OPEN_EXISTING keeps it from creating a file when the path is
    // wrong.
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(Sharing, FileHeldExclusivelyDoesNotOpen) {
    ScratchDir dir;
    const auto path = dir.Write("locked.m3u", "#EXTM3U\n");
    // A share mode of 0 refuses other opens for reading or writing until the handle is closed.
    const HANDLE other = OpenOther(path, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::uint32_t size = 5;
    EXPECT_FALSE(platform::FileSizeLow32(Wide(path).c_str(), size));
    EXPECT_EQ(size, 5U);
    platform::InputFile file;
    EXPECT_FALSE(file.Open(Wide(path).c_str()));
    CloseHandle(other);
    // The same path works once the other handle is gone, which shows that the refusals above came
    // from the sharing and not from the path. The eight bytes are "#EXTM3U" and its line end.
    EXPECT_TRUE(platform::FileSizeLow32(Wide(path).c_str(), size));
    EXPECT_EQ(size, 8U);
}

// A player keeps its playlist open for reading and writing and lets others
// read and write it too. The tip must still be read, and the player must
// still be able to save while we read.
TEST(Sharing, FileHeldOpenByAPlayerStillReadsAndLetsThePlayerSave) {
    ScratchDir dir;
    const auto path = dir.Write("playing.m3u", "#EXTM3U\nsong.mp3\n");
    const HANDLE player =
        OpenOther(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);

    std::uint32_t size = 0;
    EXPECT_TRUE(platform::FileSizeLow32(Wide(path).c_str(), size));
    // Eight bytes for the first line and nine for "song.mp3" with its line end.
    EXPECT_EQ(size, 17U);

    platform::InputFile file;
    ASSERT_TRUE(file.Open(Wide(path).c_str()));
    // Opened while file still holds its own handle. This succeeds only if InputFile allows others
    // to write, since Windows checks a new open against the share modes of the handles already
    // there.
    const HANDLE save = OpenOther(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(save, INVALID_HANDLE_VALUE) << "the player cannot save while we read";
    if (save != INVALID_HANDLE_VALUE) CloseHandle(save);
    std::vector<std::ptrdiff_t> sizes;
    EXPECT_EQ(ReadAll(file, 5, sizes), "#EXTM3U\nsong.mp3\n");
    file.Close();

    EXPECT_TRUE(platform::FileSizeLow32(Wide(path).c_str(), size));
    // If FileSizeLow32 had left a handle open that does not share writing, this open would be
    // refused.
    const HANDLE saveAfter = OpenOther(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(saveAfter, INVALID_HANDLE_VALUE) << "the size read left the file held";
    if (saveAfter != INVALID_HANDLE_VALUE) CloseHandle(saveAfter);
    CloseHandle(player);
}
#endif

}  // namespace
