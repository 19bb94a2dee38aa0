// What the PLS totals need of every entry number a file holds: whether its
// latest File key names a stream, and its latest Length. A key given again
// replaces what the earlier one said, so the facts of each number are kept
// until the file has been read: five bytes a number where the numbers run
// on, twelve where they do not, whatever the keys' order, and nothing for a
// key given again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class EntryFacts {
public:
    struct Fact {
        std::int32_t number;
        std::int32_t seconds;
        std::uint32_t flags;  // the Has bits, and the order of arrival above them

        bool HasFile() const noexcept { return flags & FileBit; }
        bool IsStream() const noexcept { return flags & StreamBit; }
        bool HasLength() const noexcept { return flags & LengthBit; }
    };
    static_assert(sizeof(Fact) == 12);

    // Facts in number order, in blocks that double from SmallestBlock facts
    // to LargestBlock: a long list costs a few dozen allocations instead of a
    // deque's thousands of 512-byte nodes (under Wine each a call into a
    // heap that commits and decommits as it goes), a short one a small
    // block, and the room left in the last block is at most LargestBlock
    // facts. A block goes back to the heap as soon as the merge has taken
    // its facts from the front.
    //
    // A block holds a run of numbers that follow each other as their seconds
    // and flags alone, five bytes a number: the numbers of a player's list,
    // whose memory is then less than half, and fewer fresh pages to fault in
    // (the cost that counts most for a large list under Wine). The first
    // number out of the run turns the block into facts with their numbers,
    // twelve bytes each, as every block of a list with gaps is.
    class Blocks {
    public:
        static constexpr std::size_t SmallestBlock = 64;
        static constexpr std::size_t LargestBlock = 4096;

        bool empty() const noexcept { return size_ == 0; }
        std::size_t size() const noexcept { return size_; }
        Fact front() const noexcept { return blocks_[first_].Front(); }
        Fact back() const noexcept { return blocks_.back().Back(); }
        // Numbers above the last one's only.
        void push_back(const Fact& fact) {
            if (!HasRoom()) AddBlock(fact.number);
            Block& block = blocks_.back();
            if (!block.Continues(fact.number)) block.Key();
            block.Append(fact);
            ++size_;
        }
        void pop_front() noexcept;
        void pop_back() noexcept;
        // The fact of a number, if any.
        std::optional<Fact> Find(std::int32_t number) const noexcept;

        class const_iterator;
        const_iterator begin() const noexcept;
        const_iterator end() const noexcept;

    private:
        struct Block {
            std::uint32_t capacity = 0, first = 0, last = 0;  // the facts held: [first, last)
            // A run: the number of slot 0, and each slot's seconds and flags.
            std::int64_t base = 0;
            std::unique_ptr<std::int32_t[]> seconds;
            std::unique_ptr<std::uint8_t[]> flags;
            // Or, once keyed, every fact whole.
            std::unique_ptr<Fact[]> facts;

            bool Full() const noexcept { return last == capacity; }
            bool Spent() const noexcept { return first == last; }
            bool Keyed() const noexcept { return facts != nullptr; }
            bool Continues(std::int32_t number) const noexcept { return Keyed() || number == base + last; }
            // Keeps every fact with its number from now on.
            void Key();
            void Append(const Fact& fact) noexcept {
                // Taken once: a store to the slots might be a store to it,
                // for all the compiler knows.
                const std::uint32_t slot = last;
                last = slot + 1;
                if (Keyed()) {
                    facts[slot] = fact;
                    return;
                }
                seconds[slot] = fact.seconds;
                flags[slot] = static_cast<std::uint8_t>(fact.flags);
            }
            Fact At(std::uint32_t slot) const noexcept {
                if (Keyed()) return facts[slot];
                return {static_cast<std::int32_t>(base + slot), seconds[slot], flags[slot]};
            }
            Fact Front() const noexcept { return At(first); }
            Fact Back() const noexcept { return At(last - 1); }
        };

        // Every block from first_ holds a fact: there is one when any fact is.
        bool HasRoom() const noexcept { return size_ != 0 && !blocks_.back().Full(); }
        // A block whose run starts at `number`.
        void AddBlock(std::int32_t number);
        // Once no block holds a fact, the list of blocks starts again.
        void ForgetIfSpent() noexcept;

        // Blocks before first_ have given up their facts; every block from it
        // holds at least one.
        std::vector<Block> blocks_;
        std::size_t first_ = 0;
        std::size_t size_ = 0;
    };

    void SetFile(std::int32_t number, bool stream) { Add(number, 0, FileBit | (stream ? StreamBit : 0)); }
    void SetLength(std::int32_t number, std::int32_t seconds) { Add(number, seconds, LengthBit); }
    // Settles every number's facts; then Find and the facts in number order.
    void Finish();
    // The facts of a number, if the file holds any for it.
    std::optional<Fact> Find(std::int32_t number) const noexcept;
    const Blocks& InNumberOrder() const noexcept { return settled_; }

private:
    static constexpr std::uint32_t FileBit = 1, StreamBit = 2, LengthBit = 4, HasBits = 7;
    static constexpr int OrderShift = 3;

    // Players write their entries in order, each number's keys together:
    // those facts fold into the open one, which goes to the settled ones
    // when a higher number comes. Any other waits until enough have come to
    // sort them.
    void Add(std::int32_t number, std::int32_t seconds, std::uint32_t flags) {
        if (number == open_.number) {
            Fold(open_, Fact{number, seconds, flags});
            return;
        }
        if (number > open_.number && number > pendingHighest_) {
            if (open_.number != 0) settled_.push_back(open_);
            open_ = Fact{number, seconds, flags};
            return;
        }
        AddOutOfOrder({number, seconds, flags});
    }
    // The open fact joins the settled ones.
    void Close() {
        if (open_.number != 0) settled_.push_back(open_);
        open_ = Fact{0, 0, 0};
    }
    void AddOutOfOrder(Fact fact);
    // Folds the later fact into the earlier one of the same number.
    static void Fold(Fact& earlier, const Fact& later) noexcept {
        if (later.HasFile()) earlier.flags = (earlier.flags & ~(FileBit | StreamBit)) | (later.flags & (FileBit | StreamBit));
        if (later.HasLength()) {
            earlier.flags |= LengthBit;
            earlier.seconds = later.seconds;
        }
    }
    void Merge();

    // One fact a number, in number order; the blocks grow without copying.
    Blocks settled_;
    // Facts that came out of order, in the order they came.
    std::vector<Fact> pending_;
    std::int32_t pendingHighest_ = 0;
    // The facts of the highest number so far, above every settled one; 0:
    // none. Entry numbers start at 1.
    Fact open_{0, 0, 0};
};

class EntryFacts::Blocks::const_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Fact;
    using difference_type = std::ptrdiff_t;
    using reference = Fact;

    const_iterator() = default;
    const_iterator(const Block* block, const Block* end) noexcept
        : block_(block), end_(end), at_(block != end ? block->first : 0) {}
    Fact operator*() const noexcept { return block_->At(at_); }
    const_iterator& operator++() noexcept {
        if (++at_ == block_->last) *this = const_iterator(block_ + 1, end_);
        return *this;
    }
    const_iterator operator++(int) noexcept {
        const_iterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const const_iterator& other) const noexcept { return block_ == other.block_ && at_ == other.at_; }

private:
    const Block* block_ = nullptr;
    const Block* end_ = nullptr;
    std::uint32_t at_ = 0;
};

inline EntryFacts::Blocks::const_iterator EntryFacts::Blocks::begin() const noexcept {
    return {blocks_.data() + first_, blocks_.data() + blocks_.size()};
}
inline EntryFacts::Blocks::const_iterator EntryFacts::Blocks::end() const noexcept {
    return {blocks_.data() + blocks_.size(), blocks_.data() + blocks_.size()};
}
