#include "playlist/text_case.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"

namespace textcase {

namespace {

// What upper case makes of every unit, as far as the tags can tell: whether
// each ASCII unit becomes its plain upper case, and which ASCII units a unit
// from 0x80 up becomes. Both readers ask it, each for its own tags, so it is
// learnt once per process.
struct AsciiStandIns {
    bool asciiPlain = true;
    bool reached[AsciiEnd] = {};
};

// Maps every unit once, a stretch at a time on the stack: asked in the middle
// of a tip, it must not take a block of the heap. Letter case maps units one
// by one; no stretch ends between the units of a pair all the same.
AsciiStandIns LearnAsciiStandIns() {
    AsciiStandIns found;
    constexpr std::size_t Stretch = 256;
    char16_t upper[Stretch];
    // Unit 0 stays out: it would end the text for a platform that stops there.
    for (std::size_t first = 1; first < PlaneUnits;) {
        std::size_t count = std::min(first == 1 ? Stretch - 1 : Stretch, PlaneUnits - first);
        for (std::size_t i = 0; i < count; ++i) upper[i] = static_cast<char16_t>(first + i);
        if (first + count < PlaneUnits && IsHighSurrogate(upper[count - 1])) --count;
        platform::UpperCase(upper, count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t unit = first + i;
            if (unit < AsciiEnd) {
                if (upper[i] != static_cast<char16_t>(PlainUpper(static_cast<char>(unit)))) found.asciiPlain = false;
            } else if (upper[i] < AsciiEnd) {
                found.reached[upper[i]] = true;
            }
        }
        first += count;
    }
    return found;
}

}  // namespace

bool TagsStandInAsciiOnly(std::u16string_view tagUnits) {
    static const AsciiStandIns standIns = LearnAsciiStandIns();
    if (!standIns.asciiPlain) return false;
    for (const char16_t unit : tagUnits)
        if (unit < AsciiEnd && standIns.reached[unit]) return false;
    return true;
}

char16_t PlatformUpper(char16_t unit) noexcept {
    platform::UpperCase(&unit, 1);
    return unit;
}

TagBytes TagBytes::OfAnsiCodePage(std::u16string_view tagUnits) {
    return TagBytes(
        tagUnits,
        [](char byte, char16_t& unit) { return platform::MultiByteToWide(platform::CodePageAnsi, &byte, 1, &unit, 1) == 1; },
        [](char byte) { return platform::IsAnsiLeadByte(static_cast<unsigned char>(byte)); });
}

void TagBytes::Judge(std::u16string_view tagUnits) {
    ascii_ = TagsStandInAsciiOnly(tagUnits);
    for (int b = 1; b < 256 && ascii_; ++b) {
        const char byte = static_cast<char>(b);
        const char plain = PlainUpper(byte);
        const bool plainTagUnit = b < AsciiEnd && tagUnits.find(static_cast<char16_t>(plain)) != std::u16string_view::npos;
        ascii_ = !lead_[b] && units_[b] == (plainTagUnit ? plain : 0);
    }
}

}  // namespace textcase
