#include "playlist/stream_rule.h"

#include <algorithm>

#include "platform/platform.h"

namespace stream {

void Scanner::Feed(std::u16string_view units) {
    // Upper-cased a stretch at a time on the stack: a text may be a whole
    // read long. No stretch ends between the units of a pair.
    constexpr std::size_t Stretch = 256;
    char16_t upper[Stretch];
    while (!units.empty() && !found_) {
        std::size_t count = std::min(units.size(), Stretch);
        if (count < units.size() && textcase::IsHighSurrogate(units[count - 1])) --count;
        std::copy_n(units.data(), count, upper);
        platform::UpperCase(upper, count);
        for (std::size_t i = 0; i < count && !found_; ++i) FeedUnit(upper[i]);
        units.remove_prefix(count);
    }
}

void Scanner::FeedAsciiUnits(std::string_view bytes) noexcept {
    for (const char c : bytes) {
        if (c == '\0') {
            ended_ = true;
            return;
        }
        FeedUnit(static_cast<unsigned char>(detail::PlainUnits[static_cast<unsigned char>(c)]));
        if (found_) return;
    }
}

void Scanner::FeedDecoded(std::string_view bytes, const textcase::TagBytes& page) noexcept {
    for (const char c : bytes) {
        if (c == '\0') {
            ended_ = true;
            return;
        }
        // A two-byte character is no marker unit, nor is its trail byte.
        const bool trail = lead_;
        lead_ = !trail && page.IsLead(c);
        FeedUnit(trail || lead_ ? 0 : static_cast<unsigned char>(page.UnitOf(c)));
        if (found_) return;
    }
}

void Scanner::FeedKeptTail() noexcept {
    // No match was under way before the kept bytes.
    matched_ = 0;
    const std::string_view tail(tail_, tailCount_);
    tailCount_ = 0;
    FeedAsciiUnits(tail);
}

bool Holds(std::u16string_view text) {
    Scanner scanner;
    scanner.Feed(text);
    return scanner.Found();
}

}  // namespace stream
