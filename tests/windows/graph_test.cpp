// Graph primitives: clipped lines against a plain Bresenham, runs, fills and
// marks kept inside the graphic plane, the sample and time rulers, the value
// scale and its scroll bar.
#include "tests/windows/display_fixture.h"

#include "core/interp/conv.h"
#include "core/windows/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace displaytest;

namespace {

constexpr int kHeadCols = 8;
using PixelSet = std::set<std::pair<int, int>>;

// A graphic window of cols x rows data cells with a command row, two ruler
// rows and kHeadCols header columns, graphic cells of w x h pixels.
class GraphWindow {
public:
    GraphWindow(int cols, int rows, int cellW = 8, int cellH = 16, uint32_t flags = WIN_CF_GRAPHIC)
        : host_(9)
    {
        WIN_SetDefaultBufferSize(cols, rows);
        w = WIN_Create(flags | WIN_CF_EXT, kHeadCols, 3, kHeadCols, 2, 0);
        w->contentWidth = cols;
        w->contentHeight = rows;
        WIN_OpenWindow();
        w->gfxCellW = cellW;
        w->gfxCellH = cellH;
        w->view.visCols = kHeadCols + cols;
        w->view.shownCols = kHeadCols;
        w->view.visRows = 3 + rows;
        w->view.shownRows = 3;
        w->view.scrollX = w->view.scrollY = 0;
    }

    bool Pixel(int x, int y, int plane = 0) const
    {
        const uint8_t *rec = Rec(x / w->gfxCellW, y / w->gfxCellH);
        return (rec[plane + y % w->gfxCellH] >> (w->gfxCellW - 1 - x % w->gfxCellW)) & 1;
    }
    const uint8_t *Rec(int col, int row) const
    {
        return w->gfx + (size_t(row) * size_t(w->capCols) + size_t(col)) * size_t(w->gfxBytesPerCell);
    }
    std::set<std::pair<int, int>> Pixels(int plane = 0) const
    {
        std::set<std::pair<int, int>> set;
        for (int y = 0; y < w->capRows * w->gfxCellH; ++y)
            for (int x = 0; x < w->capCols * w->gfxCellW; ++x)
                if (Pixel(x, y, plane))
                    set.insert({x, y});
        return set;
    }
    // The spare rows above and below the plane stay zero.
    bool SparesClean() const
    {
        size_t row = size_t(w->gfxBytesPerCell) * size_t(w->capCols);
        for (size_t i = 0; i < row; ++i)
            if (w->gfxStore[i] != 0 || w->gfxStore[w->gfxStore.size() - 1 - i] != 0)
                return false;
        return true;
    }
    // Text of a ruler row (0 labels, 1 ticks) or of a header row of the value
    // scale, the low byte of each cell.
    std::string RulerRow(int r) const { return Row(r + 1, kHeadCols, w->bufCols); }
    uint32_t RulerCell(int r, int c) const { return w->cells[size_t(r + 1) * w->bufCols + kHeadCols + c]; }
    std::string HeadRow(int dataRow) const { return Row(3 + dataRow, 0, kHeadCols); }
    uint32_t HeadCell(int dataRow, int c) const { return w->cells[size_t(3 + dataRow) * w->bufCols + c]; }

    WinRecord *w = nullptr;

private:
    std::string Row(int row, int from, int to) const
    {
        std::string s;
        for (int c = from; c < to; ++c) {
            uint32_t cell = w->cells[size_t(row) * w->bufCols + c];
            s += char(cell & 0xFF);
        }
        return s;
    }
    DisplayHost host_;
};

// The pixels of a line drawn without clipping: the longer axis steps one
// pixel at a time, the other rounds half away from the start.
std::set<std::pair<int, int>> Bresenham(int x0, int y0, int x1, int y1)
{
    std::set<std::pair<int, int>> set;
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    int longer = std::max(dx, dy), shorter = std::min(dx, dy);
    for (int i = 0; i <= longer; ++i) {
        int along = i;
        int across = longer == 0 ? 0 : (2 * shorter * i + longer) / (2 * longer);
        if (dx >= dy)
            set.insert({x0 + sx * along, y0 + sy * across});
        else
            set.insert({x0 + sx * across, y0 + sy * along});
    }
    return set;
}

TEST(GraphLines, InsideTheAreaEqualPlainBresenham)
{
    GraphWindow g(10, 4, 8, 16);   // 80 x 64 pixels
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(0, 79), py(0, 63);
    for (int i = 0; i < 300; ++i) {
        std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
        int x0 = px(rng), y0 = py(rng), x1 = px(rng), y1 = py(rng);
        GRAPH_DrawLine(g.w, x0, y0, x1, y1, 2);
        ASSERT_EQ(g.Pixels(2), Bresenham(x0, y0, x1, y1)) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

TEST(GraphLines, ClippedLinesStayInsideAndNearTheIdealLine)
{
    // The plane is bigger than the visible area: nothing may land in the
    // cells beyond it either.
    GraphWindow g(12, 5, 4, 8);
    g.w->view.visCols = kHeadCols + 9;
    g.w->view.visRows = 3 + 4;   // 36 x 32 visible pixels
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-200, 240);
    int drawn = 0;
    for (int i = 0; i < 400; ++i) {
        std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
        int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        GRAPH_DrawLine(g.w, x0, y0, x1, y1, 0);
        double len = std::hypot(x1 - x0, y1 - y0);
        for (auto [x, y] : g.Pixels(0)) {
            ASSERT_TRUE(x >= 0 && x < 36 && y >= 0 && y < 32) << x << "," << y;
            double dist = len == 0 ? std::hypot(x - x0, y - y0)
                                   : std::fabs(double(x1 - x0) * (y0 - y) - double(x0 - x) * (y1 - y0)) / len;
            ASSERT_LE(dist, 1.0) << x0 << "," << y0 << " " << x1 << "," << y1 << " pixel " << x << "," << y;
            ++drawn;
        }
        ASSERT_TRUE(g.SparesClean());
    }
    EXPECT_GT(drawn, 1000);
}

TEST(GraphLines, FarCoordinates)
{
    GraphWindow g(10, 4, 8, 16);   // 80 x 64 pixels
    struct Case {
        const char *what;
        int64_t x0, y0, x1, y1;
        std::set<std::pair<int, int>> expect;
    } cases[] = {
        {"a row far past both sides is the full visible row", -5000000, 10, 5000000, 10, {}},
        {"both ends above the area draw nothing", 3, -5, 70, -1, {}},
        {"both ends right of it draw nothing", 80, 0, 200, 60, {}},
        // After the clamp to 1,000,000 the products reach 2,000,000 x
        // 2,000,000: in 32 bits the intersection would go astray.
        {"a diagonal through the clamp", -3000000, -3000000, 1000000, 1000000, {}},
    };
    for (int x = 0; x < 80; ++x)
        cases[0].expect.insert({x, 10});
    for (int k = 0; k < 64; ++k)
        cases[3].expect.insert({k, k});
    for (const Case &c : cases) {
        std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
        GRAPH_DrawLine(g.w, c.x0, c.y0, c.x1, c.y1, 0);
        EXPECT_EQ(g.Pixels(0), c.expect) << c.what;
    }
}

TEST(GraphLines, RunsAndPlanes)
{
    GraphWindow g(4, 2, 8, 16);   // 32 x 32 pixels, 28-byte records
    struct Case {
        const char *what;
        void (*draw)(WinRecord *);
        std::vector<std::pair<int, int>> expect;
        int plane;
    } cases[] = {
        {"hline clipped on both sides", [](WinRecord *w) { GRAPH_DrawHLine(w, 5, -4, 2, 0); },
         {{0, 5}, {1, 5}, {2, 5}}, 0},
        {"hline with x0 >= x1 sets x0 only", [](WinRecord *w) { GRAPH_DrawHLine(w, 5, 9, 3, 0); }, {{9, 5}}, 0},
        {"hline at the last row", [](WinRecord *w) { GRAPH_DrawHLine(w, 31, 30, 40, 0); }, {{30, 31}, {31, 31}}, 0},
        {"hline one row past", [](WinRecord *w) { GRAPH_DrawHLine(w, 32, 0, 40, 0); }, {}, 0},
        {"hline starting past the width", [](WinRecord *w) { GRAPH_DrawHLine(w, 3, 32, 40, 0); }, {}, 0},
        {"vline at the last column", [](WinRecord *w) { GRAPH_DrawVLine(w, 31, 30, 99, 0); }, {{31, 30}, {31, 31}}, 0},
        {"vline one column past", [](WinRecord *w) { GRAPH_DrawVLine(w, 32, 0, 9, 0); }, {}, 0},
        {"a line in the last plane that fits (28 - 16)", [](WinRecord *w) { GRAPH_DrawLine(w, 0, 0, 2, 0, 12); },
         {{0, 0}, {1, 0}, {2, 0}}, 12},
        {"a plane whose rows would leave the record", [](WinRecord *w) { GRAPH_DrawLine(w, 0, 0, 2, 0, 13); }, {}, 13},
        {"a negative plane", [](WinRecord *w) { GRAPH_DrawHLine(w, 0, 0, 2, -1); }, {}, 0},
    };
    for (const Case &c : cases) {
        std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
        c.draw(g.w);
        if (c.plane <= 12) {
            EXPECT_EQ(g.Pixels(c.plane), PixelSet(c.expect.begin(), c.expect.end())) << c.what;
        }
        size_t set = 0;
        for (uint8_t b : g.w->gfxStore)
            set += b != 0;
        if (c.expect.empty()) {
            EXPECT_EQ(set, 0u) << c.what;
        }
        EXPECT_TRUE(g.SparesClean()) << c.what;
    }
}

TEST(GraphMarks, ColumnMarksUseThePlaneTable)
{
    GraphWindow g(4, 3, 8, 16);   // 28-byte records: the mark area starts at byte 16
    const int offsets[] = {0, 0, 0, 0, 2, 3, 6, 0, 4, 5, 9, 1};
    for (int plane = 0; plane < 12; ++plane) {
        std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
        GRAPH_MarkColumn(g.w, 10, 2, plane, true);   // cell column 1, pixel column 2
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(g.Rec(1, row)[16 + offsets[plane]], row < 2 ? 0x20 : 0) << "plane " << plane << " row " << row;
        GRAPH_MarkColumn(g.w, 10, 2, plane, false);
        EXPECT_EQ(g.Rec(1, 0)[16 + offsets[plane]], 0) << "plane " << plane << " cleared";
    }
    struct Case {
        const char *what;
        int64_t x, rows;
        int plane;
        bool writes;
    } refused[] = {
        {"plane 12 would write the byte after the record", 0, 1, 12, false},
        {"negative plane", 0, 1, -1, false},
        {"the last pixel column of the buffer", 31, 1, 0, true},
        {"one column past it", 32, 1, 0, false},
        {"negative column", -1, 1, 0, false},
        {"more rows than the buffer has", 0, 1000, 0, true},
    };
    for (const Case &c : refused) {
        std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
        GRAPH_MarkColumn(g.w, c.x, c.rows, c.plane, true);
        size_t set = 0;
        for (uint8_t b : g.w->gfxStore)
            set += b != 0;
        EXPECT_EQ(set != 0, c.writes) << c.what;
        EXPECT_TRUE(g.SparesClean()) << c.what;
    }
}

TEST(GraphMarks, VectorLayoutMarksAndFillsTheirOwnBytes)
{
    GraphWindow g(4, 2, 8, 8, WIN_CF_VECTOR);
    ASSERT_EQ(g.w->gfxBytesPerCell, 12);
    GRAPH_MarkColumn(g.w, 9, 5, 11, true);
    EXPECT_EQ(g.Rec(1, 0)[11], 0x40);
    EXPECT_EQ(g.Rec(1, 1)[11], 0x40);
    GRAPH_MarkRow(g.w, 3, 4, true);   // bitmap layout only
    GRAPH_FillRect(g.w, 6, 0, 9, 3);
    EXPECT_EQ(g.Rec(0, 0)[10], 0x03);
    EXPECT_EQ(g.Rec(1, 0)[10], 0xC0);
    EXPECT_EQ(g.Rec(1, 1)[10], 0);
    GRAPH_ClearFills(g.w);
    EXPECT_EQ(g.Rec(0, 0)[10], 0);
    EXPECT_EQ(g.Rec(1, 0)[10], 0);
    EXPECT_EQ(g.Rec(1, 0)[11], 0x40);
    EXPECT_TRUE(g.SparesClean());
}

TEST(GraphMarks, RowMarksAndFillsInTheBitmapLayout)
{
    GraphWindow g(4, 2, 8, 16);   // 28-byte records
    GRAPH_MarkRow(g.w, 16 + 9, 2, true);   // cell row 1, pixel row 9
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(g.Rec(c, 1)[23], 0);
        EXPECT_EQ(g.Rec(c, 1)[24], c < 2 ? 0x02 : 0) << c;
    }
    GRAPH_MarkRow(g.w, 16 + 9, 2, false);
    EXPECT_EQ(g.Rec(0, 1)[24], 0);
    GRAPH_MarkRow(g.w, 31, 99, true);   // the last pixel row, cells clipped
    EXPECT_EQ(g.Rec(3, 1)[24], 0x80);
    std::vector<uint8_t> before = g.w->gfxStore;
    GRAPH_MarkRow(g.w, 32, 1, true);
    GRAPH_MarkRow(g.w, -1, 1, true);
    EXPECT_EQ(g.w->gfxStore, before);

    std::fill(g.w->gfxStore.begin(), g.w->gfxStore.end(), 0);
    GRAPH_FillRect(g.w, 6, 14, 8, 17);
    EXPECT_EQ(g.Rec(0, 0)[25], 0x03);
    EXPECT_EQ(g.Rec(0, 0)[26], 0x00);
    EXPECT_EQ(g.Rec(0, 0)[27], 0xC0);
    EXPECT_EQ(g.Rec(1, 0)[25], 0x80);
    EXPECT_EQ(g.Rec(0, 1)[26], 0x03);
    EXPECT_EQ(g.Rec(0, 1)[27], 0x00);
    EXPECT_EQ(g.Rec(2, 0)[25], 0);
    // Coordinates far outside are cut to the buffer.
    GRAPH_FillRect(g.w, -1000000000, -5, 1000000000, 1000000000);
    EXPECT_EQ(g.Rec(3, 1)[25], 0xFF);
    EXPECT_EQ(g.Rec(3, 1)[26], 0xFF);
    EXPECT_EQ(g.Rec(3, 1)[27], 0xFF);
    EXPECT_TRUE(g.SparesClean());
    GRAPH_ClearFills(g.w);
    for (uint8_t b : g.w->gfxStore)
        ASSERT_EQ(b, 0);
}

// --- Rulers ---------------------------------------------------------------------

TEST(GraphRulers, SampleRulerAroundTheTrigger)
{
    GraphWindow g(40, 4, 8, 16);
    std::vector<uint8_t> ticks(41, 0xEE);
    // Position 0, four pixels per sample (scale 64): minor step 5 samples,
    // major step 50.
    GRAPH_DrawSampleRuler(g.w, 0, 64, ticks.data());
    std::string labels = g.RulerRow(0);
    EXPECT_EQ(labels.substr(0, 2), "T ");
    EXPECT_NE(labels.find("+50"), std::string::npos) << labels;
    EXPECT_EQ(labels.find('-'), std::string::npos) << labels;
    EXPECT_EQ(g.RulerCell(1, 0), 0xCA40u);          // sample 0, major
    EXPECT_EQ(g.RulerCell(1, 2), 0xCA64u);          // sample 5 at pixel 20
    EXPECT_EQ(g.RulerCell(1, 1), 0xCA20u);
    EXPECT_EQ(ticks[0], 8);
    EXPECT_EQ(ticks[2], 4 | 8);
    EXPECT_EQ(ticks[1], 0);

    // Sample -52.5 at the left edge: '-' labels before the trigger, " T"
    // with its blank in the cell before sample 0.
    GRAPH_DrawSampleRuler(g.w, -52 * 256 - 128, 64, ticks.data());
    labels = g.RulerRow(0);
    EXPECT_EQ(labels.substr(0, 4), "-50 ") << labels;
    EXPECT_EQ(labels.substr(25, 3), " T ") << labels;   // sample 0 at pixel 210, cell 26
    EXPECT_EQ(g.RulerCell(1, 26), 0xCA42u);
}

TEST(GraphRulers, SampleRulerLeavesRoomForLongLabels)
{
    // 1.6 pixels a sample: minor step 10. Labels of samples within
    // +-9,999,999 take major steps over 8 cells (50 samples), longer ones
    // over 12 cells (100 samples). 312 pixels show 195 samples.
    struct Case {
        int64_t first;
        int majors, ticks;
    } cases[] = {
        {9999999, 4, 20}, {10000000, 2, 20}, {-9999999, 3, 19}, {-10000000, 2, 20},
    };
    GraphWindow g(39, 4, 8, 16);
    std::vector<uint8_t> ticks(40);
    for (const Case &c : cases) {
        GRAPH_DrawSampleRuler(g.w, c.first * 256, 160, ticks.data());
        int majors = 0, minors = 0;
        for (int cell = 0; cell < 39; ++cell) {
            uint32_t t = g.RulerCell(1, cell);
            majors += t >= 0xCA40 && t <= 0xCA47;
            minors += t >= 0xCA60 && t <= 0xCA67;
        }
        EXPECT_EQ(majors, c.majors) << c.first;
        EXPECT_EQ(majors + minors, c.ticks) << c.first;
    }
    // A scale at which no step below 10^9 samples spans a cell: no ticks.
    GRAPH_DrawSampleRuler(g.w, 0, int64_t(1) << 40, ticks.data());
    for (int cell = 0; cell < 39; ++cell)
        EXPECT_EQ(g.RulerCell(1, cell), 0xCA20u) << cell;
}

TEST(GraphRulers, ZeroScaleClearsAndDrawsNoTicks)
{
    GraphWindow g(20, 4, 8, 16);
    std::vector<uint8_t> ticks(21, 0xEE);
    GRAPH_DrawSampleRuler(g.w, 0, 64, ticks.data());
    // Exponent 64: the zoom code decodes to 0.
    ASSERT_EQ(GRAPH_ZoomMul(64 << 4, 1), 0);
    GRAPH_DrawRuler(g.w, 0, 0, 0, 64 << 4, 0, ticks.data(), 0);
    EXPECT_EQ(g.RulerRow(0), std::string(20 + 0, ' ') + std::string(size_t(g.w->bufCols - kHeadCols - 20), ' '));
    for (int c = 0; c < 20; ++c)
        EXPECT_EQ(g.RulerCell(1, c), 0xCA20u) << c;
    for (uint8_t t : ticks)
        EXPECT_EQ(t, 0);
    EXPECT_EQ(GRAPH_DrawTimeRuler(g.w, 0, 0, 0, ticks.data()), 0);
    for (uint8_t t : ticks)
        EXPECT_EQ(t, 0);
}

// Ticks of a short time text (" -1.500 ms").
int64_t TicksOf(const std::string &text)
{
    double v = std::strtod(text.c_str(), nullptr);
    std::string unit = text.substr(8, 2);
    double perUnit = unit == "ns" ? 12.8 : unit == "us" ? 12800 : unit == "ms" ? 12800000 : unit == "s " ? 12800000000.0
                                                                                                         : 12800000000000.0;
    return int64_t(std::llround(v * perUnit));
}

TEST(GraphRulers, TimeStepsAndLabelsReadBack)
{
    struct Case {
        int64_t pixelScale, start, reference;
    } cases[] = {
        {int64_t{16} * 100, 0, 0},                      // 100 ticks a pixel
        {int64_t{16} * 1000, 5000000, 0},
        {int64_t{16} * 12800, -123456789, 0},
        {int64_t{16} * 12800000, 9000000000, 1000},
        {int64_t{16} * 400000000, 0, 0},
        {int64_t{16} * 12800000000, 0, -7},
        {int64_t{16} * 3, 1000000000000, 999999990000},  // far from the origin, near the reference
        {int64_t{16} * 12800000, 5000000000000, 0},      // about 390 s from the reference
        {int64_t{16} * 12800000, 0, 5000000000000},
    };
    GraphWindow g(60, 4, 8, 16);
    std::vector<uint8_t> ticks(61);
    for (const Case &c : cases) {
        int64_t minor = GRAPH_DrawTimeRuler(g.w, c.start, c.reference, c.pixelScale, ticks.data());
        ASSERT_GT(minor, 0) << c.pixelScale;
        // Labels sit four cells before their tick; every label is a time
        // text of a major step's multiple, placed where that time lies.
        std::string labels = g.RulerRow(0);
        std::vector<int64_t> times;
        for (int cell = 4; cell + 6 <= 60; ++cell) {
            if (g.RulerCell(1, cell) < 0xCA40 || g.RulerCell(1, cell) > 0xCA47)
                continue;
            std::string text = labels.substr(size_t(cell - 4), 10);
            int64_t t = TicksOf(text);
            double pixel = double(t - (c.start - c.reference)) * 16 / double(c.pixelScale);
            int tickPixel = cell * 8 + int(g.RulerCell(1, cell) - 0xCA40);
            EXPECT_NEAR(pixel, tickPixel, 1.5) << text << " scale " << c.pixelScale;
            times.push_back(t);
        }
        ASSERT_GE(times.size(), 2u) << labels;
        int64_t step = times[1] - times[0];
        // 1, 2 or 5 x 10^k of ns, us, ms, s or ks.
        bool unitStep = false;
        for (double unit : {12.8, 12800.0, 12800000.0, 12800000000.0, 12800000000000.0})
            for (double mant : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0})
                unitStep |= std::llround(unit * mant) == step;
        EXPECT_TRUE(unitStep) << step << " scale " << c.pixelScale;
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_EQ(times[i] - times[i - 1], step);
    }
}

TEST(GraphRulers, PinnedTickFactors)
{
    GraphWindow g(60, 4, 8, 16);
    std::vector<uint8_t> ticks(61);
    // 10,000 ticks a pixel, 80,000 a cell: 11 label characters round to a
    // major step of 100 us (12,800 ticks a microsecond) in ten minor steps.
    EXPECT_EQ(GRAPH_DrawTimeRuler(g.w, 0, 0, 16 * 10000, ticks.data()), 128000);
    // The major tick of 100 us lies at pixel 128, cell 16; its label starts
    // four cells before it.
    EXPECT_EQ(g.RulerCell(1, 16), 0xCA40u);
    EXPECT_EQ(g.RulerRow(0).substr(12, 10), " 100.000us");
    // 8 ticks a pixel, 64 a cell of 5,000 ps (78,125 fs a tick): steps of
    // 100 ns, 1,280 ticks, in ten minor steps.
    EXPECT_EQ(GRAPH_DrawTimeRuler(g.w, 0, 0, 16 * 8, ticks.data()), 128);
    // 2.56 x 10^11 ticks a pixel: the label needs 1,760 s, so 2 ks steps of
    // two minor steps of 1 ks, 12,800,000,000,000 ticks.
    EXPECT_EQ(GRAPH_DrawTimeRuler(g.w, 0, 0, 16 * 256000000000, ticks.data()), 12800000000000);
}

// The step search rounds the label's need in base steps: up to 100 steps
// to a multiple of 10, from 101 on to a multiple of 100. With 8-pixel
// cells a pixel scale of 2 x span gives span ticks a cell; a span of
// 115,075 ticks (microsecond units, v = 9,090) needs 100 base steps for an
// 11-character label, 115,076 (v = 9,091) needs 101.
TEST(GraphRulers, StepSearchAtOneHundredAndOneBaseSteps)
{
    GraphWindow g(60, 4, 8, 16);
    std::vector<uint8_t> ticks(61);
    const struct {
        int64_t span;
        int64_t minor; // ticks
        const char *labels[2]; // the first two major steps after 0
    } cases[] = {
        // 100 base steps: major step 100 (us), 10 divisions.
        {115075, 128000, {" 100.000us", " 200.000us"}},
        // 101 base steps: major step 200, 2 divisions.
        {115076, 1280000, {" 200.000us", " 400.000us"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(GRAPH_DrawTimeRuler(g.w, 0, 0, 2 * c.span, ticks.data()), c.minor);
        const std::string row = g.RulerRow(0);
        const size_t first = row.find(c.labels[0]);
        EXPECT_NE(first, std::string::npos) << row;
        EXPECT_NE(row.find(c.labels[1], first + 1), std::string::npos) << row;
    }
}

TEST(GraphRulers, FirstLabelTimeRoundsDownFarBeforeTheReference)
{
    GraphWindow g(60, 4, 8, 16);
    std::vector<uint8_t> ticks(61);
    // One second a pixel: major steps of 100 s, minor steps of 10 s (10
    // pixels). The start lies 2 x 10^17 ticks before the reference plus
    // half a major step: the minor ticks start at the left edge and the
    // next major tick is 50 pixels in. Rounding towards zero would start
    // the ticks there and leave the first 50 pixels bare.
    int64_t start = -200000000000000000 + 640000000000;
    EXPECT_EQ(GRAPH_DrawTimeRuler(g.w, start, 0, 16 * 12800000000, ticks.data()), 128000000000);
    EXPECT_EQ(g.RulerCell(1, 0), 0xCA60u);
    EXPECT_EQ(g.RulerCell(1, 1), 0xCA62u);
    EXPECT_EQ(g.RulerCell(1, 6), 0xCA42u);
    EXPECT_EQ(ticks[0], 8);
    EXPECT_EQ(ticks[6], 2 | 8);
}

TEST(GraphRulers, RepeatingShortLabelsSwitchToTheLongForm)
{
    GraphWindow g(60, 4, 8, 16);
    std::vector<uint8_t> ticks(61);
    // Ten thousand seconds from the reference at a few ticks a pixel: the
    // short form shows only ks, so consecutive labels read the same.
    int64_t start = 10000 * 12800000000ll;
    GRAPH_DrawTimeRuler(g.w, start, 0, 16 * 2, ticks.data());
    std::string labels = g.RulerRow(0);
    size_t dot = labels.find('.');
    ASSERT_NE(dot, std::string::npos) << labels;
    EXPECT_NE(labels.find("10000."), std::string::npos) << labels;
    EXPECT_EQ(labels.find("ks"), std::string::npos) << labels;
    char text[32];
    CONV_FormatTimeLong(text, start);
    EXPECT_EQ(std::string(text, 20).substr(4, 11), "10000.00000") << text;
}

// --- Value scale ----------------------------------------------------------------

TEST(GraphValueScale, StepsAndLabels)
{
    GraphWindow g(10, 6, 8, 4);   // 6 rows of 4 pixels
    std::vector<uint8_t> rows(6, 0xEE);
    // span = 2 x 4 x 3/8 = 3: hexadecimal step 4, decimal step 5.
    GRAPH_DrawValueScale(g.w, true, false, false, false, false, 0, 3.0 / 8, rows.data());
    std::string all;
    for (int r = 0; r < 6; ++r)
        all += "[" + g.HeadRow(r) + "]";
    // Values 0, 4, 8 at pixel rows 0, 10, 21 from the bottom; the tick cell
    // 0x0C67 + 4 - (row mod 4) at the header's last column.
    EXPECT_EQ(all, "[    0x8j][       \x10][       \x10][    0x4i][       \x10][    0x0k]") << all;
    EXPECT_EQ(g.HeadCell(0, 7), 0x0C67u + 4 - 1);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0x82, 0, 0, 0x81, 0, 0x83}));
    GRAPH_DrawValueScale(g.w, true, false, true, false, false, 0, 3.0 / 8, rows.data());
    all.clear();
    for (int r = 0; r < 6; ++r)
        all += "[" + g.HeadRow(r) + "]";
    EXPECT_EQ(all, "[       \x10][       \x10][     5.j][       \x10][       \x10][     0.k]") << all;
}

} // namespace

namespace {

TEST(GraphValueScale, ScrollBarCountsFromTheTop)
{
    GraphWindow g(10, 6, 8, 4);   // 24 visible pixel rows
    struct Case {
        const char *what;
        int bits;
        double range;
        bool isSigned, none;
        double start, perPixel;
        int64_t position, size;   // on the 0..1,000,000 scale
    } cases[] = {
        {"240 of 1000 visible from 100", 0, 1000, false, false, 100, 10, 660000, 240000},
        {"signed 8-bit values start 128 higher", 8, 1000, true, false, -28, 10, 660000, 240000},
        {"position at least 0, size at least 1", 0, 1e12, false, false, 1e12, 1e-9, 0, 1},
    };
    WinRecord *saved = WIN_Current;
    WIN_Current = g.w;
    for (const Case &c : cases) {
        WIN_SetVScrollBar(1000000, c.position, c.size);
        WinScrollBar expect = g.w->vBar;
        g.w->vBar = WinScrollBar{};
        GRAPH_SetValueScrollBar(g.w, c.bits, c.range, c.isSigned, c.none, c.start, c.perPixel);
        EXPECT_EQ(g.w->vBar, expect) << c.what;
    }
    WIN_Current = saved;
    for (auto [range, none] : {std::pair{0.0, false}, std::pair{1000.0, true}}) {
        g.w->vBar = WinScrollBar{7, 8, 9};
        GRAPH_SetValueScrollBar(g.w, 0, range, false, none, 0, 1);
        EXPECT_EQ(g.w->vBar, (WinScrollBar{7, 8, 9})) << range;
    }
}

} // namespace
