// The editor window in its built-in form: an edit buffer shown and changed
// as a list of lines in a character-cell window (line-number gutter of
// EDIT_GUTTER_COLUMNS columns on the left, one command row on top), with
// its button bar, status line and the opening of windows for every
// definition language.
//
// One window at a time holds a buffer's newest text (the buffer's holder):
// its line list may have changed lines that the buffer's text does not
// have yet. Every reader of the buffer commits the holder first
// (EDIT_CommitPending). Another window on the same buffer rebuilds its list
// from the buffer's text whenever that text changed under it, so that no
// list ever points into a text that was replaced.
#include "tools/edit.h"
#include "tools/edit_lines.h"
#include "tools/edit_native.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Window settings of the built-in form.
constexpr uint32_t kFlagsText = 0x86508;
constexpr uint32_t kFlagsProgram = 0x86708; // a kind with a statement check
constexpr int kIconText = 11;
constexpr int kIconProgram = 12;
constexpr int kContentWidth = 4096;
// Window settings of the native form: the host's edit control shows the text.
constexpr uint32_t kNativeFlagsText = 0x10;
constexpr uint32_t kNativeFlagsProgram = 0x210;
constexpr char kNoFileLoaded[] = "NO FILE LOADED";

struct EditorWindow {
    EditBuffer *buffer = nullptr;
    EditFileKind kind{};
    uint64_t serial = 0;
    uint32_t shownVersion = 0;
    // What the list was built from, for a window that is not the holder.
    const char *builtFrom = nullptr;
    uint64_t builtLength = 0;
    EditorState editor;
    // The native form: the host's edit control holds the text. Its text
    // comes back in pieces (event 0x620D) into `incoming`, which replaces
    // the buffer's text only when the end offset closes it whole.
    bool native = false;
    std::string incoming;
    bool receiving = false;
    uint32_t topLine = 0;          // the control's first visible line, as reported
};

std::map<WinRecord *, std::unique_ptr<EditorWindow>> g_windows;
uint32_t g_newSaveMode = 1;

EditorWindow *Of(const WinRecord *w)
{
    auto it = g_windows.find(const_cast<WinRecord *>(w));
    return it != g_windows.end() ? it->second.get() : nullptr;
}

bool Replaced(const EditorWindow &ew) { return ew.buffer == nullptr || ew.buffer->serial != ew.serial; }

// The list rebuilt from the buffer's text; the cursor stays where it can.
void Build(EditorWindow &ew)
{
    EditorState &e = ew.editor;
    const uint32_t line = e.cursorLine, column = e.cursorColumn;
    const char *text = ew.buffer->text != nullptr ? ew.buffer->text : "";
    EDIT_BuildLines(&e, text, size_t(ew.buffer->length));
    e.cursorLine = std::min<uint32_t>(line, uint32_t(e.lines.size() - 1));
    e.cursorColumn = std::min(column, e.lines[e.cursorLine].length);
    EDIT_DropSelection(&e);
    e.anchorLine = e.anchorColumn = EDIT_NONE;
    ew.builtFrom = ew.buffer->text;
    ew.builtLength = ew.buffer->length;
    ew.shownVersion = ew.buffer->version;
    ew.buffer->state &= ~uint32_t(EB_KEEP);
}

// The window's list matches the buffer's text: another window's newer text
// is committed first, and a text replaced under the list (a reload, a
// commit of another window, a text set from outside) builds it anew.
void Sync(WinRecord *w, EditorWindow &ew)
{
    EditBuffer *b = ew.buffer;
    if (b->holder != w)
        EDIT_CommitPending(b);
    if (ew.editor.lines.empty() || ew.shownVersion != b->version || ew.builtFrom != b->text ||
        ew.builtLength != b->length)
        Build(ew);
}

// The window takes its buffer: the old holder gives its text up first.
void TakeHolder(WinRecord *w, EditorWindow &ew)
{
    Sync(w, ew);
    ew.buffer->holder = w;
}

int DataRows(const WinRecord *w) { return std::max(0, w->view.visRows - w->view.shownRows); }
int DataCols(const WinRecord *w) { return std::max(0, w->view.visCols - w->view.shownCols); }

EditView ViewOf(const WinRecord *w)
{
    return EditView{w->view.scrollY, w->view.scrollX, DataRows(w), DataCols(w)};
}

void KeepVisible(WinRecord *w, EditorWindow &ew)
{
    EditView v = ViewOf(w);
    EDIT_KeepCursorVisible(&ew.editor, v);
    w->view.scrollY = int32_t(std::min<int64_t>(v.topLine, INT32_MAX));
    w->view.scrollX = int32_t(std::min<int64_t>(v.leftColumn, INT32_MAX));
    w->updateFlags |= WIN_UPD_CONTENT;
}

void Edited(EditorWindow &ew)
{
    ew.buffer->state |= EB_EDITED | EB_DRAFT;
}

uint32_t Cell(const EditCell &c) { return c.attr | c.ch; }

void DrawNotLoaded(WinRecord *w)
{
    const int top = w->view.scrollY;
    std::vector<std::vector<EditCell>> gutter, text;
    EditorState empty;
    EDIT_DrawRows(&empty, EditView{0, 0, DataRows(w), 0}, gutter, text);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    for (int r = 0; r < DataRows(w); ++r) {
        WIN_GotoXY(0, top + r);
        for (const EditCell &c : gutter[size_t(r)])
            WIN_PutCell(Cell(c));
    }
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, top);
    WIN_SetAttr(EDIT_ATTR_TEXT);
    WIN_PutString("not loaded");
    WIN_ClearToEol(EDIT_ATTR_TEXT | ' ');
    for (int r = 1; r < DataRows(w); ++r) {
        WIN_GotoXY(0, top + r);
        WIN_ClearToEol(EDIT_ATTR_BELOW | ' ');
    }
}

// Whether a text position lies inside the selection (end inclusive).
bool Selected(const EditorState &e, uint32_t line, uint32_t column)
{
    if (!EDIT_HasSelection(&e))
        return false;
    if (line < e.selStartLine || line > e.selEndLine)
        return false;
    if (line == e.selStartLine && column < e.selStartColumn)
        return false;
    if (line == e.selEndLine && column > e.selEndColumn)
        return false;
    return true;
}

int EditorDraw(WinRecord *w)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr)
        return 1;
    w->contentWidth = kContentWidth;
    if (Replaced(*ew)) {
        w->contentHeight = 1;
        DrawNotLoaded(w);
        return 1;
    }
    Sync(w, *ew);
    EditorState &e = ew->editor;
    const int rows = DataRows(w);
    w->contentHeight = int32_t(std::min<size_t>(e.lines.size(), INT32_MAX));
    if (int64_t(e.lines.size()) <= rows)
        w->view.scrollY = 0;
    EditView view = ViewOf(w);
    std::vector<std::vector<EditCell>> gutter, text;
    const int result = EDIT_DrawRows(&e, view, gutter, text);
    for (int r = 0; r < rows; ++r) {
        const int row = int(view.topLine) + r;
        WIN_SelectRegion(WIN_REGION_ROWHEAD);
        WIN_GotoXY(0, row);
        for (const EditCell &c : gutter[size_t(r)])
            WIN_PutCell(Cell(c));
        WIN_SelectRegion(WIN_REGION_DATA);
        WIN_GotoXY(int(view.leftColumn), row);
        const uint64_t l = uint64_t(view.topLine) + uint64_t(r);
        std::vector<EditCell> &cells = text[size_t(r)];
        if (l < e.lines.size() && EDIT_HasSelection(&e) && l >= e.selStartLine && l <= e.selEndLine) {
            // The selected characters in their attribute's selected look.
            const EditLine &line = e.lines[size_t(l)];
            for (uint32_t i = 0; i <= line.length; ++i) {
                if (!Selected(e, uint32_t(l), i))
                    continue;
                const uint32_t from = EDIT_DisplayColumn(&e, line, i);
                const uint32_t to = i < line.length ? EDIT_DisplayColumn(&e, line, i + 1) : from + 1;
                for (uint32_t c = from; c < to; ++c) {
                    const int64_t x = int64_t(c) - view.leftColumn;
                    if (x >= 0 && x < int64_t(cells.size()))
                        cells[size_t(x)].attr |= EDIT_ATTR_SELECTED;
                }
            }
        }
        for (const EditCell &c : cells)
            WIN_PutCell(Cell(c));
    }
    WIN_SetVScrollBar(int64_t(e.lines.size()), view.topLine, rows);
    WIN_SetHScrollBar(kContentWidth, view.leftColumn, DataCols(w));
    return result;
}

int EditorScroll(WinRecord *w)
{
    const int result = WIN_ApplyScrollDelta(w);
    if (result == 2) {
        WinCurrentScope scope(w);
        WIN_MarkScrolled();
    }
    return 2;
}

// The text position under the pointer; false outside the text rows.
void PointerPosition(const WinRecord *w, uint32_t *row, uint32_t *column, bool *inGutter)
{
    const int col = WIN_Selection.pointerCol - w->fixedCols;
    *inGutter = col < 0;
    *column = uint32_t(std::max(0, col + w->view.scrollX));
    *row = uint32_t(std::max(0, WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY));
}

void SaveAction(WinRecord *w);
void EditorStatus(WinRecord *w);

// The label of the built-in form's context menu entries act on the
// current window as the events do.
int EditorEvent(WinRecord *w, int code)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr)
        return 0;
    // A right click without marks: the window's own menu (Cut, Copy,
    // Paste) opens.
    if (code == 114)
        return 1;
    if (Replaced(*ew))
        return code == 1 || code == 7 || code == 100 || code == 112 || code == 116;
    EditorState &e = ew->editor;
    switch (code) {
    case 1:
    case 7:
    case 100:
    case 112:
    case 116:
        return 1;
    case 6:
        EDIT_CheckChangedOnDisk(ew->buffer);
        return 1;
    case 30:
        SaveAction(w);
        return 1;
    case 102:
    case 107:
    case 530:
    case 536:
        return 0;
    default:
        break;
    }
    const bool pointer = code == 2 || code == 104 || code == 3 || code == 105 || code == 4 || code == 117 ||
                         code == 119;
    const bool keys = code == 18 || code == 32 || (code >= 256 && code <= 557);
    if (!pointer && !keys)
        return 0;
    TakeHolder(w, *ew);
    WIN_Current = w;
    uint32_t row = 0, column = 0;
    bool gutter = false;
    if (pointer)
        PointerPosition(w, &row, &column, &gutter);
    switch (code) {
    case 2:
    case 104:
        EDIT_PointerPress(&e, row, column, gutter);
        break;
    case 3:
    case 105:
        EDIT_PointerDrag(&e, row, column);
        break;
    case 4:
        EDIT_SelectWord(&e);
        break;
    case 117:
    case 119:
        // Below the text there is no context menu.
        if (row >= e.lines.size())
            return 1;
        if (!Selected(e, row, column))
            EDIT_PointerPress(&e, row, column, gutter);
        KeepVisible(w, *ew);
        // Not taken: the window manager shows the context menu.
        return 0;
    case 257:
        EDIT_SelectAll(&e);
        break;
    case 281:
        if (EDIT_Redo(&e)) {
            EDIT_DropSelection(&e);
            Edited(*ew);
        }
        break;
    case 282:
        if (EDIT_Undo(&e))
            Edited(*ew);
        break;
    default:
        if (code >= 513 && code <= 557) {
            if (!EDIT_CursorKey(&e, code))
                return 0;
        } else if (EDIT_EditKey(&e, code) != 0) {
            Edited(*ew);
        }
        break;
    }
    KeepVisible(w, *ew);
    if (WIN_Selection.owner == w)
        EditorStatus(w);
    return 1;
}

void EditorStatus(WinRecord *w)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr)
        return;
    if (!Replaced(*ew) && !ew->native)
        Sync(w, *ew);
    const std::string s = EDIT_StatusText(ew->buffer, &ew->kind,
                                          Replaced(*ew) || ew->native ? nullptr : &ew->editor, Replaced(*ew),
                                          ew->native ? EDIT_NativeColumn(w) : EDIT_STATUS_FIRST_POSITION);
    if (std::strcmp(w->statusText, s.c_str()) != 0) {
        STR_CopyBounded(w->statusText, s.c_str(), sizeof w->statusText);
        w->statusChanged = true;
    }
}

// The buffer's text changed under the window (a reload, another window's
// edits): it is drawn again.
void EditorPoll(WinRecord *w)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr)
        return;
    if (!Replaced(*ew) && ew->shownVersion != ew->buffer->version)
        w->updateFlags |= WIN_UPD_CONTENT;
    // The marks follow the buffer also while another window owns the
    // selection (a save from a button or the command line clears EDITED):
    // the status is made from what the window holds, without syncing it.
    const EditorState *e = &ew->editor;
    if (Replaced(*ew) || ew->native || e->lines.empty() || e->cursorLine >= e->lines.size())
        e = nullptr;
    const std::string status =
        EDIT_StatusText(ew->buffer, &ew->kind, e, Replaced(*ew), ew->native ? EDIT_NativeColumn(w) : EDIT_STATUS_FIRST_POSITION);
    if (std::strcmp(w->statusText, status.c_str()) != 0) {
        STR_CopyBounded(w->statusText, status.c_str(), sizeof w->statusText);
        w->statusChanged = true;
    }
}

void EditorClose(WinRecord *w)
{
    auto it = g_windows.find(w);
    if (it == g_windows.end())
        return;
    EditorWindow &ew = *it->second;
    if (!Replaced(ew)) {
        if (ew.buffer->holder == w) {
            EDIT_CommitPending(ew.buffer);
            ew.buffer->holder = nullptr;
        }
        if (ew.buffer->openCount > 0)
            --ew.buffer->openCount;
    } else if (ew.buffer != nullptr && ew.buffer->holder == w) {
        ew.buffer->holder = nullptr;
    }
    EDIT_DetachNativeLine(w);
    if (WIN_Current == w)
        WIN_Current = nullptr;
    g_windows.erase(it);
}

// ---- The native form ------------------------------------------------------------------

// The whole text goes to the host's control, replacing what it showed. The
// second size is the line count: each line end becomes two bytes there.
void SendNativeText(WinRecord *w, const char *text, size_t length)
{
    const uint32_t lines = uint32_t(1 + std::count(text, text + length, '\n'));
    DSP_SendEditorText(w, text, length, lines, false);
}

void FillNative(WinRecord *w, EditorWindow &ew)
{
    ew.receiving = false;
    ew.incoming.clear();
    if (Replaced(ew)) {
        SendNativeText(w, kNoFileLoaded, sizeof kNoFileLoaded - 1);
        return;
    }
    EditBuffer *b = ew.buffer;
    SendNativeText(w, b->text != nullptr ? b->text : "", size_t(b->length));
    ew.shownVersion = b->version;
    b->holder = w;
    b->state &= ~uint32_t(EB_KEEP);
}

// The control's text comes back into the buffer: the host sends it (or
// says that nothing changed) while the core waits.
void FetchNative(WinRecord *w)
{
    DSP_FetchEditorText(w);
}

int NativeDraw(WinRecord *w)
{
    w->updateFlags &= ~uint32_t(WIN_UPD_CONTENT);
    return 1;
}

// A scroll of the window moves the control's cursor to the new top line.
int NativeScroll(WinRecord *w)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr || WIN_PanDY == 0)
        return 1;
    const int64_t top = std::clamp<int64_t>(int64_t(ew->topLine) + WIN_PanDY, 0, INT32_MAX);
    WIN_PanDX = WIN_PanDY = 0;
    ew->topLine = uint32_t(top);
    DSP_SetEditorCursor(w, ew->topLine + 1, 0, false);
    return 2;
}

void SaveAction(WinRecord *w);

int NativeEvent(WinRecord *w, int code)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr)
        return 0;
    switch (code) {
    case 6: {
        if (Replaced(*ew)) {
            FillNative(w, *ew);
            return 1;
        }
        EditBuffer *b = ew->buffer;
        if (EDIT_CheckChangedOnDisk(b) != 0)
            return 1;
        if (b->holder != w)
            EDIT_CommitPending(b);
        if (ew->shownVersion == b->version)
            b->holder = w;
        else
            FillNative(w, *ew);
        return 1;
    }
    case 7:
        return 1;
    case 30:
        SaveAction(w);
        return 1;
    default:
        return 0;
    }
}

// ---- Buttons --------------------------------------------------------------------------

// The window a button acts on, while it still shows the buffer it opened with.
EditorWindow *ButtonWindow(WinRecord **w)
{
    *w = WIN_Current;
    EditorWindow *ew = *w != nullptr ? Of(*w) : nullptr;
    return ew != nullptr && !Replaced(*ew) ? ew : nullptr;
}

// "::edit.save" with the quoted name and what follows; false when the name
// cannot go on a command line (error beep).
bool RunOnName(const char *command, const EditBuffer *b, const char *after)
{
    std::string quoted;
    if (b->name[0] == '\0' || !EDIT_QuoteFileName(b->name, quoted)) {
        WIN_ErrorBeep();
        return false;
    }
    CBF_ExecuteString((std::string(command) + quoted + after).c_str());
    return true;
}

void SaveAction(WinRecord *w)
{
    WinCurrentScope scope(w);
    EditorWindow *ew = Of(w);
    if (ew == nullptr || Replaced(*ew))
        return;
    // A pseudo-buffer has no file: the file-name reader asks for one.
    RunOnName("::edit.save ", ew->buffer, ew->buffer->name[0] == '(' ? " *" : "");
}

void SaveButton(uint64_t)
{
    WinRecord *w = nullptr;
    if (ButtonWindow(&w) != nullptr)
        SaveAction(w);
}

void SaveAsButton(uint64_t)
{
    WinRecord *w = nullptr;
    if (EditorWindow *ew = ButtonWindow(&w); ew != nullptr)
        RunOnName("::edit.save ", ew->buffer, " *");
}

void SaveCloseButton(uint64_t)
{
    WinRecord *w = nullptr;
    EditorWindow *ew = ButtonWindow(&w);
    if (ew == nullptr) {
        if (w != nullptr && Of(w) != nullptr)
            WIN_Close(w);
        return;
    }
    EditBuffer *b = ew->buffer;
    if (!RunOnName("::edit.save ", b, ""))
        return;
    if (b->serial == ew->serial && (b->state & EB_EDITED) == 0) {
        WIN_Close(w);
        EDIT_DropBuffer(b);
    }
}

void QuitCloseButton(uint64_t)
{
    WinRecord *w = WIN_Current;
    EditorWindow *ew = w != nullptr ? Of(w) : nullptr;
    if (ew == nullptr)
        return;
    if (!Replaced(*ew) && EDIT_AskSaveOnClose(ew->buffer, w) != 0)
        return;
    WIN_Close(w);
}

void CompileButton(uint64_t)
{
    WinRecord *w = nullptr;
    if (ButtonWindow(&w) != nullptr)
        EDIT_Compile();
}

void SaveCompileButton(uint64_t)
{
    WinRecord *w = nullptr;
    EditorWindow *ew = ButtonWindow(&w);
    if (ew == nullptr || !RunOnName("::edit.save ", ew->buffer, ""))
        return;
    WinCurrentScope scope(w);
    EDIT_Compile();
}

// The context menu: the current window gets the event of the item.
void ContextAction(uint64_t code)
{
    WinRecord *w = WIN_Current;
    if (w != nullptr && Of(w) != nullptr)
        EditorEvent(w, int(code));
}

CmdEntry g_contextMenu[] = {
    {.kindFlags = CMD_BUTTON, .display = "[:edit]Cut", .arg = {.num = 280}, .handler = ContextAction},
    {.kindFlags = CMD_BUTTON, .display = "[:edit]Copy", .arg = {.num = 259}, .handler = ContextAction},
    {.kindFlags = CMD_BUTTON, .display = "[:edit]Paste", .arg = {.num = 278}, .handler = ContextAction},
    {},
};

// ---- Opening ---------------------------------------------------------------------------

void OptAutoSave(uint64_t) { g_newSaveMode = 2; }
void OptNoSave(uint64_t) { g_newSaveMode = 0; }

CmdEntry g_openOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "AS", .longName = "AUTOSAVE", .display = "AutoSave ",
     .handler = OptAutoSave, .helpKey = "@(=):edit."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NS", .longName = "NOSAVE", .display = " NoSave  ",
     .handler = OptNoSave, .helpKey = "@(=):edit."},
    {},
};

// The command that opens a kind's files.
const char *OpeningWord(const EditFileKind &kind)
{
    static constexpr struct {
        const char *kind, *word;
    } kWords[] = {{"SCRIPTUM", "PEDIT"}, {"MENU", "MENU.PROGRAM"}, {"DIALOG", "DIALOG.PROGRAM"}};
    for (const auto &k : kWords)
        if (std::strcmp(kind.name, k.kind) == 0)
            return k.word;
    return "EDIT";
}

// File types of the script kind.
constexpr uint32_t kScriptFileType = 5;

} // namespace

CmdEntry EDIT_DefaultButtons[] = {
    {.kindFlags = 0x00C, .shortName = "SAVE", .display = "[:esave]Save", .handler = SaveButton},
    {.kindFlags = 0x40C, .display = "[:esaveas]Save As..", .handler = SaveAsButton},
    {.kindFlags = 0x80C, .shortName = "CLOSE", .display = "[:esaveclose]Save+Close", .handler = SaveCloseButton},
    {.kindFlags = 0x80C, .display = "[:equitclose]Quit+Close", .handler = QuitCloseButton},
    {.kindFlags = 0x80C, .shortName = "COMP1", .display = "[:esavecomp]Save+Comp", .handler = SaveCompileButton},
    {.kindFlags = 0x00C, .shortName = "COMP2", .display = "[:ecomp]Compile", .handler = CompileButton},
    {},
};

void EDIT_SaveAsButton(uint64_t arg) { SaveAsButton(arg); }
void EDIT_SaveCloseButton(uint64_t arg) { SaveCloseButton(arg); }
void EDIT_QuitCloseButton(uint64_t arg) { QuitCloseButton(arg); }

EditorState *EDIT_WindowEditor(WinRecord *w)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr || Replaced(*ew) || ew->native)
        return nullptr;
    TakeHolder(w, *ew);
    return &ew->editor;
}

EditBuffer *EDIT_WindowBuffer(const WinRecord *w)
{
    EditorWindow *ew = Of(w);
    return ew != nullptr && !Replaced(*ew) ? ew->buffer : nullptr;
}

bool EDIT_IsEditorWindow(const WinRecord *w) { return Of(w) != nullptr; }

void EDIT_CommitPending(EditBuffer *b)
{
    if (b == nullptr || b->holder == nullptr)
        return;
    EditorWindow *ew = Of(b->holder);
    if (ew == nullptr || Replaced(*ew) || ew->buffer != b) {
        b->holder = nullptr;
        return;
    }
    if (ew->native) {
        // The host's control holds the newest text; it comes back while
        // the core waits (EDIT_StoreEditorText) or not at all.
        if (ew->shownVersion == b->version)
            FetchNative(b->holder);
        return;
    }
    // A list built from a text that was replaced since holds nothing newer.
    if (ew->shownVersion != b->version || ew->builtFrom != b->text || ew->builtLength != b->length)
        return;
    EditorState &e = ew->editor;
    EDIT_CommitPendingUndo(&e);
    const uint32_t state = b->state;
    if (EDIT_CommitLineList(b, &e)) {
        // The text is the list's now; the marks stay as the edits left them.
        b->state = state | EB_LOADED;
        ++b->version;
        ew->shownVersion = b->version;
        ew->builtFrom = b->text;
        ew->builtLength = b->length;
    }
}

void EDIT_ReleaseHolder(EditBuffer *b)
{
    if (b == nullptr || b->holder == nullptr)
        return;
    EDIT_CommitPending(b);
    if (EditorWindow *ew = Of(b->holder); ew != nullptr)
        EDIT_FreeLines(&ew->editor);
    b->holder = nullptr;
}

void EDIT_RefillWindow(WinRecord *w)
{
    EditorWindow *ew = Of(w);
    if (ew == nullptr)
        return;
    if (ew->native) {
        FillNative(w, *ew);
        return;
    }
    if (Replaced(*ew))
        return;
    Build(*ew);
    ew->buffer->holder = w;
    w->updateFlags |= WIN_UPD_CONTENT;
}

int EDIT_StoreEditorText(WinRecord *w, const char *data, int64_t offset, int64_t count)
{
    EditorWindow *ew = w != nullptr ? Of(w) : nullptr;
    if (ew == nullptr || !ew->native || Replaced(*ew) || count < 0 || (count > 0 && data == nullptr))
        return 0;
    if (offset == EDIT_TEXT_UNCHANGED && count == 0) {
        ew->receiving = false;
        ew->incoming.clear();
        return 1;
    }
    if (offset < EDIT_TEXT_UNCHANGED) {
        if (count != 0)
            return 0;
        // -2 - the control's first visible line.
        ew->topLine = uint32_t(std::min<int64_t>(-2 - offset, INT32_MAX));
        return 1;
    }
    const uint64_t have = ew->receiving ? ew->incoming.size() : 0;
    // Pieces come in order: one at 0 starts a text, every other one goes
    // on where the last ended. Anything else touches nothing.
    if (count > 0) {
        if (offset != 0 && uint64_t(offset) != have)
            return 0;
        if (!EDIT_NativePieceFits(uint64_t(offset), uint64_t(count)))
            return 0;
        if (offset == 0)
            ew->incoming.clear();
        ew->incoming.append(data, size_t(count));
        ew->receiving = true;
        return 1;
    }
    // The end offset closes the text: it must be what arrived.
    if (uint64_t(offset) != have)
        return 0;
    EditBuffer *b = ew->buffer;
    const bool crlf = b->crlf;
    EDIT_SetBufferBytes(b, ew->incoming.data(), ew->incoming.size());
    b->crlf = crlf;
    ew->incoming.clear();
    ew->incoming.shrink_to_fit();
    ew->receiving = false;
    ew->shownVersion = b->version;
    b->holder = w;
    return 1;
}

void EDIT_ResendEditControl(WinRecord *w)
{
    EditorWindow *ew = w != nullptr ? Of(w) : nullptr;
    if (ew != nullptr && ew->native)
        FillNative(w, *ew);
}

void EDIT_DropBuffer(EditBuffer *b)
{
    if (b->holder != nullptr)
        if (EditorWindow *ew = Of(b->holder); ew != nullptr)
            EDIT_FreeLines(&ew->editor);
    b->holder = nullptr;
    EDIT_FreeBuffer(b);
    for (auto &[w, ew] : g_windows)
        if (ew->buffer == b) {
            w->updateFlags |= WIN_UPD_CONTENT;
            if (ew->native && w->lifeState == WIN_LIFE_OPEN)
                FillNative(w, *ew);
        }
}

uint32_t EDIT_NewBufferSaveMode() { return g_newSaveMode; }

void EDIT_OpenEditor(const EditFileKind *kind, const char *defaultName)
{
    g_newSaveMode = (kind->fileFlags & 0xFF) == kScriptFileType ? 2 : 1;
    char name[FILE_PATH_MAX];
    // Bits 0x300 offer the file loaded last (a script's own file); 0x100
    // alone the default name; a caller's default name comes before both.
    const bool callerDefault = defaultName != nullptr && defaultName[0] != '\0';
    const uint32_t missing = callerDefault ? uint32_t(CBF_FILE_OPTIONAL) : kind->fileFlags & CBF_FILE_MISSING_MASK;
    const uint32_t flags = (kind->fileFlags & ~uint32_t(CBF_FILE_MISSING_MASK)) |
                           (missing == CBF_FILE_MISSING_MASK ? uint32_t(CBF_FILE_OPTIONAL) : missing);
    int given = CBF_ParseFileName(name, flags & ~uint32_t(0x4000));
    const uint32_t type = CBF_ParseNumber(" <line>  ");
    const int64_t line = (type & (PAR_HEX | PAR_INTEGER)) != 0 ? PAR_Result.value.i : 0;
    CBF_ParseOptions(g_openOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (name[0] == '\0' && callerDefault) {
        STR_CopyBounded(name, defaultName, sizeof name);
        given = 2;
    } else if (name[0] == '\0') {
        // The script loaded last, else the type's default name.
        const char *last = SCM_ScriptFileName();
        if (last == nullptr || last[0] == '\0' || last[0] == '(')
            CBF_RaiseError("##cbf_morearg");
        STR_CopyBounded(name, last, sizeof name);
        given = 2;
    }
    EditBuffer *b = EDIT_FindOrLoadBuffer(name, kind, given == 1 && (kind->fileFlags & 0x400) != 0);
    EDIT_CommitPending(b);
    CBF_CommitCommandLine(1);

    const bool program = kind->checkLine != nullptr;
    // The native form needs a screen with its own edit control; without
    // one (a headless run) the built-in form edits the text.
    const bool native = SETUP_Editor.type == 0 && DSP_HostProtocolVersion != 0;
    // A kind with a language of its own (the script kind: the command
    // language) edits its lines with the soft buttons of that language.
    const bool lineOwner = kind->statementTable != nullptr;
    WinRecord *w = native ? WIN_Create(lineOwner ? kNativeFlagsProgram : kNativeFlagsText, 0, 1, 0, 0, 0)
                          : WIN_Create(program ? kFlagsProgram : kFlagsText, EDIT_GUTTER_COLUMNS, 1,
                                       EDIT_GUTTER_COLUMNS, 0, 0);
    if (w == nullptr)
        return;
    auto ew = std::make_unique<EditorWindow>();
    ew->native = native;
    ew->buffer = b;
    ew->kind = *kind;
    ew->serial = b->serial;
    ew->editor.tabMode = SETUP_Editor.indentWithTab;
    ew->editor.indentWidth = uint32_t(std::clamp(SETUP_Editor.indentWidth, 0, SETUP_EDITOR_INDENT_MAX));
    ++b->openCount;
    w->cb.poll = EditorPoll;
    w->cb.draw = EditorDraw;
    w->cb.scroll = EditorScroll;
    w->cb.event = EditorEvent;
    w->cb.statusLine = EditorStatus;
    w->cb.close = EditorClose;
    if (native) {
        w->cb.poll = EditorPoll;
        w->cb.draw = NativeDraw;
        w->cb.scroll = NativeScroll;
        w->cb.event = NativeEvent;
        if (lineOwner)
            EDIT_AttachNativeLine(w, kind);
    }
    if (kind->windowTag != 0)
        w->tag = kind->windowTag;
    // Opened without a command line (a button, a script text): the command
    // word is kept, so that a save under another name opens the new file
    // the same way and never runs a bare name.
    if (w->headerCommand[0] == '\0')
        STR_CopyBounded(w->headerCommand, OpeningWord(*kind), sizeof w->headerCommand);
    w->iconNumber = program ? kIconProgram : kIconText;
    // The host's control has its own context menu.
    w->popupTable = native ? nullptr : g_contextMenu;
    w->helpKey = program ? "@(=):program" : "@(=):edit.";
    CmdEntry *buttons = kind->buttons != nullptr ? kind->buttons : EDIT_DefaultButtons;
    if (kind->buttons == nullptr) {
        const bool locked = b->name[0] == '(' || b->readOnly != 0;
        for (const char *entry : {"SAVE", "CLOSE", "COMP1"})
            CBF_SetEntryLockedByName(EDIT_DefaultButtons, entry, locked);
        for (const char *entry : {"COMP1", "COMP2"})
            CBF_SetEntryHiddenByName(EDIT_DefaultButtons, entry, kind->compileText == nullptr);
    }
    w->buttonTable = buttons;
    w->updateFlags |= WIN_UPD_BUTTONS;
    EditorWindow &placed = *ew;
    g_windows[w] = std::move(ew);
    if (kind->openHook != nullptr)
        kind->openHook(w, b->name);
    w->contentWidth = kContentWidth;
    WIN_OpenWindow();
    // The host's control draws itself and never asks for cells: the
    // window's updates (its buttons, status) go out from the start.
    if (native)
        w->sizeChanged = false;
    EDIT_RefillWindow(w);
    WIN_Current = w;
    if (placed.native) {
        // The control scrolls so that the line given is its top line.
        if (line >= 2) {
            placed.topLine = uint32_t(std::min<int64_t>(line - 1, INT32_MAX));
            DSP_SetEditorCursor(w, uint32_t(std::min<int64_t>(line, INT32_MAX)), 0, false);
        }
        EDIT_CheckChangedOnDisk(b);
        return;
    }
    EditorState &e = placed.editor;
    if (line >= 2) {
        e.cursorLine = uint32_t(std::min<int64_t>(line - 1, int64_t(e.lines.size()) - 1));
        w->view.scrollY = int32_t(e.cursorLine);
    } else {
        e.cursorLine = 0;
    }
    e.cursorColumn = 0;
    KeepVisible(w, placed);
    EDIT_CheckChangedOnDisk(b);
}

size_t EDIT_GetCurrentText(const char **text, const char **name)
{
    *text = nullptr;
    *name = "";
    EditorWindow *ew = WIN_Current != nullptr ? Of(WIN_Current) : nullptr;
    if (ew == nullptr || Replaced(*ew))
        return 0;
    EditBuffer *b = ew->buffer;
    EDIT_CommitPending(b);
    if (EDIT_CheckChangedOnDisk(b) != 0)
        return 0;
    *text = b->text != nullptr ? b->text : "";
    *name = b->name;
    return size_t(b->length);
}

std::string EDIT_SaveCurrentWindow()
{
    EditorWindow *ew = WIN_Current != nullptr ? Of(WIN_Current) : nullptr;
    if (ew == nullptr || Replaced(*ew))
        return {};
    EditBuffer *b = ew->buffer;
    if (b->name[0] == '\0' || b->name[0] == '(') {
        WIN_ErrorBeep();
        return {};
    }
    const std::string name = b->name;
    if (!RunOnName("::edit.save ", b, ""))
        return {};
    return (b->state & EB_EDITED) == 0 ? name : std::string();
}

int EDIT_Compile()
{
    EditorWindow *ew = WIN_Current != nullptr ? Of(WIN_Current) : nullptr;
    if (ew == nullptr || Replaced(*ew) || ew->kind.compileText == nullptr)
        return 0;
    EditBuffer *b = ew->buffer;
    EDIT_CommitPending(b);
    std::string text(b->text != nullptr ? b->text : "", size_t(b->length));
    if (!text.empty() && text.back() != '\n') {
        EDIT_AppendLine(b, "");
        // AppendLine added a line end after the text: the text itself ends
        // with the line end now, not with an empty line.
        b->length = text.size() + 1;
        b->text[b->length] = '\0';
        text.push_back('\n');
        EDIT_RefillWindow(WIN_Current);
    }
    // The language's parser shows its own errors on the message line.
    MSG_Line.errorShown = false;
    MSG_Line.errLineCounter = 0;
    MSG_Line.errColumn = -1;
    ew->kind.compileText(text.c_str(), text.size(), b->name);
    if (MSG_Line.errorShown) {
        // The native control's cursor goes to the error, its place selected.
        if (ew->native)
            DSP_SetEditorCursor(WIN_Current, MSG_Line.errLineCounter + 1,
                                uint16_t(std::clamp(MSG_Line.errColumn + 1, 0, 0xFFFF)), true);
        MSG_Status("errors occurred");
        return 0;
    }
    b->state &= ~uint32_t(EB_DRAFT);
    MSG_Status("compiled successfully");
    return 1;
}
