// What the fuzz targets share: a scratch file per process, a check that
// stops the run with the input saved, and plain models of the readers and the
// composer, written straight from the format rules without any of the
// shortcuts the product takes, so that a target can compare the product's
// result with what the rules give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_info.h"
#include "tip/cstring.h"

namespace fuzz {

// Aborts with the message; libFuzzer then saves the input as a crash.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);
#define FUZZ_CHECK(condition, what) \
    do {                            \
        if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, (what)); \
    } while (0)

std::u16string Str(const CString& s);
// UTF-16 as UTF-8 for messages; lone surrogates as U+FFFD.
std::string U8(std::u16string_view text);

// Writes the bytes to a file of the given name in a directory of this
// process's own (made once, removed at exit) and returns its wide path.
std::u16string WriteScratch(const std::string& name, std::string_view bytes);

// The text-mode lines of a file: cut at 0x1A, split at LF, a CR right
// before an LF removed with it; the last line needs no LF.
std::vector<std::string_view> TextModeLines(std::string_view bytes);

// One entry as the rules give it.
struct ModelEntry {
    std::int32_t number = Unset;
    std::int32_t seconds = Unset;
    std::u16string title;
    std::u16string location;
    std::string narrowTitle;     // PLS only
    std::string narrowLocation;  // PLS only
    bool lengthRead = false;     // PLS only: its Length key went into the totals
};

// The totals the readers keep; sums stop at the signed 32-bit limits.
struct ModelTotals {
    std::int32_t known = 0;
    std::int32_t raw = 0;
    bool clamped = false;  // raw stopped at a limit on the way
    void Add(std::int32_t seconds);
};

// The M3U rules on the file's bytes, line by line, every line decoded.
struct M3uModel {
    std::vector<ModelEntry> entries;
    ModelTotals totals;
    static M3uModel Read(std::string_view bytes);
};

// The key-value rules on the file's bytes.
struct KeyValueModel {
    std::map<std::string, std::string> values;  // the last value of each key
    std::string Value(const std::string& key, bool& found) const;
    static KeyValueModel Read(std::string_view bytes, std::string_view delimiter, std::string_view comment,
                              std::string_view end);
};

// The PLS rules on top of the key-value model. Entries are made on demand,
// since a file may declare billions of them.
struct PlsModel {
    std::int32_t status = StatusOk;
    std::int32_t declared = 0;
    ModelTotals totals;
    KeyValueModel keys;
    ModelEntry EntryAt(std::int32_t number) const;  // 1..declared
    static PlsModel Read(std::string_view bytes);
};

// The integer conversion of the key-value reader: optional blanks, sign,
// decimal digits; what a value without a number or beyond 32 bits gives is the
// reader's own choice, taken over here.
std::int32_t KeyValueInteger(const std::string& value);

// The size line for a file of this many bytes (the low 32 bits count).
std::u16string SizeTextOf(std::uint64_t bytes);
std::u16string DurationTextOf(std::int32_t seconds, std::int32_t raw);

// The tip the composer writes for count entries, fetched one by one.
std::u16string ExpectedTip(std::int64_t count, const std::function<ModelEntry(std::int64_t index)>& entryAt,
                           const ModelTotals& totals, const std::u16string& sizeText);

// Compares a loaded document with the model: count, totals, the kept
// entries, the numbering, and the whole tip.
void CheckDocument(const PlaylistInfo& info, std::int64_t count,
                   const std::function<ModelEntry(std::int64_t index)>& entryAt, const ModelTotals& totals,
                   std::uint64_t fileSize);

}  // namespace fuzz
