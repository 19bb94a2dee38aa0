// The M3U line scanner: what kind a line is and what it means for the
// totals, found without building its text. Most lines take one pass over
// their bytes; the rest are decoded and upper-cased as the rules say.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "playlist/m3u_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t HeaderTag[] = u"#EXTM3U";
constexpr char16_t InfoTag[] = u"#EXTINF:";
constexpr char16_t StreamTag[] = u"http://";

std::u16string Upper(const char16_t* text) {
    std::u16string upper(text);
    platform::UpperCase(upper.data(), upper.size());
    return upper;
}

char PlainUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// Whether the platform upper-cases every ASCII unit to its plain ASCII upper
// case.
bool AsciiUpperCaseIsPlain() {
    static const bool plain = [] {
        char16_t units[0x80];
        for (char16_t u = 0; u < 0x80; ++u) units[u] = u;
        platform::UpperCase(units, std::size(units));
        for (char16_t u = 0; u < 0x80; ++u)
            if (units[u] != static_cast<char16_t>(PlainUpper(static_cast<char>(u)))) return false;
        return true;
    }();
    return plain;
}

// Whether no unit outside ASCII upper-cases to ASCII. Then a tag, which is
// ASCII, can match only ASCII units of the upper-cased text. Asked only once
// a line needs it, as it maps every unit once.
bool OtherUnitsNeverUpperCaseToAscii() {
    static const bool never = [] {
        std::u16string units(0x10000 - 0x80, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(0x80 + i);
        platform::UpperCase(units.data(), units.size());
        for (const char16_t u : units)
            if (u < 0x80) return false;
        return true;
    }();
    return never;
}

// Well-formed UTF-8 as the Unicode standard defines it (no overlong forms,
// surrogates or code points past U+10FFFF). Every decoder gives such text
// the same code points: its ASCII bytes become the same units in the same
// places, and every other sequence units outside ASCII.
bool IsWellFormedUtf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto within = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < n && s[i] >= low && s[i] <= high;
    };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!within(i + 1, 0x80, 0xBF)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!within(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) || !within(i + 2, 0x80, 0xBF))
                return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (!within(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) || !within(i + 2, 0x80, 0xBF) ||
                !within(i + 3, 0x80, 0xBF))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// ---- One pass over the bytes ----------------------------------------------
// The bytes that the rules turn on everywhere in a line: the zero that ends
// the text, '#' at which the header and info tags begin, and ':' around
// which a stream's "http://" stands. Bytes from 0x80 up only mark the line
// as not ASCII. The fields of an info line are sought only in info lines.
constexpr std::size_t Chunk = 16;

// Bit i stands for byte i of a chunk.
struct ChunkMarks {
    unsigned zero, high, hash, colon;
};

ChunkMarks MarksOfShort(const char* p, std::size_t count) noexcept {
    ChunkMarks m{0, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned bit = 1u << i;
        switch (p[i]) {
            case 0: m.zero |= bit; break;
            case '#': m.hash |= bit; break;
            case ':': m.colon |= bit; break;
            default:
                if (static_cast<unsigned char>(p[i]) >= 0x80) m.high |= bit;
                break;
        }
    }
    return m;
}

ChunkMarks MarksOf(const char* p) noexcept {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto marks = [&v](char c) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    };
    return {marks(0), static_cast<unsigned>(_mm_movemask_epi8(v)), marks('#'), marks(':')};
#else
    return MarksOfShort(p, Chunk);
#endif
}

int LowestBit(unsigned bits) noexcept { return std::countr_zero(bits); }
int HighestBit(unsigned bits) noexcept { return std::bit_width(bits) - 1; }

// A tag compared eight bytes at once: the letters' case bit is set before
// the comparison, which makes upper and lower case alike and nothing else.
struct WordTag {
    std::string_view upper;
    std::uint64_t caseBits;  // 0x20 in the bytes that hold letters
    std::uint64_t used;      // 0xFF in the bytes the tag covers
    std::uint64_t lower;     // the tag in lower case
};

constexpr WordTag MakeWordTag(std::string_view upper) {
    WordTag t{upper, 0, 0, 0};
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const bool letter = upper[i] >= 'A' && upper[i] <= 'Z';
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(upper[i]) | (letter ? 0x20 : 0));
        t.caseBits |= static_cast<std::uint64_t>(letter ? 0x20 : 0) << (8 * i);
        t.used |= std::uint64_t{0xFF} << (8 * i);
        t.lower |= byte << (8 * i);
    }
    return t;
}

constexpr WordTag HeaderWord = MakeWordTag("#EXTM3U");
constexpr WordTag InfoWord = MakeWordTag("#EXTINF:");
constexpr WordTag StreamWord = MakeWordTag("HTTP://");

// Whether the bytes at pos read the tag in any letter case. A zero byte in
// the way simply does not match.
bool TagAt(std::string_view raw, std::size_t pos, const WordTag& tag) noexcept {
    if (raw.size() - pos < tag.upper.size()) return false;
    if (raw.size() - pos >= 8) {
        std::uint64_t word;
        std::memcpy(&word, raw.data() + pos, 8);
        if constexpr (std::endian::native == std::endian::little) return ((word | tag.caseBits) & tag.used) == tag.lower;
    }
    for (std::size_t i = 0; i < tag.upper.size(); ++i)
        if (PlainUpper(raw[pos + i]) != tag.upper[i]) return false;
    return true;
}

// What one pass over a line's bytes finds, read as ASCII.
struct ByteSurvey {
    std::size_t length = 0;  // bytes before the first zero: the text
    // The span of bytes from 0x80 up; outside it the text is ASCII.
    std::size_t firstHigh = std::string_view::npos;
    std::size_t lastHigh = 0;
    bool header = false;  // "#EXTM3U" in any case
    bool info = false;    // "#EXTINF:" in any case
    bool stream = false;  // "http://" in any case
    std::size_t firstColon = std::string_view::npos;
};

ByteSurvey Survey(std::string_view raw) noexcept {
    constexpr std::size_t none = std::string_view::npos;
    ByteSurvey s;
    s.length = raw.size();
    for (std::size_t offset = 0; offset < raw.size(); offset += Chunk) {
        const std::size_t rest = raw.size() - offset;
        ChunkMarks m;
        if (rest >= Chunk) {
            m = MarksOf(raw.data() + offset);
        } else if (raw.size() >= Chunk) {
            // The last chunk of the line, read so that it ends with the line;
            // the bytes already seen drop out.
            m = MarksOf(raw.data() + raw.size() - Chunk);
            const unsigned seen = static_cast<unsigned>(Chunk - rest);
            m = {m.zero >> seen, m.high >> seen, m.hash >> seen, m.colon >> seen};
        } else {
            m = MarksOfShort(raw.data(), rest);
        }
        if (!(m.zero | m.high | m.hash | m.colon)) continue;
        if (m.zero) {
            // The text ends here: nothing from here on counts.
            const int end = LowestBit(m.zero);
            const unsigned before = (1u << end) - 1;
            m = {0, m.high & before, m.hash & before, m.colon & before};
            s.length = offset + static_cast<std::size_t>(end);
        }
        if (m.high) {
            if (s.firstHigh == none) s.firstHigh = offset + static_cast<std::size_t>(LowestBit(m.high));
            s.lastHigh = offset + static_cast<std::size_t>(HighestBit(m.high));
        }
        for (unsigned bits = m.hash; bits != 0; bits &= bits - 1) {
            const std::size_t pos = offset + static_cast<std::size_t>(LowestBit(bits));
            s.header = s.header || TagAt(raw, pos, HeaderWord);
            s.info = s.info || TagAt(raw, pos, InfoWord);
        }
        if (m.colon && s.firstColon == none) s.firstColon = offset + static_cast<std::size_t>(LowestBit(m.colon));
        for (unsigned bits = m.colon; bits != 0 && !s.stream; bits &= bits - 1) {
            const std::size_t pos = offset + static_cast<std::size_t>(LowestBit(bits));
            s.stream = pos >= 4 && TagAt(raw, pos - 4, StreamWord);
        }
        if (s.length != raw.size()) break;
    }
    return s;
}

// The first comma from start on. Mostly it follows the length at once.
std::size_t FindComma(std::string_view text, std::size_t start) noexcept {
    const std::size_t nearEnd = std::min(text.size(), start + 12);
    for (std::size_t i = start; i < nearEnd; ++i)
        if (text[i] == ',') return i;
    return text.find(',', nearEnd);
}

// StrToIntW on ASCII: an optional minus sign, then digits up to the first
// other character; the value wraps modulo 2^32. Also tells where it stopped.
std::int32_t StrToIntAscii(std::string_view text, std::size_t& stop) noexcept {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::uint32_t value = 0;
    for (unsigned digit; i < text.size() && (digit = static_cast<unsigned char>(text[i]) - 48u) < 10u; ++i)
        value = value * 10U + digit;
    stop = i;
    if (negative) value = 0U - value;
    return static_cast<std::int32_t>(value);
}

M3uLineFacts Location(bool stream) noexcept { return {M3uLineKind::Location, stream, Unset}; }
M3uLineFacts Info(std::int32_t seconds) noexcept { return {M3uLineKind::Info, false, seconds}; }
M3uLineFacts Header() noexcept { return {M3uLineKind::Header, false, Unset}; }
M3uLineFacts Skipped() noexcept { return {M3uLineKind::Skipped, false, Unset}; }

bool Contains(const std::vector<char16_t>& units, std::size_t length, const std::u16string& needle) {
    return std::u16string_view(units.data(), length).find(needle) != std::u16string_view::npos;
}

}  // namespace

M3uLineScanner::M3uLineScanner(bool judgeByBytes)
    : judgeByBytes_(judgeByBytes && AsciiUpperCaseIsPlain()),
      upperHeader_(Upper(HeaderTag)),
      upperInfo_(Upper(InfoTag)),
      upperStream_(Upper(StreamTag)) {}

M3uLineFacts M3uLineScanner::Scan(std::string_view raw) {
    if (raw.empty()) return Skipped();
    if (!judgeByBytes_) {
        const std::string_view text = raw.substr(0, raw.find('\0'));
        return text.empty() ? Location(false) : ScanDecoded(text);
    }
    const ByteSurvey s = Survey(raw);
    const std::string_view text(raw.data(), s.length);
    if (text.empty()) return Location(false);
    // Text that is not ASCII is judged on its bytes only when it is
    // well-formed and the platform maps no other unit to ASCII; lines too
    // long for the conversion's count get the text the conversion gives them.
    if (text.size() >= INT_MAX ||
        (s.firstHigh != std::string_view::npos &&
         !(IsWellFormedUtf8(text.substr(s.firstHigh, s.lastHigh + 1 - s.firstHigh)) && OtherUnitsNeverUpperCaseToAscii())))
        return ScanDecoded(text);

    if (s.header) return Header();
    if (s.info) {
        // The length text lies between the first colon and the first comma
        // after it; without a comma, or with nothing before it, it is empty.
        const std::size_t start = s.firstColon + 1;
        const std::size_t comma = FindComma(text, start);
        if (comma == std::string_view::npos || comma == start) return Info(Unset);
        std::size_t stop = 0;
        const std::string_view secondsText(text.data() + start, comma - start);
        const std::int32_t seconds = StrToIntAscii(secondsText, stop);
        // What StrToIntW makes of digits outside ASCII is its own affair.
        if (stop < secondsText.size() && static_cast<unsigned char>(secondsText[stop]) >= 0x80) return ScanDecoded(text);
        return Info(seconds);
    }
    return Location(s.stream);
}

// The rules on the decoded text, decoded as DecodeLine does, and upper-cased
// by the platform as ContainsNoCase does.
M3uLineFacts M3uLineScanner::ScanDecoded(std::string_view text) {
    terminated_.assign(text);
    const int needed = platform::MultiByteToWide(platform::CodePageUtf8, terminated_.c_str(), -1, nullptr, 0);
    if (needed <= 1) return Location(false);
    if (units_.size() < static_cast<std::size_t>(needed)) units_.resize(static_cast<std::size_t>(needed));
    const int written = platform::MultiByteToWide(platform::CodePageUtf8, terminated_.c_str(), -1, units_.data(), needed);
    if (written == 0) return Skipped();
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(written) && units_[length] != 0) ++length;

    if (upper_.size() < length) upper_.resize(length);
    std::copy(units_.begin(), units_.begin() + static_cast<std::ptrdiff_t>(length), upper_.begin());
    platform::UpperCase(upper_.data(), length);

    if (Contains(upper_, length, upperHeader_)) return Header();
    if (Contains(upper_, length, upperInfo_)) {
        const std::u16string_view line(units_.data(), length);
        std::size_t start = 0;
        if (const std::size_t colon = line.find(u':'); colon != std::u16string_view::npos) start = colon + 1;
        const std::size_t comma = line.find(u',', start);
        if (comma == std::u16string_view::npos || comma == start) return Info(Unset);
        // StrToIntW wants a terminated text: end it at the comma for the call.
        units_[comma] = 0;
        const std::int32_t seconds = platform::StrToInt(units_.data() + start);
        units_[comma] = u',';
        return Info(seconds);
    }
    return Location(Contains(upper_, length, upperStream_));
}
