// DIAG_Bus: the diagnostic bus access path, shared by the BUS commands and
// the peripheral view: cycle classes, the address reader, one access
// through LINK_TargetBusHooks.bus, fills and the address texts.
// Sources: bus_access.cpp, bus_commands.cpp.
#pragma once

#include "core/interp/cbf.h"
#include "core/values/address_model.h"
#include "core/values/par.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Cycle classes: the access word of a bus address. 0..7 have a display
// prefix but no input prefix; an access of a class outside 8..21 does
// nothing.
enum : uint32_t {
    BUS_CLASS_NONE = 0,
    BUS_CLASS_FI = 8,
    BUS_CLASS_FM = 9,
    BUS_CLASS_FC = 10,
    BUS_CLASS_EE = 11,
    BUS_CLASS_PB = 12,
    BUS_CLASS_FD = 13,
    BUS_CLASS_FR = 14,
    BUS_CLASS_FT = 15,
    BUS_CLASS_FB = 16,
    BUS_CLASS_PA = 17,
    BUS_CLASS_TR = 18,
    BUS_CLASS_PS = 19,
    BUS_CLASS_PP = 20,
    BUS_CLASS_I2C = 21,
    BUS_CLASSES = 22,
};

// The largest chunk one access of a fill, test or save moves.
constexpr int32_t BUS_CHUNK = 4096;

// One access. A read of an empty hook or another class leaves the buffer
// as it was; an EE write happens only while service access is on.
void DIAG_BusRead(uint32_t cls, uint32_t address, uint8_t *buffer, int32_t length, int32_t width);
void DIAG_BusWrite(uint32_t cls, uint32_t address, const uint8_t *buffer, int32_t length, int32_t width);
// Fills start..end (both included) with the pattern of patternLength bytes;
// false after a user break ("interrupted" shown).
bool DIAG_BusFill(uint32_t cls, uint64_t start, uint64_t end, const uint8_t *pattern, int32_t patternLength,
                  int32_t width);

// The cycle prefix at the parse cursor: its class (0 without a prefix);
// "##wrong_cycle" for an unknown or longer word before ':'. The cursor moves
// behind the ':'.
uint32_t DIAG_BusParseCycle();
// A bus address or range at the parse cursor. mask: PAR_ADDRESS,
// PAR_ADDRESSRANGE, PAR_EMPTY as the caller allows, CBF_VAL_OPTIONS when a
// '/' may stand for empty. Returns PAR_ADDRESS (from), PAR_ADDRESSRANGE
// (from, to) or PAR_EMPTY; the access words carry the class.
uint32_t DIAG_BusParseAddress(uint32_t mask, const char *display, ParAddress *from, ParAddress *to);

// "<prefix>0x<hex>" and "<prefix>0x<start>--0x<end>".
void DIAG_BusAddressToText(char *out, size_t size, uint32_t cls, uint64_t address);
void DIAG_BusRangeToText(char *out, size_t size, uint32_t cls, uint64_t start, uint64_t end);
// The printed form of windows and messages: prefix, '0', eight digits.
void DIAG_BusPrintAddress(char *out, size_t size, uint32_t cls, uint64_t address);

// ---- Recording ----------------------------------------------------------------

// A recorded block holds 100 entries, the end entry included, of at most 40
// data bytes each.
constexpr int BUS_BLOCK_ENTRIES = 100;
constexpr int BUS_ENTRY_DATA = 40;

// The commands (rows of the hidden table).
void DIAG_BusSetCommand(uint64_t);
void DIAG_BusGetCommand(uint64_t);
void DIAG_BusBeginCommand(uint64_t);
void DIAG_BusRepeatCommand(uint64_t);
void DIAG_BusEndCommand(uint64_t);
void DIAG_BusTestCommand(uint64_t);
void DIAG_BusSaveCommand(uint64_t);

// BUS_DATA and the BUS_xxREAD / WORD / DWORD readers.
extern const FuncTableEntry DIAG_BusFunctionGroup[];

// ---- The dump window (BUS) ------------------------------------------------------

// How a dump window shows its bytes. format: 0 no hex part, 1 bytes, 2/3/4
// 16/32/64-bit groups big-endian, 5/6/7 the same little-endian; groups per
// line <= 0 fits the window's width.
struct BusDumpOptions {
    int format = 1;
    int groupBytes = 1;
    bool ascii = true;
    int groups = -1;
};
void DIAG_BusDumpCommand(uint64_t);
// Groups per line: the fixed count when it keeps a line at most 128 bytes
// and below 4095 columns, else the first of 128, 64, 32, ... whose line fits
// the columns (16 for an automatic width without columns, columns < 0).
int DIAG_BusWindowLayout(const BusDumpOptions &o, int columns);
// One line: the printed address and a blank, per group a blank and its
// bytes in the format's order, then a blank and the bytes as characters.
std::string DIAG_BusDumpLine(const BusDumpOptions &o, uint32_t cls, uint64_t address, const uint8_t *bytes,
                             int groups);
// The header above the lines: "address", then the low digit of each byte's
// offset above its hex cells and its character.
std::string DIAG_BusDumpHeader(const BusDumpOptions &o, uint32_t cls, int groups);
// The byte under a column of a line: its offset in the line, and whether
// the column lies in the character part. False between the bytes.
bool DIAG_BusDumpByteAt(const BusDumpOptions &o, uint32_t cls, int groups, int col, int *offset, bool *ascii);
// The BUSSET line a double click on a byte prepares, with its caret.
std::string DIAG_BusDumpSetCommand(const BusDumpOptions &o, uint32_t cls, uint64_t address, bool ascii, int *caret);

// Recording stopped, the block freed (tests).
void DIAG_BusReset();
