// Highlight line, highlight rectangle and the mouse selection. Both marks are
// painted into a window's cells just before they are encoded and painted away
// right after (painting toggles), so the cell buffer never keeps them.
#include "core/windows/win.h"

#include "core/windows/dsp.h"

#include <algorithm>

// Keeps two marks per window, a highlight line and a highlight rectangle, plus one mouse selection
// shared by the windows. The setters turn content positions into buffer cells and store them in
// the window record; WIN_PaintHighlight later reads those stored values and XORs mark bits into
// the cells. Taking the selection ends the mark of the other windows, and WIN_SetHighlight then
// prefers the selection to the range its caller passes. Since painting toggles, the coordinates
// must not change between the call that paints and the call that removes.
WinSelection WIN_Selection;

namespace {

WinSelection &Sel = WIN_Selection;
int g_priorityLevel = -1;
WinRecord *g_priorityWindow = nullptr;

// Clips both ends to the buffer before touching cells: with 80 columns, -3 to 200 becomes 0 to 79.
// A range with to below from changes nothing.
void ToggleRange(WinRecord *w, int row, int from, int to, uint32_t bits)
{
    if (row < 0 || row >= w->bufRows)
        return;
    from = std::max(from, 0);
    to = std::min(to, w->bufCols - 1);
    for (int c = from; c <= to; ++c)
        w->Cell(c, row) ^= bits;
}

} // namespace

void WIN_ToggleBarAttr(WinRecord *w, int row, int from, int to)
{
    ToggleRange(w, row, from, to, WIN_HIGHLIGHT_BAR);
}

void WIN_ToggleBarAttrAlt(WinRecord *w, int row, int from, int to)
{
    ToggleRange(w, row, from, to, WIN_HIGHLIGHT_BAR_ALT);
}

void WIN_InvertCellRange(WinRecord *w, int row, int from, int to)
{
    ToggleRange(w, row, from, to, WIN_HIGHLIGHT_RECT);
}

void WIN_SetTextCursor(WinRecord *w, int column, int row, int shape)
{
    w->textCursorCol = column;
    w->textCursorRow = row;
    w->textCursorShape = shape;
}

int WIN_TakeSelection(WinRecord *w)
{
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *other = WIN_ListAt(i);
        if (other->markState != 0) {
            other->markState = 0;
            other->updateFlags |= WIN_UPD_PARTS;
        }
    }
    // Set after the loop, which has just cleared the mark of w along with the others.
    w->markState = 1;
    w->savedViews[0] = w->view;
    Sel.handler = w->cb.statusLine;
    Sel.mode = Sel.pointerMode;
    Sel.owner = w;
    Sel.window = nullptr;
    // Window and rows are left unset for the caller to fill in, while the columns keep their
    // former values.
    Sel.rowFrom = Sel.rowTo = WIN_NONE;
    w->updateFlags |= WIN_UPD_PARTS;
    return Sel.mode;
}

void WIN_SetSelection(WinRecord *w, int colFrom, int colTo, int row)
{
    WIN_TakeSelection(w);
    Sel.window = w;
    Sel.colFrom = colFrom;
    Sel.colTo = colTo;
    Sel.rowFrom = Sel.rowTo = row;
}

void WIN_SetCharSelection(WinRecord *w, int colFrom, int colTo, int row)
{
    // Has to come first, because WIN_TakeSelection copies pointerMode into mode.
    Sel.pointerMode = 0;
    WIN_SetSelection(w, colFrom, colTo, row);
}

void WIN_SetSelectionRange(WinRecord *w, int colFrom, int colTo, int rowFrom, int rowTo)
{
    WIN_SetCharSelection(w, colFrom, colTo, rowFrom);
    Sel.rowTo = rowTo;
}

void WIN_SelectWholeRows(WinRecord *w)
{
    // Read before the selection is taken, since WIN_TakeSelection resets both rows to WIN_NONE.
    int rowFrom = Sel.rowFrom, rowTo = Sel.rowTo;
    WIN_TakeSelection(w);
    Sel.window = w;
    Sel.colFrom = 0;
    Sel.colTo = -1;
    Sel.rowFrom = rowFrom;
    Sel.rowTo = rowTo;
}

void WIN_ClearHighlight(WinRecord *w)
{
    w->hlColFrom = -1;
    if (Sel.window == w)
        Sel.window = nullptr;
}

void WIN_SetHighlight(WinRecord *w, int colFrom, int colTo, int row)
{
    w->updateFlags |= WIN_UPD_CELLS;
    if ((w->createFlags & 0x1000000u) != 0 && w->tabStops != nullptr) {
        w->hlColFrom = -1;
        if (Sel.window == w)
            Sel.window = nullptr;
        w->markState = 0;
        Sel.handler = nullptr;
        return;
    }
    int rowFrom = row, rowTo = row;
    int mode = 0;
    // Unset selection rows leave the caller's row in force, so a selection made of columns alone
    // marks that row.
    if (Sel.window == w && w->markState == 1) {
        colFrom = Sel.colFrom;
        colTo = Sel.colTo;
        if (Sel.rowFrom != WIN_NONE) {
            rowFrom = Sel.rowFrom;
            rowTo = Sel.rowTo;
        }
        mode = Sel.mode;
        // Bit 1 of mode says the columns are buffer cells already, bit 2 the same for the rows.
        // Such values skip the conversion below, so they must be ordered and not negative here.
        if (((mode & 1) && (colFrom < 0 || colFrom > colTo)) || ((mode & 2) && (rowFrom < 0 || rowFrom > rowTo))) {
            w->hlColFrom = -1;
            return;
        }
    }
    const WinView &v = w->view;
    if ((mode & 1) == 0) {
        // With fixedCols 2 and scrollX 10, content column 15 becomes cell 7, while column 5 would
        // be -3 and is raised to 2. An end column that lands left of the data area means nothing
        // is visible.
        int from = colFrom == WIN_NONE ? w->fixedCols - w->hdrCols : std::max(colFrom + w->fixedCols - v.scrollX, w->fixedCols);
        int to = colTo == WIN_NONE ? v.visCols - 1 + w->fixedCols : colTo + w->fixedCols - v.scrollX;
        if (to < w->fixedCols) {
            w->hlColFrom = -1;
            return;
        }
        colFrom = from;
        colTo = to;
    }
    if ((mode & 2) == 0) {
        rowFrom += w->fixedRows - v.scrollY;
        rowTo += w->fixedRows - v.scrollY;
        if (rowTo < w->fixedRows) {
            w->hlColFrom = -1;
            return;
        }
    }
    w->hlColFrom = colFrom;
    w->hlColTo = colTo;
    w->hlRowFrom = rowFrom;
    w->hlRowTo = rowTo;
}

int WIN_HighlightContainsPointer(WinRecord *w)
{
    if (w->markState == 2 || w->hlColFrom < 0)
        return 0;
    int col = Sel.pointerCol, row = Sel.pointerRow;
    // In state 3 the bit in the cell under the pointer decides instead of the rectangle; the
    // bounds tests must precede the Cell access.
    if (w->markState == 3)
        return col >= 0 && col < w->bufCols && row >= 0 && row < w->bufRows && (w->Cell(col, row) & 0x100) != 0;
    if (row < w->hlRowFrom || row > w->hlRowTo)
        return 0;
    // The range runs in reading order: the first row counts from hlColFrom on, the last row up to
    // hlColTo, and rows between them at full width.
    if (row == w->hlRowFrom && col < w->hlColFrom)
        return 0;
    if (row == w->hlRowTo && col > w->hlColTo)
        return 0;
    return 1;
}

void WIN_ClearAllMarks()
{
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (w->markState != 0) {
            w->markState = 0;
            w->updateFlags |= WIN_UPD_PARTS;
        }
    }
    Sel.handler = nullptr;
}

void WIN_ClearMarksOfKind(uint32_t tag)
{
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (w->tag == tag && w->markState != 0) {
            w->markState = 0;
            w->updateFlags |= WIN_UPD_PARTS;
        }
    }
    Sel.handler = nullptr;
}

void WIN_SetHighlightLine(WinRecord *w, int from, int to, int row, int enable, int level, int style)
{
    const WinView &v = w->view;
    int colFrom = from == -1 ? w->fixedCols - w->hdrCols : std::max(from + w->fixedCols - v.scrollX, w->fixedCols);
    // An end of -1 is stored unchanged; WIN_PaintHighlight turns it into the last buffer column.
    int colTo = to == -1 ? -1 : to + w->fixedCols - v.scrollX;
    int bufRow = row + w->fixedRows - v.scrollY;
    if (bufRow < w->fixedRows) {
        w->hlLineFrom = -1;
        return;
    }
    // Compares with the range stored by the previous call, so it must run before the fields below
    // are overwritten. Just a higher level than the present one can take over.
    if (level > g_priorityLevel && enable && w->hlLineImageValid && colFrom == w->hlLineFrom &&
        colTo == w->hlLineTo) {
        g_priorityWindow = w;
        g_priorityLevel = level;
    }
    w->hlLineStyle = style;
    w->hlLineEnable = enable;
    w->hlLineFrom = colFrom;
    w->hlLineTo = colTo;
    w->hlLineRow = bufRow;
}

void WIN_ClearHighlightLine()
{
    if (WIN_Current != nullptr)
        WIN_Current->hlLineFrom = -1;
}

void WIN_ClearPriorityHighlight()
{
    g_priorityLevel = -1;
    g_priorityWindow = nullptr;
}

void WIN_PaintHighlight(WinRecord *w)
{
    if (w->hlLineFrom >= 0) {
        int to = (w->hlLineTo == -1 || w->hlLineTo >= w->bufCols) ? w->bufCols - 1 : w->hlLineTo;
        if (w->hlLineStyle == 1)
            WIN_ToggleBarAttrAlt(w, w->hlLineRow, w->hlLineFrom, to);
        else
            WIN_ToggleBarAttr(w, w->hlLineRow, w->hlLineFrom, to);
    }
    if (w->hlColFrom >= 0) {
        if (w->hlRowFrom == w->hlRowTo) {
            WIN_InvertCellRange(w, w->hlRowFrom, w->hlColFrom, w->hlColTo);
        } else {
            // For rows 3 to 5 this marks row 3 from hlColFrom to the end, row 4 from fixedCols to
            // the end, and row 5 from fixedCols to hlColTo.
            WIN_InvertCellRange(w, w->hlRowFrom, w->hlColFrom, w->bufCols - 1);
            for (int r = w->hlRowFrom + 1; r < w->hlRowTo; ++r)
                WIN_InvertCellRange(w, r, w->fixedCols, w->bufCols - 1);
            WIN_InvertCellRange(w, w->hlRowTo, w->fixedCols, w->hlColTo);
        }
    }
}

void WIN_CallSelectionHandler()
{
    if (Sel.owner == nullptr || Sel.handler == nullptr)
        return;
    // The handler runs with the owner as current window, and the owner stays current afterwards.
    WIN_Current = Sel.owner;
    WIN_SetAttr(0xD000);
    Sel.handler(Sel.owner);
}

void WIN_ForgetSelectionWindow(WinRecord *w)
{
    if (Sel.window == w)
        Sel.window = nullptr;
    if (Sel.owner == w) {
        Sel.owner = nullptr;
        Sel.handler = nullptr;
    }
    if (g_priorityWindow == w)
        g_priorityWindow = nullptr;
}
