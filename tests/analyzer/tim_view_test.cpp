// The timing window's time axis: pixels and times at each zoom step (far
// away ones clamped), the zoom steps and fits, scrolling by pixels, the
// scroll bar's shift into 31 bits and the jump over a record wider than
// the window.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/tim_samples.h"

#include <climits>

#include "core/interp/conv.h"

namespace timtest {
namespace {

// A view of 100 columns of 8 pixels (800 pixels) at a step.
TimTimingView View(int32_t step = TIM_ZOOM_FINEST, int64_t start = 0)
{
    // zoomStep and timePerPixel are set as a pair, since the pixel arithmetic uses the second and
    // the zoom functions the first; a test that changed one alone would work on a view that
    // contradicts itself.
    TimTimingView v;
    v.columns = 100;
    v.cellWidth = 8;
    v.zoomStep = step;
    v.timePerPixel = TIM_TimePerPixel(step);
    v.startTime = start;
    return v;
}

TEST(TimView, TimePerPixelOfTheSteps)
{
    // Sixteen steps double the scale, and the steps between rise linearly, rounded down: 2^(step /
    // 16) * (16 + step % 16) / 16. Step 36 gives 4 * 20 / 16 = 5, step 47 gives 7.75, cut to 7,
    // and step 33 gives 4.25, so it shows the same 4 ticks as step 32.
    struct Case {
        int32_t step;
        int64_t perPixel;
    } const cases[] = {
        {32, 4}, {33, 4}, {36, 5}, {40, 6}, {47, 7}, {48, 8}, {56, 12}, {64, 16}, {639, 1065151889408},
        {640, 1099511627776},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIM_TimePerPixel(c.step), c.perPixel) << c.step;
}

TEST(TimView, PixelOfTimeClampsWhatDoesNotFit32Bits)
{
    // Pixels round down, so one tick before the start is already pixel -1. A result that fits 32
    // bits is kept even at INT32_MAX; one pixel more gives 0xFFFFFF, and one below INT32_MIN gives
    // its negative, 0xFF000001. The pairs of INT64_MIN and INT64_MAX are further apart than 64
    // bits can hold, so the difference itself must not be computed blindly.
    struct Case {
        int32_t step;
        int64_t start, time;
        int32_t pixel;
    } const cases[] = {
        {32, 1000, 1000, 0},
        {32, 1000, 1003, 0},
        {32, 1000, 1004, 1},
        {32, 1000, 996, -1},
        {32, 1000, 999, -1}, // the pixel the time lies in
        {48, 0, 8000, 1000},
        {32, 0, int64_t(INT32_MAX) * 4, INT32_MAX},
        {32, 0, (int64_t(INT32_MAX) + 1) * 4, 0xFFFFFF},
        {32, 0, int64_t(INT32_MIN) * 4, INT32_MIN},
        {32, 0, (int64_t(INT32_MIN) - 1) * 4, int32_t(0xFF000001u)},
        {32, INT64_MIN, INT64_MAX, 0xFFFFFF},
        {32, INT64_MAX, INT64_MIN, int32_t(0xFF000001u)},
        // The factor's multiplication by 16 would overflow 64 bits here.
        {639, 0, INT64_MAX, 8659208},
        {640, 0, INT64_MAX, 8388607},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(c.step, c.start);
        EXPECT_EQ(TIM_PixelOfTime(v, c.time), c.pixel) << c.step << " " << c.start << " " << c.time;
    }
    TimTimingView v = View(48, 1000);
    EXPECT_EQ(TIM_TimeOfPixel(v, 10), 1080);
    // The way back is limited too: 1000 pixels at the coarsest step from INT64_MAX - 1 would pass
    // the end of 64 bits, so the answer stays at INT64_MAX.
    EXPECT_EQ(TIM_TimeOfPixel(View(640, INT64_MAX - 1), 1000), INT64_MAX);
}

TEST(TimView, ZoomGoesToTheNextPowerOfTwoAndStopsAtTheLimits)
{
    // The targets are multiples of 16, the steps whose scale is a power of two. From between two
    // of them the zoom goes to the nearest in its direction (40 to 32, 47 to 48), from one of them
    // a whole 16 on (64 to 48), and 32 and 640 hold it.
    struct Case {
        int32_t from;
        int direction;
        int32_t to;
    } const cases[] = {
        {40, -1, 32}, {48, -1, 32}, {33, -1, 32}, {32, -1, 32}, {64, -1, 48},
        {632, +1, 640}, {640, +1, 640}, {639, +1, 640}, {32, +1, 48}, {47, +1, 48},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(c.from, 1 << 20);
        TIM_ViewZoom(v, c.direction);
        EXPECT_EQ(v.zoomStep, c.to) << c.from << " " << c.direction;
        EXPECT_EQ(v.timePerPixel, TIM_TimePerPixel(c.to)) << c.from;
        // Both flag bits are set even when the step could not change, as for 32 with -1 and 640
        // with +1.
        EXPECT_EQ(v.flags & 0x8002u, 0x8002u) << c.from;
    }
}

TEST(TimView, ZoomKeepsTheCursorTimeUnderTheCursor)
{
    // The cursor on at pixel 100: its time stays there at every step.
    TimTimingView v = View(64, 1 << 20);
    v.cursorMode = true;
    TIM_SetCursorPixel(v, 100);
    const int64_t cursor = v.cursorTime;
    // From step 64 the finest, 32, is reached after 32 rounds; the other eight check that zooming
    // at the limit leaves cursor and start in place.
    for (int step = 0; step < 40; ++step) {
        TIM_ViewZoomStep(v, -1);
        EXPECT_EQ(v.cursorPixel, 100);
        EXPECT_EQ(v.startTime, cursor - 100 * v.timePerPixel) << v.zoomStep;
    }
    EXPECT_EQ(v.zoomStep, TIM_ZOOM_FINEST);

    // Cursor off (or a name selected): the middle of the data area.
    for (bool nameSelected : {false, true}) {
        // The second round has the cursor on but a name selected, which must act like a cursor
        // that is off. The stale pixel 7 must not become the centre of the zoom.
        TimTimingView w = View(48, 100000);
        w.cursorMode = nameSelected;
        w.nameSelection = nameSelected ? 2 : -1;
        w.cursorPixel = 7;
        w.zoomWindowMode = 1;
        TIM_ViewZoomStep(w, -1);
        EXPECT_EQ(w.cursorPixel, 400);
        // The middle's time is taken at the old scale of 8 ticks, 100000 + 3200 = 103200. Step 47
        // then shows 7 ticks a pixel, and the start becomes 103200 - 2800 = 100400.
        EXPECT_EQ(w.cursorTime, 100000 + 400 * 8);
        EXPECT_EQ(w.startTime, w.cursorTime - 400 * w.timePerPixel);
        EXPECT_EQ(w.zoomWindowMode, 0);
    }

    // Zooming out near the start never goes below 0.
    TimTimingView z = View(32, 0);
    // Pixel 700 lies at 2800 ticks. At 8 ticks a pixel, keeping it there would need a start of
    // 2800 - 5600 = -2800, which is cut to 0, so here the cursor's time does not stay under its
    // pixel.
    z.cursorMode = true;
    TIM_SetCursorPixel(z, 700);
    TIM_ViewZoom(z, +1);
    EXPECT_EQ(z.zoomStep, 48);
    EXPECT_EQ(z.startTime, 0);
}

TEST(TimView, FitsOfTheWholeDataAndOfARange)
{
    // 800 pixels of 4 ticks hold 3200 ticks: one more needs step 36 (5 ticks).
    struct Full {
        int64_t first, last;
        int32_t step;
    } const fulls[] = {
        {1000, 1000 + 3200, 32}, {1000, 1000 + 3201, 36}, {0, 0, 32}, {5000, 10, 32},
        {0, INT64_MAX, 640}, {INT64_MIN, INT64_MAX, 640},
    };
    for (const Full &c : fulls) {
        TimTimingView v = View(100, 77);
        v.cellOffset = 9;
        v.nameSelection = 3;
        TIM_ViewZoomFull(v, c.first, c.last);
        EXPECT_EQ(v.zoomStep, c.step) << c.first << ".." << c.last;
        // A recording may begin before time 0, but the view does not: its start is raised to 0.
        EXPECT_EQ(v.startTime, std::max<int64_t>(c.first, 0));
        EXPECT_EQ(v.cellOffset, 0);
        EXPECT_EQ(v.nameSelection, -1);
    }

    // The spare time is split evenly: 2000 of 3200 ticks leave 1200, so the view starts 600 early,
    // at 9400. The width comes from the columns argument, not from the view: in the last row 50
    // columns are 400 pixels, and 6400 ticks need 16 a pixel, step 64.
    struct Range {
        int64_t from, to;
        int32_t columns, step;
        int64_t start;
    } const ranges[] = {
        {10000, 12000, 100, 32, 9400},  // 3200 ticks shown, 1200 spare
        {12000, 10000, 100, 32, 9400},  // either order
        {100, 200, 100, 32, 0},         // centring would start before 0
        {0, 3201, 100, 36, 0},
        {1 << 20, (1 << 20) + 6400, 50, 64, 1 << 20}, // 400 pixels of 16 ticks: none spare
    };
    for (const Range &c : ranges) {
        // Starts from an unrelated step and time; neither may show in the result.
        TimTimingView v = View(200, 5);
        TIM_ViewZoomToRange(v, c.from, c.to, c.columns);
        EXPECT_EQ(v.zoomStep, c.step) << c.from << ".." << c.to;
        EXPECT_EQ(v.startTime, c.start) << c.from << ".." << c.to;
        EXPECT_EQ(v.flags & 0x8002u, 0x8002u);
    }
}

TEST(TimView, ScrollingByPixels)
{
    // At 4 ticks a pixel and 8 pixels a cell, 16 pixels move the start by 64 ticks and cellOffset
    // by 2. When the move is cut at 0 the cells no longer match a whole shift, so cellOffset stays
    // and the flags are set instead. Past endLimit the move is still made, but the answer is 1,
    // not 2.
    struct Case {
        int64_t start;
        int32_t dx;
        int answer;
        int64_t startAfter;
        int32_t cellOffsetAfter;
        uint32_t flags;
    } const cases[] = {
        {4000, 16, 2, 4064, 12, 0},
        {4000, -16, 2, 3936, 8, 0},
        {40, -16, 2, 0, 10, 0x8002},     // clamped at 0: the cells stay
        {64, -16, 2, 0, 8, 0},           // exactly 0 is no clamp
        {9996, 1, 2, 10000, 10, 0},      // at the end limit
        {9996, 2, 1, 10004, 10, 0},      // one past it
    };
    for (const Case &c : cases) {
        TimTimingView v = View(32, c.start);
        v.cellOffset = 10;
        v.endLimit = 10000;
        v.pendingH = 5;
        EXPECT_EQ(TIM_ViewScrollPixels(v, c.dx), c.answer) << c.start << " " << c.dx;
        EXPECT_EQ(v.startTime, c.startAfter) << c.start << " " << c.dx;
        EXPECT_EQ(v.cellOffset, c.cellOffsetAfter) << c.start << " " << c.dx;
        EXPECT_EQ(v.flags, c.flags) << c.start << " " << c.dx;
        // A move cut at 0 also drops the scroll still pending; any other leaves it alone.
        EXPECT_EQ(v.pendingH, c.flags ? 0 : 5) << c.start << " " << c.dx;
    }
}

TEST(TimView, ScrollBarShiftsTheTotalInto31Bits)
{
    // The shift is the smallest of 0, 16, 24 and 32 that brings the total below 2^31. For 2^47 - 1
    // a shift of 16 leaves exactly 2^31 - 1; one tick more would leave 2^31, so 24 is taken.
    struct Case {
        int64_t total;
        uint32_t shift;
    } const cases[] = {
        {0x7FFFFFFF, 0},
        {0x80000000, 16},
        {(int64_t(1) << 47) - 1, 16},
        {int64_t(1) << 47, 24}, // 16 would leave 32 bits
        {(int64_t(1) << 48) - 1, 24},
        {int64_t(1) << 48, 24},
        {(int64_t(1) << 55) - 1, 24},
        {int64_t(1) << 55, 32}, // 24 would leave 32 bits
        {INT64_MAX, 32},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(32, 0);
        TimScrollBar bar = TIM_ViewScrollBar(v, 0, c.total);
        EXPECT_EQ(bar.shift, c.shift) << c.total;
        EXPECT_LT(bar.total, int64_t(1) << 31) << c.total;
        EXPECT_EQ(bar.total, c.total >> c.shift);
        EXPECT_TRUE(bar.content);
    }
    // The position stays within 0 .. total - visible (3200 ticks visible).
    struct Position {
        // The recording spans 1000 to 11000, a total of 10000, so the thumb ends at 10000 - 3200 =
        // 6800. A start of 7800 is just there, 7801 would be one beyond, and 500, before the first
        // record, counts as 0.
        int64_t start, position;
    } const positions[] = {{500, 0}, {1000, 0}, {2000, 1000}, {7800, 6800}, {7801, 6800}, {1 << 30, 6800}};
    for (const Position &p : positions)
        EXPECT_EQ(TIM_ViewScrollBar(View(32, p.start), 1000, 11000).position, p.position) << p.start;
    // There is nothing to scroll when the last time is not after the first; equal stamps are the
    // border case.
    EXPECT_FALSE(TIM_ViewScrollBar(View(), 1000, 1000).content);
    EXPECT_FALSE(TIM_ViewScrollBar(View(), 1000, 10).content); // unsorted stamps
    // Stamps of a damaged file as far apart as they come, the wrong way
    // round: the thumb stays at 0 without an overflow (a fuzzer's find).
    TimScrollBar wild = TIM_ViewScrollBar(View(32, 0), INT64_MAX, INT64_MIN);
    EXPECT_FALSE(wild.content);
    EXPECT_EQ(wild.position, 0);
}

TEST_F(TimTest, JumpOverARecordWiderThanTheWindow)
{
    // Records at 0, 1,000,000 and 2,000,000 ticks; the window shows 3200.
    std::vector<TimSampleRecord> records(3);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 1000000 * k;
    host.files["/work/wide.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 3}, records);
    ASSERT_EQ(Run("Analyzer.LOAD wide.tad"), "");
    // A jump puts the record on pixel 400, so record 1 gives 1000000 - 1600 = 998400. It happens
    // only when no record begins inside the window. The last pixel, 799, is 3196 ticks from the
    // start: from 996804 it falls exactly on record 1, which does not count, while from 996808 the
    // record lies at pixel 798 and holds the view.
    struct Case {
        int64_t start;
        int direction;
        int answer;
        int64_t startAfter;
    } const cases[] = {
        {10000, +1, 1, 1000000 - 400 * 4},  // record 1 centred
        {10000, -1, 1, 0},                  // record 0 centred, not below 0
        {1500000, -1, 1, 1000000 - 1600},
        {997000, +1, 0, 997000},            // record 1 begins in the window
        {996808, +1, 0, 996808},            // ... left of the last pixel
        {996804, +1, 1, 1000000 - 1600},    // at the last pixel it does not count
        {1000000, +1, 0, 1000000},          // record 1 begins at pixel 0
        {2500000, +1, 1, 2000000 - 1600},   // past the last: the last centred
    };
    for (const Case &c : cases) {
        TimTimingView v = View(32, c.start);
        v.source = &TIM_FileSource();
        // The message of the case before would otherwise remain and fail a case that expects none.
        MSG_Clear();
        EXPECT_EQ(TIM_ViewJumpToNextRecord(v, c.direction), c.answer) << c.start;
        EXPECT_EQ(v.startTime, c.startAfter) << c.start;
        EXPECT_EQ(std::string(MSG_Text()), c.answer ? "jumping to next record" : "") << c.start;
    }

    // Armed: no move.
    TimTimingView v = View(32, 10000);
    // The live source is used because it is the one being recorded while armed. The answer is 1,
    // as for a jump, yet the start is untouched, so the answer alone does not tell that the view
    // moved.
    v.source = &TIM_LiveSource();
    ASSERT_EQ(Run("Analyzer.Arm"), "");
    EXPECT_EQ(TIM_ViewJumpToNextRecord(v, +1), 1);
    EXPECT_EQ(v.startTime, 10000);
    ASSERT_EQ(Run("Analyzer.OFF"), "");
}

} // namespace
} // namespace timtest

namespace timtest {
namespace {

// The expected texts are built with the same conversion as the labels, so the tests below check
// which difference is shown and in what order, not how a time is printed.
std::string Short(int64_t ticks)
{
    char text[32] = {};
    CONV_TimeTextShort(text, ticks);
    return text;
}

TEST_F(TimTest, CursorLabelsStatusAndTooltip)
{
    std::vector<TimSampleRecord> records(10);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 0x1000 + 0x100 * k;
    host.files["/work/t.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 10, .trigger = 0x1200}, records);
    ASSERT_EQ(Run("Analyzer.LOAD t.tad"), "");
    // The zero point lies behind the cursor: 0x1500 is 5376 ticks, so C-Z is 5376 - 12800 = -7424,
    // and the label has to cope with a negative time.
    ASSERT_EQ(Run("ZERO 1.us"), ""); // 12800 ticks
    TimSampleSource &s = TIM_FileSource();
    TimTimingView v;
    v.source = &s;
    v.cursorTime = 0x1500;
    v.scaleUnit = 1280;
    *s.refTime = 0x1400;
    const std::string labels = "C-T:" + Short(0x300) + "  C-R:" + Short(0x100) + "  C-Z:" + Short(0x1500 - 12800);
    EXPECT_EQ(TIM_CursorLabels(s, v.cursorTime), labels);
    EXPECT_EQ(Short(0x300).size(), 10u);
    EXPECT_EQ(TIM_TimingStatusText(v), labels + "  scale:" + Short(1280));
    // The tooltip holds the same values as the status line but in another order, one to a line,
    // with a blank after C-R: and C-T: and none after C-Z:.
    EXPECT_EQ(TIM_TimingTooltipText(v), "C-R: " + Short(0x100) + "\nC-Z:" + Short(0x1500 - 12800) + "\nC-T: " +
                                            Short(0x300) + "\nscale:" + Short(1280));
    // No reference time: no C-R line.
    *s.refTime = INT64_MIN;
    EXPECT_EQ(TIM_TimingTooltipText(v), "C-Z:" + Short(0x1500 - 12800) + "\nC-T: " + Short(0x300) + "\nscale:" +
                                            Short(1280));
    // Marking a zoom window: its width.
    v.zoomWindowMode = 1;
    // While a zoom window is marked, its width from the mark to the cursor, 0x1500 - 0x1100 =
    // 0x400, takes the place of the three distances.
    v.zoomWindowTime = 0x1100;
    EXPECT_EQ(TIM_TimingStatusText(v), "C-W: " + Short(0x400) + "  scale:" + Short(1280));
    EXPECT_EQ(TIM_TimingTooltipText(v), "C-W: " + Short(0x400) + "\nscale:" + Short(1280));
    // The armed analyser shows no tooltip.
    v.source = &TIM_LiveSource();
    // The tooltip is empty only once the view's source is the live one and recording has been
    // armed; the file source above gave a text.
    ASSERT_EQ(Run("Analyzer.Arm"), "");
    EXPECT_EQ(TIM_TimingTooltipText(v), "");
    ASSERT_EQ(Run("Analyzer.OFF"), "");
    ASSERT_EQ(Run("ZERO.RESet"), "");
}

TEST_F(TimTest, PopupCommandsAtTheTimeCursor)
{
    std::vector<TimSampleRecord> records(10);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 12800 * k; // 1 us apart
    host.files["/work/t.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 10}, records);
    ASSERT_EQ(Run("Analyzer.LOAD t.tad"), "");
    char zero[32] = {}, at[32] = {};
    CONV_FormatTimeLong(zero, 0);
    CONV_FormatTimeLong(at, 2 * 12800 + 128);
    // Set Ref names the record in effect at the cursor's time, while the list command uses
    // cursorRecord. The pattern row tells them apart: cursorRecord is 3, yet the first command
    // ends in 0. and the second in 3. The source also chooses the prefix, A. with /FILE or P.
    // without it.
    struct Case {
        TimSampleSource *source;
        int64_t cursorTime;
        int32_t cursorRecord;
        std::string ref, setZero, list;
    } const cases[] = {
        {&TIM_FileSource(), 2 * 12800 + 128, 2, std::string("A.REF ") + at + " 2. /FILE", std::string("ZERO ") + at,
         "A.L 2. /FILE"},
        {&TIM_FileSource(), 0, 0, std::string("A.REF ") + zero + " 0. /FILE", std::string("ZERO ") + zero,
         "A.L 0. /FILE"},
        {&TIM_PatternSource(), 0, 3, std::string("P.REF ") + zero + " 0.", std::string("ZERO ") + zero, "P.L 3."},
    };
    for (const Case &c : cases) {
        TimTimingView v;
        v.source = c.source;
        v.cursorTime = c.cursorTime;
        v.cursorRecord = c.cursorRecord;
        EXPECT_EQ(TIM_SetRefAtTimeCommand(v), c.ref);
        EXPECT_EQ(TIM_SetZeroAtTimeCommand(v), c.setZero);
        EXPECT_EQ(TIM_ListAtTimeCommand(v), c.list);
    }
    // The Set Ref line sets what it names (the long form counts whole
    // nanoseconds: 128 ticks are 10 ns).
    TimTimingView v;
    v.source = &TIM_FileSource();
    v.cursorTime = 2 * 12800 + 128;
    // cursorRecord was not set on this view; record 2 follows from the time alone, as 25728 ticks
    // lie between the stamps of records 2 and 3.
    ASSERT_EQ(Run(TIM_SetRefAtTimeCommand(v)), "");
    EXPECT_EQ(*TIM_FileSource().refTime, 2 * 12800 + 128);
    EXPECT_EQ(*TIM_FileSource().refRecord, 2u);
}

TEST_F(TimTest, SelectedNamePrefillsTheCommandLine)
{
    // The texts are nine characters wide, padded as the name column shows them; "enablebus" fills
    // the width, so there is no blank to end at. With namePolarity 1 a name without a mark takes
    // the row's polarity. With 0 it gives 0 whatever the row holds, and a '-' in the middle, as in
    // "a -b", stays in the name but still gives 1 for a row of 0.
    struct Case {
        const char *text;
        uint8_t rowPolarity, namePolarity;
        const char *line;
        int flag;
    } const cases[] = {
        // namePolarity 1: the name ends at its first blank, " -" marks active-low.
        {"  clk -  ", 1, 1, "NAME.S clk ", 1},
        {"  clk -  ", 0, 1, "NAME.S clk ", 1},
        {" enable  ", 1, 1, "NAME.S enable ", 1},
        {" enable  ", 0, 1, "NAME.S enable ", 0},
        {"  a b    ", 0, 1, "NAME.S a ", 0},
        // namePolarity 0: a trailing '-' goes, and flips the row's polarity.
        {"  clk-   ", 0, 0, "NAME.S clk ", 1},
        {"  clk-   ", 1, 0, "NAME.S clk ", 0},
        {"   A0    ", 1, 0, "NAME.S A0 ", 0},
        {"   A0    ", 0, 0, "NAME.S A0 ", 0},
        // ... a name with a blank stays whole.
        {"  a -b   ", 0, 0, "NAME.S a -b ", 1},
        {"  a b    ", 1, 0, "NAME.S a b ", 0},
        {"enablebus", 1, 0, "NAME.S enablebus ", 0},
    };
    for (const Case &c : cases) {
        TimColumn row;
        row.item.text = c.text;
        row.item.polarity = c.rowPolarity;
        TimNamePrefill p = TIM_NameToCommandLine(row, c.namePolarity);
        EXPECT_EQ(p.line, c.line) << c.text << " " << int(c.namePolarity);
        EXPECT_EQ(p.polarity, c.flag) << c.text << " " << int(c.namePolarity) << " " << int(c.rowPolarity);
    }
}

} // namespace
} // namespace timtest

namespace timtest {
namespace {

TEST_F(TimTest, TrackRequestIsSeenForTwoTicksNeverByTheWindowThatSetIt)
{
    // Only the addresses matter: the origin of a request is compared with the window that polls,
    // so that a window does not follow its own move.
    int self = 0, other = 0;
    // A one-shot mode is used up by the request it answers, falling back to 0, and asks for the
    // found record rather than the time. The other modes stay on for the next request.
    struct Case {
        const char *name;
        uint32_t trackMode;
        const void *origin;
        int ticks;
        uint8_t pending;
        uint32_t trackModeAfter;
    } const cases[] = {
        {"tracking off", 0, &other, 0, 0, 0},
        {"TRACK option", TIM_TRACK_OPTION, &other, 0, TIM_GOTO_TIME, TIM_TRACK_OPTION},
        {"a dialog open", TIM_TRACK_DIALOG, nullptr, 0, TIM_GOTO_TIME, TIM_TRACK_DIALOG},
        {"after one tick", TIM_TRACK_OPTION, &other, 1, TIM_GOTO_TIME, TIM_TRACK_OPTION},
        {"after two ticks", TIM_TRACK_OPTION, &other, 2, 0, TIM_TRACK_OPTION},
        {"set by this window", TIM_TRACK_OPTION, &self, 0, 0, TIM_TRACK_OPTION},
        {"one-shot", TIM_TRACK_ONE_SHOT, nullptr, 0, TIM_GOTO_FOUND, 0},
    };
    for (const Case &c : cases) {
        TIM_SetTrackTime(0x4000, c.origin);
        // Each tick ages the request: after one it is still seen, after two it is not, which gives
        // other windows time to poll it.
        for (int t = 0; t < c.ticks; ++t)
            TIM_Module.tickHook(0);
        TimTimingView v;
        v.trackMode = c.trackMode;
        TIM_ViewTrackPoll(v, &self);
        EXPECT_EQ(v.gotoPending, c.pending) << c.name;
        EXPECT_EQ(v.trackMode, c.trackModeAfter) << c.name;
        EXPECT_EQ(v.gotoTime, c.pending ? 0x4000 : 0) << c.name;
        // A request taken over marks the view with 0x11; one that is ignored must leave the flags
        // and gotoTime untouched.
        EXPECT_EQ(v.flags, c.pending ? 0x11u : 0u) << c.name;
    }
    TIM_Module.tickHook(0);
    TIM_Module.tickHook(0);
    TIM_Module.tickHook(0);
    // The last case set its request without a tick, so the three above are its whole age; an
    // expired request reads -1.
    EXPECT_EQ(TIM_Track().request, -1);
}

TEST_F(TimTest, GotoCentresTheTimeAndPutsTheCursorOnIt)
{
    std::vector<TimSampleRecord> records(10);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 1000 * k;
    host.files["/work/g.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 10}, records);
    ASSERT_EQ(Run("Analyzer.LOAD g.tad"), "");
    // 800 pixels of 4 ticks; cells of 8 pixels (32 ticks).
    struct Case {
        const char *name;
        int64_t start, gotoTime;
        uint8_t pending;
        int64_t startAfter;
        int32_t cellOffsetAfter, cursorPixel, cursorRecord;
        uint32_t flags;
    } const cases[] = {
        {"scrolls by whole cells", 0, 5000, TIM_GOTO_TIME, 3392, 50 + 106, 402, 5, 0},
        {"back by whole cells", 8000, 5000, TIM_GOTO_TIME, 3392, 50 - 144, 402, 5, 0},
        {"not before 0", 2000, 100, TIM_GOTO_TIME, 0, 50 - 110, 25, 0, 0},
        {"the found record", 0, 5000, TIM_GOTO_FOUND, 3392, 50 + 106, 402, 7, 0},
        // 4095 cells away it still scrolls, one more and it jumps (after the
        // last record: the record after it, as TIM_RecordAtTime gives).
        {"at the scroll limit", 0, 1600 + 4095 * 32, TIM_GOTO_TIME, 4095 * 32, 50 + 4095, 400, 10, 0},
        {"one cell past it", 0, 1600 + 4096 * 32, TIM_GOTO_TIME, 4096 * 32, 0, 400, 10, 0x8002},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(32, c.start);
        v.source = &TIM_FileSource();
        v.cellOffset = 50;
        v.gotoPending = c.pending;
        v.gotoTime = c.gotoTime;
        // Record 7 does not lie at the time asked for, which belongs to record 5, so the case with
        // TIM_GOTO_FOUND shows that the record is taken from here and not worked out from the
        // time.
        v.foundRecord = 7;
        v.nameSelection = 1;
        TIM_ViewApplyGoto(v);
        EXPECT_EQ(v.gotoPending, 0) << c.name;
        EXPECT_EQ(v.startTime, c.startAfter) << c.name;
        if (c.flags == 0)
            EXPECT_EQ(v.cellOffset, c.cellOffsetAfter) << c.name;
        else
            EXPECT_EQ(v.cellOffset, 0) << c.name;
        EXPECT_EQ(v.cursorPixel, c.cursorPixel) << c.name;
        EXPECT_EQ(v.cursorTime, c.gotoTime) << c.name;
        EXPECT_EQ(v.cursorRecord, c.cursorRecord) << c.name;
        EXPECT_EQ(v.flags, c.flags) << c.name;
        EXPECT_TRUE(v.cursorMode);
        EXPECT_EQ(v.nameSelection, -1);
    }

    TimTimingView v;
    // Tracking for a dialog takes effect only on a view that does not track already. Closing the
    // dialog then ends it and sets flag 2; where the TRACK option was on, neither call changes the
    // mode or the flags.
    TIM_ViewDialogTracking(v, true);
    EXPECT_EQ(v.trackMode, TIM_TRACK_DIALOG);
    TIM_ViewDialogTracking(v, false);
    EXPECT_EQ(v.trackMode, 0u);
    EXPECT_EQ(v.flags, 2u);
    v.trackMode = TIM_TRACK_OPTION;
    v.flags = 0;
    TIM_ViewDialogTracking(v, true);
    TIM_ViewDialogTracking(v, false);
    EXPECT_EQ(v.trackMode, TIM_TRACK_OPTION);
    EXPECT_EQ(v.flags, 0u);
}

} // namespace
} // namespace timtest

namespace timtest {
namespace {

TEST(TimView, PressesMoveTheCursorUnlessNearForCode5)
{
    // The data area is 800 pixels wide, so 0 to 799 are taken and 800 and -1 refused.
    struct Case {
        int code;
        int32_t x;
        bool taken;
        int32_t cursorAfter;
    } const cases[] = {
        {5, 109, true, 100}, {5, 91, true, 100},  // within 9 pixels: the cursor stays
        {5, 110, true, 110}, {5, 90, true, 90},   // one past: it moves
        {2, 105, true, 105}, {13, 200, true, 200},
        {2, 799, true, 799}, {2, 800, false, 100}, {2, -1, false, 100},
    };
    int self = 0;
    for (const Case &c : cases) {
        TimTimingView v = View(32, 4000);
        v.cursorMode = true;
        TIM_SetCursorPixel(v, 100);
        v.nameSelection = 3;
        // A time that no press can produce, so any change of the track shows. Only code 13 makes
        // one: pixel 200 at 4 ticks from 4000 is 4800.
        TIM_SetTrackTime(-7, nullptr);
        EXPECT_EQ(TIM_ViewPress(v, c.code, c.x, &self), c.taken) << c.code << " " << c.x;
        EXPECT_EQ(v.cursorPixel, c.cursorAfter) << c.code << " " << c.x;
        EXPECT_EQ(v.cursorTime, 4000 + 4 * c.cursorAfter) << c.code << " " << c.x;
        // The name selection goes even when the press is refused; the cursor and dragMode stay as
        // they were.
        EXPECT_EQ(v.nameSelection, -1);
        EXPECT_EQ(v.dragMode, c.taken ? c.code : -1) << c.code << " " << c.x;
        // Code 13 moves the track, on behalf of this window.
        EXPECT_EQ(TIM_Track().time, c.code == 13 ? 4800 : -7) << c.code;
        EXPECT_EQ(TIM_Track().origin, c.code == 13 ? &self : nullptr) << c.code;
    }
}

TEST(TimView, ZoomWindowZoomsOnAPressInsideAndEndsOnOneOutside)
{
    for (bool inside : {true, false}) {
        TimTimingView v = View(100, 0);
        v.cursorMode = true;
        TIM_SetCursorPixel(v, 100);
        TIM_ViewZoomWindow(v);
        EXPECT_EQ(v.zoomWindowMode, 1);
        EXPECT_EQ(v.zoomWindowPixel, 100);
        TIM_SetCursorPixel(v, 300);
        // Kept before the press, which ends the marking and may move the cursor.
        const int64_t from = v.zoomWindowTime, to = v.cursorTime;
        int self = 0;
        EXPECT_TRUE(TIM_ViewPress(v, 2, inside ? 200 : 400, &self));
        EXPECT_EQ(v.zoomWindowMode, 0);
        // Step 100 shows 80 ticks a pixel, so the marked pixels 100 to 300 are 8000 to 24000. Over
        // 800 pixels these 16000 ticks need 20 a pixel, step 68, with nothing spare. The press
        // itself does not place the cursor, which is switched off; a press outside leaves the zoom
        // alone and moves the cursor like any other.
        if (inside) {
            // The marked 200 pixels spread over the 800 of the window.
            TimTimingView fit = View(100, 0);
            TIM_ViewZoomToRange(fit, from, to, 100);
            EXPECT_EQ(v.zoomStep, fit.zoomStep);
            EXPECT_LT(v.zoomStep, 100);
            EXPECT_EQ(v.startTime, fit.startTime);
            EXPECT_FALSE(v.cursorMode);
        } else {
            EXPECT_EQ(v.zoomStep, 100);
            EXPECT_EQ(v.cursorPixel, 400);
        }
    }
}

TEST(TimView, WheelZoomsFourStepsPerNotch)
{
    // Four times INT32_MAX does not fit 32 bits, so the product has to be limited before it is
    // added to the step. Near the ends the step stops short: 638 + 4 gives 640 and 34 - 4 gives
    // 32.
    struct Case {
        int32_t from, amount, to;
    } const cases[] = {
        {100, 1, 104}, {100, -1, 96}, {100, 2, 108}, {638, 1, 640}, {34, -1, 32},
        {100, INT32_MAX, 640}, {100, INT32_MIN, 32}, {100, 0, 100},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(c.from, 1 << 30);
        TIM_ViewWheel(v, c.amount);
        EXPECT_EQ(v.zoomStep, c.to) << c.from << " " << c.amount;
        EXPECT_EQ(v.flags & 8u, 8u);
    }
}

TEST(TimView, ANewTriggerMovesTheViewWithIt)
{
    // The start moves by as much as the trigger did, so the picture keeps its distance from it:
    // 5000 + (3000 - 1000) = 7000. A distance too large for 64 bits ends at INT64_MAX, and an
    // unchanged trigger leaves the view alone and answers false.
    struct Case {
        int64_t start, seen, trigger;
        bool moved;
        int64_t startAfter;
    } const cases[] = {
        {5000, 1000, 3000, true, 7000},
        {5000, 3000, 1000, true, 3000},
        {500, 1000, 0, true, 0}, // not below 0
        {5000, 1000, 1000, false, 5000},
        {5000, INT64_MIN, INT64_MAX, true, INT64_MAX},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(32, c.start);
        v.triggerSeen = c.seen;
        EXPECT_EQ(TIM_ViewFollowTrigger(v, c.trigger), c.moved) << c.start;
        EXPECT_EQ(v.startTime, c.startAfter) << c.start;
        // The new trigger is remembered in each case, so the same move is not applied again at the
        // next call.
        EXPECT_EQ(v.triggerSeen, c.trigger);
    }
}

} // namespace
} // namespace timtest

namespace timtest {
namespace {

TEST_F(TimTest, ScrollCallbackHomeEndThumbAndArrows)
{
    // Records at 0, 1,000,000 and 2,000,000 ticks; 800 pixels of 4 ticks.
    std::vector<TimSampleRecord> records(3);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 1000000 * k;
    host.files["/work/wide.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 3}, records);
    ASSERT_EQ(Run("Analyzer.LOAD wide.tad"), "");
    // END puts the last time on pixel 799, hence 799 * 4, but a recording shorter than the window
    // leaves the start where it is. A thumb position is shifted back up by barShift and added to
    // the first time: 5000 + 3 * 65536 = 201608, which answers 2 although it lies past endLimit.
    // Only moves by cells answer 1 there. A jump over a wide record clears cellOffset; home, end
    // and thumb keep it.
    struct Case {
        const char *name;
        int64_t start;
        int32_t h, position;
        uint32_t barShift;
        int64_t first, last;
        int answer;
        int64_t startAfter;
        int32_t cellOffsetAfter;
    } const cases[] = {
        {"end", 0, TIM_SCROLL_END, -1, 0, 0, 100000, 2, 100000 - 799 * 4, 5},
        {"end of a short recording", 64, TIM_SCROLL_END, -1, 0, 0, 1000, 2, 64, 5},
        {"home", 9000, TIM_SCROLL_HOME, -1, 0, 5000, 100000, 2, 5000, 5},
        {"thumb", 0, 1, 3, 0, 5000, 100000, 2, 5003, 5},
        {"thumb of a shifted bar", 0, 1, 3, 16, 5000, INT64_MAX, 2, 5000 + (3 << 16), 5},
        {"two cells right", 4000, 2, -1, 0, 0, 100000, 2, 4064, 7},
        {"past the end limit", 99990, 1, -1, 0, 0, 100000, 1, 100022, 6},
        {"an arrow over a wide record", 10000, 1, TIM_SCROLL_ARROW, 0, 0, 2000000, 2, 1000000 - 1600, 0},
        // (scrolled by a cell, past the end limit of 100000)
        {"an arrow with a boundary in sight", 997000, 1, TIM_SCROLL_ARROW, 0, 0, 2000000, 1, 997032, 6},
        {"nothing pending", 4000, 0, -1, 0, 0, 100000, 2, 4000, 5},
    };
    for (const Case &c : cases) {
        TimTimingView v = View(32, c.start);
        v.source = &TIM_FileSource();
        v.cellOffset = 5;
        v.endLimit = 100000;
        v.pendingH = c.h;
        v.barShift = c.barShift;
        v.nameSelection = 2;
        EXPECT_EQ(TIM_ViewScroll(v, c.first, c.last, c.position), c.answer) << c.name;
        EXPECT_EQ(v.startTime, c.startAfter) << c.name;
        EXPECT_EQ(v.cellOffset, c.cellOffsetAfter) << c.name;
        // A pending scroll drops the name selection, even one that could not move the view;
        // without one it stays.
        EXPECT_EQ(v.nameSelection, c.h != 0 ? -1 : 2) << c.name;
    }
}

TEST_F(TimTest, ModeChangeDropsTheRowsItDoesNotRecord)
{
    std::vector<TimColumn> all;
    for (const char *item : {"A0", "D7", "B3", "C1", "A"}) {
        // The entry's argument points to the item of the table; it is copied into the row, so each
        // row has its own.
        CmdEntry *e = TIM_FindItemEntry(TIM_ItemTable(), item);
        ASSERT_TRUE(e) << item;
        TimColumn c;
        c.item = *static_cast<const TimListItem *>(e->arg.ptr);
        std::snprintf(c.name, sizeof c.name, "%s", item);
        all.push_back(c);
    }
    // A sample has 32 >> mode channels: 16 in mode 1, which leaves pods A and B, and 8 in mode 2,
    // pod A alone. The kept rows stay in their order, and the answer tells whether a row went.
    struct Case {
        uint32_t mode;
        bool dropped;
        std::vector<std::string> kept;
    } const cases[] = {
        {0, false, {"A0", "D7", "B3", "C1", "A"}},
        {1, true, {"A0", "B3", "A"}},
        {2, true, {"A0", "A"}},
    };
    for (const Case &c : cases) {
        // The function removes rows in place, so each mode starts from a fresh copy of the full
        // list.
        std::vector<TimColumn> rows = all;
        EXPECT_EQ(TIM_DropRowsOfMode(&rows, c.mode), c.dropped) << c.mode;
        std::vector<std::string> kept;
        for (const TimColumn &r : rows)
            kept.push_back(r.name);
        EXPECT_EQ(kept, c.kept) << c.mode;
    }

    // The copied view takes over the zoom step, the scale that belongs to it, the start and
    // cellOffset; the target starts with other values in each.
    TimTimingView from = View(200, 123456), to = View();
    from.cellOffset = 17;
    TIM_ViewCopy(to, from);
    EXPECT_EQ(to.zoomStep, 200);
    EXPECT_EQ(to.timePerPixel, TIM_TimePerPixel(200));
    EXPECT_EQ(to.startTime, 123456);
    EXPECT_EQ(to.cellOffset, 17);
}

} // namespace
} // namespace timtest
