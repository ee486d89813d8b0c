// GOTO of the analyser and pattern tables: moves the shared track position
// to a time from the system zero point, which every analyser and pattern
// window with tracking on follows.
#include "instruments/analyzer/tim.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/values/par.h"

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
