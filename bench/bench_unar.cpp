// UNARchive of an archive of 2,000 members made by GNU ar in /dev/shm, run
// as a command line through the real file system driver, next to `ar x` of
// the same archive. The note at the end gives the ratio of the times (ar x
// over ours; target: at least 1.0).
//
// Beside it the whole processes: a headless kv7 running UNARchive from its
// start-up script against `ar x`, in turn, into a fresh folder and over the
// files of an earlier run (target: at least 1.0 in both).
//
// `bench_unar --once ARCHIVE DIRECTORY` runs one UNARchive as a whole
// process (exit status 0 when it succeeded), so that it can be timed from
// outside against `ar x` as well.
#include <benchmark/benchmark.h>

#include "bench/whole_process.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "host/platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 2000;

// The core on the real file system driver, without a screen.
void StartCore()
{
    HOST_ResetDriverTable();
    HOST_ResetConfig();
    HOST_State = HostState{};
    HOST_State.noScreen = true;
    HOST_ResetFileDriver();
    HOST_InstallServices(&host::HOST_ServiceTable);
    HOST_AllocRequestBuffers();
    FILE_InitLayer();
    DEVMOD_ResetList();
    CBF_InitCommandLine();
}

// Runs UNAR of the archive into the directory; true when no error showed.
bool Unarchive(const std::string &archive, const std::string &directory)
{
    MSG_Clear();
    std::string line = "UNAR " + archive + " " + directory;
    CBF_ExecuteString(line.c_str());
    return (MSG_Line.type & (MSG_TYPE_ERROR | MSG_TYPE_PARSER)) == 0;
}

// 2,000 members of 0 to 16 KiB (object-file-like bytes), a third of them
// with names longer than 15 characters, packed by `ar rcS` in /dev/shm.
struct Fixture {
    std::string root = "/dev/shm/kv7-bench-unar-" + std::to_string(getpid());
    std::string archive = root + "/members.a";
    Fixture()
    {
        fs::create_directories(root + "/src");
        std::mt19937 rng(20);
        std::vector<std::string> names;
        for (int i = 0; i < kMembers; ++i) {
            std::string name = i % 3 == 0 ? "a_long_member_name_" + std::to_string(i) + ".o" : "m" + std::to_string(i) + ".o";
            std::vector<char> bytes(rng() % 16384);
            for (char &c : bytes)
                c = char(rng() % 7 == 0 ? rng() : 0);
            std::ofstream(root + "/src/" + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            names.push_back(name);
        }
        std::ofstream list(root + "/list");
        for (const auto &n : names)
            list << n << "\n";
        list.close();
        RunQuiet({"sh", "-c", "cd " + root + "/src && xargs ar rcS " + archive + " < " + root + "/list"});
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string Fresh(const char *name)
    {
        std::string dir = root + "/" + name;
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        return dir;
    }
};

Fixture &Files()
{
    static Fixture fixture;
    return fixture;
}

double g_ours = 0, g_ar = 0;

void Keep(double &best, double seconds)
{
    if (best == 0 || seconds < best)
        best = seconds;
}

void BM_Unarchive(benchmark::State &state)
{
    Fixture &f = Files();
    StartCore();
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = f.Fresh("ours");
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (!Unarchive(f.archive, dir))
            state.SkipWithError("UNAR failed");
        Keep(g_ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["members/s"] = benchmark::Counter(double(kMembers), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Unarchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArX(benchmark::State &state)
{
    Fixture &f = Files();
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = f.Fresh("ar");
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (RunQuiet({"sh", "-c", "cd " + dir + " && exec ar x " + f.archive}) != 0)
            state.SkipWithError("ar x failed");
        Keep(g_ar, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["members/s"] = benchmark::Counter(double(kMembers), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ArX)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- whole processes ----------------------------------------------------------

ProcessPairs g_processFresh{"kv7 UNAR, fresh folder", "ar x, fresh folder", {}, {}, {}};
ProcessPairs g_processOver{"kv7 UNAR, over files", "ar x, over files", {}, {}, {}};

ProcessBench &Scripts()
{
    static ProcessBench bench("unar");
    static bool written = false;
    if (!written) {
        bench.Write("unar.cmm", "ENTRY &src &dst\nUNARchive \"&src\" \"&dst\"\nQUIT 0.\n");
        written = true;
    }
    return bench;
}

double ArX(const std::string &dir, const std::string &archive)
{
    return TimeProcess({"sh", "-c", "cd " + dir + " && exec ar x " + archive});
}

void BM_ProcessUnarFresh(benchmark::State &state)
{
    Fixture &f = Files();
    ProcessBench &b = Scripts();
    std::string ours, theirs;
    bool first = true;
    // Each run gets its folder made before it (untimed); `prepare` runs once
    // before each of the pair.
    RunPairs(
        state, g_processFresh,
        [&] {
            if (first)
                ours = f.Fresh("ours");
            else
                theirs = f.Fresh("ar");
            first = !first;
        },
        [&] { return TimeProcess(b.Kv7("unar.cmm", {f.archive, ours})); }, [&] { return ArX(theirs, f.archive); });
}

void BM_ProcessUnarOver(benchmark::State &state)
{
    Fixture &f = Files();
    ProcessBench &b = Scripts();
    std::string ours = f.Fresh("ours"), theirs = f.Fresh("ar");
    // Both folders hold every member before the first timed run.
    if (TimeProcess(b.Kv7("unar.cmm", {f.archive, ours})) < 0 || ArX(theirs, f.archive) < 0) {
        state.SkipWithError("the first run failed");
        return;
    }
    RunPairs(
        state, g_processOver, [] {}, [&] { return TimeProcess(b.Kv7("unar.cmm", {f.archive, ours})); },
        [&] { return ArX(theirs, f.archive); });
}

BENCHMARK(BM_ProcessUnarFresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ProcessUnarOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        StartCore();
        return Unarchive(argv[2], argv[3]) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours != 0 && g_ar != 0)
        std::printf("UNARchive of %d members %.1f ms, ar x %.1f ms: ratio %.2f (target >= 1.0)\n", kMembers,
                    g_ours * 1000, g_ar * 1000, g_ar / g_ours);
    std::printf("whole processes, medians of pairs run in turn:\n");
    g_processFresh.Print(1.0);
    g_processOver.Print(1.0);
    return 0;
}
