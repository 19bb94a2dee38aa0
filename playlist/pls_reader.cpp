// The PLS reader: NumberOfEntries gives N, and entry n takes its location,
// title and length from the keys File<n>, Title<n> and Length<n>, where n is
// the number in decimal without sign or leading zeros. A File that names a
// stream (stream_rule.h) shows its location as title and has no length; a
// number without a File key gives a placeholder.
//
// The file is read once, through the key-value parse, and of its keys only
// what the tip can use is kept: the texts of the entries it may list, and of
// every entry the facts its totals need (EntryFacts). Every rule of the
// syntax still runs on every line.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/entry_facts.h"
#include "playlist/key_value.h"
#include "playlist/playlist_info.h"
#include "playlist/stream_rule.h"
#include "tip/tip_layout.h"

namespace {

constexpr std::string_view CountKey = "NumberOfEntries";
constexpr char FilePrefix[] = "File";
constexpr char TitlePrefix[] = "Title";
constexpr char LengthPrefix[] = "Length";

// Entries the tip may list; only theirs are built, and only their texts kept.
constexpr std::int64_t MostListedEntries = tip::MostListedEntries;

enum class Key : std::uint8_t { Other, Count, File, Title, Length };

struct KeyName {
    Key key = Key::Other;
    std::int32_t number = 0;
};

// The entry number of a key that is the prefix and a number in decimal
// without sign or leading zeros ("File12"), or 0 for any other key.
template <std::size_t N>
std::int32_t EntryNumber(std::string_view key, const char (&prefix)[N]) noexcept {
    constexpr std::size_t length = N - 1;
    // A compare of a known size is a word compare.
    if (key.size() <= length || key.size() > length + 10 || std::memcmp(key.data(), prefix, length) != 0) return 0;
    if (key[length] == '0') return 0;
    std::int64_t number = 0;
    for (std::size_t i = length; i < key.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(key[i]) - 48U;
        if (digit >= 10) return 0;
        number = number * 10 + digit;
    }
    return number <= INT32_MAX ? static_cast<std::int32_t>(number) : 0;
}

// Digits of the highest number the tip may list.
constexpr std::size_t ListedNumberDigits = [] {
    std::size_t digits = 1;
    for (std::int64_t n = MostListedEntries; n >= 10; n /= 10) ++digits;
    return digits;
}();

[[gnu::always_inline]] inline KeyName NameOf(std::string_view key) noexcept {
    if (key.empty()) return {};
    switch (key.front()) {
        case 'F':
            if (const std::int32_t n = EntryNumber(key, FilePrefix)) return {Key::File, n};
            break;
        case 'T':
            // Only a listed entry's title is used: any other Title key is
            // as good as a key the reader does not know.
            if (key.size() > sizeof TitlePrefix - 1 + ListedNumberDigits) break;
            if (const std::int32_t n = EntryNumber(key, TitlePrefix)) return {Key::Title, n};
            break;
        case 'L':
            if (const std::int32_t n = EntryNumber(key, LengthPrefix)) return {Key::Length, n};
            break;
        case 'N':
            if (key == CountKey) return {Key::Count, 0};
            break;
        default: break;
    }
    return {};
}

// The sink of the key-value parse: what ReadPls asks of the keys.
class PlsKeys {
public:
    static constexpr std::size_t KeptBytes = TextBytesWorthKeeping;

    struct Value {
        KeyName name;
        keyvalue::StrippedText text{0};
        keyvalue::LeadingNumberReader integer;
        stream::Scanner stream;
    };

    [[gnu::always_inline]] void Begin(Value& value, std::string_view key, bool cut) {
        value.name = cut ? KeyName{} : NameOf(key);
        switch (value.name.key) {
            case Key::Count:
            case Key::Length: value.integer = {}; break;
            case Key::File: value.stream = {}; [[fallthrough]];
            case Key::Title:
                // Only a listed entry's texts are kept, and looked at.
                if (Listed(value.name)) value.text.Reset(TextBytesWorthKeeping);
                break;
            case Key::Other: break;
        }
    }

    [[gnu::always_inline]] void Append(Value& value, std::string_view bytes) {
        switch (value.name.key) {
            case Key::Count:
            case Key::Length: value.integer.Feed(bytes); break;
            case Key::File:
                FeedStream(value, ansi, bytes.data(), bytes.size());
                if (Listed(value.name)) value.text.Append(bytes);
                break;
            case Key::Title:
                if (Listed(value.name)) value.text.Append(bytes);
                break;
            case Key::Other: break;
        }
    }

    // The stream test of a File value, out of the loop over lines: inlined,
    // its state and vectors took the registers of every line's own work.
    // Most values take the first feed's short path; any other goes on in a
    // function of its own, called last, so that the short path needs few
    // registers. The bytes go as a pointer and a size, which the Windows
    // convention passes in registers, as it does not a string_view.
    [[gnu::noinline]] static void FeedStream(Value& value, const textcase::TagBytes& page, const char* data,
                                             std::size_t size) {
        if (!value.stream.FeedFirst(std::string_view(data, size), page)) FeedStreamOtherwise(value, page, data, size);
    }
    [[gnu::noinline]] static void FeedStreamOtherwise(Value& value, const textcase::TagBytes& page, const char* data,
                                                      std::size_t size) {
        value.stream.FeedBytes(std::string_view(data, size), page);
    }

    // The last key of a name wins.
    [[gnu::always_inline]] void Store(Value& value) {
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

    // The ANSI code page, as the stream rule reads its bytes.
    const textcase::TagBytes& ansi = stream::AnsiBytes();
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
    const std::optional<EntryFacts::Fact> fact = keys.facts.Find(n);
    if (!fact || !fact->HasFile()) {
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

// Stage 1 and the key-value parse: the keys of the whole source. The loop
// over lines is inlined here; a cache line's start pins where it falls, so
// that its speed does not move with the code placed before it.
[[gnu::aligned(64)]] void ReadKeys(platform::ByteSource& source, PlsKeys& keys) {
    const keyvalue::Markers markers{"=", "#", "EndConfigFile"};
    scan::TextReads input(source, keyvalue::Parser<PlsKeys>::Lookahead(markers), TextBytesWorthKeeping);
    input.Advance(0);
    keyvalue::Parser<PlsKeys>(markers, keys).Read(input);
}

// The entries and totals of the keys.
void ApplyKeys(PlaylistInfo& info, PlsKeys& keys) {
    keys.facts.Finish();
    if (!keys.hasCount) {
        info.status = StatusNoEntries;
        return;
    }
    info.declaredEntryCount = keys.count;
    if (info.declaredEntryCount < 1) {
        info.status = StatusNoEntries;
        return;
    }

    // Entries are built while the tip may still list them; the rest are only
    // counted, so a file that declares two billion entries costs no more
    // than its keys.
    std::int64_t number = 1;
    for (; number <= info.declaredEntryCount && number <= MostListedEntries && info.entries.WantsDetails(); ++number) {
        info.counter = static_cast<std::int32_t>(number);
        ReadEntry(info, keys);
        info.entries.Append(info.scratchEntry);
    }
    const std::int64_t built = number - 1;
    info.entries.AppendUnlisted(info.declaredEntryCount - built);
    AddLengthsOfUnbuiltEntries(info, keys.facts, built);
    // One past the last entry, where that fits in 32 bits.
    info.counter = SaturatingAdd(info.declaredEntryCount, 1);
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
    PlsKeys keys;
    ReadKeys(file, keys);
    // Nothing after the keys needs the file.
    file.Close();
    ApplyKeys(*this, keys);
}

void PlaylistInfo::ReadPls(platform::ByteSource& source) {
    status = StatusOk;
    PlsKeys keys;
    ReadKeys(source, keys);
    ApplyKeys(*this, keys);
}
