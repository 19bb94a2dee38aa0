#include "playlist/key_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace {

constexpr std::size_t LargestBlock = 256 * 1024;
// Bytes beyond this get a block of their own, so a value of megabytes costs
// its size and no more.
constexpr std::size_t OwnBlockFrom = 16 * 1024;
// Slot numbers fit the low half of a slot.
constexpr std::size_t MostRecords = 0xFFFFFFFEu;
// How many records ahead the index build asks for its slot: far enough for
// the memory to arrive in time, as the slots lie anywhere in a table much
// larger than the caches.
constexpr std::size_t PrefetchAhead = 32;

std::uint64_t HashOf(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

void Prefetch([[maybe_unused]] const void* address) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
#endif
}

}  // namespace

const char* KeyTable::Keep(std::string_view key, std::string_view value) {
    const std::size_t size = key.size() + value.size();
    if (size > roomLeft_) {
        if (size >= OwnBlockFrom) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            char* kept = blocks_.back().get();
            std::memcpy(kept, key.data(), key.size());
            std::memcpy(kept + key.size(), value.data(), value.size());
            return kept;
        }
        // A record may be larger than the block the growth has reached: the
        // block is made big enough for it, whatever the growth says.
        const std::size_t blockSize = std::max(nextBlockSize_, size);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        room_ = blocks_.back().get();
        roomLeft_ = blockSize;
        if (nextBlockSize_ < LargestBlock) nextBlockSize_ *= 2;
    }
    char* kept = room_;
    if (!key.empty()) std::memcpy(kept, key.data(), key.size());
    if (!value.empty()) std::memcpy(kept + key.size(), value.data(), value.size());
    room_ += size;
    roomLeft_ -= size;
    return kept;
}

std::pair<std::string_view, std::string_view> KeyTable::Assign(std::string_view key, std::string_view value) {
    // Beyond these the table would need far more memory than a tip may take.
    if (records_.size() >= MostRecords || key.size() > 0xFFFFFFFFu || value.size() > 0xFFFFFFFFu - key.size())
        throw std::bad_alloc();
    const Record& record = records_.emplace_back(
        Record{Keep(key, value), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(value.size())});
    return {record.Key(), record.Value()};
}

std::optional<std::string_view> KeyTable::Find(std::string_view key) const {
    Index();
    const std::uint64_t hash = HashOf(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) return std::nullopt;
        if (slot >> 32 == hash >> 32) {
            const Record& record = records_[(slot & 0xFFFFFFFFu) - 1];
            if (record.Key() == key) return record.Value();
        }
    }
}

// Built afresh over all records whenever assignments came after the last
// build; a duplicate key takes over its slot and marks the earlier record.
void KeyTable::Index() const {
    if (indexed_ == records_.size() && !slots_.empty()) return;
    // At most about two thirds full, so that probes stay short.
    std::size_t capacity = 16;
    while (capacity < records_.size() + records_.size() / 2) capacity *= 2;
    slots_.assign(capacity, 0);
    superseded_.assign(records_.size(), false);
    supersededCount_ = 0;
    const std::size_t mask = capacity - 1;
    // The hashes of the records ahead, whose slots have been asked for.
    std::uint64_t ahead[PrefetchAhead];
    const std::size_t count = records_.size();
    for (std::size_t i = 0; i < count + PrefetchAhead; ++i) {
        std::uint64_t& hash = ahead[i % PrefetchAhead];
        if (i >= PrefetchAhead) Insert(i - PrefetchAhead, hash);
        if (i < count) {
            hash = HashOf(records_[i].Key());
            Prefetch(&slots_[hash & mask]);
        }
    }
    indexed_ = records_.size();
}

void KeyTable::Insert(std::size_t record, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t slotValue = (hash >> 32 << 32) | (record + 1);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint64_t& slot = slots_[at];
        if (slot == 0) {
            slot = slotValue;
            return;
        }
        if (slot >> 32 == hash >> 32) {
            const std::size_t earlier = (slot & 0xFFFFFFFFu) - 1;
            if (records_[earlier].Key() == records_[record].Key()) {
                superseded_[earlier] = true;
                ++supersededCount_;
                slot = slotValue;
                return;
            }
        }
    }
}
