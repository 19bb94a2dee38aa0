// The syntax of key-value files, one rule a function, and the parse that
// applies them line by line. It knows no sections, quoting or escapes; its
// three markers (delimiter, comment marker, end marker) are given by the
// caller. ConfigFile keeps every key it meets; the PLS reader keeps only
// what it can use; both hand the parse a sink and share every rule.
//
// A line is cut at its first comment marker. A line whose cut text holds the
// end marker ends the reading. A line whose cut text holds the delimiter is a
// key line: the key is the text before the delimiter, the value the text
// after it. The lines after a key line that are not blank and hold neither
// delimiter nor end marker continue its value, each after a line feed (none
// for a line whose cut text is only whitespace). Key and value lose their
// leading and trailing whitespace; a key given again takes the new value.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <algorithm>
#include <cstring>
#include <utility>

#include "playlist/text_scan.h"

namespace keyvalue {

struct Markers {
    std::string delimiter;
    std::string comment;
    std::string end;  // empty: no end marker
};

// The six characters of " \n\t\v\r\f"; no other, NUL and bytes from 0x80 up
// included, counts as whitespace.
constexpr bool IsWhitespace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline std::string_view StrippedFront(std::string_view text) noexcept {
    std::size_t first = 0;
    while (first < text.size() && IsWhitespace(text[first])) ++first;
    return std::string_view(text.data() + first, text.size() - first);
}
inline std::string_view StrippedBack(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0 && IsWhitespace(text[end - 1])) --end;
    return std::string_view(text.data(), end);
}
inline std::string_view Stripped(std::string_view text) noexcept {
    // Most keys have nothing to strip; whitespace is all below '!'.
    if (!text.empty() && static_cast<unsigned char>(text.front()) > ' ' && static_cast<unsigned char>(text.back()) > ' ') return text;
    return StrippedBack(StrippedFront(text));
}

// A line is blank when nothing but whitespace stands in it.
bool IsBlank(std::string_view line) noexcept;
// The line up to its first comment marker.
std::string_view CutAtComment(std::string_view line, const Markers& markers) noexcept;
bool HoldsEndMarker(std::string_view cut, const Markers& markers) noexcept;
// Where the delimiter first stands in the cut line, or npos.
std::size_t DelimiterIn(std::string_view cut, const Markers& markers) noexcept;

// The integer a value gives: its leading decimal number after whitespace and
// an optional sign; 0 when it does not begin with one, and the nearest 32-bit
// limit for one beyond them, so that a huge count stays huge and a hugely
// negative length stays negative.
std::int32_t LeadingNumber(std::string_view value) noexcept;

// The same reading over a value that arrives in pieces.
class LeadingNumberReader {
public:
    void Feed(std::string_view piece) noexcept {
        // The usual value is a few digits and nothing else; any other
        // takes the rules a byte at a time.
        if (state_ == State::Blanks && !piece.empty() && piece.size() <= 9) {
            std::uint32_t magnitude = 0;
            std::size_t i = 0;
            for (; i < piece.size(); ++i) {
                const unsigned digit = static_cast<unsigned char>(piece[i]) - 48U;
                if (digit >= 10) break;
                magnitude = magnitude * 10 + digit;
            }
            if (i == piece.size()) {
                magnitude_ = magnitude;  // nine digits stay within the limits
                state_ = State::Digits;
                return;
            }
        }
        FeedByRules(piece);
    }
    std::int32_t Value() const noexcept {
        if (beyond_) return negative_ ? INT32_MIN : INT32_MAX;
        return negative_ ? static_cast<std::int32_t>(0U - magnitude_) : static_cast<std::int32_t>(magnitude_);
    }

private:
    void FeedByRules(std::string_view piece) noexcept;

    enum class State : std::uint8_t { Blanks, Sign, Digits, Done } state_ = State::Blanks;
    bool negative_ = false;
    bool beyond_ = false;   // the digits passed the 32-bit limits
    std::uint32_t magnitude_ = 0;
};

// The stripped form of a text that arrives in pieces, of which at most
// `limit` bytes are kept: leading whitespace never enters, and trailing
// whitespace counts only once more text follows it.
class StrippedText {
public:
    explicit StrippedText(std::size_t limit = ~std::size_t{0}) : limit_(limit) {}
    void Append(std::string_view piece);
    void Clear() noexcept;
    // Empty again, keeping at most `limit` bytes from now on.
    void Reset(std::size_t limit) noexcept {
        Clear();
        limit_ = limit;
    }
    // The first bytes of the stripped text; all of it unless Cut().
    std::string_view Kept() const noexcept {
        return std::string_view(bytes_).substr(0, committed_ < limit_ ? static_cast<std::size_t>(committed_) : limit_);
    }
    bool Cut() const noexcept { return committed_ > limit_; }

private:
    std::size_t limit_;
    std::string bytes_;
    std::uint64_t length_ = 0;     // bytes of the text so far, trailing whitespace included
    std::uint64_t committed_ = 0;  // up to its last byte that is not whitespace
    bool started_ = false;
};

// The parse. A Sink provides:
//   using Value = ...;                       // what it keeps of one value, copyable
//   static constexpr std::size_t KeptBytes;  // how much of a key or value it keeps
//   void Begin(Value&, std::string_view key, bool keyCut);  // a key line, its stripped key
//   void Append(Value&, std::string_view bytes);            // the raw bytes of its value
//   void Store(Value&);                                     // the value is complete
// and reads the keys as Begin meets them, in file order.
template <typename Sink>
class Parser {
public:
    Parser(const Markers& markers, Sink& sink) : markers_(markers), sink_(sink) {}
    // Reads lines until the input ends or a line holds the end marker.
    void Read(scan::TextReads& input);
    // The most bytes after a marked byte the rules look at.
    static std::size_t Lookahead(const Markers& markers) noexcept;

private:
    using Value = typename Sink::Value;
    static constexpr std::size_t None = ~std::size_t{0};

    // A line, with the rules' places found: the cut, the delimiter in the
    // cut, and whether the cut holds the end marker. False: reading ends.
    // Run for almost every line, and so inlined into the loop over them.
    [[gnu::always_inline]] inline bool WholeLine(std::string_view line, std::size_t cut, std::size_t delimiter, bool ends);
    void Continue(Value& value, std::string_view cut);

    // A line too long to carry whole, read as its pieces come: rare, and
    // kept out of the loop over ordinary lines.
    [[gnu::noinline]] void BeginLongLine();
    [[gnu::noinline]] void LongLinePiece(const char* data, std::size_t from, std::size_t to, std::size_t window);
    [[gnu::noinline]] bool EndLongLine();
    void FeedWhitespaceHeld();

    const Markers& markers_;
    Sink& sink_;
    bool open_ = false;  // a key line's value may go on
    Value current_{};

    struct LongLine {
        std::uint64_t length = 0;  // bytes so far
        bool blank = true;
        std::uint64_t cut = None;
        std::uint64_t delimiter = None;
        bool ends = false;
        // The line may yet continue the open value: a copy of it takes the
        // line, the whitespace that starts the cut held back until it is
        // known whether a line feed goes before it.
        bool continuing = false;
        Value continued{};
        bool cutHasText = false;
        std::string heldWhitespace;
        std::uint64_t whitespaceBeyond = 0;  // held whitespace past what is kept
        // Or it is a key line: its key so far, then its new value.
        StrippedText key{Sink::KeptBytes};
        bool valueBegun = false;
        Value next{};
    };
    LongLine long_;
    bool inLongLine_ = false;
};

// ---- The parse --------------------------------------------------------------

template <typename Sink>
std::size_t Parser<Sink>::Lookahead(const Markers& m) noexcept {
    // A marker is read where its first byte is marked, and a long line's
    // piece is searched with the bytes a marker begun in it may reach.
    const std::size_t longest = m.delimiter.size() + m.comment.size() + m.end.size();
    return longest > 8 ? longest : 8;
}

template <typename Sink>
void Parser<Sink>::Read(scan::TextReads& input) {
    const Markers& m = markers_;
    // The first byte of each marker is marked (an empty marker marks
    // nothing); the fourth class is not needed here.
    const auto first = [](const std::string& marker) { return marker.empty() ? '\n' : marker.front(); };
    enum { Ends, Delimiter, Specials };
    scan::BlockIndex index({{{'\n', '\x1a'}, {first(m.delimiter), first(m.delimiter)}, {first(m.comment), first(m.end)},
                             {'\n', '\n'}}},
                           input.Capacity());
    const auto reads = [&input](std::size_t pos, const std::string& text) {
        return pos + text.size() <= input.size() && std::memcmp(input.data() + pos, text.data(), text.size()) == 0;
    };
    // Lines whose markers are single bytes of their own (a PLS's) are judged
    // from the marks, block by block; any other line by the rules on its text.
    const auto endsLine = [](char c) { return c == '\n' || c == static_cast<char>(scan::EndOfText); };
    const bool glance = m.comment.size() == 1 && m.delimiter.size() == 1 && !m.end.empty() &&
                        m.delimiter.front() != m.comment.front() && m.end.front() != m.comment.front() &&
                        m.end.front() != m.delimiter.front() && m.end.find(m.comment.front()) == std::string::npos &&
                        !endsLine(m.delimiter.front()) && !endsLine(m.comment.front()) && !endsLine(m.end.front());

    std::int64_t base = 0;  // buffer position of the line's first byte
    std::size_t at = 0;
    std::size_t pieceFrom = 0;  // where a long line's next piece begins
    // Ends the line whose bytes end before `stop`; false when the reading
    // ends with it.
    const auto endLine = [&](std::size_t stop) {
        if (inLongLine_) {
            LongLinePiece(input.data(), pieceFrom, stop, input.size());
            inLongLine_ = false;
            return EndLongLine();
        }
        const std::string_view line(input.data() + base, stop - static_cast<std::size_t>(base));
        const std::string_view cut = CutAtComment(line, m);
        return WholeLine(line, cut.size() == line.size() ? None : cut.size(), DelimiterIn(cut, m), HoldsEndMarker(cut, m));
    };

    for (;;) {
        const char* const data = input.data();
        const std::size_t ready = input.Ready();
        index.Mark(data + at, ready - at);
        // Lines from `from` on, judged from the marked bytes in order: the
        // start of the first line left to the rules on its text (one that
        // ends at 0x1A, or runs past the bytes ready), or ready; `stopped`
        // when the reading ends.
        bool stopped = false;
        const auto quickLines = [&](std::size_t from) -> std::size_t {
            std::size_t start = from;
            std::size_t lineCut = None, lineDelimiter = None;
            bool lineEnds = false;
            for (std::size_t block = (from - at) / scan::BlockSize;; ++block) {
                const std::size_t blockStart = at + block * scan::BlockSize;
                if (blockStart >= ready) return start;
                scan::Mask marked = index.Of(Ends, block) | index.Of(Delimiter, block) | index.Of(Specials, block);
                if (start > blockStart) marked &= ~scan::Below(static_cast<int>(start - blockStart));
                for (; marked; marked &= marked - 1) {
                    const std::size_t pos = blockStart + static_cast<std::size_t>(scan::LowestBit(marked));
                    const char c = data[pos];
                    if (c == '\n') {
                        const std::size_t textEnd = pos > start && data[pos - 1] == '\r' ? pos - 1 : pos;
                        if (!WholeLine(std::string_view(data + start, textEnd - start), lineCut, lineDelimiter, lineEnds)) {
                            stopped = true;
                            return pos + 1;
                        }
                        start = pos + 1;
                        lineCut = lineDelimiter = None;
                        lineEnds = false;
                        continue;
                    }
                    if (c == static_cast<char>(scan::EndOfText)) return start;
                    // Past the comment marker only the line's end counts.
                    if (lineCut != None) continue;
                    if (c == m.delimiter.front()) {
                        if (lineDelimiter == None) lineDelimiter = pos - start;
                    } else if (c == m.comment.front()) {
                        lineCut = pos - start;
                    } else {
                        lineEnds = lineEnds || ((m.end.size() < 2 || data[pos + 1] == m.end[1]) && reads(pos, m.end));
                    }
                }
            }
        };
        std::size_t pos = at;
        while (pos < ready) {
            if (glance && !inLongLine_ && static_cast<std::int64_t>(pos) == base) {
                pos = quickLines(pos);
                if (stopped) return;
                base = static_cast<std::int64_t>(pos);
                if (pos >= ready) break;
            }
            // Any other line: found by its end, then judged by the rules
            // themselves, on its whole text or on its pieces.
            const std::size_t end = [&] {
                for (std::size_t window = pos; window < ready; window += scan::BlockSize)
                    if (const scan::Mask ends = index.Window(Ends, window - at))
                        return std::min(ready, window + static_cast<std::size_t>(scan::LowestBit(ends)));
                return ready;
            }();
            if (end == ready) break;
            const bool lineFeed = data[end] == '\n';
            // A CR before the LF goes with it; a long line's pieces have held
            // such a CR back.
            const std::size_t stop =
                lineFeed && static_cast<std::int64_t>(end) > base && data[end - 1] == '\r' ? end - 1 : end;
            if (!endLine(stop) || !lineFeed) {
                if (!lineFeed && open_) sink_.Store(current_);
                open_ = false;
                return;
            }
            pos = end + 1;
            base = static_cast<std::int64_t>(pos);
        }
        at = ready;
        if (input.Ended()) break;
        // Carry the line while it is short; a longer one is read in pieces,
        // a CR at a piece's end held back until the next byte tells whether
        // an LF follows it.
        std::size_t keep = ready > scan::TextReads::Lookbehind ? ready - scan::TextReads::Lookbehind : 0;
        if (!inLongLine_ && base >= 0 && input.CanCarry(static_cast<std::size_t>(base))) {
            keep = static_cast<std::size_t>(base);
        } else {
            if (!inLongLine_) {
                inLongLine_ = true;
                pieceFrom = static_cast<std::size_t>(base);
                BeginLongLine();
            }
            std::size_t to = ready;
            if (to > pieceFrom && data[to - 1] == '\r') --to;
            LongLinePiece(data, pieceFrom, to, input.size());
            pieceFrom = to;
            if (keep > pieceFrom) keep = pieceFrom;
            pieceFrom -= keep;
        }
        input.Advance(keep);
        at -= keep;
        base -= static_cast<std::int64_t>(keep);
    }
    // The last line needs no LF; nothing at all is no line.
    if (at > static_cast<std::size_t>(base < 0 ? 0 : base) || inLongLine_) {
        if (!endLine(at)) {
            open_ = false;
            return;
        }
    }
    if (open_) sink_.Store(current_);
    open_ = false;
}

template <typename Sink>
bool Parser<Sink>::WholeLine(std::string_view line, std::size_t cut, std::size_t delimiter, bool ends) {
    // The places are within the line: its parts are taken without the
    // checks of substr.
    const std::string_view cutText(line.data(), cut == None ? line.size() : cut);
    if (open_) {
        // A blank line, a key line or the end marker ends the open value;
        // any other line continues it.
        if (delimiter != None || ends || IsBlank(line)) {
            sink_.Store(current_);
            open_ = false;
        } else {
            Continue(current_, cutText);
            return true;
        }
    }
    if (ends) return false;
    if (delimiter == None) return true;
    const std::string_view key = Stripped(std::string_view(cutText.data(), delimiter));
    sink_.Begin(current_, std::string_view(key.data(), key.size() < Sink::KeptBytes ? key.size() : Sink::KeptBytes),
                key.size() > Sink::KeptBytes);
    const std::size_t value = delimiter + markers_.delimiter.size();
    sink_.Append(current_, std::string_view(cutText.data() + value, cutText.size() - value));
    open_ = true;
    return true;
}

template <typename Sink>
void Parser<Sink>::Continue(Value& value, std::string_view cut) {
    // A comment-only line adds the whitespace before its marker, but no line.
    if (!Stripped(cut).empty()) sink_.Append(value, "\n");
    sink_.Append(value, cut);
}

template <typename Sink>
void Parser<Sink>::BeginLongLine() {
    long_.length = 0;
    long_.blank = true;
    long_.cut = markers_.comment.empty() ? 0 : None;
    long_.delimiter = markers_.delimiter.empty() ? 0 : None;
    long_.ends = false;
    long_.continuing = open_;
    if (open_) long_.continued = current_;
    long_.cutHasText = false;
    long_.heldWhitespace.clear();
    long_.whitespaceBeyond = 0;
    long_.key.Clear();
    long_.valueBegun = false;
}

template <typename Sink>
void Parser<Sink>::LongLinePiece(const char* data, std::size_t from, std::size_t to, std::size_t window) {
    LongLine& l = long_;
    const Markers& m = markers_;
    const std::string_view piece(data + from, to - from);
    // The piece and the bytes after it that a marker starting in it may need.
    const std::string_view view(data + from, window - from);
    const std::uint64_t start = l.length;
    l.length += piece.size();
    for (std::size_t i = 0; l.blank && i < piece.size(); ++i) l.blank = IsWhitespace(piece[i]);

    // Where the cut stands, relative to the piece; beyond it when it stands
    // in a later piece or nowhere.
    std::uint64_t cutAt = l.cut;
    if (cutAt == None) {
        const std::size_t found = view.find(m.comment);
        if (found != std::string_view::npos) cutAt = start + found;
        if (found < piece.size()) l.cut = cutAt;
    }
    const auto relative = [start](std::uint64_t at) { return at < start ? 0 : at - start; };
    const std::size_t uncut = cutAt == None ? piece.size() : static_cast<std::size_t>(std::min<std::uint64_t>(relative(cutAt), piece.size()));
    // A marker counts only when it ends before the cut.
    const auto inCut = [&](std::size_t found, std::size_t size) {
        return found < uncut && (cutAt == None || start + found + size <= cutAt);
    };
    if (!l.ends && !m.end.empty()) l.ends = inCut(view.find(m.end), m.end.size());

    std::size_t keyEnd = uncut;  // the bytes before the delimiter, in this piece
    if (l.delimiter == None) {
        const std::size_t found = view.find(m.delimiter);
        if (inCut(found, m.delimiter.size())) {
            l.delimiter = start + found;
            keyEnd = found;
        }
    } else {
        keyEnd = 0;
    }
    const bool delimiterHere = l.delimiter != None && l.delimiter >= start;

    // Before the delimiter: the key so far, or the line that continues the
    // open value.
    const std::string_view before = piece.substr(0, l.delimiter == None || delimiterHere ? keyEnd : 0);
    if (l.delimiter == None || delimiterHere) l.key.Append(before);
    if (l.continuing && !before.empty()) {
        std::size_t text = 0;
        if (!l.cutHasText) {
            while (text < before.size() && IsWhitespace(before[text])) ++text;
            const std::string_view blanks = before.substr(0, text);
            const std::size_t room = Sink::KeptBytes - std::min(Sink::KeptBytes, l.heldWhitespace.size());
            l.heldWhitespace.append(blanks.substr(0, std::min(room, blanks.size())));
            l.whitespaceBeyond += blanks.size() - std::min(room, blanks.size());
            if (text < before.size()) {
                l.cutHasText = true;
                sink_.Append(l.continued, "\n");
                FeedWhitespaceHeld();
            }
        }
        if (l.cutHasText) sink_.Append(l.continued, before.substr(text));
    }
    if (delimiterHere) {
        // A key line: the open value is complete, and a new one begins.
        l.continuing = false;
        if (open_) {
            sink_.Store(current_);
            open_ = false;
        }
        sink_.Begin(l.next, l.key.Kept(), l.key.Cut());
        l.valueBegun = true;
    }
    // A line that ends the reading keeps no value.
    if (l.valueBegun && !l.ends) {
        // The value begins after the delimiter, which may end in this piece
        // or, when it is of several bytes, in a later one.
        const std::uint64_t valueAt = l.delimiter + m.delimiter.size();
        const std::size_t from = valueAt > start ? static_cast<std::size_t>(std::min<std::uint64_t>(valueAt - start, uncut)) : 0;
        if (from < uncut) sink_.Append(l.next, piece.substr(from, uncut - from));
    }
}

template <typename Sink>
void Parser<Sink>::FeedWhitespaceHeld() {
    LongLine& l = long_;
    sink_.Append(l.continued, l.heldWhitespace);
    l.heldWhitespace.clear();
    // Past what a value keeps, whitespace is whitespace: only its count matters.
    static constexpr char spaces[] = "                                                                ";
    while (l.whitespaceBeyond > 0) {
        const std::size_t n = l.whitespaceBeyond < sizeof spaces - 1 ? static_cast<std::size_t>(l.whitespaceBeyond) : sizeof spaces - 1;
        sink_.Append(l.continued, std::string_view(spaces, n));
        l.whitespaceBeyond -= n;
    }
}

template <typename Sink>
bool Parser<Sink>::EndLongLine() {
    LongLine& l = long_;
    if (l.ends) {
        // The line ends the reading; a value it did not begin is complete.
        if (open_) sink_.Store(current_);
        open_ = false;
        return false;
    }
    if (l.delimiter != None) {
        std::swap(current_, l.next);
        open_ = true;
    } else if (open_) {
        if (l.blank) {
            sink_.Store(current_);
            open_ = false;
        } else {
            if (!l.cutHasText) FeedWhitespaceHeld();
            std::swap(current_, l.continued);
        }
    }
    return true;
}

}  // namespace keyvalue
