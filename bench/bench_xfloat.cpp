// Extended floats against long double on the same inputs: the
// four operations, exp, log and sin. Each benchmark runs one operation over
// the same 1024 argument pairs; compare the time per item of XF_<op> with
// LongDouble_<op>. The target is at most 3 times long double's time for the
// four operations.
#include "core/values/xfloat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 1024;

// long double has a 64-bit mantissa, so both sides get exactly the same
// values.
XFloat FromLongDouble(long double v)
{
    if (v == 0)
        return XF_ZERO;
    int e = 0;
    long double f = std::frexp(std::fabs(v), &e);
    return {static_cast<uint64_t>(std::ldexp(f, 64)), static_cast<int16_t>(e - 64),
            static_cast<uint8_t>(v < 0), XF_PREC_FULL};
}

struct Inputs {
    std::vector<long double> a, b;
    std::vector<XFloat> xa, xb;
};

// Arguments in [lo, hi), random signs when signed is set.
Inputs MakeInputs(long double lo, long double hi, bool withSigns)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<long double> value(lo, hi);
    std::bernoulli_distribution negative(0.5);
    Inputs in;
    for (int i = 0; i < kCount; ++i) {
        long double a = value(rng), b = value(rng);
        if (withSigns && negative(rng))
            a = -a;
        if (withSigns && negative(rng))
            b = -b;
        in.a.push_back(a);
        in.b.push_back(b);
        in.xa.push_back(FromLongDouble(a));
        in.xb.push_back(FromLongDouble(b));
    }
    return in;
}

const Inputs &Arithmetic()
{
    static const Inputs in = MakeInputs(1e-3L, 1e3L, true);
    return in;
}

const Inputs &ExpArguments()
{
    static const Inputs in = MakeInputs(-50, 50, false);
    return in;
}

const Inputs &LogArguments()
{
    static const Inputs in = MakeInputs(1e-6L, 1e6L, false);
    return in;
}

const Inputs &SinArguments()
{
    static const Inputs in = MakeInputs(-10, 10, false);
    return in;
}

template <typename Op>
void RunBinaryXF(benchmark::State &state, Op op)
{
    const Inputs &in = Arithmetic();
    std::vector<XFloat> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            op(&out[i], &in.xa[i], &in.xb[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <typename Op>
void RunBinaryLD(benchmark::State &state, Op op)
{
    const Inputs &in = Arithmetic();
    std::vector<long double> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = op(in.a[i], in.b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void RunUnaryXF(benchmark::State &state, const Inputs &in, void (*f)(XFloat *, const XFloat *))
{
    std::vector<XFloat> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            f(&out[i], &in.xa[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void RunUnaryLD(benchmark::State &state, const Inputs &in, long double (*f)(long double))
{
    std::vector<long double> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = f(in.a[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void XF_AddBench(benchmark::State &s) { RunBinaryXF(s, XF_Add); }
void XF_SubBench(benchmark::State &s) { RunBinaryXF(s, XF_Sub); }
void XF_MulBench(benchmark::State &s) { RunBinaryXF(s, XF_Mul); }
void XF_DivBench(benchmark::State &s) { RunBinaryXF(s, XF_Div); }
void LongDouble_Add(benchmark::State &s) { RunBinaryLD(s, [](long double a, long double b) { return a + b; }); }
void LongDouble_Sub(benchmark::State &s) { RunBinaryLD(s, [](long double a, long double b) { return b - a; }); }
void LongDouble_Mul(benchmark::State &s) { RunBinaryLD(s, [](long double a, long double b) { return a * b; }); }
void LongDouble_Div(benchmark::State &s) { RunBinaryLD(s, [](long double a, long double b) { return b / a; }); }

void XF_ExpBench(benchmark::State &s) { RunUnaryXF(s, ExpArguments(), XF_Exp); }
void XF_LogBench(benchmark::State &s) { RunUnaryXF(s, LogArguments(), XF_Log); }
void XF_SinBench(benchmark::State &s) { RunUnaryXF(s, SinArguments(), XF_Sin); }
void LongDouble_Exp(benchmark::State &s) { RunUnaryLD(s, ExpArguments(), [](long double x) { return std::exp(x); }); }
void LongDouble_Log(benchmark::State &s) { RunUnaryLD(s, LogArguments(), [](long double x) { return std::log(x); }); }
void LongDouble_Sin(benchmark::State &s) { RunUnaryLD(s, SinArguments(), [](long double x) { return std::sin(x); }); }

} // namespace

BENCHMARK(XF_AddBench)->Name("XF_Add");
BENCHMARK(LongDouble_Add);
BENCHMARK(XF_SubBench)->Name("XF_Sub");
BENCHMARK(LongDouble_Sub);
BENCHMARK(XF_MulBench)->Name("XF_Mul");
BENCHMARK(LongDouble_Mul);
BENCHMARK(XF_DivBench)->Name("XF_Div");
BENCHMARK(LongDouble_Div);
BENCHMARK(XF_ExpBench)->Name("XF_Exp");
BENCHMARK(LongDouble_Exp);
BENCHMARK(XF_LogBench)->Name("XF_Log");
BENCHMARK(LongDouble_Log);
BENCHMARK(XF_SinBench)->Name("XF_Sin");
BENCHMARK(LongDouble_Sin);

BENCHMARK_MAIN();
