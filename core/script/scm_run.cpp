// The script run loop: one line record after another until the script stops,
// ends, waits or fails. Statements are joined from continued lines, macro
// expanded and handed to the command interpreter as script lines; blocks are
// opened and closed here, and the statement-state step follows every line.
// Also stopping, continuing and ending scripts (STOP, CONT, ENDDO, END), the
// reaction to errors, WAIT, SCREEN and BEEP.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/main.h"
#include "core/interp/mem.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/script/pbreak.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>

char SCM_StatementBuffer[SCM_STATEMENT_SIZE];

namespace {

// The host is serviced every 200 ms, the idle hooks every 5 ms.
constexpr uint32_t kServiceMs = 200;
constexpr uint32_t kIdleMs = 5;
// Control statements run in a row before the clock is read again.
constexpr int kCheapRecords = 16;
// WAIT sleeps in 10 ms steps and busy-waits only the last 50 ms.
constexpr uint32_t kWaitSleepMs = 10;
constexpr int64_t kWaitBusyUs = 50000;
// Special values of SCM_WaitDeadline.
constexpr uint32_t kWaitNone = 0;
constexpr uint32_t kWaitInkey = 1;

// The statement that runs, for the command line after an error (its text
// stays in place while the statement runs).
const char *g_lastStatement = "";
// Its line record and the first record of its frame's lines; the line
// number is worked out when asked for.
const LineRecord *g_lastRecord = nullptr;
const LineRecord *g_lastLines = nullptr;
// The statement that repeats itself (WAIT, INKEY, SCREEN.WAIT, INTERCOM.WAIT
// step their line back): its next passes are the same statement, so they are
// neither a new breakpoint hit nor the end of a step. Null: none.
const LineRecord *g_repeating = nullptr;
int g_lastErrorColumn = -1;

bool Passed(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) > 0; }

// Joins a continued statement into the statement buffer; the current line
// moves over the lines it takes.
void JoinContinued(ScriptFrame *f, LineRecord *first, const char *start, bool &expand)
{
    size_t n = 0;
    auto append = [&](const char *from, size_t len) {
        size_t room = SCM_STATEMENT_SIZE - 1 - n;
        if (len > room)
            len = room;
        std::memcpy(SCM_StatementBuffer + n, from, len);
        n += len;
    };
    size_t firstEnd = first->commentColumn >= 0 ? size_t(first->commentColumn) : size_t(first->length) - 1;
    size_t offset = size_t(start - first->text);
    append(start, firstEnd > offset ? firstEnd - offset : 0);
    bool comment = first->commentColumn >= 0;
    LineRecord *prev = first;
    while ((prev->flags & SCM_LF_CONTINUED) && f->current->kind != SCM_L_END) {
        LineRecord *r = f->current;
        ++f->current;
        expand = expand || (r->flags & SCM_LF_MACRO);
        if (!comment) {
            if (r->commentColumn >= 0) {
                append(r->text, size_t(r->commentColumn));
                comment = true;
            } else {
                append(r->text, (r->flags & SCM_LF_CONTINUED) ? size_t(r->length) - 1 : size_t(r->length));
            }
        }
        prev = r;
    }
    SCM_StatementBuffer[n] = '\0';
}

// The text path of a statement: copied, expanded and run by the command
// interpreter. Kept out of line: its guards would otherwise cost every
// record of the run loop their set-up.
[[gnu::noinline]] void ExecuteText(ScriptFrame *f, LineRecord *r)
{
    const char *start = SCM_StatementText(r);
    bool expand = (r->flags & SCM_LF_MACRO) != 0;
    const char *text = start;
    if (r->flags & SCM_LF_CONTINUED) {
        JoinContinued(f, r, start, expand);
        text = SCM_StatementBuffer;
    } else if (expand || r->commentColumn >= 0) {
        size_t offset = size_t(start - r->text);
        size_t end = r->commentColumn >= 0 ? size_t(r->commentColumn) : size_t(r->length);
        size_t len = end > offset ? end - offset : 0;
        std::memcpy(SCM_StatementBuffer, start, len);
        SCM_StatementBuffer[len] = '\0';
        text = SCM_StatementBuffer;
    }
    if (expand) {
        // A line without any reference is not looked at again.
        if (SCM_ExpandMacros(SCM_StatementBuffer, SCM_STATEMENT_SIZE, true) == 0 &&
            SCM_MacroClass(text) == MacroClass::All)
            r->flags &= uint16_t(~SCM_LF_MACRO);
    }
    // The text is named only while the statement runs, also when it fails.
    struct Running {
        explicit Running(const char *t) { g_lastStatement = t; }
        ~Running() { g_lastStatement = ""; }
    } running(text);
    g_lastErrorColumn = -1;
    // A statement that runs without an error gets its cached form; an
    // unwind leaves it without.
    struct Caching {
        Caching(LineRecord *r, const char *t) { SCM_BeginTextRun(r, t); }
        ~Caching()
        {
            if (!ended)
                SCM_EndTextRun(true);
        }
        bool ended = false;
    } caching(r, text);
    const int ok = CBF_ExecuteScriptLine(text, true);
    caching.ended = true;
    SCM_EndTextRun(ok == 0);
}

void ExecuteStatement()
{
    ScriptFrame *f = SCM_CurrentFrame;
    LineRecord *r = f->current;
    ++f->current;
    g_lastRecord = r;
    g_lastLines = f->lines;
    if (r->cache != nullptr && !SCM_TextPathOnly && SCM_RunCached(f, r)) {
        g_lastErrorColumn = -1;
        return;
    }
    ExecuteText(f, r);
}

void CloseBlock()
{
    ScriptFrame *f = SCM_CurrentFrame;
    SCM_AdvanceLine();
    if (f->kind != SCM_K_BLOCK)
        ERR_Abort("#scm_nest");
    if (f->savedModule != nullptr && f->savedModule != DEVMOD_Current()) {
        DEVMOD_SetCurrent(f->savedModule);
        CBF_ActivateModulePrompt();
    }
    LineRecord *after = f->current;
    SCM_PopFrame();
    SCM_CurrentFrame->current = after;
}

} // namespace

static void RunRecord();

// Most scripts run without breakpoints: a list that holds at most the
// empty quick slot is passed before every record with these compares.
static inline bool NoBreakpoints()
{
    return PBREAK_List.count <= 1 &&
           (PBREAK_List.count == 0 || static_cast<const ScriptBreakpoint *>(PBREAK_List.items[0])->flags == 0);
}

// Before every record: a breakpoint at the current line stops the script.
static bool StopsAtBreakpoint()
{
    if (g_repeating != nullptr && SCM_CurrentFrame->current == g_repeating)
        return false;
    if (!PBREAK_HitTest(SCM_CurrentFrame))
        return false;
    PBREAK_SetHaltState(1);
    DSP_RequestAttention();
    return true;
}

int SCM_LastStatementLine()
{
    if (SCM_LoadErrorLine != 0)
        return int(SCM_LoadErrorLine);
    if (g_lastRecord == nullptr)
        return 0;
    return g_lastLines != nullptr ? int(g_lastRecord - g_lastLines) + 1 : 1;
}
int SCM_LastErrorColumn() { return g_lastErrorColumn; }

void SCM_SetRunning()
{
    SCM_Running = 1;
    SCM_CurrentFrame->running = 1;
    WIN_DeferEventDispatch();
}

void SCM_RunLoop()
{
    uint32_t t = OS_GetTicks();
    uint32_t serviceAt = t + kServiceMs;
    uint32_t idleAt = t + kIdleMs;
    SCM_RefreshRequest = 0;
    g_repeating = nullptr;
    if (SCM_CurrentFrame->lineCount == 0)
        SCM_EndScript("");
    // Control statements (assignments, IF, blocks) take next to no time: the
    // clock is read after every command, but only after every 16th control
    // statement in a row.
    int cheapRun = 0;
    while (SCM_Running) {
        // SIGTERM or SIGINT: the program ends between two records.
        if (MAIN_EndSignal.load(std::memory_order_relaxed)) [[unlikely]]
            MAIN_EndOnSignal();
        // SETUP.WARNSTOP: a warning or error of the last statement stops.
        if (CBF_WarnStop && MSG_Line.level != 0) {
            SCM_HandleStop();
            break;
        }
        if (cheapRun != 0 && cheapRun < kCheapRecords) {
            if (!NoBreakpoints() && StopsAtBreakpoint())
                break;
            RunRecord();
            cheapRun = SCM_ControlStatement ? cheapRun + 1 : 0;
            continue;
        }
        uint32_t now = OS_GetTicks();
        if (SCM_OnTimeDeadline != 0 && Passed(now, SCM_OnTimeDeadline))
            SCM_RaiseEvent("TIME");
        if (Passed(now, serviceAt)) {
            serviceAt = now + kServiceMs;
            OS_WaitForInput(0);
            if (WIN_BreakFlag) {
                WIN_BreakFlag = false;
                if (SCM_HandleStop())
                    break;
                continue;
            }
            WIN_RunIdleHooks();
            idleAt = now + kIdleMs;
        } else if (Passed(now, idleAt)) {
            WIN_RunIdleHooks();
            idleAt = now + kIdleMs;
        }
        if (!NoBreakpoints() && StopsAtBreakpoint())
            break;
        RunRecord();
        cheapRun = SCM_ControlStatement ? 1 : 0;
    }
    SCM_StopRunning();
}

// The step check after a record that ran: a complete step stops the script
// at the next line that holds more than a comment.
static void CheckStep()
{
    if (!SCM_Running || SCM_StepMode == 0 || g_repeating != nullptr || !SCM_StepComplete(SCM_CurrentFrame))
        return;
    if (SCM_CurrentFrame->current != nullptr)
        SCM_SkipComments();
    SCM_StepMode = 0;
    SCM_StopRunning();
}

// One line record of the current frame, the statement-state step after it
// and the bookkeeping between statements.
static void RunRecord()
{
    SCM_ControlStatement = 1;
    ScriptFrame *f = SCM_CurrentFrame;
    LineRecord *record = f->current;
    const uint32_t kind = record->kind;
    switch (kind) {
    case SCM_L_STATEMENT:
        SCM_ControlStatement = 0;
        ExecuteStatement();
        break;
    case SCM_L_NONE:
        SCM_AdvanceLine();
        break;
    case SCM_L_OPEN: {
        SCM_AdvanceLine();
        ScriptFrame *block = SCM_PushFrame(f);
        block->kind = SCM_K_BLOCK;
        block->savedModule = DEVMOD_Current();
        break;
    }
    case SCM_L_CLOSE:
        CloseBlock();
        break;
    default:
        SCM_EndScript("");
        break;
    }
    g_repeating = kind == SCM_L_STATEMENT && SCM_CurrentFrame == f && f->current == record ? record : nullptr;
    if (kind != SCM_L_NONE)
        CheckStep();
    // Only the frames of loops, REPEAT and IF/ELSE have a state to step;
    // script, subroutine and block frames (the kinds below) have none.
    if (SCM_CurrentFrame->kind >= SCM_K_WHILE)
        SCM_StateStep();
    // SCREEN.display, SCREEN.ALways and a statement that asked for it draw
    // the windows now; otherwise the step only ticks.
    if (SCM_RefreshRequest == 0 && SCM_ScreenMode <= 1) {
        if (!SCM_ControlStatement)
            MAIN_CommandTick();
    } else {
        WIN_UpdateScreen(WIN_UPDATE_PENDING);
    }
    SCM_RefreshRequest = 0;
    MEM_TempFreeAll();
    FILE_CloseTransient();
}

void SCM_StopRunning()
{
    SCM_Running = 0;
    if (SCM_CurrentFrame->running != 0) {
        SCM_CurrentFrame->running = 0;
        PBREAK_NotifyStateChange();
    }
}

void SCM_Resume()
{
    PBREAK_SetHaltState(0);
    if (SCM_CurrentFrame == &SCM_Frames[0])
        return;
    SCM_SetRunning();
}

void SCM_HandleCommandError()
{
    if (!SCM_Running)
        return;
    // A syntax error leaves the parse cursor where it was found.
    g_lastErrorColumn = CBF_ErrorFlag() ? CBF_Cursor() - CBF_PromptLength() : -1;
    if (!SCM_OnError())
        return;
    // The failing statement goes into the command line for editing.
    CBF_SetTypedText(g_lastStatement, -1);
    ERR_Abort(nullptr);
}

void SCM_EndScript(const char *returnText)
{
    while (SCM_CurrentFrame->kind >= SCM_K_GOSUB)
        SCM_PopFrame();
    const uint8_t noReturn = SCM_CurrentFrame->noReturn;
    if (SCM_CurrentFrame->kind == SCM_K_SCRIPT)
        SCM_PopFrame();
    if (SCM_CurrentFrame == &SCM_Frames[0]) {
        SCM_Running = 0;
        SCM_Frames[0].running = 0;
        SCM_CloseChannels(false);
        return;
    }
    if (noReturn == 0 && SCM_CurrentFrame->params != nullptr)
        SCM_CurrentFrame->params->Assign(std::string_view(returnText, STR_LengthBounded(returnText, SCM_PARAM_SIZE - 1)));
}

void SCM_EndAllScripts(bool closeDialogs)
{
    (void)closeDialogs;
    while (SCM_CurrentFrame != &SCM_Frames[0])
        SCM_PopFrame();
    SCM_Running = 0;
    SCM_Frames[0].running = 0;
    PBREAK_SetHaltState(0);
    SCM_CloseChannels(true);
}

// ---------------------------------------------------------------------------
// Commands.

void SCM_StopCommand(uint64_t)
{
    SCM_PrintValues(SCM_OUT_STOP);
    if (CBF_IsExecuting())
        SCM_StopRunning();
}

// CONTinue [<line>] [<file>]: a line or file sets a TEMPORARY breakpoint
// there first, so that the script runs to it.
void SCM_ContinueCommand(uint64_t)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER, "<line>");
    const int64_t line = type == PAR_INTEGER ? PAR_Result.value.i : 0;
    if (type == PAR_INTEGER && line < 1)
        CBF_RaiseValTooSmall();
    if (line > int64_t(UINT32_MAX))
        CBF_RaiseValTooLarge();
    char file[FILE_PATH_MAX];
    if (CBF_ParseFileName(file, CBF_FILE_OPTIONAL | CBF_FILE_UNRESOLVED) != 0 && file[0] != '(')
        SCM_AddDefaultExtension(file, sizeof file);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    ScriptFrame *f = SCM_CurrentFrame;
    const bool loaded = f != &SCM_Frames[0];
    constexpr uint32_t kTemporary = PBREAK_F_TEMPORARY | PBREAK_AT_LINE;
    if (file[0] != '\0')
        PBREAK_Add(f, kTemporary | PBREAK_F_FILE, line == 0 ? 1 : uint32_t(line), file);
    else if (line != 0)
        PBREAK_Add(f, loaded ? kTemporary | PBREAK_F_FILE : kTemporary, uint32_t(line), loaded ? f->fileName : nullptr);
    if (!loaded)
        ERR_Abort("#scm_notrun");
    // A script statement continues the stopped script below it.
    if (SCM_Running && f - 1 != &SCM_Frames[0] && (f - 1)->running == 0)
        (f - 1)->running = 1;
    PBREAK_SkipOnceAtCurrentLine(f);
    SCM_Resume();
}

void SCM_EnddoCommand(uint64_t)
{
    std::string text = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return;
    SCM_ExpandTyped(text);
    SCM_EndScript(text.c_str());
}

void SCM_EndCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SCM_EndAllScripts(true);
}

// Microseconds of a WAIT time value: a Time in its units, an Integer in seconds.
static int64_t WaitMicroseconds(uint32_t type)
{
    int64_t us = type == PAR_TIME ? PAR_Result.value.t.time / CONV_TICKS_PER_US : PAR_Result.value.i * 1000000;
    if (us < 0)
        CBF_RaiseValTooSmall();
    if (us > 0x7FFFFFFF)
        CBF_RaiseValTooLarge();
    return us == 0 ? 1 : us;
}

void SCM_WaitCommand(uint64_t screen)
{
    if (SCM_InOneLineRepeat())
        ERR_Abort("!!REPEAT command cannot directly be follwed by this command. Use brackets.");
    uint32_t type = CBF_ParseOptionalValue(PAR_BOOLEAN | PAR_INTEGER | PAR_TIME, " <time> ");
    bool haveCondition = type == PAR_BOOLEAN;
    bool condition = haveCondition && PAR_Result.value.i != 0;
    int64_t us = 0x7FFFFFFF;
    bool haveTime = false;
    if (type == PAR_INTEGER || type == PAR_TIME) {
        us = WaitMicroseconds(type);
        haveTime = true;
    } else if (haveCondition) {
        uint32_t t2 = CBF_ParseOptionalValue(PAR_INTEGER | PAR_TIME, " <time> ");
        if (t2 != PAR_EMPTY) {
            us = WaitMicroseconds(t2);
            haveTime = true;
        }
    }
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return;
    if (screen && !haveCondition && !haveTime) {
        SCM_RefreshRequest = 1;
        return;
    }
    if (SCM_Running) {
        uint32_t now = uint32_t(OS_GetMicroseconds());
        if (SCM_WaitDeadline == kWaitNone || SCM_WaitDeadline == kWaitInkey) {
            uint32_t deadline = now + uint32_t(us);
            // 0 and 1 mean "no wait" and "waiting for a key".
            if (deadline == kWaitNone || deadline == kWaitInkey)
                deadline = 2;
            SCM_WaitDeadline = deadline;
        }
        int32_t left = int32_t(SCM_WaitDeadline - now);
        if (condition || left <= 0) {
            SCM_WaitDeadline = kWaitNone;
            return;
        }
        if (!haveCondition && left < kWaitBusyUs) {
            OS_WaitMicroseconds(left);
            SCM_WaitDeadline = kWaitNone;
            return;
        }
        OS_SleepMs(kWaitSleepMs);
        --SCM_CurrentFrame->current;
        if (screen)
            SCM_RefreshRequest = 1;
        return;
    }
    if (condition)
        return;
    uint64_t end = OS_GetMicroseconds() + uint64_t(us);
    while (int64_t(end - OS_GetMicroseconds()) > 0) {
        if (WIN_BreakFlag)
            return;
        if (MAIN_EndSignal.load(std::memory_order_relaxed))
            MAIN_EndOnSignal();
        MAIN_CommandTick();
        OS_SleepMs(kWaitSleepMs);
    }
}

// SCREEN: the mode is shown before and after its sub-command.
void SCM_ScreenCommand(uint64_t table)
{
    static const char *const kModeText[] = {"screen: OFF", "screen: ON", "screen: ALways"};
    MSG_Info(kModeText[SCM_ScreenMode % 3]);
    CBF_SubTableHandler(table);
    if (CBF_IsExecuting())
        MSG_Info(kModeText[SCM_ScreenMode % 3]);
}

void SCM_ScreenSetMode(uint64_t mode)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SCM_ScreenMode = uint32_t(mode);
}

void SCM_ScreenDisplay(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SCM_RefreshRequest = 1;
}

// TIMEOUT <time> <command>: long commands that look for a break end when
// the time has passed, and TIMEOUT() then reports it.
void SCM_TimeoutCommand(uint64_t)
{
    uint32_t type = CBF_ParseTypedValue(PAR_TIME | PAR_INTEGER, " <time> ");
    int64_t ms = type == PAR_TIME ? PAR_Result.value.t.time / CONV_TICKS_PER_MS : PAR_Result.value.i * 1000;
    if (ms < 0)
        CBF_RaiseValTooSmall();
    CBF_SkipBlanks();
    if (!CBF_IsExecuting()) {
        CBF_ExecuteCommand(nullptr);
        return;
    }
    WIN_TimedOut = false;
    uint32_t deadline = OS_GetTicks() + uint32_t(ms == 0 ? 1 : ms);
    // 0 stands for no deadline.
    WIN_TimeoutDeadline = deadline == 0 ? 1 : deadline;
    struct Clear {
        ~Clear() { WIN_TimeoutDeadline = 0; }
    } clear;
    CBF_ExecuteCommand(nullptr);
}

void SCM_BeepCommand(uint64_t)
{
    CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, " <sound> ");
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_ErrorBeep();
}
