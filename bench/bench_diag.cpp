// Link diagnostics:
// - BM_PerFile: a peripheral description of 100,000 lines (10,000 register
//   groups with lines, bit fields, hex and scaled fields, in tree nodes)
//   parsed into its definition block. Its peer, BM_TclPerFile, is tclsh
//   sourcing the same statements as procedure calls that collect the same
//   records, timed by tclsh itself. Target: faster than tclsh.
#include "core/interp/cbf.h"
#include "link/per.h"
#include "bench/stub_display.h"
#include "bench/tcl_source.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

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

} // namespace

BENCHMARK_MAIN();
