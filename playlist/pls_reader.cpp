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

struct EntryLength {
    std::int64_t number;
    std::int32_t seconds;
};

// The totals of the entries after the first `built`, which are counted but
// not built: the Length values of those that have a File key that is no
// stream. They are found in one pass over the keys the file holds, so the
// work follows the size of the file, not the number it declares, and are
// added in the entries' order, as the totals stop at the 32-bit limits.
void AddLengthsOfUnbuiltEntries(PlaylistInfo& info, const ConfigFile& playlist, std::int64_t built) {
    std::vector<std::int64_t> files;
    std::vector<EntryLength> lengths;
    StreamTest streams;
    const auto unbuilt = [&](std::int64_t number) { return number > built && number <= info.declaredEntryCount; };
    playlist.for_each([&](std::string_view key, std::string_view value) {
        if (const std::int64_t number = EntryNumber(key, FilePrefix); unbuilt(number)) {
            if (!streams.IsStream(value)) files.push_back(number);
        } else if (const std::int64_t number = EntryNumber(key, LengthPrefix); unbuilt(number)) {
            lengths.push_back({number, ConfigFile::integer_value(value)});
        }
    });
    // Files list their entries in order as a rule; others cost a sort.
    if (!std::is_sorted(files.begin(), files.end())) std::sort(files.begin(), files.end());
    const auto byNumber = [](const EntryLength& a, const EntryLength& b) { return a.number < b.number; };
    if (!std::is_sorted(lengths.begin(), lengths.end(), byNumber)) std::sort(lengths.begin(), lengths.end(), byNumber);
    auto length = lengths.begin();
    for (const std::int64_t number : files) {
        while (length != lengths.end() && length->number < number) ++length;
        if (length != lengths.end() && length->number == number) info.AddToTotals(length->seconds);
    }
}

}  // namespace

void PlaylistInfo::ReadPls() {
    status = StatusOk;
    // Opened by the wide path, as the shell gave it: a name converted to the
    // ANSI code page loses every character outside it, and its best-fit
    // look-alikes may even name another file.
    const ConfigFile playlist(pathParts.fullPath.GetString(), "=", "#", "EndConfigFile");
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
    AddLengthsOfUnbuiltEntries(*this, playlist, built);
    // One past the last entry, where that fits in 32 bits.
    counter = SaturatingAdd(declaredEntryCount, 1);
}
