// Loading and unloading the DLL over and over, as a long-lived shell process
// does, leaves nothing behind: no heap, no committed memory, no handle, no
// thread. A trivial DLL of the same toolchain shows what the static C++ run
// time leaves by itself, and that the measurement sees it.
#include "server_dll.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/process_heaps.h"
#include "unload_paths.h"  // ZEMBROVAST_TRIVIAL_DLL_PATH, ZEMBROVAST_SAMPLES_DIR

namespace {

struct Usage {
    long long heap = 0;     // bytes in busy blocks of all the process's heaps
    long long commit = 0;   // PagefileUsage
    long long handles = 0;
    long long threads = 0;
};

long long ThreadsOfThisProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long long count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

Usage Measure() {
    Usage usage;
    usage.heap = testsupport::HeapBytesInUse();
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        usage.commit = static_cast<long long>(counters.PagefileUsage);
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) usage.handles = handles;
    usage.threads = ThreadsOfThisProcess();
    return usage;
}

Usage Growth(const Usage& before, const Usage& after) {
    return {after.heap - before.heap, after.commit - before.commit, after.handles - before.handles,
            after.threads - before.threads};
}

// The figures go to the output and into the test's XML record.
void Report(const char* what, int cycles, const Usage& growth) {
    std::printf("%s: %d cycles: heap %+lld bytes (%+lld a cycle), commit %+lld bytes (%+lld a cycle), "
                "handles %+lld, threads %+lld\n",
                what, cycles, growth.heap, growth.heap / cycles, growth.commit, growth.commit / cycles,
                growth.handles, growth.threads);
    std::fflush(stdout);
    ::testing::Test::RecordProperty("cycles", cycles);
    ::testing::Test::RecordProperty("heap_growth", std::to_string(growth.heap));
    ::testing::Test::RecordProperty("commit_growth", std::to_string(growth.commit));
    ::testing::Test::RecordProperty("handle_growth", std::to_string(growth.handles));
    ::testing::Test::RecordProperty("thread_growth", std::to_string(growth.threads));
}

// What 1,000 cycles may leave at most, whatever the count: less than a
// byte a cycle of heap, a few pages of commit for the heaps' own
// bookkeeping, and not one handle or thread.
constexpr long long HeapAllowance = 16 * 1024;
constexpr long long CommitAllowance = 64 * 1024;

void ExpectNothingLeft(const Usage& growth) {
    EXPECT_LT(growth.heap, HeapAllowance);
    EXPECT_LT(growth.commit, CommitAllowance);
    EXPECT_LE(growth.handles, 0);
    EXPECT_LE(growth.threads, 0);
}

constexpr int Warmup = 5;
constexpr int Cycles = 1000;

std::wstring Sample(const wchar_t* name) { return std::wstring(ZEMBROVAST_SAMPLES_DIR) + L"\\" + name; }

using CanUnloadNowFunc = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectFunc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

template <class Func>
Func Export(HMODULE module, const char* name) {
    return reinterpret_cast<Func>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One cycle as the shell runs it: load, factory, object, file, tip, free,
// release, ask, unload. A null path stops after the factory. Returns false
// on any step that failed; nothing of gtest runs inside, so that only the
// DLL's allocations are measured.
bool ServerCycle(const wchar_t* path, HRESULT expectedTip) {
    const HMODULE module = LoadLibraryW(ZEMBROVAST_DLL_PATH);
    if (module == nullptr) return false;
    bool ok = false;
    const auto getClassObject = Export<GetClassObjectFunc>(module, "DllGetClassObject");
    const auto canUnloadNow = Export<CanUnloadNowFunc>(module, "DllCanUnloadNow");
    IClassFactory* factory = nullptr;
    if (getClassObject != nullptr && canUnloadNow != nullptr &&
        getClassObject(CLSID_PlaylistShell, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK) {
        ok = true;
        if (path != nullptr) {
            IQueryInfo* tip = nullptr;
            IPersistFile* file = nullptr;
            ok = factory->CreateInstance(nullptr, IID_IQueryInfo, reinterpret_cast<void**>(&tip)) == S_OK &&
                 tip->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK &&
                 file->Load(path, STGM_READ) == S_OK;
            if (ok) {
                LPWSTR text = nullptr;
                ok = tip->GetInfoTip(0, &text) == expectedTip && (text != nullptr) == (expectedTip == S_OK);
                CoTaskMemFree(text);
            }
            if (file != nullptr) file->Release();
            if (tip != nullptr) tip->Release();
        }
        factory->Release();
        ok = ok && canUnloadNow() == S_OK;
    }
    FreeLibrary(module);
    return ok;
}

bool TrivialCycle() {
    const HMODULE module = LoadLibraryW(ZEMBROVAST_TRIVIAL_DLL_PATH);
    if (module == nullptr) return false;
    using LengthFunc = int (*)(const char*);
    const auto length = Export<LengthFunc>(module, "TrivialLength");
    const bool ok = length != nullptr && length("four") == 4;
    FreeLibrary(module);
    return ok;
}

// Failures counted, not asserted, inside the measured stretch.
template <class Cycle>
int RunCycles(int count, Cycle&& cycle) {
    int failures = 0;
    for (int n = 0; n < count; ++n) {
        if (!cycle(n)) ++failures;
    }
    return failures;
}

// What a warmed-up run of the cycles leaves behind, reported under its name.
template <class Cycle>
Usage GrowthOver(const char* name, int count, Cycle&& cycle) {
    EXPECT_EQ(0, RunCycles(Warmup, cycle)) << name << ": warm-up cycles failed";
    const Usage before = Measure();
    EXPECT_EQ(0, RunCycles(count, cycle)) << name << ": cycles failed";
    const Usage growth = Growth(before, Measure());
    Report(name, count, growth);
    return growth;
}

// Explorer calls from a single-threaded apartment; its one-time set-up is
// part of the warm-up.
class UnloadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// Without the release on unload the run time leaves its emergency exception
// pool (some 73 KB) each time: the measurement must see that.
TEST_F(UnloadTest, TrivialDllOfTheSameToolchainLeavesTheRunTimesPool) {
    constexpr int TrivialCycles = 200;
    const Usage growth = GrowthOver("trivial DLL", TrivialCycles, [](int) { return TrivialCycle(); });
    EXPECT_GT(growth.heap, TrivialCycles * 64LL * 1024);
}

TEST_F(UnloadTest, CyclesWithATipLeaveNothingBehind) {
    // Each reader in turn, so that each one's first-use statics are made and
    // must go again.
    const std::wstring samples[] = {Sample(L"road-trip.m3u"), Sample(L"evening.pls"), Sample(L"world-music.m3u8")};
    ExpectNothingLeft(GrowthOver("Zembrovast.dll with a tip", Cycles,
                                 [&](int n) { return ServerCycle(samples[n % 3].c_str(), S_OK); }));
}

TEST_F(UnloadTest, CyclesWithoutATipLeaveNothingBehind) {
    ExpectNothingLeft(
        GrowthOver("Zembrovast.dll without a tip", Cycles, [](int) { return ServerCycle(nullptr, S_OK); }));
}

// A playlist that cannot be opened is reported by an exception inside the
// DLL: the thread's exception state is made, and must go with the DLL.
TEST_F(UnloadTest, CyclesWhoseTipThrowsInsideLeaveNothingBehind) {
    const std::wstring missing = Sample(L"no-such-playlist.pls");
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(missing.c_str()));
    ExpectNothingLeft(GrowthOver("Zembrovast.dll with a throwing tip", Cycles,
                                 [&](int) { return ServerCycle(missing.c_str(), S_FALSE); }));
}

// With the DLL loaded all along, threads that threw inside it and ended
// take their exception state with them.
TEST_F(UnloadTest, ThreadsThatThrewInsideLeaveNothingWhenTheyEnd) {
    ServerDll server;
    ASSERT_TRUE(server.Load());
    const std::wstring missing = Sample(L"no-such-playlist.pls");
    const auto throwingTipOnANewThread = [&](int) {
        bool ok = false;
        std::thread([&] {
            IClassFactory* factory = nullptr;
            IQueryInfo* tip = nullptr;
            IPersistFile* file = nullptr;
            if (server.GetClassObject(CLSID_PlaylistShell, IID_IClassFactory, reinterpret_cast<void**>(&factory)) ==
                S_OK) {
                LPWSTR text = nullptr;
                ok = factory->CreateInstance(nullptr, IID_IQueryInfo, reinterpret_cast<void**>(&tip)) == S_OK &&
                     tip->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK &&
                     file->Load(missing.c_str(), STGM_READ) == S_OK && tip->GetInfoTip(0, &text) == S_FALSE;
                CoTaskMemFree(text);
                if (file != nullptr) file->Release();
                if (tip != nullptr) tip->Release();
                factory->Release();
            }
        }).join();
        return ok;
    };
    constexpr int Threads = 1000;
    ExpectNothingLeft(GrowthOver("threads ending with Zembrovast.dll loaded", Threads, throwingTipOnANewThread));
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

// Another thread of the process holds what the DLL handed out: the DLL must
// not be unloaded under it, so DllCanUnloadNow says no until it lets go.
class HeldElsewhere {
public:
    // take(server) runs on the other thread and returns what it holds.
    template <class Take>
    HeldElsewhere(const ServerDll& server, Take take)
        : thread_([this, &server, take] {
              ComPtr<IUnknown> held = take(server);
              std::unique_lock<std::mutex> lock(mutex_);
              holding_ = held != nullptr;
              taken_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this] { return letGo_; });
              held.Reset();
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return taken_; });
    }
    ~HeldElsewhere() { LetGo(); }

    bool holding() const { return holding_; }

    void LetGo() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool holding_ = false;
    bool letGo_ = false;
    std::thread thread_;
};

TEST(HeldElsewhereTest, AnObjectOnAnotherThreadKeepsTheModule) {
    ServerDll server;
    ASSERT_TRUE(server.Load());
    HeldElsewhere other(server, [](const ServerDll& dll) {
        ComPtr<IUnknown> tip;
        ComPtr<IClassFactory> factory = dll.Factory();
        if (factory) factory->CreateInstance(nullptr, IID_IQueryInfo, reinterpret_cast<void**>(tip.GetAddressOf()));
        return tip;
    });
    ASSERT_TRUE(other.holding());
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    other.LetGo();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST(HeldElsewhereTest, TheFactoryOnAnotherThreadKeepsTheModule) {
    ServerDll server;
    ASSERT_TRUE(server.Load());
    HeldElsewhere other(server, [](const ServerDll& dll) {
        ComPtr<IUnknown> factory;
        dll.Factory().As(&factory);
        return factory;
    });
    ASSERT_TRUE(other.holding());
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    other.LetGo();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

TEST(HeldElsewhereTest, ALockFromAnotherThreadKeepsTheModuleUntilMatched) {
    ServerDll server;
    ASSERT_TRUE(server.Load());
    {
        HeldElsewhere other(server, [](const ServerDll& dll) {
            ComPtr<IClassFactory> factory = dll.Factory();
            if (factory == nullptr || factory->LockServer(TRUE) != S_OK) return ComPtr<IUnknown>();
            ComPtr<IUnknown> unknown;
            factory.As(&unknown);
            return unknown;
        });
        ASSERT_TRUE(other.holding());
    }
    // The thread let go of the factory and ended; its lock still holds.
    EXPECT_EQ(S_FALSE, server.CanUnloadNow());
    std::thread([&] {
        ComPtr<IClassFactory> factory = server.Factory();
        if (factory) factory->LockServer(FALSE);
    }).join();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

}  // namespace
