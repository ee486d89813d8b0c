// Preferences: loading a file of 2,000 entries and listing every entry, next
// to `git config --file <f> --list` on the same entries in one section of a
// file in /dev/shm (a whole process, as a user would run it); and the
// write-back of the user file after 200 changes. The note at the end gives
// git's time over ours (target: at least 1.0) and the write-back time
// (target: below 5 ms).
#include <benchmark/benchmark.h>

#include "bench/tool_beside.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "help/prefs.h"
#include "host/platform/platform.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/pref_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 2000;
constexpr int kChanges = 200;
using preftest::kUser;

double bestOurs = 1e9, bestGit = 1e9, bestWrite = 1e9;

// Entries of all three types with comments between them.
std::string PrefFile()
{
    std::string text = "; bench preferences\n";
    for (int i = 0; i < kEntries; ++i) {
        std::string key = "bench.key" + std::to_string(i);
        switch (i % 3) {
        case 0: text += key + " = " + std::to_string(i * 7) + "\n"; break;
        case 1: text += key + " = \"value number " + std::to_string(i) + "\" ; note\n"; break;
        default: text += key + " = " + (i % 2 ? "true" : "false") + "\n"; break;
        }
    }
    return text;
}

// The same entries in one section of a git configuration file.
std::string GitFile()
{
    std::string text = "[bench]\n";
    for (int i = 0; i < kEntries; ++i) {
        std::string key = "key" + std::to_string(i);
        switch (i % 3) {
        case 0: text += "\t" + key + " = " + std::to_string(i * 7) + "\n"; break;
        case 1: text += "\t" + key + " = \"value number " + std::to_string(i) + "\" ; note\n"; break;
        default: text += "\t" + key + " = " + (i % 2 ? "true" : "false") + "\n"; break;
        }
    }
    return text;
}

fakehost::FakeHost &Host()
{
    static fakehost::FakeHost *host = preftest::StartPrefHost();
    return *host;
}

// Every entry as "key=value", the way git lists them.
size_t ListEntries()
{
    std::string out;
    for (uint32_t i = 0; i < PREF_Count(); ++i) {
        const PrefRecord *e = PREF_At(i);
        out += e->key + "=" +
               ((e->flags & PREF_F_TYPE_MASK) == PREF_TYPE_STRING ? e->text : std::to_string(int32_t(e->number))) +
               "\n";
    }
    return out.size();
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadAndList2000(benchmark::State &state)
{
    fakehost::FakeHost &host = Host();
    host.files[kUser] = PrefFile();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PrefReset();
        PrefRescan();
        benchmark::DoNotOptimize(ListEntries());
        double seconds = Seconds(start);
        if (PREF_Count() != uint32_t(kEntries)) {
            state.SkipWithError("the file did not load whole");
            break;
        }
        bestOurs = std::min(bestOurs, seconds);
        state.SetIterationTime(seconds);
    }
    PrefReset();
}
BENCHMARK(BM_LoadAndList2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GitConfigList2000(benchmark::State &state)
{
    const std::string path = "/dev/shm/kv7-bench-prefs-" + std::to_string(getpid()) + ".gitconfig";
    std::ofstream(path, std::ios::binary) << GitFile();
    RunToolIterations(state, {"git", "config", "--file", path, "--list"}, bestGit);
    unlink(path.c_str());
}
BENCHMARK(BM_GitConfigList2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WriteBackAfter200Changes(benchmark::State &state)
{
    fakehost::FakeHost &host = Host();
    const std::string file = PrefFile();
    for (auto _ : state) {
        state.PauseTiming();
        host.files[kUser] = file;
        PrefReset();
        PrefRescan();
        for (int i = 0; i < kChanges; ++i) {
            std::string key = "bench.key" + std::to_string(i * (kEntries / kChanges));
            PrefSet(key.c_str(), PREF_KIND_USER, PrefGetType(key.c_str()), "changed", uint32_t(i));
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        PrefWriteBack();
        double seconds = Seconds(start);
        bestWrite = std::min(bestWrite, seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_WriteBackAfter200Changes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs < 1e9 && bestGit < 1e9)
        std::printf("2,000 preferences loaded and listed: ours %.3f ms, git config --list %.3f ms (best runs); "
                    "ratio %.2f (target >= 1.0)\n",
                    bestOurs * 1000, bestGit * 1000, bestGit / bestOurs);
    if (bestWrite < 1e9)
        std::printf("write-back after %d changes: %.3f ms (target < 5 ms)\n", kChanges, bestWrite * 1000);
    return 0;
}
