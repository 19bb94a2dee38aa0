// The property handlers through the DLL's exports: the duration each class
// gives for a stream is the total the tip of the same bytes shows, read by
// that class's reader; the store is read-only, answers every misuse with a
// clear HRESULT, survives streams that fail, lie or stall, keeps no stream,
// and is shared safely by threads.
#include "server_dll.h"

#include <objidl.h>
#include <propkey.h>
#include <propsys.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playlist/playlist_info.h"
#include "tests/core/source_cases.h"
#include "tests/support/race.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using sourcecases::Case;

constexpr ULONGLONG UnitsPerSecond = 10000000;

struct ClassCase {
    const char* name;
    const CLSID* clsid;
    const char* extension;  // the reader's, as the model takes it
};
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

const ClassCase Classes[] = {
    {"M3u", &CLSID_M3uProperties, "m3u"},
    {"Pls", &CLSID_PlsProperties, "pls"},
};

// A stream of its own bytes that answers as told, and counts what is asked
// of it. It lives on the test's stack: its count must come back to 1.
class FakeStream final : public IStream {
public:
    explicit FakeStream(std::string bytes) : statSize(bytes.size()), bytes_(std::move(bytes)) {}

    ULONG most = 0;              // the longest answer; 0: as asked
    int failCall = 0;            // the read (from 1) that fails with `failure`
    HRESULT failure = STG_E_READFAULT;
    int overCall = 0;            // the read that claims a byte more than asked
    HRESULT statFailure = S_OK;  // what Stat answers, when a failure
    std::uint64_t statSize;      // the size Stat gives
    // Called at the first read, before it is answered.
    std::function<void()> onFirstRead;

    std::atomic<LONG> refs{1};
    std::atomic<int> reads{0};
    std::atomic<int> stats{0};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        const int call = ++reads;
        if (call == 1 && onFirstRead) onFirstRead();
        ULONG ignored = 0;
        if (read == nullptr) read = &ignored;
        *read = 0;
        if (call == failCall) return failure;
        ULONG now = static_cast<ULONG>(std::min<std::size_t>(size, bytes_.size() - position_));
        if (most != 0 && now > most) now = most;
        std::memcpy(buffer, bytes_.data() + position_, now);
        position_ += now;
        *read = call == overCall ? size + 1 : now;
        // A short answer before the end is S_OK, as a network's may be.
        return now < size && position_ == bytes_.size() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        ++stats;
        if (FAILED(statFailure)) return statFailure;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = statSize;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

// What GetValue gives for the duration, as a total: VT_EMPTY is none, and
// anything but VT_EMPTY and VT_UI8 of whole seconds fails.
std::optional<TipTotal> Duration(IPropertyStore* store) {
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT hr = store->GetValue(PKEY_Media_Duration, &value);
    if (hr != S_OK) {
        ADD_FAILURE() << "GetValue: " << std::hex << hr;
        return std::nullopt;
    }
    if (value.vt == VT_EMPTY) return TipTotal{};
    EXPECT_EQ(value.vt, VT_UI8);
    const ULONGLONG units = value.uhVal.QuadPart;
    PropVariantClear(&value);
    EXPECT_EQ(units % UnitsPerSecond, 0U);
    return TipTotal{true, static_cast<std::int32_t>(units / UnitsPerSecond)};
}

// The whole store against the total: the value, and the listing of exactly
// the properties it has.
void ExpectStoreOf(IPropertyStore* store, const TipTotal& total) {
    ASSERT_EQ(Duration(store), total) << "expected " << (total.shown ? std::to_string(total.seconds) : "none");
    DWORD count = 7;
    ASSERT_EQ(S_OK, store->GetCount(&count));
    EXPECT_EQ(count, total.shown ? 1U : 0U);
    PROPERTYKEY key{};
    if (total.shown) {
        ASSERT_EQ(S_OK, store->GetAt(0, &key));
        EXPECT_TRUE(IsEqualPropertyKey(key, PKEY_Media_Duration));
    }
    for (const DWORD past : {count, count + 1, DWORD{0xFFFFFFFF}}) {
        key.pid = 77;
        EXPECT_EQ(E_INVALIDARG, store->GetAt(past, &key)) << past;
    }
}

// A store that has read nothing: no value, no count, and the outputs cleared.
void ExpectNothingRead(IPropertyStore* store) {
    PROPVARIANT value;
    value.vt = VT_I4;
    EXPECT_EQ(E_UNEXPECTED, store->GetValue(PKEY_Media_Duration, &value));
    EXPECT_EQ(value.vt, VT_EMPTY);
    DWORD count = 3;
    EXPECT_EQ(E_UNEXPECTED, store->GetCount(&count));
    EXPECT_EQ(count, 0U);
}

class PropertyTest : public ServerTest, public ::testing::WithParamInterface<ClassCase> {
protected:
    template <class I>
    ComPtr<I> Create() {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, server.GetClassObject(*GetParam().clsid, IID_IClassFactory,
                                              reinterpret_cast<void**>(factory.GetAddressOf())));
        ComPtr<I> object;
        if (factory) {
            EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, __uuidof(I), reinterpret_cast<void**>(object.GetAddressOf())));
        }
        return object;
    }

    // A store initialised with the stream; null with a failure if it was not.
    ComPtr<IPropertyStore> Initialized(IStream* stream, HRESULT expected = S_OK) {
        ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
        if (!init) return nullptr;
        EXPECT_EQ(expected, init->Initialize(stream, STGM_READ));
        ComPtr<IPropertyStore> store;
        EXPECT_EQ(S_OK, init.As(&store));
        return store;
    }

    // The model's total of the bytes, read by this class's reader.
    TipTotal ModelTotal(const std::string& bytes) const {
        return sourcecases::ModelTotal({"", GetParam().extension, bytes});
    }

    // The case as a stream of answers of at most `most` bytes, against the
    // model; the stream released again.
    void CheckMemory(const Case& c, ULONG most = 0) {
        SCOPED_TRACE(c.name + ", answers of at most " + std::to_string(most));
        FakeStream stream(c.bytes);
        stream.most = most;
        ComPtr<IPropertyStore> store = Initialized(&stream);
        ASSERT_TRUE(store);
        EXPECT_EQ(stream.refs.load(), 1);
        ExpectStoreOf(store.Get(), ModelTotal(c.bytes));
    }

    // The case as a file's stream, against the total the file's tip shows
    // (for the files of this class's kind) and the model's.
    void CheckFile(const Case& c) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch_.Write("case." + std::string(GetParam().extension), c.bytes);
        CheckFile(path, ModelTotal(c.bytes));
    }

    void CheckFile(const fs::path& path, const TipTotal& modelTotal) {
        const std::wstring name = path.wstring();
        const CString tip = TipTextForPath(reinterpret_cast<const char16_t*>(name.c_str()));
        const TipTotal inTip =
            sourcecases::TotalInTip(std::u16string_view(tip.GetString(), static_cast<std::size_t>(tip.GetLength())))
                .value_or(TipTotal{});
        EXPECT_EQ(inTip, modelTotal);
        IStream* stream = nullptr;
        ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(name.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                               FALSE, nullptr, &stream));
        ComPtr<IPropertyStore> store = Initialized(stream);
        // The handler kept nothing of the stream: this is its last reference.
        EXPECT_EQ(0U, stream->Release());
        ASSERT_TRUE(store);
        ExpectStoreOf(store.Get(), inTip);
        ++checked_;
    }

    bool OfThisKind(const Case& c) const { return (c.extension == "pls") == (std::string(GetParam().extension) == "pls"); }

    testsupport::ScratchDir scratch_;
    int checked_ = 0;
};

// ---------------------------------------------------------------------------
// The object

TEST_P(PropertyTest, FactoryMakesAStoreOfTheseInterfacesOnly) {
    ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
    ASSERT_TRUE(init);
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    ComPtr<IPropertyStore> store;
    ComPtr<IPropertyStoreCapabilities> capabilities;
    ComPtr<IUnknown> a, b, c;
    ASSERT_EQ(S_OK, init.As(&store));
    ASSERT_EQ(S_OK, init.As(&capabilities));
    ASSERT_EQ(S_OK, init.As(&a));
    ASSERT_EQ(S_OK, store.As(&b));
    ASSERT_EQ(S_OK, capabilities.As(&c));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a.Get(), c.Get());
    for (const IID& iid : {IID_IPersistFile, IID_IQueryInfo, IID_IDispatch, IID_IPlaylistShell, IID_IPersistStream,
                           IID_IPropertyStoreCache, IID_IInitializeWithFile, IID_IMarshal}) {
        void* out = Sentinel<void>();
        EXPECT_EQ(E_NOINTERFACE, init->QueryInterface(iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(E_POINTER, init->QueryInterface(IID_IPropertyStore, nullptr));
    init.Reset();
    store.Reset();
    capabilities.Reset();
    a.Reset();
    b.Reset();
    c.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

// A free-threaded object's count is shared by its threads; an aggregate's
// outer count would not be, so there is none.
TEST_P(PropertyTest, IsNeverAggregated) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, server.GetClassObject(*GetParam().clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())));
    CountingOuter outer;
    for (const IID& iid : {IID_IUnknown, IID_IPropertyStore}) {
        void* out = Sentinel<void>();
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(outer.refs, 1);
    factory.Reset();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

// ---------------------------------------------------------------------------
// The duration

TEST_P(PropertyTest, SamplesGiveTheTotalOfTheirTips) {
    int shown = 0;
    for (const auto& entry : fs::directory_iterator(ZEMBROVAST_SAMPLES_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".m3u" && extension != ".m3u8" && extension != ".pls") continue;
        if ((extension == ".pls") != (std::string(GetParam().extension) == "pls")) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TipTotal total = ModelTotal(bytes);
        CheckFile(entry.path(), total);
        shown += total.shown ? 1 : 0;
    }
    EXPECT_EQ(checked_, std::string(GetParam().extension) == "pls" ? 1 : 3);
    EXPECT_EQ(shown, checked_);
}

TEST_P(PropertyTest, FilesAroundTheReadersBoundsGiveTheTotalOfTheirTips) {
    for (const Case& c : sourcecases::BoundCases()) {
        if (!OfThisKind(c)) continue;
        CheckFile(c);
        if (HasFailure()) return;
    }
    EXPECT_EQ(checked_, std::string(GetParam().extension) == "pls" ? 36 : 48);
}

TEST_P(PropertyTest, HostileFilesGiveTheTotalOfTheirTips) {
    for (const Case& c : sourcecases::HostileCases())
        if (OfThisKind(c)) CheckFile(c);
    EXPECT_GT(checked_, 8);
}

// Each class reads every stream with its own reader, whatever the bytes
// look like; and short answers read as full ones.
TEST_P(PropertyTest, AnyBytesAreReadByTheClasssReader) {
    std::vector<Case> cases = sourcecases::HostileCases();
    for (Case& c : sourcecases::GeneratedCases(0x50CE0003, 200)) cases.push_back(std::move(c));
    int shown = 0, none = 0;
    for (const Case& c : cases) {
        CheckMemory(c);
        if (c.bytes.size() < 100000) CheckMemory(c, 7);
        if (HasFailure()) return;
        (ModelTotal(c.bytes).shown ? shown : none) += 1;
    }
    EXPECT_GT(shown, 20);
    EXPECT_GT(none, 20);
}

// The same bytes, a PLS whose first line, a comment there, is an M3U info
// line for the next: each class answers as its own reader reads them.
TEST_P(PropertyTest, TheClassNotTheBytesChoosesTheReader) {
    const std::string bytes = "#EXTINF:30,x\nNumberOfEntries=2\nFile1=a.mp3\nLength1=65\nFile2=b.mp3\nLength2=7\n";
    FakeStream stream(bytes);
    ComPtr<IPropertyStore> store = Initialized(&stream);
    ASSERT_TRUE(store);
    const TipTotal expected = std::string(GetParam().extension) == "pls" ? TipTotal{true, 72} : TipTotal{true, 30};
    EXPECT_EQ(ModelTotal(bytes), expected);
    ExpectStoreOf(store.Get(), expected);
}

TEST_P(PropertyTest, OtherKeysHaveNoValue) {
    FakeStream stream("#EXTINF:65,a\na.mp3\nNumberOfEntries=1\nFile1=a\nLength1=65\n");
    ComPtr<IPropertyStore> store = Initialized(&stream);
    ASSERT_TRUE(store);
    ExpectStoreOf(store.Get(), {true, 65});
    PROPERTYKEY otherPid = PKEY_Media_Duration, otherSet = PKEY_Media_Duration;
    otherPid.pid = 4;
    otherSet.fmtid.Data4[7] ^= 1;
    for (const PROPERTYKEY& key : {PKEY_Title, PKEY_FileName, PKEY_Media_Year, PKEY_Audio_EncodingBitrate, PKEY_Music_Artist, otherPid,
                                   otherSet, PROPERTYKEY{}}) {
        PROPVARIANT value;
        value.vt = VT_I4;
        value.lVal = 5;
        EXPECT_EQ(S_OK, store->GetValue(key, &value));
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
}

// ---------------------------------------------------------------------------
// The rules of a read-only handler

TEST_P(PropertyTest, InitializeRefusesWhatItCannotTake) {
    ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
    ASSERT_TRUE(init);
    EXPECT_EQ(E_INVALIDARG, init->Initialize(nullptr, STGM_READ));
    FakeStream stream("#EXTINF:65,a\na\nNumberOfEntries=1\nFile1=a\nLength1=65\n");
    for (const DWORD mode : {DWORD{STGM_WRITE}, DWORD{STGM_READWRITE}, DWORD{STGM_WRITE | STGM_SHARE_EXCLUSIVE},
                             DWORD{STGM_READWRITE | STGM_SHARE_DENY_NONE}, DWORD{STGM_READWRITE | STGM_TRANSACTED}}) {
        EXPECT_EQ(STG_E_ACCESSDENIED, init->Initialize(&stream, mode)) << std::hex << mode;
    }
    // Nothing was asked of the stream, and the store is still to be set up.
    EXPECT_EQ(stream.reads.load(), 0);
    EXPECT_EQ(stream.stats.load(), 0);
    EXPECT_EQ(stream.refs.load(), 1);
    ComPtr<IPropertyStore> store;
    ASSERT_EQ(S_OK, init.As(&store));
    DWORD count = 3;
    EXPECT_EQ(E_UNEXPECTED, store->GetCount(&count));
    EXPECT_EQ(count, 0U);
    // Read modes, with any sharing, are taken.
    EXPECT_EQ(S_OK, init->Initialize(&stream, STGM_READ | STGM_SHARE_DENY_WRITE));
    ExpectStoreOf(store.Get(), {true, 65});
}

TEST_P(PropertyTest, ReadModesAreTaken) {
    for (const DWORD mode : {DWORD{STGM_READ}, DWORD{STGM_READ | STGM_SHARE_DENY_NONE},
                             DWORD{STGM_READ | STGM_SHARE_EXCLUSIVE}, DWORD{STGM_READ | STGM_TRANSACTED}}) {
        ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
        ASSERT_TRUE(init);
        FakeStream stream("#EXTINF:9,a\na\nNumberOfEntries=1\nFile1=a\nLength1=9\n");
        EXPECT_EQ(S_OK, init->Initialize(&stream, mode)) << std::hex << mode;
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, init.As(&store));
        ExpectStoreOf(store.Get(), {true, 9});
    }
}

TEST_P(PropertyTest, SecondInitializeIsRefusedAndLeavesTheFirst) {
    FakeStream first("#EXTINF:65,a\na\nNumberOfEntries=1\nFile1=a\nLength1=65\n");
    ComPtr<IPropertyStore> store = Initialized(&first);
    ASSERT_TRUE(store);
    ComPtr<IInitializeWithStream> init;
    ASSERT_EQ(S_OK, store.As(&init));
    FakeStream second("#EXTINF:9,b\nb\nNumberOfEntries=1\nFile1=b\nLength1=9\n");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED), init->Initialize(&second, STGM_READ));
    EXPECT_EQ(second.reads.load(), 0);
    EXPECT_EQ(second.stats.load(), 0);
    EXPECT_EQ(second.refs.load(), 1);
    ExpectStoreOf(store.Get(), {true, 65});
}

TEST_P(PropertyTest, NothingIsAnsweredBeforeInitialize) {
    ComPtr<IPropertyStore> store = Create<IPropertyStore>();
    ASSERT_TRUE(store);
    ExpectNothingRead(store.Get());
    PROPERTYKEY key = PKEY_Title;
    EXPECT_EQ(E_UNEXPECTED, store->GetAt(0, &key));
    EXPECT_TRUE(IsEqualPropertyKey(key, PROPERTYKEY{}));
    PROPVARIANT written;
    PropVariantInit(&written);
    EXPECT_EQ(STG_E_ACCESSDENIED, store->SetValue(PKEY_Media_Duration, written));
    EXPECT_EQ(STG_E_ACCESSDENIED, store->Commit());
    ComPtr<IPropertyStoreCapabilities> capabilities;
    ASSERT_EQ(S_OK, store.As(&capabilities));
    EXPECT_EQ(S_FALSE, capabilities->IsPropertyWritable(PKEY_Media_Duration));
}

TEST_P(PropertyTest, NothingIsWritable) {
    FakeStream stream("#EXTINF:65,a\na\nNumberOfEntries=1\nFile1=a\nLength1=65\n");
    ComPtr<IPropertyStore> store = Initialized(&stream);
    ASSERT_TRUE(store);
    PROPVARIANT written;
    PropVariantInit(&written);
    written.vt = VT_UI8;
    written.uhVal.QuadPart = 5 * UnitsPerSecond;
    for (const PROPERTYKEY& key : {PKEY_Media_Duration, PKEY_Title}) EXPECT_EQ(STG_E_ACCESSDENIED, store->SetValue(key, written));
    EXPECT_EQ(STG_E_ACCESSDENIED, store->Commit());
    ComPtr<IPropertyStoreCapabilities> capabilities;
    ASSERT_EQ(S_OK, store.As(&capabilities));
    for (const PROPERTYKEY& key : {PKEY_Media_Duration, PKEY_Title, PROPERTYKEY{}}) {
        EXPECT_EQ(S_FALSE, capabilities->IsPropertyWritable(key));
    }
    ExpectStoreOf(store.Get(), {true, 65});
}

// A caller in C may pass a null key: the call as its vtable makes it.
HRESULT GetValueByPointer(IPropertyStore* store, const PROPERTYKEY* key, PROPVARIANT* value) {
    using GetValueFunc = HRESULT(STDMETHODCALLTYPE*)(IPropertyStore*, const PROPERTYKEY*, PROPVARIANT*);
    void** const table = *reinterpret_cast<void***>(store);
    return reinterpret_cast<GetValueFunc>(table[5])(store, key, value);  // after IUnknown, GetCount, GetAt
}

TEST_P(PropertyTest, NullPointersAreRefusedBeforeAndAfterInitialize) {
    ComPtr<IPropertyStore> store = Create<IPropertyStore>();
    ASSERT_TRUE(store);
    FakeStream stream("#EXTINF:65,a\na\nNumberOfEntries=1\nFile1=a\nLength1=65\n");
    for (const bool initialized : {false, true}) {
        SCOPED_TRACE(initialized ? "after Initialize" : "before Initialize");
        if (initialized) {
            ComPtr<IInitializeWithStream> init;
            ASSERT_EQ(S_OK, store.As(&init));
            ASSERT_EQ(S_OK, init->Initialize(&stream, STGM_READ));
        }
        EXPECT_EQ(E_POINTER, store->GetValue(PKEY_Media_Duration, nullptr));
        PROPVARIANT value;
        value.vt = VT_I4;
        EXPECT_EQ(E_POINTER, GetValueByPointer(store.Get(), nullptr, &value));
        EXPECT_EQ(value.vt, VT_EMPTY);
        EXPECT_EQ(E_POINTER, GetValueByPointer(store.Get(), nullptr, nullptr));
        EXPECT_EQ(E_POINTER, store->GetCount(nullptr));
        EXPECT_EQ(E_POINTER, store->GetAt(0, nullptr));
        // The call by pointer reaches the method itself.
        EXPECT_EQ(initialized ? S_OK : E_UNEXPECTED, GetValueByPointer(store.Get(), &PKEY_Media_Duration, &value));
        PropVariantClear(&value);
    }
    ExpectStoreOf(store.Get(), {true, 65});
}

// ---------------------------------------------------------------------------
// Streams that fail or lie

struct BadStream {
    const char* name;
    void (*set)(FakeStream&);
    HRESULT expected;
};

// A file over several reads, so that a read can fail in the middle.
std::string LongPlaylist() {
    std::string bytes = "NumberOfEntries=1\nFile1=a\nLength1=65\n#EXTINF:65,a\na\n";
    while (bytes.size() < 3 * sourcecases::Read) bytes += "#EXTINF:1,b\nb.mp3\n";
    return bytes;
}

class BadStreams : public PropertyTest {};

TEST_P(BadStreams, FailInitializeWithTheirFailureAndKeepNothing) {
    const BadStream cases[] = {
        {"Stat fails", [](FakeStream& s) { s.statFailure = E_FAIL; }, E_FAIL},
        {"Stat is refused", [](FakeStream& s) { s.statFailure = STG_E_ACCESSDENIED; }, STG_E_ACCESSDENIED},
        {"first read fails", [](FakeStream& s) { s.failCall = 1; }, STG_E_READFAULT},
        {"middle read fails", [](FakeStream& s) { s.failCall = 2; }, STG_E_READFAULT},
        {"middle read fails after short answers",
         [](FakeStream& s) {
             s.most = 1000;
             s.failCall = 300;
             s.failure = HRESULT_FROM_WIN32(ERROR_NETWORK_BUSY);
         },
         HRESULT_FROM_WIN32(ERROR_NETWORK_BUSY)},
        {"first read claims more than asked", [](FakeStream& s) { s.overCall = 1; }, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"middle read claims more than asked", [](FakeStream& s) { s.overCall = 3; }, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
    };
    const std::string bytes = LongPlaylist();
    for (const BadStream& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
        ASSERT_TRUE(init);
        FakeStream bad(bytes);
        c.set(bad);
        EXPECT_EQ(c.expected, init->Initialize(&bad, STGM_READ));
        EXPECT_EQ(bad.refs.load(), 1);
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, init.As(&store));
        ExpectNothingRead(store.Get());
        // A failed Initialize leaves the object to be initialised again.
        FakeStream good(bytes);
        good.most = 4097;
        EXPECT_EQ(S_OK, init->Initialize(&good, STGM_READ));
        ExpectStoreOf(store.Get(), ModelTotal(bytes));
    }
}

// Stat gives the size the reads end at, whatever the stream has beyond it;
// a stream shorter than its size ends where it ends.
TEST_P(BadStreams, StatsSizeBoundsTheRead) {
    const std::string head = "NumberOfEntries=1\nFile1=a\nLength1=5\n#EXTINF:5,a\na\n";
    const std::string bytes = head + "NumberOfEntries=2\nFile2=b\nLength2=7\n#EXTINF:7,b\nb\n";
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{head.size()}, std::uint64_t{bytes.size()},
                                     std::uint64_t{bytes.size() + 1}, ~std::uint64_t{0}}) {
        SCOPED_TRACE("Stat gives " + std::to_string(size));
        FakeStream stream(bytes);
        stream.statSize = size;
        ComPtr<IPropertyStore> store = Initialized(&stream);
        ASSERT_TRUE(store);
        ExpectStoreOf(store.Get(), ModelTotal(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size())))));
    }
}

TEST_P(BadStreams, EmptyStreamGivesTheTotalOfAnEmptyFile) {
    FakeStream stream("");
    ComPtr<IPropertyStore> store = Initialized(&stream);
    ASSERT_TRUE(store);
    // An empty M3U has a tip of no time at all; an empty PLS has no tip.
    const TipTotal expected = std::string(GetParam().extension) == "pls" ? TipTotal{} : TipTotal{true, 0};
    EXPECT_EQ(ModelTotal(""), expected);
    ExpectStoreOf(store.Get(), expected);
}

// ---------------------------------------------------------------------------
// Threads

// While one thread's Initialize reads, other threads get no value and a
// second Initialize is refused; once it returns, all see its value.
TEST_P(PropertyTest, ThreadsSeeNoValueUntilInitializeIsDoneAndThenItsOwn) {
    constexpr int Readers = 4;
    ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
    ASSERT_TRUE(init);
    ComPtr<IPropertyStore> store;
    ASSERT_EQ(S_OK, init.As(&store));
    testsupport::Countdown reading(1), go(1);
    FakeStream stream(LongPlaylist());
    stream.onFirstRead = [&] {
        reading.CountDown();
        go.Wait();
    };
    HRESULT initialized = E_FAIL;
    std::thread initializer([&] { initialized = init->Initialize(&stream, STGM_READ); });
    reading.Wait();

    FakeStream other("#EXTINF:9,b\nb\n");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED), init->Initialize(&other, STGM_READ));
    EXPECT_EQ(other.stats.load(), 0);
    const TipTotal expected = ModelTotal(LongPlaylist());
    ASSERT_TRUE(expected.shown);
    testsupport::Countdown asked(Readers);
    std::atomic<int> odd{0}, early{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < Readers; ++i) {
        readers.emplace_back([&] {
            bool first = true;
            for (;;) {
                PROPVARIANT value;
                const HRESULT hr = store->GetValue(PKEY_Media_Duration, &value);
                if (first) {
                    first = false;
                    asked.CountDown();
                }
                if (hr == E_UNEXPECTED && value.vt == VT_EMPTY) {
                    ++early;
                    continue;
                }
                if (hr != S_OK || value.vt != VT_UI8 || value.uhVal.QuadPart != expected.seconds * UnitsPerSecond) ++odd;
                return;
            }
        });
    }
    // Every reader asked at least once while the stream was still held.
    asked.Wait();
    go.CountDown();
    initializer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(initialized, S_OK);
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GE(early.load(), Readers);
    EXPECT_EQ(stream.refs.load(), 1);
    ExpectStoreOf(store.Get(), expected);
}

// Threads racing to initialise one object: one of them reads, the others
// are refused, and the value is the one read.
TEST_P(PropertyTest, RacingInitializeCallsReadOnce) {
    constexpr int Threads = 8;
    for (int round = 0; round < 20; ++round) {
        ComPtr<IInitializeWithStream> init = Create<IInitializeWithStream>();
        ASSERT_TRUE(init);
        std::vector<std::unique_ptr<FakeStream>> streams;
        for (int i = 0; i < Threads; ++i) {
            const std::string n = std::to_string(i + 1);
            streams.push_back(std::make_unique<FakeStream>("#EXTINF:" + n + ",t\nt\nNumberOfEntries=1\nFile1=t\nLength1=" + n + "\n"));
        }
        std::vector<HRESULT> results(Threads, E_FAIL);
        testsupport::RaceOnThreads(Threads, [&](int i) { results[i] = init->Initialize(streams[i].get(), STGM_READ); });
        int winner = -1;
        for (int i = 0; i < Threads; ++i) {
            EXPECT_EQ(streams[i]->refs.load(), 1);
            if (results[i] == S_OK) {
                EXPECT_EQ(winner, -1);
                winner = i;
            } else {
                EXPECT_EQ(results[i], HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
                EXPECT_EQ(streams[i]->reads.load(), 0);
            }
        }
        ASSERT_NE(winner, -1);
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, init.As(&store));
        ExpectStoreOf(store.Get(), {true, winner + 1});
    }
}

// References taken and given back on many threads at once: the last one
// destroys the object, once.
TEST_P(PropertyTest, ReferencesFromManyThreadsBalance) {
    constexpr int Threads = 8;
    FakeStream stream("#EXTINF:65,a\na\nNumberOfEntries=1\nFile1=a\nLength1=65\n");
    ComPtr<IPropertyStore> store = Initialized(&stream);
    ASSERT_TRUE(store);
    testsupport::Countdown start(Threads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&] {
            start.ArriveAndWait();
            for (int n = 0; n < 2000; ++n) {
                IPropertyStoreCapabilities* capabilities = nullptr;
                if (store->QueryInterface(IID_IPropertyStoreCapabilities, reinterpret_cast<void**>(&capabilities)) != S_OK) {
                    ++failures;
                    continue;
                }
                PROPVARIANT value;
                if (store->GetValue(PKEY_Media_Duration, &value) != S_OK || value.uhVal.QuadPart != 65 * UnitsPerSecond) ++failures;
                // Bare pairs, as close together as calls come.
                for (int k = 0; k < 500; ++k) {
                    capabilities->AddRef();
                    store->Release();
                }
                capabilities->Release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // One reference is left, the test's: its release is the last.
    EXPECT_EQ(0U, store.Detach()->Release());
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

INSTANTIATE_TEST_SUITE_P(Classes, PropertyTest, ::testing::ValuesIn(Classes),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Classes, BadStreams, ::testing::ValuesIn(Classes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
