// The dialog controls and the status bar under the offscreen platform: (a)
// op 49 with 1,000 elements (edit fields, check boxes, buttons, texts and
// lists) made into controls, (b) op 50 with one change, (c) one status
// field's text. Targets: (b) under 100 us, (c) under 50 us.
#include <benchmark/benchmark.h>

#include "host/hostfw.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/screen.h"
#include "bench/screen_packets.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWindow = 2;
constexpr int kElements = 1000;

using Packet = BenchPacket;

void Start()
{
    BenchStartScreen("bench_screen_dialog", kWindow);
}

// Five kinds in turn, ten to a row of the dialog.
std::vector<uint8_t> ElementsPacket()
{
    static const struct {
        uint8_t kind;
        const char *text;
    } kinds[] = {{6, ""}, {1, "Check"}, {13, "Button"}, {7, "Label"}, {17, "a,b,c"}};
    Packet p;
    p.B(49).B(kWindow);
    for (int i = 0; i < kElements; ++i) {
        uint32_t x = uint32_t(i % 10) * 20, y = uint32_t(i / 10) * 4;
        const auto &k = kinds[i % 5];
        p.B(k.kind).N(x + 17).N(y + 3).N(x).N(y).T(k.text);
    }
    p.B(0);
    p.Done();
    return p.bytes;
}

void BM_BuildThousandControls(benchmark::State &state)
{
    Start();
    std::vector<uint8_t> packet = ElementsPacket();
    for (auto _ : state) {
        SCREEN_InterpretDisplay(packet.data(), nullptr);
        state.PauseTiming();
        // An unchanged list keeps its controls: a one-element list in
        // between makes the next run build all of them again.
        Packet other;
        other.B(49).B(kWindow).B(7).N(1).N(1).N(0).N(0).T("x").B(0);
        SCREEN_InterpretDisplay(other.Done(), nullptr);
        screenqt::DeleteRetiredWidgets();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_BuildThousandControls)->Unit(benchmark::kMillisecond);

void BM_OneChange(benchmark::State &state)
{
    Start();
    std::vector<uint8_t> packet = ElementsPacket();
    SCREEN_InterpretDisplay(packet.data(), nullptr);
    Packet on, off;
    on.B(50).B(kWindow).B(1).W(1).B(1).B(0);
    off.B(50).B(kWindow).B(1).W(1).B(0).B(0);
    const uint8_t *a = on.Done(), *b = off.Done();
    bool flip = false;
    for (auto _ : state) {
        SCREEN_InterpretDisplay(flip ? a : b, nullptr);
        flip = !flip;
    }
}
BENCHMARK(BM_OneChange)->Unit(benchmark::kMicrosecond);

void BM_StatusField(benchmark::State &state)
{
    Start();
    Packet layout;
    layout.B(21).B(255).B(0).B(255).B(10).B(10).B(0);
    SCREEN_InterpretDisplay(layout.Done(), nullptr);
    Packet one, two;
    one.B(21).B(1).B(0).T("running");
    two.B(21).B(1).B(7).T("stopped");
    const uint8_t *a = one.Done(), *b = two.Done();
    bool flip = false;
    for (auto _ : state) {
        SCREEN_InterpretDisplay(flip ? a : b, nullptr);
        flip = !flip;
    }
}
BENCHMARK(BM_StatusField)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
