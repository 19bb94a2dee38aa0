/*
 * Adds up the busy blocks of each heap in the process by walking it under its lock; a heap that
 * cannot be locked is left out.
 */
#include "tests/support/process_heaps.h"

#include <windows.h>

#include <vector>

namespace testsupport {

std::int64_t HeapBytesInUse() {
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    std::int64_t total = 0;
    // The heap count may grow between the two calls, so the vector's size bounds the loop too.
    for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += static_cast<std::int64_t>(entry.cbData);
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}

}  // namespace testsupport
