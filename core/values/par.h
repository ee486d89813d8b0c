// PAR_: the expression parser. Command arguments, script statements and
// built-in function arguments are read through it: PAR_StdParameter runs the
// syntax-check pass (the set of types the text can have, nothing evaluated)
// and the evaluation pass over the text at the command-line cursor and leaves
// the typed value in the one result record, PAR_Result.
//
// Errors are raised as "@(=)##PAR_nnn" at the column of the fault (the
// command parser's syntax-error unwinding); while a half-typed line is only
// guided, an expression that simply is not finished unwinds silently.
//
// All state is static and belongs to PAR: the result record, its twin, the
// evaluation stack and the token buffer. A caller copies what it needs (a
// String above all) before it calls PAR again.
// Sources: func_convert.cpp, par_address.cpp, par_address_range.cpp,
// par_diagnose.cpp, par_entry.cpp, par_func.cpp, par_grammar.cpp,
// par_levels.cpp, par_ops.cpp, par_range.cpp, par_scan.cpp, par_syntax.cpp,
// par_time.cpp.
#pragma once

#include "core/interp/conv.h"
#include "core/values/address_model.h"
#include "core/values/xfloat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Result types.

// Type codes while a pass runs (also the type numbers of function rows).
constexpr uint32_t PAR_T_EMPTY = 0;
constexpr uint32_t PAR_T_BOOLEAN = 1;
constexpr uint32_t PAR_T_BINARY = 2;
constexpr uint32_t PAR_T_HEX = 3;
constexpr uint32_t PAR_T_INTEGER = 4;
constexpr uint32_t PAR_T_FLOAT = 5;
constexpr uint32_t PAR_T_ASCII = 6;
constexpr uint32_t PAR_T_STRING = 7;
constexpr uint32_t PAR_T_RANGE = 8;
constexpr uint32_t PAR_T_ADDRESS = 9;
constexpr uint32_t PAR_T_ADDRESSRANGE = 10;
constexpr uint32_t PAR_T_TIME = 11;
constexpr uint32_t PAR_T_TIMERANGE = 12;
constexpr uint32_t PAR_T_BITMASK = 13;
constexpr uint32_t PAR_T_FUNCTION = 20; // a function name between the scanner and the call

// One-hot type bits: the result type after a pass, the type sets of the
// syntax-check pass and the allowed-type masks of the callers.
constexpr uint32_t PAR_BOOLEAN = 0x1;
constexpr uint32_t PAR_BINARY = 0x2;
constexpr uint32_t PAR_HEX = 0x4;
constexpr uint32_t PAR_INTEGER = 0x8;
constexpr uint32_t PAR_FLOAT = 0x10;
constexpr uint32_t PAR_ASCII = 0x20;
constexpr uint32_t PAR_STRING = 0x40;
constexpr uint32_t PAR_RANGE = 0x80;
constexpr uint32_t PAR_ADDRESS = 0x100;
constexpr uint32_t PAR_ADDRESSRANGE = 0x200;
constexpr uint32_t PAR_TIME = 0x400;
constexpr uint32_t PAR_TIMERANGE = 0x800;
constexpr uint32_t PAR_BITMASK = 0x4000;
constexpr uint32_t PAR_EMPTY = 0x8000;
constexpr uint32_t PAR_ERROR = 0x20000000;
constexpr uint32_t PAR_ANY_VALUE = 0x4FFF; // every type but Empty and Error

// Flags of PAR_StdParameter and the passes.
constexpr uint32_t PAR_F_CONSUME = 0x1;     // the end cursor goes after the terminator
constexpr uint32_t PAR_F_NOSYNTAX = 0x200;  // skip the syntax-check pass

constexpr size_t PAR_STRING_MAX = 4095;   // characters of a String value
constexpr size_t PAR_VALUE_SIZE = 4096;   // bytes of the value area
constexpr int PAR_RANGE_BOUNDS = 80;      // bounds a Range value holds
constexpr int PAR_RANGE_MAX_BOUNDS = 40;  // bounds an operator may leave
constexpr int PAR_ADDRESSES = 40;         // elements of an Addressrange
constexpr size_t PAR_STACK_SIZE = 13000;  // bytes of the evaluation stack
constexpr size_t PAR_ARGAREA_SIZE = 13000;// bytes of the argument area
constexpr int PAR_MAX_ARGS = 6;           // arguments of a built-in function
// Nesting of parentheses, braces, unary operators and function calls beyond
// this raises PAR error 270, as a full evaluation stack does: it bounds the
// recursion of the grammars.
constexpr int PAR_MAX_NESTING = 128;

// Time values: signed ticks, CONV_TICKS_PER_SECOND per second.
constexpr int64_t PAR_INVALID_TIME = INT64_MIN;

// Inclusive intervals in pairs (from, to); elnumber counts bounds.
struct ParRange {
    int32_t elnumber;
    uint64_t elemente[PAR_RANGE_BOUNDS];
};
struct ParAddressRange {
    int32_t elnumber;
    ParAddress elemente[PAR_ADDRESSES];
};
struct ParTime {
    int64_t time;
};
struct ParTimeRange {
    int64_t from;
    int64_t to;
};
// A 1 in mask_bits marks a bit whose value does not matter (its value bit is 0).
struct ParBitmask {
    uint64_t value_bits;
    uint64_t mask_bits;
};
constexpr size_t PAR_KEY_SIZE = 16; // "@(=)##PAR_nnn" and a terminator
struct ParErrorValue {
    uint32_t no;
    const char *p_position;
    char search_item[64];
};

union ParValue {
    int64_t i;
    XFloat f;
    char s[PAR_VALUE_SIZE];
    ParRange r;
    ParAddress adr;
    ParAddressRange adrr;
    ParTime t;
    ParTimeRange tr;
    ParBitmask bitmask;
    ParErrorValue error;
};
static_assert(sizeof(ParValue) == PAR_VALUE_SIZE, "the value area is 4096 bytes");

struct ParScanInfo {
    uint32_t last_symbol;          // token code of the terminator
    uint32_t skipped_LF;           // the terminator was a consumed line feed
    uint32_t skipped_LF_in_String; // line feeds inside strings and raw text
    uint32_t s_segment_scanned;
    uint32_t s_bankno_scanned;
    uint32_t s_filename_scanned;   // 0, 1 file, 3 file and line, 7 with a numbered part
    uint32_t s_machineid_scanned;
    uint32_t s_accessmode_scanned;
    uint64_t machineid;
};

struct ParResult {
    uint32_t type;       // type code while a pass runs, type bit(s) after it
    uint32_t s_variable; // from a symbol or function call (or an operand of it)
    uint32_t s_adr;      // from a symbol, function call or bit-address literal
    uint32_t s_tos;      // always 0
    uint32_t f_types;    // the syntax-check pass's type set
    const char *p_ib;    // end cursor: where the caller continues
    ParScanInfo scaninfo;
    uint32_t length;     // value bytes in use
    ParValue value;
};

// The result record and the twin that holds a binary operator's left operand.
extern ParResult PAR_Result;
extern ParResult PAR_Twin;

// The number-input radix mode: 16 Hex (the default), 10 Decimal, 0 Classic.
enum : uint8_t { PAR_RADIX_CLASSIC = 0, PAR_RADIX_DECIMAL = 10, PAR_RADIX_HEX = 16 };
extern uint8_t PAR_RadixMode;
// Lines of the text being parsed, kept by the readers of multi-line texts
// (menu and dialog files): PAR_StdParameter adds the line feeds it passed
// inside strings and a consumed line-feed terminator.
extern uint32_t PAR_LineCounter;

// The type name of a type bit as the diagnostic dump prints it ("Hex").
const char *PAR_TypeName(uint32_t typeBit);
// The type bit of a type code (0 for a code outside the table).
uint32_t PAR_TypeBit(uint32_t code);

// ---------------------------------------------------------------------------
// Entry points.

// Reads one value at the command-line cursor: the syntax-check pass (unless
// PAR_F_NOSYNTAX), then the evaluation pass; checks the type against mask
// ("@(=)##STDPAR_100" Empty not allowed, "_101" wrong type, "_102" unknown);
// moves the cursor to p_ib and returns the type bit.
uint32_t PAR_StdParameter(uint32_t mask, uint32_t flags);
// The syntax-check pass over text: leaves f_types and type (the same set).
void PAR_SyntaxCheck(const char *text, uint32_t flags);
// The evaluation pass over text: leaves the value and its type bit.
void PAR_Interpret(const char *text, uint32_t flags);

// ---------------------------------------------------------------------------
// Errors.

// Makes the result an Error value and raises "@(=)##PAR_nnn" at position
// (silently while a line is only guided and the text simply ends).
[[noreturn]] void PAR_RaiseError(uint32_t number, const char *position);
// Reports "@(=)##PAR_nnn" as a message at position without aborting.
void PAR_ReportMessage(uint32_t number, const char *position);
// Writes the key of a PAR error number into key (PAR_KEY_SIZE bytes).
void PAR_ErrorKey(char *key, uint32_t number);
// The message key raised for PAR error 219 (a symbol not found).
constexpr const char *PAR_SYMBOL_NOT_FOUND_KEY = "#sym_notavail";

// ---------------------------------------------------------------------------
// Time literals and the full time text form.

// Parses a time literal ([sign] digits [. digits] unit, units ks, s, ms, us,
// ns in either case; without end the unit is required). Returns null on
// success (ticks in *result; a negative sign stores nothing), else the
// position where it failed.
const char *CONV_ParseTimeText(const char *text, int64_t *result, const char **end);
// 22 characters: whole seconds in 10 positions, '.', ten decimals and 's'.
int CONV_FormatTimeFull(char *buf, int64_t ticks);
constexpr int CONV_TIME_FULL_WIDTH = 22;
// Nanoseconds of a time value, rounded: (t / 128) * 10 + (10 * (t % 128) +-
// 8) / 128 (12 ticks give 1 ns, 6 give 0).
int64_t CONV_TicksToNs(int64_t ticks);

// ---------------------------------------------------------------------------
// Built-in functions.
//
// A function is a row of a function table: the dotted name in mixed case
// (capitals mark the short form of each component: "STRing.LENgth" is found
// as STR.LEN and STRING.LENGTH), the implementation, the result type and the
// declared arguments. The implementation gets the result area and one
// pointer per declared argument; it writes its result into the area and
// raises its own errors; while the line is only checked (PAR_Checking), a
// function that would ask the host or change state returns a neutral value.
//
// Adding a group of functions (STRing, CONVert, DATE, ...):
//   1. write the implementations and one table of rows in the group's file:
//        const FuncTableEntry STR_FunctionGroup[] = {
//            {.flags = PAR_FN_LISTED, .name = "STRing.LENgth", .impl = StrLength,
//             .resultType = PAR_T_INTEGER, .argCount = 1, .argTypes = {PAR_T_STRING}},
//            {}, // end row
//        };
//   2. declare it in the group's header and add one line to kFunctionGroups
//      in core/values/par_func.cpp.
// The groups together form the common table, indexed by one name trie on
// the first lookup. A device module's own table (DeviceModule::functionTable,
// rows ending with an end row whose next names a further table or null) is
// searched before the common table, so its rows win; it begins with the
// module's hook rows (core/values/mod.h), which are never functions.

// Flags of a row.
enum : uint8_t {
    PAR_FN_LISTED = 0x1,   // offered by name completion
    PAR_FN_RECORD = 0x2,   // sentinel or record row, never a function
    PAR_FN_HOOK = 0x4,     // module hook, never a function
    PAR_FN_NOCACHE = 0x8,  // never put into the lookup cache
    PAR_FN_HIDDEN = 0x10,  // callable, not listed
    PAR_FN_HIDDEN2 = 0x20, // callable, not listed
    PAR_FN_REFUSED = 0x40, // the lookup refuses it (PAR error 264)
};

// Implementation: result area, then one pointer per declared argument.
using ParFunction = void (*)(ParValue *result, const ParValue *const *args);

constexpr size_t PAR_FN_NAME_SIZE = 39;

struct FuncTableEntry {
    uint8_t flags = 0;
    const char *name = nullptr;          // dotted mixed-case name; null or "" ends a table
    ParFunction impl = nullptr;
    uint32_t resultType = 0;             // PAR_T_ code
    uint32_t argCount = 0;               // 0 to 6
    uint32_t rawTextMask = 0;            // bit i: argument i is read as raw text
    uint32_t argTypes[PAR_MAX_ARGS] = {};// PAR_T_ codes (2, 3, 4, 6 all mean an integer kind)
    const FuncTableEntry *next = nullptr;// in the end row: the table searched next
};

// Results of PAR_LookupFunction.
constexpr int PAR_LOOKUP_FOUND = 0;
constexpr int PAR_LOOKUP_REFUSED = 1;        // PAR error 264
constexpr int PAR_LOOKUP_UNKNOWN = 2;        // PAR error 265
constexpr int PAR_LOOKUP_TOO_MANY_ARGS = 3;  // PAR error 260
constexpr int PAR_LOOKUP_NO_IMPL = 4;        // PAR error 261
// Looks a function name up (the cache, the current module's chain, the
// common table) and checks the entry found; the entry (null when unknown)
// goes to *entry.
int PAR_LookupFunction(const char *name, const FuncTableEntry **entry);
// Looks a name up in the current module's chain, then in the common table;
// null when nothing matches.
const FuncTableEntry *PAR_FindFunctionByName(const char *name);
// The search of one table chain.
const FuncTableEntry *PAR_FindFunction(const FuncTableEntry *table, const char *name, char separator);
// The group tables of the common table, in search order (*count of them).
const FuncTableEntry *const *PAR_CommonFunctionGroups(size_t *count);
// Empties the lookup cache (after module tables change).
void PAR_ClearFunctionCache();
// Errors of built-in functions: the key is raised through the command-error
// path. With ArgN the text (null: empty) first becomes message parameter n
// (0..9); any other n puts an internal-error text into parameter 0.
[[noreturn]] void PAR_FunctionSyntaxError(const char *key);
[[noreturn]] void PAR_FunctionSyntaxErrorWithArgN(const char *key, const char *text, int n);
// True while the parser only checks the text (guidance, syntax check):
// functions that would ask the host or change state return neutral values.
bool PAR_Checking();


// ---------------------------------------------------------------------------
// PAR-Diagnose: the result record as text, while bit 0 of the diagnostic
// option word (DIAGOPT) is set, after each pass of an executed line (mode 1
// syntax check, 2 evaluation) and before a PAR error is raised.
extern uint32_t PAR_DiagOptionWord;
std::vector<std::string> PAR_DiagnoseLines(int mode, const char *text, uint32_t flags);
// The lines of PAR_DiagnoseLines as status messages.
void PAR_Diagnose(int mode, const char *text, uint32_t flags);

// ---------------------------------------------------------------------------
// The binary operators: precedence levels and integer rules. The parser's
// grammar and the script engine's cached statements both read this table,
// so that a cached statement climbs and computes exactly as the parser does.

// In order of level; the script engine's cached operations keep this order.
enum ParOp : uint8_t {
    PAR_OP_LOR, PAR_OP_LXOR, PAR_OP_LAND,
    PAR_OP_BOR, PAR_OP_BXOR, PAR_OP_BAND,
    PAR_OP_LT, PAR_OP_LE, PAR_OP_EQ, PAR_OP_NE, PAR_OP_GE, PAR_OP_GT,
    PAR_OP_ADD, PAR_OP_SUB,
    PAR_OP_MUL, PAR_OP_DIV, PAR_OP_MOD,
    PAR_OP_SHL, PAR_OP_SHR,
    PAR_OP_COUNT,
};

struct ParOperatorRow {
    ParOp op;
    const char *text; // as written
    uint8_t level;    // 0 logical or .. PAR_LEVEL_TOP shift; higher binds tighter
};

inline constexpr ParOperatorRow PAR_Operators[PAR_OP_COUNT] = {
    {.op = PAR_OP_LOR, .text = "||", .level = 0},  {.op = PAR_OP_LXOR, .text = "^^", .level = 1},
    {.op = PAR_OP_LAND, .text = "&&", .level = 2}, {.op = PAR_OP_BOR, .text = "|", .level = 3},
    {.op = PAR_OP_BXOR, .text = "^", .level = 4},  {.op = PAR_OP_BAND, .text = "&", .level = 5},
    {.op = PAR_OP_LT, .text = "<", .level = 6},    {.op = PAR_OP_LE, .text = "<=", .level = 6},
    {.op = PAR_OP_EQ, .text = "==", .level = 6},   {.op = PAR_OP_NE, .text = "!=", .level = 6},
    {.op = PAR_OP_GE, .text = ">=", .level = 6},   {.op = PAR_OP_GT, .text = ">", .level = 6},
    {.op = PAR_OP_ADD, .text = "+", .level = 7},   {.op = PAR_OP_SUB, .text = "-", .level = 7},
    {.op = PAR_OP_MUL, .text = "*", .level = 8},   {.op = PAR_OP_DIV, .text = "/", .level = 8},
    {.op = PAR_OP_MOD, .text = "%", .level = 8},   {.op = PAR_OP_SHL, .text = "<<", .level = 9},
    {.op = PAR_OP_SHR, .text = ">>", .level = 9},
};
static_assert([] {
    for (int i = 0; i < PAR_OP_COUNT; ++i)
        if (PAR_Operators[i].op != i || (i > 0 && PAR_Operators[i].level < PAR_Operators[i - 1].level))
            return false;
    return true;
}(), "PAR_Operators: one row per ParOp, in order of level");

// The highest level, and the comparisons' level: a comparison takes at most
// one operator per operand of the level below it, so "a < b < c" leaves the
// second comparison unread.
constexpr int PAR_LEVEL_TOP = 9;
constexpr int PAR_LEVEL_COMPARE = 6;

constexpr int PAR_OperatorLevel(ParOp op) { return PAR_Operators[op].level; }

// An operator on two Integers, wrapping in 64 bits; logical operators and
// comparisons give 0 or 1. The most negative value divided by -1 gives
// itself with remainder 0. A shift count above 63 counts as 63; a negative
// one shifts everything out ('<<' gives 0, '>>' the sign fill). False for a
// division or remainder by zero, which leaves *out alone.
constexpr bool PAR_ApplyInteger(ParOp op, int64_t a, int64_t b, int64_t *out)
{
    const uint64_t ua = uint64_t(a), ub = uint64_t(b);
    int64_t v = 0;
    switch (op) {
    case PAR_OP_LOR: v = (a != 0) || (b != 0); break;
    case PAR_OP_LXOR: v = (a != 0) != (b != 0); break;
    case PAR_OP_LAND: v = (a != 0) && (b != 0); break;
    case PAR_OP_BOR: v = int64_t(ua | ub); break;
    case PAR_OP_BXOR: v = int64_t(ua ^ ub); break;
    case PAR_OP_BAND: v = int64_t(ua & ub); break;
    case PAR_OP_LT: v = a < b; break;
    case PAR_OP_LE: v = a <= b; break;
    case PAR_OP_EQ: v = a == b; break;
    case PAR_OP_NE: v = a != b; break;
    case PAR_OP_GE: v = a >= b; break;
    case PAR_OP_GT: v = a > b; break;
    case PAR_OP_ADD: v = int64_t(ua + ub); break;
    case PAR_OP_SUB: v = int64_t(ua - ub); break;
    case PAR_OP_MUL: v = int64_t(ua * ub); break;
    case PAR_OP_DIV:
        if (b == 0)
            return false;
        v = b == -1 ? int64_t(0 - ua) : a / b;
        break;
    case PAR_OP_MOD:
        if (b == 0)
            return false;
        v = b == -1 ? 0 : a % b;
        break;
    case PAR_OP_SHL: v = b < 0 ? 0 : int64_t(ua << (b > 63 ? 63 : b)); break;
    case PAR_OP_SHR: v = b < 0 ? (a < 0 ? -1 : 0) : a >> (b > 63 ? 63 : b); break;
    default: return false;
    }
    *out = v;
    return true;
}
