// Core start-up and the main loop.
//
// The core has no thread of its own: the host calls HOST_RunCore once its
// drivers are up, and everything the core does afterwards happens inside one
// main-loop step or in code that a step calls. Aborted commands unwind to the
// recovery point around each step, which commits the command line and answers
// a pending remote request before the next step starts.
#include "core/interp/main.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/list.h"
#include "core/interp/mem.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/dialogs/menu.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/help.h"
#include "print/prt.h"
#include "remote/rcl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

uint32_t MAIN_UpdateInterval = 100;
bool MAIN_PollAgain = false;
uint32_t MAIN_CommandCounter = 0;
int32_t MAIN_ScreenUpdateMode = 0;
bool MAIN_RemoteServed = false;
uint32_t MAIN_EventDeadline = 0;
int MAIN_HostVersion = 0;
std::atomic<bool> MAIN_EndSignal{false};

namespace {

// Host interface version from which the start-up script gets the host's
// command-line arguments.
constexpr int kVersionScriptArgs = 19;
// Reply capacities of the identify and script-argument requests.
constexpr int kIdentifyReplyMax = 319;
constexpr int kScriptArgsReplyMax = 4094;
// Read access; the extra mode bit is only passed on to the host. The abort
// mask is empty, so a missing file is no error.
constexpr uint32_t kProbeFlags = FILE_READ | 0x40000000;
// Window during which remote events come first after a dispatch.
constexpr uint32_t kEventDeadlineMs = 500;

struct MainState {
    uint32_t coreState = 0;
    int startupScript = MAIN_SCRIPT_PENDING;
    bool startupScriptStarted = false; // a start-up script was run
    bool startupScriptFailed = false;  // its DO failed before it ran
    int defaultMenu = 1;
    bool recovering = false;
    // The core acted on a signal before the host's close request for it
    // arrived: that request is not put to the user a second time.
    bool signalActedOn = false;
    char driverTypes[MAIN_DRIVER_TYPES_MAX] = {};
};

MainState g_main;

// Deferred calls may be posted from other threads (telnet connections).
struct DeferredCall {
    void (*function)(uint64_t);
    uint64_t argument;
};
std::mutex g_deferredLock;
List *g_deferred = nullptr;

void ReportCoreState(uint32_t bits)
{
    g_main.coreState |= bits;
    OS_SetStartupState(g_main.coreState);
}

// Takes the first deferred call under the lock; null when there is none.
DeferredCall *PopDeferredCall()
{
    std::lock_guard<std::mutex> guard(g_deferredLock);
    if (g_deferred == nullptr || LIST_Count(g_deferred) == 0)
        return nullptr;
    return reinterpret_cast<DeferredCall *>(LIST_PopFront(g_deferred));
}

void RunDeferredCalls()
{
    while (DeferredCall *call = PopDeferredCall()) {
        DeferredCall local = *call;
        delete call;
        local.function(local.argument);
    }
}

// Start-up steps that an abort sends to the start-up error path.
void StartupSteps()
{
    HOST_AllocRequestBuffers();
    MAIN_QueryHostInfo();
    WIN_Init();
    FILE_InitLayer();
    SCM_Init();
    DSP_SyncWithHost();
    DSP_ResetDisplay();

    WIN_ShowProgress("Starting up system...", 0);
    ReportCoreState(0);
    WIN_RefreshIfDue();
    DSP_SyncWithHost();

    // Only host window events are acted on before the loop runs.
    while (!WIN_QueueEmpty()) {
        WIN_TakeNextEvent();
        uint16_t code = WIN_CurrentEvent();
        if (code >= WIN_EV_FIRST_WINDOW && code <= WIN_EV_LAST_WINDOW && code != WIN_EV_RESYNC)
            MAIN_DispatchEvent();
        DSP_SendScreenUpdate();
        DSP_SyncWithHost();
    }

    WIN_RedrawAll();
    CBF_RefreshPrompt();
    DSP_SendScreenUpdate();
    DSP_ShowBusyCursor();

    HELP_OpenArchive();
    DEVMOD_InitAll();

    ReportCoreState(MAIN_STATE_INITIALISED);
    if ((MSG_Type() & (MSG_TYPE_ERROR | MSG_TYPE_PARSER)) != 0)
        g_main.startupScript = MAIN_SCRIPT_SUPPRESSED;
}

void StartupErrorPath()
{
    ERR_ShowFatal("CRITICAL SYSTEM ERROR (check AREA window)");
    WIN_AreaShow(0);
    ReportCoreState(MAIN_STATE_CRITICAL_ERROR);
    g_main.defaultMenu = 0;
    g_main.startupScript = MAIN_SCRIPT_SUPPRESSED;
}

void CheckTempDirectory()
{
    int64_t attributes = FILE_GetInfo(FILE_TempDirectory(), FILE_READ);
    if (attributes == -1 || (attributes & 0x1) == 0) {
        ERR_ShowFatal("KV7TMP directory not accessible");
        g_main.startupScript = MAIN_SCRIPT_SUPPRESSED;
    }
}

// What the command-loop recovery point does when an abort arrives.
void RecoverFromAbort()
{
    ERR_TrapNesting = 0;
    CBF_CommitCommandLine(0);
    OS_SetCoreRunning();
    RCL_ReplyAfterError();
}

// Runs fn under the command-loop recovery point: an abort that reaches it is
// recovered from, and fn is entered again (its own flags keep it from
// repeating work that is done).
template <typename Fn>
void UnderRecoveryPoint(Fn fn)
{
    for (;;) {
        try {
            if (g_main.recovering) {
                g_main.recovering = false;
                RecoverFromAbort();
            }
            fn();
            return;
        } catch (const ErrUnwind &) {
            g_main.recovering = true;
        }
    }
}

// Opens and closes a file to learn whether it is there; reports nothing.
bool FileExists(const char *path)
{
    FileHandle f = FILE_Open(path, kProbeFlags);
    if (f == -1)
        return false;
    FILE_Close(f);
    return true;
}

void RaiseKeyEvent(uint16_t code)
{
    char name[16] = "KEY ";
    name[4 + CONV_Hex16(name + 4, code)] = '\0';
    if (SCM_RaiseEvent(name) != 0)
        return;
    // The message argument of "#win_illegalchar" is the four hex digits.
    MSG_SetArgument(name + 4);
    ERR_Abort("#win_illegalchar");
}

// Without a screen and without a remote server nobody can continue a
// start-up script that stopped, or give the program anything to do after
// it: the program ends as QUIT would, with exit code 0 when the script ran
// to its end and 1 when it halted (an error, STOP), could not start, or was
// named but not run because of an error at start-up. A module's objection
// to quitting has nobody to answer it either.
void EndUnattendedRun()
{
    const bool namedNotRun = g_main.startupScript == MAIN_SCRIPT_SUPPRESSED && FILE_StartupScript()[0] != '\0';
    if (!(g_main.startupScriptStarted || namedNotRun) || SCM_Running || !HOST_Unattended())
        return;
    if (namedNotRun) {
        std::string line = std::string("error: start-up script not run: ") + FILE_StartupScript();
        HOST_ConsoleLine(true, line.c_str());
    }
    int code = (namedNotRun || g_main.startupScriptFailed || SCM_RunState() != 0) ? 1 : 0;
    COM_Quit(code);
    COM_ExitProgram(code, nullptr);
}

// The host's close request for SIGTERM or SIGINT (also posted by tests).
void SignalCloseRequest()
{
    MAIN_EndSignal.store(false, std::memory_order_relaxed);
    if (std::exchange(g_main.signalActedOn, false))
        return;
    COM_EndOnSignal();
}

struct EventAction {
    uint16_t first;
    uint16_t last;
    void (*action)();
};

// Events the main loop handles itself when no window took them.
const EventAction kEventActions[] = {
    {0x6101, 0x6102, [] {}},
    {0x2000, 0x2000, [] { ERR_Abort("#win_queueover"); }},
    {0x2211, 0x2211, [] { CBF_ClearSilentPrefix(); PRT_HardcopyActiveWindow(); }},
    {0x2280, 0x2280, [] { SCM_SetStepping(1); }},
    {0x5000, 0x5000, [] { SCM_HandleStop(); }},
    {0x22F0, 0x22F0, [] { SignalCloseRequest(); }},
    {0x22F1, 0x22F1, [] {}},
};

} // namespace

void MAIN_EndOnSignal()
{
    MAIN_EndSignal.store(false, std::memory_order_relaxed);
    g_main.signalActedOn = true;
    COM_EndOnSignal();
}

void MAIN_ResetState()
{
    g_main = MainState{};
    MAIN_EndSignal.store(false, std::memory_order_relaxed);
    MAIN_UpdateInterval = 100;
    MAIN_PollAgain = false;
    MAIN_CommandCounter = 0;
    MAIN_ScreenUpdateMode = 0;
    MAIN_RemoteServed = false;
    MAIN_EventDeadline = 0;
    MAIN_HostVersion = 0;
    std::lock_guard<std::mutex> guard(g_deferredLock);
    if (g_deferred != nullptr) {
        while (LIST_Count(g_deferred) != 0)
            delete reinterpret_cast<DeferredCall *>(LIST_PopFront(g_deferred));
    }
}

const char *MAIN_DriverTypes()
{
    return g_main.driverTypes;
}

uint32_t MAIN_CoreState()
{
    return g_main.coreState;
}

int MAIN_StartupScriptState()
{
    return g_main.startupScript;
}

void HOST_RunCore()
{
    DEVMOD_NumberPrompts();
    HOST_StartTickBase();
    MEM_TempTableInit();
    MAIN_Startup();
}

void MAIN_Startup()
{
    MAIN_Start();
    for (;;)
        MAIN_RunStep();
}

void MAIN_Start()
{
    g_main.defaultMenu = 1;
    ERR_TrapNesting = 0;
    DEVMOD_SelectMain();
    CBF_SelectModuleTarget();

    try {
        ERR_TrapNesting = 0;
        StartupSteps();
    } catch (const ErrUnwind &) {
        StartupErrorPath();
    }
    try {
        CheckTempDirectory();
    } catch (const ErrUnwind &) {
        g_main.startupScript = MAIN_SCRIPT_SUPPRESSED;
    }

    UnderRecoveryPoint([] {
        if (g_main.defaultMenu != 0) {
            g_main.defaultMenu = 0;
            WIN_RefreshIfDue();
            WIN_ShowProgress("Loading default menu...", 0);
            MAIN_LoadDefaultMenu();
        }
        MAIN_RunStartupScript();
    });
    ReportCoreState(MAIN_STATE_LOOP_ENTERED);
}

void MAIN_RunStep()
{
    UnderRecoveryPoint(MAIN_LoopStep);
}

void MAIN_LoopStep()
{
    RunDeferredCalls();

    if (SCM_Running)
        SCM_RunLoop();

    bool remoteServed = MAIN_RemoteServed;
    MAIN_RemoteServed = false;
    // A step right after a remote reply, inside the update interval, only
    // polls: the reply goes out without waiting for a full screen update.
    bool quickStep = remoteServed && !OS_TimeReached(DSP_LastUpdateTick + MAIN_UpdateInterval);
    if (quickStep) {
        ++MAIN_CommandCounter;
        MAIN_ScreenUpdateMode = -1;
        DEVMOD_PollAll();
        DSP_UpdateStatusLine(0);
        DEVMOD_TickAll(0);
    } else {
        WIN_DelayRefresh();
        ++MAIN_CommandCounter;
        MAIN_ScreenUpdateMode = 0;
        DEVMOD_PollAll();
        if (MAIN_ScreenUpdateMode != 0)
            WIN_DrawPendingWindows(MAIN_ScreenUpdateMode);
        else
            WIN_UpdateScreenTick();
        DSP_SendScreenUpdate();
        DEVMOD_TickAll(1);
    }

    MEM_TempFreeAll();
    FILE_CloseTransient();

    // Display packets are answered synchronously, so none is outstanding here.
    MAIN_EventDeadline = OS_GetTicks() + kEventDeadlineMs;
    bool idle = WIN_QueueEmpty() && !DSP_WindowChangePending;
    if (idle)
        WIN_RunIdleHooks();

    if (idle) {
        if (SCM_RaiseEvent("ALWAYS") != 0)
            return;
        if (SCM_OnTimeDeadline != 0 && OS_TimeReached(SCM_OnTimeDeadline) && SCM_RaiseEvent("TIME") != 0)
            return;
    }

    WIN_DelayRefresh();
    if (SCM_Running)
        return;
    EndUnattendedRun();

    if (WIN_QueueEmpty() && quickStep)
        OS_WaitForInput(0);

    bool updateRequested = DSP_ScreenUpdatePending || MAIN_PollAgain;
    DSP_ScreenUpdatePending = false;
    MAIN_PollAgain = false;
    if (WIN_QueueEmpty()) {
        int32_t wait = int32_t(DSP_LastUpdateTick + MAIN_UpdateInterval - OS_GetTicks());
        OS_WaitForInput(wait < 0 || updateRequested ? 0 : uint32_t(wait));
        WIN_DelayRefresh();
    }

    RCL_RunPollHook();
    if (SCM_Running)
        return;

    WIN_ResumeEventDispatch();
    WIN_BreakFlag = false;
    WIN_PollServerEvents();
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();

    if (SCM_Running)
        return;
    WIN_DelayRefresh();
    RCL_ResendPendingReplies();
    OS_WaitForInput(0);
}

uint32_t MAIN_PendingDeferredCalls()
{
    std::lock_guard<std::mutex> guard(g_deferredLock);
    return g_deferred ? LIST_Count(g_deferred) : 0;
}

void MAIN_RunDeferredCalls()
{
    RunDeferredCalls();
}

int MAIN_PostDeferredCall(void (*function)(uint64_t), uint64_t argument)
{
    DeferredCall *call = new (std::nothrow) DeferredCall{function, argument};
    if (call == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(g_deferredLock);
    if (g_deferred == nullptr)
        g_deferred = LIST_Create();
    if (g_deferred == nullptr || !LIST_Append(g_deferred, reinterpret_cast<uint64_t>(call))) {
        delete call;
        return -1;
    }
    return 0;
}

void MAIN_DispatchEvent()
{
    uint16_t code = WIN_CurrentEvent();
    switch (code >> 12) {
    case 0x7:
        RCL_HandleMessage(true, RCL_PROTOCOL_DATAGRAM, false);
        return;
    case 0xF:
        RCL_HandleMessage(true, RCL_PROTOCOL_TCP, false);
        return;
    default:
        break;
    }
    if (WIN_DispatchEvent() != 0)
        return;
    for (const auto &entry : kEventActions) {
        if (code >= entry.first && code <= entry.last) {
            entry.action();
            return;
        }
    }
    if (code >= 0x4180 && code <= 0x4FFF) {
        if (MENU_RunRecentCommandEvent() != 0 || MENU_HandleMenuEvent() != 0)
            return;
    }
    RaiseKeyEvent(code);
}

void MAIN_ProcessPendingEvents()
{
    while (!WIN_QueueEmpty()) {
        OS_WaitForInput(0);
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        OS_WaitForInput(0);
    }
}

void MAIN_CommandTick()
{
    ++MAIN_CommandCounter;
    MAIN_ScreenUpdateMode = -1;
    DEVMOD_PollAll();
    DSP_UpdateStatusLine(0);
    DEVMOD_TickAll(0);
}

int MAIN_QueryHostInfo()
{
    uint8_t data[kIdentifyReplyMax];
    size_t length = HOST_Ask(0, 3, nullptr, 0, data, sizeof data);
    g_main.driverTypes[0] = '\0';
    if (length > HOST_IDENTIFY_TYPES_OFFSET) {
        size_t n = STR_LengthBounded(reinterpret_cast<const char *>(data + HOST_IDENTIFY_TYPES_OFFSET),
                                     length - HOST_IDENTIFY_TYPES_OFFSET);
        if (n > sizeof g_main.driverTypes - 1)
            n = sizeof g_main.driverTypes - 1;
        std::memcpy(g_main.driverTypes, data + HOST_IDENTIFY_TYPES_OFFSET, n);
        g_main.driverTypes[n] = '\0';
    }
    MAIN_HostVersion = length >= 2 ? data[1] : 0;
    return MAIN_HostVersion;
}

void MAIN_AppendScriptArgs(char *command)
{
    // One byte more than the reply can fill, so a cut last argument is still
    // terminated.
    static uint8_t reply[kScriptArgsReplyMax + 1];
    size_t length = HOST_Ask(0, 10, nullptr, 0, reply, kScriptArgsReplyMax);
    if (length < 2)
        return;
    reply[length] = 0;
    const char *data = reinterpret_cast<const char *>(reply);
    int count = HOST_GetU16(reply);
    size_t pos = 2;
    // The host's list starts with the start-up script itself when it has
    // one (the -s group: the script, then its arguments); the script gets
    // only what was written after it.
    const char *script = FILE_StartupScript();
    if (count > 0 && script[0] != '\0' && std::strcmp(data + pos, script) == 0) {
        pos += std::strlen(data + pos) + 1;
        --count;
    }
    // The line stays within the command buffer: STR_AppendBounded cuts it.
    for (; count > 0 && pos < length; --count) {
        STR_AppendBounded(command, " ", MAIN_COMMAND_BUFFER);
        STR_AppendBounded(command, data + pos, MAIN_COMMAND_BUFFER);
        pos += std::strlen(data + pos) + 1;
    }
}

bool MAIN_BuildStartupCommand(char *buffer)
{
    char path[FILE_PATH_MAX];
    const char *named = FILE_StartupScript();
    if (named[0] != '\0') {
        STR_CopyBounded(path, named, sizeof path);
    } else {
        // The current directory first, then the system directory.
        bool found = (FILE_ResolvePath(path, "kv7.cmm") == 0 && FileExists(path)) ||
                     (FILE_ResolveSystemFile(path, "kv7.cmm") == 0 && FileExists(path));
        if (!found)
            return false;
    }
    // A resolved path (under FILE_PATH_MAX) and its quotes fit the buffer.
    size_t n = STR_Copy(buffer, "do ");
    n += STR_CopyQuoted(buffer + n, path);
    buffer[n] = '\0';
    // Arguments belong to a script named on the command line; the default
    // script gets none (the host's list then holds the configuration's).
    if (MAIN_HostVersion >= kVersionScriptArgs && named[0] != '\0')
        MAIN_AppendScriptArgs(buffer);
    return true;
}

void MAIN_RunStartupScript()
{
    if (g_main.startupScript != MAIN_SCRIPT_PENDING)
        return;
    g_main.startupScript = MAIN_SCRIPT_DONE;
    WIN_RefreshIfDue();
    WIN_ShowProgress("Executing startup script...", 0);
    static char command[MAIN_COMMAND_BUFFER];
    if (!MAIN_BuildStartupCommand(command))
        return;
    g_main.startupScriptStarted = true;
    try {
        CBF_ExecuteString(command);
    } catch (const ErrUnwind &) {
        g_main.startupScriptFailed = true;
        throw;
    }
    // A DO that reported its error (a file not found) started no script.
    if (SCM_RunState() == 0)
        g_main.startupScriptFailed = true;
}

void MAIN_LoadDefaultMenu()
{
    char path[FILE_PATH_MAX];
    if (FILE_ResolveSystemFile(path, "kv7.men") != 0 || !FileExists(path))
        return;
    DEVMOD_SelectHome();
    CBF_SelectModuleTarget();
    MENU_LoadDefaultMenus();
}

void MAIN_PrioritizeRemoteEvents()
{
    EventQueue &q = WIN_EventQueue;
    int i = WIN_FindRemoteEvent(true);
    if (i <= 2)
        return; // none, or already at the head
    // Rotate [2, i) behind [i, count): both parts keep their inner order.
    std::rotate(&q.words[2], &q.words[i], &q.words[q.count]);
}
