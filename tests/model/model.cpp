/*
 * Turns the bytes of a playlist and its extension into the text of a tip. Load picks a reader by
 * extension; the M3U reader builds its entries at once, while the PLS reader keeps a key table and
 * builds an entry when asked for its number. Both sum lengths through Totals::Add, which saturates
 * at every step, so the order of the additions matters. Compose then fetches entries by number
 * through a callback, which lets it stop early, and ends with a footer made from the totals and
 * the size text.
 */
#include "tests/model/model.h"

#include <algorithm>
#include <climits>
#include <set>

#include "platform/platform.h"

namespace model {

namespace {

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string Decimal(std::int64_t value) { return Widen(std::to_string(value)); }

std::u16string Lower(std::u16string_view text) {
    std::u16string lower(text);
    platform::LowerCase(lower.data(), lower.size());
    return lower;
}

std::u16string Upper(std::u16string_view text) {
    std::u16string upper(text);
    platform::UpperCase(upper.data(), upper.size());
    return upper;
}

// Callers do the sum in 64 bits first, so it cannot overflow before the clamp: 2147483647 + 1
// comes back as 2147483647.
std::int32_t Saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

bool Holds(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

// Without a marker find gives npos and the whole line stays. The marker must not be empty, since
// an empty one is found at 0 and cuts everything.
std::string CutAtComment(std::string_view line, std::string_view comment) {
    return std::string(line.substr(0, line.find(comment)));
}

constexpr std::string_view Whitespace = " \n\t\v\r\f";

std::string Strip(std::string_view text) {
    const std::size_t first = text.find_first_not_of(Whitespace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(Whitespace) + 1 - first));
}

// n of a key written prefix + n, n in decimal without sign or leading zero;
// 0 for any other key.
std::int64_t EntryNumber(const std::string& key, std::string_view prefix) {
    // A key equal to the bare prefix stops here too, so digits below has at least one character.
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = key.substr(prefix.size());
    // Ten digits hold every number up to 2147483647 and keep stoll within 64 bits. A leading zero
    // is refused because EntryAt looks up "File1", which would not find "File01".
    if (digits.size() > 10 || digits[0] == '0') return 0;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return std::stoll(digits);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

Kind KindOf(std::u16string_view extensionNoDot) {
    const std::u16string text = Lower(extensionNoDot);
    if (text == u"m3u" || text == u"m3u8") return Kind::M3u;
    if (text == u"pls") return Kind::Pls;
    if (text == u"plc") return Kind::Plc;
    if (text == u"wpl") return Kind::Wpl;
    if (text == u"asx") return Kind::Asx;
    if (text == u"cue") return Kind::Cue;
    return Kind::None;
}

// For "C:\Music\a.b.mp3" the drive ends at 2 and the name starts at 9, which gives "C:",
// "\Music\", "a.b" and ".mp3".
PathSplit SplitPath(std::u16string_view path) {
    constexpr std::size_t LongestPart = 255;
    PathSplit split;
    const std::size_t driveEnd = path.size() >= 2 && path[1] == u':' ? 2 : 0;
    const std::size_t separator = path.find_last_of(u"\\/");
    // With no separator the name starts right after the drive, as in "C:a.mp3". A separator before
    // the drive end occurs in a path such as "/:a" and is treated the same way.
    const std::size_t nameStart = separator == std::u16string_view::npos || separator < driveEnd ? driveEnd : separator + 1;
    std::size_t dot = path.rfind(u'.');
    // A dot before the name belongs to a directory, as in "a.b\c". Moving dot to the end leaves
    // the extension empty and lets the base name run to the end.
    if (dot == std::u16string_view::npos || dot < nameStart) dot = path.size();
    const std::u16string_view directory = path.substr(driveEnd, nameStart - driveEnd);
    const std::u16string_view baseName = path.substr(nameStart, dot - nameStart);
    const std::u16string_view extension = path.substr(dot);
    // The directory counts with its separators and the extension with its dot. The test comes
    // before any part is assigned, so a failure leaves them all empty.
    if (directory.size() > LongestPart || baseName.size() > LongestPart || extension.size() > LongestPart) {
        split.result = 34;
        return split;
    }
    split.drive = path.substr(0, driveEnd);
    split.directory = directory;
    split.baseName = baseName;
    split.extension = extension;
    if (!extension.empty()) split.extensionNoDot = extension.substr(1);
    return split;
}

std::vector<std::string_view> TextModeLines(std::string_view bytes) {
    // Cutting before the split keeps what stands before 0x1A on the same line: "b\x1A\nc" still
    // gives the line "b".
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string_view> lines;
    // An LF at the very end leaves nothing to read, so "a\n" is one line and "a\n\n" is two.
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(bytes);
            break;
        }
        std::string_view line = bytes.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

std::optional<std::u16string> Decode(unsigned codePage, std::string_view bytes) {
    // Passed as a terminated text, so the conversion stops at the first zero.
    const std::string terminated(bytes);
    const int needed = platform::MultiByteToWide(codePage, terminated.c_str(), -1, nullptr, 0);
    // The count includes the terminator, so 1 means an empty text.
    if (needed <= 1) return std::u16string();
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    if (platform::MultiByteToWide(codePage, terminated.c_str(), -1, text.data(), needed) == 0) return std::nullopt;
    // The count includes the terminator, unless an invalid sequence took it in.
    if (const std::size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
    return text;
}

bool ContainsNoCase(std::u16string_view text, std::u16string_view needle) {
    return Upper(text).find(Upper(needle)) != std::u16string::npos;
}

// A length of 60 followed by an unknown one of -2 leaves known at 60 and raw at 58. DurationText
// needs both to tell a true zero from a sum without known lengths.
void Totals::Add(std::int32_t seconds) {
    raw = Saturate(std::int64_t{raw} + seconds);
    if (seconds >= 0) known = Saturate(std::int64_t{known} + seconds);
}

// Null means the key is missing, while an empty value gives a pointer to an empty string; the PLS
// titles depend on that difference. The pointer leads into the map and lasts as long as its
// element.
const std::string* KeyValues::Find(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

// A value runs on over the following lines until a blank line, a line with the delimiter or one
// with the end marker. "Title1=Alpha", "second line", "File2=b" gives Title1 the value
// "Alpha\nsecond line" and leaves "File2=b" in pending for the next round.
KeyValues KeyValues::Read(std::string_view bytes, std::string_view delimiter, std::string_view comment,
                          std::string_view end) {
    KeyValues table;
    const std::vector<std::string_view> lines = TextModeLines(bytes);
    std::size_t next = 0;
    const auto exhausted = [&] { return next == lines.size(); };
    // The one line read ahead while looking for continuation lines.
    std::string pending;
    // pending is tested as well because the last line of the file may already have been read ahead
    // when lines runs out.
    while (!exhausted() || !pending.empty()) {
        std::string line;
        if (!pending.empty()) {
            line.swap(pending);
        } else {
            line = lines[next++];
        }
        line = CutAtComment(line, comment);
        // The marker ends the table wherever it stands in the line, even inside a value, but not
        // behind a comment, which is already cut off.
        if (!end.empty() && Holds(line, end)) break;
        // The first delimiter splits the line, so later ones stay in the value: "File1=a=b" gives
        // "a=b".
        const std::size_t split = line.find(delimiter);
        if (split == std::string::npos) continue;
        const std::string key = line.substr(0, split);
        std::string value = line.substr(split + delimiter.size());
        while (!exhausted()) {
            pending = lines[next++];
            // Tested before the comment cut, so a truly blank line ends the value, whereas a line
            // holding just a comment does not.
            if (Strip(pending).empty()) break;
            pending = CutAtComment(pending, comment);
            if (Holds(pending, delimiter)) break;
            if (!end.empty() && Holds(pending, end)) break;
            // A line that held just a comment is blank by now and adds no line break.
            if (!Strip(pending).empty()) value += '\n';
            value += pending;
            // The line is used up; left in pending it would be taken again as a line of its own.
            pending.clear();
        }
        // Assignment replaces an earlier value of the same key, so the last one wins. Stripping
        // the key makes "File1 = a" and "File1=a" equal.
        table.values[Strip(key)] = Strip(value);
    }
    return table;
}

std::int32_t Integer(std::string_view value) {
    std::size_t at = value.find_first_not_of(Whitespace);
    if (at == std::string_view::npos) return 0;
    const bool negative = value[at] == '-';
    if (value[at] == '+' || value[at] == '-') ++at;
    // Past the largest magnitude only the limit matters.
    constexpr std::int64_t Beyond = std::int64_t{INT32_MAX} + 1;
    std::int64_t magnitude = 0;
    // The cap of 2147483648 keeps the product by ten within 64 bits however many digits follow.
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at)
        magnitude = std::min(magnitude * 10 + (value[at] - '0'), Beyond);
    // The capped magnitude serves both signs: negated it is exactly INT32_MIN, and positive it is
    // clamped to INT32_MAX.
    return Saturate(negative ? -magnitude : magnitude);
}

// Info lines fill pending, and the next line that is neither info nor header becomes its location
// and completes the entry. Skipped lines in between leave pending as it is.
M3u M3u::Read(std::string_view bytes) {
    M3u playlist;
    Entry pending;
    std::int32_t counter = 1;
    for (const std::string_view raw : TextModeLines(bytes)) {
        if (raw.empty()) continue;
        const std::optional<std::u16string> decoded = Decode(platform::CodePageUtf8, raw);
        if (!decoded) continue;
        const std::u16string& text = *decoded;
        // This test precedes the info test, so an info line whose title contains the header tag is
        // dropped and sets neither length nor title.
        if (ContainsNoCase(text, u"#EXTM3U")) continue;
        if (ContainsNoCase(text, u"#EXTINF:")) {
            // Cuts at the first colon of the line, which need not be the one of the tag:
            // "C:\a#EXTINF:7,b" leaves "\a#EXTINF:7,b", whose length text starts with no digit.
            const std::u16string rest = text.substr(text.find(u':') + 1);
            const std::size_t comma = rest.find(u',');
            const std::u16string secondsText = comma == std::u16string::npos ? u"" : rest.substr(0, comma);
            // Length and title are both overwritten, so nothing of an earlier info line survives a
            // later one.
            pending.seconds = secondsText.empty() ? Unset : platform::StrToInt(secondsText.c_str());
            pending.title = comma == std::u16string::npos ? rest : rest.substr(comma + 1);
            continue;
        }
        pending.location = text;
        if (ContainsNoCase(text, u"http://")) {
            pending.seconds = Unset;
            pending.title = text;
        } else if (pending.title.empty()) {
            pending.title = text;
        }
        // An unknown length is added too and lowers the raw total by 2.
        playlist.totals.Add(pending.seconds);
        pending.counted = true;
        pending.number = counter;
        counter = Saturate(std::int64_t{counter} + 1);
        playlist.entries.push_back(std::move(pending));
        // The moved-from entry has unspecified strings; a fresh one keeps a title or length from
        // leaking into the next location.
        pending = Entry();
    }
    return playlist;
}

Entry Pls::EntryAt(std::int64_t number) const {
    Entry entry;
    entry.number = Saturate(number);
    const std::string n = std::to_string(number);
    const std::string* file = keys.Find("File" + n);
    // Without a File key the entry is a placeholder, and its Title and Length keys are not looked
    // at.
    if (file == nullptr) {
        entry.title = u"---";
        return entry;
    }
    const std::string* title = keys.Find("Title" + n);
    entry.location = Decode(platform::CodePageAnsi, *file).value_or(u"");
    // The location stands in for a missing Title key, but a Title key with an empty value keeps
    // the title empty.
    entry.title = Decode(platform::CodePageAnsi, title != nullptr ? *title : *file).value_or(u"");
    // A stream returns before its Length key is read, so it stays uncounted and leaves both totals
    // alone, unlike a stream in an M3U file.
    if (ContainsNoCase(entry.location, u"http://")) {
        entry.title = entry.location;
        return entry;
    }
    if (const std::string* length = keys.Find("Length" + n)) {
        entry.seconds = Integer(*length);
        entry.counted = true;
    }
    return entry;
}

Pls Pls::Read(std::string_view bytes) {
    Pls playlist;
    playlist.keys = KeyValues::Read(bytes, "=", "#", "EndConfigFile");
    const std::string* count = playlist.keys.Find("NumberOfEntries");
    if (count != nullptr) playlist.declared = Integer(*count);
    if (count == nullptr || playlist.declared < 1) {
        playlist.status = StatusNoEntries;
        return playlist;
    }
    playlist.count = playlist.declared;
    // Only an entry with a File key can add a length, so these numbers, in
    // ascending order, give the sums that every entry from 1 up gives.
    std::set<std::int64_t> numbers;
    // The map orders keys as text, with "File10" before "File2"; the set puts the numbers in
    // numeric order, which the saturating sums need.
    for (const auto& [key, value] : playlist.keys.values)
        if (const std::int64_t n = EntryNumber(key, "File"); n >= 1 && n <= playlist.count) numbers.insert(n);
    for (const std::int64_t n : numbers)
        if (const Entry entry = playlist.EntryAt(n); entry.counted) playlist.totals.Add(entry.seconds);
    return playlist;
}

// 3725 seconds give 1 hour, 2 minutes and 5 seconds, written "1:02:05"; 125 gives "2:05" and 45
// gives "00:45". Minutes are padded just when hours precede them or when they are zero.
std::u16string DurationText(std::int32_t seconds, std::int32_t raw) {
    if (seconds < 0 || (seconds == 0 && raw < 0)) return u"--:--";
    const std::int32_t hours = seconds / 3600;
    const std::int32_t rest = seconds % 3600;
    const std::int32_t minutes = rest / 60;
    const std::int32_t secs = rest % 60;
    std::u16string text;
    if (hours != 0) text += Decimal(hours) + u":";
    if (minutes == 0) {
        text += u"00:";
    } else {
        if (minutes < 10 && hours != 0) text += u"0";
        text += Decimal(minutes) + u":";
    }
    if (secs == 0) {
        text += u"00";
    } else {
        if (secs < 10) text += u"0";
        text += Decimal(secs);
    }
    return text;
}

std::u16string SizeText(std::uint64_t fileSize) {
    constexpr std::uint32_t KB = 1024, MB = 1048576, GB = 1073741824;
    const auto size = static_cast<std::uint32_t>(fileSize);
    if (size == UINT32_MAX) return {};
    // The bounds are inclusive, so 1024 still reads "1024 bytes". Above that the remainder is
    // divided down without rounding: 1536 is 1 KB and 512 over, 512 / 100 = 5, hence "1,5 KB".
    if (size <= KB) return u"Size: " + Decimal(size) + u" bytes";
    if (size <= MB) return u"Size: " + Decimal(size / KB) + u"," + Decimal(size % KB / 100) + u" KB";
    if (size <= GB) return u"Size: " + Decimal(size / MB) + u"," + Decimal(size % MB / 10000) + u" MB";
    return u"Size: " + Decimal(size / GB) + u"," + Decimal(size % GB / 1000000) + u" GB";
}

std::u16string ShownTitle(std::u16string_view title) {
    if (title.size() <= LongestShownTitle) return std::u16string(title);
    // A surrogate pair is kept whole or not at all.
    const std::size_t kept = IsHighSurrogate(title[LongestShownTitle - 2]) ? LongestShownTitle - 2 : LongestShownTitle - 1;
    return std::u16string(title.substr(0, kept)) + u"\u2026";
}

Tip Compose(std::int64_t count, const std::function<Entry(std::int64_t number)>& entryAt, const Totals& totals,
            const std::u16string& sizeText) {
    constexpr std::int64_t Limit = 831;
    constexpr std::size_t WidestRuleLine = 65;
    const std::u16string footer = u"Total playing time: " + DurationText(totals.known, totals.raw) + u"\n" + sizeText;
    Tip tip;
    std::size_t longest = 0;
    for (std::int64_t number = 1; number <= count; ++number) {
        // Tested before a line is added, so the last line may carry the text past the limit. With
        // a footer of 26 units, a text of 805 still takes a line and one of 806 does not. The
        // signed casts keep a footer longer than the limit from wrapping around.
        if (static_cast<std::int64_t>(tip.text.size()) > Limit - static_cast<std::int64_t>(footer.size())) {
            tip.text += u"...\n";
            break;
        }
        const Entry entry = entryAt(number);
        const std::u16string title = ShownTitle(entry.title);
        tip.titleCut = tip.titleCut || title != entry.title;
        const std::u16string line = (entry.number < 10 ? u" " : u"") + Decimal(entry.number) + u". " + title + u"   (" +
                                    DurationText(entry.seconds, 0) + u")\n";
        // The length includes the line feed, which is taken off again for the rule: " 1. Alpha
        // (3:05)\n" has 19 units and gives 18 dashes.
        longest = std::max(longest, line.size());
        tip.text += line;
        ++tip.listed;
    }
    const std::size_t width = std::min(longest, WidestRuleLine);
    // With no entries the width is 0; the guard avoids an unsigned wrap and leaves an empty rule
    // line.
    const std::size_t dashes = width >= 2 ? width - 1 : 0;
    tip.text += std::u16string(dashes, u'-') + u"\n" + footer;
    tip.counter = static_cast<std::int32_t>(dashes + 1);
    return tip;
}

Tip Compose(const std::vector<Entry>& entries, const Totals& totals, const std::u16string& sizeText) {
    return Compose(
        static_cast<std::int64_t>(entries.size()),
        [&](std::int64_t number) { return entries[static_cast<std::size_t>(number - 1)]; }, totals, sizeText);
}

Entry Document::EntryAt(std::int64_t number) const {
    // at() throws for a number outside 1..count, and 0 wraps to a huge index that throws too.
    if (const auto* m3u = std::get_if<M3u>(&reading)) return m3u->entries.at(static_cast<std::size_t>(number - 1));
    if (const auto* pls = std::get_if<Pls>(&reading)) return pls->EntryAt(number);
    return Entry();
}

Document Load(std::string_view bytes, std::u16string_view extensionNoDot, std::optional<std::uint64_t> fileSize) {
    Document document;
    document.kind = KindOf(extensionNoDot);
    if (document.kind == Kind::M3u) {
        M3u m3u = M3u::Read(bytes);
        document.count = static_cast<std::int64_t>(m3u.entries.size());
        document.totals = m3u.totals;
        // Moved last, after the count and totals have been read, and before Compose, whose
        // callback fetches entries from document.reading.
        document.reading = std::move(m3u);
    } else if (document.kind == Kind::Pls) {
        Pls pls = Pls::Read(bytes);
        document.status = pls.status;
        document.declared = pls.declared;
        document.count = pls.count;
        document.totals = pls.totals;
        document.reading = std::move(pls);
    }
    if (document.status != StatusOk) {
        document.tip = Tip();
        return document;
    }
    document.tip = Compose(
        document.count, [&](std::int64_t number) { return document.EntryAt(number); }, document.totals,
        SizeText(fileSize.value_or(bytes.size())));
    return document;
}

std::u16string TipOf(std::string_view bytes, std::u16string_view extensionNoDot,
                     std::optional<std::uint64_t> fileSize) {
    return Load(bytes, extensionNoDot, fileSize).tip.text;
}

std::u16string TipOfMissing(std::u16string_view extensionNoDot) {
    const Kind kind = KindOf(extensionNoDot);
    if (kind == Kind::M3u || kind == Kind::Pls) return {};
    // The empty callback is never called with a count of 0. The text is an empty rule line and
    // "Total playing time: 00:00" with its line feed.
    return Compose(0, nullptr, Totals(), u"").text;
}

}  // namespace model
