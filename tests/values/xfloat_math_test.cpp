// exp, exp10, log, log10, sqrt, sin and cos: edge cases, special arguments,
// and a few thousand generated arguments checked against long double within
// the bounds that the algorithms themselves imply.
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using UnaryFunction = void (*)(XFloat *, const XFloat *);

XFloat Apply(UnaryFunction f, const XFloat &x)
{
    XFloat r = R(0xDEAD, 1, 0, 1);
    f(&r, &x);
    return r;
}

XFloat Int(int32_t v)
{
    XFloat x;
    XF_FromInt32(&x, v);
    return x;
}

XFloat Double(double v)
{
    XFloat x;
    XF_FromDouble(&x, v);
    return x;
}

// Units in the last place of the 64-bit mantissa between two finite values.
long double RelativeError(const XFloat &x, long double reference)
{
    return std::fabs((ToLongDouble(x) - reference) / reference);
}

// ---- edge cases ---------------------------------------------------

TEST(XFloatMath, DocumentedEdgeCases)
{
    EXPECT_TRUE(RecordIs(kOne, Apply(XF_Exp, kPlusZero))) << "exp(0) is exactly 1.0";
    EXPECT_TRUE(RecordIs(kPlusInf, Apply(XF_Exp, Int(600))));
    EXPECT_LT(RelativeError(Apply(XF_Exp, Int(-1)), std::exp(-1.0L)), 2e-18L);

    EXPECT_TRUE(RecordIs(kPlusZero, Apply(XF_Log, Int(-1)))) << "log(-1) is zero";
    EXPECT_TRUE(RecordIs(kMinusInf, Apply(XF_Log, kPlusZero)));
    EXPECT_EQ(Apply(XF_Log, Double(8.0)).p, 10) << "k = 3 is converted with XF_FromInt32";

    EXPECT_TRUE(RecordIs(kNaN, Apply(XF_Sqrt, Int(-4))));
    EXPECT_TRUE(RecordIs(kMinusZero, Apply(XF_Sqrt, kMinusZero)));
    // "Within the last bits": three Heron steps from a start that is off by
    // up to 1.7% leave about 5e-17 (the root of 4 is 413 units high).
    XFloat root = Apply(XF_Sqrt, Int(4));
    EXPECT_TRUE(RecordIs(R(0x800000000000019Dull, -62, 0, 10), root));
    EXPECT_LT(RelativeError(root, 2.0L), 1e-16L) << root;

    EXPECT_TRUE(RecordIs(kPlusZero, Apply(XF_Sin, Double(1e-12))));
    EXPECT_TRUE(RecordIs(kOne, Apply(XF_Sin, XF_CONST_HALF_PI)));
    XFloat sinMinusOne = Apply(XF_Sin, kMinusOne);
    XFloat minusSinOne;
    XFloat sinOne = Apply(XF_Sin, kOne);
    XF_Negate(&minusSinOne, &sinOne);
    EXPECT_TRUE(RecordIs(minusSinOne, sinMinusOne));
    XFloat seven = Int(7);
    XFloat reduced;
    XF_Sub(&reduced, &XF_CONST_TWO_PI, &seven);
    XFloat a = Apply(XF_Sin, seven);
    XFloat b = Apply(XF_Sin, reduced);
    EXPECT_TRUE(RecordIs(b, a)) << "sin(7) equals sin(7 - 2pi)";
}

// ---- special arguments ---------------------------------------------------------

TEST(XFloatMath, SpecialArguments)
{
    struct Case {
        const char *what;
        UnaryFunction f;
        XFloat in, expected;
    } cases[] = {
        {"exp(-0)", XF_Exp, kMinusZero, kOne},
        {"exp(+inf)", XF_Exp, kPlusInf, kPlusInf},
        {"exp(-22800) underflows to zero (saturation)", XF_Exp, Int(-22800), kPlusZero},
        {"exp(-inf) is zero (our choice)", XF_Exp, kMinusInf, kPlusZero},
        {"exp(-23001) is zero (our choice)", XF_Exp, Int(-23001), kPlusZero},
        {"exp(NaN) passes (our choice)", XF_Exp, kMinusNaN, kMinusNaN},
        {"exp(SNaN) passes", XF_Exp, kSNaN, kSNaN},
        {"exp10(0)", XF_Exp10, kPlusZero, kOne},
        {"log(-0) is zero", XF_Log, kMinusZero, kPlusZero},
        {"log(-inf) is zero", XF_Log, kMinusInf, kPlusZero},
        {"log(+inf) is +inf (our choice)", XF_Log, kPlusInf, kPlusInf},
        {"log(NaN) passes", XF_Log, kNaN, kNaN},
        {"log(1) is zero", XF_Log, kOne, kPlusZero},
        // 1 * ln 2: the product's one left shift brings in a zero bit.
        {"log(2) is ln 2 at precision 10", XF_Log, kTwo, R(0xB17217F7D1CF79AAull, -64, 0, 10)},
        {"log10(-5) is zero", XF_Log10, R(0xA000000000000000ull, -61, 1, 20), kPlusZero},
        {"log10(0) is -inf", XF_Log10, kPlusZero, kMinusInf},
        {"log10(SNaN) passes", XF_Log10, kSNaN, kSNaN},
        {"sqrt(+0)", XF_Sqrt, kPlusZero, kPlusZero},
        {"sqrt(+inf)", XF_Sqrt, kPlusInf, kPlusInf},
        {"sqrt(-inf) is NaN", XF_Sqrt, kMinusInf, kNaN},
        {"sqrt(-NaN) is NaN", XF_Sqrt, kMinusNaN, kNaN},
        {"sqrt(SNaN) passes", XF_Sqrt, kSNaN, kSNaN},
        {"sin(-0) is +0", XF_Sin, kMinusZero, kPlusZero},
        {"sin(pi) is exactly zero", XF_Sin, XF_CONST_PI, kPlusZero},
        {"sin(-pi/2) is exactly -1", XF_Sin, R(0xC90FDAA22168C234ull, -63, 1, 20), kMinusOne},
        {"sin(+inf) is NaN (our choice)", XF_Sin, kPlusInf, kNaN},
        {"sin(NaN) passes", XF_Sin, kNaN, kNaN},
        {"cos(0) is exactly 1", XF_Cos, kPlusZero, kOne},
        {"cos(NaN) passes", XF_Cos, kNaN, kNaN},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(RecordIs(c.expected, Apply(c.f, c.in))) << c.what;
}

TEST(XFloatMath, ExpLimits)
{
    // 512 is the last argument that is not infinity; e^512 is about 2^738.7.
    XFloat at = Apply(XF_Exp, Int(512));
    EXPECT_EQ(at.p, 10);
    EXPECT_EQ(at.e, 738 - 63);
    XFloat above = R(0x8000000000000001ull, -54, 0, 20);
    EXPECT_TRUE(RecordIs(kPlusInf, Apply(XF_Exp, above)));
    // e^-22000 is about 2^-31739.4, still finite (below long double's
    // range); e^-22800 is past the smallest value 2^-32705 and saturates.
    XFloat tiny = Apply(XF_Exp, Int(-22000));
    EXPECT_GE(tiny.p, 0);
    EXPECT_EQ(tiny.e, -31740 - 63);
    EXPECT_TRUE(RecordIs(kPlusZero, Apply(XF_Exp, Int(-22800))));
}

TEST(XFloatMath, SineOfHugeArgumentsEnds)
{
    for (XFloat x : {Double(1e15), Double(-1e300), kMaxFinite}) {
        XFloat s = Apply(XF_Sin, x);
        ASSERT_GE(s.p, XF_CLASS_ZERO) << x;
        EXPECT_LE(std::fabs(ToLongDouble(s)), 1.0L) << x;
    }
    // Moderately large: still close to long double's reduction.
    XFloat x = Double(123456.789);
    EXPECT_NEAR(static_cast<double>(ToLongDouble(Apply(XF_Sin, x))), std::sin(123456.789), 1e-9);
}

// ---- generated arguments against long double -----------------------------

struct Sweep {
    const char *name;
    UnaryFunction f;
    long double (*reference)(long double);
    long double lo, hi;
    bool logarithmic; // arguments e^u with u uniform in [lo, hi)
};

// Arguments at full precision: every mantissa bit random.
std::vector<long double> Arguments(const Sweep &s, int count)
{
    std::mt19937_64 rng(2140);
    std::uniform_real_distribution<long double> u(s.lo, s.hi);
    std::vector<long double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(s.logarithmic ? std::exp(u(rng)) : u(rng));
    return out;
}

// exp: the argument's own rounding makes t = x log2(e) uncertain by about
// |t| 2^-64, which becomes a relative error of the result; the Padé
// approximation and the ten truncating operations add a few units. Above
// 512 (for exp10 above 222.4) the result is infinity by the reader's limit.
TEST(XFloatMath, ExpAgreesWithLongDouble)
{
    const Sweep sweeps[] = {
        {"exp", XF_Exp, [](long double x) { return std::exp(x); }, -40, 40, false},
        {"exp wide", XF_Exp, [](long double x) { return std::exp(x); }, -11000, 512, false},
        {"exp10", XF_Exp10, [](long double x) { return std::pow(10.0L, x); }, -300, 222, false},
    };
    for (const Sweep &s : sweeps) {
        for (long double x : Arguments(s, 2000)) {
            XFloat r = Apply(s.f, FromLongDouble(x));
            long double t = std::fabs(x) * (s.f == XF_Exp10 ? 3.33L : 1.45L);
            long double bound = std::ldexp(1.0L, -58) + t * std::ldexp(1.0L, -60);
            ASSERT_LT(RelativeError(r, s.reference(x)), bound) << s.name << "(" << x << ") = " << r;
        }
    }
}

// log: the log series takes m in [1, 2), so s = (m - 1) / (m + 1) reaches 1/3,
// where its series (fitted for smaller s) is off by up to 3.75e-9. That is
// the algorithm's own result; the test checks both that bound against long
// double, and the formula evaluated in long double closely.
long double LogBySeries(long double x)
{
    static const long double c[7] = {
        std::ldexp(static_cast<long double>(0x8000000000002F04ull), -62),
        std::ldexp(static_cast<long double>(0xAAAAAAAAA709A302ull), -64),
        std::ldexp(static_cast<long double>(0xCCCCCCD728EBFB67ull), -65),
        std::ldexp(static_cast<long double>(0x92491E0EC6663265ull), -65),
        std::ldexp(static_cast<long double>(0xE3926B6041BB348Eull), -66),
        std::ldexp(static_cast<long double>(0xB975D9BFCE9E4CBEull), -66),
        std::ldexp(static_cast<long double>(0xAD8CB8DE76F9F79Full), -66),
    };
    int e = 0;
    long double m = 2 * std::frexp(x, &e); // [1, 2)
    long double s = (m - 1) / (m + 1);
    long double z = s * s;
    long double series = c[6];
    for (int i = 5; i >= 0; --i)
        series = c[i] + z * series;
    return (e - 1) * std::log(2.0L) + s * series;
}

TEST(XFloatMath, LogAgreesWithLongDoubleAndItsSeries)
{
    const Sweep sweeps[] = {
        {"log near 1", XF_Log, [](long double x) { return std::log(x); }, -0.7L, 0.7L, true},
        {"log wide", XF_Log, [](long double x) { return std::log(x); }, -700, 700, true},
    };
    constexpr long double kSeriesBound = 3.75e-9L;
    for (const Sweep &s : sweeps) {
        for (long double x : Arguments(s, 2000)) {
            XFloat r = Apply(XF_Log, FromLongDouble(x));
            long double y = ToLongDouble(r);
            long double scale = 1 + std::fabs(std::log(x));
            ASSERT_LT(std::fabs(y - std::log(x)), kSeriesBound + scale * 1e-17L) << s.name << " " << x;
            ASSERT_LT(std::fabs(y - LogBySeries(x)), scale * 4e-18L) << s.name << " " << x;
        }
    }
    for (long double x : Arguments({"log10", XF_Log10, nullptr, -700, 700, true}, 2000)) {
        long double y = ToLongDouble(Apply(XF_Log10, FromLongDouble(x)));
        ASSERT_LT(std::fabs(y - std::log10(x)), kSeriesBound * 0.4343L + 1e-15L) << "log10 " << x;
    }
}

// sqrt: three Heron steps from a linear start; no series error remains.
TEST(XFloatMath, SqrtAgreesWithLongDouble)
{
    const Sweep sweep = {"sqrt", XF_Sqrt, nullptr, -11000, 11000, true};
    for (long double x : Arguments(sweep, 3000)) {
        XFloat r = Apply(XF_Sqrt, FromLongDouble(x));
        ASSERT_LT(RelativeError(r, std::sqrt(x)), std::ldexp(1.0L, -53)) << x << " " << r;
    }
}

// sin and cos: the Taylor series stops after r^19/19!; at |r| = pi the
// next term is pi^21/21! = 5.53e-10, which bounds the absolute error.
TEST(XFloatMath, SinAndCosAgreeWithLongDouble)
{
    constexpr long double kTaylorBound = 5.6e-10L;
    const Sweep sweeps[] = {
        {"sin", XF_Sin, [](long double x) { return std::sin(x); }, -10, 10, false},
        {"sin wide", XF_Sin, [](long double x) { return std::sin(x); }, -2000, 2000, false},
        {"cos", XF_Cos, [](long double x) { return std::cos(x); }, -10, 10, false},
    };
    for (const Sweep &s : sweeps) {
        for (long double x : Arguments(s, 2000)) {
            XFloat r = Apply(s.f, FromLongDouble(x));
            long double reduction = std::fabs(x) * 1e-18L; // 2pi is 64 bits
            ASSERT_LT(std::fabs(ToLongDouble(r) - s.reference(x)), kTaylorBound + reduction)
                << s.name << "(" << x << ") = " << r;
        }
    }
}

// The records of a few results, as the sequence of truncating
// operations gives them: a change in the order of operations shows here.
TEST(XFloatMath, PinnedRecords)
{
    struct Case {
        const char *what;
        UnaryFunction f;
        XFloat in, expected;
    } cases[] = {
        {"exp(1)", XF_Exp, kOne, R(0xADF85458A2BB4A9Cull, -62, 0, 10)},
        {"exp(-1)", XF_Exp, kMinusOne, R(0xBC5AB1B16779BE2Aull, -65, 0, 10)},
        {"exp(0.25)", XF_Exp, R(kTop, -65, 0, 20), R(0xA45AF1E1F40C3330ull, -63, 0, 20)},
        {"exp10(2)", XF_Exp10, kTwo, R(0xC7FFFFFFFFFFFFF2ull, -57, 0, 10)},
        {"log(10)", XF_Log, Int(10), R(0x935D8DDDAAA8AB98ull, -62, 0, 10)},
        {"log(1.5)", XF_Log, kOneAndHalf, R(0xCF991F65FC9765A8ull, -65, 0, 20)},
        {"log10(1000)", XF_Log10, Int(1000), R(0xBFFFFFFF04663FD8ull, -62, 0, 10)},
        {"sqrt(2)", XF_Sqrt, kTwo, R(0xB504F333F9DE66CDull, -63, 0, 20)},
        {"sqrt(0.5)", XF_Sqrt, kHalf, R(0xB504F333F9DE66CDull, -64, 0, 20)},
        {"sin(1)", XF_Sin, kOne, R(0xD76AA47848677022ull, -64, 0, 20)},
        {"sin(-3)", XF_Sin, kMinusThree, R(0x9081C36A41FD9F08ull, -66, 1, 20)},
        {"cos(1)", XF_Cos, kOne, R(0x8A51407D9F85B7C1ull, -64, 0, 20)},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(RecordIs(c.expected, Apply(c.f, c.in))) << c.what;
}

TEST(XFloatMath, Power)
{
    XFloat base = Int(2);
    XFloat exponent = R(0xA000000000000000ull, -63, 0, 20); // 1.25
    XFloat r;
    XF_Pow(&r, &base, &exponent);
    EXPECT_EQ(XF_ToDouble(&r), std::pow(2.0, 1.25));
    EXPECT_EQ(r.p, 20);
}

} // namespace
