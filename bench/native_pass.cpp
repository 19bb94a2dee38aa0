// The native side of bench/wine-ratio: for each file named, the best of a
// few passes of the floor (bench::CountLineFeeds: 256 KiB reads, glibc's
// memchr per line feed) and of the native tip, each pass the floor then the
// tip, printed as "floor_ms tip_ms floor_cpu_ms tip_cpu_ms" (the clock's
// time, then this thread's processor time). The script runs it beside every
// Wine sample, so that each ratio's floor is of the same file at the same
// moment.
//   zembrovast_native_pass PASSES FILE...
//   zembrovast_native_pass --smoke   one pass of a generated 3 MB list (also
//                                    taken for any --benchmark_* option, as
//                                    the bench smoke run passes one)
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <limits>
#include <string>

#include "bench/bench_util.h"
#include "playlist/playlist_info.h"
#include "text/cstring.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of this thread, which a machine shared with other work
// stretches less than the clock's.
double ThreadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Best {
    double floor = std::numeric_limits<double>::max();
    double tip = std::numeric_limits<double>::max();
    double floorCpu = std::numeric_limits<double>::max();
    double tipCpu = std::numeric_limits<double>::max();
};

Best BestPasses(const char16_t* path, int passes) {
    Best best;
    volatile std::uint64_t sink = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const double startCpu = ThreadMilliseconds();
        const auto start = Clock::now();
        sink = sink + bench::CountLineFeeds(path);
        const auto floorEnd = Clock::now();
        const double floorEndCpu = ThreadMilliseconds();
        const CString tip = TipTextForPath(path);
        const auto tipEnd = Clock::now();
        const double tipEndCpu = ThreadMilliseconds();
        sink = sink + static_cast<std::uint64_t>(tip.GetLength());
        best.floor = std::min(best.floor, Milliseconds(floorEnd - start));
        best.tip = std::min(best.tip, Milliseconds(tipEnd - floorEnd));
        best.floorCpu = std::min(best.floorCpu, floorEndCpu - startCpu);
        best.tipCpu = std::min(best.tipCpu, tipEndCpu - floorEndCpu);
    }
    return best;
}

void Print(const Best& best) { std::printf("%.4f %.4f %.4f %.4f\n", best.floor, best.tip, best.floorCpu, best.tipCpu); }

bool IsSmoke(const std::string& arg) { return arg == "--smoke" || arg.rfind("--benchmark_", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsSmoke(argv[1])) {
        Print(BestPasses(bench::GeneratedPlaylist(bench::Style::Iptv, 3).path.c_str(), 1));
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: zembrovast_native_pass PASSES FILE... | --smoke\n");
        return 2;
    }
    const int passes = std::max(1, std::atoi(argv[1]));
    try {
        for (int i = 2; i < argc; ++i) Print(BestPasses(std::filesystem::path(argv[i]).u16string().c_str(), passes));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zembrovast_native_pass: %s\n", failure.what());
        return 1;
    }
    return 0;
}
