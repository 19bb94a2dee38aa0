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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/entry_facts.h"
#include "playlist/key_value.h"
#include "playlist/playlist_info.h"
#include "playlist/text_case.h"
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

    [[gnu::noinline]] MarkerBytes() {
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

// The marker's unit of an ASCII byte in plain upper case, or 0.
constexpr std::array<char, 256> PlainMarkerUnits = [] {
    std::array<char, 256> units{};
    for (const char c : {'H', 'T', 'P', ':', '/'}) units[static_cast<unsigned char>(c)] = c;
    for (const char c : {'h', 't', 'p'}) units[static_cast<unsigned char>(c)] = static_cast<char>(c - 0x20);
    return units;
}();

// Whether a File value, as it arrives in pieces, holds "http://" in any
// letter case in its decoded text, which ends at its first zero byte.
class StreamTest {
public:
    [[gnu::always_inline]] void Feed(std::string_view bytes) {
        if (found_ || ended_ || bytes.empty()) return;
        const MarkerBytes& table = Bytes();
        if (table.plain)
            FeedPlain(bytes);
        else
            FeedDecoded(table, bytes);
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

    // A code page with lead bytes, or whose bytes decode to marker units
    // other than their own: unit by unit.
    [[gnu::noinline]] void FeedDecoded(const MarkerBytes& table, std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\0') {
                ended_ = true;
                return;
            }
            FeedUnit(UnitOf(table, c));
            if (found_) return;
        }
    }

    // The last units, oldest first, for a marker that straddles pieces.
    [[gnu::noinline]] void FeedUnit(char unit) noexcept {
        if (recentRaw_) {
            for (std::uint8_t i = 0; i < recentCount_; ++i) recent_[i] = PlainMarkerUnits[static_cast<unsigned char>(recent_[i])];
            recentRaw_ = false;
        }
        if (recentCount_ >= Marker.size()) {
            std::memmove(recent_, recent_ + 1, Marker.size() - 1);
            recentCount_ = Marker.size() - 1;
        }
        recent_[recentCount_++] = unit;
        if (recentCount_ == Marker.size() && std::string_view(recent_, recentCount_) == Marker) found_ = true;
    }

    // Where a marker's ':' may stand: after the "http" before it.
    static constexpr std::size_t FirstColon = 4;

    // Calls visit(at) for each zero byte and each ':' from FirstColon on,
    // in order, until it returns true; a vector of bytes at a time.
    template <typename Visit>
    [[gnu::always_inline]] static void ColonsAndZeros(std::string_view bytes, Visit&& visit) {
        std::size_t at = 0;
#if defined(__SSE2__)
        const __m128i colon = _mm_set1_epi8(':'), zero = _mm_setzero_si128();
        if (bytes.size() >= 16 && bytes.size() <= 64) {
            // Most values: four vectors, overlapping as far as needed, cover
            // them with no loop whose end a processor could mispredict.
            const std::size_t last = bytes.size() - 16;
            std::uint64_t colons = 0, zeros = 0;
            for (const std::size_t from : {std::size_t{0}, last < 16 ? last : 16, last < 32 ? last : 32, last}) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
                colons |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon)))} << from;
                zeros |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << from;
            }
            for (std::uint64_t hits = (colons & ~std::uint64_t{0} << FirstColon) | zeros; hits; hits &= hits - 1)
                if (visit(static_cast<std::size_t>(__builtin_ctzll(hits)))) return;
            return;
        }
        if (bytes.size() >= 16) {
            for (std::size_t chunk = 0; chunk < bytes.size(); chunk += 16) {
                // The last vector ends with the bytes, its lanes seen before dropped.
                const std::size_t load = chunk + 16 <= bytes.size() ? chunk : bytes.size() - 16;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + load));
                unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon)));
                if (chunk == 0) colons &= ~0U << FirstColon;
                unsigned hits = (colons | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) >> (chunk - load);
                for (; hits; hits &= hits - 1)
                    if (visit(chunk + static_cast<std::size_t>(__builtin_ctz(hits)))) return;
            }
            return;
        }
#endif
        for (; at < bytes.size(); ++at)
            if ((bytes[at] == '\0' || (bytes[at] == ':' && at >= FirstColon)) && visit(at)) return;
    }

    [[gnu::always_inline]] void FeedPlain(std::string_view bytes) {
        // A piece shorter than the marker (a continuation's line feed, say)
        // can only end one begun before it.
        if (bytes.size() < Marker.size()) {
            for (const char c : bytes) {
                if (c == '\0') {
                    ended_ = true;
                    return;
                }
                FeedUnit(PlainMarkerUnits[static_cast<unsigned char>(c)]);
                if (found_) return;
            }
            return;
        }
        // A marker that begins in the pieces before this one ends among the
        // first bytes of this one.
        std::size_t fed = 0;
        if (recentCount_ != 0) {
            for (; fed < bytes.size() && fed < Marker.size() - 1 && !found_; ++fed) {
                if (bytes[fed] == '\0') {
                    ended_ = true;
                    return;
                }
                FeedUnit(PlainMarkerUnits[static_cast<unsigned char>(bytes[fed])]);
            }
            if (found_) return;
        }
        ColonsAndZeros(bytes, [&](std::size_t at) {
            if (bytes[at] == '\0')
                ended_ = true;
            else if (at + 2 < bytes.size() && textcase::BytesReadTag(bytes.data() + at - FirstColon, "HTTP://"))
                found_ = true;
            return ended_ || found_;
        });
        if (ended_ || found_) return;
        // The last units, for the next piece: most values have none, so the
        // bytes are kept as they are and looked at only if one comes.
        if (bytes.size() - fed >= Marker.size()) {
            std::memcpy(recent_, bytes.data() + bytes.size() - Marker.size(), Marker.size());
            recentCount_ = Marker.size();
            recentRaw_ = true;
        } else {
            for (std::size_t i = fed; i < bytes.size(); ++i) FeedUnit(PlainMarkerUnits[static_cast<unsigned char>(bytes[i])]);
        }
    }

    bool found_ = false;
    bool ended_ = false;
    bool lead_ = false;
    std::uint8_t recentCount_ = 0;
    bool recentRaw_ = false;  // recent_ holds bytes, not yet their units
    char recent_[7] = {};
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

    [[gnu::always_inline]] void Begin(Value& value, std::string_view key, bool cut) {
        value.name = cut ? KeyName{} : NameOf(key);
        switch (value.name.key) {
            case Key::Count:
            case Key::Length: value.integer = {}; break;
            case Key::File: value.stream = {}; [[fallthrough]];
            case Key::Title:
                // Only a listed entry's texts are kept, and looked at.
                if (Listed(value.name)) value.text.Reset(KeptTextBytes);
                break;
            case Key::Other: break;
        }
    }

    [[gnu::always_inline]] void Append(Value& value, std::string_view bytes) {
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

// Stage 1 and the key-value parse: the keys of the whole source.
void ReadKeys(platform::ByteSource& source, PlsKeys& keys) {
    const keyvalue::Markers markers{"=", "#", "EndConfigFile"};
    scan::TextReads input(source, keyvalue::Parser<PlsKeys>::Lookahead(markers), KeptTextBytes);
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
