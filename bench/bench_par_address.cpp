// Address expressions per second beside their plain-integer forms, read as
// the value helpers read them (the evaluation pass alone), with a test
// target of type 2 (32-bit offsets, class D) current. No outside program
// reads these expressions: the measure is the ratio of each BM_ParAddress
// benchmark's items_per_second to its BM_ParPlain partner's (the target is
// at least half the plain speed).
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/values/address_model.h"
#include "core/values/par.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

struct Pair {
    const char *name;
    const char *address;  // the address expression
    const char *plain;    // the same with plain integers
};

constexpr Pair kPairs[] = {
    {.name = "range_by_length", .address = "D:0x100++0xFF", .plain = "0x100++0xFF"},
    {.name = "intersection", .address = "(D:0x100--0x1FF)&&(D:0x180--0x2FF)",
     .plain = "(0x100--0x1FF)&&(0x180--0x2FF)"},
};

TargetAddressRecord g_record;

void SetUpLine(const char *text)
{
    static bool started = false;
    if (!started) {
        CBF_InitCommandLine();
        g_record.type = 2;
        g_record.table = PAR_AccessClassRowsOfType(2);
        g_record.highestOffset = 0xFFFFFFFF;
        g_record.highestOffset64 = ~uint64_t{0};
        PAR_SetTargetRecord(&g_record);
        started = true;
    }
    std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
    std::strcpy(g_cbf.cmdBuf, text);
    g_cbf.line = g_cbf.cmdBuf;
    g_cbf.execFlag = CBF_EXEC_LINE;
    g_cbf.source = CBF_SRC_CHECK;
}

void BM_Expr(benchmark::State &state, const char *text, uint32_t expected)
{
    SetUpLine(text);
    uint32_t type = 0;
    for (auto _ : state) {
        g_cbf.cursor = 0;
        type = PAR_StdParameter(PAR_ANY_VALUE | PAR_EMPTY, PAR_F_NOSYNTAX | PAR_F_CONSUME);
        benchmark::DoNotOptimize(type);
    }
    if (type != expected)
        state.SkipWithError("the expression did not evaluate to its type");
    state.SetItemsProcessed(state.iterations());
}

int Register()
{
    for (const Pair &p : kPairs) {
        benchmark::RegisterBenchmark((std::string("BM_ParAddress/") + p.name).c_str(), BM_Expr, p.address,
                                     PAR_ADDRESSRANGE);
        benchmark::RegisterBenchmark((std::string("BM_ParPlain/") + p.name).c_str(), BM_Expr, p.plain, PAR_RANGE);
    }
    return 0;
}

const int kRegistered = Register();

} // namespace

BENCHMARK_MAIN();
