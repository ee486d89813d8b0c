// The timing window (ANALYZER.TIMING, PATTERN.TIMING): one row of graphic
// cells per channel beside a column of channel names, under a time scale.
// The view (zoom, start time, cursor, tracking) is the TimTimingView of
// tim_view.cpp; this file keeps the window's picture in step with it. The
// picture is drawn incrementally: a validity byte per character column says
// what is drawn, a horizontal scroll by fewer cells than the window shifts
// the drawn cells and draws only the uncovered columns, a vertical scroll
// moves the rows, and a frame spends at most TIM_DRAW_BUDGET_MS scanning
// samples (the rest is drawn by the next frames).
#include "instruments/analyzer/tim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/os.h"
#include "core/windows/dsp.h"
#include "core/windows/graph.h"
#include "core/windows/win.h"

namespace {

constexpr uint32_t kTimingFlags = WIN_CF_VECTOR | WIN_CF_REUSABLE | 0x100000;
// Nine text cells (0 to 8) and the two arrow cells 9 and 10. DrawNames pads to this width, and the
// pointer code finds the arrows as kNameCols - 2 and kNameCols - 1.
constexpr int kNameCols = 11;
constexpr int kFixedRows = 3; // the command row and the two scale rows
constexpr int kHeaderRows = 2;
constexpr int kTimingIcon = 9;
// Capacity of TimingData::rows. The item parser gets it as its limit, and the copy into the window
// is bounded by it again.
constexpr int kMaxItems = 200;
constexpr uint32_t kAttrName = 0x200C400;
constexpr uint32_t kAttrHeaderTop = 0xC400;
constexpr uint32_t kAttrHeaderLine = 0xC800;
constexpr uint32_t kGraphicAttrBase = 0xF000;
// Lies outside the seven slot bits of graphicAttr, so flipping it leaves the window's slot number
// intact.
constexpr uint32_t kGraphicToggle = 0x80;
constexpr int kGlyphSeparator = 0x10;
// The arrows of the screen's line glyphs (left, right) beside each name.
constexpr int kGlyphPreviousChange = 0x04;
constexpr int kGlyphNextChange = 0x01;
constexpr uint8_t kNoContent = 2;

// The view's own request bits (TimTimingView::flags).
enum : uint32_t {
    // Set by the view functions and the callbacks here, and dropped by TIM_TimingDraw once served.
    // Scale asks for the ruler, Header for the names and the vertical bar, Markers for the marker
    // pass, Full for every cell.
    kFlagScale = 0x1,
    kFlagHeader = 0x2,
    kFlagMarkers = 0x8,
    kFlagFull = 0x8000,
};
// Restart means that no drawn column counts, Partial that another frame has to go on, Complete
// that every visible column is valid.
enum : uint8_t { kDrawRestart = 0, kDrawComplete = 1, kDrawPartial = 0xFF };
// Index into kMarkPlane, markColumn and markTime alike, so the order here and in kMarkPlane must
// agree.
enum { kMarkCursor, kMarkReference, kMarkZero, kMarkTrigger, kMarkCount };
constexpr int kMarkPlane[kMarkCount] = {TIM_PLANE_CURSOR, TIM_PLANE_REFERENCE, TIM_PLANE_ZERO, TIM_PLANE_TRIGGER};
// Stands for "not placed yet" in markTime and originSeen. It differs from the times met in use, so
// the next comparison finds a change and does the work.
constexpr int64_t kNoTime = INT64_MIN;
// As a signed value -268439552, which no real first row reaches. Invalidate tests drawnFirstRow
// against it so that it does not shift rows that were never drawn.
constexpr int32_t kUnseen = int32_t(0xEFFFF000u);

// The press codes double as values of TimTimingView::dragMode, which holds the code of the press
// that started the drag, or -1.
enum : int {
    kEvContext = 1,
    kEvPress = 2,
    kEvRelease = 3,
    kEvZoomIn = 4,
    kEvRightPress = 5,
    kEvDeactivate = 7,
    kEvDrag = 8,
    kEvMiddlePress = 13,
    kEvMiddleRelease = 14,
    kEvZoomOut = 15,
    kEvDataPress = 100,
    kEvNamePress = 101,
    kEvNameSelect = 104,
    kEvDrop = 106,
    kEvNamePrefill = 108,
    kEvNameSelectKey = 113,
    kEvWheel = 528,
};
// Pointer moves farther than this (pixels) from the press start a zoom
// window; a press-drag that leaves the row so far vertically drags the
// track position out of the window.
constexpr int32_t kZoomWindowStart = 3;
// Counted in cell rows. PointerMove multiplies it by the cell height, so 16 pixel cells allow 32
// pixels.
constexpr int32_t kDragOutRows = 2;
// The drag with the track (13) scrolls within this many cells of an edge.
constexpr int32_t kEdgeCells = 10;

// The private part: trivially destructible (the window frees it as bytes).
struct TimingData {
    // Not owned. Times, mode and last index are read through the source's pointers at each use, so
    // they follow the recording after a refresh.
    TimSampleSource *source;
    TimTimingView view;
    // Starts at -1, so the first draw checks the rows against the source's mode.
    int32_t modeSeen;
    // The time the ruler was last drawn relative to. A different origin redraws the scale only, as
    // the cells do not depend on it.
    int64_t originSeen;
    // Chosen by the options: 1 trigger, 2 zero point, 3 reference. OriginOf maps it to a time.
    uint32_t timeRef;
    uint32_t graphicAttr;
    // 0 when the view is settled, 1 to zoom to fitFrom..fitTo at the next draw, 2 to zoom to the
    // whole recording as soon as it holds a record.
    uint32_t initialFit;
    int64_t fitFrom, fitTo;
    int64_t fitScale; // time per pixel of a TIMING scale, 0 none
    uint8_t drawState;
    // The view last drawn: rows, columns, first row, cell offset, zoom.
    int32_t drawnRows, drawnColumns, drawnFirstRow, drawnOffset, drawnZoom;
    // Pixel column where each marker is drawn, -1 when it is not shown. Needed to take the old
    // line away before a new one is set.
    int32_t markColumn[kMarkCount];
    // The time each marker was last placed for. The cursor is compared by pixel instead and does
    // not use its entry.
    int64_t markTime[kMarkCount];
    bool zoomAreaDrawn;
    int32_t channelCount;
    // Where the press that started a drag was, and the pointer last seen.
    int32_t pressX, pressY, lastX, lastY;
    // One byte per cell column, covering all rows of that column. A single row therefore cannot be
    // marked as missing on its own.
    uint8_t valid[WIN_MAX_DATA_COLS];
    // Tick byte of the scale for each column, copied into the cells at TIM_BYTE_TICKS.
    uint8_t ticks[WIN_MAX_DATA_COLS + 1];
    // The channels in display order. The first channelCount entries are in use, and
    // w->view.scrollY indexes the topmost one shown.
    TimColumn rows[kMaxItems];
};

// The bytes hold a TimingData only in windows made by TIM_TimingCommand. Other callers must check
// TIM_IsTimingWindow first, as the cast itself checks nothing.
TimingData *Data(const WinRecord *w)
{
    return reinterpret_cast<TimingData *>(w->privateData.get());
}

bool Busy(uint32_t answer)
{
    return answer == TIM_REFRESH_BUSY;
}

// Bounded by the graphic buffer and by the size of valid, so a column below this count can index
// both.
int VisibleColumns(const WinRecord *w)
{
    return std::clamp(w->view.visCols - w->view.shownCols, 0, std::min(w->capCols, WIN_MAX_DATA_COLS));
}

int VisibleCellRows(const WinRecord *w)
{
    return std::clamp(w->view.visRows - w->view.shownRows, 0, w->capRows);
}

// The channel rows shown: from the first row up to the last channel.
int VisibleChannelRows(const WinRecord *w, const TimingData *d)
{
    // With 20 channels, first row 15 and 10 cell rows this gives 5. Scrolled past the last channel
    // it gives 0.
    return std::clamp(d->channelCount - w->view.scrollY, 0, VisibleCellRows(w));
}

// The view converts between pixels and time with these two values, so draw, scroll and event each
// call this before they use the view.
void SyncGeometry(WinRecord *w, TimingData *d)
{
    d->view.columns = VisibleColumns(w);
    d->view.cellWidth = std::clamp(w->gfxCellW, 1, 8);
}

uint8_t *Record(const WinRecord *w, int col, int row)
{
    // The stride is the buffer's capacity, not the visible width: with capCols 100, column 3 of
    // row 2 is record 203. A change of window width therefore leaves the cells where they are.
    return w->gfx + (size_t(row) * size_t(w->capCols) + size_t(col)) * TIM_CELL_BYTES;
}

void ClearCell(const WinRecord *w, const TimingData *d, int col, int row)
{
    uint8_t *cell = Record(w, col, row);
    std::memset(cell, 0, TIM_CELL_BYTES);
    // An empty cell still shows its column's scale tick, so d->ticks has to be up to date before
    // cells are cleared.
    cell[TIM_BYTE_TICKS] = d->ticks[col];
}

void ClearCells(const WinRecord *w, const TimingData *d, int c0, int c1, int r0, int r1)
{
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            ClearCell(w, d, c, r);
}

int64_t OriginOf(const TimingData *d)
{
    const TimSampleSource &s = *d->source;
    switch (d->timeRef) {
    case 2: return COM_ZeroPoint();
    case 3: return *s.refTime;
    default: return *s.triggerTime;
    }
}

// Serves the markers that stand at a time. The cursor must not be asked for here, as it would get
// the trigger time from the default case.
int64_t MarkerTime(const TimingData *d, int which)
{
    const TimSampleSource &s = *d->source;
    switch (which) {
    case kMarkReference: return *s.refTime;
    case kMarkZero: return COM_ZeroPoint();
    default: return *s.triggerTime;
    }
}

// A negative column only records that the marker is hidden.
void SetMarker(WinRecord *w, TimingData *d, int which, int32_t column)
{
    d->markColumn[which] = column;
    if (column >= 0)
        GRAPH_MarkColumn(w, column, VisibleChannelRows(w, d), kMarkPlane[which], true);
}

void ClearMarker(WinRecord *w, TimingData *d, int which)
{
    // Clears over all cell rows and not just the channel rows, because fewer channels may be
    // visible now than when the line was set.
    if (d->markColumn[which] >= 0)
        GRAPH_MarkColumn(w, d->markColumn[which], VisibleCellRows(w), kMarkPlane[which], false);
    d->markColumn[which] = -1;
}

void ClearMarkers(WinRecord *w, TimingData *d)
{
    for (int k = 0; k < kMarkCount; ++k) {
        ClearMarker(w, d, k);
        // Forgetting the time makes DrawMarkers compute the pixel again even if the marker's time
        // is the same, which a scroll or zoom needs.
        d->markTime[k] = kNoTime;
    }
    if (d->zoomAreaDrawn) {
        GRAPH_ClearFills(w);
        d->zoomAreaDrawn = false;
    }
}

// Resets the bookkeeping and the markers but leaves the cell contents alone. Callers clear or move
// the cells themselves, so old cells can stay on show until they are redrawn.
void InvalidateAll(WinRecord *w, TimingData *d)
{
    std::memset(d->valid, 0, sizeof d->valid);
    ClearMarkers(w, d);
    d->view.flags |= kFlagMarkers;
    d->drawState = kDrawRestart;
}

// The cells shift by d columns: column c shows what column c + d showed.
void ShiftColumns(WinRecord *w, TimingData *t, int shift, int cols, int rows)
{
    // Needs a shift smaller than cols in either direction, or keep would not be positive. With 80
    // columns and shift 3, columns 3 to 79 move to 0 to 76 and 77 to 79 are cleared. With shift
    // -3, columns 0 to 76 move to 3 to 79 and 0 to 2 are cleared.
    const int keep = cols - std::abs(shift);
    const int from = shift > 0 ? shift : 0, to = shift > 0 ? 0 : -shift;
    for (int r = 0; r < rows; ++r)
        std::memmove(Record(w, to, r), Record(w, from, r), size_t(keep) * TIM_CELL_BYTES);
    // The validity bytes travel with their cells, so columns already drawn are not scanned again.
    std::memmove(t->valid + to, t->valid + from, size_t(keep));
    const int c0 = shift > 0 ? keep : 0, c1 = shift > 0 ? cols : -shift;
    std::memset(t->valid + c0, 0, size_t(c1 - c0));
    ClearCells(w, t, c0, c1, 0, rows);
    // A bus text needs its whole group of cells inside the window: the
    // groups the edges now cut are drawn again.
    const int edge = std::min(cols, TIM_TEXT_PERIOD - 1);
    // In a window narrower than the text period both strips cover all of it, and the shift ends in
    // a complete redraw.
    std::memset(t->valid, 0, size_t(edge));
    std::memset(t->valid + cols - edge, 0, size_t(edge));
    ClearCells(w, t, 0, edge, 0, rows);
    ClearCells(w, t, cols - edge, cols, 0, rows);
}

// The rows shift by d: row r shows what row r + d showed.
void ShiftRows(WinRecord *w, TimingData *t, int shift, int cols, int rows)
{
    // Copies from the side the rows move towards, so no row is overwritten before it was read.
    // With 10 rows and shift 2, rows 2 to 9 go to 0 to 7 and rows 8 and 9 are cleared. With shift
    // -2 the loop runs from row 9 down to 2.
    const int keep = rows - std::abs(shift);
    const size_t bytes = size_t(cols) * TIM_CELL_BYTES;
    if (shift > 0)
        for (int r = 0; r < keep; ++r)
            std::memmove(Record(w, 0, r), Record(w, 0, r + shift), bytes);
    else
        for (int r = rows - 1; r >= -shift; --r)
            std::memmove(Record(w, 0, r), Record(w, 0, r + shift), bytes);
    const int r0 = shift > 0 ? keep : 0, r1 = shift > 0 ? rows : -shift;
    ClearCells(w, t, 0, cols, r0, r1);
}

// Compares the view with the one last drawn and invalidates what moved.
// False when nothing is visible.
bool Invalidate(WinRecord *w, TimingData *d)
{
    TimTimingView &v = d->view;
    const int cols = VisibleColumns(w), cellRows = VisibleCellRows(w);
    const int rows = VisibleChannelRows(w, d);
    // Remembers that all visible cells are blank already, which avoids clearing them twice and
    // keeps the shifts below from moving blank cells.
    bool cleared = false;
    if (v.flags & kFlagFull) {
        // When the state is already Restart the markers have been cleared, so only the validity
        // bytes and cells are reset again.
        if (d->drawState != kDrawRestart)
            InvalidateAll(w, d);
        d->drawState = kDrawRestart;
        std::memset(d->valid, 0, sizeof d->valid);
        ClearCells(w, d, 0, cols, 0, cellRows);
        cleared = true;
    }
    // Leaves before the drawn geometry is stored and before kFlagFull is dropped, so the request
    // stays pending until something is visible.
    if (rows <= 0 || cols <= 0)
        return false;
    // The validity bytes say nothing about single rows, so a different number of rows invalidates
    // every column.
    if (rows != d->drawnRows) {
        InvalidateAll(w, d);
        if (!cleared)
            ClearCells(w, d, 0, cols, 0, cellRows);
        cleared = true;
    }
    if (cols != d->drawnColumns) {
        ClearMarkers(w, d);
        // Shrinking keeps the columns still visible and forgets those past the edge. Growing from
        // 60 to 80 invalidates and clears only 60 to 79.
        if (cols < d->drawnColumns || d->drawnColumns < 0) {
            std::memset(d->valid + cols, 0, sizeof d->valid - size_t(cols));
        } else {
            std::memset(d->valid + d->drawnColumns, 0, size_t(cols - d->drawnColumns));
            ClearCells(w, d, d->drawnColumns, cols, 0, cellRows);
        }
        d->view.flags |= kFlagMarkers;
    }
    // Another zoom step changes the time span of every cell, so nothing drawn can be reused. The
    // cell offset is compared only at an equal zoom, where a difference means a plain shift.
    if (v.zoomStep != d->drawnZoom) {
        InvalidateAll(w, d);
        if (!cleared)
            ClearCells(w, d, 0, cols, 0, cellRows);
        cleared = true;
    } else if (v.cellOffset != d->drawnOffset && !cleared) {
        // Taken in 64 bits, as the difference of two 32-bit offsets may not fit in 32.
        const int64_t shift = int64_t(v.cellOffset) - d->drawnOffset;
        ClearMarkers(w, d);
        d->view.flags |= kFlagMarkers;
        if (std::abs(shift) < cols) {
            ShiftColumns(w, d, int(shift), cols, cellRows);
        } else {
            InvalidateAll(w, d);
            ClearCells(w, d, 0, cols, 0, cellRows);
            cleared = true;
        }
    }
    const int32_t firstRow = w->view.scrollY;
    // The moved rows keep the picture steady, but every column is invalidated all the same: the
    // uncovered rows can only be filled by drawing their columns again. With cells already
    // cleared, or on the first draw, invalidating is enough.
    if (firstRow != d->drawnFirstRow && d->drawnFirstRow != kUnseen && !cleared) {
        const int shift = firstRow - d->drawnFirstRow;
        InvalidateAll(w, d);
        if (std::abs(shift) < cellRows)
            ShiftRows(w, d, shift, cols, cellRows);
        else
            ClearCells(w, d, 0, cols, 0, cellRows);
    } else if (firstRow != d->drawnFirstRow) {
        InvalidateAll(w, d);
    }
    // Stored even though the drawing may take several frames. From here on the validity bytes
    // alone say what is left to do.
    d->drawnRows = rows;
    d->drawnColumns = cols;
    d->drawnFirstRow = firstRow;
    d->drawnOffset = v.cellOffset;
    d->drawnZoom = v.zoomStep;
    v.flags &= ~kFlagFull;
    return true;
}

// Draws the first run of invalid columns.
void DrawRun(WinRecord *w, TimingData *d)
{
    // Handles one run per call. After a horizontal shift there can be a gap at each edge, and the
    // second gap is then left to the next frame.
    const int cols = VisibleColumns(w), rows = VisibleChannelRows(w, d);
    int c0 = 0;
    while (c0 < cols && d->valid[c0])
        ++c0;
    if (c0 >= cols) {
        d->drawState = kDrawComplete;
        return;
    }
    int c1 = c0;
    while (c1 < cols && !d->valid[c1])
        ++c1;
    TimRenderRow renderRows[WIN_MAX_DATA_ROWS];
    for (int r = 0; r < rows; ++r)
        renderRows[r] = TIM_RenderRowOf(d->rows[w->view.scrollY + r]);
    const TimCanvas canvas{.cells = w->gfx, .stride = w->capCols, .columns = cols, .rows = rows,
                           .cellWidth = d->view.cellWidth};
    // Returns the column where the time budget ended the work. For a run of 0 to 79 stopped at 30,
    // bytes 0 to 29 are set and the next call starts at 30.
    const int32_t reached = TIM_DrawColumns(d->view, canvas, renderRows, c0, c1, TimDeadline{.now = TIM_DrawClock});
    std::memset(d->valid + c0, 1, size_t(std::max(reached - c0, 0)));
    d->drawState = kDrawPartial;
    // Looks at the whole visible width, not just this run, because another gap may follow.
    if (std::find(d->valid, d->valid + cols, 0) == d->valid + cols)
        d->drawState = kDrawComplete;
}

void DrawNames(const TimingData *d)
{
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_SetAttr(kAttrName);
    // In this region the row is a channel index, as it addresses d->rows directly. Only the rows
    // inside the clip are written.
    const int first = WIN_Out.clipTop;
    for (int row = first; row <= WIN_Out.clipBottom && row < d->channelCount; ++row) {
        WIN_GotoXY(0, row);
        std::string text = TIM_HeaderText(d->rows[row]);
        // Pads short names and cuts long ones, so the two arrows stay in cells 9 and 10 where the
        // pointer code expects them.
        text.resize(9, ' ');
        WIN_PutString(text.c_str());
        WIN_PutChar(kGlyphPreviousChange);
        WIN_PutChar(kGlyphNextChange);
    }
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_SetAttr(kAttrHeaderTop);
    // Rows 1 and 2 are the scale rows below the command row. Ten characters and the separator fill
    // kNameCols.
    WIN_GotoXY(0, 1);
    WIN_PutString("          ");
    WIN_PutChar(kGlyphSeparator);
    WIN_SetAttr(kAttrHeaderLine);
    WIN_GotoXY(0, 2);
    WIN_PutString("     line ");
    WIN_PutChar(kGlyphSeparator);
}

void DrawScale(WinRecord *w, TimingData *d)
{
    TimTimingView &v = d->view;
    std::memset(d->ticks, 0, sizeof d->ticks);
    // Nothing has been recorded to fit yet, so there is no range to label and the ticks stay
    // empty.
    if (d->initialFit == 2)
        return;
    const TimScrollBar bar = TIM_ViewScrollBar(v, *d->source->firstTime, *d->source->lastTime);
    v.barShift = bar.shift;
    if (bar.content)
        WIN_SetHScrollBar(bar.total, bar.position, bar.visible);
    // Labels count from originSeen, so the caller has to store a new origin before it gets here.
    v.scaleUnit = GRAPH_DrawTimeRuler(w, v.startTime, d->originSeen, v.timePerPixel * 16, d->ticks);
    // Cleared cells carry the ticks: the drawn ones get them now.
    const int cols = VisibleColumns(w), rows = VisibleCellRows(w);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            Record(w, c, r)[TIM_BYTE_TICKS] = d->ticks[c];
}

void DrawMarkers(WinRecord *w, TimingData *d)
{
    TimTimingView &v = d->view;
    const int32_t width = v.DataWidth();
    bool cleared = false;
    // Markers whose time has not changed are skipped. After a scroll or zoom ClearMarkers has
    // reset the times, so all of them are placed anew.
    for (int k : {kMarkTrigger, kMarkReference, kMarkZero}) {
        const int64_t t = MarkerTime(d, k);
        if (t == d->markTime[k])
            continue;
        if (d->markColumn[k] >= 0)
            cleared = true;
        ClearMarker(w, d, k);
        d->markTime[k] = t;
        const int32_t x = TIM_RenderPixelOfTime(v, t);
        SetMarker(w, d, k, x >= 0 && x < width ? x : -1);
    }
    // Once a marker was taken away, the ones still shown are set again. This includes the cursor,
    // whose own test below would see an unchanged column and do nothing.
    if (cleared)
        for (int k = 0; k < kMarkCount; ++k)
            if (d->markColumn[k] >= 0)
                SetMarker(w, d, k, d->markColumn[k]);
    // The cursor line shows only while nothing in the name column is selected: -1 means no
    // selection, -2 an arrow cell, 0 and up a channel.
    const int32_t cursor = v.cursorMode && v.nameSelection == -1 ? v.cursorPixel : -1;
    if (cursor != d->markColumn[kMarkCursor]) {
        ClearMarker(w, d, kMarkCursor);
        SetMarker(w, d, kMarkCursor, cursor >= 0 && cursor < width ? cursor : -1);
    }
    if (d->zoomAreaDrawn)
        GRAPH_ClearFills(w);
    d->zoomAreaDrawn = false;
    if (v.zoomWindowMode != 0 && v.cursorPixel >= 0) {
        const int32_t from = TIM_RenderPixelOfTime(v, v.zoomWindowTime);
        // The pointer may lie on either side of the start, and the start may have scrolled out, so
        // the ends are ordered and clamped. With width 640, start -50 and cursor 100 the fill
        // covers 0 to 100.
        const int64_t x0 = std::clamp<int64_t>(std::min(from, v.cursorPixel), 0, width - 1);
        const int64_t x1 = std::clamp<int64_t>(std::max(from, v.cursorPixel), 0, width - 1);
        GRAPH_FillRect(w, x0, 0, x1, int64_t(w->gfxCellH) * VisibleChannelRows(w, d) - 1);
        d->zoomAreaDrawn = true;
    }
    v.flags &= ~kFlagMarkers;
}

// Whatever the view functions left in flags needs a draw to be served, so any set bit requests a
// content update.
void ApplyViewFlags(WinRecord *w, const TimingData *d)
{
    if (d->view.flags != 0)
        w->updateFlags |= WIN_UPD_CONTENT;
}

TimingData *CurrentTiming();

void RunInWindow(const char *command)
{
    WIN_ExecInWindowMode(command);
}

const char *ModeCommand(const TimingData *d, const char *analyzer, const char *pattern)
{
    return (d->source->flags & TIM_SOURCE_PATTERN) ? pattern : analyzer;
}

// The argument is the arg.num of the g_buttons row, so a new button needs its number in both
// places. Zooming changes the view directly, while most others open a dialog or run a command.
void ButtonCommand(uint64_t which)
{
    TimingData *d = CurrentTiming();
    if (d == nullptr)
        return;
    TimTimingView &v = d->view;
    switch (which) {
    case 0: RunInWindow(ModeCommand(d, "Analyzer", "Pattern")); break;
    case 1: RunInWindow("NAME"); break;
    case 2: TIM_OpenGotoDialog(d->source->flags & TIM_SOURCE_PATTERN, d->source == &TIM_FileSource()); break;
    case 3: TIM_OpenFindDialog(*d->source); break;
    case 4: TIM_ViewZoom(v, -1); break;
    case 5: TIM_ViewZoom(v, +1); break;
    case 6: TIM_ViewZoomFull(v, *d->source->firstTime, *d->source->lastTime); break;
    case 7: RunInWindow(ModeCommand(d, "Analyzer.OFF", "Pattern.OFF")); break;
    case 8: RunInWindow(ModeCommand(d, "Analyzer.Arm", "Pattern.Arm")); break;
    default: RunInWindow(ModeCommand(d, "Analyzer.Test", "Pattern.Test")); break;
    }
    if (WIN_Current != nullptr)
        ApplyViewFlags(WIN_Current, d);
}

// The number in arg selects the case in ButtonCommand, with 9 taking the default. The empty row
// ends the table.
CmdEntry g_buttons[] = {
    {.kindFlags = 0x00C, .longName = "Setup", .display = "[:aconfig]Setup...", .arg = {.num = 0}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "Name", .display = "[:name]Names...", .arg = {.num = 1}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "GOTO", .display = "[:jumpto]Goto...", .arg = {.num = 2}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "FIND", .display = "[:find]Find...", .arg = {.num = 3}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "[z.tin]", .display = "[:zoomin]In", .arg = {.num = 4}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "[z.tout]", .display = "[:zoomout]Out", .arg = {.num = 5}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "[z.tfull]", .display = "[:zoomfull]Full", .arg = {.num = 6}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "OFF", .display = "[:off]OFF", .arg = {.num = 7}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "Arm", .display = "[:on]Arm", .arg = {.num = 8}, .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "Test", .display = "[:init]Test", .arg = {.num = 9}, .handler = ButtonCommand},
    {},
};

// Numbered like g_popup's buttons; the separators have no number. Ref, Zero and List build a
// command text from the view and run it like a typed one.
void PopupAction(uint64_t which)
{
    TimingData *d = CurrentTiming();
    if (d == nullptr)
        return;
    TimTimingView &v = d->view;
    switch (which) {
    case 0: TIM_ViewZoomWindow(v); break;
    case 1: RunInWindow(TIM_SetRefAtTimeCommand(v).c_str()); break;
    case 2: RunInWindow(TIM_SetZeroAtTimeCommand(v).c_str()); break;
    default: RunInWindow(TIM_ListAtTimeCommand(v).c_str()); break;
    }
    if (WIN_Current != nullptr)
        ApplyViewFlags(WIN_Current, d);
}

CmdEntry g_popup[] = {
    {.kindFlags = CMD_BUTTON, .display = "Zoom Window", .arg = {.num = 0}, .handler = PopupAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:setref]Set Ref", .arg = {.num = 1}, .handler = PopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:setzero]Set Zero", .arg = {.num = 2}, .handler = PopupAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:alist]List", .arg = {.num = 3}, .handler = PopupAction},
    {},
};

// ---- TIMING options -----------------------------------------------------------------

uint8_t g_optFile = 0, g_optTrack = 0;
// Written by the option handlers during parsing and read by TIM_TimingCommand, which resets all
// three first because they keep their values between commands. If both time options are given, the
// later one wins.
uint32_t g_optTimeRef = 1;
void FileOption(uint64_t)
{
    g_optFile = 1;
}
void TrackOption(uint64_t)
{
    g_optTrack = 1;
}
void TimeRefOption(uint64_t which)
{
    g_optTimeRef = uint32_t(which);
}

// The arg of TIMEZERO and TIMEREF is the timeRef value that OriginOf switches on.
CmdEntry g_timingOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = FileOption,
     .helpKey = "@(=)t:a.t"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TRACK", .display = "  TRACK  ", .handler = TrackOption,
     .helpKey = "@(=)t:a.t"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TIMEZERO", .display = "TIMEZERO ", .arg = {.num = 2},
     .handler = TimeRefOption, .helpKey = "@(=)t:a.t"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TIMEREF", .display = " TIMEREF ", .arg = {.num = 3},
     .handler = TimeRefOption, .helpKey = "@(=)t:a.t"},
    {},
};

} // namespace

// A pointer rather than a direct call, so the clock behind the drawing deadline can be exchanged.
uint32_t (*TIM_DrawClock)() = OS_GetTicks;

namespace {

TimingData *CurrentTiming()
{
    return TIM_IsTimingWindow(WIN_Current) ? Data(WIN_Current) : nullptr;
}

} // namespace

// The draw callback serves as the type mark. A window whose cb.draw is something else is not
// recognised, so the private part is not read from it.
bool TIM_IsTimingWindow(const WinRecord *w)
{
    return w != nullptr && w->cb.draw == TIM_TimingDraw;
}

// Points into the window's private data, so it must not be kept beyond the window's life.
TimTimingView *TIM_TimingViewOf(WinRecord *w)
{
    return TIM_IsTimingWindow(w) ? &Data(w)->view : nullptr;
}

// Returns a copy, which stays valid when a mode change later drops rows or the window closes.
std::vector<TimColumn> TIM_TimingChannels(const WinRecord *w)
{
    if (!TIM_IsTimingWindow(w))
        return {};
    const TimingData *d = Data(w);
    return std::vector<TimColumn>(d->rows, d->rows + d->channelCount);
}

// Draws nothing. It turns global change bits and a moved track into view flags, which the next
// draw serves. New sample data redraws everything, new names only the header.
void TIM_TimingPoll(WinRecord *w)
{
    TimingData *d = Data(w);
    if (TIM_Ctl.changed & TIM_CHANGED_ANALYZER) {
        d->view.flags |= kFlagFull;
        w->updateFlags |= WIN_UPD_CONTENT;
    }
    if (TIM_Ctl.changed & TIM_CHANGED_NAMES)
        d->view.flags |= kFlagHeader;
    TIM_ViewTrackPoll(d->view, w);
    ApplyViewFlags(w, d);
}

// The order matters: refresh the source, settle the view (fit, goto, mode, trigger), then names
// and scale, then cells, and markers last. The return value says whether another frame is needed
// to finish.
int TIM_TimingDraw(WinRecord *w)
{
    TimingData *d = Data(w);
    TimTimingView &v = d->view;
    SyncGeometry(w, d);
    TIM_WaitArmSettle();
    TimSampleSource &s = *d->source;
    // While the source is busy neither the view nor the cells are touched, and the pending flags
    // survive for a later draw.
    if (Busy(s.refresh())) {
        w->stateByte |= kNoContent;
        return WIN_DRAW_INCOMPLETE;
    }
    w->stateByte &= uint8_t(~kNoContent);
    // Done here and not when the window is created, because the data width is known only once the
    // window is laid out. A whole-recording fit also waits until a record exists.
    if (d->initialFit == 1 || (d->initialFit == 2 && *s.lastIndex >= 0)) {
        if (d->initialFit == 2) {
            d->fitFrom = *s.firstTime;
            d->fitTo = *s.lastTime;
        } else if (d->fitScale != 0) {
            // The product can exceed 64 bits, so it is formed in 128 and clamped. From 1000, with
            // 640 pixels at 500 per pixel, the end is 321000.
            const __int128 end = __int128(d->fitFrom) + __int128(v.DataWidth()) * d->fitScale;
            d->fitTo = int64_t(std::clamp<__int128>(end, INT64_MIN, INT64_MAX));
        }
        TIM_ViewZoomToRange(v, d->fitFrom, d->fitTo, v.columns);
        v.triggerSeen = *s.triggerTime;
        d->initialFit = 0;
        v.flags |= kFlagFull | kFlagHeader;
    }
    if (v.gotoPending != 0) {
        TIM_ViewApplyGoto(v);
        WIN_ClearScrolled();
        v.flags |= kFlagMarkers;
    }
    if (int32_t(*s.mode) != d->modeSeen) {
        d->modeSeen = int32_t(*s.mode);
        // Rows that do not exist in the new mode are removed from the window for good: switching
        // the mode back does not restore them. The vector is a working copy for
        // TIM_DropRowsOfMode.
        std::vector<TimColumn> rows(d->rows, d->rows + d->channelCount);
        if (TIM_DropRowsOfMode(&rows, *s.mode)) {
            d->channelCount = int32_t(rows.size());
            std::copy(rows.begin(), rows.end(), d->rows);
            w->contentHeight = d->channelCount;
            v.flags |= kFlagHeader | kFlagFull;
        }
    }
    const int64_t origin = OriginOf(d);
    if (origin != d->originSeen) {
        d->originSeen = origin;
        v.flags |= kFlagScale;
    }
    if (TIM_ViewFollowTrigger(v, *s.triggerTime))
        v.flags |= kFlagScale | kFlagFull;
    if (v.flags & kFlagHeader) {
        WIN_SetVScrollBar(d->channelCount, w->view.scrollY, VisibleCellRows(w));
        DrawNames(d);
    }
    // Must run before Invalidate, since ClearCell copies the ticks computed here.
    if (v.flags & (kFlagFull | kFlagHeader | kFlagScale))
        DrawScale(w, d);
    // kFlagFull stays set, as Invalidate still has to read it and drops it itself.
    v.flags &= ~(kFlagHeader | kFlagScale);
    if (Invalidate(w, d))
        DrawRun(w, d);
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &out = WIN_Out;
    const int rows = VisibleChannelRows(w, d);
    // Only the channel rows get the graphic attribute; the text rows below the last channel are
    // cleared.
    if (rows > 0 && out.clipRight >= out.clipLeft)
        WIN_FillRect(out.clipRight, out.clipTop + rows - 1, out.clipLeft, out.clipTop, d->graphicAttr);
    WIN_GotoXY(out.clipLeft, out.clipTop + rows);
    WIN_ClearBelowCursor();
    // Comes after the cell work, because Invalidate removes markers and the cells under them may
    // just have been rewritten.
    DrawMarkers(w, d);
    // The next fill then differs from this one in one attribute bit. During a partial draw the
    // attribute stays the same.
    if (d->drawState == kDrawComplete)
        d->graphicAttr ^= kGraphicToggle;
    if (s.afterDraw != nullptr)
        s.afterDraw();
    if (v.cursorMode && v.nameSelection >= 0)
        WIN_SetHighlight(w, 0, WIN_NONE, v.nameSelection - w->view.scrollY);
    else
        WIN_ClearHighlight(w);
    return d->drawState == kDrawComplete ? 2 : WIN_DRAW_INCOMPLETE;
}

// Consumes the pending pan distances and zeroes them. The cells are not moved here; the next draw
// finds the new offset or first row in Invalidate and shifts them.
int TIM_TimingScroll(WinRecord *w)
{
    TimingData *d = Data(w);
    TimTimingView &v = d->view;
    SyncGeometry(w, d);
    WinCurrentScope scope(w);
    v.pendingH = WIN_PanDX;
    int answer = 2;
    if (v.pendingH != 0) {
        if (Busy(d->source->refresh())) {
            // The time limits cannot be read while the source is busy, so the horizontal pan is
            // dropped, not postponed.
            v.pendingH = 0;
        } else {
            // A mode of 0 or more is passed on, -2 means an arrow step, and any other negative
            // mode becomes -1.
            answer = TIM_ViewScroll(v, *d->source->firstTime, *d->source->lastTime,
                                    WIN_PanMode >= 0 ? WIN_PanMode : (WIN_PanMode == -2 ? TIM_SCROLL_ARROW : -1));
            d->source->afterDraw();
        }
    }
    WIN_PanDX = 0;
    if (WIN_PanDY != 0) {
        // May change WIN_PanDY. If nothing is left of it, the answer 1 reports that no row moved.
        WIN_ClampVScroll();
        w->view.scrollY += WIN_PanDY;
        if (WIN_PanDY == 0)
            answer = 1;
        // The names and the vertical bar have to follow the new first row.
        v.flags |= kFlagHeader;
        WIN_PanDY = 0;
    }
    ApplyViewFlags(w, d);
    w->updateFlags |= WIN_UPD_CONTENT;
    return answer;
}

namespace {

void ShowTooltip(WinRecord *w, const TimTimingView &v)
{
    const std::string tip = TIM_TimingTooltipText(v);
    const int row = WIN_Selection.pointerRow;
    WIN_SetTooltip(w, tip.c_str(), 1, 0, row, 0x7FFF, row);
}

// The channel row under the pointer in the name column, -1 none.
int NameRow(const WinRecord *w, const TimingData *d)
{
    const int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
    return row >= 0 && row < d->channelCount ? row : -1;
}

// A pointer move: with the track drag (13) the cursor follows and the view
// scrolls near the edges, a mostly vertical move zooms a step per pixel;
// else a move of a few pixels starts a zoom window, and a press-drag that
// leaves the row drags the track position out.
void PointerMove(WinRecord *w, TimingData *d)
{
    TimTimingView &v = d->view;
    const int32_t width = v.DataWidth();
    int32_t x = WIN_PointerGraphX(w);
    const int32_t y = WIN_PointerGraphY(w);
    if (v.dragMode == kEvMiddlePress) {
        // The larger movement since the last event decides between scrolling and zooming, so one
        // event never does both.
        if (std::abs(x - d->lastX) > std::abs(y - d->lastY)) {
            x = std::clamp(x, 0, std::max(width - 1, 0));
            const int32_t cell = std::max(v.cellWidth, 1);
            // With 80 columns of 8 pixels the right zone starts at 560. A pointer at 600 scrolls
            // by 40 pixels and one at 630 by 64, so the view runs faster nearer the edge. The
            // distance is cut to whole cells.
            const int32_t rightEdge = (v.columns - kEdgeCells) * cell;
            if (x >= rightEdge && v.columns > kEdgeCells)
                TIM_ViewScrollPixels(v, (x - rightEdge) / cell * cell);
            else if (x < kEdgeCells * cell && v.columns > kEdgeCells)
                TIM_ViewScrollPixels(v, -((kEdgeCells * cell - x) / cell * cell));
            // Set after the scroll, so the cursor time is the one now under the pointer. That time
            // is then published as the track position.
            TIM_SetCursorPixel(v, x);
            TIM_SetTrackTime(v.cursorTime, w);
        } else {
            for (int32_t i = 0; i < std::abs(y - d->lastY); ++i)
                TIM_ViewZoomStep(v, y > d->lastY ? +1 : -1);
        }
        d->lastX = x;
        d->lastY = y;
        v.flags |= kFlagMarkers;
        ShowTooltip(w, v);
        return;
    }
    // Opens the zoom window for drags other than a plain press. The plain press is handled further
    // down, where leaving the row is tested first.
    if (v.zoomWindowMode == 0 && std::abs(x - d->pressX) >= kZoomWindowStart && v.dragMode != kEvPress)
        TIM_ViewZoomWindow(v);
    // With a zoom window open, moves only drag its end along; the track can no longer be dragged
    // out.
    if (v.zoomWindowMode != 0) {
        TIM_SetCursorPixel(v, std::clamp(x, 0, std::max(width - 1, 0)));
        v.flags |= kFlagMarkers;
        ShowTooltip(w, v);
        return;
    }
    if (v.dragMode == kEvPress) {
        const int32_t rows = std::max(w->gfxCellH, 1) * kDragOutRows;
        if (y < 0 || std::abs(y - d->pressY) > rows) {
            // Ends the window's own drag before the system drag takes over, so later moves are not
            // read as a zoom. The text matches the ":T" prefix that the drop event accepts.
            v.dragMode = -1;
            WIN_ClearTooltip();
            DSP_StartDrag(0, ":T:");
            return;
        }
        if (std::abs(x - d->pressX) >= kZoomWindowStart) {
            TIM_ViewZoomWindow(v);
            TIM_SetCursorPixel(v, std::clamp(x, 0, std::max(width - 1, 0)));
        }
        v.flags |= kFlagMarkers;
        ShowTooltip(w, v);
    }
}

// A press or key on the name column: an arrow cell, else the channel's
// name becomes the selection.
void SelectName(WinRecord *w, TimingData *d)
{
    TimTimingView &v = d->view;
    const int row = NameRow(w, d);
    // A zoom window in progress is given up even when the pointer is on no channel.
    v.zoomWindowMode = 0;
    if (row < 0)
        return;
    const int col = WIN_Selection.pointerCol;
    // The reverse of NameRow, giving the screen row to select.
    const int onScreen = row - w->view.scrollY + w->fixedRows;
    if (col == kNameCols - 2 || col == kNameCols - 1) {
        // -2 marks a selected arrow cell. It names no channel, so code testing for 0 and up
        // ignores it, yet it hides the cursor line.
        v.nameSelection = -2;
        WIN_SetSelection(w, col, col, onScreen);
    } else {
        v.nameSelection = row;
        TIM_Ctl.blink = 1;
        WIN_SetSelection(w, 0, kNameCols - 3, onScreen);
    }
    v.flags |= kFlagMarkers;
}

} // namespace

// Answers 1 when the event was used and 0 when it was not. The early returns of 0 also skip the
// update request at the end.
int TIM_TimingEvent(WinRecord *w, int code)
{
    TimingData *d = Data(w);
    TimTimingView &v = d->view;
    SyncGeometry(w, d);
    int taken = 1;
    switch (code) {
    case kEvContext:
        WIN_ClearTooltip();
        w->popupTable = g_popup;
        break;
    case kEvPress:
    case kEvRightPress:
    case kEvMiddlePress: {
        const int32_t x = WIN_PointerGraphX(w);
        taken = TIM_ViewPress(v, code, x, w) ? 1 : 0;
        // A taken press need not start a drag. Only when the view adopted this code are the start
        // and last positions stored, which PointerMove measures from.
        if (taken && v.dragMode == code) {
            d->pressX = d->lastX = x;
            d->pressY = d->lastY = WIN_PointerGraphY(w);
            WIN_TakeSelection(w);
            if (code != kEvRightPress)
                ShowTooltip(w, v);
        }
        break;
    }
    case kEvRelease:
    case kEvMiddleRelease: v.dragMode = -1; break;
    case kEvDrag:
        // Moves count only during a drag, and not while a channel name is selected.
        if (v.nameSelection >= 0 || v.dragMode < 0)
            return 0;
        PointerMove(w, d);
        break;
    case kEvZoomIn:
        WIN_ClearTooltip();
        TIM_ViewZoom(v, -1);
        v.dragMode = kEvMiddlePress;
        break;
    case kEvZoomOut:
        WIN_ClearTooltip();
        TIM_ViewZoom(v, +1);
        break;
    case kEvDeactivate: v.zoomWindowMode = 0; v.flags |= kFlagMarkers; break;
    // The wheel steps are used up here, so the scroll callback does not pan the rows by them as
    // well.
    case kEvWheel: TIM_ViewWheel(v, WIN_PanDY); WIN_PanDY = 0; break;
    case kEvDataPress: TIM_SetTrackTime(v.cursorTime, w); break;
    case kEvNamePress: {
        // The arrow cells beside the data area search the channel's next
        // (or previous) change.
        const int row = NameRow(w, d);
        // With a channel name selected the press is left unhandled, so the arrows search only when
        // no name is selected.
        if (row < 0 || v.nameSelection >= 0)
            return 0;
        WIN_ClearAllMarks();
        const int col = WIN_Selection.pointerCol;
        if (col == kNameCols - 1 || col == kNameCols - 2) {
            v.nameSelection = -2;
            TIM_SearchChange(v, d->rows[row], col == kNameCols - 2);
        }
        v.flags |= kFlagMarkers;
        break;
    }
    case kEvNameSelect:
    case kEvNameSelectKey: SelectName(w, d); break;
    case kEvDrop:
        if (std::strncmp(WIN_DropText, ":T", 2) != 0 || d->timeRef == 0)
            return 0;
        // Only noted here. The next draw applies it, after the source was refreshed.
        v.gotoPending = TIM_GOTO_TIME;
        v.gotoTime = TIM_Track().time;
        w->updateFlags |= 0x11;
        break;
    case kEvNamePrefill: {
        // The selected index can be beyond the list after a mode change dropped rows, so it is
        // checked before use. The pointer must also still be on that row.
        if (v.nameSelection < 0 || v.nameSelection >= d->channelCount || NameRow(w, d) != v.nameSelection)
            return 0;
        const TimNamePrefill prefill = TIM_NameToCommandLine(d->rows[v.nameSelection], TIM_Ctl.namePolarity);
        WIN_PrefillCommandLine(prefill.line.c_str(), "", int(prefill.line.size()));
        break;
    }
    default: return 0;
    }
    ApplyViewFlags(w, d);
    return taken;
}

void TIM_TimingStatus(WinRecord *w)
{
    const std::string text = TIM_TimingStatusText(Data(w)->view);
    // Text longer than the status field is cut, and the "%s" keeps percent signs in it from being
    // read as formats.
    std::snprintf(w->statusText, sizeof w->statusText, "%s", text.c_str());
    w->statusChanged = true;
}

void TIM_TimingCopyView(WinRecord *other, WinRecord *w)
{
    if (!TIM_IsTimingWindow(other) || !TIM_IsTimingWindow(w))
        return;
    // The view goes from w to other. Clearing initialFit keeps the first draw of the new window
    // from replacing the copied zoom and position.
    TIM_ViewCopy(Data(other)->view, Data(w)->view);
    Data(other)->initialFit = 0;
    other->updateFlags |= WIN_UPD_CONTENT;
}

// Parses items and options, picks the source, creates the window and prepares its private part.
// The zoom range is only noted; the first draw applies it.
void TIM_TimingCommand()
{
    g_optFile = g_optTrack = 0;
    g_optTimeRef = 1;
    TimSampleSource *current = TIM_CurrentSource();
    const bool pattern = (current->flags & TIM_SOURCE_PATTERN) != 0;
    const uint32_t kind = uint32_t(TIM_TIMING) | (pattern ? uint32_t(TIM_LIST_PATTERN) : 0u);
    TimColumnList list;
    list.limit = kMaxItems;
    TimRange range;
    TIM_ParseListItems(2, kind, &list, &range);
    CBF_ParseOptions(g_timingOptions);
    CBF_EndOfCommand();
    // When the command is only parsed, it ends here, before a source is switched or a window made.
    if (!CBF_IsExecuting())
        return;
    // The source may change here, so it is fetched again below and all limits are read from the
    // new one.
    if (g_optFile && !pattern)
        TIM_SelectSource(TIM_PreviousSource(), TIM_PreviousSource());
    TimSampleSource *source = TIM_CurrentSource();
    const bool armed = Busy(source->refresh());
    const int64_t zero = int64_t(*source->zeroRecord);
    const int32_t last = *source->lastIndex;
    // Typed record numbers count from the zero record: -100 with zero record 5000 is index 4900.
    // Missing ends default to the first and last record.
    const int64_t startRecord = range.firstRecord != TIM_UNSET_RECORD ? range.firstRecord + zero : 0;
    const int64_t endRecord = range.lastRecord != TIM_UNSET_RECORD ? range.lastRecord + zero : last;
    if (source->afterDraw != nullptr)
        source->afterDraw();
    if (list.columns.empty())
        TIM_DefaultItems(kind, &list);

    WinRecord *w = WIN_Create(kTimingFlags, kNameCols, kFixedRows, kNameCols, kHeaderRows, sizeof(TimingData));
    if (w == nullptr)
        return;
    // Builds the object in the window's own bytes and sets every field to zero, so only values
    // other than zero need setting below.
    TimingData *d = new (w->privateData.get()) TimingData{};
    d->channelCount = int32_t(std::min<size_t>(list.columns.size(), kMaxItems));
    for (int i = 0; i < d->channelCount; ++i)
        d->rows[i] = list.columns[size_t(i)];
    w->contentHeight = d->channelCount;
    w->cb.poll = TIM_TimingPoll;
    w->cb.draw = TIM_TimingDraw;
    w->cb.scroll = TIM_TimingScroll;
    w->cb.event = TIM_TimingEvent;
    w->cb.statusLine = TIM_TimingStatus;
    w->cb.copyGeometryHook = TIM_TimingCopyView;
    // Nothing to release: the source is not owned and the private part has no destructor to run.
    w->cb.close = [](WinRecord *) {};
    WIN_AttachButtonBar(w, g_buttons);
    w->popupTable = g_popup;
    w->iconNumber = kTimingIcon;
    w->helpKey = "@(=)t:a.t";

    d->source = source;
    TimTimingView &v = d->view;
    v.source = source;
    SyncGeometry(w, d);
    v.cellOffset = 0;
    v.startTime = 0;
    // A provisional view. It holds until the first draw fits a range or a goto moves it.
    v.zoomStep = TIM_ZOOM_FINEST;
    v.timePerPixel = TIM_TimePerPixel(v.zoomStep);
    v.endLimit = int64_t(OS_GetTicks()) * 12800000;
    v.triggerSeen = *source->triggerTime;
    v.trackMode = g_optTrack ? uint32_t(TIM_TRACK_OPTION) : 0u;
    d->timeRef = g_optTimeRef;
    d->graphicAttr = kGraphicAttrBase | uint32_t(w->slot & 0x7F);
    d->initialFit = 2;
    if (range.firstTime != TIM_UNSET_TIME) {
        v.startTime = std::max<int64_t>(range.firstTime, 0);
        v.endLimit = range.lastTime;
        // With a scale the end follows from the data width the window has
        // at its first draw.
        d->fitScale = range.follower != TIM_UNSET_TIME ? std::max<int64_t>(range.follower, 1) : 0;
        d->fitFrom = range.firstTime;
        d->fitTo = range.lastTime;
        // A start without an end or a scale does not define a range, so the whole recording is
        // fitted.
        d->initialFit = d->fitScale == 0 && range.lastTime == INT64_MIN ? 2 : 1;
    } else if (!armed && last >= 0) {
        const bool startValid = startRecord >= 0 && startRecord <= last;
        const bool endValid = startValid && endRecord >= startRecord && endRecord <= last;
        TimSampleRecord r;
        if (startValid) {
            source->readRecord(int32_t(startRecord), &r);
            d->fitFrom = int64_t(r.time);
        }
        if (endValid) {
            source->readRecord(int32_t(endRecord), &r);
            d->fitTo = int64_t(r.time);
        }
        // Without a typed start record, or with an end outside the recording, the whole recording
        // is fitted instead.
        d->initialFit = startValid && endValid && range.firstRecord != TIM_UNSET_RECORD ? 1 : 2;
    }
    v.flags = kFlagFull | kFlagHeader | kFlagScale | kFlagMarkers;
    // Not Restart, so that the first Invalidate goes through InvalidateAll.
    d->drawState = kDrawPartial;
    d->modeSeen = -1;
    d->originSeen = kNoTime;
    d->drawnRows = d->drawnColumns = 0;
    d->drawnFirstRow = d->drawnOffset = d->drawnZoom = kUnseen;
    for (int k = 0; k < kMarkCount; ++k) {
        d->markColumn[k] = -1;
        d->markTime[k] = kNoTime;
    }
    // Comes last, when the callbacks, channels and view flags are all in place for the first draw.
    WIN_OpenWindow();
}
