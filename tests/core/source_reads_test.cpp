// A playlist read from a byte source is the playlist read from its file: the
// same two stages, rules and bounds, so the same entries and totals, and the
// total the tip of the file shows. A source's failure ends the text as its
// end does. Under Windows the stream source on top: what it asks of a
// stream, and what it does with short, long and failing answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <objidl.h>
#endif

#include "platform/platform.h"
#include "playlist/config_file.h"
#include "playlist/playlist_info.h"
#include "playlist/working_memory.h"
#include "source_cases.h"
#include "test_util.h"
#include "tests/support/heap_peak.h"

using testutil::Str;
using testutil::Wide;

namespace {

using sourcecases::Case;

// The bytes as a source, a read at a time: each answer at most `most` bytes
// (0: all that was asked); from `failAt` on an error; the `overCall`th read
// (from 1) claims a byte more than it was asked for, and gives what it was.
class MemorySource final : public platform::ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

    std::size_t most = 0;
    std::size_t failAt = std::string_view::npos;
    int overCall = 0;

    std::ptrdiff_t Read(void* buffer, std::size_t size) noexcept override {
        ++calls_;
        if (given_ >= failAt) return -1;
        std::size_t now = std::min(size, bytes_.size() - given_);
        if (most != 0) now = std::min(now, most);
        if (failAt != std::string_view::npos) now = std::min(now, failAt - given_);
        std::memcpy(buffer, bytes_.data() + given_, now);
        given_ += now;
        if (calls_ == overCall) {
            givenBeforeOver_ = given_ - now;
            return static_cast<std::ptrdiff_t>(size + 1);
        }
        return static_cast<std::ptrdiff_t>(now);
    }

    std::size_t GivenBeforeOver() const { return givenBeforeOver_; }

private:
    std::string_view bytes_;
    std::size_t given_ = 0;
    int calls_ = 0;
    std::size_t givenBeforeOver_ = 0;
};

// What a reader leaves in the document, all of it.
struct Reading {
    std::int32_t status = 0, declared = 0, known = 0, raw = 0, counter = 0;
    std::int64_t count = 0;
    std::vector<std::u16string> titles, locations;
    std::vector<std::int32_t> numbers, seconds;
    TipTotal total;
    bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
    *os << "status " << r.status << ", " << r.count << " entries (" << r.titles.size() << " kept), known "
        << r.known << ", raw " << r.raw << ", declared " << r.declared << ", counter " << r.counter << ", total "
        << (r.total.shown ? std::to_string(r.total.seconds) : std::string("none"));
}

Reading Of(const PlaylistInfo& info) {
    Reading r{info.status, info.declaredEntryCount, info.knownSeconds, info.rawSeconds, info.counter,
              info.entries.size(), {}, {}, {}, {}, info.ShownTotal()};
    for (const PlaylistEntry& e : info.entries.kept()) {
        r.titles.push_back(Str(e.title));
        r.locations.push_back(Str(e.location));
        r.numbers.push_back(e.number);
        r.seconds.push_back(e.seconds);
    }
    return r;
}

// The path's own reader, without the tip composed after it.
Reading FromPath(const std::u16string& path, PlaylistKind kind) {
    PlaylistInfo info;
    info.pathParts.Split(path.c_str());
    info.kind = kind;
    if (kind == KindPls)
        info.ReadPls();
    else
        info.ReadM3u();
    return Of(info);
}

Reading FromSource(platform::ByteSource& source, PlaylistKind kind) {
    PlaylistInfo info;
    info.Read(kind, source);
    return Of(info);
}

Reading FromBytes(std::string_view bytes, PlaylistKind kind) {
    MemorySource source(bytes);
    return FromSource(source, kind);
}

std::map<std::string, std::string> Keys(const ConfigFile& config) {
    std::map<std::string, std::string> keys;
    config.for_each([&](std::string_view key, std::string_view value) { keys.emplace(key, value); });
    return keys;
}

class SourceReads : public ::testing::Test {
protected:
    // The case read from its file and from a source, with every kernel: the
    // same document, the total the file's tip shows, the model's total; for
    // PLS the same keys.
    void Check(const Case& c) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Wide(dir_.Write("source." + c.extension, c.bytes));
        testutil::ForEachKernel([&] { ExpectTheSameReading(c, path); });
        ++checked_;
    }

    static void ExpectTheSameReading(const Case& c, const std::u16string& path) {
        const Reading fromFile = FromPath(path, sourcecases::KindOf(c));
        const Reading fromSource = FromBytes(c.bytes, sourcecases::KindOf(c));
        EXPECT_EQ(fromSource, fromFile);

        PlaylistInfo loaded;
        ASSERT_TRUE(loaded.Load(path.c_str()));
        const std::optional<TipTotal> inTip = sourcecases::TotalInTip(Str(loaded.tipText));
        EXPECT_EQ(inTip.has_value(), loaded.status == StatusOk) << testutil::U8(Str(loaded.tipText));
        EXPECT_EQ(fromSource.total, inTip.value_or(TipTotal{}));
        EXPECT_EQ(fromSource.total, sourcecases::ModelTotal(c));

        if (c.extension == "pls") {
            MemorySource source(c.bytes);
            const ConfigFile fromStream(source, scan::TextReads::DefaultReadSize, "=", "#", "EndConfigFile");
            const ConfigFile fromName(path.c_str(), "=", "#", "EndConfigFile");
            EXPECT_TRUE(Keys(fromStream) == Keys(fromName));
        }
    }

    testutil::ScratchDir dir_;
    int checked_ = 0;
};

TEST_F(SourceReads, SamplesReadAsTheirFiles) {
    for (const auto& entry : std::filesystem::directory_iterator(ZEMBROVAST_SAMPLES_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".m3u" && extension != ".m3u8" && extension != ".pls") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Check({entry.path().filename().string(), extension.substr(1), bytes});
    }
    EXPECT_EQ(checked_, 4);
}

TEST_F(SourceReads, LinesAroundEveryBoundReadAsTheirFiles) {
    const std::vector<Case> cases = sourcecases::BoundCases();
    for (const Case& c : cases) {
        Check(c);
        if (HasFailure()) return;
    }
    EXPECT_EQ(checked_, 84);
}

TEST_F(SourceReads, HostileFilesReadAsTheirFiles) {
    const std::vector<Case> cases = sourcecases::HostileCases();
    for (const Case& c : cases) Check(c);
    EXPECT_EQ(checked_, static_cast<int>(cases.size()));
}

TEST_F(SourceReads, GeneratedPlaylistsReadAsTheirFiles) {
    int shown = 0, unknown = 0, none = 0;
    for (const Case& c : sourcecases::GeneratedCases(0x50CE0001, 400)) {
        Check(c);
        if (HasFailure()) return;
        const TipTotal total = sourcecases::ModelTotal(c);
        const model::Document doc = model::Load(c.bytes, sourcecases::Extension(c));
        (total.shown ? shown : doc.status == model::StatusOk ? unknown : none) += 1;
    }
    // The generator reaches each of the three answers.
    EXPECT_GT(shown, 20);
    EXPECT_GT(unknown, 5);
    EXPECT_GT(none, 5);
}

// A source may answer with fewer bytes than asked at any read; its text
// must be the text of one that answers in full.
TEST(SourceAnswers, ShortAnswersReadAsFullOnes) {
    std::vector<Case> cases = sourcecases::HostileCases();
    for (Case& c : sourcecases::GeneratedCases(0x50CE0002, 60)) cases.push_back(std::move(c));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading full = FromBytes(c.bytes, sourcecases::KindOf(c));
        for (const std::size_t most : {std::size_t{1}, std::size_t{63}, std::size_t{4097}, sourcecases::Read - 1}) {
            if (most == 1 && c.bytes.size() > 100000) continue;  // a byte a read is a million reads
            MemorySource source(c.bytes);
            source.most = most;
            EXPECT_EQ(FromSource(source, sourcecases::KindOf(c)), full) << "answers of at most " << most;
        }
        if (::testing::Test::HasFailure()) return;
    }
}

// A failing read ends the text where it fails: what was read is what a
// file of those bytes holds. Around the first read's end and past it.
TEST(SourceAnswers, FailureEndsTheTextWhereItFails) {
    const std::string m3u = "#EXTINF:9,a\na.mp3\n" + sourcecases::Letters(3 * sourcecases::Read) + "\n#EXTINF:7,b\nb.mp3\n";
    const std::string pls = "NumberOfEntries=3\nFile1=a\nLength1=9\nTitle2=" + sourcecases::Letters(3 * sourcecases::Read) +
                            "\nFile2=b\nLength2=4\nFile3=c\nLength3=5\n";
    constexpr std::size_t Read = sourcecases::Read;
    for (const auto& [bytes, kind] : {std::pair{m3u, KindM3u}, std::pair{pls, KindPls}}) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{20}, Read - 1, Read, Read + 1,
                                     2 * Read, bytes.size() - 10, bytes.size() - 1, bytes.size()}) {
            MemorySource source(bytes);
            source.failAt = at;
            EXPECT_EQ(FromSource(source, kind), FromBytes(std::string_view(bytes).substr(0, at), kind))
                << "failing at " << at << " of " << bytes.size();
        }
    }
}

// An answer of more bytes than were asked for cannot be trusted for any of
// them: the text ends before it.
TEST(SourceAnswers, AnswerOfMoreThanAskedEndsTheTextBeforeIt) {
    std::string bytes;
    for (const Case& c : sourcecases::HostileCases())
        if (c.name == "m3u line over many reads") bytes = c.bytes;
    ASSERT_GT(bytes.size(), 3 * sourcecases::Read);
    for (const int call : {1, 2, 3, 4}) {
        MemorySource source(bytes);
        source.overCall = call;
        const Reading read = FromSource(source, KindM3u);
        EXPECT_EQ(read, FromBytes(std::string_view(bytes).substr(0, source.GivenBeforeOver()), KindM3u))
            << "the answer of read " << call;
        EXPECT_EQ(source.GivenBeforeOver(), static_cast<std::size_t>(call - 1) * sourcecases::Read);
    }
}

// A source costs the heap of a file: the read buffer and a fixed sum beyond.
TEST(SourceAnswers, CostlyFilesHoldNoMoreOfTheHeapThanFromAFile) {
    if (!testsupport::HeapPeak::Available()) GTEST_SKIP() << testsupport::HeapPeak::Unavailable();
    constexpr std::int64_t ReadBuffer = 256 * 1024, MostBeyondTheRead = 1024 * 1024;
    for (const Case& c : sourcecases::HostileCases()) {
        MemorySource source(c.bytes);
        PlaylistInfo info;
        workmem::ReleaseKept();  // the reading's own blocks count
        const testsupport::HeapPeak heap;
        info.Read(sourcecases::KindOf(c), source);
        EXPECT_LE(heap.Growth(), ReadBuffer + MostBeyondTheRead) << c.name;
    }
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// The stream source.

// A stream of the bytes that answers as told: at most `most` bytes a call
// (0: as asked); S_FALSE with its last bytes, or S_OK and then 0 bytes; at
// the `failCall`th call `failure`; at the `overCall`th a claim of a byte
// more than asked.
class FakeStream final : public ISequentialStream {
public:
    explicit FakeStream(std::string bytes) : bytes_(std::move(bytes)) {}

    ULONG most = 0;
    bool endWithFalse = true;
    int failCall = 0;
    HRESULT failure = STG_E_READFAULT;
    int overCall = 0;

    int calls = 0;
    std::size_t given = 0;
    ULONG largestAsk = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        ++calls;
        largestAsk = std::max(largestAsk, size);
        *read = 0;
        if (calls == failCall) return failure;
        ULONG now = static_cast<ULONG>(std::min<std::size_t>(size, bytes_.size() - given));
        if (most != 0) now = std::min(now, most);
        std::memcpy(buffer, bytes_.data() + given, now);
        given += now;
        if (calls == overCall) {
            *read = size + 1;
            return S_OK;
        }
        *read = now;
        // Short answers before the end are S_OK, as a network's may be.
        return endWithFalse && now < size && given == bytes_.size() ? S_FALSE : S_OK;
    }

private:
    std::string bytes_;
};

std::string ReadAll(platform::ByteSource& source, std::size_t chunk, std::ptrdiff_t& last) {
    std::string out;
    std::vector<char> buffer(chunk);
    for (int guard = 0; guard < 1 << 22; ++guard) {
        last = source.Read(buffer.data(), chunk);
        if (last <= 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(last));
    }
    return out;
}

// Bytes around the reads' size and a stream's answers of every shape: the
// source gives them back whole, each read filled, asking the stream for no
// more than is left of the size, once an answer and never past the end.
TEST(StreamSource, GivesTheStreamsBytesWhateverItsAnswers) {
    constexpr std::size_t Read = sourcecases::Read;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                   Read - 1, Read, Read + 1, 2 * Read + 7}) {
        const std::string bytes = sourcecases::Letters(size);
        for (const ULONG most : {0UL, 1UL, 1000UL, static_cast<ULONG>(Read - 1)}) {
            if (most == 1 && size > Read) continue;
            for (const bool endWithFalse : {true, false}) {
                SCOPED_TRACE(std::to_string(size) + " bytes, answers of at most " + std::to_string(most) +
                             (endWithFalse ? ", S_FALSE at the end" : ", 0 bytes at the end"));
                FakeStream stream(bytes);
                stream.most = most;
                stream.endWithFalse = endWithFalse;
                platform::StreamSource source(&stream, size);
                std::vector<char> buffer(Read);
                std::string got;
                int expectedCalls = 0;
                for (std::size_t left = size; left > 0;) {
                    const std::size_t chunk = std::min(left, Read);
                    ASSERT_EQ(source.Read(buffer.data(), Read), static_cast<std::ptrdiff_t>(chunk));
                    got.append(buffer.data(), chunk);
                    expectedCalls += static_cast<int>(most == 0 ? 1 : (chunk + most - 1) / most);
                    left -= chunk;
                }
                EXPECT_EQ(source.Read(buffer.data(), Read), 0);
                EXPECT_EQ(got, bytes);
                EXPECT_EQ(source.Failure(), S_OK);
                EXPECT_LE(stream.largestAsk, std::min(size, Read));
                EXPECT_EQ(stream.calls, expectedCalls);
            }
        }
    }
}

// The size given at the start bounds the reads, however much the stream
// has; a stream shorter than its size ends the reads where it ends, and is
// not asked again.
TEST(StreamSource, ReadsEndAtTheSizeGivenOrTheStreamsEnd) {
    const std::string bytes = sourcecases::Letters(1000);
    for (const std::uint64_t bound : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{63}, std::uint64_t{999},
                                      std::uint64_t{1000}, std::uint64_t{1001}, ~std::uint64_t{0}}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
            for (const bool endWithFalse : {true, false}) {
                FakeStream stream(bytes);
                stream.endWithFalse = endWithFalse;
                platform::StreamSource source(&stream, bound);
                std::ptrdiff_t last = 0;
                const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(bound, 1000));
                EXPECT_EQ(ReadAll(source, chunk, last), bytes.substr(0, expected)) << bound << " bytes in reads of " << chunk;
                EXPECT_EQ(last, 0);
                EXPECT_EQ(source.Failure(), S_OK);
                EXPECT_EQ(stream.given, expected);
                const int calls = stream.calls;
                EXPECT_EQ(source.Read(&last, 1), 0);
                EXPECT_EQ(stream.calls, calls);
            }
        }
    }
}

// A failure, or an answer of more than asked, at the first, a middle and
// the last call: the read fails, the failure is kept, and the stream is
// never asked again.
TEST(StreamSource, FailureAndOverlongAnswersEndTheSourceForGood) {
    const std::string bytes = sourcecases::Letters(10000);
    for (const int call : {1, 2, 10}) {
        for (const bool over : {false, true}) {
            for (const HRESULT failure : {E_FAIL, STG_E_READFAULT, E_OUTOFMEMORY}) {
                if (over && failure != E_FAIL) continue;
                SCOPED_TRACE("call " + std::to_string(call) + (over ? ", more than asked" : ", failing"));
                FakeStream stream(bytes);
                stream.most = 1000;
                (over ? stream.overCall : stream.failCall) = call;
                stream.failure = failure;
                platform::StreamSource source(&stream, bytes.size());
                std::ptrdiff_t last = 0;
                const std::string got = ReadAll(source, 1000, last);
                EXPECT_EQ(last, -1);
                EXPECT_EQ(got, bytes.substr(0, static_cast<std::size_t>(call - 1) * 1000));
                EXPECT_EQ(source.Failure(), over ? HRESULT_FROM_WIN32(ERROR_INVALID_DATA) : failure);
                const int calls = stream.calls;
                char byte;
                EXPECT_EQ(source.Read(&byte, 1), -1);
                EXPECT_EQ(stream.calls, calls);
            }
        }
    }
}

// What the readers make of a stream source: the same as of the file, and
// a failure in the middle ends the text where it failed.
TEST(StreamSource, ReadersTakeItAsTheyTakeAFile) {
    for (const Case& c : sourcecases::HostileCases()) {
        SCOPED_TRACE(c.name);
        FakeStream stream(c.bytes);
        stream.most = 5000;
        platform::StreamSource source(&stream, c.bytes.size());
        EXPECT_EQ(FromSource(source, sourcecases::KindOf(c)), FromBytes(c.bytes, sourcecases::KindOf(c)));
        EXPECT_EQ(source.Failure(), S_OK);
    }
}

TEST(StreamSource, NullStreamFailsAtOnce) {
    platform::StreamSource source(nullptr, 10);
    char byte;
    EXPECT_EQ(source.Read(&byte, 1), -1);
    EXPECT_EQ(source.Failure(), E_POINTER);
}
#endif

}  // namespace
