// Path splitting and the kind choice on fuzzed UTF-16 paths, against the
// splitter's rules: drive, directory to the last separator, extension from
// the last dot after it, and no part longer than its buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

std::u16string Buffer(const char16_t* units, std::size_t size) {
    // The scan stops at the array's size, so a missing terminator is reported instead of read
    // past. An array of 4 units can hold 3 units of text at most.
    std::size_t length = 0;
    while (length < size && units[length] != 0) ++length;
    FUZZ_CHECK(length < size, "a buffer without its terminator");
    return std::u16string(units, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string path;
    // Two bytes make one unit, low byte first: 0x5C 0x00 gives 0x005C, a backslash. An odd last
    // byte is dropped, and lone surrogates can occur.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        // Split gets a bare pointer and sees nothing after a zero, while the model gets the whole
        // string. Ending the path here gives both the same text.
        if (unit == 0) break;
        path += unit;
    }

    PathParts parts;
    const bool split = parts.Split(path.c_str());
    const model::PathSplit want = model::SplitPath(path);
    using fuzz::Str;
    FUZZ_CHECK(parts.splitResult == want.result, "splitResult " + std::to_string(parts.splitResult));
    FUZZ_CHECK(split == (want.result == 0), "Split's result disagrees with splitResult");
    FUZZ_CHECK(Str(parts.fullPath) == path, "fullPath is not the path");
    FUZZ_CHECK(Str(parts.drive) == want.drive, "drive \"" + fuzz::U8(Str(parts.drive)) + "\"");
    FUZZ_CHECK(Str(parts.directory) == want.directory, "directory \"" + fuzz::U8(Str(parts.directory)) + "\"");
    FUZZ_CHECK(Str(parts.baseName) == want.baseName, "baseName \"" + fuzz::U8(Str(parts.baseName)) + "\"");
    FUZZ_CHECK(Str(parts.extension) == want.extension, "extension \"" + fuzz::U8(Str(parts.extension)) + "\"");
    FUZZ_CHECK(Str(parts.fileName) == Str(parts.baseName) + Str(parts.extension), "fileName is not baseName + extension");
    // Only a successful split must join up to the whole path. After a failed one the parts are
    // still held to the model's above, but not to this sum.
    if (split)
        FUZZ_CHECK(Str(parts.drive) + Str(parts.directory) + Str(parts.baseName) + Str(parts.extension) == path,
                   "the parts do not make the path");
    const std::u16string& noDot = want.extensionNoDot;
    FUZZ_CHECK(Str(parts.extensionNoDot) == noDot, "extensionNoDot is not the extension without its dot");
    // The raw arrays are compared apart from the string members, since one could be right and the
    // other wrong. std::size needs them to stay true arrays, not pointers.
    FUZZ_CHECK(Buffer(parts.driveBuffer, std::size(parts.driveBuffer)) == want.drive &&
                   Buffer(parts.directoryBuffer, std::size(parts.directoryBuffer)) == want.directory &&
                   Buffer(parts.nameBuffer, std::size(parts.nameBuffer)) == want.baseName &&
                   Buffer(parts.extensionBuffer, std::size(parts.extensionBuffer)) == want.extension,
               "the buffers differ from the parts");

    // The kind comes from the lower-cased text, whatever case it arrives in.
    const auto kind = static_cast<std::int32_t>(model::KindOf(noDot));
    FUZZ_CHECK(PlaylistInfo::KindFromExtension(parts.extensionNoDot) == kind,
               "kind " + std::to_string(PlaylistInfo::KindFromExtension(parts.extensionNoDot)) + ", the rules give " +
                   std::to_string(kind));
    std::u16string upper = noDot;
    platform::UpperCase(upper.data(), upper.size());
    // The expected kind is worked out anew from the upper-cased text, not taken from the one
    // above: a letter whose upper case does not lower back to itself may rightly change the kind.
    FUZZ_CHECK(PlaylistInfo::KindFromExtension(CString(upper.c_str())) == static_cast<std::int32_t>(model::KindOf(upper)),
               "kind of the upper-cased text");

    // A fresh object, so nothing left from the split above can hide a fault. A null path returns
    // false yet leaves splitResult at 0, so the rule checked earlier, that success and a zero
    // result go together, holds only for real paths.
    PathParts missing;
    FUZZ_CHECK(!missing.Split(nullptr) && missing.fullPath.IsEmpty() && missing.splitResult == 0,
               "a missing path split");
    return 0;
}
