/*
 * Turns a mismatch between the reader and the format rules into an abort that carries a readable
 * message. A target writes its input to a scratch file, loads it under the heap check, compares
 * the result with the model's document, and flattens it to text so that the readings of different
 * kernels can be compared. Checks end in Fail, which does not return, so the first mismatch found
 * is the one reported and the later checks do not run.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/utf8.h"
#include "playlist/text_scan.h"
#include "playlist/working_memory.h"
#include "tests/support/heap_peak.h"
#include "tests/support/scratch.h"

namespace fuzz {

void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what.c_str());
    std::abort();
}

std::u16string Str(const CString& s) { return std::u16string(s.GetString(), static_cast<std::size_t>(s.GetLength())); }

std::string U8(std::u16string_view text) { return platform::Utf8FromUtf16(text.data(), text.size()); }

std::u16string WriteScratch(const std::string& name, std::string_view bytes) {
    // One directory for the whole run, so that parallel jobs never share a
    // file and nothing is made again for each input.
    static const testsupport::ScratchDir dir;
    return testsupport::Wide(dir.Write(name, bytes));
}

void CheckTip(const std::u16string& tip, const std::u16string& expected, const std::string& what) {
    if (tip == expected) return;
    // The first unit that differs, or the shorter length when one text is the start of the other:
    // "ab" against "abc" gives 2.
    std::size_t at = 0;
    while (at < tip.size() && at < expected.size() && tip[at] == expected[at]) ++at;
    Fail(__FILE__, __LINE__,
         what + ": tip differs from the rules' at unit " + std::to_string(at) + ":\n--- tip:\n" + U8(tip) +
             "\n--- the rules give:\n" + U8(expected));
}

void CheckDocument(const PlaylistInfo& info, const model::Document& want) {
    // Both sides widen to 64 bits, so fields of different integer widths go through one comparison
    // and one message.
    const auto given = [](const char* field, std::int64_t got, std::int64_t rules) {
        FUZZ_CHECK(got == rules, std::string(field) + " " + std::to_string(got) + ", the rules give " + std::to_string(rules));
    };
    given("status", info.status, want.status);
    given("declaredEntryCount", info.declaredEntryCount, want.declared);
    given("entry count", info.entries.size(), want.count);
    given("knownSeconds", info.knownSeconds, want.totals.known);
    given("rawSeconds", info.rawSeconds, want.totals.raw);
    // Unless the status is 0 the composer does not run, and the counter is
    // left as the reader had it, which the rules do not fix.
    if (want.status == model::StatusOk) given("the composer's counter", info.counter, want.tip.counter);
    CheckTip(Str(info.tipText), want.tip.text, "Load");
}

void CheckHeapOf(const std::function<void()>& request, std::int64_t entryNumbers, const std::string& what) {
    constexpr std::int64_t BeyondTheRead = 1 << 20, PerEntryNumber = 16;
    workmem::ReleaseKept();  // the request's own blocks count
    const testsupport::HeapPeak heap;
    request();
    const std::int64_t growth = heap.Growth();
    // With no entry numbers and a 256 KiB read this is 262144 + 1048576 = 1310720 bytes; 1000
    // entry numbers add 16000.
    const std::int64_t bound =
        static_cast<std::int64_t>(scan::TextReads::DefaultReadSize) + BeyondTheRead + PerEntryNumber * entryNumbers;
    // The request has run by now whether or not the heap is counted, so its own checks hold in
    // either build.
    FUZZ_CHECK(!testsupport::HeapPeak::Available() || growth <= bound,
               what + ": the heap grew by " + std::to_string(growth) + " bytes, more than " + std::to_string(bound));
}

std::u16string Summary(const PlaylistInfo& info) {
    std::u16string text;
    // The blank after each number keeps neighbours apart: 1 and 23 would otherwise read the same
    // as 12 and 3.
    const auto number = [&](std::int64_t n) {
        for (const char c : std::to_string(n)) text += static_cast<char16_t>(c);
        text += u' ';
    };
    for (const std::int64_t n : {std::int64_t{info.status}, std::int64_t{info.kind}, std::int64_t{info.declaredEntryCount},
                                 info.entries.size(), std::int64_t{info.knownSeconds}, std::int64_t{info.rawSeconds},
                                 std::int64_t{info.counter}})
        number(n);
    // Taken by length, so a zero unit inside a string does not cut the comparison short.
    const auto line = [&](const CString& s) {
        text += u'\n';
        text.append(s.GetString(), static_cast<std::size_t>(s.GetLength()));
    };
    line(info.tipText);
    // Walks the kept entries, not the entry count, which a PLS can declare far larger than what it
    // holds.
    for (const PlaylistEntry& entry : info.entries.kept()) {
        text += u'\n';
        number(entry.number);
        number(entry.seconds);
        line(entry.title);
        line(entry.location);
    }
    return text;
}

void CheckEveryKernel(const std::function<std::u16string()>& read, const std::string& what) {
    const auto kernels = scan::detail::Kernels();
    std::u16string first;
    for (const scan::detail::Kernel& kernel : kernels) {
        // Must outlive the call to read below; the choice of kernel lasts as long as this object.
        const scan::detail::ScopedKernel chosen(kernel);
        std::u16string reading = read();
        // Compared by address, which works because the loop takes references into the same list.
        // With a single kernel nothing is compared, but read still runs its own checks.
        if (&kernel == &kernels.front()) {
            first = std::move(reading);
            continue;
        }
        if (reading == first) continue;
        std::size_t at = 0;
        while (at < reading.size() && at < first.size() && reading[at] == first[at]) ++at;
        Fail(__FILE__, __LINE__,
             what + ": marked by " + kernel.name + ", the reading differs from " + kernels.front().name + "'s at unit " +
                 std::to_string(at) + ":\n--- " + kernel.name + ":\n" + U8(reading) + "\n--- " + kernels.front().name +
                 ":\n" + U8(first));
    }
}

// The one added stands for a last line without a line feed: "a\nb" gives 2. Text ending in a line
// feed counts one too many, which an upper bound allows.
std::int64_t LineCount(std::string_view bytes) {
    return static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
}

}  // namespace fuzz
