// The judgement of a text's end from its bytes: whether the platform's
// conversion gives its last ASCII bytes as they are. Held to the conversion
// of the whole text, for every byte from 0x80 up with the bytes after it of
// each kind a decoder tells apart.
#include "playlist/text_decode.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/model/model.h"

namespace {

using textdecode::CutSequences;

std::string Hex(const std::string& bytes) { return testutil::Shown(bytes); }

// The places of a text's ASCII, all the byte scanner's facts turn on: its
// bytes with each run of bytes from 0x80 up as one 0x80, and its decoded
// units with each run of units from 0x80 up the same.
std::string AsciiShapeOfBytes(const std::string& bytes) {
    std::string shape;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) shape += c;
        else if (shape.empty() || shape.back() != '\x80') shape += '\x80';
    }
    return shape;
}

std::string AsciiShapeOfDecoded(const std::string& bytes) {
    const std::optional<std::u16string> text = model::Decode(platform::CodePageUtf8, bytes);
    if (!text) return "no conversion";
    // A conversion of one unit reads as empty (a count of one is the
    // terminator's alone), which it is only when that unit took the
    // terminator in: a U+FFFD.
    if (text->empty() && !bytes.empty()) return "\x80";
    std::string shape;
    for (const char16_t u : *text) {
        if (u < 0x80) shape += static_cast<char>(u);
        else if (shape.empty() || shape.back() != '\x80') shape += '\x80';
    }
    return shape;
}

bool JudgedKept(const std::string& text) {
    return CutSequences::OfThisPlatform().KeepAsciiBefore(text.data() + text.size(), text.size());
}

// Every byte from 0x80 up, with up to three bytes after it of each kind a
// decoder tells apart, after nothing, after ASCII and after a whole sequence.
std::vector<std::string> TextsEndingNearHighBytes() {
    const std::string afterBytes[] = {"a", ":", "\x80", "\x9F", "\xA0", "\xBF", "\xC3", "\xE2", "\xF0"};
    std::vector<std::string> tails = {""}, last = {""};
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::string> longer;
        for (const std::string& tail : last)
            for (const std::string& b : afterBytes) longer.push_back(tail + b);
        tails.insert(tails.end(), longer.begin(), longer.end());
        last = longer;
    }
    std::vector<std::string> texts;
    for (const char* before : {"", "ab", "\xC3\xA9"})
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
            for (const std::string& tail : tails) texts.push_back(before + std::string(1, static_cast<char>(byte)) + tail);
    return texts;
}

TEST(CutSequences, AnEndJudgedKeptIsKeptByTheWholeConversion) {
    int judgedKept = 0;
    for (const std::string& text : TextsEndingNearHighBytes()) {
        if (!JudgedKept(text)) continue;
        ++judgedKept;
        ASSERT_EQ(AsciiShapeOfDecoded(text), AsciiShapeOfBytes(text)) << Hex(text);
    }
    EXPECT_GT(judgedKept, 100000);
}

TEST(CutSequences, TheEndsOfLinesCutWithinASequenceAreJudgedKept) {
    // Nothing after the cut: every conversion ends the sequence at the end.
    for (const std::string& text : {std::string("#EXTINF:4,ab\xE2\x82"), std::string("loc\xC3"), std::string("a\xF0\x9F\x8E"),
                                    std::string("a\xF0\x9F"), std::string("a\xF0"), std::string("\xE2"), std::string("\xC3")}) {
        EXPECT_TRUE(JudgedKept(text)) << Hex(text);
        EXPECT_EQ(AsciiShapeOfDecoded(text), AsciiShapeOfBytes(text)) << Hex(text);
    }
}

// After none to nine ASCII bytes, so that the bytes before the end are fewer
// than a word, a word, and more.
TEST(CutSequences, EachByteWithAsciiAfterItIsJudgedAsTheConversionTreatsIt) {
    const CutSequences& cut = CutSequences::OfThisPlatform();
    for (std::size_t before = 0; before <= 9; ++before) {
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            for (std::size_t after = 1; after <= CutSequences::MostAfter; ++after) {
                const std::string text = std::string(before, 'b') + std::string(1, static_cast<char>(byte)) + std::string(after, 'c');
                const bool kept = AsciiShapeOfDecoded(text) == AsciiShapeOfBytes(text);
                EXPECT_EQ(JudgedKept(text), kept) << Hex(text);
                // Taken from the byte on, when it takes the end.
                EXPECT_EQ(cut.TakenBefore(text.data() + text.size(), text.size()), kept ? 0 : after + 1) << Hex(text);
                EXPECT_EQ(cut.TakesTheEnd(static_cast<unsigned char>(byte), after), !kept) << Hex(text);
                if (!kept) {
                    EXPECT_GT(cut.Reach(), after) << Hex(text);
                }
                // Only as many bytes as the caller has count.
                EXPECT_TRUE(cut.KeepAsciiBefore(text.data() + text.size(), after)) << Hex(text);
            }
        }
    }
}

}  // namespace
