// Graph drawing primitives: rulers, value scale, lines, fills and marks on
// the graphic cell records of a window.
#include "core/windows/graph.h"

#include "core/interp/conv.h"
#include "core/windows/win.h"
#include "core/windows/dsp.h"
#include "core/values/xfloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The geometry every primitive checks its writes against.
struct Area {
    // Cell records lie row by row from here, capCols to a row. The stride is the capacity, not the
    // visible width, so a narrower view leaves unused records at the end of each row.
    uint8_t *plane = nullptr;
    int64_t w = 1, h = 1, bytes = 0;
    int64_t capCols = 0, capRows = 0;
    int64_t width = 0, height = 0;   // visible data area in pixels
    bool vector = false;
    bool ok = false;
};

// Callers must test ok before using the other fields: a refused window can leave a cell size of
// zero here, which the primitives would divide by. A null window or a window without a plane gives
// the defaults.
Area AreaOf(const WinRecord *w)
{
    Area a;
    if (w == nullptr || w->gfx == nullptr)
        return a;
    a.plane = w->gfx;
    a.w = w->gfxCellW;
    a.h = w->gfxCellH;
    a.bytes = w->gfxBytesPerCell;
    a.capCols = w->capCols;
    a.capRows = w->capRows;
    a.vector = (w->createFlags & WIN_CF_VECTOR) != 0;
    // One byte holds a pixel row of a cell: wider cells cannot be drawn.
    if (a.w < 1 || a.w > 8 || a.h < 1 || a.bytes < 1 || a.capCols < 1 || a.capRows < 1)
        return a;
    // The visible size is cut to the capacity, so a pixel below width and height maps to a record
    // inside the plane. A negative difference becomes 0, which leaves ok true with an empty area.
    int64_t cols = std::clamp<int64_t>(w->view.visCols - w->view.shownCols, 0, a.capCols);
    int64_t rows = std::clamp<int64_t>(w->view.visRows - w->view.shownRows, 0, a.capRows);
    a.width = cols * a.w;
    a.height = rows * a.h;
    a.ok = true;
    return a;
}

// Does no range check. The caller must have bounded col by capCols and row by capRows.
uint8_t *Record(const Area &a, int64_t col, int64_t row)
{
    return a.plane + (row * a.capCols + col) * a.bytes;
}

// The leftmost pixel takes the highest of the w bits in use. With w = 8, x = 10 is column 2 of its
// cell and gives bit 5, 0x20; with w = 6, x = 0 also gives 0x20.
uint8_t ColumnBit(const Area &a, int64_t x) { return uint8_t(1u << (a.w - 1 - x % a.w)); }

// A pixel plane fits when all H pixel rows of a cell lie inside the record.
bool PlaneFits(const Area &a, int plane) { return plane >= 0 && plane + a.h <= a.bytes; }

// Caller checked 0 <= x < width, 0 <= y < height and the plane.
void SetPixel(const Area &a, int64_t x, int64_t y, int plane)
{
    Record(a, x / a.w, y / a.h)[plane + y % a.h] |= ColumnBit(a, x);
}

// Nearest integer of a / b (halves away from zero): a clipped end point then
// lies within half a pixel of the ideal line.
int64_t RoundDiv(int64_t a, int64_t b)
{
    // Moving the sign into a leaves one rounding case for each sign of a. RoundDiv(7, -2) becomes
    // -7 over 2 and yields -((7 + 1) / 2) = -4. b must not be zero.
    if (b < 0) {
        a = -a;
        b = -b;
    }
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// C++ division truncates toward zero, so a negative quotient with a remainder is lowered by one:
// -7 / 2 gives -3, and this returns -4. The time ruler needs that for starts before the reference.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Both rulers start alike: the label row and the tick row cleared, the tick
// bytes zeroed; returns the visible width in cells.
int BeginRuler(uint8_t *tickBytes)
{
    // Works on the current window, so the caller must already hold a WinCurrentScope. s is a
    // reference: the clip limits read below are those in force after the region has been selected.
    TextOutState &s = WIN_Out;
    WIN_SelectRegion(WIN_REGION_HEADER);
    int cols = std::max(0, s.clipRight - s.clipLeft + 1);
    WIN_GotoXY(s.clipLeft, 0);
    WIN_SetAttr(GRAPH_ATTR_LABEL_ROW);
    if (cols > 0) {
        WIN_FillRect(s.clipRight, 0, s.clipLeft, 0, GRAPH_ATTR_LABEL_ROW | ' ');
        WIN_FillRect(s.clipRight, 1, s.clipLeft, 1, GRAPH_ATTR_TICK_ROW | ' ');
    }
    WIN_GotoXY(s.clipLeft, 0);
    WIN_SetAttr(GRAPH_ATTR_LABEL_ROW);
    if (tickBytes != nullptr)
        std::memset(tickBytes, 0, size_t(cols) + 1);
    // tickBytes needs room for one byte more than this count. Even with no visible column, one
    // byte is zeroed.
    return cols;
}

// A tick at pixel x (0 <= x < width): its cell in the tick row and its byte.
void PutTick(const Area &a, int64_t x, bool major, uint8_t *tickBytes)
{
    // With w = 8, x = 19 is cell 2, column 3. The vector layout ORs in bit 4 (0x10), so ticks
    // sharing a cell add up. The bitmap layout stores 3 | 8 = 11 and keeps the last tick only; the
    // 8 tells a tick in column 0 from an empty byte.
    int64_t cell = x / a.w, c = x % a.w;
    if (tickBytes != nullptr) {
        if (a.vector)
            tickBytes[cell] |= uint8_t(1u << (a.w - 1 - c));
        else
            tickBytes[cell] = uint8_t(c | 8);
    }
    WIN_GotoXY(int(WIN_Out.clipLeft + cell), 1);
    WIN_PutCell(uint32_t((major ? GRAPH_CELL_MAJOR_TICK : GRAPH_CELL_MINOR_TICK) + c));
}

} // namespace

// --- Rulers ------------------------------------------------------------------

void GRAPH_DrawRuler(WinRecord *w, int64_t posHigh, int64_t posLow, int64_t reference, int32_t zoomCode,
                     int64_t pixelScale, uint8_t *tickBytes, int timeMode)
{
    if (timeMode == 0) {
        // Unsigned arithmetic lets an extreme position wrap instead of overflowing a signed
        // product. posHigh = 3 and posLow = 128 give 896, which is sample 3.5.
        int64_t position = int64_t(uint64_t(posHigh) * 256u + uint64_t(posLow));
        GRAPH_DrawSampleRuler(w, position, GRAPH_ZoomMul(zoomCode, 1), tickBytes);
    } else {
        GRAPH_DrawTimeRuler(w, posLow, reference, pixelScale, tickBytes);
    }
}

void GRAPH_DrawSampleRuler(WinRecord *w, int64_t position, int64_t scale, uint8_t *tickBytes)
{
    // The scope makes w current before BeginRuler reads WIN_Out, and it has to stay alive until
    // the last label is written.
    WinCurrentScope current(w);
    Area a = AreaOf(w);
    int cols = BeginRuler(tickBytes);
    // A zero scale (a zoom code past the exponent range) draws no ticks.
    if (!a.ok || scale <= 0 || cols <= 0)
        return;
    const int64_t usable = int64_t(cols) * a.w;
    using I128 = __int128;
    // Pixels per sample scaled by 2^44; 128-bit products keep every
    // position exact where 64 bits would overflow.
    const I128 p = (I128(1) << 52) / scale;
    // frac is the distance from position up to the next whole sample, in 1/256 samples. Position
    // 896 gives frac 128 and first 4; at scale 64, which is 4 pixels per sample, offset stands for
    // 2 pixels, so sample 4 falls on pixel 2.
    const int64_t frac = int64_t(uint64_t(-uint64_t(position)) & 255u);
    const int64_t first = int64_t((I128(position) + frac) / 256);
    const I128 offset = (I128(frac) << 44) / scale;
    constexpr int64_t kLimit = 1000000000;
    auto spanPixels = [&](int64_t step) { return I128(step) * 256 / scale; };

    int64_t minor = 0;
    // Tries 1, 5, 10, 50, 100 and so on until a step spans more than one cell, so no two ticks
    // share a cell. At scale 64 and w = 8, step 1 spans 4 pixels and step 5 spans 20, so minor is
    // 5.
    for (int64_t s = 1, k = 0; s < kLimit; s *= (k % 2 == 0 ? 5 : 2), ++k) {
        if (spanPixels(s) > a.w) {
            minor = s;
            break;
        }
    }
    // Numbers of eight or more digits get 12 cells of room instead of 8, which keeps neighbouring
    // labels apart.
    const int64_t labelRoom = (first < -9999999 || first > 9999999) ? 12 * a.w : 8 * a.w;
    int64_t major = 0;
    if (minor != 0) {
        // Grows from minor by alternate factors 5 and 2, so major is a multiple of minor and each
        // major tick is also met by the minor loop. From minor 5 at 20 pixels, 25 spans 100
        // pixels, more than the 64 of eight cells.
        for (int64_t t = minor, k = 0; t < kLimit; t *= (k % 2 == 0 ? 5 : 2), ++k) {
            if (spanPixels(t) > labelRoom) {
                major = t;
                break;
            }
        }
    }
    if (major == 0)
        return;
    // Distance from first to the next multiple of step. 10^12 is divisible by the steps chosen
    // above, so only first affects the remainder: first = 4 gives 1 for step 5 and 21 for step 25.
    // The correction keeps it non-negative for any first.
    auto phase = [&](int64_t step) {
        I128 r = (I128(1000000000000) - first) % step;
        return int64_t(r < 0 ? r + step : r);
    };
    auto pixelOf = [&](I128 distance) { return (offset + distance * p) >> 44; };

    int64_t nextMajor = first + phase(major);
    // The loop ends because a minor step was accepted only if it spans more than a cell, so x
    // keeps growing. Both phases are non-negative, so x is never below 0, as PutTick requires.
    for (int64_t sample = first + phase(minor);; sample += minor) {
        I128 x = pixelOf(I128(sample) - first);
        if (x >= usable)
            break;
        bool isMajor = sample == nextMajor;
        if (isMajor)
            nextMajor += major;
        PutTick(a, int64_t(x), isMajor, tickBytes);
    }
    WIN_GotoXY(WIN_Out.clipLeft, 0);
    // Labels begin one major step before the first visible major tick, so a label whose tick is
    // off to the left can still show its tail.
    for (int64_t sample = first + phase(major) - major;; sample += major) {
        I128 x = pixelOf(I128(sample) - first);
        if (x >= usable)
            break;
        // Rounds the cell down for negative pixels too: x = -14 with w = 8 gives -2, where plain
        // division would give -1.
        int64_t cell = int64_t(x >= 0 ? x / a.w : -((-x + a.w - 1) / a.w));
        // Starting one cell early puts the sign, or the blank before T, left of the tick cell and
        // the first digit right above the tick.
        WIN_GotoXY(int(WIN_Out.clipLeft + cell - 1), 0);
        char text[24];
        if (sample == 0) {
            WIN_PutString(" T");
        } else {
            text[0] = sample > 0 ? '+' : '-';
            // Subtracting from unsigned zero yields the magnitude even for the lowest 64-bit
            // value, which a signed negation could not represent.
            int n = CONV_UDec64Text(text + 1, sample > 0 ? uint64_t(sample) : 0 - uint64_t(sample));
            text[n + 1] = 0;
            WIN_PutString(text);
        }
    }
}

namespace {

// Ticks per major step of the given unit and step value (ps, ns, us, ms, s,
// ks for units 0 to 5).
int64_t MajorTicks(int unit, int64_t value)
{
    // The factors make a tick 78.125 ps, as 12800 of them fill a microsecond. Units 0 and 1 divide
    // and truncate, so a step shorter than one tick becomes 0, which TimeStepsFor rejects.
    switch (unit) {
    case 0: return value * 1000 / 78125;
    case 1: return value * 1000000 / 78125;
    case 2: return value * 12800;
    case 3: return value * 12800000;
    case 4: return value * 12800000000;
    default: return value * 12800000000000;
    }
}

struct TimeSteps {
    int64_t major = 0, minor = 0, divisions = 1;
};

// span is the number of ticks in one cell and labelWidth the cells a label needs. The major step
// is the smallest 2, 5 or 10 times a power of ten that covers them. span 100 with width 11 gives v
// = 7812 and n = 86 ns, then m = 10 and n = 9, so 100 ns: major 1280 ticks, minor 128.
TimeSteps TimeStepsFor(int64_t span, int labelWidth)
{
    int unit;
    int64_t v;
    if (span < 13) {
        unit = 0;
        v = span * 78125;
    } else if (span < 12801) {
        unit = 1;
        v = span * 78125 / 1000;
    } else if (span < 12800000) {
        unit = 2;
        v = span * 79 / 1000;
    } else if (span < 12800000000) {
        unit = 3;
        v = span / 12800;
    } else if (span < 12800000000000) {
        unit = 4;
        v = span / 12800000;
    } else {
        unit = 5;
        v = span / 12800000000;
    }
    // v counts thousandths of the unit, so this is the label's width in whole units, rounded up so
    // that a label never gets less room than it needs.
    int64_t n = (labelWidth * v + 999) / 1000;
    if (n > 1000) {
        n = (n + 999) / 1000;
        ++unit;
    }
    int64_t m = 1;
    if (n >= 101) {
        m = 100;
        n = (n + 99) / 100;
    } else if (n >= 11) {
        m = 10;
        n = (n + 9) / 10;
    }
    TimeSteps t;
    // divisions is both the leading digit of the major step and the number of minor steps in it,
    // so a minor step is worth m units.
    t.divisions = n < 3 ? 2 : n < 6 ? 5 : 10;
    // Past ks the step has no unit any more: no ticks.
    if (unit > 5 || m * t.divisions >= 1000000000)
        return TimeSteps{};
    t.major = MajorTicks(unit, m * t.divisions);
    if (t.major <= 0)
        return TimeSteps{};
    t.minor = (t.major + t.divisions / 2) / t.divisions;
    return t;
}

// One pass of the time ruler with labels of the given width; false when two
// consecutive labels read the same.
bool TimeRulerPass(const Area &a, int cols, int64_t rel, int64_t pixelScale, uint8_t *tickBytes, bool longForm,
                   int64_t *minorOut)
{
    using I128 = __int128;
    *minorOut = 0;
    const int64_t usable = int64_t(cols) * a.w;
    // pixelScale / 16 is ticks per pixel. The product is formed in 128 bits and capped, as a large
    // scale times the cell width can pass 64 bits. w = 8 and pixelScale = 200 give 100 ticks per
    // cell.
    int64_t span = int64_t(std::min<I128>(I128(a.w) * pixelScale / 16, INT64_MAX));
    TimeSteps st = TimeStepsFor(span, longForm ? 21 : 11);
    if (st.major == 0)
        return true;
    // The last major time at or before the left edge. Labels start from it, so one that begins off
    // screen is still written.
    const int64_t t0 = FloorDiv(rel, st.major) * st.major;
    // Distances are in 1/256 pixel from here on: 1280 ticks at pixelScale 200 are 102.4 pixels,
    // stored as 26214. The minor step is derived from this rounded distance.
    const I128 majorDist = (I128(st.major) * 4096 + pixelScale / 2) / pixelScale;
    const I128 tickStep = (majorDist + st.divisions / 2) / st.divisions;
    if (tickStep <= 0)
        return true;
    // Places the next major time on a whole pixel, then goes back one major distance to reach the
    // position of t0.
    const I128 firstPos = ((I128(t0) + st.major - rel) * 16 / pixelScale) * 256 - majorDist;
    *minorOut = st.minor;
    char previous[32] = {}, text[32];
    bool repeated = false;
    for (int64_t i = 0;; ++i) {
        // Computed from i each time, not summed up from the previous position. Major steps are
        // recognised by i alone, so tick and label stay in step.
        I128 pos = firstPos + I128(i) * tickStep;
        I128 x = pos >> 8;
        if (x >= usable)
            break;
        bool isMajor = i % st.divisions == 0;
        if (x >= 0)
            PutTick(a, int64_t(x), isMajor, tickBytes);
        if (!isMajor)
            continue;
        // The label's time comes from whole ticks, not from the rounded pixel position, so
        // rounding on screen never reaches the text.
        I128 time = I128(t0) + I128(i / st.divisions) * st.major;
        if (time > INT64_MAX || time < INT64_MIN)
            break;
        int n = longForm ? CONV_FormatTimeLong(text, int64_t(time)) : CONV_FormatTimeShort(text, int64_t(time), true);
        text[n] = 0;
        // previous is still empty on the first step, hence i > 0. The whole ruler is drawn even
        // after a repeat, and the caller decides whether to redraw it.
        if (i > 0 && std::strcmp(previous, text) == 0)
            repeated = true;
        std::memcpy(previous, text, size_t(n) + 1);
        int64_t cell = int64_t(x >= 0 ? x / a.w : -((-x + a.w - 1) / a.w));
        WIN_GotoXY(int(WIN_Out.clipLeft + cell - (longForm ? 11 : 4)), 0);
        WIN_PutChars(text, n);
    }
    return !repeated;
}

} // namespace

// Draws with short labels first. If two neighbours read the same, everything is cleared and drawn
// again with long labels, which need wider steps; old ticks would not match them. The result then
// comes from the second pass. A difference from the reference that overflows draws no ticks.
int64_t GRAPH_DrawTimeRuler(WinRecord *w, int64_t start, int64_t reference, int64_t pixelScale, uint8_t *tickBytes)
{
    WinCurrentScope scope(w);
    Area a = AreaOf(w);
    int cols = BeginRuler(tickBytes);
    int64_t rel = 0, minor = 0;
    // A zero pixel scale clears the ruler and draws no ticks.
    if (a.ok && pixelScale > 0 && cols > 0 && !__builtin_sub_overflow(start, reference, &rel)) {
        if (!TimeRulerPass(a, cols, rel, pixelScale, tickBytes, false, &minor)) {
            BeginRuler(tickBytes);
            TimeRulerPass(a, cols, rel, pixelScale, tickBytes, true, &minor);
        }
    }
    return minor;
}

// --- Value scale ---------------------------------------------------------------

namespace {

// Returns the text length, which may still exceed room: the floating form is the last resort, and
// the caller has to check. It is used for non-integer axes, for values near or past the 64-bit
// limit, and for integer text that is too long.
int ValueText(char *text, double value, double step, bool integerValues, bool isSigned, bool decimal,
              bool timeForm, int room)
{
    int n = -1;
    if (integerValues && std::fabs(value) < 9.2e18) {
        int64_t v = int64_t(value);
        // The limit keeps the product with 256 inside 64 bits: 3.6e16 x 256 is 9.216e18, just
        // under 2^63.
        if (timeForm && std::fabs(value) < 3.6e16) {
            n = CONV_FormatTimeShort(text, int64_t(uint64_t(v) * 256u), true);
            // The short form pads with blanks; the scale right-aligns itself.
            int lead = 0;
            while (lead < n && text[lead] == ' ')
                ++lead;
            while (n > lead && text[n - 1] == ' ')
                --n;
            std::memmove(text, text + lead, size_t(n - lead));
            n -= lead;
        } else if (decimal) {
            n = CONV_Dec64TextMark(text, v);
        } else if (isSigned && v < 0) {
            text[0] = '-';
            n = 1 + CONV_Hex64Text0x(text + 1, 0 - uint64_t(v));
        } else {
            n = CONV_Hex64Text0x(text, uint64_t(v));
        }
    }
    if (n < 0 || n > room) {
        XFloat x{};
        // A multiple of the step that should be zero can come out as a tiny remainder. With step
        // 0.1, anything smaller than 0.0001 is printed as 0.
        XF_FromDouble(&x, std::fabs(value) < step / 1000 ? 0.0 : value);
        n = XF_ToString(text, x, 8, 0);
    }
    return n;
}

} // namespace

// The axis runs upward: start belongs to the bottom pixel row, and each pixel above adds
// valuePerPixel. The header and rowBytes are cleared before the arguments are checked, so a
// refused scale leaves them blank.
void GRAPH_DrawValueScale(WinRecord *w, bool integerValues, bool isSigned, bool decimal, bool timeForm,
                          bool logarithmic, double start, double valuePerPixel, uint8_t *rowBytes)
{
    WinCurrentScope current(w);
    Area a = AreaOf(w);
    TextOutState &s = WIN_Out;
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_SetAttr(GRAPH_ATTR_SCALE_HEADER);
    WIN_GotoXY(0, s.clipTop);
    if (s.clipRight >= 0)
        WIN_FillHeaderRows();
    WIN_SetAttr(GRAPH_ATTR_LABEL_ROW);
    const int64_t clipRows = std::max(0, s.clipBottom - s.clipTop + 1);
    if (rowBytes != nullptr)
        std::memset(rowBytes, 0, size_t(clipRows));
    // The value range covered by two cell rows, the least distance between labels. Writing the
    // test below as !(span > 0) also rejects NaN.
    const double span = 2.0 * double(a.h) * valuePerPixel;
    if (!a.ok || !(span > 0) || !std::isfinite(span) || !std::isfinite(start) || s.clipRight < 1)
        return;
    double step;
    if (integerValues && !decimal) {
        // The largest power of two not above span; the two corrections repair a logarithm rounded
        // across a whole number. With h = 16 and 0.1 per pixel, span is 3.2, p is 2 and step is 4.
        double p = std::exp2(std::floor(std::log2(span)));
        if (p > span)
            p /= 2;
        else if (2 * p <= span)
            p *= 2;
        step = std::max(1.0, 2 * p);
    } else {
        double p = std::pow(10.0, std::floor(std::log10(span)));
        if (p > span)
            p /= 10;
        else if (10 * p <= span)
            p *= 10;
        double ratio = span / p;
        // ratio lies from 1 up to 10, so the chosen 2, 5 or 10 times p is never below span. A span
        // of 3.2 gives p = 1 and step 5.
        step = ratio >= 5 ? 10 * p : ratio > 2 ? 5 * p : 2 * p;
        if (integerValues)
            step = std::max(1.0, step);
    }
    const int64_t height = clipRows * a.h;
    const int room = s.clipRight;   // header width minus 1
    // The multiple of step at or below start. It can fall under the bottom edge, where the rowF
    // test skips it.
    const double first = std::floor(start / step) * step;
    // The step covers at least two cell rows, so the loop is short; the bound
    // guards against values that rounding keeps from advancing.
    for (int64_t k = 0; k <= height + 2; ++k) {
        double value = first + double(k) * step;
        // Moves the value away from zero by a few rounding units of the step, so that one left
        // just short of its mark is not truncated to the number or pixel row below.
        value += value >= 0 ? step * 8.9e-16 : -step * 8.9e-16;
        double rowF = (value - start) / valuePerPixel;
        if (rowF < 0)
            continue;
        if (rowF >= double(height))
            break;
        // r counts pixel rows up from the bottom. With h = 16, r = 50 is three cell rows up and 2
        // pixels above the cell's lower edge, so the row byte is 13 | 0x80: pixel row 13 from the
        // cell's top, with the high bit telling a tick from an empty row.
        int64_t r = int64_t(rowF);
        int row = int(s.clipBottom - r / a.h);
        WIN_GotoXY(0, row);
        // On a logarithmic axis start and step are exponents; only the printed number is converted
        // back.
        double shown = logarithmic ? std::pow(10.0, value) : value;
        char text[64];
        int n = ValueText(text, shown, step, integerValues, isSigned, decimal, timeForm, room);
        if (n <= room) {
            WIN_PadToColumn(room - n);
            WIN_PutChars(text, n);
        } else {
            WIN_PadToColumn(room);
        }
        WIN_GotoXY(room, row);
        WIN_PutCell(uint32_t(GRAPH_CELL_VALUE_TICK + a.h - r % a.h));
        if (rowBytes != nullptr && row - s.clipTop >= 0 && row - s.clipTop < clipRows)
            rowBytes[row - s.clipTop] = uint8_t((a.h - r % a.h - 1) | 0x80);
    }
}

void GRAPH_SetValueScrollBar(WinRecord *w, int bits, double range, bool isSigned, bool none, double start,
                             double valuePerPixel)
{
    if (range == 0 || none || !std::isfinite(range))
        return;
    // Shifts a signed axis to start at 0: with 8 bits, -128 becomes 0. For range 256 and 64
    // visible values, the position is then (256 - 0 - 64) / 256, or 750000, and the size 250000.
    if (isSigned && bits > 0 && bits <= 64)
        start += std::ldexp(1.0, bits - 1);
    Area a = AreaOf(w);
    int64_t rows = a.ok ? a.height / a.h : 0;
    double visible = double(rows) * double(a.h) * valuePerPixel;
    double position = std::max(0.0, (range - start - visible) / range * 1e6);
    double size = std::max(1.0, visible / range * 1e6);
    WinCurrentScope scope(w);
    WIN_SetVScrollBar(1000000, int64_t(std::min(position, 1e6)), int64_t(std::min(size, 1e6)));
}

// --- Fills and marks -------------------------------------------------------------

void GRAPH_ClearFills(WinRecord *w)
{
    Area a = AreaOf(w);
    if (!a.ok || a.bytes < (a.vector ? 11 : 3))
        return;
    // Runs over the full capacity, not just the visible cells, because GRAPH_FillRect also marks
    // cells outside the view.
    for (int64_t i = 0; i < a.capCols * a.capRows; ++i) {
        uint8_t *rec = a.plane + i * a.bytes;
        if (a.vector)
            rec[10] = 0;
        else
            std::memset(rec + a.bytes - 3, 0, 3);
    }
}

namespace {

// Byte of each mark plane in the record's mark area (bitmap layout).
constexpr int kMarkPlaneOffset[GRAPH_MARK_PLANES] = {0, 0, 0, 0, 2, 3, 6, 0, 4, 5, 9, 1};

} // namespace

// Bounded by the capacity, so columns beyond the visible area can be marked too. In the bitmap
// layout, planes 0 to 3 and 7 share one byte, so clearing one of them clears that column for the
// others. Plane 10 is the column mask of the fills in both layouts.
void GRAPH_MarkColumn(WinRecord *w, int64_t x, int64_t cellRows, int plane, bool set)
{
    Area a = AreaOf(w);
    if (!a.ok || plane < 0 || plane >= GRAPH_MARK_PLANES || x < 0 || x >= a.capCols * a.w)
        return;
    int64_t at = a.vector ? plane : a.bytes - 12 + kMarkPlaneOffset[plane];
    if (at < 0 || at >= a.bytes)
        return;
    uint8_t bit = ColumnBit(a, x);
    int64_t rows = std::min(cellRows, a.capRows);
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t &b = Record(a, x / a.w, r)[at];
        b = set ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
}

void GRAPH_MarkRow(WinRecord *w, int64_t y, int64_t cells, bool set)
{
    Area a = AreaOf(w);
    if (!a.ok || a.vector || a.bytes < 5 || a.h > 16 || y < 0 || y >= a.capRows * a.h)
        return;
    int64_t r = y % a.h;
    // The row mask takes two bytes, which is why cells higher than 16 are refused. Pixel row 10 of
    // a cell is bit 2 of the second byte.
    int64_t at = a.bytes - 5 + r / 8;
    uint8_t bit = uint8_t(1u << (r % 8));
    int64_t n = std::min(cells, a.capCols);
    for (int64_t c = 0; c < n; ++c) {
        uint8_t &b = Record(a, c, y / a.h)[at];
        b = set ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
}

// Masks are only ORed in: without GRAPH_ClearFills between them, two rectangles meeting in one
// cell merge their columns and their rows. The vector layout stores the column mask alone, so y0
// and y1 merely select cell rows there.
void GRAPH_FillRect(WinRecord *w, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    Area a = AreaOf(w);
    if (!a.ok || a.bytes < (a.vector ? 11 : 3) || (!a.vector && a.h > 16))
        return;
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, a.capCols * a.w - 1);
    y1 = std::min(y1, a.capRows * a.h - 1);
    if (x0 > x1 || y0 > y1)
        return;
    for (int64_t cy = y0 / a.h; cy <= y1 / a.h; ++cy) {
        // Row limits within this cell. With h = 16, rows 20 to 40 give 4 to 15 in cell row 1 (mask
        // 0xFFF0) and 0 to 8 in cell row 2 (mask 0x01FF).
        int64_t rFirst = std::max(y0 - cy * a.h, int64_t(0));
        int64_t rLast = std::min(y1 - cy * a.h, a.h - 1);
        uint32_t rowMask = 0;
        for (int64_t r = rFirst; r <= rLast; ++r)
            rowMask |= 1u << r;
        for (int64_t cx = x0 / a.w; cx <= x1 / a.w; ++cx) {
            uint8_t colMask = 0;
            for (int64_t x = std::max(x0, cx * a.w); x <= std::min(x1, cx * a.w + a.w - 1); ++x)
                colMask |= ColumnBit(a, x);
            uint8_t *rec = Record(a, cx, cy);
            if (a.vector) {
                rec[10] |= colMask;
            } else {
                rec[a.bytes - 3] |= colMask;
                rec[a.bytes - 2] |= uint8_t(rowMask);
                rec[a.bytes - 1] |= uint8_t(rowMask >> 8);
            }
        }
    }
}

// --- Lines -------------------------------------------------------------------------

void GRAPH_DrawHLine(WinRecord *w, int64_t y, int64_t x0, int64_t x1, int plane)
{
    Area a = AreaOf(w);
    if (!a.ok || !PlaneFits(a, plane) || y < 0 || y >= a.height)
        return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min(x1, a.width - 1);
    if (x0 >= a.width)
        return;
    // If x1 lies left of x0 after clipping, one pixel is still drawn at x0. That is why x0 is
    // tested against the width above.
    for (int64_t x = x0; x <= std::max(x0, x1); ++x)
        SetPixel(a, x, y, plane);
}

void GRAPH_DrawVLine(WinRecord *w, int64_t x, int64_t y0, int64_t y1, int plane)
{
    Area a = AreaOf(w);
    if (!a.ok || !PlaneFits(a, plane) || x < 0 || x >= a.width)
        return;
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min(y1, a.height - 1);
    if (y0 >= a.height)
        return;
    // As with horizontal runs, a y1 above y0 still leaves one pixel at y0.
    for (int64_t y = y0; y <= std::max(y0, y1); ++y)
        SetPixel(a, x, y, plane);
}

void GRAPH_DrawLine(WinRecord *w, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int plane)
{
    Area a = AreaOf(w);
    if (!a.ok || !PlaneFits(a, plane) || a.width == 0 || a.height == 0)
        return;
    const int64_t xMax = a.width - 1, yMax = a.height - 1;
    constexpr int64_t kClamp = 1000000;
    // One bit for each border crossed: 1 right, 4 left, 8 bottom, 2 top. Zero means the point is
    // visible.
    auto code = [&](int64_t x, int64_t y) {
        return (x > xMax ? 1 : 0) | (x < 0 ? 4 : 0) | (y > yMax ? 8 : 0) | (y < 0 ? 2 : 0);
    };
    // Far coordinates are clamped first; the intersections below are then
    // products of at most 2,000,000 x 2,000,000, computed in 64 bits.
    if (code(x0, y0) != 0) {
        x0 = std::clamp(x0, -kClamp, kClamp);
        y0 = std::clamp(y0, -kClamp, kClamp);
    }
    if (code(x1, y1) != 0) {
        x1 = std::clamp(x1, -kClamp, kClamp);
        y1 = std::clamp(y1, -kClamp, kClamp);
    }
    // Each pass moves one point onto a border, so four passes end it.
    for (int pass = 0;; ++pass) {
        int c0 = code(x0, y0), c1 = code(x1, y1);
        if ((c0 | c1) == 0)
            break;
        // A shared bit means both points lie beyond the same border, so no part of the line can be
        // visible. It also ensures that the divisors below are not zero: the other point is never
        // beyond the border being handled.
        if ((c0 & c1) != 0 || pass >= 8)
            return;
        bool moveFirst = c0 != 0;
        int c = moveFirst ? c0 : c1;
        int64_t &x = moveFirst ? x0 : x1;
        int64_t &y = moveFirst ? y0 : y1;
        const int64_t ox = moveFirst ? x1 : x0, oy = moveFirst ? y1 : y0;
        if (c & 8) {
            x = x + RoundDiv((ox - x) * (yMax - y), oy - y);
            y = yMax;
        } else if (c & 2) {
            x = x + RoundDiv((ox - x) * (0 - y), oy - y);
            y = 0;
        } else if (c & 1) {
            // With xMax = 99, the line from (0, 0) to (200, 50) has its second point moved to y =
            // 50 + RoundDiv(5050, -200) = 25 at x = 99.
            y = y + RoundDiv((oy - y) * (xMax - x), ox - x);
            x = xMax;
        } else {
            y = y + RoundDiv((oy - y) * (0 - x), ox - x);
            x = 0;
        }
    }
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0) {
        // The run functions go upward only, so the ends are sorted here.
        GRAPH_DrawVLine(w, x0, std::min(y0, y1), std::max(y0, y1), plane);
        return;
    }
    if (dy == 0) {
        GRAPH_DrawHLine(w, y0, std::min(x0, x1), std::max(x0, x1), plane);
        return;
    }
    const int64_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    const int64_t adx = dx * sx, ady = dy * sy;
    const bool alongX = adx >= ady;
    const int64_t longer = alongX ? adx : ady, shorter = alongX ? ady : adx;
    // Starting at -longer makes the sideways step fall at half a pixel. From (0, 0) to (4, 2), err
    // goes -4, 0, and the line passes (1, 1), (2, 1) and (3, 2).
    int64_t x = x0, y = y0, err = -longer;
    for (int64_t i = 0; i < longer; ++i) {
        SetPixel(a, x, y, plane);
        if (alongX)
            x += sx;
        else
            y += sy;
        err += 2 * shorter;
        if (err >= 0) {
            if (alongX)
                y += sy;
            else
                x += sx;
            err -= 2 * longer;
        }
    }
    // The loop draws longer pixels and stops before the end point, which is set here.
    SetPixel(a, x1, y1, plane);
}
