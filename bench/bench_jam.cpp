// TDI bits per second of the text player: a STAPL .jam that plays N rounds of
// an 8-bit instruction scan, a 4096-bit data scan from a Boolean array and
// 16 idle cycles, into a pin hook that only counts. The rounds and the bit
// pattern are those of bench_jtag's byte-code program, so the two rates
// compare the players; the rate counts the TDI bits of the scans (8 + 4096
// per round), as an SVF player's SIR/SDR would be counted.
#include "jtag/jam.h"
#include "link/link.h"
#include "tests/testtools/quiet_services.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

uint64_t g_steps = 0;

void CountingHook(uint32_t, uint32_t, uint8_t *, uint32_t count, uint32_t) { g_steps += count; }

std::string ScanProgram(int rounds)
{
    // Element i is 1 when i * 7 % 3 == 0; the last hex digit holds elements 0..3.
    std::string hex;
    for (int digit = 4096 / 4 - 1; digit >= 0; --digit) {
        int v = 0;
        for (int b = 0; b < 4; ++b)
            v |= (((digit * 4 + b) * 7) % 3 == 0 ? 1 : 0) << b;
        hex += "0123456789ABCDEF"[v];
    }
    return "ACTION RUN = P;\n"
           "PROCEDURE P;\n"
           "BOOLEAN D[4096] = $" + hex + ";\n"
           "INTEGER I;\n"
           "FOR I = 1 TO " + std::to_string(rounds) + ";\n"
           "IRSCAN 8, $55;\n"
           "DRSCAN 4096, D[4095..0];\n"
           "WAIT 16 CYCLES;\n"
           "NEXT I;\n"
           "EXIT 0;\n"
           "ENDPROC;\n";
}

void BM_JamScans(benchmark::State &state)
{
    int rounds = int(state.range(0));
    std::string text = ScanProgram(rounds);
    text.append(16, '\xFF');
    JAM_Services = jtagtools::QuietServices(0);
    LINK_TargetBusHooks.JtagShiftHook = CountingHook;
    JamOptionsCurrent = JamOptions{};
    JamOptionsCurrent.outAddress = 0x100;
    const char *defines[] = {nullptr};
    g_steps = 0;
    for (auto _ : state) {
        int32_t line = 0, exitCode = -1;
        int version = 0;
        int status = JAM_Execute(reinterpret_cast<const uint8_t *>(text.data()), text.size() - 16, nullptr, 0,
                                 "RUN", defines, true, &line, &exitCode, &version);
        JAM_FlushSteps();
        if (status != 0 || exitCode != 0)
            state.SkipWithError("the program failed");
    }
    state.counters["tdi_bits/s"] =
        benchmark::Counter(double(state.iterations()) * rounds * (8 + 4096), benchmark::Counter::kIsRate);
    state.counters["tck/round"] = double(g_steps) / double(state.iterations()) / rounds;
    LINK_TargetBusHooks.JtagShiftHook = nullptr;
    JAM_Services = &JAM_CoreServices;
}
BENCHMARK(BM_JamScans)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
