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

// The create flag of a character-cell window: the host draws the view's
// cells, not a dialog's controls.
constexpr uint32_t FILEVIEW_CELL_WINDOW = 0x8;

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

// A name the file-name reader gives back from double quotes: no '"' and no
// control character in it.
bool FILEVIEW_NameQuotable(const char *file);
// Puts "PATCH <file> 0x<offset> " on the command line for the user to
// complete; a name the command could not give back is refused.
void FILEVIEW_PrefillPatch(const FileViewFile &f);

// The file must open; it is closed again at once.
void FILEVIEW_CheckReadable(const char *name);

// What a toolbar element calls: queried with a null parameter, run otherwise
// (a field runs with the text typed into it).
using FileViewToolOp = int (*)(const ElementRecord *, char *, int *, const char *);

// A toolbar element one line high at a column, width cells wide (the
// records count in half columns and quarter lines); capacity is the text a
// field or a changing text holds.
ElementRecord FILEVIEW_ToolElement(uint32_t kind, int col, int width, FileViewToolOp op, const char *text,
                                   uint32_t capacity = 0);
// The operations of a view's toolbar: the position field, the text "of "
// and the size or line count, to the start, to the end, Find..., Track, and
// the dump's Hex and Ascii boxes (null for the text view: left out).
struct FileViewToolOps {
    FileViewToolOp position, total, toStart, toEnd, find, track, hex, ascii;
};
constexpr int FILEVIEW_TOOLBAR_MAX = 8;
// The toolbar row, ended by an empty record.
std::array<ElementRecord, FILEVIEW_TOOLBAR_MAX + 1> FILEVIEW_Toolbar(const FileViewToolOps &ops);
// A number typed into the position field, read as the command line reads
// numbers ("0x" hexadecimal, a trailing '.' decimal, otherwise the default
// radix); false for an empty entry, a sign or anything after the number.
bool FILEVIEW_ParseToolNumber(const char *text, uint64_t *value);
// A count or position as the toolbar shows it: decimal with the decimal mark.
int FILEVIEW_PutToolNumber(char *text, const char *before, int64_t value);
// The Find... button: greyed unless usable, opens the find dialog.
int FILEVIEW_FindTool(bool usable, int *state, const char *parameter);
// A check box's answer to a query: 1 checked, 0 not; greyed (2) unless usable.
int FILEVIEW_CheckToolState(bool on, bool usable, int *state);
// The Track check box: greyed unless usable, switches the view's tracking.
int FILEVIEW_TrackTool(FileViewFile &f, bool usable, int *state, const char *parameter);
// The cell rows the toolbar's one line of controls takes: a control is
// taller than a cell row on the screen.
constexpr int FILEVIEW_TOOLBAR_ROWS = 2;
// Blanks the rows under the toolbar (the fixed rows below the command row).
void FILEVIEW_ClearToolbarRow(WinRecord *w);
// Puts the toolbar on a new view window: the host shows it above the data.
void FILEVIEW_AttachToolbar(WinRecord *w, const ElementRecord *list);
// The toolbar's answer to a query: 0 usable, 2 greyed.
int FILEVIEW_ToolState(int *state, bool usable);
