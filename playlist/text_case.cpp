#include "playlist/text_case.h"

#include <string>

#include "platform/platform.h"

namespace textcase {

// Maps every unit once; the callers keep the answer for the process.
bool TagsStandInAsciiOnly(std::u16string_view tagUnits) {
    std::u16string upper(0x10000, u'\0');
    for (std::size_t i = 0; i < upper.size(); ++i) upper[i] = static_cast<char16_t>(i);
    // Unit 0 stays out: it would end the text for a platform that stops there.
    platform::UpperCase(upper.data() + 1, upper.size() - 1);
    for (char16_t u = 1; u < 0x80; ++u)
        if (upper[u] != static_cast<char16_t>(PlainUpper(static_cast<char>(u)))) return false;
    for (std::size_t u = 0x80; u < upper.size(); ++u)
        if (upper[u] < 0x80 && tagUnits.find(upper[u]) != std::u16string_view::npos) return false;
    return true;
}

}  // namespace textcase
