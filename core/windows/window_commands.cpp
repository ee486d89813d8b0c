// Single requests to the host about one window or the frame (window order,
// clipboard, drag and drop, caret, host dialogs), the selection text, and the
// window-list helpers that look windows up by tag.
#include "core/windows/dsp.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "core/windows/cells.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Requests share one shape: DSP_BeginPacket, an op byte, its operands, then a send call, followed
// by DSP_SyncWithHost where the caller needs the host to have caught up. Dialog answers come later
// through a stored callback, and a message box is also kept as a copy so it can be asked again.
// The prefill part puts a window's command back on the command line: WIN_PrefillFromWindow marks
// the window as replaced, WIN_NoteReplacement records its successor, and WIN_FinishReplacement
// settles the result. These states live in file-level variables that WIN_ResetPrefill clears
// together.
char WIN_SelectionText[WIN_TEXT_BUFFER];

namespace {

char g_clipboard[WIN_TEXT_BUFFER];
char g_clipboardAlt[WIN_TEXT_BUFFER];
void (*g_dialogCallback)(int) = nullptr;

struct DropString {
    char text[WIN_TEXT_BUFFER] = {};
    // The -1 has to stay distinct from 0xFF, because a drop without a window is still sent while
    // -1 sends nothing.
    int window = -1;      // window byte, 0xFF without a window; -1 nothing pending
};
DropString g_drop;

// Three waits for the host with the events it sent handled in between; the
// current window and the input owner are kept.
void SyncAndProcessThrice()
{
    {
        WinCurrentScope keep;
        for (int i = 0; i < 3; ++i) {
            DSP_SyncWithHost();
            // Only the first two waits are followed by event handling. What the third wait brings
            // in is left for whoever processes events next.
            if (i < 2)
                MAIN_ProcessPendingEvents();
        }
    }
    CBF_MakeCommandLineOwner();
}

// Cells of a row as text, in the enhanced form.
int CellsToText(const WinRecord *w, const uint32_t *cells, int n, char *out)
{
    // The count returned is the one passed in, so callers reckon with one character per cell. They
    // also write the terminating zero themselves.
    CELLS_ToAsciiEnhanced(out, cells, n, (w->createFlags & WIN_CF_EXTATTR) != 0);
    return n;
}

// Gives the length without trailing blanks and leaves the text itself untouched: "ab  " with n = 4
// gives 2, and a row of blanks gives 0.
int TrimRight(const char *text, int n)
{
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}

} // namespace

// --- Window order, clipboard, drag and drop ------------------------------------

void DSP_QueryWindowOrder()
{
    // The waits belong to the request: WIN_FindByTag walks the window list again right after this
    // returns and relies on the order events having been handled. Those events can run other code,
    // so window pointers taken before the call should be looked up afresh.
    DSP_BeginPacket();
    DSP_PutByte('+');
    DSP_SendQueueOnly();
    SyncAndProcessThrice();
}

void DSP_CopyToClipboard(const char *text, const char *alternative)
{
    // Both stores are emptied before text is read, so text must not be the pointer
    // DSP_ClipboardText returned. With a null alternative they stay empty and the text goes to the
    // host alone.
    g_clipboard[0] = g_clipboardAlt[0] = '\0';
    if (alternative != nullptr) {
        STR_CopyBounded(g_clipboard, text, sizeof g_clipboard);
        STR_CopyBounded(g_clipboardAlt, alternative, sizeof g_clipboardAlt);
    }
    DSP_BeginPacket();
    DSP_PutByte('.');
    DSP_PutText(text, WIN_TEXT_BUFFER);
    DSP_SendCurrentPacket(); // the op ends the packet
}

// The pointer leads into a static buffer that the next DSP_CopyToClipboard overwrites, so a caller
// that needs the text longer has to copy it.
const char *DSP_ClipboardText()
{
    return g_clipboard;
}

void DSP_ClearAlternativeClipboard()
{
    g_clipboardAlt[0] = '\0';
}

void DSP_SendClipboardText(int mode, const uint8_t *data, int length)
{
    if (DSP_HostProtocolVersion < 36)
        return;
    DSP_BeginPacket();
    DSP_PutByte(';');
    DSP_PutByte(uint8_t(mode));
    // Stops eight bytes short of the packet limit so the closing zero still fits; data beyond that
    // is cut off without a message. A length of zero sends just the mode and the zero.
    for (int i = 0; i < length && DSP_PacketBytes() < DSP_PACKET_LIMIT - 8; ++i)
        DSP_PutByte(data[i]);
    DSP_PutByte(0);
    DSP_SendCurrentPacket(); // the op ends the packet
}

void WIN_SetDropString(WinRecord *w, const char *text)
{
    // The window is recorded before the length check, so a text that is too long still leaves a
    // drop pending, with empty text.
    g_drop.window = w != nullptr ? (w->slot & 0xFF) : 0xFF;
    if (std::strlen(text) >= WIN_TEXT_BUFFER) {
        MSG_ShowWarning("drop string buffer overflow!");
        g_drop.text[0] = '\0';
        return;
    }
    STR_CopyBounded(g_drop.text, text, sizeof g_drop.text);
}

const char *WIN_DropStringText()
{
    return g_drop.text;
}

// Appends to a packet the caller has already begun and neither starts nor sends one itself.
void DSP_EncodeDropString()
{
    if (g_drop.window < 0)
        return;
    DSP_PutByte(DSP_OP_DROP);
    DSP_PutByte(uint8_t(g_drop.window));
    DSP_PutText(g_drop.text, WIN_TEXT_BUFFER);
    // Marks the drop as sent, so a second call adds nothing until WIN_SetDropString runs again.
    // The text stays readable through WIN_DropStringText.
    g_drop.window = -1;
}

void DSP_StartDrag(int mode, const char *text)
{
    DSP_BeginPacket();
    DSP_PutByte('3');
    DSP_PutByte(uint8_t(mode));
    DSP_PutText(text, WIN_TEXT_BUFFER);
    DSP_SendCurrentPacket(); // the op ends the packet
}

void WIN_StartDragAndClear(int mode, const char *text)
{
    // The drag request goes out first, then the press state is cleared so that this press no
    // longer counts as a candidate for a drag.
    DSP_StartDrag(mode, text);
    WIN_Mouse.pressDeadline = 0;
    WIN_Mouse.dragCandidate = false;
}

void DSP_ReleaseMouse(int code)
{
    // Emptied before the request, not after it: the events handled in the waits below may set a
    // new drop string, and clearing later would lose it.
    g_drop.text[0] = '\0';
    DSP_BeginPacket();
    DSP_PutByte('6');
    DSP_PutByte(uint8_t(code));
    DSP_SendCurrentPacket(); // the op ends the packet
    SyncAndProcessThrice();
}

// --- Caret, command line and small settings ------------------------------------

void DSP_SetCaret(WinRecord *w, int column, int row, int shape)
{
    DSP_BeginPacket();
    if (DSP_HostProtocolVersion >= 37)
        DSP_PutByte('<');
    DSP_PutByte(')');
    DSP_PutByte(uint8_t(w->slot));
    // The same op with 0 here, as DSP_HideCaret sends it, carries no position or shape. Column and
    // row go out as single bytes, so just their low eight bits reach the host.
    DSP_PutByte(1);
    DSP_PutByte(uint8_t(column));
    DSP_PutByte(uint8_t(row));
    DSP_PutByte(uint8_t(shape));
    DSP_PutByte(0);
    DSP_SendCurrentPacket(); // the op ends the packet
}

void DSP_HideCaret(WinRecord *w)
{
    DSP_BeginPacket();
    DSP_PutByte(')');
    DSP_PutByte(uint8_t(w->slot));
    DSP_PutByte(0);
    DSP_SendCurrentPacket(); // the op ends the packet
}

void DSP_FocusCommandLine()
{
    DSP_BeginPacket();
    if (DSP_HostProtocolVersion >= 37)
        DSP_PutByte('<');
    DSP_PutByte('*');
    DSP_SendCurrentPacket(); // the op ends the packet
}

void DSP_SetCommandLineFlags(int flags)
{
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_COMMAND_LINE);
    // The low four bits alone are sent: flags of 0x1F go out as 0x0F.
    DSP_PutByte(uint8_t(flags & 0x0F));
    DSP_SendQueueOnly(); // the op ends the packet
}

void DSP_RefreshCommandLine()
{
    CBF_RefreshPrompt();
    CBF_SetCursorToEnd();
    CBF_UpdateCommandLine();
}

void DSP_SetWindowTitle(WinRecord *w, const char *text)
{
    if (DSP_HostProtocolVersion < 34)
        return;
    DSP_BeginPacket();
    if (w != nullptr) {
        DSP_PutByte(DSP_OP_STATE);
        DSP_PutByte(uint8_t(w->slot));
        // Bit 0x80 is added to the byte on the wire only; w->stateByte keeps its value. Without a
        // window the text follows op '8' directly, with no window byte.
        DSP_PutByte(uint8_t(w->stateByte | 0x80));
    } else {
        DSP_PutByte('8');
    }
    DSP_PutText(text);
    DSP_EndAndSend(DSP_OP_END_ANSWER);
}

void DSP_ResizeWindowToContent(WinRecord *w, int columns, int rows)
{
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_SHOW);
    DSP_PutByte(uint8_t(w->slot));
    DSP_PutByte(3);
    DSP_PutN255(uint32_t(columns));
    DSP_PutN255(uint32_t(rows));
    DSP_SendQueueOnly();
    // The request is only queued by the send above, so this wait is what lets the caller go on
    // after the host has caught up with the new size.
    DSP_SyncWithHost();
}

// The result tells whether the request could be sent: 0 for a host below protocol 34, else 1. It
// says nothing about what the user picks.
int DSP_EnterPickMode()
{
    if (DSP_HostProtocolVersion < 34)
        return 0;
    DSP_BeginPacket();
    DSP_PutByte('9');
    DSP_SendCurrentPacket(); // the op ends the packet
    return 1;
}

void DSP_SetTabWidth(int n)
{
    if (DSP_HostProtocolVersion < 40)
        return;
    DSP_BeginPacket();
    DSP_PutByte('@');
    DSP_PutByte(uint8_t(n));
    DSP_SendCurrentPacket(); // the op ends the packet
}

void DSP_MarkRemoteRequest(uint32_t word)
{
    DSP_BeginPacket();
    DSP_PutByte(':');
    DSP_PutU32(word);
    DSP_SendCurrentPacket(); // the op ends the packet
}

void DSP_PrintText(const char *text)
{
    if (DSP_HostProtocolVersion < 75)
        return;
    DSP_BeginPacket();
    DSP_PutByte('N');
    DSP_PutText(text);
    DSP_EndAndSend(DSP_OP_END_ANSWER);
}

// --- Host dialogs ---------------------------------------------------------------

namespace {

// Kinds of host dialog whose text is a message for the user (message
// boxes) rather than the title of a chooser.
bool IsMessageBox(int kind)
{
    // Only the low four bits choose the kind, so 0x13 counts as kind 3 and is a message box, while
    // 10 is not.
    const int base = kind & 0x0F;
    return base == 3 || base == 6 || base == 7 || base == 9;
}

// True when no screen driver answered the capability query: nothing would
// show a dialog or answer it, so the answer is "cancelled" at once, and
// what the dialog would have said goes to the console (standard error of a
// headless run) so that it is not lost.
bool AnsweredWithoutScreen(void (*answer)(int), const char *consoleText = nullptr)
{
    if (DSP_HostProtocolVersion != 0)
        return false;
    if (consoleText != nullptr && *consoleText != '\0')
        HOST_ConsoleLine(true, consoleText);
    // Cleared before the answer runs, so code inside the callback sees no dialog waiting. A true
    // result tells the caller to stop, since the answer has already been given.
    g_dialogCallback = nullptr;
    if (answer != nullptr)
        answer(DSP_DIALOG_CANCELLED);
    return true;
}

// The message or question box that waits for its answer, kept so that it
// can be shown again after its help.
struct HostBox {
    bool waiting = false;
    // Owned copies, because the caller's strings may be gone by the time the box is shown again.
    std::string first, second, third, message, helpKey;
    int kind = 0;
    void (*answer)(int) = nullptr;
};
HostBox g_box;

} // namespace

void DSP_HostDialog(const char *first, const char *second, const char *third, const char *message, int kind,
                    void (*answer)(int))
{
    // Done ahead of both early exits and choosers, so an older box can't be asked again once a new
    // dialog has been requested. It also frees the old strings, so the arguments must not point
    // into g_box.
    g_box = HostBox{};
    if (AnsweredWithoutScreen(answer, IsMessageBox(kind) ? message : nullptr))
        return;
    if (IsMessageBox(kind)) {
        auto text = [](const char *t) { return std::string(t != nullptr ? t : ""); };
        // A question's third text is its help topic: the host offers Help.
        const int base = kind & 0x0F;
        // Kinds 3 and 6 take the third text as help topic as well; kinds 7 and 9 keep it as plain
        // text and get an empty key.
        g_box = HostBox{true,  text(first), text(second), text(third), text(message),
                        base == 3 || base == 6 ? text(third) : std::string(), kind, answer};
    }
    g_dialogCallback = answer;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_HOST_DIALOG);
    // Hosts below protocol 64 get the kind without its upper bits: 0x13 is sent as 3.
    DSP_PutByte(uint8_t(DSP_HostProtocolVersion < 64 ? (kind & 0x0F) : kind));
    // On the wire the message comes first, ahead of the three texts, unlike the parameter order.
    // Null texts are sent as empty ones so that the field count stays fixed.
    DSP_PutText(message != nullptr ? message : "");
    DSP_PutText(first != nullptr ? first : "");
    DSP_PutText(second != nullptr ? second : "");
    DSP_PutText(third != nullptr ? third : "");
    DSP_SendCurrentPacket();
}

void DSP_HostDialogEx(const char *first, const char *second, uint8_t b1, uint8_t b2, void (*answer)(int))
{
    if (AnsweredWithoutScreen(answer, "screenshot not taken: there is no screen"))
        return;
    g_dialogCallback = answer;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_HOST_DIALOG);
    // Kind 10 has its own layout: two texts and then two plain bytes, instead of the four texts
    // DSP_HostDialog sends.
    DSP_PutByte(10);
    DSP_PutText(first != nullptr ? first : "");
    DSP_PutText(second != nullptr ? second : "");
    DSP_PutByte(b1);
    DSP_PutByte(b2);
    DSP_SendCurrentPacket();
}

// Judged by the callback alone, so a dialog requested with a null answer does not count as
// waiting.
bool DSP_HostDialogWaiting()
{
    return g_dialogCallback != nullptr;
}

void (*DSP_TakeDialogCallback())(int)
{
    return g_dialogCallback;
}

// Null means either that no box waits or that the waiting one has no help topic. The pointer is
// valid only until g_box is next replaced or cleared.
const char *DSP_HostBoxHelpKey()
{
    return g_box.waiting && !g_box.helpKey.empty() ? g_box.helpKey.c_str() : nullptr;
}

bool DSP_AskHostBoxAgain()
{
    if (!g_box.waiting)
        return false;
    // The copy is needed: DSP_HostDialog clears g_box before it reads its arguments, and pointers
    // into g_box itself would be left dangling.
    const HostBox box = g_box;
    DSP_HostDialog(box.first.c_str(), box.second.c_str(), box.third.c_str(), box.message.c_str(), box.kind,
                   box.answer);
    return true;
}

// Drops the kept copy, after which DSP_AskHostBoxAgain returns false and there is no help key.
void DSP_HostBoxAnswered()
{
    g_box = HostBox{};
}

void WIN_AskViaHostDialog(const char *text, void (*answer)(int), int kind, const char *helpKey)
{
    // The help key travels as the third text, so it becomes a help topic only when the low four
    // bits of kind are 3 or 6.
    DSP_HostDialog("", "", helpKey != nullptr ? helpKey : "", text, kind, answer);
}

// --- Selection text ---------------------------------------------------------------

int WIN_CopySelectionText(WinRecord *w, int size, char *buffer)
{
    // Written before any check, so size must be at least 1 and every early return leaves an empty
    // string.
    buffer[0] = '\0';
    const WinSelection &s = WIN_Selection;
    int at = 0;
    // Without a selection the window's highlight is copied instead. Its coordinates count from the
    // window's whole cell buffer, not from the scrolled content.
    if (s.rowFrom == WIN_NONE) {
        int r = w->hlRowFrom, from = w->hlColFrom;
        if (r < 0 || r >= w->bufRows || from < 0 || from >= w->bufCols)
            return 0;
        int to = std::min(w->hlColTo, w->bufCols - 1);
        // Both ends are inclusive: columns 3 to 7 give 5 cells. A reversed range gives 0, and the
        // next line keeps room for the terminating zero.
        int n = std::max(0, to - from + 1);
        n = std::min(n, size - 1);
        CellsToText(w, &w->Cell(from, r), n, buffer);
        buffer[n] = '\0';
        return n;
    }
    const WinView &v = w->view;
    // Selection rows count from the start of the content, the body's rows from the scroll
    // position: row 12 with scrollY 10 is body row 2. Results outside the body are sorted out
    // below.
    int rowFrom = s.rowFrom - v.scrollY, rowTo = s.rowTo - v.scrollY;
    int colFrom = s.colFrom == WIN_NONE ? 0 : std::max(0, s.colFrom - v.scrollX);
    int colTo = s.colTo == WIN_NONE ? w->capCols - 1 : s.colTo - v.scrollX;
    // One row of the data area; rows of a multi-row selection lose their
    // trailing blanks, and all but the last end with a line feed.
    enum RowKind { Single, Inner, Last };
    // False means the buffer is full and the copy must stop. A row outside the captured area is
    // skipped with true, so the rows after it are still copied.
    auto put = [&](int dataRow, int from, int to, RowKind kind) {
        if (dataRow < 0 || dataRow >= w->capRows)
            return true;
        to = std::min(to, w->capCols - 1);
        int n = std::max(0, to - from + 1);
        // The 2 stands for a line feed and the terminating zero. With at = 10 and n = 5 a size of
        // 17 is just enough, while 16 gives the warning and leaves the earlier rows intact and
        // terminated.
        if (at + n + 2 > size) {
            MSG_ShowWarning("selection buffer overflow!");
            return false;
        }
        // Rows lie bufCols apart, the full buffer width, even though just capCols columns of them
        // may be read.
        CellsToText(w, w->body + size_t(dataRow) * size_t(w->bufCols) + from, n, buffer + at);
        int kept = kind == Single ? n : TrimRight(buffer + at, n);
        at += kept;
        if (kind == Inner)
            buffer[at++] = '\n';
        buffer[at] = '\0';
        return true;
    };
    if (rowFrom == rowTo) {
        if (rowFrom < 0 || rowFrom >= w->capRows || colFrom > colTo || colFrom >= w->capCols)
            return 0;
        put(rowFrom, colFrom, colTo, Single);
        return at;
    }
    // Rows that run on to the next one end at the visible data width, not at colTo: with visCols
    // 80 and shownCols 5 they cover columns 0 to 74. Only the last row uses colTo.
    int width = v.visCols - v.shownCols;
    if (!put(rowFrom, colFrom, width - 1, Inner))
        return at;
    for (int r = rowFrom + 1; r < rowTo; ++r)
        if (!put(r, 0, width - 1, Inner))
            return at;
    put(rowTo, 0, colTo, Last);
    return at;
}

int WIN_SelectionToText(WinRecord *w)
{
    return WIN_CopySelectionText(w, WIN_TEXT_BUFFER, WIN_SelectionText);
}

void WIN_CopySelectionOf(WinRecord *w)
{
    if (WIN_Selection.owner != w && WIN_Selection.window != w)
        return;
    // Text already in the buffer is reused; the cells are read only when it is empty. Whoever
    // changes the selection must therefore empty the buffer or refill it.
    if (WIN_SelectionText[0] == '\0')
        WIN_CopySelectionText(w, WIN_TEXT_BUFFER, WIN_SelectionText);
    DSP_CopyToClipboard(WIN_SelectionText, nullptr);
}

// --- Window lookup by tag ------------------------------------------------------------

namespace {

bool Shown(const WinRecord *w)
{
    return !w->hidden && !w->minimised;
}

} // namespace

// Looks at shown windows only. The drop target or the focused window wins at once, a single match
// is returned as it is, and only several matches cost a round trip to the host.
WinRecord *WIN_FindByTag(uint32_t tag)
{
    WinRecord *single = nullptr;
    int matches = 0;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (!Shown(w) || w->tag != tag)
            continue;
        if (w == WIN_DropTarget || w->focused)
            return w;
        if (matches++ == 0)
            single = w;
    }
    if (matches <= 1)
        return single;
    DSP_QueryWindowOrder();
    // The list is searched again rather than using the match from above, since events handled
    // during the query may have reordered or closed windows. It can end with null for the same
    // reason.
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (Shown(w) && w->tag == tag)
            return w;
    }
    return nullptr;
}

// Takes the first match in list order, hidden or minimised ones included, unlike WIN_FindByTag.
// Without a match WIN_Current is left as it was.
int WIN_SelectByTag(uint32_t tag)
{
    for (int i = 0; i < WIN_Count(); ++i) {
        if (WIN_ListAt(i)->tag == tag) {
            WIN_Current = WIN_ListAt(i);
            return 1;
        }
    }
    return 0;
}

void WIN_ForEachWithTag(uint32_t tag, int (*function)(WinRecord *w, int index))
{
    WinRecord *before = WIN_Current;
    // Slots are collected first because the callback may close or reorder windows, which would
    // upset a walk over the live list.
    std::vector<int> slots;
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i)->tag == tag)
            slots.push_back(WIN_ListAt(i)->slot);
    int index = 0;
    for (int slot : slots) {
        WinRecord *w = WIN_BySlot(slot);
        // A slot may have been emptied or given to another window by an earlier callback, hence
        // the second look at the tag. Skipped slots don't use up an index.
        if (w == nullptr || w->tag != tag)
            continue;
        WIN_Current = w;
        if (function(w, index++) == 0)
            break;
    }
    WIN_Current = WIN_BySlot(before != nullptr ? before->slot : -1) == before ? before : nullptr;
}

// Walks the live list without a snapshot, so the callback should not add, close or reorder windows
// and let the walk go on. True ends the walk and becomes the result.
bool WIN_ForEachWindowUntil(bool (*function)(WinRecord *w, int index, void *argument), void *argument)
{
    if (function == nullptr)
        return false;
    for (int i = 0; i < WIN_Count(); ++i)
        if (function(WIN_ListAt(i), i, argument))
            return true;
    return false;
}

void WIN_FlagWindowsWithTag(uint32_t tag, uint32_t flags)
{
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i)->tag == tag)
            WIN_ListAt(i)->updateFlags |= flags;
}

// --- Command-line prefill ---------------------------------------------------------------

namespace {

struct Prefill {
    bool active = false;
    std::string savedTyped;
    bool overlay = false;
    WinRecord *replaced = nullptr;
    WinRecord *replacement = nullptr; // the window that took replaced's place
    WinReplacementHook hook = nullptr;
};
Prefill g_prefill;

} // namespace

bool WIN_PrefillActive()
{
    return g_prefill.active;
}

bool WIN_OverlayPending()
{
    return g_prefill.overlay;
}

void WIN_CancelOverlay()
{
    if (!g_prefill.overlay)
        return;
    g_prefill.overlay = false;
    g_prefill.hook = nullptr;
    // The value includes bit 0x2, which WIN_PollAllWindows takes as a full redraw, so the window
    // that keeps its place is drawn again.
    if (g_prefill.replaced != nullptr)
        g_prefill.replaced->updateFlags |= 0x20E;
    g_prefill.replaced = nullptr;
}

WinRecord *WIN_OverlayTarget()
{
    return g_prefill.overlay ? g_prefill.replaced : nullptr;
}

void WIN_EndOverlay()
{
    WIN_CancelOverlay();
}

void WIN_NoteReplacement(WinRecord *w)
{
    g_prefill.replacement = w;
}

WinRecord *WIN_ReplacementWindow()
{
    return g_prefill.replacement;
}

void WIN_FinishReplacement()
{
    WinRecord *w = g_prefill.replacement;
    // Taken out first, so that one noted replacement is settled only once.
    g_prefill.replacement = nullptr;
    // No window took the place, so the overlay is cancelled and the old window is redrawn.
    // Otherwise the state is dropped below without that redraw.
    if (w == nullptr) {
        WIN_EndOverlay();
        return;
    }
    WIN_Current = w;
    if (w->cb.statusLine != nullptr) {
        WIN_Selection.owner = w;
        WIN_Selection.handler = w->cb.statusLine;
    } else {
        WIN_Selection.handler = nullptr;
    }
    g_prefill.overlay = false;
    g_prefill.replaced = nullptr;
    // A hook still wanted must be fetched with WIN_TakeReplacementHook before this point.
    g_prefill.hook = nullptr;
}

int WIN_PrefillCommandLine(const char *prefix, const char *text, int cursor)
{
    // The two lengths together may be at most WIN_TEXT_BUFFER - 11. The check comes before any
    // change, so a refused call leaves the command line and an earlier prefill as they were.
    if (std::strlen(text) + std::strlen(prefix) + 10 >= WIN_TEXT_BUFFER) {
        CBF_ReportLineTooLong();
        return 0;
    }
    if (g_prefill.active) {
        WinCurrentScope keep;
        WIN_RestoreCommandLine();
    }
    CBF_RestoreOuterParseStack();
    CBF_MakeCommandLineOwner();
    MSG_ClearIf(0x4);
    g_prefill.savedTyped = CBF_TypedText();
    std::string typed = std::string(prefix) + text;
    if (!typed.empty() && typed.back() != ' ')
        typed += ' ';
    // The column counts from the start of the line, prompt included: a prompt of 6, a prefix of 3
    // and a cursor of 2 give 11. A negative cursor is passed on as -1.
    int column = cursor < 0 ? -1 : CBF_PromptLength() + int(std::strlen(prefix)) + cursor;
    CBF_SetTypedText(typed.c_str(), column);
    g_prefill.active = true;
    WIN_Current = nullptr;
    CBF_UpdateCommandLine();
    return 1;
}

int WIN_RestoreCommandLine()
{
    CBF_RestoreOuterParseStack();
    MSG_ClearIf(0x4);
    if (g_prefill.active)
        CBF_SetTypedText("", -1);
    // Callers that still need the current window wrap the call in a WinCurrentScope.
    WIN_Current = nullptr;
    g_prefill.active = false;
    return 1;
}

WinReplacementHook WIN_TakeReplacementHook()
{
    // Handing the hook over also clears it, so a second call gets null.
    return std::exchange(g_prefill.hook, nullptr);
}

void WIN_PrefillFromWindow(int cursor, WinReplacementHook hook)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    // An active prefill is ended here, before the new state is set, so WIN_PrefillCommandLine
    // finds none active and does not restore a second time.
    if (g_prefill.active) {
        WinCurrentScope keep;
        WIN_RestoreCommandLine();
    }
    g_prefill.replaced = w;
    g_prefill.overlay = true;
    g_prefill.hook = hook;
    // Skips the command's prefix but never runs past its end: "a:list" with a prefix length of 2
    // gives "list", and with 9 gives an empty text.
    const char *command = w->headerCommand + std::min<size_t>(size_t(w->cmdPrefixLen), std::strlen(w->headerCommand));
    WIN_PrefillCommandLine("", command, cursor);
}

// Has to run before a window's record goes away, or the prefill state would keep a pointer to it.
// Losing the replaced window also ends the overlay, which has no target without it.
void WIN_ForgetPrefillOwner(WinRecord *w)
{
    if (g_prefill.replaced == w) {
        g_prefill.replaced = nullptr;
        g_prefill.overlay = false;
    }
    if (g_prefill.replacement == w)
        g_prefill.replacement = nullptr;
}

void WIN_CallInputOwner(WinRecord *w)
{
    // The record is taken from the slot, so a window that has left it is not run. Parse stack and
    // WIN_Current are set before rerun, and the row caches are dropped even when nothing ran.
    WinRecord *again = WIN_BySlot(w->slot);
    if (again != nullptr && again->inputRecord != nullptr) {
        CBF_UseWindowParseStack(again->inputRecord);
        WIN_Current = again;
        again->inputRecord->ops->rerun(again->inputRecord, 0);
    }
    WIN_ForgetRowCaches();
}

// A waiting dialog's callback is dropped without being called, and an overlay ends without a
// redraw of its window.
void WIN_ResetPrefill()
{
    g_prefill = Prefill{};
    g_drop = DropString{};
    g_clipboard[0] = g_clipboardAlt[0] = '\0';
    g_dialogCallback = nullptr;
    g_box = HostBox{};
    WIN_SelectionText[0] = '\0';
}

// --- Native edit control, frame placement ----------------------------------------------

namespace {

// Room for the bytes of one editor piece in a packet.
constexpr size_t kEditorPiece = 16384;
// Lines from this value on are sent as 0xFFFF and a u32.
constexpr uint32_t kLineLong = 65520;
// Largest text the host can be asked for.
constexpr int kHostTextMax = 4096;

void PutLine(uint32_t line)
{
    if (line < kLineLong) {
        DSP_PutU16(uint16_t(line));
    } else {
        DSP_PutU16(0xFFFF);
        DSP_PutU32(line);
    }
}

// Starts an editor op: '(', the window byte, the sub-code.
void BeginEditorOp(const WinRecord *w, uint8_t code)
{
    DSP_BeginPacket();
    DSP_PutByte('(');
    DSP_PutByte(uint8_t(w->slot));
    DSP_PutByte(code);
}

} // namespace

void DSP_SendEditorText(WinRecord *w, const char *text, size_t length, uint32_t cursor, bool insert)
{
    if (length == 0 && insert) {
        DSP_SyncWithHost();
        return;
    }
    // Event dispatch is held back so no handler runs between the pieces. It is resumed only if the
    // caller had not deferred it already.
    bool wasDeferred = WIN_EventDispatchDeferred();
    WIN_DeferEventDispatch();
    // An empty replacement is one piece without text: the control empties.
    for (size_t at = 0; at < length || (at == 0 && length == 0);) {
        size_t n = std::min(kEditorPiece, length - at);
        bool first = at == 0, last = at + n == length;
        // Bit 1 marks the first piece of a replacement and bit 2 the last piece. Replacing 40000
        // bytes sends 16384, 16384 and 7232 with flags 1, 0 and 2; a text that fits one piece gets
        // 3.
        uint8_t flag = uint8_t((first ? (insert ? 4 : 1) : 0) | (last ? 2 : 0));
        BeginEditorOp(w, flag);
        if (first && !insert) {
            DSP_PutU32(uint32_t(length));
            DSP_PutU32(cursor);
        }
        for (size_t i = 0; i < n; ++i)
            DSP_PutByte(uint8_t(text[at + i]));
        DSP_PutByte(0);
        DSP_SendCurrentPacket();
        at += n;
        // With no text, at stays 0 and the loop condition would hold forever.
        if (length == 0)
            break;
    }
    if (!wasDeferred)
        WIN_ResumeEventDispatch();
    DSP_SyncWithHost();
}

void DSP_FetchEditorText(WinRecord *w)
{
    BeginEditorOp(w, 16);
    DSP_SendQueueOnly();
    DSP_SyncWithHost();
}

void DSP_SetEditorCursor(WinRecord *w, uint32_t line, uint16_t column, bool select)
{
    BeginEditorOp(w, select ? 5 : 4);
    PutLine(line);
    DSP_PutU16(column);
    DSP_SendQueueOnly();
    DSP_SyncWithHost();
}

void DSP_ReplaceEditorLine(WinRecord *w, const char *text)
{
    BeginEditorOp(w, 6);
    DSP_PutText(text);
    DSP_SendQueueOnly();
}

void DSP_SetEditorStatus(WinRecord *w, const char *text, int kind)
{
    // Kind 0 gives code 8 and kind 2 gives code 10 from protocol 68 on. Other kinds, and kind 2 on
    // an older host, use 9.
    uint8_t code = kind == 0 ? 8 : (kind == 2 && DSP_HostProtocolVersion >= 68 ? 10 : 9);
    BeginEditorOp(w, code);
    DSP_PutText(text);
    DSP_SendQueueOnly();
    WIN_ForgetRowCaches();
}

void DSP_EditorSoftkeyAction(WinRecord *w)
{
    BeginEditorOp(w, 11);
    DSP_SendQueueOnly();
    DSP_SyncWithHost();
}

size_t DSP_FetchHostText(int32_t selector, char *buffer, size_t size)
{
    if (buffer == nullptr || selector < 0)
        return 0;
    DSP_BeginPacket();
    DSP_PutByte('P');
    DSP_PutU32(uint32_t(selector));
    DSP_PutU16(uint16_t(std::min<size_t>(size, kHostTextMax)));
    // The reply is the text, not event words: it is read back, not queued.
    HOST_PutU16(DSP_Enc.buf + DSP_Enc.start - 2, uint16_t(DSP_Enc.pos - DSP_Enc.start));
    HOST_SendRequest(nullptr);
    static uint8_t reply[4100];
    // The first word holds the room after it, 4098 bytes, when the call is made, and the reply's
    // length when it returns. The text is copied out without a terminating zero, so the caller
    // must go by the returned count.
    HOST_PutU16(reply, sizeof reply - 2);
    HOST_GetReply(reply);
    size_t got = HOST_GetU16(reply);
    if (got == 0xFFFF)
        got = sizeof reply - 2;
    size_t n = got >= 2 ? std::min(got - 2, size) : 0;
    std::memcpy(buffer, reply + 2, n);
    return n;
}

void DSP_PlaceFrame(int left, int top, int width, int height, int flags, int selector)
{
    if (DSP_HostProtocolVersion < 66)
        return;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_FRAME);
    // Width and height count only with their flag, 0x40 and 0x80; without it a 0 keeps the field
    // in place. Left and top are sent in either case, and the flags follow them.
    if (flags & 0x40)
        DSP_PutN255(uint32_t(width));
    else
        DSP_PutByte(0);
    if (flags & 0x80)
        DSP_PutN255(uint32_t(height));
    else
        DSP_PutByte(0);
    DSP_PutU16(uint16_t(left));
    DSP_PutU16(uint16_t(top));
    DSP_PutByte(uint8_t(flags));
    if (DSP_HostProtocolVersion >= 83)
        DSP_PutByte(uint8_t(selector));
    DSP_EndAndSend(DSP_OP_END_ANSWER);
}
