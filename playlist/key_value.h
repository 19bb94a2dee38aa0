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

// A line is blank when nothing but whitespace stands in it. Inline: a
// continuation line asks it of its text, which its first byte answers.
inline bool IsBlank(std::string_view line) noexcept {
    for (const char c : line)
        if (!IsWhitespace(c)) return false;
    return true;
}

// Markers are mostly one character, which a plain character search finds
// with no comparing after.
inline std::size_t Find(std::string_view text, std::string_view marker) noexcept {
    return marker.size() == 1 ? text.find(marker.front()) : text.find(marker);
}

inline constexpr std::uint64_t Nowhere = ~std::uint64_t{0};

// Where a line's markers begin, as a reader finds them: the first comment
// marker, and the delimiter and end marker that may count, each the first
// the reader has not ruled out; Nowhere for none. Offsets from the line's
// start.
struct FirstMarkers {
    std::uint64_t comment = Nowhere;
    std::uint64_t delimiter = Nowhere;
    std::uint64_t end = Nowhere;
};

// The places the rules turn on in a line: its cut (Nowhere: it has no
// comment marker), the delimiter of a key line (Nowhere: it is none), and
// whether it holds the end marker.
struct Places {
    std::uint64_t cut = Nowhere;
    std::uint64_t delimiter = Nowhere;
    bool ends = false;
};

// The rule of the cut: the line is cut at its first comment marker, and its
// delimiter and end marker count only where they end before the cut. A
// later one of either ends later still, so the first is the only one to ask.
inline bool EndsBeforeCut(std::uint64_t at, std::size_t size, std::uint64_t cut) noexcept {
    // No cut is a cut at Nowhere, past every byte.
    static_assert(Nowhere == ~std::uint64_t{0});
    return at != Nowhere && at + size <= cut;
}
// The markers' sizes: an end marker of no bytes is none.
struct MarkerSizes {
    std::size_t delimiter;
    std::size_t end;
    explicit MarkerSizes(const Markers& markers) noexcept : delimiter(markers.delimiter.size()), end(markers.end.size()) {}
};
inline Places PlacesOf(const FirstMarkers& first, MarkerSizes sizes) noexcept {
    // Most lines have no comment marker, and every marker counts.
    if (first.comment == Nowhere) return {Nowhere, first.delimiter, sizes.end != 0 && first.end != Nowhere};
    return {first.comment, EndsBeforeCut(first.delimiter, sizes.delimiter, first.comment) ? first.delimiter : Nowhere,
            sizes.end != 0 && EndsBeforeCut(first.end, sizes.end, first.comment)};
}
inline Places PlacesOf(const FirstMarkers& first, const Markers& markers) noexcept {
    return PlacesOf(first, MarkerSizes(markers));
}

// The places of a line that arrives in pieces; the line whole is one piece
// (PlacesOf below). Each piece comes with the count of bytes held after it,
// which a marker begun in it may reach.
class LineReader {
public:
    explicit LineReader(const Markers& markers) noexcept : markers_(markers) { Reset(); }
    void Reset() noexcept;
    void Feed(std::string_view piece, std::size_t following) noexcept;

    // As far as the line has been fed; the line's own once all of it has.
    const Places& Found() const noexcept { return places_; }
    bool Blank() const noexcept { return blank_; }

    // The last piece's parts: its bytes before the cut; before the delimiter
    // (or the cut), none when the delimiter stood in an earlier piece; and
    // where the value's bytes begin in it (`uncut` for none).
    struct Parts {
        std::size_t uncut = 0;
        std::size_t beforeDelimiter = 0;
        bool delimiterHere = false;
        std::size_t valueFrom = 0;
    };
    const Parts& LastPiece() const noexcept { return parts_; }

private:
    // Where `marker` first begins in the piece, or else in the bytes held
    // after it, from the line's start; Nowhere for neither.
    std::uint64_t Search(std::string_view view, std::string_view marker) const noexcept;

    const Markers& markers_;
    std::uint64_t length_ = 0;  // bytes fed so far
    bool blank_ = true;
    FirstMarkers first_;
    Places places_;
    Parts parts_;
};

// The places of a whole line: the reader's single feed.
Places PlacesOf(std::string_view line, const Markers& markers) noexcept;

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
    void Append(std::string_view piece) {
        // Once text stands past the kept bytes, what is kept and that it is
        // cut are settled: a value of a million lines looks at its first.
        if (committed_ > limit_) return;
        AppendUnsettled(piece);
    }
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
    void AppendUnsettled(std::string_view piece);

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
    Parser(const Markers& markers, Sink& sink) : markers_(markers), sink_(sink), long_(markers) {}
    // Reads lines until the input ends or a line holds the end marker.
    void Read(scan::TextReads& input);
    // The most bytes after a marked byte the rules look at.
    static std::size_t Lookahead(const Markers& markers) noexcept;

    // The steps of stage 1's read loop (scan::ReadLines).
    bool Walk(const scan::MarkedBytes& bytes, scan::OpenLine& line);
    std::size_t Piece(const scan::MarkedBytes& bytes, scan::OpenLine& line);
    void Last(const scan::MarkedBytes& bytes, scan::OpenLine& line);

private:
    using Value = typename Sink::Value;

    // Stage 1 marks the line ends (LF and 0x1A, which ends the text), the
    // first bytes of the delimiter and the comment marker, and the end
    // marker's first two bytes, each a class of its own: where the second
    // follows the first the marker may begin. A byte of ordinary text (the
    // 'E' of "EndConfigFile" in a title) is then seldom a mark. An empty
    // marker marks nothing.
    enum Class : std::size_t { Ends, DelimiterOrComment, EndFirst, EndSecond };
    static scan::BlockIndex::ClassBytes MarkedClasses(const Markers& markers) noexcept;
    // Lines whose markers are single bytes of their own (a PLS's) can be
    // judged from the marks alone, block by block.
    static bool JudgedByMarks(const Markers& markers) noexcept;

    // The lines from `from` on, judged from their marked bytes in order, up
    // to the first one left to the rules on its text (one that ends at 0x1A,
    // or runs past the bytes ready): where that one starts, or where the line
    // that ended the reading ends.
    struct QuickStop {
        std::size_t at;
        bool ended;
    };
    QuickStop QuickLines(const scan::MarkedBytes& bytes, std::size_t from);
    // The marked bytes in order, block by block, from a line's start to its
    // LF: a loop of its own, so that its few values stay in registers while
    // the work on each line, inlined after it, has the others.
    class MarkWalk;
    // The markers' bytes as the quick path reads them, taken once a walk
    // rather than from the strings at every mark (which a sink's writes
    // might have changed, for all the compiler knows).
    struct QuickMarkers {
        char delimiter, comment;
        std::string_view end;
    };
    // The bytes of a block where the marks of the quick path lie.
    static scan::Mask QuickMarks(const scan::MarkedBytes& bytes, const QuickMarkers& m, std::size_t block) noexcept {
        return bytes.index.Of(Ends, block) | bytes.index.Of(DelimiterOrComment, block) | EndMarkerStarts(bytes, m, block);
    }
    // The bytes of a block where the end marker may begin.
    static scan::Mask EndMarkerStarts(const scan::MarkedBytes& bytes, const QuickMarkers& m, std::size_t block) noexcept {
        const scan::Mask first = bytes.index.Of(EndFirst, block);
        if (m.end.size() < 2) return first;
        // The second byte of a marker begun at a block's last byte is the
        // next block's first; a line judged here ends before `ready`, so
        // that byte is marked.
        return first & bytes.index.Window(EndSecond, block * scan::BlockSize + 1);
    }
    // Where the marked byte at `pos`, in a line from `start`, puts the line's
    // first markers.
    [[gnu::always_inline]] static inline void QuickMark(const scan::MarkedBytes& bytes, const QuickMarkers& m, char c, std::size_t start, std::size_t pos,
                          FirstMarkers& first) noexcept;
    // The first LF or 0x1A from `from` on, or `ready`.
    static std::size_t LineEnd(const scan::MarkedBytes& bytes, std::size_t from) noexcept;
    // A line that ends before `stop`, on its text or as its last piece;
    // false when the reading ends with it.
    bool EndLine(const scan::MarkedBytes& bytes, scan::OpenLine& line, std::size_t stop);
    // A line and its places. Run for almost every line, and so inlined into
    // the loop over them.
    [[gnu::always_inline]] inline bool WholeLine(std::string_view line, const Places& places);
    // A key line's key and value: the text before the delimiter, and after it.
    // Both run for almost every line too.
    [[gnu::always_inline]] inline void BeginKeyLine(Value& value, std::string_view key);
    [[gnu::always_inline]] void StoreOpen() {
        if (open_) sink_.Store(current_);
        open_ = false;
    }

    // A continuation line's cut text into the open value, in pieces: a line
    // feed and the text when it holds more than whitespace, only its
    // whitespace when not (a comment-only line's before its marker). Its
    // whitespace is held until it is known which. Each piece comes with
    // whether it is blank, which the caller has mostly learnt already.
    struct Continuation {
        bool hasText = false;
        std::string held;
        std::uint64_t heldBeyond = 0;  // held whitespace past what a value keeps
    };
    [[gnu::always_inline]] inline void Continue(Value& value, Continuation& continuation, std::string_view cutPiece,
                                                bool pieceBlank);
    [[gnu::always_inline]] inline void EndContinuation(Value& value, Continuation& continuation);
    // The held whitespace into the value: only lines of whitespace hold any.
    [[gnu::noinline]] void ReleaseHeld(Value& value, Continuation& continuation);
    // A whole line's cut text continues the open value, as the
    // continuation's one piece: out of the loop over lines, which most
    // files never need it in, and with the rule's steps inlined into it.
    // One continuation serves every whole line, as EndContinuation leaves
    // it holding nothing: no string is made and freed for each.
    [[gnu::noinline]] void ContinueWhole(std::string_view cut, bool cutBlank);

    // A line too long to carry whole, read as its pieces come: rare, and
    // kept out of the loop over ordinary lines.
    [[gnu::noinline]] void BeginLongLine();
    [[gnu::noinline]] void LongLinePiece(std::string_view piece, std::size_t following);
    [[gnu::noinline]] bool EndLongLine();

    const Markers& markers_;
    Sink& sink_;
    bool quick_ = false;  // JudgedByMarks
    bool open_ = false;   // a key line's value may go on
    Value current_{};

    struct LongLine {
        explicit LongLine(const Markers& markers) : places(markers) {}
        LineReader places;
        // The line may yet continue the open value: a copy of it takes the
        // line's cut text.
        bool continuing = false;
        Value continued{};
        Continuation continuation;
        // Or it is a key line: its key so far, then its new value.
        StrippedText key{Sink::KeptBytes};
        bool valueBegun = false;
        Value next{};
    };
    LongLine long_;
    Continuation whole_;
};

template <typename Sink>
class Parser<Sink>::MarkWalk {
public:
    MarkWalk(const scan::MarkedBytes& bytes, const QuickMarkers& quick, std::size_t from) noexcept
        : bytes_(bytes), quick_(quick), block_((from - bytes.origin) / scan::BlockSize),
          blockStart_(bytes.origin + block_ * scan::BlockSize) {
        if (blockStart_ < bytes.ready)
            marked_ = QuickMarks(bytes, quick, block_) & ~scan::Below(static_cast<int>(from - blockStart_));
    }
    // The LF that ends the line from `start`, its first markers noted on
    // the way; Nowhere where the bytes ready end first or 0x1A ends the
    // text, which the rules on the line's text see to.
    [[gnu::always_inline]] std::size_t ToLineEnd(std::size_t start, FirstMarkers& first) noexcept {
        for (;;) {
            for (; marked_; marked_ &= marked_ - 1) {
                const std::size_t pos = blockStart_ + static_cast<std::size_t>(scan::LowestBit(marked_));
                const char c = bytes_.data[pos];
                if (c == '\n') {
                    marked_ &= marked_ - 1;
                    return pos;
                }
                if (c == static_cast<char>(scan::EndOfText)) return Nowhere;
                QuickMark(bytes_, quick_, c, start, pos, first);
            }
            ++block_;
            blockStart_ += scan::BlockSize;
            if (blockStart_ >= bytes_.ready) return Nowhere;
            marked_ = QuickMarks(bytes_, quick_, block_);
        }
    }

private:
    const scan::MarkedBytes& bytes_;
    const QuickMarkers& quick_;
    std::size_t block_;
    std::size_t blockStart_;
    scan::Mask marked_ = 0;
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
scan::BlockIndex::ClassBytes Parser<Sink>::MarkedClasses(const Markers& m) noexcept {
    const auto first = [](const std::string& marker) { return marker.empty() ? '\n' : marker.front(); };
    const char endSecond = m.end.size() < 2 ? first(m.end) : m.end[1];
    return {{{'\n', static_cast<char>(scan::EndOfText)},
             {first(m.delimiter), first(m.comment)},
             {first(m.end), first(m.end)},
             {endSecond, endSecond}}};
}

template <typename Sink>
bool Parser<Sink>::JudgedByMarks(const Markers& m) noexcept {
    const auto endsLine = [](char c) { return c == '\n' || c == static_cast<char>(scan::EndOfText); };
    const bool singleBytes = m.comment.size() == 1 && m.delimiter.size() == 1 && !m.end.empty();
    if (!singleBytes) return false;
    const char delimiter = m.delimiter.front(), comment = m.comment.front(), end = m.end.front();
    const bool distinct = delimiter != comment && end != comment && end != delimiter;
    // An end marker begun before the cut then ends before it too.
    const bool endUncut = m.end.find(comment) == std::string::npos;
    return distinct && endUncut && !endsLine(delimiter) && !endsLine(comment) && !endsLine(end);
}

template <typename Sink>
void Parser<Sink>::Read(scan::TextReads& input) {
    quick_ = JudgedByMarks(markers_);
    scan::BlockIndex index(MarkedClasses(markers_), input.Capacity());
    scan::ReadLines(input, index, *this);
}

template <typename Sink>
bool Parser<Sink>::Walk(const scan::MarkedBytes& bytes, scan::OpenLine& line) {
    const char* const data = bytes.data;
    std::size_t pos = bytes.origin;
    while (pos < bytes.ready) {
        if (quick_ && !line.inPieces && static_cast<std::int64_t>(pos) == line.start) {
            const QuickStop stop = QuickLines(bytes, pos);
            if (stop.ended) return false;
            pos = stop.at;
            line.start = static_cast<std::int64_t>(pos);
            if (pos >= bytes.ready) break;
        }
        // Any other line: found by its end, then judged by the rules
        // themselves, on its whole text or on its pieces.
        const std::size_t end = LineEnd(bytes, pos);
        if (end == bytes.ready) break;
        const bool lineFeed = data[end] == '\n';
        // A CR before the LF goes with it; a long line's pieces have held
        // such a CR back.
        const bool crBefore = lineFeed && static_cast<std::int64_t>(end) > line.start && data[end - 1] == '\r';
        if (!EndLine(bytes, line, crBefore ? end - 1 : end) || !lineFeed) {
            // 0x1A ends the text, and with it any open value.
            if (!lineFeed) StoreOpen();
            open_ = false;
            return false;
        }
        pos = end + 1;
        line.start = static_cast<std::int64_t>(pos);
    }
    return true;
}

template <typename Sink>
std::size_t Parser<Sink>::Piece(const scan::MarkedBytes& bytes, scan::OpenLine& line) {
    if (!line.inPieces) {
        line.inPieces = true;
        BeginLongLine();
    }
    // A CR at the piece's end is held back until the next byte tells
    // whether an LF follows it.
    std::size_t to = bytes.ready;
    if (to > line.piece && bytes.data[to - 1] == '\r') --to;
    LongLinePiece(std::string_view(bytes.data + line.piece, to - line.piece), bytes.held - to);
    line.piece = to;
    return to;
}

template <typename Sink>
void Parser<Sink>::Last(const scan::MarkedBytes& bytes, scan::OpenLine& line) {
    // The last line needs no LF; nothing at all is no line.
    const bool lastLine = static_cast<std::int64_t>(bytes.ready) > std::max<std::int64_t>(line.start, 0) || line.inPieces;
    if (lastLine && !EndLine(bytes, line, bytes.ready)) {
        open_ = false;
        return;
    }
    StoreOpen();
}

template <typename Sink>
std::size_t Parser<Sink>::LineEnd(const scan::MarkedBytes& bytes, std::size_t from) noexcept {
    for (std::size_t window = from; window < bytes.ready; window += scan::BlockSize)
        if (const scan::Mask ends = bytes.index.Window(Ends, window - bytes.origin))
            return std::min(bytes.ready, window + static_cast<std::size_t>(scan::LowestBit(ends)));
    return bytes.ready;
}

template <typename Sink>
bool Parser<Sink>::EndLine(const scan::MarkedBytes& bytes, scan::OpenLine& line, std::size_t stop) {
    if (line.inPieces) {
        LongLinePiece(std::string_view(bytes.data + line.piece, stop - line.piece), bytes.held - stop);
        line.inPieces = false;
        return EndLongLine();
    }
    const auto start = static_cast<std::size_t>(line.start);
    const std::string_view text(bytes.data + start, stop - start);
    return WholeLine(text, PlacesOf(text, markers_));
}

template <typename Sink>
typename Parser<Sink>::QuickStop Parser<Sink>::QuickLines(const scan::MarkedBytes& bytes, std::size_t from) {
    const MarkerSizes sizes(markers_);
    const QuickMarkers quick{markers_.delimiter.front(), markers_.comment.front(), markers_.end};
    MarkWalk walk(bytes, quick, from);
    for (std::size_t start = from;;) {
        FirstMarkers first;
        const std::size_t end = walk.ToLineEnd(start, first);
        if (end == Nowhere) return {start, false};
        const bool crBefore = end > start && bytes.data[end - 1] == '\r';
        const std::string_view text(bytes.data + start, (crBefore ? end - 1 : end) - start);
        if (!WholeLine(text, PlacesOf(first, sizes))) return {end + 1, true};
        start = end + 1;
    }
}

template <typename Sink>
void Parser<Sink>::QuickMark(const scan::MarkedBytes& bytes, const QuickMarkers& m, char c, std::size_t start,
                             std::size_t pos, FirstMarkers& first) noexcept {
    // Past the comment marker only the line's end counts.
    if (first.comment != Nowhere) return;
    const std::string_view end = m.end;
    if (c == m.delimiter) {
        if (first.delimiter == Nowhere) first.delimiter = pos - start;
    } else if (c == m.comment) {
        first.comment = pos - start;
    } else if (first.end == Nowhere) {
        // The end marker, read where its first two bytes are marked.
        const bool held = pos + end.size() <= bytes.held;
        const bool reads = held && std::memcmp(bytes.data + pos, end.data(), end.size()) == 0;
        if (reads) first.end = pos - start;
    }
}

template <typename Sink>
bool Parser<Sink>::WholeLine(std::string_view line, const Places& places) {
    // The places are within the line: its parts are taken without the
    // checks of substr.
    const std::string_view cut(line.data(), places.cut == Nowhere ? line.size() : static_cast<std::size_t>(places.cut));
    const bool keyLine = places.delimiter != Nowhere;
    if (open_) {
        // A blank line, a key line or the end marker ends the open value;
        // any other line continues it.
        if (!keyLine && !places.ends) {
            // The line is blank when its cut text is and what follows the
            // cut is too; most lines answer at their first byte.
            const bool cutBlank = IsBlank(cut);
            const bool blank = cutBlank && IsBlank(std::string_view(cut.data() + cut.size(), line.size() - cut.size()));
            if (!blank) {
                ContinueWhole(cut, cutBlank);
                return true;
            }
        }
        StoreOpen();
    }
    if (places.ends) return false;
    if (!keyLine) return true;
    const auto delimiter = static_cast<std::size_t>(places.delimiter);
    BeginKeyLine(current_, std::string_view(cut.data(), delimiter));
    const std::size_t value = delimiter + markers_.delimiter.size();
    sink_.Append(current_, std::string_view(cut.data() + value, cut.size() - value));
    open_ = true;
    return true;
}

template <typename Sink>
void Parser<Sink>::BeginKeyLine(Value& value, std::string_view key) {
    const std::string_view stripped = Stripped(key);
    const bool keyCut = stripped.size() > Sink::KeptBytes;
    sink_.Begin(value, std::string_view(stripped.data(), keyCut ? Sink::KeptBytes : stripped.size()), keyCut);
}

template <typename Sink>
void Parser<Sink>::Continue(Value& value, Continuation& c, std::string_view cutPiece, bool pieceBlank) {
    if (!c.hasText) {
        if (pieceBlank) {
            const std::size_t room = Sink::KeptBytes - std::min(Sink::KeptBytes, c.held.size());
            const std::size_t kept = std::min(room, cutPiece.size());
            c.held.append(cutPiece.data(), kept);
            c.heldBeyond += cutPiece.size() - kept;
            return;
        }
        c.hasText = true;
        sink_.Append(value, "\n");
        EndContinuation(value, c);
    }
    sink_.Append(value, cutPiece);
}

template <typename Sink>
void Parser<Sink>::ContinueWhole(std::string_view cut, bool cutBlank) {
    whole_.hasText = false;
    Continue(current_, whole_, cut, cutBlank);
    EndContinuation(current_, whole_);
}

template <typename Sink>
void Parser<Sink>::EndContinuation(Value& value, Continuation& c) {
    if (!c.held.empty() || c.heldBeyond > 0) ReleaseHeld(value, c);
}

template <typename Sink>
void Parser<Sink>::ReleaseHeld(Value& value, Continuation& c) {
    if (!c.held.empty()) sink_.Append(value, c.held);
    c.held.clear();
    // Past what a value keeps, whitespace is whitespace: only its count matters.
    static constexpr char spaces[] = "                                                                ";
    while (c.heldBeyond > 0) {
        const std::size_t n = c.heldBeyond < sizeof spaces - 1 ? static_cast<std::size_t>(c.heldBeyond) : sizeof spaces - 1;
        sink_.Append(value, std::string_view(spaces, n));
        c.heldBeyond -= n;
    }
}

template <typename Sink>
void Parser<Sink>::BeginLongLine() {
    LongLine& l = long_;
    l.places.Reset();
    l.continuing = open_;
    if (open_) l.continued = current_;
    l.continuation = {};
    l.key.Clear();
    l.valueBegun = false;
}

template <typename Sink>
void Parser<Sink>::LongLinePiece(std::string_view piece, std::size_t following) {
    LongLine& l = long_;
    l.places.Feed(piece, following);
    const LineReader::Parts& parts = l.places.LastPiece();
    const bool delimiterBefore = l.places.Found().delimiter != Nowhere && !parts.delimiterHere;
    // Before the delimiter: the key so far, or the line that continues the
    // open value.
    const std::string_view before(piece.data(), parts.beforeDelimiter);
    if (!delimiterBefore) l.key.Append(before);
    if (l.continuing) Continue(l.continued, l.continuation, before, IsBlank(before));
    if (parts.delimiterHere) {
        // A key line: the open value is complete, and a new one begins.
        l.continuing = false;
        StoreOpen();
        sink_.Begin(l.next, l.key.Kept(), l.key.Cut());
        l.valueBegun = true;
    }
    // A line that ends the reading keeps no value.
    if (l.valueBegun && !l.places.Found().ends && parts.valueFrom < parts.uncut)
        sink_.Append(l.next, std::string_view(piece.data() + parts.valueFrom, parts.uncut - parts.valueFrom));
}

template <typename Sink>
bool Parser<Sink>::EndLongLine() {
    LongLine& l = long_;
    const Places& places = l.places.Found();
    if (places.ends) {
        // The line ends the reading; a value it did not begin is complete.
        StoreOpen();
        return false;
    }
    if (places.delimiter != Nowhere) {
        std::swap(current_, l.next);
        open_ = true;
    } else if (open_) {
        if (l.places.Blank()) {
            StoreOpen();
        } else {
            EndContinuation(l.continued, l.continuation);
            std::swap(current_, l.continued);
        }
    }
    return true;
}

}  // namespace keyvalue
