// JAM_: the host side of the STAPL players: the settings of one run, the
// JTAG pin interface with its step buffer, delays, PRINT texts, the export
// list, the exit code and the run main that checks a file and plays it.
//
// Step byte handed to the pin hook, one per TCK cycle:
//
//   bit  7..3   2     1     0
//       +-----+-----+-----+-----+
//       |  0  | TDI | TMS | TDO |   TDO written back by the hook in mode 1
//       +-----+-----+-----+-----+
// Sources: decompress.cpp, jam_command.cpp, jam_declare.cpp, jam_expr.cpp,
// jam_flow.cpp, jam_operand.cpp, jam_reader.cpp, jam_scan.cpp,
// jam_symbols.cpp, pins.cpp, run.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Status of every STAPL function; texts from JAM_StatusText.
enum JamStatus : int {
    JAM_SUCCESS = 0,
    JAM_OUT_OF_MEMORY = 1,
    JAM_IO_ERROR = 2,
    JAM_SYNTAX_ERROR = 3,
    JAM_UNEXPECTED_END = 4,
    JAM_UNDEFINED_SYMBOL = 5,
    JAM_REDEFINED_SYMBOL = 6,
    JAM_INTEGER_OVERFLOW = 7,
    JAM_DIVIDE_BY_ZERO = 8,
    JAM_CRC_ERROR = 9,
    JAM_INTERNAL_ERROR = 10,
    JAM_BOUNDS_ERROR = 11,
    JAM_TYPE_MISMATCH = 12,
    JAM_ASSIGN_TO_CONST = 13,
    JAM_NEXT_UNEXPECTED = 14,
    JAM_POP_UNEXPECTED = 15,
    JAM_RETURN_UNEXPECTED = 16,
    JAM_ILLEGAL_SYMBOL = 17,
    JAM_VECTOR_MAP_FAILED = 18,
    JAM_USER_ABORT = 19,
    JAM_STACK_OVERFLOW = 20,
    JAM_ILLEGAL_OPCODE = 21,
    JAM_PHASE_ERROR = 22,
    JAM_SCOPE_ERROR = 23,
    JAM_ACTION_NOT_FOUND = 24,
    JAM_STATEMENT_TOO_LONG = 25,
};

// Text of a status 0..25, null for any other code.
const char *JAM_StatusText(int status);

// Capacities of one run's settings.
constexpr int JAM_MAX_DEFINES = 10;
constexpr size_t JAM_DEFINE_MAX_CHARS = 99;
constexpr size_t JAM_ACTION_MAX_CHARS = 111;
constexpr int32_t JAM_MAX_PADDING = 512;
// Pending TCK steps of the pin interface.
constexpr uint32_t JAM_STEP_BUFFER_SIZE = 15360;
// Output address under which the pin hook makes short waits itself.
constexpr uint32_t JAM_HOOK_WAIT_ADDRESS = 0xFFFFFFFE;
// Pin hook modes.
constexpr uint32_t JAM_MODE_WRITE = 0;
constexpr uint32_t JAM_MODE_READ = 1;
constexpr uint32_t JAM_MODE_WAIT = 256;
// Characters of the progress text of a PRINT.
constexpr size_t JAM_PROGRESS_MAX_CHARS = 62;
// Characters of an export key that JAM_ExportKey gives.
constexpr size_t JAM_EXPORT_KEY_MAX_CHARS = 4095;

// The settings of one LOADJAM or LOADJBC command. The TMS and TCK addresses
// carry over from one command to the next; JAM_ResetOptions resets the rest.
struct JamOptions {
    uint32_t outAddress = 0;
    uint32_t inAddress = 0;
    uint32_t tmsAddress = 0;
    uint32_t tckAddress = 0;
    std::vector<std::string> defines;  // NAME=value texts, at most JAM_MAX_DEFINES
    bool hasAction = false;
    std::string action;                // at most JAM_ACTION_MAX_CHARS
    uint32_t workspaceSize = 0;        // 0 = no workspace
    bool closingReset = true;
    int32_t irPre = -1, drPre = -1, irPost = -1, drPost = -1;  // -1 = not given
    bool waitWithTck = false;          // WaitWithTck written
    bool tckRateGiven = false;         // a WaitWithTck option wrote a rate of at least 1000 Hz
    int32_t tckRate = 0;               // the last such rate
};

extern JamOptions JamOptionsCurrent;
// TCK rate of waits in Hz (0 = waits are real delays); set by JAM_FinishOptions.
extern int32_t JamWaitTckRate;
// Exit code of the last run; -1 at program start and after an error.
extern int32_t JamExitCode;

// Resets the options at the start of a command (the TMS and TCK addresses
// keep their values).
void JAM_ResetOptions();
// Records one WaitWithTck option: rate in Hz, or a negative value when the
// option was written without one.
void JAM_AddWaitWithTck(int64_t rate);
// Appends a Define text; false when the list is full or the text is too long
// (the command raises the syntax error at the option: a cut Define would
// program something else).
bool JAM_AddDefine(const std::string &text);
// Sets the action name; false when it is too long.
bool JAM_SetAction(const std::string &name);
// After the options: paddings not given become 0, the default Define list,
// the TCK rate of waits.
void JAM_FinishOptions();

// The services a run uses outside the pins: the display, the clock and the
// waits. JAM_CoreServices reaches them through the core; tests and the
// fuzz target install their own table.
struct JamServices {
    // Milliseconds of the clock that paces the refresh rounds.
    uint32_t (*ticks)();
    // Keeps the display responsive; called at most every 200 ms of a run.
    void (*refresh)();
    // Sleeps about ms milliseconds.
    void (*sleepMs)(uint32_t ms);
    // Busy-waits the microseconds.
    void (*waitMicroseconds)(int64_t us);
    // Shows a fatal-error text without stopping anything.
    void (*showFatal)(const char *text);
    // Shows a progress text; percent -1 = no percentage.
    void (*showProgress)(const char *text, int percent);
    // Shows a notice on the message line.
    void (*notice)(const char *text);
};
extern const JamServices JAM_CoreServices;
extern const JamServices *JAM_Services;

// Asked at the refresh rounds of a run whether the user broke it; null until
// the window manager installs its break check. An ON TIME event is no break.
extern bool (*JAM_UserBreakHook)();

// Pin interface. One TCK step; returns TDO when reading, else 0.
int JAM_JtagIo(int tms, int tdi, bool read);
// Shifts n bits (bit i in byte i/8, bit i%8), TMS 1 on the last, then one
// more step with TMS 0 into PAUSE; captures TDO into capture when given.
void JAM_JtagShift(const uint8_t *tdi, uint8_t *capture, uint64_t n);
// Hands the pending steps to the hook in mode 0.
void JAM_FlushSteps();
void JAM_DelayMicroseconds(int32_t microseconds);
void JAM_PrintText(const char *text);
// Opens and closes the pins around one run (JtagOpenHook, final flush).
void JAM_PinsOpen();
void JAM_PinsClose();

// Called by the players at jumps and inside long waits: runs the refresh
// round when 200 ms have passed and asks for a user break there. True once
// the run is to stop (status 19).
bool JAM_PollBreak();

// Heap for the players: plain memory, null on failure (or beyond the test
// allocation cap). JAM_Free of null does nothing.
void *JAM_Alloc(size_t size);
void JAM_Free(void *block);
struct JamFreeDeleter {
    void operator()(void *block) const { JAM_Free(block); }
};
// A block of the players' heap, freed with its owner.
using JamBlock = std::unique_ptr<uint8_t[], JamFreeDeleter>;
inline JamBlock JAM_AllocBlock(size_t size) { return JamBlock(static_cast<uint8_t *>(JAM_Alloc(size))); }
// Test-only limits, 0 = none; the system never sets them. Bytes the players
// may hold at once, and TCK steps a run may make before it stops with 19.
extern size_t JAM_TestAllocCap;
extern uint64_t JAM_TestStepBudget;
// Steps handed to the pin hook since the last JAM_PinsOpen.
uint64_t JAM_StepCount();

// Export list: emptied at the start of each run, readable after it.
struct JamExportEntry {
    std::string key;
    int32_t value;
};
void JAM_ClearExports();
void JAM_AddExport(const char *key, int32_t value);
// Entry n counted from 0 (n below 1 = the first): its key (at most 4095
// characters, "" when none) and its value (0 when none).
std::string JAM_ExportKey(int64_t n);
int32_t JAM_ExportValue(int64_t n);
const std::vector<JamExportEntry> &JAM_Exports();

// The array decompressor of both players.
// Bit reader of the compressed stream: least significant bit of each byte
// first; a field of n bits (n <= 16) is assembled least significant first.
struct JamBitReader {
    const uint8_t *input = nullptr;
    size_t length = 0;
    uint64_t bit = 0;
};
// The next n bits, or 0xFFFF once the input is used up. Both players' readers
// check the input length.
uint32_t JAM_ReadBits(JamBitReader &reader, int n);
// Longest output a stream of inputLength bytes can expand to: every 10 bits
// after the length field give at most 255 bytes.
uint64_t JAM_MaxExpandedLength(size_t inputLength);
// Expands a stream into output (cleared first). Returns the stated length L
// when the stream produced exactly L bytes; a damaged stream (back-reference
// offset 0 or past the output, input ending early) ends with the bytes
// produced so far, which differs from L. -1 when L exceeds the capacity;
// variant 2 (STAPL) selects the 8191 window.
int64_t JAM_Uncompress(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity,
                       int variant);

// Text of an exit code: language version 2 = STAPL texts, else Jam 1.
const char *JAM_ExitCodeText(int languageVersion, int32_t code);

// The .jam text player (jtag/jam_*.cpp).
// CRC statement check: 0 when it holds, 9 when the stored and computed CRC
// differ, 4 when the text has none, 3 when it is not well formed. The CRC
// covers every byte before the keyword, carriage returns left out.
int JAM_CheckCrc(const uint8_t *program, size_t length, uint16_t *stored, uint16_t *computed);
// Plays a program text. workspace: the Memory block (null: the players'
// heap). initList: NAME=value texts ending with null. On a status other than
// 0 the error line is that of the statement read last (0 for an empty text).
int JAM_Execute(const uint8_t *program, size_t length, uint8_t *workspace, uint32_t workspaceSize,
                const char *action, const char *const *initList, bool reset, int32_t *errorLine,
                int32_t *exitCode, int *languageVersion);

// Evaluates one expression of at most 1023 characters: its low 32 bits and
// type (1 integer, 2 Boolean, 3 a literal 0 or 1), each when given. Symbols
// are those of the running program (none outside a run).
int JAM_EvaluateExpression(const char *text, int32_t *value, int *type);

// Run main of LOADJAM and LOADJBC with JamOptionsCurrent: checks the CRC (a
// file that fails plays nothing and opens no pins), opens the pins, plays,
// reports on the message line, closes the pins. The program is followed by
// at least 16 bytes of 0xFF.
void JAM_PlayerMain(const uint8_t *program, size_t length, bool jbc, uint8_t *workspace,
                    uint32_t workspaceSize);
// What the command does with the file's bytes once read: copies them into
// temporary memory with the 16 end bytes (out of temporary memory aborts the
// command), takes the workspace when one was asked for, and runs the main.
void JAM_RunLoadedFile(const uint8_t *bytes, size_t size, bool jbc);
// Temporary memory of one command: the workspace the options ask for (null
// when none was asked for or it cannot be had), and a block for a program of
// size bytes with the 16 end bytes of 0xFF set (out of temporary memory
// aborts the command).
uint8_t *JAM_TakeWorkspace();
uint8_t *JAM_TakeProgramBlock(size_t size);

// LOADJAM (argument 0) and LOADJBC (argument 1):
//   [file] outaddr [inaddr [tmsaddr [tckaddr]]] [/option ...]
// Without a file the arguments are checked and nothing runs.
void JAM_LoadCommand(uint64_t jbc);
// The hidden functions JAM_EXIT_CODE, JAM_EXPORT_STRING and JAM_EXPORT_VALUE.
struct FuncTableEntry;
extern const FuncTableEntry JAM_FunctionGroup[];
