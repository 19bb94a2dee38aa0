/*
 * Judges one line's cut, delimiter and end marker, and reads values as numbers or stripped text,
 * whether the input comes whole or in pieces. Each reader carries its state from feed to feed, so
 * pieces must come in order. The whole-line functions make a single feed to the same readers,
 * which keeps both ways to one set of rules.
 */
#include "playlist/key_value.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>

namespace keyvalue {

void LineReader::Reset() noexcept {
    length_ = 0;
    blank_ = true;
    first_ = {};
    // An empty marker stands at the start of every line.
    if (markers_.comment.empty()) first_.comment = 0;
    if (markers_.delimiter.empty()) first_.delimiter = 0;
    places_ = {first_.comment, first_.delimiter, false};
    parts_ = {};
}

// Each search starts at the piece's first byte, so a marker that straddles two pieces is found
// only when `following` reaches its last byte.
void LineReader::Feed(std::string_view piece, std::size_t following) noexcept {
    const std::uint64_t start = length_;
    length_ += piece.size();
    blank_ = blank_ && IsBlank(piece);
    const std::string_view view(piece.data(), piece.size() + following);
    const auto search = [&](std::string_view marker) {
        const std::size_t found = Find(view, marker);
        return found == std::string_view::npos ? Nowhere : start + found;
    };
    const auto begunHere = [&](std::uint64_t at) { return at < length_ ? at : Nowhere; };

    // A comment marker that begins past the piece may still cut a marker
    // begun in it; it is the line's own once a piece holds its start.
    FirstMarkers candidates = first_;
    if (first_.comment == Nowhere) candidates.comment = search(markers_.comment);
    if (candidates.comment < length_) first_.comment = candidates.comment;
    // A candidate may still fail against the cut: with delimiter "=#" and comment "#", "a=#b" has
    // its delimiter at 1, ending at 3, past the cut at 2.
    if (first_.delimiter == Nowhere) candidates.delimiter = begunHere(search(markers_.delimiter));
    if (!places_.ends && !markers_.end.empty()) candidates.end = begunHere(search(markers_.end));
    // What counts once stays.
    const Places judged = PlacesOf(candidates, markers_);
    if (first_.delimiter == Nowhere) first_.delimiter = judged.delimiter;
    places_ = {first_.comment, first_.delimiter, places_.ends || judged.ends};

    const auto inPiece = [&](std::uint64_t at) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(at < start ? 0 : at - start, piece.size()));
    };
    parts_.uncut = candidates.comment == Nowhere ? piece.size() : inPiece(candidates.comment);
    parts_.delimiterHere = first_.delimiter != Nowhere && first_.delimiter >= start;
    parts_.beforeDelimiter = first_.delimiter == Nowhere ? parts_.uncut : parts_.delimiterHere ? inPiece(first_.delimiter) : 0;
    // A delimiter may straddle pieces: "::" at 9 with a piece ending at 10 gives 11, clamped to
    // the end here, and the next piece's value starts at its byte 1.
    parts_.valueFrom = first_.delimiter == Nowhere
                           ? parts_.uncut
                           : std::min(inPiece(first_.delimiter + markers_.delimiter.size()), parts_.uncut);
}

Places PlacesOf(std::string_view line, const Markers& markers) noexcept {
    LineReader reader(markers);
    reader.Feed(line, 0);
    return reader.Found();
}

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
        if (state_ == State::Sign) {
            // Set before the sign is looked at, so a second sign ends the number: "+-5" gives 0.
            state_ = State::Digits;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                continue;
            }
        }
        // Bytes below '0' wrap to huge values, so one comparison rejects them too.
        const unsigned digit = static_cast<unsigned char>(c) - 48U;
        if (digit >= 10) {
            state_ = State::Done;
            break;
        }
        // Past the limits the digits still run on, but the value stays there.
        if (!beyond_) {
            // Sixty-four bits hold the product without overflow. "-2147483648" just fits; without
            // its sign the last digit sets `beyond_`.
            const std::uint64_t next = std::uint64_t{magnitude_} * 10 + digit;
            if (next > (negative_ ? std::uint64_t{1} << 31 : INT32_MAX))
                beyond_ = true;
            else
                magnitude_ = static_cast<std::uint32_t>(next);
        }
    }
}

void StrippedText::AppendUnsettled(std::string_view piece) {
    if (!started_) {
        piece = StrippedFront(piece);
        if (piece.empty()) return;
        started_ = true;
    }
    if (bytes_.size() < limit_) bytes_.append(piece.substr(0, std::min(piece.size(), limit_ - bytes_.size())));
    const std::size_t text = StrippedBack(piece).size();
    // "ab " commits 2 of 3 bytes; a following "c" commits 4, making the inner space count. With a
    // limit of 2, only then is the text cut.
    if (text > 0) committed_ = length_ + text;
    length_ += piece.size();
}

void StrippedText::Clear() noexcept {
    bytes_.clear();
    length_ = committed_ = 0;
    started_ = false;
}

}  // namespace keyvalue
