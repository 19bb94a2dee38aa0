#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "test_util.h"
#include "tip/tip_layout.h"
#include "tip/tip_text.h"

using testutil::Str;

namespace {

struct DurationCase {
    std::int32_t seconds, raw;
    const char16_t* text;
};

class DurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTest, WritesHoursMinutesAndSecondsAsUsersSeeThem) {
    const auto& c = GetParam();
    EXPECT_EQ(Str(DurationText(c.seconds, c.raw)), c.text) << c.seconds << ", " << c.raw;
}

// With zero seconds the second number decides: -2 gives dashes, 5 gives 00:00. Minutes lose their
// padding from one minute up to an hour, so 59 gives 00:59 but 60 gives 1:00. The largest row is
// 596523 * 3600 + 847, and 847 seconds are 14:07.
INSTANTIATE_TEST_SUITE_P(Table, DurationTextTest, ::testing::Values(
    DurationCase{0, 0, u"00:00"}, DurationCase{0, -2, u"--:--"}, DurationCase{0, 5, u"00:00"},
    DurationCase{-1, 0, u"--:--"}, DurationCase{-2, 0, u"--:--"}, DurationCase{INT32_MIN, 0, u"--:--"},
    DurationCase{7, 0, u"00:07"}, DurationCase{59, 0, u"00:59"}, DurationCase{60, 0, u"1:00"},
    DurationCase{65, 0, u"1:05"}, DurationCase{600, 0, u"10:00"}, DurationCase{3599, 0, u"59:59"},
    DurationCase{3600, 0, u"1:00:00"}, DurationCase{3605, 0, u"1:00:05"}, DurationCase{3900, 0, u"1:05:00"},
    DurationCase{360000, 0, u"100:00:00"}, DurationCase{2147483647, 0, u"596523:14:07"},
    // A known total with unknown lengths beside it still shows the total.
    DurationCase{65, -4, u"1:05"}));

// The readers count an entry line's units before it is written, and the
// limit is held against the count: it must be the written text's own at
// every width a number, a title or a length steps to. raw goes to the
// duration alone; an entry line's own length is never a sum.
struct WidthCase {
    std::int32_t number;
    int titleUnits;
    std::int32_t seconds, raw;
};

void PrintTo(const WidthCase& c, std::ostream* out) {
    *out << "number " << c.number << ", title units " << c.titleUnits << ", seconds " << c.seconds << ", raw " << c.raw;
}

class TipWidthsTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TipWidthsTest, CountsAreTheUnitsOfTheWrittenTexts) {
    const auto& c = GetParam();
    const std::u16string titleText(static_cast<std::size_t>(c.titleUnits), u'x');
    const CString title(titleText.data(), c.titleUnits);
    // Appended after a line already there, as the tip's lines are.
    CString tip(u" 1. a   (00:00)\n");
    const int lineStart = tip.GetLength();
    tip::AppendEntryLine(tip, c.number, title, c.seconds);
    EXPECT_EQ(tip::EntryLineLength(c.number, c.titleUnits, c.seconds), tip.GetLength() - lineStart);
    EXPECT_EQ(tip::DurationLength(c.seconds, c.raw), DurationText(c.seconds, c.raw).GetLength());
}

constexpr int LongestTitle = tip::LongestShownTitle;
INSTANTIATE_TEST_SUITE_P(Table, TipWidthsTest, ::testing::Values(
    // The number's pad and digits.
    WidthCase{1, 0, 65, 0}, WidthCase{9, 1, 65, 0}, WidthCase{10, LongestTitle, 65, 0}, WidthCase{99, 0, 65, 0},
    WidthCase{100, 1, 65, 0}, WidthCase{101, LongestTitle, 65, 0}, WidthCase{0, 1, 65, 0},
    WidthCase{-1, 0, 65, 0}, WidthCase{INT32_MIN, 1, 65, 0}, WidthCase{INT32_MAX, LongestTitle, 65, 0},
    // Each field of the length: unknown, empty, padded, hours of more digits.
    WidthCase{1, 1, -1, 0}, WidthCase{9, 0, INT32_MIN, 0}, WidthCase{10, 1, 0, 0}, WidthCase{99, 1, 9, 0},
    WidthCase{100, 0, 10, 0}, WidthCase{1, LongestTitle, 59, 0}, WidthCase{9, 1, 60, 0},
    WidthCase{10, 0, 599, 0}, WidthCase{99, 1, 600, 0}, WidthCase{100, 1, 3599, 0},
    WidthCase{101, 0, 3600, 0}, WidthCase{1, 1, 3609, 0}, WidthCase{9, 0, 3660, 0}, WidthCase{10, 1, 4140, 0},
    WidthCase{99, 0, 4200, 0}, WidthCase{100, 1, 35999, 0}, WidthCase{101, 1, 36000, 0},
    WidthCase{1, 0, 359999, 0}, WidthCase{9, 1, 360000, 0}, WidthCase{10, LongestTitle, INT32_MAX, 0},
    // The sum beside a length: no seconds read "--:--" only after a negative one.
    WidthCase{1, 1, 0, -1}, WidthCase{9, 0, 0, 5}, WidthCase{10, 1, 65, -4}, WidthCase{99, 1, -1, 5},
    WidthCase{100, 0, 0, INT32_MIN}));

struct SizeCase {
    std::uint32_t size;
    const char16_t* text;
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, PicksTheUnitAndTheFigureAfterTheComma) {
    EXPECT_EQ(Str(SizeTextForBytes(GetParam().size)), GetParam().text) << GetParam().size;
}

// A unit starts one byte past its power of 1024, so 1024 itself stays in bytes. The figure after
// the comma is not a decimal fraction: 2047 leaves 1023 bytes over 1 KB, and 1023 / 100 gives 10;
// 1572864 leaves 524288 over 1 MB, and 524288 / 10000 gives 52.
INSTANTIATE_TEST_SUITE_P(Table, SizeTextTest, ::testing::Values(
    SizeCase{0, u"Size: 0 bytes"}, SizeCase{1023, u"Size: 1023 bytes"}, SizeCase{1024, u"Size: 1024 bytes"},
    SizeCase{1025, u"Size: 1,0 KB"}, SizeCase{1536, u"Size: 1,5 KB"}, SizeCase{2047, u"Size: 1,10 KB"},
    SizeCase{1048575, u"Size: 1023,10 KB"}, SizeCase{1048576, u"Size: 1024,0 KB"},
    SizeCase{1048577, u"Size: 1,0 MB"}, SizeCase{1572864, u"Size: 1,52 MB"},
    SizeCase{1073741824, u"Size: 1024,0 MB"}, SizeCase{1073741825, u"Size: 1,0 GB"},
    SizeCase{4294967294u, u"Size: 3,1073 GB"}, SizeCase{4294967295u, u""}));

TEST(DecimalText, CoversTheWholeRange) {
    EXPECT_EQ(Str(DecimalText(0)), u"0");
    EXPECT_EQ(Str(DecimalText(-7)), u"-7");
    EXPECT_EQ(Str(DecimalText(INT32_MAX)), u"2147483647");
    // This value has no positive counterpart in 32 bits, so negating it there before taking digits
    // would overflow.
    EXPECT_EQ(Str(DecimalText(INT32_MIN)), u"-2147483648");
}

}  // namespace
