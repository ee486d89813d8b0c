// Script events: ON and GLOBALON register handlers in the frames of the
// stack, the rest of the core raises events by name ("ERROR", "STOP",
// "ALWAYS", "KEY hhhh", "CMD name", "TIME") and the innermost handler runs.
// Also the dynamic table of the command words that ON CMD adds.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/log.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

uint8_t SCM_EventBusy = 0;

namespace {

// Characters of an event name, and of an ON CMD word.
constexpr size_t kEventNameMax = sizeof(EventHandler::event) - 1;
constexpr size_t kCmdWordMax = 9;

// The ON or GLOBALON line being read.
struct OnLine {
    bool global = false;
    char name[sizeof(EventHandler::event)] = {};
    bool timeGiven = false;   // the TIME word was read
    uint32_t timeMs = 0;      // its delay, 0 = none given
};
OnLine g_on;

uint32_t EventBit(const char *name) { return 1u << ((uint8_t(name[0]) - 1u) % 32u); }

void SetEventName(const char *name)
{
    STR_CopyBounded(g_on.name, name, kEventNameMax + 1);
}

// The frame ON registers in, or frame 0 for GLOBALON.
ScriptFrame *HolderFrame() { return g_on.global ? &SCM_Frames[0] : SCM_LevelFrame(); }

// ---------------------------------------------------------------------------
// The command words of ON CMD. Each word is one entry of a table that grows
// by one entry at a time; its names live beside it at stable addresses.

struct CmdWord {
    char name[kCmdWordMax + 1];
    char display[kCmdWordMax + 1];
};

std::vector<CmdEntry> g_cmdTable;  // entries and the end entry; empty: none
std::deque<CmdWord> g_cmdWords;

void UseEmptyCmdTable()
{
    g_cmdTable.clear();
    g_cmdWords.clear();
    CmdEntry *include = SCM_CmdEventsInclude();
    include->arg.table = SCM_NoCmdEvents();
    include->kindFlags |= CMD_F_LOCKED;
    CBF_NoteTablesChanged();
}

void AddCmdEvent(const char *word)
{
    CmdWord &w = g_cmdWords.emplace_back();
    STR_CopyBounded(w.name, word, sizeof w.name);
    // The display text is nine characters with the name centred.
    std::memset(w.display, ' ', kCmdWordMax);
    w.display[kCmdWordMax] = '\0';
    size_t n = std::strlen(w.name);
    size_t at = 4 - n / 2;
    std::memcpy(w.display + at, w.name, n);
    if (!g_cmdTable.empty())
        g_cmdTable.pop_back();
    g_cmdTable.push_back({.kindFlags = CMD_COMMAND, .shortName = w.name, .display = w.display,
                          .arg = {.ptr = w.name}, .handler = SCM_CmdEventCommand});
    g_cmdTable.push_back({});
    CmdEntry *include = SCM_CmdEventsInclude();
    include->arg.table = g_cmdTable.data();
    include->kindFlags &= ~uint32_t(CMD_F_LOCKED);
    CBF_NoteTablesChanged();
}

// The word's entry of a popped frame is hidden; the table goes when no
// visible entry remains.
void HideCmdEvent(const char *word)
{
    bool visible = false;
    bool hidden = false;
    for (size_t i = g_cmdTable.size(); i-- > 0;) {
        CmdEntry &e = g_cmdTable[i];
        if (e.shortName == nullptr || (e.kindFlags & CMD_F_HIDDEN))
            continue;
        if (!hidden && std::strcmp(e.shortName, word) == 0) {
            e.kindFlags |= CMD_F_HIDDEN;
            CBF_NoteTablesChanged();
            hidden = true;
            continue;
        }
        visible = true;
    }
    if (!visible)
        UseEmptyCmdTable();
}

// ---------------------------------------------------------------------------
// Registration.

// The end of every ON line: without an action the level's handler goes.
void RegisterOn(uint32_t action, ScriptFrame *targetFrame, LineRecord *targetLine, const std::string &file,
                bool searchPath)
{
    if (g_on.timeGiven) {
        uint32_t deadline = 0;
        if (g_on.timeMs != 0) {
            deadline = OS_GetTicks() + g_on.timeMs;
            if (deadline == 0)
                deadline = 1;
        }
        SCM_OnTimeDeadline = deadline;
    }
    ScriptFrame *holder = HolderFrame();
    if (action == SCM_ACT_INHERIT) {
        SCM_RemoveEventHandler(holder, g_on.name);
        return;
    }
    EventHandler *h = SCM_AddEventHandler(holder, g_on.name);
    if (h == nullptr)
        return;
    h->action = action;
    h->targetFrame = targetFrame;
    h->targetLine = targetLine;
    h->file = file;
    h->searchPath = searchPath ? 1 : 0;
    if (targetFrame != nullptr)
        targetFrame->handlerTarget = 1;
}

// After the event word: the action word, or the end of the line.
void NameAndAction()
{
    if (CBF_DispatchIfPresent(SCM_OnActionTable))
        return;
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (CBF_IsExecuting())
        RegisterOn(SCM_ACT_INHERIT, nullptr, nullptr, std::string(), false);
}

} // namespace

// ---------------------------------------------------------------------------
// Handler records.

EventHandler *SCM_FindEventHandler(const char *name, ScriptFrame **holder)
{
    ScriptFrame *top = SCM_CurrentFrame;
    if ((top->eventMask & EventBit(name)) == 0)
        return nullptr;
    for (ScriptFrame *f = top; f >= &SCM_Frames[0]; --f) {
        for (EventHandler *h = f->handlers; h != nullptr; h = h->next) {
            if (std::strcmp(h->event, name) == 0) {
                if (holder != nullptr)
                    *holder = f;
                return h;
            }
        }
    }
    return nullptr;
}

bool SCM_HasEventHandler(const char *name)
{
    EventHandler *h = SCM_FindEventHandler(name, nullptr);
    return h != nullptr && h->action != SCM_ACT_DEFAULT;
}

EventHandler *SCM_AddEventHandler(ScriptFrame *frame, const char *name)
{
    for (EventHandler *h = frame->handlers; h != nullptr; h = h->next)
        if (std::strcmp(h->event, name) == 0)
            return h;
    if (std::strncmp(name, "CMD ", 4) == 0)
        AddCmdEvent(name + 4);
    EventHandler &h = SCM_Pool(frame).handlers.emplace_back();
    STR_CopyBounded(h.event, name, sizeof h.event);
    h.next = frame->handlers;
    frame->handlers = &h;
    // The frame and every frame above it know that the name has a handler.
    for (ScriptFrame *f = frame; f <= SCM_CurrentFrame; ++f)
        f->eventMask |= EventBit(name);
    return &h;
}

bool SCM_RemoveEventHandler(ScriptFrame *frame, const char *name)
{
    for (EventHandler **link = &frame->handlers; *link != nullptr; link = &(*link)->next) {
        EventHandler *h = *link;
        if (std::strcmp(h->event, name) != 0)
            continue;
        *link = h->next;
        if (std::strncmp(name, "CMD ", 4) == 0)
            HideCmdEvent(name + 4);
        if (std::strcmp(name, "TIME") == 0)
            SCM_OnTimeDeadline = 0;
        return true;
    }
    return false;
}

void SCM_ClearFrameEvents()
{
    ScriptFrame *f = SCM_CurrentFrame;
    for (EventHandler *h = f->handlers; h != nullptr; h = h->next) {
        if (std::strncmp(h->event, "CMD ", 4) == 0)
            HideCmdEvent(h->event + 4);
        else if (std::strcmp(h->event, "TIME") == 0)
            SCM_OnTimeDeadline = 0;
    }
    f->handlers = nullptr;
    // Handlers below that jump into this frame lose their target.
    if (f->handlerTarget) {
        for (ScriptFrame *g = &SCM_Frames[0]; g < f; ++g) {
            for (EventHandler *h = g->handlers; h != nullptr; h = h->next) {
                if (h->targetFrame == f) {
                    h->targetFrame = nullptr;
                    h->targetLine = nullptr;
                }
            }
        }
        f->handlerTarget = 0;
    }
    if (f == &SCM_Frames[0])
        UseEmptyCmdTable();
}

// ---------------------------------------------------------------------------
// Dispatch.

namespace {

// "<action> <argument>   ;(ON <event>)" into the log area.
void LogEventAction(const std::string &action, const char *argument, const char *event)
{
    const std::string line = action + " " + (argument != nullptr ? argument : "") + "   ;(ON " + event + ")";
    LOG_WriteCommand(line.c_str(), LOG_KIND_EVENT | LOG_KIND_INDENTED);
}

} // namespace

int SCM_DispatchEvent(const char *name, const char *argument)
{
    ScriptFrame *holder = nullptr;
    EventHandler *h = SCM_FindEventHandler(name, &holder);
    if (h == nullptr || SCM_EventBusy || h->action == SCM_ACT_DEFAULT || h->action == SCM_ACT_INHERIT)
        return 0;
    struct Busy {
        Busy() { SCM_EventBusy = 1; }
        ~Busy() { SCM_EventBusy = 0; }
    } busy;
    // The action may pop the holder's frame: take what it needs first.
    const uint32_t action = h->action;
    ScriptFrame *targetFrame = h->targetFrame;
    LineRecord *targetLine = h->targetLine;
    const std::string file = h->file;
    const bool searchPath = h->searchPath != 0;
    if (std::strcmp(name, "TIME") == 0) {
        // A TIME handler runs once.
        SCM_RemoveEventHandler(holder, name);
        SCM_OnTimeDeadline = 0;
    }
    // The started action reaches the log area as a line of its own, so the
    // log shows why the script went on there.
    LOG_LogNextCommand();
    switch (action) {
    case SCM_ACT_GOTO:
        if (targetLine == nullptr)
            return 0;
        SCM_Goto(targetLine, false);
        break;
    case SCM_ACT_JUMPTO:
        if (targetLine == nullptr)
            return 0;
        SCM_JumpTo(targetFrame, targetLine);
        break;
    case SCM_ACT_GOSUB:
        if (targetLine == nullptr)
            return 0;
        LogEventAction("GOSUB " + std::string(targetLine->text, targetLine->labelLength > 0 ? targetLine->labelLength - 1 : 0),
                       argument, name);
        SCM_Gosub(targetFrame, targetLine, argument, true);
        break;
    case SCM_ACT_DO:
        LogEventAction("DO " + file, argument, name);
        SCM_LoadScript(file.c_str(), argument, 0, nullptr, searchPath);
        break;
    case SCM_ACT_CONTINUE:
        SCM_Resume();
        break;
    default:
        return 0;
    }
    if ((action == SCM_ACT_GOTO || action == SCM_ACT_JUMPTO || action == SCM_ACT_GOSUB) &&
        SCM_CurrentFrame != &SCM_Frames[0])
        SCM_SetRunning();
    // A waiting ENTER, INKEY or WAIT starts afresh.
    SCM_InputReady = 0;
    SCM_WaitDeadline = 0;
    return 1;
}

int SCM_RaiseEvent(const char *eventName)
{
    return SCM_DispatchEvent(eventName, "");
}

int SCM_HandleStop()
{
    if (SCM_CurrentFrame != &SCM_Frames[0] && SCM_RaiseEvent("STOP") != 0)
        return 0;
    SCM_CancelOneLineRepeat();
    SCM_StopRunning();
    return 1;
}

namespace {

// Where the last ERROR handler left the stack: the same failure reported
// again on the way out (error report, then abort, then the command loop's
// clean-up) does not start the handler twice.
struct ErrorMark {
    ScriptFrame *frame = nullptr;
    LineRecord *line = nullptr;
    uint32_t commandCounter = 0;
};
ErrorMark g_errorMark;

} // namespace

bool SCM_OnError()
{
    SCM_DropPendingLoad();
    if (SCM_Running && SCM_CurrentFrame != &SCM_Frames[0]) {
        if (g_errorMark.frame == SCM_CurrentFrame && g_errorMark.line == SCM_CurrentFrame->current &&
            g_errorMark.commandCounter == MAIN_CommandCounter)
            return false;
        if (SCM_RaiseEvent("ERROR") != 0) {
            g_errorMark = {SCM_CurrentFrame, SCM_CurrentFrame->current, MAIN_CommandCounter};
            return false;
        }
    }
    SCM_StopRunning();
    return true;
}

// ---------------------------------------------------------------------------
// Commands: ON and GLOBALON with their event and action words.

void SCM_OnCommand(uint64_t global)
{
    g_on = OnLine{};
    g_on.global = global != 0;
    CBF_DispatchSubCommand(SCM_OnEventTable);
}

// ERROR, STOP, ALWAYS: the name is the word.
void SCM_OnEventName(uint64_t word)
{
    static const char *const kNames[] = {"ERROR", "STOP", "ALWAYS"};
    SetEventName(kNames[word % 3]);
    NameAndAction();
}

void SCM_OnKeyEvent(uint64_t)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, " <code>  ");
    if (type == PAR_EMPTY) {
        SetEventName("KEY");
    } else {
        char name[16];
        std::snprintf(name, sizeof name, "KEY %04X", unsigned(PAR_Result.value.i & 0xFFFF));
        SetEventName(name);
    }
    NameAndAction();
}

void SCM_OnCmdEvent(uint64_t)
{
    char word[kCmdWordMax + 1] = {};
    CBF_SkipBlanks();
    if (CBF_Line()[CBF_Cursor()] != '\0') {
        CBF_PushPlaceholder(" <name>  ", nullptr);
        CBF_ReadRawToken(word, kCmdWordMax, 0, nullptr);
    }
    for (char *c = word; *c != '\0'; ++c)
        *c = STR_UpperChar(*c);
    std::string name = word[0] != '\0' ? std::string("CMD ") + word : std::string("CMD");
    SetEventName(name.c_str());
    NameAndAction();
}

void SCM_OnTimeEvent(uint64_t)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_TIME, " <time> ");
    g_on.timeGiven = true;
    if (type != PAR_EMPTY) {
        int64_t ms = PAR_Result.value.t.time / CONV_TICKS_PER_MS;
        if (ms < 0)
            CBF_RaiseValTooSmall();
        g_on.timeMs = ms == 0 ? 1 : uint32_t(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms);
    }
    SetEventName("TIME");
    NameAndAction();
}

void SCM_OnAction(uint64_t code)
{
    const uint32_t action = uint32_t(code);
    std::string file;
    bool searchPath = false;
    ScriptFrame *targetFrame = nullptr;
    LineRecord *targetLine = nullptr;
    bool labelGiven = true;
    if (action == SCM_ACT_DO) {
        char name[FILE_PATH_MAX];
        name[0] = '\0';
        CBF_ParseString(" <file> ", name, sizeof name, CBF_STR_QUOTES | CBF_STR_REQUIRED);
        SCM_AddDefaultExtension(name, sizeof name);
        file = name;
        searchPath = !SCM_HasDirectoryPart(name);
    } else if (action == SCM_ACT_GOTO || action == SCM_ACT_JUMPTO || action == SCM_ACT_GOSUB) {
        labelGiven = SCM_ParseLabelArg(&targetFrame, &targetLine);
    }
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return;
    const bool inlineBody = !labelGiven;
    if (inlineBody) {
        // The statement or block after the ON line is the handler's body.
        if (!SCM_Running || SCM_CurrentFrame == &SCM_Frames[0] || CBF_ExecutionFlag() != CBF_EXEC_SCRIPT)
            return;
        targetFrame = SCM_CurrentFrame;
        targetLine = SCM_CurrentFrame->current;
    }
    if (action == SCM_ACT_GOTO && targetFrame != nullptr && targetFrame != SCM_CurrentFrame)
        ERR_Abort("#scm_labnloc");
    RegisterOn(action, targetFrame, targetLine, file, searchPath);
    if (inlineBody)
        SCM_SkipStatement();
}

// A command word added by ON CMD: the rest of the line is the argument text.
void SCM_CmdEventCommand(uint64_t word)
{
    const char *name = static_cast<const char *>(reinterpret_cast<void *>(uintptr_t(word)));
    std::string text = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    SCM_ExpandTyped(text);
    std::string event = std::string("CMD ") + name;
    SCM_DispatchEvent(event.c_str(), text.c_str());
}
