#include "playlist/playlist_info.h"

// Placeholder until the PLS reader lands: no entries.
void PlaylistInfo::ReadPls() { status = StatusOk; }
