// The script engine's command tables (included into the top-level table) and
// its rows of the built-in function table.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/values/par.h"
#include "remote/intercom.h"

// Handlers (one file each by topic).
void SCM_DoCommand(uint64_t arg);
void SCM_StopCommand(uint64_t arg);
void SCM_ContinueCommand(uint64_t arg);
// Serves two words: GOTO passes 0 and GOTONE passes 1.
void SCM_GotoCommand(uint64_t arg);
// Split like SCM_GotoCommand, with 0 for JUMPTO and 1 for JUMPTONE.
void SCM_JumptoCommand(uint64_t arg);
void SCM_GosubCommand(uint64_t arg);
// One handler for three declarations, told apart by the argument alone: LOCAL is 0, GLOBAL is 1
// and PRIVATE is 2. A changed number in a row would silently turn one kind of declaration into
// another.
void SCM_DeclareMacros(uint64_t arg);
void SCM_EntryCommand(uint64_t arg);
void SCM_ReturnCommand(uint64_t arg);
void SCM_IfCommand(uint64_t arg);
void SCM_ElseCommand(uint64_t arg);
void SCM_RepeatCommand(uint64_t arg);
void SCM_WhileCommand(uint64_t arg);
void SCM_EndCommand(uint64_t arg);
void SCM_EnddoCommand(uint64_t arg);
// Reached from two tables: the top-level WAIT passes 0, and WAIT under SCREEN passes 1.
void SCM_WaitCommand(uint64_t arg);
void SCM_BeepCommand(uint64_t arg);
void SCM_TimeoutCommand(uint64_t arg);
// The argument is the mode itself: 0 for OFF, 1 for ON, 2 for ALWAYS.
void SCM_ScreenSetMode(uint64_t arg);
void SCM_ScreenDisplay(uint64_t arg);
// Handles the SCREEN word itself. Its row names a subtable but installs this function where PMACRO
// and INTERCOM use CBF_SubTableHandler.
void SCM_ScreenCommand(uint64_t arg);
// PARAMETERS passes 1 and RETURNVALUES passes 0, the reverse of the usual pattern here in which
// the plain form of a command is 0.
void SCM_ParametersCommand(uint64_t arg);
// LOCK passes 1 and UNLOCK 0, so the argument is the new state and not a toggle.
void SCM_PmacroLock(uint64_t arg);
// The argument is again the new state: 1 for EXPLICIT, 0 for IMPLICIT.
void SCM_PmacroExplicit(uint64_t arg);
// Also reached from the Reset button of the stack view, which sends the text PMACRO.RESET through
// the command interpreter instead of calling this function.
void SCM_PmacroResetCommand(uint64_t arg);
// Shared by ECHO, PRINT, TITLE and SUBTITLE. The argument is an output target code converted by
// Target, so it has to be turned back into a signed number before it is compared with the SCM_OUT_
// constants.
void SCM_PrintCommand(uint64_t arg);
// PRINTF passes 0 and SPRINTF passes 1.
void SCM_PrintfCommand(uint64_t arg);
void SCM_OpenCommand(uint64_t arg);
void SCM_CloseCommand(uint64_t arg);
void SCM_ReadCommand(uint64_t arg);
void SCM_WriteCommand(uint64_t arg);
void SCM_WritebCommand(uint64_t arg);
void SCM_AppendCommand(uint64_t arg);
// ON passes 0 and GLOBALON passes 1; the event and action words that can follow have tables of
// their own below.
void SCM_OnCommand(uint64_t arg);
// Takes the events that are a bare word, numbered 0 for ERROR, 1 for STOP and 2 for ALWAYS.
void SCM_OnEventName(uint64_t arg);
void SCM_OnKeyEvent(uint64_t arg);
void SCM_OnCmdEvent(uint64_t arg);
void SCM_OnTimeEvent(uint64_t arg);
// Receives an SCM_ACT_ code directly, so a new action that needs no other treatment is a matter of
// one more row.
void SCM_OnAction(uint64_t arg);
void SCM_EnterCommand(uint64_t arg);
void SCM_InkeyCommand(uint64_t arg);
// Three commands share it: PSTEP passes 1, PSTEPOVER 2 and PSTEPOUT 3. No row passes 0.
void SCM_PstepCommand(uint64_t arg);
void SCM_PskipCommand(uint64_t arg);
void SCM_PlistCommand(uint64_t arg);
void SCM_PeditCommand(uint64_t arg);
// Defined with the stack view. It ignores its argument, but needs the parameter to fit the handler
// type of the tables.
void SCM_OpenStackView(uint64_t arg);

// The FCT_ functions share one signature so that they fit the impl field: the value goes out
// through result, and args is an array of pointers to the arguments. How many there are is stated
// only in the function's row in SCM_FunctionGroup, so a function must not read more entries than
// its row declares.
void FCT_FileName(ParValue *result, const ParValue *const *args);
void FCT_LineNumber(ParValue *result, const ParValue *const *args);
void FCT_CallerFile(ParValue *result, const ParValue *const *args);
void FCT_CallerLine(ParValue *result, const ParValue *const *args);
void FCT_ArgSize(ParValue *result, const ParValue *const *args);
// Takes one integer, while FCT_ArgSize takes no argument at all.
void FCT_Arg(ParValue *result, const ParValue *const *args);
void FCT_FileOpen(ParValue *result, const ParValue *const *args);
void FCT_FileEof(ParValue *result, const ParValue *const *args);
// Stands behind two names, FILE.EOFLASTREAD and EOF, so a change here affects scripts that use
// either of them.
void FCT_FileEofLastRead(ParValue *result, const ParValue *const *args);

namespace {

// Two's complement of a small negative target, as a table argument.
constexpr uint64_t Target(int target) { return uint64_t(int64_t(target)); }

// Words that may follow SCREEN. Three rows share SCM_ScreenSetMode and differ only in their
// number, while WAIT borrows the handler of the top-level command. AL and ALWAYS are two spellings
// of one row, and the capitals in its display text show the short one. As in the other tables
// here, the empty entry comes last, and a row added after it would lie beyond the end mark.
CmdEntry g_screenTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "DISPLAY", .display = " display ", .arg = {.num = 0},
     .handler = SCM_ScreenDisplay, .helpKey = "@(=):screen."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "WAIT", .display = "  WAIT   ", .arg = {.num = 1},
     .handler = SCM_WaitCommand, .helpKey = "@(=):screen.wait"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OFF", .display = "   OFF   ", .arg = {.num = 0},
     .handler = SCM_ScreenSetMode, .helpKey = "@(=):screen.off"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ON", .display = "   ON    ", .arg = {.num = 1},
     .handler = SCM_ScreenSetMode, .helpKey = "@(=):screen.on"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "AL", .longName = "ALWAYS", .display = " ALways  ", .arg = {.num = 2},
     .handler = SCM_ScreenSetMode, .helpKey = "@(=):screen.al"},
    {},
};

// Words that may follow PMACRO. LOCK and UNLOCK, and EXPLICIT and IMPLICIT, are pairs with one
// handler each, so both rows of a pair have to be kept in step. LIST has only a long name, and its
// help key ends with the bare dot where the other rows add their word.
CmdEntry g_pmacroTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "LIST", .display = "  list   ", .arg = {.num = 0},
     .handler = SCM_OpenStackView, .helpKey = "@(=):pmacro."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "LOCK", .display = "  LOCK   ", .arg = {.num = 1},
     .handler = SCM_PmacroLock, .helpKey = "@(=):pmacro.lock"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "UNLOCK", .display = " UNLOCK  ", .arg = {.num = 0},
     .handler = SCM_PmacroLock, .helpKey = "@(=):pmacro.unlock"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EXPLICIT", .display = "EXPLICIT ", .arg = {.num = 1},
     .handler = SCM_PmacroExplicit, .helpKey = "@(=):pmacro.explicit"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "IMPLICIT", .display = "IMPLICIT ", .arg = {.num = 0},
     .handler = SCM_PmacroExplicit, .helpKey = "@(=):pmacro.implicit"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .arg = {.num = 0},
     .handler = SCM_PmacroResetCommand, .helpKey = "@(=):pmacro.res"},
    {},
};

// Commands for debugging scripts, merged into SCM_CommandTable through its "debug" row, so they
// are typed at the top level without a prefix. PBREAK and PMACRO both open a subtable, but PBREAK
// brings its own handler and a table defined elsewhere, while PMACRO uses the general handler.
// g_pmacroTable must stay defined above this table, because its address is taken here.
CmdEntry g_debugTable[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "PBREAK", .display = "PBREAK", .arg = {.table = SCM_PbreakTable},
     .handler = SCM_PbreakCommand, .helpKey = "@(=):pbreak"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "PMACRO", .display = "PMACRO", .arg = {.table = g_pmacroTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):pmacro"},
    {.kindFlags = CMD_COMMAND, .shortName = "PLIST", .display = "PLIST", .arg = {.num = 0},
     .handler = SCM_PlistCommand, .helpKey = "@(=):plist"},
    {.kindFlags = CMD_COMMAND, .shortName = "PEDIT", .display = "PEDIT", .arg = {.num = 0},
     .handler = SCM_PeditCommand, .helpKey = "@(=):pedit"},
    {.kindFlags = CMD_COMMAND, .shortName = "PSTEP", .display = "PSTEP", .arg = {.num = 1},
     .handler = SCM_PstepCommand, .helpKey = "@(=):pstep"},
    {.kindFlags = CMD_COMMAND, .shortName = "PSTEPOVER", .display = "PSTEPOVER", .arg = {.num = 2},
     .handler = SCM_PstepCommand, .helpKey = "@(=):pstepover"},
    {.kindFlags = CMD_COMMAND, .shortName = "PSTEPOUT", .display = "PSTEPOUT", .arg = {.num = 3},
     .handler = SCM_PstepCommand, .helpKey = "@(=):pstepout"},
    {.kindFlags = CMD_COMMAND, .shortName = "PSKIP", .display = "PSKIP", .arg = {.num = 0},
     .handler = SCM_PskipCommand, .helpKey = "@(=):pskip"},
    {},
};

// Input and output commands, merged into SCM_CommandTable through its "i / o" row. The output
// targets are negative, so they go through Target: a target of -2, for example, is stored as
// 0xFFFFFFFFFFFFFFFE and becomes -2 again when cast back to a signed 64-bit number. Without that
// conversion a negative constant would be a narrowing error inside the braces. INTERCOM is the one
// row here that opens a subtable, and its table comes from the intercom header.
CmdEntry g_ioTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "ECHO", .display = "ECHO", .arg = {.num = Target(SCM_OUT_ECHO)},
     .handler = SCM_PrintCommand, .helpKey = "@(=):echo"},
    {.kindFlags = CMD_COMMAND, .shortName = "PRINT", .display = "PRINT", .arg = {.num = Target(SCM_OUT_PRINT)},
     .handler = SCM_PrintCommand, .helpKey = "@(=):print"},
    {.kindFlags = CMD_COMMAND, .shortName = "PRINTF", .display = "PRINTF", .arg = {.num = 0},
     .handler = SCM_PrintfCommand, .helpKey = "@(=):printf"},
    {.kindFlags = CMD_COMMAND, .shortName = "SPRINTF", .display = "SPRINTF", .arg = {.num = 1},
     .handler = SCM_PrintfCommand, .helpKey = "@(=):sprintf"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENTER", .display = "ENTER", .arg = {.num = 0},
     .handler = SCM_EnterCommand, .helpKey = "@(=):ENTER"},
    {.kindFlags = CMD_COMMAND, .shortName = "INKEY", .display = "INKEY", .arg = {.num = 0},
     .handler = SCM_InkeyCommand, .helpKey = "@(=):INKEY"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "INTERCOM", .display = "INTERCOM", .arg = {.table = INTERCOM_CommandTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):intercom"},
    {.kindFlags = CMD_COMMAND, .shortName = "OPEN", .display = "OPEN", .arg = {.num = 0},
     .handler = SCM_OpenCommand, .helpKey = "@(=):OPEN"},
    {.kindFlags = CMD_COMMAND, .shortName = "CLOSE", .display = "CLOSE", .arg = {.num = 0},
     .handler = SCM_CloseCommand, .helpKey = "@(=):CLOSE"},
    {.kindFlags = CMD_COMMAND, .shortName = "READ", .display = "READ", .arg = {.num = 0},
     .handler = SCM_ReadCommand, .helpKey = "@(=):READ"},
    {.kindFlags = CMD_COMMAND, .shortName = "WRITE", .display = "WRITE", .arg = {.num = 0},
     .handler = SCM_WriteCommand, .helpKey = "@(=):write"},
    {.kindFlags = CMD_COMMAND, .shortName = "WRITEB", .display = "WRITEB", .arg = {.num = 0},
     .handler = SCM_WritebCommand, .helpKey = "@(=):writeb"},
    {.kindFlags = CMD_COMMAND, .shortName = "APPEND", .display = "APPEND", .arg = {.num = 0},
     .handler = SCM_AppendCommand, .helpKey = "@(=):APPEND"},
    {.kindFlags = CMD_COMMAND, .shortName = "TITLE", .display = "TITLE", .arg = {.num = Target(SCM_OUT_TITLE)},
     .handler = SCM_PrintCommand, .helpKey = "@(=):title"},
    {.kindFlags = CMD_COMMAND, .shortName = "SUBTITLE", .display = "SUBTITLE",
     .arg = {.num = Target(SCM_OUT_SUBTITLE)}, .handler = SCM_PrintCommand, .helpKey = "@(=):subtitle"},
    {},
};

// The ON CMD words while there are none.
CmdEntry g_noCmdEvents[] = {
    {},
};

} // namespace

// Event words of ON and GLOBALON. ERROR, STOP and ALWAYS share a handler and are told apart by
// their number; KEY, CMD and TIME each have a handler of their own and pass 0, so their argument
// carries no information. CMD and COMMAND are the same row, and the display text CoMmanD marks the
// letters of the short form.
CmdEntry SCM_OnEventTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "ERROR", .display = "ERROR", .arg = {.num = 0},
     .handler = SCM_OnEventName},
    {.kindFlags = CMD_COMMAND, .shortName = "STOP", .display = "STOP", .arg = {.num = 1}, .handler = SCM_OnEventName},
    {.kindFlags = CMD_COMMAND, .shortName = "ALWAYS", .display = "ALWAYS", .arg = {.num = 2},
     .handler = SCM_OnEventName},
    {.kindFlags = CMD_COMMAND, .shortName = "KEY", .display = "KEY", .arg = {.num = 0}, .handler = SCM_OnKeyEvent},
    {.kindFlags = CMD_COMMAND, .shortName = "CMD", .longName = "COMMAND", .display = "CoMmanD", .arg = {.num = 0},
     .handler = SCM_OnCmdEvent},
    {.kindFlags = CMD_COMMAND, .shortName = "TIME", .display = "TIME", .arg = {.num = 0}, .handler = SCM_OnTimeEvent},
    {},
};

// The argument of every action word is the action code of its handler record.
CmdEntry SCM_OnActionTable[] = {
    {.kindFlags = CMD_COMMAND, .longName = "INHERIT", .display = " inherit ", .arg = {.num = SCM_ACT_INHERIT},
     .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND, .shortName = "GOTO", .display = "  GOTO   ", .arg = {.num = SCM_ACT_GOTO},
     .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND, .shortName = "JUMPTO", .display = " JUMPTO  ", .arg = {.num = SCM_ACT_JUMPTO},
     .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND, .shortName = "GOSUB", .display = "  GOSUB  ", .arg = {.num = SCM_ACT_GOSUB},
     .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND, .shortName = "DO", .display = "   DO    ", .arg = {.num = SCM_ACT_DO},
     .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND, .shortName = "CONT", .longName = "CONTINUE", .display = "CONTinue ",
     .arg = {.num = SCM_ACT_CONTINUE}, .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND, .shortName = "DEF", .longName = "DEFAULT", .display = " DEFault ",
     .arg = {.num = SCM_ACT_DEFAULT}, .handler = SCM_OnAction},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .shortName = "NOTHING", .display = " NOTHING ",
     .arg = {.num = SCM_ACT_DEFAULT}, .handler = SCM_OnAction},
    {},
};

// Table of the script commands. The first three rows pull in other tables instead of naming a
// command, and the first of them must stay at index 0, because SCM_CmdEventsInclude returns it by
// position. Several rows share a handler and differ only in the argument: DO, RUN and DODECRYPT
// pass 0, 1 and 2 to SCM_DoCommand. When adding such a row, check which numbers its handler
// already gets, here and in the subtables. A row with both a short and a long name, such as CONT
// and CONTINUE, answers to either.
CmdEntry SCM_CommandTable[] = {
    // The command words of ON CMD; locked while there are none.
    {.kindFlags = CMD_INCLUDE | CMD_F_LOCKED, .display = "commands", .arg = {.table = g_noCmdEvents}},
    {.kindFlags = CMD_INCLUDE, .display = "debug", .arg = {.table = g_debugTable}},
    {.kindFlags = CMD_INCLUDE, .display = "i / o", .arg = {.table = g_ioTable}},
    {.kindFlags = CMD_TRIE | CMD_F_HIDDEN},
    {.kindFlags = CMD_COMMAND, .shortName = "DO", .display = "DO", .arg = {.num = 0}, .handler = SCM_DoCommand,
     .helpKey = "@(=):do"},
    {.kindFlags = CMD_COMMAND, .shortName = "RUN", .display = "RUN", .arg = {.num = 1}, .handler = SCM_DoCommand,
     .helpKey = "@(=):run"},
    {.kindFlags = CMD_COMMAND, .shortName = "DODECRYPT", .display = "DODECRYPT", .arg = {.num = 2},
     .handler = SCM_DoCommand, .helpKey = "@(=):dodecrypt"},
    {.kindFlags = CMD_COMMAND, .shortName = "STOP", .display = "STOP", .arg = {.num = 0}, .handler = SCM_StopCommand,
     .helpKey = "@(=):stop"},
    {.kindFlags = CMD_COMMAND, .shortName = "CONT", .longName = "CONTINUE", .display = "CONTinue", .arg = {.num = 0},
     .handler = SCM_ContinueCommand, .helpKey = "@(=):cont"},
    {.kindFlags = CMD_COMMAND, .shortName = "GOTO", .display = "GOTO", .arg = {.num = 0}, .handler = SCM_GotoCommand,
     .helpKey = "@(=):goto"},
    // GOTONE and JUMPTONE are found when typed but never offered; they share
    // the help of GOTO and JUMPTO.
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .shortName = "GOTONE", .arg = {.num = 1}, .handler = SCM_GotoCommand,
     .helpKey = "@(=):goto"},
    {.kindFlags = CMD_COMMAND, .shortName = "JUMPTO", .display = "JUMPTO", .arg = {.num = 0},
     .handler = SCM_JumptoCommand, .helpKey = "@(=):jumpto"},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .shortName = "JUMPTONE", .arg = {.num = 1},
     .handler = SCM_JumptoCommand, .helpKey = "@(=):jumpto"},
    {.kindFlags = CMD_COMMAND, .shortName = "GOSUB", .display = "GOSUB", .arg = {.num = 0},
     .handler = SCM_GosubCommand, .helpKey = "@(=):gosub"},
    {.kindFlags = CMD_COMMAND, .shortName = "ON", .display = "ON", .arg = {.num = 0}, .handler = SCM_OnCommand,
     .helpKey = "@(=):on"},
    {.kindFlags = CMD_COMMAND, .shortName = "GLOBALON", .display = "GLOBALON", .arg = {.num = 1},
     .handler = SCM_OnCommand, .helpKey = "@(=):globalon"},
    {.kindFlags = CMD_COMMAND, .shortName = "PRIVATE", .display = "PRIVATE", .arg = {.num = 2},
     .handler = SCM_DeclareMacros, .helpKey = "@(=):private"},
    {.kindFlags = CMD_COMMAND, .shortName = "LOCAL", .display = "LOCAL", .arg = {.num = 0},
     .handler = SCM_DeclareMacros, .helpKey = "@(=):local"},
    {.kindFlags = CMD_COMMAND, .shortName = "GLOBAL", .display = "GLOBAL", .arg = {.num = 1},
     .handler = SCM_DeclareMacros, .helpKey = "@(=):global"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENTRY", .display = "ENTRY", .arg = {.num = 0},
     .handler = SCM_EntryCommand, .helpKey = "@(=):entry"},
    {.kindFlags = CMD_COMMAND, .shortName = "RETURN", .display = "RETURN", .arg = {.num = 0},
     .handler = SCM_ReturnCommand, .helpKey = "@(=):return"},
    {.kindFlags = CMD_COMMAND, .shortName = "IF", .display = "IF", .arg = {.num = 0}, .handler = SCM_IfCommand,
     .helpKey = "@(=):if"},
    {.kindFlags = CMD_COMMAND, .shortName = "ELSE", .display = "ELSE", .arg = {.num = 0}, .handler = SCM_ElseCommand,
     .helpKey = "@(=):else"},
    {.kindFlags = CMD_COMMAND, .shortName = "RPT", .longName = "REPEAT", .display = "RePeaT", .arg = {.num = 0},
     .handler = SCM_RepeatCommand, .helpKey = "@(=):rpt"},
    {.kindFlags = CMD_COMMAND, .shortName = "WHILE", .display = "WHILE", .arg = {.num = 0},
     .handler = SCM_WhileCommand, .helpKey = "@(=):while"},
    {.kindFlags = CMD_COMMAND, .shortName = "END", .display = "END", .arg = {.num = 0}, .handler = SCM_EndCommand,
     .helpKey = "@(=):end"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENDDO", .display = "ENDDO", .arg = {.num = 0},
     .handler = SCM_EnddoCommand, .helpKey = "@(=):enddo"},
    {.kindFlags = CMD_COMMAND, .shortName = "TIMEOUT", .display = "TIMEOUT", .arg = {.num = 0},
     .handler = SCM_TimeoutCommand, .helpKey = "@(=):timeout"},
    {.kindFlags = CMD_COMMAND, .shortName = "WAIT", .display = "WAIT", .arg = {.num = 0}, .handler = SCM_WaitCommand,
     .helpKey = "@(=):WAIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "BEEP", .display = "BEEP", .arg = {.num = 0}, .handler = SCM_BeepCommand,
     .helpKey = "@(=):BEEP"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SCREEN", .display = "SCREEN", .arg = {.table = g_screenTable},
     .handler = SCM_ScreenCommand, .helpKey = "@(=):SCREEN"},
    {.kindFlags = CMD_COMMAND, .shortName = "PARAMS", .longName = "PARAMETERS", .display = "PARAMETERS",
     .arg = {.num = 1}, .handler = SCM_ParametersCommand, .helpKey = "@(=):parameters"},
    {.kindFlags = CMD_COMMAND, .shortName = "RETURNVALUES", .display = "RETURNVALUES", .arg = {.num = 0},
     .handler = SCM_ParametersCommand, .helpKey = "@(=):returnvalues"},
    {},
};

// Returns the row itself and not a copy, so a change made through the pointer alters the live
// table, including its lock flag and the table it includes. The position is fixed in the code: a
// row inserted ahead of it would make this return the wrong entry without any error from the
// compiler.
CmdEntry *SCM_CmdEventsInclude() { return &SCM_CommandTable[0]; }
// Gives other files access to a table that the unnamed namespace hides from them. It is the same
// address that the include row starts with, so comparing the row's table with this result tells
// whether the row still points to the empty list, and storing it there puts the row back to its
// initial table.
CmdEntry *SCM_NoCmdEvents() { return g_noCmdEvents; }

// Rows for the built-in function table: each ties a name to its implementation and declares the
// result type and the arguments. Rows without argCount, such as __FILE__ and SCRIPTUM.ARG.SIZE,
// declare no arguments; the others take a single integer. EOF repeats FILE.EOFLASTREAD with the
// same implementation but carries PAR_FN_HIDDEN2 instead of PAR_FN_LISTED, so both rows must
// change together if that function's result or arguments change. The empty entry closes the group.
const FuncTableEntry SCM_FunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "__FILE__", .impl = FCT_FileName, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_LISTED, .name = "__LINE__", .impl = FCT_LineNumber, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "SCRIPTUM.CALLER.FILE", .impl = FCT_CallerFile, .resultType = PAR_T_STRING,
     .argCount = 1, .argTypes = {PAR_T_INTEGER}},
    {.flags = PAR_FN_LISTED, .name = "SCRIPTUM.CALLER.LINE", .impl = FCT_CallerLine, .resultType = PAR_T_INTEGER,
     .argCount = 1, .argTypes = {PAR_T_INTEGER}},
    {.flags = PAR_FN_LISTED, .name = "SCRIPTUM.ARG.SIZE", .impl = FCT_ArgSize, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "SCRIPTUM.ARG", .impl = FCT_Arg, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_INTEGER}},
    {.flags = PAR_FN_LISTED, .name = "FILE.OPEN", .impl = FCT_FileOpen, .resultType = PAR_T_BOOLEAN, .argCount = 1,
     .argTypes = {PAR_T_INTEGER}},
    {.flags = PAR_FN_LISTED, .name = "FILE.EOF", .impl = FCT_FileEof, .resultType = PAR_T_BOOLEAN, .argCount = 1,
     .argTypes = {PAR_T_INTEGER}},
    {.flags = PAR_FN_LISTED, .name = "FILE.EOFLASTREAD", .impl = FCT_FileEofLastRead, .resultType = PAR_T_BOOLEAN},
    {.flags = PAR_FN_HIDDEN2, .name = "EOF", .impl = FCT_FileEofLastRead, .resultType = PAR_T_BOOLEAN},
    {},
};
