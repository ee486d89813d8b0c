// The profile window: sampling into a fixed ring (nothing is allocated
// while it runs), the rates or millivolts plotted from it, the value and
// time zoom, the readout and the buttons.
//
// Counter rates come from the totals the counter reports and their
// microsecond stamps; the stamps wrap (32 bits, about 71 minutes), so their
// difference is taken unsigned.
#include "instruments/counter/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/conv.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "core/windows/dsp.h"
#include "core/windows/graph.h"
#include "core/windows/win.h"
#include "instruments/counter/count.h"
#include "instruments/stimulus/stg.h"

namespace {

constexpr double kEmpty = std::numeric_limits<double>::infinity();
constexpr uint32_t kChannelType = 0x4005; // 32 bits, unsigned, decimal
constexpr int kFixedCols = 16, kFixedRows = 3, kHeaderCols = 16, kHeaderRows = 2;
constexpr uint32_t kProfileTag = 0x464F5250; // "PROF"
// The time argument in these units is 100, 1000, 10000 or 100000.
constexpr int64_t kTimeUnit = CONV_TICKS_PER_SECOND / 100;
// The data area's cells: bitmap layers whose set pixels take the standard
// colour of their plane bits (plane 0 dark red, 1 dark green, 2 dark blue)
// on the window background. The first graphic attributes are vector
// elements: the screen driver would read the planes as elements and draw
// nothing but the background.
constexpr uint32_t kCurveAttr = WIN_GRAPHIC_COLOUR + 12;
// A cell record holds each pixel plane as 16 row bytes, whatever the cell
// height.
constexpr int kPlaneBytes = 16;
// The marked pointer column goes into the line layer, as the marked row
// does; the first mark plane is the cell's overlay character.
constexpr int kMarkLinePlane = 6;

bool Empty(double v)
{
    return std::isinf(v);
}

} // namespace

int PROFILE_ExponentOf(double scale)
{
    int n = PROFILE_MIN_EXPONENT;
    while (n < PROFILE_MAX_EXPONENT && std::ldexp(1.0, n) < scale)
        ++n;
    return n;
}

void PROFILE_ClearSamples(ProfileWindow *p)
{
    for (int c = 0; c < PROFILE_CHANNELS; ++c) {
        std::fill(std::begin(p->values[c]), std::end(p->values[c]), kEmpty);
        std::fill(std::begin(p->plotted[c]), std::end(p->plotted[c]), kEmpty);
        std::fill(std::begin(p->rawCounts[c]), std::end(p->rawCounts[c]), 0);
        std::fill(std::begin(p->stamps[c]), std::end(p->stamps[c]), 0u);
    }
    p->writeIndex = 0;
    p->wrapped = 0;
    p->lastDerived = -1;
}

void PROFILE_Setup(ProfileWindow *p, int kind, const int *pins, int count, int seconds, double scale, uint32_t nowUs)
{
    p->kind = kind == PROFILE_KIND_INPUTS ? 6 : 0;
    p->timeZoom = 0;
    p->percent = 0;
    p->channelCount = kind == PROFILE_KIND_INPUTS ? std::clamp(count, 0, PROFILE_CHANNELS) : 1;
    for (int c = 0; c < PROFILE_CHANNELS; ++c) {
        p->channels[c] = c < count && pins != nullptr ? pins[c] : -1;
        p->channelType[c] = kChannelType;
    }
    p->bitWidth = int32_t(kChannelType >> 12) * 8;
    p->decimalValues = 1;
    p->signedValues = 0;
    p->range = std::ldexp(1.0, p->bitWidth);
    p->unitTenths = seconds;
    p->samplePeriod = seconds * 100000;
    p->nextDue = nowUs;
    p->lastPass = nowUs - PROFILE_MIN_PASS_US;
    p->ringLength = PROFILE_RING;
    p->hold = 0;
    p->legend = 0;
    p->markX = p->markY = -1;
    p->offset = 0;
    if (scale < 0) {
        p->autoscale = 1;
        p->valueExponent = 0;
    } else {
        p->autoscale = 0;
        p->valueExponent = PROFILE_ExponentOf(scale);
    }
    p->scale = std::ldexp(1.0, p->valueExponent);
    p->invScale = 1.0 / p->scale;
    PROFILE_ClearSamples(p);
}

bool PROFILE_WantsPollAgain(const ProfileWindow *p, uint32_t nowUs, uint32_t pollIntervalMs)
{
    if (p->hold)
        return false;
    // Periods shorter than two poll intervals, and a sample that is due
    // (the 10 ms rule may hold it back one pass), want the next poll soon.
    if (pollIntervalMs != 0 && uint32_t(p->samplePeriod) / 1000 < 2 * pollIntervalMs)
        return true;
    return int32_t(nowUs - p->nextDue) >= 0;
}

void PROFILE_Sample(ProfileWindow *p, uint32_t nowUs)
{
    if (p->hold)
        return;
    if (int32_t(nowUs - p->nextDue) < 0)
        return;
    if (nowUs - p->lastPass < PROFILE_MIN_PASS_US)
        return;
    auto advance = [p] {
        if (++p->writeIndex >= p->ringLength) {
            p->writeIndex = 0;
            p->wrapped = 1;
        }
    };
    p->nextDue += uint32_t(p->samplePeriod);
    // Periods that passed unsampled are empty.
    while (int32_t(nowUs - p->nextDue) > 0) {
        for (int c = 0; c < PROFILE_CHANNELS; ++c) {
            p->values[c][p->writeIndex] = kEmpty;
            p->rawCounts[c][p->writeIndex] = 0;
            p->stamps[c][p->writeIndex] = 0;
        }
        advance();
        p->nextDue += uint32_t(p->samplePeriod);
    }
    const int i = p->writeIndex;
    if (p->kind == 6) {
        const StgState &s = STG_State();
        for (int c = 0; c < p->channelCount; ++c) {
            const int channel = STG_Pin(p->channels[c]).code & 7;
            const uint32_t reading = STG_ReadInput(channel, s.inMode[size_t(channel)]);
            p->values[c][i] = double((reading * 10000 + 257) / 514);
        }
    } else {
        uint32_t stamp = 0;
        bool result = false;
        const uint64_t value = COUNT_ReadForProfile(&stamp, &result);
        p->rawCounts[0][i] = value;
        p->stamps[0][i] = stamp;
        p->values[0][i] = result ? double(value) : kEmpty;
    }
    advance();
    p->lastPass = nowUs;
}

void PROFILE_Derive(ProfileWindow *p)
{
    const int n = p->ringLength;
    const int oldest = p->wrapped ? p->writeIndex : 0;
    const int used = p->wrapped ? n : p->writeIndex;
    // Oldest first, right-aligned: the newest sample is at n - 1.
    for (int c = 0; c < PROFILE_CHANNELS; ++c) {
        std::fill(std::begin(p->plotted[c]), std::end(p->plotted[c]), kEmpty);
        for (int k = 0; k < used; ++k) {
            const int j = (oldest + k) % n;
            double v = kEmpty;
            if (p->kind == 6) {
                v = p->values[c][j];
            } else if (k + 1 < used) {
                const int next = (j + 1) % n;
                const uint32_t dt = p->stamps[c][next] - p->stamps[c][j];
                if (!Empty(p->values[c][next]) && !Empty(p->values[c][j]) && dt >= 1 &&
                    p->rawCounts[c][next] >= p->rawCounts[c][j])
                    v = double(p->rawCounts[c][next] - p->rawCounts[c][j]) * (p->percent ? 100.0 : 1e6) / double(dt);
            }
            p->plotted[c][n - used + k] = v;
        }
    }
    p->lastDerived = p->writeIndex;
}

void PROFILE_ZoomValue(ProfileWindow *p, int step, int height)
{
    const int n = std::clamp(p->valueExponent + step, PROFILE_MIN_EXPONENT, PROFILE_MAX_EXPONENT);
    const double newScale = std::ldexp(1.0, n);
    if (p->markY >= 0) {
        const double rows = double(height - p->markY - 1);
        const double v = rows * p->scale + p->offset;
        p->offset = v - rows * newScale;
    }
    if (step > 0) {
        if (!p->signedValues && p->offset < 0)
            p->offset = 0;
        if (p->bitWidth != 0 && p->offset >= 0 && n > 0)
            p->offset = std::floor(p->offset / newScale) * newScale;
    }
    p->valueExponent = n;
    p->scale = newScale;
    p->invScale = 1.0 / newScale;
}

std::string PROFILE_TimeText(int64_t tenths)
{
    char text[32];
    const int64_t a = tenths < 0 ? -tenths : tenths;
    std::snprintf(text, sizeof text, "%s%lld.%llds", tenths < 0 ? "-" : "", static_cast<long long>(a / 10),
                  static_cast<long long>(a % 10));
    return text;
}

namespace {

// The view's right edge in pixels at the window's time zoom.
int64_t RightPixel(const ProfileWindow *p)
{
    return (p->viewRight << (-p->timeZoom)) >> 8;
}

// The ring position (0..1023, 1023 the newest) at a graph pixel column.
int64_t PositionAt(const ProfileWindow *p, int64_t x, int visiblePixels)
{
    return (RightPixel(p) - visiblePixels + x) >> (-p->timeZoom);
}

} // namespace

void PROFILE_ScrollView(ProfileWindow *p, const ProfileScroll &s)
{
    const int shift = -p->timeZoom;
    if (s.columns != 0) {
        const int64_t cellW = std::max(1, s.cellWidth);
        int64_t right;
        if (s.thumb >= 0)
            right = int64_t(s.thumb) * cellW + s.visiblePixels; // the thumb's column is the left edge
        else
            right = RightPixel(p) + int64_t(s.columns) * cellW;
        // Between the visible width and the ring's end, in ring positions
        // with 8 fraction bits.
        const int64_t low = (int64_t(s.visiblePixels) << 8) >> shift;
        const int64_t high = int64_t(p->ringLength) * 256;
        p->viewRight = std::min(std::max((right << 8) >> shift, low), high);
    }
    if (s.rows == 0)
        return;
    p->autoscale = 0;
    p->markX = p->markY = -1;
    const bool ranged = p->bitWidth != 0;
    const double top = p->signedValues ? p->range / 2 : p->range;
    const double lowest = p->signedValues ? -p->range / 2 : 0;
    const double visible = double(s.visibleRows) * s.cellHeight * p->scale;
    if (s.rows == PROFILE_SCROLL_TO_END)
        p->offset = lowest;
    else if (s.rows == PROFILE_SCROLL_TO_START)
        p->offset = top - visible;
    else if (s.thumb >= 0 && s.thumbRange > 0)
        p->offset = top - double(std::min(s.thumb, s.thumbRange)) / s.thumbRange * (top - lowest) - visible;
    else
        p->offset -= double(s.rows) * s.cellHeight * p->scale;
    if (ranged) {
        p->offset = std::min(p->offset, top - visible);
        p->offset = std::max(p->offset, lowest);
    } else if (!p->signedValues) {
        p->offset = std::max(p->offset, 0.0);
    }
}

std::string PROFILE_Readout(const ProfileWindow *p, int height, int visiblePixels)
{
    std::string text = "t: ";
    if (p->markY >= 0) {
        const int64_t position = PositionAt(p, p->markX, visiblePixels);
        text += PROFILE_TimeText((position - (PROFILE_RING - 1)) * p->unitTenths);
        char value[48];
        const double v = double(height - p->markY - 1) * p->scale + p->offset;
        if (p->bitWidth == 0)
            std::snprintf(value, sizeof value, "%g", v);
        else if (p->decimalValues)
            std::snprintf(value, sizeof value, "%.0f", v);
        else
            std::snprintf(value, sizeof value, "%s0x%llX", v < 0 ? "-" : "",
                          static_cast<unsigned long long>(std::fabs(v)));
        text += std::string(" | x: ") + value;
    }
    if (p->hold)
        text += " | (hold)";
    if (p->autoscale)
        text += " | (autoscale)";
    return text;
}

// ---- The window ----------------------------------------------------------------

ProfileWindow *PROFILE_Of(WinRecord *w)
{
    if (w == nullptr || w->tag != kProfileTag || w->privateSize < sizeof(ProfileWindow))
        return nullptr;
    return reinterpret_cast<ProfileWindow *>(w->privateData.get());
}

namespace {

uint32_t NowUs()
{
    return uint32_t(OS_GetMicroseconds());
}

int VisiblePixels(const WinRecord *w)
{
    return std::max(0, w->view.visCols - w->view.shownCols) * std::max(1, w->gfxCellW);
}

int HeightPixels(const WinRecord *w)
{
    return std::max(0, w->view.visRows - w->view.shownRows) * std::max(1, w->gfxCellH);
}

void Poll(WinRecord *w)
{
    ProfileWindow *p = PROFILE_Of(w);
    if (p == nullptr)
        return;
    const uint32_t now = NowUs();
    if (PROFILE_WantsPollAgain(p, now, MAIN_UpdateInterval))
        MAIN_PollAgain = true;
    PROFILE_Sample(p, now);
    w->updateFlags |= WIN_UPD_POLL | WIN_UPD_CONTENT;
    PROFILE_SendTitle(w);
}

void DrawCurves(WinRecord *w, ProfileWindow *p)
{
    const int width = VisiblePixels(w), height = HeightPixels(w);
    const int pixelsPerSample = 1 << (-p->timeZoom);
    bool tooHigh = false, high = false;
    for (int c = 0; c < p->channelCount; ++c) {
        const int plane = (w->createFlags & WIN_CF_GFX76) ? c * kPlaneBytes : 0;
        int64_t lastY = -1;
        for (int x = 0; x < width; x += pixelsPerSample) {
            const int64_t pos = PositionAt(p, x, width);
            if (pos < 0 || pos >= PROFILE_RING) {
                lastY = -1;
                continue;
            }
            const double v = p->plotted[c][pos];
            if (Empty(v)) {
                lastY = -1;
                continue;
            }
            const int64_t y = int64_t(height - 1) - int64_t(std::floor((v - p->offset) * p->invScale));
            if (y < 0)
                tooHigh = true;
            else if (y < height * 2 / 3)
                high = true;
            if (y < 0 || y >= height) {
                lastY = -1;
                continue;
            }
            GRAPH_DrawHLine(w, y, x, x + pixelsPerSample - 1, plane);
            if (lastY >= 0 && lastY != y)
                GRAPH_DrawVLine(w, x, std::min(lastY, y), std::max(lastY, y), plane);
            lastY = y;
        }
    }
    if (p->autoscale) {
        if (tooHigh)
            p->autoscale = 2;
        else if (!high)
            p->autoscale = 3;
    }
}

// The time axis: labels every so many samples back from the newest.
void DrawTimeAxis(WinRecord *w, const ProfileWindow *p)
{
    const int cellW = std::max(1, w->gfxCellW);
    const int64_t m = (int64_t(1) << 20) / cellW >> (p->timeZoom + 8);
    // Steps 1, 5, 10, 50, 100, ...: times 5 from a power of ten, else 2.
    auto next = [](int64_t v, int64_t unit) {
        int64_t q = v / unit;
        while (q % 10 == 0)
            q /= 10;
        return q == 1 ? v * 5 : v * 2;
    };
    int64_t step = 1;
    while (step < 10000 && m < 8192 / step)
        step = next(step, 1);
    int64_t label = step;
    while (label < 1000000 && m < 32768 / label)
        label = next(label, step);
    const int width = VisiblePixels(w);
    const int pixelsPerSample = 1 << (-p->timeZoom);
    WIN_SelectRegion(WIN_REGION_HEADER);
    // Both header rows are cleared first: labels and ticks of the last
    // draw stand elsewhere once the view scrolled, zoomed or widened.
    const TextOutState &out = WIN_Out;
    if (out.clipRight >= out.clipLeft) {
        WIN_FillRect(out.clipRight, 0, out.clipLeft, 0, GRAPH_ATTR_LABEL_ROW | ' ');
        WIN_FillRect(out.clipRight, 1, out.clipLeft, 1, GRAPH_ATTR_TICK_ROW | ' ');
    }
    for (int x = 0; x < width; x += pixelsPerSample) {
        const int64_t pos = PositionAt(p, x, width);
        const int64_t back = (PROFILE_RING - 1) - pos;
        if (pos < 0 || back < 0 || back % label != 0)
            continue;
        const int col = x / cellW; // the header rows above the data columns
        WIN_GotoXY(col, 0);
        WIN_SetAttr(GRAPH_ATTR_LABEL_ROW);
        WIN_PutString(PROFILE_TimeText(-back * p->unitTenths).c_str());
        WIN_GotoXY(col, 1);
        WIN_PutCell(GRAPH_CELL_MAJOR_TICK + uint32_t(x % cellW));
    }
}

int Draw(WinRecord *w)
{
    ProfileWindow *p = PROFILE_Of(w);
    if (p == nullptr)
        return 1;
    std::string status;
    if (p->hold)
        status += " HOLD";
    if (p->autoscale)
        status += " auto";
    // The ring's fill in half percent, full once it wrapped.
    const int filled = p->wrapped ? p->ringLength : p->writeIndex;
    const uint8_t fill = uint8_t(p->ringLength > 0 ? filled * 200 / p->ringLength : 0);
    if (status != w->statusText || fill != w->indicators[0]) {
        std::snprintf(w->statusText, sizeof w->statusText, "%s", status.c_str());
        w->indicators[0] = fill;
        w->statusChanged = true;
    }
    // Outside a continuous mode the counter gives no rates: the samples go
    // and the chart stays empty (its axes still drawn).
    if (p->kind == 0 && !COUNT_IsContinuous())
        PROFILE_ClearSamples(p);
    const int height = HeightPixels(w);
    if (p->autoscale == 2)
        PROFILE_ZoomValue(p, 1, height);
    else if (p->autoscale == 3 && p->valueExponent > -8)
        PROFILE_ZoomValue(p, -1, height);
    if (p->autoscale > 1)
        p->autoscale = 1;
    PROFILE_Derive(p);
    std::fill(w->gfxStore.begin(), w->gfxStore.end(), 0);
    // The data area is graphic cells: their picture is the graphic plane.
    WIN_SelectRegion(WIN_REGION_DATA);
    const int cols = std::max(1, w->view.visCols - w->view.shownCols);
    const int cellRows = std::max(1, w->view.visRows - w->view.shownRows);
    // The cells' words change at every draw (bit 7 of the character, which
    // the display encoder leaves out when it compares graphic cells): rows
    // whose words stayed the same would not be looked at, and a new picture
    // in unchanged cells would never reach the screen. The encoder still
    // sends only the records that differ.
    p->drawMark ^= 0x80;
    WIN_FillRect(cols - 1, cellRows - 1, 0, 0, (kCurveAttr << 8) | uint32_t(' ' | p->drawMark));
    if (p->markY >= 0) {
        GRAPH_MarkColumn(w, p->markX, w->view.visRows, kMarkLinePlane, true);
        GRAPH_MarkRow(w, p->markY, w->view.visCols, true);
    }
    DrawCurves(w, p);
    DrawTimeAxis(w, p);
    uint8_t rows[WIN_MAX_DATA_ROWS + 1] = {};
    GRAPH_DrawValueScale(w, true, p->signedValues != 0, p->decimalValues != 0, false, false, p->offset, p->scale,
                         rows);
    // The corner left of the header rows names the unit (buffer row 1,
    // below the command row).
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_GotoXY(0, 1);
    WIN_SetAttr(0);
    WIN_PutString(p->kind == 6 ? "             mV" : "     events/sec");
    WIN_GotoXY(0, 2);
    WIN_PrintPadded("", kHeaderCols);
    return 1;
}

std::string Readout(WinRecord *w, const ProfileWindow *p)
{
    return " " + PROFILE_Readout(p, HeightPixels(w), VisiblePixels(w));
}

void Header(WinRecord *w)
{
    if (ProfileWindow *p = PROFILE_Of(w))
        WIN_PutString(Readout(w, p).c_str());
}

int Event(WinRecord *w, int code)
{
    ProfileWindow *p = PROFILE_Of(w);
    if (p == nullptr || code != 2)
        return 0;
    // The pointer's position in the graph's pixels (the window record's own
    // pixel fields are where the window stands on the frame).
    p->markX = std::max(0, WIN_PointerGraphX(w));
    p->markY = std::max(0, WIN_PointerGraphY(w));
    WIN_TakeSelection(w);
    w->updateFlags |= WIN_UPD_CONTENT;
    return 1;
}

// The scroll bars follow the view: the ring's width at the time zoom and
// the right edge; the value offset inside the range.
void SyncScrollBars(WinRecord *w, const ProfileWindow *p)
{
    const int cellW = std::max(1, w->gfxCellW);
    const int visibleCols = std::max(0, w->view.visCols - w->view.shownCols);
    const int64_t ringPixels = int64_t(p->ringLength) << (-p->timeZoom);
    w->contentWidth = int32_t((ringPixels + cellW - 1) / cellW);
    const int64_t left = (RightPixel(p) - VisiblePixels(w)) / cellW;
    w->view.scrollX = int32_t(std::clamp<int64_t>(left, 0, std::max(0, w->contentWidth - visibleCols)));
    const int visibleRows = std::max(0, w->view.visRows - w->view.shownRows);
    const int thumbRange = w->contentHeight - visibleRows;
    const double top = p->signedValues ? p->range / 2 : p->range;
    const double lowest = p->signedValues ? -p->range / 2 : 0;
    const double span = top - lowest - double(HeightPixels(w)) * p->scale;
    if (thumbRange > 0 && p->bitWidth != 0 && span > 0) {
        const double fromTop = (top - double(HeightPixels(w)) * p->scale - p->offset) / span;
        w->view.scrollY = int32_t(std::lround(std::clamp(fromTop, 0.0, 1.0) * thumbRange));
    }
}

int Scroll(WinRecord *w)
{
    ProfileWindow *p = PROFILE_Of(w);
    if (p == nullptr)
        return WIN_ApplyScrollDelta(w);
    WIN_ClearAllMarks();
    ProfileScroll s;
    s.columns = WIN_PanDX;
    s.rows = WIN_PanDY;
    s.thumb = WIN_PanMode >= 0 ? WIN_PanMode : -1;
    const int visibleRows = std::max(0, w->view.visRows - w->view.shownRows);
    s.thumbRange = std::max(0, w->contentHeight - visibleRows);
    s.visiblePixels = VisiblePixels(w);
    s.cellWidth = std::max(1, w->gfxCellW);
    s.visibleRows = visibleRows;
    s.cellHeight = std::max(1, w->gfxCellH);
    PROFILE_ScrollView(p, s);
    SyncScrollBars(w, p);
    w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_PARTS;
    return s.rows != 0 ? 2 : 1;
}

// ---- The buttons ------------------------------------------------------------------
//
// A press runs the entry's handler directly, with the window current.

ProfileWindow *Current()
{
    return PROFILE_Of(WIN_Current);
}

void SetupButton(uint64_t)
{
    WIN_ExecInWindowMode("STG::Count");
}

void InitButton(uint64_t)
{
    if (ProfileWindow *p = Current(); p != nullptr)
        PROFILE_ClearSamples(p);
}

void HoldButton(uint64_t)
{
    if (ProfileWindow *p = Current(); p != nullptr) {
        p->hold = !p->hold;
        const uint32_t now = NowUs();
        p->nextDue = now;
        p->lastPass = now - PROFILE_MIN_PASS_US;
    }
}

void TimeZoomButton(uint64_t step)
{
    if (ProfileWindow *p = Current(); p != nullptr) {
        p->timeZoom = std::clamp(p->timeZoom + int32_t(int64_t(step)), PROFILE_MIN_TIME_ZOOM, 0);
        SyncScrollBars(WIN_Current, p);
        WIN_UpdateHScrollBar();
    }
}

void ValueZoomButton(uint64_t step)
{
    if (ProfileWindow *p = Current(); p != nullptr)
        PROFILE_ZoomValue(p, int(int64_t(step)), HeightPixels(WIN_Current));
}

void AutoButton(uint64_t)
{
    if (ProfileWindow *p = Current(); p != nullptr) {
        p->autoscale = 1;
        p->valueExponent = 0;
        p->scale = p->invScale = 1;
        p->offset = 0;
    }
}

constexpr uint32_t kButton = CMD_SUBCOMMAND;
// Entries after the buttons that the row shows as status fields: a label,
// the level bar, the status text.
constexpr uint32_t kStatusField = 16;
constexpr uint64_t kRowLabel = 2, kRowLevel = 3, kRowStatus = 4;

// The next word names an analog input: the list of inputs goes on (the
// first other word, the time, ends it).
bool NextIsInput()
{
    int k = 0;
    while (CbfPeek(k) == ' ')
        ++k;
    std::string word;
    for (char c = CbfPeek(k); c != '\0' && c != ' ' && c != ',' && word.size() <= STG_NAME_MAX; c = CbfPeek(++k))
        word += c;
    const int pin = word.empty() ? -1 : STG_FindPin(word.c_str());
    return pin >= STG_PIN_INPUTS && pin < STG_PIN_OUTPUTS;
}

} // namespace

std::string PROFILE_HeaderRow(WinRecord *w)
{
    const ProfileWindow *p = PROFILE_Of(w);
    return p == nullptr ? std::string(w->headerCommand) : w->headerCommand + Readout(w, p);
}

bool PROFILE_SendTitle(WinRecord *w)
{
    ProfileWindow *p = PROFILE_Of(w);
    // A window being printed never reaches the host.
    if (p == nullptr || w->printWindow)
        return false;
    const std::string row = PROFILE_HeaderRow(w).substr(0, sizeof p->titleSent - 1);
    if (row == p->titleSent)
        return false;
    std::memcpy(p->titleSent, row.c_str(), row.size() + 1);
    DSP_SetWindowTitle(w, p->titleSent);
    return true;
}

CmdEntry PROFILE_Buttons[] = {
    {.kindFlags = kButton, .shortName = "SETUP", .display = "[:compound]Setup...", .handler = SetupButton},
    {.kindFlags = kButton, .shortName = "INIT", .display = "[:init]Init", .handler = InitButton},
    {.kindFlags = kButton, .shortName = "HOLD", .display = "[:off]Hold", .handler = HoldButton},
    {.kindFlags = kButton, .shortName = "TIN", .display = "[:zoomin]In", .arg = {.num = uint64_t(-1)}, .handler = TimeZoomButton},
    {.kindFlags = kButton, .shortName = "TOUT", .display = "[:zoomout]Out", .arg = {.num = 1}, .handler = TimeZoomButton},
    {.kindFlags = kButton, .shortName = "VIN", .display = "[:zoominx]In", .arg = {.num = uint64_t(-1)}, .handler = ValueZoomButton},
    {.kindFlags = kButton, .shortName = "VOUT", .display = "[:zoomoutx]Out", .arg = {.num = 1}, .handler = ValueZoomButton},
    {.kindFlags = kButton, .shortName = "AUTO", .display = "[:zoomfullx]Auto", .handler = AutoButton},
    // The status fields: the ring's fill as a level, the window's status
    // text (hold and autoscale).
    {.kindFlags = kStatusField, .display = "used:", .arg = {.num = kRowLabel}},
    {.kindFlags = kStatusField, .arg = {.num = kRowLevel}},
    {.kindFlags = kStatusField, .arg = {.num = kRowStatus}},
    {},
};

void PROFILE_OpenWindow(uint64_t kind)
{
    int pins[PROFILE_CHANNELS] = {-1, -1, -1};
    int count = 0;
    if (kind == PROFILE_KIND_INPUTS) {
        while (count < PROFILE_CHANNELS && NextIsInput()) {
            const int pin = STG_ParsePin(STG_InputPinTable());
            if (pin < 0)
                break;
            pins[count++] = pin;
        }
    }
    int seconds = 1;
    if (CBF_ParseOptionalValue(PAR_TIME, " <time> ") == PAR_TIME) {
        const int64_t units = PAR_Result.value.t.time / kTimeUnit;
        if (units < 0 || units > int64_t(UINT32_MAX))
            CBF_RaiseErrorAtArg("##cbf_valtoolarge");
        if (units != 100 && units != 1000 && units != 10000 && units != 100000)
            CBF_RaiseErrorAtArg("##cbf_invval");
        seconds = int(units / 100);
    }
    double scale = -1;
    // The scale: a float, or a whole number as typed ("1000.").
    const uint32_t type = CBF_ParseOptionalValue(PAR_FLOAT | PAR_INTEGER, " <scale> ");
    if (type == PAR_FLOAT)
        scale = XF_ToDouble(&PAR_Result.value.f);
    else if (type == PAR_INTEGER)
        scale = std::max(0.0, double(PAR_Result.value.i));
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    uint32_t flags = WIN_CF_GRAPHIC | WIN_CF_EXT | (count > 1 ? uint32_t(WIN_CF_GFX76) : 0u);
    // Several profiles may be open at once: the tag only marks the kind.
    WinRecord *w = WIN_Create(flags, kFixedCols, kFixedRows, kHeaderCols, kHeaderRows, sizeof(ProfileWindow));
    if (w == nullptr)
        return;
    w->tag = kProfileTag;
    ProfileWindow *p = new (w->privateData.get()) ProfileWindow;
    PROFILE_Setup(p, int(kind), pins, count, seconds, scale, NowUs());
    const int cellW = std::max(1, w->gfxCellW);
    w->contentWidth = (PROFILE_RING + cellW - 1) / cellW;
    if (scale < 0) {
        const int cellH = std::max(1, w->gfxCellH);
        w->contentHeight = (cellH + 100) / cellH;
    }
    p->viewRight = int64_t(PROFILE_RING) * 256;
    w->cb.poll = Poll;
    w->cb.draw = Draw;
    w->cb.header = Header;
    w->cb.event = Event;
    w->cb.scroll = Scroll;
    if (kind == PROFILE_KIND_COUNTER)
        w->buttonTable = PROFILE_Buttons;
    WIN_OpenWindow();
}
