/*
 * Replaces the C allocation functions with counting ones, writes reproducible playlists to disk,
 * and reads files at the lowest cost for comparison. The allocation functions share three atomic
 * counters, which the accessors in namespace bench report and HeapUseOf compares before and after
 * a piece of work. A playlist request goes through a cache keyed by style and size, so a file is
 * generated at its first request and reused afterwards. The two floor functions share one read
 * loop and differ in what they do with each buffer.
 */
#include "bench/bench_util.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "playlist/text_scan.h"

// ---- The counting malloc ------------------------------------------------------
// glibc lets a program replace malloc and its relatives; these count the
// usable size of every block and hand the work to glibc's own allocator.
// operator new reaches them through malloc, so one count covers all.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Constant-initialized, so the counters are valid even for allocations made while other static
// objects are still being constructed. Relaxed ordering is enough because no other data is
// published through them.
std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::uint64_t> allocations{0};

// Must not allocate, since that would re-enter malloc and come back here. A null block, meaning a
// failed allocation, passes through uncounted.
void* Counted(void* block) noexcept {
    if (block) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        const std::size_t size = malloc_usable_size(block);
        const std::size_t now = inUse.fetch_add(size, std::memory_order_relaxed) + size;
        std::size_t high = peak.load(std::memory_order_relaxed);
        // A failed exchange reloads high, so the loop ends either when this thread has stored its
        // value or when another thread has already recorded a peak at least as large.
        while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
        }
    }
    return block;
}

// Has to run while the block is still allocated, because its size is read from the block itself.
// It uses the same measure as Counted, so what was added is what gets subtracted.
void Uncount(void* block) noexcept {
    if (block) inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return Counted(__libc_calloc(count, size)); }
void free(void* block) {
    Uncount(block);
    __libc_free(block);
}
void* realloc(void* block, std::size_t size) {
    if (!block) return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // The old size has to be read now: after a successful __libc_realloc the old block may no
    // longer exist.
    const std::size_t old = malloc_usable_size(block);
    void* moved = __libc_realloc(block, size);
    // On failure the old block stays valid and still belongs to the caller, so the counters are
    // left as they were.
    if (!moved) return nullptr;
    // Subtracting before Counted adds keeps the two sizes from being summed in the peak: growing
    // from 100 to 200 usable bytes raises inUse by 100, not 200.
    inUse.fetch_sub(old, std::memory_order_relaxed);
    return Counted(moved);
}
void* memalign(std::size_t alignment, std::size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    // The result is an error code and *block stays untouched on failure.
    if (!p) return ENOMEM;
    *block = p;
    return 0;
}
void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 gives (5000 + 4095) / 4096 = 2 pages,
    // or 8192 bytes.
    return memalign(page, (size + page - 1) / page * page);
}
}

namespace bench {

std::size_t HeapBytesInUse() noexcept { return inUse.load(std::memory_order_relaxed); }
std::size_t PeakHeapBytes() noexcept { return peak.load(std::memory_order_relaxed); }
std::uint64_t Allocations() noexcept { return allocations.load(std::memory_order_relaxed); }
void ResetPeakHeapBytes() noexcept { peak.store(inUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }

// ---- Playlists ----------------------------------------------------------------
namespace {

const char* const Groups[] = {"News", "Sports", "Movies", "Kids", "Music", "Documentary", "Entertainment", "Regional"};
const char* const Countries[] = {"uk", "de", "fr", "es", "it", "pl", "ru", "tr", "us", "jp"};
const char* const ChannelWords[] = {"One", "Sport", "Cinema", "News 24", "Kids", "Music Hits", "Nature", "History", "Drama", "Comedy"};
const char* const ChannelWordsNonAscii[] = {"Télé Première", "Россия 24", "Spor Türkiye", "日本テレビ", "Ελληνικό Κανάλι", "Kanał Śląsk"};
const char* const Artists[] = {"Northbound Static", "Paper Kites", "The Long Hour", "Amber Fields", "Cinder & Ash",
                               "Harbour Lights", "Juniper Road", "Fable Engine", "Drift Theory", "Gale Warning"};
const char* const ArtistsNonAscii[] = {"Björk Åsgård", "Sigur Rós", "Ярослав Белов", "坂本 遥", "Μαρία Παππά", "Zoë Cañón"};
const char* const TitleWords[] = {"Morning", "Evening", "Night", "Harbor", "Static", "Lights", "Road", "Paper", "River", "Echo"};

// The order of the draws from seq is part of the file format here: adding, removing or moving one
// changes every later entry. About one name in ten is not ASCII, and the appended number keeps
// names distinct.
void AppendIptvEntry(std::string& out, Sequence& seq, std::uint64_t n) {
    const std::string number = std::to_string(n);
    const char* country = seq.Pick(Countries);
    std::string name = seq.Below(10) == 0 ? seq.Pick(ChannelWordsNonAscii) : seq.Pick(ChannelWords);
    name += " " + number;
    out += "#EXTINF:-1 tvg-id=\"channel";
    out += number;
    out += ".";
    out += country;
    out += "\" tvg-name=\"";
    out += name;
    out += "\" tvg-logo=\"http://logos.example.net/";
    out += number;
    out += ".png\" group-title=\"";
    out += seq.Pick(Groups);
    out += "\",";
    out += name;
    out += "\nhttp://iptv.example.net:8080/live/user123/pass456/";
    out += number;
    out += ".ts\n";
}

void AppendMusicEntry(std::string& out, Sequence& seq, std::uint64_t n) {
    const std::string artist = seq.Below(8) == 0 ? seq.Pick(ArtistsNonAscii) : seq.Pick(Artists);
    const std::string title = std::string(seq.Pick(TitleWords)) + " " + seq.Pick(TitleWords);
    const std::string album = std::string(seq.Pick(TitleWords)) + " Sessions";
    // Track numbers cycle through 1 to 14: entry 13 gives 14 and entry 14 gives 1, which the path
    // below pads to "01".
    const std::string track = std::to_string(1 + n % 14);
    out += "#EXTINF:";
    // Durations run from 90 to 509 seconds.
    out += std::to_string(90 + seq.Below(420));
    out += ",";
    out += artist + " - " + title;
    out += "\r\nD:\\Music\\" + artist + "\\" + album + "\\" + (track.size() < 2 ? "0" : "") + track + " - " + title + ".mp3\r\n";
}

class ScratchFiles {
public:
    ScratchFiles() : dir_(scratch_.path()) {}

    // The returned reference stays valid as long as this object, since entries are not removed. If
    // Make throws, the slot stays null and the next call tries again.
    const Playlist& Get(Style style, std::size_t megabytes) {
        auto& slot = made_[{style, megabytes}];
        if (!slot) slot = std::make_unique<Playlist>(Make(style, megabytes));
        return *slot;
    }

private:
    Playlist Make(Style style, std::size_t megabytes) const {
        const std::uint64_t target = static_cast<std::uint64_t>(megabytes) * 1000 * 1000;
        const auto file = dir_ / (std::string(StyleName(style)) + "-" + std::to_string(megabytes) + "MB" +
                                  (style == Style::Iptv ? ".m3u8" : ".m3u"));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // The fixed seed restarts for each file, so a smaller list of a style has the same entries
        // as the beginning of a larger one.
        Sequence seq(0x2545F4914F6CDD1DULL);
        Playlist made;
        std::string chunk = style == Style::Iptv ? "#EXTM3U\n" : "#EXTM3U\r\n";
        // made.bytes holds what is already written and chunk what is pending, so their sum is the
        // size so far. The loop stops at the first entry that reaches the target, so the file
        // overshoots by less than one entry; for 0 megabytes just the header is written.
        while (made.bytes + chunk.size() < target) {
            if (style == Style::Iptv) AppendIptvEntry(chunk, seq, made.entries + 1);
            else AppendMusicEntry(chunk, seq, made.entries + 1);
            ++made.entries;
            if (chunk.size() > (1 << 20)) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                made.bytes += chunk.size();
                chunk.clear();
            }
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        made.bytes += chunk.size();
        // Stream errors are sticky, so this one check also covers a failed open and the earlier
        // writes.
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
        made.path = file.u16string();
        return made;
    }

    // Declared before dir_ because members are initialized in this order and dir_ is copied from
    // scratch_.path().
    ScratchDirectory scratch_;
    std::filesystem::path dir_;
    std::map<std::pair<Style, std::size_t>, std::unique_ptr<Playlist>> made_;
};

}  // namespace

ScratchDirectory::ScratchDirectory() {
    // An empty variable counts as unset. With a directory named, scratch_ stays empty and so
    // nothing is removed at exit.
    if (const char* kept = std::getenv("ZEMBROVAST_BENCH_DIR"); kept != nullptr && *kept != 0) {
        path_ = kept;
        std::filesystem::create_directories(path_);
    } else {
        path_ = scratch_.emplace().path();
    }
}

const char* StyleName(Style style) noexcept { return style == Style::Iptv ? "iptv" : "music"; }

const Playlist& GeneratedPlaylist(Style style, std::size_t megabytes) {
    // Built at the first call and destroyed at exit, so references handed out hold for the rest of
    // the run.
    static ScratchFiles files;
    return files.Get(style, megabytes);
}

// ---- The floor ------------------------------------------------------------------
namespace {

// Calls use once per read, in file order, with a buffer that the next read overwrites. The count
// passed is at least 1, because a result of zero or less ends the loop; ReadOnly relies on that
// when it looks at bytes[0].
template <typename Use>
void ReadWhole(const char16_t* path, Use&& use) {
    platform::InputFile file;
    if (!file.Open(path)) throw std::runtime_error("cannot open the playlist");
    std::vector<char> buffer(scan::TextReads::DefaultReadSize);
    for (;;) {
        const std::ptrdiff_t got = file.Read(buffer.data(), buffer.size());
        if (got <= 0) break;
        use(buffer.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace

std::uint64_t CountLineFeeds(const char16_t* path) {
    std::uint64_t lineFeeds = 0;
    ReadWhole(path, [&](const char* bytes, std::size_t count) {
        // memchr, as the fastest line splitter would; std::count is far slower
        // and would flatter every ratio to it.
        const char* end = bytes + count;
        // The step past each match may leave p equal to end, where memchr gets length 0 and
        // returns null. For "a\nb\n" it matches at offsets 1 and 3, then stops with a count of 2;
        // a last line without a line feed adds nothing.
        for (const char* p = bytes; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
            ++lineFeeds;
    });
    return lineFeeds;
}

std::uint64_t ReadOnly(const char16_t* path) {
    std::uint64_t total = 0;
    // Adding the first byte makes the result depend on the data read, so it is a value to consume
    // and not the file's size: a single read of 4 bytes starting with 'a' gives 4 + 97 = 101.
    ReadWhole(path, [&](const char* bytes, std::size_t count) { total += count + static_cast<unsigned char>(bytes[0]); });
    return total;
}

}  // namespace bench
