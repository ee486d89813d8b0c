// DATE_: calendar time. The host's clock (a TimeRecord read through the
// operating-system driver), the proleptic Gregorian calendar in UTC, the
// date text formats and the DATE functions of the expression language.
// Sources: date.cpp, func_date.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuncTableEntry;

// "January" to "December" for 1 to 12, " " for any other month.
const char *DATE_MonthName(int month);
// "Jan" to "Dec" (terminated 4-byte slots), three blanks for any other month.
const char *DATE_MonthAbbrev(int month);
// "Sunday" to "Saturday" for 0 to 6.
const char *DATE_WeekdayName(int weekday);

// The host's time as the operating-system driver reports it.
struct TimeRecord {
    uint32_t caller = 0;   // free for the caller
    uint64_t seconds = 0;  // calendar seconds (Unix time)
    uint32_t second = 0, minute = 0, hour = 0;
    uint32_t day = 0;      // 1..31
    uint32_t month = 0;    // 0..11
    uint32_t year = 0;     // full year
    uint32_t dst = 0;      // daylight saving in effect
    int32_t zone = 0;      // seconds west of UTC (standard time)
};
// Reads the host's time (operating-system driver, code 6).
void DATE_GetHostTime(TimeRecord *record);
// The host's calendar time in seconds alone (operating-system driver
// function 6).
int64_t DATE_HostTimeStamp();
// The UTC offset in seconds of a record: 3600 with daylight saving, minus the zone.
int64_t DATE_UtcOffset(const TimeRecord &record);

// Broken-down UTC time.
struct DateParts {
    uint32_t second, minute, hour;
    uint32_t day;      // 1..31
    uint32_t month;    // 0..11
    int64_t year;      // full year
    uint32_t weekday;  // 0 = Sunday
    uint32_t yearDay;  // 0-based
};
// The valid calendar range of DATE_BreakDownTime and DATE_FormatTime.
constexpr int64_t DATE_TIME_MIN = -67768100567971200LL;
constexpr int64_t DATE_TIME_MAX = 67767976233532799LL;
// Bytes of a formatted date text, its terminator included.
constexpr size_t DATE_FORMAT_SIZE = 4096;

// Days of month 0..11 of year (February has 29 in leap years); 30 for a
// month index of 12 or more.
int DATE_DaysInMonth(int month, int64_t year);
bool DATE_IsLeapYear(int64_t year);
// Calendar seconds of a UTC date (month 1..12); 0 when a field is out of
// range. A second of 60 counts as 59.
int64_t DATE_MakeUnixTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                          int64_t second);
// False outside DATE_TIME_MIN..DATE_TIME_MAX.
bool DATE_BreakDownTime(int64_t seconds, DateParts *parts);
// The ISO 8601 week and week-based year of a date.
void DATE_IsoWeek(const DateParts &parts, int *week, int64_t *year);
// Formats t + offset by the format letters into out (DATE_FORMAT_SIZE bytes);
// empty when the time cannot be broken down or the format is empty.
void DATE_FormatTime(char *out, const char *format, int64_t seconds, int64_t offset);
// The zone abbreviation of an offset in minutes east of UTC (daylight-saving
// table first when dst), or null when no table has it.
const char *DATE_ZoneName(int minutes, bool dst);

struct WinRecord;
// The clock window of the DATE command: day, month and year in its first
// row, hh:mm:ss in the second, read from the host once a second.
WinRecord *DATE_OpenClockWindow();
// Its draw callback: 0 when nothing changed and no redraw was asked for.
int DATE_DrawClockWindow(WinRecord *w);

// DATE (and the CLOCK aliases) and FORMAT.UnixTime.
extern const FuncTableEntry DATE_FunctionGroup[];
