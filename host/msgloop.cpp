// The message loop without a screen: a pass delivers what arrived for the
// core (the close request of SIGTERM and SIGINT), and a blocking pass waits
// on the remote servers' sockets and the signal pipe with poll(). The GUI
// loop comes with the screen driver.
#include "host/hostfw.h"
#include "host/platform/platform.h"

namespace {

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
}

void host::HOST_MessageLoopWait(uint32_t ms)
{
    HOST_MessageLoopPoll();
    if (ms == 0 || closePending || HOST_CoreInputPending() || HOST_RclDataPending())
        return;
    PLAT_WaitForEvents(ms);
    HOST_MessageLoopPoll();
}

void host::HOST_RunPendingModalRequest()
{
    // Modal requests are left pending only by the screen driver.
}

void host::HOST_StartInputTimer()
{
    // The input timer wakes the GUI loop; without a screen there is none.
}

bool host::HOST_GuiInputQueued()
{
    return false;
}

void host::HOST_QuitMessageLoop(int exitCode)
{
    HOST_CoreWaiting = 1;
    PLAT_ReapChildren();
    HOST_ExitDrivers(0);
    HOST_Exit(exitCode);
}

uint32_t host::HOST_MemoryUsagePermille()
{
    return PLAT_MemoryUsagePermille();
}
