// The texts the tip shows for lengths, sizes and numbers.
#pragma once

#include <cstdint>

#include "text/cstring.h"

// Whether a length shows as a time: a negative one never does, and no
// seconds at all only while nothing negative went into them (raw, the sum
// of every length, negative ones included).
constexpr bool DurationIsKnown(std::int32_t seconds, std::int32_t raw) noexcept {
    return seconds > 0 || (seconds == 0 && raw >= 0);
}
// "--:--" when no length is known, else [h:]m:ss with the tip's own rules.
CString DurationText(std::int32_t seconds, std::int32_t raw);
// "%d" of the value.
CString DecimalText(std::int32_t value);
// "Size: ..." for a file size (the low 32 bits), empty for INVALID_FILE_SIZE.
CString SizeTextForBytes(std::uint32_t size);
