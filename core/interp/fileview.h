// FILEVIEW_: the synchronised position that all file views meet in: a file
// (empty for any file), a byte offset, a line and a column (0-based), each
// set or off, and the window that published it (none when a command such as
// ComPare set it), so that the publisher does not follow itself.
// Sources: com_file_sync.cpp.
#pragma once

#include <cstdint>

struct WinRecord;

constexpr int FILEVIEW_SYNC_NAME_MAX = 1043;

struct FileViewSync {
    char file[FILEVIEW_SYNC_NAME_MAX + 1] = {};
    int64_t offset = -1;
    int offsetState = -1; // 1 set, -1 off
    int64_t line = -1;
    int64_t column = -1;
    int lineState = -1; // 1 set, -1 off
    WinRecord *publisher = nullptr;
};

// Names the synchronised file (cut to 1043 characters); the publisher
// becomes none.
void FILEVIEW_SetSyncFile(const char *name);
// Sets the synchronised line and column (0-based) and marks them set.
void FILEVIEW_SetSyncPosition(int64_t line, int64_t column);
// Sets the synchronised offset and marks it set.
void FILEVIEW_SetSyncOffset(int64_t offset);
// The offset becomes -1 and off (a search found nothing, a view let go).
void FILEVIEW_ClearSyncOffset();
// The line and the column become off.
void FILEVIEW_ClearSyncPosition();
// The window that published the position (null: a command).
void FILEVIEW_SetSyncPublisher(WinRecord *w);
const FileViewSync &FILEVIEW_Sync();
