// The peak of the heap while a piece of code runs, counted from the
// allocator's own report of every allocation and release: AddressSanitizer's
// malloc and free hooks natively, and under Windows the linker's wrapping of
// malloc, free, realloc and calloc (HEAP_PEAK_WRAP). Elsewhere Available()
// is false and nothing is counted.
#pragma once

#include <cstdint>

namespace testsupport {

class HeapPeak {
public:
    static bool Available() noexcept;
    // What to tell when a memory check cannot run.
    static const char* Unavailable() noexcept;

    // Starts a measurement: the bytes held now are its baseline. One
    // measurement at a time: a new one restarts the peak.
    HeapPeak() noexcept;
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // The most bytes held beyond the baseline at any moment since the start.
    std::int64_t Growth() const noexcept;
    // Allocations made since the start.
    std::int64_t Allocations() const noexcept;

private:
    std::int64_t base_;
    std::int64_t baseAllocations_;
};

}  // namespace testsupport
