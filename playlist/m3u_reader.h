// The pieces of the M3U reader: the working record of the entry being built,
// and the scanner that sorts lines by kind without building their texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_info.h"

// The entry being built from info and location lines.
struct PendingEntry {
    PlaylistEntry entry;
    bool complete = false;
    CString secondsText;  // the length text of the latest info line

    // The latest info line sets the next entry's length and title.
    void ParseInfoLine(CString line);
    // A location line completes the entry; a stream has no length and shows
    // its location as title.
    void ParseLocationLine(CString line);
    // The same once the stream test has been made on the line: the reader
    // has made it already, and a line of many megabytes is not upper-cased
    // twice.
    void ParseLocationLine(CString line, bool stream);
    // Back to empty once the entry has been appended.
    void Reset() noexcept;
};

enum class M3uLineKind : std::uint8_t { Skipped, Header, Info, Location };

// What a line means for the totals: its kind and, for an info line, the
// length it sets; for a location line, whether it is a stream.
struct M3uLineFacts {
    M3uLineKind kind = M3uLineKind::Skipped;
    bool stream = false;
    std::int32_t seconds = Unset;
};
static_assert(sizeof(M3uLineFacts) <= 8, "returned in one register");

// Sorts raw lines into their kinds by the reader's rules without building
// their texts. The rules are stated on the decoded, upper-cased text. Where
// the platform upper-cases ASCII as plain ASCII and no other unit to ASCII,
// a tag can only match ASCII units, and well-formed UTF-8 decodes its ASCII
// bytes to the same units in the same places: such a line is judged in one
// pass over its bytes. Any other line is decoded and upper-cased for real,
// into buffers kept from line to line.
class M3uLineScanner {
public:
    // judgeByBytes false decodes every line, as the tests do to check the
    // route that other lines and other platforms take.
    explicit M3uLineScanner(bool judgeByBytes = true);
    M3uLineFacts Scan(std::string_view raw);

private:
    M3uLineFacts ScanDecoded(std::string_view text);

    bool judgeByBytes_;
    std::u16string upperHeader_, upperInfo_, upperStream_;
    std::string terminated_;
    std::vector<char16_t> units_;
    std::vector<char16_t> upper_;
};
