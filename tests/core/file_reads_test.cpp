// What a tip may cost besides its own work: a file whose data is elsewhere
// (a cloud placeholder, an offline file) is never opened, and a read ends at
// the size the file had when it was opened. The cloud attributes are given
// through the platform layer, since Wine keeps none of them and Linux has
// none; the same cases run natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "playlist/playlist_info.h"
#include "test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testutil::ScratchDir;
using testutil::Str;
using testutil::U8;
using testutil::Wide;
using namespace platform;

// ---- Attributes ------------------------------------------------------------------

std::atomic<std::uint32_t> injected{0};

bool InjectedAttributes(const char16_t*, std::uint32_t& attributes) noexcept {
    attributes = injected.load();
    return true;
}

// As for a file that went between the listing and the hover.
bool NoAttributes(const char16_t*, std::uint32_t&) noexcept { return false; }

class Injection {
public:
    explicit Injection(hooks::AttributeSource source) noexcept { hooks::SetAttributeSource(source); }
    ~Injection() { hooks::SetAttributeSource(nullptr); }
    Injection(const Injection&) = delete;
    Injection& operator=(const Injection&) = delete;
};

std::u16string TipOf(const fs::path& path) {
    PlaylistInfo info;
    info.Load(Wide(path).c_str());
    return Str(info.tipText);
}

struct AttributeCase {
    const char* name;
    std::uint32_t attributes;
    bool opens;
};

const AttributeCase AttributeCases[] = {
    {"normal", AttributeNormal, true},
    {"archive", AttributeArchive, true},
    {"read-only", AttributeReadOnly, true},
    {"hidden", AttributeHidden, true},
    {"sparse", AttributeSparseFile, true},
    {"pinned (kept on this device)", AttributePinned, true},
    {"unpinned", AttributeUnpinned, true},
    {"read-only hidden archive sparse", AttributeReadOnly | AttributeHidden | AttributeArchive | AttributeSparseFile,
     true},
    {"offline", AttributeOffline, false},
    {"recall on open", AttributeRecallOnOpen, false},
    {"recall on data access", AttributeRecallOnDataAccess, false},
    // A OneDrive file that is online only.
    {"placeholder", AttributeRecallOnDataAccess | AttributeUnpinned | AttributeSparseFile | AttributeArchive, false},
    // Pinned but not downloaded yet: still elsewhere.
    {"pinned placeholder", AttributeRecallOnDataAccess | AttributePinned, false},
    {"offline read-only hidden", AttributeOffline | AttributeReadOnly | AttributeHidden, false},
    {"recall on open archive", AttributeRecallOnOpen | AttributeArchive, false},
    {"all three", DataElsewhere, false},
};

TEST(DataElsewhere, SuchFilesAreNeverOpenedAndGetNoTip) {
    ScratchDir dir;
    const auto m3u = dir.Write("list.m3u", "#EXTM3U\n#EXTINF:65,One\none.mp3\n#EXTINF:-1,Two\ntwo.mp3\n");
    const auto pls = dir.Write("list.pls", "[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=30\nNumberOfEntries=1\n");
    const std::u16string m3uTip = TipOf(m3u);
    const std::u16string plsTip = TipOf(pls);
    ASSERT_FALSE(m3uTip.empty());
    ASSERT_FALSE(plsTip.empty());

    for (const AttributeCase& c : AttributeCases) {
        SCOPED_TRACE(c.name);
        injected = c.attributes;
        Injection injection(InjectedAttributes);
        const std::uint64_t opensBefore = hooks::OpenCount();
        InputFile file;
        EXPECT_EQ(file.Open(Wide(m3u).c_str()), c.opens);
        file.Close();
        std::uint32_t size = 7;
        EXPECT_EQ(FileSizeLow32(Wide(pls).c_str(), size), c.opens);
        EXPECT_EQ(size, c.opens ? fs::file_size(pls) : 7U) << "a refused size must leave its output alone";
        EXPECT_EQ(TipOf(m3u), c.opens ? m3uTip : u"");
        EXPECT_EQ(TipOf(pls), c.opens ? plsTip : u"");
        if (c.opens) {
            EXPECT_GT(hooks::OpenCount(), opensBefore);
        } else {
            EXPECT_EQ(hooks::OpenCount(), opensBefore) << "a file whose data is elsewhere was opened";
        }
    }
}

TEST(DataElsewhere, AttributesThatCannotBeReadMeanNoOpenAndNoTip) {
    ScratchDir dir;
    const auto m3u = dir.Write("list.m3u", "#EXTM3U\none.mp3\n");
    Injection injection(NoAttributes);
    const std::uint64_t opensBefore = hooks::OpenCount();
    InputFile file;
    EXPECT_FALSE(file.Open(Wide(m3u).c_str()));
    std::uint32_t size = 0;
    EXPECT_FALSE(FileSizeLow32(Wide(m3u).c_str(), size));
    PlaylistInfo info;
    info.Load(Wide(m3u).c_str());
    EXPECT_EQ(info.status, StatusNotOpened);
    EXPECT_TRUE(info.tipText.IsEmpty());
    EXPECT_EQ(hooks::OpenCount(), opensBefore);
}

// The system's own attributes: a missing file has none, a file and a folder
// have theirs, and nothing of ours says "elsewhere" about a plain file.
TEST(DataElsewhere, TheSystemsAttributesOfPlainFiles) {
    ScratchDir dir;
    const auto file = dir.Write("plain.m3u", "#EXTM3U\n");
    std::uint32_t attributes = 0;
    ASSERT_TRUE(FileAttributes(Wide(file).c_str(), attributes));
    EXPECT_EQ(attributes & (AttributeDirectory | DataElsewhere), 0U) << attributes;
    EXPECT_TRUE(MayOpen(Wide(file).c_str()));
    ASSERT_TRUE(FileAttributes(Wide(dir.path()).c_str(), attributes));
    EXPECT_NE(attributes & AttributeDirectory, 0U) << attributes;
    EXPECT_FALSE(FileAttributes(Wide(dir.path() / "missing.m3u").c_str(), attributes));
    EXPECT_FALSE(MayOpen(Wide(dir.path() / "missing.m3u").c_str()));
    EXPECT_FALSE(FileAttributes(nullptr, attributes));
}

// ---- The size at open --------------------------------------------------------------

// Another program's writes, through a handle of its own that shares all, as
// a player or a downloader has it.
void Append(const fs::path& path, const std::string& bytes) {
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(h);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
#endif
}

void Resize(const fs::path& path, std::uint64_t size) {
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
#else
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
#endif
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

struct SizeCase {
    const char* name;
    std::size_t initial;     // bytes when opened
    std::size_t firstRead;   // read before the change (0: none)
    std::size_t chunk;       // the reads' size after it
    std::int64_t grow;       // bytes appended (> 0), or
    std::int64_t shrinkTo;   // the size cut to (>= 0), when grow is 0
};

// The size at open against the chunk sizes around it, a file that grows and
// one that shrinks, before the first read and after one.
const SizeCase SizeCases[] = {
    {"grows before the first read", 100, 0, 64, 50, -1},
    {"grows after a read", 100, 10, 64, 1 << 20, -1},
    {"empty, then grows", 0, 0, 64, 10, -1},
    {"a chunk less one, grows", 4095, 0, 4096, 1, -1},
    {"a chunk, grows", 4096, 0, 4096, 1, -1},
    {"a chunk more one, grows", 4097, 0, 4096, 1, -1},
    {"two chunks, grows after the first", 8192, 4096, 4096, 4096, -1},
    {"shrinks after a read", 100, 10, 64, 0, 40},
    {"shrinks to nothing before the first read", 100, 0, 64, 0, 0},
    {"shrinks to what was read", 100, 10, 64, 0, 10},
    {"unchanged", 5000, 0, 4096, 0, -1},
};

TEST(SizeAtOpen, ReadsEndAtTheSizeAtOpenOrWhereTheFileEnds) {
    for (const SizeCase& c : SizeCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string initial = Pattern(c.initial);
        const auto path = dir.Write("list.m3u", initial);
        InputFile file;
        ASSERT_TRUE(file.Open(Wide(path).c_str()));
        std::string read;
        std::vector<char> buffer(std::max(c.firstRead, c.chunk));
        if (c.firstRead > 0) {
            const std::ptrdiff_t got = file.Read(buffer.data(), c.firstRead);
            ASSERT_EQ(got, static_cast<std::ptrdiff_t>(c.firstRead));
            read.append(buffer.data(), static_cast<std::size_t>(got));
        }
        std::size_t expected = c.initial;
        if (c.grow > 0) {
            Append(path, Pattern(static_cast<std::size_t>(c.grow)));
        } else if (c.shrinkTo >= 0) {
            Resize(path, static_cast<std::uint64_t>(c.shrinkTo));
            expected = std::max(c.firstRead, static_cast<std::size_t>(c.shrinkTo));
        }
        for (int reads = 0;; ++reads) {
            ASSERT_LT(reads, 100000) << "the reads do not end";
            const std::ptrdiff_t got = file.Read(buffer.data(), c.chunk);
            ASSERT_GE(got, 0);
            if (got == 0) break;
            read.append(buffer.data(), static_cast<std::size_t>(got));
        }
        EXPECT_EQ(read.size(), expected);
        EXPECT_EQ(read, initial.substr(0, expected));
        EXPECT_EQ(file.Read(buffer.data(), c.chunk), 0) << "a read after the end";
    }
}

// The size at open against the read buffer's blocks: a playlist of each
// size around the powers of two up to past the 256 KiB read, its content
// from the first byte or after other lines, grown right after it is opened.
// Its tip stays the tip of the bytes there at open.
fs::path growingPath;

void GrowOnOpen() noexcept {
    try {
        Append(growingPath, "#EXTINF:3600,Grown\ngrown.mp3\n");
    } catch (...) {
    }
}

TEST(SizeAtOpen, PlaylistsOfEverySizeAroundTheBlocksEndAtTheirSizeAtOpen) {
    ScratchDir dir;
    const std::string lines = "#EXTM3U\n#EXTINF:65,First\nfirst.mp3\n";
    for (int power = 6; power <= 19; ++power) {
        for (const std::int64_t delta : {-1, 0, 1}) {
            const std::size_t size = (std::size_t{1} << power) + delta;
            for (const bool afterLines : {false, true}) {
                SCOPED_TRACE(std::to_string(size) + (afterLines ? " after other lines" : " from the first byte"));
                const std::string prefix = afterLines ? lines : "";
                // One location line fills the rest: a long line across the blocks.
                const std::string bytes = prefix + std::string(size - prefix.size() - 1, 'x') + "\n";
                ASSERT_EQ(bytes.size(), size);
                growingPath = dir.Write("grows.m3u", bytes);
                const std::u16string expected = TipOf(dir.Write("copy.m3u", bytes));
                hooks::SetOpenObserver(GrowOnOpen);
                const std::u16string tip = TipOf(growingPath);
                hooks::SetOpenObserver(nullptr);
                ASSERT_GT(fs::file_size(growingPath), size) << "the file did not grow";
                const auto body = [](const std::u16string& text) { return text.substr(0, text.rfind(u'\n')); };
                EXPECT_EQ(U8(body(tip)), U8(body(expected)));
            }
        }
    }
}

// Another thread extends a large playlist from the moment it is opened for
// its tip: the tip is the tip of the bytes there at open (its size line,
// taken afterwards, is today's), and the read ends although the writer goes
// on. The open waits until the writer has appended once, so that the file
// surely grows between the open and the reads, however the threads run.
std::atomic<bool> playlistOpened{false};
std::atomic<std::uint64_t> appends{0};

void WaitForTheWriter() noexcept {
    if (playlistOpened.exchange(true)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (appends.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

TEST(SizeAtOpen, TheTipOfAGrowingPlaylistIsTheTipOfItsSizeAtOpen) {
    ScratchDir dir;
    std::string initial = "#EXTM3U\n";
    for (int i = 0; i < 200000; ++i) {
        initial += "#EXTINF:" + std::to_string(100 + i % 200) + ",Title " + std::to_string(i) + "\nsong" +
                   std::to_string(i) + ".mp3\n";
    }
    const auto path = dir.Write("growing.m3u", initial);
    const auto copy = dir.Write("copy.m3u", initial);
    const std::u16string expected = TipOf(copy);
    ASSERT_FALSE(expected.empty());

    std::atomic<bool> stop{false};
    playlistOpened = false;
    appends = 0;
    std::thread writer([&] {
        while (!playlistOpened.load() && !stop.load()) std::this_thread::yield();
        const std::string more = "#EXTINF:3600,Added while read\nadded.mp3\n";
        while (!stop.load()) {
            Append(path, more);
            appends.fetch_add(1);
        }
    });
    hooks::SetOpenObserver(WaitForTheWriter);
    const std::u16string tip = TipOf(path);
    hooks::SetOpenObserver(nullptr);
    stop = true;
    writer.join();

    ASSERT_TRUE(playlistOpened.load());
    EXPECT_GT(appends.load(), 0U) << "the file did not grow while its tip was read";
    EXPECT_GT(fs::file_size(path), initial.size());
    // All but the size line, which tells the size of the file now.
    const auto body = [](const std::u16string& text) { return text.substr(0, text.rfind(u'\n')); };
    EXPECT_EQ(U8(body(tip)), U8(body(expected)));
}

}  // namespace
