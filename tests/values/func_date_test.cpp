// DATE, CLOCK and FORMAT.UnixTime against the fake host's clock; the
// calendar routines behind them (leap days, ISO weeks at year ends, the
// valid range, the format letters).
#include "tests/values/func_fixture.h"

#include "core/values/date.h"

#include <string>

namespace partest {
namespace {

// Checks calendar arithmetic in two ways: by calling the DATE_ routines directly, and by
// evaluating DATE, CLOCK and FORMAT expressions through the fixture's Read, Str, Num and Key.
// Times are signed seconds since 1970, so dates before that are negative. The clock and zone tests
// first set unixTime, zoneOffset and daylightSaving on the fake host, and the next expression
// reads them, so each assignment governs the expectations below it until it is changed.
class DateTest : public FuncFixture {
protected:
    static std::string Fmt(const char *format, int64_t t, int64_t offset = 0)
    {
        // Left uninitialised, so the tests depend on DATE_FormatTime ending the text itself, even
        // for an empty format or a time out of range.
        char out[DATE_FORMAT_SIZE];
        DATE_FormatTime(out, format, t, offset);
        return out;
    }
};

// A field below its range raises 103 and one above it 104, and the day limit depends on month and
// year: April 31 fails while April 30 passes. Second 60 is accepted but counts as 59, so both
// spellings of the end of 2024 give 1735689599; second 61 is refused.
TEST_F(DateTest, MakeUnixTime)
{
    const struct {
        const char *args;
        int64_t value;
        const char *key;
    } cases[] = {
        {"1970.,1,1,0,0,0", 0, ""},
        {"2000.,2,29.,0,0,0", 951782400, ""},
        {"2001.,2,29.,0,0,0", 0, "##STDPAR_104"},
        {"1900.,2,29.,0,0,0", 0, "##STDPAR_104"},
        {"1969.,12.,31.,23.,59.,59.", -1, ""},
        {"2024.,12.,31.,23.,59.,60.", 1735689599, ""},
        {"2024.,12.,31.,23.,59.,59.", 1735689599, ""},
        {"2038.,1,19.,3,14.,8", 2147483648LL, ""},
        {"2106.,2,7,6,28.,16.", 4294967296LL, ""},
        {"1600.,3,1,0,0,0", -11670912000LL, ""},
        {"0.,1,1,0,0,0", -62167219200LL, ""},
        {"2147483647.,12.,31.,23.,59.,59.", 67767976233532799LL, ""},
        {"2147483648.,1,1,0,0,0", 0, "##STDPAR_104"},
        {"-2147483648.,1,1,0,0,0", -67768100567971200LL, ""},
        {"-2147483649.,1,1,0,0,0", 0, "##STDPAR_103"},
        {"2024.,0,1,0,0,0", 0, "##STDPAR_103"},
        {"2024.,13.,1,0,0,0", 0, "##STDPAR_104"},
        {"2024.,1,0,0,0,0", 0, "##STDPAR_103"},
        {"2024.,1,32.,0,0,0", 0, "##STDPAR_104"},
        {"2024.,4,31.,0,0,0", 0, "##STDPAR_104"},
        {"2024.,4,30.,0,0,0", 1714435200, ""},
        {"2024.,1,1,24.,0,0", 0, "##STDPAR_104"},
        {"2024.,1,1,-1,0,0", 0, "##STDPAR_103"},
        {"2024.,1,1,0,60.,0", 0, "##STDPAR_104"},
        {"2024.,1,1,0,-1,0", 0, "##STDPAR_103"},
        {"2024.,1,1,0,0,61.", 0, "##STDPAR_104"},
        {"2024.,1,1,0,0,-1", 0, "##STDPAR_103"},
        {"2024.,1,1,0,0", 0, "@(=)##PAR_275"},
        {"\"2024\",1,1,0,0,0", 0, "@(=)##PAR_273"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = Read(std::string("DATE.MakeUnixTime(") + c.args + ")");
        EXPECT_EQ(o.key, c.key);
        // PAR_Result is compared only after a successful call; the value column of the refused
        // rows is not used.
        if (*c.key == '\0') {
            EXPECT_EQ(PAR_Result.value.i, c.value);
        }
    }
}

TEST_F(DateTest, BreakDownIsTheInverseOfMake)
{
    // Every 997,331 seconds over several centuries, and the days around the
    // leap days of 1900, 2000 and 2100.
    for (int64_t t = -7000000000LL; t < 7000000000LL; t += 997331) {
        DateParts p{};
        ASSERT_TRUE(DATE_BreakDownTime(t, &p));
        // DateParts counts months from 0, while DATE_MakeUnixTime takes them from 1.
        ASSERT_EQ(DATE_MakeUnixTime(p.year, p.month + 1, p.day, p.hour, p.minute, p.second), t) << t;
        // Works out the weekday independently, with 0 for Sunday. Subtracting 86399 makes the
        // division round down for negative times, and adding 11 (4 for Thursday, plus 7) keeps the
        // sum positive. For t = -1 the day is -1, and (-1 + 11) % 7 = 3, a Wednesday.
        ASSERT_EQ(p.weekday, uint32_t((((t >= 0 ? t / 86400 : (t - 86399) / 86400) % 7) + 11) % 7)) << t;
    }
    const struct {
        int64_t year, month, day;
        bool valid;
    } leaps[] = {{1900, 2, 29, false}, {2000, 2, 29, true}, {2100, 2, 29, false}, {2400, 2, 29, true},
                 {2024, 2, 29, true},  {2023, 2, 29, false}, {-4, 2, 29, true},   {-100, 2, 29, false}};
    // An invalid date gives 0, which is also the value of 1970-01-01 00:00:00, so this check works
    // only because no row names that moment. Years below zero follow the same 4/100/400 rule: -4
    // is a leap year, -100 is not.
    for (const auto &l : leaps)
        EXPECT_EQ(DATE_MakeUnixTime(l.year, l.month, l.day, 0, 0, 0) != 0, l.valid) << l.year;
}

// The limits are the first and last second whose year fits a signed 32-bit integer; one second
// beyond either end must fail.
TEST_F(DateTest, ValidRangeAtItsEnds)
{
    DateParts p{};
    EXPECT_TRUE(DATE_BreakDownTime(67767976233532799LL, &p));
    EXPECT_EQ(p.year, 2147483647LL);
    EXPECT_FALSE(DATE_BreakDownTime(67767976233532800LL, &p));
    EXPECT_TRUE(DATE_BreakDownTime(-67768100567971200LL, &p));
    EXPECT_EQ(p.year, -2147483648LL);
    EXPECT_EQ(p.month, 0u);
    EXPECT_EQ(p.day, 1u);
    EXPECT_FALSE(DATE_BreakDownTime(-67768100567971201LL, &p));
    EXPECT_EQ(Str("FORMAT.UnixTime(\"Y-m-d H:i:s\",67767976233532799.,0)"), "2147483647-12-31 23:59:59");
    EXPECT_EQ(Key("FORMAT.UnixTime(\"Y\",67767976233532800.,0)"), "##PAR_298");
    // The offset counts towards the range check: the last valid second is refused once one more
    // second is added.
    EXPECT_EQ(Key("FORMAT.UnixTime(\"Y\",67767976233532799.,1)"), "##PAR_298");
    EXPECT_EQ(Str("FORMAT.UnixTime(\"Y-m-d\",-67768100567971200.,0)"), "-2147483648-01-01");
    EXPECT_EQ(Key("FORMAT.UnixTime(\"Y\",-67768100567971201.,0)"), "##PAR_298");
    // Here time plus offset would exceed 64 bits; the answer must still be the range error, not a
    // wrapped date.
    EXPECT_EQ(Key("FORMAT.UnixTime(\"Y\",0x7FFFFFFFFFFFFFFF,1)"), "##PAR_298");
    EXPECT_EQ(Fmt("Y", DATE_TIME_MAX + 1), "");
}

TEST_F(DateTest, FormatLetters)
{
    const int64_t t2026 = 1767225600; // Thursday 2026-01-01 00:00:00 UTC
    // Letters are replaced, a backslash makes the next character literal, a backslash at the end
    // yields nothing, an unknown letter or digit gives "?", and punctuation passes through. The
    // offset shifts the displayed time, but "U" ignores it: 12345 with 7200 stays 12345. "C"
    // writes a zero offset as Z, "c" as +00:00. "z" counts from 0, so 40 days after January 1 is
    // day 40, February 10.
    const struct {
        const char *format;
        int64_t t, offset;
        const char *text;
    } cases[] = {
        {"Y-m-d H:i:s", 0, 3600, "1970-01-01 01:00:00"},
        {"C", 0, 0, "1970-01-01T00:00:00Z"},
        {"C", 0, 3600, "1970-01-01T01:00:00+01:00"},
        {"c", 0, 0, "1970-01-01T00:00:00+00:00"},
        {"c", 0, -9000, "1969-12-31T21:30:00-02:30"},
        {"O P Z", 0, 19800, "+0530 +05:30 19800"},
        {"r", t2026, 0, "Thu, 01 Jan 26 00:00:00 +0000"},
        {"D l N w", t2026, 0, "Thu Thursday 4 4"},
        {"N w", t2026 + 3 * 86400, 0, "7 0"},
        {"F M n m", t2026 + 40 * 86400, 0, "February Feb 2 02"},
        {"j J d", t2026 + 4 * 86400, 0, "5  5 05"},
        {"z t", t2026 + 40 * 86400, 0, "40 28"},
        {"t L", 951782400, 0, "29 1"},
        {"L", -2208988800LL, 0, "0"},
        {"y Y", 0, 0, "70 1970"},
        {"y", -2208988800LL - 86400, 0, "99"},
        {"b", 3661, 0, "03661"},
        {"U", 12345, 7200, "12345"},
        {"G g H h A a", 30 * 60, 0, "0 1 00 01 AM am"},
        {"g", 13 * 3600, 0, "2"},
        {"g h", 23 * 3600, 0, "12 12"},
        {"A a", 12 * 3600, 0, "PM pm"},
        {"Y1", 0, 0, "1970?"},
        {"\\Y", 0, 0, "Y"},
        {"Y\\", 0, 0, "1970"},
        {"k", 0, 0, "?"},
        {"-/:@[]^_`{|}~ ", 0, 0, "-/:@[]^_`{|}~ "},
        {"", 0, 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Fmt(c.format, c.t, c.offset), c.text) << c.format << " " << c.t;
}

TEST_F(DateTest, DaySuffixes)
{
    // Mended: 21 and 31 take "st", 22 "nd", 23 "rd".
    const struct {
        int day;
        const char *suffix;
    } cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"}, {12, "th"},
                 {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {24, "th"}, {31, "st"}};
    for (const auto &c : cases)
        EXPECT_EQ(Fmt("S", DATE_MakeUnixTime(2026, 1, c.day, 12, 0, 0)), c.suffix) << c.day;
}

// A week belongs to the year that holds its Thursday, and "o" prints that year rather than the
// calendar one. 2021-01-01 is a Friday, so it falls in week 53 of 2020; 2024-12-30 is a Monday
// whose Thursday is 2025-01-02, so it is already week 1 of 2025.
TEST_F(DateTest, IsoWeeksAtYearEnds)
{
    const struct {
        int64_t year, month, day;
        const char *week; // "W o"
    } cases[] = {
        {2021, 1, 1, "53 2020"},  {2021, 1, 3, "53 2020"},  {2021, 1, 4, "1 2021"},
        {2020, 12, 31, "53 2020"}, {2024, 12, 29, "52 2024"}, {2024, 12, 30, "1 2025"},
        {2026, 1, 1, "1 2026"},   {2025, 12, 31, "1 2026"},  {2010, 1, 3, "53 2009"},
        {2015, 12, 31, "53 2015"}, {2016, 1, 3, "53 2015"},  {2008, 12, 29, "1 2009"},
        {2004, 12, 31, "53 2004"}, {2019, 12, 30, "1 2020"},  {2023, 6, 15, "24 2023"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Fmt("W o", DATE_MakeUnixTime(c.year, c.month, c.day, 12, 0, 0)), c.week)
            << c.year << "-" << c.month << "-" << c.day;
}

TEST_F(DateTest, FormatUnixTimeFunction)
{
    EXPECT_EQ(Str("FORMAT.UnixTime(\"Y-m-d H:i:s\",0,3600.)"), "1970-01-01 01:00:00");
    EXPECT_EQ(Str("FORMAT.UnixTime(\"C\",0,0)"), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Str("FORMAT.UnixTime(\"C\",0,3600.)"), "1970-01-01T01:00:00+01:00");
    EXPECT_EQ(Key("FORMAT.UnixTime(1,0,0)"), "@(=)##PAR_273");
    EXPECT_EQ(Key("FORMAT.UnixTime(\"Y\",0)"), "@(=)##PAR_275");
}

TEST_F(DateTest, HostClockFunctions)
{
    host.unixTime = 1767225600 + 13 * 3600 + 5 * 60 + 9; // 2026-01-01 13:05:09 UTC
    host.zoneOffset = 0;
    EXPECT_EQ(Str("DATE.DATE()"), "1. Jan 2026");
    EXPECT_EQ(Str("CLOCK.DATE()"), "1. Jan 2026");
    EXPECT_EQ(Str("DATE.TIME()"), "13:05:09");
    EXPECT_EQ(Num("DATE.SECONDS()"), 13 * 3600 + 5 * 60 + 9);
    EXPECT_EQ(Num("DATE.DAY()"), 1);
    EXPECT_EQ(Num("DATE.MONTH()"), 1);
    EXPECT_EQ(Num("DATE.YEAR()"), 2026);
    EXPECT_EQ(Num("DATE.UnixTime()"), host.unixTime);
    EXPECT_EQ(Num("CLOCK.UNIX()"), host.unixTime);
    EXPECT_EQ(Num("DATE.utcOffset()"), 0);
    EXPECT_EQ(Str("DATE.TimeZone()"), "UTC+00:00:00");

    // Mended: the year arrives in full, so 2051 stays 2051.
    host.unixTime = 2556143999 + 86400 * 365; // 2051-12-31 23:59:59 UTC
    EXPECT_EQ(Num("DATE.YEAR()"), 2051);
    EXPECT_EQ(Str("DATE.DATE()"), "31. Dec 2051");
    host.unixTime = 1767225600;

    // Local time follows the zone and daylight saving.
    host.zoneOffset = 19800;
    EXPECT_EQ(Str("DATE.TimeZone()"), "IST+05:30:00");
    EXPECT_EQ(Num("DATE.utcOffset()"), 19800);
    EXPECT_EQ(Str("DATE.TIME()"), "05:30:00");
    // zoneOffset excludes daylight saving, which adds an hour: 3600 + 3600 gives the 7200 expected
    // below.
    host.zoneOffset = 3600;
    host.daylightSaving = true;
    EXPECT_EQ(Str("DATE.TimeZone()"), "CEST+02:00:00");
    EXPECT_EQ(Num("DATE.utcOffset()"), 7200);
    host.daylightSaving = false;
    // No zone has an offset of seven minutes, so the name falls back to "xxx" while the numeric
    // part stays exact.
    host.zoneOffset = 7 * 60;
    EXPECT_EQ(Str("DATE.TimeZone()"), "xxx+00:07:00");
    // Midnight UTC on January 1 is 19:00 of the previous day here, so the date must change along
    // with the time.
    host.zoneOffset = -5 * 3600;
    EXPECT_EQ(Str("DATE.TimeZone()"), "EST-05:00:00");
    EXPECT_EQ(Str("DATE.DATE()"), "31. Dec 2025");
}

TEST_F(DateTest, ZoneAbbreviationLetter)
{
    host.zoneOffset = 3600;
    host.daylightSaving = false;
    EXPECT_EQ(Fmt("T", 0, 3600), "CET");
    EXPECT_EQ(Fmt("e", 0, 7200), "EET");
    EXPECT_EQ(Fmt("T", 0, 123 * 60), "UTC+02:03");
    // The daylight name is chosen only when the offset passed equals the host's current total,
    // 3600 + 3600 = 7200. With 3600 the standard name CET is used although daylight saving is on.
    host.daylightSaving = true;
    EXPECT_EQ(Fmt("T", 0, 7200), "CEST");
    EXPECT_EQ(Fmt("T", 0, 3600), "CET");
    EXPECT_EQ(Fmt("T", 0, -210 * 60), "NST"); // not the host's offset: standard table
}

// Offsets are in minutes here, not seconds: 330 is +05:30. An offset without a name gives a null
// pointer, which callers must handle before printing.
TEST_F(DateTest, ZoneTables)
{
    EXPECT_STREQ(DATE_ZoneName(330, false), "IST");
    EXPECT_STREQ(DATE_ZoneName(825, true), "CHADT");
    EXPECT_STREQ(DATE_ZoneName(840, true), "LINT");
    EXPECT_STREQ(DATE_ZoneName(-720, false), "MHT");
    EXPECT_EQ(DATE_ZoneName(7, false), nullptr);
    EXPECT_EQ(DATE_ZoneName(4095, false), nullptr);
}

TEST_F(DateTest, DaysInMonth)
{
    // The month counts from 0, so 1 is February and 11 December; 12 lies past the last month and
    // gives 30.
    EXPECT_EQ(DATE_DaysInMonth(1, 2000), 29);
    EXPECT_EQ(DATE_DaysInMonth(1, 1900), 28);
    EXPECT_EQ(DATE_DaysInMonth(11, 2001), 31);
    EXPECT_EQ(DATE_DaysInMonth(12, 2001), 30);
    EXPECT_STREQ(DATE_WeekdayName(0), "Sunday");
    EXPECT_STREQ(DATE_WeekdayName(6), "Saturday");
}

} // namespace
} // namespace partest
