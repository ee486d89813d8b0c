// XF_: extended-precision software floats, the Float values of the
// expression language, and their decimal text form.
//
// Record (16 bytes, passed and stored by value):
//
//    0                               8       10   11   12          16
//   +-------------------------------+-------+----+----+-----------+
//   | mantissa (u64)                | exp   | sg | pc | (padding) |
//   +-------------------------------+-------+----+----+-----------+
//     value = mantissa * 2^exp       i16     u8   i8
//
//   mantissa   unsigned, normalised when bit 63 is set
//   sign       0 positive; any other value counts as negative
//   precision  0..127 a finite value carrying that many significant
//              decimal digits; -1 zero, -2 infinity, -3 NaN,
//              -4 signalling NaN; other negative values are invalid
//
// Special values have fixed encodings and every operation produces exactly
// these: zero {0, 0, sign, -1}, infinity {0x8000000000000000, 0x3FFF, sign,
// -2}, NaN {0, 0, sign, -3}, signalling NaN {0, 0, sign, -4}.
//
// Arithmetic works on 64-bit words and truncates: bits shifted out are
// dropped, nothing is rounded. A result takes the smaller precision of its
// operands; precision matters only when a value is rounded to an integer or
// written as text. Finite exponents stay within -32768..32767: a result
// beyond that saturates to infinity (or to zero below it) instead of
// wrapping.
//
// Operand order follows the expression evaluator: XF_Sub and XF_Div take the
// right-hand operand first. Results may alias operands.
// Sources: xfloat.cpp, xfloat_math.cpp, xfloat_text.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct XFloat {
    uint64_t mantissa;
    int16_t exponent;
    uint8_t sign;
    int8_t precision; // precision class, see above
};
static_assert(sizeof(XFloat) == 16, "XFloat is a 16-byte record");
static_assert(offsetof(XFloat, exponent) == 8 && offsetof(XFloat, sign) == 10 &&
                  offsetof(XFloat, precision) == 11,
              "XFloat field offsets");

// Precision classes of the special values.
enum : int8_t {
    XF_CLASS_ZERO = -1,
    XF_CLASS_INF = -2,
    XF_CLASS_NAN = -3,
    XF_CLASS_SNAN = -4,
};

// Precision of values made from 32-bit integers, from 64-bit integers and
// doubles (and of every constant), and from decimal text.
constexpr int8_t XF_PREC_INT32 = 10;
constexpr int8_t XF_PREC_FULL = 20;
constexpr int8_t XF_PREC_TEXT = 18;

constexpr uint64_t XF_TOP_BIT = 0x8000000000000000ull;
constexpr int16_t XF_INF_EXPONENT = 0x3FFF;

constexpr XFloat XF_ZERO = {0, 0, 0, XF_CLASS_ZERO};
constexpr XFloat XF_ONE = {XF_TOP_BIT, -63, 0, XF_PREC_FULL};
constexpr XFloat XF_INFINITY = {XF_TOP_BIT, XF_INF_EXPONENT, 0, XF_CLASS_INF};
constexpr XFloat XF_NAN = {0, 0, 0, XF_CLASS_NAN};

// Most significant digits a text form shows, and a buffer size that holds
// any text XF_ToString writes (it writes no terminator).
constexpr int XF_MAX_DIGITS = 19;
constexpr int XF_TEXT_MAX = 40;

// ---- arithmetic (xfloat.cpp) -------------------------------------------

// Normalise a finite record in place: shift the mantissa up until bit 63 is
// set; a zero mantissa becomes positive zero. Special values are unchanged.
void XF_Normalise(XFloat *x);

void XF_Add(XFloat *result, const XFloat *a, const XFloat *b);
// result = minuend - subtrahend
void XF_Sub(XFloat *result, const XFloat *subtrahend, const XFloat *minuend);
void XF_Mul(XFloat *result, const XFloat *a, const XFloat *b);
// result = dividend / divisor
void XF_Div(XFloat *result, const XFloat *divisor, const XFloat *dividend);
// Sign byte inverted: 0 becomes 1, anything else 0.
void XF_Negate(XFloat *result, const XFloat *x);
// Sign byte cleared.
void XF_Abs(XFloat *result, const XFloat *x);

// 1 when equal (precision ignored; NaN equals NaN, -0 differs from +0).
int XF_Equal(const XFloat *a, const XFloat *b);
// 1 when a < b.
int XF_Less(const XFloat *a, const XFloat *b);

void XF_FromInt32(XFloat *result, int32_t v);
void XF_FromUInt32(XFloat *result, uint32_t v);
void XF_FromInt64(XFloat *result, int64_t v);
// Infinite doubles give infinity, NaN gives NaN.
void XF_FromDouble(XFloat *result, double v);
// Rounded at the value's precision, saturating; NaN gives INT32_MIN.
int32_t XF_ToInt32(const XFloat *x);
// Rounded at the value's precision, saturating; NaN and zero give 0.
int64_t XF_ToInt64(const XFloat *x);
// Nearest double; NaN gives 0.0.
double XF_ToDouble(const XFloat *x);
// m plus half a unit of the digits-th of 19 decimal digits (5 * 10^(18 -
// digits)); digits of 19 and more return m unchanged.
uint64_t XF_RoundAtPrecision(uint64_t m, int digits);

// Truncated 64-bit quotient n * 2^63 / (d >> 1) for d normalised and
// n < 2^63: the mantissa step of the division.
uint64_t XF_DivMantissa(uint64_t d, uint64_t n);

// ---- transcendental functions (xfloat_math.cpp) ------------------------

void XF_Exp(XFloat *result, const XFloat *x);
void XF_Exp10(XFloat *result, const XFloat *x);
void XF_Log(XFloat *result, const XFloat *x);
void XF_Log10(XFloat *result, const XFloat *x);
void XF_Sqrt(XFloat *result, const XFloat *x);
void XF_Sin(XFloat *result, const XFloat *x);
void XF_Cos(XFloat *result, const XFloat *x);
// x^y through the double power function.
void XF_Pow(XFloat *result, const XFloat *x, const XFloat *y);

// ---- text conversion (xfloat_text.cpp) ---------------------------------

// Parse a decimal literal: [+|-] digits [. digits] [(E|e) [+|-] digits].
// Returns null on success (and stores the position after the literal in
// *end when end is given), else the position where parsing failed; the
// result is written only on success. Precision 18.
const char *XF_FromText(const char *text, XFloat *result, const char **end);

// Replace a record that holds a decimal mantissa and a decimal exponent (in
// the exponent field) by its binary form, truncating.
void XF_DecimalToBinary(XFloat *x);

// Write x as decimal text; returns the number of characters written (no
// terminator, at most XF_TEXT_MAX). digits: significant digits, 1..19.
// mode: 0 general form, > 0 fixed-point form with that many digits after the
// point (n + 2 characters, right-aligned), < 0 exponent form.
int XF_ToString(char *buffer, XFloat x, int digits, int mode);
// General form with the value's own precision as the digit count.
int XF_ToStringDefault(char *buffer, const XFloat *x);
