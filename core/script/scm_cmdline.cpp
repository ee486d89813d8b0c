// The script engine's side of command execution. No script runs yet: errors
// need no reaction and no macro is stored.
#include "core/script/scm_cmdline.h"

void SCM_HandleCommandError() {}
bool SCM_OnError() { return true; }
void SCM_AssignMacro(const char *name) { (void)name; }
int SCM_RunState() { return 0; }
bool SCM_HaltedAtBreakpoint() { return false; }
bool SCM_GlobalFrameCurrent() { return true; }
const char *SCM_ScriptFileName() { return ""; }
