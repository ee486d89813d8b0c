// The timing window's time axis: the pixel of a time and the time of a
// pixel at a zoom step, the zoom steps and fits, scrolling by pixels, the
// horizontal scroll bar in time and the jump over a record wider than the
// window. Stamps come from files as they are (unsorted, repeated, huge):
// every difference and product saturates instead of overflowing.
#include "instruments/analyzer/tim.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/interp/err.h"
#include "core/windows/dsp.h"

namespace {

constexpr uint32_t kRedrawView = 0x8002;
// A shifted scroll bar total must stay below this value to fit a signed 32-bit number.
constexpr int64_t kBarLimit = int64_t(1) << 31;

// A sum can overflow only when both operands have the same sign, so the sign of b alone picks the
// limit.
int64_t SatAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// A difference overflows only when the signs differ, so a negative b means the true result is too
// large and a positive b that it is too small.
int64_t SatSub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t SatMul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

// timePerPixel is a stored result of zoomStep and has to be refreshed after each change of it:
// TIM_TimeOfPixel uses the stored value while TIM_PixelOfTime works from zoomStep, and a stale
// value would make the two disagree.
void Recompute(TimTimingView &v)
{
    v.timePerPixel = TIM_TimePerPixel(v.zoomStep);
}

int64_t RecordTime(const TimSampleSource &s, int32_t index)
{
    TimSampleRecord r;
    s.readRecord(index, &r);
    return int64_t(r.time);
}

} // namespace

int64_t TIM_TimePerPixel(int32_t step)
{
    return GRAPH_ZoomMul(step, 1);
}

// The step's upper part is a power of two and its low four bits add sixteenths, so one pixel spans
// (16 + m) / 16 * 2^e ticks. Step 24 has e = 1 and m = 8, which is 3 ticks: a time 300 after the
// start becomes 300 * 16 / 24 = 200, shifted right once to pixel 100.
int32_t TIM_PixelOfTime(const TimTimingView &v, int64_t t)
{
    // The quotient in 128 bits: the factor's division multiplies by 16 first.
    const __int128 d = __int128(t) - __int128(v.startTime);
    const int e = v.zoomStep >> 4, m = v.zoomStep & 15;
    __int128 q = m == 0 ? d : d * 16 / (16 + m);
    // The shift rounds down, so -3 shifted by 1 is -2. From 127 on no value bits would remain, and
    // the sign alone decides between -1 and 0.
    if (e >= 0)
        q = e >= 127 ? (q < 0 ? -1 : 0) : q >> e;
    if (q > INT32_MAX)
        return TIM_PIXEL_FAR_RIGHT;
    if (q < INT32_MIN)
        return TIM_PIXEL_FAR_LEFT;
    return int32_t(q);
}

int64_t TIM_TimeOfPixel(const TimTimingView &v, int64_t x)
{
    return SatAdd(v.startTime, SatMul(x, v.timePerPixel));
}

// Pixel, time and record are set together from the current startTime and timePerPixel, so both
// must be up to date before the call. The record is stored relative to the zero record, with an
// unsigned subtraction that wraps.
void TIM_SetCursorPixel(TimTimingView &v, int32_t x)
{
    v.cursorPixel = x;
    v.cursorTime = TIM_TimeOfPixel(v, x);
    v.cursorRecord = TIM_NO_CURSOR_RECORD;
    if (v.source != nullptr)
        v.cursorRecord = int32_t(uint32_t(TIM_RecordAtTime(*v.source, v.cursorTime)) - *v.source->zeroRecord);
}

// Zooming keeps the time under the cursor at its pixel by recomputing the start. With cursor time
// 1000 at pixel 100 and a new scale of 3 ticks per pixel, the start becomes 1000 - 300 = 700.
void TIM_ViewZoomStep(TimTimingView &v, int direction)
{
    // With no active cursor, or with a channel name selected, the middle of the window becomes the
    // fixed point. This must happen before the step changes, while the old scale still gives the
    // right time.
    if (!v.cursorMode || v.nameSelection != -1)
        TIM_SetCursorPixel(v, v.DataWidth() / 2);
    v.zoomWindowMode = 0;
    const int32_t before = v.zoomStep;
    if (direction < 0 && v.zoomStep > TIM_ZOOM_FINEST)
        --v.zoomStep;
    if (direction > 0 && v.zoomStep < TIM_ZOOM_COARSEST)
        ++v.zoomStep;
    if (v.zoomStep != before) {
        Recompute(v);
        v.startTime = SatSub(v.cursorTime, SatMul(v.cursorPixel, v.timePerPixel));
        if (direction > 0 && v.startTime < 0)
            v.startTime = 0;
    }
    v.flags |= kRedrawView;
}

// From step 18, zooming out stops at 32 and zooming in at 16, limits permitting. The test comes
// after the step, so a start on a multiple of 16 still moves on; an unchanged step means the limit
// is reached and ends the loop.
void TIM_ViewZoom(TimTimingView &v, int direction)
{
    // One step, then on to the next power of two (or the limit).
    do {
        const int32_t before = v.zoomStep;
        TIM_ViewZoomStep(v, direction);
        if (v.zoomStep == before)
            break;
    } while ((v.zoomStep & 15) != 0);
}

// Starts at the finest step and coarsens until the data width covers the range, so the result is
// the finest step that shows everything, or the coarsest one if none does.
void TIM_ViewZoomFull(TimTimingView &v, int64_t first, int64_t last)
{
    v.zoomWindowMode = 0;
    v.cellOffset = 0;
    v.startTime = std::max<int64_t>(first, 0);
    v.zoomStep = TIM_ZOOM_FINEST;
    Recompute(v);
    const int64_t range = SatSub(last, first);
    while (v.zoomStep < TIM_ZOOM_COARSEST && SatMul(v.DataWidth(), v.timePerPixel) < range) {
        ++v.zoomStep;
        Recompute(v);
    }
    v.nameSelection = -1;
    v.flags |= kRedrawView;
}

// The range is fitted into the given number of cells, not the data width. If 100 pixels at 3 ticks
// must show a range of 250, 50 ticks are spare and the view starts 25 before the range.
void TIM_ViewZoomToRange(TimTimingView &v, int64_t from, int64_t to, int32_t columns)
{
    if (from > to)
        std::swap(from, to);
    const int64_t range = SatSub(to, from);
    const int64_t pixels = int64_t(v.cellWidth) * columns;
    v.zoomStep = TIM_ZOOM_FINEST;
    Recompute(v);
    while (v.zoomStep < TIM_ZOOM_COARSEST && SatMul(pixels, v.timePerPixel) < range) {
        ++v.zoomStep;
        Recompute(v);
    }
    // The range centred; when it is wider than the coarsest view it starts
    // at its own start less nothing.
    const int64_t spare = SatSub(SatMul(pixels, v.timePerPixel), range);
    v.startTime = std::max<int64_t>(SatSub(from, spare / 2), 0);
    v.cellOffset = 0;
    v.flags |= kRedrawView;
}

// Returns 1 when a move to the right has passed endLimit, otherwise 2. cellOffset counts whole
// cells, so dx should be a multiple of cellWidth; a remainder would be lost in the division.
int TIM_ViewScrollPixels(TimTimingView &v, int32_t dx)
{
    v.startTime = SatAdd(v.startTime, SatMul(dx, v.timePerPixel));
    // Hitting time zero cuts the move short, so the cell count no longer describes it: a redraw is
    // requested instead and the pending scroll ends.
    if (dx < 0 && v.startTime < 0) {
        v.startTime = 0;
        v.flags |= kRedrawView;
        v.pendingH = 0;
    } else if (v.cellWidth > 0) {
        v.cellOffset += dx / v.cellWidth;
    }
    return dx > 0 && v.startTime > v.endLimit ? 1 : 2;
}

// Total, position and visible part are shifted by the same amount, which keeps their proportions.
// A total of 2^40 gets shift 16 and becomes 2^24; one of 2^50 gets 24 and becomes 2^26.
TimScrollBar TIM_ViewScrollBar(const TimTimingView &v, int64_t first, int64_t last)
{
    TimScrollBar bar;
    int64_t total = SatSub(last, first);
    int64_t position = SatSub(v.startTime, first);
    int64_t visible = SatMul(v.DataWidth(), v.timePerPixel);
    if (total >= kBarLimit)
        bar.shift = total >= (int64_t(1) << 48) ? 24 : 16;
    // 16 leaves totals of 2^47 and more above 31 bits, 24 those of 2^55 and
    // more: the shift goes on in steps of 8 until the total fits (the thumb
    // comes back in 32 bits).
    while (bar.shift < 63 && (total >> bar.shift) >= kBarLimit)
        bar.shift += 8;
    // Shifting a 64-bit value by 64 or more is undefined. Even a total of INT64_MAX fits at shift
    // 32, as 2^31 - 1.
    bar.shift = std::min(bar.shift, 63u);
    total >>= bar.shift;
    position >>= bar.shift;
    visible >>= bar.shift;
    // The lower bound is applied last, so a visible part larger than the total gives position 0
    // and not a negative one.
    position = std::max<int64_t>(std::min(position, SatSub(total, visible)), 0);
    bar.total = total;
    bar.position = position;
    bar.visible = visible;
    bar.content = total >= 1;
    return bar;
}

// Returns 0 when ordinary scrolling should go on and 1 when the request is finished, either by a
// jump or because the source is absent or busy.
int TIM_ViewJumpToNextRecord(TimTimingView &v, int direction)
{
    if (v.source == nullptr)
        return 1;
    const TimSampleSource &s = *v.source;
    if (s.refresh() == TIM_REFRESH_BUSY)
        return 1;
    const int32_t last = *s.lastIndex;
    if (last < 0)
        return 0;
    const int32_t width = v.DataWidth();
    const int64_t rightEdge = TIM_TimeOfPixel(v, width - 1);
    // A start time after the last stamp can give an index one past the end, which must not be
    // read.
    const int32_t r = std::min(TIM_RecordAtTime(s, v.startTime), last);
    int32_t target;
    if (r < 0) {
        if (RecordTime(s, 0) <= rightEdge)
            return 0; // record 0 begins in the window
        target = 0;
    } else {
        const int32_t here = TIM_PixelOfTime(v, RecordTime(s, r));
        const int32_t next = r < last ? TIM_PixelOfTime(v, RecordTime(s, r + 1)) : TIM_PIXEL_FAR_RIGHT;
        if ((here >= 0 && here < width) || next < width - 1)
            return 0; // a record boundary is in sight: ordinary scrolling
        // Inside record 4 of a longer recording, a move right goes to record 5 and a move left to
        // the beginning of record 4 itself. In the last record, right goes to its own beginning
        // and left to the record before it.
        target = r < last ? r + 1 : r;
        if (direction < 0 && target > 0)
            --target;
    }
    MSG_Notice("jumping to next record");
    v.startTime = std::max<int64_t>(SatSub(RecordTime(s, target), SatMul(width / 2, v.timePerPixel)), 0);
    if (s.afterDraw != nullptr)
        s.afterDraw();
    return 1;
}

// ---- Following the track position ---------------------------------------------------------

void TIM_ViewTrackPoll(TimTimingView &v, const void *self)
{
    const TimTrackPosition &t = TIM_Track();
    // A negative request means no position is offered. The request is not cleared here, so other
    // windows can still follow the same position.
    if (v.trackMode == 0 || t.request < 0 || t.origin == self)
        return;
    // The one-shot mode switches itself off after this and makes TIM_ViewApplyGoto take
    // foundRecord; other modes have the record searched by time.
    v.gotoPending = v.trackMode == TIM_TRACK_ONE_SHOT ? TIM_GOTO_FOUND : TIM_GOTO_TIME;
    if (v.trackMode == TIM_TRACK_ONE_SHOT)
        v.trackMode = 0;
    v.gotoTime = t.time;
    v.flags |= 0x11;
}

// Centres gotoTime in the window. A short distance is covered by whole cells added to cellOffset;
// a longer one sets the start directly and requests a redraw.
void TIM_ViewApplyGoto(TimTimingView &v)
{
    if (v.gotoPending == 0)
        return;
    const int32_t width = v.DataWidth();
    const int64_t c = SatSub(v.gotoTime, SatMul(width / 2, v.timePerPixel));
    const int32_t pixel = TIM_PixelOfTime(v, c);
    // The minimum of 1 prevents a division by zero. With cells of 8 pixels, pixel 9 gives 1 cell
    // and pixel -9 gives -(16 / 8) = -2.
    const int32_t cellWidth = std::max(v.cellWidth, 1);
    // Whole cells, rounded down, so that the drawn picture can be shifted.
    const int32_t cells = pixel >= 0 ? pixel / cellWidth : -((-int64_t(pixel) + cellWidth - 1) / cellWidth);
    if (cells > TIM_GOTO_SCROLL_CELLS || cells < -TIM_GOTO_SCROLL_CELLS) {
        v.startTime = std::max<int64_t>(c, 0);
        v.cellOffset = 0;
        v.flags |= kRedrawView;
    } else {
        v.cellOffset += cells;
        v.startTime = SatAdd(v.startTime, SatMul(int64_t(cells) * cellWidth, v.timePerPixel));
        if (v.startTime < 0)
            v.startTime = 0;
    }
    const uint8_t pending = v.gotoPending;
    v.gotoPending = 0;
    v.cursorMode = true;
    v.nameSelection = -1;
    // The cursor stays at -1, outside the data, if the time is not in the window after the move.
    v.cursorPixel = -1;
    const int32_t x = TIM_PixelOfTime(v, v.gotoTime);
    if (x >= 0 && x < width) {
        TIM_SetCursorPixel(v, x);
        // The pixel's time can be earlier than the one asked for: from start 0 at 3 ticks per
        // pixel, time 100 lies at pixel 33, which stands for 99. The exact time is put back, and
        // the record is set again to match.
        v.cursorTime = v.gotoTime;
        if (pending == TIM_GOTO_FOUND)
            v.cursorRecord = v.foundRecord;
        else if (v.source != nullptr)
            v.cursorRecord =
                int32_t(uint32_t(TIM_RecordAtTime(*v.source, v.gotoTime)) - *v.source->zeroRecord);
    }
}

// The dialog takes tracking only when it is off and releases only its own mode, so a tracking mode
// set otherwise survives the dialog.
void TIM_ViewDialogTracking(TimTimingView &v, bool on)
{
    if (on && v.trackMode == 0)
        v.trackMode = TIM_TRACK_DIALOG;
    if (!on && v.trackMode == TIM_TRACK_DIALOG) {
        v.trackMode = 0;
        v.flags |= 2;
    }
}

// ---- Trigger, zoom window and the pointer -------------------------------------------------

bool TIM_ViewFollowTrigger(TimTimingView &v, int64_t trigger)
{
    // The start moves by as much as the trigger did, so the trigger keeps its place on screen:
    // from 1000 to 1600 takes a start of 900 to 1500. The result tells whether the trigger
    // changed.
    if (trigger == v.triggerSeen)
        return false;
    v.startTime = std::max<int64_t>(SatAdd(v.startTime, SatSub(trigger, v.triggerSeen)), 0);
    v.triggerSeen = trigger;
    return true;
}

// The first call marks one edge at the cursor, the second zooms to the span between that edge and
// the cursor. The edges may come in either order, as TIM_ViewZoomToRange swaps them.
void TIM_ViewZoomWindow(TimTimingView &v)
{
    if (v.zoomWindowMode == 0) {
        v.zoomWindowPixel = v.cursorPixel;
        v.zoomWindowTime = v.cursorTime;
        v.zoomWindowMode = 1;
        v.flags |= 8;
        return;
    }
    v.zoomWindowMode = 0;
    TIM_ViewZoomToRange(v, v.zoomWindowTime, v.cursorTime, v.columns);
    v.cursorMode = false;
}

void TIM_ViewWheel(TimTimingView &v, int32_t amount)
{
    const int64_t steps = int64_t(amount) * TIM_WHEEL_STEPS;
    // Past the whole range of steps nothing more can change.
    const int64_t limit = TIM_ZOOM_COARSEST - TIM_ZOOM_FINEST + 1;
    // For a nonzero amount one of the two loops has a negative bound and does not run.
    for (int64_t i = 0; i < std::min(steps, limit); ++i)
        TIM_ViewZoomStep(v, +1);
    for (int64_t i = 0; i < std::min(-steps, limit); ++i)
        TIM_ViewZoomStep(v, -1);
    v.flags |= 8;
}

bool TIM_ViewPress(TimTimingView &v, int code, int32_t x, const void *self)
{
    v.nameSelection = -1;
    if (x < 0 || x >= v.DataWidth())
        return false;
    // A press with code 2 inside the marked span, edges included, completes the zoom; other
    // presses in the data area drop the mark.
    if (code == 2 && v.zoomWindowMode != 0 && x >= std::min(v.zoomWindowPixel, v.cursorPixel) &&
        x <= std::max(v.zoomWindowPixel, v.cursorPixel)) {
        TIM_ViewZoomWindow(v);
        return true;
    }
    v.zoomWindowMode = 0;
    // Code 5 within 9 pixels leaves the cursor where it is: with the cursor at 100, a press at 109
    // keeps it and one at 110 moves it.
    const bool nearCursor = v.cursorMode && v.cursorPixel >= 0 && std::abs(int64_t(v.cursorPixel) - x) <= 9;
    if (!(code == 5 && nearCursor))
        TIM_SetCursorPixel(v, x);
    v.cursorMode = true;
    v.dragMode = code;
    if (code == 13)
        TIM_SetTrackTime(v.cursorTime, self);
    v.flags |= 8;
    return true;
}

// ---- The scroll callback's horizontal part and the view copy ----------------------------------

int TIM_ViewScroll(TimTimingView &v, int64_t first, int64_t last, int32_t position)
{
    const int32_t h = v.pendingH;
    if (h != 0)
        v.nameSelection = -1;
    if (h == TIM_SCROLL_END) {
        // Puts the last time on the rightmost pixel: with width 1000, 2 ticks per pixel and last
        // 5000, the start is 5000 - 1998 = 3002. If the result is negative, the start stays as it
        // was.
        const int64_t s = SatSub(last, SatMul(v.DataWidth() - 1, v.timePerPixel));
        if (s >= 0)
            v.startTime = s;
        v.pendingH = 0;
        v.flags |= kRedrawView;
        return 2;
    }
    if (h == TIM_SCROLL_HOME) {
        v.startTime = std::max<int64_t>(first, 0);
        v.pendingH = 0;
        v.flags |= kRedrawView;
        return 2;
    }
    if (h == 0)
        return 2;
    if (position == TIM_SCROLL_ARROW && TIM_ViewJumpToNextRecord(v, h) == 1) {
        v.flags |= kRedrawView;
        v.pendingH = 0;
        v.cellOffset = 0;
        return 2;
    }
    // A negative position means a relative scroll by h cells. The product is formed in 64 bits and
    // clamped, since it may not fit 32.
    if (position < 0)
        return TIM_ViewScrollPixels(v, int32_t(std::clamp<int64_t>(int64_t(h) * v.cellWidth, INT32_MIN, INT32_MAX)));
    // The thumb: its position in the bar's shifted units.
    const int64_t offset = v.barShift >= 63 ? 0 : int64_t(uint64_t(position) << v.barShift);
    // Thumb position 5 with a bar shift of 16 stands for 327680 ticks after the first time.
    v.startTime = std::max<int64_t>(SatAdd(first, offset), 0);
    v.flags |= kRedrawView;
    v.pendingH = 0;
    return 2;
}

// Step and scale are copied as a pair so that they stay consistent. Cursor, tracking and zoom
// window of the target are left alone.
void TIM_ViewCopy(TimTimingView &to, const TimTimingView &from)
{
    to.zoomStep = from.zoomStep;
    to.timePerPixel = from.timePerPixel;
    to.startTime = from.startTime;
    to.cellOffset = from.cellOffset;
    to.flags |= kRedrawView;
}

// Rows whose byteIndex lies above the mode's last byte are removed: mode 1 keeps indexes up to 13.
// A mode of 3 or more is treated as 0. The result is true if a row was removed.
bool TIM_DropRowsOfMode(std::vector<TimColumn> *rows, uint32_t mode)
{
    static constexpr uint8_t kLastByte[3] = {15, 13, 12};
    const uint8_t lastByte = kLastByte[mode < 3 ? mode : 0];
    return std::erase_if(*rows, [lastByte](const TimColumn &c) { return c.item.byteIndex > lastByte; }) != 0;
}
