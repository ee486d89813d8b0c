// Painting a character window under the offscreen platform: (a) a full
// redraw of a 200 x 100 cell window, (b) the repaint of one changed cell.
// The grid holds what a busy window shows: on every row several runs of
// different attributes (normal, selected, coloured, bold), blanks and a few
// control glyphs. Targets: (a) under 8 ms, (b) under 0.5 ms. (c) a full
// redraw of 200 x 100 waveform cells (steady levels, edges, bus text,
// markers and a band) under 8 ms.
#include <benchmark/benchmark.h>

#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace {

constexpr int kCols = 200;
constexpr int kRows = 100;

QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_render";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto *a = new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        screenqt::CreateFonts();
        screenqt::ProbeCapabilities();
        return a;
    }();
    return *app;
}

screen::ReadGrid MakeGrid()
{
    static const uint32_t kAttrs[] = {0, 1, 2, 8, 10, 0x4000};
    screen::ReadGrid g;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            screen::ReadCell &c = g.At(col, row);
            c.written = true;
            c.attr = kAttrs[(col / 23 + row) % 6];
            int k = (col * 7 + row * 3) % 61;
            c.ch = uint8_t(k == 0 ? 10 : k < 52 ? 'A' + k % 26 + (k > 25 ? 6 : 0) : ' ');
        }
    return g;
}

struct Surface {
    QImage image{kCols * 8, kRows * 16, QImage::Format_ARGB32_Premultiplied};
    screen::ReadGrid grid = MakeGrid();
    screenqt::CellSize cell;
    Surface()
    {
        cell = screenqt::CellSize{int(SCREEN_Metrics.medium.height), int(SCREEN_Metrics.medium.width)};
        image = QImage(kCols * cell.width, kRows * cell.height, QImage::Format_ARGB32_Premultiplied);
    }
};

void BM_FullRedraw(benchmark::State &state)
{
    App();
    Surface s;
    for (auto _ : state) {
        QPainter p(&s.image);
        screenqt::RenderCells(p, s.grid, s.cell, 0, QRect(0, 0, kCols, kRows));
    }
    state.counters["cells"] = kCols * kRows;
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_OneCell(benchmark::State &state)
{
    App();
    Surface s;
    int i = 0;
    for (auto _ : state) {
        int col = (i * 37) % kCols, row = (i * 11) % kRows;
        ++i;
        s.grid.At(col, row).ch = uint8_t('a' + i % 26);
        // What the window's paint event does for the one-cell update region.
        QPainter p(&s.image);
        p.setClipRect(QRect(col * s.cell.width, row * s.cell.height, s.cell.width, s.cell.height));
        screenqt::RenderCells(p, s.grid, s.cell, 0, QRect(col, row, 1, 1));
    }
}
BENCHMARK(BM_OneCell)->Unit(benchmark::kMillisecond);

// Timing rows: each row one run of waveform cells whose records change
// every few cells, as a busy trace does.
screen::ReadGrid MakeWaveGrid()
{
    static const uint8_t kAttrs[] = {240, 241, 245};
    screen::ReadGrid g;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            screen::ReadCell &c = g.At(col, row);
            c.written = true;
            c.attr = kAttrs[row % 3];
            c.record.assign(12, 0);
            int k = (col / 3 + row) % 7;
            c.record[0] = k < 3 ? 0xFF : 0x0F;
            c.record[1] = k == 3 ? 0x18 : 0;
            c.record[7] = k == 5 ? uint8_t('0' + row % 10) : 0;
            c.record[6] = col == 120 ? 0x10 : 0;
            c.record[10] = col >= 40 && col < 60 ? 0xFF : 0;
        }
    return g;
}

void BM_WaveformRedraw(benchmark::State &state)
{
    App();
    Surface s;
    s.grid = MakeWaveGrid();
    for (auto _ : state) {
        QPainter p(&s.image);
        screenqt::RenderCells(p, s.grid, s.cell, 0, QRect(0, 0, kCols, kRows));
    }
    state.counters["cells"] = kCols * kRows;
}
BENCHMARK(BM_WaveformRedraw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
