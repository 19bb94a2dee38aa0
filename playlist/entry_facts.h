// What the PLS totals need of every entry number a file holds: whether its
// latest File key names a stream, and its latest Length. A key given again
// replaces what the earlier one said, so the facts of each number are kept
// until the file has been read: twelve bytes a number, whatever the keys'
// order, and nothing for a key given again.
#pragma once

#include <cstdint>
#include <deque>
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

    void SetFile(std::int32_t number, bool stream) { Add(number, 0, FileBit | (stream ? StreamBit : 0)); }
    void SetLength(std::int32_t number, std::int32_t seconds) { Add(number, seconds, LengthBit); }
    // Settles every number's facts; then Find and the facts in number order.
    void Finish();
    // The facts of a number, or null when the file holds none for it.
    const Fact* Find(std::int32_t number) const noexcept;
    const std::deque<Fact>& InNumberOrder() const noexcept { return settled_; }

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

    // One fact a number, in number order; a deque grows without copying.
    std::deque<Fact> settled_;
    // Facts that came out of order, in the order they came.
    std::vector<Fact> pending_;
    std::int32_t pendingHighest_ = 0;
    // The facts of the highest number so far, above every settled one; 0:
    // none. Entry numbers start at 1.
    Fact open_{0, 0, 0};
};
