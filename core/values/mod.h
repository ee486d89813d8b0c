// MOD_: the target-module hooks. A device module's function table begins
// with seven rows in fixed order (_SYMBOL, _ACCESS, _SEGMENT, CPUHELP,
// CPUDERIVATE, _OUTADDRESS, _OUTADDRESSRANGE) through which the parser, the
// help system and the value printers ask the current module for symbols,
// segment names, help texts and address texts. The base module's table
// holds the defaults; a module without a table gets the neutral answers.
//
// Hook rows use the function-row signature (result area, argument values):
//   _SYMBOL, _SEGMENT  no arguments; the name is MOD_LookupRecord.text; the
//                      row fills MOD_LookupRecord and leaves its answer word
//                      in result->i (MOD_NOT_FOUND: nothing found)
//   CPUHELP            args[0]->s the topic; the text into result->s
//   CPUDERIVATE        no arguments; the text into result->s
//   _OUTADDRESS        args[0]->adr; the text into result->s
//   _OUTADDRESSRANGE   args[0]->adr start, args[1]->adr end; likewise
// Sources: mod_hooks.cpp.
#pragma once

#include "core/values/par.h"

#include <cstddef>
#include <cstdint>

// Where _SYMBOL and _SEGMENT leave what they looked up.
struct SymbolLookupRecord {
    uint32_t type;        // address type of the symbol
    uint64_t address;     // its offset
    uint64_t access;      // its access word
    uint32_t found;       // non-zero when the name was found
    const char *text;     // the name looked up
    const char *key;      // the message key to raise when it was not found
};
extern SymbolLookupRecord MOD_LookupRecord;

// The answer word of a lookup that found nothing, and of a module without
// a function table.
constexpr uint32_t MOD_NOT_FOUND = 0xFFFFFFFF;

// Positions of the hook rows at the head of a module function table.
enum : int {
    MOD_ROW_SYMBOL = 0,
    MOD_ROW_ACCESS = 1,
    MOD_ROW_SEGMENT = 2,
    MOD_ROW_CPUHELP = 3,
    MOD_ROW_CPUDERIVATE = 4,
    MOD_ROW_OUTADDRESS = 5,
    MOD_ROW_OUTADDRESSRANGE = 6,
    MOD_HOOK_ROWS = 7,
};

// The base module's table: the default hooks, no functions of its own.
extern const FuncTableEntry MOD_BaseFunctionTable[];

// The display prefix of a diagnostic bus cycle class (four characters), ""
// for an access word that is no bus class (the address of a target type
// names its class itself).
const char *MOD_BusClassPrefix(uint64_t access);

// Looks a symbol or segment name up through the current module; returns the
// hook's answer word (MOD_NOT_FOUND when nothing was found or the module has
// no table). MOD_LookupRecord holds the result.
uint32_t MOD_Symbol(const char *name);
uint32_t MOD_Segment(const char *name);
// The module's help text of a topic (empty without a table).
void MOD_CpuHelp(char *out, size_t size, const char *topic);
// An address or address range as the current module writes it; the length
// written (0 and nothing written without a table).
size_t MOD_AddressToText(char *out, size_t size, const ParAddress &address);
size_t MOD_AddressRangeToText(char *out, size_t size, const ParAddress &from, const ParAddress &to);
