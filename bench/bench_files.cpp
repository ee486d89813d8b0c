// COPY and ComPare of 64 MiB in /dev/shm as whole processes: a headless kv7
// runs a one-command start-up script, the peers `cp` and `cmp` work on the
// same files, in turn. The note at the end gives the speed ratios (peer's
// time over ours; target: at least 1.0).
#include <benchmark/benchmark.h>

#include "bench/whole_process.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr size_t kDataSize = 64u << 20;

struct Files {
    ProcessBench bench{"files"};
    std::string source = bench.Path("source.bin");
    std::string same = bench.Path("same.bin");
    Files()
    {
        std::string data(kDataSize, '\0');
        std::mt19937_64 random(7);
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(data.data() + i, &word, 8);
        }
        std::ofstream(source, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        std::ofstream(same, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        bench.Write("copy.cmm", "ENTRY &src &dst\nCOPY \"&src\" \"&dst\"\nQUIT 0.\n");
        // Equal files are read to their ends; /CASE compares bytes as cmp does.
        bench.Write("compare.cmm", "ENTRY &a &b\nComPare \"&a\" \"&b\" /CASE\nIF FOUND()\n  QUIT 1.\nQUIT 0.\n");
    }
};

Files &Data()
{
    static Files files;
    return files;
}

ProcessPairs g_copy{"kv7 COPY", "cp", {}, {}, {}};
ProcessPairs g_compare{"kv7 ComPare /CASE", "cmp", {}, {}, {}};

void BM_ProcessCopy(benchmark::State &state)
{
    Files &f = Data();
    const std::string ours = f.bench.Path("ours.bin"), theirs = f.bench.Path("theirs.bin");
    // Both write over the copy of the round before, as a copy onto an
    // existing file does.
    RunPairs(
        state, g_copy, [] {},
        [&] { return TimeProcess(f.bench.Kv7("copy.cmm", {f.source, ours})); },
        [&] { return TimeProcess({"cp", f.source, theirs}); });
    std::error_code ec;
    if (std::filesystem::file_size(ours, ec) != kDataSize)
        state.SkipWithError("the copy is not complete");
}

void BM_ProcessCompare(benchmark::State &state)
{
    Files &f = Data();
    RunPairs(
        state, g_compare, [] {}, [&] { return TimeProcess(f.bench.Kv7("compare.cmm", {f.source, f.same})); },
        [&] { return TimeProcess({"cmp", f.source, f.same}); });
}

#define PROCESS_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9)
PROCESS_BENCH(BM_ProcessCopy);
PROCESS_BENCH(BM_ProcessCompare);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("whole processes, 64 MiB in /dev/shm, medians of pairs run in turn:\n");
    g_copy.Print(1.0);
    g_compare.Print(1.0);
    return 0;
}
