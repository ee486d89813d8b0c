// PROfile: the chart window of one transfer counter. Every open chart is
// sampled once a second (PROFILE_Sample, after the host requests); the
// window draws the newest rates as bars from the bottom under a top line of
// average, maximum and total, with the full-scale value at the left.
#include "link/profile.h"

#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/windows/graph.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

namespace {

// Opens a chart window for a chosen counter and draws its sampled rates. PROFILE_Command parses
// the counter keyword, builds a ProfileChart inside the window's private data, registers it for
// sampling and sets the window's callbacks. From then on the sampler fills the chart's ring, and
// Draw only reads it: it takes average and maximum from the samples that fit the width, derives
// the full scale from them and paints one pixel column per sample. Close ends the chart's
// registration. Full-scale values are in hundredths of the counter's unit, samples in whole units.
constexpr uint32_t kChartFlags = 0x80022;
constexpr int kFixedCols = 8, kFixedRows = 2, kHeaderCols = 8, kHeaderRows = 0;
// Flags packed above the counter number, which keeps the low byte: 0x206 is counter 6 shown in
// KiB.
constexpr uint32_t kPercent = 0x100, kKib = 0x200;
constexpr uint32_t kBarAttr = 0xF0;

#define PROFILE_ROW(keyword, value)                                                                            \
    CmdEntry                                                                                                   \
    {                                                                                                          \
        .kindFlags = CMD_SUBCOMMAND, .shortName = keyword, .display = keyword, .arg = {.num = (value)}        \
    }

// Rows 0..6 are the link's counters (hidden where the link has none).
CmdEntry g_counters[] = {
    PROFILE_ROW("RESYNC", PROFILE_RESYNC),
    PROFILE_ROW("RETRY", PROFILE_RETRY),
    PROFILE_ROW("ERROR", PROFILE_ERROR),
    PROFILE_ROW("SEND", PROFILE_SEND),
    PROFILE_ROW("RECV", PROFILE_RECV),
    PROFILE_ROW("COL", PROFILE_COL),
    PROFILE_ROW("KBYTE", PROFILE_KBYTE | kKib),
    PROFILE_ROW("PREDECODETHREAD", PROFILE_PREDECODETHREAD | kPercent),
    PROFILE_ROW("FILECACHEMISSES", PROFILE_FILECACHEMISSES),
    PROFILE_ROW("FILECACHEHITS", PROFILE_FILECACHEHITS),
    PROFILE_ROW("DPACKETS", PROFILE_DPACKETS),
    PROFILE_ROW("STREAMIN", PROFILE_STREAMIN | kKib),
    PROFILE_ROW("STREAMCOM", PROFILE_STREAMCOM | kKib),
    PROFILE_ROW("STREAMBUFFER", PROFILE_STREAMBUFFER | kPercent),
    PROFILE_ROW("STREAMOUT", PROFILE_STREAMOUT | kKib),
    PROFILE_ROW("STREAMFILE", PROFILE_STREAMFILE | kKib),
    PROFILE_ROW("MAINTHREAD", PROFILE_MAINTHREAD | kPercent),
    PROFILE_ROW("STREAMTHREAD", PROFILE_STREAMTHREAD | kPercent),
    PROFILE_ROW("RCLPACKETS", PROFILE_RCLPACKETS),
    PROFILE_ROW("FILEREAD", PROFILE_FILEREAD | kKib),
    PROFILE_ROW("FILEWRITE", PROFILE_FILEWRITE | kKib),
    PROFILE_ROW("DIAGCOUNT1", PROFILE_DIAGCOUNT1),
    PROFILE_ROW("DIAGCOUNT2", PROFILE_DIAGCOUNT2),
    PROFILE_ROW("RCLKBYTE", PROFILE_RCLKBYTE | kKib),
    {},
};
#undef PROFILE_ROW

// The link counters offered: all on Ethernet; SEND, RECV, RESYNC and KBYTE
// on USB and virtual channels; none elsewhere.
void OfferLinkCounters()
{
    // Evaluated anew at each call, since the hidden flags in the shared table must follow the
    // current transport setting.
    const LinkTransport t = QBX_Settings.transport;
    for (int id = PROFILE_RESYNC; id <= PROFILE_KBYTE; ++id) {
        bool shown = t == LinkTransport::Ethernet;
        if (t == LinkTransport::Usb || t == LinkTransport::VirtualChannel)
            shown = id == PROFILE_SEND || id == PROFILE_RECV || id == PROFILE_RESYNC || id == PROFILE_KBYTE;
        // Overrides the choice made from the transport above.
        if (QBX_IsParallelLink())
            shown = false;
        // Indexing by counter number works because the first rows stand in the order of those
        // numbers; a row inserted among them would hide the wrong keyword.
        uint32_t &flags = g_counters[id].kindFlags;
        flags = shown ? (flags & ~uint32_t(CMD_F_HIDDEN)) : (flags | CMD_F_HIDDEN);
    }
}

ProfileChart *ChartOf(WinRecord *w)
{
    // Valid from the placement new in PROFILE_Command until Close has run the destructor.
    return reinterpret_cast<ProfileChart *>(w->privateData.get());
}

int Pixels(int cells, int cellSize)
{
    // A cell size of 0 counts as 1, so each cell then gives one pixel; negative cell counts give
    // 0.
    return std::max(0, cells) * std::max(1, cellSize);
}

void Poll(WinRecord *w)
{
    w->updateFlags |= WIN_UPD_POLL;
}

std::string Suffix(const ProfileChart &c)
{
    return c.percent ? "%" : ".";
}

int Draw(WinRecord *w)
{
    ProfileChart &c = *ChartOf(w);
    const int cols = std::max(1, w->view.visCols - w->view.shownCols);
    const int cellRows = std::max(1, w->view.visRows - w->view.shownRows);
    const int width = Pixels(cols, w->gfxCellW), height = Pixels(cellRows, w->gfxCellH);
    // Only samples within the window's width count, so resizing the window can change average,
    // maximum and scale.
    const ProfileChartView v = PROFILE_ChartView(c, width);
    const int64_t scale = PROFILE_FullScale(v.maximum, height, c.percent);
    std::fill(w->gfxStore.begin(), w->gfxStore.end(), 0);
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_FillRect(cols - 1, cellRows - 1, 0, 0, (kBarAttr << 8) | ' ');
    // The newest sample at the right edge.
    for (int x = 0; x < width && x < PROFILE_RING; ++x) {
        // Age of the sample in column x: with width 200, x = 199 is the newest (0) and x = 198 the
        // one before it.
        const int back = width - 1 - x;
        const uint32_t r = c.ring[size_t((c.position - 1 - back + 2 * PROFILE_RING) % PROFILE_RING)];
        if (back >= PROFILE_RING || r == PROFILE_NO_SAMPLE)
            continue;
        const int64_t bar = PROFILE_BarHeight(r, scale, height);
        // A bar of 0 would start at row height, below the last pixel row height - 1.
        if (bar > 0)
            GRAPH_FillRect(w, x, height - bar, x, height - 1);
    }
    // The top line, and the scale in the left header.
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_SetAttr(0);
    WIN_GotoXY(0, 1);
    const std::string top = PROFILE_TopLine(c, v);
    WIN_PutChars(top.data(), int(top.size()));
    WIN_ClearToEol(' ');
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    char text[24];
    // Seven digits and the suffix fill the 8 header columns; a scale of 5000 prints as 50.
    std::snprintf(text, sizeof text, "%7" PRId64 "%s", scale / 100, Suffix(c).c_str());
    WIN_GotoXY(0, 0);
    WIN_PutString(text);
    std::snprintf(text, sizeof text, "%7d%s", 0, Suffix(c).c_str());
    WIN_GotoXY(0, cellRows - 1);
    WIN_PutString(text);
    return 1;
}

void Header(WinRecord *w)
{
    WIN_PutString(ChartOf(w)->kib ? " kbytes" : "       ");
}

void Close(WinRecord *w)
{
    ProfileChart *c = ChartOf(w);
    // Unlink before destroying, or the sampler's list would still lead to a dead chart. The
    // destructor is called by hand because the object was placed in the window's private data; its
    // storage is not released here.
    PROFILE_RemoveChart(c);
    c->~ProfileChart();
}

} // namespace

ProfileChartView PROFILE_ChartView(const ProfileChart &c, int samples)
{
    ProfileChartView v;
    int64_t sum = 0;
    int n = 0;
    for (int back = 0; back < samples && back < PROFILE_RING; ++back) {
        // The added 2 * PROFILE_RING keeps the left operand of % positive: position 0 and back 0
        // give 2 * PROFILE_RING - 1, hence the last slot, the one written before the position
        // wrapped.
        const uint32_t r = c.ring[size_t((c.position - 1 - back + 2 * PROFILE_RING) % PROFILE_RING)];
        // Empty slots are left out of the count too, so a chart that has just started is not
        // averaged down by them.
        if (r == PROFILE_NO_SAMPLE)
            continue;
        sum += r;
        ++n;
        v.maximum = std::max<int64_t>(v.maximum, r);
    }
    v.average = n > 0 ? sum / n : 0;
    return v;
}

int64_t PROFILE_BarHeight(uint32_t sample, int64_t fullScale, int height)
{
    // Sample 25 at full scale 5000 and height 100: 50 hundredths per pixel, 2500 / 50 = 50 pixels,
    // half the height. The lower limit of 1 avoids a division by 0, and the result is cut at the
    // window's height.
    const int64_t perPixel = std::max<int64_t>(fullScale / std::max(height, 1), 1);
    return std::min<int64_t>(int64_t(sample) * 100 / perPixel, height);
}

std::string PROFILE_TopLine(const ProfileChart &c, const ProfileChartView &v)
{
    char text[160];
    const char *s = c.percent ? "%" : ".";
    // Percent charts leave out the total, which would only be a sum of percentages.
    if (c.percent)
        std::snprintf(text, sizeof text, "avr: %" PRId64 "%s max: %" PRId64 "%s", v.average, s, v.maximum, s);
    else
        std::snprintf(text, sizeof text, "avr: %" PRId64 "%s max: %" PRId64 "%s total: %" PRId64 ".", v.average, s,
                      v.maximum, s, c.total);
    return text;
}

void PROFILE_Command(uint64_t)
{
    OfferLinkCounters();
    if (!CBF_ParseKeyword(g_counters))
        CBF_RaiseNeedKeyword();
    const uint32_t chosen = uint32_t(g_counters[CBF_LastMatchIndex()].arg.num);
    CBF_EndOfCommand();
    // When the command is not being executed, it ends here after parsing, with no window and no
    // chart.
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_Create(kChartFlags, kFixedCols, kFixedRows, kHeaderCols, kHeaderRows, sizeof(ProfileChart));
    if (w == nullptr)
        return;
    // The private data was requested with sizeof(ProfileChart) and is only raw storage until this
    // constructs the chart in it.
    auto *c = new (w->privateData.get()) ProfileChart;
    c->counter = int(chosen & 0xFF);
    c->percent = (chosen & kPercent) != 0;
    c->kib = (chosen & kKib) != 0;
    PROFILE_AddChart(c);
    // The ring's samples take one pixel each, so the full content is the ring length divided by
    // the cell width.
    w->contentWidth = PROFILE_RING / std::max(1, w->gfxCellW);
    w->contentHeight = 8;
    w->cb.poll = Poll;
    w->cb.draw = Draw;
    w->cb.header = Header;
    // Needed for every chart that was added: this callback is what takes it off the sampler's
    // list.
    w->cb.close = Close;
    WIN_OpenWindow();
}

CmdEntry *PROFILE_CounterTable()
{
    OfferLinkCounters();
    return g_counters;
}
