// The generic infotip handler on its own, with a text producer and an
// allocator of the test's: how it carries a text, a failure or no text back.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/infotip.h"

namespace {

// A WIL-style fake allocator: counts its references and calls, can refuse.
class FakeMalloc : public IMalloc {
public:
    // Hands out the object for the two interfaces it has and, as COM requires, counts the
    // reference the caller receives.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMalloc)) {
            *ppv = static_cast<IMalloc*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // These just count and never delete: the tests keep the allocator on the stack and read refs
    // after the handler is gone.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override {
        // Recorded before the refusal, so a test can tell a refused request from one never made.
        requests.push_back(size);
        if (refuse) return nullptr;
        ++live;
        return CoTaskMemAlloc(size);
    }
    void* STDMETHODCALLTYPE Realloc(void*, SIZE_T) override { return nullptr; }
    void STDMETHODCALLTYPE Free(void* block) override {
        // Freeing null is allowed and must not disturb the count of live blocks.
        if (block != nullptr) --live;
        CoTaskMemFree(block);
    }
    SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

    // Starts at 1 for the test's own hold on the object, so a handler that keeps a reference
    // brings it to 2.
    LONG refs = 1;
    bool refuse = false;
    int live = 0;
    std::vector<SIZE_T> requests;
};

// The handler with the test's text producer; IUnknown is never called here.
class TestInfotip : public IFileInfotipImpl {
public:
    // Storing the pointer in m_pMalloc takes a reference, which goes again with the handler.
    explicit TestInfotip(IMalloc* allocator) { m_pMalloc = allocator; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts will do, since the handler's life is bound to the scope of its test.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Notes the path of each request before producing the text, so the path is kept even when the
    // producer throws.
    CString TipTextForPath(const CString& path) override {
        paths.emplace_back(path.GetString(), static_cast<std::size_t>(path.GetLength()));
        return produce(path);
    }

    std::function<CString(const CString&)> produce = [](const CString&) { return CString(); };
    std::vector<std::u16string> paths;
};

struct Tip {
    HRESULT hr;
    LPWSTR block;
};

Tip AskFor(IQueryInfo& tip) {
    // Starts from a failure code and a junk pointer, so a GetInfoTip that leaves its output
    // untouched cannot pass for one that set it to null.
    Tip result{E_FAIL, reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(0xBAD0BAD0))};
    result.hr = tip.GetInfoTip(0, &result.block);
    return result;
}

// The request must be for the units plus a terminator, two bytes each: 4 bytes for "x", 1664 for
// 831 units. A surrogate pair counts as two units.
TEST(InfotipTest, TextComesBackInABlockOfItsOwnSize) {
    const std::u16string texts[] = {
        u"x",
        u"1. Song\n----\nTotal playing time: 3:25\nSize: 1 KB",
        u"\u00DCml\u00E4ut \U0001F3B5 \u65E5\u672C",  // non-ASCII and a surrogate pair
        std::u16string(831, u'a'),
    };
    for (const std::u16string& text : texts) {
        FakeMalloc allocator;
        TestInfotip handler(&allocator);
        handler.produce = [&](const CString&) { return CString(text.c_str(), static_cast<int>(text.size())); };
        const Tip tip = AskFor(handler);
        ASSERT_EQ(S_OK, tip.hr);
        ASSERT_NE(nullptr, tip.block);
        ASSERT_EQ(1u, allocator.requests.size());
        EXPECT_EQ(2 * (text.size() + 1), allocator.requests[0]);
        EXPECT_EQ(0, std::memcmp(tip.block, text.c_str(), 2 * (text.size() + 1)));  // text and terminator
        // The block belongs to the caller, so the test frees it through the same allocator; live
        // then returns to 0.
        allocator.Free(tip.block);
        EXPECT_EQ(0, allocator.live);
    }
}

// The default producer gives an empty text. That must come back as S_FALSE with a null pointer,
// without a request to the allocator.
TEST(InfotipTest, EmptyTextIsNoTip) {
    FakeMalloc allocator;
    TestInfotip handler(&allocator);
    const Tip tip = AskFor(handler);
    EXPECT_EQ(S_FALSE, tip.hr);
    EXPECT_EQ(nullptr, tip.block);
    EXPECT_TRUE(allocator.requests.empty());
}

// The single request shows that the text got as far as the allocator, and that a refusal is not
// tried again.
TEST(InfotipTest, RefusedAllocationIsNoTip) {
    FakeMalloc allocator;
    allocator.refuse = true;
    TestInfotip handler(&allocator);
    handler.produce = [](const CString&) { return CString(u"some text"); };
    const Tip tip = AskFor(handler);
    EXPECT_EQ(S_FALSE, tip.hr);
    EXPECT_EQ(nullptr, tip.block);
    EXPECT_EQ(1u, allocator.requests.size());
}

// The producer has a text to give, so it is the null allocator that leads to S_FALSE.
TEST(InfotipTest, WithoutAnAllocatorThereIsNoTip) {
    TestInfotip handler(nullptr);
    handler.produce = [](const CString&) { return CString(u"some text"); };
    const Tip tip = AskFor(handler);
    EXPECT_EQ(S_FALSE, tip.hr);
    EXPECT_EQ(nullptr, tip.block);
}

// Whatever the producer throws stays inside: the shell just gets no tip.
TEST(InfotipTest, EveryFailureOfTheProducerIsNoTip) {
    // CAtlException does not derive from std::exception, and 42 is a plain int, so catching
    // std::exception alone would let some of these through to the caller.
    const std::function<CString(const CString&)> failures[] = {
        [](const CString&) -> CString { throw std::bad_alloc(); },
        [](const CString&) -> CString { throw CAtlException(E_OUTOFMEMORY); },
        [](const CString&) -> CString { throw CAtlException(E_INVALIDARG); },
        [](const CString&) -> CString { throw std::runtime_error("unreadable"); },
        [](const CString&) -> CString { throw 42; },
    };
    for (const auto& failure : failures) {
        FakeMalloc allocator;
        TestInfotip handler(&allocator);
        handler.produce = failure;
        const Tip tip = AskFor(handler);
        EXPECT_EQ(S_FALSE, tip.hr);
        EXPECT_EQ(nullptr, tip.block);
        EXPECT_EQ(0, allocator.live);
    }
}

// Before a Load the path is empty, and loading null empties it again. Asking twice after the
// second Load records the path twice: the producer runs for each request, and no earlier text is
// reused.
TEST(InfotipTest, ProducerIsGivenTheLatestLoadedPath) {
    FakeMalloc allocator;
    TestInfotip handler(&allocator);
    AskFor(handler);
    EXPECT_EQ(S_OK, handler.Load(L"C:\\lists\\one.m3u", STGM_READ));
    AskFor(handler);
    EXPECT_EQ(S_OK, handler.Load(L"D:\\two.pls", 0));
    AskFor(handler);
    AskFor(handler);
    EXPECT_EQ(S_OK, handler.Load(nullptr, STGM_READ));
    AskFor(handler);
    const std::vector<std::u16string> expected = {u"", u"C:\\lists\\one.m3u", u"D:\\two.pls", u"D:\\two.pls", u""};
    EXPECT_EQ(expected, handler.paths);
}

TEST(InfotipTest, AllocatorReferenceIsReleasedWithTheHandler) {
    FakeMalloc allocator;
    {
        // The inner scope ends the handler while the allocator lives on, so its count can be read
        // afterwards.
        TestInfotip handler(&allocator);
        EXPECT_EQ(2, allocator.refs);
    }
    EXPECT_EQ(1, allocator.refs);
}

}  // namespace
