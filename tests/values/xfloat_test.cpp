// Extended-float arithmetic: exact records for the four operations,
// negation, comparison and the conversions, special values included.
#include "core/interp/mem.h"
#include "core/values/mathint.h"
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Drives the XF_ functions from constant tables and compares what comes back with expected
// records, where a finite record stands for its mantissa times 2 to its exponent. The rows of the
// four operations flow through kOperations and AllOperationCases into one parameterised test,
// XFloatOperation, with CaseName building the test names. Normalisation, negation, comparison and
// the conversions instead loop over a table local to their own test. The mantissa division is also
// run against a bit-by-bit reference on edge and generated inputs. The tests share constants but
// no mutable state, so they can run in any order.
constexpr uint64_t T = XF_TOP_BIT;
// All 64 bits set, the largest mantissa. It is the operand for cases where truncation drops a low
// bit or a rounding constant carries out of the word.
constexpr uint64_t kAll = ~uint64_t(0);

// The mantissa is an integer with its top bit set, so 1 is 2^63 * 2^-63. Small numbers therefore
// have exponents near -63: kThree is 3 * 2^62 with exponent -62, and kFive is 5 * 2^61 with
// exponent -61.
constexpr XFloat kOne = Full(T, -63);
constexpr XFloat kMinusOne = Full(T, -63, 1);
constexpr XFloat kTwo = Full(T, -62);
constexpr XFloat kThree = Full(0xC000000000000000, -62);
constexpr XFloat kMinusThree = Full(0xC000000000000000, -62, 1);
constexpr XFloat kFive = Full(0xA000000000000000, -61);
constexpr XFloat kSix = Full(0xC000000000000000, -61);
// Doubling this value needs exponent 32768, which no record here has, so kHuge + kHuge must
// saturate to infinity. Full(T, 32766) added to itself lands exactly on it and must stay finite.
constexpr XFloat kHuge = Full(T, 32767);   // largest exponent
// Multiplying this by 1 must give it back unchanged, which pins the lower limit of the exponent
// before a product turns into zero.
constexpr XFloat kTiny = Full(T, -32768);  // smallest exponent

// One row of an operation's table: the operands in the order the
// operation takes them, and the exact result.
struct BinaryCase {
    // Becomes part of the test name through CaseName, which replaces punctuation with '_'. Rows
    // may therefore look alike after the replacement without clashing, because the index is added
    // too.
    const char *name;
    // For kSubCases a is the amount taken away and b the value it is taken from; for kDivCases a
    // is the divisor and b the dividend. A row written in reading order would test the opposite
    // operation.
    XFloat a, b, expected;
};

// ---- normalisation ------------------------------------------------------

TEST(XFloatNormalise, ShiftsTheMantissaUpAndKeepsTheValue)
{
    // Each left shift of the mantissa lowers the exponent by one, which keeps the value. For
    // 0x00000000FFFFFFFF with exponent 10 the top bit is reached after 32 shifts, so the exponent
    // becomes 10 - 32 = -22.
    const struct {
        XFloat in, expected;
    } cases[] = {
        {Rec(1, 0, 0, 7), Rec(T, -63, 0, 7)},
        {Rec(0x00000000FFFFFFFF, 10, 1, 20), Rec(0xFFFFFFFF00000000, -22, 1, 20)},
        {Rec(0x0000010000000000, 0, 0, 20), Rec(T, -23, 0, 20)},
        {Rec(0x4000000000000000, 5, 0, 3), Rec(T, 4, 0, 3)},
        {Rec(T, 5, 0, 3), Rec(T, 5, 0, 3)},
        // A zero mantissa is the positive zero, precision and sign lost.
        {Rec(0, 123, 1, 20), kPosZero},
        // Special values are left as they are.
        {Rec(5, 6, 1, XF_CLASS_NAN), Rec(5, 6, 1, XF_CLASS_NAN)},
        // Shifting below the smallest exponent gives zero, not a wrap.
        {Rec(1, -32768, 1, 20), kNegZero},
    };
    for (const auto &c : cases) {
        // XF_Normalise works in place, so it gets a copy and the row's input stays available for
        // the failure message.
        XFloat x = c.in;
        XF_Normalise(&x);
        EXPECT_EQ(x, c.expected) << ::testing::PrintToString(c.in);
    }
}

// ---- addition and subtraction ---------------------------------------------

const BinaryCase kAddCases[] = {
    {"1+1", FromInt(1), FromInt(1), Rec(T, -62, 0, XF_PREC_INT32)},
    // Aligned mantissas are halved before the sum: the lowest bits are lost.
    {"0.1+0.2 text", Rec(0xCCCCCCCCCCCCCCCC, -67, 0, 18), Rec(0xCCCCCCCCCCCCCCCC, -66, 0, 18),
     Rec(0x9999999999999999, -65, 0, 18)},
    {"3+(-1)", kThree, kMinusOne, kTwo},
    {"(-1)+3", kMinusOne, kThree, kTwo},
    {"1+(-3)", kOne, kMinusThree, Full(T, -62, 1)},
    {"3+(-3) positive zero", kThree, kMinusThree, kPosZero},
    {"(-3)+3 positive zero", kMinusThree, kThree, kPosZero},
    {"smaller precision wins", Rec(T, -63, 0, 5), Rec(T, -63, 0, 12), Rec(T, -62, 0, 5)},
    // Alignment shifts.
    {"shift 63 same sign", kOne, Full(T, -126), kOne},
    {"shift 63 other sign", kOne, Full(T, -126, 1), Full(0xFFFFFFFFFFFFFFFE, -64)},
    {"shift 63 loses the bit", kOne, Full(0xC000000000000000, -126), kOne},
    {"shift 62 loses the low bit", kOne, Full(0xC000000000000000, -125),
     Full(0x8000000000000002, -63)},
    {"shift 61", kOne, Full(T, -124), Full(0x8000000000000004, -63)},
    {"shift 64", kOne, Full(kAll, -127), kOne},
    {"shift 64 other sign", kOne, Full(kAll, -127, 1), kOne},
    {"shift 64 reversed", Full(kAll, -127), kOne, kOne},
    {"shift 100", kOne, Full(T, -163, 1), kOne},
    {"shift 40000", Full(T, 20000), Full(T, -20000), Full(T, 20000)},
    // Exponent overflow saturates to infinity with the sum's sign.
    {"overflow", kHuge, kHuge, kPosInf},
    {"negative overflow", Full(T, 32767, 1), Full(T, 32767, 1), kNegInf},
    {"no overflow at the limit", Full(T, 32766), Full(T, 32766), kHuge},
    // Special values.
    {"-0 + +0", kNegZero, kPosZero, kPosZero},
    {"+0 + -0", kPosZero, kNegZero, kPosZero},
    {"-0 + -0", kNegZero, kNegZero, kNegZero},
    {"+0 + +0", kPosZero, kPosZero, kPosZero},
    {"0 + 5", kPosZero, kFive, kFive},
    {"-0 + 5", kNegZero, kFive, kFive},
    {"5 + 0", kFive, kPosZero, kFive},
    {"5 + -0", kFive, kNegZero, kFive},
    {"+inf + -inf", kPosInf, kNegInf, kNaN},
    {"-inf + +inf", kNegInf, kPosInf, kNaN},
    {"+inf + +inf", kPosInf, kPosInf, kPosInf},
    {"-inf + -inf", kNegInf, kNegInf, kNegInf},
    {"inf + 5", kPosInf, kFive, kPosInf},
    {"5 + -inf", kFive, kNegInf, kNegInf},
    {"-inf + 0", kNegInf, kPosZero, kNegInf},
    {"0 + -inf takes b's sign", kPosZero, kNegInf, kNegInf},
    {"-0 + +inf takes b's sign", kNegZero, kPosInf, kPosInf},
    {"5 + NaN", kFive, kNaN, kNaN},
    {"NaN + 5", kNaN, kFive, kNaN},
    {"NaN + inf", kNaN, kPosInf, kNaN},
    {"-inf + NaN keeps a's sign", kNegInf, kNaN, kNegNaN},
    {"0 + NaN", kPosZero, kNaN, kNaN},
    {"NaN + SNaN", kNaN, kSNaN, kSNaN},
    {"SNaN + NaN", kSNaN, kNaN, kSNaN},
    {"SNaN + inf", kSNaN, kPosInf, kSNaN},
    {"inf + SNaN", kPosInf, kSNaN, kSNaN},
    {"5 + SNaN", kFive, kSNaN, kSNaN},
    {"SNaN + 5", kSNaN, kFive, kSNaN},
    // Special operands are read by class: an odd encoding comes out fixed.
    {"infinity of another encoding", Rec(0, 0, 0, XF_CLASS_INF), kFive, kPosInf},
};

TEST(XFloatAdd, ResultMayAliasAnOperand)
{
    // Both aliasing positions are used: first the result is also the first operand, 3 + (-1) = 2,
    // then it is the last one, 2 - 1 = 1. An operation that stored part of its result before it
    // had finished reading its operands would break here.
    XFloat x = kThree;
    XF_Add(&x, &x, &kMinusOne);
    EXPECT_EQ(x, kTwo);
    XF_Sub(&x, &kOne, &x);
    EXPECT_EQ(x, kOne);
}

// XF_Sub(result, subtrahend, minuend) = minuend - subtrahend.
const BinaryCase kSubCases[] = {
    {"5-3", kThree, kFive, kTwo},
    {"3-5", kFive, kThree, Full(T, -62, 1)},
    {"3-3", kThree, kThree, kPosZero},
    {"1-2^-63", Full(T, -126), kOne, Full(0xFFFFFFFFFFFFFFFE, -64)},
    {"0-0", kPosZero, kPosZero, kPosZero},
    {"-0 - +0", kPosZero, kNegZero, kNegZero},
    {"inf-inf", kPosInf, kPosInf, kNaN},
    {"inf-(-inf)", kNegInf, kPosInf, kPosInf},
    {"5-inf", kPosInf, kFive, kNegInf},
    // NaN - NaN is the plain NaN, not the negated one.
    {"NaN-NaN", kNaN, kNaN, kNaN},
    {"NaN-5", kFive, kNaN, kNaN},
    {"5-NaN", kNaN, kFive, kNegNaN},
    {"SNaN-SNaN", kSNaN, kSNaN, kNegSNaN},
};

TEST(XFloatNegate, InvertsOrClearsTheSignByte)
{
    // The sign byte counts as negative when it is non-zero, so negating sign 7 gives 0 and not
    // some other non-zero byte, while negating 0 gives 1. NaNs and infinities follow the same rule
    // as finite values.
    const struct {
        XFloat in, negated, absolute;
    } cases[] = {
        {kThree, kMinusThree, kThree},
        {kMinusThree, kThree, kThree},
        {Rec(T, 1, 7, 20), Rec(T, 1, 0, 20), Rec(T, 1, 0, 20)},
        {kPosZero, kNegZero, kPosZero},
        {kNegZero, kPosZero, kPosZero},
        {kPosInf, kNegInf, kPosInf},
        {kNaN, kNegNaN, kNaN},
        {kNegSNaN, kSNaN, kSNaN},
        // Normalised first: an unnormalised zero mantissa becomes -0.
        {Rec(0, 9, 0, 20), kNegZero, kPosZero},
        {Rec(1, 0, 0, 20), Rec(T, -63, 1, 20), Rec(T, -63, 0, 20)},
    };
    for (const auto &c : cases) {
        // The result goes to a separate record, so XF_Abs below starts from the same untouched
        // input as XF_Negate.
        XFloat r;
        XF_Negate(&r, &c.in);
        EXPECT_EQ(r, c.negated) << ::testing::PrintToString(c.in);
        XF_Abs(&r, &c.in);
        EXPECT_EQ(r, c.absolute) << ::testing::PrintToString(c.in);
    }
}

// ---- multiplication ---------------------------------------------------------

const BinaryCase kMulCases[] = {
    {"2*3", kTwo, kThree, kSix},
    {"-2*3", Full(T, -62, 1), kThree, Full(0xC000000000000000, -61, 1)},
    {"-2*-3", Full(T, -62, 1), kMinusThree, kSix},
    {"1.5*1.5", Full(0xC000000000000000, -63), Full(0xC000000000000000, -63),
     Full(0x9000000000000000, -62)},
    // The high half of the product is kept, the low half dropped.
    {"(1-2^-64)^2", Full(kAll, -64), Full(kAll, -64), Full(0xFFFFFFFFFFFFFFFE, -64)},
    {"1/3 * 3", Full(0xAAAAAAAAAAAAAAAA, -65), kThree, Full(0xFFFFFFFFFFFFFFFE, -64)},
    {"precision", Rec(T, -62, 0, 10), Rec(T, -62, 0, 18), Rec(T, -61, 0, 10)},
    // Exponent overflow and underflow saturate instead of wrapping.
    {"overflow", Full(T, 20000), Full(T, 20000), kPosInf},
    {"negative overflow", Full(T, 20000, 1), Full(T, 20000), kNegInf},
    {"underflow", Full(T, -20000), Full(T, -20000), kPosZero},
    {"negative underflow", Full(T, -20000), Full(T, -20000, 1), kNegZero},
    {"largest exponent", Full(T, 32767), kOne, kHuge},
    {"smallest exponent", Full(T, -32768), Full(T, -63), kTiny},
    // Special values.
    {"inf*0", kPosInf, kPosZero, kNaN},
    {"0*inf", kPosZero, kNegInf, kNaN},
    {"inf*inf", kPosInf, kPosInf, kPosInf},
    {"-inf*inf", kNegInf, kPosInf, kNegInf},
    {"-inf*-inf", kNegInf, kNegInf, kPosInf},
    {"0*0", kPosZero, kPosZero, kPosZero},
    {"-0*0", kNegZero, kPosZero, kNegZero},
    {"2*0", kTwo, kPosZero, kPosZero},
    {"-2*0", Full(T, -62, 1), kPosZero, kNegZero},
    {"2*-0", kTwo, kNegZero, kNegZero},
    {"inf*3", kPosInf, kThree, kPosInf},
    {"3*-inf", kThree, kNegInf, kNegInf},
    {"inf*-3", kPosInf, kMinusThree, kNegInf},
    {"NaN*2", kNaN, kTwo, kNaN},
    {"-3*NaN", kMinusThree, kNaN, kNegNaN},
    {"NaN*0", kNaN, kPosZero, kNaN},
    {"NaN*inf", kNaN, kPosInf, kNaN},
    {"SNaN*inf", kSNaN, kPosInf, kSNaN},
    {"0*SNaN", kPosZero, kSNaN, kSNaN},
    {"SNaN*2", kSNaN, kTwo, kSNaN},
};

// ---- division -------------------------------------------------------------

// {name, divisor, dividend, dividend / divisor}
const BinaryCase kDivCases[] = {
    {"6/3", kThree, kSix, kTwo},
    {"6/-3", kMinusThree, kSix, Full(T, -62, 1)},
    {"1/1", kOne, kOne, kOne},
    // Truncated, not rounded: 1/3 ends in ...AA, not ...AB.
    {"1/3", kThree, kOne, Full(0xAAAAAAAAAAAAAAAA, -65)},
    {"2/3", kThree, kTwo, Full(0xAAAAAAAAAAAAAAAA, -64)},
    {"1/(1-2^-64)", Full(kAll, -64), kOne, Full(T, -63)},
    {"precision", Rec(0xC000000000000000, -62, 0, 18), Rec(T, -63, 0, 10),
     Rec(0xAAAAAAAAAAAAAAAA, -65, 0, 10)},
    {"overflow", Full(T, -32000), Full(T, 32000), kPosInf},
    {"negative overflow", Full(T, -32000, 1), Full(T, 32000), kNegInf},
    {"underflow", Full(T, 32000), Full(T, -32000), kPosZero},
    {"negative underflow", Full(T, 32000), Full(T, -32000, 1), kNegZero},
    // Special values.
    {"1/0", kPosZero, kOne, kPosInf},
    {"-1/0", kPosZero, kMinusOne, kNegInf},
    {"1/-0", kNegZero, kOne, kNegInf},
    {"0/0", kPosZero, kPosZero, kPosInf},
    {"inf/0", kPosZero, kPosInf, kPosInf},
    {"SNaN/0", kPosZero, kSNaN, kPosInf},
    {"3/inf", kPosInf, kThree, kPosZero},
    {"3/-inf", kNegInf, kThree, kNegZero},
    {"-3/inf", kPosInf, kMinusThree, kNegZero},
    {"0/inf", kPosInf, kPosZero, kPosZero},
    {"inf/inf", kPosInf, kPosInf, kNaN},
    {"-inf/inf", kPosInf, kNegInf, kNaN},
    {"SNaN/SNaN", kSNaN, kSNaN, kNaN},
    {"SNaN/inf", kPosInf, kSNaN, kSNaN},
    {"inf/SNaN", kSNaN, kPosInf, kSNaN},
    {"-inf/SNaN", kSNaN, kNegInf, kNegSNaN},
    {"3/SNaN", kSNaN, kThree, kPosZero},
    {"NaN/3", kThree, kNaN, kNaN},
    {"3/NaN", kNaN, kThree, kNaN},
    {"NaN/0", kPosZero, kNaN, kNaN},
    {"inf/NaN", kNaN, kPosInf, kNaN},
    {"inf/3", kThree, kPosInf, kPosInf},
    {"-inf/3", kThree, kNegInf, kNegInf},
    {"inf/-3", kMinusThree, kPosInf, kNegInf},
    {"0/3", kThree, kPosZero, kPosZero},
    {"-0/3", kThree, kNegZero, kNegZero},
    {"0/-3", kMinusThree, kPosZero, kNegZero},
    {"SNaN/3 unchanged", kMinusThree, kNegSNaN, kNegSNaN},
};

// The mantissa division, bit by bit as a restoring division does it.
uint64_t ReferenceDivMantissa(uint64_t d, uint64_t n)
{
    // The reference returns floor(n * 2^63 / (d >> 1)), so the lowest bit of d has no effect. It
    // needs d with its top bit set and n below 2^63. Then the divisor is at least 2^62 and the
    // quotient is below 2, which fits one integer bit and 63 fraction bits. With d = T and n = 1
    // the divisor is 2^62 and the result is 2.
    const uint64_t divisor = d >> 1;
    uint64_t q = 0, r = n;
    // Settles the integer bit. Because n is less than twice the divisor, one subtraction is enough
    // to leave r below the divisor, which the loop relies on from its first pass.
    if (r >= divisor) {
        q = 1;
        r -= divisor;
    }
    // One pass for each fraction bit, highest first. With d = T and n = 1, r doubles up to 2^62 in
    // the 62nd pass, where the first 1 enters q; the 63rd pass shifts it to 2.
    for (int i = 0; i < 63; ++i) {
        q <<= 1;
        // No bit is lost here: r is below the divisor, and the divisor is below 2^63, so the
        // doubled remainder still fits 64 bits.
        r <<= 1;
        // The doubled remainder is below twice the divisor, so subtracting once restores r <
        // divisor for the next pass. Equality must count as a hit, otherwise an exact quotient
        // would come out too small.
        if (divisor <= r) {
            q |= 1;
            r -= divisor;
        }
    }
    return q;
}

TEST(XFloatDivMantissa, MatchesTheRestoringDivision)
{
    // The fixed seed repeats the same arguments on each run, so a reported mismatch can be
    // reproduced.
    std::mt19937_64 random(140);
    // Each divisor has its top bit set, as the reference needs. T and T + 1, like kAll and kAll -
    // 1, become the same number once halved, so they check that the lowest bit is dropped. Among
    // the numerators, T - 1 is the largest permitted and sets the integer bit, while (d >> 1) - 1
    // lies just below the halved divisor and leaves it clear.
    const uint64_t edges[] = {T, T + 1, kAll, kAll - 1, 0xC000000000000000};
    for (uint64_t d : edges)
        for (uint64_t n : {uint64_t(0), uint64_t(1), T - 1, d >> 2, (d >> 1) - 1})
            EXPECT_EQ(XF_DivMantissa(d, n), ReferenceDivMantissa(d, n)) << d << " " << n;
    for (int i = 0; i < 5000; ++i) {
        // Setting the top bit and, on the next line, shifting the numerator right by one bring the
        // generated words into the range where the quotient stays below 2.
        const uint64_t d = random() | T;
        const uint64_t n = random() >> 1;
        // Stops at the first mismatch, where a non-fatal check could report thousands of failures
        // for a single cause.
        ASSERT_EQ(XF_DivMantissa(d, n), ReferenceDivMantissa(d, n)) << d << " " << n;
    }
}

// ---- the four operations, every table in one test -------------------------

using BinaryOp = void (*)(XFloat *, const XFloat *, const XFloat *);

// The common signature lets one test body serve the four operations. A new operation of that
// signature needs a table and a row here, but a row's place also decides the indices in the names
// of the cases after it.
const struct {
    const char *name;
    BinaryOp apply;
    // A view, since the tables differ in length. It owns nothing; the tables are at namespace
    // scope and outlive it.
    std::span<const BinaryCase> cases;
} kOperations[] = {
    {"Add", XF_Add, kAddCases},
    {"Sub", XF_Sub, kSubCases},
    {"Mul", XF_Mul, kMulCases},
    {"Div", XF_Div, kDivCases},
};

// One row joined with the operation it belongs to, so that a single parameter carries all that the
// test body, the printer and the name generator need.
struct OperationCase {
    const char *operation;
    BinaryOp apply;
    BinaryCase c;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OperationCase. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const OperationCase &c, std::ostream *os) { *os << c.operation << " " << c.c.name; }

// Flattens the tables in the order of kOperations, keeping the row order within each. That order
// fixes the index CaseName puts in a test name, so inserting a row renames the cases behind it.
std::vector<OperationCase> AllOperationCases()
{
    std::vector<OperationCase> all;
    for (const auto &op : kOperations)
        for (const BinaryCase &c : op.cases)
            all.push_back({op.name, op.apply, c});
    return all;
}

// Test names from the operation and case names: letters and digits kept,
// the rest '_'.
std::string CaseName(const ::testing::TestParamInfo<OperationCase> &info)
{
    // The index keeps names unique, as GoogleTest requires: "-0 + +0" and "+0 + -0" both turn into
    // "_0____0". The third row of the Add table, "3+(-1)", becomes "Add_2_3___1_".
    std::string name = std::string(info.param.operation) + "_" + std::to_string(info.index) + "_";
    for (const char *p = info.param.c.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Holds no state of its own; it exists to give the test its OperationCase parameter.
class XFloatOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(XFloatOperation, GivesTheExactRecord)
{
    const OperationCase &p = GetParam();
    XFloat r;
    // Operands are passed in table order, so for Sub this computes b - a and for Div b / a.
    p.apply(&r, &p.c.a, &p.c.b);
    EXPECT_EQ(r, p.c.expected);
}

// Creates one test per table row, so a wrong record in one row does not hide the results of the
// others and a single case can be selected by name.
INSTANTIATE_TEST_SUITE_P(Cases, XFloatOperation, ::testing::ValuesIn(AllOperationCases()),
                         CaseName);

// ---- comparison -----------------------------------------------------------

TEST(XFloatCompare, EqualIgnoresPrecisionButNotTheSignOfZero)
{
    // Equality here is on the normalised record and not on IEEE rules: a NaN equals a NaN of the
    // same sign, while -0 and +0 differ. Rec(1, 0) equals kOne because its mantissa shifts up by
    // 63 and its exponent drops to -63.
    const struct {
        XFloat a, b;
        // Compared exactly, so the function has to return 1 for true and not just some non-zero
        // value.
        int equal;
    } cases[] = {
        {kNaN, kNaN, 1},
        {kNaN, kNegNaN, 0},
        {kNegZero, kPosZero, 0},
        {kNegZero, kNegZero, 1},
        {Rec(T, -63, 0, 10), Rec(T, -63, 0, 20), 1},
        {kOne, kMinusOne, 0},
        {kOne, Rec(1, 0, 0, 20), 1}, // equal after normalisation
        {Rec(T, -63, 0, 20), Rec(T, -63, 3, 20), 0},
        {Rec(T, -63, 1, 20), Rec(T, -63, 3, 20), 1}, // any non-zero sign is negative
        {kPosInf, kPosInf, 1},
        {kPosInf, kNegInf, 0},
        {kPosInf, kHuge, 0},
        {kSNaN, kNaN, 0},
        {kPosZero, Rec(0, 5, 0, 20), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XF_Equal(&c.a, &c.b), c.equal)
            << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
}

TEST(XFloatCompare, LessOrdersSignsZerosMagnitudesAndInfinities)
{
    // The rows describe the order -inf, negative values, -0, +0, positive values, +inf. Placing -0
    // strictly below +0 agrees with XF_Equal, which keeps the two apart. For two negative values
    // the magnitudes compare the other way round, so -3 is less than -1.
    const struct {
        XFloat a, b;
        int less;
    } cases[] = {
        {kOne, kTwo, 1},
        {kTwo, kOne, 0},
        {kOne, kOne, 0},
        {kMinusOne, kOne, 1},
        {kOne, kMinusOne, 0},
        {kMinusThree, kMinusOne, 1},
        {kMinusOne, kMinusThree, 0},
        {Full(0xC000000000000000, -63), Full(0xC000000000000001, -63), 1}, // mantissas decide
        {Full(T, -1000), Full(T, 1000), 1}, // exponents as signed numbers
        {kNegZero, kPosZero, 1},
        {kPosZero, kNegZero, 0},
        {kPosZero, kPosZero, 0},
        {kNegZero, kNegZero, 0}, // equal zeros are not less
        {kPosZero, kOne, 1},
        {kPosZero, kMinusOne, 0},
        {kNegZero, kMinusOne, 0},
        {kOne, kPosZero, 0},
        {kMinusOne, kPosZero, 1},
        {kMinusOne, kNegZero, 1},
        {kOne, kPosInf, 1},
        {kPosInf, kOne, 0},
        {kNegInf, kMinusOne, 1},
        {kMinusOne, kNegInf, 0},
        {kPosInf, kPosInf, 0},
        {kNegInf, kPosInf, 1},
        // Finite values beyond infinity's encoded exponent stay below it.
        {kHuge, kPosInf, 1},
        {kPosInf, kHuge, 0},
        {kNegInf, Full(T, 20000, 1), 1},
        {Full(T, 20000, 1), kNegInf, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XF_Less(&c.a, &c.b), c.less)
            << ::testing::PrintToString(c.a) << " < " << ::testing::PrintToString(c.b);
}

// ---- conversions -----------------------------------------------------------

TEST(XFloatConvert, FromIntegersIsExact)
{
    // The magnitude of the smallest integer, 2^31 here and 2^63 for kMin64, does not fit its own
    // signed type. These rows check that the sign is split off without losing it: T with exponent
    // -32 is 2^31.
    constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
    XFloat r;
    // Records made from 32-bit integers carry precision 10, enough digits for any such integer.
    // The mantissa is shifted up to the top bit: 0x7FFFFFFF moves by 33 places, which gives
    // exponent -33.
    const struct {
        int32_t v;
        XFloat expected;
    } from32[] = {
        {0, kPosZero},
        {1, Rec(T, -63, 0, 10)},
        {-1, Rec(T, -63, 1, 10)},
        {3, Rec(0xC000000000000000, -62, 0, 10)},
        {0x7FFFFFFF, Rec(0xFFFFFFFE00000000, -33, 0, 10)},
        {kMin32, Rec(T, -32, 1, 10)},
    };
    // The record r is reused from row to row, so a field that a conversion failed to write would
    // still hold the previous row's value.
    for (const auto &c : from32) {
        XF_FromInt32(&r, c.v);
        EXPECT_EQ(r, c.expected) << c.v;
    }
    // As a signed number this bit pattern would be -1. The expected sign of 0 and the shift of 32
    // show that it is taken as 4294967295.
    XF_FromUInt32(&r, 0xFFFFFFFFu);
    EXPECT_EQ(r, Rec(0xFFFFFFFF00000000, -32, 0, 10));
    // r still holds the large value from above, so zero has to replace the whole record.
    XF_FromUInt32(&r, 0);
    EXPECT_EQ(r, kPosZero);

    // The 64-bit conversions give full precision and lose no bits. The largest value, 2^63 - 1,
    // moves up by one place, which gives a mantissa ending in ...FE and exponent -1.
    const struct {
        int64_t v;
        XFloat expected;
    } from64[] = {
        {0, kPosZero},
        {1, Full(T, -63)},
        {-6, Full(0xC000000000000000, -61, 1)},
        {std::numeric_limits<int64_t>::max(), Full(0xFFFFFFFFFFFFFFFE, -1)},
        {kMin64, Full(T, 0, 1)},
    };
    for (const auto &c : from64) {
        XF_FromInt64(&r, c.v);
        EXPECT_EQ(r, c.expected) << c.v;
    }
}

TEST(XFloatConvert, FromDouble)
{
    // A double brings at most 53 significant bits, so the low 11 bits of these mantissas are zero;
    // 0.1 ends in D000 as the double was already rounded. The smallest subnormal, 2^-1074, is
    // normalised to T with exponent -1137, since 63 - 1137 = -1074. Negative zero loses its sign.
    const struct {
        double v;
        XFloat expected;
    } cases[] = {
        {1.0, Full(T, -63)},
        {0.5, Full(T, -64)},
        {-2.5, Full(0xA000000000000000, -62, 1)},
        {0.1, Full(0xCCCCCCCCCCCCD000, -67)},
        {0.0, kPosZero},
        {-0.0, kPosZero},
        {5e-324, Full(T, -1137)},
        {1.7976931348623157e308, Full(0xFFFFFFFFFFFFF800, 960)},
        {HUGE_VAL, kPosInf},
        {-HUGE_VAL, kNegInf},
        {std::nan(""), kNaN},
    };
    for (const auto &c : cases) {
        XFloat r;
        XF_FromDouble(&r, c.v);
        EXPECT_EQ(r, c.expected) << c.v;
    }
}

TEST(XFloatConvert, ToDouble)
{
    // Unlike the truncating arithmetic, this conversion rounds to nearest: the all-ones mantissa
    // with exponent -64 is 1 - 2^-64 and carries up to 1.0. Values outside the range of double
    // become infinity or zero, as 2^2063 and 2^-1937 do, and both kinds of NaN give 0.0.
    const struct {
        XFloat x;
        double expected;
    } cases[] = {
        {kOne, 1.0},
        {Full(0xA000000000000000, -62, 1), -2.5},
        {Full(0xAAAAAAAAAAAAAAAA, -65), 1.0 / 3.0}, // nearest double
        {Full(0xFFFFFFFFFFFFFFFF, -64), 1.0},      // rounds up to 1
        {kPosZero, 0.0},
        {kNegZero, 0.0},
        {kNaN, 0.0},
        {kSNaN, 0.0},
        {kPosInf, HUGE_VAL},
        {kNegInf, -HUGE_VAL},
        {Full(T, 2000), HUGE_VAL},
        {Full(T, -2000), 0.0},
    };
    // EXPECT_EQ compares with ==, for which 0.0 and -0.0 are equal, so the zero rows fix the value
    // and not the sign.
    for (const auto &c : cases)
        EXPECT_EQ(XF_ToDouble(&c.x), c.expected) << ::testing::PrintToString(c.x);
}

TEST(XFloatConvert, ToInt32RoundsAtThePrecisionAndSaturates)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // The mantissa is 2^22 = 4194304 units below that of 3. At 10 digits the rounding constant is
    // 500000000 units, which carries it to 3; at 20 digits nothing is added and truncation leaves
    // 2.
    const XFloat almostThree = Full(0xBFFFFFFFFFC00000, -62); // 3 - 2^-40
    // Rounding depends on the record's precision, then the fraction is cut toward zero and the
    // result clamped to the int32_t range. Magnitudes below 1 give 0 before any rounding could
    // lift them. A NaN gives the smallest integer here, while the 64-bit conversion gives 0.
    const struct {
        XFloat x;
        int32_t expected;
    } cases[] = {
        {Full(0xA000000000000000, -62), 2}, // 2.5: no rounding constant at 20 digits
        {Rec(0xA000000000000000, -62, 1, 18), -2},
        {Rec(0xFFBE76C8B4395800, -64, 0, 20), 0}, // 0.999: below 1 is 0
        {Rec(0xFFBE76C8B4395800, -64, 0, 1), 0},  // whatever the precision
        {almostThree, 2},
        {Rec(almostThree.mantissa, -62, 0, 10), 3}, // within 10 digits of 3
        {Rec(almostThree.mantissa, -62, 1, 10), -3},
        {FromInt(kMax), kMax},
        {FromInt(kMin), kMin},
        {FromDouble(3e9), kMax},
        {FromDouble(-3e9), kMin},
        {Full(T, -32), kMax},    // 2^31
        {Full(T, -32, 1), kMin}, // -2^31
        {Full(T, 0), kMax},      // exponent 0: 2^63
        {Full(T, 1000, 1), kMin},
        // A rounding constant that carries past 64 bits still saturates.
        {Rec(kAll, -33, 0, 0), kMax},
        {kPosZero, 0},
        {kNegZero, 0},
        {kNaN, kMin},
        {kSNaN, kMin},
        {kPosInf, kMax},
        {kNegInf, kMin},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XF_ToInt32(&c.x), c.expected) << ::testing::PrintToString(c.x);
}

TEST(XFloatConvert, ToInt64RoundsAtThePrecisionAndSaturates)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // The limits are not symmetric: +2^63 saturates to kMax, while -2^63 is representable and
    // equals kMin. The all-ones mantissa with exponent -1 is 2^63 - 0.5, so at full precision it
    // truncates to kMax without saturating. In the row giving 0x3000000000000000 the exponent -2
    // simply shifts the mantissa right by two.
    const struct {
        XFloat x;
        int64_t expected;
    } cases[] = {
        {Full(0xA000000000000000, -62), 2},
        {Full(kAll, -1), kMax},                        // 2^63 - 1
        {Full(0xFFFFFFFFFFFFFFFE, -1, 1), -kMax},
        {Rec(kAll, -1, 0, 18), kMax},                  // rounds to 2^63: saturates
        {Rec(kAll, -1, 0, 0), kMax},                   // carry past 64 bits
        {Full(T, 0), kMax},
        {Full(T, 0, 1), kMin},                         // -2^63 itself
        {Full(0xC000000000000000, -2), 0x3000000000000000},
        {Full(T, -64), 0},
        {kPosZero, 0},
        {kNaN, 0},
        {kSNaN, 0},
        {kPosInf, kMax},
        {kNegInf, kMin},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XF_ToInt64(&c.x), c.expected) << ::testing::PrintToString(c.x);
}

TEST(XFloatConvert, RoundAtPrecisionAddsHalfAUnitOfTheLastDigit)
{
    // For precision p up to 18 the added constant is 10^(19 - p) / 2, so each further digit makes
    // it ten times smaller: 5 * 10^18 at 0, 5 * 10^17 at 1 and 5 * 10^8 at 10.
    EXPECT_EQ(XF_RoundAtPrecision(0, 0), 5000000000000000000ull);
    EXPECT_EQ(XF_RoundAtPrecision(0, 1), 500000000000000000ull);
    EXPECT_EQ(XF_RoundAtPrecision(0, 10), 500000000ull);
    // At 18 digits the constant is down to 10 / 2 = 5, so 7 becomes 12. From 19 digits on the
    // mantissa comes back unchanged, also for a precision as large as 127.
    EXPECT_EQ(XF_RoundAtPrecision(7, 18), 12ull);
    EXPECT_EQ(XF_RoundAtPrecision(7, 19), 7ull);
    EXPECT_EQ(XF_RoundAtPrecision(7, 127), 7ull);
}

// ---- integer helpers -------------------------------------------------------

TEST(MathHelpers, DivRemAndHighestBit)
{
    // Starts at a value that is not the expected remainder, so the check below fails if the
    // function leaves it unwritten.
    uint32_t rem = 99;
    EXPECT_EQ(MATH_DivRem64By32(100, 7, &rem), 14u);
    EXPECT_EQ(rem, 2u);
    // 2^64 - 1 is (2^32 - 1) * (2^32 + 1), so the division is exact and its quotient needs 33
    // bits. A quotient cut to 32 bits would give 1.
    EXPECT_EQ(MATH_DivRem64By32(kAll, 0xFFFFFFFFu, &rem), 0x100000001ull);
    EXPECT_EQ(rem, 0u);
    // The remainder is optional: a null pointer must be accepted and the quotient still returned.
    EXPECT_EQ(MATH_DivRem64By32(kAll, 10, nullptr), 1844674407370955161ull);

    // Indices count from 0 at the lowest bit. 0x80 and 0xFF both give 7, since the bits below the
    // highest one do not matter.
    EXPECT_EQ(MATH_HighestBitIndex(1), 0);
    EXPECT_EQ(MATH_HighestBitIndex(0x80), 7);
    EXPECT_EQ(MATH_HighestBitIndex(0xFF), 7);
    EXPECT_EQ(MATH_HighestBitIndex(T), 63);
}

TEST(MathHelpers, Load64AndStore64AtAnyAlignment)
{
    // Starts zeroed so that a write outside the target shows up. The store at offset 3 covers
    // bytes 3 to 10, and bytes 2 and 11 on either side must stay 0.
    unsigned char bytes[16] = {};
    MEM_Store64(bytes + 3, 0x0123456789ABCDEFull);
    // Checks the round trip and not the layout in memory, so it holds for either byte order as
    // long as load and store agree.
    EXPECT_EQ(MEM_Load64(bytes + 3), 0x0123456789ABCDEFull);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[11], 0);
}

} // namespace
