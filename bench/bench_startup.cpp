// Time from process start to the core's main loop, headless: kv7 is started
// with a SCREEN=OFF configuration whose clock traces (MAGIC=0x40) report the
// core's state word on standard error; the run is timed until the word shows
// the main loop (bit 0x04), then SIGTERM ends it. Target: under 100 ms.
#include <benchmark/benchmark.h>

#include "tests/host/kv7_process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

struct ConfigFile {
    std::string path;
    ConfigFile()
    {
        char name[] = "/tmp/kv7-bench-startup-XXXXXX";
        PlatFd fd(mkstemp(name));
        path = name;
        std::string text = KV7_TRACE_CONFIG;
        [[maybe_unused]] ssize_t w = write(fd.Get(), text.data(), text.size());
    }
    ~ConfigFile() { unlink(path.c_str()); }
};

// One start: seconds until the main loop is reported; negative on failure.
double StartOnce(const std::string &config)
{
    auto start = std::chrono::steady_clock::now();
    Kv7Process kv7({"-c", config});
    if (!kv7.Started() || !kv7.WaitForError(KV7_MAIN_LOOP_ENTERED))
        return -1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kv7.Signal(SIGTERM);
    return kv7.Wait() == 0 ? seconds : -1;
}

void BM_StartupToMainLoop(benchmark::State &state)
{
    ConfigFile config;
    for (auto _ : state) {
        double seconds = StartOnce(config.path);
        if (seconds < 0) {
            state.SkipWithError("kv7 did not reach its main loop or did not end with code 0");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartupToMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
