// Playlists read both from a file and from a byte source (natively, and as
// streams under Wine): lines around every bound the readers size by hand,
// hostile files, and generated ones; with the total their tip shows, as the
// model gives it and as the tip text writes it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_info.h"
#include "tests/model/model.h"

// For the failure messages of the tests that compare totals.
inline void PrintTo(const TipTotal& total, std::ostream* os) {
    if (total.shown)
        *os << total.seconds << " s";
    else
        *os << "no time";
}

namespace sourcecases {

struct Case {
    std::string name;
    std::string extension;  // "m3u", "m3u8" or "pls"
    std::string bytes;
};

inline std::u16string Extension(const Case& c) { return std::u16string(c.extension.begin(), c.extension.end()); }
inline PlaylistKind KindOf(const Case& c) { return c.extension == "pls" ? KindPls : KindM3u; }

// Letters in a period of seven, which divides none of the bounds.
inline std::string Letters(std::size_t count) {
    std::string text(count, ' ');
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 7);
    return text;
}

// The bounds: a 64-byte block, the 256 KiB read, the longest M3U line carried
// whole (4,096 bytes), the text kept of a title (3,078 bytes).
inline constexpr std::size_t Block = 64, Read = 256 * 1024, M3uCarry = 4096, KeptText = 3 * 1025 + 3;

// A line of each size around each bound, before an entry whose title and
// length show what the line was taken for; and files that end around the
// read.
inline std::vector<Case> BoundCases() {
    std::vector<Case> cases;
    for (const std::size_t bound : {Block, KeptText, M3uCarry, Read}) {
        for (const std::size_t size : {bound - 1, bound, bound + 1}) {
            const std::string n = std::to_string(size);
            cases.push_back({"m3u title " + n, "m3u", "#EXTINF:5," + Letters(size - 10) + "\na.mp3\n#EXTINF:7,b\nb.mp3\n"});
            cases.push_back({"m3u stream at the end " + n, "m3u",
                             "#EXTINF:9,s\n" + Letters(size - 7) + "http://\n#EXTINF:4,c\nc.mp3\n"});
            cases.push_back({"m3u tag at the end " + n, "m3u", Letters(size - 14) + "#EXTINF:9,Late\nb.mp3\n"});
            cases.push_back({"pls title " + n, "pls",
                             "Title1=" + Letters(size - 7) + "\nFile1=a.mp3\nLength1=65\nNumberOfEntries=1\n"});
            cases.push_back({"pls stream at the end " + n, "pls",
                             "File1=" + Letters(size - 13) + "http://\nLength1=65\nFile2=b\nLength2=3\nNumberOfEntries=2\n"});
            cases.push_back({"pls length after blanks " + n, "pls",
                             "File1=a\nLength1=" + std::string(size - 10, ' ') + "42\nNumberOfEntries=1\n"});
            // The last line ends without a line feed exactly at the size.
            std::string m3u = "#EXTINF:3,x\n";
            while (m3u.size() + 12 < size) m3u += "#EXTINF:1,t\n";
            m3u += Letters(size - m3u.size());
            cases.push_back({"m3u file of " + n + " bytes", "m3u", m3u});
        }
    }
    return cases;
}

inline std::vector<Case> HostileCases() {
    const std::string nul(1 << 20, '\0');
    const std::string cr(1 << 20, '\r');
    std::string manyEntries = "#EXTM3U\n";
    for (int i = 0; i < 20000; ++i) manyEntries += "#EXTINF:" + std::to_string(i % 300) + ",t\nx" + std::to_string(i) + ".mp3\n";
    return {
        {"empty m3u", "m3u", ""},
        {"empty pls", "pls", ""},
        {"megabyte of zero bytes m3u", "m3u", nul},
        {"megabyte of zero bytes pls", "pls", nul},
        {"megabyte of CR m3u", "m3u", cr},
        {"megabyte of CR pls", "pls", cr},
        {"m3u lengths past 32 bits", "m3u", "#EXTINF:2147483647,a\na\n#EXTINF:2147483647,b\nb\n"},
        {"pls lengths past 32 bits", "pls", "NumberOfEntries=2\nFile1=a\nLength1=2147483647\nFile2=b\nLength2=99999999999\n"},
        // Only unknown lengths: the total shows no time.
        {"m3u unknown lengths only", "m3u", "#EXTINF:-1,r\nhttp://radio/\n#EXTINF:-5,x\nx.mp3\n"},
        {"m3u no info lines", "m3u", "a.mp3\nb.mp3\n"},
        {"pls unknown lengths only", "pls", "NumberOfEntries=2\nFile1=a\nLength1=-1\nFile2=http://r\n"},
        {"pls negative total", "pls", "NumberOfEntries=2\nFile1=a\nLength1=-10\nFile2=b\nLength2=3\n"},
        {"pls without a count", "pls", "File1=a\nLength1=5\n"},
        {"pls count of zero", "pls", "NumberOfEntries=0\nFile1=a\nLength1=5\n"},
        {"pls declaring two billion entries", "pls",
         "NumberOfEntries=2000000000\nFile1=a\nLength1=60\nFile2000000000=z\nLength2000000000=7\n"
         "File2000000001=y\nLength2000000001=1000\n"},
        {"end of text early m3u", "m3u", "#EXTINF:5,a\na.mp3\n\x1A#EXTINF:7,b\nb.mp3\n"},
        {"end of text early pls", "pls", "NumberOfEntries=1\nFile1=a\nLength1=5\n\x1A" "File2=b\nNumberOfEntries=2\n"},
        {"m3u line over many reads", "m3u", "#EXTINF:42,\n" + Letters(3 * Read) + "http://\n#EXTINF:7,b\nb.mp3\n"},
        {"pls value over many reads", "pls", "File1=" + Letters(3 * Read) + "HTTP://\nLength1=20\nFile2=b\nLength2=4\nNumberOfEntries=2\n"},
        {"m3u of twenty thousand entries", "m3u", manyEntries},
        {"byte order mark m3u8", "m3u8", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:61,\xC3\xA9t\xC3\xA9\r\n\xC3\xA9.mp3\r\n"},
    };
}

// Playlists from fragments on the edges of the rules: tags in any case and
// cut short, lengths at and past the 32-bit limits, streams, zero bytes,
// invalid UTF-8, line ends of every kind.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    Case M3u(int serial) {
        static const char* const lengths[] = {"", "-1", "0", "7", "3600", "2147483647", "-2147483648", "4294967296", "x"};
        static const char* const ends[] = {"\n", "\r\n", "\r", "\n\n"};
        std::string bytes = OneIn(3) ? "#EXTM3U\n" : "";
        for (std::size_t n = Below(60); n > 0; --n) {
            switch (Below(6)) {
                case 0: bytes += std::string(OneIn(3) ? "#extinf:" : "#EXTINF:") + Pick(lengths) + (OneIn(6) ? "" : ",") + Text(); break;
                case 1: bytes += (OneIn(2) ? "http://" : "hTtP://") + Text(); break;
                case 2: bytes += Text(); break;
                case 3: bytes += "#EXTINF" + Text(); break;
                default: bytes += "#EXTINF:" + std::to_string(Below(400)) + "," + Text() + "\n" + Text() + ".mp3"; break;
            }
            bytes += Pick(ends);
        }
        return {"generated m3u " + std::to_string(serial), OneIn(2) ? "m3u" : "m3u8", bytes};
    }

    Case Pls(int serial) {
        static const char* const lengths[] = {"-1", "0", "65", "3600", "2147483647", "-2147483648", "99999999999", "", "abc"};
        std::string bytes = OneIn(2) ? "[playlist]\r\n" : "";
        const int count = OneIn(10) ? -1 : static_cast<int>(Below(40));
        std::vector<std::string> lines;
        if (!OneIn(15)) lines.push_back("NumberOfEntries=" + std::to_string(count));
        for (int n = 1; n <= count + 3; ++n) {
            const std::string number = std::to_string(n);
            if (!OneIn(5)) lines.push_back("File" + number + "=" + (OneIn(5) ? "http://r/" : "C:\\") + Text());
            if (OneIn(2)) lines.push_back("Title" + number + "=" + Text());
            if (!OneIn(4)) lines.push_back("Length" + number + "=" + Pick(lengths));
        }
        std::shuffle(lines.begin(), lines.end(), rng_);
        for (const std::string& line : lines) bytes += line + (OneIn(4) ? "\r\n" : "\n");
        return {"generated pls " + std::to_string(serial), "pls", bytes};
    }

private:
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    template <std::size_t N>
    const char* Pick(const char* const (&items)[N]) { return items[Below(N)]; }

    std::string Text() {
        static const char* const odd[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xC4\xB1", "\xFF", "\xE2\x82", ":", ",", "#", " "};
        std::string text;
        for (std::size_t n = Below(12); n > 0; --n) {
            if (OneIn(8)) text += Pick(odd);
            else if (OneIn(40)) text += '\0';
            else text += static_cast<char>('a' + Below(26));
        }
        return text;
    }

    std::mt19937_64 rng_;
};

inline std::vector<Case> GeneratedCases(std::uint64_t seed, int count) {
    Generator generate(seed);
    std::vector<Case> cases;
    for (int i = 0; i < count; ++i) cases.push_back(i % 2 ? generate.Pls(i) : generate.M3u(i));
    return cases;
}

// The total the model's tip of the bytes shows.
inline TipTotal ModelTotal(const Case& c) {
    const model::Document want = model::Load(c.bytes, Extension(c));
    if (want.status != model::StatusOk || model::DurationText(want.totals.known, want.totals.raw) == u"--:--") return {};
    return {true, want.totals.known};
}

// The total a tip text shows, read back from its footer: none without a tip.
inline std::optional<TipTotal> TotalInTip(std::u16string_view tip) {
    if (tip.empty()) return std::nullopt;
    constexpr std::u16string_view label = u"Total playing time: ";
    const std::size_t at = tip.rfind(label);
    if (at == std::u16string_view::npos) return std::nullopt;
    std::u16string_view text = tip.substr(at + label.size());
    text = text.substr(0, text.find(u'\n'));
    if (text == u"--:--") return TipTotal{};
    std::int64_t seconds = 0, part = 0;
    for (const char16_t unit : text) {
        if (unit == u':') {
            seconds = seconds * 60 + part;
            part = 0;
        } else if (unit >= u'0' && unit <= u'9') {
            part = part * 10 + (unit - u'0');
        } else {
            return std::nullopt;
        }
    }
    seconds = seconds * 60 + part;
    if (seconds > INT32_MAX) return std::nullopt;
    return TipTotal{true, static_cast<std::int32_t>(seconds)};
}

}  // namespace sourcecases
