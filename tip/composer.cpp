#include <cstdint>

#include "platform/platform.h"
#include "playlist/playlist_info.h"
#include "tip/tip_text.h"

namespace {
// The tip may grow past this only by the last listed line, the marker, the
// rule and the footer.
constexpr int TipLimit = 831;
// The rule is never wider than 64 dashes.
constexpr int RuleWidthCap = 65;
}  // namespace

CString PlaylistInfo::SizeText() const {
    std::uint32_t size = 0;
    if (!platform::FileSizeLow32(pathParts.fullPath.GetString(), size)) return CString();
    return SizeTextForBytes(size);
}

void PlaylistInfo::ComposeTip() {
    if (status != StatusOk) return;
    const CString sizeText = SizeText();
    const CString footer = u"Total playing time: " + DurationText(knownSeconds, rawSeconds) + u"\n" + sizeText;

    // Room for everything the tip can hold, so that a huge first title is
    // not copied again as the text grows: the kept lines, the marker, the
    // widest rule and the footer.
    const std::int64_t most = entries.KeptLineUnits() + 4 + RuleWidthCap + footer.GetLength();
    if (most < INT32_MAX / 2) {
        tipText.GetBuffer(static_cast<int>(most));
        tipText.ReleaseBuffer(0);
    }

    std::int32_t longest = 0;
    const auto& listed = entries.kept();
    for (cursor = 0; cursor < entries.size(); ++cursor) {
        if (tipText.GetLength() > TipLimit - footer.GetLength()) {
            tipText += u"...\n";
            break;
        }
        // Entries that were only counted lie past the limit, so the test
        // above stops the walk before them; the check keeps that a promise
        // rather than a memory access.
        if (static_cast<std::size_t>(cursor) >= listed.size()) {
            tipText += u"...\n";
            break;
        }
        const PlaylistEntry& entry = listed[static_cast<std::size_t>(cursor)];
        // Written straight into the tip: a title of many megabytes is then
        // held once, not once more in a line of its own.
        const int lineStart = tipText.GetLength();
        if (entry.number < 10) tipText += u" ";
        tipText += DecimalText(entry.number);
        tipText += u". ";
        tipText += entry.title;
        tipText += u"   (";
        tipText += DurationText(entry.seconds, 0);
        tipText += u")\n";
        lineLength = tipText.GetLength() - lineStart;
        if (lineLength > longest) longest = lineLength;
    }

    lineLength = longest < RuleWidthCap ? longest : RuleWidthCap;
    CString rule;
    // One dash fewer than the longest line's units: its newline has no dash.
    for (counter = 1; counter < lineLength; ++counter) rule += u"-";
    rule += u"\n";
    tipText += rule;
    tipText += footer;
}
