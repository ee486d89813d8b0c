// Test data the project makes itself: a byte-code assembler that turns a text
// listing into a version 0 or 1 .jbc file with its CRC, and a compressor of
// the array stream that the players expand.
//
// Listing, one statement a line, ';' starts a comment:
//   version 0|1
//   scalar NAME [VALUE]              scalar, initialised when a value is given
//   bool NAME SIZE ["0110..."]       Boolean array, element 0 first
//   int NAME SIZE [V0 V1 ...]        integer array (in memory when no values)
//   packed NAME "0110..."            compressed Boolean array
//   raw NAME ATTR VALUE SIZE         a symbol entry as given
//   action NAME PROC                 (version 1) action and its first procedure
//   proc NAME ATTR LABEL [NEXT]      (version 1) procedure, code at LABEL
//   LABEL:                           a code label
//   MNEMONIC [OPERAND ...]           an instruction (table in jbc_asm.cpp)
//   op 0xNN [OPERAND ...]            any opcode byte with its operands
// Operands: numbers (decimal, 0x hex, negative), "text" (a string's offset),
// symbol names (their index), state names (RESET ... IRUPDATE) and labels
// (their offset from the code section start).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbcasm {

// Throws std::runtime_error naming the line of a fault.
std::vector<uint8_t> Assemble(const std::string &listing);
// The stream of data with the window (8192 or 8191 bytes).
std::vector<uint8_t> Compress(const std::vector<uint8_t> &data, uint32_t window);
// Recomputes the stored CRC after a test changed bytes before it.
void FixCrc(std::vector<uint8_t> &file);
// Offsets the header gives.
uint32_t CodeStart(const std::vector<uint8_t> &file);
uint32_t CrcOffset(const std::vector<uint8_t> &file);
// The opcode of a mnemonic, -1 when there is none.
int Opcode(const std::string &mnemonic);

} // namespace jbcasm
