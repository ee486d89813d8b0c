// The command history: one million additions at HISTory.SIZE 100000, and
// filtered recalls through a full history.
#include <benchmark/benchmark.h>

#include "core/interp/history.h"

#include <string>
#include <vector>

namespace {

// Times additions to the command history and filtered recalls from it, both fed in rotation from
// the same 1,000 lines. The lines are built before the clock runs and all differ, so no addition
// repeats the one just before it. One in ten ends in /REG, the rest in /Long.
std::vector<std::string> Lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back("Data.dump 0x" + std::to_string(i * 7919) + "++0x" + std::to_string(i % 97) +
                        (i % 10 == 0 ? " /REG" : " /Long"));
    return lines;
}

void BM_AddMillion(benchmark::State &state)
{
    const std::vector<std::string> lines = Lines();
    for (auto _ : state) {
        // Setting up the history again is part of each timed iteration.
        HIST_Init(HIST_SIZE_MAX);
        for (int i = 0; i < 1000000; ++i)
            HIST_AddCommand(lines[size_t(i) % lines.size()].c_str());
        benchmark::DoNotOptimize(HIST_CommandCount());
    }
}
BENCHMARK(BM_AddMillion)->Unit(benchmark::kMillisecond);

void BM_FilteredRecalls(benchmark::State &state)
{
    const std::vector<std::string> lines = Lines();
    HIST_Init(HIST_SIZE_MAX);
    for (int i = 0; i < 100000; ++i)
        HIST_AddCommand(lines[size_t(i) % lines.size()].c_str());
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // True for i = 0, 100, 200 and so on: 100 resets among the 10,000 recalls.
            if (i % 100 == 0)
                HIST_RecallReset();
            benchmark::DoNotOptimize(HIST_RecallOlder("reg"));
        }
    }
}
BENCHMARK(BM_FilteredRecalls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
