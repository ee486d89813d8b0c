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

// --- Printing single windows ------------------------------------------------------

// The WinPrint prefix: while the printer needs the host print dialog, the
// print module keeps the command behind the prefix (rest) for the job the
// dialog's answer runs; true when it took it (nothing runs now).
bool PRT_CollectCommandLine(const char *rest);
// The print argument of WinPrint: true while the current type exports a
// table (CSV, XHTML), which keeps all of the window's header rows.
bool PRT_CurrentTargetFlag();
// The page size of the current type in cells (the window size of WinPrint).
void PRT_PageSizeInCells(int *cols, int *rows);
// Prints the current window page by page (whole: from the top of its
// content); quiet: no status text at the end.
void PRT_IterateWindow(bool whole, bool quiet);
// What a window opened under WinPrint gets once its command line is done.
void PRT_PrintWindowContent(bool quiet);
// WinPRT and the window system menu: the current window's visible page or
// all of it, after the host print dialog when the printer asks for one.
void PRT_PrintWindowPage(bool quiet);
void PRT_PrintWindowAll(bool quiet);
// Makes the window current and prints its page, or with all its content.
void PRT_PrintWindow(WinRecord *w, bool all, bool silent);
// The current window's page (or all of it) to the clipboard; the target
// and its type come back afterwards.
void PRT_CopyWindowToClipboard(bool all);
// PRinTer.HardCopy: the screen, after the host print dialog when asked.
void PRT_HardCopy(bool quiet);
// The answer of the host print dialog (n bytes: confirmed flag, the page's
// columns and lines, six graphic parameters) runs the printout that waits
// for it; a cancel runs nothing. Either way nothing waits any more.
void PRT_RunAfterHostDialog(const uint8_t *answer, int n);
// A closing window is no longer printed by a pending printout.
void PRT_ForgetWindow(WinRecord *w);
// A window wider than a page (on): a printout of all of it goes on in
// strips of its visible data columns, each strip from the top, as long as
// the window's scroll callback moves it to the right (answer 2). Closing
// the window forgets it.
void PRT_SetHorizontalPaging(const WinRecord *w, bool on);
bool PRT_HorizontalPaging(const WinRecord *w);
// True while a printout waits for the host print dialog.
bool PRT_HostDialogPending();
