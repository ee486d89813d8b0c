// Helpers shared by the XF_ files of core/values (not for other folders).
#pragma once

#include "core/values/xfloat.h"

#include <bit>
#include <cstdint>

namespace xf {

// The sign byte as 0 or 1 (any non-zero byte counts as negative).
inline uint8_t SignBit(const XFloat &x)
{
    return x.s != 0 ? 1 : 0;
}

inline bool IsFinite(const XFloat &x)
{
    return x.p >= 0;
}

// The fixed encoding of zero or infinity with the given sign.
inline XFloat Zero(uint8_t sign)
{
    return {0, 0, sign, XF_CLASS_ZERO};
}

inline XFloat Infinity(uint8_t sign)
{
    return {0x8000000000000000ull, XF_EXP_INF, sign, XF_CLASS_INF};
}

// A finite record from a mantissa and a wide exponent: the normalisation
// (a zero mantissa gives positive zero) with the exponent
// saturated instead of wrapped (above XF_EXP_MAX infinity, below XF_EXP_MIN
// zero, both keeping the sign).
inline XFloat Finish(uint64_t m, int32_t e, uint8_t sign, int8_t precision)
{
    if (m == 0)
        return XF_ZERO;
    int shift = std::countl_zero(m);
    m <<= shift;
    e -= shift;
    if (e > XF_EXP_MAX)
        return Infinity(sign);
    if (e < XF_EXP_MIN)
        return Zero(sign);
    return {m, static_cast<int16_t>(e), sign, precision};
}

// The normalisation step applied to every operand (in place).
inline void Normalize(XFloat &x)
{
    if (x.p >= 0 && (x.m >> 63) == 0)
        x = Finish(x.m, x.e, x.s, x.p);
}

// x * 2^delta for a finite normalised x, saturating; special values are
// returned unchanged.
inline XFloat Scale2(XFloat x, int32_t delta)
{
    if (!IsFinite(x))
        return x;
    int32_t e = int32_t{x.e} + delta;
    if (e > XF_EXP_MAX)
        return Infinity(SignBit(x));
    if (e < XF_EXP_MIN)
        return Zero(SignBit(x));
    x.e = static_cast<int16_t>(e);
    return x;
}

// Value-returning forms of the operations, for the longer formulas.
inline XFloat Add(const XFloat &a, const XFloat &b)
{
    XFloat r;
    XF_Add(&r, &a, &b);
    return r;
}

// a - b.
inline XFloat Sub(const XFloat &a, const XFloat &b)
{
    XFloat r;
    XF_Sub(&r, &b, &a);
    return r;
}

inline XFloat Mul(const XFloat &a, const XFloat &b)
{
    XFloat r;
    XF_Mul(&r, &a, &b);
    return r;
}

// a / b.
inline XFloat Div(const XFloat &a, const XFloat &b)
{
    XFloat r;
    XF_Div(&r, &b, &a);
    return r;
}

inline bool Less(const XFloat &a, const XFloat &b)
{
    return XF_Less(&a, &b) != 0;
}

inline XFloat Abs(XFloat x)
{
    x.s = 0;
    return x;
}

} // namespace xf
