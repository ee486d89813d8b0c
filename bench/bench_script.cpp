// SCRIPTUM loops run by the built kv7 as its start-up script, headless,
// against the same loops in tclsh 8.6, side by side in one run. Both are
// timed as whole processes from start to exit, so the figures include
// kv7's start-up (a few milliseconds). Targets: the counter loop takes at
// most half of tclsh's time for the loop at top level, and so does the
// subroutine loop (GOSUB with arguments and RETURN) against a Tcl proc
// called at top level. Tcl's loop inside a proc (byte-compiled with local
// variables) is the reference users know; the ratio to it is reported too.
//
// The memory row loads a script of 10,000 lines into the engine (in
// process, on the tests' fake host), runs every line once so that each
// keeps its cached form, and reports the bytes the cached forms take
// against the script's size as loaded.
#include <benchmark/benchmark.h>

#include "core/script/scm_internal.h"
#include "core/interp/cbf.h"
#include "tests/fakehost/fake_host.h"
#include "tests/host/kv7_process.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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

constexpr const char *kTclLoopInProc = "proc loop {} {\n"
                                       "    set i 0\n"
                                       "    set n 0\n"
                                       "    while {$i < 1000000} {\n"
                                       "        set i [expr {$i + 1}]\n"
                                       "        if {($i & 3) == 0} {\n"
                                       "            set n [expr {$n + 1}]\n"
                                       "        }\n"
                                       "    }\n"
                                       "}\n"
                                       "loop\n";

// A subroutine with two arguments that adds one of them to a sum and
// returns it, called 300,000 times.
constexpr const char *kScriptGosub = "&i=0.\n"
                                     "&s=0.\n"
                                     "WHILE &i<300000.\n"
                                     "(\n"
                                     "  GOSUB add &i 3.\n"
                                     "  ENTRY &r\n"
                                     "  &i=&i+1.\n"
                                     ")\n"
                                     "QUIT 0\n"
                                     "add:\n"
                                     "  ENTRY &x &y\n"
                                     "  &s=&s+&x\n"
                                     "  RETURN &s\n";

constexpr const char *kTclProcCall = "proc add {x y} {\n"
                                     "    global s\n"
                                     "    set s [expr {$s + $x}]\n"
                                     "    return $s\n"
                                     "}\n"
                                     "set i 0\n"
                                     "set s 0\n"
                                     "while {$i < 300000} {\n"
                                     "    set r [add $i 3]\n"
                                     "    set i [expr {$i + 1}]\n"
                                     "}\n";

// The scratch files of one benchmark run.
struct Files {
    std::string dir, config;
    Files()
    {
        char pattern[] = "/tmp/kv7-bench-script-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        config = dir + "/bench.kv7";
        // The start-up script runs once the help archive is found: the
        // build writes it next to kv7.
        std::string build = Kv7BinaryPath();
        build.resize(build.size() - 3);
        std::ofstream(config) << "OS=\nHELP=" << build << "system/pdf\n\nSCREEN=OFF\n";
    }
    std::string Put(const char *name, const char *text) const
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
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

// Runs a SCRIPTUM script in kv7 per iteration.
void RunScriptum(benchmark::State &state, const char *script)
{
    Files files;
    const std::string path = files.Put("loop.cmm", script);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Kv7Process kv7({"-c", files.config, "-s", path});
        if (!kv7.Started() || kv7.Wait() != 0) {
            state.SkipWithError("kv7 did not run the loop to its QUIT");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Runs a Tcl script in tclsh8.6 per iteration.
void RunTcl(benchmark::State &state, const char *script)
{
    Files files;
    const std::string path = files.Put("loop.tcl", script);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (RunCommand({"tclsh8.6", path}) != 0) {
            state.SkipWithError("tclsh8.6 did not run the loop");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_ScriptumLoop(benchmark::State &state) { RunScriptum(state, kScriptLoop); }
void BM_TclLoop(benchmark::State &state) { RunTcl(state, kTclLoop); }
void BM_TclLoopInProc(benchmark::State &state) { RunTcl(state, kTclLoopInProc); }
void BM_ScriptumGosub(benchmark::State &state) { RunScriptum(state, kScriptGosub); }
void BM_TclProcCall(benchmark::State &state) { RunTcl(state, kTclProcCall); }
BENCHMARK(BM_ScriptumLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TclLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TclLoopInProc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScriptumGosub)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TclProcCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A script of 10,000 lines: blocks of counter arithmetic, conditions and
// loops, each line run at least once; it halts at its end with STOP so that
// its frame (and the cached forms) can be measured.
std::string LongScript()
{
    std::ostringstream s;
    s << "&a=0.\n&b=1.\n&c=2.\n&k=0.\n";
    int lines = 4;
    for (int block = 0; lines + 10 <= 9999; ++block) {
        s << "; block " << block << "\n"
          << "&a=&a+1.\n"
          << "IF (&a&3.)==0.\n"
          << "  &b=&b+&a\n"
          << "&c=(&a*3.)-(&b>>2.)\n"
          << "&k=0.\n"
          << "WHILE &k<2.\n"
          << "(\n"
          << "  &k=&k+1.\n"
          << ")\n";
        lines += 10;
    }
    while (lines < 9999) {
        s << "&a=&a-1.\n";
        ++lines;
    }
    s << "STOP\n";
    return s.str();
}

void BM_CachedFormMemory(benchmark::State &state)
{
    const std::string script = LongScript();
    size_t cached = 0, loaded = 0, records = 0;
    for (auto _ : state) {
        fakehost::FakeHost host;
        host.Start();
        host.files[host.workingDir + "/long.cmm"] = script;
        CBF_ExecuteString("DO long.cmm");
        for (int i = 0; i < 1000 && SCM_Running; ++i)
            host.Step();
        ScriptFrame *f = SCM_CurrentFrame;
        while (f > &SCM_Frames[0] && f->kind != SCM_K_SCRIPT)
            --f;
        if (f == &SCM_Frames[0] || f->lineCount < 10000) {
            state.SkipWithError("the long script did not halt at its STOP");
            break;
        }
        cached = SCM_CacheBytes(f) + f->lineCount * sizeof(CachedLine *);
        loaded = f->pool->text.size();
        records = f->pool->records.size() * sizeof(LineRecord);
        SCM_EndAllScripts(false);
    }
    state.counters["script_bytes"] = double(loaded);
    state.counters["records_bytes"] = double(records);
    state.counters["cached_bytes"] = double(cached);
    state.counters["cached_per_script"] = double(cached) / double(loaded);
    state.counters["cached_per_loaded"] = double(cached) / double(loaded + records);
}
BENCHMARK(BM_CachedFormMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
