// The M3U rules as functions of a line's places and facts, at their edges;
// and lines whose text ends in a cut sequence, which the reader judges from
// their bytes, held to the model at every cut, line end and bound where a
// line is carried.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "playlist/m3u_rules.h"
#include "playlist/playlist_info.h"
#include "test_util.h"
#include "tests/model/model.h"

using testutil::Str;

namespace {

using m3u::LineKind;
using m3u::NoPlace;

TEST(M3uRules, KindOfGivesTheHeaderPrecedenceAndTheEmptyLineNone) {
    struct Case {
        m3u::LineFacts facts;
        LineKind kind;
    };
    for (const Case& c : {Case{{true, true, true}, LineKind::Blank}, Case{{true, false, false}, LineKind::Blank},
                          Case{{false, true, true}, LineKind::Header}, Case{{false, true, false}, LineKind::Header},
                          Case{{false, false, true}, LineKind::Info}, Case{{false, false, false}, LineKind::Location}})
        EXPECT_EQ(m3u::KindOf(c.facts), c.kind) << c.facts.empty << c.facts.header << c.facts.info;
}

TEST(M3uRules, InfoPartsRunFromTheColonToTheFirstCommaAfterIt) {
    struct Case {
        std::uint64_t colon, comma;
        m3u::InfoParts parts;
        bool lengthEmpty;
    };
    for (const Case& c : {Case{7, NoPlace, {8, 8, 8}, true},  // no comma: the rest is the title
                          Case{7, 8, {8, 8, 9}, true},        // the comma right after the colon
                          Case{7, 9, {8, 9, 10}, false},      // one byte of length text
                          Case{7, 12, {8, 12, 13}, false}, Case{0, 1, {1, 1, 2}, true},
                          Case{NoPlace, NoPlace, {0, 0, 0}, true}}) {  // a text without a colon: from its start
        const m3u::InfoParts got = m3u::InfoPartsOf(c.colon, c.comma);
        EXPECT_EQ(got.lengthStart, c.parts.lengthStart) << c.colon << "," << c.comma;
        EXPECT_EQ(got.lengthEnd, c.parts.lengthEnd) << c.colon << "," << c.comma;
        EXPECT_EQ(got.titleStart, c.parts.titleStart) << c.colon << "," << c.comma;
        EXPECT_EQ(got.LengthEmpty(), c.lengthEmpty) << c.colon << "," << c.comma;
    }
}

TEST(M3uRules, LengthIsUnknownForAnEmptyLengthTextAndElseItsReading) {
    int reads = 0;
    const auto reading = [&] {
        ++reads;
        return -7;
    };
    EXPECT_EQ(m3u::LengthOf(m3u::InfoPartsOf(7, 8), reading), Unset);
    EXPECT_EQ(m3u::LengthOf(m3u::InfoPartsOf(7, NoPlace), reading), Unset);
    EXPECT_EQ(reads, 0);  // an empty text is not read at all
    EXPECT_EQ(m3u::LengthOf(m3u::InfoPartsOf(7, 10), reading), -7);
    EXPECT_EQ(m3u::LengthFromText(u"#EXTINF:-12x,T", m3u::InfoPartsOf(7, 11)), -12);
    EXPECT_EQ(m3u::LengthFromText(u"#EXTINF:,T", m3u::InfoPartsOf(7, 8)), Unset);
}

std::string Hex(const std::string& bytes) { return testutil::Shown(bytes, 120); }

constexpr std::size_t Read = 256 * 1024;
constexpr std::size_t Carry = 4096;  // the longest line an M3U read carries whole

// A line that ends in a sequence cut short, judged by the reader as the
// model judges its decoded text: every cut of a two-, three- and four-byte
// sequence, with nothing, a letter, a comma or a colon after the cut (which
// Wine's conversion takes into the sequence after a four-byte lead), at the
// end of an info line, a location, a stream, and a tag that is one only
// while the byte after the cut stands; ended by LF, CRLF, a zero byte, 0x1A
// and the file's end; listed, and past the listing, where only the bytes
// judge it; short, at the carry bound, and ending at the first read's end.
class M3uCutEnds : public ::testing::Test {
protected:
    void Check(const std::string& bytes, const std::string& what) {
        const model::Document want = model::Load(bytes, u"m3u");
        const auto path = testutil::Wide(dir_.Write("cut.m3u", bytes));
        PlaylistInfo info;
        ASSERT_TRUE(info.Load(path.c_str())) << what;
        ASSERT_EQ(info.entries.size(), want.count) << what;
        EXPECT_EQ(info.knownSeconds, want.totals.known) << what;
        EXPECT_EQ(info.rawSeconds, want.totals.raw) << what;
        EXPECT_EQ(Str(info.tipText), want.tip.text) << what;
        ++checked_;
    }

    // The line between an info line and a location, so that its kind and
    // length show in the count and the totals; `before` entries first.
    static std::string Around(const std::string& line, const std::string& end, int before) {
        std::string bytes;
        for (int n = 1; n <= before; ++n) bytes += "#EXTINF:" + std::to_string(n) + ",T\nt.mp3\n";
        bytes += "#EXTINF:3,x\n" + line + end;
        return end.empty() ? bytes : bytes + "after.mp3\n";
    }

    testutil::ScratchDir dir_;
    int checked_ = 0;
};

const char* const Cuts[] = {"\xC3", "\xE2", "\xE2\x82", "\xF0", "\xF0\x9F", "\xF0\x9F\x8E"};
const char* const AfterCut[] = {"", "x", ",", ":"};
// An info line, a location, a stream, and an info line whose length text is
// empty only when the conversion takes the comma after the cut.
const char* const Bodies[] = {"#EXTINF:4,ab", "loc", "http://s", "#EXTINF:x"};
// The line ends, the zero byte's with the rest of its line; "" is the file's end.
const std::string LineEnds[] = {"\n", "\r\n", std::string("\0#EXTM3U:,\n", 11), "\x1A", ""};

class M3uCutEndsByEnd : public M3uCutEnds, public ::testing::WithParamInterface<std::size_t> {
protected:
    const std::string& End() const { return LineEnds[GetParam()]; }
};

TEST_P(M3uCutEndsByEnd, EveryCutIsJudgedAsItsDecodedText) {
    for (const char* body : Bodies)
        for (const char* cut : Cuts)
            for (const char* after : AfterCut)
                for (const int before : {0, 200}) {
                    const std::string line = std::string(body) + cut + after;
                    Check(Around(line, End(), before), Hex(line) + " ended by " + Hex(End()) + " after " + std::to_string(before));
                    if (HasFailure()) return;
                }
    EXPECT_EQ(checked_, 4 * 6 * 4 * 2);
}

// Header lines after `start` that bring the next line's start to `offset`.
std::string PaddingTo(const std::string& start, std::size_t offset) {
    std::string padding;
    while (start.size() + padding.size() + 4000 < offset) padding += "#EXTM3U" + std::string(1992, 'p') + "\n";
    return padding + "#EXTM3U" + std::string(offset - start.size() - padding.size() - 8, 'p') + "\n";
}

TEST_P(M3uCutEndsByEnd, CutLinesAtTheCarryBoundAndAtTheReadsEnd) {
    // The first read's bytes that may be handled: all but the lookahead.
    const std::size_t ready = Read - m3u::InfoTagLength;
    for (const char* body : {"#EXTINF:4,ab", "loc", "#EXTINF:x"})
        for (const char* cut : {"\xE2\x82", "\xC3", "\xF0"})
            for (const char* after : {"", ","})
                for (const int before : {0, 200}) {
                    const std::string tail = std::string(cut) + after;
                    const std::string start = Around("", "", before);
                    const auto check = [&](std::size_t lineStart, std::size_t size, const char* where) {
                        const std::string line = body + std::string(size - std::strlen(body) - tail.size(), 'p') + tail;
                        std::string bytes = start + PaddingTo(start, lineStart) + line + End();
                        if (!End().empty()) bytes += "after.mp3\n";
                        Check(bytes, Hex(line) + " ended by " + Hex(End()) + ", " + where + " " + std::to_string(lineStart));
                    };
                    // A line of which the first read holds one byte less than
                    // is carried, as many, and one more, when it is read in pieces.
                    for (const std::size_t held : {Carry - 1, Carry, Carry + 1}) check(ready - held, held + 50, "from");
                    // A line of 100 bytes that ends just before, at and just after the first read's end.
                    for (const std::size_t lineEnd : {Read - 1, Read, Read + 1}) check(lineEnd - 100, 100, "to");
                    if (HasFailure()) return;
                }
    EXPECT_EQ(checked_, 3 * 3 * 2 * 2 * 6);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, M3uCutEndsByEnd, ::testing::Range(std::size_t{0}, std::size(LineEnds)));

}  // namespace
