// Calendar names.
#include "core/values/date.h"

namespace {

const char *const kMonthNames[13] = {
    " ",       "January",  "February", "March",  "April",    "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Every abbreviation sits in a 4-byte slot.
const char kMonthAbbrevs[13][4] = {
    "   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

int Slot(int month)
{
    return month >= 1 && month <= 12 ? month : 0;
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
