// Number writers, time texts and month names: every writer's exact output.
#include "core/interp/conv.h"
#include "core/values/date.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace {

// None of the expected texts contains this character, so a byte that was not written can be
// recognised.
constexpr char kGuard = '#';

// Runs a writer on a guarded buffer; returns the characters it reported.
struct Written {
    std::string text;
    int count;
    char after; // the byte just past the reported count
};

// The writer must report fewer than 64 characters, because the byte at the reported count is read
// as well. That byte is still the guard if nothing was written there and zero if the writer ended
// its text.
Written RunWriter(const std::function<int(char *)> &write)
{
    char buf[64];
    std::memset(buf, kGuard, sizeof buf);
    int n = write(buf);
    return {std::string(buf, size_t(n)), n, buf[n]};
}

// Each test starts and ends with the print module's mode and the time form off.
class ConvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are global switches that change what the writers produce, so one left on by a test
        // would alter the results of the next.
        PRT_DecimalDisplayMode = false;
        SETUP_TimeForm = false;
    }
    void TearDown() override { SetUp(); }
};

struct WriterCase {
    const char *name;
    std::function<int(char *)> write;
    std::string expect;
};

// Suits only writers that leave the byte after their text alone. One that adds a terminator, such
// as CONV_UDecText, fails the last check and needs a test of its own.
void CheckWriters(const std::vector<WriterCase> &cases)
{
    for (const WriterCase &c : cases) {
        Written w = RunWriter(c.write);
        EXPECT_EQ(w.text, c.expect) << c.name;
        EXPECT_EQ(w.count, int(c.expect.size())) << c.name;
        EXPECT_EQ(w.after, kGuard) << c.name << ": no terminator";
    }
}

TEST_F(ConvTest, UDecTextTerminatesWithoutCountingIt)
{
    Written zero = RunWriter([](char *b) { return CONV_UDecText(b, 0); });
    EXPECT_EQ(zero.text, "0");
    EXPECT_EQ(zero.after, '\0');
    Written max = RunWriter([](char *b) { return CONV_UDecText(b, 4294967295u); });
    EXPECT_EQ(max.text, "4294967295");
    // The count is 10, the digits alone; the terminator sits at index 10, so the buffer needs one
    // byte more than the count.
    EXPECT_EQ(max.count, 10);
    EXPECT_EQ(max.after, '\0');
}

TEST_F(ConvTest, DecimalWriters)
{
    // The fixed-width writers keep the low digits and drop the rest, so 1234567 becomes 34567 in
    // five places. CONV_UDecText5 cuts as well but does not pad: 1200042 leaves 00042, written as
    // 42. The minimum values are included because their magnitude does not fit the signed type.
    CheckWriters({
        {"DecText 0", [](char *b) { return CONV_DecText(b, 0); }, "0"},
        {"DecText -5", [](char *b) { return CONV_DecText(b, -5); }, "-5"},
        {"DecText min", [](char *b) { return CONV_DecText(b, INT32_MIN); }, "-2147483648"},
        {"DecText max", [](char *b) { return CONV_DecText(b, INT32_MAX); }, "2147483647"},
        {"DecTextMark -5", [](char *b) { return CONV_DecTextMark(b, -5); }, "-5."},
        {"UDec64Text max", [](char *b) { return CONV_UDec64Text(b, UINT64_MAX); }, "18446744073709551615"},
        {"Dec64Text min", [](char *b) { return CONV_Dec64Text(b, INT64_MIN); }, "-9223372036854775808"},
        {"Dec64Text 10", [](char *b) { return CONV_Dec64Text(b, 10); }, "10"},
        {"Dec64TextMark", [](char *b) { return CONV_Dec64TextMark(b, -7); }, "-7."},
        {"Right10", [](char *b) { return CONV_UDecTextRight10(b, 42); }, "        42"},
        {"Right10 max", [](char *b) { return CONV_UDecTextRight10(b, 4294967295u); }, "4294967295"},
        {"Right15", [](char *b) { return CONV_UDec64TextRight15(b, 123456789012ULL); }, "   123456789012"},
        {"Right20", [](char *b) { return CONV_UDec64TextRight20(b, 5); }, std::string(19, ' ') + "5"},
        {"Right20 max", [](char *b) { return CONV_UDec64TextRight20(b, UINT64_MAX); }, "18446744073709551615"},
        {"Text20", [](char *b) { return CONV_UDec64Text20(b, 123); }, "00000000000000000123"},
        {"FiveDigits", [](char *b) { return CONV_FiveDigits(b, 42); }, "00042"},
        {"FiveDigits drop", [](char *b) { return CONV_FiveDigits(b, 1234567); }, "34567"},
        {"Right6", [](char *b) { return CONV_UDecTextRight6(b, 42); }, "    42"},
        {"Right6 drop", [](char *b) { return CONV_UDecTextRight6(b, 12345678); }, "345678"},
        {"Text5", [](char *b) { return CONV_UDecText5(b, 42); }, "42"},
        {"Text5 drop", [](char *b) { return CONV_UDecText5(b, 1200042); }, "42"},
        {"Text5 zero", [](char *b) { return CONV_UDecText5(b, 0); }, "0"},
        {"Right5", [](char *b) { return CONV_UDecTextRight5(b, 7); }, "    7"},
        {"Right5 drop", [](char *b) { return CONV_UDecTextRight5(b, 654321); }, "54321"},
        {"Right3", [](char *b) { return CONV_UDecTextRight3(b, 7); }, "  7"},
        {"Right3 drop", [](char *b) { return CONV_UDecTextRight3(b, 1234); }, "234"},
        {"ThreeDigits", [](char *b) { return CONV_ThreeDigits(b, 7); }, "007"},
        {"ThreeDigits drop", [](char *b) { return CONV_ThreeDigits(b, 1999); }, "999"},
        {"TwoDigits", [](char *b) { return CONV_TwoDigits(b, 5); }, "05"},
        {"TwoDigits drop", [](char *b) { return CONV_TwoDigits(b, 2024); }, "24"},
    });
    Written mark = RunWriter([](char *b) { return CONV_UDecTextMark(b, 10); });
    EXPECT_EQ(mark.text, "10.");
}

TEST_F(ConvTest, DecimalDisplayModeDropsTheMark)
{
    PRT_DecimalDisplayMode = true;
    // The two writers differ once the mark is off: CONV_DecTextMark becomes shorter, while
    // CONV_Dec64TextMark puts a blank in its place and keeps the count at 3 for 12.
    CheckWriters({
        {"DecTextMark -5", [](char *b) { return CONV_DecTextMark(b, -5); }, "-5"},
        {"Dec64TextMark", [](char *b) { return CONV_Dec64TextMark(b, 12); }, "12 "},
    });
    Written mark = RunWriter([](char *b) { return CONV_UDecTextMark(b, 10); });
    EXPECT_EQ(mark.text, "10");
    EXPECT_EQ(mark.after, '\0') << "what CONV_UDecText wrote stays";
}

TEST_F(ConvTest, HexadecimalWriters)
{
    // Lead0 adds a zero only before a letter, so 0xA5 becomes 0A5 but 0x5A stays 5A. In the 64-bit
    // form the low half is padded to eight digits once the high half is not zero: AB and CDEF give
    // AB0000CDEF.
    CheckWriters({
        {"HexText 0", [](char *b) { return CONV_HexText(b, 0); }, "0"},
        {"HexText", [](char *b) { return CONV_HexText(b, 0x1A2B); }, "1A2B"},
        {"HexText max", [](char *b) { return CONV_HexText(b, 0xFFFFFFFF); }, "FFFFFFFF"},
        {"Lead0 letter", [](char *b) { return CONV_HexTextLead0(b, 0xA5); }, "0A5"},
        {"Lead0 digit", [](char *b) { return CONV_HexTextLead0(b, 0x5A); }, "5A"},
        {"Lead0 zero", [](char *b) { return CONV_HexTextLead0(b, 0); }, "0"},
        {"Lead0 max", [](char *b) { return CONV_HexTextLead0(b, 0xFFFFFFFF); }, "0FFFFFFFF"},
        {"0x", [](char *b) { return CONV_HexText0x(b, 0xBEEF); }, "0xBEEF"},
        {"0x zero", [](char *b) { return CONV_HexText0x(b, 0); }, "0x0"},
        {"64 0x high", [](char *b) { return CONV_Hex64Text0x(b, 0x100000000ULL); }, "0x100000000"},
        {"64 0x both", [](char *b) { return CONV_Hex64Text0x(b, 0xAB0000CDEFULL); }, "0xAB0000CDEF"},
        {"64 0x low", [](char *b) { return CONV_Hex64Text0x(b, 0xCDEF); }, "0xCDEF"},
        {"64 0x max", [](char *b) { return CONV_Hex64Text0x(b, UINT64_MAX); }, "0xFFFFFFFFFFFFFFFF"},
        {"HexByte", [](char *b) { return CONV_HexByte(b, 0x0F); }, "0F"},
        {"Hex16", [](char *b) { return CONV_Hex16(b, 0xA); }, "000A"},
        {"Hex32", [](char *b) { return CONV_Hex32(b, 0xDEADBEEF); }, "DEADBEEF"},
        {"Hex64", [](char *b) { return CONV_Hex64(b, 0x123); }, "0000000000000123"},
    });
}

TEST_F(ConvTest, DigitPairsGiveTheSameHexText)
{
    EXPECT_EQ(CONV_HexDigitPairs[0xA7][0], 'A');
    EXPECT_EQ(CONV_HexDigitPairs[0xA7][1], '7');
    // The values lie around the points where the number of digits changes. With an odd number of
    // digits the first pair must lose its zero, as for 0x100, while zeros further inside must
    // stay.
    for (uint32_t v : {0u, 1u, 0xAu, 0xFu, 0x10u, 0xFFu, 0x100u, 0x1000u, 0xA000u, 0x10000u,
                       0xAB00u, 0xABCDEu, 0x1000000u, 0x10000000u, 0xFFFFFFFFu, 0x80000001u}) {
        Written pairs = RunWriter([v](char *b) { return CONV_HexTextPairs(b, v); });
        Written plain = RunWriter([v](char *b) { return CONV_HexText(b, v); });
        EXPECT_EQ(pairs.text, plain.text) << std::hex << v;
    }
}

// ---------------------------------------------------------------------------
// Time texts

constexpr int64_t kSecond = CONV_TICKS_PER_SECOND;

TEST_F(ConvTest, TimeUnit)
{
    // One nanosecond is 12.8 ticks, so 64 ticks are 5 ns and a single tick is less than a tenth of
    // one.
    EXPECT_EQ(CONV_TICKS_PER_SECOND, 12800000000);
    EXPECT_EQ(CONV_TICKS_PER_MS, 12800000);
    EXPECT_EQ(CONV_TICKS_PER_US, 12800);
}

TEST_F(ConvTest, ShortTimeForm)
{
    struct Case {
        int64_t ticks;
        bool showNs;
        const char *expect;
    };
    // The unit changes before the rounded number would need a fourth digit: 12793600 ticks are
    // 999.5 us and already appear as 1.000ms. From 1000 ks on decimals are given up to hold the
    // width, first down to one and then to none. One tick shows as zero without a unit, two ticks
    // as 0.2ns. With showNs off, microseconds are the smallest unit and zero keeps its unit.
    const Case cases[] = {
        {kSecond, true, "   1.000s "},
        {-12800, true, "  -1.000us"},
        {0, true, "   0.000  "},
        {1, true, "   0.000  "},
        {-1, true, "   0.000  "},
        {2, true, "     0.2ns"},
        {12799, true, "   999.9ns"},
        {12800, true, "   1.000us"},
        {12793599, true, " 999.500us"},
        {12793600, true, "   1.000ms"},
        {12800000, true, "   1.000ms"},
        {12799991807LL, true, " 999.999ms"},
        {12799991808LL, true, "   1.000s "},
        {-999 * kSecond, true, "-999.000s "},
        {1000 * kSecond, true, "   1.000ks"},
        {12799994880000LL, true, "   1.000ks"}, // 999.9996 s rounds up a unit
        {1000000 * kSecond, true, "  1000.0ks"},
        {99999 * 1000 * kSecond, true, " 99999.0ks"},
        {INT64_MIN, true, " -720576ks"},
        {INT64_MAX, true, "  720576ks"},
        {6400, false, "   0.500us"},
        {0, false, "   0.000us"},
        {2, false, "   0.000us"},
    };
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, kGuard, sizeof buf);
        EXPECT_EQ(CONV_FormatTimeShort(buf, c.ticks, c.showNs), CONV_TIME_SHORT_WIDTH);
        EXPECT_EQ(std::string(buf, 10), c.expect) << c.ticks << (c.showNs ? "" : " (no ns)");
        // The text is exactly ten characters and has no terminator, so callers have to go by the
        // returned width.
        EXPECT_EQ(buf[10], kGuard);
    }
}

TEST_F(ConvTest, ShortTimeFormWithExponents)
{
    struct Case {
        int64_t ticks;
        const char *expect;
    };
    const Case cases[] = {
        {kSecond, "   1.000  "},
        {12800000, "  1.000e-3"},
        {-12799987200LL, "-999.99e-3"}, // one decimal gives way to the longer unit
        {12800, "  1.000e-6"},
        {64, "    5.0e-9"},
        {2000 * kSecond, "   2.000e3"},
    };
    // Either switch alone selects the exponent form. Each pass sets one and clears the other, so
    // both are proved separately.
    for (bool viaPrintMode : {false, true}) {
        SETUP_TimeForm = !viaPrintMode;
        PRT_DecimalDisplayMode = viaPrintMode;
        for (const Case &c : cases) {
            char buf[16];
            CONV_FormatTimeShort(buf, c.ticks, true);
            EXPECT_EQ(std::string(buf, 10), c.expect) << c.ticks;
        }
    }
}

TEST_F(ConvTest, LongTimeForm)
{
    struct Case {
        int64_t ticks;
        const char *expect;
    };
    // By the formula below, 6 ticks give (13 * 3 + 0) / 40 = 0 and 7 ticks give 42 / 40 = 1. For
    // 18 and 19 ticks it is 77 / 40 = 1 and 80 / 40 = 2. The remainder 1279999999 gives 100000000,
    // a full tenth of a second. A negative time keeps its sign even when all digits are zero.
    const Case cases[] = {
        {0, "        0.000000000s"},
        {kSecond, "        1.000000000s"},
        {-kSecond, "       -1.000000000s"},
        {kSecond * 3 / 2, "        1.500000000s"},
        // Nanoseconds ((r + 7) * 3 + r / 8) / 40 of the remainder r: 7 and
        // 19 ticks are the first to reach 1 and 2.
        {6, "        0.000000000s"},
        {7, "        0.000000001s"},
        {13, "        0.000000001s"},
        {18, "        0.000000001s"},
        {19, "        0.000000002s"},
        {1279999999, "        0.100000000s"}, // rounding carries into the tenths
        {-1, "       -0.000000000s"},
        {123456789 * kSecond + kSecond / 2, "123456789.500000000s"},
        // Nine digits of seconds: the sign takes the place of the last decimal.
        {-(123456789 * kSecond + kSecond / 2), "-123456789.50000000s"},
    };
    for (const Case &c : cases) {
        char buf[24];
        std::memset(buf, kGuard, sizeof buf);
        EXPECT_EQ(CONV_FormatTimeLong(buf, c.ticks), CONV_TIME_LONG_WIDTH);
        EXPECT_EQ(std::string(buf, 20), c.expect) << c.ticks;
        EXPECT_EQ(buf[20], kGuard);
    }
    SETUP_TimeForm = true;
    char buf[24];
    // The unit turns into a blank and is not dropped, so the text still fills 20 characters.
    CONV_FormatTimeLong(buf, kSecond);
    EXPECT_EQ(std::string(buf, 20), "        1.000000000 ");
    CONV_FormatTimeLong(buf, -(123456789 * kSecond + kSecond / 2));
    EXPECT_EQ(std::string(buf, 20), "-123456789.50000000 ") << "the shift keeps the blank unit";
}

TEST_F(ConvTest, TimeTextWriters)
{
    // The plain short form keeps its padding to ten characters. The trimmed form loses blanks at
    // both ends, so zero, which has a blank unit, becomes just 0.000. The long form is written
    // here without its leading blanks.
    CheckWriters({
        {"Short", [](char *b) { return CONV_TimeTextShort(b, 12800); }, "   1.000us"},
        {"Short ns", [](char *b) { return CONV_TimeTextShort(b, 64); }, "     5.0ns"},
        {"Trimmed s", [](char *b) { return CONV_TimeTextTrimmed(b, kSecond); }, "1.000s"},
        {"Trimmed neg", [](char *b) { return CONV_TimeTextTrimmed(b, -999 * kSecond); }, "-999.000s"},
        {"Trimmed zero", [](char *b) { return CONV_TimeTextTrimmed(b, 0); }, "0.000"},
        {"Long", [](char *b) { return CONV_TimeTextLong(b, kSecond); }, "1.000000000s"},
        {"Long neg", [](char *b) { return CONV_TimeTextLong(b, -kSecond / 4); }, "-0.250000000s"},
    });
}

// ---------------------------------------------------------------------------
// Month names

TEST(DateNames, MonthNamesAndAbbreviations)
{
    struct Case {
        int month;
        const char *name;
        const char *abbrev;
    };
    // A month outside 1 to 12 gives blanks instead of a null pointer: one for the name and three
    // for the abbreviation, the width of a real one.
    const Case cases[] = {
        {1, "January", "Jan"}, {2, "February", "Feb"}, {9, "September", "Sep"},
        {12, "December", "Dec"}, {0, " ", "   "},     {13, " ", "   "},
        {-1, " ", "   "},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(DATE_MonthName(c.month), c.name) << c.month;
        EXPECT_STREQ(DATE_MonthAbbrev(c.month), c.abbrev) << c.month;
    }
    // The difference between two returned pointers shows that the abbreviations lie in one table,
    // each with three letters and a terminator.
    EXPECT_EQ(DATE_MonthAbbrev(6) - DATE_MonthAbbrev(5), 4) << "4-byte slots";
}

} // namespace
