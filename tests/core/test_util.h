// Helpers of the core tests: UTF-16 text, the shared scratch files under
// short names, and runs over every marking kernel of stage 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "playlist/text_scan.h"
#include "tests/support/scratch.h"
#include "text/cstring.h"

namespace testutil {

using testsupport::ScratchDir;
using testsupport::Wide;

inline std::u16string Str(const CString& s) { return std::u16string(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

// UTF-8 source text as UTF-16, for readable expectations.
std::u16string U16(std::string_view utf8);
// UTF-16 as UTF-8, for readable failure messages.
std::string U8(std::u16string_view text);
// Bytes for a failure message: printable ASCII as it is, every other byte as
// \xHH; past `most` bytes only the count.
std::string Shown(std::string_view bytes, std::size_t most = std::string_view::npos);

// Runs `check` once with each kernel this processor can mark with, so that
// a fast path is held to the rules whichever kernel marked its bytes; a
// failure names the kernel.
template <class Check>
void ForEachKernel(const Check& check) {
    for (const scan::detail::Kernel& kernel : scan::detail::Kernels()) {
        const scan::detail::ScopedKernel chosen(kernel);
        SCOPED_TRACE(kernel.name);
        check();
    }
}

}  // namespace testutil
