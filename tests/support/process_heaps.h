// The memory a Windows process holds in its heaps, for the checks that
// nothing is left behind.
#pragma once

#include <cstdint>

namespace testsupport {

// Bytes in busy blocks of all the process's heaps: the process heap, the
// shell allocator's and msvcrt's, on which the run time's malloc draws.
std::int64_t HeapBytesInUse();

}  // namespace testsupport
