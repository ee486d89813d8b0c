// The cost of script breakpoints that are never reached. The engine's
// one-million-pass counter loop runs in process on the tests' fake host,
// once without breakpoints and once with 1,000 breakpoints in other files
// and 100 AnyFile breakpoints on lines of the script that the loop never
// runs; the hit test before every record must keep the second within 1.05
// of the first. The peer is tclsh 8.6 running the same loop in a proc
// under `trace add execution ... enterstep` (a whole process, its start-up
// included), which the loop with breakpoints must beat.
#include <benchmark/benchmark.h>

#include "core/interp/cbf.h"
#include "core/script/pbreak.h"
#include "core/script/scm_internal.h"
#include "tests/fakehost/fake_host.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kOtherFileBreakpoints = 1000;
constexpr int kAnyFileBreakpoints = 100;

// The loop, then lines it never reaches (the AnyFile breakpoints stand on
// them).
std::string LoopScript()
{
    std::string s = "&i=0.\n"
                    "&n=0.\n"
                    "WHILE &i<1000000.\n"
                    "(\n"
                    "  &i=&i+1.\n"
                    "  IF (&i&3.)==0.\n"
                    "    &n=&n+1.\n"
                    ")\n"
                    "ENDDO\n";
    for (int i = 0; i < kAnyFileBreakpoints; ++i)
        s += "PRINT " + std::to_string(i) + ".\n";
    return s;
}
constexpr int kLoopLines = 9;

void SetBreakpoints()
{
    for (int i = 0; i < kOtherFileBreakpoints; ++i) {
        const std::string command =
            "PBREAK.Set " + std::to_string(1 + i % kLoopLines) + ". other" + std::to_string(i) + ".cmm";
        CBF_ExecuteString(command.c_str());
    }
    for (int i = 0; i < kAnyFileBreakpoints; ++i) {
        const std::string command = "PBREAK.Set " + std::to_string(kLoopLines + 1 + i) + ". /AnyFile";
        CBF_ExecuteString(command.c_str());
    }
}

void RunLoop(benchmark::State &state, bool withBreakpoints)
{
    const std::string script = LoopScript();
    for (auto _ : state) {
        fakehost::FakeHost host;
        host.Start();
        host.files[host.workingDir + "/loop.cmm"] = script;
        CBF_ExecuteString("PBREAK.SETUP.INIt");
        CBF_ExecuteString("PBREAK.Delete");
        if (withBreakpoints)
            SetBreakpoints();
        if (withBreakpoints && PBREAK_List.count < uint32_t(kOtherFileBreakpoints + kAnyFileBreakpoints)) {
            state.SkipWithError("the breakpoints were not all set");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        CBF_ExecuteString("DO loop.cmm");
        while (SCM_Running)
            host.Step();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (SCM_CurrentFrame != &SCM_Frames[0]) {
            state.SkipWithError("the loop stopped before its end");
            break;
        }
        state.SetIterationTime(seconds);
        CBF_ExecuteString("PBREAK.Delete");
    }
}

void BM_LoopWithoutBreakpoints(benchmark::State &state) { RunLoop(state, false); }
void BM_LoopWithBreakpoints(benchmark::State &state) { RunLoop(state, true); }
BENCHMARK(BM_LoopWithoutBreakpoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoopWithBreakpoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr const char *kTclTracedLoop = "proc step args {}\n"
                                       "proc loop {} {\n"
                                       "    set i 0\n"
                                       "    set n 0\n"
                                       "    while {$i < 1000000} {\n"
                                       "        set i [expr {$i + 1}]\n"
                                       "        if {($i & 3) == 0} {\n"
                                       "            set n [expr {$n + 1}]\n"
                                       "        }\n"
                                       "    }\n"
                                       "}\n"
                                       "trace add execution loop enterstep step\n"
                                       "loop\n";

void BM_TclLoopTracedEnterstep(benchmark::State &state)
{
    char pattern[] = "/tmp/kv7-bench-break-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string path = std::string(pattern) + "/loop.tcl";
    std::ofstream(path) << kTclTracedLoop;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<char *> argv = {const_cast<char *>("tclsh8.6"), const_cast<char *>(path.c_str()), nullptr};
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tclsh8.6 did not run the loop");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}
BENCHMARK(BM_TclLoopTracedEnterstep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
