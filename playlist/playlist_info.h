// The document that answers one tip request: the split path, the entries a
// reader found, their length totals, and the composed tip text.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "text/cstring.h"
#include "tip/tip_layout.h"

// Fixed codes, not an order: documents, tests and tools compare them by
// number, so the gap at 2 stays. Only KindM3u and KindPls have readers.
enum PlaylistKind : std::int32_t {
    KindNone = 0,
    KindM3u = 1,
    KindPls = 3,
    KindWpl = 4,
    KindAsx = 5,
    KindCue = 6,
    KindPlc = 7,
};

// Fixed codes as well: 0 lets the tip be composed, any other suppresses it.
enum : std::int32_t {
    StatusOk = 0,
    StatusNotOpened = 2,
    StatusNoEntries = 3,
};

// -2 marks an unset number or an unknown length. Not -1: that is the length
// playlists themselves write for a stream or an unknown track, which is kept
// as read and counted into rawSeconds, so unset needs a value of its own.
constexpr std::int32_t Unset = -2;

struct PlaylistEntry {
    CString title;
    CString location;
    std::int32_t number = Unset;
    std::int32_t seconds = Unset;
    std::string narrowTitle;
    std::string narrowLocation;

    void Reset() noexcept;
    // Appends the ANSI-decoded narrow texts to title and location.
    void Widen();
};

struct PathParts {
    CString fileName;
    CString fullPath;
    CString drive;
    CString directory;
    CString baseName;
    CString extension;
    CString extensionNoDot;
    std::int32_t splitResult = 0;
    char16_t driveBuffer[3];
    char16_t directoryBuffer[256];
    char16_t nameBuffer[256];
    char16_t extensionBuffer[256];

    PathParts() noexcept { Reset(); }
    void Reset() noexcept;
    // Splits as _wsplitpath_s does; false for a missing path or a part that
    // does not fit its buffer (splitResult 34, every part but fullPath empty).
    bool Split(const char16_t* path);
};

// The entries of a playlist as far as the tip can show them. The composer
// lists entries only while the text so far stays within its limit, so once
// the lines of the entries kept so far pass the listing budget no later
// entry can be listed: those are counted, not stored. Memory thus stays
// bounded by what the tip shows, however long the playlist.
class EntryList {
public:
    // Stores a copy of the entry while it may still be listed; counts it in
    // any case.
    void Append(const PlaylistEntry& entry);
    // Counts entries that are known never to be listed (WantsDetails false).
    void AppendUnlisted(std::int64_t count) noexcept { count_ += count; }
    // Whether the next entry may be listed, so that its title matters.
    bool WantsDetails() const noexcept {
        return kept_.size() == static_cast<std::size_t>(count_) && keptLines_ <= tip::ListingBudget;
    }

    std::int64_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    void clear() noexcept;
    // The stored entries: the first kept().size() entries of the playlist.
    const std::vector<PlaylistEntry>& kept() const noexcept { return kept_; }
    // Units of the tip lines of the kept entries, newlines included.
    std::int64_t KeptLineUnits() const noexcept { return keptLines_; }

private:
    std::vector<PlaylistEntry> kept_;
    std::int64_t count_ = 0;
    std::int64_t keptLines_ = 0;
};

bool ContainsNoCase(const CString& text, const char16_t* needle);

// Adds without wrapping: the sum stops at the signed 32-bit limits.
inline std::int32_t SaturatingAdd(std::int32_t total, std::int32_t value) noexcept {
    const std::int64_t sum = static_cast<std::int64_t>(total) + value;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(sum);
}

// The total playing time a tip shows: whether it shows a time at all (not
// "--:--", and there is a tip), and the seconds of that time.
struct TipTotal {
    bool shown = false;
    std::int32_t seconds = 0;
    friend bool operator==(const TipTotal&, const TipTotal&) = default;
};

// Bytes of a text that decode to every unit a title can show, and one more,
// in UTF-8 and in any ANSI code page, even when its last character is cut:
// neither takes more than three bytes to a unit (UTF-8 three at most to a
// unit of the first plane, four to a pair; an ANSI code page one or two), and
// the bytes of a character cut at the end are at most three.
inline constexpr std::size_t TextBytesWorthKeeping = 3 * static_cast<std::size_t>(tip::TitleUnitsWorthKeeping) + 3;

class PlaylistInfo {
public:
    CString tipText;
    PathParts pathParts;
    std::int32_t knownSeconds = 0;
    std::int32_t rawSeconds = 0;
    std::int32_t declaredEntryCount = 0;
    PlaylistKind kind = KindNone;
    std::int32_t status = StatusOk;
    PlaylistEntry scratchEntry;
    EntryList entries;
    std::int64_t cursor = 0;
    std::int32_t counter = 0;
    std::int32_t lineLength = 0;
    std::int32_t decodedLength = 0;

    // Splits the path, chooses the kind, runs its reader and composes the
    // tip. False when a failure was thrown while reading or composing.
    bool Load(const char16_t* path);
    static PlaylistKind KindFromExtension(CString text);

    // Reads a playlist of the kind from the source as Load reads one from its
    // file, with the same rules and bounds, but composes no tip (its size
    // line needs a file). Throws what the readers throw.
    void Read(PlaylistKind readKind, platform::ByteSource& source);
    // The total the tip of what was read shows.
    TipTotal ShownTotal() const noexcept;

    // By the path in pathParts, or from a source.
    void ReadM3u();
    void ReadPls();
    void ReadM3u(platform::ByteSource& source);
    void ReadPls(platform::ByteSource& source);
    bool DecodeLine(std::string raw, CString& text);

    void ComposeTip();
    CString SizeText() const;

    // Adds one entry's length to both totals as the readers do.
    void AddToTotals(std::int32_t seconds) noexcept {
        rawSeconds = SaturatingAdd(rawSeconds, seconds);
        if (seconds >= 0) knownSeconds = SaturatingAdd(knownSeconds, seconds);
    }
};

// The tip text of a file; empty when there is no tip.
CString TipTextForPath(const char16_t* path);
