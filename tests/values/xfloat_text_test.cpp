// float literals to XFloat, and XFloat to text.
#include "core/values/xfloat.h"
#include "tests/values/xfloat_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

XFloat Int64(int64_t v)
{
    XFloat x;
    XF_FromInt64(&x, v);
    return x;
}

// num * 2^-shift at precision 20, exactly.
XFloat Dyadic(int64_t num, int shift)
{
    XFloat x = Int64(num);
    x.e = static_cast<int16_t>(x.e - shift);
    return x;
}

// ---- parsing --------------------------------------------------------------------

TEST(XFloatFromText, Table)
{
    struct Case {
        const char *text;
        XFloat expected;
        int length; // characters taken by the literal
    } cases[] = {
        {"1.5", R(0xC000000000000000ull, -63, 0, 18), 3},
        {"-1.5", R(0xC000000000000000ull, -63, 1, 18), 4},
        {"+2", R(kTop, -62, 0, 18), 2},
        {"5.", R(0xA000000000000000ull, -61, 0, 18), 2},
        {".5", R(kTop, -64, 0, 18), 2},
        {"1.5e3", R(0xBB80000000000000ull, -53, 0, 18), 5},
        {"15E-1", R(0xC000000000000000ull, -63, 0, 18), 5},
        {"0.1", R(0xCCCCCCCCCCCCCCCCull, -67, 0, 18), 3},   // truncated
        {"0.001", R(0x83126E978D4FDF3Bull, -73, 0, 18), 5}, // truncated
        {"3.14159", R(0xC90FCF80DC33721Dull, -62, 0, 18), 7},
        {"1e400", R(0xDA763FC8CB9FF9E5ull, 1265, 0, 18), 5},
        {"1e-400", R(0x95FE7E07C91EFAFAull, -1392, 0, 18), 6},
        {"1e0400", R(0xDA763FC8CB9FF9E5ull, 1265, 0, 18), 6},
        {"12345678901234567890", R(0xAB54A98CEB1F0AD2ull, 0, 0, 18), 20},
        {"1234567890123456789.5", R(0x891087A3EF4C08ACull, -3, 0, 18), 21}, // exact
        {"1E", R(kTop, -63, 0, 18), 2},
        {"1E+", R(kTop, -63, 0, 18), 3},
        {"2e-x", R(kTop, -62, 0, 18), 3},
        {"1.5x", R(0xC000000000000000ull, -63, 0, 18), 3},
        {"1.5 + 2", R(0xC000000000000000ull, -63, 0, 18), 3},
        {"000000000000000000000000001.5", R(0xC000000000000000ull, -63, 0, 18), 29},
        {"0", kPlusZero, 1},
        {"-0.0", kPlusZero, 4}, // a zero mantissa gives (positive) zero
        {"0e5", kPlusZero, 3},
    };
    for (const Case &c : cases) {
        XFloat x = R(0xDEAD, 1, 0, 1);
        const char *end = nullptr;
        EXPECT_EQ(XF_FromText(c.text, &x, &end), nullptr) << c.text;
        EXPECT_TRUE(RecordIs(c.expected, x)) << c.text;
        EXPECT_EQ(end - c.text, c.length) << c.text;
    }
}

TEST(XFloatFromText, Failures)
{
    struct Case {
        const char *text;
        int position; // where parsing failed
    } cases[] = {
        {"1e401", 4},                   // the last exponent digit
        {"1e4000", 5},                  // the digit that passes 400
        {"1.2.3", 3},                   // the second '.'
        {"99999999999999999999", 19},   // the twentieth nine
        {"9999999999999999999.9", 20},  // likewise after the point
        {"", 0},                        // no digit (our choice)
        {"-", 1},
        {".", 1},
        {"abc", 0},
    };
    for (const Case &c : cases) {
        XFloat x = R(0xDEAD, 1, 0, 1);
        const char *end = nullptr;
        const char *failed = XF_FromText(c.text, &x, &end);
        ASSERT_NE(failed, nullptr) << c.text;
        EXPECT_EQ(failed - c.text, c.position) << c.text;
        EXPECT_TRUE(RecordIs(R(0xDEAD, 1, 0, 1), x)) << c.text << ": the result is not written";
        EXPECT_EQ(end, nullptr) << c.text;
    }
}

TEST(XFloatFromText, TwentyDigitsAcceptedWhileTheFirstNineteenStayBelowTheBound)
{
    // 1844674407370955160 < 0x1999999999999999: a twentieth digit is taken.
    Parse("18446744073709551609");
    XFloat x;
    EXPECT_NE(XF_FromText("18446744073709551619", &x, nullptr), nullptr) << "just at the bound";
}

TEST(XFloatFromText, ManyDigitsAfterThePointUnderflowToZero)
{
    std::string text = "0." + std::string(10000, '0') + "1";
    EXPECT_TRUE(RecordIs(kPlusZero, Parse(text.c_str())));
    std::string small = "0." + std::string(390, '0') + "1e-400"; // 1e-791
    XFloat x = Parse(small.c_str());
    EXPECT_EQ(x.p, 18);
    EXPECT_EQ(x.e, -2628 - 63);
}

TEST(XFloatDecimalToBinary, InPlace)
{
    XFloat x = R(15, -1, 1, 7);
    XF_DecimalToBinary(&x);
    EXPECT_TRUE(RecordIs(R(0xC000000000000000ull, -63, 1, 7), x)) << "sign and class are kept";
    x = R(1, 1, 0, 18);
    XF_DecimalToBinary(&x);
    EXPECT_TRUE(RecordIs(R(0xA000000000000000ull, -60, 0, 18), x));
    x = R(0, 7, 1, 18);
    XF_DecimalToBinary(&x);
    EXPECT_TRUE(RecordIs(R(0, 0, 1, 18), x)) << "a zero mantissa only clears the exponent";
    // A 20-digit mantissa times 10 needs more than the 96-bit working value;
    // the product is kept whole (a wider working value, same truncations).
    EXPECT_TRUE(RecordIs(R(0xAB54A98CEB1F0AD2ull, 0, 0, 18), Parse("1234567890123456789.0e1")));
    EXPECT_TRUE(RecordIs(R(0xD629D3F025E6CD86ull, 3, 0, 18), Parse("12345678901234567890e1")));
}

// ---- the decimal form the text is built from ----------------------------------

TEST(XFloatToDecimal, ScalingSteps)
{
    uint64_t m;
    int d;
    XF_ToDecimal(&kOne, &m, &d);
    EXPECT_EQ(m, 1000000000000000000ull);
    EXPECT_EQ(d, 0);
    XFloat big = R(0xFFFFFFFFFFFFFFFFull, 0, 0, 20); // 2^64 - 1: 20 digits
    XF_ToDecimal(&big, &m, &d);
    EXPECT_EQ(m, 1844674407370955162ull) << "divided by 10 with rounding";
    EXPECT_EQ(d, 19);
    XF_ToDecimal(&kNaN, &m, &d);
    EXPECT_EQ(m, 0u);

    int D = 0;
    EXPECT_EQ(XF_ScaleDecimalUp(kTop, 1, &D), 1844674407370955161ull); // 2^64, truncated
    EXPECT_EQ(D, 1);
    // 1.0 comes out as 10^19 * 10^-19; XF_ToDecimal then divides by 10.
    EXPECT_EQ(XF_ScaleDecimalDown(kTop, 63, &D), 10000000000000000000ull);
    EXPECT_EQ(D, -19);
    // The smallest exponent, -32768, is taken as twice bit 0x4000.
    XFloat smallest = kMinFinite;
    XF_ToDecimal(&smallest, &m, &d);
    EXPECT_EQ(d, -9846);
    EXPECT_EQ(m / 1000000000000, 6516161u);
}

// ---- text -------------------------------------------------------------------------

struct TextCase {
    const char *what;
    XFloat x;
    int digits, mode;
    const char *expected;
};

void CheckTexts(const TextCase *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const TextCase &c = cases[i];
        char buffer[XF_TEXT_MAX + 8];
        std::memset(buffer, '#', sizeof buffer);
        int n = XF_ToString(buffer, &c.x, c.digits, c.mode);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.expected) << c.what;
        EXPECT_LE(n, XF_TEXT_MAX) << c.what;
        EXPECT_EQ(buffer[n], '#') << c.what << ": no terminator is written";
    }
}

TEST(XFloatToString, DocumentedExamples)
{
    const TextCase cases[] = {
        {"1.0, 20 digits", kOne, 20, 0, "1.0"},
        {"1234567", Int64(1234567), 20, 0, "1234567.0"},
        {"12345678", Int64(12345678), 20, 0, "12.345678e+6"},
        {"12 with 2 digits", Int64(12), 2, 0, "12."},
        {"-2.5, 10 digits, mode 3: six blanks, 12 characters", Parse("-2.5"), 10, 3, "      -2.500"},
        {"negative zero", kMinusZero, 20, 0, "-0.0"},
        {"negative infinity", kMinusInf, 20, 0, "-INF"},
        {"class -7", R(0, 0, 0, -7), 20, 0, "???"},
        // The literals 0.001 and 0.0001 parse to values just below (the
        // parse truncates), and the scaling for text truncates again: at 20
        // digits (taken as 19, which are not rounded) their exact digits show.
        // The expected texts '0.001' and '100.0e-6' appear once the rounding
        // at fewer digits covers those errors: 18 and 17 digits.
        {"0.001 at 20 digits", Parse("0.001"), 20, 0, "999.9999999999999997e-6"},
        {"0.001 at 18 digits", Parse("0.001"), 18, 0, "0.001"},
        {"0.0001 at 20 digits", Parse("0.0001"), 20, 0, "99.9999999999999999e-6"},
        {"0.0001 at 18 digits", Parse("0.0001"), 18, 0, "99.9999999999999999e-6"},
        {"0.0001 at 17 digits", Parse("0.0001"), 17, 0, "100.0e-6"},
        // The same forms from values whose digits are exact.
        {"2^-9: d = -3, general form", Dyadic(1, 9), 20, 0, "0.001953125"},
        {"2^-10: d = -4, exponent form", Dyadic(1, 10), 20, 0, "976.5625e-6"},
    };
    CheckTexts(cases, std::size(cases));
}

TEST(XFloatToString, SpecialValues)
{
    const TextCase cases[] = {
        {"NaN", kNaN, 20, 0, "NAN"},
        {"-NaN", kMinusNaN, 20, 0, "-NAN"},
        {"SNaN", kSNaN, 20, 0, "SNAN"},
        {"-SNaN", kMinusSNaN, 20, 0, "-SNAN"},
        {"inf", kPlusInf, 5, 2, "INF"},
        {"class -5", R(0, 0, 1, -5), 20, 0, "???"},
        {"zero", kPlusZero, 20, 0, "0.0"},
        {"zero, exponent form", kPlusZero, 5, -1, "0.0"},
        {"zero mantissa, finite class", R(0, 3, 0, 20), 20, 0, "0.0"},
        {"zero, fixed: n - p - 1 blanks", kPlusZero, 5, 2, "   0.00"},
        {"-zero, fixed", kMinusZero, 5, 2, "  -0.00"},
        {"zero, p cut to n - 1", kPlusZero, 5, 9, " 0.0000"},
        {"zero, 0 digits count as 1", kPlusZero, 0, 3, " 0."},
    };
    CheckTexts(cases, std::size(cases));
}

TEST(XFloatToString, GeneralForm)
{
    XFloat twoThirds;
    XFloat two = Int64(2), three = Int64(3);
    XF_Div(&twoThirds, &three, &two);
    const TextCase cases[] = {
        {"0.5", kHalf, 20, 0, "0.5"},
        {"100", Int64(100), 20, 0, "100.0"},
        {"10^6: d = 6", Int64(1000000), 20, 0, "1000000.0"},
        {"10^7: d = 7, exponent form", Int64(10000000), 20, 0, "10.0e+6"},
        {"-1.5", Dyadic(-3, 1), 20, 0, "-1.5"},
        {"2^-20", Dyadic(1, 20), 20, 0, "953.67431640625e-9"},
        {"2/3 at 5 digits", twoThirds, 5, 0, "0.66667"},
        {"2/3 at 1 digit", twoThirds, 1, 0, "0.7"},
        {"2/3 at 19 digits, truncated digits", twoThirds, 19, 0, "0.6666666666666666666"},
        {"9.9609375 at 2 digits: the carry makes d = 1", Dyadic(2550, 8), 2, 0, "10."},
        {"999999.5 at 6 digits: d = 6 = n, exponent form", Dyadic(1999999, 1), 6, 0, "1.0e+6"},
        {"1234567 at 7 digits: no digit after the '.'", Int64(1234567), 7, 0, "1234567."},
        {"1.5 at 0 digits (taken as 1)", kOneAndHalf, 0, 0, "2."},
        {"1.5 at 25 digits (taken as 19)", kOneAndHalf, 25, 0, "1.5"},
        {"2^100", Dyadic(1, -100), 20, 0, "1.267650600228229401e+30"},
        {"-2^-100", Dyadic(-1, 100), 20, 0, "-788.860905221011805e-33"},
        {"the largest finite value", kMaxFinite, 20, 0, "5.486668102821654484e+4950"},
        {"the largest, 5 digits, negative", R(0xFFFFFFFFFFFFFFFFull, XF_EXP_MAX, 1, 20), 5, 0, "-5.4867e+4950"},
        {"the smallest finite value", kMinFinite, 20, 0, "6.516161048987468142e-9846"},
    };
    CheckTexts(cases, std::size(cases));
}

TEST(XFloatToString, ExponentForm)
{
    const TextCase cases[] = {
        {"1", kOne, 20, -1, "1.0"},
        {"1234: k = 0", Int64(1234), 20, -1, "1.234e+3"},
        {"12345: k = 1", Int64(12345), 20, -1, "12.345e+3"},
        {"123456: k = 2", Int64(123456), 20, -5, "123.456e+3"},
        {"2^-10: k = 2 for d = -4", Dyadic(1, 10), 20, -1, "976.5625e-6"},
        {"2^-10 at 3 digits", Dyadic(1, 10), 3, -1, "977.0e-6"},
        {"1234 at 2 digits", Int64(1234), 2, -1, "1.2e+3"},
        {"12345 at 3 digits", Int64(12345), 3, -1, "12.3e+3"},
        {"12345 at 2 digits: no digit left, a 0 written", Int64(12345), 2, -1, "12.0e+3"},
        {"12345 at 1 digit: k = 1 does not fit, so 0", Int64(12345), 1, -1, "1.0e+4"},
        {"-0.5", Dyadic(-1, 1), 20, -1, "-500.0e-3"},
    };
    CheckTexts(cases, std::size(cases));
}

TEST(XFloatToString, FixedForm)
{
    const TextCase cases[] = {
        {"3.14159, 5 digits, 2 after the point", Parse("3.14159"), 5, 2, "   3.14"},
        {"9.9609375 rounded again at 2 digits", Dyadic(2550, 8), 3, 1, " 10.0"},
        {"3/64: rounded again at 1 digit", Dyadic(3, 6), 5, 2, "   0.05"},
        {"-3/64", Dyadic(-3, 6), 5, 2, "  -0.05"},
        {"0.96875: the carry moves d to 0", Dyadic(31, 5), 3, 1, "  1.0"},
        {"2^-12: below the shown digits", Dyadic(1, 12), 5, 2, "   0.00"},
        {"5/1024: rounds at 0 digits to 0.00", Dyadic(5, 10), 5, 2, "   0.00"},
        {"6/1024: rounds at 0 digits up to 0.01", Dyadic(6, 10), 5, 2, "   0.01"},
        {"123456: d > n - p - 1, exponent form", Int64(123456), 5, 2, "123.46e+3"},
        {"1.5, p cut to n - 1", kOneAndHalf, 3, 5, " 1.50"},
        {"1.5, 25 digits taken as 19", kOneAndHalf, 25, 2, "                 1.50"},
        {"1.5 at 1 digit: p cut to 0", kOneAndHalf, 1, 3, " 2."},
        {"-1.5, 4 digits, 1 after the point", Dyadic(-3, 1), 4, 1, "  -1.5"},
        {"-2.5 at 10 digits, 3 after the point", Parse("-2.5"), 10, 3, "      -2.500"},
        {"5 digits, mode 2: under 12 characters (the XHTML export)", Dyadic(247, 1), 5, 2, " 123.50"},
    };
    CheckTexts(cases, std::size(cases));
}

TEST(XFloatToString, DefaultUsesTheValuesOwnPrecision)
{
    char buffer[XF_TEXT_MAX];
    auto text = [&](const XFloat &x) { return std::string(buffer, XF_ToStringDefault(buffer, &x)); };
    EXPECT_EQ(text(Parse("1.5")), "1.5");
    XFloat seven;
    XF_FromInt32(&seven, 7);
    EXPECT_EQ(text(seven), "7.0");
    XFloat third, one;
    XF_FromInt32(&one, 1);
    XFloat three;
    XF_FromInt32(&three, 3);
    XF_Div(&third, &three, &one);
    EXPECT_EQ(text(third), "0.3333333333") << "precision 10";
    EXPECT_EQ(text(kPlusZero), "0.0");
    EXPECT_EQ(text(kNaN), "NAN");
    // The text scaling loses about 1e-18, more than half a unit of the
    // 18th digit of 8.8: a literal can show at its own precision like this.
    EXPECT_EQ(text(Parse("8.8")), "8.79999999999999999");
    EXPECT_EQ(text(Parse("7.3")), "7.3");
}

// ---- reading back -------------------------------------------------------------

TEST(XFloatTextRoundTrip, IntegersAndShortBinaryFractionsComeBackExactly)
{
    std::mt19937_64 rng(2141);
    for (int i = 0; i < 3000; ++i) {
        int bits = 1 + static_cast<int>(rng() % 63);
        auto v = static_cast<int64_t>(rng() >> (64 - bits));
        if (rng() & 1)
            v = -v;
        XFloat x = Int64(v);
        if (i % 2 == 1 && v != 0)
            x = Dyadic(v % 1000000, static_cast<int>(rng() % 11)); // k / 2^j, j <= 10
        for (int mode : {0, -1}) {
            std::string text = Text(x, 19, mode);
            XFloat back = Parse(text.c_str());
            if (x.p == XF_CLASS_ZERO) {
                ASSERT_TRUE(RecordIs(kPlusZero, back)) << text;
                continue;
            }
            ASSERT_EQ(back.m, x.m) << text;
            ASSERT_EQ(back.e, x.e) << text;
            ASSERT_EQ(back.s, x.s) << text;
            ASSERT_EQ(back.p, XF_PREC_TEXT) << text;
        }
    }
}

// 19 digits cannot hold a 64-bit mantissa, and the text scaling loses up to
// about 2.5e-18 more: a written value reads back within 2^-58 of itself.
TEST(XFloatTextRoundTrip, AnyValueComesBackWithinTheScalingError)
{
    std::mt19937_64 rng(2141);
    for (int i = 0; i < 3000; ++i) {
        // Exponents whose decimal exponent stays within the reader's 400.
        XFloat x = R(rng() | kTop, static_cast<int>(rng() % 2400) - 1300, static_cast<int>(rng() & 1), 20);
        std::string text = Text(x, 19, 0);
        XFloat back = Parse(text.c_str());
        long double a = ToLongDouble(x), b = ToLongDouble(back);
        ASSERT_LT(std::fabs((b - a) / a), std::ldexp(1.0L, -58)) << Show(x) << " " << text;
    }
}

TEST(XFloatTextRoundTrip, TextBeyondTheReadersExponentLimitDoesNotReadBack)
{
    // The reader takes exponents up to 400; larger values are written all
    // the same (the reader's limit, kept).
    std::string text = Text(R(kTop, 2000, 0, 20), 19, 0);
    EXPECT_EQ(text, "1.058963654944719086e+621"); // 2^2063
    XFloat x;
    EXPECT_NE(XF_FromText(text.c_str(), &x, nullptr), nullptr);
}

} // namespace
