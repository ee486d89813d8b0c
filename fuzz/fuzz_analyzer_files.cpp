// Any bytes as a timing analyser data file and as a pattern file: LOAD,
// read samples (the first ones and the last), summarise their groups and
// print every analyser and pattern list column of them, and draw a record
// list window of the file scrolled to both ends; walk the timing window's
// time axis over it at several zoom steps and offsets (fits, pixels of the
// stamps, the scroll bar, the jump over wide records) and, on short files,
// search changes and FIND. Refusals are fine; a crash, a hang or a
// sanitizer report is not.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/windows/win.h"
#include "fuzz/fake_host_start.h"
#include "instruments/analyzer/tim.h"
#include "tests/fakehost/fake_host.h"

namespace {

// Samples read per input: a header may announce 2^31 of them.
constexpr int32_t kMaxSamples = 4096;

template <typename F> void Quietly(F fn)
{
    try {
        fn();
    } catch (const ErrUnwind &) {
    }
}

// Of those, the first ones printed in every list column.
constexpr int32_t kPrinted = 64;

void Print(const TimColumnList &list, const TimSampleSource &source, const TimSampleRecord &r,
           const TimSampleRecord *previous)
{
    TimPrintContext x{.record = &r, .previous = previous, .next = &r, .source = &source};
    for (const TimColumn &c : list.columns)
        if (c.item.print && c.item.print(c, x).size() > 4096)
            std::abort();
}

void Walk(const TimSampleSource &source, uint32_t listKind)
{
    int32_t last = *source.lastIndex;
    if (last < 0)
        return;
    TimColumnList list;
    TIM_DefaultItems(listKind, &list);
    TimSampleRecord previous, r;
    for (int64_t i = 0; i <= last && i < kMaxSamples; ++i) {
        source.readRecord(int32_t(i), &r);
        if (i < kPrinted)
            Print(list, source, r, i ? &previous : nullptr);
        previous = r;
    }
    source.readRecord(last, &r);
    Print(list, source, r, &previous);
    int32_t groupSamples = 16 << std::min<uint32_t>(*source.mode, 2);
    for (int32_t g = 0; int64_t(g) * groupSamples <= last && g < kMaxSamples / groupSamples + 1; ++g) {
        TimSummary s = TIM_GroupSummary(source, g);
        if (!s.valid)
            std::abort();
    }
    TimSummary tail;
    TIM_SummariseRange(source, &tail, last);
}

// LIST of the loaded file, drawn at the end, at the start and in the middle.
void DrawList()
{
    Quietly([] { CBF_ExecuteString("Analyzer.List /FILE"); });
    WinRecord *w = WIN_Current;
    if (w != nullptr && TIM_IsListWindow(w)) {
        w->view.visCols = 60 + w->view.shownCols;
        w->view.visRows = 8 + w->view.shownRows;
        WIN_AllocBuffer(w, 80, 30);
        for (int rows : {0, -0x10000000, 3, WIN_NONE}) {
            TIM_ListScrollRows(w, rows);
            w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
            WIN_UpdateScreen(WIN_UPDATE_PENDING);
        }
    }
    WIN_CloseAll();
}

// A clock that moves 50 ms each time it is read: a frame that scans a
// claimed but absent tail of a file stops at its deadline.
uint32_t FastClock()
{
    static uint32_t now = 0;
    return now += 50;
}

// TIMING of the loaded file drawn at several zoom steps and offsets.
void DrawTiming()
{
    TIM_DrawClock = FastClock;
    Quietly([] { CBF_ExecuteString("Analyzer.TIMING A0 A1 A B /FILE"); });
    WinRecord *w = WIN_Current;
    if (w != nullptr && TIM_IsTimingWindow(w)) {
        w->view.visCols = 40 + w->view.shownCols;
        w->view.visRows = 4 + w->view.shownRows;
        WIN_AllocBuffer(w, 60, 20);
        TimTimingView &v = *TIM_TimingViewOf(w);
        for (int32_t step : {TIM_ZOOM_FINEST, 33, 48, 300, TIM_ZOOM_COARSEST}) {
            for (int32_t cells : {0, 3, -2, 100}) {
                v.zoomStep = step;
                v.timePerPixel = TIM_TimePerPixel(step);
                TIM_ViewScrollPixels(v, cells * 8);
                w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
                Quietly([] { WIN_UpdateScreen(WIN_UPDATE_PENDING); });
            }
        }
    }
    WIN_CloseAll();
}

// The time axis over the loaded file's stamps, whatever they are.
void WalkView(const TimSampleSource &source)
{
    const int32_t last = *source.lastIndex;
    if (last < 0)
        return;
    TimColumn line, bus;
    if (CmdEntry *e = TIM_FindItemEntry(TIM_ItemTable(), "A0"))
        line.item = *static_cast<const TimListItem *>(e->arg.ptr);
    if (CmdEntry *e = TIM_FindItemEntry(TIM_ItemTable(), "B"))
        bus.item = *static_cast<const TimListItem *>(e->arg.ptr);
    for (int32_t step : {TIM_ZOOM_FINEST, 33, 48, 300, TIM_ZOOM_COARSEST}) {
        for (int64_t start : {int64_t(0), *source.firstTime, *source.lastTime, INT64_MAX}) {
            TimTimingView v;
            v.source = &source;
            v.columns = 200;
            v.zoomStep = step;
            v.timePerPixel = TIM_TimePerPixel(step);
            v.startTime = std::max<int64_t>(start, 0);
            TimSampleRecord r;
            for (int32_t i = 0; i <= last && i < kPrinted; ++i) {
                source.readRecord(i, &r);
                TIM_PixelOfTime(v, int64_t(r.time));
            }
            TIM_ViewScrollBar(v, *source.firstTime, *source.lastTime);
            TIM_ViewJumpToNextRecord(v, +1);
            TIM_ViewJumpToNextRecord(v, -1);
            TIM_ViewScrollPixels(v, -8);
            TIM_ViewScrollPixels(v, 8);
            TIM_ViewZoom(v, -1);
            TIM_ViewZoom(v, +1);
            TIM_SetCursorPixel(v, 100);
            if (last < kMaxSamples) {
                TIM_SearchChange(v, line, false);
                TIM_SearchChange(v, bus, true);
            }
            TIM_ViewZoomToRange(v, *source.firstTime, *source.lastTime, 200);
            TIM_ViewZoomFull(v, *source.firstTime, *source.lastTime);
            if (v.zoomStep < TIM_ZOOM_FINEST || v.zoomStep > TIM_ZOOM_COARSEST || v.startTime < 0)
                std::abort();
        }
    }
    if (last < kMaxSamples)
        for (const char *line : {"Analyzer.Find A 0x10--0x20 /FILE", "Analyzer.Find /FILE",
                                 "Analyzer.Find A0 HIGH B 0x5A /FILE /BACK", "Analyzer.Find 3. /FILE"})
            Quietly([line] { CBF_ExecuteString(line); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One host for the whole run: starting the core is the slow part.
    static fakehost::FakeHost *host = StartAnalyzerFakeHost();
    std::string bytes(reinterpret_cast<const char *>(data), size);
    host->files["/work/in.tad"] = bytes;
    host->files["/work/in.pac"] = bytes;
    Quietly([] { TIM_LoadFile("/work/in.tad"); });
    Walk(TIM_FileSource(), TIM_LIST);
    WalkView(TIM_FileSource());
    DrawList();
    DrawTiming();
    Quietly([] { TIM_PatternLoad("/work/in.pac"); });
    Walk(TIM_PatternSource(), TIM_LIST | TIM_LIST_PATTERN);
    TIM_CloseFile();
    if (host->openFiles != 0)
        std::abort();
    // The host's request log grows with every run.
    host->ClearRecords();
    return 0;
}
