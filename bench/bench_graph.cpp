// 100,000 random lines into the graphic plane of a 200 x 60-cell window of
// 8 x 16-pixel cells (1600 x 960 pixels, about a tenth of the end points
// outside so that clipping runs too), next to cairo stroking the same lines
// one by one without antialiasing into an A1 surface of the same size
// (target: ours faster).
#include <benchmark/benchmark.h>

#include "core/windows/graph.h"
#include "core/windows/win.h"

#include <cairo.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kCols = 200, kRows = 60, kCellW = 8, kCellH = 16;
constexpr int kWidth = kCols * kCellW, kHeight = kRows * kCellH;
constexpr int kLines = 100000;

struct Line {
    int x0, y0, x1, y1;
};

const std::vector<Line> &Lines()
{
    static const std::vector<Line> lines = [] {
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> x(-80, kWidth + 80), y(-48, kHeight + 48);
        std::vector<Line> v(kLines);
        for (Line &l : v)
            l = {x(rng), y(rng), x(rng), y(rng)};
        return v;
    }();
    return lines;
}

void BM_GraphLines(benchmark::State &state)
{
    WinRecord w;
    w.gfxCellW = kCellW;
    w.gfxCellH = kCellH;
    w.gfxBytesPerCell = 28;
    w.createFlags = WIN_CF_GRAPHIC;
    w.capCols = kCols;
    w.capRows = kRows;
    w.view.visCols = kCols;
    w.view.visRows = kRows;
    std::vector<uint8_t> plane(size_t(kCols) * kRows * 28);
    w.gfx = plane.data();
    for (auto _ : state) {
        for (const Line &l : Lines())
            GRAPH_DrawLine(&w, l.x0, l.y0, l.x1, l.y1, 0);
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_CairoLinesA1(benchmark::State &state)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A1, kWidth, kHeight);
    cairo_t *cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    for (auto _ : state) {
        for (const Line &l : Lines()) {
            cairo_move_to(cr, l.x0 + 0.5, l.y0 + 0.5);
            cairo_line_to(cr, l.x1 + 0.5, l.y1 + 0.5);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_GraphLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoLinesA1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
