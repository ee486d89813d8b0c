// conversions to and from machine integers and doubles, the
// rounding constant, and the small integer helpers that live with them.
#include "core/interp/mem.h"
#include "core/values/math.h"
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Checks the conversions between XFloat records and machine integers or doubles, in both
// directions. Tables fix the exact outcome where range, sign or rounding changes, and random
// values from fixed seeds are sent in and must come back unchanged. Conversion to integers first
// adds a rounding constant that depends on the record's precision, which is also tested by itself.
// The last tests cover helpers for division, bit search and memory access that work on plain
// integers.
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

TEST(XFloatFromInteger, Int32Table)
{
    // The magnitude is shifted until its top bit is set, and the precision is 10. 2^31 - 1 moves
    // 33 places to 0xFFFFFFFE00000000 at -33. The magnitude of kI32Min, 2^31, does not fit an
    // int32_t, so it has to be formed in a wider or unsigned type.
    struct Case {
        int32_t in;
        XFloat expected;
    } cases[] = {
        {0, kPlusZero},
        {1, R(kTop, -63, 0, 10)},
        {-1, R(kTop, -63, 1, 10)},
        {3, R(0xC000000000000000ull, -62, 0, 10)},
        {kI32Max, R(0xFFFFFFFE00000000ull, -33, 0, 10)},
        {kI32Min, R(kTop, -32, 1, 10)},
    };
    for (const Case &c : cases) {
        XFloat r;
        XF_FromInt32(&r, c.in);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.in;
    }
}

TEST(XFloatFromInteger, UInt32AndInt64Tables)
{
    XFloat r;
    XF_FromUInt32(&r, 0xFFFFFFFFu);
    EXPECT_TRUE(RecordIs(R(0xFFFFFFFF00000000ull, -32, 0, 10), r));
    // r still holds the previous number, so zero has to replace the whole record.
    XF_FromUInt32(&r, 0);
    EXPECT_TRUE(RecordIs(kPlusZero, r));
    XF_FromUInt32(&r, 1);
    EXPECT_TRUE(RecordIs(R(kTop, -63, 0, 10), r));

    // 64-bit input gets precision 20, so 1 matches kOne here but not in the 32-bit tables. kI64Min
    // needs no shift: its magnitude 2^63 already has the top bit set, and the exponent stays 0.
    struct Case {
        int64_t in;
        XFloat expected;
    } cases[] = {
        {0, kPlusZero},
        {1, kOne},
        {-5, R(0xA000000000000000ull, -61, 1, 20)},
        {kI64Max, R(0xFFFFFFFFFFFFFFFEull, -1, 0, 20)},
        {kI64Min, R(kTop, 0, 1, 20)},
        {1234567, R(0x96B4380000000000ull, -43, 0, 20)},
    };
    for (const Case &c : cases) {
        XF_FromInt64(&r, c.in);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.in;
    }
}

TEST(XFloatFromDouble, Table)
{
    // The 53 significant bits of a double land at the top of the mantissa with zeros below, so 0.1
    // ends in 0xD000. The smallest subnormal is normalised like other numbers: 2^-1074 is 2^63 *
    // 2^-1137. Negative zero loses its sign.
    struct Case {
        double in;
        XFloat expected;
    } cases[] = {
        {0.0, kPlusZero},
        {-0.0, kPlusZero},
        {1.0, kOne},
        {-2.5, R(0xA000000000000000ull, -62, 1, 20)},
        {0.1, R(0xCCCCCCCCCCCCD000ull, -67, 0, 20)},
        {DBL_MAX, R(0xFFFFFFFFFFFFF800ull, 960, 0, 20)},
        {DBL_MIN, R(kTop, -1085, 0, 20)},
        {std::ldexp(1.0, -1074), R(kTop, -1137, 0, 20)},
        // Our choice for this input.
        {HUGE_VAL, kPlusInf},
        {-HUGE_VAL, kMinusInf},
        {std::nan(""), kNaN},
    };
    for (const Case &c : cases) {
        XFloat r;
        XF_FromDouble(&r, c.in);
        EXPECT_TRUE(RecordIs(c.expected, r)) << c.in;
    }
}

TEST(XFloatToDouble, Table)
{
    // For normal doubles 11 mantissa bits are dropped, so low bits 0x400 are exactly half a unit
    // and go to the even neighbour. Subnormals drop more bits and must be rounded just once:
    // 0x8000000000000001 at -1138 is slightly over half the smallest unit and gives one unit, but
    // rounding to 53 bits first would make it a tie and then zero.
    struct Case {
        const char *what;
        XFloat in;
        double expected;
    } cases[] = {
        {"NaN", kNaN, 0.0},
        {"SNaN", kSNaN, 0.0},
        {"+inf", kPlusInf, HUGE_VAL},
        {"-inf", kMinusInf, -HUGE_VAL},
        {"+0", kPlusZero, 0.0},
        {"1", kOne, 1.0},
        {"-2.5", R(0xA000000000000000ull, -62, 1, 20), -2.5},
        {"non-normalised", R(1, 0, 0, 20), 1.0},
        {"nearest: up to 1", R(0xFFFFFFFFFFFFFFFFull, -64, 0, 20), 1.0},
        {"tie to even: down", R(0x8000000000000400ull, -63, 0, 20), 1.0},
        {"tie to even: up", R(0x8000000000000C00ull, -63, 0, 20), 1.0 + std::ldexp(1.0, -51)},
        {"above the tie", R(0x8000000000000401ull, -63, 0, 20), 1.0 + std::ldexp(1.0, -52)},
        {"smallest subnormal", R(kTop, -1137, 0, 20), std::ldexp(1.0, -1074)},
        {"0.75 units rounds to one unit", R(0xC000000000000000ull, -1138, 0, 20), std::ldexp(1.0, -1074)},
        {"half a unit: tie to even, zero", R(kTop, -1138, 0, 20), 0.0},
        {"just above half a unit", R(0x8000000000000001ull, -1138, 0, 20), std::ldexp(1.0, -1074)},
        {"subnormal tie to even up", R(0xC000000000000000ull, -1137, 0, 20), std::ldexp(2.0, -1074)},
        {"far below", R(kTop, -1300, 1, 20), -0.0},
        {"overflow", R(kTop, 2000, 0, 20), HUGE_VAL},
    };
    for (const Case &c : cases) {
        double d = XF_ToDouble(&c.in);
        EXPECT_EQ(d, c.expected) << c.what;
        // -0.0 == 0.0 is true, so the sign of a zero needs its own check.
        EXPECT_EQ(std::signbit(d), std::signbit(c.expected)) << c.what;
    }
    // Negative zero gives 0.0 (zero gives 0.0).
    EXPECT_FALSE(std::signbit(XF_ToDouble(&kMinusZero)));
}

TEST(XFloatToDouble, RoundTripsEveryDouble)
{
    std::mt19937_64 rng(2140);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns spread over the exponent range, where random numeric values would
        // cluster.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // A NaN never equals itself, and infinities and zeros have their own table rows.
        if (!std::isfinite(d) || d == 0)
            continue;
        XFloat x;
        XF_FromDouble(&x, d);
        ASSERT_EQ(XF_ToDouble(&x), d) << std::hexfloat << d;
    }
}

TEST(XFloatRoundAtPrecision, Table)
{
    // For precisions 0 to 18 the function adds 5 * 10^(18 - p) to the mantissa: 5 * 10^17 for 1,
    // and 5 for 18. Outside that range the mantissa comes back unchanged.
    EXPECT_EQ(XF_RoundAtPrecision(0, 0), 5000000000000000000ull);
    EXPECT_EQ(XF_RoundAtPrecision(1, 1), 500000000000000001ull);
    EXPECT_EQ(XF_RoundAtPrecision(100, 18), 105ull);
    EXPECT_EQ(XF_RoundAtPrecision(100, 10), 100ull + 500000000ull);
    EXPECT_EQ(XF_RoundAtPrecision(100, 19), 100ull);
    EXPECT_EQ(XF_RoundAtPrecision(100, 127), 100ull);
    EXPECT_EQ(XF_RoundAtPrecision(100, -1), 100ull);
    EXPECT_EQ(XF_RoundAtPrecision(0xFFFFFFFFFFFFFFFFull, 18), 4ull); // wraps as the addition does
}

// One input serves both conversions, because their limits and their answers for NaN differ.
struct ToIntCase {
    const char *what;
    XFloat in;
    int64_t expected32; // XF_ToInt32
    int64_t expected64; // XF_ToInt64
};

TEST(XFloatToInteger, SaturatingTable)
{
    // 3 - 2^-40: the rounding constant of precision 10 carries it to 3.
    constexpr uint64_t kAlmostThree = 0xBFFFFFFFFFC00000ull;
    // The mantissa gets its rounding constant, is shifted right by the negated exponent and takes
    // the sign, so what remains is cut towards zero. 3 - 2^-40 lacks 2^22 in the mantissa;
    // precision 10 adds 5 * 10^8 and reaches 3, precision 20 adds nothing and gives 2. A carry out
    // of bit 63 must be kept: 2^64 - 1 plus 5 * 10^18, shifted by 33, is 0xA2B1C8C1.
    const ToIntCase cases[] = {
        {"2.5 at 20 digits: no rounding constant", R(0xA000000000000000ull, -62, 0, 20), 2, 2},
        {"2.5 at 10 digits", R(0xA000000000000000ull, -62, 0, 10), 2, 2},
        {"-7.75", R(0xF800000000000000ull, -61, 1, 20), -7, -7},
        {"3 - 2^-40 at 10 digits rounds", R(kAlmostThree, -62, 0, 10), 3, 3},
        {"3 - 2^-40 at 20 digits truncates", R(kAlmostThree, -62, 0, 20), 2, 2},
        {"-(3 - 2^-40) at 10 digits", R(kAlmostThree, -62, 1, 10), -3, -3},
        {"0.999 is below 1", R(0xFFBE76C8B4395800ull, -64, 0, 18), 0, 0},
        {"1", kOne, 1, 1},
        {"3e9", R(0xB2D05E0000000000ull, -32, 0, 20), kI32Max, 3000000000},
        {"-3e9", R(0xB2D05E0000000000ull, -32, 1, 20), kI32Min, -3000000000},
        {"2^31 saturates", R(kTop, -32, 0, 20), kI32Max, 2147483648},
        {"-2^31", R(kTop, -32, 1, 20), kI32Min, -2147483648},
        {"2^31 - 1", R(0xFFFFFFFE00000000ull, -33, 0, 20), kI32Max, kI32Max},
        {"2^63 (exponent 0) saturates", R(kTop, 0, 0, 20), kI32Max, kI64Max},
        {"-2^63", R(kTop, 0, 1, 20), kI32Min, kI64Min},
        {"2^63 - 1", R(0xFFFFFFFFFFFFFFFEull, -1, 0, 20), kI32Max, kI64Max},
        {"rounded up to 2^63 saturates", R(0xFFFFFFFFFFFFFFFFull, -1, 1, 0), kI32Min, kI64Min},
        {"a carry out of 64 bits rounds up", R(0xFFFFFFFFFFFFFFFFull, -33, 0, 0), kI32Max, 0xA2B1C8C1},
        {"zero", kPlusZero, 0, 0},
        {"-zero", kMinusZero, 0, 0},
        {"NaN", kNaN, kI32Min, 0},
        {"SNaN", kSNaN, kI32Min, 0},
        {"+inf", kPlusInf, kI32Max, kI64Max},
        {"-inf", kMinusInf, kI32Min, kI64Min},
        {"non-normalised 5", R(5, 0, 0, 20), 5, 5},
    };
    for (const ToIntCase &c : cases) {
        EXPECT_EQ(XF_ToInt32(&c.in), c.expected32) << c.what;
        EXPECT_EQ(XF_ToInt64(&c.in), c.expected64) << c.what;
    }
}

TEST(XFloatToInteger, ExactForIntegersBothWays)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        auto v64 = static_cast<int64_t>(rng());
        XFloat x;
        XF_FromInt64(&x, v64);
        // Exact because precision 20 adds no rounding constant.
        ASSERT_EQ(XF_ToInt64(&x), v64);
        auto v32 = static_cast<int32_t>(rng());
        XF_FromInt32(&x, v32);
        // Precision 10 adds 5 * 10^8, but a 32-bit magnitude is shifted left by at least 32, so
        // the constant stays below the lowest integer bit.
        ASSERT_EQ(XF_ToInt32(&x), v32);
        ASSERT_EQ(XF_ToInt64(&x), v32);
    }
}

TEST(XFloatHelpers, DivRem64By32)
{
    // Starts at a value that is not the answer, to show that the remainder is really written.
    uint32_t rest = 99;
    EXPECT_EQ(MATH_DivRem64By32(100, 7, &rest), 14u);
    EXPECT_EQ(rest, 2u);
    // 2^64 - 1 is (2^32 - 1) * (2^32 + 1), so the quotient needs 33 bits and must not be cut to
    // 32.
    EXPECT_EQ(MATH_DivRem64By32(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, &rest), 0x100000001ull);
    EXPECT_EQ(rest, 0u);
    // The remainder pointer may be null.
    EXPECT_EQ(MATH_DivRem64By32(0x123456789ull, 0x10, nullptr), 0x12345678ull);
    // Division by zero does not trap: the quotient is all ones and the remainder is the low 32
    // bits of the dividend, 7 here.
    EXPECT_EQ(MATH_DivRem64By32(0x500000007ull, 0, &rest), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(rest, 7u);
}

TEST(XFloatHelpers, HighestBitIndex)
{
    EXPECT_EQ(MATH_HighestBitIndex(1), 0);
    EXPECT_EQ(MATH_HighestBitIndex(0x10), 4);
    EXPECT_EQ(MATH_HighestBitIndex(0x1F), 4);
    EXPECT_EQ(MATH_HighestBitIndex(0x8000000000000000ull), 63);
    EXPECT_EQ(MATH_HighestBitIndex(0xFFFFFFFFFFFFFFFFull), 63);
    // Zero has no set bit, and -1 cannot be mistaken for a bit index.
    EXPECT_EQ(MATH_HighestBitIndex(0), -1);
}

TEST(XFloatHelpers, Load64AndStore64AtAnyAlignment)
{
    unsigned char bytes[24] = {};
    for (int offset = 0; offset < 8; ++offset) {
        // Adding the offset changes the value each round, so bytes left from the round before
        // cannot pass for a new store. The last store ends at byte 14, inside the buffer.
        MEM_Store64(bytes + offset, 0x0123456789ABCDEFull + offset);
        EXPECT_EQ(MEM_Load64(bytes + offset), 0x0123456789ABCDEFull + offset);
    }
}

} // namespace
