// A script loop of one million passes (a counter macro, an IF, an addition)
// run by the built kv7 as its start-up script, headless, against the same
// loop in tclsh 8.6. Both are timed as whole processes from start to exit,
// so the figures include kv7's start-up (a few milliseconds). Target: the
// SCRIPTUM loop takes at most half of tclsh's time.
#include <benchmark/benchmark.h>

#include "tests/host/kv7_process.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

extern char **environ;

namespace {

constexpr const char *kScriptLoop = "&i=0.\n"
                                    "&n=0.\n"
                                    "WHILE &i<1000000.\n"
                                    "(\n"
                                    "  &i=&i+1.\n"
                                    "  IF (&i&3.)==0.\n"
                                    "    &n=&n+1.\n"
                                    ")\n"
                                    "QUIT 0\n";

constexpr const char *kTclLoop = "set i 0\n"
                                 "set n 0\n"
                                 "while {$i < 1000000} {\n"
                                 "    set i [expr {$i + 1}]\n"
                                 "    if {($i & 3) == 0} {\n"
                                 "        set n [expr {$n + 1}]\n"
                                 "    }\n"
                                 "}\n";

// The scratch files of one benchmark run.
struct Files {
    std::string dir, config, script, tcl;
    Files()
    {
        char pattern[] = "/tmp/kv7-bench-script-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        config = dir + "/bench.kv7";
        script = dir + "/loop.cmm";
        tcl = dir + "/loop.tcl";
        // The start-up script runs once the help archive is found: the
        // build writes it next to kv7.
        std::string build = Kv7BinaryPath();
        build.resize(build.size() - 3);
        std::ofstream(config) << "OS=\nHELP=" << build << "system/pdf\n\nSCREEN=OFF\n";
        std::ofstream(script) << kScriptLoop;
        std::ofstream(tcl) << kTclLoop;
    }
    ~Files()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

// Runs a command to its end; its exit code, -1 when it could not run.
int RunCommand(const std::vector<std::string> &args)
{
    std::vector<char *> raw;
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ScriptumLoop(benchmark::State &state)
{
    Files files;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Kv7Process kv7({"-c", files.config, "-s", files.script});
        if (!kv7.Started() || kv7.Wait() != 0) {
            state.SkipWithError("kv7 did not run the loop to its QUIT");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ScriptumLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TclLoop(benchmark::State &state)
{
    Files files;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (RunCommand({"tclsh8.6", files.tcl}) != 0) {
            state.SkipWithError("tclsh8.6 did not run the loop");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_TclLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
