// Pattern program compile rate: a generated program of 8192 entries (8191
// SET lines of two assignments and the final STOP), compiled as
// REPROGRAM compiles a file, beside the expression parser alone evaluating
// the same two values of every line. Compare the items_per_second (entries
// a second, values of one line a second) of BM_CompilePattern with
// BM_ParSameValues: the target is at least half of it.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/values/par.h"
#include "fuzz/fake_host_start.h"
#include "instruments/analyzer/tim.h"
#include "instruments/pattern/pat.h"
#include "tests/fakehost/fake_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 8191;

fakehost::FakeHost &Host()
{
    static fakehost::FakeHost *host = StartAnalyzerFakeHost();
    return *host;
}

std::string ValueText(int line, int which)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", (line * (which ? 7 : 13) + which) & 0xFF);
    return text;
}

const std::string &Program()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < kLines; ++i)
            t += "SET C:" + ValueText(i, 0) + " D:" + ValueText(i, 1) + "\n";
        return t;
    }();
    return text;
}

void BM_CompilePattern(benchmark::State &state)
{
    Host();
    const std::string &text = Program();
    PatProgram program;
    for (auto _ : state) {
        if (!PAT_CompileTrapped(PAT_ANALYZER, text.c_str(), text.size(), 0, &program)) {
            state.SkipWithError("the program did not compile");
            return;
        }
        benchmark::DoNotOptimize(program.entries.data());
    }
    if (program.entries.size() != size_t(kLines) + 1)
        state.SkipWithError("not 8192 entries");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(program.entries.size()));
}
BENCHMARK(BM_CompilePattern)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same values, two a line, read by the parser's evaluation pass from a
// line of their own as the assignments read them.
void BM_ParSameValues(benchmark::State &state)
{
    Host();
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back(ValueText(i, 0) + " " + ValueText(i, 1));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string &line : lines) {
            std::memset(g_cbf.cmdBuf, 0, line.size() + 2);
            std::memcpy(g_cbf.cmdBuf, line.c_str(), line.size() + 1);
            g_cbf.line = g_cbf.cmdBuf;
            g_cbf.execFlag = CBF_EXEC_LINE;
            g_cbf.source = CBF_SRC_CHECK;
            g_cbf.cursor = 0;
            PAR_StdParameter(PAR_INTEGER | PAR_HEX, 0);
            sum += uint64_t(PAR_Result.value.i);
            CBF_SkipBlanks();
            PAR_StdParameter(PAR_INTEGER | PAR_HEX, 0);
            sum += uint64_t(PAR_Result.value.i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kLines + 1));
}
BENCHMARK(BM_ParSameValues)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
