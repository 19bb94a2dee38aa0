// The line reader under both readers, with every read size from 1 byte up,
// so that lines, CR LF pairs and the 0x1A byte straddle reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "playlist/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string path = fuzz::WriteScratch("input.txt", bytes);
    const auto expected = fuzz::TextModeLines(bytes);

    platform::InputFile file;
    FUZZ_CHECK(file.Open(path.c_str()), "scratch file does not open");
    TextLines lines(file, 1 + data[0]);
    std::size_t count = 0;
    std::string_view line;
    // The readers ask Exhausted before every line: it must never hide one.
    while (true) {
        if (lines.Exhausted()) break;
        if (!lines.Next(line)) break;
        FUZZ_CHECK(count < expected.size(), "a line after the last one");
        FUZZ_CHECK(line == expected[count], "line " + std::to_string(count + 1) + " differs from the rules'");
        ++count;
    }
    FUZZ_CHECK(count == expected.size(),
               std::to_string(count) + " lines, the rules give " + std::to_string(expected.size()));
    FUZZ_CHECK(!lines.Next(line), "a line after the end");
    FUZZ_CHECK(lines.Exhausted() && !lines.Failed(), "not exhausted at the end, or failed");
    return 0;
}
