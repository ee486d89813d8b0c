// The script toolbar: Stop and Continue, usable only while a script runs.
// The base mode's status line hands out its state callback, which the
// screen update calls to bring the locks up to date before it sends the bar.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"

namespace {

enum : int { kRowStop = 1, kRowContinue = 2 };
constexpr int kEventUpdateLocks = 1;

} // namespace

CmdEntry SCM_ToolbarTable[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "SCRIPTUM"},
    {.kindFlags = CMD_BUTTON, .shortName = "STOP", .display = "[:pstop] Stop"},
    {.kindFlags = CMD_BUTTON, .shortName = "CONT", .display = "[:pgo] Continue"},
    {},
};

CmdEntry *SCM_UpdateToolbarLocks(int event)
{
    if (event != kEventUpdateLocks)
        return nullptr;
    const bool running = SCM_CurrentFrame != &SCM_Frames[0];
    CBF_SetEntryLocked(&SCM_ToolbarTable[kRowStop], !running);
    CBF_SetEntryLocked(&SCM_ToolbarTable[kRowContinue], !running);
    return SCM_ToolbarTable;
}
