// Expressions per second through the standard parameter entry for typical
// arguments: a constant, a sum, a range and a time. BM_Par reads them as the
// value-reading argument helpers do (the evaluation pass alone), BM_ParBoth
// with the syntax-check pass first. The peer is the same expressions in
// tclsh's expr, timed by tclsh itself. Compare the items_per_second of each
// BM_Par benchmark with its BM_Tcl partners: the target is more expressions
// per second than tclsh on each.
//
// Two tclsh forms are measured: "parse", an expression text that tclsh must
// parse on every evaluation (as the parser here does), and "compiled", a
// braced expression that tclsh compiles once and then only runs.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/values/par.h"
#include "host/platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Expression {
    const char *name;
    const char *text; // our syntax
    const char *tcl;  // the same value in tclsh's expr
};

constexpr Expression kExpressions[] = {
    {.name = "constant", .text = "0x1234", .tcl = "0x1234"},
    {.name = "sum", .text = "1+2*3", .tcl = "1+2*3"},
    {.name = "range", .text = "0x100--0x1FF", .tcl = "0x1FF-0x100"},
    {.name = "time", .text = "10ms+1.5us", .tcl = "10e-3+1.5e-6"},
};

void SetUpLine(const char *text)
{
    static bool started = false;
    if (!started) {
        CBF_InitCommandLine();
        started = true;
    }
    std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
    std::strcpy(g_cbf.cmdBuf, text);
    g_cbf.line = g_cbf.cmdBuf;
    g_cbf.execFlag = CBF_EXEC_LINE;
    g_cbf.source = CBF_SRC_CHECK;
}

void BM_Par(benchmark::State &state, const Expression &e, uint32_t flags)
{
    SetUpLine(e.text);
    uint32_t type = 0;
    for (auto _ : state) {
        g_cbf.cursor = 0;
        type = PAR_StdParameter(PAR_ANY_VALUE | PAR_EMPTY, flags);
        benchmark::DoNotOptimize(type);
    }
    if (type == 0)
        state.SkipWithError("the expression did not evaluate");
    state.SetItemsProcessed(state.iterations());
}

// Seconds per evaluation as tclsh measures them with its time command.
double TclSecondsPerExpr(const Expression &e, bool compiled, int loops)
{
    char script[] = "/tmp/kv7_bench_parXXXXXX";
    int fd = mkstemp(script);
    if (fd < 0)
        return -1;
    std::string body;
    if (compiled)
        body = std::string("expr {") + e.tcl + "}";
    else
        // A fresh string each time: tclsh parses it again.
        body = std::string("expr [string trimright $e]");
    std::string text = std::string("set e {") + e.tcl + " }\n" + "puts [lindex [time {" + body + "} " +
                       std::to_string(loops) + "] 0]\n";
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        close(fd);
        return -1;
    }
    close(fd);
    char out[] = "/tmp/kv7_bench_par_outXXXXXX";
    int outFd = mkstemp(out);
    int status = PLAT_RunProcess({"tclsh", script}, true, outFd);
    close(outFd);
    double us = -1;
    std::ifstream in(out);
    if (status == 0)
        in >> us;
    unlink(script);
    unlink(out);
    return us < 0 ? -1 : us * 1e-6;
}

void BM_Tcl(benchmark::State &state, const Expression &e, bool compiled)
{
    constexpr int kLoops = 2000000;
    for (auto _ : state) {
        double seconds = TclSecondsPerExpr(e, compiled, kLoops);
        if (seconds < 0) {
            state.SkipWithError("tclsh did not run");
            return;
        }
        state.SetIterationTime(seconds * kLoops);
    }
    state.SetItemsProcessed(state.iterations() * kLoops);
}

int Register()
{
    for (const Expression &e : kExpressions) {
        benchmark::RegisterBenchmark((std::string("BM_Par/") + e.name).c_str(), BM_Par, e,
                                     PAR_F_NOSYNTAX | PAR_F_CONSUME);
        benchmark::RegisterBenchmark((std::string("BM_ParBoth/") + e.name).c_str(), BM_Par, e, PAR_F_CONSUME);
        benchmark::RegisterBenchmark((std::string("BM_Tcl_parse/") + e.name).c_str(), BM_Tcl, e, false)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("BM_Tcl_compiled/") + e.name).c_str(), BM_Tcl, e, true)
            ->UseManualTime()
            ->Iterations(3);
    }
    return 0;
}

const int kRegistered = Register();

} // namespace

BENCHMARK_MAIN();
