// Our tip beside a well-known peer, GNOME's totem-pl-parser, on the same
// generated playlists, in the same run: for each file the read-and-count
// floor, our whole tip (open, read, compose, size line) and the peer's
// synchronous parse with its entries counted. Prints one table, then a second
// one with time and heap of both on hostile files (the files of the hostile
// file tests, whose tests assert results only).
//   peer_bench [--rounds=N]    N timed rounds per file (default 7), medians shown
//   peer_bench --smoke         one round on the small files only (also taken
//                              for any --benchmark_* option, as the bench smoke
//                              run passes one)
// This program is built on its own (bench/peer.cmake); in the benchmark
// program that takes every source of bench/ it is empty.
#ifdef ZEMBROVAST_PEER_BENCH

#include <totem-pl-parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "playlist/playlist_info.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Subject {
    std::string file;  // the name only
    std::u16string path;
    std::uint64_t bytes = 0;
};

// ---- Files of our own ------------------------------------------------------------
// Made once per run in a directory of the run's own, removed at exit.
class ScratchFiles {
public:
    ScratchFiles() : dir_(scratch_.path()) {}

    // write(out) writes the file's bytes.
    template <typename Write>
    Subject Make(const std::string& name, Write&& write) const {
        Subject s;
        s.file = name;
        const auto file = dir_ / name;
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            write(out);
            if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
        }
        s.bytes = std::filesystem::file_size(file);
        s.path = file.u16string();
        return s;
    }

    // A music collection as players write it, in the manner of the music M3U
    // lists: File, Title and Length for each entry, CRLF line ends, the count
    // at the end.
    Subject Pls(std::size_t megabytes) const {
        return Make("music-" + std::to_string(megabytes) + "MB.pls", [&](std::ofstream& out) { WritePls(out, megabytes); });
    }

    // The files of the hostile file tests.
    std::vector<Subject> Hostile(bool smoke) const {
        std::vector<Subject> files;
        files.push_back(Make("2e9-entries.pls", [](std::ofstream& out) {
            out << "[playlist]\nNumberOfEntries=2000000000\nFile1=a.mp3\nLength1=60\nFile2=b.mp3\nTitle2=Bee\n"
                   "Length2=-1\nFile3=http://radio/x\nLength3=99\n";
        }));
        files.push_back(Make("1M-entries.m3u", [](std::ofstream& out) {
            out << "#EXTM3U\n";
            for (int i = 0; i < 1000000; ++i) out << "#EXTINF:1,t\nx\n";
        }));
        files.push_back(Make("100k-continued.pls", [](std::ofstream& out) {
            out << "NumberOfEntries=1\nFile1=a.mp3\nTitle1=start\n";
            for (int i = 0; i < 100000; ++i) out << "x\n";
        }));
        files.push_back(Make("1MB-nul.m3u", [](std::ofstream& out) { out << std::string(1 << 20, '\0'); }));
        files.push_back(Make("1MB-nul.pls", [](std::ofstream& out) { out << std::string(1 << 20, '\0'); }));
        files.push_back(Make("1MB-cr.m3u", [](std::ofstream& out) { out << std::string(1 << 20, '\r'); }));
        if (!smoke)
            files.push_back(Make("200MB-line.m3u", [](std::ofstream& out) {
                std::string chunk;
                while (chunk.size() < (1 << 20)) chunk += "abcdefg";
                for (int i = 0; i < 200; ++i) out.write(chunk.data(), 1 << 20);
                out << '\n';
            }));
        return files;
    }

private:
    static void WritePls(std::ofstream& out, std::size_t megabytes) {
        static const char* const artists[] = {"Northbound Static", "Paper Kites", "The Long Hour", "Amber Fields",
                                              "Harbour Lights",    "Juniper Road", "Fable Engine", "Drift Theory"};
        static const char* const words[] = {"Morning", "Evening", "Night", "Harbor", "Static", "Lights", "Road", "River"};
        const std::uint64_t target = static_cast<std::uint64_t>(megabytes) * 1000 * 1000;
        std::uint64_t written = 0;
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        const auto below = [&state](std::uint32_t n) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<std::uint32_t>(state >> 33) % n;
        };
        std::string chunk = "[playlist]\r\n";
        std::uint64_t n = 0;
        while (written + chunk.size() + 40 < target) {
            const std::string number = std::to_string(++n);
            const std::string artist = artists[below(8)];
            const std::string title = std::string(words[below(8)]) + " " + words[below(8)];
            chunk += "File" + number + "=D:\\Music\\" + artist + "\\" + title + ".mp3\r\n";
            chunk += "Title" + number + "=" + artist + " - " + title + "\r\n";
            chunk += "Length" + number + "=" + std::to_string(90 + below(420)) + "\r\n";
            if (chunk.size() > (1 << 20)) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                written += chunk.size();
                chunk.clear();
            }
        }
        chunk += "NumberOfEntries=" + std::to_string(n) + "\r\nVersion=2\r\n";
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }

private:
    testsupport::ScratchDir scratch_;
    std::filesystem::path dir_;
};

// ---- The peer ------------------------------------------------------------------
// Entries arrive through the parser's "entry-parsed" signal.
void CountEntry(TotemPlParser*, const char*, GHashTable*, gpointer count) { ++*static_cast<std::uint64_t*>(count); }

// The peer warns through GLib for every Windows path it cannot resolve; its
// messages are dropped so that the terminal does not take part in its time.
GLogWriterOutput DropLog(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }
void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

class Peer {
public:
    Peer() : parser_(totem_pl_parser_new()) {
        // No recursion into entries: we do not open them either.
        g_object_set(parser_, "recurse", FALSE, nullptr);
        g_signal_connect(parser_, "entry-parsed", G_CALLBACK(CountEntry), &count_);
    }
    ~Peer() { g_object_unref(parser_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The entries of a playlist, or -1 when the peer does not take the file
    // for one.
    std::int64_t Entries(const std::string& uri) {
        count_ = 0;
        if (totem_pl_parser_parse(parser_, uri.c_str(), FALSE) != TOTEM_PL_PARSER_RESULT_SUCCESS) return -1;
        return static_cast<std::int64_t>(count_);
    }

private:
    TotemPlParser* parser_;
    std::uint64_t count_ = 0;
};

std::string FileUri(const std::u16string& path) {
    gchar* uri = g_filename_to_uri(std::filesystem::path(path).c_str(), nullptr, nullptr);
    if (!uri) throw std::runtime_error("no URI for the path");
    std::string result(uri);
    g_free(uri);
    return result;
}

// ---- Measuring ---------------------------------------------------------------
struct Row {
    Subject subject;
    std::int64_t entries = 0;      // 0 also when there is no tip
    std::int64_t peerEntries = 0;  // -1: not a playlist to the peer
    double floorMs = 0, oursMs = 0, peerMs = 0;
    double oursHeapMB = 0, peerHeapMB = 0;  // peak heap growth of one pass
};

template <typename Fn>
double Milliseconds(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One untimed pass of each first (the file is then in the page cache, and
// both counts are taken), then rounds in which the three run back to back,
// so that all see the machine in the same state.
Row Measure(const Subject& subject, Peer& peer, int rounds) {
    Row row;
    row.subject = subject;
    const char16_t* path = subject.path.c_str();
    const std::string uri = FileUri(subject.path);
    row.oursHeapMB = static_cast<double>(bench::HeapUseOf([&] {
                                             PlaylistInfo info;
                                             if (!info.Load(path)) throw std::runtime_error("no tip for " + subject.file);
                                             row.entries = info.entries.size();
                                         }).peakGrowth) / 1e6;
    bench::CountLineFeeds(path);
    row.peerHeapMB =
        static_cast<double>(bench::HeapUseOf([&] { row.peerEntries = peer.Entries(uri); }).peakGrowth) / 1e6;

    std::vector<double> floorMs, oursMs, peerMs;
    volatile std::uint64_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        floorMs.push_back(Milliseconds([&] { sink = sink + bench::CountLineFeeds(path); }));
        oursMs.push_back(Milliseconds([&] { sink = sink + static_cast<std::uint64_t>(TipTextForPath(path).GetLength()); }));
        peerMs.push_back(Milliseconds([&] { sink = sink + static_cast<std::uint64_t>(peer.Entries(uri)); }));
    }
    row.floorMs = Median(floorMs);
    row.oursMs = Median(oursMs);
    row.peerMs = Median(peerMs);
    return row;
}

void PrintTable(const std::vector<Row>& rows, int rounds) {
    std::printf("%-18s %9s %9s %9s %9s %10s %10s %10s\n", "file", "size MB", "entries", "floor ms", "ours ms",
                "peer ms", "ours/floor", "peer/ours");
    for (const Row& r : rows) {
        std::printf("%-18s %9.1f %9lld %9.1f %9.1f %10.1f %10.2f %10.1f\n", r.subject.file.c_str(),
                    static_cast<double>(r.subject.bytes) / 1e6, static_cast<long long>(r.entries), r.floorMs,
                    r.oursMs, r.peerMs, r.oursMs / r.floorMs, r.peerMs / r.oursMs);
    }
    std::printf("(medians of %d round%s)\n", rounds, rounds == 1 ? "" : "s");
    for (const Row& r : rows)
        if (r.peerEntries != r.entries)
            std::printf("note: the peer counts %lld entries in %s\n", static_cast<long long>(r.peerEntries),
                        r.subject.file.c_str());
}

void PrintHostileTable(const std::vector<Row>& rows) {
    std::printf("\n%-18s %9s %11s %9s %12s %12s %9s %12s\n", "hostile file", "size MB", "entries", "ours ms",
                "ours heap MB", "peer entries", "peer ms", "peer heap MB");
    for (const Row& r : rows) {
        const std::string peerEntries = r.peerEntries < 0 ? "not taken" : std::to_string(r.peerEntries);
        std::printf("%-18s %9.1f %11lld %9.1f %12.1f %12s %9.1f %12.1f\n", r.subject.file.c_str(),
                    static_cast<double>(r.subject.bytes) / 1e6, static_cast<long long>(r.entries), r.oursMs,
                    r.oursHeapMB, peerEntries.c_str(), r.peerMs, r.peerHeapMB);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke" || arg.rfind("--benchmark_", 0) == 0) {
            smoke = true;
        } else if (arg.rfind("--rounds=", 0) == 0 && std::atoi(arg.c_str() + 9) > 0) {
            rounds = std::atoi(arg.c_str() + 9);
        } else {
            std::fprintf(stderr, "usage: peer_bench [--rounds=N] [--smoke]\n");
            return 2;
        }
    }
    if (smoke) rounds = 1;
    g_log_set_writer_func(DropLog, nullptr, nullptr);
    g_log_set_default_handler(DropMessage, nullptr);

    try {
        ScratchFiles scratch;
        std::vector<Subject> subjects;
        for (const std::size_t megabytes : smoke ? std::vector<std::size_t>{3} : std::vector<std::size_t>{3, 30}) {
            for (const bench::Style style : {bench::Style::Iptv, bench::Style::Music}) {
                const bench::Playlist& list = bench::GeneratedPlaylist(style, megabytes);
                subjects.push_back({std::filesystem::path(list.path).filename().string(), list.path, list.bytes});
            }
            subjects.push_back(scratch.Pls(megabytes));
        }
        Peer peer;
        std::vector<Row> rows;
        for (const Subject& subject : subjects) rows.push_back(Measure(subject, peer, rounds));
        PrintTable(rows, rounds);
        std::fflush(stdout);

        std::vector<Row> hostile;
        for (const Subject& subject : scratch.Hostile(smoke))
            hostile.push_back(Measure(subject, peer, std::min(rounds, 3)));
        PrintHostileTable(hostile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

#endif  // ZEMBROVAST_PEER_BENCH
