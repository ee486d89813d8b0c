// The parts every window has around its content: the header row with the
// command that opened it, the left header columns ending in a separator, the
// blank rest below the content, the background outside the visible window,
// titled boxes and a one-line message in place of the content.
#include "core/windows/win.h"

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
    WinRecord *saved = WIN_Current;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        WIN_Current = w;
        w->updateFlags |= WIN_PendingGlobalFlags;
        if (w->cb.poll != nullptr)
            w->cb.poll(w);
        if (w->updateFlags & kFullRedraw)
            WIN_SomethingToDraw = true;
    }
    WIN_Current = saved;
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

constexpr uint32_t kDrawRequests = WIN_UPD_CONTENT | WIN_UPD_START | WIN_UPD_PARTS;
// Draws that ask to be called again at once are repeated this often at most.
constexpr int kMaxImmediateRedraws = 16;
bool g_periodicTurn = false;

// Calls the window's draw callback with the window current; the cells it
// drew are sent by the next screen update. The callback still sees the
// requests that called it (a full redraw draws what an update of changes
// would skip); they are cleared once it has drawn, except those it made anew.
void DrawWindow(WinRecord *w)
{
    if ((w->stateBits & 1) != 0 || w->cb.draw == nullptr)
        return;
    WinRecord *saved = WIN_Current;
    WIN_Current = w;
    bool header = (w->updateFlags & WIN_UPD_TITLE) != 0 || (w->updateFlags & WIN_UPD_START) != 0;
    const uint32_t requests = w->updateFlags & (kDrawRequests | WIN_UPD_TITLE);
    w->redrawNext = 0;
    int result = 3;
    for (int i = 0; i < kMaxImmediateRedraws && result == 3; ++i) {
        WIN_SelectRegion(WIN_REGION_DATA);
        WIN_GotoXY(w->view.scrollX, w->view.scrollY);
        result = w->cb.draw(w);
    }
    w->updateFlags &= ~requests;
    if (result == 4 || result == 3)
        w->redrawNext = 1;
    bool complete = result == 1 || result == 2;
    if (complete && (w->stateBits & 4) != 0)
        w->stateBits = uint8_t((w->stateBits & ~4) | 1);
    if (header || (complete && w->cb.header != nullptr))
        WIN_DrawHeaderLine();
    w->updateFlags |= WIN_UPD_CELLS;
    WIN_Current = saved;
}

} // namespace

void WIN_UpdateScreenTick()
{
    WIN_PollAllWindows();
    g_periodicTurn = !g_periodicTurn;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        bool periodic = g_periodicTurn && (w->updateFlags & WIN_UPD_POLL) != 0;
        if ((w->updateFlags & kDrawRequests) != 0 || w->redrawNext != 0 || periodic)
            DrawWindow(w);
    }
    WIN_SomethingToDraw = false;
}

void WIN_DrawPendingWindows(int32_t mode)
{
    (void)mode;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if ((w->updateFlags & kDrawRequests) != 0 || w->redrawNext != 0)
            DrawWindow(w);
    }
}
