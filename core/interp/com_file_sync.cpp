// The synchronised position of the file views. Commands that find a place
// in a file (ComPare) publish it here; the views that follow it read it.
#include "core/interp/fileview.h"

#include "core/interp/str.h"
#include "core/values/func.h"

namespace {

FileViewSync g_sync;

} // namespace

void FILEVIEW_SetSyncFile(const char *name)
{
    STR_CopyBounded(g_sync.file, name != nullptr ? name : "", sizeof g_sync.file);
    g_sync.publisher = nullptr;
}

void FILEVIEW_SetSyncPosition(int64_t line, int64_t column)
{
    g_sync.line = line;
    g_sync.column = column;
    g_sync.lineState = 1;
    // TRACK.LINE() and TRACK.COLUMN() give the position that was published.
    FUNC_SetTrackPosition(line, column);
}

void FILEVIEW_SetSyncOffset(int64_t offset)
{
    g_sync.offset = offset;
    g_sync.offsetState = 1;
}

void FILEVIEW_ClearSyncOffset()
{
    g_sync.offset = -1;
    g_sync.offsetState = -1;
}

void FILEVIEW_ClearSyncPosition()
{
    g_sync.lineState = -1;
}

void FILEVIEW_SetSyncPublisher(WinRecord *w)
{
    g_sync.publisher = w;
}

const FileViewSync &FILEVIEW_Sync()
{
    return g_sync;
}
