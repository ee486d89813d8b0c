// TYPE: a text file in a window, with optional line numbers. Lines are
// counted in the background, 1000 at a time and at most 100 ms per poll, so
// a large file never blocks the user; a change of the file's size or time
// starts the count again.
#include "tools/fileview.h"
#include "tools/fileview_internal.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// A cell window, a child of the frame like the other file windows (the
// window prefixes, WinExt, still make it a window of its own), with its
// toolbar (in half columns and quarter lines) in rows of its own above
// the text.
constexpr uint32_t kTypeFlags = WIN_CF_PAN_STORE | FILEVIEW_CELL_WINDOW | WIN_CF_ELEMENTS | DLG_WF_FINE_UNITS;
constexpr int kTypeIcon = 14;
constexpr uint32_t kTypeTag = 0x45505954; // "TYPE"
constexpr int kNumberCols = 10;
constexpr int64_t kCountStep = 1000;
constexpr uint32_t kCountBudgetMs = 100;
constexpr int64_t kLastLine = 1000000000;
constexpr uint32_t kNumberAttr = 0x0600;
constexpr uint32_t kErrorAttr = 0x0700;
constexpr int kLineReadMax = 4197;

struct TypeView {
    FileViewFile file;
    bool lineNumbers = false;
    bool counting = true;
    int64_t counted = 0;         // lines counted so far
    int64_t countPosition = 0;   // where the count stands
    int64_t lines = 0;           // the line count once complete
    int64_t pendingLine = -1;    // 0-based target of a move, -1 none
    int64_t cursorLine = -1, cursorColumn = -1;
    int64_t highlightLine = -1;
};
std::map<const WinRecord *, TypeView> g_types;

TypeView *TypeOf(const WinRecord *w)
{
    auto it = g_types.find(w);
    return it == g_types.end() ? nullptr : &it->second;
}

int DataRows(const WinRecord *w)
{
    return std::max(0, w->view.visRows - w->view.shownRows);
}

int64_t KnownLines(const TypeView &v)
{
    return v.counting ? v.counted : v.lines;
}

void RestartCount(TypeView &v)
{
    v.counting = true;
    v.counted = 0;
    v.countPosition = 0;
}

// The top line and its file position.
void MoveTo(WinRecord *w, TypeView &v, FileHandle stream, int64_t line)
{
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(v.lines - 1, 0));
    FILE_Seek64(stream, 0);
    int64_t moved = 0;
    if (line > 0)
        FILE_MoveLines64(stream, line, &moved);
    FILE_ViewSetTop(w, FILE_Tell64(stream), int32_t(std::min<int64_t>(moved, INT32_MAX)),
                    int32_t(std::min<int64_t>(v.lines, INT32_MAX)));
    // The data region is placed by the scroll position when it is selected.
    w->view.scrollY = FILE_ViewTopLine(w);
}

// Counts on from where the count stands, within the time budget.
void CountLines(WinRecord *w, TypeView &v, FileHandle stream)
{
    const uint32_t start = HOST_GetTicks();
    FILE_Seek64(stream, v.countPosition);
    while (v.counting) {
        int64_t moved = 0;
        FILE_MoveLines64(stream, kCountStep, &moved);
        v.counted += moved;
        v.countPosition = FILE_Tell64(stream);
        if (moved < kCountStep) {
            v.counting = false;
            // A last line without a line end is a line too.
            const int64_t size = FILE_Size64(stream);
            if (size > 0 && FILE_Seek64(stream, size - 1) == size - 1 &&
                FILE_GetByte(stream) != uint8_t(FILE_LineEndChar(stream)))
                ++v.counted;
            v.lines = v.counted;
            WIN_ClearAllMarks();
            if (FILE_ViewTopLine(w) >= v.lines)
                v.pendingLine = std::max<int64_t>(v.pendingLine, v.lines - 1);
            break;
        }
        if (HOST_GetTicks() - start >= kCountBudgetMs)
            break;
    }
    if (v.counting)
        return;
    if (v.pendingLine >= 0) {
        MoveTo(w, v, stream, v.pendingLine);
        v.pendingLine = -1;
    }
}

// A synchronised line this window has still to follow (once counted).
bool ToFollow(const WinRecord *w, const TypeView &v)
{
    const FileViewSync &sync = FILEVIEW_Sync();
    return v.file.track != 0 && sync.lineState == 1 && sync.publisher != w && FILEVIEW_SyncIsForFile(v.file) &&
           sync.line >= 0 && (v.counting || sync.line < v.lines) && sync.line != v.file.followed;
}

void Follow(WinRecord *w, TypeView &v, FileHandle stream)
{
    if (v.counting || !ToFollow(w, v))
        return;
    const FileViewSync &sync = FILEVIEW_Sync();
    v.file.followed = sync.line;
    v.cursorLine = sync.line;
    v.cursorColumn = sync.column;
    v.highlightLine = sync.line;
    MoveTo(w, v, stream, std::max<int64_t>(0, sync.line - DataRows(w) / 2));
    WIN_Current = w;
    WIN_MarkScrolled();
}

std::string HeaderLine(const TypeView &v)
{
    std::string text = FILEVIEW_HeaderLine(v.file);
    if (v.cursorLine >= 0 && v.cursorLine < KnownLines(v) && v.cursorColumn >= 0) {
        char where[64];
        std::snprintf(where, sizeof where, " | line: %lld. col: %lld.", static_cast<long long>(v.cursorLine + 1),
                      static_cast<long long>(v.cursorColumn + 1));
        text += where;
    }
    return text;
}

void DrawMessage(WinRecord *w, const char *text)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, w->view.scrollY);
    WIN_SetAttr(kErrorAttr);
    WIN_PutString(text);
    WIN_ClearToEol(' ');
    WIN_GotoXY(0, w->view.scrollY + 1);
    WIN_ClearBelowCursor();
}

void DrawNumbers(WinRecord *w, const TypeView &v)
{
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    const int top = FILE_ViewTopLine(w);
    for (int row = 0; row < DataRows(w); ++row) {
        WIN_GotoXY(0, top + row);
        WIN_SetAttr(kNumberAttr);
        if (top + row < KnownLines(v))
            WIN_PrintUDec8Mark(uint32_t(top + row + 1));
        else
            WIN_PutString("         ");
        WIN_PrintSeparator();
    }
}

int DrawType(WinRecord *w)
{
    TypeView *v = TypeOf(w);
    if (v == nullptr)
        return 1;
    bool changed = false;
    const FileHandle stream = FILEVIEW_OpenViewFile(v->file, &changed);
    WIN_Current = w;
    if (stream == -1) {
        FILEVIEW_SetHeaderLine(w, "");
        DrawMessage(w, FILE_LastErrorText());
        return 1;
    }
    if (changed) {
        RestartCount(*v);
        FILEVIEW_ClearToolbarRow(w);
    }
    if (v->counting)
        CountLines(w, *v, stream);
    Follow(w, *v, stream);
    w->contentHeight = int(std::min<int64_t>(KnownLines(*v), INT32_MAX));
    // The view's line-count word bounds its scrolling.
    FILE_ViewSetLineCount(w, int32_t(std::min<int64_t>(KnownLines(*v), INT32_MAX)));
    const int result = FILE_ViewDraw(w, stream, FILE_Size64(stream));
    FILE_Close(stream);
    if (v->lineNumbers)
        DrawNumbers(w, *v);
    if (v->highlightLine >= 0)
        WIN_SetHighlight(w, 0, WIN_NONE, int(std::min<int64_t>(v->highlightLine, INT32_MAX)));
    FILEVIEW_SetHeaderLine(w, HeaderLine(*v));
    // Another draw follows while the lines are still being counted.
    return v->counting ? 4 : result;
}

// The toolbar shows what the draw found (size, lines, whether the file reads).
int TypeDraw(WinRecord *w)
{
    const int result = DrawType(w);
    DLG_UpdateWindow(w);
    return result;
}

void TypePoll(WinRecord *w)
{
    TypeView *v = TypeOf(w);
    if (v == nullptr)
        return;
    FileViewFile probe = v->file;
    bool changed = false;
    const FileHandle stream = FILEVIEW_OpenViewFile(probe, &changed);
    if (stream != -1)
        FILE_Close(stream);
    if (changed || v->counting || ToFollow(w, *v))
        w->updateFlags |= WIN_UPD_CONTENT;
}

int TypeScroll(WinRecord *w)
{
    TypeView *v = TypeOf(w);
    if (v == nullptr)
        return 1;
    const FileHandle stream = FILE_Open(v->file.name, FILE_READ);
    if (stream == -1) {
        WIN_PanDY = 0;
        return 1;
    }
    const int result = FILE_ViewScroll(w, stream);
    FILE_Close(stream);
    return result;
}

// The line under the pointer and the byte under its column: cursor line,
// column and offset.
void ClickAt(WinRecord *w, TypeView &v)
{
    const int col = WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX;
    const int64_t line = int64_t(WIN_Selection.pointerRow - w->fixedRows) + FILE_ViewTopLine(w);
    const FileHandle stream = FILE_Open(v.file.name, FILE_READ);
    v.cursorLine = v.cursorColumn = -1;
    if (stream == -1 || col < 0 || line < 0 || line >= KnownLines(v)) {
        if (stream != -1)
            FILE_Close(stream);
        WIN_ClearAllMarks();
        return;
    }
    FILE_Seek64(stream, 0);
    int64_t moved = 0;
    if (line > 0)
        FILE_MoveLines64(stream, line, &moved);
    const int64_t start = FILE_Tell64(stream);
    std::vector<char> text(size_t(kLineReadMax) + 1);
    const int64_t n = moved == line ? FILE_ReadLine(stream, text.data(), kLineReadMax) : -1;
    FILE_Close(stream);
    if (n < 0) {
        WIN_ClearAllMarks();
        return;
    }
    int64_t shown = 0, index = 0;
    const int tab = std::max(WIN_TabWidth, 1);
    for (; index < n && text[size_t(index)] != '\0' && text[size_t(index)] != '\n'; ++index) {
        const int64_t next = text[size_t(index)] == '\t' ? (shown / tab + 1) * tab : shown + 1;
        if (col < next)
            break;
        shown = next;
    }
    v.cursorLine = line;
    v.cursorColumn = index;
    v.file.offset = start + index;
    // The cell becomes the selection (the window takes it with the cell).
    FILE_ViewSelectAtPointer(w);
}

int TypeEvent(WinRecord *w, int code)
{
    TypeView *v = TypeOf(w);
    if (v == nullptr)
        return 0;
    // The host names a toolbar element.
    if (code == 103 && WIN_HandleElementClick(w, code) != 0)
        return 1;
    switch (code) {
    case 2:
        ClickAt(w, *v);
        w->updateFlags |= WIN_UPD_CONTENT;
        return 1;
    case 6:
        v->file.seen = false;
        w->updateFlags |= WIN_UPD_CONTENT;
        return 1;
    case 100:
        FILEVIEW_SetSyncFile(v->file.name);
        if (v->cursorLine >= 0)
            FILEVIEW_SetSyncPosition(v->cursorLine, std::max<int64_t>(v->cursorColumn, 0));
        FILEVIEW_SetSyncOffset(v->file.offset);
        FILEVIEW_SetSyncPublisher(w);
        return 1;
    case 104:
        FILEVIEW_ClearSyncOffset();
        FILEVIEW_ClearSyncPosition();
        v->highlightLine = -1;
        WIN_ClearAllMarks();
        return 1;
    default:
        return 0;
    }
}

void TypeClose(WinRecord *w)
{
    g_types.erase(w);
}

// ---- The "Type" menu ------------------------------------------------------------------

enum : int { kMenuDump = 1, kMenuEdit, kMenuPatch, kMenuCopy };

// The synchronised line of this view's file, or -1.
int64_t SyncLineOf(const TypeView &v)
{
    const FileViewSync &sync = FILEVIEW_Sync();
    return sync.lineState == 1 && sync.line >= 0 && FILEVIEW_SyncIsForFile(v.file) ? sync.line : -1;
}

// Runs on the view the menu was opened for (the current window). The view
// holds its file only while it draws, so nothing is open when DUMP or EDIT
// runs.
void TypeMenuAction(uint64_t item)
{
    WinRecord *w = WIN_Current;
    TypeView *v = TypeOf(w);
    if (v == nullptr)
        return;
    std::string command;
    switch (int(item)) {
    case kMenuDump:
    case kMenuEdit: {
        const bool dump = item == kMenuDump;
        if (!FILEVIEW_TypeMenuCommand(dump ? FileViewMenuItem::Dump : FileViewMenuItem::Edit, v->file.name,
                                      v->file.offset, dump ? 0 : SyncLineOf(*v), &command))
            ERR_Abort("##file_errsyntax");
        WIN_ExecInWindowMode(command.c_str());
        return;
    }
    case kMenuPatch:
        FILEVIEW_PrefillPatch(v->file);
        return;
    case kMenuCopy:
        WIN_CopySelectionOf(w);
        return;
    default:
        return;
    }
}

CmdEntry g_typeMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Type"},
    {.kindFlags = CMD_BUTTON, .display = "[:dump]Dump", .arg = {.num = kMenuDump}, .handler = TypeMenuAction,
     .helpKey = "@(=):dump"},
    {.kindFlags = CMD_BUTTON, .display = "[:edit]Edit", .arg = {.num = kMenuEdit}, .handler = TypeMenuAction,
     .helpKey = "@(=):edit."},
    {.kindFlags = CMD_BUTTON, .display = "PATCH...", .arg = {.num = kMenuPatch}, .handler = TypeMenuAction,
     .helpKey = "@(=):patch"},
    {.kindFlags = CMD_BUTTON, .display = "[:copy] Copy\tCtrl+C", .arg = {.num = kMenuCopy},
     .handler = TypeMenuAction},
    {},
};

// ---- The toolbar --------------------------------------------------------------------------

TypeView *CurrentType()
{
    return TypeOf(WIN_Current);
}

bool Usable(const TypeView &v)
{
    return v.file.seen && KnownLines(v) > 0;
}

// Moves to a line of those counted so far (the count may still run).
void MoveToKnown(WinRecord *w, TypeView &v, int64_t line)
{
    const FileHandle stream = FILE_Open(v.file.name, FILE_READ);
    if (stream == -1)
        return;
    const int64_t lines = v.lines;
    v.lines = KnownLines(v);
    MoveTo(w, v, stream, line);
    v.lines = lines;
    FILE_Close(stream);
    w->updateFlags |= WIN_UPD_CONTENT;
}

// The top line (1-based): a typed line from 1 to the line count moves there.
int LineAction(const ElementRecord *, char *text, int *state, const char *parameter)
{
    TypeView *v = CurrentType();
    if (v == nullptr)
        return 0;
    if (parameter == nullptr) {
        FILEVIEW_ToolState(state, Usable(*v));
        return FILEVIEW_PutToolNumber(text, "", int64_t(FILE_ViewTopLine(WIN_Current)) + 1);
    }
    uint64_t line = 0;
    if (Usable(*v) && FILEVIEW_ParseToolNumber(parameter, &line) && line >= 1 && line <= uint64_t(KnownLines(*v)))
        MoveToKnown(WIN_Current, *v, int64_t(line) - 1);
    return 0;
}

// "of " and the lines counted so far.
int LinesText(const ElementRecord *, char *text, int *state, const char *parameter)
{
    TypeView *v = CurrentType();
    if (v == nullptr || parameter != nullptr)
        return 0;
    FILEVIEW_ToolState(state, Usable(*v));
    return FILEVIEW_PutToolNumber(text, "of ", KnownLines(*v));
}

// First and last line.
template <bool ToEnd>
int EndAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    TypeView *v = CurrentType();
    if (v == nullptr)
        return 0;
    if (parameter == nullptr)
        return FILEVIEW_ToolState(state, Usable(*v));
    // While counting, the last line is the last one counted so far.
    MoveToKnown(WIN_Current, *v, ToEnd ? KnownLines(*v) - 1 : 0);
    return 0;
}

int FindAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    TypeView *v = CurrentType();
    return v != nullptr ? FILEVIEW_FindTool(Usable(*v), state, parameter) : 0;
}

int TrackAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    TypeView *v = CurrentType();
    return v != nullptr ? FILEVIEW_TrackTool(v->file, Usable(*v), state, parameter) : 0;
}

const ElementRecord *TypeToolbar()
{
    static const auto list = FILEVIEW_Toolbar(
        {LineAction, LinesText, EndAction<false>, EndAction<true>, FindAction, TrackAction, nullptr, nullptr});
    return list.data();
}

struct TypeOptions {
    bool track = false, lineNumbers = false;
};
TypeOptions g_typeOptions;

void OptTrack(uint64_t) { g_typeOptions.track = true; }
void OptLineNumbers(uint64_t) { g_typeOptions.lineNumbers = true; }

CmdEntry g_typeOptionTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "T", .longName = "TRACK", .display = "  Track  ", .handler = OptTrack,
     .helpKey = "@(=):type"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "LN", .longName = "LINENUMBERS", .display = "LineNumbers",
     .handler = OptLineNumbers, .helpKey = "@(=):type"},
    {},
};

} // namespace

bool FILEVIEW_TypeMenuCommand(FileViewMenuItem item, const char *file, int64_t offset, int64_t line,
                              std::string *out)
{
    if (!FILEVIEW_NameQuotable(file))
        return false;
    char tail[48] = "";
    if (item == FileViewMenuItem::Dump)
        std::snprintf(tail, sizeof tail, " 0x%llX", static_cast<unsigned long long>(std::max<int64_t>(offset, 0)));
    else if (line >= 0)
        std::snprintf(tail, sizeof tail, " %lld.", static_cast<long long>(line) + 1);
    *out = std::string(item == FileViewMenuItem::Dump ? "DUMP \"" : "EDIT \"") + file + "\"" + tail;
    return true;
}

FileViewFile *FILEVIEW_TypeFileOf(const WinRecord *w)
{
    TypeView *v = TypeOf(w);
    return v != nullptr ? &v->file : nullptr;
}

void FILEVIEW_CmdType(uint64_t)
{
    g_typeOptions = TypeOptions{};
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, 0);
    const uint32_t type = CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY | CBF_VAL_OPTIONS);
    int64_t line = -1;
    if (type & (PAR_HEX | PAR_INTEGER)) {
        line = PAR_Result.value.i;
        if (line < 1)
            CBF_RaiseError("##cbf_valtoosmall");
        if (line > kLastLine)
            CBF_RaiseError("##cbf_valtoolarge");
    }
    CBF_ParseOptions(g_typeOptionTable);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    FILEVIEW_CheckReadable(file);
    TypeView v;
    STR_CopyBounded(v.file.name, file, sizeof v.file.name);
    v.file.track = g_typeOptions.track ? 1 : 0;
    v.lineNumbers = g_typeOptions.lineNumbers;
    v.pendingLine = line >= 1 ? line - 1 : -1;
    const int numberCols = v.lineNumbers ? kNumberCols : 0;
    // Fixed rows: the command row and the toolbar's.
    WinRecord *w = WIN_Create(kTypeFlags, numberCols, 1 + FILEVIEW_TOOLBAR_ROWS, numberCols, 0, 0);
    if (w == nullptr)
        return;
    w->tag = kTypeTag;
    w->cb.poll = TypePoll;
    w->cb.draw = TypeDraw;
    w->cb.scroll = TypeScroll;
    w->cb.event = TypeEvent;
    w->cb.close = TypeClose;
    w->iconNumber = kTypeIcon;
    w->helpKey = "@(=):type";
    w->popupTable = g_typeMenu;
    FILE_ViewSetTop(w, 0, 0, 0);
    g_types[w] = v;
    FILEVIEW_AttachToolbar(w, TypeToolbar());
    WIN_OpenWindow();
}
