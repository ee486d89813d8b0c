// PRT_: printing and export of window contents.
// Sources: prt_window.cpp.
#pragma once

#include <cstdint>

struct WinRecord;

// Prints the active window with the current printer settings (host event 0x2211).
void PRT_HardcopyActiveWindow();

// --- What the WinPrint prefix and WinPRT need of the print module ----------------

// In its collecting mode the print module keeps the rest of a WinPrint line
// for a later print job: true when it took the text (nothing runs then).
bool PRT_CollectCommandLine(const char *rest);
// The print argument of WinPrint: the current target's flag.
bool PRT_CurrentTargetFlag();
// The page size of the current printer in cells.
void PRT_PageSizeInCells(int *cols, int *rows);
// Prints the window: its visible page, or with all its whole content.
void PRT_PrintWindow(WinRecord *w, bool all, bool silent);
