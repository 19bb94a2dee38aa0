/*
 * Finds the markers in a line and reads numbers and stripped text that arrive in pieces. A line is
 * cut at its comment marker first, since the end marker and delimiter count only in the cut text.
 * Both piecewise readers carry their state between calls, so pieces must come in text order, but
 * where they are split does not matter.
 */
#include "playlist/key_value.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>

namespace keyvalue {
namespace {

// Markers are mostly one character, which a plain character search finds
// with no comparing after.
std::size_t Find(std::string_view text, std::string_view marker) noexcept {
    return marker.size() == 1 ? text.find(marker.front()) : text.find(marker);
}

}  // namespace

bool IsBlank(std::string_view line) noexcept { return std::all_of(line.begin(), line.end(), IsWhitespace); }

std::string_view CutAtComment(std::string_view line, const Markers& markers) noexcept {
    return line.substr(0, Find(line, markers.comment));
}

bool HoldsEndMarker(std::string_view cut, const Markers& markers) noexcept {
    // An empty marker would be found at position 0 of every line.
    return !markers.end.empty() && Find(cut, markers.end) != std::string_view::npos;
}

std::size_t DelimiterIn(std::string_view cut, const Markers& markers) noexcept { return Find(cut, markers.delimiter); }

std::int32_t LeadingNumber(std::string_view value) noexcept {
    LeadingNumberReader reader;
    reader.Feed(value);
    return reader.Value();
}

void LeadingNumberReader::FeedByRules(std::string_view piece) noexcept {
    for (std::size_t i = 0; i < piece.size() && state_ != State::Done; ++i) {
        const char c = piece[i];
        if (state_ == State::Blanks) {
            if (IsWhitespace(c)) continue;
            state_ = State::Sign;
        }
        // The byte that ended the blanks is judged here too, and goes on to the digit test unless
        // it is a sign; a second sign, as in "+-5", leaves 0.
        if (state_ == State::Sign) {
            state_ = State::Digits;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                continue;
            }
        }
        const unsigned digit = static_cast<unsigned char>(c) - 48U;
        if (digit >= 10) {
            state_ = State::Done;
            break;
        }
        // Past the limits the digits still run on, but the value stays there.
        if (!beyond_) {
            const std::uint64_t next = std::uint64_t{magnitude_} * 10 + digit;
            // The negative side reaches one further: 2147483648 is kept after a minus, but is
            // beyond the limit without one.
            if (next > (negative_ ? std::uint64_t{1} << 31 : INT32_MAX))
                beyond_ = true;
            else
                magnitude_ = static_cast<std::uint32_t>(next);
        }
    }
}

void StrippedText::Append(std::string_view piece) {
    if (!started_) {
        piece = StrippedFront(piece);
        if (piece.empty()) return;
        started_ = true;
    }
    if (bytes_.size() < limit_) bytes_.append(piece.substr(0, std::min(piece.size(), limit_ - bytes_.size())));
    // Whitespace alone only lengthens the text: "ab " commits 2 bytes, and a following "c" commits
    // 4, taking the space in.
    const std::size_t text = StrippedBack(piece).size();
    if (text > 0) committed_ = length_ + text;
    length_ += piece.size();
}

void StrippedText::Clear() noexcept {
    bytes_.clear();
    length_ = committed_ = 0;
    started_ = false;
}

}  // namespace keyvalue
