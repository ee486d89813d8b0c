// The 349 built-in icons made into Qt pixmaps (decoding each pixel string
// and its mask, the colour lookup and the pixmap), as the first toolbar,
// menu or dialog that shows them does after every palette change. Target:
// under 2 ms for all 349.
#include <benchmark/benchmark.h>

#include "host/screen/icons.h"
#include "host/screen/qt/qt_icons.h"

#include <QApplication>
#include <QPixmap>

#include <cstdlib>

namespace {

void Start()
{
    static bool started = [] {
        static int argc = 1;
        static char *argv[] = {const_cast<char *>("bench_icons"), nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
        return true;
    }();
    (void)started;
}

void BM_AllIconsToPixmaps(benchmark::State &state)
{
    Start();
    for (auto _ : state) {
        for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
            ScreenIconImage picture;
            SCREEN_IconEntryImage(i, picture);
            QPixmap pixmap = QPixmap::fromImage(screenqt::IconQImage(picture));
            benchmark::DoNotOptimize(pixmap);
        }
    }
    state.SetItemsProcessed(state.iterations() * SCREEN_ICON_COUNT);
}
BENCHMARK(BM_AllIconsToPixmaps)->Unit(benchmark::kMillisecond);

// The pixel strings alone, and with the ARGB images (no pixmap).
void BM_AllIconsDecoded(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
            ScreenIconImage picture;
            SCREEN_IconEntryImage(i, picture);
            benchmark::DoNotOptimize(picture);
        }
    }
    state.SetItemsProcessed(state.iterations() * SCREEN_ICON_COUNT);
}
BENCHMARK(BM_AllIconsDecoded)->Unit(benchmark::kMicrosecond);

void BM_AllIconsToImages(benchmark::State &state)
{
    Start();
    for (auto _ : state) {
        for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
            ScreenIconImage picture;
            SCREEN_IconEntryImage(i, picture);
            QImage image = screenqt::IconQImage(picture);
            benchmark::DoNotOptimize(image);
        }
    }
    state.SetItemsProcessed(state.iterations() * SCREEN_ICON_COUNT);
}
BENCHMARK(BM_AllIconsToImages)->Unit(benchmark::kMillisecond);

// The same with the greyed image of each, as the icons of controls hold.
void BM_AllIconsWithGreyedImage(benchmark::State &state)
{
    Start();
    for (auto _ : state) {
        for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
            ScreenIconImage picture;
            SCREEN_IconEntryImage(i, picture);
            QIcon icon = screenqt::MakeIcon(picture);
            benchmark::DoNotOptimize(icon);
        }
    }
    state.SetItemsProcessed(state.iterations() * SCREEN_ICON_COUNT);
}
BENCHMARK(BM_AllIconsWithGreyedImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
