// A text file of key-value lines read into a table of 8-bit keys and values,
// every key of the file kept. The syntax is that of key_value.h, with the
// three markers given at construction. Keys and values are the file's bytes:
// decoding them is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "playlist/key_value.h"

class ConfigFile {
public:
    // Plain records, thrown by value.
    struct file_not_found {
        std::string file_name;
    };
    struct key_not_found {
        std::string key;
    };

    // Opens the file by its 8-bit name: the ANSI code page's on Windows, the
    // file system's bytes (UTF-8) elsewhere. Throws file_not_found carrying
    // the name when it does not open.
    ConfigFile(std::string file_name, std::string delimiter, std::string comment_marker, std::string end_marker);
    // Opens the file by its wide path, so that every name the file system
    // holds can be read, whatever the ANSI code page. file_not_found then
    // carries the path with each unit outside ASCII shown as '?': it only
    // tells which file it was and names none.
    ConfigFile(const char16_t* path, std::string delimiter, std::string comment_marker, std::string end_marker);
    // Reads a source (an open file, a stream) in reads of the given size.
    ConfigFile(platform::ByteSource& source, std::size_t read_size, std::string delimiter, std::string comment_marker,
               std::string end_marker);

    // Reads key-value lines until the input ends or a line holds the end
    // marker, adding or replacing keys.
    scan::TextReads& parse(scan::TextReads& input);

    bool has_key(const std::string& key) const;
    // std::string: the value as stored. std::int32_t: its leading decimal
    // number (keyvalue::LeadingNumber). Both throw key_not_found carrying the
    // key when it is absent.
    template <typename T>
    T get(const std::string& key) const;

    // Removes, in place, the leading and trailing characters of " \n\t\v\r\f".
    static void strip_whitespace(std::string& text);

    // Calls visit(key, value) for every key with its value, in key order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (const auto& [key, value] : values) visit(std::string_view(key), std::string_view(value));
    }

private:
    void read(platform::ByteSource& source, std::size_t read_size);

    keyvalue::Markers markers;
    std::map<std::string, std::string, std::less<>> values;
};

template <>
std::string ConfigFile::get<std::string>(const std::string& key) const;
template <>
std::int32_t ConfigFile::get<std::int32_t>(const std::string& key) const;
