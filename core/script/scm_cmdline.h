// What the command interpreter needs of the script engine: its reaction to
// failed commands, macro assignment and the run state for the state line.
#pragma once

// A command from a script (or any non-typed source) failed.
void SCM_HandleCommandError();
// An error was reported; false when an ON ERROR handler ran.
bool SCM_OnError();
// "&name=value": the value is read from the parse cursor.
void SCM_AssignMacro(const char *name);
// 0 no script, 1 halted (breakpoint or break), 2 running.
int SCM_RunState();
// True when a halted script stopped at a breakpoint.
bool SCM_HaltedAtBreakpoint();
// True when the current script frame is the global frame.
bool SCM_GlobalFrameCurrent();
// File name of the running script's frame, "" when none.
const char *SCM_ScriptFileName();
