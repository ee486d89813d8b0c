// Pending window options of the current command line.
#include "core/windows/win.h"

#include "core/windows/dsp.h"

#include <algorithm>

// Keeps the window options gathered for the next window of a command line, applies pending tabs to
// a window's own table, and gives the size of the main area, at least one column and one row.
WinPendingOptions WIN_Pending;
int WIN_DefaultCols = WIN_DEFAULT_COLS;
int WIN_DefaultRows = WIN_DEFAULT_ROWS;

void WIN_ResetPendingOptions()
{
    WIN_Pending.placement = 1;
    WIN_Pending.optionBits = 0;
    WIN_Pending.printRequest = 0;
    WIN_Pending.printArg = 0;
    WIN_Pending.commandStart = -1;
}

// Unlike the reset, which sets five fields and leaves the rest, this starts from a fresh record
// and carries over the font size and the command start.
void WIN_ClearPendingOptions()
{
    const int fontSize = WIN_Pending.fontSize;
    const int commandStart = WIN_Pending.commandStart;
    WIN_Pending = WinPendingOptions{};
    WIN_Pending.fontSize = fontSize;
    WIN_Pending.commandStart = commandStart;
}

void WIN_ApplyPendingTabs(WinRecord *w)
{
    if (w->tabStops == nullptr || w->tabStops[0] == -1 || WIN_Pending.tabs[0] == -1)
        return;
    // A kind's table is shared by its windows: the window gets its own copy.
    if (w->ownTabStops.empty() || w->tabStops != w->ownTabStops.data()) {
        std::vector<int32_t> own;
        for (const int32_t *t = w->tabStops; *t != -1; ++t)
            own.push_back(*t);
        own.push_back(-1);
        w->ownTabStops = std::move(own);
        w->tabStops = w->ownTabStops.data();
    }
    const int32_t *next = WIN_Pending.tabs;
    for (int32_t &entry : w->ownTabStops) {
        if (entry == -1 || *next == -1)
            break;
        // -2 is replaced whole; an entry from 0 up keeps its top four bits: 0x10000008 with a
        // pending 20 gives 0x10000014. Other negative entries use up no pending value.
        if (entry == -2)
            entry = *next++;
        else if (entry >= 0)
            entry = int32_t((uint32_t(entry) & 0xF0000000u) | (uint32_t(*next++) & 0x0FFFFFFFu));
    }
}

int WIN_MainAreaCols()
{
    return std::max(1, DSP_ScreenColumns - 1);
}

int WIN_MainAreaRows()
{
    return std::max(1, DSP_ScreenLines);
}

bool WIN_FrameMode()
{
    return (DSP_Host.layoutByte & 1) != 0;
}
