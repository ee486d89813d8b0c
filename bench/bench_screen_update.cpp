// One screen update of a 200 x 100 window after (a) one changed cell and
// (b) every cell changed, against a host that takes the packets and answers
// at once. Reported: time per update and bytes sent per update; for (b) also
// the ratio of the bytes sent to the least the cell stream needs for the
// same cells. Targets: (a) under 20 us, (b) under 2 ms, ratio under 1.10.
#include <benchmark/benchmark.h>

#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kCols = 200;
constexpr int kRows = 100;

uint64_t g_packetBytes = 0;

void Dispatch(uint8_t *request, uint8_t *reply)
{
    uint8_t row = request[2], code = request[3];
    HOST_PutU16(reply, 0);
    if (row == 4 && code == 3) {
        uint8_t caps[128] = {};
        caps[1] = 88;
        HOST_PutU16(caps + 70, 300);
        HOST_PutU16(caps + 72, 200);
        caps[66] = caps[88] = caps[90] = 8;
        caps[67] = caps[89] = caps[91] = 16;
        HOST_PutU16(reply, sizeof caps);
        std::memcpy(reply + 2, caps, sizeof caps);
    } else if (row == 0 && code == 0x23) {
        g_packetBytes += HOST_GetU16(request) + 2u;
    }
}

uint32_t Ticks() { return 0; }
void Nothing() {}
uint64_t Micros() { return 0; }
void SleepMs(uint32_t) {}
void WaitUs(int64_t) {}
void Wait(uint32_t) {}
[[noreturn]] void Quit(int) { std::abort(); }

const HostServices kServices = {
    .dispatchRequest = Dispatch,
    .getTicks = Ticks,
    .startTickBase = Nothing,
    .getMicroseconds = Micros,
    .sleep = SleepMs,
    .waitMicroseconds = WaitUs,
    .messageLoopWait = Wait,
    .messageLoopPoll = Nothing,
    .runPendingModalRequest = nullptr,
    .startInputTimer = nullptr,
    .guiInputQueued = nullptr,
    .quitMessageLoop = Quit,
    .warningBox = nullptr,
    .memoryUsagePermille = nullptr,
    .consoleLine = nullptr,
    .unattended = nullptr,
    .waitServerSockets = nullptr,
    .serverListening = nullptr,
    .usableProcessors = nullptr,
    .threadCpuTimeMs = nullptr,
};

WinRecord *OpenWindow()
{
    HOST_InstallServices(&kServices);
    WIN_Init();
    WIN_SetDefaultBufferSize(kCols, kRows);
    WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
    w->contentWidth = kCols;
    w->contentHeight = kRows;
    WIN_OpenWindow();
    w->view.visCols = kCols;
    w->view.visRows = kRows;
    WIN_ApplyLostRect(w->slot, kCols - 1, kRows - 1, 0, 0);
    DSP_SendScreenUpdate();
    return w;
}

// Text as a listing would show it: words of letters and runs of blanks.
uint32_t TextCell(int col, int row, int variant)
{
    int word = (col + row * 7 + variant) % 11;
    char ch = word < 2 ? ' ' : char('a' + (col * 3 + row + variant) % 26);
    return uint32_t(uint8_t(ch)) | 0x0700u;
}

// The least bytes a cell stream needs for the rows: a position code per
// row, every run of equal characters in its shortest form, one attribute.
uint64_t LeastStreamBytes(WinRecord *w)
{
    uint64_t bytes = 2;
    for (int r = 0; r < kRows; ++r) {
        bytes += 3;
        for (int c = 0; c < kCols;) {
            int n = 1;
            while (c + n < kCols && w->Cell(c + n, r) == w->Cell(c, r))
                ++n;
            bytes += n >= 3 ? (n >= 255 ? 5 : 3) : uint64_t(n);
            c += n;
        }
    }
    return bytes;
}

void BM_UpdateOneChangedCell(benchmark::State &state)
{
    WinRecord *w = OpenWindow();
    g_packetBytes = 0;
    int i = 0;
    for (auto _ : state) {
        w->Cell(i % kCols, (i / kCols) % kRows) ^= 1;
        w->updateFlags |= WIN_UPD_CELLS;
        DSP_SendScreenUpdate();
        ++i;
    }
    state.counters["bytes_per_update"] = benchmark::Counter(double(g_packetBytes) / double(state.iterations()));
    WIN_CloseAll();
}
BENCHMARK(BM_UpdateOneChangedCell)->Unit(benchmark::kMicrosecond);

void BM_UpdateEveryCellChanged(benchmark::State &state)
{
    WinRecord *w = OpenWindow();
    g_packetBytes = 0;
    uint64_t least = 0;
    int variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++variant;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                w->Cell(c, r) = TextCell(c, r, variant);
        w->updateFlags |= WIN_UPD_CELLS;
        least += LeastStreamBytes(w) + 8;
        state.ResumeTiming();
        DSP_SendScreenUpdate();
    }
    state.counters["bytes_per_update"] = benchmark::Counter(double(g_packetBytes) / double(state.iterations()));
    state.counters["bytes_over_least"] = benchmark::Counter(double(g_packetBytes) / double(least));
    WIN_CloseAll();
}
BENCHMARK(BM_UpdateEveryCellChanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
