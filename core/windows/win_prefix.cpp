// Pending window options of the current command line.
#include "core/windows/win.h"

WinPendingOptions WIN_Pending = {1, 0, 0, 0};

void WIN_ResetPendingOptions()
{
    WIN_Pending = WinPendingOptions{1, 0, 0, 0};
}
