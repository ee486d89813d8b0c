// The script engine's side of command execution. No script runs yet: errors
// need no reaction beyond the report, and a macro assignment only remembers
// its name.
#include "core/script/scm.h"

#include <string>

namespace {
std::string g_lastMacro;
} // namespace

bool SCM_OnError() { return true; }
void SCM_AssignMacro(const char *name) { g_lastMacro = name ? name : ""; }
const char *SCM_LastMacroName() { return g_lastMacro.c_str(); }
int SCM_RunState() { return SCM_Running ? 2 : 0; }
bool SCM_HaltedAtBreakpoint() { return false; }
bool SCM_GlobalFrameCurrent() { return true; }
const char *SCM_ScriptFileName() { return ""; }
