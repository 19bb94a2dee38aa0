// Whether the tags and markers the readers look for in any letter case can
// be found on a text's bytes instead of on its decoded, upper-cased units.
// They can when the platform upper-cases ASCII as plain ASCII does and
// upper-cases no other unit to one of the tag's ASCII units: the tag can
// then only stand in ASCII units, and the code pages the readers decode
// (UTF-8, and the ANSI code page apart from its lead bytes) make every ASCII
// byte that same unit, in its place.
#pragma once

#include <string_view>

namespace textcase {

// Plain ASCII upper case of a byte.
constexpr char PlainUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// True when every tag made of the given ASCII units, in any letter case, can
// only stand in ASCII units of an upper-cased text. It maps every unit, so a
// caller asks once per process.
bool TagsStandInAsciiOnly(std::u16string_view tagUnits);

// Whether the bytes at `text` read `upperTag` in any letter case, as plain
// ASCII upper case compares them.
inline bool BytesReadTag(const char* text, std::string_view upperTag) noexcept {
    for (std::size_t i = 0; i < upperTag.size(); ++i)
        if (PlainUpper(text[i]) != upperTag[i]) return false;
    return true;
}

}  // namespace textcase
