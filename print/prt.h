// PRT_: printing and export of window contents.
// Sources: prt_window.cpp, prt_commands.cpp, prt_output.cpp, prt_types.cpp,
// prt_writers.cpp (the module's inside is print/prt_types.h).
#pragma once

#include <cstdint>

struct CmdEntry;
struct FuncTableEntry;
struct WinRecord;

// The PRinTer command group (a row of the top-level table) and the PRINTER
// functions (a group of the common function table).
extern CmdEntry PRT_CommandTable[];
extern const FuncTableEntry PRT_FunctionGroup[];

// The output target of the script's print values that go to the printout
// (PRinTer.PRINT).
constexpr int PRT_PRINT_TARGET = -6;

// Writes a line with the system line end into the printout being made or
// the file PRinTer.OPEN keeps open: false (nothing written) when there is
// neither.
bool PRT_WriteLineIfActive(const char *text);

// Closes the file PRinTer.OPEN keeps open, at the program's end.
void PRT_ExportShutdown();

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
