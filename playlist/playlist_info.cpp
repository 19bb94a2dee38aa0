#include "playlist/playlist_info.h"

#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "tip/tip_text.h"

void PlaylistEntry::Reset() noexcept {
    title.Empty();
    location.Empty();
    number = Unset;
    seconds = Unset;
    narrowTitle.clear();
    narrowLocation.clear();
}

void PlaylistEntry::Widen() {
    // The 8-bit texts count up to their first zero byte, as the conversion does.
    title += CString(narrowTitle.c_str());
    location += CString(narrowLocation.c_str());
}

void PathParts::Reset() noexcept {
    std::memset(driveBuffer, 0, sizeof driveBuffer);
    std::memset(directoryBuffer, 0, sizeof directoryBuffer);
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    std::memset(extensionBuffer, 0, sizeof extensionBuffer);
    splitResult = 0;
    fileName.Empty();
    fullPath.Empty();
    drive.Empty();
    directory.Empty();
    baseName.Empty();
    extension.Empty();
    extensionNoDot.Empty();
}

namespace {

constexpr std::int32_t SplitTooLong = 34;  // ERANGE

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Copies [begin, end) into a terminated buffer of the given size; false when
// it does not fit.
bool CopyPart(const char16_t* begin, const char16_t* end, char16_t* buffer, std::size_t size) {
    const auto length = static_cast<std::size_t>(end - begin);
    if (length >= size) return false;
    std::memcpy(buffer, begin, length * sizeof(char16_t));
    buffer[length] = 0;
    return true;
}

}  // namespace

bool PathParts::Split(const char16_t* path) {
    Reset();
    if (!path) return false;
    const char16_t* end = path;
    while (*end) ++end;

    // The rules of _wsplitpath_s: a drive is a letter position followed by a
    // colon; the directory runs to the last separator; the extension starts at
    // the last dot after it.
    const char16_t* rest = path;
    if (end - path >= 2 && path[1] == u':') rest = path + 2;
    const char16_t* nameStart = rest;
    for (const char16_t* p = rest; p < end; ++p)
        if (IsSeparator(*p)) nameStart = p + 1;
    const char16_t* dot = end;
    for (const char16_t* p = nameStart; p < end; ++p)
        if (*p == u'.') dot = p;

    const bool fits = CopyPart(path, rest, driveBuffer, std::size(driveBuffer)) &&
                      CopyPart(rest, nameStart, directoryBuffer, std::size(directoryBuffer)) &&
                      CopyPart(nameStart, dot, nameBuffer, std::size(nameBuffer)) &&
                      CopyPart(dot, end, extensionBuffer, std::size(extensionBuffer));
    if (!fits) {
        Reset();
        splitResult = SplitTooLong;
    }

    fullPath = path;
    drive = driveBuffer;
    directory = directoryBuffer;
    baseName = nameBuffer;
    extension = extensionBuffer;
    extensionNoDot = extension;
    if (!extensionNoDot.IsEmpty()) extensionNoDot.Delete(0, 1);
    fileName = baseName + extension;
    return splitResult == 0;
}

void EntryList::Append(const PlaylistEntry& entry) {
    if (WantsDetails()) {
        kept_.push_back(entry);
        keptLines_ += tip::EntryLineLength(entry.number, entry.title.GetLength(), entry.seconds);
    }
    ++count_;
}

void EntryList::clear() noexcept {
    kept_.clear();
    count_ = 0;
    keptLines_ = 0;
}

bool ContainsNoCase(const CString& text, const char16_t* needle) {
    CString upperNeedle(needle);
    upperNeedle.MakeUpper();
    const int needleLength = upperNeedle.GetLength();
    const int length = text.GetLength();
    // A line of a whole read must not cost another copy of itself: the text
    // is upper-cased a piece at a time, each piece starting as many units
    // before the last one's end as a match across their seam could need.
    // No piece ends between the units of a pair, which letter case takes as
    // one.
    const int piece = needleLength > 2048 ? 2 * needleLength : 4096;
    const char16_t* const units = text.GetString();
    const auto high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    int from = 0;
    for (;;) {
        int to = length - from <= piece ? length : from + piece;
        if (to < length && high(units[to - 1])) --to;
        CString upper(units + from, to - from);
        upper.MakeUpper();
        if (upper.Find(upperNeedle.GetString()) >= 0) return true;
        if (to == length) return false;
        from = to - needleLength + 1;
        if (high(units[from - 1])) --from;
    }
}

PlaylistKind PlaylistInfo::KindFromExtension(CString text) {
    text.MakeLower();
    if (text.IsEmpty()) return KindNone;
    static constexpr struct {
        const char16_t* extension;
        PlaylistKind kind;
    } kinds[] = {
        {u"m3u", KindM3u}, {u"m3u8", KindM3u}, {u"pls", KindPls}, {u"plc", KindPlc},
        {u"wpl", KindWpl}, {u"asx", KindAsx},  {u"cue", KindCue},
    };
    for (const auto& k : kinds)
        if (text == k.extension) return k.kind;
    return KindNone;
}

bool PlaylistInfo::Load(const char16_t* path) {
    pathParts.Split(path);
    pathParts.extensionNoDot.MakeLower();
    try {
        kind = KindFromExtension(pathParts.extensionNoDot);
        switch (kind) {
            case KindM3u: ReadM3u(); break;
            case KindPls: ReadPls(); break;
            default: break;
        }
        ComposeTip();
        return true;
    } catch (...) {
        return false;
    }
}

void PlaylistInfo::Read(PlaylistKind readKind, platform::ByteSource& source) {
    kind = readKind;
    switch (kind) {
        case KindM3u: ReadM3u(source); break;
        case KindPls: ReadPls(source); break;
        default: break;
    }
}

// ComposeTip writes a tip exactly when the status is StatusOk, and its total
// with DurationText of these sums.
TipTotal PlaylistInfo::ShownTotal() const noexcept {
    if (status != StatusOk || !DurationIsKnown(knownSeconds, rawSeconds)) return {};
    return {true, knownSeconds};
}

CString TipTextForPath(const char16_t* path) {
    PlaylistInfo info;
    info.Load(path);
    return info.tipText;
}
