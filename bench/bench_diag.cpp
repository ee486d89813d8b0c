// Link diagnostics:
// - BM_PerFile: a peripheral description of 100,000 lines (10,000 register
//   groups with lines, bit fields, hex and scaled fields, in tree nodes)
//   parsed into its definition block. Its peer, BM_TclPerFile, is tclsh
//   sourcing the same statements as procedure calls that collect the same
//   records, timed by tclsh itself. Target: faster than tclsh.
// - BM_ImageChecks: every check of a firmware image of 2 MiB + 16 bytes on
//   its buffer (the digest of 2 MiB the bulk of it), next to
//   BM_Md5sumOfImage, the system's md5sum of the same file in /dev/shm,
//   whose start-up is part of its figure. The note at the end gives md5sum's
//   time over ours (target: at least 0.9).
#include "core/interp/cbf.h"
#include "link/firmware_image.h"
#include "link/md5.h"
#include "link/per.h"
#include "host/platform/platform.h"
#include "bench/stub_display.h"
#include "bench/tcl_source.h"
#include "bench/tool_beside.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 10000;
constexpr int kGroupsPerNode = 98;

// Ten lines per group, a node around every 98 groups: 100,000 lines and a
// few more.
std::string Statements()
{
    std::string s;
    for (int g = 0; g < kGroups; ++g) {
        if (g % kGroupsPerNode == 0)
            s += "TREE.OPEN \"Unit " + std::to_string(g / kGroupsPerNode) + "\"\n";
        const std::string from = std::to_string(0x1000 + 4 * g), to = std::to_string(0x1000 + 4 * g + 3);
        s += "GROUP FD:" + from + ".--" + to + ". \"Register block " + std::to_string(g) + "\"\n";
        s += "LINE 0 \"CTRL,control\"\n";
        s += "BIT 7 \"EN\" \"off,on\"\n";
        s += "BIT 6 \"IE\" \"no,yes\"\n";
        s += "BIT 0--1 \"MODE\" \"idle,run,stop,test\"\n";
        s += "HEXFLD 1 \"DATA\"\n";
        s += "BITFLD 2 0--3 \"SEL\" \"a,b,c,d\"\n";
        s += "HEXMASK 3 0--7 2 1 \"SCALE\"\n";
        s += "TEXTLINE \"status\"\n";
        s += "LINE 2 \"STAT\"\n";
        if (g % kGroupsPerNode == kGroupsPerNode - 1 || g == kGroups - 1)
            s += "TREE.END\n";
    }
    return s;
}

std::string TclText()
{
    std::string s = "set records {}\n"
                    "proc TREE.OPEN {title} {global records; lappend records [list TREE $title]}\n"
                    "proc TREE.END {} {global records; lappend records END}\n"
                    "proc GROUP {range title} {global records; lappend records [list GROUP $range $title]}\n"
                    "proc LINE {offset name} {global records; lappend records [list LINE $offset $name]}\n"
                    "proc BIT {bits name values} {global records; "
                    "lappend records [list BIT $bits $name [split $values ,]]}\n"
                    "proc HEXFLD {offset name} {global records; lappend records [list HEXFLD $offset $name]}\n"
                    "proc BITFLD {offset bits name values} {global records; "
                    "lappend records [list BITFLD $offset $bits $name [split $values ,]]}\n"
                    "proc HEXMASK {offset bits mult add name} {global records; "
                    "lappend records [list HEXMASK $offset $bits $mult $add $name]}\n"
                    "proc TEXTLINE {text} {global records; lappend records [list TEXT $text]}\n";
    return s + Statements();
}

void BM_PerFile(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    const std::string text = Statements();
    for (auto _ : state) {
        if (!PER_ParseFile(text.c_str(), text.size(), "big.per")) {
            state.SkipWithError("the description did not parse");
            return;
        }
        PER_FreeBlock(PER_TakeParsed());
    }
    state.counters["lines"] = double(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(BM_PerFile)->Unit(benchmark::kMillisecond);

void BM_TclPerFile(benchmark::State &state)
{
    RunTclSource(state, TclText(), "per");
}
BENCHMARK(BM_TclPerFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

double g_bestChecks = 1e9, g_bestMd5sum = 1e9;

// A BTV3 image of 2 MiB + 16 bytes ending with its digest.
const std::vector<uint8_t> &Image()
{
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> d = PseudoRandomBytes((size_t(2) << 20) + 16, 7);
        std::memcpy(d.data(), "BTV3", 4);
        std::memcpy(d.data() + 21, "Wendelmark", 10);
        std::memcpy(d.data() + 48, "8.12", 5);
        MD5_Compute(d.data() + d.size() - 16, d.data(), d.size() - 16);
        return d;
    }();
    return image;
}

void BM_ImageChecks(benchmark::State &state)
{
    const auto &image = Image();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const FirmwareImageCheck r = DIAG_CheckFirmwareImage(image.data(), image.size(), 40);
        benchmark::DoNotOptimize(r);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.error != nullptr) {
            state.SkipWithError(r.error);
            break;
        }
        g_bestChecks = std::min(g_bestChecks, seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ImageChecks)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Md5sumOfImage(benchmark::State &state)
{
    ShmFile file("image", Image());
    RunToolIterations(state, {"md5sum", file.path}, g_bestMd5sum);
}
BENCHMARK(BM_Md5sumOfImage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_bestChecks < 1e9 && g_bestMd5sum < 1e9)
        std::printf("Image checks of 2 MiB: ours %.2f ms, md5sum %.2f ms (best runs); ratio %.3f (target >= 0.9)\n",
                    g_bestChecks * 1e3, g_bestMd5sum * 1e3, g_bestMd5sum / g_bestChecks);
    return 0;
}
