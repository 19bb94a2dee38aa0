#include "playlist/entry_facts.h"

#include <algorithm>
#include <memory>
#include <utility>

void EntryFacts::Blocks::AddBlock(std::int32_t number) {
    // As large as the facts held so far, within the two bounds.
    const std::size_t capacity = std::clamp(size_, SmallestBlock, LargestBlock);
    Block block;
    block.capacity = static_cast<std::uint32_t>(capacity);
    block.base = number;
    // Left unset: a slot is written before it is read.
    block.seconds.reset(new std::int32_t[capacity]);
    block.flags.reset(new std::uint8_t[capacity]);
    blocks_.push_back(std::move(block));
}

void EntryFacts::Blocks::Block::Key() {
    facts.reset(new Fact[capacity]);
    for (std::uint32_t slot = first; slot < last; ++slot)
        facts[slot] = {static_cast<std::int32_t>(base + slot), seconds[slot], flags[slot]};
    seconds.reset();
    flags.reset();
}

void EntryFacts::Blocks::ForgetIfSpent() noexcept {
    if (first_ < blocks_.size()) return;
    blocks_.clear();
    first_ = 0;
}

void EntryFacts::Blocks::pop_front() noexcept {
    Block& block = blocks_[first_];
    ++block.first;
    --size_;
    if (block.Spent()) {
        block.facts.reset();
        ++first_;
        ForgetIfSpent();
    }
}

void EntryFacts::Blocks::pop_back() noexcept {
    --blocks_.back().last;
    --size_;
    if (blocks_.back().Spent()) {
        blocks_.pop_back();
        ForgetIfSpent();
    }
}

std::optional<EntryFacts::Fact> EntryFacts::Blocks::Find(std::int32_t number) const noexcept {
    // The first block whose last fact is not below the number holds it, if any does.
    const auto held = blocks_.begin() + static_cast<std::ptrdiff_t>(first_);
    const auto block = std::partition_point(held, blocks_.end(),
                                            [&](const Block& b) { return b.Back().number < number; });
    if (block == blocks_.end()) return std::nullopt;
    if (!block->Keyed()) {
        const std::int64_t slot = number - block->base;
        if (slot < block->first || slot >= block->last) return std::nullopt;
        return block->At(static_cast<std::uint32_t>(slot));
    }
    const Fact* const begin = block->facts.get() + block->first;
    const Fact* const end = block->facts.get() + block->last;
    const Fact* found = std::lower_bound(begin, end, number, [](const Fact& fact, std::int32_t n) { return fact.number < n; });
    if (found != end && found->number == number) return *found;
    return std::nullopt;
}

void EntryFacts::AddOutOfOrder(Fact fact) {
    fact.flags |= static_cast<std::uint32_t>(pending_.size()) << OrderShift;
    pending_.push_back(fact);
    if (fact.number > pendingHighest_) pendingHighest_ = fact.number;
    // Merging costs the settled facts' number, so it waits for an eighth of
    // that many: the work per fact stays constant, and the waiting facts (at
    // most twice their number in the vector's room) with the settled ones
    // stay within 16 bytes a number.
    if (pending_.size() >= std::max<std::size_t>(4096, settled_.size() / 8) || pending_.size() >= (1u << 28)) Merge();
}

void EntryFacts::Merge() {
    if (pending_.empty()) return;
    Close();
    std::sort(pending_.begin(), pending_.end(), [](const Fact& a, const Fact& b) {
        return a.number != b.number ? a.number < b.number : a.flags >> OrderShift < b.flags >> OrderShift;
    });
    Blocks merged;
    auto next = pending_.begin();
    while (next != pending_.end() || !settled_.empty()) {
        if (next == pending_.end() || (!settled_.empty() && settled_.front().number < next->number)) {
            merged.push_back(settled_.front());
            settled_.pop_front();
            continue;
        }
        Fact fact{next->number, 0, 0};
        if (!settled_.empty() && settled_.front().number == next->number) {
            fact = settled_.front();
            settled_.pop_front();
        }
        for (; next != pending_.end() && next->number == fact.number; ++next) Fold(fact, *next);
        fact.flags &= HasBits;
        merged.push_back(fact);
    }
    settled_ = std::move(merged);
    pending_.clear();
    pending_.shrink_to_fit();
    pendingHighest_ = 0;
    // The highest number is open again, for keys of it that follow.
    open_ = settled_.back();
    settled_.pop_back();
}

void EntryFacts::Finish() {
    Merge();
    Close();
}

std::optional<EntryFacts::Fact> EntryFacts::Find(std::int32_t number) const noexcept { return settled_.Find(number); }
