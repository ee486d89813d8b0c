// Leaving the program: ABORT ends it at once, QUIT asks the device modules
// first. Either way the files scripts opened are flushed and closed, so
// nothing written through a channel is lost, whichever way the program ends.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/host.h"
#include "core/script/scm.h"
#include "core/values/par.h"

int COM_AbortProgram(int exitCode)
{
    SCM_CloseAllChannelsQuietly();
    HOST_QuitProgram(exitCode);
}

void COM_ExitProgram(int exitCode, const char *text)
{
    SCM_CloseAllChannelsQuietly();
    DEVMOD_ExitAll();
    HOST_QuitProgram(exitCode, text);
}

int COM_Quit(int exitCode)
{
    int objection = DEVMOD_Query(0);
    if (objection != 0)
        return objection;
    COM_ExitProgram(exitCode, nullptr);
}

void COM_QuitCommand(uint64_t)
{
    uint32_t type = CBF_ParseNumber("  <ret>  ");
    int code = type == PAR_EMPTY ? 0 : int(PAR_Result.value.i);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    COM_Quit(code);
}
