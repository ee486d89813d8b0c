// Printing of windows. No printer is configured yet: nothing is printed and
// no command line is collected.
#include "print/prt.h"

bool PRT_CollectCommandLine(const char *)
{
    return false;
}

bool PRT_CurrentTargetFlag()
{
    return false;
}

void PRT_PageSizeInCells(int *cols, int *rows)
{
    // The plain-text page: 80 columns of 66 lines.
    *cols = 80;
    *rows = 66;
}

void PRT_PrintWindow(WinRecord *, bool, bool) {}
