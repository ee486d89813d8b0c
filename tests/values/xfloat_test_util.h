// Shared helpers of the extended-float tests: records written as
// {mantissa, exponent, sign, class} and printed that way when a check fails.
#pragma once

#include "core/values/xfloat.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

inline constexpr XFloat R(uint64_t m, int e, int s, int p)
{
    return {m, static_cast<int16_t>(e), static_cast<uint8_t>(s), static_cast<int8_t>(p)};
}

inline std::string Show(const XFloat &x)
{
    char text[80];
    std::snprintf(text, sizeof text, "{0x%016" PRIX64 ", %d, %d, %d}", x.m, x.e, x.s, x.p);
    return text;
}

inline std::ostream &operator<<(std::ostream &os, const XFloat &x)
{
    return os << Show(x);
}

// Records are the same when all four fields are (padding ignored).
inline bool SameRecord(const XFloat &a, const XFloat &b)
{
    return a.m == b.m && a.e == b.e && a.s == b.s && a.p == b.p;
}

inline ::testing::AssertionResult RecordIs(const XFloat &expected, const XFloat &actual)
{
    if (SameRecord(expected, actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << Show(expected) << ", got " << Show(actual);
}

// Common records (precision 20 unless the name says otherwise).
constexpr uint64_t kTop = 0x8000000000000000ull;
constexpr XFloat kOne = R(kTop, -63, 0, 20);
constexpr XFloat kMinusOne = R(kTop, -63, 1, 20);
constexpr XFloat kTwo = R(kTop, -62, 0, 20);
constexpr XFloat kMinusTwo = R(kTop, -62, 1, 20);
constexpr XFloat kThree = R(0xC000000000000000ull, -62, 0, 20);
constexpr XFloat kMinusThree = R(0xC000000000000000ull, -62, 1, 20);
constexpr XFloat kFive = R(0xA000000000000000ull, -61, 0, 20);
constexpr XFloat kHalf = R(kTop, -64, 0, 20);
constexpr XFloat kOneAndHalf = R(0xC000000000000000ull, -63, 0, 20);
constexpr XFloat kPlusZero = R(0, 0, 0, -1);
constexpr XFloat kMinusZero = R(0, 0, 1, -1);
constexpr XFloat kPlusInf = R(kTop, 0x3FFF, 0, -2);
constexpr XFloat kMinusInf = R(kTop, 0x3FFF, 1, -2);
constexpr XFloat kNaN = R(0, 0, 0, -3);
constexpr XFloat kMinusNaN = R(0, 0, 1, -3);
// A signalling NaN with a mantissa of its own (it only passes through).
constexpr XFloat kSNaN = R(0x123456789ull, 7, 0, -4);
constexpr XFloat kMinusSNaN = R(0x123456789ull, 7, 1, -4);
// The largest finite value and the smallest normalised one.
constexpr XFloat kMaxFinite = R(0xFFFFFFFFFFFFFFFFull, XF_EXP_MAX, 0, 20);
constexpr XFloat kMinFinite = R(kTop, XF_EXP_MIN, 0, 20);

// long double has a 64-bit mantissa: these convert exactly both ways.
inline XFloat FromLongDouble(long double v, int precision = 20)
{
    if (v == 0)
        return R(0, 0, std::signbit(v) ? 1 : 0, -1);
    int e = 0;
    long double f = std::frexp(std::fabs(v), &e);
    return R(static_cast<uint64_t>(std::ldexp(f, 64)), e - 64, v < 0 ? 1 : 0, precision);
}

inline long double ToLongDouble(const XFloat &x)
{
    if (x.p == XF_CLASS_ZERO)
        return x.s ? -0.0L : 0.0L;
    if (x.p == XF_CLASS_INF)
        return x.s ? -HUGE_VALL : HUGE_VALL;
    if (x.p < 0)
        return NAN;
    long double v = std::ldexp(static_cast<long double>(x.m), x.e);
    return x.s ? -v : v;
}

inline XFloat Parse(const char *text)
{
    XFloat x = R(0xDEADull, 1, 0, 1);
    const char *failed = XF_FromText(text, &x, nullptr);
    EXPECT_EQ(failed, nullptr) << "parsing " << text;
    return x;
}

inline std::string Text(const XFloat &x, int digits, int mode)
{
    char buffer[XF_TEXT_MAX];
    int n = XF_ToString(buffer, &x, digits, mode);
    return std::string(buffer, static_cast<size_t>(n));
}
