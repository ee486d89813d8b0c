// COPY and ComPare of 64 MiB in /dev/shm as whole processes: a headless kv7
// runs a one-command start-up script, the peers `cp` and `cmp` work on the
// same files, in turn. The note at the end gives the speed ratios (peer's
// time over ours; target: at least 1.0). Then the host's copy alone, in
// COPY's pieces: the way it chooses against the plain kernel copy, in turn,
// in /dev/shm and in the bench's own folder.
#include <benchmark/benchmark.h>

#include "bench/whole_process.h"
#include "core/interp/com.h"

#include <chrono>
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

// The host's copy of the source into `to`, a new file each time, in COPY's
// pieces; its seconds, negative when it failed.
template <typename Copy>
double TimeHostCopy(const std::string &from, const std::string &to, Copy copy)
{
    std::filesystem::remove(to);
    PlatFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    PlatFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t at = 0;;) {
        bool outFailed = false;
        const int64_t n = copy(in.Get(), at, out.Get(), at, size_t(COM_COPY_PIECE), &outFailed);
        if (n < 0)
            return -1;
        at += uint64_t(n);
        if (n < COM_COPY_PIECE)
            break;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ProcessPairs g_copyShm{"host copy in /dev/shm", "copy_file_range", {}, {}, {}};
ProcessPairs g_copyHere{"host copy in bench folder", "copy_file_range", {}, {}, {}};

// `ours` PLAT_FileCopyRange, `theirs` PLAT_FileCopyPlain, into `dir`.
void HostCopyPairs(benchmark::State &state, ProcessPairs &pairs, const std::string &dir)
{
    Files &f = Data();
    const std::string to = dir + "host-copy-" + std::to_string(getpid()) + ".bin";
    RunPairs(
        state, pairs, [] {}, [&] { return TimeHostCopy(f.source, to, PLAT_FileCopyRange); },
        [&] { return TimeHostCopy(f.source, to, PLAT_FileCopyPlain); });
    std::error_code ec;
    if (std::filesystem::file_size(to, ec) != kDataSize)
        state.SkipWithError("the copy is not complete");
    std::filesystem::remove(to, ec);
}

void BM_HostCopyShm(benchmark::State &state)
{
    HostCopyPairs(state, g_copyShm, Data().bench.Dir());
}

void BM_HostCopyBenchFolder(benchmark::State &state)
{
    const std::string self = PLAT_ProgramFile();
    HostCopyPairs(state, g_copyHere, self.substr(0, self.rfind('/') + 1));
}

#define PROCESS_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9)
PROCESS_BENCH(BM_ProcessCopy);
PROCESS_BENCH(BM_ProcessCompare);
PROCESS_BENCH(BM_HostCopyShm);
PROCESS_BENCH(BM_HostCopyBenchFolder);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("whole processes, 64 MiB in /dev/shm, medians of pairs run in turn:\n");
    g_copy.Print(1.0);
    g_compare.Print(1.0);
    std::printf("the host's copy of 64 MiB in COPY's pieces against the plain kernel copy:\n");
    g_copyShm.Print(0);
    g_copyHere.Print(0);
    return 0;
}
