// GOTO of the analyser and pattern tables, which moves the shared track
// position to a time from the system zero point, and the timing window's
// search for the next change of one channel; every analyser and pattern
// window with tracking on follows the position they set.
#include "instruments/analyzer/tim.h"

#include <algorithm>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

namespace {

// The Goto dialog appends " /FILE" for the loaded file: GOTO only moves the
// track time, which every source shares, so the option is taken and has no
// effect.
void FileOption(uint64_t)
{
}

CmdEntry g_gotoOptions[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = FileOption,
     .helpKey = "@(=)t:a.goto"},
    {},
};

} // namespace

void TIM_GotoCommand()
{
    const uint32_t type = CBF_ParseValue(PAR_TIME | PAR_EMPTY | CBF_VAL_OPTIONS);
    const int64_t value = PAR_Result.value.t.time;
    CBF_ParseOptions(g_gotoOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || type != PAR_TIME)
        return;
    // Stamps and values are outside input: the sum wraps instead of overflowing.
    TIM_SetTrackTime(int64_t(uint64_t(COM_ZeroPoint()) + uint64_t(value)), nullptr);
}

int TIM_SearchChange(TimTimingView &v, const TimColumn &column, bool backwards)
{
    if (v.source == nullptr || column.item.value == nullptr)
        return TIM_CHANGE_NONE;
    const TimSampleSource &s = *v.source;
    if (s.refresh() == TIM_REFRESH_BUSY)
        return TIM_CHANGE_NONE;
    const int32_t first = 0, last = *s.lastIndex;
    const int64_t zero = int64_t(*s.zeroRecord);
    TimSampleRecord record;
    int32_t r = int32_t(std::clamp<int64_t>(int64_t(v.cursorRecord) + zero, first, std::max(last, first)));
    if (last >= first) {
        // The record in effect at the cursor.
        s.readRecord(r, &record);
        if (TIM_PixelOfTime(v, int64_t(record.time)) < v.cursorPixel && r < last) {
            TimSampleRecord next;
            s.readRecord(r + 1, &next);
            if (TIM_PixelOfTime(v, int64_t(next.time)) <= v.cursorPixel)
                ++r;
        } else if (backwards && r > first) {
            --r;
        }
        s.readRecord(r, &record);
    }
    const uint32_t start = column.item.value(column, record);
    const int64_t remaining = backwards ? int64_t(r) - first : int64_t(last) - r;
    const int step = backwards ? -1 : 1;
    for (int64_t steps = 1;; ++steps) {
        const int64_t index = int64_t(r) + step * steps;
        if (index > last || index < first) {
            MSG_Notice("no more changes");
            return TIM_CHANGE_NONE;
        }
        s.readRecord(int32_t(index), &record);
        if (column.item.value(column, record) != start) {
            if (v.trackMode == 0)
                v.trackMode = TIM_TRACK_ONE_SHOT;
            v.foundRecord = int32_t(backwards ? index + 1 : index);
            TIM_SetTrackTime(int64_t(record.time), nullptr);
            return TIM_CHANGE_FOUND;
        }
        if (remaining > 0) {
            DSP_SetProgress(int(std::min<int64_t>(steps * 200 / remaining, 200)), "Searching Change...");
            if (WIN_CheckBreak()) {
                WIN_ShowInterrupted();
                return TIM_CHANGE_INTERRUPTED;
            }
        }
    }
}
