#include "test_util.h"

#include "platform/utf8.h"
#include "tip/tip_text.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>  // GetCurrentProcessId: ARM64 msvcrt has no _getpid
#else
#include <unistd.h>
#endif

namespace testutil {

namespace {

long Pid() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return getpid();
#endif
}

}  // namespace

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> serial{0};
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path_ = base / ("zembrovast-test-" + std::to_string(Pid()) + "-" + std::to_string(serial++) + "-" +
                        std::to_string(entropy() % 1000000));
        std::error_code error;
        if (std::filesystem::create_directory(path_, error) && !error) return;
    }
    throw std::runtime_error("no fresh scratch directory under " + base.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::u16string Wide(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring w = path.wstring();
    return std::u16string(w.begin(), w.end());
#else
    return path.u16string();
#endif
}

std::u16string U16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        int extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if (b < 0xE0) { c = b & 0x1F; extra = 1; }
        else if (b < 0xF0) { c = b & 0x0F; extra = 2; }
        else { c = b & 0x07; extra = 3; }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string ReferenceTip(const std::vector<ListedEntry>& entries, std::int32_t knownSeconds,
                            std::int32_t rawSeconds, const std::u16string& sizeText) {
    const std::u16string footer =
        u"Total playing time: " + Str(DurationText(knownSeconds, rawSeconds)) + u"\n" + sizeText;
    std::u16string tip;
    std::size_t longest = 0;
    for (const ListedEntry& e : entries) {
        if (static_cast<long long>(tip.size()) > 831 - static_cast<long long>(footer.size())) {
            tip += u"...\n";
            break;
        }
        const std::u16string line = (e.number < 10 ? u" " : u"") + Str(DecimalText(e.number)) + u". " + e.title +
                                    u"   (" + Str(DurationText(e.seconds, 0)) + u")\n";
        longest = std::max(longest, line.size());
        tip += line;
    }
    const std::size_t width = std::min<std::size_t>(longest, 65);
    return tip + std::u16string(width > 1 ? width - 1 : 0, u'-') + u"\n" + footer;
}

std::string U8(std::u16string_view text) { return platform::Utf8FromUtf16(text.data(), text.size()); }

}  // namespace testutil
