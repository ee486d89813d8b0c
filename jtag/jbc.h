// JBC_: the STAPL byte-code (.jbc) player, its CRC, its side of the array
// decompressor (JAM_Uncompress in jtag/jam.h is the text player's) and its
// instance of the JTAG layer.
//
// File header (big-endian u32 fields, offsets from the file start):
//
//   version 0                         version 1
//   +0  "JAM" 00                      +0  "JAM" 01
//   +4  string table                  +4  action table      +8  procedure table
//   +16 symbol table                  +12 string table
//   +20 data section                  +24 symbol table      +28 data section
//   +24 code section                  +32 code section      +36 code end
//   +28 code end                      +40 CRC offset
//   +32 CRC offset                    +48 actions  +52 procedures
//   +48 symbols                       +64 symbols
//
// The CRC (CRC-16, X.25 form) covers every byte before the CRC offset and is
// stored there big-endian.
// Sources: decompress.cpp, jbc_player.cpp, tap.cpp.
#pragma once

#include "jtag/jtag.h"

#include <cstddef>
#include <cstdint>

// A file of at most this many bytes is no .jbc file.
constexpr size_t JBC_MIN_FILE_SIZE = 53;
constexpr int JBC_STACK_SIZE = 128;
constexpr size_t JBC_PRINT_BUFFER_CHARS = 1024;
// Windows of the decompressor: format version 1 (and STAPL .jam) use 8191.
constexpr uint32_t JBC_WINDOW_8192 = 8192;
constexpr uint32_t JBC_WINDOW_8191 = 8191;

// CRC-16 of the X.25 form: reflected polynomial 0x8408, initial 0xFFFF,
// complemented result.
uint16_t JBC_Crc16(const uint8_t *data, size_t size);
// 2 for no .jbc file (too short, bad magic or version, CRC outside the file),
// 9 when the stored and computed CRC differ, else 0.
int JBC_CheckCrc(const uint8_t *file, size_t size, uint16_t *stored, uint16_t *computed);

// The bit reader of the .jbc player (JamBitReader, jtag/jam.h).
uint32_t JBC_ReadBits(JamBitReader &reader, int n);

// As JAM_Uncompress, but 0 when the stated length exceeds the capacity or
// is 0; variant 1 selects the 8191 window.
int64_t JBC_Uncompress(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity,
                       int variant);

// Plays a .jbc file. workspace (of at least JTAG_WORKSPACE_BYTES) holds the
// JTAG arrays, else they come from the heap. initList ends with null. Writes
// the exit code, the format (version + 1) and, when an instruction failed,
// its offset from the code section start.
int JBC_Execute(const uint8_t *file, size_t size, uint8_t *workspace, uint32_t workspaceSize,
                const char *action, const char *const *initList, bool reset, int32_t *errorPosition,
                int32_t *exitCode, int *format);
// Writes a signed 32-bit value as decimal text with its terminator (at most
// 12 bytes); returns the characters written.
int JBC_FormatDecimal(char *text, int32_t value);

// Test-only limit: instructions a run may execute before it stops with 19;
// 0 = none, the system never sets it.
extern uint64_t JBC_TestInstructionBudget;

// The .jbc player's instance of the JTAG layer (byte arrays).
int JBC_JtagInit(uint8_t *region);
void JBC_JtagClose(bool reset);
int JBC_GotoState(int state);
int JBC_SetDrPre(uint32_t count, uint64_t start, const uint8_t *data);
int JBC_SetDrPost(uint32_t count, uint64_t start, const uint8_t *data);
int JBC_SetIrPre(uint32_t count, uint64_t start, const uint8_t *data);
int JBC_SetIrPost(uint32_t count, uint64_t start, const uint8_t *data);
int JBC_SetDrStop(int state);
int JBC_SetIrStop(int state);
int JBC_DrScan(uint32_t length, const uint8_t *data, uint64_t start);
int JBC_IrScan(uint32_t length, const uint8_t *data, uint64_t start);
int JBC_DrScanCapture(uint32_t length, const uint8_t *data, uint64_t start, uint8_t *capture,
                      uint64_t captureStart);
int JBC_IrScanCapture(uint32_t length, const uint8_t *data, uint64_t start, uint8_t *capture,
                      uint64_t captureStart);
int JBC_WaitCycles(uint32_t count, int state);
int JBC_WaitMicroseconds(int32_t microseconds, int state);
int JBC_CurrentState();
