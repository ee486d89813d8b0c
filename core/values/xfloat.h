// XF_: extended-precision floats and their text form.
//
// Every Float of the expression language is an XFloat: a software float that
// never touches the floating-point unit except in the conversions to and from
// double. The value of a finite record is m * 2^e.
//
//   offset 0        8      10  11  12            16
//          +--------+------+---+---+-------------+
//          |   m    |  e   | s | p |  (padding)  |
//          +--------+------+---+---+-------------+
//   m  u64  mantissa, normalised when bit 63 is set
//   e  i16  binary exponent
//   s  u8   sign: 0 positive, anything else negative
//   p  i8   class: 0..127 a finite value carrying that many significant
//           decimal digits; -1 zero, -2 infinity, -3 NaN, -4 signalling NaN
//
// Special values have fixed encodings and every operation produces exactly
// these: zero {0, 0, sign, -1}, infinity {2^63, 0x3FFF, sign, -2}, NaN
// {0, 0, sign, -3}. Where an operation's rule says an operation "gives NaN" the result is
// the NaN constant XF_NAN (sign 0); where a result takes its class from a NaN
// operand, its sign follows the operation's rule (so -NaN can appear). A
// signalling NaN is never made from finite operands; it only passes through,
// with the mantissa and exponent the algorithm gives it.
//
// Exponent range (our choice where the format leaves the 16-bit exponent
// unchecked): a finite result keeps XF_EXP_MIN <= e <= XF_EXP_MAX. A larger
// exponent saturates to infinity, a smaller one to zero, both with the
// result's sign, instead of wrapping around. XF_EXP_MAX sits one below the
// exponent of infinity so that XF_Less orders every finite value below it.
//
// All operations take records by address and write the result record; the
// result may alias an operand. None fails or raises.
#pragma once

#include <cstdint>

struct XFloat {
    uint64_t m; // mantissa
    int16_t e;  // binary exponent
    uint8_t s;  // sign
    int8_t p;   // precision (0..127) or special class (< 0)
};
static_assert(sizeof(XFloat) == 16, "XFloat is a 16-byte record");

// Classes.
constexpr int8_t XF_CLASS_ZERO = -1;
constexpr int8_t XF_CLASS_INF = -2;
constexpr int8_t XF_CLASS_NAN = -3;
constexpr int8_t XF_CLASS_SNAN = -4;

// Precision of values made from a 32-bit integer, from a 64-bit integer or a
// double (and of all constants), and from decimal text.
constexpr int8_t XF_PREC_INT32 = 10;
constexpr int8_t XF_PREC_FULL = 20;
constexpr int8_t XF_PREC_TEXT = 18;

// Exponent of the infinity encoding, and the range of finite exponents.
constexpr int XF_EXP_INF = 0x3FFF;
constexpr int XF_EXP_MAX = XF_EXP_INF - 1;
constexpr int XF_EXP_MIN = -32768;

// The fixed special encodings.
constexpr XFloat XF_ZERO = {0, 0, 0, XF_CLASS_ZERO};
constexpr XFloat XF_INFINITY = {0x8000000000000000ull, XF_EXP_INF, 0, XF_CLASS_INF};
constexpr XFloat XF_NAN = {0, 0, 0, XF_CLASS_NAN};
constexpr XFloat XF_ONE = {0x8000000000000000ull, -63, 0, XF_PREC_FULL};

// Size of a buffer that holds every text XF_ToString writes (no terminator is
// written; the longest text has 28 characters).
constexpr int XF_TEXT_MAX = 32;

// ---- records, arithmetic, comparison ---------------------------

// Normalises x in place: the shared first step of every operation.
void XF_Normalize(XFloat *x);

// result = a + b.
void XF_Add(XFloat *result, const XFloat *a, const XFloat *b);
// result = minuend - subtrahend (note the order of the operands).
void XF_Sub(XFloat *result, const XFloat *subtrahend, const XFloat *minuend);
// result = a * b.
void XF_Mul(XFloat *result, const XFloat *a, const XFloat *b);
// result = dividend / divisor (note the order of the operands).
void XF_Div(XFloat *result, const XFloat *divisor, const XFloat *dividend);
// result = x with its sign byte inverted (0 becomes 1, anything else 0).
void XF_Negate(XFloat *result, const XFloat *x);
// result = x with its sign byte cleared.
void XF_Abs(XFloat *result, const XFloat *x);
// 1 when equal: finite values by value (precision ignored), special values
// by class and sign (so NaN equals NaN and -0 differs from +0).
int XF_Equal(const XFloat *a, const XFloat *b);
// 1 when a < b, else 0.
int XF_Less(const XFloat *a, const XFloat *b);

// ---- conversions -----------------------------------------------

void XF_FromInt32(XFloat *result, int32_t value);
void XF_FromUInt32(XFloat *result, uint32_t value);
void XF_FromInt64(XFloat *result, int64_t value);
// Infinite doubles give infinity, NaN gives NaN (our choice; the format
// leaves them open).
void XF_FromDouble(XFloat *result, double value);
// Rounded at the value's precision, saturating. NaN gives INT32_MIN.
int32_t XF_ToInt32(const XFloat *x);
// Rounded at the value's precision, saturating. NaN gives 0.
int64_t XF_ToInt64(const XFloat *x);
// The nearest double; NaN gives 0.0.
double XF_ToDouble(const XFloat *x);
// m + 5 * 10^(18 - digits) for digits 0..18; m unchanged for 19 and more (and
// for negative digits). Wraps modulo 2^64 like the addition.
uint64_t XF_RoundAtPrecision(uint64_t m, int digits);
// The truncated quotient of the mantissa division: floor(n * 2^63 / (d >> 1))
// for a normalised d and n < 2^63.
uint64_t XF_DivMantissa(uint64_t d, uint64_t n);

// ---- transcendental functions ----------------------------------
// NaN and signalling NaN arguments pass through unchanged (our choice where
// no rule covers them); the other special arguments follow the rules.

void XF_Exp(XFloat *result, const XFloat *x);
void XF_Exp10(XFloat *result, const XFloat *x);
void XF_Log(XFloat *result, const XFloat *x);
void XF_Log10(XFloat *result, const XFloat *x);
void XF_Sqrt(XFloat *result, const XFloat *x);
void XF_Sin(XFloat *result, const XFloat *x);
void XF_Cos(XFloat *result, const XFloat *x);
// base ^ exponent in double precision (used by math.FPOW).
void XF_Pow(XFloat *result, const XFloat *base, const XFloat *exponent);

// Constants (precision 20).
extern const XFloat XF_CONST_LOG2E;
extern const XFloat XF_CONST_LN2;
extern const XFloat XF_CONST_LOG10E;
extern const XFloat XF_CONST_LN10;
extern const XFloat XF_CONST_SQRT2;
extern const XFloat XF_CONST_PI;
extern const XFloat XF_CONST_TWO_PI;
extern const XFloat XF_CONST_HALF_PI;

// ---- text ------------------------------------------------------

// Parses a float literal: optional sign, digits with at most one '.', an
// optional exponent ('E' or 'e', optional sign, at most 400). Returns null on
// success (with the position after the literal in *end when end is given);
// else the position where parsing failed, and result is not written. A text
// without any mantissa digit fails after its sign and point (our choice).
const char *XF_FromText(const char *text, XFloat *result, const char **end);
// In place: x holds a decimal mantissa in m and a decimal exponent in e;
// both are replaced by the binary form. Sign and class are kept.
void XF_DecimalToBinary(XFloat *x);
// Writes x as text: digits significant digits (taken as 1..19); mode 0 the
// general form, p > 0 the fixed form with p digits after the point, < 0 the
// exponent form. Returns the number of characters; writes no terminator.
int XF_ToString(char *buffer, const XFloat *x, int digits, int mode);
// XF_ToString with the value's own precision as the digit count, mode 0.
int XF_ToStringDefault(char *buffer, const XFloat *x);

// The decimal form of a finite non-zero x that the text is built from: the
// magnitude as a 19-digit integer *m19 (10^18 <= *m19 < 10^19), unrounded
// but for the last division by 10, and the decimal exponent *d of its first
// digit. Zero and special values give *m19 = 0, *d = 0.
void XF_ToDecimal(const XFloat *x, uint64_t *m19, int *d);
// The text scaling steps on a normalised mantissa m: the value
// m * 2^n (Up, n >= 1) or m * 2^-n (Down, n >= 1) becomes m' * 10^D with
// m' >= 0x1999999999999999; returns m' and stores D.
uint64_t XF_ScaleDecimalUp(uint64_t m, int n, int *decimalExponent);
uint64_t XF_ScaleDecimalDown(uint64_t m, int n, int *decimalExponent);
