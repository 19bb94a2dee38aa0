// Whether the tags and markers the readers look for in any letter case can
// be found on a text's bytes instead of on its decoded, upper-cased units.
// They can when the platform upper-cases ASCII as plain ASCII does and
// upper-cases no other unit to one of the tag's ASCII units: the tag can
// then only stand in ASCII units, and the code pages the readers decode
// (UTF-8, and the ANSI code page apart from its lead bytes) make every ASCII
// byte that same unit, in its place.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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

// A tag of at most eight bytes, read a word at a time: the letters' case bit
// is set in the word before comparing, which makes upper and lower case alike
// and nothing else (only 'A' and 'a' have the bits of 'a' with it set).
class WordTag {
public:
    constexpr explicit WordTag(std::string_view upperTag) noexcept : tag_(upperTag) {
        for (std::size_t i = 0; i < upperTag.size(); ++i) {
            const bool letter = upperTag[i] >= 'A' && upperTag[i] <= 'Z';
            const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(upperTag[i]) | (letter ? 0x20 : 0));
            caseBits_ |= std::uint64_t{letter ? 0x20U : 0U} << (8 * i);
            used_ |= std::uint64_t{0xFF} << (8 * i);
            lower_ |= byte << (8 * i);
        }
    }
    // Reads eight bytes at `text`, whatever the tag's length.
    bool ReadAt(const char* text) const noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t word;
            std::memcpy(&word, text, sizeof word);
            return ((word | caseBits_) & used_) == lower_;
        } else {
            return BytesReadTag(text, tag_);
        }
    }

private:
    std::string_view tag_;
    std::uint64_t caseBits_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t lower_ = 0;
};

}  // namespace textcase
