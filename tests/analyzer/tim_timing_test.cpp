// The timing window as the user gets it: TIMING on a loaded recording, the
// fit of its first draw, and the cells of its graphic plane against the
// reference renderer after the first draw, a scroll by fewer cells than the
// window, a zoom step, a vertical scroll and a frame cut by the clock; the
// names, markers and zoom area; what reaches the display-protocol reader.
#include "tests/analyzer/tim_fixture.h"
#include "tests/analyzer/tim_render_reference.h"
#include "tests/testtools/tim_samples.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/windows/win.h"

namespace timtest {
namespace {

class TimTimingWindowTest : public TimTest {
protected:
    void TearDown() override
    {
        WIN_CloseAll();
        TIM_DrawClock = saved_;
        TimTest::TearDown();
    }

    void Load(const std::string &file)
    {
        host.files["/work/rec.tad"] = file;
        ASSERT_EQ(Run("Analyzer.LOAD rec.tad"), "");
    }

    // Runs a TIMING line and shows the window with so many data cells.
    WinRecord *Timing(const std::string &line, int cols = 60, int rows = 4)
    {
        EXPECT_EQ(Run(line), "") << line;
        WinRecord *w = WIN_Current;
        if (w == nullptr || !TIM_IsTimingWindow(w))
            return nullptr;
        w->view.visCols = cols + w->view.shownCols;
        w->view.visRows = rows + w->view.shownRows;
        WIN_AllocBuffer(w, cols + 20, rows + 20);
        host.screenReader.SetGraphicCoding(
            w->slot, screen::GraphicCoding{.form = screen::GraphicForm::Vector, .recordBytes = TIM_CELL_BYTES});
        Redraw(w);
        return w;
    }

    // A timing window of three rows over a pattern recording, 40 records wide,
    // drawn and current: the window the pointer tests press in.
    WinRecord *OpenPointerWindow()
    {
        Load(PatternFile(0, 3000));
        WinRecord *w = Timing("Analyzer.TIMING A0 A1 A /FILE", 60, 3);
        if (w == nullptr)
            return nullptr;
        TimTimingView &v = *TIM_TimingViewOf(w);
        TIM_ViewZoomToRange(v, 0, 40 * 256, v.columns);
        Redraw(w);
        WIN_Current = w;
        return w;
    }

    // Screen updates until the window has no redraw pending (at most n).
    void Redraw(WinRecord *w, int n = 50)
    {
        w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        for (int i = 0; i < n; ++i) {
            WIN_UpdateScreen(WIN_UPDATE_PENDING);
            if ((w->updateFlags & WIN_UPD_CONTENT) == 0)
                break;
        }
    }

    static int DataCols(const WinRecord *w) { return w->view.visCols - w->view.shownCols; }
    static int DataRows(const WinRecord *w) { return w->view.visRows - w->view.shownRows; }

    // The render rows of the channels shown (from the first row).
    std::vector<TimRenderRow> RowsOf(const WinRecord *w)
    {
        const std::vector<TimColumn> columns = TIM_TimingChannels(w);
        std::vector<TimRenderRow> rows;
        for (int r = w->view.scrollY; r < int(columns.size()) && r - w->view.scrollY < DataRows(w); ++r)
            rows.push_back(TIM_RenderRowOf(columns[size_t(r)]));
        return rows;
    }

    // Empty when the window's cells equal the reference; else the first
    // difference.
    std::string Compare(WinRecord *w, const std::vector<TimRenderRow> &rows)
    {
        const TimTimingView &v = *TIM_TimingViewOf(w);
        const RefView ref{.start = v.startTime, .tpp = v.timePerPixel, .cellWidth = w->gfxCellW,
                          .columns = DataCols(w), .cellOffset = v.cellOffset};
        const auto want = ReferenceCells(*v.source, ref, rows);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < DataCols(w); ++c) {
                const uint8_t *p = w->gfx + (r * size_t(w->capCols) + size_t(c)) * TIM_CELL_BYTES;
                const RefCell got{.plane = {p[0], p[1], p[2], p[3]}, .text = p[TIM_BYTE_TEXT]};
                if (!(got == want[r][size_t(c)]))
                    return "row " + std::to_string(r) + " col " + std::to_string(c) + ": got " + Describe(got) +
                           " want " + Describe(want[r][size_t(c)]);
            }
        return "";
    }

    uint32_t (*saved_)() = TIM_DrawClock;
};

TEST_F(TimTimingWindowTest, OpensAndFitsTheWholeRecording)
{
    Load(RandomFile(0, 5000, 3));
    WinRecord *w = Timing("Analyzer.TIMING A0 A1 B0 A B /FILE");
    ASSERT_NE(w, nullptr);
    const TimTimingView &v = *TIM_TimingViewOf(w);
    const int64_t first = *TIM_FileSource().firstTime, last = *TIM_FileSource().lastTime;
    // The finest step that shows the range, the range centred.
    EXPECT_GE(int64_t(v.DataWidth()) * v.timePerPixel, last - first);
    EXPECT_LT(int64_t(v.DataWidth()) * TIM_TimePerPixel(v.zoomStep - 1), last - first);
    EXPECT_LE(v.startTime, first);
    EXPECT_EQ(v.cellOffset, 0);
    EXPECT_EQ(TIM_TimingChannels(w).size(), 5u);
    EXPECT_EQ(Compare(w, RowsOf(w)), "");
}

// What the first draw shows for a record range and for a time range with
// a scale: the finest zoom that holds the range, centred.
TEST_F(TimTimingWindowTest, RangesOfTheCommandAreFittedAtTheFirstDraw)
{
    Load(PatternFile(0, 5000)); // sample i at i x 256
    const int64_t zero = int64_t(*TIM_FileSource().zeroRecord);
    struct Case {
        const char *line;
        int64_t from, to;
    } const cases[] = {
        {"Analyzer.TIMING A0 100.--200. /FILE", (100 + zero) * 256, (200 + zero) * 256},
        // 10 us from 10 us: 128,000 ticks; the scale of 10 ns (128 ticks) a
        // pixel over 480 pixels ends at 128,000 + 61,440.
        {"Analyzer.TIMING A0 10.us--20.us 10.ns /FILE", 128000, 189440},
        {"Analyzer.TIMING A0 10.us--20.us /FILE", 128000, 256000},
    };
    for (const Case &c : cases) {
        WinRecord *w = Timing(c.line, 60, 2);
        ASSERT_NE(w, nullptr) << c.line;
        TimTimingView want;
        want.columns = 60;
        want.cellWidth = w->gfxCellW;
        TIM_ViewZoomToRange(want, c.from, c.to, 60);
        const TimTimingView &v = *TIM_TimingViewOf(w);
        EXPECT_EQ(v.zoomStep, want.zoomStep) << c.line;
        EXPECT_EQ(v.startTime, want.startTime) << c.line;
        WIN_CloseAll();
    }
}

// MODE 200 records pod A alone: the rows of other pods leave the window.
TEST_F(TimTimingWindowTest, ModeChangeDropsTheRowsItDoesNotRecord)
{
    WinRecord *w = Timing("Analyzer.TIMING A0 B0 C1 A", 60, 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(TIM_TimingChannels(w).size(), 4u);
    ASSERT_EQ(Run("Analyzer.Mode 200"), "");
    Redraw(w);
    const std::vector<TimColumn> rows = TIM_TimingChannels(w);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].item.byteIndex, 12);
    EXPECT_EQ(rows[1].item.byteIndex, 12);
    EXPECT_EQ(w->contentHeight, 2);
    ASSERT_EQ(Run("Analyzer.Mode 50"), "");
    Redraw(w);
    EXPECT_EQ(TIM_TimingChannels(w).size(), 2u);
}

uint8_t *CellOf(WinRecord *w, int col, int row)
{
    return w->gfx + (size_t(row) * size_t(w->capCols) + size_t(col)) * TIM_CELL_BYTES;
}

void Scroll(WinRecord *w, int dx, int dy)
{
    WIN_PanDX = dx;
    WIN_PanDY = dy;
    WIN_PanMode = -1;
    TIM_TimingScroll(w);
}

// After every move of the view the cells equal a fresh reference picture;
// a horizontal scroll by fewer cells than the window keeps the drawn cells
// (a mark in a byte the renderer leaves alone moves with them).
TEST_F(TimTimingWindowTest, EveryViewChangeEqualsTheReference)
{
    struct Case {
        uint32_t mode, seed;
    } const files[] = {{0, 21}, {1, 22}, {2, 23}};
    for (const Case &f : files) {
        Load(RandomFile(f.mode, 30000, f.seed));
        WinRecord *w = Timing("Analyzer.TIMING A0 A1 A B A3 /FILE", 60, 3);
        ASSERT_NE(w, nullptr);
        TimTimingView &v = *TIM_TimingViewOf(w);
        ASSERT_GE(TIM_TimingChannels(w).size(), 4u);
        ASSERT_EQ(Compare(w, RowsOf(w)), "") << "first draw, mode " << f.mode;
        for (int32_t step : {32, 33, 48, 300}) {
            TIM_ViewZoomToRange(v, *TIM_FileSource().firstTime,
                                *TIM_FileSource().firstTime + TIM_TimePerPixel(step) * v.DataWidth(), v.columns);
            Redraw(w);
            ASSERT_EQ(Compare(w, RowsOf(w)), "") << "zoom " << v.zoomStep << ", mode " << f.mode;
            // The tick that follows a change has passed: nothing changed since.
            TIM_Ctl.changed = 0;
            CellOf(w, 30, 1)[4] = 0x5A;
            Scroll(w, 3, 0);
            Redraw(w);
            ASSERT_EQ(Compare(w, RowsOf(w)), "") << "scroll right, step " << v.zoomStep << ", mode " << f.mode;
            EXPECT_EQ(CellOf(w, 27, 1)[4], 0x5A) << "kept cells shift, step " << v.zoomStep;
            Scroll(w, -2, 0);
            Redraw(w);
            ASSERT_EQ(Compare(w, RowsOf(w)), "") << "scroll left, step " << v.zoomStep << ", mode " << f.mode;
            Scroll(w, 0, 1);
            Redraw(w);
            EXPECT_EQ(w->view.scrollY, 1);
            ASSERT_EQ(Compare(w, RowsOf(w)), "") << "scroll down, step " << v.zoomStep << ", mode " << f.mode;
            Scroll(w, 0, -1);
            Redraw(w);
            ASSERT_EQ(Compare(w, RowsOf(w)), "") << "scroll up, step " << v.zoomStep << ", mode " << f.mode;
            TIM_TimingEvent(w, 4); // zoom in
            Redraw(w);
            ASSERT_EQ(Compare(w, RowsOf(w)), "") << "zoomed in to " << v.zoomStep << ", mode " << f.mode;
            EXPECT_EQ(CellOf(w, 27, 1)[4], 0) << "zooming redraws every column";
        }
        WIN_CloseAll();
    }
}

uint32_t g_ticks = 0;
uint32_t Stepping()
{
    return g_ticks += 70;
}

// A frame past the budget leaves columns to draw and the window pending;
// the next frames finish the picture and the draw reports it complete.
TEST_F(TimTimingWindowTest, FrameCutByTheClockIsFinishedByTheNext)
{
    Load(RandomFile(0, 300000, 9));
    TIM_DrawClock = Stepping;
    WinRecord *w = Timing("Analyzer.TIMING A0 A B /FILE", 60, 3);
    ASSERT_NE(w, nullptr);
    TimTimingView &v = *TIM_TimingViewOf(w);
    v.flags |= 0x8000;
    WIN_Current = w;
    EXPECT_EQ(TIM_TimingDraw(w), WIN_DRAW_INCOMPLETE);
    int frames = 1;
    while (TIM_TimingDraw(w) != 2 && frames < 100)
        ++frames;
    EXPECT_GT(frames, 1);
    EXPECT_LT(frames, 100);
    EXPECT_EQ(Compare(w, RowsOf(w)), "");
}

// Trigger (byte 5), cursor (6), reference (8) and zero (9) lines in their
// columns over the channel rows; the zoom area's fill in byte 10.
TEST_F(TimTimingWindowTest, MarkersAndZoomAreaStandInTheirPlanes)
{
    Load(PatternFile(0, 2000)); // trigger 0x1000, reference 0x2000
    Run("ZERO 0x1800");
    WinRecord *w = Timing("Analyzer.TIMING A0 A1 A /FILE", 60, 4);
    ASSERT_NE(w, nullptr);
    TimTimingView &v = *TIM_TimingViewOf(w);
    TIM_ViewZoomToRange(v, 0, 0x4000, v.columns);
    Redraw(w);
    auto columnOf = [&](int plane) {
        std::vector<int> found;
        for (int c = 0; c < DataCols(w); ++c)
            if (CellOf(w, c, 0)[plane] != 0)
                found.push_back(c * 100 + __builtin_ctz(CellOf(w, c, 0)[plane]));
        return found;
    };
    auto expectAt = [&](int plane, int64_t time) {
        const int32_t x = TIM_RenderPixelOfTime(v, time);
        const int col = x / w->gfxCellW, bit = w->gfxCellW - 1 - x % w->gfxCellW;
        EXPECT_EQ(columnOf(plane), std::vector<int>{col * 100 + bit}) << "plane " << plane;
        for (int r = 0; r < 3; ++r)
            EXPECT_NE(CellOf(w, col, r)[plane] & (1 << bit), 0) << "plane " << plane << " row " << r;
    };
    expectAt(5, 0x1000);
    expectAt(8, 0x2000);
    expectAt(9, COM_ZeroPoint());
    EXPECT_TRUE(columnOf(6).empty());
    ASSERT_TRUE(TIM_ViewPress(v, 2, 100, w));
    Redraw(w);
    expectAt(6, v.cursorTime);
    // A zoom window from the cursor to pixel 200.
    TIM_ViewZoomWindow(v);
    TIM_SetCursorPixel(v, 200);
    v.flags |= 8;
    Redraw(w);
    EXPECT_NE(CellOf(w, 100 / w->gfxCellW, 0)[10], 0);
    EXPECT_NE(CellOf(w, 199 / w->gfxCellW, 2)[10], 0);
    EXPECT_EQ(CellOf(w, 210 / w->gfxCellW, 0)[10], 0);
    EXPECT_EQ(CellOf(w, 90 / w->gfxCellW, 0)[10], 0);
    Run("ZERO.RESet");
}

// The name column and the graphic records as the host's reader has them:
// bytes 0 to 2 and 4 to 11 of every data cell (byte 3 stays in the core).
TEST_F(TimTimingWindowTest, TheHostGetsNamesAndCells)
{
    Load(PatternFile(0, 3000));
    WinRecord *w = Timing("Analyzer.TIMING A0 A1 A /FILE", 40, 3);
    ASSERT_NE(w, nullptr);
    const screen::ReadGrid *g = host.screenReader.FindGrid(w->slot);
    ASSERT_NE(g, nullptr);
    auto text = [&](int row, int from, int n) {
        std::string t;
        for (int c = from; c < from + n; ++c) {
            const screen::ReadCell *cell = g->Find(c, row);
            t += cell != nullptr && cell->written ? char(cell->ch) : '?';
        }
        return t;
    };
    const int top = w->view.shownRows;
    EXPECT_EQ(text(top, 0, 9), "   a0    ");
    EXPECT_EQ(text(top + 2, 0, 9), "    a    ");
    // The search arrows beside each name: the screen's left and right line
    // glyphs.
    EXPECT_EQ(text(top, 9, 2), std::string("\x04\x01"));
    int compared = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < DataCols(w); ++c) {
            const screen::ReadCell *cell = g->Find(w->view.shownCols + c, top + r);
            ASSERT_NE(cell, nullptr);
            ASSERT_EQ(cell->record.size(), 12u);
            const uint8_t *rec = CellOf(w, c, r);
            for (int b : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11})
                ASSERT_EQ(cell->record[size_t(b)], rec[b]) << "cell " << c << "," << r << " byte " << b;
            ++compared;
        }
    EXPECT_EQ(compared, 3 * DataCols(w));
}

// A press in the data area puts the cursor on its pixel (drawn in byte 6);
// the next-change arrow of a row moves the track to that row's next change;
// the context menu offers the zoom window first.
TEST_F(TimTimingWindowTest, PressesMoveTheCursorAndArrowsSearchChanges)
{
    WinRecord *w = OpenPointerWindow();
    ASSERT_NE(w, nullptr);
    TimTimingView &v = *TIM_TimingViewOf(w);
    WIN_PointAtPixel(w, (w->view.shownCols + 20) * w->cellW + 1, (w->view.shownRows + 1) * w->cellH);
    ASSERT_EQ(TIM_TimingEvent(w, 2), 1);
    const int32_t x = 20 * w->gfxCellW + w->gfxCellW / w->cellW;
    EXPECT_EQ(v.cursorPixel, x);
    EXPECT_EQ(v.cursorTime, v.startTime + x * v.timePerPixel);
    Redraw(w);
    const int bit = w->gfxCellW - 1 - x % w->gfxCellW;
    EXPECT_NE(CellOf(w, x / w->gfxCellW, 0)[TIM_PLANE_CURSOR] & (1 << bit), 0);
    EXPECT_NE(CellOf(w, x / w->gfxCellW, 2)[TIM_PLANE_CURSOR] & (1 << bit), 0);
    TIM_TimingStatus(w);
    EXPECT_NE(std::string(w->statusText).find("C-T:"), std::string::npos) << w->statusText;

    // The next-change arrow (name column cell 10) of row 0: the press
    // selects the cell, the click's follow-up searches.
    const int64_t before = v.cursorTime;
    const int64_t trackBefore = TIM_Track().time;
    WIN_Selection.pointerRow = w->fixedRows;
    WIN_Selection.pointerCol = 10;
    ASSERT_EQ(TIM_TimingEvent(w, 104), 1);
    EXPECT_EQ(v.nameSelection, -2);
    EXPECT_EQ(TIM_Track().time, trackBefore);
    ASSERT_EQ(TIM_TimingEvent(w, 101), 1);
    EXPECT_GT(TIM_Track().time, before);
    EXPECT_LE(TIM_Track().time, before + 256);

    ASSERT_EQ(TIM_TimingEvent(w, 1), 1);
    ASSERT_NE(w->popupTable, nullptr);
    EXPECT_STREQ(w->popupTable[0].display, "Zoom Window");
}

// The other pointer events: releases end a drag, 100 makes the cursor the
// track position, a dropped ":T" moves the window to it, a double click on a
// selected name prefills NAME.S, and a press-drag that leaves the row drags
// the track position out of the window.
TEST_F(TimTimingWindowTest, ReleasesDropsNamesAndDragsOut)
{
    WinRecord *w = OpenPointerWindow();
    ASSERT_NE(w, nullptr);
    TimTimingView &v = *TIM_TimingViewOf(w);
    const int rowY = (w->view.shownRows + 1) * w->cellH;
    for (int release : {3, 14}) {
        WIN_PointAtPixel(w, (w->view.shownCols + 20) * w->cellW + 1, rowY);
        ASSERT_EQ(TIM_TimingEvent(w, 13), 1);
        EXPECT_EQ(v.dragMode, 13);
        ASSERT_EQ(TIM_TimingEvent(w, release), 1);
        EXPECT_EQ(v.dragMode, -1) << release;
    }

    TIM_SetTrackTime(0, nullptr);
    ASSERT_EQ(TIM_TimingEvent(w, 100), 1);
    EXPECT_EQ(TIM_Track().time, v.cursorTime);

    // Only a track text is taken.
    std::snprintf(WIN_DropText, sizeof WIN_DropText, "%s", "hello");
    EXPECT_EQ(TIM_TimingEvent(w, 106), 0);
    std::snprintf(WIN_DropText, sizeof WIN_DropText, "%s", ":T:");
    TIM_SetTrackTime(5000, nullptr);
    ASSERT_EQ(TIM_TimingEvent(w, 106), 1);
    EXPECT_EQ(v.gotoPending, TIM_GOTO_TIME);
    EXPECT_EQ(v.gotoTime, 5000);

    // A name selected, then double-clicked.
    WIN_Selection.pointerRow = w->fixedRows + 1;
    WIN_Selection.pointerCol = 2;
    EXPECT_EQ(TIM_TimingEvent(w, 108), 0) << "nothing selected yet";
    ASSERT_EQ(TIM_TimingEvent(w, 104), 1);
    EXPECT_EQ(v.nameSelection, 1);
    ASSERT_EQ(TIM_TimingEvent(w, 108), 1);
    EXPECT_EQ(std::string(CBF_TypedText()).rfind("NAME.S ", 0), 0u) << CBF_TypedText();
    WIN_RestoreCommandLine();

    // Press, then move two rows and more away: the drag leaves the window.
    WIN_PointAtPixel(w, (w->view.shownCols + 20) * w->cellW + 1, rowY);
    ASSERT_EQ(TIM_TimingEvent(w, 2), 1);
    WIN_PointAtPixel(w, (w->view.shownCols + 20) * w->cellW + 1, rowY + 3 * w->gfxCellH + 1);
    TIM_TimingEvent(w, 8);
    EXPECT_EQ(v.dragMode, -1);
}

} // namespace
} // namespace timtest
