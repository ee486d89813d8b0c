// COUNT_: the unit's counter, reached through STG.Count and ESI.Count. One
// CounterState serves both groups; each sends its requests (system
// requests 4 to 8, link/modrail.h) in its own module's request block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/conv.h"

struct FuncTableEntry;

// Measurement modes: bit 0 frequency, bits 1-2 period and pulse modes,
// bit 3 event modes, 0x48 the event count held.
enum CountMode : uint8_t {
    COUNT_FREQUENCY = 0x01,
    COUNT_PERIOD = 0x02,
    COUNT_PULSLOW = 0x04,
    COUNT_PULSHIGH = 0x84,
    COUNT_EVENTLOW = 0x88,
    COUNT_EVENTHIGH = 0x08,
    COUNT_EVENTHOLD = 0x48,
};

// Gate units: the gate count is the gate in 8 us (prescaler 4, doubled at
// each halving); frequency gates of 10 s and more are long.
constexpr int64_t COUNT_GATE_UNIT = 102400;
constexpr int64_t COUNT_TICKS_PER_MS = CONV_TICKS_PER_MS;
constexpr int64_t COUNT_DEFAULT_GATE = CONV_TICKS_PER_SECOND;
constexpr int64_t COUNT_ZERO_GATE = CONV_TICKS_PER_SECOND / 10;
constexpr int64_t COUNT_LONG_GATE = 10 * CONV_TICKS_PER_SECOND;
constexpr int64_t COUNT_SCALE_BASE = 20 * CONV_TICKS_PER_SECOND; // scale 20 at 1 s
constexpr uint32_t COUNT_FREQUENCY_TIMEOUT_MS = 15000;

struct CounterState {
    uint8_t mode = COUNT_FREQUENCY;
    int64_t gate = COUNT_DEFAULT_GATE;
    uint16_t gateCount = 0;
    uint16_t gatePrescaler = 4;
    uint16_t longGate = 0;
    uint32_t gateMs = 0;
    uint8_t gateClass = 0;
    uint8_t autoInit = 0;
    uint8_t inexact = 0;
    uint32_t blinkDeadline = 0;
    int32_t decimalShift = 0;
    int64_t scale = 0;
    int32_t phase = 0;   // 0 idle, 1 start needed, 2 running, 3 finished
    int8_t result = 0;   // 0 none, 1 new value, 2 no value, 3 value shown
    uint64_t rawCount = 0;
    uint8_t level = 0;
    uint8_t changed = 1;
    uint32_t continuous = 0;
    uint8_t bnc = 0;     // OUT: the counter output on the socket
};

// The state and the snapshot the functions read.
CounterState &COUNT_State();
const CounterState &COUNT_Snapshot();
// True when a hardware link with a counter is up: not a ZOV link, and over
// the parallel port only with the stream mode 2.
bool COUNT_Available();
// Clears the block (mode Frequency, gate 1 s), initialises the counter once
// (fatal on a non-tolerant link when it refuses), reads the module list;
// through the ESI copy's request block or the STG copy's.
void COUNT_Reset(bool esi = false);
// Applies a mode code with the current gate.
void COUNT_ApplyMode(uint8_t code);
// The gate's counts: false when the gate is negative (too small) or its
// prescaler would pass 16 bits (too large).
bool COUNT_GateCounts(int64_t gate, uint16_t *count, uint16_t *prescaler);
// The scale of a mode and gate; *inexact set when the quotient has a
// remainder, *longGate for frequency gates from 10 s.
int64_t COUNT_Scale(uint8_t mode, int64_t gate, bool *inexact, bool *longGate);
bool COUNT_IsContinuous();
// The profile's sample: in a continuous mode a step and check; with a
// result the snapshot is taken, its value returned and the count's time
// stamp (us) put into *stampUs. 0 without a result or when not continuous;
// *result tells which.
uint64_t COUNT_ReadForProfile(uint32_t *stampUs, bool *result);
// GO: one measurement; the value, or the error it raised.
uint64_t COUNT_Value();
void COUNT_StoreLines();
std::vector<std::string> COUNT_StoreText();

// The two groups: the Count entry's handler and table of each module, the
// STOre lines (STG writes its SELect line first) and the functions of each
// module's function table (a chained table: null-terminated rows).
void COUNT_TableHandler(uint64_t table);

// ---- The counter window ------------------------------------------------------

struct ElementRecord;
struct WinRecord;
// The value shown: right-aligned in 15 places, split by the decimal shift
// (updated in *shift) with a '.', then the mode's unit text. longGate shows
// three decimals of a frequency measured over a gate from 10 s.
std::string COUNT_ValueText(uint64_t value, uint8_t mode, bool longGate, int32_t *shift);
// The unit text of a mode at a decimal shift.
const char *COUNT_UnitText(uint8_t mode, int32_t shift, bool longGate);
// The factor as shown: "(*20)", "(*6?)" when inexact.
std::string COUNT_FactorText(const CounterState &s);
// The counter window of each group (STG.Count and ESI.Count with no
// sub-command); its element list; its poll and draw (tests call them).
WinRecord *COUNT_ShowWindow(bool esi);
const ElementRecord *COUNT_WindowElements(bool esi);
void COUNT_WindowPoll(WinRecord *w);
// The mode keyword table (Count.Mode).
CmdEntry *COUNT_ModeTable();
// The window's measurement: a step, taking a result over (the snapshot),
// and the value of the current count.
void COUNT_StepMeasurement();
bool COUNT_TakeResult();
uint64_t COUNT_CurrentValue();
// The Count tables of STG and ESI (rows and terminator).
constexpr size_t COUNT_TABLE_ROWS = 12;
extern std::array<CmdEntry, COUNT_TABLE_ROWS> COUNT_StgTable;
extern std::array<CmdEntry, COUNT_TABLE_ROWS> COUNT_EsiTable;
void COUNT_StgStoreLines();
void COUNT_EsiStoreLines();
extern const FuncTableEntry COUNT_StgFunctions[];
extern const FuncTableEntry COUNT_EsiFunctions[];
