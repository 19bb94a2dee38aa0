// The texts the tip shows for lengths, sizes and numbers.
#pragma once

#include <cstdint>

#include "tip/cstring.h"

// "--:--" when no length is known, else [h:]m:ss with the tip's own rules.
CString DurationText(std::int32_t seconds, std::int32_t raw);
// "%d" of the value.
CString DecimalText(std::int32_t value);
// "Size: ..." for a file size (the low 32 bits), empty for INVALID_FILE_SIZE.
CString SizeTextForBytes(std::uint32_t size);
