// The script engine's entry points. No script can be loaded yet, so none ever
// runs and no ON handler is ever armed.
#include "core/script/scm.h"

#include "core/interp/err.h"

uint8_t SCM_Running = 0;
uint32_t SCM_OnTimeDeadline = 0;

void SCM_RunLoop() {}

int SCM_RaiseEvent(const char *eventName)
{
    (void)eventName;
    return 0;
}

void SCM_ContinueScript(int mode)
{
    (void)mode;
    ERR_Abort("#scm_notrun");
}

void SCM_HandleStop() {}

void SCM_HandleCommandError() {}
