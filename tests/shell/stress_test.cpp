// Shared state under concurrent first use, and nothing left behind after
// many requests.
#include "server_dll.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process_heaps.h"
#include "tests/support/race.h"
#include "tests/support/scratch.h"

namespace {

// Threads racing the very first DllGetClassObject all get the one factory.
// Each round loads the DLL afresh, so that nothing is cached yet.
TEST(ConcurrencyTest, RacingFirstRequestsShareOneFactory) {
    constexpr int Threads = 8;
    ServerDll server;
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(server.Load());
        std::vector<IClassFactory*> factories(Threads, nullptr);
        std::vector<HRESULT> results(Threads, E_FAIL);
        testsupport::RaceOnThreads(Threads, [&](int i) {
            results[i] =
                server.GetClassObject(CLSID_PlaylistShell, IID_IClassFactory, reinterpret_cast<void**>(&factories[i]));
        });
        for (int i = 0; i < Threads; ++i) {
            ASSERT_EQ(S_OK, results[i]);
            EXPECT_EQ(factories[0], factories[i]);
        }
        EXPECT_EQ(S_FALSE, server.CanUnloadNow());
        for (IClassFactory* factory : factories) factory->Release();
        EXPECT_EQ(S_OK, server.CanUnloadNow());
        server.Unload();
    }
}

// The factory's count and the module's lock count are shared by all threads.
TEST(ConcurrencyTest, ObjectsOnManyThreadsBalanceTheLockCount) {
    constexpr int Threads = 8;
    ServerDll server;
    ASSERT_TRUE(server.Load());
    std::vector<int> failures(Threads, 0);
    testsupport::RaceOnThreads(Threads, [&](int i) {
        for (int n = 0; n < 500; ++n) {
            IClassFactory* factory = nullptr;
            if (FAILED(server.GetClassObject(CLSID_PlaylistShell, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)))) {
                ++failures[i];
                continue;
            }
            IQueryInfo* tip = nullptr;
            if (FAILED(factory->CreateInstance(nullptr, IID_IQueryInfo, reinterpret_cast<void**>(&tip))))
                ++failures[i];
            factory->LockServer(TRUE);
            factory->Release();
            if (tip != nullptr) tip->Release();
            factory = nullptr;
            if (FAILED(server.GetClassObject(CLSID_PlaylistShell, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)))) {
                ++failures[i];
                continue;
            }
            factory->LockServer(FALSE);
            factory->Release();
        }
    });
    for (int count : failures) EXPECT_EQ(0, count);
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

// Create, load, tip, free, release, many times over: no object, factory
// reference or block may stay behind. The lock count catches a leaked
// object or factory reference; the heaps catch anything of 25 bytes or more
// a cycle (a tip block here is some 800).
TEST(LeakTest, ManyRequestsLeaveNothingBehind) {
    const testsupport::ScratchDir scratch;
    std::string list = "#EXTM3U\r\n";
    for (int i = 1; i <= 12; ++i) {
        list += "#EXTINF:" + std::to_string(30 * i) + ",Title number " + std::to_string(i) + "\r\nfile" +
                std::to_string(i) + ".mp3\r\n";
    }
    const std::wstring name = scratch.Write("leak.m3u", list).wstring();

    ServerDll server;
    ASSERT_TRUE(server.Load());
    IMalloc* shellMalloc = nullptr;
    ASSERT_EQ(S_OK, SHGetMalloc(&shellMalloc));

    auto cycles = [&](int count) {
        int failures = 0;
        for (int n = 0; n < count; ++n) {
            IClassFactory* factory = nullptr;
            IQueryInfo* tip = nullptr;
            IPersistFile* file = nullptr;
            if (FAILED(server.GetClassObject(CLSID_PlaylistShell, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory))) ||
                FAILED(factory->CreateInstance(nullptr, IID_IQueryInfo, reinterpret_cast<void**>(&tip))) ||
                FAILED(tip->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
                ++failures;
            } else {
                LPWSTR text = nullptr;
                if (file->Load(name.c_str(), STGM_READ) != S_OK || tip->GetInfoTip(0, &text) != S_OK) ++failures;
                shellMalloc->Free(text);
                // An aggregate too, every tenth time.
                IUnknown* inner = nullptr;
                CountingOuter outer;
                if (n % 10 == 0 && SUCCEEDED(factory->CreateInstance(&outer, IID_IUnknown,
                                                                     reinterpret_cast<void**>(&inner))))
                    inner->Release();
            }
            if (file != nullptr) file->Release();
            if (tip != nullptr) tip->Release();
            if (factory != nullptr) factory->Release();
        }
        return failures;
    };

    ASSERT_EQ(0, cycles(500));  // warm-up: heaps and caches reach their size
    const std::int64_t before = testsupport::HeapBytesInUse();
    ASSERT_NE(0, before);
    ASSERT_EQ(0, cycles(3000));
    const std::int64_t after = testsupport::HeapBytesInUse();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
    EXPECT_LT(after, before + 64 * 1024) << "heap use grew from " << before << " to " << after;

    shellMalloc->Release();
}

}  // namespace
