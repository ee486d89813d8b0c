// Program start: the fixed order in which the host half of the process is
// prepared before control goes to the core, and the core's services table.
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "host/thread.h"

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
    if (!CheckSystem()) {
        host::HOST_WarningBox("Software cannot be used without a monotonic clock");
        return 2;
    }
    OS_InitMainThread();
    HOST_ParseCmdLine(argc, argv, nullptr, 1);
    HOST_LoadConfig();

    // Until a screen driver is built in, row 4 keeps the null driver and the
    // program runs headless whatever the SCREEN= section says.
    if (Drivertable[HOST_ROW_SCREEN].handler == HOST_NullDriver)
        HOST_State.noScreen = true;
    if (HOST_State.noScreen)
        HOST_State.mdi = false;

    HOST_InitClock();
    HOST_State.coreUnresponsive = true;
    HOST_InitDrivers();

    HOST_InstallServices(&host::HOST_ServiceTable);
    HOST_State.startupPhase = false;
    HOST_RunCore();
}
