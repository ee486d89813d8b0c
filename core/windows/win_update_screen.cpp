// One screen-update pass outside the main loop: used while commands or
// scripts run (SCREEN.display, SCREEN.ALways, logged lines, events served
// inside waits), so that the windows follow without a loop step.
#include "core/interp/devmod.h"
#include "core/interp/main.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

uint32_t WIN_UpdateScreenPasses = 0;

void WIN_UpdateScreen(int32_t mode)
{
    WIN_DelayRefresh();
    ++MAIN_CommandCounter;
    ++WIN_UpdateScreenPasses;
    // Draw callbacks read the mode of the pass they are called from (an
    // element-list window waits with its records during a pass of mode 2).
    struct ModeGuard {
        int32_t saved = MAIN_ScreenUpdateMode;
        ~ModeGuard() { MAIN_ScreenUpdateMode = saved; }
    } guard;
    MAIN_ScreenUpdateMode = mode;
    DEVMOD_PollAll();
    // Mode 1 draws only what has a redraw pending; every other mode is the
    // periodic pass over all windows (mode 2 follows host input events).
    if (mode == WIN_UPDATE_PENDING)
        WIN_DrawPendingWindows(mode);
    else
        WIN_UpdateScreenTick();
    DSP_SendScreenUpdate();
    DEVMOD_TickAll(1);
}
