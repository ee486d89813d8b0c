// Window-system start-up and the refresh and dispatch switches that the main
// loop drives. Only text area 0 exists after the start.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/interp/hooks.h"
#include "core/interp/host.h"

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
    CORE_Call(&CoreHooks::pollServerEvents);
}
