// Helpers shared by the extended-float tests: records compare field by
// field and print as {mantissa, exponent, sign, precision}.
#pragma once

#include "core/values/xfloat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

// Gives the tests records they can build, compare and print, plus wrappers over the conversion
// calls. GoogleTest finds PrintTo for its failure messages, and EXPECT_EQ uses the operator below.
// Parse and Text hold non-fatal checks of their own, so a failure inside them is recorded and the
// calling test goes on.
inline void PrintTo(const XFloat &x, std::ostream *os)
{
    char text[96];
    std::snprintf(text, sizeof text, "{0x%016llX, %d, %d, %d}", (unsigned long long)x.mantissa,
                  x.exponent, x.sign, x.precision);
    *os << text;
}

// Compares records, not numbers: a NaN equals itself, the two zeros differ, and one value held at
// two precisions is unequal.
inline bool operator==(const XFloat &a, const XFloat &b)
{
    return a.mantissa == b.mantissa && a.exponent == b.exponent && a.sign == b.sign &&
           a.precision == b.precision;
}

constexpr XFloat Rec(uint64_t mantissa, int exponent, int sign, int precision)
{
    return XFloat{mantissa, int16_t(exponent), uint8_t(sign), int8_t(precision)};
}

// A value of full precision: mantissa * 2^exponent.
constexpr XFloat Full(uint64_t mantissa, int exponent, int sign = 0)
{
    return Rec(mantissa, exponent, sign, XF_PREC_FULL);
}

inline XFloat FromInt(int32_t v)
{
    XFloat x;
    XF_FromInt32(&x, v);
    return x;
}

inline XFloat FromDouble(double v)
{
    XFloat x;
    XF_FromDouble(&x, v);
    return x;
}

inline XFloat Parse(const char *text)
{
    // A failed parse leaves x alone, so the caller then gets NaN.
    XFloat x = XF_NAN;
    const char *failed = XF_FromText(text, &x, nullptr);
    EXPECT_EQ(failed, nullptr) << "parsing " << text;
    return x;
}

inline std::string Text(const XFloat &x, int digits, int mode)
{
    // The eight spare bytes let a slightly overlong text reach the length check below.
    char buffer[XF_TEXT_MAX + 8];
    const int n = XF_ToString(buffer, x, digits, mode);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, XF_TEXT_MAX);
    return std::string(buffer, size_t(n));
}

// Special values.
constexpr XFloat kPosZero = Rec(0, 0, 0, XF_CLASS_ZERO);
constexpr XFloat kNegZero = Rec(0, 0, 1, XF_CLASS_ZERO);
constexpr XFloat kPosInf = Rec(XF_TOP_BIT, 0x3FFF, 0, XF_CLASS_INF);
constexpr XFloat kNegInf = Rec(XF_TOP_BIT, 0x3FFF, 1, XF_CLASS_INF);
constexpr XFloat kNaN = Rec(0, 0, 0, XF_CLASS_NAN);
constexpr XFloat kNegNaN = Rec(0, 0, 1, XF_CLASS_NAN);
constexpr XFloat kSNaN = Rec(0, 0, 0, XF_CLASS_SNAN);
constexpr XFloat kNegSNaN = Rec(0, 0, 1, XF_CLASS_SNAN);
