// STORE_: settings scripts. STOre writes chosen groups of settings as a
// script of the command language, ClipSTOre puts them on the host's
// clipboard, AutoSTOre runs a settings file at once and writes it again when
// the program quits. Every group writes its lines through STORE_WriteLine,
// which applies the SETUP.STOre indentation and compact form.
// Sources: store.cpp, store_windows.cpp.
#pragma once

#include "core/interp/file.h"

#include <cstdint>
#include <string>
#include <vector>

struct CmdEntry;
struct WinRecord;

// Most words (items and options) one STOre command reads.
constexpr int STORE_MAX_WORDS = 406;
// Longest line a writer formats.
constexpr size_t STORE_LINE_MAX = 4200;

// A group of settings: the writer its item entry names (the entry's
// argument points at it).
struct StoreItem {
    void (*write)();          // writes the group's lines; null writes nothing
    bool noHeader = false;    // choosing it drops the header line
    const char *deprecation;  // information text shown once per run, or null
    bool warned = false;
};

// Handler of an item entry of a module's own item table (the entry's
// argument points at its StoreItem).
void STORE_TakeItem(uint64_t arg);
// The three commands (mode 0 STOre, 1 AutoSTOre, 2 ClipSTOre).
void STORE_Command(CmdEntry *itemTable, int mode);
// Writes one settings script to the file (null: the clipboard).
void STORE_WriteScript(const char *file, const std::vector<StoreItem *> &items, bool header);
// One line through the indentation, the compact form and the target; a
// line feed splits it.
void STORE_WriteLine(const char *text);
void STORE_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void STORE_WriteEmptyLine();
void STORE_WriteOnOff(const char *name, bool value);
void STORE_WriteDecimal(const char *name, int32_t value);
// The line compacted as SETUP.STOre.COMPACT writes it ("" when it vanishes).
std::string STORE_CompactLine(const std::string &line);
// The symbolic flag of the script being written.
bool STORE_Symbolic();
// "// <instance id> <date and time>" and an empty line, into stream.
void STORE_WriteHeader(FileHandle stream);
// Lines go to fn instead (a group collecting its own lines); null resets.
void STORE_SetCallback(void (*fn)(const char *line, void *arg), void *arg);
// Writes the kept AutoSTOre items to the kept file (the quit command).
void STORE_AutoStoreAtQuit();
// The AutoSTOre file name ("" when none was named).
const std::string &STORE_AutoStoreFile();

// The lines that re-create the current window: WinPOS, WinTABS when it has
// tab stops, then its command with the prefixes of its options. Windows
// without a command row and the main frame write nothing.
void STORE_WriteWindowDef();
// Store callbacks of windows: the definition and an empty line; WithPan adds
// a WinPAN line when the window is scrolled away from where it opened.
void STORE_WindowStore(WinRecord *w);
void STORE_WindowStoreWithPan(WinRecord *w);
// The Win item: bars, frame placement, every page and its windows.
void STORE_WriteWindowLayout();
// The WinPAGE item: WinCLEAR and the windows of the current page.
void STORE_WriteCurrentPage();
// The WinTOP item: the top window, when one is shown and no Win or WinPAGE
// item of the same script has written it already (a replay would open it
// twice).
void STORE_WriteTopWindow();
// Starts a script: no window group written yet.
void STORE_BeginWindowGroups();

// The items of the top-level STOre (window layout and setup groups); a
// module's item table includes them behind its own items.
CmdEntry *STORE_SharedItems();

// The top-level commands STOre, AutoSTOre and ClipSTOre.
extern CmdEntry STORE_Commands[];
