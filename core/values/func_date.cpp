// The DATE functions (with their hidden CLOCK aliases), FORMAT.UnixTime and
// the reader of the host's clock.
#include "core/values/date.h"

#include "core/interp/cbf.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "core/values/par.h"

#include <cstdio>
#include <cstring>

namespace {

// The time reply of the operating-system driver (offsets from the reply's
// start, its length word included).
constexpr size_t kReplyMax = 250;
// The reply carries the seconds count in two parts: 32 low bits here and 16 high bits at
// kSecondsHigh. DATE_GetHostTime joins them into one 64-bit value.
constexpr size_t kSecondsLow = 2;
constexpr size_t kFields = 6;     // second, minute, hour, day, month, year: u16 each
constexpr size_t kDst = 22;
constexpr size_t kZone = 52;
constexpr size_t kSecondsHigh = 56;

// Each call asks the host anew. A function that needs several fields must therefore take one
// record and read them all from it, or a change of second or day between two calls could mix two
// moments.
TimeRecord HostTime()
{
    TimeRecord r;
    DATE_GetHostTime(&r);
    return r;
}

void FnDate(ParValue *result, const ParValue *const *)
{
    const TimeRecord t = HostTime();
    // TimeRecord keeps the month from 0 while DATE_MonthAbbrev is given it from 1, so a stored 0
    // is passed as 1. FnMonth adds the same 1 to its result.
    std::snprintf(result->s, PAR_VALUE_SIZE, "%u. %s %u", t.day, DATE_MonthAbbrev(int(t.month) + 1), t.year);
}

void FnDay(ParValue *result, const ParValue *const *) { result->i = HostTime().day; }
void FnMonth(ParValue *result, const ParValue *const *) { result->i = HostTime().month + 1; }
void FnYear(ParValue *result, const ParValue *const *) { result->i = HostTime().year; }

void FnSeconds(ParValue *result, const ParValue *const *)
{
    const TimeRecord t = HostTime();
    // Seconds since midnight in local clock fields: 13:05:09 gives (13 * 60 + 5) * 60 + 9 = 47109.
    // Widening the hour first keeps the whole sum in 64 bits.
    result->i = (int64_t(t.hour) * 60 + t.minute) * 60 + t.second;
}

void FnTime(ParValue *result, const ParValue *const *)
{
    const TimeRecord t = HostTime();
    // The fields come from the host as 16-bit numbers; the remainders hold each one to two digits,
    // so the text is always eight characters long.
    std::snprintf(result->s, PAR_VALUE_SIZE, "%02u:%02u:%02u", t.hour % 100, t.minute % 100, t.second % 100);
}

void FnUnixTime(ParValue *result, const ParValue *const *) { result->i = int64_t(HostTime().seconds); }
void FnUtcOffset(ParValue *result, const ParValue *const *) { result->i = DATE_UtcOffset(HostTime()); }

void FnTimeZone(ParValue *result, const ParValue *const *)
{
    const TimeRecord t = HostTime();
    const int64_t offset = DATE_UtcOffset(t);
    // The name is looked up by the offset in minutes together with the daylight flag, since the
    // offset already includes the daylight hour. An offset with no name prints as xxx.
    const char *name = DATE_ZoneName(int(offset / 60), t.dst != 0);
    const int64_t magnitude = offset < 0 ? -offset : offset;
    // The sign is printed with the hours alone, so minutes and seconds are taken from the
    // magnitude. An offset of -12600 gives -3 hours and 210 % 60 = 30 minutes, printed as
    // -03:30:00.
    std::snprintf(result->s, PAR_VALUE_SIZE, "%.8s%+03i:%02i:%02i", name ? name : "xxx", int(offset / 3600),
                  int(magnitude / 60 % 60), int(magnitude % 60));
}

void FnMakeUnixTime(ParValue *result, const ParValue *const *a)
{
    // While PAR_Checking holds, the arguments are not looked at and a fixed 1 stands for the
    // result.
    if (PAR_Checking()) {
        result->i = 1;
        return;
    }
    const int64_t year = a[0]->i, month = a[1]->i, day = a[2]->i, hour = a[3]->i, minute = a[4]->i;
    int64_t second = a[5]->i;
    // A leap second is accepted and folded into the second before it, so 23:59:60 counts as
    // 23:59:59. A second of 61 still fails the upper check.
    if (second == 60)
        second = 59;
    // Values that are too small are reported before those that are too large, each with its own
    // error. This also ensures that month - 1 is not negative when it reaches DATE_DaysInMonth
    // below.
    if (month < 1 || day < 1 || hour < 0 || minute < 0 || second < 0 || year < INT32_MIN)
        CBF_RaiseError("##STDPAR_103");
    // The month and year limits stand before the day test on purpose: the short circuit keeps
    // DATE_DaysInMonth from being called with a month above 11 or a year that does not fit. For 30
    // February the day test fails and this error is raised.
    if (month > 12 || hour > 23 || minute > 59 || second > 59 || year > INT32_MAX ||
        day > DATE_DaysInMonth(int(month - 1), year))
        CBF_RaiseError("##STDPAR_104");
    result->i = DATE_MakeUnixTime(year, month, day, hour, minute, second);
}

void FnFormatUnixTime(ParValue *result, const ParValue *const *a)
{
    result->s[0] = '\0';
    if (PAR_Checking())
        return;
    int64_t shifted = 0;
    // The sum of time and offset serves the range check only; DATE_FormatTime receives the two
    // values separately. The overflow test comes first because a wrapped sum could land inside the
    // permitted range.
    if (__builtin_add_overflow(a[1]->i, a[2]->i, &shifted) || shifted < DATE_TIME_MIN || shifted > DATE_TIME_MAX)
        CBF_RaiseError("##PAR_298");
    char format[PAR_VALUE_SIZE];
    // The format text must end within PAR_VALUE_SIZE bytes, as the copy takes its length from the
    // text itself.
    std::memcpy(format, a[0]->s, std::strlen(a[0]->s) + 1);
    DATE_FormatTime(result->s, format, a[1]->i, a[2]->i);
}

// The clock window: the time last read and the tick of the next reading.
struct ClockData {
    TimeRecord time;
    // A tick in milliseconds that may wrap around, so it is compared by signed difference and not
    // by size.
    uint32_t nextReading;
};
constexpr uint32_t kClockFlags = 0x8000B;
constexpr uint32_t kClockAttr = 0x5000;
constexpr uint32_t kReadingPeriod = 1000; // ms
constexpr uint32_t kUpdateContent = 2;
constexpr uint32_t kUpdateEverySecond = 16;

// Compares just the six fields that appear in the window. A change of zone or daylight flag alone
// causes no redraw.
bool SameShownTime(const TimeRecord &a, const TimeRecord &b)
{
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

// Polling merely marks the window; whether a new reading is due is decided in
// DATE_DrawClockWindow.
void ClockPoll(WinRecord *w) { w->updateFlags |= kUpdateEverySecond; }

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint8_t kAlias = PAR_FN_HIDDEN;

} // namespace

// The CLOCK rows share the implementations of the DATE rows, so a change to one of those functions
// changes both names. The empty row closes the table and must stay last.
const FuncTableEntry DATE_FunctionGroup[] = {
    {.flags = kListed, .name = "DATE.DATE", .impl = FnDate, .resultType = PAR_T_STRING},
    {.flags = kListed, .name = "DATE.DAY", .impl = FnDay, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "DATE.MONTH", .impl = FnMonth, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "DATE.YEAR", .impl = FnYear, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "DATE.SECONDS", .impl = FnSeconds, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "DATE.TIME", .impl = FnTime, .resultType = PAR_T_STRING},
    {.flags = kListed, .name = "DATE.UnixTime", .impl = FnUnixTime, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "DATE.utcOffset", .impl = FnUtcOffset, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "DATE.TimeZone", .impl = FnTimeZone, .resultType = PAR_T_STRING},
    {.flags = kListed, .name = "DATE.MakeUnixTime", .impl = FnMakeUnixTime, .resultType = PAR_T_INTEGER,
     .argCount = 6,
     .argTypes = {PAR_T_INTEGER, PAR_T_INTEGER, PAR_T_INTEGER, PAR_T_INTEGER, PAR_T_INTEGER, PAR_T_INTEGER}},
    {.flags = kListed, .name = "FORMAT.UnixTime", .impl = FnFormatUnixTime, .resultType = PAR_T_STRING,
     .argCount = 3, .argTypes = {PAR_T_STRING, PAR_T_INTEGER, PAR_T_INTEGER}},
    {.flags = kAlias, .name = "CLOCK.DATE", .impl = FnDate, .resultType = PAR_T_STRING},
    {.flags = kAlias, .name = "CLOCK.DAY", .impl = FnDay, .resultType = PAR_T_INTEGER},
    {.flags = kAlias, .name = "CLOCK.MONTH", .impl = FnMonth, .resultType = PAR_T_INTEGER},
    {.flags = kAlias, .name = "CLOCK.YEAR", .impl = FnYear, .resultType = PAR_T_INTEGER},
    {.flags = kAlias, .name = "CLOCK.SECONDS", .impl = FnSeconds, .resultType = PAR_T_INTEGER},
    {.flags = kAlias, .name = "CLOCK.TIME", .impl = FnTime, .resultType = PAR_T_STRING},
    {.flags = kAlias, .name = "CLOCK.UNIX", .impl = FnUnixTime, .resultType = PAR_T_INTEGER},
    {},
};

void DATE_GetHostTime(TimeRecord *record)
{
    // Zero filling makes every field that a short reply does not reach read as 0.
    uint8_t reply[kReplyMax] = {};
    // HOST_Ask keeps the data after the length word: reply offsets - 2.
    const size_t length = HOST_Ask(0, 6, nullptr, 0, reply + 2, kReplyMax - 2);
    // The caller field is the one value that must outlive the reset, so it is set aside and put
    // back.
    const uint32_t caller = record->caller;
    *record = TimeRecord{};
    record->caller = caller;
    uint64_t seconds = HOST_GetU32(reply + kSecondsLow);
    if (length >= kSecondsHigh + 2) // the length word counts the data alone
        seconds |= uint64_t(HOST_GetU16(reply + kSecondsHigh)) << 32;
    record->seconds = seconds;
    // The order here must follow the reply, which starts with the second at offset 6 and ends with
    // the year at offset 16.
    uint32_t *fields[kFields] = {&record->second, &record->minute, &record->hour,
                                 &record->day,    &record->month,  &record->year};
    for (size_t i = 0; i < kFields; ++i)
        *fields[i] = HOST_GetU16(reply + 6 + 2 * i);
    record->dst = HOST_GetU16(reply + kDst);
    record->zone = int32_t(HOST_GetU32(reply + kZone));
}

int64_t DATE_UtcOffset(const TimeRecord &record)
{
    // The zone counts seconds west of UTC, hence the minus sign. A zone of -3600 with daylight
    // time on gives 3600 + 3600 = 7200. Widening before the subtraction keeps the lowest 32-bit
    // value from overflowing.
    return (record.dst ? 3600 : 0) - int64_t(record.zone);
}

// Returns 1 when the rows were written and 0 when the window could stay as it was.
int DATE_DrawClockWindow(WinRecord *w)
{
    auto *clock = reinterpret_cast<ClockData *>(w->privateData.get());
    bool changed = false;
    const uint32_t now = OS_GetTicks();
    // The signed difference survives the wrap of the tick counter: with now at 5 and nextReading
    // at 0xFFFFFFF0 the difference is 21, so the reading is due.
    if (int32_t(now - clock->nextReading) >= 0) {
        TimeRecord t;
        DATE_GetHostTime(&t);
        changed = !SameShownTime(t, clock->time);
        clock->time = t;
        // Counted from now and not from the missed due time, so a late draw is not followed by a
        // burst of readings to catch up.
        clock->nextReading = now + kReadingPeriod;
    }
    if (!changed && !(w->updateFlags & kUpdateContent))
        return 0;
    const TimeRecord &t = clock->time;
    char row[32];
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(kClockAttr);
    std::snprintf(row, sizeof row, "%u. %s %u", t.day, DATE_MonthAbbrev(int(t.month) + 1), t.year);
    WIN_GotoXY(0, 0);
    WIN_PutString(row);
    // The date can get shorter, as from 30. to 1. at the turn of a month, and the rest of the old
    // row has to be erased.
    WIN_ClearToEol(kClockAttr | ' ');
    std::snprintf(row, sizeof row, "%02u:%02u:%02u", t.hour % 100, t.minute % 100, t.second % 100);
    WIN_GotoXY(0, 1);
    WIN_PutString(row);
    WIN_ClearToEol(kClockAttr | ' ');
    WIN_GotoXY(0, 2);
    WIN_ClearBelowCursor();
    // A full redraw brings both scroll bars up to date: the clock shows all
    // of its content, so the host takes the bars away instead of letting
    // them take room from the two rows.
    if (w->updateFlags & kUpdateContent) {
        WIN_UpdateHScrollBar();
        WIN_UpdateVScrollBar();
    }
    return 1;
}

WinRecord *DATE_OpenClockWindow()
{
    WinRecord *w = WIN_Create(kClockFlags, 0, 1, 0, 0, sizeof(ClockData));
    if (w == nullptr)
        return nullptr;
    auto *clock = reinterpret_cast<ClockData *>(w->privateData.get());
    *clock = ClockData{};
    DATE_GetHostTime(&clock->time);
    // Half a period in the past: the first draw reads the time again.
    clock->nextReading = OS_GetTicks() - kReadingPeriod / 2;
    // The callbacks and the content size are in place before WIN_OpenWindow is called. The height
    // of 2 matches the rows that the draw function writes.
    w->cb.poll = ClockPoll;
    w->cb.draw = DATE_DrawClockWindow;
    w->contentWidth = 15;
    w->contentHeight = 2;
    WIN_OpenWindow();
    return w;
}
