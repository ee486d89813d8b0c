// MAP_ (records): the emulator memory map's ranges, their attribute bits,
// the container that keeps them tiling the target address space, the
// attribute edit that the MAP commands run, the merging of equal neighbours
// and the lookup of an address. Internal to instruments/mapper/ and its
// tests; the commands and windows build on it.
//
// Invariant after every edit: the ranges in use, in index order, start at 0,
// each starts one above the previous one's end, and the last ends at
// MAP_ADDRESS_MASK. After the set-up no two neighbours could be merged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/values/address_model.h"

constexpr uint32_t MAP_ADDRESS_MASK = 0xFFFFFFFFu;
// Access word of a target address ("C:").
constexpr uint64_t MAP_ACCESS_TARGET = PAR_CLASS_C;
// Access word of emulation module half n (1 = E1L:, 2 = E1H:, 3 = E2L: ...).
constexpr uint64_t MAP_ACCESS_MODULE = 0x200000;
constexpr uint64_t MAP_AccessOfHalf(int half) { return MAP_ACCESS_MODULE + uint64_t(half); }
// First automatic bank number; later ones count down.
constexpr uint32_t MAP_FIRST_AUTO_BANK = 0xFFFFFFFFu;
// Communication area default: start 4096, 4 KiB.
constexpr uint32_t MAP_COMAREA_DEFAULT_START = 4096;

// Attribute bits of a range.
enum : uint32_t {
    MAP_BUS_MASK = 0x7,      // bus width code 1 BUS8 .. 4 BUS32
    MAP_ROM = 0x8,           // served by emulation modules
    MAP_WORD = 0x10,         // 16-bit organisation (else BYTE)
    MAP_PAGE = 0x20,         // 16 KiB pages, bank number in the range
    MAP_FRAG = 0x40,         // explicit bank and module address
    MAP_GAP = 0x80,          // hole in a bank, not served
    MAP_ROM_KIND_MASK = 0xF0, // what only a ROM range may carry
    MAP_BONCHIP = 0x100,
    MAP_RAM = 0x200,         // target memory
    MAP_INTERN = 0x400,
    MAP_VMREAD = 0x800,
    MAP_READFLAG = 0x2000,
    MAP_WRITEFLAG = 0x4000,
    MAP_FLAG_MASK = 0x6000,
    MAP_UPDATEONCE = 0x8000,
    MAP_ONCHIP_INTERN = 0x80000,
    MAP_MONITOR = 0x100000,
    MAP_OPFETCH = 0x200000,
    MAP_VOLATILE = 0x400000,
    MAP_PROTECT = 0x800000,
    MAP_ONCHIP = 0x1000000,
    MAP_SHADOW = 0x2000000,
    MAP_OSHADOW = 0x4000000,
    MAP_INITVAR = 0x8000000,
    MAP_CONST = 0x20000000,
    MAP_DENYACCESS = 0x40000000,
};
// Pool bit 0.
constexpr uint32_t MAP_POOL = 1;

struct MapAddress {
    uint32_t offset = 0;
    uint64_t access = MAP_ACCESS_TARGET;
};

struct MapRegion {
    MapAddress start{};
    MapAddress end{};          // inclusive
    uint32_t moduleAddress = 0;   // offset in the allocated modules at start
    uint32_t attributes = 0;
    uint32_t pool = 0;
    uint32_t changed = 0;         // attribute bits changed since the last set-up
    uint32_t delay = 0;
    uint32_t waitStates = 0;
    uint32_t reserved = 0;
    uint32_t bank = 0;
    uint32_t page = 0;
    uint32_t moduleCount = 0;     // 0: nothing allocated
    uint32_t sizeCode = 0;
    uint32_t configCode = 0;
    uint32_t firstModule = 0;     // 1-based
    uint32_t inUse = 0;           // 0 marks a free record
};

// What an attribute command edits, once its values and range were read.
enum class MapValueKind : uint8_t {
    Plain,  // a new automatic bank number
    Wait,   // only stores the wait states
    Delay,  // only stores the delay value
    Page,   // page number and a new automatic bank number
    Frag,   // bank number and module address
    Gap,    // bank number, module address 0
};

struct MapEdit {
    uint32_t start = 0;
    uint32_t end = MAP_ADDRESS_MASK;
    bool hasRange = false;
    uint32_t mask = 0;     // attribute bits replaced
    uint32_t set = 0;      // their new value
    MapValueKind kind = MapValueKind::Plain;
    uint32_t value = 0;    // wait states, delay, page or bank number
    uint32_t moduleAddress = 0;
    uint32_t poolClear = 0;
    uint32_t poolSet = 0;
};

// Back to one range 0..MAP_ADDRESS_MASK of target addresses with no
// attributes; the map state to its defaults.
void MAP_ResetMap();
// Applies an edit and runs the set-up.
void MAP_ApplyEdit(const MapEdit &edit);
// Rebuilds the index, lets the modules be allocated, notes the list columns
// and merges equal neighbours.
void MAP_Setup();
// The range that holds the offset (never null while the map tiles).
const MapRegion *MAP_LookupOffset(uint32_t offset);
// The same without the cursor: a plain binary search (the tests' peer).
const MapRegion *MAP_SearchOffset(uint32_t offset);
// The ranges in address order.
std::vector<const MapRegion *> MAP_Regions();
// Records in the array, in use or free (tests).
size_t MAP_RecordCapacity();
// The index position of the cursor (-1: not set) (tests).
int MAP_CursorPosition();
// Counts binary searches the lookup ran (tests).
uint64_t MAP_SearchCount();

// Map state.
uint32_t MAP_DefaultBus();
uint32_t MAP_ComAreaStart();
bool MAP_ComAreaSmall(); // 1 KiB when set, else 4 KiB
void MAP_SetComArea(uint32_t start, bool small);
uint32_t MAP_MonitorStart();
uint32_t MAP_MonitorEnd();
void MAP_SetMonitorRange(uint32_t start, uint32_t end);
bool MAP_SwapFlag();
void MAP_SetSwapFlag(bool on);
bool MAP_FlagFeature();
// Optional list columns in use (one bit per attribute bit, plus pool).
uint32_t MAP_ListColumns();

// "0x" and the value in upper-case hexadecimal without leading zeros.
std::string MAP_HexText(uint32_t value);
// Address text: "  C:" for a target address, else "E<n>L:"/"E<n>H:", then
// "0x" and the offset in hexadecimal without leading zeros; a range adds
// "--" and the end.
std::string MAP_AddressText(uint64_t access, uint32_t offset);
std::string MAP_AddressRangeText(uint64_t access, uint32_t start, uint32_t end);
// The form of the list and state windows: prefix and 8 upper-case digits.
std::string MAP_AddressColumnText(uint64_t access, uint32_t offset);
