// The reader judges most lines on their bytes and keeps only the entries the
// tip can show. Here it is held to the model, which reads the rules the
// straightforward way (every line decoded, every entry kept), over generated
// and mutated playlists; any difference in what the user or the composer can
// see is a fault of the fast route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::Str;

namespace {

// Pieces that sit on the edges of the rules: the tags in every case and cut
// short, separators, numbers at and past the 32-bit limits, and non-ASCII
// text whose upper case is, or looks like, ASCII (dotless i, long s, the
// Kelvin sign, fullwidth forms), invalid UTF-8, zero bytes and lone CRs.
const std::string Fragments[] = {
    "#EXTM3U", "#extm3u", "#ExtM3u", "#EXTM3", "EXTM3U", "#EXTINF:", "#extinf:", "#ExTiNf:", "#EXTINF", "#EXTIN",
    "EXTINF:", "#", "http://", "HTTP://", "hTtP://", "https://", "http:/", "http//", "ftp://", "://", ":", ",",
    ", ", "-", "--", "+", " ", "\t", "\r", ".", "/", "\\", "C:", "0", "1", "7", "42", "123", "3.5", "5:30", "-1",
    "-2", "2147483647", "2147483648", "-2147483648", "4294967295", "4294967296", "99999999999999999999", "007",
    "0x1A", "Title", "Artist - Song", "song.mp3", "a", "i", "s", "k", "\xC4\xB1" /* dotless i */,
    "\xC4\xB0" /* I with dot */, "\xC5\xBF" /* long s */, "\xE2\x84\xAA" /* Kelvin sign */, "\xC3\x9F", "\xC3\xA9",
    "\xC3\x89", "\xCE\xA9", "\xD0\xB6", "\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xB4" /* fullwidth EXT */,
    "\xEF\xBD\x89\xEF\xBD\x8E\xEF\xBD\x86" /* fullwidth inf */, "\xEF\xBC\x9A" /* fullwidth colon */,
    "\xEF\xBC\x8C" /* fullwidth comma */, "\xEF\xBC\x8D" /* fullwidth minus */, "\xEF\xBC\x91" /* fullwidth 1 */,
    "\xD9\xA3" /* Arabic-Indic 3 */, "#EXT\xC4\xB1NF:", "#EXTM3\xC5\xBF", "h\xC5\xBFttp://", "\xEF\xBB\xBF",
    "\x80", "\xBF", "\xFF", "\xFE", "\xC0\xAF", "\xC2", "\xE2\x82", "\xED\xA0\x80", "\xF0\x9F\x8E\xB5",
    "\xF4\x90\x80\x80", "\xF0\x9F", std::string(1, '\0'), std::string("\0#EXTM3U", 8),
};

const char* const Ends[] = {"\n", "\n", "\n", "\n", "\r\n", "\r\n", "\r", "\r\r\n", "\n\n"};

class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

    const std::string& Fragment() { return Fragments[Below(std::size(Fragments))]; }

    std::string Seconds() {
        switch (Below(6)) {
            case 0: return "";
            case 1: return "-1";
            case 2: return std::to_string(Below(100000));
            case 3: return "2147483647";
            case 4: return Fragment();
            default: return std::to_string(Below(600));
        }
    }

    std::string Words(std::size_t most) {
        std::string text;
        for (std::size_t n = Below(most + 1); n > 0; --n) text += OneIn(3) ? Fragment() : std::string(1 + Below(12), static_cast<char>('a' + Below(26)));
        return text;
    }

    std::string Line() {
        switch (Below(10)) {
            case 0: return OneIn(2) ? "#EXTM3U" : Fragment() + Words(2);
            case 1:
            case 2:
            case 3: return std::string(OneIn(4) ? "#extinf:" : "#EXTINF:") + Seconds() + (OneIn(8) ? "" : ",") + Words(4);
            case 4: return (OneIn(2) ? "http://" : "HtTp://") + Words(3);
            case 5:
            case 6: return Words(3) + ".mp3";
            case 7: return "";
            case 8:
                // Long enough to pass the keep limit within a few entries.
                return std::string(100 + Below(1000), static_cast<char>('A' + Below(26))) + Words(2);
            default: return Words(8);
        }
    }

    std::string Playlist() {
        std::string bytes;
        if (OneIn(5)) bytes += "\xEF\xBB\xBF";
        const std::size_t lines = OneIn(40) ? 300 + Below(700) : Below(100);
        for (std::size_t i = 0; i < lines; ++i) {
            bytes += Line();
            if (i + 1 < lines || !OneIn(3)) bytes += Ends[Below(std::size(Ends))];
        }
        if (OneIn(40)) bytes.insert(Below(bytes.size() + 1), "\x1A");
        return bytes;
    }

    // Small damage of the kind a broken copy or a binary file brings.
    void Mutate(std::string& bytes) {
        static const char inserts[] = {'\0', '\x1A', '\r', '\n', '\x80', '\xC4', '\xEF', ':', ',', '#', '-'};
        for (std::size_t n = 1 + Below(8); n > 0; --n) {
            const std::size_t at = Below(bytes.size() + 1);
            switch (Below(3)) {
                case 0:
                    if (at < bytes.size()) bytes[at] = static_cast<char>(rng_());
                    break;
                case 1: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserts[Below(sizeof inserts)]); break;
                default:
                    if (at < bytes.size()) bytes.erase(at, 1 + Below(4));
                    break;
            }
        }
    }

private:
    std::mt19937_64 rng_;
};

std::string Show(const std::string& bytes) {
    std::string shown;
    for (const char c : bytes.substr(0, 400)) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            shown += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[b >> 4];
            shown += hex[b & 15];
        }
    }
    return bytes.size() > 400 ? shown + "..." : shown;
}

class M3uDifferentialFiles : public ::testing::Test {
protected:
    // Loads the file as a tip request does, with every kernel, and compares
    // what it leaves with what the model gives; shellRoute asks the tip once
    // more the way the infotip object does.
    void Check(const std::string& bytes, const char* name, bool shellRoute = true) {
        const model::Document want = model::Load(bytes, model::SplitPath(testutil::Wide(name)).extensionNoDot);
        if (want.tip.titleCut) ++filesWithCutTitles_;
        const auto path = testutil::Wide(dir_.Write(name, bytes));
        testutil::ForEachKernel([&] { ExpectTheModels(bytes, path, want, shellRoute); });
    }

    static void ExpectTheModels(const std::string& bytes, const std::u16string& path, const model::Document& want,
                                bool shellRoute) {
        PlaylistInfo info;
        ASSERT_TRUE(info.Load(path.c_str())) << Show(bytes);
        ASSERT_EQ(info.status, StatusOk);
        ASSERT_EQ(info.entries.size(), want.count) << Show(bytes);
        EXPECT_EQ(info.knownSeconds, want.totals.known) << Show(bytes);
        EXPECT_EQ(info.rawSeconds, want.totals.raw) << Show(bytes);
        EXPECT_EQ(info.declaredEntryCount, want.declared) << Show(bytes);
        // A cut line is still wider than the widest rule, so the dash
        // counter does not depend on the cut.
        EXPECT_EQ(info.counter, want.tip.counter) << Show(bytes);
        EXPECT_EQ(Str(info.tipText), want.tip.text) << Show(bytes);
        if (shellRoute) {
            EXPECT_EQ(Str(TipTextForPath(path.c_str())), want.tip.text) << Show(bytes);
        }
    }

    // The raw line after an info line and before a location, so that the
    // tip shows which kind of line it was: a header or a skipped line leaves
    // the info to the location, an info line replaces it, a location takes
    // it (a stream drops it) and leaves the last location an entry of its
    // own. Its own CR stays when it ends the line. Every shard makes the
    // whole sequence and checks its share of it.
    void JudgeLines(int shard, int shards) {
        Generator gen(0x5EED0001);
        for (int i = 0; i < 40000 && !HasFailure(); ++i) {
            std::string raw = gen.OneIn(2) ? gen.Line() : gen.Words(6);
            if (gen.OneIn(4)) gen.Mutate(raw);
            raw.erase(std::remove(raw.begin(), raw.end(), '\n'), raw.end());
            if (i % shards != shard) continue;
            const char* end = !raw.empty() && raw.back() == '\r' ? "\r\n" : "\n";
            Check("#EXTINF:7,info\n" + raw + end + "x.mp3\n", "line.m3u", false);
        }
    }

    void ReadGenerated(int shard) {
        Generator gen(0x5EED0100 + static_cast<std::uint64_t>(shard));
        for (int i = 0; i < 500 && !HasFailure(); ++i) {
            std::string bytes = gen.Playlist();
            if (gen.OneIn(3)) gen.Mutate(bytes);
            Check(bytes, i % 2 ? "case.m3u8" : "case.m3u");
        }
    }

    void ReadLongLinesAndNoise() {
        Generator gen(0x5EED0004);
        for (int i = 0; i < 12 && !HasFailure(); ++i) {
            std::string bytes = gen.Playlist();
            // A line past the 256 KiB read, somewhere among the others.
            std::string longLine = gen.Words(4) + std::string(300000 + gen.Below(5000), static_cast<char>('a' + i)) + gen.Line();
            bytes.insert(gen.Below(bytes.size() + 1), longLine + (i % 2 ? "\r\n" : "\n"));
            Check(bytes, "long.m3u");
        }
        for (int i = 0; i < 12 && !HasFailure(); ++i) {
            std::string bytes;
            // Without 0x1A, which would end the text within the first few hundred bytes.
            for (std::size_t n = 20000 + gen.Below(20000); n > 0; --n) bytes += static_cast<char>(1 + gen.Below(25) + (gen.OneIn(2) ? 26 + gen.Below(229) : 0));
            Check(bytes, "noise.m3u");
        }
    }

    testutil::ScratchDir dir_;
    int filesWithCutTitles_ = 0;
};

class M3uDifferentialLines : public M3uDifferentialFiles, public ::testing::WithParamInterface<int> {};

TEST_P(M3uDifferentialLines, LinesAreJudgedAsTheirDecodedTextIs) { JudgeLines(GetParam(), 8); }

INSTANTIATE_TEST_SUITE_P(Shards, M3uDifferentialLines, ::testing::Range(0, 8));

// In shards of their own seeds, so that the runner can spread them.
class M3uDifferentialShard : public M3uDifferentialFiles, public ::testing::WithParamInterface<int> {};

TEST_P(M3uDifferentialShard, GeneratedPlaylistsReadAsThePlainRulesReadThem) {
    ReadGenerated(GetParam());
    // The generator makes titles past 1,024 units, which the tip shows cut.
    EXPECT_GT(filesWithCutTitles_, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, M3uDifferentialShard, ::testing::Range(0, 6));

TEST_F(M3uDifferentialFiles, LengthsAtTheLimitsSaturateAlike) {
    Generator gen(0x5EED0003);
    for (int i = 0; i < 200 && !HasFailure(); ++i) {
        std::string bytes;
        for (std::size_t n = 1 + gen.Below(60); n > 0; --n) {
            static const char* const lengths[] = {"2147483647", "-2147483648", "-1", "2147483648", "4294967295", "1", ""};
            bytes += std::string("#EXTINF:") + lengths[gen.Below(std::size(lengths))] + ",t\n";
            bytes += gen.OneIn(5) ? "http://s\n" : "f.mp3\n";
        }
        Check(bytes, "limits.m3u");
    }
}

TEST_F(M3uDifferentialFiles, LinesAcrossReadsAndBinaryNoise) {
    ReadLongLinesAndNoise();
    EXPECT_GT(filesWithCutTitles_, 0);
}

}  // namespace
