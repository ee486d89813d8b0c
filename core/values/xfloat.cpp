// Extended floats: normalisation, the four operations, negation,
// comparison, the conversions, and the small integer helpers that live with
// them. Everything here is integer arithmetic; only XF_FromDouble and
// XF_ToDouble touch the floating-point unit.
#include "core/values/xfloat.h"

#include "core/values/math.h"
#include "core/values/xfloat_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using xf::Finish;
using xf::Infinity;
using xf::IsFinite;
using xf::SignBit;
using xf::Zero;

namespace {

// A result of a special class made from operands that are not all finite.
// Zero, infinity and NaN get their fixed encodings; a signalling NaN (and an
// invalid class) keeps the mantissa of `from` with exponent 0, as the
// algorithms say.
XFloat MakeClass(int8_t cls, uint8_t sign, const XFloat &from)
{
    switch (cls) {
    case XF_CLASS_ZERO:
        return Zero(sign);
    case XF_CLASS_INF:
        return Infinity(sign);
    case XF_CLASS_NAN:
        return {0, 0, sign, XF_CLASS_NAN};
    default:
        return {from.m, 0, sign, cls};
    }
}

// Steps 2 and 3 of the addition: at least one operand is special.
XFloat AddSpecial(const XFloat &a, const XFloat &b)
{
    if (IsFinite(a))
        return b.p == XF_CLASS_ZERO ? a : b;
    if (IsFinite(b))
        return a.p == XF_CLASS_ZERO ? b : a;
    if (a.p == XF_CLASS_ZERO && b.p == XF_CLASS_ZERO && a.s != 0 && b.s == 0)
        return b;
    int8_t cls = std::min(a.p, b.p);
    uint8_t sign = SignBit(a);
    if (cls == XF_CLASS_INF) {
        if (a.p != XF_CLASS_INF)
            sign = SignBit(b); // only b is the infinity
        else if (b.p == XF_CLASS_INF && SignBit(a) != SignBit(b))
            return XF_NAN;
    }
    return MakeClass(cls, sign, a);
}

// Step 4 of the addition: both operands finite and normalised. Nothing is
// rounded: the bits shifted out are dropped.
XFloat AddFinite(const XFloat &a, const XFloat &b)
{
    // Order by exponent so that `hi` has the larger one.
    const XFloat &hi = a.e >= b.e ? a : b;
    const XFloat &lo = a.e >= b.e ? b : a;
    int shift = hi.e - lo.e;
    uint64_t mh = hi.m;
    uint64_t ml = shift >= 64 ? 0 : lo.m >> shift;
    int8_t precision = std::min(a.p, b.p);
    if (SignBit(a) == SignBit(b))
        return Finish((mh >> 1) + (ml >> 1), int32_t{hi.e} + 1, SignBit(a), precision);
    if (mh > ml)
        return Finish(mh - ml, hi.e, SignBit(hi), precision);
    if (mh < ml)
        return Finish(ml - mh, hi.e, SignBit(lo), precision);
    return XF_ZERO;
}

// The sum of two normalised operands.
XFloat AddNormalized(const XFloat &a, const XFloat &b)
{
    if (IsFinite(a) && IsFinite(b))
        return AddFinite(a, b);
    return AddSpecial(a, b);
}

// The rounding constants 5 * 10^(18 - p) for p = 0..18.
constexpr uint64_t kRoundAdd[19] = {
    5000000000000000000ull, 500000000000000000ull, 50000000000000000ull,
    5000000000000000ull,    500000000000000ull,    50000000000000ull,
    5000000000000ull,       500000000000ull,       50000000000ull,
    5000000000ull,          500000000ull,          50000000ull,
    5000000ull,             500000ull,             50000ull,
    5000ull,                500ull,                50ull,
    5ull,
};

// The rounded magnitude of a finite normalised x with -63 <= e <= -1, as
// the integer conversions take it: (m + rounding constant) >> -e. The sum is
// kept in 128 bits, so a carry out of 64 bits rounds up correctly.
uint64_t RoundedMagnitude(const XFloat &x)
{
    unsigned __int128 sum = x.m;
    if (x.p >= 0 && x.p <= 18)
        sum += kRoundAdd[x.p];
    return static_cast<uint64_t>(sum >> -x.e);
}

} // namespace

// ---- normalisation and the four operations --------------------------------

void XF_Normalize(XFloat *x)
{
    xf::Normalize(*x);
}

void XF_Add(XFloat *result, const XFloat *pa, const XFloat *pb)
{
    XFloat a = *pa;
    XFloat b = *pb;
    xf::Normalize(a);
    xf::Normalize(b);
    *result = AddNormalized(a, b);
}

void XF_Sub(XFloat *result, const XFloat *subtrahend, const XFloat *minuend)
{
    // The sum of the negated subtrahend (XF_Negate: normalise, invert the
    // sign byte) and the minuend.
    XFloat a = *subtrahend;
    XFloat b = *minuend;
    xf::Normalize(a);
    xf::Normalize(b);
    a.s = a.s == 0 ? 1 : 0;
    // A negated NaN meeting a NaN is replaced by the NaN constant, so that
    // NaN - NaN is NaN and not the NaN with the sign bit.
    if (a.p == XF_CLASS_NAN && b.p == XF_CLASS_NAN)
        a = XF_NAN;
    *result = AddNormalized(a, b);
}

void XF_Mul(XFloat *result, const XFloat *pa, const XFloat *pb)
{
    XFloat a = *pa;
    XFloat b = *pb;
    xf::Normalize(a);
    xf::Normalize(b);
    uint8_t sign = SignBit(a) ^ SignBit(b);
    if (IsFinite(a) && IsFinite(b)) {
        unsigned __int128 product = static_cast<unsigned __int128>(a.m) * b.m;
        *result = Finish(static_cast<uint64_t>(product >> 64), int32_t{a.e} + b.e + 64, sign,
                         std::min(a.p, b.p));
        return;
    }
    if (!IsFinite(a) && !IsFinite(b)) {
        int8_t cls = std::min(a.p, b.p);
        if (cls == XF_CLASS_INF && (a.p == XF_CLASS_ZERO || b.p == XF_CLASS_ZERO))
            *result = XF_NAN;
        else
            *result = MakeClass(cls, sign, a);
        return;
    }
    // One special: the special operand with the product sign.
    XFloat special = IsFinite(a) ? b : a;
    special.s = sign;
    *result = special;
}

void XF_Div(XFloat *result, const XFloat *pdivisor, const XFloat *pdividend)
{
    XFloat d = *pdivisor;
    XFloat n = *pdividend;
    xf::Normalize(d);
    xf::Normalize(n);
    uint8_t sign = SignBit(d) ^ SignBit(n);
    if (d.p == XF_CLASS_NAN || n.p == XF_CLASS_NAN) {
        *result = XF_NAN;
        return;
    }
    if (d.p == XF_CLASS_ZERO) {
        *result = Infinity(sign);
        return;
    }
    if (!IsFinite(d)) { // infinity or signalling NaN (or an invalid class)
        if (IsFinite(n) || n.p == XF_CLASS_ZERO)
            *result = Zero(sign);
        else if (n.p == d.p)
            *result = XF_NAN;
        else
            *result = {0, 0, sign, std::min(d.p, n.p)};
        return;
    }
    if (!IsFinite(n)) {
        if (n.p == XF_CLASS_INF || n.p == XF_CLASS_ZERO)
            *result = MakeClass(n.p, sign, n);
        else
            *result = n; // a signalling NaN passes unchanged
        return;
    }
    uint64_t q = XF_DivMantissa(d.m, n.m >> 1);
    *result = Finish(q, int32_t{n.e} - d.e - 63, sign, std::min(d.p, n.p));
}

uint64_t XF_DivMantissa(uint64_t d, uint64_t n)
{
    // The restoring division (a first quotient bit, then 63 steps that
    // double quotient and remainder) computes exactly this floor.
    uint64_t half = d >> 1;
    if (half == 0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>((static_cast<unsigned __int128>(n) << 63) / half);
}

void XF_Negate(XFloat *result, const XFloat *x)
{
    XFloat v = *x;
    xf::Normalize(v);
    v.s = v.s == 0 ? 1 : 0;
    *result = v;
}

void XF_Abs(XFloat *result, const XFloat *x)
{
    *result = *x;
    result->s = 0;
}

// ---- comparison -------------------------------------------------------------

int XF_Equal(const XFloat *pa, const XFloat *pb)
{
    XFloat a = *pa;
    XFloat b = *pb;
    xf::Normalize(a);
    xf::Normalize(b);
    if (IsFinite(a) && IsFinite(b))
        return a.m == b.m && a.e == b.e && SignBit(a) == SignBit(b);
    return a.p == b.p && SignBit(a) == SignBit(b);
}

int XF_Less(const XFloat *pa, const XFloat *pb)
{
    XFloat a = *pa;
    XFloat b = *pb;
    xf::Normalize(a);
    xf::Normalize(b);
    uint8_t sa = SignBit(a);
    uint8_t sb = SignBit(b);
    // Different signs, or b zero: a's sign decides (so -0 < +0, and, as the
    // rule is worded, -0 < -0 too).
    if (sa != sb || b.p == XF_CLASS_ZERO)
        return sa;
    if (a.p == XF_CLASS_ZERO)
        return sb == 0 ? 1 : 0;
    // Same sign: compare magnitudes; infinity takes part through its
    // exponent 0x3FFF, NaN through its zero exponent and mantissa.
    int order = 0;
    if (a.e != b.e)
        order = a.e < b.e ? -1 : 1;
    else if (a.m != b.m)
        order = a.m < b.m ? -1 : 1;
    if (order == 0)
        return 0;
    return sa == 0 ? (order < 0) : (order > 0);
}

// ---- conversions -------------------------------------------------------------

void XF_FromInt32(XFloat *result, int32_t value)
{
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                   : static_cast<uint64_t>(value);
    *result = Finish(magnitude << 32, -32, value < 0 ? 1 : 0, XF_PREC_INT32);
}

void XF_FromUInt32(XFloat *result, uint32_t value)
{
    *result = Finish(uint64_t{value} << 32, -32, 0, XF_PREC_INT32);
}

void XF_FromInt64(XFloat *result, int64_t value)
{
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    *result = Finish(magnitude, 0, value < 0 ? 1 : 0, XF_PREC_FULL);
}

void XF_FromDouble(XFloat *result, double value)
{
    if (value == 0.0) {
        *result = XF_ZERO;
        return;
    }
    uint8_t sign = std::signbit(value) ? 1 : 0;
    if (std::isnan(value)) {
        *result = XF_NAN;
        return;
    }
    if (std::isinf(value)) {
        *result = Infinity(sign);
        return;
    }
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent); // [0.5, 1)
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 63));
    *result = Finish(mantissa, exponent - 63, sign, XF_PREC_FULL);
}

double XF_ToDouble(const XFloat *x)
{
    XFloat v = *x;
    xf::Normalize(v);
    if (v.p == XF_CLASS_INF)
        return SignBit(v) ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
    if (!IsFinite(v))
        return 0.0; // zero, NaN, signalling NaN
    // Below the smallest normal double (2^-1022) the mantissa is rounded to
    // the subnormal grid here, to the nearest with ties to even, so that the
    // result is not rounded twice.
    double magnitude;
    int top = v.e + 63; // the value lies in [2^top, 2^(top+1))
    if (top >= -1022) {
        magnitude = std::ldexp(static_cast<double>(v.m), v.e);
    } else {
        int shift = -1074 - v.e; // units of 2^-1074 are m >> shift
        uint64_t units = 0;
        if (shift < 64) {
            units = v.m >> shift;
            uint64_t rest = v.m & ((uint64_t{1} << shift) - 1);
            uint64_t half = uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (units & 1)))
                ++units;
        } else if (shift == 64 && v.m > 0x8000000000000000ull) {
            units = 1;
        }
        magnitude = std::ldexp(static_cast<double>(units), -1074);
    }
    return SignBit(v) ? -magnitude : magnitude;
}

uint64_t XF_RoundAtPrecision(uint64_t m, int digits)
{
    if (digits < 0 || digits > 18)
        return m;
    return m + kRoundAdd[digits];
}

int32_t XF_ToInt32(const XFloat *x)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    XFloat v = *x;
    xf::Normalize(v);
    switch (v.p) {
    case XF_CLASS_ZERO:
        return 0;
    case XF_CLASS_INF:
        return SignBit(v) ? kMin : kMax;
    default:
        if (!IsFinite(v))
            return kMin; // NaN, signalling NaN
    }
    if (v.e < -63)
        return 0;
    if (v.e >= 0)
        return SignBit(v) ? kMin : kMax;
    uint64_t magnitude = RoundedMagnitude(v);
    if (magnitude >= 0x80000000ull)
        return SignBit(v) ? kMin : kMax;
    auto value = static_cast<int32_t>(magnitude);
    return SignBit(v) ? -value : value;
}

int64_t XF_ToInt64(const XFloat *x)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    XFloat v = *x;
    xf::Normalize(v);
    if (v.p == XF_CLASS_INF)
        return SignBit(v) ? kMin : kMax;
    if (!IsFinite(v))
        return 0; // zero, NaN, signalling NaN
    if (v.e < -63)
        return 0;
    if (v.e >= 0)
        return SignBit(v) ? kMin : kMax;
    uint64_t magnitude = RoundedMagnitude(v);
    if (magnitude >= 0x8000000000000000ull)
        return SignBit(v) ? kMin : kMax;
    auto value = static_cast<int64_t>(magnitude);
    return SignBit(v) ? -value : value;
}

// ---- integer helpers --------------------------------------------------------

uint64_t MATH_DivRem64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder)
{
    if (divisor == 0) {
        if (remainder != nullptr)
            *remainder = static_cast<uint32_t>(dividend);
        return std::numeric_limits<uint64_t>::max();
    }
    if (remainder != nullptr)
        *remainder = static_cast<uint32_t>(dividend % divisor);
    return dividend / divisor;
}

int MATH_HighestBitIndex(uint64_t value)
{
    return value == 0 ? -1 : 63 - std::countl_zero(value);
}
