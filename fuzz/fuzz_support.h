// What the fuzz targets share: a scratch file per process, a check that
// stops the run with the input saved, and the comparison of a loaded
// document with the model of the format rules (tests/model), through the
// product's stable interfaces only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "playlist/playlist_info.h"
#include "tests/model/model.h"
#include "text/cstring.h"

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

using model::TextModeLines;

// Fails unless the tip is the model's, showing where they part.
void CheckTip(const std::u16string& tip, const std::u16string& expected, const std::string& what);

// Compares a loaded document with the model's: status, the declared count,
// the entry count, the totals, the composer's counter and the whole tip.
void CheckDocument(const PlaylistInfo& info, const model::Document& want);

// Runs a tip request or a Load and fails when its heap grew past the read
// buffer and 1 MiB, plus 16 bytes for each entry number a PLS may keep the
// facts of. Where the build counts no heap (the Windows replay does,
// through the wrapped allocator) it only runs.
void CheckHeapOf(const std::function<void()>& request, std::int64_t entryNumbers, const std::string& what);

// Lines a PLS file of these bytes holds: a bound of its entry numbers.
std::int64_t LineCount(std::string_view bytes);

// All a loaded document shows of its reading, as text to compare: its
// fields, the tip and every kept entry.
std::u16string Summary(const PlaylistInfo& info);

// Runs `read` once with each kernel stage 1 can mark with here (the
// fastest first, the portable loop last), each chosen for BlockIndex::Mark
// while it runs, and fails unless every kernel's reading, as `read` gives
// it, is the first kernel's: no kernel may change a tip by one unit.
void CheckEveryKernel(const std::function<std::u16string()>& read, const std::string& what);

}  // namespace fuzz
