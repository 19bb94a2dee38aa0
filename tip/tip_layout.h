// The layout of the tip: one line per listed entry, the marker, the rule of
// dashes, the footer, and the limit that decides how many entries are listed.
// The readers learn from here how much of a playlist the tip can ever show,
// so that they keep no more of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/cstring.h"
#include "tip/tip_text.h"

namespace tip {

// Another entry is listed only while the tip so far and the footer stay
// within this many units.
inline constexpr std::int64_t Limit = 831;
// The rule is as wide as the longest listed line without its newline, but
// the width counted stops here, so there are never more than 64 dashes: a
// long title would otherwise stretch the rule, which is drawn before the
// footer and is no part of what Explorer shortens, past the tip's width.
inline constexpr std::int32_t RuleWidthCap = 65;
inline constexpr std::u16string_view TotalLabel = u"Total playing time: ";
inline constexpr std::u16string_view MoreMarker = u"...\n";
// Between the total and the size text.
inline constexpr std::u16string_view FooterBreak = u"\n";
// Explorer shows no more than this many units of a tip: a longer title is
// shown as its first units and an ellipsis, never cutting a surrogate pair.
inline constexpr std::int32_t LongestShownTitle = 1024;
inline constexpr char16_t Ellipsis = u'\u2026';

// The pieces of an entry line: " 9. Title   (1:05)\n".
inline constexpr std::u16string_view NumberPad = u" ";
inline constexpr std::u16string_view NumberEnd = u". ";
inline constexpr std::u16string_view LengthOpen = u"   (";
inline constexpr std::u16string_view LineEnd = u")\n";
// Numbers below ten take NumberPad, so that they line up with those of two
// digits.
constexpr bool NumberIsPadded(std::int32_t number) noexcept { return number < DecimalBase; }

// The steps of AppendEntryLine, which EntryLineLength counts; the title is
// a CString to write or its units to count.
template <typename Out, typename Title>
constexpr void EntryLinePieces(Out& out, std::int32_t number, const Title& title, std::int32_t seconds) {
    if (NumberIsPadded(number)) out.Piece(NumberPad);
    out.Decimal(number);
    out.Piece(NumberEnd);
    out.Text(title);
    out.Piece(LengthOpen);
    DurationPieces(out, seconds, 0);
    out.Piece(LineEnd);
}

// Units of the line AppendEntryLine writes, newline included.
constexpr std::int64_t EntryLineLength(std::int32_t number, std::int64_t titleUnits, std::int32_t seconds) noexcept {
    UnitCounter counter;
    EntryLinePieces(counter, number, titleUnits, seconds);
    return counter.units;
}
// Appends " 9. Title   (1:05)\n" for one entry.
void AppendEntryLine(CString& tip, std::int32_t number, const CString& title, std::int32_t seconds);

// The shortest of a kind of text, over every value it can show.
constexpr std::int32_t ShortestDuration() noexcept {
    std::int32_t shortest = DurationLength(-1, 0);
    // Every length from one hour on has more units than those below it.
    for (std::int32_t seconds = 0; seconds <= SecondsPerHour; ++seconds) {
        const std::int32_t units = DurationLength(seconds, 0);
        if (units < shortest) shortest = units;
    }
    return shortest;
}
// The footer is shortest with the shortest total and no size text.
inline constexpr std::int64_t ShortestFooter = Units(TotalLabel) + ShortestDuration() + Units(FooterBreak);
// An entry line is shortest with a one-digit number, no title and the
// shortest length.
inline constexpr std::int64_t ShortestEntryLine =
    EntryLineLength(1, 0, 0) - DurationLength(0, 0) + ShortestDuration();

// Units of entry lines that may stand before the last listed one: once the
// lines kept so far pass this, no later entry is ever listed, whatever the
// footer.
inline constexpr std::int64_t ListingBudget = Limit - ShortestFooter;
// The most entries any tip lists.
inline constexpr std::int64_t MostListedEntries = ListingBudget / ShortestEntryLine + 1;

// Units of a title that a reader must keep to show it as the tip does: one
// beyond the longest shown whole tells that it is to be cut.
inline constexpr std::int32_t TitleUnitsWorthKeeping = LongestShownTitle + 1;

// The title as its entry line shows it.
CString ShownTitle(const CString& title);

}  // namespace tip
