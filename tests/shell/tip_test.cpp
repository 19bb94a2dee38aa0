// GetInfoTip on real playlist files: the text the shell receives is the
// core's tip of the loaded path, in a block from the shell's allocator.
#include <filesystem>
#include <string>
#include <string_view>

#include "playlist/playlist_info.h"
#include "server_dll.h"
#include "tests/support/scratch.h"

namespace {

// Calls the core directly rather than through the DLL, and works out the text when called. A test
// that rewrites a file must therefore take the old expectation before the rewrite. An empty result
// stands for "no tip".
std::u16string Expected(const std::wstring& path) {
    const CString text = TipTextForPath(reinterpret_cast<const char16_t*>(path.c_str()));
    return std::u16string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

// For messages only: each unit from 0x80 up becomes one '?', so different texts can print alike
// and equality here proves nothing by itself.
std::string Printable(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

// 200 entries, the first being "#EXTINF:61,Performer 1 - A rather long title" followed by
// C:\Music\track1.mp3; the durations run from 61 to 260.
std::string LongM3u() {
    std::string text = "#EXTM3U\r\n";
    for (int i = 1; i <= 200; ++i) {
        text += "#EXTINF:" + std::to_string(60 + i) + ",Performer " + std::to_string(i) + " - A rather long title\r\n";
        text += "C:\\Music\\track" + std::to_string(i) + ".mp3\r\n";
    }
    return text;
}

// The defaults all read as failure, so whatever Ask does not reach cannot pass a check. The text
// is a copy and outlives the block.
struct TipResult {
    HRESULT hr = E_FAIL;
    std::u16string text;
    SIZE_T blockBytes = 0;
    bool terminated = false;
    bool ownedByShellAllocator = false;
    bool nullWhenNoTip = false;
};

class TipTest : public ServerTest {
protected:
    // Both pointers lead to one object: file is queried from tip, so a path given to file->Load is
    // the one tip->GetInfoTip answers for. The wrappers are needed because a fatal failure in a
    // called function returns only from that function.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
        ASSERT_EQ(S_OK, SHGetMalloc(&shellMalloc));
        ASSERT_NO_FATAL_FAILURE(tip = server.Create<IQueryInfo>(IID_IQueryInfo));
        ASSERT_TRUE(tip);
        ASSERT_EQ(S_OK, tip.As(&file));
    }
    // Runs even when SetUp stopped early, hence the null check. The allocator is a raw pointer and
    // needs its own Release, unlike the two ComPtrs.
    void TearDown() override {
        file.Reset();
        tip.Reset();
        if (shellMalloc != nullptr) shellMalloc->Release();
    }

    TipResult Ask(DWORD flags = 0) {
        TipResult result;
        // Starts as a non-null value, so a null afterwards shows that the call itself cleared the
        // pointer.
        LPWSTR block = Sentinel<WCHAR>();
        result.hr = tip->GetInfoTip(flags, &block);
        result.nullWhenNoTip = result.hr != S_OK && block == nullptr;
        // S_FALSE is a success code too, so the comparison is with S_OK itself and not through
        // SUCCEEDED.
        if (result.hr == S_OK && block != nullptr) {
            const std::size_t length = std::char_traits<wchar_t>::length(block);
            result.text.assign(reinterpret_cast<const char16_t*>(block), length);
            // The allocator can answer for the block only while it is allocated, so size and
            // ownership are asked before Free.
            result.blockBytes = shellMalloc->GetSize(block);
            result.terminated = block[length] == L'\0';
            // DidAlloc may also return -1 for "cannot tell"; only a definite 1 counts.
            result.ownedByShellAllocator = shellMalloc->DidAlloc(block) == 1;
            shellMalloc->Free(block);
        }
        return result;
    }

    // The shell's view of one path: the core's text or no tip at all.
    void ExpectTip(const std::u16string& expected, DWORD flags = 0) {
        const TipResult result = Ask(flags);
        // The core's answer picks the branch: an empty text demands exactly S_FALSE and a cleared
        // pointer, so an error code fails here.
        if (expected.empty()) {
            EXPECT_EQ(S_FALSE, result.hr);
            EXPECT_TRUE(result.nullWhenNoTip);
        } else {
            ASSERT_EQ(S_OK, result.hr);
            // The first comparison gives a readable message, the second decides on the exact
            // units.
            EXPECT_EQ(Printable(expected), Printable(result.text));
            EXPECT_TRUE(expected == result.text);
            // Two bytes a unit plus the terminator: a tip of 10 units must occupy 22 bytes.
            EXPECT_EQ(2 * (expected.size() + 1), result.blockBytes);
            EXPECT_TRUE(result.terminated);
            EXPECT_TRUE(result.ownedByShellAllocator);
        }
    }

    // The paths in the shell's form.
    std::wstring Write(const std::wstring& name, std::string_view bytes) const {
        return scratch.Write(name, bytes).wstring();
    }
    std::wstring PathOf(const std::wstring& name) const { return (scratch.path() / name).wstring(); }

    IMalloc* shellMalloc = nullptr;
    ComPtr<IQueryInfo> tip;
    ComPtr<IPersistFile> file;
    testsupport::ScratchDir scratch;
};

TEST_F(TipTest, TipIsTheCoreTextOfTheLoadedFile) {
    const struct {
        const wchar_t* name;
        std::string bytes;
        bool hasTip;  // whatever the readers make of it, a tip must come out
    } files[] = {
        {L"songs.m3u",
         "#EXTM3U\r\n#EXTINF:215,Artist - Song One\r\nC:\\music\\one.mp3\r\n#EXTINF:-1,Radio\r\nhttp://example.com/live\r\n",
         true},
        {L"names.m3u8", "#EXTM3U\n#EXTINF:61,\xC3\x9Cml\xC3\xA4ut \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\nsong.mp3\n", true},
        {L"radio.pls", "[playlist]\nFile1=a.mp3\nTitle1=First\nLength1=100\nNumberOfEntries=1\nVersion=2\n", true},
        {L"long.m3u", LongM3u(), true},
        {L"Mixed Case.M3U", "C:\\a.mp3\n", true},
        {L"empty.pls", "[playlist]\nNumberOfEntries=0\n", false},
        {L"notes.txt", "not a playlist", false},
        {L"blank.m3u", "", false},
    };
    for (const auto& entry : files) {
        SCOPED_TRACE(Printable(std::u16string(reinterpret_cast<const char16_t*>(entry.name))));
        const std::wstring path = Write(entry.name, entry.bytes);
        const std::u16string expected = Expected(path);
        // Without this, a core returning nothing for every file would agree with a server giving
        // no tips. Entries marked false demand nothing here; ExpectTip then follows whatever the
        // core said.
        if (entry.hasTip) {
            EXPECT_FALSE(expected.empty());
        }
        ASSERT_EQ(S_OK, file->Load(path.c_str(), STGM_READ));
        ExpectTip(expected);
    }
}

// A block of exactly n + 1 units even when the core's text is at its longest.
TEST_F(TipTest, BlockIsSizedToTheText) {
    const std::wstring path = Write(L"long.m3u", LongM3u());
    const std::u16string expected = Expected(path);
    // Guards the premise: a short or empty text would make the size check below say little.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(S_OK, file->Load(path.c_str(), STGM_READ));
    const TipResult result = Ask();
    ASSERT_EQ(S_OK, result.hr);
    EXPECT_EQ(expected.size(), result.text.size());
    EXPECT_EQ(2 * (expected.size() + 1), result.blockBytes);
    EXPECT_TRUE(result.terminated);
}

TEST_F(TipTest, MissingM3uGivesNoTip) {
    const std::wstring path = PathOf(L"missing.m3u");
    // Load succeeds although the file does not exist; its absence shows only when the tip is
    // requested.
    ASSERT_EQ(S_OK, file->Load(path.c_str(), STGM_READ));
    const TipResult result = Ask();
    EXPECT_EQ(S_FALSE, result.hr);
    EXPECT_TRUE(result.nullWhenNoTip);
}

TEST_F(TipTest, FlagsDoNotMatter) {
    const std::wstring withTip = Write(L"songs.m3u", "#EXTINF:10,One\r\none.mp3\r\n");
    const std::wstring withoutTip = PathOf(L"missing.m3u");
    for (const std::wstring& path : {withTip, withoutTip}) {
        // One Load serves all four requests below, so asking for a tip must not use up the path.
        ASSERT_EQ(S_OK, file->Load(path.c_str(), STGM_READ));
        const std::u16string expected = Expected(path);
        // The explicit DWORD gives the list a single element type; the last value sets every bit.
        for (DWORD flags : {DWORD{0}, DWORD{QITIPF_USENAME}, DWORD{QITIPF_LINKNOTARGET | QITIPF_SINGLELINE},
                            DWORD{0xFFFFFFFF}}) {
            ExpectTip(expected, flags);
        }
    }
}

TEST_F(TipTest, LatestLoadWins) {
    const std::wstring first = Write(L"first.m3u", "#EXTINF:10,First title\r\nfirst.mp3\r\n");
    const std::wstring second = Write(L"second.pls", "[playlist]\nFile1=x.mp3\nTitle1=Second title\nLength1=20\n"
                                                         "NumberOfEntries=1\nVersion=2\n");
    // If both files gave the same text, the checks below could not tell which path was in use.
    ASSERT_NE(Expected(first), Expected(second));
    ASSERT_EQ(S_OK, file->Load(first.c_str(), STGM_READ));
    ASSERT_EQ(S_OK, file->Load(second.c_str(), STGM_READ));
    ExpectTip(Expected(second));
    // Going back to the first file shows that the order of loading decides, not the name or
    // extension.
    ASSERT_EQ(S_OK, file->Load(first.c_str(), STGM_READ));
    ExpectTip(Expected(first));
}

// Before any Load and after a null name the object asks about the empty path.
TEST_F(TipTest, NullNameForgetsThePreviousPath) {
    ExpectTip(Expected(L""));
    const std::wstring path = Write(L"songs.m3u", "#EXTINF:10,One\r\none.mp3\r\n");
    ASSERT_FALSE(Expected(path).empty());
    ASSERT_EQ(S_OK, file->Load(path.c_str(), STGM_READ));
    // A real tip must come out first, or the check after the null name could pass without anything
    // having been forgotten.
    ASSERT_EQ(S_OK, Ask().hr);
    ASSERT_EQ(S_OK, file->Load(nullptr, STGM_READ));
    ExpectTip(Expected(L""));
}

// Nothing is cached between requests: every tip reads the file afresh.
TEST_F(TipTest, EveryRequestReadsTheFileAgain) {
    const std::wstring path = Write(L"growing.m3u", "#EXTINF:10,One\r\none.mp3\r\n");
    ASSERT_EQ(S_OK, file->Load(path.c_str(), STGM_READ));
    const std::u16string before = Expected(path);
    ExpectTip(before);
    // Same name, so same path, and deliberately no second Load: the new text can only come from
    // reading the file again.
    Write(L"growing.m3u", "#EXTINF:10,One\r\none.mp3\r\n#EXTINF:20,Two\r\ntwo.mp3\r\n");
    const std::u16string after = Expected(path);
    ASSERT_NE(before, after);
    ExpectTip(after);
}

TEST_F(TipTest, EachObjectKeepsItsOwnPath) {
    const std::wstring first = Write(L"a.m3u", "#EXTINF:10,Alpha\r\na.mp3\r\n");
    const std::wstring second = Write(L"b.m3u", "#EXTINF:30,Beta gamma\r\nb.mp3\r\n#EXTINF:5,Delta\r\nd.mp3\r\n");
    ASSERT_NE(Expected(first), Expected(second));
    ComPtr<IQueryInfo> otherTip = server.Create<IQueryInfo>(IID_IQueryInfo);
    ComPtr<IPersistFile> otherFile;
    ASSERT_EQ(S_OK, otherTip.As(&otherFile));
    ASSERT_EQ(S_OK, file->Load(first.c_str(), STGM_READ));
    // Both objects are loaded before either is asked, so a path shared between them would give the
    // first object Beta's tip.
    ASSERT_EQ(S_OK, otherFile->Load(second.c_str(), STGM_READ));
    ExpectTip(Expected(first));
    // ExpectTip asks through the tip member, so swapping the pointers turns the same checks on the
    // other object.
    tip.Swap(otherTip);
    ExpectTip(Expected(second));
}

}  // namespace
