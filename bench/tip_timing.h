// The tip beside the floor: one pass times both, back to back, so that both
// see the machine at the same moment.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "bench/bench_util.h"
#include "playlist/playlist_info.h"
#include "text/cstring.h"

namespace bench {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Times {
    double total = 0;
    double best = std::numeric_limits<double>::max();
    void Add(double t) {
        total += t;
        best = std::min(best, t);
    }
};

struct TipAndFloor {
    Times floor, tip;
};

// One pass: the floor, then the tip, back to back so that both see the
// machine at the same moment; only the tip's time is the iteration's.
// Returns the tip's length.
inline int FloorThenTip(benchmark::State& state, const char16_t* path, TipAndFloor& times) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(CountLineFeeds(path));
    const auto floorEnd = Clock::now();
    const CString tip = TipTextForPath(path);
    benchmark::DoNotOptimize(tip.GetString());
    const auto tipEnd = Clock::now();
    times.floor.Add(Seconds(floorEnd - start));
    times.tip.Add(Seconds(tipEnd - floorEnd));
    state.SetIterationTime(Seconds(tipEnd - floorEnd));
    return tip.GetLength();
}

// tip_best_ms, floor_best_ms, ratio (of the totals) and ratio_best.
inline void SetRatioCounters(benchmark::State& state, const TipAndFloor& times) {
    state.counters["tip_best_ms"] = times.tip.best * 1e3;
    state.counters["floor_best_ms"] = times.floor.best * 1e3;
    state.counters["ratio"] = times.tip.total / times.floor.total;
    state.counters["ratio_best"] = times.tip.best / times.floor.best;
}


}  // namespace bench
