#include "heap_peak.h"

#include <atomic>
#include <cstddef>

// GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_PEAK_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_PEAK_HOOKS 1
#endif
#endif

#ifdef HEAP_PEAK_HOOKS
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships the runtime's functions without their header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif
#endif

#ifdef HEAP_PEAK_WRAP
#include <malloc.h>
#endif

namespace testsupport {

namespace {

// Counted from the hooks' installation on: blocks allocated before it and
// freed later make `live` smaller than the heap, which a growth never sees.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::int64_t> allocations{0};

#if defined(HEAP_PEAK_HOOKS) || defined(HEAP_PEAK_WRAP)
// Called inside the allocator: no allocation, no lock.
void OnMalloc(const volatile void*, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                             static_cast<std::int64_t>(size);
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void OnRelease(std::size_t size) { live.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed); }
#endif

#ifdef HEAP_PEAK_HOOKS
// The hook runs while the block is still allocated, so its size is known.
void OnFree(const volatile void* p) { OnRelease(__sanitizer_get_allocated_size(p)); }

bool Install() noexcept { return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0; }
#elif defined(HEAP_PEAK_WRAP)
bool Install() noexcept { return true; }
#else
bool Install() noexcept { return false; }
#endif

bool Installed() noexcept {
    static const bool installed = Install();
    return installed;
}

}  // namespace

bool HeapPeak::Available() noexcept { return Installed(); }

const char* HeapPeak::Unavailable() noexcept {
    return "heap not counted: only a build with AddressSanitizer or the wrapped allocator reports every allocation and release";
}

HeapPeak::HeapPeak() noexcept {
    Installed();
    base_ = live.load();
    peak.store(base_);
    baseAllocations_ = allocations.load();
}

std::int64_t HeapPeak::Growth() const noexcept { return peak.load() - base_; }

std::int64_t HeapPeak::Allocations() const noexcept { return allocations.load() - baseAllocations_; }

}  // namespace testsupport

#ifdef HEAP_PEAK_WRAP
// The linker sends every call of these in the binary here, the statically
// linked C++ runtime's included, so operator new is counted too. _msize
// gives a block's size before it goes.
extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* p);
void* __real_realloc(void* p, std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);

void* __wrap_malloc(std::size_t size) {
    void* p = __real_malloc(size);
    if (p != nullptr) testsupport::OnMalloc(p, _msize(p));
    return p;
}
void __wrap_free(void* p) {
    if (p != nullptr) testsupport::OnRelease(_msize(p));
    __real_free(p);
}
void* __wrap_realloc(void* p, std::size_t size) {
    const std::size_t before = p != nullptr ? _msize(p) : 0;
    void* fresh = __real_realloc(p, size);
    if (fresh == nullptr) {
        if (size == 0) testsupport::OnRelease(before);  // the CRT frees the block for a size of zero
        return nullptr;
    }
    testsupport::OnRelease(before);
    testsupport::OnMalloc(fresh, _msize(fresh));
    return fresh;
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    void* p = __real_calloc(count, size);
    if (p != nullptr) testsupport::OnMalloc(p, _msize(p));
    return p;
}
}
#endif
