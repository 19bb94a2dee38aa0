// The reader judges most lines on their bytes and keeps only the entries the
// tip can show. Here the rules are written out the straightforward way (every
// line decoded, every entry kept) and both are run over generated and
// mutated playlists; any difference in what the user or the composer can see
// is a fault of the fast route.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playlist/m3u_rules.h"
#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tip/tip_text.h"

using testutil::Str;
using testutil::U8;

namespace reference {

struct Entry {
    std::u16string title;
    std::u16string location;
    std::int32_t number = -2;
    std::int32_t seconds = -2;
};

struct Reading {
    std::vector<Entry> entries;
    std::int32_t knownSeconds = 0;
    std::int32_t rawSeconds = 0;
    std::int32_t counter = 1;
};

std::int32_t Saturated(std::int64_t sum) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Text-mode lines: 0x1A ends the text, LF ends a line, a CR just before the
// LF goes with it, the last line needs no LF.
std::vector<std::string> Lines(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::string line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = lf + 1;
    }
    return lines;
}

// false: the line is skipped.
bool Decode(const std::string& raw, std::u16string& text) {
    text.clear();
    if (raw.empty()) return false;
    const int needed = platform::MultiByteToWide(platform::CodePageUtf8, raw.c_str(), -1, nullptr, 0);
    if (needed <= 1) return true;
    std::u16string buffer(static_cast<std::size_t>(needed), u'\0');
    const int written = platform::MultiByteToWide(platform::CodePageUtf8, raw.c_str(), -1, buffer.data(), needed);
    if (written == 0) return false;
    text = buffer.substr(0, buffer.find(u'\0'));
    return true;
}

std::u16string Upper(std::u16string text) {
    platform::UpperCase(text.data(), text.size());
    return text;
}

// The three tags, tested on the upper-cased text as ContainsNoCase does.
struct Tags {
    explicit Tags(const std::u16string& text) : upper(Upper(text)) {}
    bool Has(const char16_t* needle) const { return upper.find(Upper(needle)) != std::u16string::npos; }
    bool header() const { return Has(u"#EXTM3U"); }
    bool info() const { return Has(u"#EXTINF:"); }
    bool stream() const { return Has(u"http://"); }
    std::u16string upper;
};

std::int32_t Number(const std::u16string& text) { return platform::StrToInt(text.c_str()); }

#if 0
M3uLineFacts Facts(const std::string& raw) {
    std::u16string text;
    if (!Decode(raw, text)) return {M3uLineKind::Skipped, false, -2};
    const Tags tags(text);
    if (tags.header()) return {M3uLineKind::Header, false, -2};
    if (tags.info()) {
        std::u16string rest = text.substr(text.find(u':') + 1);
        const std::size_t comma = rest.find(u',');
        const std::u16string secondsText = comma == std::u16string::npos ? u"" : rest.substr(0, comma);
        return {M3uLineKind::Info, false, secondsText.empty() ? -2 : Number(secondsText)};
    }
    return {M3uLineKind::Location, tags.stream(), -2};
}

#endif

Reading Read(const std::string& bytes) {
    Reading r;
    Entry pending;
    for (const std::string& raw : Lines(bytes)) {
        std::u16string text;
        if (!Decode(raw, text)) continue;
        const Tags tags(text);
        if (tags.header()) continue;
        if (tags.info()) {
            const std::size_t colon = text.find(u':');
            std::u16string rest = colon == std::u16string::npos ? text : text.substr(colon + 1);
            const std::size_t comma = rest.find(u',');
            const std::u16string secondsText = comma == std::u16string::npos ? u"" : rest.substr(0, comma);
            pending.seconds = secondsText.empty() ? -2 : Number(secondsText);
            pending.title = comma == std::u16string::npos ? rest : rest.substr(comma + 1);
            continue;
        }
        if (tags.stream()) {
            pending.seconds = -2;
            pending.title = text;
        } else if (pending.title.empty()) {
            pending.title = text;
        }
        pending.location = text;
        r.rawSeconds = Saturated(std::int64_t{r.rawSeconds} + pending.seconds);
        if (pending.seconds >= 0) r.knownSeconds = Saturated(std::int64_t{r.knownSeconds} + pending.seconds);
        pending.number = r.counter;
        if (pending.title.size() > 1024) pending.title = pending.title.substr(0, (pending.title[1022] >= 0xD800 && pending.title[1022] <= 0xDBFF) ? 1022 : 1023) + u"\u2026";
        r.entries.push_back(pending);
        pending = Entry{};
        r.counter = Saturated(std::int64_t{r.counter} + 1);
    }
    return r;
}

std::u16string Tip(const Reading& r, std::size_t fileSize) {
    std::vector<testutil::ListedEntry> listed;
    for (const Entry& e : r.entries) listed.push_back({e.number, e.title, e.seconds});
    return testutil::ReferenceTip(listed, r.knownSeconds, r.rawSeconds,
                                  Str(SizeTextForBytes(static_cast<std::uint32_t>(fileSize))));
}

}  // namespace reference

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

#if 0  // scanner-level check: being restated against the new scanner
void ExpectSameFacts(const M3uLineFacts& got, const M3uLineFacts& want, const std::string& raw) {
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(want.kind)) << Show(raw);
    if (want.kind == M3uLineKind::Info) {
        EXPECT_EQ(got.seconds, want.seconds) << Show(raw);
    }
    if (want.kind == M3uLineKind::Location) {
        EXPECT_EQ(got.stream, want.stream) << Show(raw);
    }
}

TEST(M3uDifferential, LinesAreJudgedAsTheirDecodedTextIs) {
    Generator gen(0x5EED0001);
    M3uLineScanner byBytes;
    M3uLineScanner decoding(false);
    for (int i = 0; i < 40000 && !testing::Test::HasFailure(); ++i) {
        std::string raw = gen.OneIn(2) ? gen.Line() : gen.Words(6);
        if (gen.OneIn(4)) gen.Mutate(raw);
        raw.erase(std::remove(raw.begin(), raw.end(), '\n'), raw.end());
        const M3uLineFacts want = reference::Facts(raw);
        ExpectSameFacts(byBytes.Scan(raw), want, raw);
        ExpectSameFacts(decoding.Scan(raw), want, raw);
    }
}

#endif

class M3uDifferentialFiles : public ::testing::Test {
protected:
    void Check(const std::string& bytes, const char* name) {
        const auto path = testutil::Wide(dir_.Write(name, bytes));
        const reference::Reading want = reference::Read(bytes);

        PlaylistInfo info;
        info.pathParts.Split(path.c_str());
        info.ReadM3u();
        ASSERT_EQ(info.status, StatusOk);
        ASSERT_EQ(info.entries.size(), static_cast<std::int64_t>(want.entries.size())) << Show(bytes);
        EXPECT_EQ(info.knownSeconds, want.knownSeconds) << Show(bytes);
        EXPECT_EQ(info.rawSeconds, want.rawSeconds) << Show(bytes);
        EXPECT_EQ(info.counter, want.counter) << Show(bytes);
        const auto& kept = info.entries.kept();
        ASSERT_LE(kept.size(), want.entries.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].number, want.entries[i].number) << i << ": " << Show(bytes);
            EXPECT_EQ(kept[i].seconds, want.entries[i].seconds) << i << ": " << Show(bytes);
            EXPECT_EQ(Str(kept[i].title), want.entries[i].title) << i << ": " << Show(bytes);
            if (want.entries[i].location.size() < 1000) {
                EXPECT_EQ(Str(kept[i].location), want.entries[i].location) << i << ": " << Show(bytes);
            }
        }
        const std::u16string tip = Str(TipTextForPath(path.c_str()));
        EXPECT_EQ(tip, reference::Tip(want, bytes.size())) << Show(bytes);
    }
    testutil::ScratchDir dir_;
};

// In shards of their own seeds, so that the runner can spread them.
class M3uDifferentialShard : public M3uDifferentialFiles, public ::testing::WithParamInterface<int> {};

TEST_P(M3uDifferentialShard, GeneratedPlaylistsReadAsThePlainRulesReadThem) {
    Generator gen(0x5EED0100 + static_cast<std::uint64_t>(GetParam()));
    for (int i = 0; i < 500 && !HasFailure(); ++i) {
        std::string bytes = gen.Playlist();
        if (gen.OneIn(3)) gen.Mutate(bytes);
        Check(bytes, i % 2 ? "case.m3u8" : "case.m3u");
    }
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

}  // namespace
