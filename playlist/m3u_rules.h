// The M3U and M3U8 format as this system reads it, one rule a function, on
// the decoded text of a line. The reader's byte scanner (m3u_reader.cpp)
// finds the same facts on a line's raw bytes without decoding it; these
// functions are what it is held to.
//
// A line is UTF-8 and its text ends at its first zero byte. A line with no
// bytes is ignored; one that holds "#EXTM3U" anywhere, in any letter case,
// is a header and ignored too; one that holds "#EXTINF:" is an info line,
// which sets the length and title of the next entry; every other line is a
// location, which completes the entry.
#pragma once

#include <cstdint>
#include <string>

#include "playlist/playlist_info.h"

namespace m3u {

inline constexpr char16_t HeaderTag[] = u"#EXTM3U";
inline constexpr char16_t InfoTag[] = u"#EXTINF:";
inline constexpr char16_t StreamMarker[] = u"http://";

enum class LineKind : std::uint8_t { Blank, Header, Info, Location };

bool IsHeaderLine(const CString& text);
bool IsInfoLine(const CString& text);
// A location that holds "http://" is a stream: no length, and its location
// is its title.
bool IsStream(const CString& location);
// The length an info line's length text gives: unknown when it is empty,
// else StrToIntW's reading of it. The text is `length` units at `text`, and
// a comma or the terminator follows it.
std::int32_t LengthFromText(const char16_t* text, int length);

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
