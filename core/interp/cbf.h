// CBF_: the command interpreter: command tables, line execution, parse
// context, argument helpers and error traps.
#pragma once

#include <cstdint>

// Calls fn(arg) under an error trap; 1 when it returned, 0 when an error
// unwound it. Traps nest; each unwind reaches the innermost one.
int CBF_CallWithErrorTrap(void (*fn)(uint64_t), uint64_t arg);
// Executes a command text under an error trap; 1 when no error was raised.
int CBF_ExecuteString(const char *text);
// Finishes the current command line after it ran or was aborted (typed lines
// leave the command line, lines with a syntax error stay for editing).
void CBF_CommitCommandLine(int flag);
// Recomputes the command-line prompt of the current mode.
void CBF_RefreshPrompt();
// Makes the current device module's target descriptor current.
void CBF_SelectModuleTarget();
// Clears the SILENT command prefix state.
void CBF_ClearSilentPrefix();
