// Whether the platform's UTF-8 conversion gives a text's last ASCII bytes as
// they are. Everywhere else in a line an ASCII byte becomes that same unit in
// its place, and a byte from 0x80 up never an ASCII unit, so the byte scanner
// finds on the bytes what the rules find on the units. At the text's end a
// sequence may be cut short, and there conversions differ: our stand-in ends
// the cut sequence at the first byte that breaks it, while Wine's takes every
// byte up to the end into it, ASCII too, where the end comes before the
// sequence's promised length (a four-byte lead one byte before the end: F0
// 'a' gives one U+FFFD). Which bytes do that, and how close to the end, is
// learnt once per process from the conversion itself, so that nothing rides
// on what a given Windows does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace textdecode {

class CutSequences {
public:
    // The most bytes after a byte that the probes look at; no conversion
    // promises a sequence longer than this.
    static constexpr std::size_t MostAfter = 6;

    // This platform's conversion, probed once.
    static const CutSequences& OfThisPlatform();

    // How many of the `available` bytes before `end`, the text's end, the
    // conversion takes into a cut sequence with ASCII among them: from the
    // byte that begins it on; 0 when it gives every ASCII byte as it is.
    std::size_t TakenBefore(const char* end, std::size_t available) const noexcept {
        // Asked for every line: where a word's worth is there, one load
        // tells that the last bytes are ASCII, as they mostly are.
        if (available >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, end - sizeof word, sizeof word);
            return (word & lastHighBits_) == 0 ? 0 : TakenWithin(end, reach_);
        }
        if (reach_ == 0) return 0;
        const std::size_t window = available < reach_ ? available : reach_;
        bool high = false;
        for (std::size_t i = 1; i <= window; ++i) high = high || static_cast<unsigned char>(end[-static_cast<std::ptrdiff_t>(i)]) >= 0x80;
        return high ? TakenWithin(end, window) : 0;
    }
    bool KeepAsciiBefore(const char* end, std::size_t available) const noexcept {
        return TakenBefore(end, available) == 0;
    }

    // Whether a byte from 0x80 up with `after` bytes, all ASCII, between it
    // and the text's end leaves them other than as themselves.
    bool TakesTheEnd(unsigned char byte, std::size_t after) const noexcept {
        return after <= MostAfter && (takes_[byte - 0x80] >> after & 1U) != 0;
    }
    // The most bytes before the end a byte can take the end from, plus one:
    // 0 where none does.
    std::size_t Reach() const noexcept { return reach_; }

private:
    CutSequences();
    std::size_t TakenWithin(const char* end, std::size_t window) const noexcept;

    std::uint8_t takes_[0x80] = {};  // bit `after` for each byte from 0x80 up
    std::size_t reach_ = 0;
    // In a word of the bytes before a text's end, the top bit of each of
    // the last reach_ of them.
    std::uint64_t lastHighBits_ = 0;
};

}  // namespace textdecode
