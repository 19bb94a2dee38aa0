// CString: copies that share a buffer must never see each other's changes,
// and the edge cases the readers lean on (Find, Left, Delete, Format).
#include "text/cstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"
#include "tests/support/race.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using testutil::Str;

// Exercises CString through its public calls and compares text, length and thrown codes. Equal
// GetString pointers serve as proof that two strings share a buffer, and differing ones that they
// do not. ThrownCode turns a CAtlException into its number, so a refusal can be compared with an
// hresult value and the text then checked for being untouched. The Format tests nest it inside
// DebugOutputOf, which gathers what was sent to the debugger meanwhile. Changes supplies the edits
// that the sharing test applies to a copy and then to the original.
std::int32_t ThrownCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
    // Zero means that no CAtlException came. An exception of another type is not caught here and
    // ends the test as a failure.
    return 0;
}

// ---- Copy on write -----------------------------------------------------

struct Change {
    // Printed with a failed expectation, since the loop over the changes would otherwise not show
    // which one broke.
    const char* name;
    std::function<void(CString&)> apply;
};

// Built once, on the first call. An entry added here is run against both a copy and an original by
// ChangingACopyLeavesTheOthersAlone, so it must give the same result each time it is applied to
// the same text.
const std::vector<Change>& Changes() {
    static const std::vector<Change> changes = {
        {"Append", [](CString& s) { s.Append(u"xyz", 2); }},
        {"Append string", [](CString& s) { s.Append(CString(u"!")); }},
        {"+= text", [](CString& s) { s += u" more"; }},
        {"+= unit", [](CString& s) { s += u'#'; }},
        {"Delete", [](CString& s) { s.Delete(0, 3); }},
        {"SetString", [](CString& s) { s.SetString(u"other", 5); }},
        {"assign text", [](CString& s) { s = u"other"; }},
        {"Empty", [](CString& s) { s.Empty(); }},
        {"MakeUpper", [](CString& s) { s.MakeUpper(); }},
        {"MakeLower", [](CString& s) { s.MakeLower(); }},
        {"Format", [](CString& s) { s.Format(u"%d", 42); }},
        {"GetBuffer write",
         [](CString& s) {
             // Without a length argument the buffer still holds the present text, so only the
             // first unit changes and ReleaseBuffer finds the old terminator: "Mixed Case" becomes
             // "Zixed Case".
             char16_t* buffer = s.GetBuffer();
             buffer[0] = u'Z';
             s.ReleaseBuffer();
         }},
        {"GetBuffer grow",
         [](CString& s) {
             char16_t* buffer = s.GetBuffer(40);
             // The zero at index 1 is what ReleaseBuffer measures up to, so the text shrinks to
             // "M" although room for 40 units was asked for.
             buffer[1] = 0;
             s.ReleaseBuffer();
         }},
    };
    return changes;
}

TEST(CStringCopyOnWrite, CopiesShareTheBufferUntilChanged) {
    const CString original(u"Mixed Case");
    const CString copy(original);
    CString assigned;
    assigned = original;
    // Comparing the pointers, not the texts, is what shows sharing: a deep copy would hold equal
    // text at another address.
    EXPECT_EQ(copy.GetString(), original.GetString());
    EXPECT_EQ(assigned.GetString(), original.GetString());
}

TEST(CStringCopyOnWrite, ChangingACopyLeavesTheOthersAlone) {
    for (const auto& change : Changes()) {
        CString original(u"Mixed Case");
        CString first(original);
        CString second;
        second = first;
        change.apply(second);
        EXPECT_EQ(Str(original), u"Mixed Case") << change.name;
        EXPECT_EQ(Str(first), u"Mixed Case") << change.name;
        // The two strings that were not changed must still share. A change that gave each owner a
        // buffer of its own would pass the text checks and fail here.
        EXPECT_EQ(first.GetString(), original.GetString()) << change.name;

        // And the other way round: the changed one is the original.
        CString later(original);
        // At this point original, first and later share one buffer, so the change has to leave two
        // other owners behind, not just one.
        change.apply(original);
        EXPECT_EQ(Str(later), u"Mixed Case") << change.name;
        EXPECT_EQ(Str(first), u"Mixed Case") << change.name;
        EXPECT_EQ(Str(original), Str(second)) << change.name << " gives the same result on either";
    }
}

TEST(CStringCopyOnWrite, BufferOfASharedCopyIsItsOwn) {
    const CString original(u"abc");
    CString copy(original);
    // Three units already fit, so no growth is needed. The separation must come from the buffer
    // being shared, as the caller may write through the pointer.
    char16_t* buffer = copy.GetBuffer(3);
    EXPECT_NE(buffer, original.GetString());
    buffer[0] = u'X';
    copy.ReleaseBuffer(3);
    EXPECT_EQ(Str(original), u"abc");
    EXPECT_EQ(Str(copy), u"Xbc");
}

TEST(CStringCopyOnWrite, CaseChangesOnACopyKeepTheCallersCase) {
    const CString title(u"Caf\u00E9 \u0430\u0431 Stra\u00DFe");
    CString upper(title);
    upper.MakeUpper();
    CString lower(title);
    lower.MakeLower();
    EXPECT_EQ(Str(title), u"Caf\u00E9 \u0430\u0431 Stra\u00DFe");
    // The sharp s stays as it is: its usual capital form, SS, would take two units, and the change
    // of case keeps the length. The accented and the Cyrillic letters do change, so mapping ASCII
    // alone would fail.
    EXPECT_EQ(Str(upper), u"CAF\u00C9 \u0410\u0411 STRA\u00DFE");
    EXPECT_EQ(Str(lower), u"caf\u00E9 \u0430\u0431 stra\u00DFe");
}

TEST(CStringCopyOnWrite, OperandsSurviveTheirOwnText) {
    CString s(u"ab");
    // The source lies in the very buffer that is being grown. Releasing or overwriting that buffer
    // before the units are copied would lose the operand.
    s.Append(s);
    EXPECT_EQ(Str(s), u"abab");
    s += s;
    EXPECT_EQ(Str(s), u"abababab");
    // Takes three units from index 1 of "abababab", which are "bab", so the source starts inside
    // the buffer and not at its front.
    s.Append(s.GetString() + 1, 3);
    EXPECT_EQ(Str(s), u"abababab" u"bab");
    // Source and target overlap: units 2 to 5 of "ababababbab" move to the front and leave "abab".
    // The next assignment does the same up to the terminator, from index 1, and leaves "bab".
    s.SetString(s.GetString() + 2, 4);
    EXPECT_EQ(Str(s), u"abab");
    s = s.GetString() + 1;
    EXPECT_EQ(Str(s), u"bab");
    const CString& same = s;
    s = same;
    EXPECT_EQ(Str(s), u"bab");
}

// ---- Construction ------------------------------------------------------

TEST(CStringConstruction, MissingTextGivesAnEmptyString) {
    // The cast chooses between the char16_t and the char constructor, as a bare nullptr would fit
    // either pointer type.
    const CString fromNull(static_cast<const char16_t*>(nullptr));
    const CString fromNullAnsi(static_cast<const char*>(nullptr));
    const CString empty;
    CString assigned(u"x");
    assigned = static_cast<const char16_t*>(nullptr);
    // The cast on the last element gives the braced list a single pointer type; assigned is not
    // const, while the others are.
    for (const CString* s : {&fromNull, &fromNullAnsi, &empty, static_cast<const CString*>(&assigned)}) {
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_TRUE(s->IsEmpty());
        // Asserted rather than expected, because the next line reads through the pointer.
        ASSERT_NE(s->GetString(), nullptr);
        EXPECT_EQ(s->GetString()[0], 0);
    }
}

TEST(CStringConstruction, CountedTextMayHoldZeros) {
    const CString s(u"a\0b", 3);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetAt(2), u'b');
    EXPECT_EQ(s.GetString()[3], 0) << "terminated after the count";
}

TEST(CStringConstruction, AnsiTextIsDecodedInTheAnsiCodePage) {
#ifdef _WIN32
    // The expected letters hold for code page 1252 only, so under another system code page the
    // test has nothing to compare with.
    if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is not 1252";
#endif
    EXPECT_EQ(Str(CString("caf\xE9")), u"caf\u00E9");
    // 0x80 and 0x9F tell code page 1252 from Latin-1, which has control characters there. 0xE9 is
    // the same letter in both and could not show the difference.
    EXPECT_EQ(Str(CString("\x80 5 \x9F")), u"\u20AC 5 \u0178");
    EXPECT_TRUE(CString("").IsEmpty());
    const std::string longText(5000, '\xE9');
    const CString decoded(longText.c_str());
    EXPECT_EQ(decoded.GetLength(), 5000);
    EXPECT_EQ(Str(decoded), std::u16string(5000, u'\u00E9'));
}

TEST(CStringConstruction, InvalidCopyArgumentsThrowInvalidArg) {
    CString s(u"keep");
    EXPECT_EQ(ThrownCode([&] { s.SetString(nullptr, 3); }), hresult::InvalidArg);
    EXPECT_EQ(ThrownCode([&] { s.SetString(u"abc", -1); }), hresult::InvalidArg);
    EXPECT_EQ(ThrownCode([&] { s.Append(u"abc", -1); }), hresult::InvalidArg);
    EXPECT_EQ(ThrownCode([&] { s.Append(nullptr, 2); }), hresult::InvalidArg);
    EXPECT_EQ(ThrownCode([&] { CString bad(nullptr, 2); }), hresult::InvalidArg);
    // One string went through the four refused calls before this, so each of them must check its
    // arguments before it touches the text.
    EXPECT_EQ(Str(s), u"keep");
}

// ---- Find, Left, Delete ------------------------------------------------

TEST(CStringFind, FindsTheFirstOccurrenceAtOrAfterStart) {
    struct Case {
        const char16_t* text;
        const char16_t* needle;
        int start;
        int expected;
    };
    const Case cases[] = {
        {u"abcabc", u"bc", 0, 1},   {u"abcabc", u"bc", 1, 1},  {u"abcabc", u"bc", 2, 4},
        {u"abcabc", u"bc", 5, -1},  {u"abcabc", u"bc", 6, -1}, {u"abcabc", u"bc", 7, -1},
        {u"abcabc", u"bc", -1, -1}, {u"abc", u"c", 0, 2},      {u"aaa", u"aa", 1, 1},
        {u"abc", u"abcd", 0, -1},   {u"abc", u"abc", 0, 0},    {u"abc", u"", 0, 0},
        {u"", u"", 0, 0},           {u"", u"a", 0, -1},        {u"#EXTINF:", u"EXTINF", 0, 1},
        {u"http:/http://", u"http://", 0, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CString(c.text).Find(c.needle, c.start), c.expected)
            << testutil::U8(c.text) << " / " << testutil::U8(c.needle) << " from " << c.start;
    }
    const CString s(u"a,b,c");
    EXPECT_EQ(s.Find(u','), 1);
    EXPECT_EQ(s.Find(u',', 2), 3);
    EXPECT_EQ(s.Find(u',', 4), -1);
    EXPECT_EQ(s.Find(u',', 99), -1);
    EXPECT_EQ(s.Find(u',', -3), -1);
    EXPECT_EQ(s.Find(u'x'), -1);
}

TEST(CStringLeft, TakesTheFirstUnitsClamped) {
    const CString s(u"abcdef");
    // Negative counts give an empty string and counts above the length give the whole text. The
    // INT_MIN and INT_MAX rows catch arithmetic on the count that would overflow before it is
    // clamped.
    const std::pair<int, const char16_t*> cases[] = {
        {-1, u""}, {INT_MIN, u""}, {0, u""}, {1, u"a"}, {5, u"abcde"},
        {6, u"abcdef"}, {7, u"abcdef"}, {INT_MAX, u"abcdef"},
    };
    for (const auto& [count, expected] : cases) {
        EXPECT_EQ(Str(s.Left(count)), expected) << count;
    }
    EXPECT_EQ(Str(s), u"abcdef");
    EXPECT_TRUE(CString().Left(3).IsEmpty());
}

TEST(CStringDelete, RemovesClampedRangesAndReturnsTheNewLength) {
    struct Case {
        int index, count;
        const char16_t* expected;
    };
    // A negative index counts as 0 with the count left whole, so {-2, 2} removes "ab". An index at
    // or past the end removes nothing. In {3, INT_MAX} the sum of index and count does not fit an
    // int, so the count has to be limited by what remains after the index, here 3.
    const Case cases[] = {
        {0, 2, u"cdef"}, {0, 0, u"abcdef"}, {0, -3, u"abcdef"}, {0, 6, u""},
        {0, 100, u""},   {2, 2, u"abef"},   {5, 10, u"abcde"},  {6, 1, u"abcdef"},
        {10, 1, u"abcdef"}, {-2, 2, u"cdef"}, {0, INT_MAX, u""}, {3, INT_MAX, u"abc"},
    };
    for (const auto& c : cases) {
        const CString original(u"abcdef");
        // Shares its buffer with original, so each row also checks that Delete separates the two
        // before moving units.
        CString s(original);
        const int length = s.Delete(c.index, c.count);
        EXPECT_EQ(Str(s), c.expected) << c.index << ", " << c.count;
        EXPECT_EQ(length, s.GetLength()) << c.index << ", " << c.count;
        EXPECT_EQ(Str(original), u"abcdef");
    }
    CString one(u"xy");
    EXPECT_EQ(one.Delete(0), 1) << "one unit by default";
    EXPECT_EQ(Str(one), u"y");
}

// ---- Appending and joining ---------------------------------------------

TEST(CStringAppend, AppendsTextsStringsAndUnits) {
    CString s;
    s.Append(u"abcdef", 3);
    s.Append(u"zzz", 0);
    s.Append(CString(u"-"));
    s.Append(CString());
    s += CString(u"de");
    s += u"fg";
    // A null text appends nothing, just as the empty string and the zero count above add nothing.
    s += static_cast<const char16_t*>(nullptr);
    s += u'!';
    EXPECT_EQ(Str(s), u"abc-defg!");
    EXPECT_EQ(s.GetLength(), 9);

    // Growing one unit at a time keeps every earlier unit.
    CString grown;
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        const auto unit = static_cast<char16_t>(u'a' + i % 26);
        grown += unit;
        expected += unit;
    }
    EXPECT_EQ(Str(grown), expected);
}

// The buffer is sized by hand (doubling, one unit more for the terminator):
// every way of reaching a length, from empty and after other text, at each
// power of two and one unit either side. A period of seven divides none of
// the sizes, so a unit copied from the wrong place shows.
TEST(CStringGrowth, TextIsWholeAtEverySizeAroundThePowersOfTwo) {
    const auto Pattern = [](std::size_t count, std::size_t from = 0) {
        std::u16string text(count, u' ');
        for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(u'a' + (from + i) % 7);
        return text;
    };
    // The ASSERT returns from this lambda alone, not from the test, which is why the callers look
    // at HasFailure afterwards. Comparing inside EXPECT_TRUE keeps a failure from printing texts
    // of up to 131,080 units.
    const auto ExpectWhole = [](const CString& s, const std::u16string& expected, const std::string& what) {
        ASSERT_EQ(s.GetLength(), static_cast<int>(expected.size())) << what;
        EXPECT_TRUE(Str(s) == expected) << what;
        EXPECT_EQ(s.GetString()[expected.size()], u'\0') << what;
    };
    const std::u16string before = u"before\n";
    for (int k = 0; k <= 17; ++k) {
        for (const std::size_t size : {(std::size_t{1} << k) - 1, std::size_t{1} << k, (std::size_t{1} << k) + 1}) {
            // k = 0 gives a size of 0, for which the size - 1 used below would wrap round to the
            // largest size_t.
            if (size == 0) continue;
            const std::u16string text = Pattern(size);
            const std::string what = std::to_string(size) + " units";

            CString set;
            set.SetString(text.data(), static_cast<int>(size));
            ExpectWhole(set, text, what + " set");

            CString appended(before.c_str());
            appended.Append(text.data(), static_cast<int>(size));
            ExpectWhole(appended, before + text, what + " appended after other text");

            CString buffered(before.c_str());
            // Asks for the whole length, old text included. The seven units of "before\n" must
            // survive the growth, since only the part after them is written.
            char16_t* buffer = buffered.GetBuffer(static_cast<int>(before.size() + size));
            std::copy(text.begin(), text.end(), buffer + before.size());
            // No terminator was written through the pointer, so the count is passed and
            // ReleaseBuffer must place the terminator itself.
            buffered.ReleaseBuffer(static_cast<int>(before.size() + size));
            ExpectWhole(buffered, before + text, what + " through the buffer");

            // Formatting measures first: a text of size - 1 units and one digit.
            CString formatted(u"old");
            formatted.Format((Pattern(size - 1) + u"%d").c_str(), 7);
            ExpectWhole(formatted, Pattern(size - 1) + u"7", what + " formatted");
            if (HasFailure()) return;
        }
    }
    // One unit at a time crosses every capacity the doubling reaches.
    CString grown(before.c_str());
    std::u16string expected = before;
    for (std::size_t i = 0; i < (std::size_t{1} << 17) + 1; ++i) {
        const auto unit = static_cast<char16_t>(u'a' + i % 7);
        grown += unit;
        expected += unit;
        const std::size_t n = expected.size();
        // Comparing the whole text at every step would cost quadratic time, so it is done only
        // when the length is a power of two or one unit away from it, such as 15, 16 and 17.
        if (std::has_single_bit(n - 1) || std::has_single_bit(n) || std::has_single_bit(n + 1)) {
            ExpectWhole(grown, expected, std::to_string(n) + " units grown one at a time");
            if (HasFailure()) return;
        }
    }
    ExpectWhole(grown, expected, "grown one at a time");
}

TEST(CStringAppend, JoiningLeavesTheOperandsAlone) {
    const CString a(u"one");
    const CString b(u"two");
    EXPECT_EQ(Str(a + b), u"onetwo");
    EXPECT_EQ(Str(a + u" and"), u"one and");
    EXPECT_EQ(Str(u"say " + b), u"say two");
    EXPECT_EQ(Str(a + u"," + b + u"," + a), u"one,two,one");
    EXPECT_EQ(Str(CString() + CString()), u"");
    EXPECT_EQ(Str(CString() + b), u"two");
    EXPECT_EQ(Str(a), u"one");
    EXPECT_EQ(Str(b), u"two");
}

TEST(CStringCompare, ComparesLengthAndUnits) {
    const CString ab(u"ab");
    EXPECT_TRUE(ab == CString(u"ab"));
    EXPECT_TRUE(ab == u"ab");
    EXPECT_TRUE(ab != u"abc");
    EXPECT_TRUE(ab != CString(u"a"));
    // The third unit is a zero, so a comparison that stopped at the first zero would call these
    // equal. The lengths, 2 and 3, must count.
    EXPECT_TRUE(ab != CString(u"ab\0", 3));
    EXPECT_TRUE(CString() == u"");
}

// ---- Buffers -----------------------------------------------------------

TEST(CStringBuffer, ReleaseBufferSetsTheLength) {
    CString s;
    char16_t* buffer = s.GetBuffer(8);
    ASSERT_NE(buffer, nullptr);
    const char16_t text[] = u"hello";
    // Six units are the five letters and the terminator, which ReleaseBuffer without a length
    // needs to find the end.
    std::copy(text, text + 6, buffer);
    s.ReleaseBuffer();
    EXPECT_EQ(Str(s), u"hello");
    s.GetBuffer();
    s.ReleaseBuffer(2);
    EXPECT_EQ(Str(s), u"he");
    EXPECT_EQ(s.GetString()[2], 0);

    CString empty;
    // Even a request for no units must give one that may be written, for the terminator.
    empty.GetBuffer(0)[0] = 0;
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(CStringBuffer, GetBufferKeepsTheTextAndGivesRoom) {
    CString s(u"abc");
    char16_t* buffer = s.GetBuffer(100);
    EXPECT_EQ(std::u16string(buffer, 3), u"abc");
    for (int i = 3; i < 100; ++i) buffer[i] = u'x';
    // Index 100 lies one past the units asked for: GetBuffer(100) must leave room for the
    // terminator as well.
    buffer[100] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 100);
    EXPECT_EQ(Str(s), u"abc" + std::u16string(97, u'x'));
}

// ---- Format ------------------------------------------------------------

// What the action sent to the debugger: OutputDebugStringW raises an
// exception that a vectored handler sees first (the ANSI form under Wine,
// either form on Windows); off Windows the stand-in writes to standard error.
#ifdef _WIN32
thread_local std::string debugOutput;

LONG CALLBACK KeepDebugOutput(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
    // The text's count and address are read from the first two parameters, so a record with fewer
    // is left to other handlers.
    if (r.NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    // The count includes the terminator.
    const auto count = static_cast<std::size_t>(r.ExceptionInformation[0]);
    if (r.ExceptionCode == DBG_PRINTEXCEPTION_C) {
        const std::string_view text(reinterpret_cast<const char*>(r.ExceptionInformation[1]), count);
        // Drops the terminator that the count includes. If there is no zero, find returns npos and
        // substr keeps the whole text.
        debugOutput += text.substr(0, text.find('\0'));
        // Marks the exception as handled, so the code that raised it goes on. Exceptions of other
        // kinds continue to the next handler.
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (r.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(r.ExceptionInformation[1]), count);
        debugOutput += testutil::U8(text.substr(0, text.find(u'\0')));
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string DebugOutputOf(const std::function<void()>& action) {
    debugOutput.clear();
    // The 1 puts this handler at the front of the list, so that it sees the exception before the
    // others.
    void* handler = AddVectoredExceptionHandler(1, KeepDebugOutput);
    try {
        action();
    } catch (...) {
        // The handler must go on this path too, or it would stay registered and act on later
        // tests.
        RemoveVectoredExceptionHandler(handler);
        throw;
    }
    RemoveVectoredExceptionHandler(handler);
    return debugOutput;
}
#else
std::string DebugOutputOf(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (...) {
        // Ends the capture before the exception goes on. GoogleTest allows one capture of standard
        // error at a time, so one left open would break the next.
        testing::internal::GetCapturedStderr();
        throw;
    }
    std::string text = testing::internal::GetCapturedStderr();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
#endif

TEST(CStringFormat, FormatsIntegersAsPrintf) {
    CString s(u"old text");
    s.Format(u"%d", INT_MIN);
    EXPECT_EQ(Str(s), u"-2147483648");
    s.Format(u"%d", INT_MAX);
    EXPECT_EQ(Str(s), u"2147483647");
    s.Format(u"Size: %d,%d KB", 12, 345);
    EXPECT_EQ(Str(s), u"Size: 12,345 KB");
    s.Format(u"Size: %d bytes", 0);
    EXPECT_EQ(Str(s), u"Size: 0 bytes");
    // Nothing separates the first two conversions, so -7 and 70 run together as "-770".
    s.Format(u"%d%d|%d", -7, 70, -1000000);
    EXPECT_EQ(Str(s), u"-770|-1000000");
    s.Format(u"100%% of %d%%", 5);
    EXPECT_EQ(Str(s), u"100% of 5%");
    // The doubled sign is used up as a pair, which leaves the d as plain text and reads no
    // argument.
    s.Format(u"%%d");
    EXPECT_EQ(Str(s), u"%d");
    s.Format(u"no conversions");
    EXPECT_EQ(Str(s), u"no conversions");
    s.Format(u"");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringFormat, SizesLongOutputExactly) {
    const std::u16string longText(20000, u'q');
    CString s;
    s.Format((u"[" + longText + u"]%d").c_str(), -1);
    // 20,000 units, two brackets and the two units of "-1".
    EXPECT_EQ(s.GetLength(), 20004);
    EXPECT_EQ(Str(s), u"[" + longText + u"]-1");
    std::u16string percents;
    // Here the output is shorter than the format: 5,000 pairs become 5,000 signs, followed by the
    // 11 units of INT_MIN.
    for (int i = 0; i < 5000; ++i) percents += u"%%";
    s.Format((percents + u"%d").c_str(), INT_MIN);
    EXPECT_EQ(Str(s), std::u16string(5000, u'%') + u"-2147483648");
}

TEST(CStringFormat, RefusesFloatingPointWithInvalidArg) {
    // The doubled signs are part of the expected text: this string is compared as it stands and
    // never goes through a formatter.
    const std::string message =
        "Floating point (%%e, %%f, %%g, and %%G) is not supported by the WTL::CString class.";
    for (const char16_t* format : {u"%f", u"%e", u"%g", u"%G", u"%E", u"%F", u"%a", u"%.2f", u"Total %5.1f s",
                                   u"%d then %Lg"}) {
        CString s(u"unchanged");
        std::int32_t code = 0;
        // ThrownCode catches the exception inside the action, so DebugOutputOf returns normally
        // and both the code and the output can be checked.
        const std::string output = DebugOutputOf([&] { code = ThrownCode([&] { s.Format(format, 1, 1.5); }); });
        EXPECT_EQ(code, hresult::InvalidArg) << testutil::U8(format);
        EXPECT_EQ(output, message) << testutil::U8(format);
        // In "%d then %Lg" a valid conversion comes before the refused one, so the string must not
        // be changed until the whole format has been accepted.
        EXPECT_EQ(Str(s), u"unchanged");
    }
}

TEST(CStringFormat, RefusesEveryOtherConversionWithInvalidArg) {
    for (const char16_t* format : {u"%s", u"%c", u"%i", u"%u", u"%x", u"%X", u"%p", u"%n", u"%5d", u"%-d", u"%+d",
                                   u"%03d", u"%ld", u"%lld", u"%I64d", u"%", u"100%", u"%d%", u"% d"}) {
        CString s(u"unchanged");
        std::int32_t code = 0;
        // The formats include a lone sign at the end, as in "100%" and "%d%", and flags, widths
        // and sizes on an otherwise accepted d.
        const std::string output = DebugOutputOf([&] { code = ThrownCode([&] { s.Format(format, 1, 2); }); });
        EXPECT_EQ(code, hresult::InvalidArg) << testutil::U8(format);
        EXPECT_EQ(output, "") << testutil::U8(format) << ": not a floating-point conversion";
        EXPECT_EQ(Str(s), u"unchanged");
    }
    CString s(u"unchanged");
    EXPECT_EQ(ThrownCode([&] { s.Format(nullptr); }), hresult::InvalidArg);
    EXPECT_EQ(Str(s), u"unchanged");
}

TEST(CStringFormat, FormattingACopyLeavesTheOriginal) {
    const CString original(u"keep");
    CString copy(original);
    // The copy still shares its buffer with original here, so the new text must go into another
    // one.
    copy.Format(u"%d and %d", original.GetLength(), 5);
    EXPECT_EQ(Str(copy), u"4 and 5");
    EXPECT_EQ(Str(original), u"keep");
}

// ---- Threads -----------------------------------------------------------

// Copies made on one thread are copied again and destroyed on others, all
// sharing one buffer at once. A count that is not changed atomically loses
// updates: the buffer is freed while in use or never, which the sanitizers
// report (a use after free, or a leak at exit).
TEST(CStringThreads, CopiesMayLiveAndDieOnOtherThreads) {
    const CString original(u"shared playlist title");
    constexpr int threadCount = 4;
    constexpr int rounds = 20000;
    // Four copies and original make five owners of one buffer before a thread starts.
    std::vector<CString> handedOver(threadCount, original);
    std::vector<int> good(threadCount, 0);
    testsupport::RaceOnThreads(threadCount, [&](int t) {
        // Each thread moves out of its own element and counts in its own element of good, so the
        // threads have only the shared buffer in common.
        CString mine(std::move(handedOver[t]));
        for (int i = 0; i < rounds; ++i) {
            CString again(mine);
            // A round counts only if the new copy still points at the shared buffer and reads
            // whole.
            if (again.GetString() == mine.GetString() && again == u"shared playlist title") ++good[t];
            if (i % 100 == 0) {
                // Every hundredth round separates the copy while the other threads go on copying
                // and releasing the same buffer.
                again += u'!';
                // Takes the round's point back, so a wrong append shows as a total below rounds.
                if (again != u"shared playlist title!") --good[t];
            }
        }
    });
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(good[t], rounds) << t;
    EXPECT_EQ(Str(original), u"shared playlist title");
    // After the other owners have gone, the buffer must still be alive and shareable.
    const CString last(original);
    EXPECT_EQ(last.GetString(), original.GetString());
}

}  // namespace
