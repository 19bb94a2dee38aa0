// The PLS reader: NumberOfEntries gives N, and entry n takes its location,
// title and length from the keys File<n>, Title<n> and Length<n>.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/playlist_info.h"

namespace {

const std::string CountKey = "NumberOfEntries";
constexpr std::string_view FilePrefix = "File";
constexpr std::string_view TitlePrefix = "Title";
constexpr std::string_view LengthPrefix = "Length";
constexpr char16_t StreamMarker[] = u"http://";

// "File12", "Title12", "Length12": the number in decimal, without sign or
// leading zeros.
std::string EntryKey(std::string_view prefix, std::int64_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string key(prefix);
    key.append(digits, end);
    return key;
}

// The entry number of a key that is the prefix and a number in decimal
// without sign or leading zeros ("File12"), or 0 for any other key.
std::int64_t EntryNumber(std::string_view key, std::string_view prefix) noexcept {
    if (key.substr(0, prefix.size()) != prefix) return 0;
    key.remove_prefix(prefix.size());
    // Ten digits cover every 32-bit count; a leading zero is another key.
    if (key.empty() || key.size() > 10 || key.front() == '0') return 0;
    std::int64_t number = 0;
    const auto result = std::from_chars(key.data(), key.data() + key.size(), number);
    if (result.ec != std::errc() || result.ptr != key.data() + key.size()) return 0;
    return number;
}

// Whether the platform upper-cases every ASCII unit as plain ASCII does, so
// that the stream test on an ASCII location can be made on its bytes.
bool AsciiUpperCaseIsPlain() noexcept {
    static const bool plain = [] {
        char16_t units[128];
        for (int i = 0; i < 128; ++i) units[i] = static_cast<char16_t>(i);
        platform::UpperCase(units + 1, 127);
        for (int i = 1; i < 128; ++i)
            if (units[i] != (i >= 'a' && i <= 'z' ? i - 0x20 : i)) return false;
        return true;
    }();
    return plain;
}

bool IsAscii(std::string_view text) noexcept {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The stream test of ReadEntry made on File values as the table holds them,
// for the many entries that are not built: the location that Widen would
// make is the value up to its first zero byte, decoded in the ANSI code page,
// and it is a stream when its upper-cased form holds "HTTP://". Upper-casing
// goes unit by unit and leaves ':' and '/' alone (neither has a case, nor is
// one the case of another unit), so only the four units before each "://"
// need it. Every ANSI code page decodes ASCII bytes as themselves, so a value
// of ASCII bytes is tested on its bytes; any other is decoded for real, into
// buffers kept from value to value, since a lead byte of a double-byte code
// page can take the byte after it.
class StreamTest {
public:
    StreamTest() : asciiByBytes_(AsciiUpperCaseIsPlain()), marker_(StreamMarker) {
        platform::UpperCase(marker_.data(), marker_.size());
    }

    bool IsStream(std::string_view value) {
        // Every ANSI code page decodes ':' and '/' from those very bytes and
        // from no others, so a value whose bytes hold no "://" decodes to no
        // stream: most File values are plain paths and need no further look.
        if (value.find("://") == value.npos) return false;
        value = value.substr(0, value.find('\0'));
        if (asciiByBytes_ && IsAscii(value)) return HoldsMarker<char>(value, [](std::string_view scheme) {
            return std::equal(scheme.begin(), scheme.end(), "HTTP", [](char c, char upper) {
                return (c >= 'a' && c <= 'z' ? c - 0x20 : c) == upper;
            });
        });
        return HoldsMarker<char16_t>(Decoded(value), [this](std::u16string_view scheme) {
            std::copy(scheme.begin(), scheme.end(), scheme_);
            platform::UpperCase(scheme_, scheme.size());
            return std::u16string_view(scheme_, scheme.size()) == std::u16string_view(marker_).substr(0, 4);
        });
    }

private:
    // Whether some "://" follows four units that upper-case to "HTTP".
    template <typename Unit, typename Test>
    static bool HoldsMarker(std::basic_string_view<Unit> text, Test isHttp) {
        constexpr Unit separator[] = {':', '/', '/'};
        const std::basic_string_view<Unit> after(separator, 3);
        for (std::size_t at = text.find(after, 4); at != text.npos; at = text.find(after, at + 1))
            if (isHttp(text.substr(at - 4, 4))) return true;
        return false;
    }

    // As CString's 8-bit constructor decodes.
    std::u16string_view Decoded(std::string_view value) {
        terminated_.assign(value);
        const int needed = platform::MultiByteToWide(platform::CodePageAnsi, terminated_.c_str(), -1, nullptr, 0);
        if (needed <= 1) return {};
        units_.resize(static_cast<std::size_t>(needed));
        const int written =
            platform::MultiByteToWide(platform::CodePageAnsi, terminated_.c_str(), -1, units_.data(), needed);
        return std::u16string_view(units_.data(), written > 1 ? static_cast<std::size_t>(written - 1) : 0);
    }

    bool asciiByBytes_;
    std::u16string marker_;
    std::string terminated_;
    std::u16string units_;
    char16_t scheme_[4] = {};
};

// Entry n of the file, as scratchEntry, where counter holds n: a File key
// makes an entry, with the title from its Title key or else its location; a
// stream shows its location and has no length; a missing File key leaves a
// numbered placeholder.
void ReadEntry(PlaylistInfo& info, const ConfigFile& playlist) {
    PlaylistEntry& entry = info.scratchEntry;
    entry.Reset();
    entry.number = info.counter;
    const std::string fileKey = EntryKey(FilePrefix, info.counter);
    if (!playlist.has_key(fileKey)) {
        entry.title = u"---";
        return;
    }
    entry.narrowLocation = playlist.get<std::string>(fileKey);
    // Only a missing Title falls back to the location; an empty one stays.
    const std::string titleKey = EntryKey(TitlePrefix, info.counter);
    entry.narrowTitle = playlist.has_key(titleKey) ? playlist.get<std::string>(titleKey) : entry.narrowLocation;
    entry.Widen();
    if (ContainsNoCase(entry.location, StreamMarker)) {
        entry.title = entry.location;
        return;
    }
    const std::string lengthKey = EntryKey(LengthPrefix, info.counter);
    if (!playlist.has_key(lengthKey)) return;
    entry.seconds = playlist.get<std::int32_t>(lengthKey);
    info.AddToTotals(entry.seconds);
}

// The most entries the tip can list, and so the most ReadEntry builds: every
// entry's tip line takes at least 14 units, and entries are built only while
// the lines so far stay within the composer's limit.
constexpr std::int64_t MostListedEntries = EntryList::ListedLinesLimit / 14 + 1;

// What ReadPls asks of the keys, gathered while the file is parsed: the keys
// of the entries that may be listed, and any other key, stay in the table in
// full; of every File and Length key only whether it names a stream and the
// number it holds, the little the totals of the unbuilt entries need. Titles
// beyond the listed entries are never asked for at all. Both lists are in
// file order, a later key of the same number winning.
class PlsKeys {
public:
    // As a ConfigFile sink: whether the table keeps the key.
    bool Keep(std::string_view key, std::string_view value) {
        if (const std::int64_t number = EntryNumber(key, FilePrefix); number != 0) {
            if (number <= INT32_MAX) files_.push_back({static_cast<std::int32_t>(number), streams_.IsStream(value)});
            return number <= MostListedEntries;
        }
        if (const std::int64_t number = EntryNumber(key, LengthPrefix); number != 0) {
            if (number <= INT32_MAX)
                lengths_.push_back({static_cast<std::int32_t>(number), ConfigFile::integer_value(value)});
            return number <= MostListedEntries;
        }
        if (const std::int64_t number = EntryNumber(key, TitlePrefix); number != 0) return number <= MostListedEntries;
        return true;
    }

    // The totals of the entries after the first `built`, which are counted
    // but not built: the Length values of those that have a File key that is
    // no stream. The work follows the keys the file holds, not the number it
    // declares; the lengths are added in the entries' order, as the totals
    // stop at the 32-bit limits.
    void AddLengthsOfUnbuiltEntries(PlaylistInfo& info, std::int64_t built) {
        LastOfEachNumber(files_);
        LastOfEachNumber(lengths_);
        auto length = lengths_.begin();
        for (const FileFact& file : files_) {
            if (file.number <= built || file.number > info.declaredEntryCount || file.stream) continue;
            while (length != lengths_.end() && length->number < file.number) ++length;
            if (length != lengths_.end() && length->number == file.number) info.AddToTotals(length->seconds);
        }
    }

private:
    struct FileFact {
        std::int32_t number;
        bool stream;
    };
    struct LengthFact {
        std::int32_t number;
        std::int32_t seconds;
    };

    // Sorts the facts by number and keeps the last of each, as the last key
    // wins. Players write their entries in order, so the sort is rarely due.
    template <typename Fact>
    static void LastOfEachNumber(std::vector<Fact>& facts) {
        const auto byNumber = [](const Fact& a, const Fact& b) { return a.number < b.number; };
        if (!std::is_sorted(facts.begin(), facts.end(), byNumber))
            std::stable_sort(facts.begin(), facts.end(), byNumber);
        const auto sameNumber = [](const Fact& a, const Fact& b) { return a.number == b.number; };
        // unique keeps the first of a run, so it runs backwards.
        const auto kept = std::unique(facts.rbegin(), facts.rend(), sameNumber);
        facts.erase(facts.begin(), kept.base());
    }

    StreamTest streams_;
    std::vector<FileFact> files_;
    std::vector<LengthFact> lengths_;
};

}  // namespace

void PlaylistInfo::ReadPls() {
    status = StatusOk;
    // Opened by the wide path, as the shell gave it: a name converted to the
    // ANSI code page loses every character outside it, and its best-fit
    // look-alikes may even name another file.
    PlsKeys keys;
    const ConfigFile playlist(pathParts.fullPath.GetString(), "=", "#", "EndConfigFile",
                              [&keys](std::string_view key, std::string_view value) { return keys.Keep(key, value); });
    if (!playlist.has_key(CountKey)) {
        status = StatusNoEntries;
        return;
    }
    declaredEntryCount = playlist.get<std::int32_t>(CountKey);
    if (declaredEntryCount < 1) {
        status = StatusNoEntries;
        return;
    }

    // Entries are built while the tip may still list them; the rest are only
    // counted, with their lengths taken from the keys the file holds, so a
    // file that declares two billion entries costs no more than its keys.
    std::int64_t number = 1;
    for (; number <= declaredEntryCount && entries.WantsDetails(); ++number) {
        counter = static_cast<std::int32_t>(number);
        ReadEntry(*this, playlist);
        entries.Append(scratchEntry);
    }
    const std::int64_t built = number - 1;
    entries.AppendUnlisted(declaredEntryCount - built);
    keys.AddLengthsOfUnbuiltEntries(*this, built);
    // One past the last entry, where that fits in 32 bits.
    counter = SaturatingAdd(declaredEntryCount, 1);
}
