// Helpers of the core tests: UTF-16 text, and the shared scratch files
// under short names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace testutil
