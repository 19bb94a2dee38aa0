// The M3U and M3U8 reader: text lines, each decoded as UTF-8; header lines
// are ignored, info lines set the next entry's length and title, and every
// other line is a location that completes an entry.
#include "playlist/m3u_reader.h"

#include <utility>

#include "platform/platform.h"
#include "playlist/text_lines.h"

void PendingEntry::ParseInfoLine(CString line) {
    complete = false;
    // Only the first colon of the whole text is dropped, with what precedes it.
    line.Delete(0, line.Find(u':') + 1);
    secondsText.Empty();
    secondsText = line.Left(line.Find(u','));
    entry.seconds = secondsText.IsEmpty() ? Unset : platform::StrToInt(secondsText.GetString());
    // Without a comma the whole rest is the title.
    line.Delete(0, line.Find(u',') + 1);
    entry.title = line;
}

void PendingEntry::ParseLocationLine(CString line) {
    const bool stream = ContainsNoCase(line, u"http://");
    ParseLocationLine(std::move(line), stream);
}

void PendingEntry::ParseLocationLine(CString line, bool stream) {
    complete = true;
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

void PlaylistInfo::ReadM3u() {
    status = StatusOk;
    entries.clear();
    scratchEntry.Reset();
    knownSeconds = 0;
    counter = 1;

    PendingEntry pending;
    // While the next entry may still be listed, the bytes of the latest info
    // line before it. That line alone sets the entry's length and title, so
    // it is decoded and parsed only once a location line completes the entry:
    // a run of info lines costs no more than a run of any other lines.
    std::string infoLine;
    bool hasInfoLine = false;
    CString text;

    platform::InputFile file;
    if (!file.Open(pathParts.fullPath.GetString())) {
        status = StatusNotOpened;
        return;
    }
    TextLines lines(file);
    M3uLineScanner scanner;
    std::string_view raw;
    while (!lines.Exhausted() && lines.Next(raw)) {
        const M3uLineFacts facts = scanner.Scan(raw);
        if (facts.kind == M3uLineKind::Skipped || facts.kind == M3uLineKind::Header) continue;
        // Only Append changes this, so it holds from an entry's info line to
        // its location line.
        const bool listed = entries.WantsDetails();

        if (facts.kind == M3uLineKind::Info) {
            pending.complete = false;
            pending.entry.seconds = facts.seconds;
            if (listed) {
                infoLine.assign(raw);
                hasInfoLine = true;
            }
            continue;
        }

        if (listed) {
            // The texts of an entry the tip may show come from the plain rules.
            if (hasInfoLine && DecodeLine(infoLine, text)) pending.ParseInfoLine(text);
            if (DecodeLine(std::string(raw), text)) pending.ParseLocationLine(text, facts.stream);
        } else {
            // An entry past the tip's limit counts only with its length.
            pending.complete = true;
            if (facts.stream) pending.entry.seconds = Unset;
        }
        if (!pending.complete) continue;

        AddToTotals(pending.entry.seconds);
        if (listed) {
            pending.entry.number = counter;
            entries.Append(pending.entry);
            pending.Reset();
            hasInfoLine = false;
        } else {
            entries.AppendUnlisted(1);
            // Past the limit no text is ever set: only these change.
            pending.complete = false;
            pending.entry.seconds = Unset;
        }
        // Numbers are shown only for the first few dozen entries; the count
        // of all of them is kept in 64 bits by the entry list.
        counter = SaturatingAdd(counter, 1);
    }
    // Leaving closes the file; an info line without a location is dropped.
}
