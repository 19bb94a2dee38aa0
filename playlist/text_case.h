// Whether the tags and markers the readers look for in any letter case can
// be found on a text's bytes instead of on its decoded, upper-cased units.
// They can when the platform upper-cases ASCII as plain ASCII does and
// upper-cases no other unit to one of the tag's ASCII units: the tag can
// then only stand in ASCII units, and the code pages the readers decode
// (UTF-8, and the ANSI code page apart from its lead bytes) make every ASCII
// byte that same unit, in its place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace textcase {

// The first unit of a pair, which letter case takes with the next.
constexpr bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
// Units of the first plane, and of ASCII.
inline constexpr std::size_t PlaneUnits = 0x10000;
inline constexpr char16_t AsciiEnd = 0x80;

// Plain ASCII upper case of a byte.
constexpr char PlainUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// True when every tag made of the given ASCII units, in any letter case, can
// only stand in ASCII units of an upper-cased text. The first call maps
// every unit; later ones, for these tags or others, ask what it learnt.
bool TagsStandInAsciiOnly(std::u16string_view tagUnits);

// What each byte of a code page gives, on its own, of a set of ASCII tag
// units: the unit it decodes and upper-cases to when that is one of them,
// else 0; and whether it is a lead byte, which takes the next byte into a
// two-byte character. It asks the platform of every byte and unit, so a
// caller keeps one for the process.
class TagBytes {
public:
    // The ANSI code page's.
    static TagBytes OfAnsiCodePage(std::u16string_view tagUnits);
    // A code page described byte by byte: decode(byte, unit) gives the unit
    // of a byte that decodes alone (false for one that does not), isLead(byte)
    // whether it is a lead byte.
    template <typename Decode, typename Lead>
    TagBytes(std::u16string_view tagUnits, Decode&& decode, Lead&& isLead);

    char UnitOf(char byte) const noexcept { return units_[static_cast<unsigned char>(byte)]; }
    bool IsLead(char byte) const noexcept { return lead_[static_cast<unsigned char>(byte)]; }
    // The one answer to whether the tags can be found on the bytes as plain
    // ASCII compares them: they stand in ASCII units only
    // (TagsStandInAsciiOnly), no byte is a lead byte (whose trail may be an
    // ASCII byte), and each byte gives the tag unit its plain upper case is,
    // and no other.
    bool JudgedAsAscii() const noexcept { return ascii_; }

private:
    TagBytes() = default;
    void Judge(std::u16string_view tagUnits);

    char units_[256] = {};
    bool lead_[256] = {};
    bool ascii_ = false;
};

// A unit upper-cased by the platform.
char16_t PlatformUpper(char16_t unit) noexcept;

template <typename Decode, typename Lead>
TagBytes::TagBytes(std::u16string_view tagUnits, Decode&& decode, Lead&& isLead) {
    // Byte 0 ends a text and gives no unit.
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        lead_[b] = isLead(byte);
        char16_t unit = 0;
        if (lead_[b] || !decode(byte, unit)) continue;
        const char16_t upper = PlatformUpper(unit);
        if (upper != 0 && upper < AsciiEnd && tagUnits.find(upper) != std::u16string_view::npos) units_[b] = static_cast<char>(upper);
    }
    Judge(tagUnits);
}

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
