#include "fuzz/fuzz_support.h"

#include "platform/utf8.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <random>

#ifdef _WIN32
#include <windows.h>  // GetCurrentProcessId: ARM64 msvcrt has no _getpid
#else
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace fuzz {

void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what.c_str());
    std::abort();
}

std::u16string Str(const CString& s) { return std::u16string(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

std::string U8(std::u16string_view text) { return platform::Utf8FromUtf16(text.data(), text.size()); }

namespace {

// The directory is made on first use and removed when the process ends, so
// that parallel fuzzing jobs never share a file.
class ScratchDir {
public:
    ScratchDir() {
#ifdef _WIN32
        const long pid = static_cast<long>(GetCurrentProcessId());
#else
        const long pid = getpid();
#endif
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("zembrovast-fuzz-" + std::to_string(pid) + "-" + std::to_string(random()));
        std::error_code failed;
        if (!std::filesystem::create_directory(path_, failed)) Fail(__FILE__, __LINE__, "no scratch directory");
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const ScratchDir& Scratch() {
    static const ScratchDir dir;
    return dir;
}

}  // namespace

// A CR that ends the last line, with no LF after it, stays.
std::vector<std::string_view> TextModeLines(std::string_view bytes) {
    if (const auto eof = bytes.find('\x1a'); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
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

namespace {

std::u16string Decode(unsigned codePage, const std::string& bytes) {
    // Up to the first zero byte, as a terminated text.
    const int needed = platform::MultiByteToWide(codePage, bytes.c_str(), -1, nullptr, 0);
    if (needed <= 1) return {};
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    const int written = platform::MultiByteToWide(codePage, bytes.c_str(), -1, text.data(), needed);
    FUZZ_CHECK(written == needed, "conversion gave another count than it promised");
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

std::u16string Upper(std::u16string text) {
    platform::UpperCase(text.data(), text.size());
    return text;
}

bool Contains(const std::u16string& text, const char16_t* needle) {
    return Upper(text).find(Upper(needle)) != std::u16string::npos;
}

constexpr std::string_view Blanks = " \n\t\v\r\f";

std::string Strip(std::string_view text) {
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(Blanks) - first + 1));
}

std::string_view CutAt(std::string_view line, std::string_view marker) { return line.substr(0, line.find(marker)); }

bool Holds(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

// The canonical entry number of a key made of the prefix and n (no sign, no
// leading zero), or 0.
std::int64_t KeyNumber(const std::string& key, std::string_view prefix) {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = key.substr(prefix.size());
    if (digits.size() > 10 || digits[0] == '0') return 0;
    std::int64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::u16string WriteScratch(const std::string& name, std::string_view bytes) {
    const auto file = Scratch().path() / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(out.good(), "scratch file not written");
    }
    return file.u16string();
}

void ModelTotals::Add(std::int32_t seconds) {
    const auto clamp = [this](std::int64_t sum) {
        if (sum > INT32_MAX || sum < INT32_MIN) clamped = true;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
    };
    raw = clamp(static_cast<std::int64_t>(raw) + seconds);
    if (seconds >= 0) known = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{known} + seconds, INT32_MAX));
}

M3uModel M3uModel::Read(std::string_view bytes) {
    M3uModel model;
    ModelEntry pending;
    bool complete = false;
    for (const std::string_view raw : TextModeLines(bytes)) {
        if (raw.empty()) continue;
        std::u16string text;
        const std::string terminated(raw);
        if (platform::MultiByteToWide(platform::CodePageUtf8, terminated.c_str(), -1, nullptr, 0) > 1) {
            text = Decode(platform::CodePageUtf8, terminated);
        }
        if (Contains(text, u"#EXTM3U")) continue;
        if (Contains(text, u"#EXTINF:")) {
            complete = false;
            std::u16string rest = text.substr(text.find(u':') + 1);
            const auto comma = rest.find(u',');
            const std::u16string secondsText = comma == std::u16string::npos ? std::u16string() : rest.substr(0, comma);
            pending.seconds = secondsText.empty() ? Unset : platform::StrToInt(secondsText.c_str());
            pending.title = comma == std::u16string::npos ? rest : rest.substr(comma + 1);
        } else {
            complete = true;
            if (Contains(text, u"http://")) {
                pending.seconds = Unset;
                pending.location = text;
                pending.title = text;
            } else {
                pending.location = text;
                if (pending.title.empty()) pending.title = text;
            }
        }
        if (!complete) continue;
        model.totals.Add(pending.seconds);
        pending.number = static_cast<std::int32_t>(model.entries.size() + 1);
        model.entries.push_back(pending);
        pending = ModelEntry();
        complete = false;
    }
    return model;
}

KeyValueModel KeyValueModel::Read(std::string_view bytes, std::string_view delimiter, std::string_view comment,
                                  std::string_view end) {
    KeyValueModel model;
    const auto lines = TextModeLines(bytes);
    std::size_t next = 0;
    bool hasPending = false;
    std::string pending;
    while (next < lines.size() || hasPending) {
        std::string line;
        if (hasPending) {
            line = pending;
            hasPending = false;
        } else {
            line = std::string(lines[next++]);
        }
        line = std::string(CutAt(line, comment));
        if (!end.empty() && Holds(line, end)) break;
        const auto split = line.find(delimiter);
        if (split == std::string::npos) continue;
        std::string key = line.substr(0, split);
        std::string value = line.substr(split + delimiter.size());
        while (next < lines.size()) {
            pending = std::string(lines[next++]);
            hasPending = true;
            if (Strip(pending).empty()) break;
            pending = std::string(CutAt(pending, comment));
            if (Holds(pending, delimiter)) break;
            if (!end.empty() && Holds(pending, end)) break;
            if (!Strip(pending).empty()) value += '\n';
            value += pending;
            hasPending = false;
        }
        // An empty look-ahead line is read again as nothing: drop it.
        if (hasPending && pending.empty()) hasPending = false;
        model.values[Strip(key)] = Strip(value);
    }
    return model;
}

std::string KeyValueModel::Value(const std::string& key, bool& found) const {
    const auto it = values.find(key);
    found = it != values.end();
    return found ? it->second : std::string();
}

std::int32_t KeyValueInteger(const std::string& value) {
    std::size_t i = value.find_first_not_of(Blanks);
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return 0;
    std::int64_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        // Beyond 32 bits the nearest limit.
        if (n > std::int64_t{INT32_MAX} + 1) n = std::int64_t{INT32_MAX} + 1;
    }
    if (negative) n = -n;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
}

ModelEntry PlsModel::EntryAt(std::int32_t number) const {
    ModelEntry e;
    e.number = number;
    const std::string n = std::to_string(number);
    bool hasFile = false, hasTitle = false, hasLength = false;
    const std::string file = keys.Value("File" + n, hasFile);
    if (!hasFile) {
        e.title = u"---";
        return e;
    }
    const std::string title = keys.Value("Title" + n, hasTitle);
    e.narrowLocation = file;
    e.narrowTitle = hasTitle ? title : file;
    e.location = Decode(platform::CodePageAnsi, e.narrowLocation);
    e.title = Decode(platform::CodePageAnsi, e.narrowTitle);
    if (Contains(e.location, u"http://")) {
        e.title = e.location;
        return e;
    }
    const std::string length = keys.Value("Length" + n, hasLength);
    if (hasLength) {
        e.seconds = KeyValueInteger(length);
        e.lengthRead = true;
    }
    return e;
}

PlsModel PlsModel::Read(std::string_view bytes) {
    PlsModel model;
    model.keys = KeyValueModel::Read(bytes, "=", "#", "EndConfigFile");
    bool hasCount = false;
    const std::string count = model.keys.Value("NumberOfEntries", hasCount);
    if (!hasCount) {
        model.status = StatusNoEntries;
        return model;
    }
    model.declared = KeyValueInteger(count);
    if (model.declared < 1) {
        model.status = StatusNoEntries;
        return model;
    }
    // Only entries with a File key can add a length: take those numbers in
    // order rather than walking up to a count that may be in the billions.
    std::map<std::int64_t, bool> numbers;
    for (const auto& [key, value] : model.keys.values)
        if (const auto n = KeyNumber(key, "File"); n >= 1 && n <= model.declared) numbers[n] = true;
    for (const auto& [n, unused] : numbers) {
        const ModelEntry e = model.EntryAt(static_cast<std::int32_t>(n));
        if (e.lengthRead) model.totals.Add(e.seconds);
    }
    return model;
}

std::u16string SizeTextOf(std::uint64_t bytes) {
    const auto size = static_cast<std::uint32_t>(bytes);
    if (size == 0xFFFFFFFFU) return {};
    char text[64];
    if (size <= 1024U)
        std::snprintf(text, sizeof text, "Size: %u bytes", size);
    else if (size <= 1048576U)
        std::snprintf(text, sizeof text, "Size: %u,%u KB", size / 1024U, size % 1024U / 100U);
    else if (size <= 1073741824U)
        std::snprintf(text, sizeof text, "Size: %u,%u MB", size / 1048576U, size % 1048576U / 10000U);
    else
        std::snprintf(text, sizeof text, "Size: %u,%u GB", size / 1073741824U, size % 1073741824U / 1000000U);
    return std::u16string(text, text + std::strlen(text));
}

std::u16string DurationTextOf(std::int32_t seconds, std::int32_t raw) {
    if (seconds < 0 || (seconds == 0 && raw < 0)) return u"--:--";
    const int hours = seconds / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
    char text[32];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, minutes == 0 ? "00:%02d" : "%d:%02d", minutes == 0 ? secs : minutes, secs);
    return std::u16string(text, text + std::strlen(text));
}

std::u16string ExpectedTip(std::int64_t count, const std::function<ModelEntry(std::int64_t index)>& entryAt,
                           const ModelTotals& totals, const std::u16string& sizeText) {
    const std::u16string footer = u"Total playing time: " + DurationTextOf(totals.known, totals.raw) + u"\n" + sizeText;
    std::u16string tip;
    std::size_t longest = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (static_cast<std::int64_t>(tip.size()) > 831 - static_cast<std::int64_t>(footer.size())) {
            tip += u"...\n";
            break;
        }
        const ModelEntry e = entryAt(i);
        const std::string number = std::to_string(e.number);
        std::u16string line(e.number < 10 ? u" " : u"");
        line.append(number.begin(), number.end());
        line += u". ";
        line += e.title;
        line += u"   (";
        line += DurationTextOf(e.seconds, 0);
        line += u")\n";
        longest = std::max(longest, line.size());
        tip += line;
    }
    const std::size_t width = std::min<std::size_t>(longest, 65);
    tip.append(width >= 2 ? width - 1 : 0, u'-');
    tip += u"\n";
    tip += footer;
    return tip;
}

void CheckDocument(const PlaylistInfo& info, std::int64_t count,
                   const std::function<ModelEntry(std::int64_t index)>& entryAt, const ModelTotals& totals,
                   std::uint64_t fileSize) {
    const auto& kept = info.entries.kept();
    FUZZ_CHECK(info.entries.size() == count,
               "entry count " + std::to_string(info.entries.size()) + ", the rules give " + std::to_string(count));
    FUZZ_CHECK(static_cast<std::int64_t>(kept.size()) <= info.entries.size(), "more entries kept than counted");
    // The kept entries are what the tip may list: a few dozen at most,
    // however long the playlist.
    FUZZ_CHECK(kept.size() <= 64, "kept " + std::to_string(kept.size()) + " entries");
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const PlaylistEntry& got = kept[i];
        const ModelEntry want = entryAt(static_cast<std::int64_t>(i));
        const std::string at = "entry " + std::to_string(i + 1) + ": ";
        FUZZ_CHECK(got.number == static_cast<std::int32_t>(i + 1), at + "number " + std::to_string(got.number));
        FUZZ_CHECK(got.seconds == want.seconds,
                   at + "seconds " + std::to_string(got.seconds) + ", the rules give " + std::to_string(want.seconds));
        FUZZ_CHECK(Str(got.title) == want.title,
                   at + "title \"" + U8(Str(got.title)) + "\", the rules give \"" + U8(want.title) + "\"");
        FUZZ_CHECK(Str(got.location) == want.location,
                   at + "location \"" + U8(Str(got.location)) + "\", the rules give \"" + U8(want.location) + "\"");
        FUZZ_CHECK(got.narrowTitle == want.narrowTitle && got.narrowLocation == want.narrowLocation,
                   at + "8-bit texts differ from the rules'");
    }

    FUZZ_CHECK(info.knownSeconds == totals.known, "knownSeconds " + std::to_string(info.knownSeconds) +
                                                      ", the rules give " + std::to_string(totals.known));
    // Past the 32-bit range the sum of mixed signs depends on the order of
    // adding; only the known total, and the sign of the raw one where the
    // tip shows it, are then fixed.
    if (!totals.clamped || totals.known == 0)
        FUZZ_CHECK(info.rawSeconds == totals.raw,
                   "rawSeconds " + std::to_string(info.rawSeconds) + ", the rules give " + std::to_string(totals.raw));
    FUZZ_CHECK(info.rawSeconds <= info.knownSeconds, "rawSeconds above knownSeconds");

    const std::u16string tip = Str(info.tipText);
    const std::u16string size = SizeTextOf(fileSize);
    FUZZ_CHECK(tip.find(u"Total playing time: ") != std::u16string::npos, "no total line");
    FUZZ_CHECK(tip.size() >= size.size() && tip.compare(tip.size() - size.size(), size.size(), size) == 0,
               "the tip does not end with \"" + U8(size) + "\"");
    const std::u16string expected = ExpectedTip(count, entryAt, totals, size);
    if (tip != expected) {
        std::size_t at = 0;
        while (at < tip.size() && at < expected.size() && tip[at] == expected[at]) ++at;
        Fail(__FILE__, __LINE__,
             "tip differs from the rules' at unit " + std::to_string(at) + ":\n--- tip:\n" + U8(tip) +
                 "\n--- the rules give:\n" + U8(expected));
    }
}

}  // namespace fuzz
