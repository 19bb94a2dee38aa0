// The model's tip: duration and size texts, the title cut, the composer, and
// the road from a file's bytes and extension to its tip.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/model/model.h"

namespace {

// UTF-8 form of a text, so that a failure message shows readable characters instead of UTF-16
// units.
std::string U8(const std::u16string& text) { return platform::Utf8FromUtf16(text); }

// Widens char by char, which is right for ASCII alone: the bytes of a longer UTF-8 sequence would
// each become a unit of their own.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Dashes(std::size_t count) { return std::u16string(count, u'-'); }

// Sets just the number, title and duration, which is what the Compose tests vary; the other fields
// keep the defaults of model::Entry.
model::Entry Entry(std::int32_t number, std::u16string title, std::int32_t seconds) {
    model::Entry entry;
    entry.number = number;
    entry.title = std::move(title);
    entry.seconds = seconds;
    return entry;
}

// A negative duration gives dashes whatever raw is, while a duration of 0 gives them only when raw
// is negative. Under a minute the minutes have two digits (00:59), from a minute on the leading
// figure is unpadded (1:05). INT32_MAX is 596523 hours with 847 seconds left, hence 14:07.
TEST(DurationText, WritesHoursMinutesAndSecondsWithTheTipsOwnZeros) {
    const struct {
        std::int32_t seconds, raw;
        std::u16string text;
    } cases[] = {
        {0, 0, u"00:00"},          {0, -2, u"--:--"},       {0, 5, u"00:00"},        {-1, 0, u"--:--"},
        {-2, 5, u"--:--"},         {INT32_MIN, 0, u"--:--"}, {7, -2, u"00:07"},      {7, 0, u"00:07"},
        {59, 0, u"00:59"},         {60, 0, u"1:00"},        {65, 0, u"1:05"},        {540, 0, u"9:00"},
        {600, 0, u"10:00"},        {3599, 0, u"59:59"},     {3600, 0, u"1:00:00"},   {3601, 0, u"1:00:01"},
        {3605, 0, u"1:00:05"},     {3660, 0, u"1:01:00"},   {3900, 0, u"1:05:00"},   {360000, 0, u"100:00:00"},
        {INT32_MAX, 0, u"596523:14:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model::DurationText(c.seconds, c.raw), c.text) << c.seconds << ", " << c.raw;
}

// A unit is left only once the size exceeds 1024 of it, so 1024 stays in bytes and 1025 becomes
// KB. The figure after the comma is no decimal fraction: it matches the remainder divided by 100
// for KB, 10000 for MB and 1000000 for GB. 2047 leaves 1023 over 1 KB, hence 1,10; 1572864 leaves
// 524288 over 1 MB, hence 1,52. When the low 32 bits are all ones, the text is empty.
TEST(SizeText, ChoosesTheUnitAndTheOddFigureAfterTheComma) {
    const struct {
        std::uint64_t size;
        std::u16string text;
    } cases[] = {
        {0, u"Size: 0 bytes"},
        {1023, u"Size: 1023 bytes"},
        {1024, u"Size: 1024 bytes"},
        {1025, u"Size: 1,0 KB"},
        {1536, u"Size: 1,5 KB"},
        {2047, u"Size: 1,10 KB"},
        {1048575, u"Size: 1023,10 KB"},
        {1048576, u"Size: 1024,0 KB"},
        {1048577, u"Size: 1,0 MB"},
        {1572864, u"Size: 1,52 MB"},
        {1073741823, u"Size: 1023,104 MB"},
        {1073741824, u"Size: 1024,0 MB"},
        {1073741825, u"Size: 1,0 GB"},
        {4294967294, u"Size: 3,1073 GB"},
        {4294967295, u""},
        // Only the low 32 bits count.
        {4294967296, u"Size: 0 bytes"},
        {5368709120, u"Size: 1024,0 MB"},
        {8589934591, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(model::SizeText(c.size), c.text) << c.size;
}

// A title over 1024 units keeps its first 1023 and gets an ellipsis, 1024 in all. If the last unit
// kept, at index 1022, is a high surrogate (0xD800 to 0xDBFF), it goes too, since its partner
// would be cut off; the result then has 1023 units. A pair at 1021 and 1022 is whole and stays.
TEST(ShownTitle, CutsTitlesOver1024UnitsAndKeepsSurrogatePairsWhole) {
    // Builds a title of the given length with one unit replaced at an index; the default index
    // lies past the end, so nothing is replaced.
    const auto title = [](std::size_t length, std::size_t at = std::u16string::npos, char16_t unit = u'x') {
        std::u16string text(length, u'a');
        if (at < length) text[at] = unit;
        return text;
    };
    const std::u16string ellipsis = u"\u2026";
    const struct {
        const char* name;
        std::u16string title;
        std::u16string shown;
    } cases[] = {
        {"empty", u"", u""},
        {"1023 units", title(1023), title(1023)},
        {"1024 units", title(1024), title(1024)},
        {"1025 units", title(1025), title(1023) + ellipsis},
        {"300000 units", title(300000), title(1023) + ellipsis},
        {"1024 units with a high surrogate at 1022", title(1024, 1022, 0xD800), title(1024, 1022, 0xD800)},
        {"high surrogate at 1022", title(1025, 1022, 0xD800), title(1022) + ellipsis},
        {"last high surrogate at 1022", title(1025, 1022, 0xDBFF), title(1022) + ellipsis},
        {"low surrogate at 1022", title(1025, 1022, 0xDC00), title(1023, 1022, 0xDC00) + ellipsis},
        {"unit below the surrogates at 1022", title(1025, 1022, 0xD7FF), title(1023, 1022, 0xD7FF) + ellipsis},
        {"pair at 1021 and 1022", title(1025, 1021, 0xD83C).replace(1022, 1, 1, 0xDFB5),
         title(1023, 1021, 0xD83C).replace(1022, 1, 1, 0xDFB5) + ellipsis},
        {"high surrogate at 1023", title(1025, 1023, 0xD800), title(1023) + ellipsis},
    };
    for (const auto& c : cases) {
        const std::u16string shown = model::ShownTitle(c.title);
        EXPECT_EQ(shown.size(), c.shown.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing long titles in full; the
        // sizes checked before it show where a cut went wrong.
        EXPECT_TRUE(shown == c.shown) << c.name;
    }
}

// ---------------------------------------------------------------------------

TEST(Compose, LaysOutEntriesRuleTotalAndSize) {
    // Both lines are 18 units without their line breaks: 4 for the number, 5 and 4 for the titles,
    // 3 blanks, and 6 and 7 for the times. The rule has that width, and counter is one more, 19.
    // The total shows the first of the two sums, 65, as 1:05.
    const model::Tip tip = model::Compose({Entry(1, u"Intro", 65), Entry(2, u"Live", model::Unset)}, {65, 63},
                                          u"Size: 120 bytes");
    EXPECT_EQ(tip.text, u" 1. Intro   (1:05)\n"
                        u" 2. Live   (--:--)\n"
                        u"------------------\n"
                        u"Total playing time: 1:05\n"
                        u"Size: 120 bytes");
    EXPECT_EQ(tip.listed, 2);
    EXPECT_EQ(tip.counter, 19);
    EXPECT_FALSE(tip.titleCut);
}

// With no line to measure, the rule has no dashes but keeps its line break, so the tip starts with
// an empty line and counter is 1.
TEST(Compose, NoEntriesGiveAnEmptyRuleLine) {
    const model::Tip tip = model::Compose({}, {}, u"Size: 0 bytes");
    EXPECT_EQ(tip.text, u"\nTotal playing time: 00:00\nSize: 0 bytes");
    EXPECT_EQ(tip.listed, 0);
    EXPECT_EQ(tip.counter, 1);
}

// The blank before a number stands in for its second digit, so 100 simply runs one unit wider. The
// 200-unit title is written whole, but the rule stops at 64 dashes and counter at 65. An empty
// size text still leaves the line break after the total.
TEST(Compose, NumbersBelowTenGetOneBlankAndLongLinesCapTheRule) {
    const model::Tip tip = model::Compose(
        {Entry(9, u"n", -1), Entry(10, u"t", 0), Entry(100, std::u16string(200, u'x'), 7)}, {7, 5}, u"");
    EXPECT_EQ(tip.text, u" 9. n   (--:--)\n10. t   (00:00)\n100. " + std::u16string(200, u'x') + u"   (00:07)\n" +
                            Dashes(64) + u"\nTotal playing time: 00:07\n");
    EXPECT_EQ(tip.counter, 65);
}

// Footer "Total playing time: 00:00\nSize: 1 bytes" is 39 units, so entries
// are listed while the text so far holds at most 792.
TEST(Compose, ListsTheNextEntryWhileTextAndFooterStayWithinTheLimit) {
    const std::u16string size = u"Size: 1 bytes";
    // The first line comes out at 791, 792 and 793 units. Together with the footer's 39 that makes
    // 830, 831 and 832, and the second entry is listed up to 831. The check is made before a line
    // is added, so the text may end up longer; the third entry never fits, which is why the marker
    // is there in every round.
    for (const int over : {-1, 0, 1}) {
        SCOPED_TRACE(over);
        // "11. " and "   (00:00)\n" around the title make 15 units.
        const std::vector<model::Entry> entries = {Entry(11, std::u16string(792 + over - 15, u'a'), 0),
                                                   Entry(12, u"next", 0), Entry(13, u"held", 0)};
        const model::Tip tip = model::Compose(entries, {}, size);
        const std::u16string first = u"11. " + entries[0].title + u"   (00:00)\n";
        // Guards the arithmetic of the test itself: a wrong title length would move the boundary
        // under test without any other sign.
        ASSERT_EQ(first.size(), 792u + over);
        const std::u16string listed = over <= 0 ? first + u"12. next   (00:00)\n" : first;
        EXPECT_EQ(tip.text, listed + u"...\n" + Dashes(64) + u"\nTotal playing time: 00:00\n" + size);
        EXPECT_EQ(tip.listed, over <= 0 ? 2 : 1);
    }
}

// The first footer line has 26 units with its break, so the three sizes give footers of 830, 831
// and 832. At 831 an empty text still passes and the sole entry is listed, without a marker
// because nothing is left over. At 832 the marker stands alone, followed by an empty rule.
TEST(Compose, FooterAloneOverTheLimitListsNothing) {
    for (const std::size_t sizeUnits : {804u, 805u, 806u}) {
        SCOPED_TRACE(sizeUnits);
        const std::u16string size(sizeUnits, u's');
        const std::u16string footer = u"Total playing time: 00:00\n" + size;
        const model::Tip tip = model::Compose({Entry(1, u"a", 0)}, {}, size);
        if (footer.size() <= 831) {
            EXPECT_EQ(tip.text, u" 1. a   (00:00)\n" + Dashes(15) + u"\n" + footer);
        } else {
            EXPECT_EQ(tip.text, u"...\n\n" + footer);
        }
    }
}

// Lines of 45 units under a 39-unit footer: 18 fit, and the 19th entry's
// long title, never listed, does not widen the rule.
TEST(Compose, MarkerComesBeforeARuleAsWideAsTheListedLines) {
    std::vector<model::Entry> entries;
    std::u16string listed;
    // The 18th line is added while the text holds 17 * 45 = 765 units. After it there are 810,
    // more than the 792 that a 39-unit footer leaves room for.
    for (int n = 11; n <= 28; ++n) {
        entries.push_back(Entry(n, std::u16string(30, u'a'), 0));
        listed += Ascii(std::to_string(n)) + u". " + std::u16string(30, u'a') + u"   (00:00)\n";
    }
    entries.push_back(Entry(29, std::u16string(200, u'b'), 0));
    const model::Tip tip = model::Compose(entries, {}, u"Size: 1 bytes");
    EXPECT_EQ(tip.text, listed + u"...\n" + Dashes(44) + u"\nTotal playing time: 00:00\nSize: 1 bytes");
    EXPECT_EQ(tip.listed, 18);
    EXPECT_EQ(tip.counter, 45);
}

// The first entry is listed although its title alone exceeds the limit, since the check looks at
// the text before the line is added; the second then finds no room. titleCut reports a title
// shortened by the 1024-unit rule, not entries left out. The total shows dashes because the known
// sum is 0 and the raw sum negative.
TEST(Compose, LongTitlesAreListedCut) {
    const std::u16string footer = u"Total playing time: --:--\n";
    for (const std::size_t length : {1024u, 1025u, 5000u}) {
        SCOPED_TRACE(length);
        const model::Tip tip = model::Compose({Entry(1, std::u16string(length, u't'), -2), Entry(2, u"b", -2)}, {0, -4}, u"");
        const bool cut = length > 1024;
        const std::u16string shown = cut ? std::u16string(1023, u't') + u"\u2026" : std::u16string(length, u't');
        EXPECT_TRUE(tip.text == u" 1. " + shown + u"   (--:--)\n...\n" + Dashes(64) + u"\n" + footer);
        EXPECT_EQ(tip.titleCut, cut);
    }
}

// Uses the form of Compose that takes a count and a function giving the entry for a number. With
// INT32_MAX entries, building them beforehand would not be practical, so the number of calls must
// equal the number of lines: even the first entry that does not fit is not asked for.
TEST(Compose, FetchesOnlyTheEntriesItLists) {
    std::int64_t fetched = 0;
    const model::Tip tip = model::Compose(
        INT32_MAX,
        [&](std::int64_t number) {
            ++fetched;
            return Entry(static_cast<std::int32_t>(number), u"---", -2);
        },
        {}, u"Size: 1 bytes");
    EXPECT_EQ(fetched, tip.listed);
    EXPECT_GT(tip.listed, 10);
    EXPECT_NE(tip.text.find(u"...\n"), std::u16string::npos);
}

// ---------------------------------------------------------------------------

TEST(Load, M3uFileGivesItsEntriesTotalsAndTip) {
    // The second #EXTINF has no seconds: its line shows the location instead of the title Live,
    // with dashes for the time. The known sum stays 65, while raw is 63, the missing duration
    // counting as -2. The size line uses the 120 passed in, not the 61 bytes of the text.
    const std::string bytes = "#EXTM3U\n#EXTINF:65,Intro\nintro.mp3\n#EXTINF:,Live\nhttp://live\n";
    const model::Document document = model::Load(bytes, u"M3U8", 120);
    EXPECT_EQ(document.kind, model::Kind::M3u);
    EXPECT_EQ(document.status, model::StatusOk);
    EXPECT_EQ(document.count, 2);
    EXPECT_EQ(document.totals.known, 65);
    EXPECT_EQ(document.totals.raw, 63);
    EXPECT_EQ(document.EntryAt(2).location, u"http://live");
    EXPECT_EQ(document.tip.text, u" 1. Intro   (1:05)\n"
                                 u" 2. http://live   (--:--)\n" + Dashes(25) +
                                     u"\nTotal playing time: 1:05\nSize: 120 bytes");
    EXPECT_EQ(document.tip.counter, 26);
}

// Without a size argument the size line takes the length of the bytes. The second entry has no
// title, so its file name stands in, and its length of -1 shows as dashes. That line is the longer
// one, 4 + 5 + 3 + 7 = 19 units, and sets the rule.
TEST(Load, PlsFileGivesItsEntriesTotalsAndTip) {
    const std::string bytes =
        "[playlist]\nFile1=C:\\Music\\a.mp3\nTitle1=Alpha\nLength1=185\nFile2=b.mp3\nLength2=-1\nNumberOfEntries=2\n";
    const model::Document document = model::Load(bytes, u"pls");
    EXPECT_EQ(document.kind, model::Kind::Pls);
    EXPECT_EQ(document.declared, 2);
    EXPECT_EQ(document.count, 2);
    EXPECT_EQ(document.tip.text, u" 1. Alpha   (3:05)\n 2. b.mp3   (--:--)\n" + Dashes(19) +
                                     u"\nTotal playing time: 3:05\nSize: " + Ascii(std::to_string(bytes.size())) +
                                     u" bytes");
}

// The File1 line does not count against a declared 0. The tip is wholly empty here, without the
// total and size lines that an empty playlist of another kind gets.
TEST(Load, PlsWithoutEntriesHasNoTip) {
    const model::Document document = model::Load("NumberOfEntries=0\nFile1=a\n", u"PLS");
    EXPECT_EQ(document.status, model::StatusNoEntries);
    EXPECT_EQ(document.count, 0);
    EXPECT_EQ(document.tip.text, u"");
}

// The declared number becomes the count, and entries without keys show as "---". Known is 60 + 7 =
// 67 and raw 60 - 1 + 7 = 66: the 99 of the http entry and the 1000 of the entry beyond the count
// are in neither sum. The http line also shows dashes despite its Length3.
TEST(Load, PlsDeclaringTwoBillionEntriesListsWhatFits) {
    const std::string bytes =
        "[playlist]\nNumberOfEntries=2000000000\nFile1=a.mp3\nLength1=60\nFile2=b.mp3\nTitle2=Bee\nLength2=-1\n"
        "File3=http://radio/x\nLength3=99\nFile2000000000=z.mp3\nLength2000000000=7\n"
        "File2000000001=y.mp3\nLength2000000001=1000\n";
    const model::Document document = model::Load(bytes, u"pls");
    EXPECT_EQ(document.count, 2000000000);
    EXPECT_EQ(document.totals.known, 67);
    EXPECT_EQ(document.totals.raw, 66);
    // Footer of 40 units: lines are listed while the text holds at most 791;
    // the placeholders of entries 4 to 44 bring it to 804.
    std::u16string expected = u" 1. a.mp3   (1:00)\n 2. Bee   (--:--)\n 3. http://radio/x   (--:--)\n";
    for (int n = 4; n <= 44; ++n) {
        if (n < 10) expected += u" ";
        expected += Ascii(std::to_string(n)) + u". ---   (--:--)\n";
    }
    expected += u"...\n" + Dashes(28) + u"\nTotal playing time: 1:07\nSize: " + Ascii(std::to_string(bytes.size())) +
                u" bytes";
    EXPECT_EQ(U8(document.tip.text), U8(expected));
    EXPECT_EQ(document.tip.listed, 44);
}

// The 36 bytes hold both M3U and PLS lines, so a count of 0 shows that the extension alone picks
// the reader. The last two extensions are near misses: a trailing blank or an extra letter is
// enough to miss M3U.
TEST(Load, KindsWithoutAReaderGiveTheTipOfAnEmptyPlaylist) {
    for (const std::u16string extension : {u"wpl", u"ASX", u"cue", u"plc", u"", u"txt", u"m3u ", u"m3u8x"}) {
        const model::Document document = model::Load("#EXTINF:5,a\na.mp3\nNumberOfEntries=1\n", extension);
        EXPECT_EQ(document.count, 0) << U8(extension);
        EXPECT_EQ(document.tip.text, u"\nTotal playing time: 00:00\nSize: 36 bytes") << U8(extension);
    }
}

// 5368709120 is 2^32 + 2^30, so the low 32 bits describe 1024 MB. At 4294967295 the size text is
// empty and the tip ends with the line break after the total.
TEST(TipOf, SizeLineDescribesTheGivenSize) {
    EXPECT_EQ(model::TipOf("", u"m3u"), u"\nTotal playing time: 00:00\nSize: 0 bytes");
    EXPECT_EQ(model::TipOf("", u"m3u", 5368709120), u"\nTotal playing time: 00:00\nSize: 1024,0 MB");
    EXPECT_EQ(model::TipOf("", u"m3u", 4294967295), u"\nTotal playing time: 00:00\n");
}

// For a file that is not there, the kinds with a reader give no text at all. The others still give
// an empty rule and a zero total, but end before the size. A trailing blank again puts "pls "
// among the others.
TEST(TipOfMissing, ReadersKindsHaveNoTipAndOthersNoSizeLine) {
    for (const std::u16string extension : {u"m3u", u"M3U8", u"pls", u"Pls"})
        EXPECT_EQ(model::TipOfMissing(extension), u"") << U8(extension);
    for (const std::u16string extension : {u"wpl", u"", u"txt", u"pls "})
        EXPECT_EQ(model::TipOfMissing(extension), u"\nTotal playing time: 00:00\n") << U8(extension);
}

// Case is ignored, but nothing is trimmed and no prefix is accepted: blanks at either end, a
// missing digit or a further suffix give None. The extension is passed without its dot.
TEST(KindOf, ComparesTheWholeLowerCasedExtension) {
    using model::Kind;
    const struct {
        std::u16string extension;
        Kind kind;
    } cases[] = {
        {u"m3u", Kind::M3u}, {u"M3U", Kind::M3u},   {u"m3u8", Kind::M3u}, {u"M3u8", Kind::M3u}, {u"pls", Kind::Pls},
        {u"PlS", Kind::Pls}, {u"wpl", Kind::Wpl},   {u"WPL", Kind::Wpl},  {u"asx", Kind::Asx},  {u"cue", Kind::Cue},
        {u"plc", Kind::Plc}, {u"", Kind::None},     {u"m3u ", Kind::None}, {u" pls", Kind::None}, {u"m3", Kind::None},
        {u"m3u8x", Kind::None}, {u"txt", Kind::None}, {u"m3u.bak", Kind::None},
    };
    for (const auto& c : cases) EXPECT_EQ(model::KindOf(c.extension), c.kind) << U8(c.extension);
}

// A colon as the second unit makes a drive of the first two, whatever the first is, as "\:" shows.
// The directory runs to the last slash of either kind, and the extension starts at the last dot
// after it, so the dot in dir.d stays in the directory. A lone final dot is an extension of its
// own.
TEST(SplitPath, CutsDriveDirectoryNameAndExtension) {
    const struct {
        std::u16string path, drive, directory, baseName, extension;
    } cases[] = {
        {u"C:\\Music\\Party.Mix.M3U", u"C:", u"\\Music\\", u"Party.Mix", u".M3U"},
        {u"x.m3u8", u"", u"", u"x", u".m3u8"},
        {u"C:\\dir.d\\noext", u"C:", u"\\dir.d\\", u"noext", u""},
        {u"/a/b\\c.pls", u"", u"/a/b\\", u"c", u".pls"},
        {u".m3u", u"", u"", u"", u".m3u"},
        {u"", u"", u"", u"", u""},
        {u"C:", u"C:", u"", u"", u""},
        {u"C:x.m3u", u"C:", u"", u"x", u".m3u"},
        {u"\\:x.m3u", u"\\:", u"", u"x", u".m3u"},
        {u"\\\\server\\share\\x.pls", u"", u"\\\\server\\share\\", u"x", u".pls"},
        {u"a\\b.c\\", u"", u"a\\b.c\\", u"", u""},
        {u"name.", u"", u"", u"name", u"."},
    };
    for (const auto& c : cases) {
        const model::PathSplit split = model::SplitPath(c.path);
        EXPECT_EQ(split.result, 0) << U8(c.path);
        EXPECT_EQ(split.drive, c.drive) << U8(c.path);
        EXPECT_EQ(split.directory, c.directory) << U8(c.path);
        EXPECT_EQ(split.baseName, c.baseName) << U8(c.path);
        EXPECT_EQ(split.extension, c.extension) << U8(c.path);
        // substr(1) would throw on an empty string, so a path without an extension is handled
        // apart. For "name." the result is empty as well.
        EXPECT_EQ(split.extensionNoDot, c.extension.empty() ? u"" : c.extension.substr(1)) << U8(c.path);
    }
}

// The 255 units include the separators of the directory and the dot of the extension: two
// backslashes around 253 units just fit, and a dot with 254. One part too long empties the others
// too and gives result 34.
TEST(SplitPath, PartsOver255UnitsLeaveEveryPartEmpty) {
    const auto units = [](std::size_t count, char16_t unit) { return std::u16string(count, unit); };
    const struct {
        const char* name;
        std::u16string path;
        bool fits;
    } cases[] = {
        {"directory of 255", u"C:\\" + units(253, u'd') + u"\\x.m3u", true},
        {"directory of 256", u"C:\\" + units(254, u'd') + u"\\x.m3u", false},
        {"name of 255", u"C:\\" + units(255, u'n') + u".m3u", true},
        {"name of 256", u"C:\\" + units(256, u'n') + u".m3u", false},
        {"extension of 255", u"C:\\x." + units(254, u'e'), true},
        {"extension of 256", u"C:\\x." + units(255, u'e'), false},
    };
    for (const auto& c : cases) {
        const model::PathSplit split = model::SplitPath(c.path);
        EXPECT_EQ(split.result, c.fits ? 0 : 34) << c.name;
        // Joined in order, the parts must give back the very path, so no unit is lost or doubled;
        // after a failure the joined text must be empty.
        EXPECT_EQ(split.drive + split.directory + split.baseName + split.extension, c.fits ? c.path : u"") << c.name;
    }
}

}  // namespace
