// MD5 of 64 MiB in memory next to the system's md5sum of the same data in
// /dev/shm. The note at the end gives our throughput as a ratio of md5sum's
// (target: at least 0.95).
#include <benchmark/benchmark.h>

#include "link/md5.h"
#include "host/platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kDataSize = 64u << 20;

const std::vector<uint8_t> &Data()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kDataSize);
        uint32_t x = 12345;
        for (uint8_t &b : d) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 24);
        }
        return d;
    }();
    return data;
}

double bestOurs = 1e9, bestTool = 1e9;

// The data as a file in /dev/shm, removed at the end.
struct ShmFile {
    std::string path = "/dev/shm/kv7-bench-md5-" + std::to_string(getpid());
    ShmFile()
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(Data().data()), std::streamsize(Data().size()));
    }
    ~ShmFile() { unlink(path.c_str()); }
};

void BM_Md5InMemory(benchmark::State &state)
{
    const auto &data = Data();
    uint8_t digest[MD5_DIGEST_SIZE];
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        MD5_Compute(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bestOurs = std::min(bestOurs, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_Md5InMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Md5sumOfShmFile(benchmark::State &state)
{
    ShmFile file;
    PlatFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    const std::vector<std::string> md5sum = {"md5sum", file.path};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = PLAT_RunProcess(md5sum, true, null.Get());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("md5sum cannot be started or failed");
            break;
        }
        bestTool = std::min(bestTool, seconds);
        state.SetIterationTime(seconds);
    }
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
