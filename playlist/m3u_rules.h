// The M3U and M3U8 format as this system reads it, one rule a function. A
// rule takes the facts and places of a line (KindOf, InfoPartsOf, LengthOf),
// so that the decoded text and the reader's byte scanner (m3u_reader.cpp),
// which finds them on a line's raw bytes without decoding it, apply the one
// statement; the facts themselves are found on the decoded text here.
//
// A line is UTF-8 and its text ends at its first zero byte. A line with no
// bytes is ignored; one that holds "#EXTM3U" anywhere, in any letter case,
// is a header and ignored too; one that holds "#EXTINF:" is an info line,
// which sets the length and title of the next entry; every other line is a
// location, which completes the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "playlist/playlist_info.h"

namespace m3u {

inline constexpr char16_t HeaderTag[] = u"#EXTM3U";
inline constexpr char16_t InfoTag[] = u"#EXTINF:";
// The same tags as the bytes that spell them, upper-cased, for the byte
// scanner, and the places in them its rules turn on. The stream marker is
// both readers' (stream_rule.h).
inline constexpr std::string_view HeaderTagBytes = "#EXTM3U";
inline constexpr std::string_view InfoTagBytes = "#EXTINF:";
inline constexpr std::size_t InfoTagLength = InfoTagBytes.size();
inline constexpr std::size_t InfoTagColon = InfoTagBytes.find(':');
static_assert(InfoTagColon + 1 == InfoTagLength, "the info tag ends in its colon");
static_assert(std::u16string_view(InfoTag).size() == InfoTagLength && std::u16string_view(HeaderTag).size() == HeaderTagBytes.size(),
              "the tags' bytes spell the tags");

// No place in a line: a fact not found.
inline constexpr std::uint64_t NoPlace = ~std::uint64_t{0};

enum class LineKind : std::uint8_t { Blank, Header, Info, Location };

// What a line's kind turns on.
struct LineFacts {
    bool empty = false;   // no bytes, or none the conversion takes
    bool header = false;  // "#EXTM3U" stands in it, in any letter case
    bool info = false;    // "#EXTINF:" stands in it, in any letter case
};

// A line's kind: an empty line is blank; one that holds the header tag is a
// header, even where the info tag stands too; else one that holds the info
// tag is an info line; anything else a location.
constexpr LineKind KindOf(const LineFacts& facts) noexcept {
    if (facts.empty) return LineKind::Blank;
    if (facts.header) return LineKind::Header;
    return facts.info ? LineKind::Info : LineKind::Location;
}

// The parts of an info line, as places in it.
struct InfoParts {
    std::uint64_t lengthStart;  // the length text runs from here...
    std::uint64_t lengthEnd;    // ...to here
    std::uint64_t titleStart;   // the title from here to the text's end
    constexpr bool LengthEmpty() const noexcept { return lengthEnd == lengthStart; }
};

// An info line's parts from its first colon and the first comma after it
// (NoPlace when there is none; an info line always holds a colon): the
// text up to the colon goes, the length text runs to the comma and the
// title is the rest; without a comma the length text is empty and the
// title is all that follows the colon.
constexpr InfoParts InfoPartsOf(std::uint64_t colon, std::uint64_t comma) noexcept {
    const std::uint64_t afterColon = colon + 1;
    if (comma == NoPlace) return {afterColon, afterColon, afterColon};
    return {afterColon, comma, comma + 1};
}

// The length an info line gives: unknown when its length text is empty,
// else `read()`, StrToIntW's reading of the text (on the decoded units or,
// the same, on the bytes).
template <typename Read>
std::int32_t LengthOf(const InfoParts& parts, Read&& read) {
    return parts.LengthEmpty() ? Unset : read();
}

bool IsHeaderLine(const CString& text);
bool IsInfoLine(const CString& text);
// A location that holds "http://" is a stream: no length, and its location
// is its title.
bool IsStream(const CString& location);
// The length an info line's decoded text gives, from its parts; StrToIntW
// reads it where it lies, as it stops at the comma that ends it.
std::int32_t LengthFromText(const char16_t* text, const InfoParts& parts);

}  // namespace m3u

// The entry being built from info and location lines.
struct PendingEntry {
    PlaylistEntry entry;
    bool complete = false;

    // The latest info line sets the next entry's length and title: the text
    // up to its first colon goes, the length text runs to the first comma,
    // and the title is the rest (as much of it as the tip can show);
    // without a comma the whole rest is the title and the length unknown.
    void ParseInfoLine(const CString& line);
    // A location line completes the entry; a stream has no length and shows
    // its location as title, and an entry without a title shows its location
    // (of which, as of a title, no more is kept than the tip can show).
    void ParseLocationLine(CString line);
    void ParseLocationLine(CString line, bool stream);
    // Back to empty once the entry has been appended.
    void Reset() noexcept;
};
