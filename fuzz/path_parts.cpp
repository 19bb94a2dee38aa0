// Path splitting and the kind choice on fuzzed UTF-16 paths, against the
// splitter's rules: drive, directory to the last separator, extension from
// the last dot after it, and no part longer than its buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

struct SplitModel {
    std::u16string drive, directory, baseName, extension;
    std::int32_t result = 0;
};

SplitModel Split(const std::u16string& path) {
    SplitModel m;
    std::size_t rest = path.size() >= 2 && path[1] == u':' ? 2 : 0;
    const std::size_t lastSeparator = path.find_last_of(u"\\/");
    const std::size_t nameStart = lastSeparator == std::u16string::npos || lastSeparator < rest ? rest : lastSeparator + 1;
    std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < nameStart) dot = path.size();
    m.drive = path.substr(0, rest);
    m.directory = path.substr(rest, nameStart - rest);
    m.baseName = path.substr(nameStart, dot - nameStart);
    m.extension = path.substr(dot);
    if (m.directory.size() > 255 || m.baseName.size() > 255 || m.extension.size() > 255) {
        m = SplitModel();
        m.result = 34;
    }
    return m;
}

PlaylistKind KindOf(std::u16string extensionNoDot) {
    platform::LowerCase(extensionNoDot.data(), extensionNoDot.size());
    if (extensionNoDot == u"m3u" || extensionNoDot == u"m3u8") return KindM3u;
    if (extensionNoDot == u"pls") return KindPls;
    if (extensionNoDot == u"wpl") return KindWpl;
    if (extensionNoDot == u"asx") return KindAsx;
    if (extensionNoDot == u"cue") return KindCue;
    if (extensionNoDot == u"plc") return KindPlc;
    return KindNone;
}

std::u16string Buffer(const char16_t* units, std::size_t size) {
    std::size_t length = 0;
    while (length < size && units[length] != 0) ++length;
    FUZZ_CHECK(length < size, "a buffer without its terminator");
    return std::u16string(units, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string path;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0) break;
        path += unit;
    }

    PathParts parts;
    const bool split = parts.Split(path.c_str());
    const SplitModel want = Split(path);
    using fuzz::Str;
    FUZZ_CHECK(parts.splitResult == want.result, "splitResult " + std::to_string(parts.splitResult));
    FUZZ_CHECK(split == (want.result == 0), "Split's result disagrees with splitResult");
    FUZZ_CHECK(Str(parts.fullPath) == path, "fullPath is not the path");
    FUZZ_CHECK(Str(parts.drive) == want.drive, "drive \"" + fuzz::U8(Str(parts.drive)) + "\"");
    FUZZ_CHECK(Str(parts.directory) == want.directory, "directory \"" + fuzz::U8(Str(parts.directory)) + "\"");
    FUZZ_CHECK(Str(parts.baseName) == want.baseName, "baseName \"" + fuzz::U8(Str(parts.baseName)) + "\"");
    FUZZ_CHECK(Str(parts.extension) == want.extension, "extension \"" + fuzz::U8(Str(parts.extension)) + "\"");
    FUZZ_CHECK(Str(parts.fileName) == Str(parts.baseName) + Str(parts.extension), "fileName is not baseName + extension");
    if (split)
        FUZZ_CHECK(Str(parts.drive) + Str(parts.directory) + Str(parts.baseName) + Str(parts.extension) == path,
                   "the parts do not make the path");
    const std::u16string noDot = want.extension.empty() ? std::u16string() : want.extension.substr(1);
    FUZZ_CHECK(Str(parts.extensionNoDot) == noDot, "extensionNoDot is not the extension without its dot");
    FUZZ_CHECK(Buffer(parts.driveBuffer, std::size(parts.driveBuffer)) == want.drive &&
                   Buffer(parts.directoryBuffer, std::size(parts.directoryBuffer)) == want.directory &&
                   Buffer(parts.nameBuffer, std::size(parts.nameBuffer)) == want.baseName &&
                   Buffer(parts.extensionBuffer, std::size(parts.extensionBuffer)) == want.extension,
               "the buffers differ from the parts");

    // The kind comes from the lower-cased text, whatever case it arrives in.
    const PlaylistKind kind = KindOf(noDot);
    FUZZ_CHECK(PlaylistInfo::KindFromExtension(parts.extensionNoDot) == kind,
               "kind " + std::to_string(PlaylistInfo::KindFromExtension(parts.extensionNoDot)) + ", the rules give " +
                   std::to_string(kind));
    std::u16string upper = noDot;
    platform::UpperCase(upper.data(), upper.size());
    FUZZ_CHECK(PlaylistInfo::KindFromExtension(CString(upper.c_str())) == KindOf(upper), "kind of the upper-cased text");

    PathParts missing;
    FUZZ_CHECK(!missing.Split(nullptr) && missing.fullPath.IsEmpty() && missing.splitResult == 0,
               "a missing path split");
    return 0;
}
