// Transcendental functions of extended floats: exp, exp10, log, log10,
// sqrt, sin, cos, and the power function through doubles.
//
// Each function is a fixed sequence of the four truncating operations on
// constants with 64-bit mantissas; their results therefore differ from a
// correctly rounded function in the last bits, and reproducing them exactly
// means keeping the order of the operations below.
#include "core/values/xfloat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr XFloat Constant(uint64_t mantissa, int16_t exponent)
{
    return XFloat{mantissa, exponent, 0, XF_PREC_FULL};
}

constexpr XFloat kLog2E = Constant(0xB8AA3B295C17F0BB, -63);
constexpr XFloat kLn2 = Constant(0xB17217F7D1CF79AB, -64);
constexpr XFloat kLog10E = Constant(0xDE5BD8A937287195, -65);
constexpr XFloat kLn10 = Constant(0x935D8DDDAAA8AC16, -62);
constexpr XFloat kSqrt2 = Constant(0xB504F333F9DE6484, -63);
constexpr XFloat kPi = Constant(0xC90FDAA22168C234, -62);
constexpr XFloat kTwoPi = Constant(0xC90FDAA22168C234, -61);
constexpr XFloat kHalfPi = Constant(0xC90FDAA22168C234, -63);
constexpr XFloat kSineThreshold = Constant(0x8000000000000000, -96); // 2^-33
constexpr XFloat kExpLimit = Constant(0x8000000000000000, -54);      // 512
// Below -32768 the result's exponent is far below the finite range: zero.
constexpr XFloat kExpLowLimit = {0x8000000000000000, -48, 1, XF_PREC_FULL};
constexpr XFloat kHalf = Constant(0x8000000000000000, -64);

// 2^f = (Q + fP) / (Q - fP) for f in [0, 0.5].
constexpr XFloat kP0 = Constant(0xBD3D047F734DBD67, -53);
constexpr XFloat kP1 = Constant(0xA19DD4989F60DB06, -59);
constexpr XFloat kP2 = Constant(0xBD2E42AB70BDAA7B, -69);
constexpr XFloat kQ0 = Constant(0x8881B17C3A652AD2, -51);
constexpr XFloat kQ1 = Constant(0xE92F287AE89542C0, -56);

// ln m = s * (c0 + z(c1 + ... z c6)), s = (m - 1) / (m + 1), z = s^2.
constexpr XFloat kLogC[7] = {
    Constant(0x8000000000002F04, -62), Constant(0xAAAAAAAAA709A302, -64),
    Constant(0xCCCCCCD728EBFB67, -65), Constant(0x92491E0EC6663265, -65),
    Constant(0xE3926B6041BB348E, -66), Constant(0xB975D9BFCE9E4CBE, -66),
    Constant(0xAD8CB8DE76F9F79F, -66),
};

constexpr XFloat kSqrtStartA = Constant(0x925119CE075F7000, -64); // 0.57155
constexpr XFloat kSqrtStartB = Constant(0xC203C4B09E98D800, -64); // 0.75787

// The nearest 64-bit mantissa of 1/d (d >= 3, not a power of two).
constexpr XFloat Reciprocal(uint64_t d)
{
    int bits = 0;
    while ((d >> bits) != 0)
        ++bits; // 2^(bits-1) < d < 2^bits, so 2^(63+bits)/d is in (2^63, 2^64)
    using u128 = unsigned __int128;
    const u128 q = ((u128(1) << (63 + bits)) + d / 2) / d;
    return Constant(uint64_t(q), int16_t(-(63 + bits)));
}

// Sine series factors c_k = 1/((2k)(2k+1)), index k - 1.
constexpr int kSineTerms = 9;
constexpr XFloat kSineC[kSineTerms] = {
    Reciprocal(2 * 3),   Reciprocal(4 * 5),   Reciprocal(6 * 7),
    Reciprocal(8 * 9),   Reciprocal(10 * 11), Reciprocal(12 * 13),
    Reciprocal(14 * 15), Reciprocal(16 * 17), Reciprocal(18 * 19),
};
static_assert(kSineC[0].mantissa == 0xAAAAAAAAAAAAAAABull && kSineC[0].exponent == -66);

// Arguments whose exponent is at most kSineStepLimit above 2pi's (below
// 2^13, so up to about 2pi * 2^10.3) are reduced one 2pi at a time; larger
// ones first lose whole multiples 2pi * 2^j, j from their exponent's
// distance down to kSineStepLimit.
constexpr int kSineStepLimit = 10;

bool IsNaNClass(const XFloat &x) { return x.precision < XF_CLASS_INF; }

// x * 2^delta for a finite x, saturating like the arithmetic; special values
// are left alone.
void AddExponent(XFloat *x, int delta)
{
    if (x->precision < 0)
        return;
    const int e = x->exponent + delta;
    if (e > INT16_MAX)
        *x = XFloat{XF_TOP_BIT, XF_INF_EXPONENT, x->sign, XF_CLASS_INF};
    else if (e < INT16_MIN)
        *x = XFloat{0, 0, x->sign, XF_CLASS_ZERO};
    else
        x->exponent = int16_t(e);
}

// NaN stays the plain NaN; a signalling NaN (or an invalid record) passes.
XFloat PassNaN(const XFloat &x) { return x.precision == XF_CLASS_NAN ? XF_NAN : x; }

} // namespace

void XF_Exp(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    XF_Normalise(&x);
    if (x.precision == XF_CLASS_ZERO) {
        *result = XF_ONE;
        return;
    }
    if (IsNaNClass(x)) {
        *result = PassNaN(x);
        return;
    }
    if (XF_Less(&kExpLimit, &x)) {
        *result = XF_INFINITY;
        return;
    }
    if (XF_Less(&x, &kExpLowLimit)) { // also minus infinity
        *result = XF_ZERO;
        return;
    }

    // e^x = 2^t = 2^n * 2^f, n an integer, f in [0, 1].
    XFloat t, magnitude;
    XF_Mul(&t, &x, &kLog2E);
    XF_Abs(&magnitude, &t);
    int n = XF_ToInt32(&magnitude);
    if (t.sign)
        n = -(n + 1);
    XFloat whole, f;
    XF_FromInt64(&whole, n); // exact and of full precision: f keeps x's
    XF_Sub(&f, &whole, &t);
    const bool aboveHalf = XF_Less(&kHalf, &f);
    if (aboveHalf)
        XF_Sub(&f, &kHalf, &f);

    XFloat z, q, p, fp, numerator, denominator, r;
    XF_Mul(&z, &f, &f);
    XF_Add(&q, &z, &kQ1);
    XF_Mul(&q, &q, &z);
    XF_Add(&q, &q, &kQ0);
    XF_Mul(&p, &kP2, &z);
    XF_Add(&p, &p, &kP1);
    XF_Mul(&p, &p, &z);
    XF_Add(&p, &p, &kP0);
    XF_Mul(&fp, &f, &p);
    XF_Add(&numerator, &q, &fp);
    XF_Sub(&denominator, &fp, &q);
    XF_Div(&r, &denominator, &numerator);
    if (aboveHalf)
        XF_Mul(&r, &r, &kSqrt2);
    AddExponent(&r, n);
    *result = r;
}

void XF_Exp10(XFloat *result, const XFloat *x)
{
    XFloat scaled;
    XF_Mul(&scaled, x, &kLn10);
    XF_Exp(result, &scaled);
}

void XF_Log(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    XF_Normalise(&x);
    if (IsNaNClass(x)) {
        *result = PassNaN(x);
        return;
    }
    if (x.sign) { // negative values and negative zero
        *result = XF_ZERO;
        return;
    }
    if (x.precision == XF_CLASS_ZERO) {
        *result = XFloat{XF_TOP_BIT, XF_INF_EXPONENT, 1, XF_CLASS_INF};
        return;
    }
    if (x.precision == XF_CLASS_INF) {
        *result = XF_INFINITY;
        return;
    }

    // x = m * 2^k with m in [1, 2). The series coefficients are fitted for
    // m in [1/sqrt2, sqrt2]: above that they drift to an error of 4e-9
    // near m = 2, so such an m is halved and k raised by one. The result's
    // precision still follows the unreduced k: 10 digits at most when it
    // is not 0, as the integer conversion of k gives.
    const int k = x.exponent + 63;
    XFloat m = {x.mantissa, -63, 0, x.precision};
    int kr = k;
    if (XF_Less(&kSqrt2, &m)) {
        m.exponent = -64;
        kr = k + 1;
    }
    XFloat above, below, s, z, series, kf;
    XF_Sub(&below, &XF_ONE, &m);
    XF_Add(&above, &m, &XF_ONE);
    XF_Div(&s, &above, &below);
    XF_Mul(&z, &s, &s);
    series = kLogC[6];
    for (int i = 5; i >= 0; --i) {
        XF_Mul(&series, &z, &series);
        XF_Add(&series, &kLogC[i], &series);
    }
    XF_Mul(&series, &s, &series);
    XF_FromInt32(&kf, kr);
    XF_Mul(&kf, &kf, &kLn2);
    XF_Add(result, &kf, &series);
    if (result->precision >= 0)
        result->precision = int8_t(std::min<int>(x.precision, k != 0 ? XF_PREC_INT32 : XF_PREC_FULL));
}

void XF_Log10(XFloat *result, const XFloat *x)
{
    // The special cases of XF_Log all survive the positive factor.
    XFloat natural;
    XF_Log(&natural, x);
    XF_Mul(result, &natural, &kLog10E);
}

void XF_Sqrt(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    XF_Normalise(&x);
    if (x.precision == XF_CLASS_ZERO) {
        *result = XFloat{0, 0, uint8_t(x.sign ? 1 : 0), XF_CLASS_ZERO};
        return;
    }
    if (x.precision <= XF_CLASS_SNAN) { // signalling NaN or an invalid class
        *result = x;
        return;
    }
    if (x.sign || x.precision == XF_CLASS_NAN) {
        *result = XF_NAN;
        return;
    }
    if (x.precision == XF_CLASS_INF) {
        *result = XF_INFINITY;
        return;
    }

    // x = m * 2^e with m in [0.5, 1): a linear start on m, one Heron step
    // on m (kept doubled), then two on x.
    int e = x.exponent + 64;
    const XFloat m = {x.mantissa, -64, 0, x.precision};
    XFloat y0, y1, y2, y3, quotient;
    XF_Add(&y0, &m, &kSqrtStartB);
    XF_Mul(&y0, &kSqrtStartA, &y0);
    XF_Div(&quotient, &y0, &m);
    XF_Add(&y1, &y0, &quotient);
    if (e & 1) {
        XF_Mul(&y1, &y1, &kSqrt2);
        e -= 1;
    }
    AddExponent(&y1, e / 2);

    y2 = y1;
    AddExponent(&y2, -2);
    XF_Div(&quotient, &y1, &x);
    XF_Add(&y2, &y2, &quotient);
    XF_Div(&quotient, &y2, &x);
    XF_Add(&y3, &y2, &quotient);
    AddExponent(&y3, -1);
    *result = y3;
}

void XF_Sin(XFloat *result, const XFloat *px)
{
    XFloat x = *px;
    XF_Normalise(&x);
    if (IsNaNClass(x)) {
        *result = PassNaN(x);
        return;
    }
    if (x.precision == XF_CLASS_INF) {
        *result = XF_NAN;
        return;
    }
    const bool negative = x.sign != 0;
    XFloat r;
    XF_Abs(&r, &x);

    // Reduce to (-pi, pi].
    if (r.precision >= 0 && r.exponent - kTwoPi.exponent > kSineStepLimit) {
        for (int j = r.exponent - kTwoPi.exponent; j >= kSineStepLimit; --j) {
            const XFloat multiple = {kTwoPi.mantissa, int16_t(kTwoPi.exponent + j), 0,
                                     XF_PREC_FULL};
            if (!XF_Less(&r, &multiple))
                XF_Sub(&r, &multiple, &r);
        }
    }
    while (XF_Less(&kTwoPi, &r))
        XF_Sub(&r, &kTwoPi, &r);
    if (XF_Less(&kPi, &r))
        XF_Sub(&r, &kTwoPi, &r);

    // Near a zero or the maximum the series is replaced by the exact value.
    XFloat distance;
    XF_Sub(&distance, &r, &kPi);
    XF_Abs(&distance, &distance);
    const bool nearPi = XF_Less(&distance, &kSineThreshold);
    XF_Abs(&distance, &r);
    if (nearPi || XF_Less(&distance, &kSineThreshold)) {
        *result = XF_ZERO;
        return;
    }
    XF_Sub(&distance, &r, &kHalfPi);
    XF_Abs(&distance, &distance);
    if (XF_Less(&distance, &kSineThreshold)) {
        *result = XF_ONE;
        result->sign = negative ? 1 : 0;
        return;
    }

    // r (1 - z/6 (1 - z/20 (1 - ... (1 - z/342)))), z = r^2.
    XFloat z, w;
    XF_Mul(&z, &r, &r);
    XF_Mul(&w, &kSineC[kSineTerms - 1], &z);
    XF_Sub(&w, &w, &XF_ONE);
    for (int k = kSineTerms - 2; k >= 0; --k) {
        XF_Mul(&w, &kSineC[k], &w);
        XF_Mul(&w, &w, &z);
        XF_Sub(&w, &w, &XF_ONE);
    }
    XF_Mul(&w, &r, &w);
    if (w.precision != XF_CLASS_ZERO && negative)
        w.sign = w.sign ? 0 : 1;
    *result = w;
}

void XF_Cos(XFloat *result, const XFloat *x)
{
    XFloat shifted;
    XF_Add(&shifted, &kHalfPi, x);
    XF_Sin(result, &shifted);
}

void XF_Pow(XFloat *result, const XFloat *x, const XFloat *y)
{
    XF_FromDouble(result, std::pow(XF_ToDouble(x), XF_ToDouble(y)));
}
