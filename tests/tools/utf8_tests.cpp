#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char* what;
    std::u16string units;
    std::string bytes;
};

// Each width of UTF-8 once, its boundaries, and every way a surrogate can
// stand without its partner: each such unit alone becomes U+FFFD.
const Utf8Case utf8Cases[] = {
    {"empty", u"", ""},
    {"ascii with newline", u"a\nb", "a\nb"},
    {"last one-byte and first two-byte", u"\x7F\x80", "\x7F\xC2\x80"},
    {"last two-byte and first three-byte", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
    {"accents cyrillic cjk", u"é Я 東", "\xC3\xA9 \xD0\xAF \xE6\x9D\xB1"},
    {"last unit before and first after the surrogates", u"\uD7FF\uE000", "\xED\x9F\xBF\xEE\x80\x80"},
    {"surrogate pair", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
    {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"lone high at the end", u"a\xD83C", "a\xEF\xBF\xBD"},
    {"lone low", u"\xDFB5z", "\xEF\xBF\xBDz"},
    {"high before a non-surrogate", u"\xD83Cz", "\xEF\xBF\xBDz"},
    {"two highs then a low", u"\xD83C\xD83C\xDFB5", "\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},
    {"low then high", u"\xDFB5\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"embedded zero kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

TEST(Utf8FromUtf16, EncodesEveryCase) {
    for (const Utf8Case& c : utf8Cases) {
        EXPECT_EQ(platform::Utf8FromUtf16(c.units), c.bytes) << c.what;
    }
}

TEST(Utf8FromUtf16, CountBoundsTheInputNotTheTerminator) {
    // A pair cut by the count is a lone high surrogate within the count.
    const char16_t text[] = u"x\U0001F3B5";
    EXPECT_EQ(platform::Utf8FromUtf16(text, 2), "x\xEF\xBF\xBD");
}

}  // namespace
