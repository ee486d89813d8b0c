// Decimal text of extended floats: literal parsing, the three written
// forms with precision-dependent rounding, and text written then read back.
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Checks the conversions between decimal text and binary records, first reading, then writing,
// then both in a round trip. Most tests walk a table of inputs with exact expected records or
// strings; the writing tables share one loop. The last tests draw values from seeded generators,
// so a failing value comes up again on the next run. A finite record stands for mantissa *
// 2^exponent, which makes T with exponent -63 the number 1.
constexpr uint64_t T = XF_TOP_BIT;

// ---- parsing ----------------------------------------------------------------

TEST(XFloatParse, LiteralsGiveTruncatedRecordsOfPrecision18)
{
    // The records are truncated, not rounded: 0.1 ends in ...CCCC where the nearest value would
    // end in ...CCCD. "1e5" is 0xC350 = 50000 shifted up 48 bits, times 2^-47, so 100000. An
    // exponent mark without digits is still consumed, and "-0" loses its sign.
    const struct {
        const char *text;
        XFloat expected;
        int length; // characters of the literal
    } cases[] = {
        {"1.5", Rec(0xC000000000000000, -63, 0, 18), 3},
        {"-2.5", Rec(0xA000000000000000, -62, 1, 18), 4},
        {"+3", Rec(0xC000000000000000, -62, 0, 18), 2},
        {"1e5", Rec(0xC350000000000000, -47, 0, 18), 3},
        {"100000", Rec(0xC350000000000000, -47, 0, 18), 6},
        {"0.1", Rec(0xCCCCCCCCCCCCCCCC, -67, 0, 18), 3},
        {"0.001", Rec(0x83126E978D4FDF3B, -73, 0, 18), 5},
        {"1E", Rec(T, -63, 0, 18), 2},
        {"1E+", Rec(T, -63, 0, 18), 3},
        {"1e-", Rec(T, -63, 0, 18), 3},
        {"1.", Rec(T, -63, 0, 18), 2},
        {".5", Rec(T, -64, 0, 18), 2},
        {"2x", Rec(T, -62, 0, 18), 1},
        {"12345678901234567890", Rec(0xAB54A98CEB1F0AD2, 0, 0, 18), 20},
        // A mantissa above 2^60 is brought down before it is multiplied.
        {"12345678901234567890e1", Rec(0xD629D3F025E6CD86, 3, 0, 18), 22},
        {"0.0", kPosZero, 3},
        {"-0", kPosZero, 2},
        {"000000000000000000000000000001", Rec(T, -63, 0, 18), 30},
        {"1e400", Rec(0xDA763FC8CB9FF9E5, 1265, 0, 18), 5},
        {"1e-400", Rec(0x95FE7E07C91EFAFA, -1392, 0, 18), 6},
    };
    for (const auto &c : cases) {
        // Starting from NaN, a parse that returns success without storing a result can't match any
        // expected record.
        XFloat x = XF_NAN;
        const char *end = nullptr;
        EXPECT_EQ(XF_FromText(c.text, &x, &end), nullptr) << c.text;
        EXPECT_EQ(x, c.expected) << c.text;
        EXPECT_EQ(end - c.text, c.length) << c.text;
    }
}

TEST(XFloatParse, FailuresReportTheColumnAndLeaveTheResult)
{
    // The column is that of the character at which parsing gives up. In "1e-9999" this is the
    // third nine: 99 is within the limit of 400, 999 is not.
    const struct {
        const char *text;
        int column;
    } cases[] = {
        {"1e401", 4},                 // last exponent digit
        {"1e-9999", 5},
        {"1.2.3", 3},                 // second '.'
        {"99999999999999999999", 19}, // twentieth nine
        {"18446744073709551616", 19}, // 2^64: the bound is checked before
        {"", 0},
        {"-", 1},
        {".", 1},
        {"e5", 0},
    };
    for (const auto &c : cases) {
        // Both outputs start with values no case would produce, so a write on the failing path
        // shows up in the checks below.
        XFloat x = kSNaN;
        const char *end = c.text + 99;
        const char *failed = XF_FromText(c.text, &x, &end);
        // Fatal, because the next line subtracts from this pointer.
        ASSERT_NE(failed, nullptr) << c.text;
        EXPECT_EQ(failed - c.text, c.column) << c.text;
        EXPECT_EQ(x, kSNaN) << c.text;
        EXPECT_EQ(end, c.text + 99) << c.text;
    }
    // A twentieth digit is taken while the nineteen stay below the bound.
    XFloat x;
    // The first nineteen digits end in 5160 here and in 5161 in the failing case above, so the
    // bound falls between the two.
    EXPECT_EQ(XF_FromText("18446744073709551609", &x, nullptr), nullptr);
}

TEST(XFloatParse, LongRunsOfFractionZerosUnderflowToZero)
{
    // The limit of 400 holds for a written exponent, not for the scale that fraction digits add.
    // This text is 10^-40001, far below the smallest normalised record, about 6.5 * 10^-9846, so
    // it becomes zero without an error.
    std::string text = "0.";
    text.append(40000, '0');
    text += "1";
    XFloat x = XF_NAN;
    ASSERT_EQ(XF_FromText(text.c_str(), &x, nullptr), nullptr);
    EXPECT_EQ(x.precision, XF_CLASS_ZERO);

    // 9000 zeros still give a value: about 2^-29900.
    text = "0.";
    text.append(9000, '0');
    text += "5";
    ASSERT_EQ(XF_FromText(text.c_str(), &x, nullptr), nullptr);
    EXPECT_EQ(x.precision, XF_PREC_TEXT);
    // The value is 5 * 10^-9001; the written exponent is a multiple of three, hence 500 *
    // 10^-9003.
    EXPECT_EQ(Text(x, 5, 0), "500.0e-9003");
}

TEST(XFloatParse, DecimalToBinaryConvertsTheRecordInPlace)
{
    // On input the exponent counts powers of ten, on output powers of two: {1, 3} is 1000, which
    // is 0xFA = 250 shifted up 56 bits, times 2^-54. A zero mantissa has its exponent cleared but
    // keeps precision 18 instead of turning into the zero class.
    const struct {
        XFloat in, expected;
    } cases[] = {
        {Rec(5, -1, 0, 18), Rec(T, -64, 0, 18)},
        {Rec(15, -1, 1, 18), Rec(0xC000000000000000, -63, 1, 18)},
        {Rec(1, 3, 0, 18), Rec(0xFA00000000000000, -54, 0, 18)},
        {Rec(0, 7, 0, 18), Rec(0, 0, 0, 18)},
        {Rec(1, -32768, 0, 18), kPosZero}, // below the finite range
    };
    for (const auto &c : cases) {
        XFloat x = c.in;
        XF_DecimalToBinary(&x);
        EXPECT_EQ(x, c.expected) << ::testing::PrintToString(c.in);
    }
}

// ---- writing ----------------------------------------------------------------

struct TextCase {
    XFloat x;
    // Mode 0 asks for the general form and -1 for the exponent form. A positive mode is the number
    // of places after the point in the fixed form, where digits sets the field width.
    int digits, mode;
    const char *expected;
};

void ExpectTexts(const TextCase *cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const TextCase &c = cases[i];
        EXPECT_EQ(Text(c.x, c.digits, c.mode), c.expected)
            << ::testing::PrintToString(c.x) << " digits " << c.digits << " mode " << c.mode;
    }
}

const XFloat kNearest0001 = Full(0xD1B71758E219652C, -77); // nearest to 0.0001

TEST(XFloatText, GeneralForm)
{
    // Plain notation starts at 0.001 and ends at seven integer digits, or sooner if digits is
    // smaller: 1234567 is plain with 7 digits but 1.23457e+6 with 6. At most 19 digits are
    // written, so asking for 30 gives the same text as 19. The all-ones mantissa is 1 - 2^-64,
    // nineteen nines and then a 4, so it stays below 1 at 19 digits and rounds up at 18.
    const TextCase cases[] = {
        {Full(T, -63), 20, 0, "1.0"},
        {Full(0x83126E978D4FDF3B, -73), 20, 0, "0.001"},
        {kNearest0001, 20, 0, "100.0e-6"},
        {FromInt(1234567), 20, 0, "1234567.0"},
        {FromInt(12345678), 20, 0, "12.345678e+6"},
        {FromInt(12), 2, 0, "12."},
        {FromInt(1234567), 7, 0, "1234567."},
        {FromInt(1234567), 6, 0, "1.23457e+6"},
        {FromInt(-1234), 20, 0, "-1234.0"},
        {FromDouble(0.00123), 6, 0, "0.00123"},
        {FromDouble(-0.5), 20, 0, "-0.5"},
        {FromDouble(9.9999), 3, 0, "10.0"},    // rounding carries into a new digit
        {FromDouble(999999.9), 6, 0, "1.0e+6"}, // and out of the general range
        {FromDouble(7.6), 0, 0, "8."},          // fewer than 1 digit counts as 1
        {Full(0xFFFFFFFFFFFFFFFF, -64), 19, 0, "0.9999999999999999999"},
        {Full(0xFFFFFFFFFFFFFFFF, -64), 30, 0, "0.9999999999999999999"},
        {Full(0xFFFFFFFFFFFFFFFF, -64), 18, 0, "1.0"},
        {Full(0xAAAAAAAAAAAAAAAA, -64), 20, 0, "0.6666666666666666666"},
        {Full(0xAAAAAAAAAAAAAAAA, -64), 10, 0, "0.6666666667"},
    };
    ExpectTexts(cases, std::size(cases));
}

TEST(XFloatText, ExponentForm)
{
    // Exponents are multiples of three, with one to three digits before the point, so 0.5 becomes
    // 500.0e-3. Trailing zeros are dropped down to a single one after the point.
    const TextCase cases[] = {
        {FromDouble(1234.5), 6, -1, "1.2345e+3"},
        {FromDouble(0.5), 6, -1, "500.0e-3"},
        {FromInt(12345), 2, -1, "12.0e+3"},  // no digit left after the group
        {FromInt(12345), 1, -1, "1.0e+4"},   // one digit: no group of three
        {FromDouble(1.5), 6, -1, "1.5"},     // exponent 0 is not written
        {FromDouble(-0.00025), 4, -1, "-250.0e-6"},
        // Extremes of the exponent range, every digit exact.
        {Full(T, 32767), 19, -1, "6.527661846498832853e+9882"},
        {Full(0xFFFFFFFFFFFFFFFF, 32767), 19, -1, "13.05532369299766571e+9882"},
        {Full(T, -32768), 19, -1, "6.516161048987468142e-9846"},
        {Full(T, -126), 19, -1, "108.4202172485504434e-21"},
    };
    ExpectTexts(cases, std::size(cases));
}

TEST(XFloatText, FixedForm)
{
    // The field is digits + 2 characters wide, which leaves room for sign and point: -2.500 takes
    // six of twelve, so six spaces lead. When rounding carries 99.996 to 100.00, five digits no
    // longer fit in four and the value is written without padding.
    const TextCase cases[] = {
        {FromDouble(-2.5), 10, 3, "      -2.500"},
        {FromDouble(3.14159), 6, 2, "    3.14"},
        // The last shown digit is rounded from the full value.
        {FromDouble(2.999), 10, 2, "        3.00"},
        {FromDouble(9.996), 10, 2, "       10.00"},
        {FromDouble(0.0456), 10, 3, "       0.046"},
        {FromDouble(0.0004), 10, 3, "       0.000"},
        {FromDouble(0.0006), 10, 3, "       0.001"},
        {FromDouble(0.9996), 10, 3, "       1.000"},
        {FromDouble(-0.5), 4, 1, "  -0.5"},
        {FromDouble(1.5), 3, 5, " 1.50"},            // p cut to n - 1
        {FromInt(12345), 4, 2, "12.35e+3"},          // too wide: exponent form
        {FromDouble(99.996), 4, 2, "100.0"},         // carry makes it too wide
        {kPosZero, 10, 3, "       0.000"},
        {kNegZero, 10, 3, "      -0.000"},
        {kPosZero, 1, 4, " 0."},
    };
    ExpectTexts(cases, std::size(cases));
}

TEST(XFloatText, SpecialValues)
{
    const TextCase cases[] = {
        {kPosZero, 20, 0, "0.0"},
        {kNegZero, 20, 0, "-0.0"},
        {kNegZero, 20, -1, "-0.0"},
        {kPosInf, 20, 0, "INF"},
        {kNegInf, 5, 3, "-INF"},
        {kNaN, 20, 0, "NAN"},
        {kNegNaN, 20, 0, "-NAN"},
        {kSNaN, 20, 0, "SNAN"},
        {kNegSNaN, 20, 0, "-SNAN"},
        {Rec(0, 0, 1, -7), 20, 0, "???"},
        {Rec(0, 5, 0, 20), 20, 0, "0.0"}, // an unnormalised zero mantissa
    };
    ExpectTexts(cases, std::size(cases));
}

TEST(XFloatText, DefaultUsesTheValuesOwnPrecision)
{
    char buffer[XF_TEXT_MAX];
    XFloat third, one = FromInt(1), three = FromInt(3);
    // The divisor comes before the dividend: this computes 1 / 3.
    XF_Div(&third, &three, &one); // precision 10
    EXPECT_EQ(std::string(buffer, size_t(XF_ToStringDefault(buffer, &third))), "0.3333333333");
    // Only the precision field changes, not the mantissa, so the same value is written with more
    // digits. 20 is cut to 19, and 0 below counts as 1.
    third.precision = 20;
    EXPECT_EQ(std::string(buffer, size_t(XF_ToStringDefault(buffer, &third))),
              "0.3333333333333333333");
    third.precision = 0;
    EXPECT_EQ(std::string(buffer, size_t(XF_ToStringDefault(buffer, &third))), "0.3");
    const XFloat parsed = Parse("0.0001"); // truncated, but 18 digits round it back
    EXPECT_EQ(std::string(buffer, size_t(XF_ToStringDefault(buffer, &parsed))), "100.0e-6");
}

// ---- text written then read back --------------------------------------------

TEST(XFloatText, WrittenThenReadBackGivesTheSameRecord)
{
    std::mt19937_64 random(2141);
    for (int i = 0; i < 4000; ++i) {
        // An 18-digit literal whose value stays within the exponents a
        // literal may carry (+-400), written or not.
        char literal[64];
        // Adding 10^17 to a remainder below 9 * 10^17 gives exactly eighteen digits, with no
        // leading zero.
        const uint64_t digits = 100000000000000000ull + random() % 900000000000000000ull;
        // From -400 to 380: with eighteen digits in front, the value stays below 10^398, so the
        // exponent written for it can be read again.
        const int exponent = int(random() % 781) - 400;
        std::snprintf(literal, sizeof literal, "%s%llu.e%d", (i & 1) ? "-" : "",
                      (unsigned long long)digits, exponent);
        const XFloat x = Parse(literal);

        // The parsed record lies at or just below its literal because of truncation. Rounding to
        // its 18 digits restores the literal's digits, so the second parse truncates to the same
        // record.
        const std::string text = Text(x, x.precision, 0);
        const XFloat back = Parse(text.c_str());
        ASSERT_EQ(back, x) << literal << " written " << text;
        // And written again, the same text.
        ASSERT_EQ(Text(back, back.precision, 0), text) << literal;
        // The exponent form reads back as well.
        ASSERT_EQ(Parse(Text(x, x.precision, -1).c_str()), x) << literal;
    }
}

TEST(XFloatText, ValuesBeyondTheLiteralRangeAreWrittenButNotRead)
{
    // 1e400 is the largest power of ten a literal can give with the mantissa 1. Its square, 1e800,
    // still fits the record, but its text carries the exponent 798, which the parser refuses.
    const XFloat big = Parse("1e400");
    XFloat bigger;
    XF_Mul(&bigger, &big, &big);
    const std::string text = Text(bigger, 18, 0);
    EXPECT_EQ(text, "100.0e+798");
    XFloat x;
    EXPECT_NE(XF_FromText(text.c_str(), &x, nullptr), nullptr);
}

TEST(XFloatText, WrittenTextFitsTheBufferBound)
{
    std::mt19937_64 random(7);
    int longest = 0;
    for (int i = 0; i < 3000; ++i) {
        // Setting the top bit keeps the mantissa normalised, while the exponent takes any 16-bit
        // value.
        const XFloat x = Rec(random() | T, int(int16_t(random())), int(random() & 1), 20);
        // From 0 to 21, so counts below 1 and above 19 are tried too; mode runs from -4 to 20,
        // which covers all three forms.
        const int digits = int(random() % 22);
        const int mode = int(random() % 25) - 4;
        longest = std::max<int>(longest, int(Text(x, digits, mode).size()));
    }
    EXPECT_LE(longest, XF_TEXT_MAX);
}

} // namespace
