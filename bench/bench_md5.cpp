// MD5 of 64 MiB in memory next to the system's md5sum of the same data in
// /dev/shm. The note at the end gives our throughput as a ratio of md5sum's
// (target: at least 0.95).
#include <benchmark/benchmark.h>

#include "link/md5.h"
#include "host/platform/platform.h"
#include "bench/tool_beside.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kDataSize = 64u << 20;

const std::vector<uint8_t> &Data()
{
    static const std::vector<uint8_t> data = PseudoRandomBytes(kDataSize, 12345);
    return data;
}

double bestOurs = 1e9, bestTool = 1e9;

void BM_Md5InMemory(benchmark::State &state)
{
    const auto &data = Data();
    uint8_t digest[MD5_DIGEST_SIZE];
    RunOursIterations(state, bestOurs, [&] {
        MD5_Compute(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_Md5InMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Md5sumOfShmFile(benchmark::State &state)
{
    ShmFile file("md5", Data());
    RunToolIterations(state, {"md5sum", file.path}, bestTool);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_Md5sumOfShmFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs < 1e9 && bestTool < 1e9)
        std::printf("MD5 of 64 MiB: ours %.0f MiB/s, md5sum %.0f MiB/s (best runs); ratio %.3f (target >= 0.95)\n",
                    64 / bestOurs, 64 / bestTool, bestTool / bestOurs);
    return 0;
}
