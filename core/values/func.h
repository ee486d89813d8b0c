// FUNC_: the groups of built-in functions that make up the common function
// table (see par.h for the rows and how a group is added).
// Sources: func_convert.cpp, func_os.cpp, func_state.cpp, func_string.cpp,
// func_system.cpp, func_window.cpp.
#pragma once

#include "core/values/par.h"

// STRing, CONVert.TOUPPER and CONVert.TOLOWER (func_string.cpp).
extern const FuncTableEntry FUNC_StringGroup[];
// CONVert, math, FORMAT and RANDOM (func_convert.cpp).
extern const FuncTableEntry FUNC_ConvertGroup[];
// OS, FILE.EXIST and PID (func_os.cpp).
extern const FuncTableEntry FUNC_OsGroup[];
// System state, errors, presence and host facts (func_state.cpp).
extern const FuncTableEntry FUNC_StateGroup[];
// WINPAGE.EXIST and the WINdow functions (func_window.cpp).
extern const FuncTableEntry FUNC_WindowGroup[];
// TRACK, SELECTION.STRing, TITLE, IFCONFIG counters, PREFS getters,
// INTERCOM, the telnet logger and hardware.ZOV/QEX (func_system.cpp).
extern const FuncTableEntry FUNC_SystemGroup[];

// The scan of OS.FIRSTFILE / OS.NEXTFILE is closed (after a change of
// directory, at shutdown).
void FUNC_CloseFileScan();

// What FOUND / FOUND.COUNT report: the hits of the last FIND-type search.
void FUNC_SetFoundCount(int64_t hits);
int64_t FUNC_FoundCount();
// The time-out flag of TIMEOUT: cleared when a WAIT starts, set when its
// time ran out.
void FUNC_SetTimeout(bool ranOut);
// Diagnostic value text n (0..3) of DIAG.VALUE.STRing.
void FUNC_SetDiagValue(int n, const char *text);
// The 0-based tracking line and column of the file dump and edit windows
// (TRACK.LINE and TRACK.COLUMN give them from 1).
void FUNC_SetTrackPosition(int64_t line, int64_t column);
// The analysers' track time (TRACK.TIME gives it from the ZERO point).
void FUNC_SetTrackTime(int64_t time);

struct WinRecord;
union ParValue;
// WINdow.POSition(name, item): the window's LEFT, UP (in normal cells, as
// exact quotients), HSIZE, VSIZE, HSCALE or VSCALE as a float.
void COM_Function_WindowPosition(ParValue *result, const char *name, const char *item);
// The window a function argument names: the topmost for an empty name,
// WinTOP (any case, long or short form) or TOP; else the first window of
// exactly that name. Without one, with mustExist "#com_nowindow" or
// "##FCT_WINDOWNAMENOTFOUND" (the name as message parameter 0) is raised,
// else null is returned.
WinRecord *FCT_FindWindowByName(const char *name, bool mustExist);
// The number of windows on a window page.
int WPAGE_CountWindowsOnPage(int page);
