// FIND at the end of 256 MiB next to grep; COPY, ComPare and the editor's
// EDIT.SAVE under another name of 64 MiB in /dev/shm as whole processes: a headless kv7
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
        // The editor reads the file into its buffer and writes it under the
        // new name: the whole of opening and saving, next to cp.
        bench.Write("editsave.cmm", "ENTRY &src &dst\nEDIT \"&src\"\nEDIT.SAVE \"&src\" \"&dst\"\nQUIT 0.\n");
        bench.Write("compare.cmm", "ENTRY &a &b\nComPare \"&a\" \"&b\" /CASE\nIF FOUND()\n  QUIT 1.\nQUIT 0.\n");
    }
};

Files &Data()
{
    static Files files;
    return files;
}

// 256 MiB of random bytes with the pattern only at the very end.
constexpr size_t kFindSize = 256u << 20;
constexpr char kNeedle[] = "NEEDLE-of-the-search";

struct FindFile {
    std::string path;
    FindFile()
    {
        ProcessBench &bench = Data().bench;
        path = bench.Path("haystack.bin");
        std::string data(kFindSize, '\0');
        std::mt19937_64 random(11);
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(data.data() + i, &word, 8);
        }
        std::memcpy(data.data() + data.size() - (sizeof kNeedle - 1), kNeedle, sizeof kNeedle - 1);
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        bench.Write("find.cmm", std::string("ENTRY &f\nFIND \"&f\" \"") + kNeedle +
                                    "\"\nIF !FOUND()\n  QUIT 1.\nQUIT 0.\n");
    }
};

ProcessPairs g_copy{"kv7 COPY", "cp", {}, {}, {}};
ProcessPairs g_compare{"kv7 ComPare /CASE", "cmp", {}, {}, {}};
ProcessPairs g_find{"kv7 FIND at the end of 256 MiB", "grep -a -b -o -F -m1", {}, {}, {}};
ProcessPairs g_editSave{"kv7 EDIT + EDIT.SAVE as", "cp", {}, {}, {}};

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

void BM_ProcessFind(benchmark::State &state)
{
    static FindFile file;
    Files &f = Data();
    RunPairs(
        state, g_find, [] {}, [&] { return TimeProcess(f.bench.Kv7("find.cmm", {file.path})); },
        [&] { return TimeProcess({"grep", "-a", "-b", "-o", "-F", "-m1", kNeedle, file.path}); });
}

void BM_ProcessEditSave(benchmark::State &state)
{
    Files &f = Data();
    const std::string ours = f.bench.Path("edited.bin"), theirs = f.bench.Path("copied.bin");
    // The saved file is new each round, as cp's copy is (a save over an
    // existing file would take its backup first).
    RunPairs(
        state, g_editSave, [] {},
        [&] {
            std::filesystem::remove(ours);
            const double t = TimeProcess(f.bench.Kv7("editsave.cmm", {f.source, ours}));
            std::error_code ec;
            return std::filesystem::file_size(ours, ec) == kDataSize ? t : -1.0;
        },
        [&] {
            std::filesystem::remove(theirs);
            return TimeProcess({"cp", f.source, theirs});
        });
}

#define PROCESS_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9)
PROCESS_BENCH(BM_ProcessCopy);
PROCESS_BENCH(BM_ProcessCompare);
PROCESS_BENCH(BM_ProcessEditSave);
PROCESS_BENCH(BM_ProcessFind);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("whole processes in /dev/shm, medians of pairs run in turn:\n");
    g_copy.Print(1.0);
    g_compare.Print(1.0);
    g_editSave.Print(1.0);
    g_find.Print(1.0);
    return 0;
}
