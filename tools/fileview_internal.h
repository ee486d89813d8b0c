// What the dump and text views share: the file part of their record, the
// open-per-draw stream and the header line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/interp/file.h"
#include "tools/fileview.h"

struct WinRecord;
struct ElementRecord;

// The file part of a view record.
struct FileViewFile {
    int track = 0;               // 1 /Track or the check box, 2 made to track by a search
    char name[FILE_PATH_MAX] = {};
    int64_t size = -1;           // as last seen
    uint64_t time = 0;           // the change stamp
    bool seen = false;
    int64_t offset = 0;          // the current offset others are told
    int64_t followed = -1;       // the synchronised offset or line last followed
};

// Opens the view's file for reading (no abort); -1 when it cannot be read.
// Sets *changed when size or time differ from what the view saw last.
FileHandle FILEVIEW_OpenViewFile(FileViewFile &f, bool *changed);
// The header line: " file: <name>", then " | offset: <decimal>. / 0x<hex>"
// when the offset is not negative.
std::string FILEVIEW_HeaderLine(const FileViewFile &f);
// Puts the text on the view's header line.
void FILEVIEW_SetHeaderLine(WinRecord *w, const std::string &text);
// The synchronised position names this view's file (or no file).
bool FILEVIEW_SyncIsForFile(const FileViewFile &f);
// The file part of a DUMP or TYPE window's record; null for other windows.
FileViewFile *FILEVIEW_DumpFileOf(const WinRecord *w);
FileViewFile *FILEVIEW_TypeFileOf(const WinRecord *w);
FileViewFile *FILEVIEW_ViewFileOf(const WinRecord *w);

// The file must open; it is closed again at once.
void FILEVIEW_CheckReadable(const char *name);

// What a toolbar element calls: queried with a null parameter, run otherwise.
using FileViewToolOp = int (*)(const ElementRecord *, char *, int *, const char *);

// A toolbar element one line high at a column, width cells wide (the
// records count in half columns and quarter lines).
ElementRecord FILEVIEW_ToolElement(uint32_t kind, int col, int width, FileViewToolOp op, const char *text);
// The toolbar both views show: to the start, to the end, Find..., Track.
std::array<ElementRecord, 5> FILEVIEW_Toolbar(FileViewToolOp toStart, FileViewToolOp toEnd, FileViewToolOp find,
                                              FileViewToolOp track);
// The Find... button: greyed unless usable, opens the find dialog.
int FILEVIEW_FindTool(bool usable, int *state, const char *parameter);
// The Track check box: greyed unless usable, switches the view's tracking.
int FILEVIEW_TrackTool(FileViewFile &f, bool usable, int *state, const char *parameter);
// Puts the toolbar on a new view window: the host shows it above the data.
void FILEVIEW_AttachToolbar(WinRecord *w, const ElementRecord *list);
// The toolbar's answer to a query: 0 usable, 2 greyed.
int FILEVIEW_ToolState(int *state, bool usable);
