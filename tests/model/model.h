// A plain model of what a tip request gives for a playlist file, for the
// tests and the fuzz targets to hold the product to. It is written from the
// format rules alone and shares no code with the product but the platform
// layer (code pages, letter case, StrToInt), so that a fault of the product
// cannot hide in both. It takes no shortcut: whole files and every entry sit
// in memory; only PLS entries are built on demand, since a file may declare
// two billion of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace model {

// -2 marks an unset number or an unknown length.
inline constexpr std::int32_t Unset = -2;

enum Status : std::int32_t {
    StatusOk = 0,
    StatusNotOpened = 2,  // an M3U file that does not open
    StatusNoEntries = 3,  // a PLS file without NumberOfEntries, or one below 1
};

// The codes of the lower-cased extension; only M3u and Pls have readers.
enum class Kind : std::int32_t { None = 0, M3u = 1, Pls = 3, Wpl = 4, Asx = 5, Cue = 6, Plc = 7 };
Kind KindOf(std::u16string_view extensionNoDot);

// A path cut as the platform's path splitter cuts it: drive ("C:"),
// directory up to its last separator, base name, extension from the last
// dot of the name. A directory, name or extension over 255 units leaves
// every part empty with result 34.
struct PathSplit {
    std::u16string drive, directory, baseName, extension, extensionNoDot;
    std::int32_t result = 0;
};
PathSplit SplitPath(std::u16string_view path);

// The lines of a file read as text: 0x1A ends the file, LF ends a line, a CR
// right before an LF goes with it, any other CR stays; the last line needs no
// LF. The views point into bytes.
std::vector<std::string_view> TextModeLines(std::string_view bytes);

// The bytes up to the first zero decoded by the platform's
// MultiByteToWideChar; nullopt when the conversion fails.
std::optional<std::u16string> Decode(unsigned codePage, std::string_view bytes);

// Whether needle occurs anywhere in text, both upper-cased by the platform.
bool ContainsNoCase(std::u16string_view text, std::u16string_view needle);

// Sums that stop at the signed 32-bit limits, one addition at a time.
struct Totals {
    std::int32_t known = 0;  // lengths of 0 or more
    std::int32_t raw = 0;    // every length added, negative ones included
    void Add(std::int32_t seconds);
};

struct Entry {
    std::int32_t number = Unset;
    std::int32_t seconds = Unset;
    std::u16string title;
    std::u16string location;
    bool counted = false;  // its seconds went into the totals
};

// A key-value file: the last value of every key, after the comment cut, the
// end marker, the continuation lines and the strip of " \n\t\v\r\f".
struct KeyValues {
    std::map<std::string, std::string> values;
    const std::string* Find(const std::string& key) const;
    static KeyValues Read(std::string_view bytes, std::string_view delimiter, std::string_view comment,
                          std::string_view end);
};

// A value as an integer: blanks, an optional sign, decimal digits up to the
// first other character; 0 without a number, the nearest limit beyond 32 bits.
std::int32_t Integer(std::string_view value);

struct M3u {
    std::vector<Entry> entries;  // numbered from 1
    Totals totals;
    static M3u Read(std::string_view bytes);
};

struct Pls {
    Status status = StatusOk;
    std::int32_t declared = 0;  // NumberOfEntries
    std::int64_t count = 0;     // entries 1..declared, 0 unless StatusOk
    Totals totals;
    KeyValues keys;
    Entry EntryAt(std::int64_t number) const;  // 1..count
    static Pls Read(std::string_view bytes);
};

// "--:--" for no known length, else [h:]m:ss as the tip writes it.
std::u16string DurationText(std::int32_t seconds, std::int32_t raw);
// "Size: ..." of the low 32 bits of the size; empty for 4294967295.
std::u16string SizeText(std::uint64_t fileSize);

// Titles over 1,024 units show their first 1,023 and "…" (1,022 when the
// last kept unit would be a high surrogate).
inline constexpr std::size_t LongestShownTitle = 1024;
std::u16string ShownTitle(std::u16string_view title);

struct Tip {
    std::u16string text;
    std::int64_t listed = 0;   // entry lines
    std::int32_t counter = 1;  // the composer's dash counter when done: dashes + 1
    bool titleCut = false;     // a listed title was cut
};
// Lists entries 1..count, fetched one at a time, while the text and the
// footer stay within 831 units; then the rule and the footer.
Tip Compose(std::int64_t count, const std::function<Entry(std::int64_t number)>& entryAt, const Totals& totals,
            const std::u16string& sizeText);
Tip Compose(const std::vector<Entry>& entries, const Totals& totals, const std::u16string& sizeText);

// What a tip request leaves for a file that opens and holds these bytes.
struct Document {
    Kind kind = Kind::None;
    Status status = StatusOk;
    std::int64_t count = 0;
    Totals totals;
    std::int32_t declared = 0;
    // Without StatusOk the composer does not run: no text, and the counter
    // is the reader's, which the rules leave open.
    Tip tip;
    std::variant<std::monostate, M3u, Pls> reading;
    Entry EntryAt(std::int64_t number) const;  // 1..count
};
// fileSize is what the size line describes; by default bytes.size().
Document Load(std::string_view bytes, std::u16string_view extensionNoDot,
              std::optional<std::uint64_t> fileSize = std::nullopt);
std::u16string TipOf(std::string_view bytes, std::u16string_view extensionNoDot,
                     std::optional<std::uint64_t> fileSize = std::nullopt);
// The tip when the file does not open: none for the readers' kinds, the
// footer without a size line for the others.
std::u16string TipOfMissing(std::u16string_view extensionNoDot);

}  // namespace model
