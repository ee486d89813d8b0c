// TDI bits per second of the byte-code player: a .jbc that plays N rounds of
// an 8-bit instruction scan, a 4096-bit data scan from a Boolean array and
// 16 idle cycles, into a pin hook that only counts. The rate counts the TDI
// bits of the scans themselves (8 + 4096 per round), as an SVF player's
// SIR/SDR would be counted.
#include "jtag/jbc.h"
#include "link/link.h"
#include "tests/testtools/quiet_services.h"
#include "tests/testtools/jbc_asm.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

uint64_t g_steps = 0;
uint64_t g_ones = 0;

void CountingHook(uint32_t, uint32_t, uint8_t *steps, uint32_t count, uint32_t)
{
    g_steps += count;
    for (uint32_t i = 0; i < count; ++i)
        g_ones += (steps[i] >> 2) & 1;
}

std::vector<uint8_t> ScanProgram(int rounds)
{
    std::string bits;
    for (int i = 0; i < 4096; ++i)
        bits.push_back(((i * 7) % 3) == 0 ? '1' : '0');
    std::string listing = "version 0\nbool D 4096 \"" + bits + "\"\nscalar I\n";
    listing += "PUSH 0\nSTORE I\nPUSH body\nPUSH " + std::to_string(rounds - 1) + "\nPUSH 1\nbody:\n";
    listing += "PUSH 8\nPUSH 0x55\nIRSCANV\n";          // instruction scan
    listing += "PUSH 4096\nPUSH 0\nDRSCAN D\n";         // data scan
    listing += "PUSH 0\nPUSH 16\nWAIT IDLE IDLE\n";     // 16 idle cycles
    listing += "LOOP I\nPUSH 0\nEXIT\n";
    return jbcasm::Assemble(listing);
}

void BM_JbcScans(benchmark::State &state)
{
    int rounds = int(state.range(0));
    std::vector<uint8_t> file = ScanProgram(rounds);
    JAM_Services = jtagtools::QuietServices(0);
    LINK_TargetBusHooks.JtagShiftHook = CountingHook;
    JamOptionsCurrent = JamOptions{};
    JamOptionsCurrent.outAddress = 0x100;
    const char *defines[] = {nullptr};
    for (auto _ : state) {
        int32_t position = 0, exitCode = -1;
        int format = 0;
        int status = JBC_Execute(file.data(), file.size(), nullptr, 0, nullptr, defines, true, &position,
                                 &exitCode, &format);
        JAM_FlushSteps();
        if (status != 0 || exitCode != 0)
            state.SkipWithError("the program failed");
    }
    state.counters["tdi_bits/s"] =
        benchmark::Counter(double(state.iterations()) * rounds * (8 + 4096), benchmark::Counter::kIsRate);
    state.counters["tck/round"] = double(g_steps) / double(state.iterations()) / rounds;
    LINK_TargetBusHooks.JtagShiftHook = nullptr;
    JAM_Services = &JAM_CoreServices;
    g_steps = 0;
}
BENCHMARK(BM_JbcScans)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
