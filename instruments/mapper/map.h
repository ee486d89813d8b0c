// MAP_: the emulator memory map as commands and other modules reach it: the
// simulator's address argument with its access prefix, the MAP command
// table and the lines STOre writes. The map's records are in map_region.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/values/address_model.h"

// An address argument: none (empty), one address, or an inclusive range. A
// number read for a caller that asked for numbers (or a time) is an Address
// with plainNumber set and its value in number.
struct MapAddressArgument {
    enum Kind : uint8_t { None, Address, Range } kind = None;
    ParAddress start{};
    uint64_t end = 0; // last offset of a range
    bool plainNumber = false;
    uint64_t number = 0;
};

// Flags of MAP_ParseAddressArgument: the value types accepted (the bits of
// the expression parser's types) and what the callers ask for.
enum : uint32_t {
    MAP_ARG_NUMBER = 0xC,             // plain numbers stay numbers
    MAP_ARG_RANGE = 0x280,            // a range is wanted
    MAP_ARG_ADDRESS_OR_RANGE = 0x300, // the access prefix is read
    MAP_ARG_LOAD_SETUP = 0xA300,      // empty, single range, range or address
    MAP_ARG_ATTRIBUTE = 0xA200,       // MAP attribute commands
    MAP_ARG_COMSTART = 0x2300,
    MAP_ARG_MONITOR = 0x2200,
    MAP_ARG_ADDRESS = 0x100,
};
// Communication area sizes.
constexpr uint32_t MAP_COMAREA_SMALL = 1024;
constexpr uint32_t MAP_COMAREA_LARGE = 4096;
// Bank numbers of FRAG and GAP run from 1 to this.
constexpr uint32_t MAP_BANK_MAX = 255;
// Entry arguments of WAIT and of the delay value (no entry carries the
// latter).
constexpr uint64_t MAP_WAIT_ARG = 0xF0000002;
constexpr uint64_t MAP_DELAY_ARG = 0xF0000001;

// Reads the optional address or range argument at the parse cursor, with an
// access prefix "C:", "E<n>L:" or "E<n>H:" when an address or range is
// wanted ("##esi_wrongaccess" for another one).
MapAddressArgument MAP_ParseAddressArgument(uint32_t flags);
// The load set-up's form (MAP_ARG_LOAD_SETUP).
MapAddressArgument MAP_ParseAddressArgument();

// The MAP table and its handler, which locks and hides entries by the
// state of the modules and the flag feature before it dispatches.
extern CmdEntry MAP_Table[];
void MAP_TableHandler(uint64_t table);

// How many emulation modules the last identification found (the module
// table sets it; entries of the module set-up are locked while it is 0).
void MAP_SetModulesFound(int count);
int MAP_ModulesFound();
// The module table: two words per module (lower and upper half), at most
// MAP_MODULE_WORDS words and a zero end word. Word bits 0-15 are the
// module's link selector, 20-22 its kind.
constexpr size_t MAP_MODULE_WORDS = 32;
// The identification byte that ends the list (first byte: no device).
constexpr uint8_t MAP_ID_END = 0xFF;
// The link selector of the module in slot s: the low 16 bits of
// 0xFFFF7FFF >> s.
uint16_t MAP_ModuleSelector(int slot);
// Builds the table from the identification bytes (byte s is slot s, slot 0
// the base module) for the slots whose bit is set in slotMask.
void MAP_BuildModuleTable(const uint8_t *id, size_t n, uint32_t slotMask);
const uint32_t *MAP_ModuleWords();
int MAP_ModuleWordCount();
bool MAP_HasModules();

// Module word bits.
enum : uint32_t {
    MAP_MOD_SELECTOR = 0xFFFF,
    MAP_MOD_1024K = 0x10000,
    MAP_MOD_LANE8 = 0x20000,
    MAP_MOD_LANE16 = 0x40000,
    MAP_MOD_2048K = 0x600000, // both bits: 2048K
    MAP_MOD_8192K = 0x800000,
};
// Sets one word of the module table (the self test adds lane and size bits).
void MAP_SetModuleWord(int index, uint32_t word);
// Bytes of one module half by its word.
uint32_t MAP_HalfSize(uint32_t word);
// Assigns modules to the ROM banks of the map (run by the set-up); ranges
// that get none keep module count 0.
void MAP_AllocateModules();
// Where the allocation put the communication area: the module that holds
// it (its number and link selector) and its target addresses.
struct MapComArea {
    bool found = false;
    uint32_t module = 0;
    uint16_t selector = 0;
    uint32_t start = 0, end = 0;
};
const MapComArea &MAP_ComAreaAllocation();
// PAGE ranges: 16 KiB pages, at most 64 to a module (page numbers 0-63).
constexpr uint64_t MAP_PAGE_SIZE = 16384;
constexpr uint32_t MAP_PAGES_PER_MODULE = 64;
// The paged configuration code of a module word for page class 1 (pages 0
// and 1 in use) to 6 (32 pages or more); 0 when the module cannot page so.
uint32_t MAP_PagedCode(uint32_t word, uint32_t cls);
// The settings image (one configuration code per module word) and whether
// the modules hold it.
const uint32_t *MAP_SettingsImage();
bool MAP_SettingsLoaded();

// Translates an address through the map: a ROM address allocated to
// modules becomes the module address with the access word 0x200000 + first
// module (module count << 16 when several), its span cut at the next
// 64 KiB boundary; an E<n>L:/E<n>H: address is checked against its half.
struct EmuMapping;
EmuMapping MAP_MapAddress(const ParAddress &in);

// The modules' natural lane order (MAP.SWAP swaps against it).
void MAP_SetNaturalSwap(bool swapped);
bool MAP_NaturalSwap();
// Marks whether the modules hold the settings image (sending it sets the
// mark; MAP.RESet clears it).
void MAP_SetSettingsLoaded(bool loaded);

// ---- The modules on the link (emu_link.cpp) --------------------------------

// Installs the modules as the memory access's mapper: the map translates,
// requests with bit 21 go to the modules, system modes send the settings
// and control bytes.
void MAP_InstallModules();
// Builds the module table from the link's identification and the slots
// the link uses.
void MAP_ReadModuleList();
// Identifies and tests every module half, adding lane and size bits to its
// word; on a failed request or a wrong read-back shows "#esi_selffail" and
// returns false (the words tested so far keep their bits).
bool MAP_SelfTest();
// MAP.RESet: with a link, reads the module list and tests the modules;
// then the settings count as not loaded and the map holds one target range.
void MAP_ResetMapper();
// Sends every module pair its settings word with the mode as sub-code
// (0 for a pair without settings); the settings count as loaded when a
// used pair got a non-zero mode.
void MAP_SendModuleSetup(int mode);
// 1 when every used module reports target power (also when the settings
// are not loaded); with check set, calls onLost when the system is up and
// a module did not answer ok.
int MAP_CheckTargetPower(bool check, void (*onLost)());
bool MAP_SystemUp();
// The control byte last sent to each module pair.
const uint8_t *MAP_ControlBytes();

// Reset and NMI outputs: polarities (true: active low, shown '-'), pulse
// widths in time units (12,800,000,000 per second) and the flags that are
// only stored and written back.
struct ExceptionSettings {
    bool resetLow = true;
    bool nmiLow = true;
    uint64_t resetWidth = 128000000; // 10 ms
    uint64_t nmiWidth = 128000000;
    bool nmiBreak = false, resDtr = false, resRts = false, nmiDtr = false, nmiRts = false;
};
ExceptionSettings &MAP_Exception();
// Sends the control bytes of the current polarities when the system is up.
void MAP_UpdateExceptionLines();
// Pulses the reset output (only while the system is up) or the NMI output,
// each for its width.
void MAP_PulseReset();
void MAP_PulseNmi();
// Back to the default settings, system down.
void MAP_ExceptionReset();

// The rows of the map's list (a header line, then one line per range) and
// MAP.List, which shows them in a window.
std::vector<std::string> MAP_ListText();
void MAP_ListCommand(uint64_t);
// The rows of the modules' state (a header, then one line per module
// half: size, type with its prefix letters, lane width) and MAP.state.
std::vector<std::string> MAP_StateText();
void MAP_StateCommand(uint64_t);

// The lines that rebuild the map; MAP_StoreLines writes them to STOre.
std::vector<std::string> MAP_StoreText();
void MAP_StoreLines();
