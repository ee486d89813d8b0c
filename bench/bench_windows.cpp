// FILE_ListDirectory of 20,000 files in /dev/shm through the real file
// system driver, next to `ls -1` of the same folder; and WinFIND of a text on
// the last line of a 32767-line area, searched from the top, next to
// `grep -c -F` over the same lines. Both peers are timed with their process
// start. The notes at the end give the ratios (peer over ours; target: at
// least 1.0).
#include <benchmark/benchmark.h>

#include "bench/whole_process.h"
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/windows/win.h"
#include "host/hostfw.h"
#include "host/platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20000;
constexpr int kLines = 32767;
const char *const kNeedle = "the needle in the last line";

// The core on the real file system driver, without a screen.
void StartCore()
{
    // Both BM_ListDirectory and AreaView come through here, and the library may enter a benchmark
    // function several times. The flag keeps a later call from resetting the driver table,
    // configuration and host state under a view that AreaView still holds.
    static bool started = false;
    if (started)
        return;
    started = true;
    HOST_ResetDriverTable();
    HOST_ResetConfig();
    HOST_State = HostState{};
    // Set after the whole state is replaced, since the assignment above would wipe it.
    HOST_State.noScreen = true;
    HOST_ResetFileDriver();
    HOST_InstallServices(&host::HOST_ServiceTable);
    HOST_AllocRequestBuffers();
    FILE_InitLayer();
    DEVMOD_ResetList();
    CBF_InitCommandLine();
    WIN_Init();
}

struct Fixture {
    // The process id keeps two runs at once out of each other's folder. `root` must stay declared
    // before `lines`, whose initializer reads it.
    std::string root = "/dev/shm/kv7-bench-windows-" + std::to_string(getpid());
    std::string lines = root + "/lines.txt";
    Fixture()
    {
        fs::create_directories(root + "/files");
        // The names are scattered rather than created in counting order: i = 1 gives file_7919, i
        // = 13 gives 102947 % 100003 = file_2944. 100003 is prime and larger than kFiles, so no
        // two names collide and the count of kFiles holds. Each temporary stream leaves an empty
        // file.
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(root + "/files/file_" + std::to_string(i * 7919 % 100003) + ".txt");
        std::ofstream out(lines);
        for (int i = 1; i < kLines; ++i)
            out << "line " << i << " of the area\n";
        out << kNeedle << "\n";
    }
    ~Fixture()
    {
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture &Files()
{
    // Built by the first benchmark that asks, shared by the others, and removed at normal process
    // exit.
    static Fixture fixture;
    return fixture;
}

// Fastest seconds of each side; 0 means not measured, as when a filter leaves a benchmark out.
double g_list = 0, g_ls = 0, g_find = 0, g_grep = 0;

void Keep(double &best, double seconds)
{
    if (best == 0 || seconds < best)
        best = seconds;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int g_counted = 0;
// "." and ".." come with the scan, as from every host.
void Count(const char *name, uint32_t)
{
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        ++g_counted;
}

void BM_ListDirectory(benchmark::State &state)
{
    Fixture &f = Files();
    StartCore();
    const std::string pattern = f.root + "/files/*";
    for (auto _ : state) {
        // Without this reset a second iteration would reach 40000 and fail the check below.
        g_counted = 0;
        auto start = std::chrono::steady_clock::now();
        FILE_ListDirectory(pattern.c_str(), false, -1, Count);
        Keep(g_list, Since(start));
        if (g_counted != kFiles)
            state.SkipWithError("not every file was listed");
    }
    // The library multiplies by the iterations and divides by the elapsed time: 20000 files in 10
    // ms show as 2 million a second.
    state.counters["files/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ls(benchmark::State &state)
{
    Fixture &f = Files();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (RunQuiet({"ls", "-1", f.root + "/files"}) != 0)
            state.SkipWithError("ls failed");
        Keep(g_ls, Since(start));
    }
}
BENCHMARK(BM_Ls)->Unit(benchmark::kMillisecond)->UseRealTime();

// The area of 32767 lines and its view, made once.
WinRecord *AreaView()
{
    static WinRecord *view = nullptr;
    if (view != nullptr)
        return view;
    StartCore();
    // The line count is spelled out here and in the WinFIND range, so both must change with
    // kLines.
    CBF_ExecuteString("AREA.Create BIG 80. 32767.");
    const int area = WIN_AreaFind("BIG");
    char text[64];
    for (int i = 1; i < kLines; ++i) {
        std::snprintf(text, sizeof text, "line %d of the area", i);
        WIN_AreaPrint(area, text);
    }
    WIN_AreaPrint(area, kNeedle);
    CBF_ExecuteString("AREA BIG");
    // Read right after the AREA command, and kept for later entries, so the window must stay open
    // between them.
    view = WIN_ListAt(0);
    return view;
}

void BM_WinFind(benchmark::State &state)
{
    Files();
    WinRecord *view = AreaView();
    const std::string line = std::string("WinFIND 1.--32767. \"") + kNeedle + "\" " + view->name;
    for (auto _ : state) {
        // Marks and messages of the previous search are cleared before the clock starts, so that
        // work is not timed.
        WIN_ClearAllMarks();
        MSG_Clear();
        auto start = std::chrono::steady_clock::now();
        CBF_ExecuteString(line.c_str());
        Keep(g_find, Since(start));
        if (!WIN_Search().found)
            state.SkipWithError("the text was not found");
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WinFind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepCount(benchmark::State &state)
{
    Fixture &f = Files();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // grep exits with 0 only when a line matched, so this also checks that the needle was
        // found.
        if (RunQuiet({"grep", "-c", "-F", kNeedle, f.lines}) != 0)
            state.SkipWithError("grep failed");
        Keep(g_grep, Since(start));
    }
}
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both times are needed, which also avoids dividing by zero. Peer over ours: ls at 30 ms
    // against 20 ms gives 1.50.
    if (g_list != 0 && g_ls != 0)
        std::printf("FILE_ListDirectory of %d files %.2f ms, ls -1 %.2f ms: ratio %.2f (target >= 1.0)\n", kFiles,
                    g_list * 1000, g_ls * 1000, g_ls / g_list);
    if (g_find != 0 && g_grep != 0)
        std::printf("WinFIND over %d lines %.2f ms, grep -c -F %.2f ms: ratio %.2f (target >= 1.0)\n", kLines,
                    g_find * 1000, g_grep * 1000, g_grep / g_find);
    return 0;
}
