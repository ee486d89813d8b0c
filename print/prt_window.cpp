// Printing of single windows (WinPrint, WinPRT). The window print iterator
// is not there yet: a window is not printed and no command line is
// collected; the screen hard copy (prt_job.cpp) is.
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
