// Transcendental functions of extended floats: their exact special cases,
// and agreement with long double over generated arguments within the error
// that their fixed algorithms leave.
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <random>

namespace {

constexpr uint64_t T = XF_TOP_BIT;
constexpr XFloat kOne = Full(T, -63);
constexpr XFloat kPi = Full(0xC90FDAA22168C234, -62);
constexpr XFloat kTwoPi = Full(0xC90FDAA22168C234, -61);
constexpr XFloat kHalfPi = Full(0xC90FDAA22168C234, -63);

long double ToLong(const XFloat &x)
{
    if (x.precision == XF_CLASS_ZERO)
        return 0.0L;
    const long double v = std::ldexp(static_cast<long double>(x.mantissa), x.exponent);
    return x.sign ? -v : v;
}

// The record nearest below a long double (both have 64-bit mantissas, so
// it is exact for every finite normal value).
XFloat FromLong(long double v)
{
    if (v == 0.0L)
        return kPosZero;
    int e;
    const long double f = std::frexp(std::fabs(v), &e);
    return Full(static_cast<uint64_t>(std::ldexp(f, 64)), e - 64, v < 0 ? 1 : 0);
}

using XFunction = void (*)(XFloat *, const XFloat *);

constexpr long double kTwoPiLong = 6.28318530717958647692528676655900577L;
constexpr long double kFactorial21 = 51090942171709440000.0L;

// Error bound of the sine: the series stops at r^19 for the reduced
// argument r in (-pi, pi], so its error is about the next term r^21 / 21!
// (5.6e-10 near pi). Each 2pi subtracted loses the bits of 2pi below the
// last place of the partial remainder r_k, about |r_k| 2^-63: one at a
// time below 2pi * 2^10 (x^2 / 4pi * 2^-63 in all), whole multiples
// 2pi * 2^j above (|x| 2^-63 each, a few dozen of them).
long double SineBound(long double x)
{
    const long double r = std::remainder(x, kTwoPiLong);
    const long double stepped = std::fmin(std::fabs(x), 6500.0L);
    return 1.1L * std::pow(std::fabs(r), 21) / kFactorial21 + 2e-18L +
           stepped * stepped * 1e-20L + std::fabs(x) * 3e-18L;
}

XFloat Apply(XFunction f, const XFloat &x)
{
    XFloat r;
    f(&r, &x);
    return r;
}

// ---- exact cases ------------------------------------------------------------

TEST(XFloatMath, SpecialArgumentsGiveExactRecords)
{
    const struct {
        const char *name;
        XFunction f;
        XFloat x, expected;
    } cases[] = {
        {"exp(0)", XF_Exp, kPosZero, kOne},
        {"exp(-0)", XF_Exp, kNegZero, kOne},
        {"exp(600)", XF_Exp, FromInt(600), kPosInf},
        {"exp(512.5)", XF_Exp, FromDouble(512.5), kPosInf},
        {"exp(+inf)", XF_Exp, kPosInf, kPosInf},
        {"exp(-inf)", XF_Exp, kNegInf, kPosZero},
        {"exp(-40000)", XF_Exp, FromInt(-40000), kPosZero},
        {"exp(-30000) underflows", XF_Exp, FromInt(-30000), kPosZero},
        {"exp(NaN)", XF_Exp, kNaN, kNaN},
        {"exp(SNaN)", XF_Exp, kSNaN, kSNaN},
        {"exp10(0)", XF_Exp10, kPosZero, kOne},
        {"exp10(1000)", XF_Exp10, FromInt(1000), kPosInf},
        {"log(-1)", XF_Log, FromInt(-1), kPosZero},
        {"log(-0)", XF_Log, kNegZero, kPosZero},
        {"log(-inf)", XF_Log, kNegInf, kPosZero},
        {"log(0)", XF_Log, kPosZero, kNegInf},
        {"log(1)", XF_Log, FromInt(1), kPosZero},
        {"log(+inf)", XF_Log, kPosInf, kPosInf},
        {"log(NaN)", XF_Log, kNaN, kNaN},
        {"log10(-5)", XF_Log10, FromInt(-5), kPosZero},
        {"log10(0)", XF_Log10, kPosZero, kNegInf},
        {"sqrt(-4)", XF_Sqrt, FromInt(-4), kNaN},
        {"sqrt(-0)", XF_Sqrt, kNegZero, kNegZero},
        {"sqrt(0)", XF_Sqrt, kPosZero, kPosZero},
        {"sqrt(+inf)", XF_Sqrt, kPosInf, kPosInf},
        {"sqrt(-inf)", XF_Sqrt, kNegInf, kNaN},
        {"sqrt(NaN)", XF_Sqrt, kNaN, kNaN},
        {"sqrt(SNaN)", XF_Sqrt, kSNaN, kSNaN},
        {"sin(1e-12)", XF_Sin, FromDouble(1e-12), kPosZero},
        {"sin(-1e-12) stays positive", XF_Sin, FromDouble(-1e-12), kPosZero},
        {"sin(0)", XF_Sin, kPosZero, kPosZero},
        {"sin(pi)", XF_Sin, kPi, kPosZero},
        {"sin(2pi)", XF_Sin, kTwoPi, kPosZero},
        {"sin(pi/2)", XF_Sin, kHalfPi, kOne},
        {"sin(-pi/2)", XF_Sin, Full(kHalfPi.mantissa, kHalfPi.exponent, 1), Full(T, -63, 1)},
        {"sin(+inf)", XF_Sin, kPosInf, kNaN},
        {"sin(NaN)", XF_Sin, kNaN, kNaN},
        {"cos(0)", XF_Cos, kPosZero, kOne},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Apply(c.f, c.x), c.expected) << c.name;
}

TEST(XFloatMath, PrecisionFollowsTheOperandsAndTheLogExponent)
{
    // log: k = 3 enters as a 32-bit integer, 10 digits.
    EXPECT_EQ(Apply(XF_Log, Full(T, -60)).precision, XF_PREC_INT32);
    // m in (sqrt2, 2) with k = 0 keeps the argument's precision.
    EXPECT_EQ(Apply(XF_Log, Rec(0xF333333333333333, -63, 0, 18)).precision, 18);
    EXPECT_EQ(Apply(XF_Log, Rec(0xB333333333333333, -63, 0, 18)).precision, 18);
    // x in (1/2, 1/sqrt2): k = -1, 10 digits.
    EXPECT_EQ(Apply(XF_Log, Rec(0xB333333333333333, -64, 0, 18)).precision, XF_PREC_INT32);
    EXPECT_EQ(Apply(XF_Exp, Rec(T, -63, 0, 18)).precision, 18);
    EXPECT_EQ(Apply(XF_Exp, Rec(T, -60, 0, 20)).precision, 20);
    EXPECT_EQ(Apply(XF_Sqrt, Rec(T, -61, 0, 12)).precision, 12);
    EXPECT_EQ(Apply(XF_Sin, Rec(T, -63, 0, 15)).precision, 15);
}

// Exact records of the sine and cosine, with the true values beside them.
// Generated once with Python 3: the records by a model of the arithmetic
// written in Python from its rules (64-bit mantissas, every operation
// truncating, the series and the 2pi reduction in the same order, whole
// multiples 2pi * 2^j, j >= 10, taken first from arguments of 2^13 and
// more), the true values by decimal arithmetic at 60 digits (pi by Machin's
// formula, sine by its Taylor series). The records pin every bit; the true
// values check that the records are what the algorithm is meant to give.
struct SineRecord {
    const char *name;
    XFunction f;
    XFloat x, expected;
    long double exact;
};

void CheckSineRecords(const SineRecord *rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const SineRecord &c = rows[i];
        const XFloat r = Apply(c.f, c.x);
        EXPECT_EQ(r, c.expected) << c.name;
        const long double x = c.f == XF_Cos ? ToLong(c.x) + kTwoPiLong / 4 : ToLong(c.x);
        // Within 2^-33 of a zero the value is replaced by zero.
        const long double shortcut = r.precision == XF_CLASS_ZERO ? 0x1p-33L : 0.0L;
        EXPECT_NEAR(ToLong(r), c.exact, SineBound(x) + shortcut) << c.name;
    }
}

TEST(XFloatMath, SineIsOddAndPeriodic)
{
    const SineRecord rows[] = {
        {"sin(1)", XF_Sin, Rec(0x8000000000000000, -63, 0, 10), Rec(0xD76AA47848677022, -64, 0, 10), 8.414709848078965066525e-1L},
        {"sin(-1)", XF_Sin, Rec(0x8000000000000000, -63, 1, 10), Rec(0xD76AA47848677022, -64, 1, 10), -8.414709848078965066525e-1L},
        {"sin(7)", XF_Sin, Rec(0xE000000000000000, -61, 0, 10), Rec(0xA830461368504223, -64, 0, 10), 6.569865987187890903970e-1L},
        {"sin(7 - 2pi)", XF_Sin, Full(0xB7812AEEF4BA0000, -64), Full(0xA830461368504F6C, -64), 6.569865987187892750498e-1L},
        {"cos(1)", XF_Cos, Rec(0x8000000000000000, -63, 0, 10), Rec(0x8A51407D9F85B7C1, -64, 0, 10), 5.403023058681397174009e-1L},
        {"cos(-1)", XF_Cos, Rec(0x8000000000000000, -63, 1, 10), Rec(0x8A51407DA8345C91, -64, 0, 10), 5.403023058681397174009e-1L},
    };
    CheckSineRecords(rows, std::size(rows));
}

// Around 2pi * 2^10 and 2pi * 2^11, and 2^13 where the reduction starts
// taking whole multiples; arguments just below and at 2^-33 from 0, pi and
// pi/2, where the shortcut to 0 or 1 begins. Above pi the argument is taken
// to just above -pi, where no shortcut applies: the series gives the value,
// with its error of up to 5.6e-10 there.
TEST(XFloatMath, SineAtTheLimitsOfItsReductionAndShortcuts)
{
    const SineRecord rows[] = {
        {"sin(6433.5)", XF_Sin, Full(0xC90C000000000000, -51), Full(0xED3A361D0079F77C, -65, 1), -4.633347425845759652051e-1L},
        {"sin(6434.0)", XF_Sin, Full(0xC910000000000000, -51), Full(0x95755AE4D86B0C2D, -69), 1.824443581303696985489e-2L},
        {"sin(8191.75)", XF_Sin, Full(0xFFFE000000000000, -51), Full(0xFFB725FE27A7ECD4, -64, 1), -9.988883729453528935930e-1L},
        {"sin(8192.0)", XF_Sin, Full(0x8000000000000000, -50), Full(0xF4C7C384C6469F20, -64, 1), -9.561731528431462862287e-1L},
        {"sin(12867.5)", XF_Sin, Full(0xC90E000000000000, -50), Full(0xE4E8F137CC848CC6, -65, 1), -4.470897083868867728512e-1L},
        {"sin(12868.0)", XF_Sin, Full(0xC910000000000000, -50), Full(0x956EFC98372A14EB, -68), 3.648279828798606442583e-2L},
        {"sin(16383.75)", XF_Sin, Full(0xFFFF000000000000, -50), Full(0xACD32EB46F21B478, -65, 1), -3.375486942045973449626e-1L},
        {"sin(-8192.0)", XF_Sin, Full(0x8000000000000000, -50, 1), Full(0xF4C7C384C6469F20, -64), 9.561731528431462862287e-1L},
        {"below 2^-33", XF_Sin, Full(0xFFFFFFFFFFFFFFFF, -97), kPosZero, 1.164153218269348144466e-10L},
        {"2^-33", XF_Sin, Full(0x8000000000000000, -96), Full(0x8000000000000000, -96), 1.164153218269348144529e-10L},
        {"1.5 2^-33", XF_Sin, Full(0xC000000000000000, -96), Full(0xC000000000000000, -96), 1.746229827404022216788e-10L},
        {"below 2^-32", XF_Sin, Full(0xFFFFFFFFFFFFFFFF, -96), Full(0xFFFFFFFFFFFFFFFE, -96), 2.328306436538696288915e-10L},
        {"-2^-33", XF_Sin, Full(0x8000000000000000, -96, 1), Full(0x8000000000000000, -96, 1), -1.164153218269348144529e-10L},
        {"pi - 2^-33 + ulp", XF_Sin, Full(0xC90FDAA20168C235, -62), kPosZero, 1.164153217767692383262e-10L},
        {"pi - 2^-33", XF_Sin, Full(0xC90FDAA20168C234, -62), Full(0xE2C6AD4EF31D78EA, -95, 1), 1.164153219936096728233e-10L},
        {"pi - 1.5 2^-33", XF_Sin, Full(0xC90FDAA1F168C234, -62), Full(0xC2C6AD54DC0A4E03, -95, 1), 1.746229829070770800492e-10L},
        {"pi + 2^-34", XF_Sin, Full(0xC90FDAA23168C234, -62), Full(0x816356AAD0230D06, -94), -5.820766074679254885611e-11L},
        {"pi/2 - 2^-33 + ulp", XF_Sin, Full(0xC90FDAA1E168C235, -63), Full(0x8000000000000000, -63), 9.999999999999999999932e-1L},
        {"pi/2 - 2^-33", XF_Sin, Full(0xC90FDAA1E168C234, -63), Full(0xFFFFFFFFFFFFED8E, -64), 9.999999999999999999932e-1L},
        {"pi/2 + 2^-33 - ulp", XF_Sin, Full(0xC90FDAA26168C233, -63), Full(0x8000000000000000, -63), 9.999999999999999999932e-1L},
        {"pi/2 + 2^-33", XF_Sin, Full(0xC90FDAA26168C234, -63), Full(0xFFFFFFFFFFFFED90, -64), 9.999999999999999999932e-1L},
        {"-(pi/2 + 2^-33 - ulp)", XF_Sin, Full(0xC90FDAA26168C233, -63, 1), Full(0x8000000000000000, -63, 1), -9.999999999999999999932e-1L},
    };
    CheckSineRecords(rows, std::size(rows));
}

TEST(XFloatMath, SineOfHugeArgumentsEndsWithinRange)
{
    // Reduction takes whole multiples 2pi * 2^j: bounded however large x is.
    for (const XFloat x : {Full(T, 0), Full(0xDEADBEEF12345678, 1000), Full(T, 32767, 1)}) {
        const XFloat r = Apply(XF_Sin, x);
        ASSERT_GE(r.precision, XF_CLASS_ZERO);
        EXPECT_LE(std::fabs(ToLong(r)), 1.0L);
    }
    // Up to 2pi * 2^10 the reduction is still one 2pi at a time; beyond it
    // agrees with long double as far as 64-bit pi allows.
    for (const double x : {6000.0, 7000.0, 1e6, -123456.789}) {
        const long double xl = ToLong(FromDouble(x));
        EXPECT_NEAR(ToLong(Apply(XF_Sin, FromDouble(x))), std::sin(xl), SineBound(xl)) << x;
    }
}

// ---- agreement with long double ---------------------------------------------

struct Agreement {
    const char *name;
    XFunction f;
    long double (*reference)(long double);
    long double (*argument)(std::mt19937_64 &);
    // Largest error allowed for this argument and exact result.
    long double (*bound)(long double x, long double exact);
};

long double Uniform(std::mt19937_64 &random, long double lo, long double hi)
{
    return lo + (hi - lo) * std::uniform_real_distribution<long double>(0, 1)(random);
}

const Agreement kAgreements[] = {
    // exp: x log2(e) is truncated at 64 bits, so the error of t = x log2 e
    // grows with |x| (about |x| 2^-62 relative); the rational 2^f and the
    // division add a few units of 2^-64.
    {"exp", XF_Exp, [](long double x) { return std::exp(x); },
     [](std::mt19937_64 &r) { return Uniform(r, -700, 510); },
     [](long double x, long double exact) { return std::fabs(exact) * (16 + 4 * std::fabs(x)) * 1e-19L; }},
    {"exp small", XF_Exp, [](long double x) { return std::exp(x); },
     [](std::mt19937_64 &r) { return Uniform(r, -2, 2); },
     [](long double x, long double exact) { return std::fabs(exact) * (16 + 4 * std::fabs(x)) * 1e-19L; }},
    // exp10: exp at y = x ln 10, where ln 10 and the product each bring
    // about 2^-62 of |y| more.
    {"exp10", XF_Exp10, [](long double x) { return std::pow(10.0L, x); },
     [](std::mt19937_64 &r) { return Uniform(r, -300, 220); },
     [](long double x, long double exact) { return std::fabs(exact) * (16 + 20 * std::fabs(x)) * 1e-19L; }},
    // log: the series is good to about 3e-17 on [1/sqrt2, sqrt2], and
    // k ln 2 adds the truncation of ln 2 times |k|.
    {"log", XF_Log, [](long double x) { return std::log(x); },
     [](std::mt19937_64 &r) { return std::exp(Uniform(r, -400, 400)); },
     [](long double, long double exact) { return 5e-17L + std::fabs(exact) * 5e-19L; }},
    {"log near 1", XF_Log, [](long double x) { return std::log(x); },
     [](std::mt19937_64 &r) { return Uniform(r, 0.5, 2); },
     [](long double, long double exact) { return 5e-17L + std::fabs(exact) * 5e-19L; }},
    {"log10", XF_Log10, [](long double x) { return std::log10(x); },
     [](std::mt19937_64 &r) { return std::exp(Uniform(r, -400, 400)); },
     [](long double, long double exact) { return 5e-17L + std::fabs(exact) * 5e-19L; }},
    // sqrt: after the linear start and one Heron step on the mantissa, two
    // Heron steps on x leave a relative error of at most about 4.5e-17.
    {"sqrt", XF_Sqrt, [](long double x) { return std::sqrt(x); },
     [](std::mt19937_64 &r) { return std::exp(Uniform(r, -2000, 2000)); },
     [](long double, long double exact) { return std::fabs(exact) * 6e-17L; }},
    {"sin", XF_Sin, [](long double x) { return std::sin(x); },
     [](std::mt19937_64 &r) { return Uniform(r, -100, 100); },
     [](long double x, long double) { return SineBound(x); }},
    {"sin small", XF_Sin, [](long double x) { return std::sin(x); },
     [](std::mt19937_64 &r) { return Uniform(r, -0.5, 0.5); },
     [](long double, long double exact) { return 2e-18L + std::fabs(exact) * 5e-19L; }},
    {"cos", XF_Cos, [](long double x) { return std::cos(x); },
     [](std::mt19937_64 &r) { return Uniform(r, -100, 100); },
     [](long double x, long double) { return SineBound(x + kTwoPiLong / 4); }},
};

constexpr int kGeneratedArguments = 3000;

TEST(XFloatMath, AgreesWithLongDoubleWithinTheAlgorithmsBounds)
{
    std::mt19937_64 random(2140);
    for (const Agreement &a : kAgreements) {
        int failures = 0;
        for (int i = 0; i < kGeneratedArguments && failures < 5; ++i) {
            const XFloat x = FromLong(a.argument(random));
            const long double xl = ToLong(x);
            const long double exact = a.reference(xl);
            const XFloat r = Apply(a.f, x);
            ASSERT_GE(r.precision, XF_CLASS_ZERO) << a.name << "(" << static_cast<double>(xl) << ")";
            const long double error = std::fabs(ToLong(r) - exact);
            if (error > a.bound(xl, exact)) {
                ++failures;
                ADD_FAILURE() << a.name << "(" << static_cast<double>(xl) << "): error "
                              << static_cast<double>(error) << " above "
                              << static_cast<double>(a.bound(xl, exact));
            }
        }
    }
}

// The log of mantissas above sqrt2 is as good as below it.
TEST(XFloatMath, LogIsAccurateForMantissasNearTwo)
{
    for (const long double x : {1.5L, 1.9L, 1.99999L, 3.99L, 0.99L}) {
        const long double got = ToLong(Apply(XF_Log, FromLong(x)));
        EXPECT_NEAR(got, std::log(ToLong(FromLong(x))), 5e-17L) << static_cast<double>(x);
    }
}

TEST(XFloatMath, EdgeValuesAreCloseToTheirExactResults)
{
    EXPECT_NEAR(ToLong(Apply(XF_Exp, FromInt(-1))), 0.36787944117144232160L, 1e-18L);
    EXPECT_NEAR(ToLong(Apply(XF_Sqrt, FromInt(4))), 2.0L, 1e-16L);
    EXPECT_NEAR(ToLong(Apply(XF_Exp10, FromInt(3))), 1000.0L, 1e-14L);
    EXPECT_NEAR(ToLong(Apply(XF_Log10, FromInt(1000))), 3.0L, 1e-16L);

    // e^512 is the largest finite result; e^-22000 is still representable.
    const XFloat big = Apply(XF_Exp, FromInt(512));
    EXPECT_EQ(big.precision, XF_PREC_INT32);
    EXPECT_NEAR(static_cast<double>(ToLong(big) / std::exp(512.0L)), 1.0, 1e-15);
    const XFloat small = Apply(XF_Exp, FromInt(-22000));
    ASSERT_GE(small.precision, 0);
    EXPECT_NEAR(static_cast<double>(std::log(small.mantissa * 1.0L) + small.exponent * std::log(2.0L)),
                -22000.0, 1e-9);
}

TEST(XFloatMath, PowerGoesThroughDoubles)
{
    XFloat r;
    const XFloat two = FromInt(2), ten = FromInt(10), half = FromDouble(0.5);
    XF_Pow(&r, &two, &ten);
    EXPECT_EQ(r, Full(T, -53));
    XF_Pow(&r, &ten, &half);
    EXPECT_EQ(XF_ToDouble(&r), std::sqrt(10.0));
    const XFloat minusOne = FromInt(-1);
    XF_Pow(&r, &minusOne, &half); // not a finite double
    EXPECT_EQ(r, kNaN);
}

} // namespace
