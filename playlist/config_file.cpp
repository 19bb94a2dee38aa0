#include "playlist/config_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "playlist/text_lines.h"

namespace {

// The six characters of " \n\t\v\r\f"; no other, NUL and non-ASCII bytes
// included, counts as whitespace.
constexpr bool IsWhitespace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view StrippedFront(std::string_view text) noexcept {
    std::size_t first = 0;
    while (first < text.size() && IsWhitespace(text[first])) ++first;
    return text.substr(first);
}

std::string_view StrippedBack(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0 && IsWhitespace(text[end - 1])) --end;
    return text.substr(0, end);
}

std::string_view Stripped(std::string_view text) noexcept { return StrippedBack(StrippedFront(text)); }

// Where the marker first occurs in the text. Markers are mostly one
// character, which a plain character search finds with no comparing after.
std::size_t FindMarker(std::string_view text, std::string_view marker) noexcept {
    return marker.size() == 1 ? text.find(marker.front()) : text.find(marker);
}

// The name bytes as the file system API of this build takes them.
std::u16string WidePathFromName(const std::string& name) {
#ifdef _WIN32
    constexpr unsigned nameCodePage = platform::CodePageAnsi;
#else
    constexpr unsigned nameCodePage = platform::CodePageUtf8;
#endif
    std::u16string path;
    if (name.empty() || name.size() >= INT_MAX) return path;
    const int size = static_cast<int>(name.size());
    const int needed = platform::MultiByteToWide(nameCodePage, name.data(), size, nullptr, 0);
    if (needed <= 0) return path;
    path.resize(static_cast<std::size_t>(needed));
    const int written = platform::MultiByteToWide(nameCodePage, name.data(), size, path.data(), needed);
    path.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    // A zero byte ends the name, as it would for the system.
    path.resize(std::char_traits<char16_t>::length(path.c_str()));
    return path;
}

// Only for the record of a file that did not open: ASCII stays, anything
// else shows as '?'.
std::string NameForRecord(const char16_t* path) {
    std::string name;
    if (path == nullptr) return name;
    for (; *path != 0; ++path) name += *path < 0x80 ? static_cast<char>(*path) : '?';
    return name;
}

// The leading decimal number of a value, strtol-style: whitespace, an
// optional sign, digits, and whatever follows ignored. A value that holds no
// number there gives 0, as a missing or unreadable count or length is best
// taken as none. A number beyond 32 bits gives the nearest limit, so that a
// huge count stays huge and a hugely negative length stays negative, instead
// of wrapping into some unrelated value.
std::int32_t LeadingNumber(std::string_view text) noexcept {
    text = StrippedFront(text);
    if (text.empty()) return 0;
    // from_chars takes a '-' but no '+'; a sign must be followed by a digit.
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative) {
        if (text.size() < 2 || text[1] < '0' || text[1] > '9') return 0;
        if (!negative) text.remove_prefix(1);
    }
    std::int32_t number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result.ec == std::errc::result_out_of_range) return negative ? INT32_MIN : INT32_MAX;
    if (result.ec != std::errc()) return 0;
    return number;
}

}  // namespace

ConfigFile::ConfigFile(std::string file_name, std::string delimiter, std::string comment_marker,
                       std::string end_marker)
    : delimiter(std::move(delimiter)), comment_marker(std::move(comment_marker)), end_marker(std::move(end_marker)) {
    platform::InputFile file;
    const std::u16string path = WidePathFromName(file_name);
    if (path.empty() || !file.Open(path.c_str())) throw file_not_found{std::move(file_name)};
    TextLines input(file);
    parse(input);
}

ConfigFile::ConfigFile(const char16_t* path, std::string delimiter, std::string comment_marker,
                       std::string end_marker, Sink sink)
    : delimiter(std::move(delimiter)),
      comment_marker(std::move(comment_marker)),
      end_marker(std::move(end_marker)),
      sink(std::move(sink)) {
    platform::InputFile file;
    if (!file.Open(path)) throw file_not_found{NameForRecord(path)};
    TextLines input(file);
    parse(input);
}

ConfigFile::ConfigFile(TextLines& input, std::string delimiter, std::string comment_marker, std::string end_marker)
    : delimiter(std::move(delimiter)), comment_marker(std::move(comment_marker)), end_marker(std::move(end_marker)) {
    parse(input);
}

TextLines& ConfigFile::parse(TextLines& input) {
    // The look-ahead line that stopped the last continuation scan. Its text
    // stays valid until the next read, and the next read comes only after it
    // has been copied.
    std::optional<Line> pending;
    // Kept from key to key, so that lines need no allocation.
    std::string key, value, continued;
    while (!input.Exhausted() || pending) {
        const Line line = pending ? *std::exchange(pending, std::nullopt) : next_line(input);
        if (line.ends_reading) break;
        if (line.delimiter_at == std::string_view::npos) continue;
        // Copied at once, as the scan reads on and the line's bytes go with
        // the read.
        key.assign(Stripped(line.text.substr(0, line.delimiter_at)));
        value.assign(StrippedFront(line.text.substr(line.delimiter_at + delimiter.size())));
        bool extended = false;
        pending = append_continuation_lines(input, value, continued, extended);
        store(key, extended ? Stripped(continued) : StrippedBack(value));
    }
    return input;
}

// The next line of the input; when none can be read, an empty one.
ConfigFile::Line ConfigFile::next_line(TextLines& input) const {
    std::string_view raw;
    if (!input.Next(raw)) raw = {};
    return apply_rules(raw);
}

ConfigFile::Line ConfigFile::apply_rules(std::string_view raw) const noexcept {
    Line line;
    line.blank = std::all_of(raw.begin(), raw.end(), IsWhitespace);
    line.text = cut_at_comment(raw);
    line.ends_reading = holds_end_marker(line.text);
    line.delimiter_at = find_delimiter(line.text);
    return line;
}

std::string_view ConfigFile::cut_at_comment(std::string_view line) const noexcept {
    return line.substr(0, FindMarker(line, comment_marker));
}

bool ConfigFile::holds_end_marker(std::string_view line) const noexcept {
    return !end_marker.empty() && FindMarker(line, end_marker) != std::string_view::npos;
}

std::size_t ConfigFile::find_delimiter(std::string_view line) const noexcept { return FindMarker(line, delimiter); }

std::optional<ConfigFile::Line> ConfigFile::append_continuation_lines(TextLines& input, std::string_view value,
                                                                      std::string& continued, bool& extended) const {
    while (!input.Exhausted()) {
        std::string_view raw;
        if (!input.Next(raw)) return std::nullopt;
        const Line line = apply_rules(raw);
        // A blank line, a key line or the end marker ends the value; an
        // empty line is used up with it.
        if (line.blank || line.delimiter_at != std::string_view::npos || line.ends_reading) {
            if (raw.empty()) return std::nullopt;
            return line;
        }
        if (!extended) {
            continued.assign(value);
            extended = true;
        }
        // A comment-only line adds the blanks before its marker, but no line.
        if (!Stripped(line.text).empty()) continued += '\n';
        continued += line.text;
    }
    return std::nullopt;
}

void ConfigFile::store(std::string_view key, std::string_view value) {
    // The table keeps the last assignment of a key.
    if (!sink || sink(key, value)) values.Assign(key, value);
}

bool ConfigFile::has_key(const std::string& key) const { return values.Find(key).has_value(); }

template <>
std::string ConfigFile::get<std::string>(const std::string& key) const {
    const std::optional<std::string_view> value = values.Find(key);
    if (!value) throw key_not_found{key};
    return std::string(*value);
}

template <>
std::int32_t ConfigFile::get<std::int32_t>(const std::string& key) const {
    const std::optional<std::string_view> value = values.Find(key);
    if (!value) throw key_not_found{key};
    return integer_value(*value);
}

std::int32_t ConfigFile::integer_value(std::string_view text) noexcept { return LeadingNumber(text); }

void ConfigFile::strip_whitespace(std::string& text) {
    const std::string_view kept = Stripped(text);
    if (kept.size() == text.size()) return;
    const auto first = static_cast<std::size_t>(kept.data() - text.data());
    text.erase(first + kept.size());
    text.erase(0, first);
}
