// The HISTory commands: size, recent-commands size, saving the history as a
// script, replaying the newest line and setting entries (the lines that
// STOre writes for the histories).
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Implements the HISTory commands as handlers reached through nested keyword tables, plus a window
// that lists the command records. The records stay behind the HIST_ functions; the code here
// parses arguments, calls those functions and draws. The handlers parse up to the end of the
// command and change something only while CBF_IsExecuting() holds, so a mere parse has no effect.
// The window callbacks and the context menu work together through the shared WIN_Selection and
// WIN_SelectionText: a press fills both, marked columns narrow the text, and the later events and
// menu entries read them.
constexpr int kLogType = 2;
constexpr uint32_t kSaveFlags = 0x9700FFFF;

void ShowSize() { MSG_InfoF("Size of command history: %i.", HIST_Size()); }
void ShowFileSize() { MSG_InfoF("Size of file history: %i.", HIST_RecentSize()); }

// A number within low..high, or fallback when none is given.
int ReadSize(int low, int high, int fallback)
{
    uint32_t type = CBF_ParseNumber(" <size>  ");
    CBF_EndOfCommand();
    // The caller picks a fallback that suits it: HistSize passes the current size, HistSizeFile
    // passes 0 to mean that nothing was given.
    if (type == PAR_EMPTY || type == 0)
        return fallback;
    // Compared as a signed 64-bit number and narrowed to int only at the end, so a huge input
    // cannot wrap into the permitted range.
    const int64_t v = int64_t(PAR_Result.value.i);
    // The range is enforced only during execution; in a mere parse the number comes back unchecked
    // and the callers drop it.
    if (CBF_IsExecuting()) {
        if (v < low)
            CBF_RaiseValTooSmall();
        if (v > high)
            CBF_RaiseValTooLarge();
    }
    return int(v);
}

// ---- The history window ---------------------------------------------------------
//
// One row per record, the newest at the bottom; the record at the recall
// cursor is marked (only its matched part while a filter is active). A
// click selects a record; its text can go to the command line or run.

constexpr uint32_t kHistoryFlags = 0x80009;
constexpr int kHistoryColumns = 257;
constexpr uint32_t kRecordAttr = 0x2000000;
constexpr uint32_t kRecallAttr = 0x2007C00;

struct DrawRows {
    // Both ends are inclusive.
    int first, last;     // content rows to draw
    // Counts only records with text, so it is also the number of rows used so far.
    int index = 0;       // content row of the next record
    // Rows start at 0, so -1 matches no record.
    int recallRow = -1;
};

// Called once per record by HIST_ForEachRecord; the order of the calls alone decides the row, and
// an empty record uses none.
void DrawRecord(size_t, size_t, const char *text, void *ctx)
{
    DrawRows &d = *static_cast<DrawRows *>(ctx);
    if (text[0] == '\0')
        return;
    // The counter advances before the clip test, because records above the visible part must still
    // be counted. With rows 10..20 visible, the eleventh record with text is the first one drawn,
    // at row 10.
    const int row = d.index++;
    if (row < d.first || row > d.last)
        return;
    WIN_GotoXY(0, row);
    const bool recalled = row == d.recallRow;
    const size_t filter = HIST_FilterLength();
    const int match = HIST_MatchOffset();
    const size_t n = std::min(std::strlen(text), size_t(kHistoryColumns));
    for (size_t i = 0; i < n; ++i) {
        // Without a filter the whole recalled record is marked. With a match offset of 4 and a
        // filter length of 3, only columns 4, 5 and 6 are; a negative offset marks nothing.
        bool marked = recalled && (filter == 0 || (match >= 0 && i >= size_t(match) && i < size_t(match) + filter));
        // The cast to uint8_t keeps a character above 127 from being sign-extended over the
        // attribute bits.
        WIN_PutCell((marked ? kRecallAttr : kRecordAttr) | uint8_t(text[i]));
    }
    WIN_ClearToEol(' ');
}

int HistoryDraw(WinRecord *w)
{
    const int count = HIST_CommandCount();
    // The height never drops below one row, even for an empty history.
    w->contentHeight = std::max(1, count);
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &s = WIN_Out;
    DrawRows d{.first = s.clipTop, .last = s.clipBottom};
    const int age = HIST_RecallAge();
    // Age counts back from the newest record, rows count down from the oldest. With 10 records,
    // age 0 is row 9 and age 3 is row 6; a negative age means that no record is recalled.
    d.recallRow = age < 0 ? -1 : count - 1 - age;
    HIST_ForEachRecord(DrawRecord, &d);
    // After the loop d.index is the first row without a record. Clearing starts there, or at the
    // top of the visible part when the records end above it.
    WIN_GotoXY(0, std::max(d.index, s.clipTop));
    WIN_ClearBelowCursor();
    return 1;
}

// The record of the selected row, or null.
const char *SelectedRecord(const WinRecord *w)
{
    // The selection is shared by all windows, so it counts only when it belongs to this one and
    // has a row.
    if (WIN_Selection.window != w || WIN_Selection.rowFrom == WIN_NONE)
        return nullptr;
    // Index 0 is the newest record, which sits in the last row, so the row is mirrored: of 10
    // records, row 9 gives index 0 and row 0 gives index 9.
    return HIST_CommandAt(HIST_CommandCount() - 1 - WIN_Selection.rowFrom);
}

// While text of the window is marked, the marked columns of the selected
// record become the selected text (what Copy and a drag take).
void TakeMarkedColumns(const WinRecord *w)
{
    const char *text = SelectedRecord(w);
    // With nothing marked, WIN_SelectionText stays as it was, which after a press is the whole
    // record.
    if (text == nullptr || w->markState == 0)
        return;
    const int length = int(std::strlen(text));
    const int from = std::max(0, WIN_Selection.colFrom == WIN_NONE ? 0 : int(WIN_Selection.colFrom));
    // A missing column stands for the start or end of the record, and both are clamped to the
    // text. For "Data.List" with columns 5 to 20, the end becomes 8 and the result is "List".
    const int to = std::min(length - 1, WIN_Selection.colTo == WIN_NONE ? length - 1 : int(WIN_Selection.colTo));
    // An empty record, or a mark that starts behind the text, gives from > to and therefore an
    // empty string.
    std::string part = from <= to ? std::string(text + from, size_t(to - from + 1)) : std::string();
    STR_CopyBounded(WIN_SelectionText, part.c_str(), sizeof WIN_SelectionText);
}

// Puts a text into the command line (leaving a command line being edited
// elsewhere first; nothing happens when that fails) and runs it when asked.
void ToCommandLine(const std::string &line, bool run)
{
    if (WIN_PrefillActive() && WIN_RestoreCommandLine() == 0)
        return;
    CBF_SetCommandText(line.c_str());
    if (run) {
        WIN_ClearAllMarks();
        CBF_SubmitCommandLine();
    }
}

// The history window that the context menu was opened for, or null.
WinRecord *MenuWindow()
{
    WinRecord *w = WIN_Current;
    return w != nullptr && w->cb.draw == HistoryDraw ? w : nullptr;
}

// Needs marked text; the context menu event has already put the marked columns into
// WIN_SelectionText.
void MenuCopy(uint64_t)
{
    if (WinRecord *w = MenuWindow(); w != nullptr && w->markState != 0)
        DSP_CopyToClipboard(WIN_SelectionText, nullptr);
}

void MenuCopyLine(uint64_t)
{
    WinRecord *w = MenuWindow();
    // Takes the record itself and not WIN_SelectionText, so the full line is copied even when only
    // a part is marked.
    if (const char *text = w != nullptr ? SelectedRecord(w) : nullptr)
        DSP_CopyToClipboard(text, nullptr);
}

// Serves two menu entries, told apart by their argument: 1 runs the text, 0 only places it. It
// works on WIN_SelectionText, so a marked part is used alone.
void MenuToCommandLine(uint64_t run)
{
    if (MenuWindow() != nullptr && WIN_SelectionText[0] != '\0')
        ToCommandLine(WIN_SelectionText, run != 0);
}

// Index of the Copy entry in g_historyMenu; it must follow when entries are added or moved ahead
// of it.
constexpr int kMenuCopyEntry = 1;
CmdEntry g_historyMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "History"},
    {.kindFlags = CMD_BUTTON, .display = "[:copy]Copy", .handler = MenuCopy},
    {.kindFlags = CMD_BUTTON, .display = "Copy line", .handler = MenuCopyLine},
    {.kindFlags = CMD_SEPARATOR, .shortName = "", .display = ""},
    {.kindFlags = CMD_BUTTON, .display = "Execute", .arg = {.num = 1}, .handler = MenuToCommandLine},
    {.kindFlags = CMD_BUTTON, .display = "Copy to cmdline", .arg = {.num = 0}, .handler = MenuToCommandLine},
    {},
};

int HistoryEvent(WinRecord *w, int code)
{
    switch (code) {
    case WIN_EV_PRESS: {
        // Turns the pointer row into a content row: pointer row 6 with 1 fixed row and a scroll
        // offset of 20 is row 25. A negative result lies in the fixed rows and hits no record.
        const int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
        const char *text = row >= 0 ? HIST_CommandAt(HIST_CommandCount() - 1 - row) : nullptr;
        if (text == nullptr)
            return 0;
        // The selection spans the whole record; an empty text still gets end column 0 and not -1.
        WIN_SetSelection(w, 0, std::max(0, int(std::strlen(text)) - 1), row);
        STR_CopyBounded(WIN_SelectionText, text, sizeof WIN_SelectionText);
        return 1;
    }
    case WIN_EV_CONTEXT_MENU:
        // Must come before the menu opens, because its handlers read WIN_SelectionText.
        TakeMarkedColumns(w);
        if (SelectedRecord(w) == nullptr) {
            // No record: the window gives up being current, so no menu opens.
            WIN_Current = nullptr;
            return 0;
        }
        // The menu table is shared by all history windows, so the lock is set anew at each
        // opening.
        CBF_SetEntryLocked(&g_historyMenu[kMenuCopyEntry], w->markState == 0);
        w->popupTable = g_historyMenu;
        return 0;
    case WIN_EV_RELEASE:
        TakeMarkedColumns(w);
        WIN_Current = nullptr;
        return 0;
    case WIN_EV_HEADER_CONTEXT_MENU:
    case WIN_EV_UNMARKED_CONTEXT_MENU:
        WIN_Current = nullptr;
        return 0;
    case WIN_EV_DRAG_TEXT:
        STR_CopyBounded(WIN_DropText, WIN_SelectionText, sizeof WIN_DropText);
        return 1;
    // Both events use the complete record, whatever is marked; only the double click also runs it.
    case WIN_EV_RELEASE_DONE:
    case WIN_EV_DOUBLE_CLICK: {
        const char *text = SelectedRecord(w);
        if (text == nullptr)
            return 0;
        ToCommandLine(text, code == WIN_EV_DOUBLE_CLICK);
        return 1;
    }
    default:
        return 0;
    }
}

void HistType(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // A reusable window: typed again, an open one comes to the front.
    WinRecord *w = WIN_Create(kHistoryFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    w->contentWidth = kHistoryColumns;
    w->contentHeight = std::max(1, HIST_CommandCount());
    // This pointer is also how MenuWindow recognises a history window, so another draw function
    // would disable the menu entries.
    w->cb.draw = HistoryDraw;
    w->cb.event = HistoryEvent;
    WIN_OpenWindow();
}

void HistSize(uint64_t)
{
    if (CBF_IsExecuting())
        ShowSize();
    const int size = ReadSize(1, HIST_SIZE_MAX, HIST_Size());
    if (!CBF_IsExecuting())
        return;
    // Also reached when no number was typed, then with the current size.
    HIST_Init(size);
    ShowSize();
}

void HistSizeFile(uint64_t)
{
    if (CBF_IsExecuting())
        ShowFileSize();
    // The fallback 0 is below the lower limit of 1, so during execution it can only mean that no
    // size was given.
    const int size = ReadSize(1, HIST_FILE_SIZE_MAX, 0);
    if (!CBF_IsExecuting() || size == 0)
        return;
    HIST_SetRecentSize(size);
    ShowFileSize();
}

void SaveLine(size_t, size_t, const char *text, void *ctx)
{
    if (text[0] == '\0')
        return;
    // Each command is indented by one blank.
    std::string line = std::string(" ") + text;
    // A line ending in '\' would join the next one when the file runs.
    if (line.back() == '\\')
        line += ' ';
    FILE_WriteLine(*static_cast<FileHandle *>(ctx), line.c_str());
}

void HistSave(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, kLogType | CBF_FILE_DEFAULT_NAME);
    CBF_EndOfCommand();
    // Returns before the backup, so with a capacity of 0 an existing file is left alone.
    if (!CBF_IsExecuting() || HIST_Capacity() == 0)
        return;
    FILE_AddTypeExtension(name, kLogType);
    // The backup has to precede FILE_Open, which is given the same name.
    if (!FILE_BackupIfEnabled(name))
        FILE_ReportError(FILE_ABORT_MASK, name);
    FileHandle stream = FILE_Open(name, kSaveFlags);
    if (stream == -1)
        return;
    STORE_WriteHeader(stream);
    // The address of the stream travels as the context that SaveLine writes to.
    HIST_ForEachRecord(SaveLine, &stream);
    FILE_Close(stream);
}

void HistExecute(uint64_t)
{
    CBF_EndOfCommand();
    // Does nothing when the command was typed; it acts only for other command sources.
    if (!CBF_IsExecuting() || CBF_Source() == CBF_SRC_TYPED)
        return;
    const char *newest = HIST_CommandAt(0);
    if (newest != nullptr)
        CBF_ExecuteString(newest);
}

// A text in double quotes with inner quotes doubled (as STOre writes it),
// or a word.
std::string ReadText(const char *display)
{
    char text[4200];
    text[0] = '\0';
    // The quotes are kept so that the next test can tell a quoted text from a plain word.
    CBF_ParseString(display, text, sizeof text, CBF_STR_KEEPQUOTES | CBF_STR_REQUIRED);
    std::string in = text, out;
    if (in.size() < 2 || in.front() != '"' || in.back() != '"')
        return in;
    // Walks between the outer quotes and turns each inner pair into one quote: "say ""hi"""
    // becomes say "hi".
    for (size_t i = 1; i + 1 < in.size(); ++i) {
        out += in[i];
        if (in[i] == '"' && in[i + 1] == '"')
            ++i;
    }
    return out;
}

void SetCmd(uint64_t)
{
    std::string text = ReadText("<string> ");
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        HIST_AddCommand(text.c_str());
}

// Shared by the HLL, ADDRESS, RANGE and TraceFIND entries, whose table argument supplies the kind.
void SetArgument(uint64_t kind)
{
    std::string text = ReadText("<string> ");
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        HIST_AddArgument(int(kind), text.c_str());
}

void SetFile(uint64_t)
{
    // The three texts are read in this fixed order, and the entry is added only once the whole
    // line has parsed.
    std::string tag = ReadText(" <kind>  ");
    std::string command = ReadText("<command>");
    std::string directory = ReadText("  <dir>  ");
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        HIST_AddRecent(tag.c_str(), command.c_str(), directory.c_str());
}

CmdEntry g_setTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "CMD", .display = "   CMD   ", .handler = SetCmd,
     .helpKey = "@(=):hist.set"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = SetFile,
     .helpKey = "@(=):hist.set"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "HLL", .display = "   HLL   ", .arg = {.num = HIST_HLL},
     .handler = SetArgument, .helpKey = "@(=):hist.set"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "ADDRESS", .display = " ADDRESS ", .arg = {.num = HIST_ADDRESS},
     .handler = SetArgument, .helpKey = "@(=):hist.set"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "RANGE", .display = "  RANGE  ", .arg = {.num = HIST_RANGE},
     .handler = SetArgument, .helpKey = "@(=):hist.set"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TF", .longName = "TRACEFIND", .display = "TraceFIND",
     .arg = {.num = HIST_TRACEFIND}, .handler = SetArgument, .helpKey = "@(=):hist.set"},
    {},
};

void HistSet(uint64_t)
{
    // There is no end-of-command check here, because the chosen entry's handler makes it after its
    // own arguments.
    CBF_DispatchKeyword(g_setTable);
}

CmdEntry g_sizeTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "", .longName = "CMD", .display = "   cmd   ", .handler = HistSize,
     .helpKey = "@(=):hist.size"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FILE", .display = "  FILE   ", .handler = HistSizeFile,
     .helpKey = "@(=):hist.size"},
    {},
};

CmdEntry g_histTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "", .longName = "TYPE", .display = "  type   ", .handler = HistType,
     .helpKey = "@(=):hist"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SIZE", .display = "  SIZE   ", .arg = {.table = g_sizeTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):hist.size"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SAVE", .display = "  SAVE   ", .handler = HistSave,
     .helpKey = "@(=):hist.save"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "X", .longName = "EXECUTE", .display = " eXecute ",
     .handler = HistExecute, .helpKey = "@(=):hist.execute"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = HistSet,
     .helpKey = "@(=):hist.set"},
    {},
};

} // namespace

// The one table visible outside; everything it leads to stays local to this unit.
CmdEntry HIST_Table[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "HIST", .longName = "HISTORY", .display = " HISTory ",
     .arg = {.table = g_histTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):hist"},
    {},
};
