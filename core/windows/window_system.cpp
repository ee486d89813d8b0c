// Window-system start-up and the refresh and dispatch switches that the main
// loop drives. Only text area 0 exists after the start.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/interp/host.h"
#include "remote/rcl.h"
#include "remote/tcpserver_index.h"

#include <algorithm>

namespace {

bool g_dispatchDeferred = false;

} // namespace

void WIN_Init()
{
    WIN_CloseAll();
    WIN_ResetPages();
    SETUP_StoreOptionsDefault();
    WIN_ClearPendingOptions();
    WIN_Pending.fontSize = 0;
    WIN_DefaultCols = WIN_DEFAULT_COLS;
    WIN_DefaultRows = WIN_DEFAULT_ROWS;
    WIN_ForgetFramePlacement();
    WIN_ResetPacing();
    WIN_TabWidth = 8;
    WIN_SetDisplayCharset(0, false);
    WIN_ResetTextOutput();
    WIN_Selection = WinSelection{};
    WIN_Pointer = WinPointer{};
    WIN_Mouse = WinMouseState{};
    WIN_DropTarget = nullptr;
    WIN_BurstEnd = 0;
    WIN_ResetPrefill();
    WIN_ClearEventQueue();
    DSP_InitDisplay();
    // Area 0 takes the size of the screen the host reported.
    WIN_AreaResetAll();
    WIN_ClearPriorityHighlight();
    CBF_InitCommandLine();
    // After the command line's set-up, which starts the parser afresh: the
    // bar's slots stay blank until the host reports how many it shows.
    CBF_InitSoftkeys(CBF_SOFTKEY_SLOTS);
}


void WIN_DeferEventDispatch()
{
    g_dispatchDeferred = true;
}

void WIN_ResumeEventDispatch()
{
    g_dispatchDeferred = false;
}

bool WIN_EventDispatchDeferred()
{
    return g_dispatchDeferred;
}

void WIN_PollServerEvents()
{
    int row = TCPSERVER_GetDriverIndex();
    if (row < 0)
        return;
    HOST_Send(uint8_t(row), RCL_TCP_TAKE_MESSAGE);
    static uint8_t reply[HOST_BUFFER_SIZE];
    HOST_PutU16(reply, uint16_t(sizeof reply - 2));
    HOST_GetReply(reply);
    // {u16 capacity -> length, data}: data bytes 0..3 name the connection,
    // the event words follow.
    uint16_t bytes = HOST_GetU16(reply);
    if (bytes == 0xFFFF || bytes <= 4)
        return;
    static uint16_t words[WIN_EVENT_QUEUE_WORDS];
    int n = std::min<int>((bytes - 4) / 2, WIN_EVENT_QUEUE_WORDS - 3);
    // The peer's words: only TCP-form remote-API messages, no tags.
    for (int i = 0; i < n; ++i)
        words[3 + i] = HOST_GetU16(reply + 6 + 2 * i);
    int keep = RCL_CheckRemoteRun(words + 3, n, 0xF, false);
    if (keep == 0)
        return;
    words[0] = 0xF700; // the connection of the messages behind it
    words[1] = HOST_GetU16(reply + 2);
    words[2] = HOST_GetU16(reply + 4);
    WIN_ReceiveOutsideEvents(words, keep + 3);
}
