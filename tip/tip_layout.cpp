#include "tip/tip_layout.h"

#include "tip/tip_text.h"

namespace tip {

void AppendEntryLine(CString& tip, std::int32_t number, const CString& title, std::int32_t seconds) {
    TextAppender out{tip};
    EntryLinePieces(out, number, title, seconds);
}

CString ShownTitle(const CString& title) {
    if (title.GetLength() <= LongestShownTitle) return title;
    int kept = LongestShownTitle - 1;
    // The unit just before the ellipsis must not be half of a pair.
    if (const char16_t last = title.GetAt(kept - 1); last >= 0xD800 && last <= 0xDBFF) --kept;
    CString shown = title.Left(kept);
    shown += Ellipsis;
    return shown;
}

}  // namespace tip
