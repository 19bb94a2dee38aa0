/*
 * Checks the path from a file name to its tip text, first in single steps and then as a whole.
 * Split cuts a path into parts, KindFromExtension picks the playlist kind, and Load combines both
 * and leaves the finished text in tipText, which TipTextForPath returns directly. The text search
 * and the saturating addition are tested on their own. Expected values come from hand-written
 * tables, from the model's own splitter, or from a simpler computation of the same answer. Tests
 * that need real files write them into a scratch directory held by their fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::Str;

namespace {

// One path and the parts it must fall into. The file name has no field, because it must equal the
// base name followed by the extension.
struct SplitCase {
    std::u16string path;
    const char16_t *drive, *directory, *baseName, *extension, *extensionNoDot;
};

class PathSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The drive keeps its colon, the directory its separators and the extension its dot, so the parts
// put together give the path again.
TEST_P(PathSplitTest, SplitsAsThePathSplitterDoes) {
    const auto& c = GetParam();
    PathParts parts;
    EXPECT_TRUE(parts.Split(c.path.c_str()));
    EXPECT_EQ(parts.splitResult, 0);
    EXPECT_EQ(Str(parts.fullPath), c.path);
    EXPECT_EQ(Str(parts.drive), c.drive);
    EXPECT_EQ(Str(parts.directory), c.directory);
    EXPECT_EQ(Str(parts.baseName), c.baseName);
    EXPECT_EQ(Str(parts.extension), c.extension);
    EXPECT_EQ(Str(parts.extensionNoDot), c.extensionNoDot);
    EXPECT_EQ(Str(parts.fileName), std::u16string(c.baseName) + c.extension);
}

// Only the last dot of the file name starts the extension: "Party.Mix.M3U" keeps "Party.Mix" as
// its base, and the dot in "dir.d" belongs to the directory. ".m3u" is all extension with an empty
// base, "x." has an extension of just the dot, and a server path has no drive. Split leaves the
// letter case alone.
INSTANTIATE_TEST_SUITE_P(Table, PathSplitTest, ::testing::Values(
    SplitCase{u"C:\\Music\\Party.Mix.M3U", u"C:", u"\\Music\\", u"Party.Mix", u".M3U", u"M3U"},
    SplitCase{u"C:/Music/a.pls", u"C:", u"/Music/", u"a", u".pls", u"pls"},
    SplitCase{u"/home/u/x.m3u8", u"", u"/home/u/", u"x", u".m3u8", u"m3u8"},
    SplitCase{u"C:\\dir.d\\noext", u"C:", u"\\dir.d\\", u"noext", u"", u""},
    SplitCase{u"C:\\dir\\.m3u", u"C:", u"\\dir\\", u"", u".m3u", u"m3u"},
    SplitCase{u"x.", u"", u"", u"x", u".", u""},
    SplitCase{u"", u"", u"", u"", u"", u""},
    SplitCase{u"C:", u"C:", u"", u"", u"", u""},
    SplitCase{u"\\\\server\\share\\l.m3u", u"", u"\\\\server\\share\\", u"l", u".m3u", u"m3u"}));

// A null path returns false while splitResult stays 0, so the result number alone does not tell
// whether a path was split.
TEST(PathSplit, MissingPathSplitsNothing) {
    PathParts parts;
    EXPECT_FALSE(parts.Split(nullptr));
    EXPECT_TRUE(parts.fullPath.IsEmpty());
    EXPECT_EQ(parts.splitResult, 0);
}

TEST(PathSplit, PartLongerThanItsBufferEmptiesAllButTheFullPath) {
    // Each path makes just one part too long by a single unit, the terminator needing the 256th
    // place. The separators count towards the directory: 254 letters between two of them are 256
    // units.
    for (const std::u16string& path : {
             u"C:\\" + std::u16string(254, u'd') + u"\\x.m3u",   // directory of 256 units
             u"C:\\d\\" + std::u16string(256, u'n') + u".m3u",  // base name of 256 units
             u"C:\\d\\n." + std::u16string(255, u'e'),          // extension of 256 units
         }) {
        PathParts parts;
        EXPECT_FALSE(parts.Split(path.c_str()));
        EXPECT_EQ(parts.splitResult, 34);
        EXPECT_EQ(Str(parts.fullPath), path);
        // One part that does not fit empties them all, including those that would have fitted, so
        // callers never see half a split.
        EXPECT_TRUE(parts.drive.IsEmpty() && parts.directory.IsEmpty() && parts.baseName.IsEmpty() &&
                    parts.extension.IsEmpty() && parts.extensionNoDot.IsEmpty() && parts.fileName.IsEmpty());
    }
    PathParts longest;
    // The longest parts that still fit: 253 letters and two separators make a directory of 255
    // units, beside a base name of 255.
    EXPECT_TRUE(longest.Split((u"C:\\" + std::u16string(253, u'd') + u"\\" + std::u16string(255, u'n')).c_str()));
    EXPECT_EQ(longest.directory.GetLength(), 255);
    EXPECT_EQ(longest.baseName.GetLength(), 255);
}

// The parts' buffers are sized by hand (3, 256, 256 and 256 units): each
// part at every size around the powers of two up to past its buffer, alone
// and beside other parts at their longest, split as the model splits.
TEST(PathSplit, PartsAtEverySizeAroundTheirBuffersSplitWholeOrNotAtAll) {
    // The letters run from a to g and repeat, so a part that is shifted or cut short differs from
    // the expected text. They include no dot, colon or separator that would move a boundary.
    const auto Letters = [](std::size_t count) {
        std::u16string text(count, u' ');
        for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(u'a' + i % 7);
        return text;
    };
    // A directory ends with its separator, an extension begins with its dot.
    const auto Directory = [&](std::size_t size) { return Letters(size - 1) + u"\\"; };
    const auto Extension = [&](std::size_t size) { return u"." + Letters(size - 1); };
    enum class Part { Directory, BaseName, Extension };
    int split = 0, refused = 0;
    for (const Part part : {Part::Directory, Part::BaseName, Part::Extension}) {
        for (int k = 0; k <= 9; ++k) {
            // For k = 8 these are 255, 256 and 257. Small powers overlap, so some sizes are tested
            // more than once, and the totals at the end count them each time.
            for (const std::size_t size : {(std::size_t{1} << k) - 1, std::size_t{1} << k, (std::size_t{1} << k) + 1}) {
                // A size of 0 would make size - 1 wrap around in Directory and Extension.
                if (size == 0) continue;
                // The other parts are short or at the longest that fits, so a refusal can only
                // come from the part under test.
                for (const std::size_t others : {std::size_t{2}, std::size_t{255}}) {
                    const std::u16string path = u"C:" + Directory(part == Part::Directory ? size : others) +
                                                Letters(part == Part::BaseName ? size : others) +
                                                Extension(part == Part::Extension ? size : others);
                    const std::string what = "part " + std::to_string(static_cast<int>(part)) + " of " +
                                             std::to_string(size) + " units, the others " + std::to_string(others);
                    const model::PathSplit expected = model::SplitPath(path);
                    PathParts parts;
                    EXPECT_EQ(parts.Split(path.c_str()), expected.result == 0) << what;
                    EXPECT_EQ(parts.splitResult, expected.result) << what;
                    EXPECT_EQ(Str(parts.fullPath), path) << what;
                    EXPECT_EQ(Str(parts.drive), expected.drive) << what;
                    EXPECT_EQ(Str(parts.directory), expected.directory) << what;
                    EXPECT_EQ(Str(parts.baseName), expected.baseName) << what;
                    EXPECT_EQ(Str(parts.extension), expected.extension) << what;
                    EXPECT_EQ(Str(parts.extensionNoDot), expected.extensionNoDot) << what;
                    // Stops at the first failing path, since a mistake in the splitting would
                    // otherwise be reported for hundreds of checks.
                    if (HasFailure()) return;
                    // The conditional yields one of the two counters itself, and that one is
                    // incremented.
                    ++(expected.result == 0 ? split : refused);
                }
            }
        }
    }
    // Sizes up to 255 fit, and 256 and past do not.
    EXPECT_EQ(refused, 3 * 2 * 5);
    EXPECT_EQ(split, 3 * 2 * 24);
}

// An extension without its dot and the kind it must select.
struct KindCase {
    const char16_t* extension;
    PlaylistKind kind;
};

class KindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindTest, ChoosesTheKindFromTheWholeExtensionInAnyCase) {
    EXPECT_EQ(PlaylistInfo::KindFromExtension(GetParam().extension), GetParam().kind) << testutil::U8(GetParam().extension);
}

// The extension has to match as a whole: a missing or extra character, a trailing space or a
// second suffix gives KindNone. Both m3u and m3u8 lead to KindM3u.
INSTANTIATE_TEST_SUITE_P(Table, KindTest, ::testing::Values(
    KindCase{u"m3u", KindM3u}, KindCase{u"M3U", KindM3u}, KindCase{u"m3u8", KindM3u}, KindCase{u"M3u8", KindM3u},
    KindCase{u"pls", KindPls}, KindCase{u"PLS", KindPls}, KindCase{u"wpl", KindWpl}, KindCase{u"asx", KindAsx},
    KindCase{u"cue", KindCue}, KindCase{u"plc", KindPlc}, KindCase{u"", KindNone}, KindCase{u"m3u ", KindNone},
    KindCase{u"m3u.bak", KindNone}, KindCase{u"m3", KindNone}, KindCase{u"m3u88", KindNone},
    KindCase{u"txt", KindNone}));

TEST(ContainsNoCase, FindsTheNeedleAnywhereInAnyCase) {
    EXPECT_TRUE(ContainsNoCase(u"HTTP://host/a", u"http://"));
    EXPECT_TRUE(ContainsNoCase(u"see http://host", u"http://"));
    EXPECT_TRUE(ContainsNoCase(u"#extinf:10,a", u"#EXTINF:"));
    // An empty needle is found in a text, while an empty text does not contain a needle that has
    // characters.
    EXPECT_TRUE(ContainsNoCase(u"anything", u""));
    EXPECT_FALSE(ContainsNoCase(u"https://host", u"http://"));
    EXPECT_FALSE(ContainsNoCase(u"#EXTINF10", u"#EXTINF:"));
    EXPECT_FALSE(ContainsNoCase(u"", u"#EXTM3U"));
    // Letters whose upper case is not ASCII on Windows do not match.
    EXPECT_FALSE(ContainsNoCase(u"#EXT\u0131NF:", u"#EXTINF:"));
}

// Long texts are upper-cased a piece at a time: a needle across any seam
// between pieces, and letters that upper-case as a pair, give what the
// whole text upper-cased at once gives.
TEST(ContainsNoCase, LongTextsAnswerAsTheWholeTextUpperCased) {
    // The reference answer: upper-case both strings in full, then search. The text is taken by
    // value, so MakeUpper changes a copy and the caller's string can be used again.
    const auto whole = [](CString text, const char16_t* needle) {
        CString upperNeedle(needle);
        upperNeedle.MakeUpper();
        text.MakeUpper();
        return text.Find(upperNeedle.GetString()) >= 0;
    };
    // Fillers: letters, pairs of a letter with a case (U+10428), and pairs
    // of a high surrogate that ends a piece.
    for (const std::u16string filler : {u"a", u"\U00010428", u"b\U00010428"}) {
        // Most positions lie closely around 4096 and 8192, so that the needles start before, on
        // and after a seam or lie across it.
        for (const std::size_t at : {4080u, 4088u, 4089u, 4090u, 4095u, 4096u, 4097u, 8184u, 8185u, 8190u, 12000u}) {
            for (const char16_t* needle : {u"#extinf:", u"http://", u"#EXTM3U"}) {
                std::u16string text;
                while (text.size() < at) text += filler;
                // The filler is appended whole, so the needle may start a little later than asked:
                // with three units per filler, 4088 becomes 4089. The message therefore works out
                // the real position from the text's length.
                text += needle;
                text += std::u16string(5000, u'z');
                const CString found(text.c_str(), static_cast<int>(text.size()));
                const std::string what = "at " + std::to_string(text.size() - 5000 - std::char_traits<char16_t>::length(needle));
                // Searches for one fixed needle whichever was inserted, so this comparison covers
                // texts that contain it and texts that do not.
                EXPECT_TRUE(ContainsNoCase(found, u"#EXTINF:") == whole(found, u"#EXTINF:")) << what;
                EXPECT_TRUE(ContainsNoCase(found, needle)) << what;
                // One unit of the needle changed: found nowhere.
                std::u16string broken = text;
                // Behind the needle stand 5000 units of 'z', so this index is the needle's last
                // unit. A search that gave up comparing at a seam would still report a match.
                broken[text.size() - 5001] = u'!';
                const CString missing(broken.c_str(), static_cast<int>(broken.size()));
                EXPECT_FALSE(ContainsNoCase(missing, needle)) << what;
                EXPECT_FALSE(whole(missing, needle)) << what;
            }
        }
    }
}

// The search works on upper-cased text, which must be its own copy and not the string passed in.
TEST(ContainsNoCase, LeavesTheCallersTextAlone) {
    const CString text(u"mixed Case");
    EXPECT_TRUE(ContainsNoCase(text, u"CASE"));
    EXPECT_EQ(Str(text), u"mixed Case");
}

TEST(SaturatingAdd, StopsAtTheLimits) {
    EXPECT_EQ(SaturatingAdd(2147483647, 2147483647), 2147483647);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would not give an int constant.
    EXPECT_EQ(SaturatingAdd(-2147483647 - 1, -2), -2147483647 - 1);
    EXPECT_EQ(SaturatingAdd(2147483647, -2), 2147483645);
    EXPECT_EQ(SaturatingAdd(5, -2), 3);
}

// gtest builds a new fixture object for each test, so each one starts with a directory of its own
// and file names may repeat between tests.
class TipForPathTest : public ::testing::Test {
protected:
    testutil::ScratchDir dir_;
};

TEST_F(TipForPathTest, KindsWithoutAReaderGetRuleTotalAndSize) {
    for (const char* name : {"a.wpl", "a.ASX", "a.cue", "a.plc", "noext", "a.txt", ".hidden"}) {
        const auto path = dir_.Write(name, "123456789");
        // These files are not read as playlists, so the nine bytes matter only for the size line.
        // The text begins with a line break because nothing stands above the total.
        EXPECT_EQ(Str(TipTextForPath(testutil::Wide(path).c_str())), u"\nTotal playing time: 00:00\nSize: 9 bytes") << name;
    }
}

// Load differs from Split alone here: it lowers extensionNoDot to "m3u" but leaves extension as it
// was written.
TEST_F(TipForPathTest, LoadKeepsTheExtensionsCaseAndLowersItsCopy) {
    PlaylistInfo info;
    EXPECT_TRUE(info.Load(testutil::Wide(dir_.Write("List.M3U", "")).c_str()));
    EXPECT_EQ(Str(info.pathParts.extension), u".M3U");
    EXPECT_EQ(Str(info.pathParts.extensionNoDot), u"m3u");
    EXPECT_EQ(info.kind, KindM3u);
}

TEST_F(TipForPathTest, UnopenablePathsLoseOnlyTheSizeLine) {
    std::filesystem::create_directory(dir_.path() / "folder.wpl");
    // A missing file, a directory and an empty path all count as having no size. The line break
    // after the total stays even though no size follows it.
    for (const std::u16string& path : {testutil::Wide(dir_.path() / "missing.wpl"), testutil::Wide(dir_.path() / "folder.wpl"),
                                       std::u16string()}) {
        EXPECT_EQ(Str(TipTextForPath(path.c_str())), u"\nTotal playing time: 00:00\n") << testutil::U8(path);
    }
    EXPECT_EQ(Str(TipTextForPath(nullptr)), u"\nTotal playing time: 00:00\n");
}

TEST_F(TipForPathTest, OverlongDirectoryStillReportsTheSizeOfTheFile) {
    // The split fails, so the kind is none, but the size comes from the full path.
    auto deep = dir_.path();
    // Two levels of 130 units push the directory past the 255 that fit its buffer, while each name
    // alone stays within the usual limit of 255 for a single name.
    std::u16string deepName(130, u'd');
    deep /= std::filesystem::path(deepName);
    deep /= std::filesystem::path(deepName);
    std::filesystem::create_directories(deep);
    const auto file = deep / "x.m3u";
    { std::ofstream(file, std::ios::binary) << "http://a\n"; }
    PlaylistInfo info;
    // The return value is not checked here; the test looks only at what Load leaves in its fields.
    info.Load(testutil::Wide(file).c_str());
    EXPECT_EQ(info.pathParts.splitResult, 34);
    EXPECT_EQ(info.kind, KindNone);
    EXPECT_EQ(Str(info.tipText), u"\nTotal playing time: 00:00\nSize: 9 bytes");
    // The library's tree removal never returns on Windows for a tree past
    // MAX_PATH; one entry at a time, by short relative paths, works.
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path() / std::filesystem::path(deepName));
    // The order matters: remove deletes a directory only when it is empty, so the file goes before
    // the folder that holds it.
    std::filesystem::remove(std::filesystem::path(deepName) / "x.m3u");
    std::filesystem::remove(std::filesystem::path(deepName));
    // The current directory belongs to the whole process, and Windows does not delete a directory
    // that is in use as one. It must be restored before the fixture removes the scratch directory.
    std::filesystem::current_path(home);
}

TEST_F(TipForPathTest, OnlyTheLow32BitsOfTheSizeCount) {
    const auto path = dir_.Write("big.wpl", "");
    std::error_code error;
    std::filesystem::resize_file(path, 4294967296ULL + 1048577, error);  // 4 GiB + 1 MiB + 1: sparse
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
    // Without the 2^32 the size is 1048577 bytes, which is shown as "1,0 MB" with a decimal comma.
    // The full size would give more than 4 GB.
    EXPECT_EQ(Str(TipTextForPath(testutil::Wide(path).c_str())), u"\nTotal playing time: 00:00\nSize: 1,0 MB");
}

}  // namespace
