// The stream rule's scanner: fed a text in pieces, split at every place or
// two, it answers as its single feed of the whole decoded text does, which
// answers as the search in the upper-cased text does; on bytes, in the ANSI
// code page and in code pages described by hand (one with lead bytes, one
// whose high byte decodes to a marker letter), it answers as the single feed
// of their decoding.
#include "playlist/stream_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "playlist/playlist_info.h"
#include "text/cstring.h"

namespace {

using namespace std::string_literals;

// Markers cut, doubled, broken, after partial ones, beside zero and high
// bytes, and at every place of values around the 16- and 64-byte vectors.
std::vector<std::string> ByteTexts() {
    std::vector<std::string> texts = {
        "http://a", "HtTp://", "xhttp://", "hhttp://", "htthttp://", "httphttp://", "http:/", "http:/x/", "ttp://",
        "http//", "HTTP:://", "htp:://", "D:\\x\\http://y", "h\0ttp://"s, "http://\0"s, "\0http://"s, "http:/\0/"s,
        "\xE9http://", "http\xC0//", "ht\xE9tp://", "\x81http://", "\x81\x81http://", "\x81h\x81http://", "http:\x81//",
        "h", "", ":", "://", "hhhhhhh", "http:http:http://",
    };
    for (const std::size_t size : {15, 16, 17, 63, 64, 65, 70})
        for (std::size_t at = 0; at + 7 <= size; at += 3) texts.push_back(std::string(at, 'a') + "hTTp://" + std::string(size - at - 7, 'b'));
    // A colon too near a piece's start to end a marker (whose bytes before
    // it would lie outside the piece), and a zero byte there that ends the
    // text before a marker, in values the vectors take whole.
    for (const std::size_t size : {16, 17, 40, 64})
        for (std::size_t at = 0; at <= stream::ColonAt; ++at) {
            texts.push_back(std::string(at, 'p') + "://" + std::string(size - at - 3, 'b'));
            texts.push_back(std::string(at, 'a') + '\0' + "http://" + std::string(size - at - 8, 'b'));
        }
    return texts;
}

// Each byte its own unit.
std::u16string Latin1(std::string_view bytes) { return std::u16string(bytes.begin(), bytes.end()); }

bool SearchedInUpperCase(const std::u16string& text) {
    return ContainsNoCase(CString(text.data(), static_cast<int>(text.size())), u"http://");
}

// Feeds the pieces [0, i), [i, j), [j, size) for every i <= j, and calls
// check(answer, i, j).
template <typename Text, typename Feed, typename Check>
void EverySplit(const Text& text, Feed&& feed, Check&& check) {
    for (std::size_t i = 0; i <= text.size(); ++i) {
        for (std::size_t j = i; j <= text.size(); ++j) {
            stream::Scanner scanner;
            feed(scanner, text.substr(0, i));
            feed(scanner, text.substr(i, j - i));
            feed(scanner, text.substr(j));
            check(scanner.Found(), i, j);
        }
    }
}

TEST(StreamRule, DecodedTextInAnyPiecesAnswersAsTheWholeAndAsTheSearchInUpperCase) {
    std::vector<std::u16string> texts;
    for (const std::string& bytes : ByteTexts()) texts.push_back(Latin1(bytes));
    // A pair, letters other cases map near ASCII, full-width letters.
    for (const char16_t* text : {u"\U0001F3B5http://", u"http\U0001F3B5://", u"\u0131http://", u"\uFF48\uFF54\uFF54\uFF50://",
                                 u"\u212Attp://", u"HTTP://\u0130"})
        texts.push_back(text);
    for (const std::u16string& text : texts) {
        const bool whole = stream::Holds(text);
        EXPECT_EQ(whole, SearchedInUpperCase(text)) << testing::PrintToString(text);
        EverySplit(
            std::u16string_view(text), [](stream::Scanner& s, std::u16string_view piece) { s.Feed(piece); },
            [&](bool found, std::size_t i, std::size_t j) {
                EXPECT_EQ(found, whole) << testing::PrintToString(text) << " cut at " << i << " and " << j;
            });
    }
}

// The decoded text of ANSI bytes, to their first zero byte.
std::u16string AnsiDecoded(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::u16string text(bytes.size(), u'\0');
    const int written = platform::MultiByteToWide(platform::CodePageAnsi, bytes.data(), static_cast<int>(bytes.size()),
                                                  text.data(), static_cast<int>(text.size()));
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return text;
}

// The bytes through FeedFirst where it takes them (the first bytes of a
// text that fill one to four vectors, in a page read as ASCII), else FeedBytes.
void FeedFirstOrBytes(stream::Scanner& s, std::string_view piece, const textcase::TagBytes& page) {
    if (!s.FeedFirst(piece, page)) s.FeedBytes(piece, page);
}

TEST(StreamRule, AnsiBytesInAnyPiecesAnswerAsTheirDecodedText) {
    for (const std::string& bytes : ByteTexts()) {
        const bool decoded = stream::Holds(AnsiDecoded(bytes));
        EverySplit(
            std::string_view(bytes), [](stream::Scanner& s, std::string_view piece) { s.FeedBytes(piece, stream::AnsiBytes()); },
            [&](bool found, std::size_t i, std::size_t j) {
                EXPECT_EQ(found, decoded) << testing::PrintToString(bytes) << " cut at " << i << " and " << j;
            });
        EverySplit(
            std::string_view(bytes),
            [](stream::Scanner& s, std::string_view piece) { FeedFirstOrBytes(s, piece, stream::AnsiBytes()); },
            [&](bool found, std::size_t i, std::size_t j) {
                EXPECT_EQ(found, decoded) << "first feed: " << testing::PrintToString(bytes) << " cut at " << i << " and " << j;
            });
    }
}

// A code page described by hand: a lead byte and the byte after it make one
// unit that is no marker unit; any other byte is the unit `unitOf` gives.
struct HandCodePage {
    bool (*isLead)(char);
    char16_t (*unitOf)(char);

    textcase::TagBytes Bytes() const {
        return textcase::TagBytes(
            stream::MarkerUnitsView, [this](char byte, char16_t& unit) { return unit = unitOf(byte), true; }, isLead);
    }
    std::u16string Decoded(std::string_view bytes) const {
        bytes = bytes.substr(0, bytes.find('\0'));
        std::u16string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (isLead(bytes[i])) {
                text += u'\u4E00';
                ++i;
            } else {
                text += unitOf(bytes[i]);
            }
        }
        return text;
    }
};

char16_t ByteAsUnit(char byte) { return static_cast<unsigned char>(byte); }

TEST(StreamRule, BytesOfCodePagesThatAreNotReadAsAsciiAnswerAsTheirDecodedText) {
    const struct {
        const char* name;
        HandCodePage page;
    } pages[] = {
        // Lead bytes as Shift JIS has them: a trail may be an ASCII letter.
        {"lead bytes",
         {[](char byte) {
              const auto b = static_cast<unsigned char>(byte);
              return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
          },
          ByteAsUnit}},
        // 0xE9 decodes to 'h' and 0xC0 to '/'.
        {"high bytes that decode to marker units",
         {[](char) { return false; },
          [](char byte) -> char16_t { return byte == '\xE9' ? u'h' : byte == '\xC0' ? u'/' : ByteAsUnit(byte); }}},
    };
    for (const auto& p : pages) {
        const textcase::TagBytes bytesOfPage = p.page.Bytes();
        EXPECT_FALSE(bytesOfPage.JudgedAsAscii()) << p.name;
        for (const std::string& bytes : ByteTexts()) {
            const bool decoded = stream::Holds(p.page.Decoded(bytes));
            EverySplit(
                std::string_view(bytes), [&](stream::Scanner& s, std::string_view piece) { s.FeedBytes(piece, bytesOfPage); },
                [&](bool found, std::size_t i, std::size_t j) {
                    EXPECT_EQ(found, decoded) << p.name << ": " << testing::PrintToString(bytes) << " cut at " << i << " and " << j;
                });
            EverySplit(
                std::string_view(bytes),
                [&](stream::Scanner& s, std::string_view piece) { FeedFirstOrBytes(s, piece, bytesOfPage); },
                [&](bool found, std::size_t i, std::size_t j) {
                    EXPECT_EQ(found, decoded) << p.name << ", first feed: " << testing::PrintToString(bytes) << " cut at " << i
                                              << " and " << j;
                });
        }
    }
}

TEST(StreamRule, ACodePageOfAsciiBytesIsReadAsAsciiWhereLetterCaseLetsIt) {
    const textcase::TagBytes ascii(
        stream::MarkerUnitsView, [](char byte, char16_t& unit) { return unit = ByteAsUnit(byte), true; }, [](char) { return false; });
    EXPECT_EQ(ascii.JudgedAsAscii(), textcase::TagsStandInAsciiOnly(stream::MarkerUnitsView));
    EXPECT_EQ(ascii.UnitOf('h'), 'H');
    EXPECT_EQ(ascii.UnitOf(':'), ':');
    EXPECT_EQ(ascii.UnitOf('x'), 0);
}

}  // namespace
