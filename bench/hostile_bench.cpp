// Files that occur in practice or are made to hurt: a zero-filled download,
// a broken copy with one endless line, a title of megabytes, lines that all
// end in a cut UTF-8 sequence, PLS files of continuation lines, of keys
// nobody asks for, and of keys chosen to share one std::hash value. For each, one tip's time beside the read-and-count
// floor of the same file, and the heap it takes beyond the read buffer.
// Goals: at most 3 times the floor and under 1 MiB beyond the read buffer;
// a PLS of real entries at most 16 bytes more per entry number.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/bench_util.h"
#include "bench/tip_timing.h"
#include "playlist/playlist_info.h"
#include "playlist/text_scan.h"

namespace {

struct HostileFile {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    std::uint64_t entryNumbers = 0;  // distinct PLS entry numbers it holds
};

// Writes `chunk` repeatedly until the file holds `total` bytes.
void Repeat(std::ofstream& out, const std::string& chunk, std::uint64_t total) {
    for (std::uint64_t written = 0; written < total; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), total - written)));
}

// libstdc++'s std::hash of a byte string mixes each 8-byte block m as
// d = f(m) = shift_mix(m * mul) * mul into h = (h ^ d) * mul. Flipping the top
// bit of d flips only the top bit of the product, so two consecutive blocks
// whose d both flip cancel: each pair of blocks has two spellings with the
// same effect, and a key of 16 such pairs has 65,536 spellings that share one
// hash value.
std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }
constexpr std::uint64_t Mul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
std::uint64_t Inverse(std::uint64_t a) {
    std::uint64_t x = a;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}
std::uint64_t Mix(std::uint64_t block) { return ShiftMix(block * Mul) * Mul; }
std::uint64_t Unmix(std::uint64_t d) { return ShiftMix(d * Inverse(Mul)) * Inverse(Mul); }

bool SafeKeyByte(unsigned char c) { return c > ' ' && c != '=' && c != '#' && c != 0x7F && c != 'E'; }

std::string Block(std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// A block whose twin (the block with the top bit of its mix flipped) is
// also made of bytes a key may hold.
std::pair<std::string, std::string> TwinBlocks(std::mt19937_64& random) {
    for (;;) {
        std::uint64_t a = 0;
        for (int i = 0; i < 8; ++i) a |= std::uint64_t{'a' + random() % 26} << (8 * i);
        const std::uint64_t b = Unmix(Mix(a) ^ (std::uint64_t{1} << 63));
        const std::string twin = Block(b);
        if (std::all_of(twin.begin(), twin.end(), [](char c) { return SafeKeyByte(static_cast<unsigned char>(c)); }))
            return {Block(a), twin};
    }
}

class HostileFiles {
public:
    HostileFiles() : dir_(scratch_.path()) {}

    const HostileFile& Get(const std::string& name) {
        auto& slot = made_[name];
        if (!slot) slot = std::make_unique<HostileFile>(Make(name));
        return *slot;
    }

private:
    HostileFile Make(const std::string& name) const {
        HostileFile file;
        file.path = dir_ / name;
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        std::mt19937_64 random(7);
        if (name == "zeros.m3u" || name == "zeros.pls") {
            out.close();
            std::filesystem::resize_file(file.path, std::uint64_t{1} << 30);  // sparse
        } else if (name == "zeros-5GiB.m3u") {
            // Past 4 GiB, where the size line keeps only the low 32 bits.
            out.close();
            std::filesystem::resize_file(file.path, std::uint64_t{5} << 30);
        } else if (name == "endless-line.m3u") {
            for (int i = 1; i <= 60; ++i) out << "#EXTINF:" << i << ",Song " << i << "\nsong" << i << ".mp3\n";
            Repeat(out, std::string(1 << 20, 'x'), std::uint64_t{200} << 20);
        } else if (name == "huge-title.m3u") {
            out << "#EXTINF:5,";
            Repeat(out, std::string(1 << 20, 't'), std::uint64_t{100} << 20);
            out << "\nsong.mp3\n";
        } else if (name == "cut-sequences.m3u") {
            // Every line's text ends in a sequence cut short: the info
            // line's title in a three-byte one, the location in a two-byte one.
            Repeat(out, "#EXTINF:4,ab\xe2\x82\nloc\xc3\n", std::uint64_t{100} << 20);
        } else if (name == "huge-title.pls") {
            out << "[playlist]\nNumberOfEntries=1\nFile1=song.mp3\nTitle1=";
            Repeat(out, std::string(1 << 20, 't'), std::uint64_t{100} << 20);
            out << "\n";
        } else if (name == "continuations.pls") {
            out << "[playlist]\nNumberOfEntries=1\nFile1=song.mp3\nTitle1=start\n";
            Repeat(out, "continued line\n", std::uint64_t{1000000} * 15);
        } else if (name == "unused-keys.pls") {
            out << "[playlist]\nNumberOfEntries=1\nFile1=song.mp3\n";
            for (int i = 0; i < 1000000; ++i) out << "Comment" << i << "=nobody asks for this\n";
        } else if (name == "colliding-keys.pls" || name == "random-keys.pls") {
            out << "[playlist]\nNumberOfEntries=1\nFile1=song.mp3\n";
            std::pair<std::string, std::string> pairs[16][2];
            for (auto& pair : pairs) {
                pair[0] = TwinBlocks(random);
                pair[1] = TwinBlocks(random);
            }
            std::size_t sharedHash = 0;
            for (std::uint32_t key = 0; key < (1U << 16); ++key) {
                std::string text;
                for (int p = 0; p < 16; ++p) {
                    const bool twin = (key >> p) & 1;
                    if (name == "random-keys.pls") {
                        for (int i = 0; i < 16; ++i) text += static_cast<char>('a' + random() % 26);
                    } else {
                        text += twin ? pairs[p][0].second + pairs[p][1].second : pairs[p][0].first + pairs[p][1].first;
                    }
                }
                // The keys must really share their hash, or the file proves nothing.
                const std::size_t hash = std::hash<std::string_view>{}(text);
                if (key == 0) sharedHash = hash;
                if (name == "colliding-keys.pls" && hash != sharedHash) throw std::runtime_error("keys do not collide");
                out << text << "=1\n";
            }
        } else if (name == "million-entries.pls") {
            out << "[playlist]\n";
            for (int n = 1; n <= 1000000; ++n)
                out << "File" << n << "=D:\\Music\\track" << n << ".mp3\nTitle" << n << "=Track " << n << "\nLength" << n
                    << "=" << 100 + n % 300 << "\n";
            out << "NumberOfEntries=1000000\n";
            file.entryNumbers = 1000000;
        } else {
            throw std::runtime_error("no such hostile file: " + name);
        }
        if (out.is_open() && !out.flush()) throw std::runtime_error("cannot write " + file.path.string());
        out.close();
        file.bytes = std::filesystem::file_size(file.path);
        return file;
    }

    bench::ScratchDirectory scratch_;
    std::filesystem::path dir_;
    std::map<std::string, std::unique_ptr<HostileFile>> made_;
};

HostileFiles& Files() {
    static HostileFiles files;
    return files;
}

void HostileTip(benchmark::State& state, const char* name) {
    const HostileFile& file = Files().Get(name);
    const std::u16string path = file.path.u16string();

    const bench::HeapUse heap = bench::HeapUseOf([&] { benchmark::DoNotOptimize(TipTextForPath(path.c_str()).GetLength()); });

    bench::TipAndFloor times;
    for (auto _ : state) bench::FloorThenTip(state, path.c_str(), times);
    state.counters["file_MiB"] = static_cast<double>(file.bytes) / (1 << 20);
    bench::SetRatioCounters(state, times);
    const double beyond = static_cast<double>(heap.peakGrowth) - static_cast<double>(scan::TextReads::DefaultReadSize);
    state.counters["beyond_read_KiB"] = beyond / 1024;
    if (file.entryNumbers != 0) state.counters["bytes_per_entry"] = beyond / static_cast<double>(file.entryNumbers);
}

#define HOSTILE(label, file) \
    BENCHMARK_CAPTURE(HostileTip, label, file)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)

HOSTILE(zeros_1GiB_m3u, "zeros.m3u");
HOSTILE(zeros_1GiB_pls, "zeros.pls");
HOSTILE(zeros_5GiB_m3u, "zeros-5GiB.m3u");
HOSTILE(endless_line_200MB_after_60_entries, "endless-line.m3u");
HOSTILE(title_100MB_m3u, "huge-title.m3u");
HOSTILE(title_100MB_pls, "huge-title.pls");
HOSTILE(cut_sequences_100MB_m3u, "cut-sequences.m3u");
HOSTILE(continuation_lines_1M_pls, "continuations.pls");
HOSTILE(unused_keys_1M_pls, "unused-keys.pls");
HOSTILE(colliding_keys_65536_pls, "colliding-keys.pls");
HOSTILE(random_keys_65536_pls, "random-keys.pls");
HOSTILE(real_entries_1M_pls, "million-entries.pls");

}  // namespace
