// The M3U and M3U8 reader, in two stages. Stage 1 (text_scan.h) marks, a
// 64-byte block at a time, the bytes the format's rules turn on: line feeds,
// the end-of-text byte, '#' where the tags begin, ':' where the length text
// and a stream's "http://" begin, ',' where the title begins, and zero
// bytes where a line's text ends. Bytes from 0x80 up are not marked: they
// are looked at only where a rule's answer can turn on them (the length's
// digits, a sequence cut at the text's end, and every byte of a line where
// the platform's letter case makes a non-ASCII unit a tag's letter).
// Stage 2, the byte scanner here, visits those bytes and finds for every
// line what the rules of m3u_rules.h would find on its decoded text: its
// kind, its length and whether it is a stream. Entries the tip may list, and lines whose
// bytes alone cannot tell, go through those rules themselves.
//
// Nothing here grows with a line or the file: a line is carried whole from
// one read to the next only while it is short, and of a longer one only the
// facts, and for a listed entry the first bytes of its texts, are kept.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "playlist/m3u_rules.h"
#include "playlist/stream_rule.h"
#include "playlist/text_case.h"
#include "playlist/text_decode.h"
#include "playlist/text_scan.h"
#include "tip/tip_layout.h"

namespace {

using scan::Mask;

constexpr std::size_t None = ~std::size_t{0};
static_assert(None == m3u::NoPlace, "the scanner's places are the rules' places");

// Lines up to this long are carried whole from read to read, so that the
// rules can judge them on their decoded text wherever the bytes cannot.
constexpr std::size_t WholeLine = 4096;
static_assert(WholeLine >= TextBytesWorthKeeping);
// The shortest tag or marker the rules look for.
constexpr std::size_t ShortestTag =
    std::min({m3u::HeaderTagBytes.size(), m3u::InfoTagBytes.size(), stream::Marker.size()});
// The most a rule looks past a marked byte: the info tag after its '#'.
constexpr std::size_t Lookahead = m3u::InfoTagLength;

// Stage 1 marks the ends of lines (LF, and 0x1A, which ends the text), the
// bytes at which the tags begin or the text ends ('#' and the zero byte),
// the colons before a length text and in a stream's "http://", and the
// commas before a title.
enum Class : std::size_t { Ends, HashOrZero, Colons, Commas };
constexpr scan::BlockIndex::ClassBytes Classes = {{{'\n', '\x1a'}, {'#', '\0'}, {':', ':'}, {',', ','}}};

// Every tag and marker the rules look for, one after another, for the case
// check.
constexpr std::u16string_view Tags[] = {m3u::HeaderTag, m3u::InfoTag, stream::MarkerUnitsView};
constexpr auto TagUnitsOfAll = [] {
    std::array<char16_t, Tags[0].size() + Tags[1].size() + Tags[2].size()> units{};
    std::size_t at = 0;
    for (const std::u16string_view tag : Tags)
        for (const char16_t unit : tag) units[at++] = unit;
    return units;
}();
constexpr std::u16string_view TagUnits(TagUnitsOfAll.data(), TagUnitsOfAll.size());
constexpr textcase::WordTag HeaderWord(m3u::HeaderTagBytes), InfoWord(m3u::InfoTagBytes);

// The byte path's test of a stream: whether the stream marker stands before
// the colon at `colon`, `offset` bytes into its line. The one place the M3U
// bytes are judged a stream.
bool StreamMarkerAt(const char* data, std::size_t colon, std::uint64_t offset) noexcept {
    return offset >= stream::ColonAt && stream::MarkerWord.ReadAt(data + colon - stream::ColonAt);
}

bool AnyHigh(const char* bytes, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return true;
    return false;
}

// One line as the byte scanner found it.
struct ScannedLine {
    std::uint64_t length = 0;      // its bytes, without LF and the CR before it
    std::uint64_t textLength = 0;  // bytes before its first zero
    m3u::LineKind kind = m3u::LineKind::Blank;
    std::int32_t seconds = Unset;  // an info line's length
    bool stream = false;           // a location line's
    // False when the decoded text might tell another story than the bytes:
    // then only the rules may judge the line.
    bool judgedByBytes = true;
    bool whole = false;     // `raw` holds the line
    std::string_view raw;   // the line, when whole
    std::string_view text;  // the first bytes of its text, when kept
    std::string_view title;  // the first bytes of an info line's title, when kept
};

using Marked = scan::MarkedBytes;

// StrToIntW over the bytes after the first colon, as they come: an optional
// minus sign, then decimal digits up to the first other byte; the value
// wraps modulo 2^32.
struct LengthDigits {
    enum class State : std::uint8_t { Sign, Digits, Done } state = State::Sign;
    bool negative = false;
    bool stopsAtHigh = false;  // the digits stop at a byte from 0x80 up
    std::uint32_t value = 0;

    // Reads from `from`; returns where it stopped (`end` while the digits
    // may go on).
    std::size_t Read(const char* data, std::size_t from, std::size_t end) noexcept {
        std::size_t at = from;
        if (state == State::Sign && at < end) {
            state = State::Digits;
            if (data[at] == '-') {
                negative = true;
                ++at;
            }
        }
        while (state == State::Digits && at < end) {
            const unsigned digit = static_cast<unsigned char>(data[at]) - static_cast<unsigned>('0');
            if (digit >= 10) {
                stopsAtHigh = static_cast<unsigned char>(data[at]) >= 0x80;
                state = State::Done;
                break;
            }
            value = value * 10U + digit;
            ++at;
        }
        return at;
    }
    bool Running() const noexcept { return state != State::Done; }
    std::int32_t Value() const noexcept { return static_cast<std::int32_t>(negative ? 0U - value : value); }
};

// The marks of one block, a mask a class.
struct BlockMarks {
    Mask ends, hashes, colons, commas;

    BlockMarks(const scan::BlockIndex& index, std::size_t block) noexcept
        : ends(index.Of(Ends, block)), hashes(index.Of(HashOrZero, block)), colons(index.Of(Colons, block)),
          commas(index.Of(Commas, block)) {}
};

// A common line as Quick follows it from block to block: the tags at its
// start, the first comma after an info tag, a stream marker.
struct QuickLine {
    std::size_t start = 0;
    bool hashAtStart = false;
    bool header = false, info = false;
    std::size_t comma = None;  // the first comma after the info tag's colon
    bool stream = false;

    void Begin(const char* data, std::size_t at) noexcept {
        start = at;
        hashAtStart = data[at] == '#';
        header = hashAtStart && HeaderWord.ReadAt(data + at);
        info = hashAtStart && InfoWord.ReadAt(data + at);
        comma = None;
        stream = false;
    }
    // The marks of bytes `skip` and more into the line, in the block at
    // `blockStart`.
    Mask From(std::size_t skip, std::size_t blockStart) const noexcept {
        return start + skip <= blockStart ? ~Mask{0} : ~scan::Below(static_cast<int>(start + skip - blockStart));
    }
};

// Stage 2 on the raw bytes: the facts of every line, in one pass.
class LineScanner {
public:
    explicit LineScanner(std::size_t capacity)
        : index_(Classes, capacity),
          cutSequences_(textdecode::CutSequences::OfThisPlatform()),
          endsAlwaysKept_(cutSequences_.Reach() == 0) {
        static const bool tagsInAsciiOnly = textcase::TagsStandInAsciiOnly(TagUnits);
        bytesJudgeHighLines_ = tagsInAsciiOnly;
        text_.reserve(TextBytesWorthKeeping);
        title_.reserve(TextBytesWorthKeeping);
        colonTitle_.reserve(TextBytesWorthKeeping);
    }

    // Calls sink.OnLine for every line; sink.WantsTexts() tells, at a line's
    // start, whether its texts are to be kept.
    template <typename Sink>
    void Read(scan::TextReads& input, Sink& sink);

private:
    struct Facts {
        std::uint64_t length = 0;  // bytes so far
        std::uint64_t textEnd = None;
        std::uint64_t colon = None;
        std::uint64_t comma = None;
        bool header = false, info = false, stream = false, high = false;
        // Bytes of the text's end the conversion takes into a cut sequence,
        // ASCII among them; 0 for none.
        std::uint64_t taken = 0;
        LengthDigits digits;
        bool digitsRunning = false;
    };

    void StartLine(bool keepTexts) noexcept {
        facts_ = Facts{};
        keepTexts_ = keepTexts;
        text_.clear();
        title_.clear();
        colonTitle_.clear();
    }
    // How many bytes at the end `end` of a text of `length` bytes the
    // conversion takes into a cut sequence, ASCII among them; the facts of
    // the bytes count on none.
    std::uint64_t EndTaken(const char* end, std::uint64_t length) const noexcept {
        if (endsAlwaysKept_) return 0;
        return cutSequences_.TakenBefore(end, length < scan::TextReads::Lookbehind ? static_cast<std::size_t>(length)
                                                                                   : scan::TextReads::Lookbehind);
    }
    // Whether a line's bytes tell what its decoded text would: its end is
    // kept, its length's digits stop at no byte the conversion could make a
    // digit of, and its other bytes from 0x80 up cannot be a tag's letters.
    bool BytesTell(bool endKept, bool lengthStopsAtHigh, bool high) const noexcept {
        return endKept && !lengthStopsAtHigh && (bytesJudgeHighLines_ || !high);
    }
    // Whether the facts of the bytes still hold when the conversion takes
    // the last `taken` bytes into a cut sequence, from a byte from 0x80 up
    // on: too few to hold a tag or the stream marker, those stand before it,
    // and an info line's colon with them; only a comma can be taken.
    static bool EndKept(std::uint64_t taken) noexcept { return taken <= ShortestTag; }
    // The first comma after the colon of a text of `length` bytes, unless
    // the conversion takes it.
    static std::uint64_t CommaLeft(std::uint64_t comma, std::uint64_t length, std::uint64_t taken) noexcept {
        return comma != None && taken != 0 && comma >= length - taken ? None : comma;
    }

    // The common lines from `from` on, each judged from its marks alone:
    // one that holds no zero byte and no '#' but at its start. Returns the
    // start of the first line it leaves to Events, or ready.
    template <typename Sink>
    std::size_t Quick(const Marked& marked, std::size_t from, Sink& sink);
    // The part of a Quick line in one block: false when it holds what only
    // Events sees to, a '#' past the line's start or a zero byte.
    bool QuickPart(const char* data, std::size_t blockStart, const BlockMarks& marks, Mask part,
                   QuickLine& line) const noexcept;
    // A Quick line that ends at `textEnd`, judged.
    template <typename Sink>
    void JudgeQuick(const char* data, const QuickLine& line, std::size_t textEnd, Sink& sink) const;

    // Any line, by its marked bytes from `from` on, until it ends (returns
    // the byte after its end) or the marks do (returns `ready`). Sets
    // textEnded_ when the end-of-text byte ends it.
    // Rare after the first lines, and kept out of Quick's loop.
    template <typename Sink>
    [[gnu::noinline]] std::size_t Events(const Marked& marked, std::size_t from, std::size_t ready, std::int64_t base,
                                         Sink& sink, bool& ended);
    // The '#', zero, ':' and ',' bytes of the line in [from, to), in order,
    // into the facts.
    void TakeEvents(const Marked& marked, std::size_t from, std::size_t to, std::int64_t base);
    // One of them; true once the rest of the line cannot change its facts.
    bool TakeEvent(const char* data, std::size_t pos, std::size_t lineEnd, std::int64_t base) noexcept;
    // The line ends at `end`, an LF or 0x1A.
    template <typename Sink>
    void EndLine(const char* data, std::size_t end, std::int64_t base, Sink& sink);

    // Copies what a kept line's texts need of the line's bytes held before
    // `held`, before they leave the buffer.
    void KeepTexts(const char* data, std::int64_t base, std::size_t held);
    ScannedLine Finish(const char* data, std::int64_t base, std::uint64_t length);
    // The line the end of the input ends, which needs no LF.
    template <typename Sink>
    void EndOfFile(const Marked& marked, std::int64_t base, Sink& sink);

    scan::BlockIndex index_;
    const textdecode::CutSequences& cutSequences_;
    bool endsAlwaysKept_;  // the conversion takes no ASCII into a cut sequence
    bool bytesJudgeHighLines_ = true;
    Facts facts_;
    bool keepTexts_ = false;
    bool textEnded_ = false;
    // The first bytes of the text, of what follows the first colon and of
    // what follows the first comma after it.
    std::string text_, colonTitle_, title_;
};

void LineScanner::KeepTexts(const char* data, std::int64_t base, std::size_t held) {
    const Facts& f = facts_;
    // Whatever was not copied yet is still held: every drop copies first.
    const auto heldLength = static_cast<std::uint64_t>(static_cast<std::int64_t>(held) - base);
    const std::uint64_t textEnd = f.textEnd < heldLength ? f.textEnd : heldLength;
    const auto copy = [&](std::string& kept, std::uint64_t start) {
        const std::uint64_t from = start + kept.size();
        std::uint64_t to = start + TextBytesWorthKeeping;
        if (to > textEnd) to = textEnd;
        if (from < to)
            kept.append(data + (base + static_cast<std::int64_t>(from)), static_cast<std::size_t>(to - from));
    };
    copy(text_, 0);
    // The title runs from the first comma after the first colon, or without
    // one from the colon; a comma at the text's end that the conversion
    // takes into a cut sequence is none, which only the end tells.
    if (f.colon == None) return;
    copy(colonTitle_, m3u::InfoPartsOf(f.colon, None).titleStart);
    if (f.comma != None) copy(title_, m3u::InfoPartsOf(f.colon, f.comma).titleStart);
}

ScannedLine LineScanner::Finish(const char* data, std::int64_t base, std::uint64_t length) {
    const Facts& f = facts_;
    ScannedLine line;
    line.length = length;
    line.textLength = f.textEnd < length ? f.textEnd : length;
    // A comma the conversion takes into a cut sequence is none: the tag's
    // colon stands before such an end, but the first comma after it may not.
    const m3u::InfoParts parts = m3u::InfoPartsOf(f.colon, CommaLeft(f.comma, line.textLength, f.taken));
    if (base >= 0) {
        line.whole = true;
        line.raw = std::string_view(data + base, static_cast<std::size_t>(length));
        line.text = line.raw.substr(0, static_cast<std::size_t>(line.textLength));
        if (f.info)
            line.title = parts.titleStart < line.textLength ? line.text.substr(static_cast<std::size_t>(parts.titleStart))
                                                            : std::string_view();
    } else {
        line.text = std::string_view(text_).substr(0, static_cast<std::size_t>(line.textLength));
        line.title = parts.titleStart == m3u::InfoPartsOf(f.colon, None).titleStart ? colonTitle_ : title_;
        // The texts were copied while the CR before the LF still counted.
        if (f.info) {
            const std::uint64_t titleEnd = line.textLength > parts.titleStart ? line.textLength - parts.titleStart : 0;
            if (line.title.size() > titleEnd) line.title = line.title.substr(0, static_cast<std::size_t>(titleEnd));
        }
    }
    // The conversion takes no text of INT_MAX bytes or more: such a line is
    // skipped as one whose conversion failed.
    const bool unconverted = line.textLength >= INT_MAX;
    line.kind = m3u::KindOf({length == 0 || unconverted, f.header, f.info});
    if (line.kind == m3u::LineKind::Blank) return line;
    if (line.kind == m3u::LineKind::Info) line.seconds = m3u::LengthOf(parts, [&] { return f.digits.Value(); });
    if (line.kind == m3u::LineKind::Location) line.stream = f.stream;
    line.judgedByBytes = BytesTell(EndKept(f.taken), f.info && f.digits.stopsAtHigh, f.high);
    return line;
}

bool LineScanner::QuickPart(const char* data, std::size_t blockStart, const BlockMarks& marks, Mask part,
                            QuickLine& line) const noexcept {
    const Mask hashesThatCount = marks.hashes & part & (line.hashAtStart ? line.From(1, blockStart) : ~Mask{0});
    if (hashesThatCount) return false;
    if (line.info) {
        const Mask commas = marks.commas & part & line.From(m3u::InfoTagLength, blockStart);
        if (line.comma == None && commas) line.comma = blockStart + static_cast<std::size_t>(scan::LowestBit(commas));
    } else if (!line.header) {
        for (Mask c = marks.colons & part; c && !line.stream; c &= c - 1) {
            const std::size_t colon = blockStart + static_cast<std::size_t>(scan::LowestBit(c));
            line.stream = StreamMarkerAt(data, colon, colon - line.start);
        }
    }
    return true;
}

template <typename Sink>
void LineScanner::JudgeQuick(const char* data, const QuickLine& line, std::size_t textEnd, Sink& sink) const {
    const std::string_view raw(data + line.start, textEnd - line.start);
    const m3u::LineKind kind = m3u::KindOf({raw.empty(), line.header, line.info});
    const std::uint64_t taken = EndTaken(data + textEnd, raw.size());
    if (kind != m3u::LineKind::Info) {
        sink.OnJudged(raw, kind, Unset, kind == m3u::LineKind::Location && line.stream,
                      BytesTell(EndKept(taken), false, false));
        return;
    }
    // The tag at the line's start holds its first colon.
    const std::uint64_t comma = line.comma == None ? None : line.comma - line.start;
    const m3u::InfoParts parts = m3u::InfoPartsOf(m3u::InfoTagColon, CommaLeft(comma, raw.size(), taken));
    LengthDigits digits;
    digits.Read(data, line.start + static_cast<std::size_t>(parts.lengthStart), textEnd);
    sink.OnJudged(raw, kind, m3u::LengthOf(parts, [&] { return digits.Value(); }), false,
                  BytesTell(EndKept(taken), digits.stopsAtHigh, false));
}

template <typename Sink>
std::size_t LineScanner::Quick(const Marked& marked, std::size_t from, Sink& sink) {
    const char* const data = marked.data;
    const std::size_t ready = marked.ready;
    if (!bytesJudgeHighLines_ || from >= ready) return from;

    QuickLine line;
    line.Begin(data, from);
    std::size_t block = (from - marked.origin) / scan::BlockSize;
    std::size_t offset = (from - marked.origin) % scan::BlockSize;  // within the block
    for (;; ++block, offset = 0) {
        const std::size_t blockStart = marked.origin + block * scan::BlockSize;
        if (blockStart >= ready) return line.start;
        const BlockMarks marks(marked.index, block);
        for (;;) {
            // The part of the line in this block: from `offset` to its end or the block's.
            const Mask after = ~scan::Below(static_cast<int>(offset));
            const Mask endHere = marks.ends & after;
            const int stop = endHere ? scan::LowestBit(endHere) : 64;
            if (!QuickPart(data, blockStart, marks, after & scan::Below(stop), line)) return line.start;
            if (!endHere) break;
            const std::size_t end = blockStart + static_cast<std::size_t>(stop);
            if (data[end] != '\n') return line.start;  // 0x1A ends the text: the events see to it
            const bool crBeforeLf = end > line.start && data[end - 1] == '\r';
            JudgeQuick(data, line, crBeforeLf ? end - 1 : end, sink);
            if (end + 1 >= ready) return end + 1;
            line.Begin(data, end + 1);
            offset = static_cast<std::size_t>(stop) + 1;
            if (offset == scan::BlockSize) break;
        }
    }
}

bool LineScanner::TakeEvent(const char* data, std::size_t pos, std::size_t lineEnd, std::int64_t base) noexcept {
    Facts& f = facts_;
    // Past the text's end nothing counts, nor past a header tag: a header is
    // a header whatever else the line holds.
    if (f.textEnd != None || f.header) return true;
    const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) - base);
    switch (data[pos]) {
        case '\0':
            f.textEnd = offset;
            f.taken = EndTaken(data + pos, offset);
            return true;
        case '#':
            f.header = f.header || HeaderWord.ReadAt(data + pos);
            f.info = f.info || InfoWord.ReadAt(data + pos);
            return false;
        case ':':
            if (f.colon == None) {
                f.colon = offset;
                f.digits.Read(data, pos + 1, lineEnd);
                f.digitsRunning = f.digits.Running();
            }
            f.stream = f.stream || StreamMarkerAt(data, pos, offset);
            return false;
        default:  // ','
            if (f.colon != None && f.comma == None) f.comma = offset;
            return false;
    }
}

void LineScanner::TakeEvents(const Marked& marked, std::size_t from, std::size_t to, std::int64_t base) {
    if (from >= to) return;
    // The classes merged block by block.
    const std::size_t first = (from - marked.origin) / scan::BlockSize, last = (to - 1 - marked.origin) / scan::BlockSize;
    for (std::size_t b = first; b <= last; ++b) {
        const std::size_t start = marked.origin + b * scan::BlockSize;
        Mask bits = marked.index.Of(HashOrZero, b) | marked.index.Of(Colons, b) | marked.index.Of(Commas, b);
        if (b == first) bits &= ~scan::Below(static_cast<int>(from - start));
        if (b == last) bits &= scan::Below(static_cast<int>(to - start));
        for (; bits; bits &= bits - 1)
            if (TakeEvent(marked.data, start + static_cast<std::size_t>(scan::LowestBit(bits)), to, base)) return;
    }
}

template <typename Sink>
void LineScanner::EndLine(const char* data, std::size_t end, std::int64_t base, Sink& sink) {
    const bool lineFeed = data[end] == '\n';
    const bool crBeforeLf = lineFeed && static_cast<std::int64_t>(end) > base && data[end - 1] == '\r';
    const std::size_t lineEnd = crBeforeLf ? end - 1 : end;
    const auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(lineEnd) - base);
    if (facts_.textEnd == None) facts_.taken = EndTaken(data + lineEnd, length);
    if (base < 0 && keepTexts_) KeepTexts(data, base, end);
    sink.OnLine(Finish(data, base, length));
    if (!lineFeed) textEnded_ = true;
}

template <typename Sink>
std::size_t LineScanner::Events(const Marked& marked, std::size_t from, std::size_t ready, std::int64_t base,
                                Sink& sink, bool& ended) {
    const char* const data = marked.data;
    Facts& f = facts_;
    std::size_t at = from;
    if (f.digitsRunning) {
        at = f.digits.Read(data, at, ready);
        f.digitsRunning = f.digits.Running();
    }
    // Where letter case could make a high byte a tag's, whether the text holds one.
    const bool highCounts = !bytesJudgeHighLines_ && !f.high && f.textEnd == None;
    if (highCounts) f.high = AnyHigh(data + from, ready - from);
    std::size_t end = ready;
    marked.Blocks(Ends, at, ready, [&](Mask bits, std::size_t start) {
        end = start + static_cast<std::size_t>(scan::LowestBit(bits));
        return true;
    });
    TakeEvents(marked, at, end, base);
    ended = end != ready;
    if (!ended) return ready;
    EndLine(data, end, base, sink);
    return end + 1;
}

template <typename Sink>
[[gnu::flatten]] void LineScanner::Read(scan::TextReads& input, Sink& sink) {
    // Stage 2 for the read loop: `line.start` is `base` of Events and
    // Finish, the buffer position of the line's first byte.
    struct Walker {
        LineScanner& scanner;
        Sink& sink;

        bool Walk(const Marked& marked, scan::OpenLine& line) {
            // The line begun before, then line after line.
            bool ended = false;
            std::size_t pos = scanner.Events(marked, marked.origin, marked.ready, line.start, sink, ended);
            while (ended && !scanner.textEnded_) {
                pos = scanner.Quick(marked, pos, sink);
                line.start = static_cast<std::int64_t>(pos);
                scanner.StartLine(sink.WantsTexts());
                if (pos >= marked.ready) break;
                pos = scanner.Events(marked, pos, marked.ready, line.start, sink, ended);
            }
            return !scanner.textEnded_;
        }
        // Of a line too long to carry only the facts go on, and what a kept
        // line's texts need is copied before its bytes leave.
        std::size_t Piece(const Marked& marked, scan::OpenLine& line) {
            if (scanner.keepTexts_) scanner.KeepTexts(marked.data, line.start, marked.ready);
            return marked.ready;
        }
        void Last(const Marked& marked, scan::OpenLine& line) { scanner.EndOfFile(marked, line.start, sink); }
    };
    StartLine(sink.WantsTexts());
    Walker walker{*this, sink};
    scan::ReadLines(input, index_, walker);
}

template <typename Sink>
void LineScanner::EndOfFile(const Marked& marked, std::int64_t base, Sink& sink) {
    const std::size_t end = marked.ready;
    const auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) - base);
    if (length == 0) return;
    if (facts_.textEnd == None) facts_.taken = EndTaken(marked.data + end, length);
    if (base < 0 && keepTexts_) KeepTexts(marked.data, base, end);
    sink.OnLine(Finish(marked.data, base, length));
}

// The entries, from the lines: entries the tip may list, and any line only
// the rules can judge, through the rules on the decoded text; every other
// line through its facts.
class M3uEntries {
public:
    explicit M3uEntries(PlaylistInfo& info) : info_(info), listing_(info.entries.WantsDetails()) {}

    // Only an appended entry changes it.
    bool WantsTexts() const noexcept { return listing_; }

    // A whole line the scanner judged from its marks.
    void OnJudged(std::string_view raw, m3u::LineKind kind, std::int32_t seconds, bool stream, bool judged) {
        const bool listed = WantsTexts();
        if (listed || !judged)
            ByTheRules(raw, listed);
        else
            Unlisted(kind, seconds, stream);
    }

    void OnLine(const ScannedLine& line) {
        const bool listed = WantsTexts();
        if (line.whole && (listed || !line.judgedByBytes))
            ByTheRules(line.raw, listed);
        else
            ByTheFacts(line, listed);
    }

private:
    // Listed lines, and the few a line's marks cannot judge.
    [[gnu::noinline]] void ByTheRules(std::string_view raw, bool listed) {
        // A line of no bytes, or whose conversion fails, has no text.
        const bool converted = info_.DecodeLine(std::string(raw), text_);
        switch (m3u::KindOf({!converted, converted && m3u::IsHeaderLine(text_), converted && m3u::IsInfoLine(text_)})) {
            case m3u::LineKind::Blank:
            case m3u::LineKind::Header: return;
            case m3u::LineKind::Info: pending_.ParseInfoLine(text_); return;
            case m3u::LineKind::Location:
                pending_.ParseLocationLine(text_);
                Complete(listed);
                return;
        }
    }

    void ByTheFacts(const ScannedLine& line, bool listed) {
        if (!listed) {
            Unlisted(line.kind, line.seconds, line.stream);
            return;
        }
        switch (line.kind) {
            case m3u::LineKind::Blank:
            case m3u::LineKind::Header: return;
            case m3u::LineKind::Info:
                pending_.complete = false;
                pending_.entry.seconds = line.seconds;
                pending_.entry.title = Decoded(line.title);
                return;
            case m3u::LineKind::Location:
                pending_.ParseLocationLine(Decoded(line.text), line.stream);
                Complete(true);
                return;
        }
    }

    // A line past the listing, by its facts: only the length of the entry
    // it belongs to can change.
    void Unlisted(m3u::LineKind kind, std::int32_t seconds, bool stream) {
        switch (kind) {
            case m3u::LineKind::Blank:
            case m3u::LineKind::Header: return;
            case m3u::LineKind::Info:
                pending_.complete = false;
                pending_.entry.seconds = seconds;
                return;
            case m3u::LineKind::Location:
                pending_.complete = true;
                if (stream) pending_.entry.seconds = Unset;
                Complete(false);
                return;
        }
    }

    // The first bytes of a text decoded as the rules decode a line.
    CString Decoded(std::string_view bytes) {
        CString text;
        if (!bytes.empty()) info_.DecodeLine(std::string(bytes), text);
        return text;
    }

    void Complete(bool listed) {
        info_.AddToTotals(pending_.entry.seconds);
        if (listed) {
            pending_.entry.number = info_.counter;
            pending_.entry.title = tip::ShownTitle(pending_.entry.title);
            info_.entries.Append(pending_.entry);
            listing_ = info_.entries.WantsDetails();
            pending_.Reset();
        } else {
            // Past the listing only the length ever changes.
            info_.entries.AppendUnlisted(1);
            pending_.complete = false;
            pending_.entry.seconds = Unset;
        }
        // Numbers are shown only for the first few dozen entries; the count
        // of all of them is kept in 64 bits by the entry list.
        info_.counter = SaturatingAdd(info_.counter, 1);
    }

    PlaylistInfo& info_;
    bool listing_;
    PendingEntry pending_;
    CString text_;
};

}  // namespace

namespace {

// What a read starts from, and all that one of a file that does not open
// leaves besides its status.
void StartM3u(PlaylistInfo& info) noexcept {
    info.status = StatusOk;
    info.entries.clear();
    info.scratchEntry.Reset();
    info.knownSeconds = 0;
    info.counter = 1;
}

}  // namespace

void PlaylistInfo::ReadM3u() {
    platform::InputFile file;
    if (!file.Open(pathParts.fullPath.GetString())) {
        StartM3u(*this);
        status = StatusNotOpened;
        return;
    }
    ReadM3u(file);
    // Leaving closes the file.
}

// The scanner's loop over lines is inlined here; a cache line's start pins
// where it falls, so that its speed does not move with the code placed
// before it (by as much as a tenth of the tip).
[[gnu::aligned(64)]] void PlaylistInfo::ReadM3u(platform::ByteSource& source) {
    StartM3u(*this);
    scan::TextReads input(source, Lookahead, WholeLine);
    LineScanner scanner(input.Capacity());
    M3uEntries sink(*this);
    input.Advance(0);
    scanner.Read(input, sink);
    // An info line without a location is dropped.
}
