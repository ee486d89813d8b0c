// The analog views of IN and OUT alone: graphic windows with a row per
// channel (eight inputs, four outputs). The left part holds the channel's
// label, its voltage and for inputs the input mode; the graph area a bar
// from 0 V to the level, one pixel per code, under a scale with a tick every
// half volt. Inputs are read at each redraw; in the output view the pointer
// sets levels: a press picks a channel, a double click or a drag that starts
// at the bar's end moves its level.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/windows/graph.h"
#include "core/windows/win.h"
#include "instruments/stimulus/stg.h"

namespace {

constexpr int kInputs = 8, kOutputs = 4;
constexpr int kFixedCols = 24, kFixedRows = 2, kHeaderCols = 24, kHeaderRows = 1;
constexpr uint32_t kInputTag = 0x49475453;  // "STGI"
constexpr uint32_t kOutputTag = 0x4F475453; // "STGO"
// Bitmap cells: set pixels take the colour of their plane on the window's
// background (the first graphic attributes are vector elements).
constexpr uint32_t kBarAttr = WIN_GRAPHIC_COLOUR + 12;
// Levels run from 0 to 255 pixels; 5 V is 257 codes.
constexpr int kMaxLevel = 255;
constexpr int kVoltTicks = 10; // half volts from 0 V to 5 V

struct AnalogView {
    bool inputs = false;
    int picked = -1;      // the output channel the pointer works on
    bool dragging = false;
    uint8_t drawMark = 0; // 0 or 0x80, flipped at each draw
    uint32_t codes[kInputs] = {};
};

AnalogView *Of(WinRecord *w)
{
    if (w == nullptr || (w->tag != kInputTag && w->tag != kOutputTag) || w->privateSize < sizeof(AnalogView))
        return nullptr;
    return reinterpret_cast<AnalogView *>(w->privateData.get());
}

int Channels(const AnalogView *v)
{
    return v->inputs ? kInputs : kOutputs;
}

int PinOf(const AnalogView *v, int channel)
{
    return (v->inputs ? STG_PIN_INPUTS : STG_PIN_OUTPUTS) + channel;
}

void ReadCodes(AnalogView *v)
{
    const StgState &s = STG_State();
    for (int c = 0; c < Channels(v); ++c)
        v->codes[c] = v->inputs ? STG_ReadInput(c, s.inMode[size_t(c)]) : s.outLevel[size_t(c)];
}

// The text of a channel's row: label, voltage and (inputs) the mode.
std::string RowText(const AnalogView *v, int channel)
{
    char text[64];
    const char *mode = "       ";
    if (v->inputs) {
        const int m = STG_State().inMode[size_t(channel)];
        mode = m == 2 ? "(diff) " : m == 3 ? "(pdiff)" : "       ";
    }
    std::snprintf(text, sizeof text, "%-9.9s %s %s", STG_Pin(PinOf(v, channel)).label,
                  STG_VoltsText(v->codes[channel]).c_str(), mode);
    return text;
}

void Poll(WinRecord *w)
{
    w->updateFlags |= WIN_UPD_POLL | WIN_UPD_CONTENT;
}

// The scale: a tick every 25.7 pixels (half a volt), whole volts with the
// long glyph.
void DrawScale(WinRecord *w)
{
    const int cellW = std::max(1, w->gfxCellW);
    const int left = w->view.scrollX * cellW;
    const int width = std::max(0, w->view.visCols - w->view.shownCols) * cellW;
    WIN_SelectRegion(WIN_REGION_HEADER);
    const TextOutState &out = WIN_Out;
    if (out.clipRight >= out.clipLeft)
        WIN_FillRect(out.clipRight, 0, out.clipLeft, 0, GRAPH_ATTR_TICK_ROW | ' ');
    for (int k = 0; k <= kVoltTicks; ++k) {
        const int x = (k * 257 + 5) / 10 - left;
        if (x < 0 || x >= width)
            continue;
        WIN_GotoXY(x / cellW, 0);
        WIN_PutCell((k % 2 == 0 ? GRAPH_CELL_MAJOR_TICK : GRAPH_CELL_MINOR_TICK) + uint32_t(x % cellW));
    }
}

int Draw(WinRecord *w)
{
    AnalogView *v = Of(w);
    if (v == nullptr)
        return 1;
    ReadCodes(v);
    const int cellW = std::max(1, w->gfxCellW), cellH = std::max(1, w->gfxCellH);
    const int cols = std::max(1, w->view.visCols - w->view.shownCols);
    const int rows = std::max(1, w->view.visRows - w->view.shownRows);
    // The left part: one row per channel.
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    for (int r = 0; r < rows; ++r) {
        const int c = w->view.scrollY + r;
        WIN_GotoXY(0, r);
        WIN_SetAttr(0);
        WIN_PrintPadded(c < Channels(v) ? RowText(v, c).c_str() : "", kHeaderCols);
    }
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_GotoXY(0, 1);
    WIN_SetAttr(0);
    WIN_PrintPadded(v->inputs ? "input       volts" : "output      volts", kHeaderCols);
    DrawScale(w);
    // The bars, redrawn whole: the cells' words change at every draw so that
    // rows whose words stayed the same are still looked at.
    std::fill(w->gfxStore.begin(), w->gfxStore.end(), 0);
    WIN_SelectRegion(WIN_REGION_DATA);
    v->drawMark ^= 0x80;
    WIN_FillRect(cols - 1, rows - 1, 0, 0, (kBarAttr << 8) | uint32_t(' ' | v->drawMark));
    const int left = w->view.scrollX * cellW;
    for (int r = 0; r < rows; ++r) {
        const int c = w->view.scrollY + r;
        if (c >= Channels(v))
            break;
        const int y = r * cellH + cellH / 2;
        const int end = int(std::min<uint32_t>(v->codes[c], kMaxLevel)) - left;
        if (end < 0)
            continue;
        GRAPH_DrawHLine(w, y, 0, end, 0);
        // The end mark: a short upright stroke.
        GRAPH_DrawVLine(w, end, y - cellH / 4, y + cellH / 4, 0);
    }
    return 1;
}

// The channel of the pointer's row, -1 outside the rows.
int ChannelAtPointer(WinRecord *w, const AnalogView *v)
{
    const int c = WIN_Pointer.row + w->view.scrollY;
    return c >= 0 && c < Channels(v) ? c : -1;
}

int LevelAtPointer(WinRecord *w)
{
    return std::clamp(WIN_PointerGraphX(w) + w->view.scrollX * std::max(1, w->gfxCellW), 0, kMaxLevel);
}

void SetPickedLevel(WinRecord *w, AnalogView *v)
{
    STG_SetOutputLevel(v->picked, LevelAtPointer(w));
    w->updateFlags |= WIN_UPD_CONTENT;
}

int Event(WinRecord *w, int code)
{
    AnalogView *v = Of(w);
    if (v == nullptr || v->inputs)
        return 0;
    switch (code) {
    case WIN_EV_PRESS:
    case WIN_EV_HEADER_PRESS: {
        const int c = ChannelAtPointer(w, v);
        if (c < 0)
            return 0;
        v->picked = c;
        v->dragging = false;
        WIN_TakeSelection(w);
        w->updateFlags |= WIN_UPD_CONTENT;
        return 1;
    }
    case WIN_EV_DOUBLE_CLICK:
        if (v->picked < 0)
            return 0;
        SetPickedLevel(w, v);
        return 1;
    case WIN_EV_DRAG: {
        if (v->picked < 0)
            return 0;
        // A drag starts only at the bar's end.
        const int level = int(STG_State().outLevel[size_t(v->picked)]);
        if (!v->dragging && std::abs(LevelAtPointer(w) - level) <= std::max(1, w->gfxCellW))
            v->dragging = true;
        if (v->dragging)
            SetPickedLevel(w, v);
        return 1;
    }
    case WIN_EV_HEADER_RELEASE_DONE: {
        const int c = ChannelAtPointer(w, v);
        if (c < 0)
            return 0;
        std::string label = STG_Pin(PinOf(v, c)).label;
        label.erase(0, label.find_first_not_of(' '));
        label.erase(label.find_last_not_of(' ') + 1);
        WIN_PrefillCommandLine("", ("OUT.S " + label + " ").c_str(), -1);
        return 1;
    }
    default:
        return 0;
    }
}

void ShowView(bool inputs)
{
    const uint32_t tag = inputs ? kInputTag : kOutputTag;
    for (int i = 0; i < WIN_Count(); ++i) {
        if (WinRecord *open = WIN_ListAt(i); open->tag == tag) {
            WIN_BringToFront(open);
            return;
        }
    }
    // The output view follows drags itself.
    const uint32_t flags = WIN_CF_GRAPHIC | WIN_CF_EXT | (inputs ? 0u : uint32_t(WIN_CF_RAW_DRAG));
    WinRecord *w = WIN_Create(flags, kFixedCols, kFixedRows, kHeaderCols, kHeaderRows,
                              sizeof(AnalogView));
    if (w == nullptr)
        return;
    w->tag = tag;
    AnalogView *v = new (w->privateData.get()) AnalogView;
    v->inputs = inputs;
    const int cellW = std::max(1, w->gfxCellW);
    w->contentWidth = (kMaxLevel + 1 + cellW) / cellW;
    w->contentHeight = Channels(v);
    w->cb.poll = Poll;
    w->cb.draw = Draw;
    w->cb.event = Event;
    WIN_OpenWindow();
}

} // namespace

void STG_ShowInputView()
{
    ShowView(true);
}

void STG_ShowOutputView()
{
    ShowView(false);
}

bool STG_IsAnalogView(const WinRecord *w, bool inputs)
{
    return w != nullptr && w->tag == (inputs ? kInputTag : kOutputTag);
}
