#include "playlist/working_memory.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define WORKMEM_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORKMEM_POISON 1
#endif
#endif
#ifdef WORKMEM_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace workmem {

namespace {

// Before every block: its size. Blocks start on a cache line, so that the
// marks of a block of text never straddle two and the first read lands where
// a copy is fastest, whichever block the heap gave.
inline constexpr std::size_t Alignment = 64;
struct alignas(Alignment) Header {
    std::size_t bytes;
};

void* BytesOf(Header* header) noexcept { return header + 1; }
Header* HeaderOf(void* block) noexcept { return static_cast<Header*>(block) - 1; }

// The bytes of a kept block past those asked for stay unaddressable to the
// sanitizer, which then sees an overrun as it sees one of a block of its own.
void Poison([[maybe_unused]] Header* header, [[maybe_unused]] std::size_t from) noexcept {
#ifdef WORKMEM_POISON
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(BytesOf(header)) + from, header->bytes - from);
#endif
}
void Unpoison([[maybe_unused]] Header* header) noexcept {
#ifdef WORKMEM_POISON
    ASAN_UNPOISON_MEMORY_REGION(BytesOf(header), header->bytes);
#endif
}

void Free(Header* header) noexcept {
    if (header == nullptr) return;
    Unpoison(header);
    ::operator delete(header, std::align_val_t{Alignment});
}

// One block a kind, owned by whoever exchanged it out last. No destructor:
// the DLL frees them when FreeLibrary unloads it, and at process exit the
// memory goes with the process.
constinit std::atomic<Header*> slots[Kinds] = {};

std::atomic<Header*>& SlotOf(Kind kind) noexcept { return slots[static_cast<std::size_t>(kind)]; }

}  // namespace

namespace detail {

void* Take(Kind kind, std::size_t bytes) {
    if (Header* kept = SlotOf(kind).exchange(nullptr, std::memory_order_acquire)) {
        if (Fits(kept->bytes, bytes)) {
            Poison(kept, bytes);
            return BytesOf(kept);
        }
        Free(kept);
    }
    auto* header = static_cast<Header*>(::operator new(sizeof(Header) + bytes, std::align_val_t{Alignment}));
    header->bytes = bytes;
    return BytesOf(header);
}

void Give(Kind kind, void* block) noexcept {
    if (block == nullptr) return;
    Header* header = HeaderOf(block);
    if (header->bytes > MostKept) {
        Free(header);
        return;
    }
    Unpoison(header);
    Free(SlotOf(kind).exchange(header, std::memory_order_acq_rel));
}

}  // namespace detail

std::size_t KeptBytes(Kind kind) noexcept {
    // Only while nothing takes or gives one: a block in the slot is nobody's.
    const Header* kept = SlotOf(kind).load(std::memory_order_acquire);
    return kept != nullptr ? kept->bytes : 0;
}

void ReleaseKept() noexcept {
    for (std::atomic<Header*>& slot : slots) Free(slot.exchange(nullptr, std::memory_order_acquire));
}

}  // namespace workmem
