// The texts the tip shows for lengths, sizes and numbers, and the units of
// those the readers count before any text is written. A text and its units
// come from the same steps over the same pieces (see DurationPieces), so a
// piece or a step changed changes both.
#pragma once

#include <cstdint>
#include <string_view>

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

namespace tip {

inline constexpr std::int32_t DecimalBase = 10;
// The "-" that "%d" writes before a negative value.
inline constexpr std::int32_t MinusSignUnits = 1;

constexpr std::int32_t Units(std::u16string_view piece) noexcept { return static_cast<std::int32_t>(piece.size()); }

// Units of DecimalText(value).
constexpr std::int32_t DecimalLength(std::int32_t value) noexcept {
    std::int32_t units = value < 0 ? MinusSignUnits : 0;
    std::int64_t rest = value < 0 ? -static_cast<std::int64_t>(value) : value;
    do {
        ++units;
        rest /= DecimalBase;
    } while (rest != 0);
    return units;
}

// The two ends a text's steps go to: one counts the units, one appends.
struct UnitCounter {
    std::int64_t units = 0;
    constexpr void Piece(std::u16string_view piece) noexcept { units += Units(piece); }
    constexpr void Decimal(std::int32_t value) noexcept { units += DecimalLength(value); }
    // A text of the caller's, known here by its units.
    constexpr void Text(std::int64_t textUnits) noexcept { units += textUnits; }
};
struct TextAppender {
    CString& text;
    void Piece(std::u16string_view piece) { text.Append(piece.data(), Units(piece)); }
    void Decimal(std::int32_t value) { text += DecimalText(value); }
    void Text(const CString& other) { text += other; }
};

inline constexpr std::u16string_view UnknownDuration = u"--:--";
inline constexpr std::u16string_view TimeSeparator = u":";
// A field of no minutes or no seconds at all.
inline constexpr std::u16string_view EmptyField = u"00";
inline constexpr std::u16string_view FieldPad = u"0";
inline constexpr std::int32_t SecondsPerMinute = 60;
inline constexpr std::int32_t MinutesPerHour = 60;
inline constexpr std::int32_t SecondsPerHour = MinutesPerHour * SecondsPerMinute;
// The minutes are written even when there are none, so the seconds always
// follow a field.
inline constexpr bool MinutesAreShown = true;

struct DurationFields {
    std::int32_t hours, minutes, seconds;
};
constexpr DurationFields SplitDuration(std::int32_t seconds) noexcept {
    const std::int32_t belowHour = seconds % SecondsPerHour;
    return {seconds / SecondsPerHour, belowHour / SecondsPerMinute, belowHour % SecondsPerMinute};
}
constexpr bool HoursAreShown(const DurationFields& fields) noexcept { return fields.hours != 0; }
// A field with nothing in it reads EmptyField, so no minutes below an hour
// read "00", not "0".
constexpr bool FieldIsEmpty(std::int32_t value) noexcept { return value == 0; }
// A one-digit field takes FieldPad only after another field: the seconds
// always, the minutes only after hours, so below an hour the minutes carry
// no leading zero.
constexpr bool FieldIsPadded(std::int32_t value, bool followsField) noexcept {
    return followsField && value < DecimalBase;
}

template <typename Out>
constexpr void DurationField(Out& out, std::int32_t value, bool followsField) {
    if (FieldIsEmpty(value)) {
        out.Piece(EmptyField);
        return;
    }
    if (FieldIsPadded(value, followsField)) out.Piece(FieldPad);
    out.Decimal(value);
}
// The steps of DurationText, which DurationLength counts.
template <typename Out>
constexpr void DurationPieces(Out& out, std::int32_t seconds, std::int32_t raw) {
    if (!DurationIsKnown(seconds, raw)) {
        out.Piece(UnknownDuration);
        return;
    }
    const DurationFields fields = SplitDuration(seconds);
    const bool hoursShown = HoursAreShown(fields);
    if (hoursShown) {
        out.Decimal(fields.hours);
        out.Piece(TimeSeparator);
    }
    DurationField(out, fields.minutes, hoursShown);
    out.Piece(TimeSeparator);
    DurationField(out, fields.seconds, MinutesAreShown);
}

// Units of DurationText(seconds, raw).
constexpr std::int32_t DurationLength(std::int32_t seconds, std::int32_t raw) noexcept {
    UnitCounter counter;
    DurationPieces(counter, seconds, raw);
    return static_cast<std::int32_t>(counter.units);
}

}  // namespace tip
