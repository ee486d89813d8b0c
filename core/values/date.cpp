// The calendar: names, the proleptic Gregorian calendar in UTC, ISO weeks,
// zone abbreviations and the date text formats.
#include "core/values/date.h"

#include "core/interp/str.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns Unix seconds into calendar fields and text, and calendar fields back into seconds, in
// integer arithmetic. FormatInto drives the text side: it breaks the shifted time down with
// DATE_BreakDownTime, then walks the format letters and appends each piece through Out, which
// holds the length limit. Day numbers counted from 1970-01-01 join the two directions:
// DaysFromCivil makes them, DATE_BreakDownTime takes them apart, and the ISO week count rests on
// them. The tables are constant and no state is kept between calls; the host's time is read just
// for the zone abbreviation.
const char *const kMonthNames[13] = {
    " ",       "January",  "February", "March",  "April",    "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Every abbreviation sits in a 4-byte slot.
const char kMonthAbbrevs[13][4] = {
    "   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

const char *const kWeekdayNames[7] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

// Indexed from 0 like DateParts.month, while the name tables count from 1, so the formatter adds 1
// for names but not for the month length.
const int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Maps a month outside 1..12 to entry 0, the blank one, so the name tables are never indexed out
// of bounds.
int Slot(int month)
{
    return month >= 1 && month <= 12 ? month : 0;
}

struct ZoneEntry {
    int minutes; // east of UTC
    const char *name;
};

// The entry with 4095 minutes ends each zone table; SearchZones has no other bound, so it must
// stay last.
const ZoneEntry kDaylightZones[] = {
    {-480, "AKDT"}, {-420, "PDT"},  {-360, "MDT"}, {-300, "CDT"},  {-240, "EDT"},
    {-150, "NDT"},  {-120, "BRST"}, {0, "AZOST"},  {60, "BST"},    {120, "CEST"},
    {180, "EEST"},  {270, "IRDT"},  {630, "ACDT"}, {780, "NZDT"},  {825, "CHADT"},
    {4095, ""},
};

const ZoneEntry kStandardZones[] = {
    {-720, "MHT"}, {-660, "SST"}, {-600, "TAHT"}, {-570, "MART"}, {-540, "AKST"}, {-510, "PNT"},
    {-480, "PST"}, {-420, "MST"}, {-360, "CST"},  {-300, "EST"},  {-270, "VET"},  {-240, "BOT"},
    {-210, "NST"}, {-180, "BRT"}, {-120, "FNT"},  {-60, "AZOT"},  {0, "UTC"},     {60, "CET"},
    {120, "EET"},  {180, "MSK"},  {210, "IRST"},  {240, "GST"},   {300, "PKT"},   {330, "IST"},
    {345, "NPT"},  {360, "BTT"},  {390, "CCT"},   {420, "ICT"},   {480, "HKT"},   {540, "JST"},
    {570, "ACST"}, {600, "AEST"}, {660, "SRET"},  {690, "NFT"},   {720, "NZST"},  {765, "CHAST"},
    {780, "TKT"},  {840, "LINT"}, {4095, ""},
};

const char *SearchZones(const ZoneEntry *table, int minutes)
{
    for (; table->minutes != 4095; ++table)
        if (table->minutes == minutes)
            return table->name;
    return nullptr;
}

// C++ division truncates toward zero; this rounds down, so times before 1970 land in the right
// day: -1 / 86400 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Days since 1 March: (153 * mp + 2) / 5 yields the 31/30 month pattern from March on. 1
    // January has mp 10, so (1530 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The ISO weeks of a year: 53 when it starts on a Thursday, or on a
// Wednesday in a leap year.
int IsoWeeksInYear(int64_t year)
{
    const int64_t jan1 = DaysFromCivil(year, 1, 1);
    // Day 0 was a Thursday (4). The remainder may be as low as -6, so adding 11 (4 + 7) keeps the
    // sum positive before the second modulo.
    const int weekday = int(((jan1 % 7) + 11) % 7); // 0 = Sunday
    return weekday == 4 || (weekday == 3 && DATE_IsLeapYear(year)) ? 53 : 52;
}

// Appends to a text bounded to DATE_FORMAT_SIZE bytes.
class Out {
public:
    // The text is ended at once, so a formatter that returns early leaves an empty string.
    explicit Out(char *text) : text_(text) { text_[0] = '\0'; }
    void Add(const char *s) { used_ = AppendAt(s); }
    void Char(char c)
    {
        const char s[2] = {c, '\0'};
        Add(s);
    }
    template <typename... A> void F(const char *format, A... args)
    {
        char piece[64];
        std::snprintf(piece, sizeof piece, format, args...);
        Add(piece);
    }

private:
    size_t AppendAt(const char *s)
    {
        size_t n = std::strlen(s);
        // used_ never exceeds DATE_FORMAT_SIZE - 1, so this cannot wrap below zero; text beyond
        // the room is dropped and the terminator still fits.
        size_t room = DATE_FORMAT_SIZE - 1 - used_;
        if (n > room)
            n = room;
        std::memcpy(text_ + used_, s, n);
        text_[used_ + n] = '\0';
        return used_ + n;
    }
    char *text_;
    size_t used_ = 0;
};

bool IsCopiedPunctuation(char c)
{
    return (c >= ' ' && c <= '/') || (c >= ':' && c <= '@') || std::strchr("[]^_`{|}~", c) != nullptr;
}

const char *DaySuffix(uint32_t day)
{
    // 11, 12 and 13 take "th" although their last digits are 1, 2 and 3; 21, 22 and 23 go on to
    // the switch.
    if (day >= 11 && day <= 13)
        return "th";
    switch (day % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// The zone abbreviation of the host for an offset in seconds.
void AddZoneAbbreviation(Out &out, int64_t offset)
{
    TimeRecord host;
    DATE_GetHostTime(&host);
    const int minutes = int(offset / 60);
    // The daylight table applies only if the host is in daylight time and the offset is the host's
    // own. An offset of 7200 then gives "CEST", otherwise "EET".
    const bool dst = host.dst != 0 && offset == DATE_UtcOffset(host);
    const char *name = SearchZones(dst ? kDaylightZones : kStandardZones, minutes);
    if (name != nullptr) {
        out.Add(name);
        return;
    }
    // Offsets in neither searched entry are spelled out: 31500 seconds (525 minutes) gives
    // "UTC+08:45".
    const int64_t magnitude = offset < 0 ? -offset : offset;
    out.F("UTC%+03i:%02i", int(offset / 3600), int(magnitude / 60 % 60));
}

void FormatInto(Out &out, const char *format, int64_t seconds, int64_t offset, int depth);

void FormatNested(Out &out, const char *format, int64_t seconds, int64_t offset, int depth)
{
    // Bounds the recursion of the composite letters C, c and r; past the limit nothing is
    // appended.
    if (depth < 2)
        FormatInto(out, format, seconds, offset, depth + 1);
}

void FormatInto(Out &out, const char *format, int64_t seconds, int64_t offset, int depth)
{
    DateParts p{};
    // The shifted time may leave the valid range (or overflow) only by the
    // offset: both are refused alike.
    if (__builtin_add_overflow(seconds, offset, &seconds) || !DATE_BreakDownTime(seconds, &p))
        return;
    // Back to the unshifted time: letter U prints it, and nested formats add the offset again
    // themselves.
    seconds -= offset;
    int isoWeek = 0;
    int64_t isoYear = 0;
    bool isoDone = false;
    // The ISO week is worked out on the first o or W and reused by later ones in the same format.
    auto iso = [&] {
        if (!isoDone)
            DATE_IsoWeek(p, &isoWeek, &isoYear);
        isoDone = true;
    };
    const int64_t magnitude = offset < 0 ? -offset : offset;
    const uint32_t hour12 = p.hour % 12 + 1;
    for (const char *f = format; *f != '\0'; ++f) {
        const char c = *f;
        switch (c) {
        case 'A': out.Add(p.hour < 12 ? "AM" : "PM"); break;
        case 'a': out.Add(p.hour < 12 ? "am" : "pm"); break;
        case 'b': out.F("%05i", int((p.hour * 60 + p.minute) * 60 + p.second)); break;
        case 'C':
            FormatNested(out, offset == 0 ? "Y-m-d\\TH:i:s\\Z" : "Y-m-d\\TH:i:sP", seconds, offset, depth);
            break;
        case 'c': FormatNested(out, "Y-m-d\\TH:i:sP", seconds, offset, depth); break;
        case 'D': out.F("%.3s", DATE_WeekdayName(int(p.weekday))); break;
        case 'd': out.F("%02i", int(p.day)); break;
        case 'F': out.Add(DATE_MonthName(int(p.month) + 1)); break;
        case 'G': out.F("%i", int(p.hour)); break;
        case 'g': out.F("%i", int(hour12)); break;
        case 'H': out.F("%02i", int(p.hour)); break;
        case 'h': out.F("%02i", int(hour12)); break;
        case 'i': out.F("%02i", int(p.minute)); break;
        case 'J': out.F("%2i", int(p.day)); break;
        case 'j': out.F("%i", int(p.day)); break;
        case 'L': out.Add(DATE_IsLeapYear(p.year) ? "1" : "0"); break;
        case 'l': out.Add(DATE_WeekdayName(int(p.weekday))); break;
        case 'M': out.Add(DATE_MonthAbbrev(int(p.month) + 1)); break;
        case 'm': out.F("%02i", int(p.month) + 1); break;
        case 'N': out.F("%i", p.weekday == 0 ? 7 : int(p.weekday)); break;
        case 'n': out.F("%i", int(p.month) + 1); break;
        case 'O': out.F("%+03i%02i", int(offset / 3600), int(magnitude / 60 % 60)); break;
        case 'o': iso(); out.F("%lli", static_cast<long long>(isoYear)); break;
        case 'P': out.F("%+03i:%02i", int(offset / 3600), int(magnitude / 60 % 60)); break;
        case 'r': FormatNested(out, "D, d M y H:i:s O", seconds, offset, depth); break;
        case 'S': out.Add(DaySuffix(p.day)); break;
        case 's': out.F("%02i", int(p.second)); break;
        case 'T':
        case 'e': AddZoneAbbreviation(out, offset); break;
        case 't': out.F("%i", DATE_DaysInMonth(int(p.month), p.year)); break;
        case 'U': out.F("%lli", static_cast<long long>(seconds)); break;
        case 'W': iso(); out.F("%i", isoWeek); break;
        case 'w': out.F("%i", int(p.weekday)); break;
        case 'Y': out.F("%04lli", static_cast<long long>(p.year)); break;
        // The double modulo keeps the two digits non-negative for years below 0: -1 gives 99.
        case 'y': out.F("%02i", int(((p.year % 100) + 100) % 100)); break;
        case 'Z': out.F("%lli", static_cast<long long>(offset)); break;
        case 'z': out.F("%i", int(p.yearDay)); break;
        case '\\':
            // A backslash copies the next character literally, as in \T; one at the very end of
            // the format is dropped.
            if (f[1] != '\0')
                out.Char(*++f);
            break;
        // Blanks and punctuation pass through; an unknown letter, a digit or a non-ASCII byte
        // becomes '?'.
        default: out.Char(IsCopiedPunctuation(c) ? c : '?'); break;
        }
    }
}

} // namespace

const char *DATE_MonthName(int month)
{
    return kMonthNames[Slot(month)];
}

const char *DATE_MonthAbbrev(int month)
{
    return kMonthAbbrevs[Slot(month)];
}

const char *DATE_WeekdayName(int weekday)
{
    // Any integer is accepted and wrapped into 0..6, so -1 gives "Saturday" and 7 gives "Sunday".
    return kWeekdayNames[((weekday % 7) + 7) % 7];
}

bool DATE_IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DATE_DaysInMonth(int month, int64_t year)
{
    if (month < 0 || month >= 12)
        return 30;
    return kDaysPerMonth[month] + (month == 1 && DATE_IsLeapYear(year) ? 1 : 0);
}

int64_t DATE_MakeUnixTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                          int64_t second)
{
    if (second == 60)
        second = 59;
    // The month is tested first, so the narrowing to int and the month length see only 1..12. A
    // result of 0 is also the valid time 1970-01-01 00:00:00.
    if (month < 1 || month > 12 || day < 1 || day > DATE_DaysInMonth(int(month - 1), year) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;
    // The bound on the year keeps the multiplication up to seconds well inside 64 bits.
    if (year < INT32_MIN || year > INT32_MAX)
        return 0;
    return ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
}

bool DATE_BreakDownTime(int64_t seconds, DateParts *parts)
{
    if (seconds < DATE_TIME_MIN || seconds > DATE_TIME_MAX)
        return false;
    // Rounding down keeps inDay in 0..86399 for negative times too: -1 gives day -1 and 23:59:59.
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t inDay = seconds - days * 86400;
    // Civil date from the day number, in 400-year eras.
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, which gives the year of the era, 0..399. Day
    // 0 has doe 135080: (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverse of the month formula in DaysFromCivil, with 0 for March. Day 306 gives 1532 / 153 =
    // 10, which becomes January, and the year moves up by one.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    parts->second = uint32_t(inDay % 60);
    parts->minute = uint32_t(inDay / 60 % 60);
    parts->hour = uint32_t(inDay / 3600);
    parts->day = uint32_t(d);
    parts->month = uint32_t(m - 1);
    parts->year = y;
    parts->weekday = uint32_t(((days % 7) + 11) % 7);
    parts->yearDay = uint32_t(days - DaysFromCivil(y, 1, 1));
    return true;
}

void DATE_IsoWeek(const DateParts &parts, int *week, int64_t *year)
{
    const int isoWeekday = parts.weekday == 0 ? 7 : int(parts.weekday);
    // Week number by the Thursday rule; the sum is at least 4, so the division never sees a
    // negative value.
    int w = (int(parts.yearDay) + 1 - isoWeekday + 10) / 7;
    int64_t y = parts.year;
    // Early January may belong to the last week of the old year: Friday 2021-01-01 gives 6 / 7 =
    // 0, so week 53 of 2020. Late December may belong to week 1: Monday 2024-12-30 gives 53, but
    // 2024 has 52.
    if (w < 1) {
        --y;
        w = IsoWeeksInYear(y);
    } else if (w > IsoWeeksInYear(y)) {
        ++y;
        w = 1;
    }
    *week = w;
    *year = y;
}

const char *DATE_ZoneName(int minutes, bool dst)
{
    // An offset the daylight table lacks falls back to the standard one: 660 with dst gives
    // "SRET".
    const char *name = dst ? SearchZones(kDaylightZones, minutes) : nullptr;
    return name != nullptr ? name : SearchZones(kStandardZones, minutes);
}

void DATE_FormatTime(char *out, const char *format, int64_t seconds, int64_t offset)
{
    Out text(out);
    FormatInto(text, format, seconds, offset, 0);
}
