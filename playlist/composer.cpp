#include <cstdint>

#include "platform/platform.h"
#include "playlist/playlist_info.h"
#include "tip/tip_layout.h"
#include "tip/tip_text.h"

CString PlaylistInfo::SizeText() const {
    std::uint32_t size = 0;
    if (!platform::FileSizeLow32(pathParts.fullPath.GetString(), size)) return CString();
    return SizeTextForBytes(size);
}

void PlaylistInfo::ComposeTip() {
    if (status != StatusOk) return;
    const CString sizeText = SizeText();
    CString footer(tip::TotalLabel.data(), tip::Units(tip::TotalLabel));
    footer += DurationText(knownSeconds, rawSeconds);
    footer.Append(tip::FooterBreak.data(), tip::Units(tip::FooterBreak));
    footer += sizeText;

    // Room for all the tip can hold, so that it is written without copies:
    // the kept lines, the marker, the widest rule and the footer.
    tipText.GetBuffer(static_cast<int>(entries.KeptLineUnits() + static_cast<std::int64_t>(tip::MoreMarker.size()) +
                                       tip::RuleWidthCap + footer.GetLength()));
    tipText.ReleaseBuffer(0);

    std::int32_t longest = 0;
    const auto& listed = entries.kept();
    for (cursor = 0; cursor < entries.size(); ++cursor) {
        // Entries that were only counted lie past the limit, so the limit
        // stops the walk before them; the second test keeps that a promise
        // rather than a memory access.
        if (tipText.GetLength() > tip::Limit - footer.GetLength() ||
            static_cast<std::size_t>(cursor) >= listed.size()) {
            tipText.Append(tip::MoreMarker.data(), static_cast<int>(tip::MoreMarker.size()));
            break;
        }
        const PlaylistEntry& entry = listed[static_cast<std::size_t>(cursor)];
        const int lineStart = tipText.GetLength();
        tip::AppendEntryLine(tipText, entry.number, entry.title, entry.seconds);
        lineLength = tipText.GetLength() - lineStart;
        if (lineLength > longest) longest = lineLength;
    }

    lineLength = longest < tip::RuleWidthCap ? longest : tip::RuleWidthCap;
    CString rule;
    // One dash fewer than the longest line's units: its newline has no dash.
    for (counter = 1; counter < lineLength; ++counter) rule += u"-";
    rule += u"\n";
    tipText += rule;
    tipText += footer;
}
