// Extended floats against long double on the same inputs: the four
// operations, exp, log and sin. Compare each XF_ benchmark with its LD_
// partner; the target for the four operations is at most 3 times the
// long double time.
#include "core/values/xfloat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr size_t kInputs = 1024; // a power of two: the index wraps by mask

struct Inputs {
    std::vector<XFloat> xa, xb;
    std::vector<long double> la, lb;
};

// kInputs pairs of values drawn from [lo, hi], both representations made
// from the same doubles.
Inputs MakeInputs(double lo, double hi, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(lo, hi);
    Inputs in;
    for (size_t i = 0; i < kInputs; ++i) {
        const double a = value(random), b = value(random);
        XFloat xa, xb;
        XF_FromDouble(&xa, a);
        XF_FromDouble(&xb, b);
        in.xa.push_back(xa);
        in.xb.push_back(xb);
        in.la.push_back(a);
        in.lb.push_back(b);
    }
    return in;
}

const Inputs &Arithmetic()
{
    static const Inputs in = MakeInputs(-1e6, 1e6, 1);
    return in;
}
const Inputs &ExpArguments()
{
    static const Inputs in = MakeInputs(-50, 50, 2);
    return in;
}
const Inputs &LogArguments()
{
    static const Inputs in = MakeInputs(1e-6, 1e6, 3);
    return in;
}
const Inputs &SinArguments()
{
    static const Inputs in = MakeInputs(-10, 10, 4);
    return in;
}

// Runs step(i) once an iteration, i walking the inputs and wrapping.
template <typename Step>
void Cycle(benchmark::State &state, Step step)
{
    size_t i = 0;
    for (auto _ : state) {
        auto r = step(i);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kInputs - 1);
    }
}

template <void (*Op)(XFloat *, const XFloat *, const XFloat *)>
void XfBinary(benchmark::State &state, const Inputs &in)
{
    Cycle(state, [&](size_t i) {
        XFloat r;
        Op(&r, &in.xa[i], &in.xb[i]);
        return r;
    });
}

template <typename F>
void LdBinary(benchmark::State &state, const Inputs &in, F op)
{
    Cycle(state, [&](size_t i) { return op(in.la[i], in.lb[i]); });
}

template <void (*Fn)(XFloat *, const XFloat *)>
void XfUnary(benchmark::State &state, const Inputs &in)
{
    Cycle(state, [&](size_t i) {
        XFloat r;
        Fn(&r, &in.xa[i]);
        return r;
    });
}

template <typename F>
void LdUnary(benchmark::State &state, const Inputs &in, F fn)
{
    Cycle(state, [&](size_t i) { return fn(in.la[i]); });
}

void XF_AddBench(benchmark::State &s) { XfBinary<XF_Add>(s, Arithmetic()); }
void LD_AddBench(benchmark::State &s)
{
    LdBinary(s, Arithmetic(), [](long double a, long double b) { return a + b; });
}
void XF_SubBench(benchmark::State &s) { XfBinary<XF_Sub>(s, Arithmetic()); }
void LD_SubBench(benchmark::State &s)
{
    LdBinary(s, Arithmetic(), [](long double a, long double b) { return b - a; });
}
void XF_MulBench(benchmark::State &s) { XfBinary<XF_Mul>(s, Arithmetic()); }
void LD_MulBench(benchmark::State &s)
{
    LdBinary(s, Arithmetic(), [](long double a, long double b) { return a * b; });
}
void XF_DivBench(benchmark::State &s) { XfBinary<XF_Div>(s, Arithmetic()); }
void LD_DivBench(benchmark::State &s)
{
    LdBinary(s, Arithmetic(), [](long double a, long double b) { return b / a; });
}
void XF_ExpBench(benchmark::State &s) { XfUnary<XF_Exp>(s, ExpArguments()); }
void LD_ExpBench(benchmark::State &s)
{
    LdUnary(s, ExpArguments(), [](long double x) { return std::exp(x); });
}
void XF_LogBench(benchmark::State &s) { XfUnary<XF_Log>(s, LogArguments()); }
void LD_LogBench(benchmark::State &s)
{
    LdUnary(s, LogArguments(), [](long double x) { return std::log(x); });
}
void XF_SinBench(benchmark::State &s) { XfUnary<XF_Sin>(s, SinArguments()); }
void LD_SinBench(benchmark::State &s)
{
    LdUnary(s, SinArguments(), [](long double x) { return std::sin(x); });
}

// Text of 19 significant digits: exact digits from a multi-word integer
// against the C library's long double formatting.
void XF_ToStringBench(benchmark::State &s)
{
    const Inputs &in = Arithmetic();
    char buffer[XF_TEXT_MAX];
    Cycle(s, [&](size_t i) {
        const int n = XF_ToString(buffer, in.xa[i], 19, 0);
        benchmark::ClobberMemory();
        return n;
    });
}
void LD_ToStringBench(benchmark::State &s)
{
    const Inputs &in = Arithmetic();
    char buffer[64];
    Cycle(s, [&](size_t i) {
        const int n = std::snprintf(buffer, sizeof buffer, "%.19Lg", in.la[i]);
        benchmark::ClobberMemory();
        return n;
    });
}
// The far end of the exponent range, the slowest case of the text.
void XF_ToStringExtremeBench(benchmark::State &s)
{
    const XFloat x = {0xDEADBEEF12345678ull, -32768, 0, 20};
    char buffer[XF_TEXT_MAX];
    for (auto _ : s) {
        benchmark::DoNotOptimize(XF_ToString(buffer, x, 19, 0));
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(XF_AddBench)->Name("XF_Add");
BENCHMARK(LD_AddBench)->Name("LD_Add");
BENCHMARK(XF_SubBench)->Name("XF_Sub");
BENCHMARK(LD_SubBench)->Name("LD_Sub");
BENCHMARK(XF_MulBench)->Name("XF_Mul");
BENCHMARK(LD_MulBench)->Name("LD_Mul");
BENCHMARK(XF_DivBench)->Name("XF_Div");
BENCHMARK(LD_DivBench)->Name("LD_Div");
BENCHMARK(XF_ExpBench)->Name("XF_Exp");
BENCHMARK(LD_ExpBench)->Name("LD_Exp");
BENCHMARK(XF_LogBench)->Name("XF_Log");
BENCHMARK(LD_LogBench)->Name("LD_Log");
BENCHMARK(XF_SinBench)->Name("XF_Sin");
BENCHMARK(LD_SinBench)->Name("LD_Sin");
BENCHMARK(XF_ToStringBench)->Name("XF_ToString");
BENCHMARK(LD_ToStringBench)->Name("LD_ToString");
BENCHMARK(XF_ToStringExtremeBench)->Name("XF_ToString_extreme");

BENCHMARK_MAIN();
