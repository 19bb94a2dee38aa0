// A text file of key-value lines read into a table of 8-bit keys and values.
// It knows no sections, quoting or escapes; its three markers are given at
// construction. Keys and values are the file's bytes: decoding them is the
// caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "playlist/key_table.h"

class TextLines;

class ConfigFile {
public:
    // Plain records, thrown by value.
    struct file_not_found {
        std::string file_name;
    };
    struct key_not_found {
        std::string key;
    };

    // Receives every key with its finished value (each rule applied, the
    // continuation lines joined) in file order, and tells whether the table
    // is to keep them. A reader that asks for few of a file's keys keeps
    // what it needs of the rest in a compact form of its own, so that their
    // bytes need no storing; without one the table keeps every key.
    using Sink = std::function<bool(std::string_view key, std::string_view value)>;

    // Opens the file by its 8-bit name: the ANSI code page's on Windows, the
    // file system's bytes (UTF-8) elsewhere. Throws file_not_found carrying
    // the name when it does not open.
    ConfigFile(std::string file_name, std::string delimiter, std::string comment_marker, std::string end_marker);
    // Opens the file by its wide path, so that every name the file system
    // holds can be read, whatever the ANSI code page. file_not_found then
    // carries the path with each unit outside ASCII shown as '?': it only
    // tells which file it was and names none.
    ConfigFile(const char16_t* path, std::string delimiter, std::string comment_marker, std::string end_marker,
               Sink sink = {});
    // Reads the lines of an open file.
    ConfigFile(TextLines& input, std::string delimiter, std::string comment_marker, std::string end_marker);

    // Reads key-value lines until the input ends or a line holds the end
    // marker, adding or replacing keys.
    TextLines& parse(TextLines& input);

    bool has_key(const std::string& key) const;
    // std::string: the value as stored. std::int32_t: its leading decimal
    // number, after blanks and an optional sign; 0 when it does not begin
    // with one, and the nearest 32-bit limit for one beyond them. Both throw
    // key_not_found carrying the key when it is absent.
    template <typename T>
    T get(const std::string& key) const;

    // The integer reading of get, for values met through for_each.
    static std::int32_t integer_value(std::string_view text) noexcept;

    // Removes, in place, the leading and trailing characters of " \n\t\v\r\f".
    static void strip_whitespace(std::string& text);

    // Calls visit(key, value) for every key with its value, for callers that
    // look at the keys a file holds rather than at the keys they could ask
    // for.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        values.ForEach(visit);
    }

private:
    // A line with each rule of the syntax applied to it once.
    struct Line {
        std::string_view text;  // cut at the comment marker
        std::size_t delimiter_at = std::string_view::npos;
        bool ends_reading = false;  // holds the end marker
        bool blank = true;          // only whitespace, before the cut
    };

    Line next_line(TextLines& input) const;
    Line apply_rules(std::string_view raw) const noexcept;
    std::string_view cut_at_comment(std::string_view line) const noexcept;
    bool holds_end_marker(std::string_view line) const noexcept;
    std::size_t find_delimiter(std::string_view line) const noexcept;
    // Sets `continued` to the value and the lines that continue it, if any
    // line does (then `extended`); returns the line that stopped the scan,
    // to be read next as an ordinary line.
    std::optional<Line> append_continuation_lines(TextLines& input, std::string_view value, std::string& continued,
                                                  bool& extended) const;
    void store(std::string_view key, std::string_view value);

    std::string delimiter;
    std::string comment_marker;
    std::string end_marker;
    Sink sink;
    KeyTable values;
};

template <>
std::string ConfigFile::get<std::string>(const std::string& key) const;
template <>
std::int32_t ConfigFile::get<std::int32_t>(const std::string& key) const;
