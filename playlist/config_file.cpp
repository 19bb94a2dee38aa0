/*
 * Loads key-value text into an ordered table and answers lookups from it. Each constructor fills
 * the markers, then passes a byte source to read, which wraps it in a text reader for parse. There
 * the parser reports to a sink that refers to the table itself, so each stored entry is in place
 * at once. Values are trimmed as they are stored and stay text; a lookup for a number converts on
 * request.
 */
#include "playlist/config_file.h"

#include <climits>
#include <utility>

namespace {

// The name bytes as the file system API of this build takes them.
std::u16string WidePathFromName(const std::string& name) {
#ifdef _WIN32
    constexpr unsigned nameCodePage = platform::CodePageAnsi;
#else
    constexpr unsigned nameCodePage = platform::CodePageUtf8;
#endif
    std::u16string path;
    // The length must fit the int that the conversion takes. An empty result stands for any
    // failure here, and the constructor turns it into file_not_found.
    if (name.empty() || name.size() >= INT_MAX) return path;
    const int size = static_cast<int>(name.size());
    // With no buffer and a capacity of 0 the call only counts the units needed. The explicit size
    // means that no terminator is counted or written.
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
    // Goes unit by unit, so a character made of a surrogate pair shows as two '?'.
    for (; *path != 0; ++path) name += *path < 0x80 ? static_cast<char>(*path) : '?';
    return name;
}

// Keeps every key with its whole value.
struct EveryKey {
    struct Value {
        std::string key;
        std::string value;
    };
    static constexpr std::size_t KeptBytes = ~std::size_t{0};

    void Begin(Value& value, std::string_view key, bool) {
        // Store moves both strings out, so they are set afresh here before Append adds to the
        // value.
        value.key.assign(key);
        value.value.clear();
    }
    void Append(Value& value, std::string_view bytes) { value.value.append(bytes); }
    void Store(Value& value) {
        ConfigFile::strip_whitespace(value.value);
        // A key given again replaces its earlier value, so the last one in the input wins.
        values.insert_or_assign(std::move(value.key), std::move(value.value));
    }

    std::map<std::string, std::string, std::less<>>& values;
};

}  // namespace

ConfigFile::ConfigFile(std::string file_name, std::string delimiter, std::string comment_marker,
                       std::string end_marker)
    : markers{std::move(delimiter), std::move(comment_marker), std::move(end_marker)} {
    platform::InputFile file;
    const std::u16string path = WidePathFromName(file_name);
    // The name may be moved into the exception because path is already built from it.
    if (path.empty() || !file.Open(path.c_str())) throw file_not_found{std::move(file_name)};
    read(file, scan::TextReads::DefaultReadSize);
}

ConfigFile::ConfigFile(const char16_t* path, std::string delimiter, std::string comment_marker,
                       std::string end_marker)
    : markers{std::move(delimiter), std::move(comment_marker), std::move(end_marker)} {
    platform::InputFile file;
    // A null path that fails to open is recorded as an empty name.
    if (!file.Open(path)) throw file_not_found{NameForRecord(path)};
    read(file, scan::TextReads::DefaultReadSize);
}

ConfigFile::ConfigFile(platform::ByteSource& source, std::size_t read_size, std::string delimiter,
                       std::string comment_marker, std::string end_marker)
    : markers{std::move(delimiter), std::move(comment_marker), std::move(end_marker)} {
    read(source, read_size);
}

void ConfigFile::read(platform::ByteSource& source, std::size_t read_size) {
    // Lines are carried whole however long: this table keeps them anyway.
    scan::TextReads input(source, keyvalue::Parser<EveryKey>::Lookahead(markers), 64 * 1024, read_size);
    input.Advance(0);
    parse(input);
}

scan::TextReads& ConfigFile::parse(scan::TextReads& input) {
    EveryKey sink{values};
    keyvalue::Parser<EveryKey>(markers, sink).Read(input);
    return input;
}

bool ConfigFile::has_key(const std::string& key) const { return values.find(key) != values.end(); }

template <>
std::string ConfigFile::get<std::string>(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) throw key_not_found{key};
    return found->second;
}

template <>
std::int32_t ConfigFile::get<std::int32_t>(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) throw key_not_found{key};
    // Worked out anew on each call, so the same key can also be read as std::string.
    return keyvalue::LeadingNumber(found->second);
}

void ConfigFile::strip_whitespace(std::string& text) {
    const std::string_view kept = keyvalue::Stripped(text);
    if (kept.size() == text.size()) return;
    const auto first = static_cast<std::size_t>(kept.data() - text.data());
    // The tail goes first, while the offset of the kept part still holds: "  ab " has first 2 and
    // 2 kept characters, so erase(4) leaves "  ab" and the next line leaves "ab".
    text.erase(first + kept.size());
    text.erase(0, first);
}
