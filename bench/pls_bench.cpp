// The PLS reader: the tip of a 10 MB playlist of 100,000 entries, and of a
// small file that declares 2,147,483,647 entries but holds a few keys, each
// pass timed beside a pass of the floor (reading the same file in the same
// reads and counting its line feeds), with the heap one tip takes. Goals:
// tip/floor at most 2 for the large list; the small file under a millisecond
// whatever it declares.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_util.h"
#include "bench/tip_timing.h"
#include "playlist/playlist_info.h"

namespace {

struct PlsFile {
    std::u16string path;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

// Names as a player on a Western system writes them: Windows-1252 bytes.
const char* const Artists[] = {"Northbound Static", "Paper Kites", "The Long Hour", "Amber Fields", "Cinder & Ash",
                               "Harbour Lights", "Juniper Road", "Bj\xF6rk \xC5sg\xE5rd", "Sigur R\xF3s",
                               "Zo\xEB Ca\xF1\xF3n"};
const char* const TitleWords[] = {"Morning", "Evening", "Night", "Harbor", "Static", "Lights", "Road", "Paper", "River", "Echo"};

// The sections a player writes: [playlist], then File, Title and Length of
// every entry in order, then NumberOfEntries and Version at the end.
std::string LargePlaylist(std::uint64_t entries) {
    bench::Sequence seq(0x9E3779B97F4A7C15ULL);
    std::string text = "[playlist]\r\n";
    for (std::uint64_t n = 1; n <= entries; ++n) {
        const std::string number = std::to_string(n);
        const std::string artist = seq.Pick(Artists);
        const std::string title = std::string(seq.Pick(TitleWords)) + " " + seq.Pick(TitleWords);
        text += "File" + number + "=D:\\Music\\" + artist + "\\" + title + ".mp3\r\n";
        text += "Title" + number + "=" + artist + " - " + title + "\r\n";
        text += "Length" + number + "=" + std::to_string(90 + seq.Below(420)) + "\r\n";
    }
    text += "NumberOfEntries=" + std::to_string(entries) + "\r\nVersion=2\r\n";
    return text;
}

// A downloaded file that declares the most entries a count can hold.
std::string HostilePlaylist() {
    return "[playlist]\r\n"
           "NumberOfEntries=2147483647\r\n"
           "File1=http://radio.example/live\r\nTitle1=Live\r\n"
           "File2=a.mp3\r\nTitle2=A\r\nLength2=100\r\n"
           "File2000000000=z.mp3\r\nLength2000000000=200\r\n"
           "Version=2\r\n";
}

class PlsFiles {
public:
    PlsFiles() : dir_(scratch_.path()) {
        large_ = Write("large.pls", LargePlaylist(100000), 100000);
        hostile_ = Write("hostile.pls", HostilePlaylist(), 2147483647);
    }
    const PlsFile& large() const { return large_; }
    const PlsFile& hostile() const { return hostile_; }

private:
    PlsFile Write(const char* name, const std::string& text, std::uint64_t entries) const {
        const auto file = dir_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
        return {file.u16string(), text.size(), entries};
    }

    bench::ScratchDirectory scratch_;
    std::filesystem::path dir_;
    PlsFile large_, hostile_;
};

const PlsFiles& Files() {
    static const PlsFiles files;
    return files;
}

// Only the tip's time counts as the benchmark's; the floor runs just before
// it in every pass, so that both see the same machine at the same moment.
void PlsTip(benchmark::State& state, const PlsFile& (PlsFiles::*which)() const) {
    const PlsFile& list = (Files().*which)();
    const char16_t* path = list.path.c_str();

    const bench::HeapUse heap = bench::HeapUseOf([&] { benchmark::DoNotOptimize(TipTextForPath(path).GetLength()); });

    bench::TipAndFloor times;
    for (auto _ : state) {
        if (bench::FloorThenTip(state, path, times) == 0) state.SkipWithError("no tip");
    }
    const double bytes = static_cast<double>(list.bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["entries"] = static_cast<double>(list.entries);
    state.counters["file_KiB"] = static_cast<double>(list.bytes) / 1024;
    bench::SetRatioCounters(state, times);
    state.counters["heap_peak_KiB"] = static_cast<double>(heap.peakGrowth) / 1024;
    state.counters["allocations"] = static_cast<double>(heap.allocations);
}

BENCHMARK_CAPTURE(PlsTip, large_100k, &PlsFiles::large)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(PlsTip, hostile_2147483647, &PlsFiles::hostile)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
