// What both builds decide alike about opening files; the system calls are in
// platform_windows.cpp and their stand-ins in platform_posix.cpp.
#include <atomic>

#include "platform/platform.h"

namespace platform {
namespace {

std::atomic<hooks::AttributeSource> attributeSource{nullptr};
// A bare tally that publishes no other data, so relaxed ordering is enough.
std::atomic<std::uint64_t> opens{0};
std::atomic<hooks::OpenObserver> openObserver{nullptr};

}  // namespace

bool FileAttributes(const char16_t* path, std::uint32_t& attributes) noexcept {
    // Stops a null path here, since the POSIX SystemFileAttributes walks the path without checking
    // it.
    if (path == nullptr) return false;
    // Loaded once, so the null test and the call see the same pointer even if the hook is reset
    // between them.
    const hooks::AttributeSource source = attributeSource.load(std::memory_order_acquire);
    return source != nullptr ? source(path, attributes) : detail::SystemFileAttributes(path, attributes);
}

bool MayOpen(const char16_t* path) noexcept {
    std::uint32_t attributes = 0;
    // Unreadable attributes refuse the open too. Archive plus offline, 0x1020, meets the mask
    // 0x441000 in 0x1000 and is refused; 0x20 alone passes.
    return FileAttributes(path, attributes) && (attributes & DataElsewhere) == 0;
}

namespace hooks {

void SetAttributeSource(AttributeSource source) noexcept { attributeSource.store(source, std::memory_order_release); }

std::uint64_t OpenCount() noexcept { return opens.load(std::memory_order_relaxed); }

void SetOpenObserver(OpenObserver observer) noexcept { openObserver.store(observer, std::memory_order_release); }

}  // namespace hooks

namespace detail {

void CountOpen() noexcept {
    // Counted before the observer runs, so OpenCount called from inside it already includes this
    // open.
    opens.fetch_add(1, std::memory_order_relaxed);
    if (const hooks::OpenObserver observer = openObserver.load(std::memory_order_acquire)) observer();
}

}  // namespace detail
}  // namespace platform
