// COM_: general commands.
#pragma once

#include <cstddef>
#include <cstdint>

// Leaves the program with the exit code unless a device module objects;
// returns the objection.
int COM_AbortProgram(int exitCode);
// QUIT: asks the device modules whether the program may end, then ends it
// with the exit code; returns the objection when one objects.
int COM_Quit(int exitCode);
// Ends the program at once: the script channels are closed (nothing written
// is lost), every device module's exit hook runs, then the host quits.
[[noreturn]] void COM_ExitProgram(int exitCode, const char *text);
// Handler of QUIT [<ret>].
void COM_QuitCommand(uint64_t arg);


struct FuncTableEntry;

// The stored result of the Eval command, read by EVAL(), EVAL.STRing() and
// EVAL.TYPE(): a number and its type mask, or a text.
constexpr size_t COM_EVAL_STRING_MAX = 4199;
// Stores a number and clears the text.
void COM_SetEvalValue(uint64_t value, uint32_t typeMask);
// Stores the text (cut to 4199 characters) and sets the number to 0.
void COM_SetEvalString(const char *text, uint32_t typeMask);
uint32_t COM_GetEvalType();
// Handler of the Eval command: evaluates its argument (every type) and
// stores the result.
void COM_CmdEval(uint64_t arg);
// The EVAL group of the common function table.
extern const FuncTableEntry COM_EvalFunctionGroup[];

struct CmdEntry;

// RADIX, ERROR, ZERO, TOOLBAR, STATUSBAR and SOFTKEYS, included in the
// top-level table.
extern CmdEntry COM_GeneralCommands[];
// ERROR.RESet: clears the last-error capture of the message line.
void COM_ResetLastError();
// The ZERO offsets in ticks: the zero point and the second (file) offset.
int64_t COM_ZeroPoint();
int64_t COM_ZeroSecondOffset();
// Called after ZERO changed an offset.
void COM_SetZeroHook(void (*hook)());
// The toolbar and status-bar flags (ON at start).
bool COM_ToolbarOn();
bool COM_StatusbarOn();
