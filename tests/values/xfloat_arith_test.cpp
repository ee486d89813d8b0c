// normalisation, the four operations, negation and comparison.
// Each table row gives the operands and the exact result record.
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Runs the XFloat operations over tables of operands and compares each computed record with the
// exact one expected; comparisons are checked as 0 or 1. A finite record R(m, e, s, p) is worth m
// * 2^e, is negative when s is nonzero and has its digit precision in p, while a negative p marks
// a special class. Finite results come back normalised, with the top mantissa bit set, and turn
// into infinity or zero when the exponent leaves its range. XF_Sub and XF_Div take the subtrahend
// or divisor first. Table rows are independent of each other; the repeated squaring test feeds its
// results back in.
struct BinaryCase {
    // Goes into the failure message. One loop checks the whole table from a single source line, so
    // this text is what identifies the row.
    const char *what;
    // Passed in this order after the result pointer. In the subtraction and division tables a is
    // therefore the right-hand side of the written formula: {kTwo, kThree} there means 3 - 2 or 3
    // / 2.
    XFloat a, b;
    XFloat expected;
};

// 0.1 and 0.2 as the literals give them (truncated, precision 18).
constexpr XFloat kTenth = R(0xCCCCCCCCCCCCCCCCull, -67, 0, 18);
// The mantissa is 0.8 * 2^64 cut to an integer. Scaled by 2^-66 it lies just under 0.2, and by
// 2^-67 just under 0.1, so the two constants differ in the exponent alone.
constexpr XFloat kFifth = R(0xCCCCCCCCCCCCCCCCull, -66, 0, 18);
// An invalid class: it behaves like a special value of the lowest rank.
constexpr XFloat kInvalid = R(0x77ull, 3, 0, -7);

// ---- normalisation ----------------------------------------------------------

TEST(XFloatNormalize, Table)
{
    // Normalising shifts the mantissa left until its top bit is set and lowers the exponent by the
    // same count, which keeps m * 2^e. 2^32 with exponent 0 moves 31 places and ends at -31. A
    // value that would end below XF_EXP_MIN becomes zero with its sign kept: starting at
    // XF_EXP_MIN + 10, 63 places end 53 too low, while XF_EXP_MIN + 63 just fits. A mantissa of
    // zero has no bit to find and gives plain positive zero.
    struct Case {
        const char *what;
        XFloat in, expected;
    } cases[] = {
        {"normalised stays", kOne, kOne},
        {"1 << 0 shifts by 63", R(1, 0, 0, 20), R(kTop, -63, 0, 20)},
        {"below 2^32: by 32 first", R(0x100000000ull, 0, 1, 9), R(kTop, -31, 1, 9)},
        {"top byte zero: by 8", R(0x00FF000000000000ull, 0, 0, 20), R(0xFF00000000000000ull, -8, 0, 20)},
        {"zero mantissa: positive zero, precision lost", R(0, 5, 1, 20), kPlusZero},
        {"special untouched", R(5, 5, 1, -2), R(5, 5, 1, -2)},
        {"class 127 is finite", R(3, 0, 0, 127), R(0xC000000000000000ull, -62, 0, 127)},
        {"underflow saturates to zero with the sign", R(1, XF_EXP_MIN + 10, 1, 20), kMinusZero},
        {"down to the minimum exponent", R(1, XF_EXP_MIN + 63, 0, 20), kMinFinite},
    };
    for (const Case &c : cases) {
        // XF_Normalize works in place, so the row's input is copied first.
        XFloat x = c.in;
        XF_Normalize(&x);
        EXPECT_TRUE(RecordIs(c.expected, x)) << c.what;
    }
}

// ---- addition -----------------------------------------------------------------

TEST(XFloatAdd, FiniteTable)
{
    // The operand with the smaller exponent is shifted right to match the other. For equal signs
    // both mantissas are then halved to leave room for the carry: 0.1 + 0.2 becomes 0x3333... +
    // 0x6666... = 0x9999... at exponent -65. For different signs nothing is halved, so a bit at
    // distance 63 still counts. Range is judged after normalising: the largest plus the smallest
    // finite number passes through XF_EXP_MAX + 1 and comes back to XF_EXP_MAX. Distances of 64
    // and more need their own handling, because C++ leaves such shifts undefined.
    const BinaryCase cases[] = {
        {"1 + 1", kOne, kOne, R(kTop, -62, 0, 20)},
        {"precision: the smaller", R(kTop, -63, 0, 10), kOne, R(kTop, -62, 0, 10)},
        {"0.1 + 0.2 drops the lowest bit of each", kTenth, kFifth, R(0x9999999999999999ull, -65, 0, 18)},
        {"1 + (-1) is positive zero", kOne, kMinusOne, kPlusZero},
        {"-1 + 1 is positive zero", kMinusOne, kOne, kPlusZero},
        {"3 + (-1)", kThree, kMinusOne, kTwo},
        {"1 + (-3): sign of the larger", kOne, kMinusThree, kMinusTwo},
        {"-1 + (-1)", kMinusOne, kMinusOne, kMinusTwo},
        {"same signs: the two lowest bits are lost", R(0xFFFFFFFFFFFFFFFFull, -64, 0, 20),
         R(0xFFFFFFFFFFFFFFFFull, -64, 0, 20), R(0xFFFFFFFFFFFFFFFEull, -63, 0, 20)},
        {"shift 63, same sign: the bit is lost", kOne, R(kTop, -126, 0, 20), kOne},
        {"shift 63, other sign: 1 - 2^-63", kOne, R(kTop, -126, 1, 20),
         R(0xFFFFFFFFFFFFFFFEull, -64, 0, 20)},
        {"shift 64 gives 0", kOne, R(kTop, -127, 1, 20), kOne},
        {"shift 64 the other way round", R(kTop, -127, 0, 20), kMinusOne, kMinusOne},
        {"shift 1000", kOne, R(0xFFFFFFFFFFFFFFFFull, -1063, 0, 20), kOne},
        {"shift 49150 (the largest)", kMaxFinite, kMinFinite, R(0xFFFFFFFFFFFFFFFEull, XF_EXP_MAX, 0, 20)},
        {"cancellation renormalises", R(0x8000000000000003ull, -63, 0, 20), kMinusOne,
         R(0xC000000000000000ull, -125, 0, 20)},
        {"non-normalised operand", R(1, 0, 0, 20), kOne, kTwo},
        {"zero-mantissa finite operand counts as zero", R(0, 9, 1, 20), kThree, kThree},
        {"sign byte 5 counts as negative", R(kTop, -63, 5, 20), kThree, kTwo},
        {"overflow saturates to infinity", kMaxFinite, kMaxFinite, kPlusInf},
        {"negative overflow", R(kTop, XF_EXP_MAX, 1, 20), R(kTop, XF_EXP_MAX, 1, 20), kMinusInf},
        {"underflow by cancellation: zero with the larger's sign",
         R(0x8000000000000001ull, XF_EXP_MIN, 1, 20), kMinFinite, kMinusZero},
    };
    for (const BinaryCase &c : cases) {
        // Left unset on purpose of the check: the result must not depend on what the output record
        // held before.
        XFloat r;
        XF_Add(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

TEST(XFloatAdd, SpecialTable)
{
    // A single special operand passes through unchanged, except that a zero gives way to the
    // finite number. With two specials the lower class number wins, while mantissa and sign come
    // from a and the exponent becomes 0. So SNaN + NaN keeps the mantissa 0x123456789, but NaN +
    // SNaN has mantissa 0: swapping the operands changes the record. Three cases differ: opposite
    // infinities give NaN, two zeros are negative only if both are, and zero plus infinity takes
    // the infinity's sign.
    const BinaryCase cases[] = {
        {"-0 + +0 is +0", kMinusZero, kPlusZero, kPlusZero},
        {"+0 + -0 is +0", kPlusZero, kMinusZero, kPlusZero},
        {"-0 + -0 is -0", kMinusZero, kMinusZero, kMinusZero},
        {"+0 + +0", kPlusZero, kPlusZero, kPlusZero},
        {"+inf + -inf is NaN", kPlusInf, kMinusInf, kNaN},
        {"-inf + +inf is NaN", kMinusInf, kPlusInf, kNaN},
        {"+inf + +inf", kPlusInf, kPlusInf, kPlusInf},
        {"-inf + -inf", kMinusInf, kMinusInf, kMinusInf},
        {"5 + NaN is NaN", kFive, kNaN, kNaN},
        {"5 + (-NaN) passes it", kFive, kMinusNaN, kMinusNaN},
        {"NaN + 5", kNaN, kFive, kNaN},
        {"0 + 5", kPlusZero, kFive, kFive},
        {"-0 + 5", kMinusZero, kFive, kFive},
        {"5 + 0", kFive, kPlusZero, kFive},
        {"5 + -0", kFive, kMinusZero, kFive},
        {"inf + 5", kPlusInf, kFive, kPlusInf},
        {"5 + (-inf)", kFive, kMinusInf, kMinusInf},
        {"+0 + -inf: only b is the infinity, its sign", kPlusZero, kMinusInf, kMinusInf},
        {"-0 + +inf", kMinusZero, kPlusInf, kPlusInf},
        {"-inf + 0: a's sign", kMinusInf, kPlusZero, kMinusInf},
        {"NaN + inf", kNaN, kPlusInf, kNaN},
        {"-inf + NaN: NaN with a's sign", kMinusInf, kNaN, kMinusNaN},
        {"-0 + NaN: NaN with a's sign", kMinusZero, kNaN, kMinusNaN},
        {"NaN + NaN", kNaN, kNaN, kNaN},
        {"-NaN + NaN: a's sign", kMinusNaN, kNaN, kMinusNaN},
        {"SNaN + 5 passes", kSNaN, kFive, kSNaN},
        {"5 + SNaN passes", kFive, kSNaN, kSNaN},
        {"0 + SNaN: both special, so a's mantissa and sign", kPlusZero, kMinusSNaN, R(0, 0, 0, -4)},
        {"SNaN beats NaN: a's mantissa, exponent 0", kSNaN, kNaN, R(0x123456789ull, 0, 0, -4)},
        {"NaN + SNaN: class of b, rest of a", kNaN, kSNaN, R(0, 0, 0, -4)},
        {"-inf + SNaN", kMinusInf, kSNaN, R(kTop, 0, 1, -4)},
        {"invalid class + 1 passes", kInvalid, kOne, kInvalid},
        {"invalid class beats NaN", kInvalid, kNaN, R(0x77, 0, 0, -7)},
    };
    for (const BinaryCase &c : cases) {
        XFloat r;
        XF_Add(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

TEST(XFloatAdd, ResultMayAliasAnOperand)
{
    XFloat x = kOne;
    // Output and both inputs are the same record, so XF_Add has to finish reading the operands
    // before it overwrites the fields it still needs.
    XF_Add(&x, &x, &x);
    EXPECT_TRUE(RecordIs(kTwo, x));
}

// ---- subtraction --------------------------------------------------------------

TEST(XFloatSub, Table)
{
    // a = subtrahend, b = minuend: the result is b - a.
    const BinaryCase cases[] = {
        {"3 - 1", kOne, kThree, kTwo},
        {"1 - 3", kThree, kOne, kMinusTwo},
        {"x - x is +0", kThree, kThree, kPlusZero},
        {"-1 - 1", kOne, kMinusOne, kMinusTwo},
        {"1 - (-1)", kMinusOne, kOne, kTwo},
        {"+0 - +0 is +0", kPlusZero, kPlusZero, kPlusZero},
        {"-0 - +0 is -0", kPlusZero, kMinusZero, kMinusZero},
        {"+0 - -0 is +0", kMinusZero, kPlusZero, kPlusZero},
        {"inf - inf is NaN", kPlusInf, kPlusInf, kNaN},
        {"inf - (-inf) is inf", kMinusInf, kPlusInf, kPlusInf},
        {"0 - inf is -inf", kPlusInf, kPlusZero, kMinusInf},
        {"NaN - NaN: the negated NaN is replaced, so NaN", kNaN, kNaN, kNaN},
        {"NaN - (-NaN)", kMinusNaN, kNaN, kNaN},
        {"-NaN - NaN: the negated NaN is replaced too", kNaN, kMinusNaN, kNaN},
        {"NaN - 5 is NaN", kFive, kNaN, kNaN},
        {"5 - NaN is the negated NaN", kNaN, kFive, kMinusNaN},
        {"NaN - SNaN: only NaN partners are replaced", kSNaN, kNaN, R(0x123456789ull, 0, 1, -4)},
        {"overflow", R(kTop, XF_EXP_MAX, 1, 20), R(kTop, XF_EXP_MAX, 0, 20), kPlusInf},
    };
    for (const BinaryCase &c : cases) {
        XFloat r;
        // The rows agree with adding the negated a, as first operand, to b. That explains -0 - +0:
        // it is -0 + -0, which stays -0. It also explains NaN - SNaN, where the negated SNaN comes
        // first and so supplies mantissa and sign. Two NaNs are the exception and give the
        // positive NaN whatever their signs.
        XF_Sub(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

// ---- multiplication -----------------------------------------------------------

TEST(XFloatMul, Table)
{
    // The result mantissa is the high half of the 128-bit product, and the exponents add up with
    // 64 more. 1 * 1 gives 2^126, whose high half is 2^62 at exponent -62, so one left shift
    // brings back 2^63 at -63. Overflow and underflow are judged after that shift: 100 +
    // (XF_EXP_MAX - 163) + 64 is one above the maximum, and the shift makes it fit. The low half
    // is dropped without rounding.
    const BinaryCase cases[] = {
        {"1 * 1 (one left shift)", kOne, kOne, kOne},
        {"1.5 * 1.5", kOneAndHalf, kOneAndHalf, R(0x9000000000000000ull, -62, 0, 20)},
        {"3 * -1", kThree, kMinusOne, kMinusThree},
        {"-3 * -1", kMinusThree, kMinusOne, kThree},
        {"high 64 bits, truncated", R(0xFFFFFFFFFFFFFFFFull, -64, 0, 20), R(0xFFFFFFFFFFFFFFFFull, -64, 0, 20),
         R(0xFFFFFFFFFFFFFFFEull, -64, 0, 20)},
        {"0.1 * 0.2", kTenth, kFifth, R(0xA3D70A3D70A3D708ull, -69, 0, 18)},
        {"precision: the smaller", R(kTop, -63, 0, 10), kThree, R(0xC000000000000000ull, -62, 0, 10)},
        {"non-normalised operand", R(3, 0, 0, 20), kTwo, R(0xC000000000000000ull, -61, 0, 20)},
        {"largest finite product", R(kTop, 100, 0, 20), R(kTop, XF_EXP_MAX - 163, 1, 20),
         R(kTop, XF_EXP_MAX, 1, 20)},
        {"one more overflows to infinity", R(kTop, 100, 0, 20), R(kTop, XF_EXP_MAX - 162, 1, 20), kMinusInf},
        {"huge * huge saturates, never wraps", R(kTop, 0x2000, 0, 20), R(kTop, 0x2000, 0, 20), kPlusInf},
        {"tiny * tiny underflows to zero with the sign", R(kTop, -20000, 1, 20), R(kTop, -20000, 0, 20),
         kMinusZero},
        {"smallest finite product", R(kTop, -16000, 0, 20), R(kTop, XF_EXP_MIN + 16000 - 63, 0, 20),
         kMinFinite},
        {"one less underflows", R(kTop, -16000, 0, 20), R(kTop, XF_EXP_MIN + 16000 - 64, 0, 20), kPlusZero},
    };
    for (const BinaryCase &c : cases) {
        XFloat r;
        XF_Mul(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

TEST(XFloatMul, SpecialTable)
{
    // The sign is negative when exactly one operand is negative, also for zeros, infinities and
    // NaNs. Infinity times zero is the exception and gives the positive NaN constant. A lone SNaN
    // keeps its mantissa and exponent and changes only its sign; two specials combine as in
    // addition, with the lower class, a's mantissa and exponent 0.
    const BinaryCase cases[] = {
        {"2 * 0: zero with the product sign", kTwo, kPlusZero, kPlusZero},
        {"-2 * 0", kMinusTwo, kPlusZero, kMinusZero},
        {"2 * -0", kTwo, kMinusZero, kMinusZero},
        {"-0 * -2", kMinusZero, kMinusTwo, kPlusZero},
        {"inf * 3", kPlusInf, kThree, kPlusInf},
        {"inf * -3", kPlusInf, kMinusThree, kMinusInf},
        {"-3 * -inf", kMinusThree, kMinusInf, kPlusInf},
        {"inf * 0 is NaN", kPlusInf, kPlusZero, kNaN},
        {"-0 * inf is NaN", kMinusZero, kPlusInf, kNaN},
        {"-inf * -inf", kMinusInf, kMinusInf, kPlusInf},
        {"inf * -inf", kPlusInf, kMinusInf, kMinusInf},
        {"0 * 0", kPlusZero, kPlusZero, kPlusZero},
        {"-0 * 0", kMinusZero, kPlusZero, kMinusZero},
        {"NaN * 3", kNaN, kThree, kNaN},
        {"NaN * -3: product sign", kNaN, kMinusThree, kMinusNaN},
        {"NaN * -inf: smaller class, product sign", kNaN, kMinusInf, kMinusNaN},
        {"0 * NaN", kPlusZero, kNaN, kNaN},
        {"SNaN * -2: the operand with the product sign", kSNaN, kMinusTwo, kMinusSNaN},
        {"SNaN * inf: a's mantissa, exponent 0", kSNaN, kPlusInf, R(0x123456789ull, 0, 0, -4)},
        {"-inf * SNaN", kMinusInf, kSNaN, R(kTop, 0, 1, -4)},
    };
    for (const BinaryCase &c : cases) {
        XFloat r;
        XF_Mul(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

// ---- division -------------------------------------------------------------------

TEST(XFloatDiv, Table)
{
    // a = divisor, b = dividend: the result is b / a.
    const BinaryCase cases[] = {
        {"1 / 1", kOne, kOne, kOne},
        {"3 / 2", kTwo, kThree, kOneAndHalf},
        {"1 / 3, truncated", kThree, kOne, R(0xAAAAAAAAAAAAAAAAull, -65, 0, 20)},
        {"-1 / 3", kThree, kMinusOne, R(0xAAAAAAAAAAAAAAAAull, -65, 1, 20)},
        {"2 / -3", kMinusThree, kTwo, R(0xAAAAAAAAAAAAAAAAull, -64, 1, 20)},
        {"the divisor's lowest bit is dropped", R(0x8000000000000001ull, -63, 0, 20), kOne, kOne},
        {"1 / 0.1", kTenth, kOne, R(0xA000000000000000ull, -60, 0, 18)},
        {"precision: the smaller", kTwo, R(kTop, -63, 0, 7), R(kTop, -64, 0, 7)},
        {"overflow saturates", R(kTop, -16000, 0, 20), R(kTop, 16000, 0, 20), kPlusInf},
        {"negative overflow", R(kTop, -16000, 1, 20), R(kTop, 16000, 0, 20), kMinusInf},
        {"underflow to signed zero", R(kTop, 16000, 0, 20), R(kTop, -20000, 1, 20), kMinusZero},
    };
    for (const BinaryCase &c : cases) {
        XFloat r;
        // Halving both mantissas keeps their ratio. For 1 / 3 the divisor 0xC000000000000000 and
        // numerator 2^62 give the quotient 0x5555555555555555 at exponent -64, and normalising
        // turns it into 0xAAAAAAAAAAAAAAAA at -65.
        XF_Div(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

// The rows pin the order of the decisions. A NaN on either side comes first and gives the positive
// constant, even over a zero divisor. Next, a zero divisor gives infinity, also for 0 / 0 and SNaN
// / 0. Two equal classes such as inf / inf or SNaN / SNaN give NaN. A finite dividend over a
// special divisor is zero, and the signs combine as in multiplication, except that SNaN over a
// finite number passes unchanged.
TEST(XFloatDiv, SpecialTable)
{
    // a = divisor, b = dividend.
    const BinaryCase cases[] = {
        {"1 / 0 is infinity", kPlusZero, kOne, kPlusInf},
        {"-1 / 0", kPlusZero, kMinusOne, kMinusInf},
        {"1 / -0", kMinusZero, kOne, kMinusInf},
        {"0 / 0 is infinity", kPlusZero, kPlusZero, kPlusInf},
        {"inf / 0", kPlusZero, kPlusInf, kPlusInf},
        {"SNaN / 0 is infinity too", kPlusZero, kSNaN, kPlusInf},
        {"3 / inf is zero", kPlusInf, kThree, kPlusZero},
        {"-3 / inf: quotient sign", kPlusInf, kMinusThree, kMinusZero},
        {"3 / -inf", kMinusInf, kThree, kMinusZero},
        {"0 / inf", kPlusInf, kPlusZero, kPlusZero},
        {"inf / inf is NaN", kPlusInf, kPlusInf, kNaN},
        {"-inf / inf is NaN", kPlusInf, kMinusInf, kNaN},
        {"SNaN / inf: mantissa 0, exponent 0, smaller class", kMinusInf, kSNaN, R(0, 0, 1, -4)},
        {"inf / SNaN", kSNaN, kPlusInf, R(0, 0, 0, -4)},
        {"SNaN / SNaN is NaN", kSNaN, kSNaN, kNaN},
        {"3 / SNaN is zero", kSNaN, kThree, kPlusZero},
        {"inf / 3", kThree, kPlusInf, kPlusInf},
        {"inf / -3", kMinusThree, kPlusInf, kMinusInf},
        {"0 / 3", kThree, kPlusZero, kPlusZero},
        {"0 / -3", kMinusThree, kPlusZero, kMinusZero},
        {"-0 / -3", kMinusThree, kMinusZero, kPlusZero},
        {"SNaN / -3 passes unchanged", kMinusThree, kSNaN, kSNaN},
        {"NaN / 3", kThree, kNaN, kNaN},
        {"3 / NaN", kNaN, kThree, kNaN},
        {"-NaN / -3 is the NaN constant", kMinusThree, kMinusNaN, kNaN},
        {"NaN / 0: NaN first", kPlusZero, kNaN, kNaN},
        {"0 / NaN", kNaN, kPlusZero, kNaN},
    };
    for (const BinaryCase &c : cases) {
        XFloat r;
        XF_Div(&r, &c.a, &c.b);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.what;
    }
}

// The mantissa division, step by step: a first quotient bit, then 63
// steps that double quotient and remainder.
uint64_t DivMantissaByTheSteps(uint64_t d, uint64_t n)
{
    // Halving keeps the divisor below 2^63, so a remainder smaller than it can be doubled without
    // losing its top bit. The price is the divisor's lowest bit: 0x8000000000000001 divides
    // exactly like 0x8000000000000000.
    uint64_t divisor = d >> 1;
    // One comparison is enough as long as n is less than twice the halved divisor. The callers
    // ensure this: d has its top bit set, so twice the divisor is at least 2^63, and n is below
    // 2^63.
    uint64_t q = n >= divisor ? 1 : 0;
    uint64_t r = q ? n - divisor : n;
    // Before each step r is below divisor, so each doubling yields one bit, and q ends as n * 2^63
    // / divisor rounded down. With n = 2^62 and divisor 0x6000000000000000 the first bit is 0 and
    // the steps then give 1, 0, 1 and so on, which makes 0x5555555555555555.
    for (int i = 0; i < 63; ++i) {
        q <<= 1;
        r <<= 1;
        if (divisor <= r) {
            q |= 1;
            r -= divisor;
        }
    }
    return q;
}

TEST(XFloatDiv, DivMantissaIsTheSteppedDivision)
{
    // Equal halves give a quotient of exactly 1, held as 2^63. The next line needs a leading zero
    // bit, and the third has the largest divisor and numerator the ranges allow.
    EXPECT_EQ(XF_DivMantissa(kTop, kTop >> 1), kTop);
    EXPECT_EQ(XF_DivMantissa(0xC000000000000000ull, kTop >> 1), 0x5555555555555555ull);
    EXPECT_EQ(XF_DivMantissa(0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull), 0x8000000000000000ull);
    // A fixed seed gives the same pairs in each run, so a failing pair can be reproduced.
    std::mt19937_64 rng(2140);
    for (int i = 0; i < 5000; ++i) {
        // Setting the top bit makes a normalised divisor, and the shift in the next line keeps the
        // numerator below 2^63. Without both, the first quotient digit could exceed 1 and the
        // stepped division would no longer hold.
        uint64_t d = rng() | kTop;
        uint64_t n = rng() >> 1;
        ASSERT_EQ(XF_DivMantissa(d, n), DivMantissaByTheSteps(d, n)) << std::hex << d << " " << n;
    }
}

// ---- negation and comparison ----------------------------------------------------

TEST(XFloatNegate, Table)
{
    // Negation turns sign byte 0 into 1 and a nonzero one into 0, so 5 becomes 0 and not some
    // other nonzero value. It also normalises: 1 with exponent 0 comes back as the standard record
    // of -1. Zeros, infinities and NaNs change sign like numbers.
    struct Case {
        XFloat in, expected;
    } cases[] = {
        {kOne, kMinusOne},
        {kMinusOne, kOne},
        {R(kTop, -63, 5, 20), kOne},
        {kPlusZero, kMinusZero},
        {kMinusZero, kPlusZero},
        {kPlusInf, kMinusInf},
        {kNaN, kMinusNaN},
        {kSNaN, kMinusSNaN},
        {R(1, 0, 0, 20), kMinusOne},
    };
    for (const Case &c : cases) {
        XFloat r;
        XF_Negate(&r, &c.in);
        EXPECT_TRUE(RecordIs(c.expected, r)) << Show(c.in);
    }
    XFloat r;
    XF_Abs(&r, &kMinusThree);
    EXPECT_TRUE(RecordIs(kThree, r));
}

struct CompareCase {
    const char *what;
    // Here a is the left-hand side, unlike in subtraction and division: XF_Less answers whether a
    // < b.
    XFloat a, b;
    // Compared by value, so a true answer has to be 1 and not just nonzero.
    int expected;
};

TEST(XFloatEqual, Table)
{
    // Finite numbers are normalised and then matched by sign, exponent and mantissa, leaving
    // precision out. Specials are matched by class and sign alone, so an SNaN with mantissa 1 and
    // exponent 2 equals kSNaN. Two results differ from the IEEE comparison of doubles: NaN equals
    // NaN, and -0 differs from +0.
    const CompareCase cases[] = {
        {"NaN equals NaN", kNaN, kNaN, 1},
        {"-NaN differs from NaN", kMinusNaN, kNaN, 0},
        {"-0 differs from +0", kMinusZero, kPlusZero, 0},
        {"-0 equals -0", kMinusZero, kMinusZero, 1},
        {"precision is ignored", R(kTop, -63, 0, 10), kOne, 1},
        {"sign bytes 1 and 5 are both negative", R(kTop, -63, 5, 20), kMinusOne, 1},
        {"normalised first", R(1, 0, 0, 20), kOne, 1},
        {"zero mantissa equals zero", R(0, 7, 0, 20), kPlusZero, 1},
        {"1 and 2", kOne, kTwo, 0},
        {"1 and -1", kOne, kMinusOne, 0},
        {"inf and inf", kPlusInf, kPlusInf, 1},
        {"inf and -inf", kPlusInf, kMinusInf, 0},
        {"NaN and SNaN", kNaN, kSNaN, 0},
        {"SNaNs by class and sign", kSNaN, R(1, 2, 0, -4), 1},
        {"finite and infinity", kMaxFinite, kPlusInf, 0},
    };
    for (const CompareCase &c : cases)
        EXPECT_EQ(XF_Equal(&c.a, &c.b), c.expected) << c.what;
}

TEST(XFloatLess, Table)
{
    // A zero b is decided first, by a's sign alone, which is why -0 < -0 yields 1 and code that
    // sorts with this cannot assume x < x is false. A zero a then asks whether b is positive.
    // Otherwise signs decide, then exponents, then mantissas, with the answer reversed for two
    // negatives. NaN has exponent 0 and so ranks above 1, whose exponent is -63.
    const CompareCase cases[] = {
        {"1 < 2", kOne, kTwo, 1},
        {"2 < 1", kTwo, kOne, 0},
        {"1 < 1", kOne, kOne, 0},
        {"-2 < -1", kMinusTwo, kMinusOne, 1},
        {"-1 < -2", kMinusOne, kMinusTwo, 0},
        {"-1 < 1", kMinusOne, kOne, 1},
        {"1 < -1", kOne, kMinusOne, 0},
        {"1.5 < 1.75: same exponent", kOneAndHalf, R(0xE000000000000000ull, -63, 0, 20), 1},
        {"-1.5 < -1.75", R(0xC000000000000000ull, -63, 1, 20), R(0xE000000000000000ull, -63, 1, 20), 0},
        {"-0 < +0", kMinusZero, kPlusZero, 1},
        {"+0 < -0", kPlusZero, kMinusZero, 0},
        {"+0 < +0", kPlusZero, kPlusZero, 0},
        {"-0 < -0: b zero gives a's sign, as the rule is worded", kMinusZero, kMinusZero, 1},
        {"0 < 5", kPlusZero, kFive, 1},
        {"-0 < 5", kMinusZero, kFive, 1},
        {"0 < -5", kPlusZero, R(0xA000000000000000ull, -61, 1, 20), 0},
        {"-0 < -5", kMinusZero, R(0xA000000000000000ull, -61, 1, 20), 0},
        {"5 < 0", kFive, kPlusZero, 0},
        {"-5 < 0", R(0xA000000000000000ull, -61, 1, 20), kPlusZero, 1},
        {"-5 < -0", R(0xA000000000000000ull, -61, 1, 20), kMinusZero, 1},
        {"largest finite < inf", kMaxFinite, kPlusInf, 1},
        {"inf < largest finite", kPlusInf, kMaxFinite, 0},
        {"-inf < -1", kMinusInf, kMinusOne, 1},
        {"inf < inf", kPlusInf, kPlusInf, 0},
        {"precision is ignored", R(kTop, -63, 0, 3), kOne, 0},
        {"normalised first", R(1, 0, 0, 20), kTwo, 1},
        {"NaN takes part through exponent 0: 1 < NaN", kOne, kNaN, 1},
        {"NaN < 1", kNaN, kOne, 0},
    };
    for (const CompareCase &c : cases)
        EXPECT_EQ(XF_Less(&c.a, &c.b), c.expected) << c.what;
}

// ---- saturation (the exponent saturates instead of wrapping) ------

TEST(XFloatSaturation, RepeatedSquaringReachesInfinityWithoutWrapping)
{
    XFloat x;
    XF_FromInt32(&x, 10);
    // After step i, x is 10^(2^(i+1)). Step 11 gives 10^4096, about 2^13607, which still fits;
    // step 12 is the first that cannot. The limit of 20 only ends the loop if infinity never
    // appears.
    for (int i = 0; i < 20; ++i) {
        // A separate result keeps x available for the growth check below.
        XFloat next;
        XF_Mul(&next, &x, &x);
        if (next.p == XF_CLASS_INF) {
            EXPECT_TRUE(RecordIs(kPlusInf, next));
            EXPECT_EQ(i, 12); // 10^(2^13) is about 2^27213, past 2^16446
            return;
        }
        // A wrapped exponent would make the square smaller than its root, so growth is demanded at
        // each step until infinity.
        ASSERT_EQ(XF_Less(&x, &next), 1) << "step " << i << ": " << Show(next);
        x = next;
    }
    FAIL() << "never reached infinity";
}

TEST(XFloatSaturation, RepeatedHalvingOfTheSmallestReachesZero)
{
    XFloat x = kMinFinite;
    XFloat half = kHalf;
    XFloat r;
    // The smallest finite number already has the minimum exponent, so a single halving falls below
    // the range and leaves a zero with the positive product sign.
    XF_Mul(&r, &x, &half);
    EXPECT_TRUE(RecordIs(kPlusZero, r));
    XFloat big = R(kTop, XF_EXP_MAX, 1, 20);
    // The divisor comes first: this is big / 0.5, which doubles a number already at the maximum
    // exponent. The negative sign survives into the infinity.
    XF_Div(&r, &half, &big);
    EXPECT_TRUE(RecordIs(kMinusInf, r));
}

} // namespace
