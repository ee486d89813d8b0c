// Extended floats: normalisation, the four operations, negation,
// comparison and the conversions to and from machine numbers.
//
// Everything runs in integer arithmetic on 64-bit words (one 128-bit
// product or quotient at most); only the double conversions touch the
// floating-point unit. Results truncate: bits shifted out are dropped.
#include "core/values/xfloat.h"

#include "core/values/mathint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

using u128 = unsigned __int128;

// Finite exponents are kept in this range; beyond it a result saturates to
// infinity (above) or to zero (below) rather than wrapping around.
constexpr int kExpMin = std::numeric_limits<int16_t>::min();
constexpr int kExpMax = std::numeric_limits<int16_t>::max();

bool IsNeg(const XFloat &x) { return x.sign != 0; }
bool IsFinite(const XFloat &x) { return x.precision >= 0; }

// The fixed encoding of a special class with the given sign.
XFloat Special(int8_t cls, bool negative)
{
    const bool inf = cls == XF_CLASS_INF;
    return XFloat{inf ? XF_TOP_BIT : 0, inf ? XF_INF_EXPONENT : int16_t(0),
                  uint8_t(negative ? 1 : 0), cls};
}

// Build a finite result from a mantissa and a wide exponent: normalise,
// then saturate an exponent that left the 16-bit range. A zero mantissa is
// positive zero.
inline XFloat Finish(uint64_t m, int e, bool negative, int8_t precision)
{
    if (m == 0)
        return XF_ZERO;
    const int shift = std::countl_zero(m);
    m <<= shift;
    e -= shift;
    if (e > kExpMax)
        return Special(XF_CLASS_INF, negative);
    if (e < kExpMin)
        return Special(XF_CLASS_ZERO, negative);
    return XFloat{m, int16_t(e), uint8_t(negative ? 1 : 0), precision};
}

[[gnu::noinline]] XFloat NormaliseSlowly(const XFloat &x)
{
    if (x.mantissa == 0)
        return XF_ZERO;
    return Finish(x.mantissa, x.exponent, IsNeg(x), x.precision);
}

// Operands are nearly always normalised already: that test stays inline.
inline XFloat Normalised(const XFloat &x)
{
    if (!IsFinite(x) || (x.mantissa & XF_TOP_BIT))
        return x;
    return NormaliseSlowly(x);
}

uint64_t ShiftRight(uint64_t m, int count)
{
    return count >= 64 ? 0 : m >> (count & 63);
}

// 5 * 10^(18 - p) for p = 0..18: half a unit of the p-th of 19 digits.
constexpr uint64_t kRoundAddend[19] = {
    5000000000000000000ull, 500000000000000000ull, 50000000000000000ull,
    5000000000000000ull,    500000000000000ull,    50000000000000ull,
    5000000000000ull,       500000000000ull,       50000000000ull,
    5000000000ull,          500000000ull,          50000000ull,
    5000000ull,             500000ull,             50000ull,
    5000ull,                500ull,                50ull,
    5ull,
};

uint64_t RoundAddend(int digits)
{
    if (digits >= 19)
        return 0;
    return kRoundAddend[std::max(digits, 0)];
}

// Magnitude of a normalised finite value rounded at its precision and cut
// to an integer, for exponents -63..-1. The 128-bit sum keeps the carry of
// the rounding constant out of a mantissa near 2^64.
uint64_t RoundedMagnitude(const XFloat &x)
{
    const u128 sum = u128(x.mantissa) + RoundAddend(x.precision);
    const u128 v = sum >> -x.exponent;
    return v > u128(std::numeric_limits<uint64_t>::max()) ? std::numeric_limits<uint64_t>::max()
                                                          : uint64_t(v);
}

// A normalised finite value rounded at its precision to a signed integer
// type, saturating at both ends; below 1 in magnitude it is 0.
template <typename Int>
Int RoundedInteger(const XFloat &x)
{
    constexpr Int kMin = std::numeric_limits<Int>::min();
    constexpr Int kMax = std::numeric_limits<Int>::max();
    if (x.exponent < -63)
        return 0;
    if (x.exponent >= 0)
        return IsNeg(x) ? kMin : kMax;
    const uint64_t v = RoundedMagnitude(x);
    if (v > uint64_t(kMax))
        return IsNeg(x) ? kMin : kMax;
    return IsNeg(x) ? Int(-Int(v)) : Int(v);
}

} // namespace

void XF_Normalise(XFloat *x) { *x = Normalised(*x); }

namespace {

// The sum of two normalised operands (inlined into XF_Add and XF_Sub).
[[gnu::always_inline]] inline XFloat AddNormalised(const XFloat &a, const XFloat &b)
{
    if (!IsFinite(a)) {
        if (IsFinite(b))
            return a.precision == XF_CLASS_ZERO ? b : Special(a.precision, IsNeg(a));
        // Both special: the more special class wins (signalling NaN, NaN,
        // infinity, zero), with a's sign unless only b is the infinity.
        if (a.precision == XF_CLASS_ZERO && b.precision == XF_CLASS_ZERO && IsNeg(a) &&
            !IsNeg(b))
            return XF_ZERO;
        const int8_t cls = std::min(a.precision, b.precision);
        bool negative = IsNeg(a);
        if (cls == XF_CLASS_INF) {
            if (a.precision == XF_CLASS_INF && b.precision == XF_CLASS_INF) {
                if (IsNeg(a) != IsNeg(b))
                    return XF_NAN;
            } else if (b.precision == XF_CLASS_INF) {
                negative = IsNeg(b);
            }
        }
        return Special(cls, negative);
    }
    if (b.precision == XF_CLASS_ZERO)
        return a;
    if (!IsFinite(b))
        return Special(b.precision, IsNeg(b));

    // Both finite: align to the larger exponent. Written with selects
    // rather than branches: the signs and the order of the operands are
    // as good as random to the branch predictor.
    const bool bFirst = b.exponent > a.exponent;
    const XFloat &big = bFirst ? b : a;
    const XFloat &small = bFirst ? a : b;
    const int e = big.exponent;
    const uint64_t mBig = big.mantissa;
    const uint64_t mSmall = ShiftRight(small.mantissa, big.exponent - small.exponent);
    const int8_t precision = std::min(a.precision, b.precision);
    // Same signs: halve both so that the sum fits (two low bits are lost).
    // Other signs: the smaller magnitude from the larger; only equal
    // exponents can leave the smaller mantissa on the big side.
    const bool same = IsNeg(a) == IsNeg(b);
    const bool flip = mSmall > mBig;
    const uint64_t sum = (mBig >> 1) + (mSmall >> 1);
    const uint64_t difference = flip ? mSmall - mBig : mBig - mSmall;
    const bool negative = same || !flip ? IsNeg(big) : IsNeg(small);
    return Finish(same ? sum : difference, same ? e + 1 : e, negative, precision);
}

} // namespace

void XF_Add(XFloat *result, const XFloat *a, const XFloat *b)
{
    *result = AddNormalised(Normalised(*a), Normalised(*b));
}

void XF_Negate(XFloat *result, const XFloat *x)
{
    XFloat v = Normalised(*x);
    v.sign = v.sign == 0 ? 1 : 0;
    *result = v;
}

void XF_Abs(XFloat *result, const XFloat *x)
{
    XFloat v = Normalised(*x);
    v.sign = 0;
    *result = v;
}

void XF_Sub(XFloat *result, const XFloat *subtrahend, const XFloat *minuend)
{
    XFloat negated = Normalised(*subtrahend);
    negated.sign = negated.sign == 0 ? 1 : 0;
    // NaN - NaN is the plain NaN, not a negative one.
    if (negated.precision == XF_CLASS_NAN && minuend->precision == XF_CLASS_NAN)
        negated = XF_NAN;
    *result = AddNormalised(negated, Normalised(*minuend));
}

void XF_Mul(XFloat *result, const XFloat *pa, const XFloat *pb)
{
    const XFloat a = Normalised(*pa);
    const XFloat b = Normalised(*pb);
    const bool negative = IsNeg(a) != IsNeg(b);

    if (!IsFinite(a) && !IsFinite(b)) {
        const int8_t cls = std::min(a.precision, b.precision);
        if (cls == XF_CLASS_INF &&
            (a.precision == XF_CLASS_ZERO || b.precision == XF_CLASS_ZERO))
            *result = XF_NAN;
        else
            *result = Special(cls, negative);
        return;
    }
    if (!IsFinite(a) || !IsFinite(b)) {
        *result = Special(IsFinite(a) ? b.precision : a.precision, negative);
        return;
    }
    const u128 product = u128(a.mantissa) * b.mantissa;
    *result = Finish(uint64_t(product >> 64), a.exponent + b.exponent + 64, negative,
                     std::min(a.precision, b.precision));
}

uint64_t XF_DivMantissa(uint64_t d, uint64_t n)
{
    // The 64 quotient bits of the restoring division n * 2^63 / (d >> 1);
    // n < 2 * (d >> 1) keeps the quotient within 64 bits.
    const uint64_t divisor = d >> 1;
    if (divisor == 0)
        return std::numeric_limits<uint64_t>::max();
    uint64_t remainder;
    return MATH_DivRem128By64(n >> 1, n << 63, divisor, &remainder);
}

void XF_Div(XFloat *result, const XFloat *pdivisor, const XFloat *pdividend)
{
    const XFloat v = Normalised(*pdivisor);
    const XFloat d = Normalised(*pdividend);
    const bool negative = IsNeg(v) != IsNeg(d);

    if (v.precision == XF_CLASS_NAN || d.precision == XF_CLASS_NAN) {
        *result = XF_NAN;
        return;
    }
    if (v.precision == XF_CLASS_ZERO) {
        *result = Special(XF_CLASS_INF, negative);
        return;
    }
    if (!IsFinite(v)) {
        // Infinite or signalling-NaN divisor.
        if (IsFinite(d) || d.precision == XF_CLASS_ZERO)
            *result = Special(XF_CLASS_ZERO, negative);
        else if (d.precision == v.precision)
            *result = XF_NAN;
        else
            *result = Special(std::min(v.precision, d.precision), negative);
        return;
    }
    if (!IsFinite(d)) {
        if (d.precision == XF_CLASS_INF || d.precision == XF_CLASS_ZERO)
            *result = Special(d.precision, negative);
        else
            *result = d;
        return;
    }
    const uint64_t q = XF_DivMantissa(v.mantissa, d.mantissa >> 1);
    *result = Finish(q, d.exponent - v.exponent - 63, negative, std::min(v.precision, d.precision));
}

int XF_Equal(const XFloat *pa, const XFloat *pb)
{
    const XFloat a = Normalised(*pa);
    const XFloat b = Normalised(*pb);
    if (IsFinite(a) && IsFinite(b))
        return a.mantissa == b.mantissa && a.exponent == b.exponent && IsNeg(a) == IsNeg(b);
    return a.precision == b.precision && IsNeg(a) == IsNeg(b);
}

int XF_Less(const XFloat *pa, const XFloat *pb)
{
    const XFloat a = Normalised(*pa);
    const XFloat b = Normalised(*pb);
    const bool na = IsNeg(a);

    if (na != IsNeg(b) || b.precision == XF_CLASS_ZERO) {
        // Equal zeros are not less; otherwise a negative a is the smaller.
        if (a.precision == XF_CLASS_ZERO && b.precision == XF_CLASS_ZERO && na == IsNeg(b))
            return 0;
        return na ? 1 : 0;
    }
    if (a.precision == XF_CLASS_ZERO)
        return na ? 0 : 1;

    // Same signs: compare magnitudes. Infinity lies beyond every finite
    // exponent, including those above its own encoded exponent.
    int order; // -1, 0, 1 for |a| <, =, > |b|
    const bool ia = a.precision == XF_CLASS_INF, ib = b.precision == XF_CLASS_INF;
    if (ia || ib)
        order = ia == ib ? 0 : (ia ? 1 : -1);
    else if (a.exponent != b.exponent)
        order = a.exponent < b.exponent ? -1 : 1;
    else if (a.mantissa != b.mantissa)
        order = a.mantissa < b.mantissa ? -1 : 1;
    else
        order = 0;
    if (order == 0)
        return 0;
    return (order < 0) != na ? 1 : 0;
}

void XF_FromInt32(XFloat *result, int32_t v)
{
    const uint64_t magnitude = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    *result = Finish(magnitude << 32, -32, v < 0, XF_PREC_INT32);
}

void XF_FromUInt32(XFloat *result, uint32_t v)
{
    *result = Finish(uint64_t(v) << 32, -32, false, XF_PREC_INT32);
}

void XF_FromInt64(XFloat *result, int64_t v)
{
    const uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    *result = Finish(magnitude, 0, v < 0, XF_PREC_FULL);
}

void XF_FromDouble(XFloat *result, double v)
{
    if (v == 0.0) {
        *result = XF_ZERO;
        return;
    }
    if (std::isnan(v)) {
        *result = XF_NAN;
        return;
    }
    if (std::isinf(v)) {
        *result = Special(XF_CLASS_INF, v < 0);
        return;
    }
    int e;
    const double fraction = std::frexp(std::fabs(v), &e); // [0.5, 1)
    const uint64_t m = uint64_t(std::ldexp(fraction, 63));
    *result = Finish(m, e - 63, v < 0, XF_PREC_FULL);
}

double XF_ToDouble(const XFloat *px)
{
    const XFloat x = Normalised(*px);
    if (x.precision == XF_CLASS_INF)
        return IsNeg(x) ? -HUGE_VAL : HUGE_VAL;
    if (!IsFinite(x))
        return 0.0;
    const double magnitude = std::ldexp(double(x.mantissa), x.exponent);
    return IsNeg(x) ? -magnitude : magnitude;
}

uint64_t XF_RoundAtPrecision(uint64_t m, int digits) { return m + RoundAddend(digits); }

int32_t XF_ToInt32(const XFloat *px)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const XFloat x = Normalised(*px);
    switch (x.precision) {
    case XF_CLASS_ZERO:
        return 0;
    case XF_CLASS_INF:
        return IsNeg(x) ? kMin : kMax;
    default:
        if (!IsFinite(x))
            return kMin; // NaN, signalling NaN, invalid class
    }
    return RoundedInteger<int32_t>(x);
}

int64_t XF_ToInt64(const XFloat *px)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const XFloat x = Normalised(*px);
    if (x.precision == XF_CLASS_INF)
        return IsNeg(x) ? kMin : kMax;
    if (!IsFinite(x))
        return 0; // zero, NaN, signalling NaN, invalid class
    return RoundedInteger<int64_t>(x);
}

uint64_t MATH_DivRem64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder)
{
    const uint64_t quotient = dividend / divisor;
    if (remainder)
        *remainder = uint32_t(dividend - quotient * divisor);
    return quotient;
}

int MATH_HighestBitIndex(uint64_t v) { return 63 - std::countl_zero(v); }
