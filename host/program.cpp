// The life of the program: the fixed start-up order in which the host half
// is prepared before control goes to the core, the core's services table,
// the message loop without a screen (a pass delivers the close request of
// SIGTERM and SIGINT; a blocking pass waits on the remote servers' sockets and
// the signal pipe with poll()), and the ways the process ends with the fatal
// texts and message boxes. Without a screen every text that would go to a box
// goes to the standard error stream, so a headless run never fails silently.
// With a screen the loop passes, the boxes and the modal requests are the
// GUI's (host/screen/qt/).
#include "host/hostfw.h"
#include "core/interp/main.h"
#include "remote/host/netassist.h"
#include "remote/core_hooks.h"
#include "remote/host/tcp_server.h"
#include "remote/logger.h"
#include "link/diag.h"
#include "link/firmware_image.h"
#include "link/qbx.h"
#include "host/screen/screen.h"
#include "help/host/pdf_viewer.h"
#include "host/platform/platform.h"
#include "host/thread.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const HostServices host::HOST_ServiceTable = {
    .dispatchRequest = host::HOST_DispatchRequest,       // every driver request of the core
    .getTicks = host::HOST_GetTicks,                     // ms since the tick base
    .startTickBase = host::HOST_StartTickBase,           // called once by HOST_RunCore
    .getMicroseconds = host::HOST_GetMicroseconds,       // monotonic, never steps back
    .sleep = host::HOST_Sleep,                           // 0: yield
    .waitMicroseconds = host::HOST_WaitMicroseconds,     // busy wait on the clock
    .messageLoopWait = host::HOST_MessageLoopWait,       // one blocking pass
    .messageLoopPoll = host::HOST_MessageLoopPoll,       // one non-blocking pass
    .runPendingModalRequest = host::HOST_RunPendingModalRequest, // screen driver's pending work
    .startInputTimer = host::HOST_StartInputTimer,       // GUI only
    .guiInputQueued = host::HOST_GuiInputQueued,         // GUI only
    .quitMessageLoop = host::HOST_QuitMessageLoop,       // stops the drivers, ends the process
    .warningBox = host::HOST_WarningBox,                 // standard error without a screen
    .memoryUsagePermille = host::HOST_MemoryUsagePermille,
    .consoleLine = host::HOST_ConsoleLine,               // the message line without a screen
    .unattended = host::HOST_Unattended,                 // no screen, no remote server
    .waitServerSockets = NETASSIST_HostWaitSockets,      // server sockets and queued TCP messages
    .serverListening = NETASSIST_AnyServerListening,     // someone outside can still reach us
    .usableProcessors = PLAT_UsableCpuCount,              // the process's affinity
    .threadCpuTimeMs = PLAT_CurrentThreadCpuTimeMs,      // the calling thread's CPU clock
};

namespace {

// What the program needs of the system before anything else: the three
// standard streams open (so that no file of ours becomes one of them) and a
// monotonic clock.
bool CheckSystem()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    uint64_t counter = 0;
    return PLAT_ClockCounter(&counter);
}

} // namespace

int HOST_Main(int argc, char **argv)
{
    PLAT_InstallSignalHandlers();
    // A script or a long command that runs sees the signal between its steps.
    PLAT_SetCloseRequestFlag(&MAIN_EndSignal);
    if (!CheckSystem()) {
        host::HOST_WarningBox("Software cannot be used without a monotonic clock");
        return 2;
    }
    OS_InitMainThread();
    HOST_ParseCmdLine(argc, argv, nullptr, 1);
    HOST_LoadConfig();
    DIAG_UpdateFlashProgAccess();

    // SCREEN=OFF, a build without the GUI, or no display to show it on: the
    // program runs headless and row 4 keeps the null driver.
    if (Drivertable[HOST_ROW_SCREEN].handler == HOST_NullDriver)
        HOST_State.noScreen = true;
    if (!HOST_State.noScreen && (SCREEN_Gui == nullptr || !SCREEN_Gui->start(argc, argv)))
        HOST_State.noScreen = true;
    if (HOST_State.noScreen) {
        Drivertable[HOST_ROW_SCREEN].handler = SCREEN_HeadlessDriverEntry;
        HOST_State.mdi = false;
    }

    HOST_InitClock();
    // The timer diagnostics answer the DIAG commands and write to the logger;
    // what they return is the first result word.
    DIAG_RegisterHandler([](uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t) {
        DIAG_SetResultWord(0, uint32_t(HOST_TimerDiagHandler(code, arg1, int64_t(arg2))));
    });
    HOST_LoggerOutput = [](const char *line) { LOGGER_Printf("%s", line); };
    HOST_State.coreUnresponsive = true;
    HOST_InitDrivers();

    HOST_InstallServices(&host::HOST_ServiceTable);
    REMOTE_InstallCoreHooks();
    HOST_State.startupPhase = false;
    HOST_RunCore();
}


// ---- Message loop ----------------------------------------------------------

namespace {

bool GuiRunning()
{
    return !HOST_State.noScreen && SCREEN_Gui != nullptr;
}

// A close request that arrived while the core was not waiting; it is
// delivered at the core's next wait.
bool closePending = false;

void DeliverCloseRequest()
{
    if (PLAT_TakeCloseRequest())
        closePending = true;
    if (!closePending || HOST_CoreWaiting == 0)
        return;
    closePending = false;
    uint8_t event[2];
    HOST_PutU16(event, HOST_EVENT_CLOSE_REQUEST);
    HOST_PostInputToCore(event, sizeof event);
    HOST_CoreWaiting = 2;
}

} // namespace

void host::HOST_MessageLoopPoll()
{
    PLAT_ReapChildren();
    DeliverCloseRequest();
    if (GuiRunning())
        SCREEN_Gui->messageLoopPoll();
}

void host::HOST_MessageLoopWait(uint32_t ms)
{
    if (GuiRunning()) {
        PLAT_ReapChildren();
        DeliverCloseRequest();
        SCREEN_Gui->messageLoopWait(ms);
        return;
    }
    HOST_MessageLoopPoll();
    if (ms == 0 || closePending || HOST_CoreInputPending() || HOST_RclDataPending() || TCPSERVER_AwaitNextMessage())
        return;
    PLAT_WaitForEvents(ms);
    HOST_MessageLoopPoll();
}

void host::HOST_RunPendingModalRequest()
{
    // Modal requests are left pending only by the screen driver.
    if (GuiRunning())
        SCREEN_RunPendingWork();
}

void host::HOST_StartInputTimer()
{
    // The input timer wakes the GUI loop; without a screen there is none.
    if (GuiRunning())
        SCREEN_Gui->startInputTimer();
}

bool host::HOST_GuiInputQueued()
{
    return GuiRunning() && SCREEN_Gui->guiInputQueued();
}

void host::HOST_QuitMessageLoop(int exitCode)
{
    HOST_CoreWaiting = 1;
    PLAT_ReapChildren();
    HOST_ExitDrivers(0);
    HOST_Exit(exitCode);
}

void host::HOST_ConsoleLine(bool error, const char *text)
{
    if (!HOST_State.noScreen)
        return;
    std::FILE *stream = error ? stderr : stdout;
    std::fputs(text, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

bool host::HOST_Unattended()
{
    const HostSectionRows &rows = HOST_SectionRows;
    // A TCP server section counts only while its server listens: one that
    // could not open its port leaves nobody to continue a halted script.
    bool server = (rows.tcpServer && TCPSERVER_Running()) || rows.remote || rows.gdb || rows.assist || rows.interCom || rows.tcf ||
                  rows.rclCount > 0;
    return HOST_State.noScreen && !server;
}

uint32_t host::HOST_MemoryUsagePermille()
{
    return PLAT_MemoryUsagePermille();
}


// ---- Shutdown, fatal texts and boxes ---------------------------------------

HostState HOST_State;
HostExitHook HOST_ExitHook = nullptr;

namespace {

// The PDF viewer the help link uses (the desktop's opener unless one is
// configured).
void OpenWithViewer(const std::string &path)
{
    PDFV_StartViewer(path.c_str(), nullptr, false);
}

} // namespace

void (*HOST_GuideOpener)(const std::string &path) = OpenWithViewer;

namespace {

constexpr size_t STATUS_TEXT_LIMIT = 253;
constexpr uint8_t STATUS_CODE_TEXT = 0xFE;
constexpr uint8_t STATUS_CODE_FATAL = 0xFF;

// {u16 254, u8 code, at most 253 characters, NUL} to the screen driver,
// request and reply in one buffer.
void SendScreenStatus(uint8_t code, const char *text)
{
    std::array<uint8_t, 2 + 254 + 4> buffer{};
    HOST_PutU16(buffer.data(), 254);
    buffer[2] = code;
    size_t n = strnlen(text, STATUS_TEXT_LIMIT);
    std::memcpy(buffer.data() + 3, text, n);
    buffer[3 + n] = 0;
    if (Drivertable[HOST_ROW_SCREEN].handler)
        Drivertable[HOST_ROW_SCREEN].handler(buffer.data(), buffer.data(), &Drivertable[HOST_ROW_SCREEN].data,
                                             Drivertable);
}

void ErrorOutput(const char *text)
{
    std::fputs(text, stderr);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void HOST_ProcessExit(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (HOST_ExitHook)
        HOST_ExitHook(exitCode); // tests: throws
    std::exit(exitCode);
}

void HOST_Exit(int exitCode)
{
    // The private font of the screen driver would be removed here.
    HOST_ProcessExit(exitCode);
}

void HOST_FatalError(const char *text)
{
    HOST_ExitDrivers(0);
    HOST_ShowFatalMessage(text);
    HOST_ProcessExit(2);
}

void HOST_FatalErrorExit(const std::string &text)
{
    HOST_ExitDrivers(0);
    HOST_FatalErrorBox(text.c_str());
    HOST_ProcessExit(2);
}

void HOST_ShowFatalMessage(const char *text)
{
    if (HOST_State.noScreen || RunningDriverCount < HOST_SCREEN_RUNNING_COUNT)
        host::HOST_WarningBox(text);
    else
        SendScreenStatus(STATUS_CODE_FATAL, text);
}

void host::HOST_WarningBox(const char *text)
{
    // No box exists without the screen driver: the text goes to stderr.
    ErrorOutput(text);
    if (GuiRunning())
        SCREEN_Gui->warningBox(text);
}

void HOST_FatalErrorBox(const char *text)
{
    const std::string &system = HOST_Dirs.system.empty() ? HOST_Dirs.working : HOST_Dirs.system;
    std::string message = std::string(text) + "\n\nCONFIG: " + HOST_ConfigFileName + "\nKV7SYS: " + system + " (" +
                          HOST_Dirs.systemOrigin + ")\n";
    ErrorOutput(message.c_str());
    // A link told to give up on its own wants no box nobody may be there
    // to answer.
    if (!GuiRunning() || QBX_Settings.connectionMode == QBX_MODE_AUTOABORT)
        return;
    message += "\nClick 'Help' to open the Installation Guide\n";
    if (SCREEN_Gui->fatalBox == nullptr) {
        SCREEN_Gui->warningBox(message.c_str());
        return;
    }
    if (SCREEN_Gui->fatalBox(message.c_str()))
        HOST_OpenInstallationGuide();
}

void HOST_OpenInstallationGuide()
{
    std::string guide = HOST_GetPdfDirectory() + HOST_INSTALLATION_GUIDE;
    if (HOST_GuideOpener)
        HOST_GuideOpener(guide);
}

void HOST_PostDeferredMessage(const char *text)
{
    SCREEN_Pending.deferredMessage = text;
    SCREEN_Pending.hasDeferredMessage = true;
}

void HOST_ShowStatusText(const char *text)
{
    if (!HOST_State.noScreen)
        SendScreenStatus(STATUS_CODE_TEXT, text);
}

bool HOST_AttachConsolePrint(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return true;
}
