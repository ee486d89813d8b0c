// FILEVIEW_: the file viewers. DUMP shows any file as hexadecimal and
// characters, PATCH writes bytes into a file in place, TYPE shows a text
// file with optional line numbers, FIND searches a file for bytes. The
// windows follow the synchronised position of core/interp/fileview.h and
// FIND publishes into it.
//
// The views never keep their file open between draws: each draw opens it,
// compares size and time with what it saw last, reads only the visible bytes
// and closes it again, so other programs can write the file and a growing
// file is followed.
// Sources: fileview_dump.cpp, fileview_find.cpp, fileview_type.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "core/interp/file.h"

struct WinRecord;

// ---- The dump layout ----------------------------------------------------------------

// Display-mode bits of a dump window.
enum : int {
    FILEVIEW_DUMP_HEX = 1,   // the hexadecimal column is shown
    FILEVIEW_DUMP_ASCII = 2, // the character column is shown
    FILEVIEW_DUMP_FIXED = 4, // the bytes per line are fixed
};
// The left column: 20 characters of offset and the separator glyph.
constexpr int FILEVIEW_DUMP_LEFT_COLS = 21;
// Most bytes per line, and most bytes one draw shows.
constexpr int FILEVIEW_DUMP_MAX_COLUMNS = 128;
constexpr int FILEVIEW_DUMP_MAX_SHOWN = 8192;
// Longest file name a view keeps.
constexpr int FILEVIEW_NAME_MAX = 1044;

// Cells of one dump line for the bytes per line and the mode.
int FILEVIEW_DumpLineWidth(int bytesPerLine, int mode);
// The largest of 128, 64, ..., 2 bytes per line whose line fits a data area
// of the width; 1 when none does.
int FILEVIEW_DumpAutoBytesPerLine(int dataWidth, int mode);
// The 20 characters of the left column for a line at the offset: the
// decimal offset in 10, "./" and 8 hexadecimal digits, or four blanks and 16
// digits from 2^32 up; 20 blanks beyond the end of the file.
std::string FILEVIEW_DumpOffsetText(int64_t offset, bool beyondEnd);
// The hexadecimal column of a line: a blank and two digits per byte, three
// blanks for each of the bytesPerLine - n bytes beyond the end.
std::string FILEVIEW_DumpHexText(const uint8_t *bytes, int n, int bytesPerLine);

// ---- The search ---------------------------------------------------------------------

// Longest search pattern.
constexpr int FILEVIEW_PATTERN_MAX = 255;
// Bytes the search reads at a time.
constexpr int64_t FILEVIEW_SEARCH_BLOCK = 4096;

struct FileViewSearch {
    uint8_t pattern[FILEVIEW_PATTERN_MAX] = {};
    int length = 0;
    bool back = false;
    bool noCase = false;
    char file[FILE_PATH_MAX] = {};
    int64_t lastMatch = -1;        // -1 none
    int64_t low = 0, high = -1;    // the searched range; high -1 the file's end
};
FileViewSearch &FILEVIEW_SearchState();

// Where the next match of the pattern lies in the stream, searching from the
// state's last match (or its bound) in its direction; -1 when there is none,
// -2 when the user broke off. Read errors unwind with the file layer's key.
// A forward search given a tally also counts the line ends it passed, from
// where it started up to the match, so that the match's line needs no
// second reading of the file.
struct FileViewLineTally {
    int64_t from = 0;          // where the count started
    int64_t to = 0;            // the bytes before this were counted
    int64_t lineEnds = 0;      // line ends in [from, to)
    int64_t lineStart = -1;    // behind the last of them (-1: none seen)
};
int64_t FILEVIEW_FindInStream(FileHandle stream, const FileViewSearch &s, FileViewLineTally *tally = nullptr);
// Line and column (both 1-based) of an offset: line ends before it, and the
// bytes from the line start with TAB taken to the next multiple of tabSize.
void FILEVIEW_LineAndColumn(FileHandle stream, int64_t offset, int tabSize, int64_t *line, int64_t *column);
// Runs the stored search on its file: the status message, FOUND() and the
// synchronised position. Nothing happens without a pattern.
void FILEVIEW_Search();

// ---- The find dialog's commands -----------------------------------------------------

// What the find dialog of a view runs for each of its elements.
enum class FileViewFindAction {
    Text,       // the text field was entered
    Hex,        // the hexadecimal field was entered
    Up,         // the direction buttons
    Down,
    CaseIgnore, // the check box (the flag toggled before)
    FindNext,
    FindFirst,
};
// The command line for the action on the view's file (always in double
// quotes) with the entry typed; " /B" and " /NC" follow the search state's
// flags. Empty when the action runs nothing (an empty text entry clears the
// pattern instead). False for a file name the command could not give back.
bool FILEVIEW_FindDialogCommand(FileViewFindAction action, const char *file, const char *entry, std::string *out);
// The pattern as the text field shows it; false when a byte below 32 or
// from 129 to 159 is in it ("non displayable characters").
bool FILEVIEW_PatternText(const FileViewSearch &s, std::string *out);
// The pattern as the hexadecimal field shows it: "0x" and two digits and a
// blank per byte.
std::string FILEVIEW_PatternHex(const FileViewSearch &s);

// ---- The find dialog ---------------------------------------------------------------

// Tag of the find dialog window (the bytes "EOIF" read backwards).
constexpr uint32_t FILEVIEW_FIND_DIALOG_TAG = 0x46494F45;
// Its elements: text field, "Hex" label and field, "Up", "Down",
// "Case Ignore", "Find Next", "Find First", "Clear", "Cancel".
constexpr int FILEVIEW_FIND_DIALOG_ELEMENTS = 10;
struct ElementRecord;
const ElementRecord *FILEVIEW_FindDialogElements();
// Opens the find dialog for the current window, which must be a DUMP, TYPE
// or bitmap-editor window (or a find dialog, which stands for its view);
// else "FIND window not displayable!" and false. An open find dialog is
// closed first. A view that does not track is made to (track 2) until the
// dialog closes.
bool FILEVIEW_OpenFindDialog();

// ---- Other file windows ---------------------------------------------------------------

// What another file window (the bitmap editor) gives the find dialog: its
// track flag and its file.
struct FileViewRef {
    int track = 0;
    char file[FILEVIEW_NAME_MAX + 1] = {};
};
void FILEVIEW_InitFileRef(FileViewRef *ref, int track, const char *file);

// The command-line text "PATCH <file> 0x<offset> " a view prefills: the
// name always in double quotes. False for a name the file-name reader could
// not give back (a '"' or a control character in it).
bool FILEVIEW_PatchPrefill(const char *file, int64_t offset, std::string *out);

// What the "Dump" and "Edit" items of a text view's menu run: DUMP with the
// file and the offset in hexadecimal, EDIT with the file and the line
// (1-based, decimal with its mark; none when line is negative). The name is
// always in double quotes; false for one the command could not give back.
enum class FileViewMenuItem { Dump, Edit };
bool FILEVIEW_TypeMenuCommand(FileViewMenuItem item, const char *file, int64_t offset, int64_t line,
                              std::string *out);

// ---- Command handlers of the top-level table --------------------------------------

void FILEVIEW_CmdDump(uint64_t);
void FILEVIEW_CmdPatch(uint64_t);
void FILEVIEW_CmdType(uint64_t);
void FILEVIEW_CmdFind(uint64_t);
