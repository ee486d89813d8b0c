// The track position shared by the analyser and pattern windows, the search
// for the record in effect at a time, and the commands the list window's
// Set Ref and Set Zero run at its cursor.
#include "instruments/analyzer/tim.h"

#include <cstdio>

#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/values/func.h"

namespace {

TimTrackPosition g_track;

int64_t TimeOf(const TimSampleSource &source, int32_t index)
{
    TimSampleRecord r;
    source.readRecord(index, &r);
    return int64_t(r.time);
}

// A live source without the pattern flag also counts as armed when TIM_Present() is false, so no
// command is built from it then.
bool Armed(const TimSampleSource &source)
{
    return (source.flags & TIM_SOURCE_LIVE_OR_PATTERN) && !(source.flags & TIM_SOURCE_PATTERN) &&
           (TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED || !TIM_Present());
}

// The record's time from the zero point in the 20-character long form.
std::string LongTimeFromZero(const TimSampleSource &source, int32_t cursor)
{
    char text[32] = {};
    int64_t t = int64_t(uint64_t(TimeOf(source, cursor)) - uint64_t(COM_ZeroPoint()));
    CONV_FormatTimeLong(text, t);
    return text;
}

bool Settable(const TimSampleSource &source, int32_t cursor)
{
    return cursor >= 0 && cursor <= *source.lastIndex && !Armed(source);
}

} // namespace

TimTrackPosition &TIM_Track()
{
    return g_track;
}

// The origin identifies who set the position: TIM_ViewTrackPoll skips one whose origin is its own,
// so a window does not chase its own cursor.
void TIM_SetTrackTime(int64_t time, const void *origin)
{
    g_track.time = time;
    g_track.request = 1;
    g_track.origin = origin;
    FUNC_SetTrackTime(time);
}

// Binary search for the last record whose time is not after the given one, which needs the records
// in time order. With times 10, 20, 30, 40, time 25 gives index 1, time 5 gives -1 and time 45
// gives 4, one past the end. Among equal stamps the last is found. An empty source gives 0.
int32_t TIM_RecordAtTime(const TimSampleSource &source, int64_t time)
{
    int64_t n = int64_t(*source.lastIndex) + 1;
    if (n <= 0)
        return 0;
    int64_t lo = 0;
    // The candidates are the n records from lo on. n shrinks in each round, so the loop ends even
    // on unsorted stamps.
    while (n > 1) {
        int64_t half = n / 2, mid = lo + half;
        if (TimeOf(source, int32_t(mid)) <= time) {
            lo = mid;
            n -= half;
        } else {
            n = half;
        }
    }
    if (lo != 0) {
        if (lo == *source.lastIndex && TimeOf(source, int32_t(lo)) < time)
            return int32_t(lo + 1);
        return int32_t(lo);
    }
    return time < TimeOf(source, 0) ? -1 : 0;
}

// An empty result means no command: the cursor is off the records or the source is armed. The
// record number is relative to the zero record and so can be negative.
std::string TIM_SetRefCommand(const TimSampleSource &source, int32_t cursor)
{
    if (!Settable(source, cursor))
        return "";
    int64_t n = int64_t(cursor) - int64_t(*source.zeroRecord);
    std::string time = LongTimeFromZero(source, cursor);
    source.afterDraw();
    char text[80];
    std::snprintf(text, sizeof text, "%s%s %lld.%s", (source.flags & TIM_SOURCE_PATTERN) ? "P.REF " : "A.REF ",
                  time.c_str(), static_cast<long long>(n), &source == &TIM_FileSource() ? " /FILE" : "");
    return text;
}

std::string TIM_SetZeroCommand(const TimSampleSource &source, int32_t cursor)
{
    if (!Settable(source, cursor))
        return "";
    std::string time = LongTimeFromZero(source, cursor);
    source.afterDraw();
    return "ZERO " + time;
}
