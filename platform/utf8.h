// UTF-16 to UTF-8 for what the tools print and the tests compare. Written out rather than
// taken from WideCharToMultiByte so that the native and the Windows builds
// print the very same bytes for the same text, lone surrogates included.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A surrogate pair becomes one four-byte sequence; a surrogate without its
// partner has no UTF-8 form and becomes U+FFFD, as a decoder would show it.
inline std::string Utf8FromUtf16(const char16_t* units, std::size_t count) {
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, replacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

inline std::string Utf8FromUtf16(const std::u16string& text) { return Utf8FromUtf16(text.data(), text.size()); }

}  // namespace platform
