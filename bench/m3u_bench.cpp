// The M3U reader on large lists: the tip of a 30 MB IPTV list and of a 30 MB
// music list, each pass timed beside a pass of the floor (reading the same
// file in the same reads and counting its line feeds), and the heap one tip
// needs beyond its read buffer. Goals: tip/floor at most 1.5, the same at
// 300 MB as at 30 MB, and under 1 MB of heap beyond the read buffer whatever
// the number of entries (compare the 3 MB and 30 MB lists).
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"
#include "bench/tip_timing.h"
#include "playlist/playlist_info.h"
#include "playlist/text_scan.h"

namespace {

const bench::Playlist& PlaylistFor(const benchmark::State& state, bench::Style style) {
    return bench::GeneratedPlaylist(style, static_cast<std::size_t>(state.range(0)));
}

void LineFeedFloor(benchmark::State& state, bench::Style style) {
    const bench::Playlist& list = PlaylistFor(state, style);
    for (auto _ : state) benchmark::DoNotOptimize(bench::CountLineFeeds(list.path.c_str()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.bytes));
}

// Only the tip's time counts as the benchmark's; the floor, and the bare
// reads for comparison, run just before it in every pass, so that all see
// the same machine at the same moment.
void M3uTip(benchmark::State& state, bench::Style style) {
    const bench::Playlist& list = PlaylistFor(state, style);
    const char16_t* path = list.path.c_str();

    const bench::HeapUse heap = bench::HeapUseOf([&] { benchmark::DoNotOptimize(TipTextForPath(path).GetLength()); });

    bench::Times reads;
    bench::TipAndFloor times;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        benchmark::DoNotOptimize(bench::ReadOnly(path));
        reads.Add(bench::Seconds(bench::Clock::now() - start));
        bench::FloorThenTip(state, path, times);
    }
    const double bytes = static_cast<double>(list.bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["entries"] = static_cast<double>(list.entries);
    state.counters["tip_MB/s"] = bytes / times.tip.total / 1e6;
    state.counters["floor_MB/s"] = bytes / times.floor.total / 1e6;
    state.counters["read_MB/s"] = bytes / reads.total / 1e6;
    bench::SetRatioCounters(state, times);
    state.counters["ratio_to_read"] = times.tip.best / reads.best;
    state.counters["heap_peak_KiB"] = static_cast<double>(heap.peakGrowth) / 1024;
    state.counters["beyond_read_KiB"] =
        (static_cast<double>(heap.peakGrowth) - static_cast<double>(scan::TextReads::DefaultReadSize)) / 1024;
    state.counters["allocations"] = static_cast<double>(heap.allocations);
}

BENCHMARK_CAPTURE(LineFeedFloor, iptv, bench::Style::Iptv)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LineFeedFloor, music, bench::Style::Music)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(M3uTip, iptv, bench::Style::Iptv)->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(M3uTip, music, bench::Style::Music)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
