#include "playlist/m3u_rules.h"

#include <utility>

#include "platform/platform.h"
#include "playlist/stream_rule.h"
#include "tip/tip_layout.h"

namespace m3u {

bool IsHeaderLine(const CString& text) { return ContainsNoCase(text, HeaderTag); }

bool IsInfoLine(const CString& text) { return ContainsNoCase(text, InfoTag); }

bool IsStream(const CString& location) {
    return stream::Holds(std::u16string_view(location.GetString(), static_cast<std::size_t>(location.GetLength())));
}

std::int32_t LengthFromText(const char16_t* text, const InfoParts& parts) {
    return LengthOf(parts, [&] { return platform::StrToInt(text + parts.lengthStart); });
}

}  // namespace m3u

namespace {

// No more of a text than the tip can show: one unit past the longest shown
// title tells the cut that it is too long.
CString AsFarAsShown(const char16_t* text, int length) {
    return CString(text, length > tip::LongestShownTitle ? tip::TitleUnitsWorthKeeping : length);
}

}  // namespace

void PendingEntry::ParseInfoLine(const CString& line) {
    complete = false;
    // Only the first colon of the whole text goes, with what precedes it.
    const int colon = line.Find(u':');
    const int comma = line.Find(u',', colon + 1);
    const m3u::InfoParts parts = m3u::InfoPartsOf(static_cast<std::uint64_t>(colon), comma < 0 ? m3u::NoPlace : static_cast<std::uint64_t>(comma));
    entry.seconds = m3u::LengthFromText(line.GetString(), parts);
    const int titleStart = static_cast<int>(parts.titleStart);
    entry.title = AsFarAsShown(line.GetString() + titleStart, line.GetLength() - titleStart);
}

void PendingEntry::ParseLocationLine(CString line) {
    const bool stream = m3u::IsStream(line);
    ParseLocationLine(std::move(line), stream);
}

void PendingEntry::ParseLocationLine(CString line, bool stream) {
    complete = true;
    // The location is shown only as a title, so no more of it is kept than
    // of a title: a line of a whole read, or the long locations of every
    // listed entry, must not stay held while later lines are decoded.
    if (line.GetLength() > tip::LongestShownTitle) line = AsFarAsShown(line.GetString(), line.GetLength());
    if (stream) {
        entry.seconds = Unset;
        entry.location = line;
        entry.title = line;
        return;
    }
    entry.location = line;
    if (entry.title.IsEmpty()) entry.title = line;
}

void PendingEntry::Reset() noexcept {
    complete = false;
    entry.Reset();
}

bool PlaylistInfo::DecodeLine(std::string raw, CString& text) {
    if (raw.empty()) return false;
    text.Empty();
    // The text ends at the first zero byte; the count includes the terminator.
    const int needed = platform::MultiByteToWide(platform::CodePageUtf8, raw.c_str(), -1, nullptr, 0);
    if (needed <= 1) return true;
    // Room for the terminator as a character too: Wine's conversion lets a
    // lead byte just before the zero swallow it, so that its last unit, the
    // U+FFFD, would otherwise fall off the end.
    char16_t* buffer = text.GetBuffer(needed);
    decodedLength = platform::MultiByteToWide(platform::CodePageUtf8, raw.c_str(), -1, buffer, needed);
    int length = 0;
    while (length < decodedLength && buffer[length] != 0) ++length;
    text.ReleaseBuffer(length);
    return decodedLength != 0;
}
