// The stream rule of both readers: a location is a stream when its decoded
// text holds "http://" in any letter case. One scanner reads it, fed the
// text in pieces as they come; the decoded text whole is its single feed
// (Holds). A reader that has only bytes feeds it those: the PLS reader a
// value's bytes in the ANSI code page, which the scanner decodes one unit at
// a time, or reads as plain ASCII where textcase::TagBytes says it may.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "playlist/text_case.h"

namespace stream {

// The marker, as upper case makes it.
inline constexpr std::string_view Marker = "HTTP://";
// Where its ':' stands, after "HTTP", and how many bytes follow it.
inline constexpr std::size_t ColonAt = Marker.find(':');
inline constexpr std::size_t AfterColon = Marker.size() - ColonAt - 1;
// Its first unit stands nowhere else in it, so a unit that breaks a partial
// match leaves none but one that unit begins.
static_assert(Marker.find(Marker.front(), 1) == std::string_view::npos);

// The marker's units, for the letter-case check of textcase.
inline constexpr std::array<char16_t, Marker.size()> MarkerUnits = [] {
    std::array<char16_t, Marker.size()> units{};
    for (std::size_t i = 0; i < Marker.size(); ++i) units[i] = static_cast<char16_t>(Marker[i]);
    return units;
}();
inline constexpr std::u16string_view MarkerUnitsView(MarkerUnits.data(), MarkerUnits.size());

// For a byte path that marks colons: whether the bytes around the ':' at
// `colon` read the marker as plain ASCII compares them. ColonAt bytes before
// it and AfterColon after it must be readable; the caller knows that plain
// ASCII may judge them (textcase).
inline bool BytesReadMarkerAt(const char* colon) noexcept { return textcase::BytesReadTag(colon - ColonAt, Marker); }
// The same a word at a time, for a byte path whose buffer holds eight
// readable bytes from ColonAt before the colon on.
inline constexpr textcase::WordTag MarkerWord{Marker};

// What the ANSI code page's bytes give of the marker's units, asked of the
// platform once per process.
inline const textcase::TagBytes& AnsiBytes() {
    static const textcase::TagBytes bytes = textcase::TagBytes::OfAnsiCodePage(MarkerUnitsView);
    return bytes;
}

class Scanner {
public:
    // The next units of a decoded text.
    void Feed(std::u16string_view units);
    // The next bytes of a text in the code page `page` describes, whose
    // decoded text ends at its first zero byte.
    [[gnu::always_inline]] void FeedBytes(std::string_view bytes, const textcase::TagBytes& page) {
        if (found_ || ended_ || bytes.empty()) return;
        if (page.JudgedAsAscii())
            FeedAscii(bytes);
        else
            FeedDecoded(bytes, page);
    }
    // FeedBytes for the first bytes of a text, where they fill one to four
    // vectors and the code page reads as ASCII, as most values' do: false,
    // and nothing fed, for any other bytes.
    [[gnu::always_inline]] bool FeedFirst(std::string_view bytes, const textcase::TagBytes& page);
    bool Found() const noexcept { return found_; }

private:
    // The rule itself: one upper-cased unit more of the text.
    void FeedUnit(char16_t upper) noexcept {
        if (upper == static_cast<unsigned char>(Marker[matched_])) {
            if (++matched_ == Marker.size()) found_ = true;
        } else {
            matched_ = upper == static_cast<unsigned char>(Marker.front()) ? 1 : 0;
        }
    }
    // Bytes whose units plain ASCII upper case gives: one at a time while
    // one of them may end the text.
    void FeedAsciiUnits(std::string_view bytes) noexcept;
    // A code page with lead bytes, or whose bytes decode to marker units
    // other than their own: byte by byte.
    [[gnu::noinline]] void FeedDecoded(std::string_view bytes, const textcase::TagBytes& page) noexcept;
    [[gnu::always_inline]] void FeedAscii(std::string_view bytes);
    // Bytes that continue no match under way: searched, then their last
    // bytes kept for a marker that the next piece may end.
    [[gnu::always_inline]] void ScanAscii(std::string_view bytes);
    // The last bytes of a piece stand kept as they were until a next piece
    // comes: most values have none.
    void FeedTail() noexcept {
        if (tailCount_ != 0) FeedKeptTail();
    }
    void FeedKeptTail() noexcept;

    std::uint8_t matched_ = 0;  // units of the marker that end the text so far
    bool found_ = false;
    bool ended_ = false;  // a zero byte ended the decoded text
    bool lead_ = false;   // the last byte was a lead byte
    std::uint8_t tailCount_ = 0;
    char tail_[Marker.size() - 1] = {};
};

// Whether a decoded text holds the marker: the scanner's single feed.
bool Holds(std::u16string_view text);

namespace detail {

// The vectors the search takes a text in, and the most bytes that four of
// them, overlapping, cover.
inline constexpr std::size_t Vector = 16, MostInFourVectors = 4 * Vector;

// The marker's unit of a byte in plain ASCII upper case, or 0.
inline constexpr std::array<char, 256> PlainUnits = [] {
    std::array<char, 256> units{};
    for (const char c : Marker) {
        units[static_cast<unsigned char>(c)] = c;
        units[static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c)] = c;
    }
    return units;
}();

// Calls visit(at) for each zero byte and each ':' from ColonAt on, in
// order, until it returns true; a vector of bytes at a time.
template <typename Visit>
[[gnu::always_inline]] inline void ColonsAndZeros(std::string_view bytes, Visit&& visit) {
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':'), zero = _mm_setzero_si128();
    if (bytes.size() >= Vector && bytes.size() <= MostInFourVectors) {
        // Most values: four vectors, overlapping as far as needed, cover
        // them with no loop whose end a processor could mispredict.
        const std::size_t last = bytes.size() - Vector;
        // One mask of both kinds a vector; only before ColonAt, which the
        // first vector holds, do the zeros need a mask of their own.
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
        const __m128i headZeros = _mm_cmpeq_epi8(head, zero);
        std::uint64_t hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(head, colon), headZeros)));
        for (const std::size_t from : {std::min(last, Vector), std::min(last, 2 * Vector), last}) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
            const __m128i both = _mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, zero));
            hits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(both))} << from;
        }
        constexpr std::uint64_t BeforeColonAt = (std::uint64_t{1} << ColonAt) - 1;
        hits = (hits & ~BeforeColonAt) | (static_cast<unsigned>(_mm_movemask_epi8(headZeros)) & BeforeColonAt);
        for (; hits; hits &= hits - 1)
            if (visit(static_cast<std::size_t>(__builtin_ctzll(hits)))) return;
        return;
    }
    if (bytes.size() >= Vector) {
        for (std::size_t chunk = 0; chunk < bytes.size(); chunk += Vector) {
            // The last vector ends with the bytes, its lanes seen before dropped.
            const std::size_t load = chunk + Vector <= bytes.size() ? chunk : bytes.size() - Vector;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + load));
            unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon)));
            if (chunk == 0) colons &= ~0U << ColonAt;
            unsigned hits = (colons | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) >> (chunk - load);
            for (; hits; hits &= hits - 1)
                if (visit(chunk + static_cast<std::size_t>(__builtin_ctz(hits)))) return;
        }
        return;
    }
#endif
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if ((bytes[at] == '\0' || (bytes[at] == ':' && at >= ColonAt)) && visit(at)) return;
}

}  // namespace detail

inline bool Scanner::FeedFirst(std::string_view bytes, const textcase::TagBytes& page) {
    const bool fresh = matched_ == 0 && tailCount_ == 0 && !found_ && !ended_;
    if (!fresh || bytes.size() < detail::Vector || bytes.size() > detail::MostInFourVectors || !page.JudgedAsAscii())
        return false;
    ScanAscii(bytes);
    return true;
}

inline void Scanner::FeedAscii(std::string_view bytes) {
    FeedTail();
    // A piece shorter than the marker (a continuation's line feed, say), or
    // one that may end a marker begun before it, goes unit by unit until no
    // match is under way.
    std::size_t fed = 0;
    if (bytes.size() < Marker.size()) {
        FeedAsciiUnits(bytes);
        return;
    }
    while (matched_ != 0 && fed < bytes.size() && !found_ && !ended_) FeedAsciiUnits(bytes.substr(fed++, 1));
    if (found_ || ended_) return;
    ScanAscii(bytes.substr(fed));
}

inline void Scanner::ScanAscii(std::string_view rest) {
    detail::ColonsAndZeros(rest, [&](std::size_t at) {
        if (rest[at] == '\0')
            ended_ = true;
        else if (at + AfterColon < rest.size() && BytesReadMarkerAt(rest.data() + at))
            found_ = true;
        return ended_ || found_;
    });
    if (ended_ || found_) return;
    // The last bytes, for a marker that the next piece may end.
    const std::size_t tail = sizeof tail_;
    if (rest.size() >= tail) {
        std::memcpy(tail_, rest.data() + rest.size() - tail, tail);
        tailCount_ = static_cast<std::uint8_t>(tail);
    } else {
        FeedAsciiUnits(rest);
    }
}

}  // namespace stream
