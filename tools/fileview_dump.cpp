// DUMP: any file as hexadecimal and characters in a window that follows the
// file while it changes; PATCH: bytes written into a file in place.
//
// Window layout (the command row, the toolbar's rows, one header row, a
// 21-character left column):
//
//     [0.         ] of 18.  [<<][>>] [Find...] [ ] Track [x] Hex [x] Ascii
//               position| 0  1  2  3  4  5  6  7  01234567
//     0./00000000       | 41 42 43 0A 00 FF 20 7E  ABC.. ~
//     8./00000008       | ...
//
// Each cell of a byte's hexadecimal digits carries the byte's column + 1 as
// its field identifier.
#include "tools/fileview.h"
#include "tools/fileview_internal.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

// ---- Shared view helpers ----------------------------------------------------------

FileHandle FILEVIEW_OpenViewFile(FileViewFile &f, bool *changed)
{
    *changed = false;
    // The caller owns the returned stream and has to close it. On -1 there is nothing to close,
    // and size and time keep their last values.
    const FileHandle stream = FILE_Open(f.name, FILE_READ);
    if (stream == -1) {
        // A file that has gone counts as one change: seen turns false here, so the next failed
        // open reports none. A file that was never opened reports none either.
        if (f.seen) {
            f.seen = false;
            *changed = true;
        }
        return -1;
    }
    const int64_t size = FILE_Size64(stream);
    const uint64_t time = FILE_ChangeStamp(stream);
    // An unseen file counts as changed even when its size and stamp match the stored ones.
    // Clearing seen is therefore enough to force a full redraw.
    if (!f.seen || size != f.size || time != f.time)
        *changed = true;
    f.seen = true;
    f.size = size;
    f.time = time;
    return stream;
}

std::string FILEVIEW_HeaderLine(const FileViewFile &f)
{
    // With offset 18 the line ends in " | offset: 18. / 0x12". A negative offset means that none
    // is set, and that part is left out.
    std::string text = std::string(" file: ") + f.name;
    if (f.offset >= 0) {
        char where[64];
        std::snprintf(where, sizeof where, " | offset: %lld. / 0x%llX", static_cast<long long>(f.offset),
                      static_cast<unsigned long long>(f.offset));
        text += where;
    }
    return text;
}

void FILEVIEW_SetHeaderLine(WinRecord *w, const std::string &text)
{
    // The window is flagged only when the text differs, so a draw that leaves file and offset
    // alone causes no status update.
    if (std::strcmp(w->statusText, text.c_str()) == 0)
        return;
    STR_CopyBounded(w->statusText, text.c_str(), sizeof w->statusText);
    w->statusChanged = true;
}

bool FILEVIEW_SyncIsForFile(const FileViewFile &f)
{
    // An empty synchronised name counts as a match for every file, so an offset published without
    // a name applies to any view.
    const FileViewSync &sync = FILEVIEW_Sync();
    return sync.file[0] == '\0' || std::strcmp(sync.file, f.name) == 0;
}

void FILEVIEW_InitFileRef(FileViewRef *ref, int track, const char *file)
{
    // A null name is stored as the empty string, so readers of the reference need no null check.
    ref->track = track;
    STR_CopyBounded(ref->file, file != nullptr ? file : "", sizeof ref->file);
}

void FILEVIEW_PrefillPatch(const FileViewFile &f)
{
    // The command line is touched only after the name has proved quotable. A name that could not
    // be written between quotes ends in an error instead of a broken command.
    std::string text;
    if (!FILEVIEW_PatchPrefill(f.name, f.offset, &text))
        ERR_Abort("##file_errsyntax");
    WIN_PrefillCommandLine("", text.c_str(), int(text.size()));
}

// The name goes between double quotes with no escaping, so a quote inside it would end it early.
// Control characters and DEL are refused as well. The cast to uint8_t keeps bytes from 0x80 up
// from looking negative and being refused as control characters.
bool FILEVIEW_NameQuotable(const char *file)
{
    for (const char *c = file; *c != '\0'; ++c)
        if (*c == '"' || uint8_t(*c) < 0x20 || *c == 0x7F)
            return false;
    return true;
}

bool FILEVIEW_PatchPrefill(const char *file, int64_t offset, std::string *out)
{
    if (!FILEVIEW_NameQuotable(file))
        return false;
    char where[32];
    // A negative offset, meaning none, becomes 0. Offset 18 in a.bin gives PATCH "a.bin" 0x12 with
    // a blank at the end, so the bytes can be typed straight after it.
    std::snprintf(where, sizeof where, " 0x%llX ", static_cast<unsigned long long>(std::max<int64_t>(offset, 0)));
    *out = std::string("PATCH \"") + file + "\"" + where;
    return true;
}

FileViewFile *FILEVIEW_ViewFileOf(const WinRecord *w)
{
    // Dump windows are asked first, then the type windows. The result is null when the window
    // belongs to neither.
    FileViewFile *f = FILEVIEW_DumpFileOf(w);
    return f != nullptr ? f : FILEVIEW_TypeFileOf(w);
}

void FILEVIEW_CheckReadable(const char *name)
{
    // Opens the file only to see whether it can be read, so a command can report the file error
    // before it creates a window.
    const FileHandle stream = FILE_Open(name, FILE_READ);
    if (stream == -1)
        COM_RaiseFileError(name);
    FILE_Close(stream);
}

ElementRecord FILEVIEW_ToolElement(uint32_t kind, int col, int width, FileViewToolOp op, const char *text,
                                   uint32_t capacity)
{
    ElementRecord e{};
    e.classWord = 1;
    // Positions count half columns and the extent is the last half column inside the element.
    // Column 12 with width 16 gives 24 to 55, and a neighbour at column 28 starts at 56 without
    // overlap.
    e.x = uint32_t(2 * col);
    e.xExtent = uint32_t(2 * (col + width) - 1);
    e.y = 0;
    e.yExtent = 3;
    e.kind = kind;
    e.value = op;
    e.mask = capacity;
    e.text = text;
    return e;
}

std::array<ElementRecord, FILEVIEW_TOOLBAR_MAX + 1> FILEVIEW_Toolbar(const FileViewToolOps &ops)
{
    // Room for a 64-bit offset in decimal and its mark.
    constexpr uint32_t kNumberChars = 24;
    // Columns are fixed positions, so a view that leaves an operation out gets a gap there and the
    // other elements stay in place.
    const struct {
        uint32_t kind;
        int col, width;
        FileViewToolOp op;
        const char *text;
        uint32_t capacity;
    } row[FILEVIEW_TOOLBAR_MAX] = {
        {DLG_K_EDIT, 0, 12, ops.position, "", kNumberChars},
        {DLG_K_TEXT, 12, 16, ops.total, "", kNumberChars + 3},
        {DLG_K_BUTTON, 28, 4, ops.toStart, "[:FULLUP3D]", 0},
        {DLG_K_BUTTON, 32, 4, ops.toEnd, "[:FULLDOWN3D]", 0},
        {DLG_K_BUTTON, 37, 11, ops.find, "[:FIND]Find...", 0},
        {DLG_K_CHECKBOX, 49, 8, ops.track, "Track", 0},
        {DLG_K_CHECKBOX, 58, 7, ops.hex, "Hex", 0},
        {DLG_K_CHECKBOX, 66, 8, ops.ascii, "Ascii", 0},
    };
    // The array has one entry more than the row and starts zeroed, so at least one empty entry
    // follows the last element even when every operation is given.
    std::array<ElementRecord, FILEVIEW_TOOLBAR_MAX + 1> list{};
    size_t n = 0;
    for (const auto &e : row)
        if (e.op != nullptr)
            list[n++] = FILEVIEW_ToolElement(e.kind, e.col, e.width, e.op, e.text, e.capacity);
    return list;
}

// Accepts one number with blanks around it and nothing else, so "12 k" is refused. The value is
// written only on success, and the caller's variable stays as it was otherwise.
bool FILEVIEW_ParseToolNumber(const char *text, uint64_t *value)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *start = p;
    // Without a prefix the digits are read in the user's current radix, so "10" may mean ten or
    // sixteen.
    const int base = PAR_RadixMode == PAR_RADIX_DECIMAL ? 10 : 16;
    const uint64_t n = STR_ScanNumber(&p, base);
    // "0x" alone or no digit at all is no number.
    const char *digits = start + ((start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) ? 2 : 0);
    if (p == start || p <= digits)
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0')
        return false;
    *value = n;
    return true;
}

int FILEVIEW_PutToolNumber(char *text, const char *before, int64_t value)
{
    // The text buffer has to hold WIN_TEXT_BUFFER characters. The dot after the digits marks the
    // number as decimal, whatever the radix mode; 18 after "of " reads "of 18.".
    return std::snprintf(text, WIN_TEXT_BUFFER, "%s%lld.", before, static_cast<long long>(value));
}

void FILEVIEW_AttachToolbar(WinRecord *w, const ElementRecord *list)
{
    // Measuring the elements uses the content size as its output, but here that size belongs to
    // the file's data. It is saved first and put back once the toolbar's height has been taken
    // from it.
    const int32_t width = w->contentWidth, height = w->contentHeight;
    // Only the pointer is kept, so the list has to live as long as the window does.
    w->elements = list;
    w->elementMask = 0xFFFFFFFFu;
    w->elementsChanged = true;
    WIN_SetHostElements(w, list, 0xFFFFFFFFu);
    WIN_MeasureElements(w);
    // The toolbar gets at least its reserved rows, even if the elements measure less.
    w->elementRows = std::max(w->contentHeight, FILEVIEW_TOOLBAR_ROWS);
    w->contentWidth = width;
    w->contentHeight = height;
}

void FILEVIEW_ClearToolbarRow(WinRecord *w)
{
    // The rows below the command row.
    WinCurrentScope scope(w);
    WIN_SelectRegion(WIN_REGION_BUFFER);
    // Row 0 is the command row and is left alone. The second condition stops the loop at the end
    // of the fixed rows, should the window have fewer of them.
    for (int row = 1; row <= FILEVIEW_TOOLBAR_ROWS && row < w->fixedRows; ++row) {
        WIN_GotoXY(0, row);
        WIN_ClearToEol(' ');
    }
}

int FILEVIEW_ToolState(int *state, bool usable)
{
    // State 0 means usable and 2 means greyed out. The answer is also returned, so an operation
    // can hand it straight on; state may be null.
    const int answer = usable ? 0 : 2;
    if (state != nullptr)
        *state = answer;
    return answer;
}

int FILEVIEW_FindTool(bool usable, int *state, const char *parameter)
{
    // Toolbar operations serve two calls: a null parameter asks for the state, any other parameter
    // carries the action out.
    if (parameter == nullptr)
        return FILEVIEW_ToolState(state, usable);
    FILEVIEW_OpenFindDialog();
    return 0;
}

int FILEVIEW_CheckToolState(bool on, bool usable, int *state)
{
    // The box shows 1 or 0 while it is usable and 2 when it is not. The return value tells on or
    // off in either case.
    if (state != nullptr)
        *state = usable ? (on ? 1 : 0) : 2;
    return on ? 1 : 0;
}

int FILEVIEW_TrackTool(FileViewFile &f, bool usable, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return FILEVIEW_CheckToolState(f.track != 0, usable, state);
    // Any nonzero value counts as tracking, so one click also switches off the value 2 that a
    // search sets.
    f.track = f.track != 0 ? 0 : 1;
    // Forgetting the last followed offset lets the window go to the current synchronised offset
    // again, even if it had followed that one before.
    f.followed = -1;
    WIN_Current->updateFlags |= WIN_UPD_CONTENT;
    return 0;
}

// ---- Layout -------------------------------------------------------------------------

int FILEVIEW_DumpLineWidth(int bytesPerLine, int mode)
{
    const bool hex = (mode & FILEVIEW_DUMP_HEX) != 0, ascii = (mode & FILEVIEW_DUMP_ASCII) != 0;
    // Each byte takes three cells as hexadecimal and one as a character, with a gap between the
    // two blocks and one spare cell at the end. Sixteen bytes with both columns need 48 + 16 + 1 +
    // 1 = 66 cells, eight need 34.
    return (hex ? 3 * bytesPerLine : 0) + (ascii ? bytesPerLine : 0) + (hex && ascii ? 1 : 0) + 1;
}

int FILEVIEW_DumpAutoBytesPerLine(int dataWidth, int mode)
{
    // Tries the halved widths from the largest down and takes the first that fits. With both
    // columns and 80 cells, 32 bytes would need 130 and 16 need 66, so the answer is 16. A window
    // too narrow for 2 still gets one byte per line.
    for (int n = FILEVIEW_DUMP_MAX_COLUMNS; n >= 2; n /= 2)
        if (FILEVIEW_DumpLineWidth(n, mode) <= dataWidth)
            return n;
    return 1;
}

std::string FILEVIEW_DumpOffsetText(int64_t offset, bool beyondEnd)
{
    // All three forms are 20 characters wide, which leaves the last cell of the 21-character left
    // column for the separator. Below 4 GiB the decimal value fits ten digits, followed by "./"
    // and eight hexadecimal digits. From there on only 16 hexadecimal digits are shown, after four
    // blanks.
    char text[32];
    if (beyondEnd)
        std::snprintf(text, sizeof text, "%20s", "");
    else if (uint64_t(offset) >= (uint64_t(1) << 32))
        std::snprintf(text, sizeof text, "    %016llX", static_cast<unsigned long long>(offset));
    else
        std::snprintf(text, sizeof text, "%10lld./%08llX", static_cast<long long>(offset),
                      static_cast<unsigned long long>(offset));
    return text;
}

std::string FILEVIEW_DumpHexText(const uint8_t *bytes, int n, int bytesPerLine)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size_t(bytesPerLine) * 3);
    // The text is padded to the full line, so it always has 3 * bytesPerLine characters and
    // callers can index it by column. With n = 2 of 8, the last six bytes are blanks; bytes from n
    // on are not read.
    for (int i = 0; i < bytesPerLine; ++i) {
        text += ' ';
        text += i < n ? kDigits[bytes[i] >> 4] : ' ';
        text += i < n ? kDigits[bytes[i] & 15] : ' ';
    }
    return text;
}

// ---- The dump window ------------------------------------------------------------------

namespace {

// A cell window, a child of the frame like the other file windows (the
// window prefixes, WinExt, still make it a window of its own), with its
// toolbar (in half columns and quarter lines) in rows of its own above
// the header row.
constexpr uint32_t kDumpFlags = WIN_CF_PAN_STORE | FILEVIEW_CELL_WINDOW | WIN_CF_ELEMENTS | DLG_WF_FINE_UNITS;
constexpr int kDumpIcon = 14;
constexpr uint32_t kHeaderAttr = 0x0600;
constexpr uint32_t kOffsetAttr = 0x0600;
constexpr uint32_t kDataAttr = 0x5000;
constexpr uint32_t kErrorAttr = 0x0700;

// State of one dump window. The position is kept as a line number, so topLine has meaning only
// together with perLine, and a change of perLine has to convert it. Offsets of -1 mean none.
struct DumpView {
    FileViewFile file;
    int mode = FILEVIEW_DUMP_HEX | FILEVIEW_DUMP_ASCII;
    int fixedPerLine = 0;      // 1..128 with FILEVIEW_DUMP_FIXED
    int perLine = 0;           // in use (0: no layout yet)
    int layoutWidth = -1;      // the data width of the last layout
    int layoutMode = -1;       // the columns of the last layout
    int64_t cursor = -1;
    bool cursorToTop = false;  // the cursor's line comes to the top at the first draw
    int64_t topLine = 0;
    int64_t highlight = -1;    // the byte followed from the synchronised offset
};
// One entry for each open dump window, added by the command and erased on close. Map nodes do not
// move, so a DumpView pointer stays valid while other windows come and go, until its own window
// closes.
std::map<const WinRecord *, DumpView> g_dumps;

// Null means that the window is no dump. The callbacks check for this before they touch any state.
DumpView *DumpOf(const WinRecord *w)
{
    auto it = g_dumps.find(w);
    return it == g_dumps.end() ? nullptr : &it->second;
}

// The toolbar's dump: that of the current window (element operations run
// with their window current).
DumpView *CurrentDump()
{
    return DumpOf(WIN_Current);
}

int DataRows(const WinRecord *w)
{
    // The rows left for data after the fixed ones, not less than 0 in a very small window.
    return std::max(0, w->view.visRows - w->view.shownRows);
}

int DataCols(const WinRecord *w)
{
    return std::max(0, w->view.visCols - w->view.shownCols);
}

int64_t LineCount(const DumpView &v)
{
    // Rounded up, so a short last line counts: 18 bytes at 8 per line make 3 lines. An empty file,
    // an unreadable one (size -1) and a window without a layout have 0, which also avoids a
    // division by zero.
    return v.file.size <= 0 || v.perLine <= 0 ? 0 : (v.file.size + v.perLine - 1) / v.perLine;
}

// Chooses the bytes per line; true when they changed.
bool Layout(WinRecord *w, DumpView &v)
{
    int perLine = v.perLine;
    const bool columnsChanged = v.mode != v.layoutMode;
    // A fixed column count ignores the window's width. Otherwise the count is worked out again
    // only when the width or the shown columns changed, or at the first layout.
    if ((v.mode & FILEVIEW_DUMP_FIXED) != 0) {
        perLine = v.fixedPerLine;
    } else if (DataCols(w) != v.layoutWidth || perLine == 0 || columnsChanged) {
        v.layoutWidth = DataCols(w);
        perLine = FILEVIEW_DumpAutoBytesPerLine(v.layoutWidth, v.mode);
    }
    // Switching a column can leave the bytes per line as they were and still change the line's
    // width and header, so it counts as a change too.
    const bool changed = perLine != v.perLine || columnsChanged;
    // The top offset stays where it was, as a multiple of the new line.
    if (v.perLine > 0 && perLine != v.perLine)
        v.topLine = v.topLine * v.perLine / perLine;
    v.perLine = perLine;
    v.layoutMode = v.mode;
    if (changed)
        w->contentWidth = FILEVIEW_DumpLineWidth(perLine, v.mode);
    return changed;
}

void ClampTop(DumpView &v)
{
    const int64_t lines = LineCount(v);
    // The last line may stand at the top with blank rows below it. With no lines the top is 0.
    v.topLine = std::clamp<int64_t>(v.topLine, 0, std::max<int64_t>(lines - 1, 0));
}

void DrawHeader(const WinRecord *w, const DumpView &v)
{
    // The fixed rows are the command row, the toolbar's and the header row.
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_GotoXY(0, w->fixedRows - 1);
    WIN_SetAttr(kHeaderAttr);
    WIN_PutString("            position");
    WIN_PrintSeparator();
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(kHeaderAttr);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (v.mode & FILEVIEW_DUMP_HEX) {
        for (int i = 0; i < v.perLine; ++i) {
            WIN_PutChar(' ');
            // Only the low digit of the column is shown, so column 17 reads 1.
            WIN_PutChar(kDigits[i & 15]);
            WIN_PutChar(' ');
        }
    }
    if (v.mode & FILEVIEW_DUMP_ASCII) {
        if (v.mode & FILEVIEW_DUMP_HEX)
            WIN_PutChar(' ');
        for (int i = 0; i < v.perLine; ++i)
            WIN_PutChar(kDigits[i & 15]);
    }
    WIN_ClearToEol(kHeaderAttr | ' ');
}

// One message in place of the data (and no cursor).
void DrawMessage(WinRecord *w, const char *text)
{
    // The message is drawn from scrollY on, the first visible line, so it can be seen wherever the
    // view stood.
    WIN_SetTextCursor(w, 0, 0, WIN_TEXT_CURSOR_NONE);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_GotoXY(0, w->view.scrollY);
    WIN_ClearBelowCursor();
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, w->view.scrollY);
    WIN_SetAttr(kErrorAttr);
    WIN_PutString(text);
    WIN_ClearToEol(kDataAttr | ' ');
    WIN_GotoXY(0, w->view.scrollY + 1);
    WIN_ClearBelowCursor();
}

// A synchronised offset this window has still to follow.
bool ToFollow(const WinRecord *w, const DumpView &v)
{
    const FileViewSync &sync = FILEVIEW_Sync();
    // An offset published by this very window is not followed, nor one it has followed already;
    // otherwise each poll would pull the view back and the user could not scroll away. Offsets
    // outside the file are ignored until the file has grown past them.
    return v.file.track != 0 && sync.offsetState == 1 && sync.publisher != w && sync.offset >= 0 &&
           sync.offset < v.file.size && FILEVIEW_SyncIsForFile(v.file) && sync.offset != v.file.followed;
}

// Follows the synchronised offset: its line to the middle, its byte marked.
void Follow(WinRecord *w, DumpView &v)
{
    if (!ToFollow(w, v))
        return;
    const FileViewSync &sync = FILEVIEW_Sync();
    // Recorded before the draw, so that ToFollow turns false and the next poll does not ask for
    // the same jump again.
    v.file.followed = sync.offset;
    v.highlight = sync.offset;
    v.topLine = std::max<int64_t>(0, sync.offset / v.perLine - DataRows(w) / 2);
    ClampTop(v);
    WIN_Current = w;
    WIN_MarkScrolled();
}

// The output cursor on the cursor byte's first hexadecimal digit (its
// character cell when only that column is shown), while the byte lies in
// the file and on a visible line; otherwise no cursor.
void PlaceCursor(WinRecord *w, const DumpView &v, int64_t top, int rows, int first)
{
    // A cursor of -1 lies before any top and takes this way out too.
    if (v.cursor < top || v.cursor >= top + int64_t(rows) * v.perLine || v.cursor >= v.file.size) {
        WIN_SetTextCursor(w, 0, 0, WIN_TEXT_CURSOR_NONE);
        return;
    }
    const int row = int((v.cursor - top) / v.perLine);
    const int col = int((v.cursor - top) % v.perLine);
    // Byte column 3 has its first digit at cell 3 * 3 + 1 = 10, as each byte starts with a blank.
    // The row is counted in lines of the file, as the drawing does. The cursor's shape shows
    // whether the window has the focus.
    WIN_SetTextCursor(w, (v.mode & FILEVIEW_DUMP_HEX) ? col * 3 + 1 : col, first + row,
                      w->focused ? WIN_TEXT_CURSOR_BLOCK : WIN_TEXT_CURSOR_UNDERLINE);
}

void DrawLines(WinRecord *w, DumpView &v, FileHandle stream)
{
    const int rows = DataRows(w);
    const int64_t top = v.topLine * v.perLine;
    // Checked before the buffer is allocated, so an oversized window costs a message and no
    // memory.
    if (int64_t(rows) * v.perLine > FILEVIEW_DUMP_MAX_SHOWN) {
        DrawMessage(w, "too large");
        return;
    }
    std::vector<uint8_t> bytes(size_t(rows) * size_t(v.perLine));
    int64_t have = 0;
    // A window without data rows, or a top at or past the end as in an empty file, reads nothing
    // and is drawn as blank lines.
    if (!bytes.empty() && top < v.file.size) {
        if (FILE_Seek64(stream, top) != top) {
            DrawMessage(w, "Seek error");
            return;
        }
        // The read is cut to the size taken when the file was opened, so data added meanwhile
        // waits for the next draw. A shorter read is no error; the missing bytes stay blank.
        have = FILE_Read(stream, bytes.data(), std::min<int64_t>(int64_t(bytes.size()), v.file.size - top));
        if (have < 0) {
            DrawMessage(w, FILE_LastErrorText());
            return;
        }
    }
    // Rows are addressed by their line number in the file, so scrollY has to be set before the
    // first cell is written.
    const int first = int(std::min<int64_t>(v.topLine, INT32_MAX));
    w->view.scrollY = first;
    for (int row = 0; row < rows; ++row) {
        const int64_t lineStart = top + int64_t(row) * v.perLine;
        // The bytes this row really has. With 18 bytes read at 8 per line the rows get 8, 8, 2 and
        // 0.
        const int n = int(std::clamp<int64_t>(have - int64_t(row) * v.perLine, 0, v.perLine));
        WIN_SelectRegion(WIN_REGION_ROWHEAD);
        WIN_GotoXY(0, first + row);
        WIN_SetAttr(kOffsetAttr);
        WIN_PutString(FILEVIEW_DumpOffsetText(lineStart, lineStart >= v.file.size).c_str());
        WIN_PrintSeparator();
        WIN_SelectRegion(WIN_REGION_DATA);
        WIN_GotoXY(0, first + row);
        const uint8_t *line = bytes.data() + size_t(row) * size_t(v.perLine);
        if (v.mode & FILEVIEW_DUMP_HEX) {
            const std::string hex = FILEVIEW_DumpHexText(line, n, v.perLine);
            // The blank before the two digits carries the same identifier as they do, so all three
            // cells belong to the byte. Identifiers start at 1, which keeps them apart from cells
            // with none.
            for (int i = 0; i < v.perLine; ++i)
                for (int k = 0; k < 3; ++k)
                    WIN_PutCell(uint32_t(i + 1) << 24 | kDataAttr | uint8_t(hex[size_t(i) * 3 + size_t(k)]));
        }
        if (v.mode & FILEVIEW_DUMP_ASCII) {
            if (v.mode & FILEVIEW_DUMP_HEX)
                WIN_PutCell(kDataAttr | ' ');
            // Only the n bytes present are translated; the loop after it fills the column, so that
            // old characters do not stay behind a short last line.
            WIN_PrintTranslated(line, n, kDataAttr, 0);
            for (int i = n; i < v.perLine; ++i)
                WIN_PutCell(kDataAttr | ' ');
        }
        WIN_ClearToEol(kDataAttr | ' ');
    }
    PlaceCursor(w, v, top, rows, first);
    // The highlight of a followed byte.
    if (v.highlight >= top && v.highlight < top + int64_t(rows) * v.perLine && v.highlight < v.file.size) {
        const int row = int((v.highlight - top) / v.perLine);
        const int col = int((v.highlight - top) % v.perLine);
        if (v.mode & FILEVIEW_DUMP_HEX)
            WIN_SetHighlight(w, col * 3, col * 3 + 2, first + row);
        else
            WIN_SetHighlight(w, col, col, first + row);
    } else if (v.file.track == 0) {
        WIN_ClearHighlight(w);
    }
}

// The order matters: opening gives the size, the layout needs the window's width, the top line
// needs both, and Follow needs the finished layout. Only then is the header drawn and the data
// read from the same open stream.
int DrawDump(WinRecord *w)
{
    DumpView *v = DumpOf(w);
    if (v == nullptr)
        return 1;
    bool changed = false;
    const FileHandle stream = FILEVIEW_OpenViewFile(v->file, &changed);
    if (stream == -1) {
        // Size -1 makes the line count 0 and keeps ToFollow from accepting any offset while the
        // file cannot be read.
        v->file.size = -1;
        FILEVIEW_SetHeaderLine(w, "");
        DrawMessage(w, FILE_LastErrorText());
        return 1;
    }
    const bool relaid = Layout(w, *v);
    // Only the first draw knows the window's width and so the cursor's line.
    if (v->cursorToTop && v->perLine > 0) {
        // This has to come before ClampTop, which cuts a cursor line past the end of the file to
        // the last line.
        v->topLine = v->cursor / v->perLine;
        v->cursorToTop = false;
    }
    // The window's height is an int, so huge files are cut to INT32_MAX lines here; topLine itself
    // keeps 64 bits.
    w->contentHeight = int(std::min<int64_t>(LineCount(*v), INT32_MAX));
    ClampTop(*v);
    Follow(w, *v);
    WIN_Current = w;
    // Plain scrolling leaves toolbar rows and column header alone; they are redrawn only after a
    // new layout or a change of the file.
    if (relaid || changed) {
        FILEVIEW_ClearToolbarRow(w);
        DrawHeader(w, *v);
    }
    DrawLines(w, *v, stream);
    FILE_Close(stream);
    FILEVIEW_SetHeaderLine(w, FILEVIEW_HeaderLine(v->file));
    WIN_SetVScrollBar(LineCount(*v), v->topLine, DataRows(w));
    return 1;
}

// The toolbar shows what the draw found (size, lines, whether the file reads).
int DumpDraw(WinRecord *w)
{
    const int result = DrawDump(w);
    // Comes after the draw, because the toolbar reads seen, size and topLine, which the draw has
    // just brought up to date.
    DLG_UpdateWindow(w);
    return result;
}

void DumpPoll(WinRecord *w)
{
    DumpView *v = DumpOf(w);
    if (v == nullptr)
        return;
    // Size and time are compared at every poll, so a growing file is followed.
    FileViewFile probe = v->file;
    bool changed = false;
    // The check works on a copy. With the real record the change would be used up here, and the
    // draw would no longer see it and would skip the header.
    const FileHandle stream = FILEVIEW_OpenViewFile(probe, &changed);
    if (stream != -1)
        FILE_Close(stream);
    // The poll only asks for a redraw; the view moves in the draw.
    if (changed || ToFollow(w, *v))
        w->updateFlags |= WIN_UPD_CONTENT;
}

int DumpScroll(WinRecord *w)
{
    DumpView *v = DumpOf(w);
    if (v == nullptr)
        return 1;
    const int64_t before = v->topLine;
    v->topLine += WIN_PanDY;
    // The pan is taken over into topLine and cleared, so that it is not applied a second time.
    WIN_PanDY = 0;
    ClampTop(*v);
    // Answers 2 when the top line moved and 1 when it did not, as when scrolling up at the first
    // line.
    return v->topLine == before ? 1 : 2;
}

// The byte under the pointer, or -1.
int64_t ByteAtPointer(WinRecord *w, const DumpView &v)
{
    // Turns the window column into a data column, taking off the left column and adding the
    // horizontal scroll.
    const int col = WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX;
    const int row = WIN_Selection.pointerRow - w->fixedRows;
    if (v.perLine <= 0 || col < 0 || row < 0)
        return -1;
    int index = -1;
    const int hexWidth = (v.mode & FILEVIEW_DUMP_HEX) ? 3 * v.perLine : 0;
    if (col < hexWidth) {
        index = col / 3;
    } else if (v.mode & FILEVIEW_DUMP_ASCII) {
        // With both columns and 8 bytes per line, cells 0 to 23 are hexadecimal, 24 is the gap and
        // 25 to 32 are characters. Cell 7 is byte 2 and so is cell 27; the gap gives -1.
        const int at = col - hexWidth - ((v.mode & FILEVIEW_DUMP_HEX) ? 1 : 0);
        index = at >= 0 && at < v.perLine ? at : -1;
    }
    if (index < 0)
        return -1;
    const int64_t offset = (v.topLine + row) * v.perLine + index;
    // The blank cells behind the last byte name no byte.
    return offset < v.file.size ? offset : -1;
}

// The "Dump" menu: PATCH for the file at the current offset.
void DumpMenuPatch(uint64_t)
{
    if (const DumpView *v = DumpOf(WIN_Current))
        FILEVIEW_PrefillPatch(v->file);
}

CmdEntry g_dumpMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Dump"},
    {.kindFlags = CMD_BUTTON, .display = "PATCH...", .handler = DumpMenuPatch, .helpKey = "@(=):patch"},
    {},
};

// Answers 1 for an event that was dealt with and 0 for one left to the caller.
int DumpEvent(WinRecord *w, int code)
{
    DumpView *v = DumpOf(w);
    if (v == nullptr)
        return 0;
    // The host names a toolbar element.
    if (code == 103 && WIN_HandleElementClick(w, code) != 0)
        return 1;
    switch (code) {
    case 2: {
        const int64_t at = ByteAtPointer(w, *v);
        if (at < 0) {
            WIN_ClearAllMarks();
            return 1;
        }
        // The chosen byte becomes the offset that the header line shows and that PATCH and the
        // synchronisation use.
        v->file.offset = at;
        WIN_TakeSelection(w);
        w->updateFlags |= WIN_UPD_CONTENT;
        return 1;
    }
    case 4:
        FILEVIEW_PrefillPatch(v->file);
        return 1;
    case 6:
        // Forgetting that the file was seen makes the next open report a change, so everything is
        // drawn again.
        v->file.seen = false;
        w->updateFlags |= WIN_UPD_CONTENT;
        return 1;
    case 31: {
        FileViewSearch &s = FILEVIEW_SearchState();
        // A longer text is cut to the pattern's size. The bytes are copied without a terminator,
        // so the length alone tells where the pattern ends.
        const int n = int(std::min(std::strlen(WIN_FindText), size_t(FILEVIEW_PATTERN_MAX)));
        if (n == 0)
            return 1;
        std::memcpy(s.pattern, WIN_FindText, size_t(n));
        s.length = n;
        STR_CopyBounded(s.file, v->file.name, sizeof s.file);
        const FileViewSync &sync = FILEVIEW_Sync();
        // The search goes on from the synchronised offset if that belongs to this file; -1 means
        // there is no earlier match.
        s.lastMatch = sync.offsetState == 1 && FILEVIEW_SyncIsForFile(v->file) ? sync.offset : -1;
        s.low = 0;
        s.high = -1;
        // ToFollow needs a nonzero track, so a window that did not track is switched on here to go
        // to the match. The value 2 tells this from tracking the user chose.
        if (v->file.track == 0)
            v->file.track = 2;
        FILEVIEW_Search();
        return 1;
    }
    case 100:
        FILEVIEW_SetSyncFile(v->file.name);
        FILEVIEW_SetSyncOffset(v->file.offset);
        // Naming this window as the publisher keeps it from following its own offset; other
        // tracking windows on the file will.
        FILEVIEW_SetSyncPublisher(w);
        return 1;
    case 104:
        FILEVIEW_ClearSyncOffset();
        v->highlight = -1;
        WIN_ClearAllMarks();
        return 1;
    default:
        return 0;
    }
}

void DumpClose(WinRecord *w)
{
    g_dumps.erase(w);
}

// ---- The toolbar --------------------------------------------------------------------------

// The top offset: shown in decimal; a typed offset becomes the cursor (cut
// to the last byte) and its line the top one.
int OffsetAction(const ElementRecord *, char *text, int *state, const char *parameter)
{
    DumpView *v = CurrentDump();
    if (v == nullptr)
        return 0;
    if (parameter == nullptr) {
        FILEVIEW_ToolState(state, v->file.seen);
        // Before the first layout perLine is 0; the maximum with 1 avoids that here, and below it
        // avoids a division by zero.
        return FILEVIEW_PutToolNumber(text, "", v->topLine * std::max(v->perLine, 1));
    }
    uint64_t typed = 0;
    // Values above INT64_MAX are refused, since the cast to a signed offset would make them
    // negative.
    if (!v->file.seen || !FILEVIEW_ParseToolNumber(parameter, &typed) || typed > uint64_t(INT64_MAX))
        return 0;
    const int64_t offset = std::min<int64_t>(int64_t(typed), std::max<int64_t>(v->file.size - 1, 0));
    v->cursor = offset;
    v->file.offset = offset;
    v->topLine = offset / std::max(v->perLine, 1);
    ClampTop(*v);
    WIN_Current->updateFlags |= WIN_UPD_CONTENT;
    return 0;
}

int SizeText(const ElementRecord *, char *text, int *state, const char *parameter)
{
    DumpView *v = CurrentDump();
    if (v == nullptr || parameter != nullptr)
        return 0;
    FILEVIEW_ToolState(state, v->file.seen);
    // An unreadable file has size -1 and is shown as 0.
    return FILEVIEW_PutToolNumber(text, "of ", std::max<int64_t>(v->file.size, 0));
}

// First and last line.
template <bool ToEnd>
int EndAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    DumpView *v = CurrentDump();
    if (v == nullptr)
        return 0;
    if (parameter == nullptr)
        return FILEVIEW_ToolState(state, v->file.seen);
    // For an empty file the end would be line -1; ClampTop makes it 0.
    v->topLine = ToEnd ? LineCount(*v) - 1 : 0;
    ClampTop(*v);
    WIN_Current->updateFlags |= WIN_UPD_CONTENT;
    return 0;
}

int FindAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    DumpView *v = CurrentDump();
    return v != nullptr ? FILEVIEW_FindTool(v->file.seen, state, parameter) : 0;
}

int TrackAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    DumpView *v = CurrentDump();
    return v != nullptr ? FILEVIEW_TrackTool(v->file, v->file.seen, state, parameter) : 0;
}

// The Hex and Ascii boxes: a column switched off while the other is hidden
// brings the other back, so one column always stays.
template <int Column>
int ColumnAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    DumpView *v = CurrentDump();
    if (v == nullptr)
        return 0;
    if (parameter == nullptr)
        return FILEVIEW_CheckToolState((v->mode & Column) != 0, v->file.seen, state);
    // Only this column's bit flips, so a fixed column count stays in force. Layout notices the new
    // mode by comparing it with layoutMode and works out the width again.
    v->mode ^= Column;
    constexpr int kOther = Column == FILEVIEW_DUMP_HEX ? FILEVIEW_DUMP_ASCII : FILEVIEW_DUMP_HEX;
    if ((v->mode & (FILEVIEW_DUMP_HEX | FILEVIEW_DUMP_ASCII)) == 0)
        v->mode |= kOther;
    WIN_Current->updateFlags |= WIN_UPD_CONTENT;
    return 0;
}

const ElementRecord *DumpToolbar()
{
    // Static, because the windows keep a pointer to the list. All dump windows share it; the
    // operations find their own state through the current window.
    static const auto list = FILEVIEW_Toolbar({OffsetAction, SizeText, EndAction<false>, EndAction<true>, FindAction,
                                               TrackAction, ColumnAction<FILEVIEW_DUMP_HEX>,
                                               ColumnAction<FILEVIEW_DUMP_ASCII>});
    return list.data();
}

// ---- DUMP options ---------------------------------------------------------------------

struct DumpOptions {
    bool noHex = false, noAscii = false, track = false;
    int columns = 0; // 0 automatic
};
// The option handlers have no way to return a result, so they collect it here. The command resets
// it before it parses, or options of an earlier DUMP would still hold.
DumpOptions g_dumpOptions;

void OptNoHex(uint64_t) { g_dumpOptions.noHex = true; }
void OptNoAscii(uint64_t) { g_dumpOptions.noAscii = true; }
void OptTrack(uint64_t) { g_dumpOptions.track = true; }
void OptColumns(uint64_t)
{
    const uint32_t type = CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY | CBF_VAL_OPTIONS);
    // The option without a number goes back to the automatic width.
    if ((type & (PAR_HEX | PAR_INTEGER)) == 0) {
        g_dumpOptions.columns = 0;
        return;
    }
    const int64_t n = PAR_Result.value.i;
    // The limits are checked on the 64-bit value, before it is narrowed to int. Any count in range
    // will do, not just the powers of two that the automatic width picks.
    if (n < 1)
        CBF_RaiseError("##cbf_valtoosmall");
    if (n > FILEVIEW_DUMP_MAX_COLUMNS)
        CBF_RaiseError("##cbf_valtoolarge");
    g_dumpOptions.columns = int(n);
}

CmdEntry g_dumpOptionTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NH", .longName = "NOHEX", .display = "  NoHex  ", .handler = OptNoHex,
     .helpKey = "@(=):dump"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NA", .longName = "NOASCII", .display = " NoAscii ",
     .handler = OptNoAscii, .helpKey = "@(=):dump"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "COL", .longName = "COLUMNS", .display = " COLumns ",
     .handler = OptColumns, .helpKey = "@(=):dump"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "WIDTH", .display = "  WIDTH  ", .handler = OptColumns,
     .helpKey = "@(=):dump"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "T", .longName = "TRACK", .display = "  Track  ", .handler = OptTrack,
     .helpKey = "@(=):dump"},
    {},
};

} // namespace

FileViewFile *FILEVIEW_DumpFileOf(const WinRecord *w)
{
    DumpView *v = DumpOf(w);
    return v != nullptr ? &v->file : nullptr;
}

void FILEVIEW_CmdDump(uint64_t)
{
    g_dumpOptions = DumpOptions{};
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, CBF_FILE_OPTIONAL);
    const uint32_t type = CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY | CBF_VAL_OPTIONS);
    const int64_t offset = (type & (PAR_HEX | PAR_INTEGER)) != 0 ? PAR_Result.value.i : -1;
    CBF_ParseOptions(g_dumpOptionTable);
    CBF_EndOfCommand();
    // When the line is only parsed, the command ends here, before it looks at any file or opens a
    // window.
    if (!CBF_IsExecuting())
        return;
    DumpView v;
    int64_t cursor = offset;
    if (file[0] == '\0') {
        const FileViewSync &sync = FILEVIEW_Sync();
        // Without a name the dump shows the synchronised file; if there is none either, the name
        // is missing.
        if (sync.file[0] == '\0')
            CBF_RaiseError("##cbf_morearg");
        STR_CopyBounded(file, sync.file, sizeof file);
        // A typed offset wins over the synchronised one. With no offset from either side the dump
        // starts at 0.
        if (cursor < 0)
            cursor = std::max<int64_t>(sync.offsetState == 1 ? sync.offset : 0, 0);
    }
    // Raises the file error now, before a window exists that would have to be removed again.
    FILEVIEW_CheckReadable(file);
    STR_CopyBounded(v.file.name, file, sizeof v.file.name);
    v.file.track = g_dumpOptions.track ? 1 : 0;
    v.mode = (g_dumpOptions.noHex ? 0 : FILEVIEW_DUMP_HEX) | (g_dumpOptions.noAscii ? 0 : FILEVIEW_DUMP_ASCII);
    // One column always stays.
    if ((v.mode & (FILEVIEW_DUMP_HEX | FILEVIEW_DUMP_ASCII)) == 0)
        v.mode = FILEVIEW_DUMP_HEX;
    if (g_dumpOptions.columns > 0) {
        v.mode |= FILEVIEW_DUMP_FIXED;
        v.fixedPerLine = g_dumpOptions.columns;
    }
    v.cursor = cursor;
    if (cursor >= 0)
        v.file.offset = cursor;
    // Fixed rows: the command row, the toolbar's and the header row.
    WinRecord *w =
        WIN_Create(kDumpFlags, FILEVIEW_DUMP_LEFT_COLS, 2 + FILEVIEW_TOOLBAR_ROWS, FILEVIEW_DUMP_LEFT_COLS, 1, 0);
    if (w == nullptr)
        return;
    w->cb.poll = DumpPoll;
    w->cb.draw = DumpDraw;
    w->cb.scroll = DumpScroll;
    w->cb.event = DumpEvent;
    w->cb.close = DumpClose;
    w->iconNumber = kDumpIcon;
    w->helpKey = "@(=):dump";
    w->popupTable = g_dumpMenu;
    // The state has to be in the map before the toolbar is attached and the window opened, because
    // the callbacks set above look it up there.
    g_dumps[w] = v;
    FILEVIEW_AttachToolbar(w, DumpToolbar());
    WIN_OpenWindow();
    // The cursor's line comes to the top once the layout is known.
    g_dumps[w].cursorToTop = cursor >= 0;
}

// ---- PATCH -------------------------------------------------------------------------------

void FILEVIEW_CmdPatch(uint64_t)
{
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, 0);
    const uint32_t type = CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY);
    const bool hasOffset = (type & (PAR_HEX | PAR_INTEGER)) != 0;
    const int64_t offset = hasOffset ? PAR_Result.value.i : -1;
    const int n = CBF_ParseDataList(0);
    // The parsed bytes are copied out of the parser's own buffer before parsing ends. A negative
    // count gives an empty vector.
    std::vector<uint8_t> data(CBF_DataBytes(), CBF_DataBytes() + std::max(n, 0));
    CBF_EndOfCommand();
    // Without an offset or without data the command does nothing, and the file is not even opened.
    if (!CBF_IsExecuting() || !hasOffset || data.empty())
        return;
    if (offset < 0)
        CBF_RaiseError("##cbf_valtoosmall");
    // Closes the file when one of the errors below leaves the function by unwinding.
    struct Guard {
        FileHandle stream;
        ~Guard()
        {
            if (stream != -1)
                FILE_Close(stream);
        }
    } guard{FILE_Open(file, FILE_WRITE)};
    if (guard.stream == -1)
        COM_RaiseFileError(file);
    // An offset behind the end leaves the position short of it.
    if (FILE_Seek64(guard.stream, offset) != offset)
        FILE_SetError(FILE_ERR_EOF, FILE_ABORT_MASK, file);
    // A short write counts as an error too. Bytes written before it stay in the file, as nothing
    // is rolled back.
    if (FILE_Write(guard.stream, data.data(), int64_t(data.size())) != int64_t(data.size()))
        COM_RaiseFileError(file);
    const FileHandle stream = guard.stream;
    // The guard gives the stream up before the explicit close, so it cannot be closed twice.
    // Closing by hand lets the result be checked, since buffered data may fail to reach the file
    // only then.
    guard.stream = -1;
    if (FILE_Close(stream) != 0)
        COM_RaiseFileError(file);
}
