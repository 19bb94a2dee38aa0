#include "playlist/text_decode.h"

#include <cstring>

#include "platform/platform.h"

namespace textdecode {

static_assert(CutSequences::MostAfter < 8, "one bit a count of bytes after");
static_assert(CutSequences::MostAfter + 1 < sizeof(std::uint64_t), "the bytes a cut sequence can take fit in a word");

const CutSequences& CutSequences::OfThisPlatform() {
    static const CutSequences probed;
    return probed;
}

// Converts each byte from 0x80 up followed by ASCII bytes, as a line's text
// is converted (up to its terminator): kept, they come out last, after at
// least one unit of the byte and no ASCII unit of it.
CutSequences::CutSequences() {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        for (std::size_t after = 1; after <= MostAfter; ++after) {
            char probe[MostAfter + 2] = {};
            probe[0] = static_cast<char>(byte);
            for (std::size_t i = 1; i <= after; ++i) probe[i] = 'A';
            char16_t units[2 * MostAfter + 4] = {};
            const int count = platform::MultiByteToWide(platform::CodePageUtf8, probe, -1, units,
                                                        static_cast<int>(sizeof units / sizeof units[0]));
            // The count includes the terminator.
            const auto text = static_cast<std::size_t>(count > 0 ? count - 1 : 0);
            bool kept = count > 0 && units[text] == 0 && text > after;
            for (std::size_t i = 0; kept && i < text; ++i) kept = (i < text - after) ? units[i] >= 0x80 : units[i] == u'A';
            if (kept) continue;
            takes_[byte - 0x80] |= static_cast<std::uint8_t>(1U << after);
            if (after + 1 > reach_) reach_ = after + 1;
        }
    }
    for (std::size_t i = 1; i <= reach_; ++i) {
        unsigned char bytes[sizeof lastHighBits_] = {};
        bytes[sizeof bytes - i] = 0x80;
        std::uint64_t bit;
        std::memcpy(&bit, bytes, sizeof bit);
        lastHighBits_ |= bit;
    }
}

std::size_t CutSequences::TakenWithin(const char* end, std::size_t window) const noexcept {
    std::size_t taken = 0;
    bool asciiAfter = false;  // an ASCII byte after the one looked at
    for (std::size_t after = 0; after < window; ++after) {
        const auto byte = static_cast<unsigned char>(end[-1 - static_cast<std::ptrdiff_t>(after)]);
        if (byte < 0x80) {
            asciiAfter = true;
        } else if (asciiAfter && TakesTheEnd(byte, after)) {
            taken = after + 1;
        }
    }
    return taken;
}

}  // namespace textdecode
