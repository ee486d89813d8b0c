// The timing window's renderer on its own: cells of seeded and pattern
// recordings in all three modes at several zoom steps and starts against
// the reference renderer, drawn in one go, column run by column run and cut
// by the deadline; and the picture's rules on small hand-made recordings.
#include "tests/analyzer/tim_fixture.h"
#include "tests/analyzer/tim_render_reference.h"
#include "tests/testtools/tim_samples.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace timtest {
namespace {

// Channel rows: lines 0, 1 and 8, the bus of pod A and of pod B.
const std::vector<TimRenderRow> kRows = {
    {.mask = 0x1}, {.mask = 0x2}, {.mask = 0x100}, {.mask = 0xFF, .shift = 0, .bus = true},
    {.mask = 0xFF00, .shift = 8, .bus = true},
};

class TimRenderTest : public TimTest {
protected:
    void Load(const std::string &file)
    {
        host.files["/work/r.tad"] = file;
        ASSERT_EQ(Run("Analyzer.LOAD r.tad"), "");
    }

    TimTimingView View(int32_t step, int64_t start, int32_t columns = 100, int32_t offset = 0)
    {
        TimTimingView v;
        v.source = &TIM_FileSource();
        v.zoomStep = step;
        v.timePerPixel = TIM_TimePerPixel(step);
        v.startTime = start;
        v.columns = columns;
        v.cellWidth = 8;
        v.cellOffset = offset;
        return v;
    }

    static RefView RefOf(const TimTimingView &v)
    {
        return RefView{.start = v.startTime, .tpp = v.timePerPixel, .cellWidth = v.cellWidth,
                       .columns = v.columns, .cellOffset = v.cellOffset};
    }

    struct Canvas {
        std::vector<uint8_t> bytes;
        TimCanvas canvas;
    };
    static Canvas MakeCanvas(const TimTimingView &v, size_t rows)
    {
        Canvas c;
        c.bytes.assign(rows * size_t(v.columns) * TIM_CELL_BYTES, 0);
        c.canvas = TimCanvas{.cells = c.bytes.data(), .stride = v.columns, .columns = v.columns,
                             .rows = int32_t(rows), .cellWidth = v.cellWidth};
        return c;
    }

    static RefCell CellAt(const Canvas &c, size_t row, int32_t col)
    {
        const uint8_t *p = c.bytes.data() + (row * size_t(c.canvas.stride) + size_t(col)) * TIM_CELL_BYTES;
        return RefCell{.plane = {p[0], p[1], p[2], p[3]}, .text = p[TIM_BYTE_TEXT]};
    }

    // Empty when the canvas equals the reference; else the first difference.
    std::string Compare(const Canvas &c, const TimTimingView &v, const std::vector<TimRenderRow> &rows)
    {
        const auto want = ReferenceCells(*v.source, RefOf(v), rows);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int32_t col = 0; col < v.columns; ++col) {
                const RefCell got = CellAt(c, r, col);
                if (!(got == want[r][size_t(col)]))
                    return "row " + std::to_string(r) + " col " + std::to_string(col) + ": got " + Describe(got) +
                           " want " + Describe(want[r][size_t(col)]);
            }
        return "";
    }
};

struct SeededCase {
    uint32_t mode;
    uint32_t seed;
    bool pattern;
};

TEST_F(TimRenderTest, SeededRecordingsEqualTheReferenceAtEveryStepAndStart)
{
    const SeededCase files[] = {{0, 11, false}, {1, 12, false}, {2, 13, false}, {0, 0, true}, {2, 0, true}};
    const int32_t steps[] = {32, 33, 48, 200, 300, 640};
    for (const SeededCase &f : files) {
        Load(f.pattern ? PatternFile(f.mode, 41000) : RandomFile(f.mode, 20000, f.seed));
        const int64_t last = *TIM_FileSource().lastTime;
        for (int32_t step : steps)
            for (int64_t start : {int64_t(0), last / 3, last - 200 * TIM_TimePerPixel(step)})
                for (int32_t offset : {0, 3, -5}) {
                    TimTimingView v = View(step, std::max<int64_t>(start, 0), 100, offset);
                    Canvas c = MakeCanvas(v, kRows.size());
                    EXPECT_EQ(TIM_DrawColumns(v, c.canvas, kRows.data(), 0, v.columns, TimDeadline{}), v.columns);
                    ASSERT_EQ(Compare(c, v, kRows), "") << "mode " << f.mode << " seed " << f.seed << " step "
                                                         << step << " start " << start << " offset " << offset;
                }
    }
}

// Runs of columns drawn one after another in any order give the same cells
// (bus texts across a run's border included).
TEST_F(TimRenderTest, RunsOfColumnsAddUpToTheWholePicture)
{
    Load(RandomFile(1, 20000, 7));
    for (int32_t step : {48, 200}) {
        TimTimingView v = View(step, 4096, 90, 2);
        Canvas c = MakeCanvas(v, kRows.size());
        for (auto [c0, c1] : {std::pair{50, 90}, std::pair{1, 13}, std::pair{13, 50}, std::pair{0, 1}})
            TIM_DrawColumns(v, c.canvas, kRows.data(), c0, c1, TimDeadline{});
        EXPECT_EQ(Compare(c, v, kRows), "") << step;
    }
}

uint32_t g_clock = 0;
uint32_t SteppingClock()
{
    return g_clock += 60;
}

// The clock is looked at every 1000 samples: past the budget the draw
// stops at a column and the next call from there completes the picture.
TEST_F(TimRenderTest, DeadlineCutsTheDrawAndTheNextCallFinishesIt)
{
    Load(RandomFile(0, 200000, 5));
    // Some 400 samples a pixel.
    TimTimingView v = View(300, 0, 100);
    Canvas c = MakeCanvas(v, kRows.size());
    g_clock = 0;
    const TimDeadline deadline{.now = SteppingClock, .budgetMs = 200};
    const int32_t first = TIM_DrawColumns(v, c.canvas, kRows.data(), 0, v.columns, deadline);
    ASSERT_GT(first, 0);
    ASSERT_LT(first, v.columns);
    int32_t reached = first, calls = 1;
    while (reached < v.columns && calls < 1000) {
        reached = TIM_DrawColumns(v, c.canvas, kRows.data(), reached, v.columns, deadline);
        ++calls;
    }
    EXPECT_EQ(reached, v.columns);
    EXPECT_EQ(Compare(c, v, kRows), "");
}

TimSampleRecord Rec(uint64_t time, uint8_t a, uint8_t b = 0)
{
    TimSampleRecord r;
    r.time = time;
    r.channels[0] = a;
    r.channels[1] = b;
    return r;
}

// Small recordings at step 32 (4 ticks a pixel, 8 pixels a cell) and the
// planes of line 0's cells they must give.
TEST_F(TimRenderTest, LinesShowLevelsEdgesAndGlitches)
{
    struct Case {
        const char *what;
        std::vector<TimSampleRecord> records;
        int32_t col;
        RefCell cell;
    } const cases[] = {
        // Pixels before the first record stay empty: the record at pixel 10.
        {"starts right of the edge", {Rec(40, 1), Rec(400, 1)}, 0, RefCell{}},
        {"first cell after the start", {Rec(40, 1), Rec(400, 1)}, 1, RefCell{.plane = {0x00, 0x3F, 0, 0}}},
        // Rising at pixel 2 and falling again at pixel 2: the glitch alone.
        {"two toggles in one pixel", {Rec(0, 0), Rec(8, 1), Rec(9, 0), Rec(400, 0)}, 0,
         RefCell{.plane = {0xDF, 0x00, 0x20, 0}}},
        {"falling edge", {Rec(0, 1), Rec(8, 0), Rec(400, 0)}, 0, RefCell{.plane = {0x3F, 0xE0, 0, 0x20}}},
        {"rising edge", {Rec(0, 0), Rec(8, 1), Rec(400, 1)}, 0, RefCell{.plane = {0xE0, 0x3F, 0, 0}}},
        // The last sample at pixel 3: the pixels after it stay empty.
        {"ends inside the cell", {Rec(0, 1), Rec(12, 1)}, 0, RefCell{.plane = {0, 0xF0, 0, 0}}},
        {"after the end", {Rec(0, 1), Rec(12, 1)}, 1, RefCell{}},
    };
    for (const Case &k : cases) {
        Load(FileOf(TimFileHeader{.mode = 0, .count = uint32_t(k.records.size())}, k.records));
        TimTimingView v = View(32, 0, 10);
        Canvas c = MakeCanvas(v, 1);
        const TimRenderRow line0{.mask = 1};
        TIM_DrawColumns(v, c.canvas, &line0, 0, v.columns, TimDeadline{});
        EXPECT_EQ(Describe(CellAt(c, 0, k.col)), Describe(k.cell)) << k.what;
    }
}

// A line that changes once in the samples before a summary group and once
// inside it (the group's first value equal to the line's value then) has
// changed twice in the pixel: the glitch, not an edge.
TEST_F(TimRenderTest, ChangesBeforeAndInsideAFoldedGroupMakeAGlitch)
{
    std::vector<TimSampleRecord> records;
    for (int i = 0; i < 48; ++i)
        records.push_back(Rec(uint64_t(i), i >= 10 && i < 20 ? 1 : 0));
    records.push_back(Rec(1000, 0));
    records.push_back(Rec(1004, 0));
    Load(FileOf(TimFileHeader{.mode = 0, .count = uint32_t(records.size())}, records));
    // Step 96: 64 ticks a pixel, samples 0 to 47 in pixel 0, 16 to 31 one group.
    TimTimingView v = View(96, 0, 4);
    Canvas c = MakeCanvas(v, 1);
    const TimRenderRow line0{.mask = 1};
    TIM_DrawColumns(v, c.canvas, &line0, 0, v.columns, TimDeadline{});
    EXPECT_EQ(Describe(CellAt(c, 0, 0)), Describe(RefCell{.plane = {0x7F, 0, 0x80, 0}}));
}

// A bus steady over cells 0 to 5 at 0x3C, then 0xA5 from pixel 48 (cell 6)
// to the end of cell 12.
TEST_F(TimRenderTest, SteadyBusShowsItsValueInThreeCells)
{
    Load(FileOf(TimFileHeader{.mode = 0, .count = 3}, {Rec(0, 0x3C), Rec(48 * 4, 0xA5), Rec(104 * 4 - 1, 0xA5)}));
    const TimRenderRow bus{.mask = 0xFF, .shift = 0, .bus = true};
    struct Case {
        int32_t offset, col;
        RefCell cell;
    } const cases[] = {
        {0, 0, RefCell{.text = ' '}}, {0, 1, RefCell{.text = '3'}}, {0, 2, RefCell{.text = 'C'}},
        {0, 3, RefCell{.plane = {0xFF, 0xFF, 0xFF, 0}}},
        // Cell 4 starts a group but the edge lies in cell 6: no text.
        {0, 4, RefCell{.plane = {0xFF, 0xFF, 0xFF, 0}}},
        {0, 6, RefCell{.plane = {0x7F, 0x7F, 0xFF, 0}}},
        {0, 8, RefCell{.text = ' '}}, {0, 9, RefCell{.text = 'A'}}, {0, 10, RefCell{.text = '5'}},
        // Groups counted from the cell offset: with offset 1 they start at
        // cells 3 and 7 (7 holds the edge's neighbour: steady, then 8..10
        // do not start a group).
        {1, 0, RefCell{.plane = {0xFF, 0xFF, 0xFF, 0}}}, {1, 3, RefCell{.text = ' '}},
        {1, 4, RefCell{.text = '3'}}, {1, 5, RefCell{.text = 'C'}}, {1, 7, RefCell{.text = ' '}},
        {1, 8, RefCell{.text = 'A'}},
    };
    for (const Case &k : cases) {
        TimTimingView v = View(32, 0, 13, k.offset);
        Canvas c = MakeCanvas(v, 1);
        TIM_DrawColumns(v, c.canvas, &bus, 0, v.columns, TimDeadline{});
        EXPECT_EQ(Describe(CellAt(c, 0, k.col)), Describe(k.cell)) << "offset " << k.offset << " col " << k.col;
    }
}

// One plane byte holds a cell's pixels: cells of 1 to 8 pixels are drawn
// (as the reference draws them), 9 and more are refused untouched.
TEST_F(TimRenderTest, CellWidthsUpToEightPixels)
{
    Load(RandomFile(2, 4000, 17));
    for (int32_t width : {1, 3, 8, 9}) {
        TimTimingView v = View(48, 0, 50);
        v.cellWidth = width;
        Canvas c = MakeCanvas(v, kRows.size());
        c.bytes[0] = 0xEE;
        TIM_DrawColumns(v, c.canvas, kRows.data(), 0, v.columns, TimDeadline{});
        if (width <= 8) {
            EXPECT_EQ(Compare(c, v, kRows), "") << width;
        } else {
            EXPECT_EQ(c.bytes[0], 0xEE) << width;
            EXPECT_EQ(std::count(c.bytes.begin() + 1, c.bytes.end(), 0), ptrdiff_t(c.bytes.size() - 1)) << width;
        }
    }
}

// Records of samples whose stamps run evenly: sample i at i x (256 >> mode)
// ticks, its quarter marked as the analyser marks it.
std::string EvenFile(uint32_t mode, const std::vector<uint32_t> &samples)
{
    const uint32_t per = 1u << mode, width = 32u >> mode;
    std::vector<TimSampleRecord> records((samples.size() + per - 1) / per);
    for (size_t i = 0; i < samples.size(); ++i) {
        TimSampleRecord &r = records[i / per];
        r.time = uint64_t(i / per) * 256;
        const uint32_t sub = uint32_t(i % per);
        for (uint32_t b = 0; b < width / 8; ++b)
            r.channels[sub * width / 8 + b] = uint8_t(samples[i] >> (8 * b));
    }
    return FileOf(TimFileHeader{.mode = uint8_t(mode), .count = uint32_t(samples.size())}, records);
}

// Many samples a pixel, so that whole spans of summaries fold at once:
// lines and buses that rarely change, one-sample pulses on the first and
// the last sample, on both sides of column edges and of other pixel
// edges, and inside spans; recordings whose length is no multiple of 64
// samples (nor of a span). Cold (summaries computed on the way), warm and
// in two runs of columns, the cells equal the per-sample reference.
TEST_F(TimRenderTest, FoldedSpansEqualThePerSampleScan)
{
    struct Case {
        uint32_t mode, count, seed;
        int32_t step;
        int64_t start;
    } const cases[] = {
        {0, 300001, 1, 300, 0},          // ~1800 samples a pixel, from the first sample
        {0, 4097, 2, 250, 0},            // one sample past 16 spans
        {0, 70015, 3, 270, 3000000},     // starts inside the recording
        {1, 140003, 4, 300, 5000},       // two samples a record
        {2, 280001, 5, 300, 0},          // four samples a record
        {2, 65537, 6, 250, 1000000},     // one sample past a multiple of 64
        {0, 20063, 7, 200, 100000},      // ~24 samples a pixel: groups, no whole span
    };
    for (const Case &k : cases) {
        std::mt19937 rng(k.seed);
        const uint32_t valueMask = k.mode == 0 ? 0xFFFFFFFF : k.mode == 1 ? 0xFFFF : 0xFF;
        std::vector<uint32_t> samples(k.count);
        uint32_t value = rng() & valueMask;
        for (uint32_t &x : samples) {
            if (rng() % 3000 == 0)
                value ^= (rng() & 0x0303) & valueMask;
            x = value;
        }
        TimTimingView v = View(k.step, k.start);
        const int64_t tick = 256 >> k.mode;
        // The first sample at or after a time.
        auto at = [&](int64_t t) { return (t + tick - 1) / tick; };
        std::vector<int64_t> pulses = {0, int64_t(k.count) - 1};
        for (int32_t x : {8, 16, 80, 40 * 8, 41, 77, 99 * 8, 99 * 8 + 7}) {
            const int64_t i = at(TIM_RenderTimeOfPixel(v, x));
            pulses.push_back(i);     // the pixel's first sample
            pulses.push_back(i - 1); // the last of the pixel before
        }
        for (int n = 0; n < 6; ++n)
            pulses.push_back(int64_t(rng() % k.count));
        for (int64_t i : pulses)
            if (i >= 0 && i < int64_t(k.count))
                samples[size_t(i)] ^= 0x01 | (i % 2 ? 0x100u & valueMask : 0);
        Load(EvenFile(k.mode, samples));
        const std::string what = "mode " + std::to_string(k.mode) + " count " + std::to_string(k.count);

        Canvas c = MakeCanvas(v, kRows.size());
        TIM_ResetCache(TIM_FileSource().cache);
        EXPECT_EQ(TIM_DrawColumns(v, c.canvas, kRows.data(), 0, v.columns, TimDeadline{}), v.columns) << what;
        EXPECT_EQ(Compare(c, v, kRows), "") << what << " cold";

        Canvas warm = MakeCanvas(v, kRows.size());
        TIM_DrawColumns(v, warm.canvas, kRows.data(), 0, v.columns, TimDeadline{});
        EXPECT_EQ(Compare(warm, v, kRows), "") << what << " warm";

        Canvas runs = MakeCanvas(v, kRows.size());
        TIM_DrawColumns(v, runs.canvas, kRows.data(), 37, v.columns, TimDeadline{});
        TIM_DrawColumns(v, runs.canvas, kRows.data(), 0, 37, TimDeadline{});
        EXPECT_EQ(Compare(runs, v, kRows), "") << what << " runs";
    }
}

// A reload sizes the cache anew: spans built from the first file's
// summaries are not folded into the second's picture.
TEST_F(TimRenderTest, SpansFollowAReload)
{
    std::vector<uint32_t> low(100000, 0), high(100000, 0x0F);
    TimTimingView v = View(300, 0);
    for (const auto *samples : {&low, &high, &low}) {
        Load(EvenFile(0, *samples));
        Canvas c = MakeCanvas(v, kRows.size());
        TIM_DrawColumns(v, c.canvas, kRows.data(), 0, v.columns, TimDeadline{});
        EXPECT_EQ(Compare(c, v, kRows), "") << (*samples)[0];
    }
}

// A row's bits in the channel word: bytes 12 to 15 are the word's bytes 0
// to 3.
TEST(TimRenderRows, ChannelMasksFromTheColumn)
{
    struct Case {
        uint8_t byteIndex, mask;
        uint32_t isByte;
        TimRenderRow want;
    } const cases[] = {
        {12, 0x01, 0, {.mask = 0x1}},
        {13, 0x80, 0, {.mask = 0x8000, .shift = 8}},
        {15, 0x04, 0, {.mask = 0x04000000, .shift = 24}},
        {14, 0x00, 1, {.mask = 0x00FF0000, .shift = 16, .bus = true}},
    };
    for (const Case &c : cases) {
        TimColumn column;
        column.item.byteIndex = c.byteIndex;
        column.item.mask = c.mask;
        column.item.isByte = c.isByte;
        const TimRenderRow got = TIM_RenderRowOf(column);
        EXPECT_EQ(got.mask, c.want.mask) << int(c.byteIndex);
        EXPECT_EQ(got.shift, c.want.shift) << int(c.byteIndex);
        EXPECT_EQ(got.bus, c.want.bus) << int(c.byteIndex);
    }
}

} // namespace
} // namespace timtest
