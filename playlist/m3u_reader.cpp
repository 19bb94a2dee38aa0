#include "playlist/playlist_info.h"

// Placeholder until the M3U reader lands: no entries.
void PlaylistInfo::ReadM3u() { status = StatusOk; }

bool PlaylistInfo::DecodeLine(std::string raw, CString& text) {
    (void)raw;
    text.Empty();
    return false;
}
