// Pieces the transport benches share to set a path of ours beside a plain
// peer doing the same exchanges: medians of repetitions, interleaved
// batches, and a reporter that keeps each run's time per item for the
// closing note.
#pragma once

#include <benchmark/benchmark.h>

#include "host/platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// The middle value (the upper one of an even count); `v` must not be empty.
inline double BenchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Both ends and the plain peer on one processor: on a shared machine the
// wake-up time of a thread on another processor varies several times over
// from run to run, which would drown both figures.
inline void BindToOneCpu()
{
    std::vector<int> cpus = PLAT_UsableCpus();
    if (!cpus.empty())
        PLAT_BindThreadToCpu(cpus.back());
}

// Batches of `trips` round trips of ours and of the plain peer in turn, so
// that both meet the same load on a shared machine: the median of the
// batch-by-batch ratios (plain time / our time); 0 when a round trip failed.
template <typename Ours, typename Plain>
double InterleavedRatio(int batches, int trips, Ours ours, Plain plain)
{
    std::vector<double> ratios;
    for (int b = 0; b < batches; ++b) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < trips; ++i)
            if (!ours())
                return 0;
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < trips; ++i)
            if (!plain())
                return 0;
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                         std::chrono::duration<double>(t1 - t0).count());
    }
    return BenchMedian(ratios);
}

// Seconds per item of each finished run, by the run's size argument: the
// runs of the benchmark `ours` go to `oursTimes`, all others to
// `theirsTimes`.
class SizeTimesReporter : public benchmark::ConsoleReporter {
public:
    using Times = std::map<int64_t, std::vector<double>>;
    SizeTimesReporter(std::string ours, Times &oursTimes, Times &theirsTimes)
        : ours_(std::move(ours)), oursTimes_(oursTimes), theirsTimes_(theirsTimes)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end() || rate->second.value <= 0)
                continue;
            int64_t size = std::atoll(run.run_name.args.c_str());
            auto &times = run.run_name.function_name == ours_ ? oursTimes_ : theirsTimes_;
            times[size].push_back(1 / rate->second.value);
        }
    }

private:
    std::string ours_;
    Times &oursTimes_;
    Times &theirsTimes_;
};
