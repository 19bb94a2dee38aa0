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
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "playlist/m3u_rules.h"
#include "playlist/text_case.h"
#include "playlist/text_scan.h"
#include "tip/tip_layout.h"

namespace {

using scan::Mask;

constexpr std::size_t None = ~std::size_t{0};

// Three bytes of UTF-8 make at least one unit, so this many bytes of a text
// give every unit a title can show, and one more, even when its last
// sequence is cut.
constexpr std::size_t KeptTextBytes = 3 * tip::TitleUnitsWorthKeeping + 3;
// Lines up to this long are carried whole from read to read, so that the
// rules can judge them on their decoded text wherever the bytes cannot.
constexpr std::size_t WholeLine = 4096;
static_assert(WholeLine >= KeptTextBytes);
// The most a rule looks past a marked byte: "#EXTINF:" after its '#'.
constexpr std::size_t Lookahead = 8;

// Stage 1 marks the ends of lines (LF, and 0x1A, which ends the text), the
// bytes at which the tags begin or the text ends ('#' and the zero byte),
// the colons before a length text and in a stream's "http://", and the
// commas before a title.
enum Class : std::size_t { Ends, HashOrZero, Colons, Commas };
constexpr scan::BlockIndex::ClassBytes Classes = {{{'\n', '\x1a'}, {'#', '\0'}, {':', ':'}, {',', ','}}};

// Every tag and marker the rules look for, for the case check.
constexpr char16_t TagUnits[] = u"#EXTM3UINF:HTP/";
constexpr textcase::WordTag HeaderWord("#EXTM3U"), InfoWord("#EXTINF:"), StreamWord("HTTP://");

// Whether the text's last UTF-8 sequence is cut short by its end: the one
// place where Wine's decoder takes ASCII bytes into a sequence, so that the
// bytes alone could tell another story than the decoded text.
bool EndsInCutSequence(const char* end, std::size_t available) noexcept {
    // Mostly the last bytes are ASCII, and no sequence is there to be cut.
    if (available >= 3 && ((end[-1] | end[-2] | end[-3]) & 0x80) == 0) return false;
    for (std::size_t back = 1; back <= 3 && back <= available; ++back) {
        const auto byte = static_cast<unsigned char>(end[-static_cast<std::ptrdiff_t>(back)]);
        if (byte < 0xC2 || byte > 0xF4) continue;
        const std::size_t needed = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        return needed > back;
    }
    return false;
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
            const unsigned digit = static_cast<unsigned char>(data[at]) - 48U;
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
    std::int32_t Value() const noexcept { return static_cast<std::int32_t>(negative ? 0U - value : value); }
};

// Stage 2 on the raw bytes: the facts of every line, in one pass.
class LineScanner {
public:
    explicit LineScanner(std::size_t capacity) : index_(Classes, capacity) {
        static const bool tagsInAsciiOnly = textcase::TagsStandInAsciiOnly(TagUnits);
        bytesJudgeHighLines_ = tagsInAsciiOnly;
        text_.reserve(KeptTextBytes);
        title_.reserve(KeptTextBytes);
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
        bool cutSequence = false;  // the text ends in a cut sequence
        LengthDigits digits;
        bool digitsRunning = false;
    };

    void StartLine(bool keepTexts) noexcept {
        facts_ = Facts{};
        keepTexts_ = keepTexts;
        text_.clear();
        title_.clear();
        titleFrom_ = None;
    }
    // The common lines from `from` on, each judged from its marks alone:
    // one that holds no zero byte and no '#' but at its start. Returns the
    // start of the first line it leaves to Events, or ready.
    template <typename Sink>
    std::size_t Quick(const Marked& marked, std::size_t from, Sink& sink);
    // Any line, by its marked bytes from `from` on, until it ends (returns
    // the byte after its end) or the marks do (returns `ready`). Sets
    // textEnded_ when the end-of-text byte ends it.
    // Rare after the first lines, and kept out of Quick's loop.
    template <typename Sink>
    [[gnu::noinline]] std::size_t Events(const Marked& marked, std::size_t from, std::size_t ready, std::int64_t base,
                                         Sink& sink, bool& ended);
    // Copies what a kept line's texts need of the line's bytes held before
    // `held`, before they leave the buffer.
    void KeepTexts(const char* data, std::int64_t base, std::size_t held);
    ScannedLine Finish(const char* data, std::int64_t base, std::uint64_t length);
    // The line the end of the input ends, which needs no LF.
    template <typename Sink>
    void EndOfFile(const Marked& marked, std::int64_t base, Sink& sink);

    scan::BlockIndex index_;
    bool bytesJudgeHighLines_ = true;
    Facts facts_;
    bool keepTexts_ = false;
    bool textEnded_ = false;
    std::string text_, title_;
    std::uint64_t titleFrom_ = None;  // where the title kept so far begins
};

void LineScanner::KeepTexts(const char* data, std::int64_t base, std::size_t held) {
    const Facts& f = facts_;
    // Whatever was not copied yet is still held: every drop copies first.
    const auto heldLength = static_cast<std::uint64_t>(static_cast<std::int64_t>(held) - base);
    const std::uint64_t textEnd = f.textEnd < heldLength ? f.textEnd : heldLength;
    const auto copy = [&](std::string& kept, std::uint64_t start) {
        const std::uint64_t from = start + kept.size();
        std::uint64_t to = start + KeptTextBytes;
        if (to > textEnd) to = textEnd;
        if (from < to)
            kept.append(data + (base + static_cast<std::int64_t>(from)), static_cast<std::size_t>(to - from));
    };
    copy(text_, 0);
    // The title runs from the first comma after the first colon, or, while
    // there is none, from the colon itself.
    const std::uint64_t titleStart = f.comma != None ? f.comma + 1 : f.colon != None ? f.colon + 1 : None;
    if (titleStart == None) return;
    if (titleStart != titleFrom_) {
        title_.clear();
        titleFrom_ = titleStart;
    }
    copy(title_, titleStart);
}

ScannedLine LineScanner::Finish(const char* data, std::int64_t base, std::uint64_t length) {
    const Facts& f = facts_;
    ScannedLine line;
    line.length = length;
    line.textLength = f.textEnd < length ? f.textEnd : length;
    // An info line's title runs from the first comma after its colon, or
    // without one from the colon.
    const std::uint64_t titleStart = f.comma != None ? f.comma + 1 : f.colon + 1;
    if (base >= 0) {
        line.whole = true;
        line.raw = std::string_view(data + base, static_cast<std::size_t>(length));
        line.text = line.raw.substr(0, static_cast<std::size_t>(line.textLength));
        if (f.info)
            line.title = titleStart < line.textLength ? line.text.substr(static_cast<std::size_t>(titleStart)) : std::string_view();
    } else {
        line.text = std::string_view(text_).substr(0, static_cast<std::size_t>(line.textLength));
        line.title = title_;
        // The texts were copied while the CR before the LF still counted.
        if (f.info) {
            const std::uint64_t titleEnd = line.textLength > titleStart ? line.textLength - titleStart : 0;
            if (line.title.size() > titleEnd) line.title = line.title.substr(0, static_cast<std::size_t>(titleEnd));
        }
    }
    if (length == 0) return line;
    // The conversion takes no text of INT_MAX bytes or more: such a line is
    // skipped as one whose conversion failed.
    if (line.textLength >= INT_MAX) return line;
    if (f.header) {
        line.kind = m3u::LineKind::Header;
    } else if (f.info) {
        line.kind = m3u::LineKind::Info;
        // The length text runs from the first colon to the first comma
        // after it; without one, or with nothing before it, it is empty.
        const bool empty = f.comma == None || f.comma == f.colon + 1;
        line.seconds = empty ? Unset : f.digits.Value();
    } else {
        line.kind = m3u::LineKind::Location;
        line.stream = f.stream;
    }
    line.judgedByBytes =
        !(f.cutSequence || (f.info && f.digits.stopsAtHigh) || (!bytesJudgeHighLines_ && f.high));
    return line;
}

template <typename Sink>
std::size_t LineScanner::Quick(const Marked& marked, std::size_t from, Sink& sink) {
    const char* const data = marked.data;
    const scan::BlockIndex& index = marked.index;
    const std::size_t ready = marked.ready;
    if (!bytesJudgeHighLines_ || from >= ready) return from;

    // The line begun at `start`, as far as its marks go.
    std::size_t start = from;
    bool hashAtStart = false, header = false, info = false;
    bool comma = false, stream = false;
    const auto begin = [&](std::size_t at) {
        start = at;
        hashAtStart = data[at] == '#';
        header = hashAtStart && HeaderWord.ReadAt(data + at);
        info = !header && hashAtStart && InfoWord.ReadAt(data + at);
        comma = stream = false;
    };
    begin(from);
    std::size_t block = (from - marked.origin) / scan::BlockSize;
    std::size_t offset = (from - marked.origin) % scan::BlockSize;  // within the block
    for (;; ++block, offset = 0) {
        const std::size_t blockStart = marked.origin + block * scan::BlockSize;
        if (blockStart >= ready) return start;
        const Mask ends = index.Of(Ends, block), hashes = index.Of(HashOrZero, block);
        const Mask colons = index.Of(Colons, block), commas = index.Of(Commas, block);
        for (;;) {
            // The part of the line in this block: from `offset` to its end or the block's.
            const Mask after = ~scan::Below(static_cast<int>(offset));
            const Mask endHere = ends & after;
            const int stop = endHere ? scan::LowestBit(endHere) : 64;
            const Mask part = after & scan::Below(stop);
            // Where the text and the tags may start, relative to the block.
            const auto beyond = [&](std::size_t skip) {
                return start + skip <= blockStart ? ~Mask{0} : ~scan::Below(static_cast<int>(start + skip - blockStart));
            };
            // A '#' or zero byte anywhere but a '#' at the start needs the events.
            if (hashes & part & (hashAtStart ? beyond(1) : ~Mask{0})) return start;
            if (info) {
                comma = comma || (commas & part & beyond(9));
            } else if (!header && !stream) {
                for (Mask c = colons & part & beyond(4); c && !stream; c &= c - 1)
                    stream = StreamWord.ReadAt(data + blockStart + static_cast<std::size_t>(scan::LowestBit(c)) - 4);
            }
            if (!endHere) break;
            const std::size_t end = blockStart + static_cast<std::size_t>(stop);
            if (data[end] != '\n') return start;  // 0x1A ends the text: the events see to it
            const std::size_t textEnd = end > start && data[end - 1] == '\r' ? end - 1 : end;
            if (textEnd > start) {
                const std::string_view raw(data + start, textEnd - start);
                const bool judged = !EndsInCutSequence(data + textEnd, raw.size() < 3 ? raw.size() : 3);
                if (header) {
                    sink.OnJudged(raw, m3u::LineKind::Header, Unset, false, judged);
                } else if (info) {
                    // The length text runs from the tag's colon, the line's
                    // first, to the first comma: empty without one, or with
                    // one right after the colon.
                    LengthDigits digits;
                    digits.Read(data, start + 8, textEnd);
                    const bool empty = raw.size() <= 8 || data[start + 8] == ',' || !comma;
                    sink.OnJudged(raw, m3u::LineKind::Info, empty ? Unset : digits.Value(), false,
                                  judged && !digits.stopsAtHigh);
                } else {
                    sink.OnJudged(raw, m3u::LineKind::Location, Unset, stream, judged);
                }
            }
            if (end + 1 >= ready) return end + 1;
            begin(end + 1);
            offset = static_cast<std::size_t>(stop) + 1;
            if (offset == scan::BlockSize) break;
        }
    }
}

template <typename Sink>
std::size_t LineScanner::Events(const Marked& marked, std::size_t from, std::size_t ready, std::int64_t base,
                                Sink& sink, bool& ended) {
    ended = false;
    const char* const data = marked.data;
    std::size_t at = from;
    Facts& f = facts_;
    if (f.digitsRunning) {
        at = f.digits.Read(data, at, ready);
        f.digitsRunning = f.digits.state != LengthDigits::State::Done;
    }
    if (!bytesJudgeHighLines_ && !f.high && f.textEnd == None) f.high = AnyHigh(data + from, ready - from);
    std::size_t next = ready;
    marked.Blocks(Ends, at, ready, [&](Mask bits, std::size_t start) {
        next = start + static_cast<std::size_t>(scan::LowestBit(bits));
        return true;
    });
    // The events of the line before its end.
    const auto handle = [&](std::size_t pos) {
        const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) - base);
        const char c = data[pos];
        if (f.textEnd != None || f.header) return true;
        if (c == '\0') {
            f.textEnd = offset;
            f.cutSequence = EndsInCutSequence(data + pos, static_cast<std::size_t>(offset < 3 ? offset : 3));
            return true;
        }
        if (c == '#') {
            f.header = f.header || HeaderWord.ReadAt(data + pos);
            f.info = f.info || InfoWord.ReadAt(data + pos);
        } else if (c == ':') {
            if (f.colon == None) {
                f.colon = offset;
                f.digits.Read(data, pos + 1, next);
                f.digitsRunning = f.digits.state != LengthDigits::State::Done;
            }
            f.stream = f.stream || (offset >= 4 && StreamWord.ReadAt(data + pos - 4));
        } else if (c == ',' && f.colon != None && f.comma == None) {
            f.comma = offset;
        }
        return false;
    };
    // '#', zero bytes, ':' and ',' in order: the classes merged block by block.
    {
        const std::size_t first = at < next ? (at - marked.origin) / scan::BlockSize : 0;
        const std::size_t last = at < next ? (next - 1 - marked.origin) / scan::BlockSize : 0;
        for (std::size_t b = first; at < next && b <= last; ++b) {
            const std::size_t start = marked.origin + b * scan::BlockSize;
            Mask bits = marked.index.Of(HashOrZero, b) | marked.index.Of(Colons, b) | marked.index.Of(Commas, b);
            if (b == first) bits &= ~scan::Below(static_cast<int>(at - start));
            if (b == last) bits &= scan::Below(static_cast<int>(next - start));
            bool done = false;
            for (; bits && !done; bits &= bits - 1) done = handle(start + static_cast<std::size_t>(scan::LowestBit(bits)));
            if (done) break;
        }
    }
    if (next == ready) return ready;
    // The line ends at `next`.
    const bool lineFeed = data[next] == '\n';
    auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(next) - base);
    if (lineFeed && length > 0 && data[next - 1] == '\r') --length;
    if (f.textEnd == None)
        f.cutSequence = EndsInCutSequence(data + next - (static_cast<std::uint64_t>(static_cast<std::int64_t>(next) - base) - length),
                                          static_cast<std::size_t>(length < 3 ? length : 3));
    if (base < 0 && keepTexts_) KeepTexts(data, base, next);
    sink.OnLine(Finish(data, base, length));
    if (!lineFeed) textEnded_ = true;
    ended = true;
    return next + 1;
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
    // The last line needs no LF.
    const std::size_t at = marked.ready;
    const auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(at) - base);
    if (length == 0) return;
    const char* const data = marked.data;
    if (facts_.textEnd == None)
        facts_.cutSequence = EndsInCutSequence(data + at, static_cast<std::size_t>(length < 3 ? length : 3));
    if (base < 0 && keepTexts_) KeepTexts(data, base, at);
    sink.OnLine(Finish(data, base, length));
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
        if (!info_.DecodeLine(std::string(raw), text_)) return;
        if (m3u::IsHeaderLine(text_)) return;
        if (m3u::IsInfoLine(text_)) {
            pending_.ParseInfoLine(text_);
            return;
        }
        pending_.ParseLocationLine(text_);
        Complete(listed);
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

void PlaylistInfo::ReadM3u(platform::ByteSource& source) {
    StartM3u(*this);
    scan::TextReads input(source, Lookahead, WholeLine);
    LineScanner scanner(input.Capacity());
    M3uEntries sink(*this);
    input.Advance(0);
    scanner.Read(input, sink);
    // An info line without a location is dropped.
}
