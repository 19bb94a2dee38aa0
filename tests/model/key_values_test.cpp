// The model's text-mode lines, key-value syntax and integer reading.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "tests/model/model.h"

namespace {

using namespace std::string_literals;

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits.
struct LinesCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class TextModeLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextModeLinesTest, CutsTheFileIntoItsLines) {
    const auto got = model::TextModeLines(GetParam().bytes);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), GetParam().lines);
}

// The expected lines carry no line feed, and a final one opens no further line: "a\nb\n" gives two
// lines, "\n" gives one empty line. Literals are split after \x1A because a following hex digit
// such as 'c' would join the escape. Rows with zero bytes need the s suffix, since a plain literal
// would end at the first zero.
INSTANTIATE_TEST_SUITE_P(Table, TextModeLinesTest, ::testing::Values(
    LinesCase{"Empty", "", {}},
    LinesCase{"LastLineNeedsNoLf", "a\nb", {"a", "b"}},
    LinesCase{"FinalLfEndsTheLastLine", "a\nb\n", {"a", "b"}},
    LinesCase{"LfAloneIsOneEmptyLine", "\n", {""}},
    LinesCase{"EmptyLinesCount", "\n\na\n\n", {"", "", "a", ""}},
    LinesCase{"CrLfGoesWhole", "a\r\nb\r\n", {"a", "b"}},
    LinesCase{"OnlyTheCrBeforeTheLfGoes", "\r\r\n", {"\r"}},
    LinesCase{"LoneCrStays", "a\rb\r", {"a\rb\r"}},
    LinesCase{"LfCrIsLineThenCr", "a\n\rb", {"a", "\rb"}},
    LinesCase{"SubstituteByteEndsTheFile", "a\nb\x1A" "c\nd\n", {"a", "b"}},
    LinesCase{"SubstituteByteFirst", "\x1A" "a\n", {}},
    LinesCase{"SubstituteByteAfterLf", "a\n\x1A\n", {"a"}},
    LinesCase{"ZeroBytesAreText", "a\0b\n\0"s, {"a\0b"s, "\0"s}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

using Table = std::map<std::string, std::string>;

// The three strings that steer the reading; they may be longer than one character, as the rows
// with "==" and "//" show.
struct Markers {
    const char* delimiter;
    const char* comment;
    const char* end;
};
constexpr Markers Pls{"=", "#", "EndConfigFile"};

struct KeyValueCase {
    const char* name;
    std::string bytes;
    Table values;
    // The default lets most rows leave the markers out.
    Markers markers = Pls;
};

void PrintTo(const KeyValueCase& c, std::ostream* out) { *out << c.name; }

class KeyValuesTest : public ::testing::TestWithParam<KeyValueCase> {};

TEST_P(KeyValuesTest, KeepsTheLastValueOfEveryKey) {
    const KeyValueCase& c = GetParam();
    // Whole maps are compared, so a key that should have been dropped fails the test just as a
    // missing one does.
    EXPECT_EQ(model::KeyValues::Read(c.bytes, c.markers.delimiter, c.markers.comment, c.markers.end).values, c.values);
}

// A line is first cut at its comment, then tested for the end marker anywhere in it, and only then
// split at its first delimiter. A line without a delimiter extends the value before it, or is
// dropped if there is none. Blanks go from the ends of the finished value, not from each line: in
// WorkedExample "My Song " keeps its blank before "\n  part two", and "k=\nline" gives just
// "line". An empty line ends a value, but a comment line within it adds its leading blanks without
// a line feed.
INSTANTIATE_TEST_SUITE_P(Table, KeyValuesTest, ::testing::Values(
    KeyValueCase{"WorkedExample",
                 "[playlist]\nTitle1 = My Song # best\n  part two\n\nFile1=C:\\a=b.mp3\nEndConfigFile\nLength1=5\n",
                 {{"Title1", "My Song \n  part two"}, {"File1", "C:\\a=b.mp3"}}},
    KeyValueCase{"EmptyFile", "", {}},
    KeyValueCase{"CommentsAndBlankLinesOnly", "# one\n\n   \n#two=2\n", {}},
    KeyValueCase{"SectionHeaderFirstIsDropped", "[playlist]\nKey=1\n", {{"Key", "1"}}},
    KeyValueCase{"BlanksAroundKeyAndValueGo", "  Key  =  some value  \n\t\vk\f=\rv\r\n", {{"Key", "some value"}, {"k", "v"}}},
    KeyValueCase{"ValueKeepsLaterDelimiters", "File1=a=b\n", {{"File1", "a=b"}}},
    KeyValueCase{"CommentCutsInsideAValue", "File1=C:\\Music\\#1\\x.mp3\n", {{"File1", "C:\\Music\\"}}},
    KeyValueCase{"EndMarkerInAValueEndsTheReading", "a=1\nTitle3=EndConfigFile Remix\nb=2\n", {{"a", "1"}}},
    KeyValueCase{"EndMarkerAfterACommentIsInert", "x=1 # EndConfigFile\ny=2\n", {{"x", "1"}, {"y", "2"}}},
    KeyValueCase{"EndMarkerStopsAContinuation", "k=a\nmore\nEndConfigFile\nz=1\n", {{"k", "a\nmore"}}},
    KeyValueCase{"LaterValueWins", "k=1\nk=2\n", {{"k", "2"}}},
    KeyValueCase{"LinesWithoutDelimiterContinueUntilABlankLine", "k=a\nb\nc\n\nd\nz=1\n", {{"k", "a\nb\nc"}, {"z", "1"}}},
    KeyValueCase{"ContinuationOfAnEmptyValueLosesItsLineFeed", "k=\nline\n", {{"k", "line"}}},
    KeyValueCase{"LastLineContinuesWithoutLf", "k=a\nb", {{"k", "a\nb"}}},
    KeyValueCase{"LastLineContinuesWithLf", "k=a\nb\n", {{"k", "a\nb"}}},
    KeyValueCase{"ContinuationStopsAtTheNextKey", "k=a\n b \nj=c\n", {{"k", "a\n b"}, {"j", "c"}}},
    KeyValueCase{"CommentLineInAContinuationAddsItsBlanksOnly", "k=a\n  # note\nb\n", {{"k", "a  \nb"}}},
    KeyValueCase{"LineWithACommentContinuesCut", "k=a\nb # c=d\n", {{"k", "a\nb"}}},
    KeyValueCase{"DroppedLinesBeforeAKey", "[x]\ny\nk=1\n", {{"k", "1"}}},
    KeyValueCase{"BlanksOnlyAfterTheDelimiterGiveAnEmptyValue", "k=   \n", {{"k", ""}}},
    KeyValueCase{"DelimiterFirstGivesTheEmptyKey", "=v\n", {{"", "v"}}},
    KeyValueCase{"KeysKeepTheirCase", "File1=a\nfile1=b\n", {{"File1", "a"}, {"file1", "b"}}},
    KeyValueCase{"CrLfLeavesNoTrace", "k=v\r\nj=w\r\n", {{"k", "v"}, {"j", "w"}}},
    KeyValueCase{"ByteOrderMarkStaysInTheFirstKey", "\xEF\xBB\xBFk=v\n", {{"\xEF\xBB\xBFk", "v"}}},
    KeyValueCase{"SubstituteByteEndsTheFile", "a=1\nb=2\x1A" "c=3\n", {{"a", "1"}, {"b", "2"}}},
    KeyValueCase{"ZeroByteIsNoBlank", "k=\0v\0\n"s, {{"k", "\0v\0"s}}},
    // With no end marker nothing ends the reading.
    KeyValueCase{"OtherMarkersWithoutEnd", "a: 1 ; x\nEndConfigFile\nb:2\n", {{"a", "1 \nEndConfigFile"}, {"b", "2"}},
                 {":", ";", ""}},
    KeyValueCase{"LongerMarkers", "a==b==c // x\nd=e\nEnd\nf==g\n", {{"a", "b==c \nd=e"}}, {"==", "//", "End"}},
    // The end marker test comes before the delimiter's.
    KeyValueCase{"EndMarkerThatIsTheDelimiter", "[x]\na=1\n", {}, {"=", "#", "="}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(Integer, ReadsTheLeadingDecimalNumberAndStopsAtTheLimits) {
    // Reading skips leading blanks, takes at most one sign and stops at the first character that
    // is no digit; with no digits the result is 0. Values past the range stick to the nearer
    // limit: 4294967297 is 2^32 + 1 and would come out as 1 if it wrapped. The limit concerns the
    // value, not the digit count, so many leading zeros still give 12. "\0" and "5" are separate
    // literals because "\05" would be a single octal escape.
    const struct {
        std::string value;
        std::int32_t number;
    } cases[] = {
        {"-1", -1},
        {"007", 7},
        {"12 34", 12},
        {"+5", 5},
        {"12abc", 12},
        {"3.5", 3},
        {"0x12", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"+-1", 0},
        {"- 5", 0},
        {" \n\t\v\r\f42", 42},
        {"\0" "5"s, 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483647", -INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"4294967297", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-99999999999999999999", INT32_MIN},
        {"00000000000000000000000000012", 12},
    };
    // The quotes make empty values and leading blanks visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(model::Integer(c.value), c.number) << '"' << c.value << '"';
}

}  // namespace
