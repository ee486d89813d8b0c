// The hidden diagnostic command table: service commands without display
// texts or help keys, included into the top-level table but never offered.
#include "link/diag.h"

#include "jtag/jam.h"

#include "core/values/par.h"

namespace {

// DIAGOPT <option>: the option word the expression parser reads (bit 0: the
// PAR-Diagnose dump).
void DiagOptCommand(uint64_t)
{
    uint32_t type = CBF_ParseNumber("<option> ");
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        PAR_DiagOptionWord = type == PAR_EMPTY || type == 0 ? 0 : uint32_t(PAR_Result.value.i);
}

} // namespace

CmdEntry DIAG_CommandTable[] = {
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .longName = "DIAGOPT", .arg = {.num = 0}, .handler = DiagOptCommand},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .longName = "LOADJAM", .arg = {.num = 0}, .handler = JAM_LoadCommand},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .longName = "LOADJBC", .arg = {.num = 1}, .handler = JAM_LoadCommand},
    {},
};
