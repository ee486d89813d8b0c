// Mouse actions, scroll bars, header splitters, column borders, the window
// system menu and the saved views of a window.
#include "core/dialogs/menu.h"
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/os.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdint>

// Turns mouse, scroll bar and system menu events into codes for the window's event callback, and
// does default work where the callback answers 0. WIN_HandleMouse first locates the pointer, then
// CodeFor updates the press and selection state and picks the code, and after the callback come
// Unhandled and the follow-up notices. Scroll events leave their deltas in WIN_PanDX and WIN_PanDY
// for the window's scroll function or WIN_ApplyScrollDelta. The steps share WIN_Current,
// WIN_Pointer, WIN_Mouse and WIN_Selection, so their order matters. Saved views are whole copies
// of a window's view.
WinPointer WIN_Pointer;
int32_t WIN_PanDX = 0, WIN_PanDY = 0, WIN_PanMode = -1;
WinMouseState WIN_Mouse;

namespace {

// Pending deltas that scroll to the end or the start of an axis.
constexpr int32_t kToEnd = 0x10001000;
// The exact negative of kToEnd. Neither is a real distance: ClampDelta cuts them down to the end
// or start of the content.
constexpr int32_t kToStart = int32_t(0xEFFFF000u);
// One nearer to zero than kToEnd and kToStart, so a jump caused by the thumb differs in value from
// a plain one.
constexpr int32_t kThumbToEnd = 0x10000FFF;
constexpr int32_t kThumbToStart = int32_t(0xEFFFF001u);
// Scaled scroll bars stay within this range.
constexpr int64_t kBarRange = 32700;
// A press on the selection becomes a click when released within this time.
constexpr uint32_t kPressClickMs = 300;
// createFlags: the window allows text selection; headers take presses.
constexpr uint32_t kTextSelect = 0x8;
// One of the three bits is enough, and 0x8 is among them, so a window with kTextSelect qualifies
// as well.
constexpr uint32_t kHeaderPress = 0x68;

bool InHeader()
{
    return WIN_Pointer.outside != 0;
}

// Not the opposite of InHeader: right of or below the data area both are false, and the press and
// release code then gives up with 0.
bool Inside()
{
    return WIN_Pointer.inside;
}

// A window without a callback answers 0, which the callers read as not handled, so the default
// actions apply.
int Ask(WinRecord *w, int code)
{
    return w->cb.event != nullptr ? w->cb.event(w, code) : 0;
}

void ForgetSelectionText()
{
    WIN_SelectionText[0] = '\0';
    WIN_Selection.handler = nullptr;
}

void KeepPress()
{
    // The pixel position is the anchor for later steps: the drag thresholds, the start of a text
    // selection and the delayed click.
    WIN_Mouse.pressX = WIN_Pointer.pixelX;
    WIN_Mouse.pressY = WIN_Pointer.pixelY;
    WIN_Mouse.dragCandidate = true;
}

// A press that drops the selection: in a header the header code, outside
// the data area nothing, else the code with the press position kept.
int ClearAndPress(WinRecord *w, int headerCode, int code)
{
    ForgetSelectionText();
    w->markState = 0;
    if (InHeader())
        return headerCode;
    if (!Inside())
        return 0;
    KeepPress();
    return code;
}

// Left press (2, and 24 to 26 with modifiers). Returns the code for the
// callback, or 0 when nothing more happens.
int LeftPress(WinRecord *w, int action)
{
    WIN_Mouse.pressDeadline = 0;
    int answer = 0;
    if (Inside()) {
        // The callback decides first and only its 0 leads to the highlight test. Just the value 1
        // counts as a press on the selection further down; another nonzero answer goes on as an
        // ordinary press.
        answer = Ask(w, WIN_EV_PRESS_ON_SELECTION);
        if (answer == 0 && (w->createFlags & kTextSelect))
            answer = WIN_HighlightContainsPointer(w);
    } else if (InHeader() && (w->createFlags & kHeaderPress)) {
        answer = WIN_HighlightContainsPointer(w);
    }
    bool modified = action >= WIN_EV_CTRL_PRESS && action <= WIN_EV_CTRL_SHIFT_PRESS;
    if (answer == 1) {
        WIN_Mouse.dropData = false;
        bool draggable = Ask(w, WIN_EV_DRAG_TEXT) != 0;
        // If the callback offers no drag text, the selected text itself serves, provided it is not
        // empty.
        if (!draggable && (w->createFlags & kTextSelect) && w->markState == 1) {
            WIN_CopySelectionText(w, WIN_TEXT_BUFFER, WIN_DropText);
            draggable = WIN_DropText[0] != '\0';
        }
        if (draggable) {
            KeepPress();
            // The press is not reported yet, because it may turn into a drag of the selection. A
            // set deadline makes LeftRelease deliver it as a click.
            if (!(w->markState == 3 && modified))
                WIN_Mouse.pressDeadline = OS_GetTicks() + kPressClickMs;
            return 0;
        }
    }
    ForgetSelectionText();
    // State 3 survives a press with a modifier; otherwise a press starts with no mark, and the
    // callback has to take the selection again.
    if (!(w->markState == 3 && modified))
        w->markState = 0;
    int code = action;
    if (InHeader())
        code = action + WIN_EV_HEADER_OFFSET;
    else if (!Inside())
        return 0;
    KeepPress();
    return code;
}

int LeftRelease(WinRecord *w)
{
    WIN_Mouse.dragCandidate = false;
    // A deadline still set means the press held back by LeftPress has to be delivered, at the
    // place where it happened. This must precede the markState test, since the click clears the
    // mark and the callback may set it anew.
    if (WIN_Mouse.pressDeadline != 0) {
        WIN_Mouse.pressDeadline = 0;
        WIN_ClickAtPixel(w, WIN_Mouse.pressX, WIN_Mouse.pressY);
    }
    if (w->markState == 0)
        return 0;
    int code = WIN_EV_RELEASE;
    if (InHeader())
        code = WIN_EV_HEADER_RELEASE;
    else if (!Inside())
        return 0;
    if ((w->createFlags & kTextSelect) && WIN_Selection.window == w && WIN_Selection.colFrom != WIN_NONE) {
        // The text is rebuilt only after a drag selection; otherwise the string already held is
        // handed over.
        if (WIN_Mouse.dragSelect)
            WIN_SelectionToText(w);
        WIN_SetDropString(w, WIN_SelectionText);
    } else {
        WIN_SetDropString(w, "");
    }
    return code;
}

int RightPress(WinRecord *w)
{
    if (Inside() || (InHeader() && (w->createFlags & kHeaderPress))) {
        int answer = Ask(w, Inside() ? WIN_EV_RIGHT_PRESS_QUERY : WIN_EV_HEADER_RIGHT_PRESS_QUERY);
        if (answer == 0 && (w->createFlags & kTextSelect))
            answer = WIN_HighlightContainsPointer(w);
        // Answer 1 means the press hit the selection, which must stay intact for the context menu;
        // the press is then not reported.
        if (answer == 1)
            return 0;
    }
    return ClearAndPress(w, WIN_EV_HEADER_RIGHT_PRESS, WIN_EV_RIGHT_PRESS);
}

void FocusGained(WinRecord *w)
{
    WinRecord *before = WIN_Mouse.focused;
    if (before != nullptr && before != w) {
        before->focused = false;
        before->updateFlags |= WIN_UPD_PARTS;
        // The callback of the window losing focus runs with that window as the current one.
        WinCurrentScope scope(before);
        Ask(before, WIN_EV_DEACTIVATE);
    }
    if (WIN_Current == w) {
        w->focused = true;
        WIN_Mouse.focused = w;
    }
}

// Selection extension while the left button is held (WIN_EV_DRAG not taken).
void ExtendSelection(WinRecord *w)
{
    // The lower bound of 1 avoids a division by zero where a window has no cell size.
    int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    // With 8-pixel cells and shownCols 4, pixel 100 is cell 12 and thus data column 8. A negative
    // result is a press in the header columns, which starts no text selection.
    int pressCol = WIN_Mouse.pressX / cw - w->view.shownCols;
    int pressRow = WIN_Mouse.pressY / ch - w->view.shownRows;
    if (pressCol < 0)
        return;
    // Small movements do not begin a selection. Once one has begun, dragSelect lets it follow the
    // pointer even when it returns close to the press.
    bool far = std::abs(WIN_Pointer.pixelX - WIN_Mouse.pressX) > 3 * cw;
    if (far) {
        // A window that took the selection at the press (a clicked line)
        // keeps its rows, so that the drag extends over them; another one
        // takes it now, rows unset.
        if (w->markState != 1 || WIN_Selection.owner != w)
            WIN_TakeSelection(w);
        WIN_Selection.window = w;
        WIN_Mouse.dragSelect = true;
    } else if (!(WIN_Mouse.dragSelect && WIN_Selection.window == w)) {
        return;
    }
    // Scroll offsets are added so that the selection is kept in content positions, as
    // WIN_SetHighlight expects.
    int pc = pressCol + w->view.scrollX, pr = pressRow + w->view.scrollY;
    int qc = WIN_Pointer.contentCol, qr = WIN_Pointer.contentRow;
    WIN_Selection.colFrom = std::min(pc, qc);
    WIN_Selection.colTo = std::max(pc, qc);
    if (WIN_Selection.rowFrom != WIN_NONE) {
        WIN_Selection.rowFrom = std::min(pr, qr);
        WIN_Selection.rowTo = std::max(pr, qr);
        // Over several rows the columns follow reading order and not size. A press at column 30,
        // row 2 with the pointer at column 5, row 4 gives colFrom 30 and colTo 5.
        if (pr != qr) {
            WIN_Selection.colFrom = pr < qr ? pc : qc;
            WIN_Selection.colTo = pr < qr ? qc : pc;
        }
    }
    w->updateFlags |= WIN_UPD_PARTS;
}

int MoveWithButton(WinRecord *w)
{
    // Such windows get each move directly, with no thresholds and no need for a kept press.
    if (w->createFlags & WIN_CF_RAW_DRAG)
        return WIN_EV_DRAG;
    if (!WIN_Mouse.dragCandidate)
        return 0;
    int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    if (WIN_Mouse.pressDeadline != 0 && w->markState != 3) {
        // A vertical move of more than one cell height while the press is held back drags the
        // selection out. Clearing the deadline afterwards keeps LeftRelease from adding a click.
        if (std::abs(WIN_Pointer.pixelY - WIN_Mouse.pressY) > ch) {
            WIN_ClearTooltip();
            DSP_StartDrag(WIN_Mouse.dropData ? 1 : 0, WIN_DropText);
            WIN_Mouse.pressDeadline = 0;
            return 0;
        }
        // Until the deadline passes, horizontal movement is ignored and the selection stays.
        if (!OS_TimeReached(WIN_Mouse.pressDeadline))
            return 0;
        if (std::abs(WIN_Pointer.pixelX - WIN_Mouse.pressX) > 3 * cw &&
            WIN_Mouse.pressX / cw >= w->view.shownCols)
            WIN_ClickAtPixel(w, WIN_Mouse.pressX, WIN_Mouse.pressY);
    }
    if (w->markState == 0)
        return WIN_EV_DRAG;
    // A press the window took itself (a row it selected): a vertical move
    // drags that selection out when the window ends the press (3) and hands
    // over a drag text (107).
    const bool selecting = WIN_Mouse.dragSelect && WIN_Selection.window == w;
    // The order of the conditions matters: the callback is asked, and so told of a release, only
    // after the distance and state tests have passed.
    if ((w->createFlags & kTextSelect) && std::abs(WIN_Pointer.pixelY - WIN_Mouse.pressY) > ch && !selecting &&
        w->markState != 3 && Ask(w, WIN_EV_RELEASE) != 0 && Ask(w, WIN_EV_DRAG_TEXT) != 0) {
        WIN_ClearTooltip();
        WIN_StartDragAndClear(WIN_Mouse.dropData ? 1 : 0, WIN_DropText);
        return 0;
    }
    return WIN_EV_DRAG;
}

// The code the callback gets for an action; 0 when nothing more happens.
int CodeFor(WinRecord *w, int action)
{
    switch (action) {
    case WIN_EV_CONTEXT_MENU:
        WIN_Mouse.dragCandidate = false;
        // Comes before the header test, so a window without a mark gives the unmarked code even in
        // a header.
        if (w->markState == 0)
            return WIN_EV_UNMARKED_CONTEXT_MENU;
        if (InHeader())
            return WIN_EV_HEADER_CONTEXT_MENU;
        return Inside() ? WIN_EV_CONTEXT_MENU : 0;
    case WIN_EV_PRESS:
    case WIN_EV_CTRL_PRESS:
    case WIN_EV_SHIFT_PRESS:
    case WIN_EV_CTRL_SHIFT_PRESS:
        return LeftPress(w, action);
    case WIN_EV_RELEASE:
        return LeftRelease(w);
    case WIN_EV_DOUBLE_CLICK:
        // A double click counts only if the preceding press left the window marked.
        if (w->markState == 0)
            return 0;
        WIN_Mouse.dragCandidate = true;
        if (InHeader())
            return WIN_EV_HEADER_DOUBLE_CLICK;
        return Inside() ? WIN_EV_DOUBLE_CLICK : 0;
    case WIN_EV_RIGHT_PRESS:
        return RightPress(w);
    case WIN_EV_ACTIVATE:
        FocusGained(w);
        return WIN_EV_ACTIVATE;
    case WIN_EV_DEACTIVATE:
        w->focused = false;
        if (WIN_Mouse.focused == w)
            WIN_Mouse.focused = nullptr;
        return WIN_EV_DEACTIVATE;
    case WIN_EV_DRAG:
        return MoveWithButton(w);
    case WIN_EV_MINIMISED:
        w->maximised = false;
        WIN_Minimise(w);
        w->sizeChanged = true;
        return WIN_EV_MINIMISED;
    case WIN_EV_MAXIMISED:
        w->maximised = true;
        w->sizeChanged = false;
        WIN_RaiseAndShow(w);
        return WIN_EV_MAXIMISED;
    case WIN_EV_RESTORED:
        w->maximised = false;
        w->sizeChanged = false;
        WIN_RaiseAndShow(w);
        return WIN_EV_RESTORED;
    case WIN_EV_MIDDLE_PRESS:
        return ClearAndPress(w, WIN_EV_HEADER_MIDDLE_PRESS, WIN_EV_MIDDLE_PRESS);
    case WIN_EV_MIDDLE_RELEASE:
        WIN_Mouse.dragCandidate = false;
        // Flag 0x10 of the host turns the unmarked variant off; the release is then reported by
        // pointer position.
        if (w->markState == 0 && (DSP_Host.flagsByte & 0x10) == 0)
            return WIN_EV_MIDDLE_RELEASE_UNMARKED;
        if (InHeader())
            return WIN_EV_HEADER_MIDDLE_RELEASE;
        return Inside() ? WIN_EV_MIDDLE_RELEASE : 0;
    case WIN_EV_MIDDLE_DOUBLE_CLICK:
        if (InHeader())
            return WIN_EV_HEADER_MIDDLE_DOUBLE_CLICK;
        if (!Inside())
            return 0;
        WIN_Mouse.dragCandidate = true;
        return WIN_EV_MIDDLE_DOUBLE_CLICK;
    default:
        return action;
    }
}

// What an unhandled code still does (the pointer not in the top header).
void Unhandled(WinRecord *w, int code)
{
    bool topHeader = (WIN_Pointer.outside & 2) != 0;
    if (!topHeader) {
        switch (code) {
        case WIN_EV_RIGHT_PRESS:
            WIN_Selection.handler = nullptr;
            w->markState = 0;
            // An unhandled right press is offered again as a left press, with the old mark gone,
            // so that the window can select what lies under the pointer.
            Ask(w, WIN_EV_PRESS);
            break;
        case WIN_EV_HEADER_RIGHT_PRESS:
            WIN_Selection.handler = nullptr;
            w->markState = 0;
            // Off while the callback handles the substitute press, on again afterwards, since the
            // release and double click below depend on it.
            WIN_Mouse.headerDrag = false;
            if (Ask(w, WIN_EV_HEADER_PRESS) == 0)
                Ask(w, WIN_EV_PRESS);
            WIN_Mouse.headerDrag = true;
            break;
        case WIN_EV_HEADER_PRESS:
        case WIN_EV_HEADER_CTRL_PRESS:
        case WIN_EV_HEADER_SHIFT_PRESS:
        case WIN_EV_HEADER_CTRL_SHIFT_PRESS:
            WIN_Mouse.headerDrag = true;
            // Repeats the header press as the matching press in the data area, for callbacks that
            // know no header codes.
            Ask(w, code - WIN_EV_HEADER_OFFSET);
            break;
        case WIN_EV_HEADER_RELEASE:
            // Passed on as a data release only if the press was passed on too and the pointer is
            // still on the highlight.
            if (WIN_Mouse.headerDrag && WIN_HighlightContainsPointer(w)) {
                Ask(w, WIN_EV_RELEASE);
                if (Ask(w, WIN_EV_HEADER_RELEASE_DONE) == 0)
                    Ask(w, WIN_EV_RELEASE_DONE);
            }
            break;
        case WIN_EV_HEADER_DOUBLE_CLICK:
            if (WIN_Mouse.headerDrag && WIN_HighlightContainsPointer(w))
                Ask(w, WIN_EV_DOUBLE_CLICK);
            break;
        default:
            break;
        }
    }
    // Separate from the switch above because these defaults also apply with the pointer in the top
    // header.
    switch (code) {
    case WIN_EV_MIDDLE_PRESS:
        WIN_ClearAllMarks();
        WIN_DropText[0] = '\0';
        DSP_ReleaseMouse(0);
        break;
    case WIN_EV_COPY:
        WIN_CopySelectionOf(w);
        break;
    case WIN_EV_DRAG:
        if (w->createFlags & kTextSelect)
            ExtendSelection(w);
        break;
    case WIN_EV_ENTER:
        if ((w->createFlags & 0x100) == 0)
            DSP_SetCommandLineFlags(8);
        break;
    default:
        break;
    }
}

} // namespace

void WIN_LocatePointer()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    WinPointer &p = WIN_Pointer;
    // Three systems are derived here. Positions relative to the data area are negative in the
    // headers, adding the scroll offset gives content positions, and adding the fixed columns and
    // rows gives buffer cells. With fixedCols 3 and scrollX 10, column -1 is content column 9 and
    // buffer column 2.
    p.col = WIN_Out.cursorCol;
    p.row = WIN_Out.cursorRow;
    p.contentCol = p.col + w->view.scrollX;
    p.contentRow = p.row + w->view.scrollY;
    p.outside = (p.col < 0 ? 1 : 0) | (p.row < 0 ? 2 : 0);
    p.inside = p.col >= 0 && p.row >= 0 && p.col < w->capCols && p.row < w->capRows;
    int bc = p.col + w->fixedCols, br = p.row + w->fixedRows;
    // Off the buffer the cell reads as 0, so the bounds must be tested before Cell is called.
    p.cell = bc >= 0 && br >= 0 && bc < w->bufCols && br < w->bufRows ? w->Cell(bc, br) : 0;
    WIN_Selection.pointerCol = bc;
    WIN_Selection.pointerRow = br;
}

void WIN_PointAtPixel(WinRecord *w, int x, int y)
{
    int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    WIN_Pointer.pixelX = x;
    WIN_Pointer.pixelY = y;
    // With 8-pixel cells and shownCols 2, x = 50 is column 4, with 2 pixels left over as the
    // offset inside the cell.
    WIN_Out.cursorCol = x / cw - w->view.shownCols;
    WIN_Out.cursorRow = y / ch - w->view.shownRows;
    WIN_Pointer.offsetX = x % cw;
    WIN_Pointer.offsetY = y % ch;
    // WIN_LocatePointer works on the current window, so w has to be current for that call.
    WinCurrentScope scope(w);
    WIN_LocatePointer();
}

int WIN_ClickAtPixel(WinRecord *w, int x, int y)
{
    // The click is played at another position, so the real pointer and cursor are put aside and
    // come back after the callbacks.
    WinPointer saved = WIN_Pointer;
    int savedCol = WIN_Out.cursorCol, savedRow = WIN_Out.cursorRow;
    WinRecord *current = WIN_Current;
    WIN_PointAtPixel(w, x, y);
    WIN_Current = w;
    WIN_SelectionText[0] = '\0';
    WIN_Selection.handler = nullptr;
    // The mark is dropped as for a real press; the callback sets it again if it selects something.
    w->markState = 0;
    int result = 0;
    bool fixedColumns = WIN_Out.cursorCol < 0;
    if (fixedColumns && Ask(w, WIN_EV_HEADER_PRESS) != 0) {
        result = 0;
    } else {
        // 1 reports a click in the header columns that the header code did not handle; the window
        // then gets the plain press. Other clicks return 0.
        result = fixedColumns ? 1 : 0;
        if (Ask(w, WIN_EV_PRESS) != 0)
            Ask(w, WIN_EV_PRESS_NOTICE);
    }
    WIN_Pointer = saved;
    WIN_Out.cursorCol = savedCol;
    WIN_Out.cursorRow = savedRow;
    WIN_Current = w;
    // The pointer cell in WIN_Selection is not part of the saved values, so it is worked out again
    // for w from the restored cursor.
    WIN_LocatePointer();
    // With no current window beforehand, w stays current.
    WIN_Current = current == nullptr ? WIN_Current : current;
    return result;
}

int WIN_ClickAtCell(WinRecord *w, int column, int row)
{
    // Gives the top left pixel of the cell. The shown header cells added here are subtracted again
    // in WIN_PointAtPixel: shownCols 4, column 8 and 8-pixel cells give 96, which maps back to
    // column 8.
    return WIN_ClickAtPixel(w, (w->view.shownCols + column) * w->cellW, (w->view.shownRows + row) * w->cellH);
}

void WIN_HandleMouse(int slot, int action, int x, int y)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    WIN_Current = w;
    WIN_DropTarget = nullptr;
    // Has to precede CodeFor, whose tests for header, data area and highlight read the position
    // set here.
    WIN_PointAtPixel(w, x, y);
    w->updateFlags |= WIN_UPD_PARTS;

    int code = CodeFor(w, action);
    if (code == 0)
        return;
    int answer = Ask(w, code);
    // The callback may have made another window current; defaults and notices then no longer apply
    // to w.
    if (WIN_Current != w)
        return;
    if (answer == 0)
        Unhandled(w, code);
    const bool popupCode = code == WIN_EV_HEADER_CONTEXT_MENU || code == WIN_EV_UNMARKED_CONTEXT_MENU;
    // The press notice follows a press only if the callback took it, while the release notices are
    // sent whatever the answer was. A plain context menu is also shown regardless of the answer,
    // but the two popup codes with answer 0 get the placeholder.
    if ((code == WIN_EV_PRESS || (code >= WIN_EV_CTRL_PRESS && code <= WIN_EV_CTRL_SHIFT_PRESS)) && answer != 0)
        Ask(w, WIN_EV_PRESS_NOTICE);
    else if (code == WIN_EV_RELEASE)
        Ask(w, WIN_EV_RELEASE_DONE);
    else if (code == WIN_EV_HEADER_RELEASE)
        Ask(w, WIN_EV_HEADER_RELEASE_DONE);
    else if (popupCode && answer == 0)
        MENU_ShowPlaceholderPopup(w, x, y);
    else if (code == WIN_EV_CONTEXT_MENU || popupCode) {
        // The window's own context menu (its event set it up) and extra items.
        MenuWindowPopups lists;
        lists.own = w->popupTable;
        lists.extra = w->popupExtra;
        lists.menuKey = w->popupMenuKey;
        MENU_ShowWindowPopup(w, x, y, lists);
    }
}

// --- Scroll bars -------------------------------------------------------------

namespace {

void SetBar(WinScrollAxis &a, WinScrollBar &shown, int64_t total, int64_t position, int64_t visible, bool vertical)
{
    a.shift = 0;
    // Negative ranges are special states: -1 for no content, -2 for content that fits entirely.
    // ThumbMove scales by the shift only when the range is not negative.
    if (total <= 0) {
        a.range = -1;
        shown = WinScrollBar{-1, 0, 0};
        return;
    }
    int64_t range = total, thumb = 0, size = visible;
    if (position == 0 && visible >= total) {
        a.range = -2;
        shown = WinScrollBar{-2, 0, 0};
        return;
    }
    bool fixed = false;
    if (position > 0) {
        thumb = position;
        // Near the end the thumb shrinks to what is left: total 100, position 95 and visible 20
        // give size 5. A position at or past the end uses a fixed picture of 1000, 667 and 333
        // instead.
        size = position + visible <= total ? visible : total - position;
        if (size < 1) {
            range = 1000, thumb = 667, size = 333;
            fixed = true;
        }
    } else if (position < 0) {
        // A view that starts before the content counts only the part covering it: position -5 with
        // 20 visible gives size 15 at thumb 0.
        size = position + visible;
        thumb = 0;
        if (size < 1) {
            range = 1000, thumb = 0, size = 333;
            fixed = true;
        } else if (size >= total) {
            a.range = -2;
            shown = WinScrollBar{-2, 0, 0};
            return;
        }
    }
    // Halves all three values together until the range fits and records the number of halvings. A
    // total of 100000 becomes 25000 with shift 2, and position 40000 becomes 10000.
    if (!fixed && range > kBarRange) {
        if (range > 0x7FFF00) {
            range >>= 8, thumb >>= 8, size >>= 8;
            a.shift = 8;
        }
        while (range > kBarRange) {
            range >>= 1, thumb >>= 1, size >>= 1;
            ++a.shift;
        }
        if (vertical && range < kBarRange && size == 0)
            ++range;
    }
    // Rounding must not make the bar look as if it stood at the start or end when it does not. A
    // small position scaled to 0 is shown as 1, and a thumb touching the end is moved back one
    // unless the view really ends there.
    if (!fixed && position != 0) {
        if (thumb == 0)
            thumb = 1;
        if (thumb + size == range && position + visible != total)
            --thumb;
    }
    if (thumb == range)
        --thumb;
    a.range = int32_t(range);
    a.thumb = int32_t(thumb);
    a.size = int32_t(std::max<int64_t>(size, 1));
    shown = WinScrollBar{a.range, a.thumb, a.size};
}

// Clamps a pending delta so that position + delta stays in 0 .. limit
// (the lower bound wins).
int32_t ClampDelta(int32_t position, int32_t delta, int32_t limit)
{
    // Added in 64 bits because kToEnd plus a large position may exceed 32. Position 10, delta 50
    // and limit 40 give 30; content smaller than the window has a negative limit and ends at 0.
    int64_t target = int64_t(position) + delta;
    target = std::min<int64_t>(target, limit);
    target = std::max<int64_t>(target, 0);
    return int32_t(target - position);
}

void ThumbMove(WinScrollAxis &a, int value, int32_t &delta)
{
    int64_t diff = int64_t(value) - a.thumb;
    if (a.range >= 0) {
        // Scales the thumb value back to content units. With shift 2 and the thumb at 10000, a
        // value of 10010 gives WIN_PanMode 40040 and a delta of 40.
        WIN_PanMode = int32_t(int64_t(value) << a.shift);
        int64_t shifted = diff * (int64_t(1) << a.shift);
        // A distance that does not fit 32 bits becomes a jump to the end or start, according to
        // the direction.
        if (shifted > INT32_MAX || shifted < INT32_MIN || (shifted >> a.shift) != diff)
            delta = value > a.thumb ? kThumbToEnd : kThumbToStart;
        else
            delta = int32_t(shifted);
    } else {
        // Without a real range the thumb has no content position, so a quarter of its travel is
        // used as a relative movement.
        delta = int32_t(diff / 4);
        WIN_PanMode = -1;
    }
    a.dragPos = value;
    // The next thumb event is measured from here, so the deltas of one drag add up correctly.
    a.thumb = value;
    a.byThumb = true;
}

} // namespace

void WIN_SetHScrollBar(int64_t total, int64_t position, int64_t visible)
{
    if (WIN_Current != nullptr)
        SetBar(WIN_Current->hAxis, WIN_Current->hBar, total, position, visible, false);
}

void WIN_SetVScrollBar(int64_t total, int64_t position, int64_t visible)
{
    if (WIN_Current != nullptr)
        SetBar(WIN_Current->vAxis, WIN_Current->vBar, total, position, visible, true);
}

void WIN_UpdateHScrollBar()
{
    WinRecord *w = WIN_Current;
    // The shown header columns do not scroll and are therefore taken off the visible part.
    if (w != nullptr)
        WIN_SetHScrollBar(w->contentWidth, w->view.scrollX, w->view.visCols - w->view.shownCols);
}

void WIN_UpdateVScrollBar()
{
    WinRecord *w = WIN_Current;
    if (w != nullptr)
        WIN_SetVScrollBar(w->contentHeight, w->view.scrollY, w->view.visRows - w->view.shownRows);
}

void WIN_ClampHScroll()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    const WinView &v = w->view;
    // The limit is the last position that still fills the window: width 200, visCols 84 and
    // shownCols 4 allow 120.
    WIN_PanDX = ClampDelta(v.scrollX, WIN_PanDX, w->contentWidth - (v.visCols - v.shownCols));
    if (WIN_PanDX != 0)
        w->updateFlags |= WIN_UPD_SEPARATORS;
}

void WIN_ClampVScroll()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    const WinView &v = w->view;
    WIN_PanDY = ClampDelta(v.scrollY, WIN_PanDY, w->contentHeight - (v.visRows - v.shownRows));
}

int WIN_ApplyScrollDelta(WinRecord *w)
{
    {
        // The clamp functions take their window from WIN_Current, and the deltas must be clamped
        // before they are added to the view.
        WinCurrentScope scope(w);
        WIN_ClampHScroll();
        WIN_ClampVScroll();
    }
    w->view.scrollX += WIN_PanDX;
    w->view.scrollY += WIN_PanDY;
    // Tested after clamping, so a vertical request at the end of the content returns 1.
    return WIN_PanDY != 0 ? 2 : 1;
}

void WIN_ScrollBarEvent(int slot, int code, int value)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    // With a state bit set the window does not scroll, but the drag position is still released: 5
    // covers the horizontal code bits 1 and 4, and 10 the vertical bits 2 and 8.
    if (w->stateBits != 0) {
        if (code & 5)
            w->hAxis.dragPos = -1;
        if (code & 10)
            w->vAxis.dragPos = -1;
        return;
    }
    WIN_PanMode = -2;
    w->updateFlags |= WIN_UPD_CONTENT;
    const WinView &v = w->view;
    // A page keeps two columns or rows of the old view in sight, and a tiny window still moves by
    // one.
    int pageW = std::max(1, v.visCols - v.shownCols - 2);
    int pageH = std::max(1, v.visRows - v.shownRows - 2);
    int32_t dx = 0, dy = 0;
    // Codes 81 to 120 mean the same as 1 to 40, but the callback may take them first: 98 is the
    // page step of 18.
    int base = code >= 81 && code <= 120 ? code - 80 : code;
    WIN_Current = w;
    switch (base) {
    case 1: dx = 1; break;
    case 2: dy = 1; break;
    case 4: dx = -1; break;
    case 8: dy = -1; break;
    case 17: dx = pageW; break;
    case 18: dy = pageH; break;
    case 20: dx = -pageW; break;
    case 24: dy = -pageH; break;
    case 33: dx = kToEnd; break;
    case 34: dy = kToEnd; break;
    case 36: dx = kToStart; break;
    case 40: dy = kToStart; break;
    case 49: ThumbMove(w->hAxis, value, dx); break;
    case 50: ThumbMove(w->vAxis, value, dy); break;
    case 52:
        WIN_PanDX = 0;
        // The callback sees whole steps of 120. If it does not take the event, the default is
        // three rows for each such step, since 120 / 40 is 3.
        WIN_PanDY = value / 120;
        if (Ask(w, WIN_EV_WHEEL) != 0)
            return;
        dy = value / 40;
        WIN_PanMode = -1;
        break;
    case 65:
    case 66: {
        WinScrollAxis &a = base == 65 ? w->hAxis : w->vAxis;
        a.dragPos = -1;
        // Without content the thumb returns to 333, the point from which ThumbMove measures the
        // next drag.
        if (a.range == -1)
            a.thumb = 333;
        break;
    }
    case 129:
    case 130: {
        static const int kShift[4] = {0, 6, 12, 18};
        // The factor grows with wheelLevel: 1, 64, 4096 or 262144. A value of 2 at level 1 moves
        // by 128.
        int32_t d = int32_t(int64_t(value) * (int64_t(1) << kShift[std::clamp(w->wheelLevel, 0, 3)]));
        (base == 129 ? dx : dy) = d;
        WIN_PanMode = -1;
        break;
    }
    case 144:
        w->wheelLevel = 0;
        return;
    case 145:
    case 146:
        // Negative values choose the level: -130 gives 2, and -192 or lower gives 3. Nothing
        // scrolls here; codes 129 and 130 use the level later.
        w->wheelLevel = value < 0 ? std::min(3, -value / 64) : 0;
        return;
    default:
        break;
    }
    WIN_PanDX = dx;
    WIN_PanDY = dy;
    // Asked after the deltas are stored, so the callback can read them; a nonzero answer ends the
    // event without scrolling.
    if (code >= 80 && code <= 127 && Ask(w, code + WIN_EV_SCROLL_HOOK_BASE) != 0)
        return;
    int (*scroll)(WinRecord *) = w->cb.scroll != nullptr ? w->cb.scroll : WIN_ApplyScrollDelta;
    // The result 4 asks for a complete redraw. WIN_ApplyScrollDelta does not return it.
    if (scroll(w) == 4) {
        WIN_InvalidateShadow(w);
        DSP_ScreenUpdatePending = true;
    }
    // The bars are computed from the view after scrolling and apply to the current window.
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
}

// --- Header splitters, column borders, system menu ---------------------------

void WIN_SetHeaderSplit(int slot, int which, int value)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    value = std::max(value, 0);
    if (which == 1)
        w->view.shownCols = std::min(value, w->fixedCols);
    else if (which == 2)
        w->view.shownRows = std::max(0, std::min(value, w->fixedRows - 1));
    else
        return;
    w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_SPLIT;
    WIN_InvalidateShadow(w);
}

void WIN_SetColumnWidth(int slot, int column, int position)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr || w->tabStops == nullptr)
        return;
    int32_t *t = w->ownTabStops.empty() ? nullptr : w->ownTabStops.data();
    // The first change copies the list with its closing -1 into the window and redirects tabStops,
    // so the list originally supplied is not altered.
    if (t == nullptr) {
        for (const int32_t *p = w->tabStops;; ++p) {
            w->ownTabStops.push_back(*p);
            if (*p == -1)
                break;
        }
        t = w->ownTabStops.data();
        w->tabStops = t;
    }
    int64_t sum = 0;
    int visible = 0;
    int first = -1;
    for (int i = 0; t[i] != -1; ++i) {
        // Entries with the top bit set are not counted, so column is a number among the remaining
        // ones.
        if (uint32_t(t[i]) & 0x80000000u)
            continue;
        if (first < 0)
            first = i;
        if (visible == column) {
            // The new border is turned into a content column and the widths before it are
            // subtracted. With widths 10 and 20, scrollX 5 and position 27 for column 1, the
            // border is 32 and the width becomes 22. The top four bits of the entry are kept as
            // flags.
            int64_t right = int64_t(position) + w->view.scrollX;
            uint32_t flags = uint32_t(t[i]) & 0xF0000000u;
            // A border dragged to or past the column's start gives width 0, except that the first
            // counted column keeps 1 when there are no fixed columns.
            int64_t width = right > sum ? right - sum : (i == first && w->fixedCols == 0 ? 1 : 0);
            t[i] = int32_t(flags | uint32_t(std::min<int64_t>(width, 0x0FFFFFFF)));
            w->updateFlags |= 0x1020002u;
            return;
        }
        sum += t[i] & 0x0FFFFFFF;
        ++visible;
    }
}

void WIN_SystemMenuAction(int slot, int action)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    WIN_Current = w;
    switch (action) {
    case -1:
        // While this bit is set, WIN_ScrollBarEvent refuses to scroll the window.
        w->stateBits ^= 1;
        w->updateFlags |= 0x80E;
        break;
    case -3:
    case -4:
    case -5: {
        // Measured with the old cell size, before the font changes. The cell counts are then
        // rounded up to keep the pixel size: 80 columns of 8 are 640 pixels, or 54 columns of 12.
        int pixelW = w->view.visCols * w->cellW, pixelH = w->view.visRows * w->cellH;
        WIN_SetFontSize(w, action == -3 ? 1 : action == -4 ? 0 : 2);
        WIN_InvalidateShadow(w);
        w->view.visCols = std::min((pixelW + w->cellW - 1) / std::max(1, w->cellW), w->bufCols);
        w->view.visRows = std::min((pixelH + w->cellH - 1) / std::max(1, w->cellH), w->bufRows);
        w->updateFlags |= 0x12002;
        break;
    }
    case -7:
        w->optTrans = !w->optTrans;
        w->updateFlags |= 0x80E;
        break;
    case -8:
        w->view.scrolledAway = w->view.scrolledAway == 0 ? 2 : 0;
        w->updateFlags |= WIN_UPD_TITLE;
        break;
    case -9:
        CBF_ExecuteString("STOre * WinTOP");
        break;
    default:
        if (action <= -16 && action >= -37) {
            // -16 selects page 0 and -37 page 21.
            w->page = -16 - action;
            WIN_SelectPageEvent(w->page);
        } else if (action >= 0) {
            WIN_PrefillFromWindow(0);
        } else {
            WIN_PrintFromSystemMenu(w, action);
        }
        break;
    }
}

// --- Views -------------------------------------------------------------------

namespace {

void RestoreFrom(WinRecord *w, const WinView &saved)
{
    // Must be read before the assignment replaces the whole view, which includes size and
    // position.
    int before = w->view.scrolledAway;
    w->view = saved;
    if (saved.scrolledAway == 0 && before == 1)
        w->updateFlags |= WIN_UPD_TITLE;
    else
        w->view.scrolledAway = before == 1 && saved.scrolledAway == 0 ? 0 : w->view.scrolledAway;
    w->updateFlags |= WIN_UPD_CONTENT;
}

} // namespace

void WIN_SaveView()
{
    // Slot 1 belongs to this pair of functions. Slot 0 is filled when the selection is taken, and
    // slot 2 is read by WIN_RestoreOpenedView.
    if (WIN_Current != nullptr)
        WIN_Current->savedViews[1] = WIN_Current->view;
}

void WIN_RestoreView()
{
    if (WIN_Current != nullptr)
        RestoreFrom(WIN_Current, WIN_Current->savedViews[1]);
}

void WIN_RestoreOpenedView(WinRecord *w)
{
    RestoreFrom(w, w->savedViews[2]);
    w->updateFlags |= WIN_UPD_SPLIT;
}

void WIN_RestoreSelectionView(WinRecord *w)
{
    const WinView &s = w->savedViews[0];
    // Compared first, because RestoreFrom overwrites the present split.
    if (s.shownCols != w->view.shownCols || s.shownRows != w->view.shownRows)
        w->updateFlags |= WIN_UPD_SPLIT | WIN_UPD_SEPARATORS;
    RestoreFrom(w, s);
}

// --- Window changes applied on arrival ----------------------------------------

void WIN_ApplyClientResize(int slot, int cols, int rows)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr || w->hidden || w->minimised)
        return;
    if (cols == w->view.visCols && rows == w->view.visRows)
        return;
    if (cols > w->view.visCols || rows > w->view.visRows)
        w->sizeChanged = true;
    // The buffer has to grow before the clamps below, which are bounded by its size. It does not
    // shrink: fixedCols 2 and capCols 80 with 100 columns ask for 98, while a smaller size keeps
    // the capacity.
    if (cols - w->fixedCols > w->capCols || rows - w->fixedRows > w->capRows)
        WIN_AllocBuffer(w, std::max(cols - w->fixedCols, w->capCols), std::max(rows - w->fixedRows, w->capRows));
    w->view.visCols = std::clamp(cols, 1, w->bufCols);
    w->view.visRows = std::clamp(rows, 1, w->bufRows);
    WIN_InvalidateShadow(w);
    w->updateFlags |= WIN_UPD_CONTENT;
}

void WIN_ApplyUserResize(int slot, int cols, int rows)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    // No buffer is allocated here, so the size is limited to the cells that exist.
    w->view.visCols = std::clamp(cols, 1, w->bufCols);
    w->view.visRows = std::clamp(rows, 1, w->bufRows);
    w->updateFlags |= 0x80E;
}

void WIN_ApplyWindowMove(int slot, int x, int y)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    w->pixelX = x;
    w->pixelY = y;
    // The view holds the position in whole cells of font 0, next to the exact pixels: x = 100 with
    // 8-pixel cells gives 12.
    w->view.posX = x / std::max(1, DSP_CellWidth[0]);
    w->view.posY = y / std::max(1, DSP_CellHeight[0]);
}
