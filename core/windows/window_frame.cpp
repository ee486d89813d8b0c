// The parts every window has around its content: the header row with the
// command that opened it, the left header columns ending in a separator, the
// blank rest below the content, the background outside the visible window,
// titled boxes and a one-line message in place of the content.
#include "core/windows/win.h"

#include "core/interp/host.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstring>

uint32_t WIN_PendingGlobalFlags = 0;
bool WIN_SomethingToDraw = false;

namespace {

constexpr uint32_t kHeaderAttr = 0x0200CC00;
constexpr uint32_t kRowHeadAttr = 0xC400;
constexpr uint32_t kMessageAttr = 0x7800;
constexpr uint32_t kBoxAttr = 0x6E00;
constexpr uint32_t kSeparator = 16;
constexpr uint32_t kFullRedraw = 0x2;

} // namespace

void WIN_PollAllWindows()
{
    {
        WinCurrentScope keep;
        for (int i = 0; i < WIN_Count(); ++i) {
            WinRecord *w = WIN_ListAt(i);
            WIN_Current = w;
            w->updateFlags |= WIN_PendingGlobalFlags;
            if (w->cb.poll != nullptr)
                w->cb.poll(w);
            if (w->updateFlags & kFullRedraw)
                WIN_SomethingToDraw = true;
        }
    }
    WIN_PendingGlobalFlags = 0;
}

void WIN_DrawHeaderLine()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->fixedRows == 0 || w->cells.empty())
        return;
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(kHeaderAttr);
    WIN_PutString(w->headerCommand);
    if (w->cb.header != nullptr)
        w->cb.header(w);
    WIN_ClearToEol(kHeaderAttr + 0x20);
    WIN_GotoXY(0, WIN_Out.cursorRow + 1);
}

void WIN_FillHeaderRows()
{
    TextOutState &s = WIN_Out;
    if (s.cursorRow < s.clipTop)
        WIN_GotoXY(s.cursorCol, s.clipTop);
    for (int row = s.cursorRow; row <= s.clipBottom; ++row) {
        WIN_PadToColumn(s.clipRight);
        WIN_PutCell(kSeparator | s.attr);
        WIN_GotoXY(0, row + 1);
    }
}

void WIN_ClearRestOfWindow()
{
    TextOutState &s = WIN_Out;
    WIN_SelectRegion(WIN_REGION_DATA);
    int row = s.cursorRow;
    WIN_GotoXY(s.clipLeft, row);
    WIN_SetAttr(0);
    if (row <= s.clipBottom)
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, std::max(row, s.clipTop), 0x20);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_GotoXY(0, row);
    WIN_SetAttr(kRowHeadAttr);
    if (s.clipRight >= 0)
        WIN_FillHeaderRows();
}

void WIN_FillUnusedArea()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->cells.empty() || (w->createFlags & 0x78) == 0)
        return;
    WIN_SelectRegion(WIN_REGION_BUFFER);
    int lastCol = w->bufCols - 1, lastRow = w->bufRows - 1;
    int dataCols = std::max(0, w->view.visCols - w->view.shownCols);
    int dataRows = std::max(0, w->view.visRows - w->view.shownRows);
    WIN_FillRect(lastCol, w->fixedRows + dataRows - 1, w->fixedCols + dataCols, w->fixedRows - w->hdrRows,
                 WIN_CELL_BACKGROUND);
    if (w->hdrCols > 0)
        WIN_FillRect(w->fixedCols - w->view.shownCols - 1, w->fixedRows + dataRows - 1, w->fixedCols - w->hdrCols,
                     w->fixedRows, WIN_CELL_BACKGROUND);
    WIN_FillRect(lastCol, lastRow, w->fixedCols - w->hdrCols, w->fixedRows + dataRows, WIN_CELL_BACKGROUND);
}

void WIN_DrawTitledBox(int right, int bottom, int left, int top, const char *title)
{
    WIN_SetAttr(kBoxAttr);
    WIN_GotoXY(left, top);
    WIN_PutChar(1);
    if (title[0] == '\t')
        ++title;
    WIN_PrintPadded(title, std::max(0, right - left - 1));
    WIN_GotoXY(right, top);
    WIN_PutChar(3);
    for (int row = top + 1; row < bottom; ++row) {
        WIN_GotoXY(left, row);
        WIN_PutChar(24);
    }
    WIN_GotoXY(left, bottom);
    WIN_PutChar(16);
    for (int col = left + 1; col < right; ++col)
        WIN_PutChar(17);
    WIN_PutChar(18);
}

void WIN_ShowWindowMessage(const char *text)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    TextOutState &s = WIN_Out;
    w->stateBits |= 0x0A;
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(w->view.scrollX, w->view.scrollY);
    WIN_SetAttr(kMessageAttr);
    WIN_PutString(text);
    WIN_ClearToEol(kMessageAttr + 0x20);
    WIN_GotoXY(s.clipLeft, s.cursorRow + 1);
    if (s.cursorRow <= s.clipBottom)
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, s.cursorRow, kMessageAttr + 0x20);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    if (s.clipRight < 0)
        return;
    WIN_SetAttr(kRowHeadAttr);
    WIN_GotoXY(0, s.clipTop);
    WIN_FillHeaderRows();
}

bool WIN_CurrentIsFrozen()
{
    return WIN_Current != nullptr && WIN_Current->stateBits != 0;
}

namespace {

// Redraw requests: a window with one of them is drawn by every pass.
constexpr uint32_t kDrawRequests = WIN_UPD_CONTENT | WIN_UPD_START | WIN_UPD_PARTS;
// Time the main loop's pass spends on periodic windows (checked after each
// draw) and the first deadline a draw callback gets.
constexpr uint32_t kPeriodicBudgetMs = 20;
constexpr uint32_t kDrawDeadlineMs = 20;
// What an item-list window's region is cleared with before a full redraw.
constexpr uint32_t kBlankItemCell = 0x6020;

struct PassState {
    int rotation = 0;        // the periodic window whose turn is next
    bool budget = false;     // periodic windows may still be drawn
    uint32_t toggle = 0;     // halves the focused front window's periodic draws
    uint32_t start = 0;      // tick at the start of the pass
};
PassState g_pass;

bool Shown(const WinRecord *w)
{
    return !w->hidden && !w->minimised;
}

bool Periodic(const WinRecord *w)
{
    return (w->updateFlags & WIN_UPD_POLL) != 0;
}

bool RedrawPending(const WinRecord *w)
{
    return (w->updateFlags & kDrawRequests) != 0;
}

// Calls the window's draw callback with the window current and does the
// bookkeeping; the result of the callback (0 when it was not called). The
// callback sees the requests that called it (a full redraw draws what an
// update of changes would skip); a complete draw takes them away, except
// those the callback made anew.
int DrawWindow(WinRecord *w)
{
    w->busy = 0;
    if ((w->stateBits & 1) != 0 || w->cb.draw == nullptr)
        return 0;
    WinCurrentScope scope(w);
    const uint32_t requests = w->updateFlags & (kDrawRequests | WIN_UPD_TITLE);
    WIN_SetDrawDeadline(HOST_GetTicks() + kDrawDeadlineMs);
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(w->view.scrollX, w->view.scrollY);
    const int result = w->cb.draw(w);
    if (result != 0)
        WIN_AfterDraw(w, result, requests);
    return result;
}

// Moves the rotation on past the window at index i (the end of the walk
// puts it back to the start).
void PassRotation(int i)
{
    if (g_pass.rotation == i)
        ++g_pass.rotation;
}

// Draws a periodic window while the budget lasts; the budget ends once the
// pass has spent its time.
void DrawPeriodic(WinRecord *w)
{
    DrawWindow(w);
    if (HOST_GetTicks() - g_pass.start >= kPeriodicBudgetMs)
        g_pass.budget = false;
}

// Walks windows [from, to) up to the first hidden or minimised one; the
// index where the walk stopped.
int WalkWindows(int from, int to, bool pending)
{
    int i = from;
    for (; i < to; ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (!Shown(w))
            break;
        if (pending && RedrawPending(w)) {
            DrawWindow(w);
            PassRotation(i);
        } else if (Periodic(w)) {
            // A periodic window keeps its turn until the budget allows it.
            if (g_pass.budget && i == g_pass.rotation) {
                DrawPeriodic(w);
                PassRotation(i);
            }
        } else {
            PassRotation(i);
        }
    }
    return i;
}

} // namespace

uint32_t WIN_DrawDeadline = 0;
int WIN_ItemDrawMode = 0;

void WIN_DrawItemListWindow(const ElementRecord *list, int mode)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->cells.empty())
        return;
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &s = WIN_Out;
    WIN_GotoXY(s.clipLeft, s.clipTop);
    if ((w->updateFlags & WIN_UPD_CONTENT) != 0) {
        if (s.clipRight >= s.clipLeft && s.clipBottom >= s.clipTop)
            WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, s.clipTop, kBlankItemCell);
        const WinView &v = w->view;
        WIN_SetHScrollBar(w->contentWidth, v.scrollX, v.visCols - v.shownCols);
        WIN_SetVScrollBar(w->contentHeight, v.scrollY, v.visRows - v.shownRows);
    }
    WIN_ItemDrawMode = mode;
    WIN_DrawItemList(list);
}

void WIN_SetDrawDeadline(uint32_t tick)
{
    WIN_DrawDeadline = tick;
}

int STUB_ReturnZero()
{
    return 0;
}

bool WIN_HostBusy = false;

void WIN_AfterDraw(WinRecord *w, int result, uint32_t requests)
{
    if (result == WIN_DRAW_INCOMPLETE || result == WIN_DRAW_HOST_BUSY) {
        w->updateFlags |= WIN_UPD_CELLS;
        if (result == WIN_DRAW_HOST_BUSY) {
            w->busy = 1;
            WIN_HostBusy = true;
        }
        return;
    }
    WinCurrentScope scope(w);
    if ((requests & (WIN_UPD_TITLE | WIN_UPD_START)) != 0 || w->cb.header != nullptr)
        WIN_DrawHeaderLine();
    if ((requests & WIN_UPD_CONTENT) != 0 && w->stateBits == 0)
        WIN_FillUnusedArea();
    if ((w->stateBits & 4) != 0)
        w->stateBits = uint8_t((w->stateBits & ~4) | 1);
    w->stateBits &= uint8_t(~8);
    w->updateFlags &= ~requests;
    w->updateFlags |= WIN_UPD_CELLS;
}

void WIN_AfterDraw(WinRecord *w, int result)
{
    WIN_AfterDraw(w, result, kDrawRequests | WIN_UPD_TITLE);
}

void WIN_UpdateScreenTick()
{
    g_pass.start = HOST_GetTicks();
    g_pass.budget = WIN_QueueEmpty() && !DSP_WindowChangePending;
    const int count = WIN_Count();
    if (g_pass.rotation < 0 || g_pass.rotation >= count)
        g_pass.rotation = 0;
    const int startIndex = g_pass.rotation;
    WIN_PollAllWindows();
    if (WIN_Count() != count) { // a poll callback closed a window
        g_pass.rotation = 0;
        WIN_SomethingToDraw = false;
        return;
    }
    int from = 0;
    if (count > 0) {
        WinRecord *front = WIN_ListAt(0);
        if (Shown(front) && front->focused) {
            bool drawn = false;
            if (RedrawPending(front)) {
                DrawWindow(front);
                drawn = true;
            } else if (Periodic(front) && g_pass.budget && (++g_pass.toggle & 1) != 0) {
                DrawPeriodic(front);
                drawn = true;
            }
            if (drawn)
                from = 1;
            if (g_pass.rotation == 0)
                g_pass.rotation = count > 1 ? 1 : 0;
        }
    }
    const int stopped = WalkWindows(from, count, true);
    if (g_pass.rotation >= stopped || g_pass.rotation >= count)
        g_pass.rotation = 0;
    // The rotation wraps around: windows before the start get their turn
    // while time is left.
    if (g_pass.budget && startIndex > from)
        WalkWindows(from, std::min(startIndex, stopped), false);
    WIN_SomethingToDraw = false;
}

void WIN_DrawPendingWindows(int32_t mode)
{
    g_pass.budget = false;
    WIN_PollAllWindows();
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (!Shown(w)) {
            if (g_pass.rotation >= i)
                g_pass.rotation = 0;
            break;
        }
        if (!RedrawPending(w) && !Periodic(w))
            continue;
        int result = DrawWindow(w);
        while (mode == 2 && result == WIN_DRAW_INCOMPLETE) {
            if (WIN_CheckBreak()) {
                WIN_ShowInterrupted();
                return;
            }
            result = DrawWindow(w);
        }
    }
}
