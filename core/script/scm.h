// SCM_: the SCRIPTUM script engine as the rest of the core uses it.
#pragma once

#include <cstdint>

// Set while a script runs; read by the main loop and the host's wait.
extern uint8_t SCM_Running;
// Millisecond tick of the armed ON TIME event; 0 = none.
extern uint32_t SCM_OnTimeDeadline;

// One pass of the script run loop while a script runs.
void SCM_RunLoop();
// Raises a script event ("ALWAYS", "TIME", "KEY 0108", ...); non-zero when an
// enabled ON handler ran.
int SCM_RaiseEvent(const char *eventName);
// Continues a stopped script (host event 0x2280); "#scm_notrun" when none.
void SCM_ContinueScript(int mode);
// The reaction to a user break: ON STOP handler, else the script stops.
void SCM_HandleStop();
// Called when a command failed or was aborted; nothing outside a script.
void SCM_HandleCommandError();
