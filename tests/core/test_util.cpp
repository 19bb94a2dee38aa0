/*
 * Converts strings for the tests: bytes to printable text cut to a limit, and UTF-8 to UTF-16 and
 * back.
 */
#include "test_util.h"

#include "platform/utf8.h"

namespace testutil {

std::string Shown(std::string_view bytes, std::size_t most) {
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : bytes.substr(0, most)) {
        // Unsigned, as a negative char would index before the digits: 0xE9 gives 14 and 9, shown
        // as \xE9.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[b >> 4];
            shown += digits[b & 15];
        }
    }
    // The count is of the input's bytes, not of the escaped text.
    return bytes.size() > most ? shown + "... (" + std::to_string(bytes.size()) + " bytes)" : shown;
}

std::u16string U16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        int extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if (b < 0xE0) { c = b & 0x1F; extra = 1; }
        else if (b < 0xF0) { c = b & 0x0F; extra = 2; }
        else { c = b & 0x07; extra = 3; }
        ++i;
        // Each following byte adds six bits; text ending inside a sequence ends the loop early.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        if (c >= 0x10000) {
            // A surrogate pair carries 20 bits: U+1F3B5 leaves 0xF3B5, giving 0xD83C and 0xDFB5.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string U8(std::u16string_view text) { return platform::Utf8FromUtf16(text.data(), text.size()); }

}  // namespace testutil
