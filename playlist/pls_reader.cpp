// The PLS reader: NumberOfEntries gives N, and entry n takes its location,
// title and length from the keys File<n>, Title<n> and Length<n>, where n is
// the number in decimal without sign or leading zeros. A File that names a
// stream ("http://" anywhere, in any letter case) shows its location as title
// and has no length; a number without a File key gives a placeholder.
//
// The file is read once, through the key-value parse, and of its keys only
// what the tip can use is kept: the texts of the entries it may list, and of
// every entry the facts its totals need (EntryFacts). Every rule of the
// syntax still runs on every line.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/entry_facts.h"
#include "playlist/key_value.h"
#include "playlist/playlist_info.h"
#include "playlist/text_case.h"
#include "tip/tip_layout.h"

namespace {

constexpr std::string_view CountKey = "NumberOfEntries";
constexpr std::string_view FilePrefix = "File";
constexpr std::string_view TitlePrefix = "Title";
constexpr std::string_view LengthPrefix = "Length";

// Entries the tip may list; only theirs are built, and only their texts kept.
constexpr std::int64_t MostListedEntries = tip::MostListedEntries;

enum class Key : std::uint8_t { Other, Count, File, Title, Length };

struct KeyName {
    Key key = Key::Other;
    std::int32_t number = 0;
};

// The entry number of a key that is the prefix and a number in decimal
// without sign or leading zeros ("File12"), or 0 for any other key.
std::int32_t EntryNumber(std::string_view key, std::string_view prefix) noexcept {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return 0;
    key.remove_prefix(prefix.size());
    if (key.size() > 10 || key.front() == '0') return 0;
    std::int64_t number = 0;
    const auto result = std::from_chars(key.data(), key.data() + key.size(), number);
    if (result.ec != std::errc() || result.ptr != key.data() + key.size() || number > INT32_MAX) return 0;
    return static_cast<std::int32_t>(number);
}

KeyName NameOf(std::string_view key) noexcept {
    if (key == CountKey) return {Key::Count, 0};
    if (const std::int32_t n = EntryNumber(key, FilePrefix)) return {Key::File, n};
    if (const std::int32_t n = EntryNumber(key, TitlePrefix)) return {Key::Title, n};
    if (const std::int32_t n = EntryNumber(key, LengthPrefix)) return {Key::Length, n};
    return {};
}

// What each byte of the ANSI code page is, as far as the stream test goes:
// the marker's unit it decodes and upper-cases to on its own ('H', 'T', 'P',
// ':', '/'), or 0; and whether it is a lead byte, which takes the next byte
// into a two-byte character. Asked of the platform once per process.
struct MarkerBytes {
    char unit[256] = {};
    bool lead[256] = {};
    // True when only the ASCII bytes give marker units, each its own upper
    // case, and there are no lead bytes: the test then runs on the bytes.
    bool plain = true;

    MarkerBytes() {
        for (int b = 1; b < 256; ++b) {
            lead[b] = platform::IsAnsiLeadByte(static_cast<unsigned char>(b));
            if (lead[b]) {
                plain = false;
                continue;
            }
            const char byte = static_cast<char>(b);
            char16_t decoded = 0;
            if (platform::MultiByteToWide(platform::CodePageAnsi, &byte, 1, &decoded, 1) == 1) {
                platform::UpperCase(&decoded, 1);
                if (decoded < 0x80 && std::strchr("HTP:/", static_cast<char>(decoded)) && decoded != 0)
                    unit[b] = static_cast<char>(decoded);
            }
            const char plainUnit = b < 0x80 && std::strchr("HTP:/", textcase::PlainUpper(byte)) ? textcase::PlainUpper(byte) : 0;
            if (unit[b] != plainUnit) plain = false;
        }
    }
};

const MarkerBytes& Bytes() {
    static const MarkerBytes bytes;
    return bytes;
}

// Whether a File value, as it arrives in pieces, holds "http://" in any
// letter case in its decoded text, which ends at its first zero byte.
class StreamTest {
public:
    void Feed(std::string_view bytes) {
        if (found_ || ended_ || bytes.empty()) return;
        if (const void* zero = std::memchr(bytes.data(), 0, bytes.size())) {
            bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
            ended_ = true;
        }
        const MarkerBytes& table = Bytes();
        if (table.plain) {
            FeedPlain(bytes);
        } else {
            for (const char c : bytes) FeedUnit(UnitOf(table, c));
        }
    }
    bool Found() const noexcept { return found_; }

private:
    static constexpr std::string_view Marker = "HTTP://";

    char UnitOf(const MarkerBytes& table, char c) noexcept {
        const auto b = static_cast<unsigned char>(c);
        if (lead_) {
            lead_ = false;  // the trail of a two-byte character
            return 0;
        }
        if (table.lead[b]) {
            lead_ = true;
            return 0;
        }
        return table.unit[b];
    }

    // The last units, oldest first, for a marker that straddles pieces.
    void FeedUnit(char unit) noexcept {
        if (recent_.size() == Marker.size()) recent_.erase(0, 1);
        recent_ += unit;
        if (recent_ == Marker) found_ = true;
    }

    void FeedPlain(std::string_view bytes) {
        // A marker that begins in the pieces before this one ends among the
        // first bytes of this one.
        std::size_t fed = 0;
        if (!recent_.empty()) {
            for (; fed < bytes.size() && fed < Marker.size() - 1 && !found_; ++fed) FeedUnit(PlainUnit(bytes[fed]));
            if (found_) return;
        }
        for (std::size_t colon = bytes.find("://"); colon != std::string_view::npos;
             colon = bytes.find("://", colon + 1)) {
            if (colon >= 4 && textcase::BytesReadTag(bytes.data() + colon - 4, "HTTP")) {
                found_ = true;
                return;
            }
        }
        // The last units, for the next piece.
        std::size_t from = bytes.size() > Marker.size() ? bytes.size() - Marker.size() : 0;
        if (from > fed) {
            recent_.clear();
        } else {
            from = fed;
        }
        for (std::size_t i = from; i < bytes.size(); ++i) FeedUnit(PlainUnit(bytes[i]));
    }

    static char PlainUnit(char c) noexcept {
        const char upper = textcase::PlainUpper(c);
        return std::strchr("HTP:/", upper) && upper != 0 ? upper : 0;
    }

    bool found_ = false;
    bool ended_ = false;
    bool lead_ = false;
    std::string recent_;
};

// Bytes of a text that decode, in any ANSI code page, to every unit a title
// can show and one more: no code page takes more than three bytes to a unit,
// and a character cut at the end takes at most three more.
constexpr std::size_t KeptTextBytes = 3 * tip::TitleUnitsWorthKeeping + 3;

// The sink of the key-value parse: what ReadPls asks of the keys.
class PlsKeys {
public:
    static constexpr std::size_t KeptBytes = KeptTextBytes;

    struct Value {
        KeyName name;
        keyvalue::StrippedText text{0};
        keyvalue::LeadingNumberReader integer;
        StreamTest stream;
    };

    Value Begin(std::string_view key, bool cut) {
        Value value;
        if (cut) return value;
        value.name = NameOf(key);
        if (Listed(value.name) && (value.name.key == Key::File || value.name.key == Key::Title))
            value.text = keyvalue::StrippedText(KeptTextBytes);
        return value;
    }

    void Append(Value& value, std::string_view bytes) {
        switch (value.name.key) {
            case Key::Count:
            case Key::Length: value.integer.Feed(bytes); break;
            case Key::File:
                value.stream.Feed(bytes);
                if (Listed(value.name)) value.text.Append(bytes);
                break;
            case Key::Title:
                if (Listed(value.name)) value.text.Append(bytes);
                break;
            case Key::Other: break;
        }
    }

    // The last key of a name wins.
    void Store(Value&& value) {
        const std::int32_t n = value.name.number;
        switch (value.name.key) {
            case Key::Count:
                hasCount = true;
                count = value.integer.Value();
                break;
            case Key::File:
                facts.SetFile(n, value.stream.Found());
                if (Listed(value.name)) files[static_cast<std::size_t>(n)] = std::string(value.text.Kept());
                break;
            case Key::Title:
                if (Listed(value.name)) {
                    titles[static_cast<std::size_t>(n)] = std::string(value.text.Kept());
                    hasTitle[static_cast<std::size_t>(n)] = true;
                }
                break;
            case Key::Length: facts.SetLength(n, value.integer.Value()); break;
            case Key::Other: break;
        }
    }

    static bool Listed(const KeyName& name) noexcept { return name.number >= 1 && name.number <= MostListedEntries; }

    bool hasCount = false;
    std::int32_t count = 0;
    EntryFacts facts;
    // The first bytes of the File and Title values of the entries the tip
    // may list, by number.
    std::array<std::string, MostListedEntries + 1> files;
    std::array<std::string, MostListedEntries + 1> titles;
    std::array<bool, MostListedEntries + 1> hasTitle{};
};

// Entry n of the file, as scratchEntry, where counter holds n: a File key
// makes an entry, with the title from its Title key or else its location; a
// stream shows its location and has no length; a missing File key leaves a
// numbered placeholder.
void ReadEntry(PlaylistInfo& info, const PlsKeys& keys) {
    PlaylistEntry& entry = info.scratchEntry;
    entry.Reset();
    const std::int32_t n = info.counter;
    entry.number = n;
    const EntryFacts::Fact* fact = keys.facts.Find(n);
    if (fact == nullptr || !fact->HasFile()) {
        entry.title = u"---";
        return;
    }
    const auto at = static_cast<std::size_t>(n);
    entry.narrowLocation = keys.files[at];
    // Only a missing Title falls back to the location; an empty one stays.
    entry.narrowTitle = keys.hasTitle[at] ? keys.titles[at] : entry.narrowLocation;
    entry.Widen();
    if (fact->IsStream()) {
        entry.title = entry.location;
    } else if (fact->HasLength()) {
        entry.seconds = fact->seconds;
        info.AddToTotals(entry.seconds);
    }
    entry.title = tip::ShownTitle(entry.title);
}

// The totals of the entries after the first `built`, which are counted but
// not built: the Length values of those that have a File key that is no
// stream, added in the entries' order, as the totals stop at the 32-bit
// limits. The work follows the numbers the file holds, not the number it
// declares.
void AddLengthsOfUnbuiltEntries(PlaylistInfo& info, const EntryFacts& facts, std::int64_t built) {
    for (const EntryFacts::Fact& fact : facts.InNumberOrder()) {
        if (fact.number <= built) continue;
        if (fact.number > info.declaredEntryCount) break;
        if (fact.HasFile() && !fact.IsStream() && fact.HasLength()) info.AddToTotals(fact.seconds);
    }
}

}  // namespace

void PlaylistInfo::ReadPls() {
    status = StatusOk;
    // Opened by the wide path, as the shell gave it: a name converted to the
    // ANSI code page loses every character outside it, and its best-fit
    // look-alikes may even name another file.
    platform::InputFile file;
    const char16_t* path = pathParts.fullPath.GetString();
    if (!file.Open(path)) {
        std::string name;
        for (const char16_t* p = path; p && *p; ++p) name += *p < 0x80 ? static_cast<char>(*p) : '?';
        throw ConfigFile::file_not_found{name};
    }
    const keyvalue::Markers markers{"=", "#", "EndConfigFile"};
    PlsKeys keys;
    scan::TextReads input(file, keyvalue::Parser<PlsKeys>::Lookahead(markers), KeptTextBytes);
    input.Advance(0);
    keyvalue::Parser<PlsKeys>(markers, keys).Read(input);
    file.Close();
    keys.facts.Finish();

    if (!keys.hasCount) {
        status = StatusNoEntries;
        return;
    }
    declaredEntryCount = keys.count;
    if (declaredEntryCount < 1) {
        status = StatusNoEntries;
        return;
    }

    // Entries are built while the tip may still list them; the rest are only
    // counted, so a file that declares two billion entries costs no more
    // than its keys.
    std::int64_t number = 1;
    for (; number <= declaredEntryCount && number <= MostListedEntries && entries.WantsDetails(); ++number) {
        counter = static_cast<std::int32_t>(number);
        ReadEntry(*this, keys);
        entries.Append(scratchEntry);
    }
    const std::int64_t built = number - 1;
    entries.AppendUnlisted(declaredEntryCount - built);
    AddLengthsOfUnbuiltEntries(*this, keys.facts, built);
    // One past the last entry, where that fits in 32 bits.
    counter = SaturatingAdd(declaredEntryCount, 1);
}
