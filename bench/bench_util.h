// What the benchmarks share: large generated playlists, the floor that any
// reader of a file pays, and a count of the heap in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "playlist/working_memory.h"
#include "tests/support/scratch.h"

namespace bench {

// A fixed sequence, so that every run measures the same files.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33) % n;
    }
    template <std::size_t N>
    const char* Pick(const char* const (&items)[N]) {
        return items[Below(N)];
    }

private:
    std::uint64_t state_;
};


// ---- Heap use -------------------------------------------------------------
// Every allocation of the program passes through the counting malloc of
// bench_util.cpp: operator new as well as the string class, which allocates
// with malloc itself.
std::size_t HeapBytesInUse() noexcept;
std::size_t PeakHeapBytes() noexcept;
// Blocks allocated so far, reallocations included.
std::uint64_t Allocations() noexcept;
// Starts a new peak from the bytes in use now.
void ResetPeakHeapBytes() noexcept;

struct HeapUse {
    std::size_t peakGrowth;     // the peak beyond the bytes in use before
    std::uint64_t allocations;  // blocks allocated meanwhile
};

// The blocks a reading leaves to the next are freed first, so that the peak
// holds the reading's own.
template <typename Fn>
HeapUse HeapUseOf(Fn&& fn) {
    workmem::ReleaseKept();
    const std::size_t before = HeapBytesInUse();
    const std::uint64_t allocatedBefore = Allocations();
    ResetPeakHeapBytes();
    fn();
    return {PeakHeapBytes() - before, Allocations() - allocatedBefore};
}

// ---- Scratch files -----------------------------------------------------------
// Where a benchmark writes its playlists: the tests' scratch directory,
// removed at exit, unless ZEMBROVAST_BENCH_DIR names one where they stay
// (for timing the Windows build on the same files).
class ScratchDirectory {
public:
    ScratchDirectory();
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::optional<testsupport::ScratchDir> scratch_;
    std::filesystem::path path_;
};

// ---- Playlists --------------------------------------------------------------
enum class Style {
    // #EXTM3U, then #EXTINF:-1 tvg-id="..." tvg-name="..." group-title="...",Name
    // and http://host:8080/live/user/pass/NNNN.ts pairs; some names not ASCII.
    Iptv,
    // #EXTINF:SECONDS,Artist - Title and a path, CRLF line ends, as players
    // on Windows write them; some names not ASCII.
    Music,
};

const char* StyleName(Style style) noexcept;

struct Playlist {
    std::u16string path;  // as the shell hands it over
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

// A playlist of at least the given size, written once per run into a
// temporary directory that is removed at exit.
const Playlist& GeneratedPlaylist(Style style, std::size_t megabytes);

// ---- The floor --------------------------------------------------------------
// Reads the whole file as the reader does (platform::InputFile, reads of
// scan::TextReads::DefaultReadSize) and counts its line feeds: the least that any
// line reader of the file costs.
std::uint64_t CountLineFeeds(const char16_t* path);
// The same reads without looking at the bytes: what the file system costs.
std::uint64_t ReadOnly(const char16_t* path);

}  // namespace bench
