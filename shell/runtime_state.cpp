#include "shell/runtime_state.h"

#include <windows.h>

#include <exception>

#if defined(__GLIBCXX__)

// libstdc++ keeps three things of its own for the life of the process, each
// of which a FreeLibrary would leave behind, the DLL's code gone:
// - the emergency exception pool, some 73 KB from the heap at load, which
//   only __freeres gives back;
// - the lock behind thread-safe local statics, whose first use makes
//   winpthreads allocate a mutex, a condition variable and the calling
//   thread's pthread record (some 0.8 KB);
// - each thread's exception state, held in emulated TLS: the first throw on
//   a thread makes winpthreads create a key with its locks and the thread's
//   record, and emutls an array and the state (some 1.6 KB).
// The latter two are defined here instead, on Win32 primitives the DLL can
// give back; the linker then takes nothing of libstdc++'s for them.

namespace __gnu_cxx {
void __freeres();
}

namespace {

// Local statics: the guard's first byte says done (the compiler's inline
// check reads it); the second, under the lock, that a thread is running the
// initialiser, whose thread id is in the upper half.
SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardDone = CONDITION_VARIABLE_INIT;

struct GuardBytes {
    unsigned char done;
    unsigned char running;
    unsigned char unused[2];
    DWORD runner;
};
static_assert(sizeof(GuardBytes) == 8, "the Itanium guard is 64 bits");

// libstdc++'s __cxa_eh_globals is two words; one more is spare room.
struct ExceptionState {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
    void* spare;
};

// Every thread's state is on one list, so that an unload can free those of
// threads still running.
struct StateNode {
    ExceptionState state;
    StateNode* previous;
    StateNode* next;
};

DWORD stateSlot = TLS_OUT_OF_INDEXES;
SRWLOCK stateLock = SRWLOCK_INIT;
StateNode* states = nullptr;
// For whatever runs after the slot is gone: the static destructors that the
// CRT runs after DllMain's detach, on the unloading thread alone.
ExceptionState lateState;

void Unlink(StateNode* node) noexcept {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        states = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
}

}  // namespace

extern "C" int __cxa_guard_acquire(long long* guard) noexcept {
    auto* bytes = reinterpret_cast<GuardBytes*>(guard);
    if (__atomic_load_n(&bytes->done, __ATOMIC_ACQUIRE) != 0) return 0;
    const DWORD self = GetCurrentThreadId();
    AcquireSRWLockExclusive(&guardLock);
    for (;;) {
        if (bytes->done != 0) {
            ReleaseSRWLockExclusive(&guardLock);
            return 0;
        }
        if (bytes->running == 0) {
            bytes->running = 1;
            bytes->runner = self;
            ReleaseSRWLockExclusive(&guardLock);
            return 1;
        }
        // An initialiser that needs its own static would wait for itself.
        if (bytes->runner == self) std::terminate();
        SleepConditionVariableSRW(&guardDone, &guardLock, INFINITE, 0);
    }
}

extern "C" void __cxa_guard_release(long long* guard) noexcept {
    auto* bytes = reinterpret_cast<GuardBytes*>(guard);
    AcquireSRWLockExclusive(&guardLock);
    bytes->running = 0;
    __atomic_store_n(&bytes->done, 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&guardLock);
    WakeAllConditionVariable(&guardDone);
}

// The initialiser threw: the next caller tries again.
extern "C" void __cxa_guard_abort(long long* guard) noexcept {
    auto* bytes = reinterpret_cast<GuardBytes*>(guard);
    AcquireSRWLockExclusive(&guardLock);
    bytes->running = 0;
    ReleaseSRWLockExclusive(&guardLock);
    WakeAllConditionVariable(&guardDone);
}

extern "C" void* __cxa_get_globals() noexcept {
    if (stateSlot == TLS_OUT_OF_INDEXES) return &lateState;
    // Called while an exception is thrown and caught: the handler may still
    // want the error of the call that failed.
    const DWORD error = GetLastError();
    auto* node = static_cast<StateNode*>(TlsGetValue(stateSlot));
    if (node == nullptr) {
        node = static_cast<StateNode*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(StateNode)));
        // libstdc++ aborts here too: there is no throwing without it.
        if (node == nullptr) std::terminate();
        AcquireSRWLockExclusive(&stateLock);
        node->next = states;
        if (states != nullptr) states->previous = node;
        states = node;
        ReleaseSRWLockExclusive(&stateLock);
        TlsSetValue(stateSlot, node);
    }
    SetLastError(error);
    return &node->state;
}

extern "C" void* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

namespace runtime_state {

bool Attach() noexcept {
    stateSlot = TlsAlloc();
    return stateSlot != TLS_OUT_OF_INDEXES;
}

void ThreadDetach() noexcept {
    if (stateSlot == TLS_OUT_OF_INDEXES) return;
    auto* node = static_cast<StateNode*>(TlsGetValue(stateSlot));
    if (node == nullptr) return;
    TlsSetValue(stateSlot, nullptr);
    AcquireSRWLockExclusive(&stateLock);
    Unlink(node);
    ReleaseSRWLockExclusive(&stateLock);
    HeapFree(GetProcessHeap(), 0, node);
}

void ReleaseOnUnload() noexcept {
    __gnu_cxx::__freeres();
    if (stateSlot != TLS_OUT_OF_INDEXES) {
        TlsFree(stateSlot);
        stateSlot = TLS_OUT_OF_INDEXES;
    }
    AcquireSRWLockExclusive(&stateLock);
    while (StateNode* node = states) {
        Unlink(node);
        HeapFree(GetProcessHeap(), 0, node);
    }
    ReleaseSRWLockExclusive(&stateLock);
}

}  // namespace runtime_state

#else

// libc++ (the ARM64 build): its emergency buffer is static, its guards lock
// on Win32 primitives; none of the above applies.
namespace runtime_state {

bool Attach() noexcept { return true; }
void ThreadDetach() noexcept {}
void ReleaseOnUnload() noexcept {}

}  // namespace runtime_state

#endif
