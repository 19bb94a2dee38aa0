// The M3U and M3U8 reader, in two stages. Stage 1 (text_scan.h) marks, a
// 64-byte block at a time, the bytes the format's rules turn on: line feeds,
// the end-of-text byte, '#' where the tags begin, ':' where the length text
// and a stream's "http://" begin, ',' where the title begins, zero bytes
// where a line's text ends, and bytes from 0x80 up. Stage 2, the byte
// scanner here, visits only those bytes and finds for every line what the
// rules of m3u_rules.h would find on its decoded text: its kind, its length
// and whether it is a stream. Entries the tip may list, and lines whose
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

enum Marked : std::size_t { Hash, Colon, Comma, Zero, MarkedBytes };
const scan::ByteMarker<MarkedBytes> Marker({'#', ':', ',', '\0'});

// Every tag and marker the rules look for, for the case check.
constexpr char16_t TagUnits[] = u"#EXTM3UINF:HTP/";

// Whether the text's last UTF-8 sequence is cut short by its end: the one
// place where Wine's decoder takes ASCII bytes into a sequence, so that the
// bytes alone could tell another story than the decoded text.
bool EndsInCutSequence(const char* end, std::size_t available) noexcept {
    for (std::size_t back = 1; back <= 3 && back <= available; ++back) {
        const auto byte = static_cast<unsigned char>(end[-static_cast<std::ptrdiff_t>(back)]);
        if (byte < 0xC2 || byte > 0xF4) continue;
        const std::size_t needed = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        return needed > back;
    }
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

// Stage 2 on the raw bytes: the facts of every line, in one pass.
class LineScanner {
public:
    LineScanner() {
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
        bool stopsAtHigh = false;  // the length's digits stop at a high byte
        // StrToIntW over the bytes after the first colon.
        enum class Digits : std::uint8_t { Sign, Digits, Done } digits = Digits::Sign;
        bool negative = false;
        std::uint32_t value = 0;
    };

    void StartLine(bool keepTexts) noexcept {
        facts_ = Facts{};
        keepTexts_ = keepTexts;
        text_.clear();
        title_.clear();
        titleFrom_ = None;
    }
    // Reads digits from `from`; returns where it stopped (`end` while the
    // digits may go on in the next read).
    std::size_t ReadDigits(const char* data, std::size_t from, std::size_t end) noexcept;
    // Copies what a kept line's texts need of the line's bytes held before
    // `held`, before they leave the buffer.
    void KeepTexts(const char* data, std::int64_t base, std::size_t held);
    ScannedLine Finish(const char* data, std::int64_t base, std::uint64_t length);

    bool bytesJudgeHighLines_ = true;
    Facts facts_;
    bool keepTexts_ = false;
    std::string text_, title_;
    std::uint64_t titleFrom_ = None;  // where the title kept so far begins
};

std::size_t LineScanner::ReadDigits(const char* data, std::size_t from, std::size_t end) noexcept {
    Facts& f = facts_;
    std::size_t at = from;
    if (f.digits == Facts::Digits::Sign && at < end) {
        f.digits = Facts::Digits::Digits;
        if (data[at] == '-') {
            f.negative = true;
            ++at;
        }
    }
    while (f.digits == Facts::Digits::Digits && at < end) {
        const unsigned digit = static_cast<unsigned char>(data[at]) - 48U;
        if (digit >= 10) {
            f.stopsAtHigh = static_cast<unsigned char>(data[at]) >= 0x80;
            f.digits = Facts::Digits::Done;
            break;
        }
        f.value = f.value * 10U + digit;  // wraps modulo 2^32, as StrToIntW does
        ++at;
    }
    return at;
}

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
    if (base >= 0) {
        line.whole = true;
        line.raw = std::string_view(data + base, static_cast<std::size_t>(length));
        line.text = line.raw.substr(0, static_cast<std::size_t>(line.textLength));
        if (f.info) {
            const std::uint64_t start = f.comma != None ? f.comma + 1 : f.colon + 1;
            line.title = start < line.textLength ? line.text.substr(static_cast<std::size_t>(start)) : std::string_view();
        }
    } else {
        line.text = std::string_view(text_).substr(0, static_cast<std::size_t>(line.textLength));
        line.title = title_;
        // The texts were copied while the CR before the LF still counted.
        if (f.info) {
            const std::uint64_t start = f.comma != None ? f.comma + 1 : f.colon + 1;
            const std::uint64_t titleEnd = line.textLength > start ? line.textLength - start : 0;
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
        line.seconds = empty ? Unset
                             : static_cast<std::int32_t>(f.negative ? 0U - f.value : f.value);
    } else {
        line.kind = m3u::LineKind::Location;
        line.stream = f.stream;
    }
    line.judgedByBytes = !(f.high && (!bytesJudgeHighLines_ || f.cutSequence || (f.info && f.stopsAtHigh)));
    return line;
}

template <typename Sink>
void LineScanner::Read(scan::TextReads& input, Sink& sink) {
    // Buffer position of the current line's first byte; negative once the
    // line has left the buffer.
    std::int64_t base = 0;
    std::size_t at = 0;
    StartLine(sink.WantsTexts());
    bool digitsRunning = false;
    for (;;) {
        const char* const data = input.data();
        const std::size_t ready = input.Ready();
        if (digitsRunning) {
            at = ReadDigits(data, at, ready);
            digitsRunning = facts_.digits != Facts::Digits::Done;
        }
        for (std::size_t block = at; block < ready; block += scan::BlockSize) {
            const scan::BlockMarks<MarkedBytes> marks = Marker.Mark(data + block);
            const Mask valid = scan::Below(static_cast<int>(ready - block < 64 ? ready - block : 64));
            const Mask ends = (marks.lf | marks.end) & valid;
            const Mask zeros = marks.of[Zero] & valid;
            Mask high = marks.high & valid;
            Mask handled = 0;
            for (;;) {
                Facts& f = facts_;
                Mask events = ends;
                if (f.textEnd == None && !f.header) {
                    events |= zeros | high | (marks.of[Hash] & valid);
                    if (f.colon == None || !f.stream) events |= marks.of[Colon] & valid;
                    if (f.colon != None && f.comma == None) events |= marks.of[Comma] & valid;
                }
                events &= ~handled;
                if (events == 0) break;
                const int bit = scan::LowestBit(events);
                handled = scan::Below(bit + 1);
                const std::size_t pos = block + static_cast<std::size_t>(bit);
                const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) - base);
                const char c = data[pos];
                if (c == '\n' || static_cast<unsigned char>(c) == scan::EndOfText) {
                    std::uint64_t length = offset;
                    if (c == '\n' && length > 0 && data[pos - 1] == '\r') --length;
                    if (f.textEnd == None)
                        f.cutSequence = f.high && EndsInCutSequence(data + pos - (offset - length),
                                                                    static_cast<std::size_t>(length < 3 ? length : 3));
                    if (base < 0 && keepTexts_) KeepTexts(data, base, pos);
                    sink.OnLine(Finish(data, base, length));
                    if (c != '\n') return;  // the text ends here
                    base = static_cast<std::int64_t>(pos) + 1;
                    StartLine(sink.WantsTexts());
                    digitsRunning = false;
                } else if (c == '\0') {
                    f.textEnd = offset;
                    f.cutSequence = f.high && EndsInCutSequence(data + pos, static_cast<std::size_t>(offset < 3 ? offset : 3));
                } else if (c == '#') {
                    f.header = f.header || textcase::BytesReadTag(data + pos, "#EXTM3U");
                    f.info = f.info || textcase::BytesReadTag(data + pos, "#EXTINF:");
                } else if (c == ':') {
                    if (f.colon == None) {
                        f.colon = offset;
                        ReadDigits(data, pos + 1, ready);
                        digitsRunning = f.digits != Facts::Digits::Done;
                    }
                    f.stream = f.stream || (offset >= 4 && textcase::BytesReadTag(data + pos - 4, "HTTP://"));
                } else if (c == ',') {
                    f.comma = offset;
                } else {
                    // A byte from 0x80 up: of those up to the line's next
                    // stop only the last matters.
                    const Mask stops = (ends | zeros) & ~handled;
                    const Mask upTo = stops ? scan::Below(scan::LowestBit(stops)) : ~Mask{0};
                    f.high = true;
                    high &= ~upTo;
                }
            }
        }
        at = ready;
        if (input.Ended()) break;
        // Carry the line while it is short; else only the bytes the rules
        // look back at go along, and what a kept line's texts need is copied.
        std::size_t keep = ready > scan::TextReads::Lookbehind ? ready - scan::TextReads::Lookbehind : 0;
        if (base >= 0 && input.CanCarry(static_cast<std::size_t>(base))) {
            keep = static_cast<std::size_t>(base);
        } else if (keepTexts_) {
            KeepTexts(data, base, ready);
        }
        input.Advance(keep);
        at -= keep;
        base -= static_cast<std::int64_t>(keep);
    }
    // The last line needs no LF.
    const auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(at) - base);
    if (length == 0) return;
    const char* const data = input.data();
    if (facts_.textEnd == None)
        facts_.cutSequence = facts_.high && EndsInCutSequence(data + at, static_cast<std::size_t>(length < 3 ? length : 3));
    if (base < 0 && keepTexts_) KeepTexts(data, base, at);
    sink.OnLine(Finish(data, base, length));
}

// The entries, from the lines: entries the tip may list, and any line only
// the rules can judge, through the rules on the decoded text; every other
// line through its facts.
class M3uEntries {
public:
    explicit M3uEntries(PlaylistInfo& info) : info_(info) {}

    bool WantsTexts() const noexcept { return info_.entries.WantsDetails(); }

    void OnLine(const ScannedLine& line) {
        const bool listed = WantsTexts();
        if (line.whole && (listed || !line.judgedByBytes))
            ByTheRules(line.raw, listed);
        else
            ByTheFacts(line, listed);
    }

private:
    void ByTheRules(std::string_view raw, bool listed) {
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
        switch (line.kind) {
            case m3u::LineKind::Blank:
            case m3u::LineKind::Header: return;
            case m3u::LineKind::Info:
                pending_.complete = false;
                pending_.entry.seconds = line.seconds;
                if (listed) pending_.entry.title = Decoded(line.title);
                return;
            case m3u::LineKind::Location:
                if (listed) {
                    pending_.ParseLocationLine(Decoded(line.text), line.stream);
                } else {
                    pending_.complete = true;
                    if (line.stream) pending_.entry.seconds = Unset;
                }
                Complete(listed);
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
    PendingEntry pending_;
    CString text_;
};

}  // namespace

void PlaylistInfo::ReadM3u() {
    status = StatusOk;
    entries.clear();
    scratchEntry.Reset();
    knownSeconds = 0;
    counter = 1;

    platform::InputFile file;
    if (!file.Open(pathParts.fullPath.GetString())) {
        status = StatusNotOpened;
        return;
    }
    scan::TextReads input(file, Lookahead, WholeLine);
    LineScanner scanner;
    M3uEntries sink(*this);
    input.Advance(0);
    scanner.Read(input, sink);
    // Leaving closes the file; an info line without a location is dropped.
}
