// Transcendental functions of the extended floats: exp, exp10,
// log, log10, sqrt, sin, cos, their constants, and the double power.
//
// Each function is a fixed sequence of the four operations of xfloat.cpp, in
// a fixed order, so that every truncation happens at the same place and the
// results are bit-exact and reproducible.
#include "core/values/xfloat.h"

#include "core/values/xfloat_internal.h"

#include <cmath>
#include <cstdint>

using xf::Abs;
using xf::Add;
using xf::Div;
using xf::Less;
using xf::Mul;
using xf::Scale2;
using xf::SignBit;
using xf::Sub;

namespace {

constexpr XFloat Const(uint64_t m, int16_t e)
{
    return {m, e, 0, XF_PREC_FULL};
}

// The nearest 64-bit mantissa of 1/q (normalised), as a constant.
constexpr XFloat Reciprocal(uint64_t q)
{
    int shift = 0;
    while ((static_cast<unsigned __int128>(1) << shift) / q < (static_cast<unsigned __int128>(1) << 63))
        ++shift;
    unsigned __int128 scaled = static_cast<unsigned __int128>(1) << shift;
    auto m = static_cast<uint64_t>((scaled + q / 2) / q);
    return Const(m, static_cast<int16_t>(-shift));
}

constexpr XFloat kHalf = Const(0x8000000000000000ull, -64);
constexpr XFloat kOne = XF_ONE;

// Exponential: the limit above which the result is infinity, and our own
// limit below which it is zero (e^-23000 is far below the smallest finite
// value, 2^-32705).
constexpr XFloat kExpLimit = Const(0x8000000000000000ull, -54); // 512
constexpr XFloat kExpLowLimit = {0xB3B0000000000000ull, -49, 1, XF_PREC_FULL}; // -23000

// Padé approximation of 2^f on [0, 0.5].
constexpr XFloat kP0 = Const(0xBD3D047F734DBD67ull, -53);
constexpr XFloat kP1 = Const(0xA19DD4989F60DB06ull, -59);
constexpr XFloat kP2 = Const(0xBD2E42AB70BDAA7Bull, -69);
constexpr XFloat kQ0 = Const(0x8881B17C3A652AD2ull, -51);
constexpr XFloat kQ1 = Const(0xE92F287AE89542C0ull, -56);

// Logarithm series in s = (m - 1) / (m + 1), highest coefficient last.
constexpr XFloat kLogC[7] = {
    Const(0x8000000000002F04ull, -62), Const(0xAAAAAAAAA709A302ull, -64),
    Const(0xCCCCCCD728EBFB67ull, -65), Const(0x92491E0EC6663265ull, -65),
    Const(0xE3926B6041BB348Eull, -66), Const(0xB975D9BFCE9E4CBEull, -66),
    Const(0xAD8CB8DE76F9F79Full, -66),
};

// Square root start: y0 = 0.57155 * (m + 0.75787).
constexpr XFloat kSqrtA = Const(0x925119CE075F7000ull, -64);
constexpr XFloat kSqrtB = Const(0xC203C4B09E98D800ull, -64);

// Sine: the series coefficients c_k = 1/((2k)(2k+1)) for k = 1..9, and the
// threshold 2^-33 below which r is taken as 0, pi or pi/2.
constexpr XFloat kSinC[10] = {
    {},             Reciprocal(6),   Reciprocal(20),  Reciprocal(42),  Reciprocal(72),
    Reciprocal(110), Reciprocal(156), Reciprocal(210), Reciprocal(272), Reciprocal(342),
};
constexpr XFloat kSinThreshold = Const(0x8000000000000000ull, -96);
// Above 64 * 2pi the sine reduction subtracts 2pi * 2^j for falling j first,
// so that it ends in a bounded number of steps; below, it subtracts 2pi one at
// a time as the algorithm does.
constexpr int kSinStepwiseLog2 = 6;

static_assert(Reciprocal(6).m == 0xAAAAAAAAAAAAAAABull && Reciprocal(6).e == -66);
static_assert(Reciprocal(342).m == 0xBFA02FE80BFA02FFull && Reciprocal(342).e == -72);

bool IsNaNClass(const XFloat &x)
{
    return x.p < XF_CLASS_INF; // NaN, signalling NaN and invalid classes
}

} // namespace

const XFloat XF_CONST_LOG2E = Const(0xB8AA3B295C17F0BBull, -63);
const XFloat XF_CONST_LN2 = Const(0xB17217F7D1CF79ABull, -64);
const XFloat XF_CONST_LOG10E = Const(0xDE5BD8A937287195ull, -65);
const XFloat XF_CONST_LN10 = Const(0x935D8DDDAAA8AC16ull, -62);
const XFloat XF_CONST_SQRT2 = Const(0xB504F333F9DE6484ull, -63);
const XFloat XF_CONST_PI = Const(0xC90FDAA22168C234ull, -62);
const XFloat XF_CONST_TWO_PI = Const(0xC90FDAA22168C234ull, -61);
const XFloat XF_CONST_HALF_PI = Const(0xC90FDAA22168C234ull, -63);

void XF_Exp(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    xf::Normalize(x);
    if (IsNaNClass(x)) {
        *result = x;
        return;
    }
    if (x.p == XF_CLASS_ZERO) {
        *result = kOne;
        return;
    }
    if (Less(kExpLimit, x)) {
        *result = XF_INFINITY;
        return;
    }
    if (Less(x, kExpLowLimit)) { // also minus infinity
        *result = XF_ZERO;
        return;
    }
    // 2^t = 2^n * 2^f with t = x log2(e), n an integer and f in [0, 1].
    XFloat t = Mul(x, XF_CONST_LOG2E);
    XFloat magnitude = Abs(t);
    int32_t n = XF_ToInt32(&magnitude);
    if (SignBit(t))
        n = -(n + 1);
    // n is a 32-bit integer, so it becomes a Float of precision 10 (as k in
    // XF_Log): e^x carries precision 10 whenever n is not 0.
    XFloat nx;
    XF_FromInt32(&nx, n);
    XFloat f = Sub(t, nx);
    bool timesSqrt2 = Less(kHalf, f);
    if (timesSqrt2)
        f = Sub(f, kHalf);
    XFloat z = Mul(f, f);
    XFloat q = Add(Mul(Add(z, kQ1), z), kQ0);
    XFloat p = Add(Mul(Add(Mul(kP2, z), kP1), z), kP0);
    XFloat fp = Mul(f, p);
    XFloat r = Div(Add(q, fp), Sub(q, fp));
    if (timesSqrt2)
        r = Mul(r, XF_CONST_SQRT2);
    *result = Scale2(r, n); // n added to the exponent, saturating
}

void XF_Exp10(XFloat *result, const XFloat *x)
{
    XFloat y = Mul(*x, XF_CONST_LN10);
    XF_Exp(result, &y);
}

void XF_Log(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    xf::Normalize(x);
    if (IsNaNClass(x)) {
        *result = x;
        return;
    }
    if (SignBit(x)) { // negative values, negative zero and minus infinity
        *result = XF_ZERO;
        return;
    }
    if (x.p == XF_CLASS_ZERO) {
        *result = xf::Infinity(1);
        return;
    }
    if (x.p == XF_CLASS_INF) {
        *result = XF_INFINITY;
        return;
    }
    // x = m * 2^k with m in [1, 2).
    int32_t k = int32_t{x.e} + 63;
    XFloat m = {x.m, -63, 0, x.p};
    XFloat s = Div(Sub(m, kOne), Add(m, kOne));
    XFloat z = Mul(s, s);
    XFloat series = Mul(z, kLogC[6]);
    for (int i = 5; i >= 1; --i)
        series = Mul(z, Add(kLogC[i], series));
    series = Add(kLogC[0], series);
    XFloat kx;
    XF_FromInt32(&kx, k);
    *result = Add(Mul(kx, XF_CONST_LN2), Mul(s, series));
}

void XF_Log10(XFloat *result, const XFloat *x)
{
    // XF_Log already gives zero for negative values and minus infinity for
    // zero; the product with log10(e) keeps both.
    XFloat ln;
    XF_Log(&ln, x);
    *result = Mul(ln, XF_CONST_LOG10E);
}

void XF_Sqrt(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    xf::Normalize(x);
    if (x.p == XF_CLASS_ZERO) {
        *result = xf::Zero(SignBit(x));
        return;
    }
    if (SignBit(x) || x.p == XF_CLASS_NAN) {
        *result = XF_NAN;
        return;
    }
    if (IsNaNClass(x)) { // signalling NaN passes through
        *result = x;
        return;
    }
    if (x.p == XF_CLASS_INF) { // the root of +inf is +inf
        *result = XF_INFINITY;
        return;
    }
    // x = m * 2^e with m in [0.5, 1).
    int32_t e = int32_t{x.e} + 64;
    XFloat m = {x.m, -64, 0, x.p};
    XFloat y0 = Mul(kSqrtA, Add(m, kSqrtB));
    XFloat y1 = Add(y0, Div(m, y0)); // twice the first Heron step
    if (e & 1) {
        y1 = Mul(y1, XF_CONST_SQRT2);
        e -= 1;
    }
    y1 = Scale2(y1, e / 2);
    XFloat y2 = Add(Scale2(y1, -2), Div(x, y1));
    *result = Scale2(Add(y2, Div(x, y2)), -1);
}

void XF_Sin(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    xf::Normalize(x);
    if (IsNaNClass(x)) {
        *result = x;
        return;
    }
    if (x.p == XF_CLASS_INF) {
        *result = XF_NAN;
        return;
    }
    uint8_t sign = SignBit(x);
    XFloat r = Abs(x);

    // Reduce to (-pi, pi].
    if (Less(Scale2(XF_CONST_TWO_PI, kSinStepwiseLog2), r)) {
        for (int j = r.e - XF_CONST_TWO_PI.e; j >= kSinStepwiseLog2; --j) {
            XFloat multiple = Scale2(XF_CONST_TWO_PI, j);
            if (Less(multiple, r))
                r = Sub(r, multiple);
        }
    }
    while (Less(XF_CONST_TWO_PI, r))
        r = Sub(r, XF_CONST_TWO_PI);
    if (Less(XF_CONST_PI, r))
        r = Sub(r, XF_CONST_TWO_PI);

    if (Less(Abs(Sub(XF_CONST_PI, r)), kSinThreshold) || Less(Abs(r), kSinThreshold)) {
        *result = XF_ZERO;
        return;
    }
    if (Less(Abs(Sub(XF_CONST_HALF_PI, r)), kSinThreshold)) {
        XFloat one = kOne;
        one.s = sign;
        *result = one;
        return;
    }

    // Taylor series in nested form: w9 = 1 - c9 z, w_k = 1 - (c_k w_(k+1)) z.
    XFloat z = Mul(r, r);
    XFloat w = Sub(kOne, Mul(kSinC[9], z));
    for (int k = 8; k >= 1; --k)
        w = Sub(kOne, Mul(Mul(kSinC[k], w), z));
    XFloat sine = Mul(r, w);
    sine.s = SignBit(sine) ^ sign;
    *result = sine;
}

void XF_Cos(XFloat *result, const XFloat *x)
{
    XFloat shifted = Add(XF_CONST_HALF_PI, *x);
    XF_Sin(result, &shifted);
}

void XF_Pow(XFloat *result, const XFloat *base, const XFloat *exponent)
{
    XF_FromDouble(result, std::pow(XF_ToDouble(base), XF_ToDouble(exponent)));
}
