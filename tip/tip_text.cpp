#include "tip/tip_text.h"

CString DecimalText(std::int32_t value) {
    CString text;
    text.Format(u"%d", value);
    return text;
}

CString DurationText(std::int32_t seconds, std::int32_t raw) {
    CString text;
    tip::TextAppender out{text};
    tip::DurationPieces(out, seconds, raw);
    return text;
}

CString SizeTextForBytes(std::uint32_t size) {
    CString text;
    if (size == 0xFFFFFFFFu) return text;  // INVALID_FILE_SIZE
    constexpr std::uint32_t kb = 1024, mb = 1024 * 1024, gb = 1024 * 1024 * 1024;
    // The figure after the comma is the remainder below the unit over a fixed
    // divisor, not tenths of the unit; users have always seen it this way.
    const auto i = [](std::uint32_t v) { return static_cast<int>(v); };
    if (size <= kb)
        text.Format(u"Size: %d bytes", i(size));
    else if (size <= mb)
        text.Format(u"Size: %d,%d KB", i(size / kb), i(size % kb / 100));
    else if (size <= gb)
        text.Format(u"Size: %d,%d MB", i(size / mb), i(size % mb / 10000));
    else
        text.Format(u"Size: %d,%d GB", i(size / gb), i(size % gb / 1000000));
    return text;
}
