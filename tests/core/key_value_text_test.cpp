// The stripped text of a value that arrives in pieces, of which only the
// first bytes are kept: for texts about as long as what is kept, cut into
// pieces at every place or two, what is kept and whether it is cut are what
// stripping the whole text gives. Once text stands past the kept bytes the
// pieces after it are not looked at, so the texts reach the limit, stop
// just short of it and pass it, with whitespace on either side.
#include "playlist/key_value.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The text the whole value gives, and whether it is longer than `limit`.
struct Expected {
    std::string kept;
    bool cut;
};
Expected Whole(std::string_view text, std::size_t limit) {
    const std::string_view stripped = keyvalue::Stripped(text);
    return {std::string(stripped.substr(0, limit)), stripped.size() > limit};
}

// Texts of `limit` - 1 to `limit` + 2 bytes of text, with whitespace
// before, inside and after, and more text after a run of whitespace.
std::vector<std::string> TextsAround(std::size_t limit) {
    std::vector<std::string> texts = {"", " ", " \t\r\n "};
    for (std::size_t length = limit == 0 ? 0 : limit - 1; length <= limit + 2; ++length) {
        std::string word;
        for (std::size_t i = 0; i < length; ++i) word += static_cast<char>('a' + i % 26);
        texts.push_back(word);
        texts.push_back("  " + word + " \t");
        texts.push_back(word + "  x");
        texts.push_back(" " + word + "\n\nyz ");
        if (length >= 2) texts.push_back(word.substr(0, 1) + "  " + word.substr(1) + " ");
    }
    return texts;
}

TEST(KeyValueStrippedText, PiecesKeepWhatTheWholeTextKeeps) {
    for (const std::size_t limit : {0, 1, 2, 5, 8}) {
        for (const std::string& text : TextsAround(limit)) {
            const Expected expected = Whole(text, limit);
            // Three pieces, cut at every pair of places (empty pieces too).
            for (std::size_t first = 0; first <= text.size(); ++first) {
                for (std::size_t second = first; second <= text.size(); ++second) {
                    keyvalue::StrippedText pieces(limit);
                    const std::string_view all(text);
                    pieces.Append(all.substr(0, first));
                    pieces.Append(all.substr(first, second - first));
                    pieces.Append(all.substr(second));
                    const std::string where = "limit " + std::to_string(limit) + ", text \"" + text + "\" cut at " +
                                              std::to_string(first) + " and " + std::to_string(second);
                    EXPECT_EQ(std::string(pieces.Kept()), expected.kept) << where;
                    EXPECT_EQ(pieces.Cut(), expected.cut) << where;
                }
            }
        }
    }
}

TEST(KeyValueStrippedText, ResetKeepsANewTextFromNothing) {
    // A text cut at one limit, then another under a longer one.
    keyvalue::StrippedText text(2);
    text.Append(" abc d ");
    ASSERT_TRUE(text.Cut());
    for (const std::size_t limit : {1, 3, 4, 6}) {
        text.Reset(limit);
        text.Append("  ab");
        text.Append(" cd  ");
        const Expected expected = Whole("  ab cd  ", limit);
        EXPECT_EQ(std::string(text.Kept()), expected.kept) << "limit " << limit;
        EXPECT_EQ(text.Cut(), expected.cut) << "limit " << limit;
    }
}

}  // namespace
