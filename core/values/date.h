// DATE_: calendar names and date texts.
#pragma once

#include <cstdint>

// "January" to "December" for 1 to 12, " " for any other month.
const char *DATE_MonthName(int month);
// "Jan" to "Dec" (terminated 4-byte slots), three blanks for any other month.
const char *DATE_MonthAbbrev(int month);

// The host's calendar time in seconds (operating-system driver function 6).
int64_t DATE_HostTimeStamp();
