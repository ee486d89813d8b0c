// SCM_: the SCRIPTUM script engine as the rest of the core uses it.
// Sources: pbreak_commands.cpp, scm_blocks.cpp, scm_cache.cpp,
// scm_channels.cpp, scm_debug.cpp, scm_events.cpp, scm_flow.cpp,
// scm_frames.cpp, scm_listwin.cpp, scm_load.cpp, scm_macros.cpp,
// scm_output.cpp, scm_pedit.cpp, scm_run.cpp, scm_selection.cpp,
// scm_stackview.cpp, scm_tables.cpp, scm_toolbar.cpp, scm_wait.cpp.
#pragma once

#include <cstddef>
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
// Starts a step of the loaded script (host event 0x2280 and the step
// commands): 1 single step, 2 step over, 3 step out; "#scm_notrun" when
// no script is loaded.
void SCM_SetStepping(int mode);
// The reaction to a user break: 1 the script stopped, 0 an ON STOP handler ran.
int SCM_HandleStop();
// Called when a command failed or was aborted; nothing outside a script.
void SCM_HandleCommandError();

// --- Used by the window manager ---------------------------------------------

// The key that the host routed back for a waiting INKEY (event 0x620F).
void SCM_SetInkeyCode(uint32_t code);
// Switches the current output area's view to line input ("#scm_noinparea"
// without a usable view); for ENTER the running script stops until the line.
void SCM_BeginAreaInput(bool forEnter);
// Called by the area view when the user has typed a line.
struct WinRecord;
void SCM_AreaInputDone(WinRecord *view, const char *line);

// Halts the running script while the host shows a dialog or takes a
// screenshot; SCM_Resume lets it go on when the answer came.
void SCM_StopRunning();
void SCM_Resume();
// The result text of the current script frame (not of frame 0).
void SCM_SetFrameResult(const char *text);

// Called by the InterCom answer handler: the other instance answered.
void SCM_IntercomWaitDone();
// INTERCOM.WAIT (a row of the INTERCOM group).
void SCM_IntercomWaitCommand(uint64_t arg);

// --- Used by the debugger's windows ------------------------------------------

// The text of the current selection in the listing window or the stack view.
constexpr int SCM_SELECTION_SIZE = 4200;
extern char SCM_SelectionText[SCM_SELECTION_SIZE];
// The span of the word, macro reference or bracketed expression at a column
// of a line (columns with TABs expanded); 1 found, 0 nothing there.
int SCM_FindWordAt(const char *line, int column, int *first, int *last);
// Copies a span of a line into SCM_SelectionText; an empty text when the
// span lies outside the line or is 257 characters or longer.
void SCM_CopySelectedText(const char *line, int first, int last);
// The tooltip text of SCM_SelectionText: the selection, its macro expansion
// and its value, at most size - 1 characters (255 at the most); 1 when there
// is something to show.
int SCM_DescribeSelection(char *output, size_t size);
// Evaluates a text as one value of the types in the mask without ending the
// current command and without a message; 1 success, 0 error.
int SCM_EvaluateQuiet(const char *text, uint32_t typeMask);

// The script toolbar (Stop, Continue) and its state callback, handed out by
// the base mode's status line: for event 1 Stop and Continue are enabled
// while a script runs and greyed otherwise, and the table is returned;
// other events give null.
struct CmdEntry;
extern CmdEntry SCM_ToolbarTable[];
CmdEntry *SCM_UpdateToolbarLocks(int event);

// --- Used by the command interpreter ---------------------------------------

// An error was reported; false when an ON ERROR handler ran.
bool SCM_OnError();
// "&name=value": the value is read from the parse cursor.
void SCM_AssignMacro(const char *name);
// Assigns a text to the macro "&name" as "&name=" would; false when the
// name is no valid macro name.
bool SCM_AssignMacroText(const char *name, const char *text);
// Formats the rest of the command line as PRINT does and sends the line to
// a target of SCM_PrintValues (pipe channel n: 1000 + n).
void SCM_PrintToTarget(int target);
// Name given to the last macro assignment.
const char *SCM_LastMacroName();
// The STOre item GLOBAL: "GLOBAL &name" and "&name=\"value\"" (quotes
// doubled) for every macro of the global frame, oldest first so that a
// replay leaves the newest of a name in front; an empty line after them.
void SCM_StoreGlobalMacros();
// 0 no script, 1 halted (breakpoint or break), 2 running.
int SCM_RunState();
// True when a halted script stopped at a breakpoint.
bool SCM_HaltedAtBreakpoint();
// True when the current script frame is the global frame.
bool SCM_GlobalFrameCurrent();
// File name of the running script's frame, "" when none.
const char *SCM_ScriptFileName();
// Directory of the running script's frame, "" when none.
const char *SCM_ScriptDirectory();

// --- Start-up, tables and functions -----------------------------------------

// Start-up state and full reset: every channel closed, frame 0 current.
void SCM_Init();
// The script engine's command table (included into the top-level table).
struct CmdEntry;
extern CmdEntry SCM_CommandTable[];
// The engine's rows of the built-in function table.
struct FuncTableEntry;
extern const FuncTableEntry SCM_FunctionGroup[];

// --- Test hooks ---------------------------------------------------------------

// Called with every line the engine writes into a text area (PRINT, ECHO,
// PRINTF, STOP), after it was written; continued is true when the line
// continues (and replaces) the area's last line. Null: none.
extern void (*SCM_AreaLineHook)(int area, const char *text, bool continued);
// 1-based line number of the statement that ran last (0 none); after an
// error it names the failing line.
int SCM_LastStatementLine();
// Error column within that statement when it failed with a syntax error, -1 none.
int SCM_LastErrorColumn();

// Closes every script file channel; failures are not reported (the program
// is ending).
void SCM_CloseAllChannelsQuietly();

// Script levels a logged line is indented by: script calls (GOSUB included),
// with withBlocks also the blocks (IF, WHILE, RePeaT, ...).
int SCM_LogDepth(bool withBlocks);

// --- Used by dialogs, menus and the definition-file loader ---------------------

// Runs a text as an anonymous script "()": lines separated by zero bytes,
// the number of lines and the text's length; the callback (may be null)
// runs when it ends.
void SCM_RunScriptText(const char *text, uint32_t lines, size_t length, void (*callback)(void *), void *arg);
// The "(" block that follows the running command in a script, when the
// command line holds nothing more: copied line by line into the
// pseudo-buffer "(" script ")" extension of the kind (macros expanded as the
// block's flags or expandDefault say), the script moved behind the block and
// the buffer's name copied to nameOut. Null when there is no such block.
struct EditFileKind;
struct EditBuffer;
// Runs an editor's text as a script under the file's name without saving
// it (the PEDIT buttons); in single step it stops at its first statement.
void SCM_RunTextAsFile(const char *text, size_t length, const char *name);
EditBuffer *SCM_TakeEmbeddedBlock(const EditFileKind *kind, char *nameOut, size_t size, bool expandDefault);
