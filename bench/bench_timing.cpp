// Samples turned into timing-window pixels per second: a recording of 16M
// samples fitted to a data area of 1600 pixels (200 cells of 8) drawn cold
// (every summary computed on the way) and warm (after a zoom step, the
// summaries cached), and a scroll by one cell (one column drawn). Targets:
// at least 1 G samples a second warm, 50 M cold, a one-cell scroll under
// 1 ms. With gtkwave, sigrok-cli and Xvfb installed, the peer loads the
// converter's VCD of the same samples and zooms it to best fit in a window
// of that width, timed from start to exit less the run of an empty capture.
#include <benchmark/benchmark.h>

#include "bench/analyzer_host.h"
#include "bench/side_by_side.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "instruments/analyzer/tim.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// 16,777,216 samples, a multiple of 4096, so the recording is written in 4096 whole blocks with no
// remainder.
constexpr uint32_t kSamples = 16u << 20;
constexpr int32_t kColumns = 200, kCellWidth = 8;

// The first, second and fourth hold samples per second, but g_scroll holds seconds; main() scales
// them differently for that reason.
std::vector<double> g_cold, g_warm, g_scroll, g_peer;
bool g_peerTimedOut = false;
constexpr int kPeerTimeoutSeconds = 300;

// Eight single lines and two 8-bit buses. The single masks are bits 0, 1, 2, 8, 9, 16, 24 and 25,
// the same signals the peer is told to show, so a change here needs one in its script too.
const std::vector<TimRenderRow> kRows = {
    {.mask = 0x1}, {.mask = 0x2}, {.mask = 0x4}, {.mask = 0x100}, {.mask = 0x200}, {.mask = 0x10000},
    {.mask = 0x1000000}, {.mask = 0x2000000}, {.mask = 0xFF, .shift = 0, .bus = true},
    {.mask = 0xFF00, .shift = 8, .bus = true},
};

// Writes the same samples twice, as a recording for TIM_LoadFile and as bare channel bytes for the
// converter, and removes the folder with all its files at the end.
struct Recording {
    std::string dir;
    Recording()
    {
        // File() and Raw() build their paths from dir, so it has to be set before the streams are
        // opened.
        dir = BENCH_StartAnalyzerHost("kv7timingbench");
        // The fixed seed gives the same samples in every run, which keeps results comparable.
        std::mt19937 random(5);
        std::ofstream tad(File(), std::ios::binary);
        std::ofstream raw(Raw(), std::ios::binary);
        TimFileHeader h{.mode = 0, .count = kSamples};
        uint8_t header[TIM_FILE_HEADER_SIZE];
        TIM_EncodeHeader(h, header);
        tad.write(reinterpret_cast<const char *>(header), sizeof header);
        std::vector<uint8_t> block(16 * 4096);
        uint32_t word = 0;
        for (uint32_t r = 0; r < kSamples; r += 4096) {
            for (uint32_t k = 0; k < 4096; ++k) {
                // Mostly steady lines, a few toggling ones, a bus now and then.
                word ^= random() & 0x01030107;
                // Samples 0, 5000, 10000 and so on change the bits of the second bus at random,
                // about 3,356 times in the recording.
                if ((r + k) % 5000 == 0)
                    word ^= 0x0000FF00u & random();
                TimSampleRecord rec;
                // Time advances by 256 per sample, so the last record stands at 16,777,215 * 256 =
                // 4,294,967,040.
                rec.time = uint64_t(r + k) * 256;
                // The lowest byte goes first: a word of 0x01020304 gives the channels 04, 03, 02,
                // 01. The raw file takes these four bytes as they are, so bit n of the word is
                // channel n for the converter.
                for (int b = 0; b < 4; ++b)
                    rec.channels[b] = uint8_t(word >> (8 * b));
                TIM_EncodeRecord(rec, block.data() + 16 * k);
                raw.write(reinterpret_cast<const char *>(rec.channels), 4);
            }
            tad.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size()));
        }
    }
    ~Recording() { std::filesystem::remove_all(dir); }
    std::string File() const { return dir + "/rec.tad"; }
    std::string Raw() const { return dir + "/rec.bin"; }
    std::string Vcd() const { return dir + "/rec.vcd"; }
};

// Built on first use and shared by the benchmarks, so the files are written once and not at all
// when no benchmark asks for them.
Recording &Data()
{
    static Recording r;
    return r;
}

// A load error arrives as an exception, which is turned into a skipped benchmark. On false the
// caller must return at once; on true it ends with TIM_CloseFile.
bool Load(benchmark::State &state)
{
    try {
        TIM_LoadFile(Data().File().c_str());
    } catch (const ErrUnwind &e) {
        state.SkipWithError(("LOAD failed: " + e.key).c_str());
        return false;
    }
    return true;
}

// Needs a loaded file, since the first and last times are read through pointers of the source. The
// view refers to that shared source and holds no samples.
TimTimingView FittedView()
{
    TimTimingView v;
    v.source = &TIM_FileSource();
    v.columns = kColumns;
    v.cellWidth = kCellWidth;
    TIM_ViewZoomToRange(v, *v.source->firstTime, *v.source->lastTime, kColumns);
    return v;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Room for 10 rows of 200 cells. The canvas points into bytes, so bytes must be declared first,
// and a copy of this struct would still draw into the original's memory.
struct Canvas {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRows.size() * kColumns * TIM_CELL_BYTES);
    TimCanvas canvas{.cells = bytes.data(), .stride = kColumns, .columns = kColumns, .rows = int32_t(kRows.size()),
                     .cellWidth = kCellWidth};
};

void BM_FitCold(benchmark::State &state)
{
    if (!Load(state))
        return;
    Canvas c;
    for (auto _ : state) {
        TimTimingView v = FittedView();
        // The cache is emptied in each iteration, ahead of the clock, so that every draw has to
        // compute its summaries again and the emptying is not counted.
        TIM_ResetCache(TIM_FileSource().cache);
        const auto start = std::chrono::steady_clock::now();
        TIM_DrawColumns(v, c.canvas, kRows.data(), 0, kColumns, TimDeadline{});
        const double s = Seconds(start);
        state.SetIterationTime(s);
        // The rate counts the whole recording, not the pixels: a draw of 0.2 s gives about 84 M
        // samples a second.
        g_cold.push_back(kSamples / s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
    TIM_CloseFile();
}

void BM_FitWarmAfterZoomStep(benchmark::State &state)
{
    if (!Load(state))
        return;
    Canvas c;
    TimTimingView v = FittedView();
    // This untimed draw fills the cache that the timed ones rely on.
    TIM_DrawColumns(v, c.canvas, kRows.data(), 0, kColumns, TimDeadline{});
    for (auto _ : state) {
        // The steps are taken on a copy, in by one and out again, so that any rounding in them
        // cannot add up over the iterations.
        TimTimingView z = v;
        TIM_ViewZoomStep(z, -1);
        TIM_ViewZoomStep(z, +1);
        const auto start = std::chrono::steady_clock::now();
        TIM_DrawColumns(z, c.canvas, kRows.data(), 0, kColumns, TimDeadline{});
        const double s = Seconds(start);
        state.SetIterationTime(s);
        g_warm.push_back(kSamples / s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
    TIM_CloseFile();
}

void BM_ScrollOneCell(benchmark::State &state)
{
    if (!Load(state))
        return;
    Canvas c;
    TimTimingView v = FittedView();
    // Half the recording in view, so that a scroll stays inside it.
    TIM_ViewZoomStep(v, -1);
    // Draws the full page untimed, so the loop starts with the summaries for this zoom already in
    // use.
    TIM_DrawColumns(v, c.canvas, kRows.data(), 0, kColumns, TimDeadline{});
    for (auto _ : state) {
        TIM_ViewScrollPixels(v, kCellWidth);
        // With half the recording in view, a start beyond the middle would show time after the
        // last sample, so the view goes back to the beginning.
        if (v.startTime > *v.source->lastTime / 2)
            v.startTime = 0;
        const auto start = std::chrono::steady_clock::now();
        // The end of the range is exclusive: 199 to 200 draws only the last column, the one a
        // scroll to later times uncovers.
        TIM_DrawColumns(v, c.canvas, kRows.data(), kColumns - 1, kColumns, TimDeadline{});
        const double s = Seconds(start);
        state.SetIterationTime(s);
        g_scroll.push_back(s);
    }
    TIM_CloseFile();
}

// gtkwave under Xvfb on the converter's VCD, zoomed to best fit, quitting.
void BM_PeerWaveViewer(benchmark::State &state)
{
    if (std::system("command -v gtkwave >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1 && "
                    "command -v sigrok-cli >/dev/null 2>&1") != 0) {
        state.SkipWithError("gtkwave, Xvfb or sigrok-cli is not installed");
        return;
    }
    Recording &d = Data();
    const std::string vcd = d.Vcd(), empty = d.dir + "/empty.vcd", tcl = d.dir + "/fit.tcl";
    // Conversion is slow, so an existing VCD is used again. At the given rate of 1 MHz one sample
    // is one microsecond.
    if (!std::filesystem::exists(vcd) &&
        std::system(("sigrok-cli -I binary:numchannels=32:samplerate=1000000 -i " + d.Raw() + " -O vcd -o " + vcd +
                     " 2>/dev/null && sed -i '/^META /d' " + vcd).c_str()) != 0) {
        state.SkipWithError("the converter failed");
        return;
    }
    {
        // The block around these two streams closes them, so both files are complete on disk
        // before gtkwave reads them. The empty capture has one wire and two time stamps.
        std::ofstream e(empty);
        e << "$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! a $end\n$upscope $end\n"
             "$enddefinitions $end\n#0\n0!\n#1\n";
        std::ofstream t(tcl);
        // The converter writes a line of its own options ahead of the VCD, which
        // the viewer refuses: it is taken out.
        t << "gtkwave::addSignalsFromList [list libsigrok.0 libsigrok.1 libsigrok.2 libsigrok.8 libsigrok.9 "
             "libsigrok.16 libsigrok.24 libsigrok.25]\n"
             "gtkwave::/Time/Zoom/Zoom_Best_Fit\ngtkwave::/File/Quit\n";
    }
    // Returns the seconds of one run, -2 when `timeout` ended it (its exit status is then 124) and
    // -1 on any other failure; callers can test for below zero.
    auto run = [&](const std::string &file) {
        const std::string command = "timeout " + std::to_string(kPeerTimeoutSeconds) +
                                    " xvfb-run -a -s '-screen 0 1700x900x24' gtkwave -S " + tcl + " " + file +
                                    " >/dev/null 2>&1";
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        if (WIFEXITED(rc) && WEXITSTATUS(rc) == 124)
            return -2.0; // timed out
        return rc == 0 ? Seconds(start) : -1.0;
    };
    for (auto _ : state) {
        // The empty capture costs the start of Xvfb and gtkwave and the exit, so the difference
        // leaves the loading and zooming of the samples.
        const double base = run(empty), full = run(vcd);
        if (base < 0 || full < 0) {
            // The peer's rate is then below the samples over the time-out.
            g_peerTimedOut = base >= 0 && full == -2.0;
            state.SkipWithError("gtkwave failed or timed out");
            break;
        }
        // Noise could make the difference zero or negative; the floor of a microsecond keeps the
        // time positive and the division below defined.
        state.SetIterationTime(std::max(full - base, 1e-6));
        g_peer.push_back(kSamples / std::max(full - base, 1e-6));
    }
}

// With fixed counts the library runs each function once instead of trying growing counts, so the
// recording is not loaded again and again. UseManualTime makes it take the times given to
// SetIterationTime.
BENCHMARK(BM_FitCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FitWarmAfterZoomStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScrollOneCell)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PeerWaveViewer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark that was filtered out or skipped leaves its vector empty, so each note is
    // printed only when all the medians it needs exist.
    if (!g_cold.empty() && !g_warm.empty() && !g_scroll.empty())
        std::printf("16M samples fitted to 1600 pixels (medians): cold %.0f M samples/s (target >= 50), warm %.0f M "
                    "samples/s (target >= 1000); one-cell scroll %.3f ms (target < 1)\n",
                    BenchMedian(g_cold) / 1e6, BenchMedian(g_warm) / 1e6, BenchMedian(g_scroll) * 1e3);
    if (!g_peer.empty() && !g_warm.empty())
        std::printf("wave viewer peer: %.1f M samples/s; warm over peer %.1f, cold over peer %.1f\n",
                    BenchMedian(g_peer) / 1e6, BenchMedian(g_warm) / BenchMedian(g_peer),
                    BenchMedian(g_cold) / BenchMedian(g_peer));
    // 16,777,216 samples over 300 s are about 0.056 M a second, printed as 0.06: an upper bound
    // for the peer, not a measured rate.
    if (g_peerTimedOut)
        std::printf("wave viewer peer: no fit within %d s, below %.2f M samples/s\n", kPeerTimeoutSeconds,
                    kSamples / double(kPeerTimeoutSeconds) / 1e6);
    // Missed targets are only visible in the printed text; the exit status stays 0.
    return 0;
}
