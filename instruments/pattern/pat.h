// PAT_: the pattern generator. It exists twice, with one command set and
// one program language: in the timing analyser module (PATTERN under "t:",
// the analyser copy, no hardware: a started program counts as ended at the
// next refresh) and in the stimulus generator module (its Pattern table,
// the stimulus copy, which talks to the generator through the module's
// message block). The copies differ only by the rows of PAT_Copies: their
// channel reader, entry writer, delay chunks, memory and limits.
//
// Time values count CONV_TICKS_PER_SECOND ticks a second: a pattern step of
// the analyser copy is 1 us (12,800 ticks) unless TIMESCALE says otherwise,
// the stimulus copy's step is fixed at 200 ns (2,560 ticks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/conv.h"

struct EditFileKind;
struct ElementRecord;

enum PatCopyId : int { PAT_ANALYZER = 0, PAT_STIMULUS = 1 };

// Entry flags.
enum : uint32_t {
    PAT_F_WAIT = 0x01,
    PAT_F_STOP = 0x02,
    PAT_F_RESTART = 0x04,
    PAT_F_DELAY = 0x08,
    PAT_F_BUSA = 0x10,
    PAT_F_BUSB = 0x20,
    PAT_F_BUSC = 0x40, // also COMA
    PAT_F_BUSD = 0x80, // also COMB
    PAT_F_SET = 0x100,     // compiler only: a SET was made in the step
    PAT_F_DELAYED = 0x200, // compiler only: a delay was given
};

// A compiled step before the copy's writer lays it out.
struct PatEntry {
    uint64_t time = 0;
    uint32_t code = 0;  // delay code
    uint32_t flags = 0; // low 8 bits stored
    uint64_t word = 0;  // output word
};

// One delay entry's share of a delay and its code.
struct PatChunk {
    int64_t steps;
    uint32_t code;
};

// What differs between the copies.
struct PatCopy {
    const char *name;
    int32_t capacity;      // entries
    size_t entrySize;      // bytes of an entry as the copy stores it
    bool stimulus;
    int64_t resetTimescale;// ticks per step after RESet
    // DELAY with a time: ticks per step, 0 = the program's time scale.
    int64_t delayTicksPerStep;
    int64_t delayMin, delayMax; // steps a DELAY may give
    int64_t delayOffset;        // steps the copy's delay entries leave out
    // The chunk of a delay of n steps (n > 0).
    PatChunk (*chunk)(int64_t n);
    // Reads a channel word at the cursor: shift and width of the bits it
    // names, or false when no assignment follows. The pod bit of bus use.
    bool (*readChannel)(int *shift, uint64_t *width, uint8_t *pod, bool *wholeWord);
    // Lays an entry out in the copy's bytes (entrySize of them).
    void (*writeEntry)(const PatEntry &entry, uint8_t *out);
};
extern const PatCopy PAT_Copies[2];

// The entry layouts (little-endian).
//   analyser, 16 bytes: +0 u64 time, +8 u8 0, +9 unused, +10 u16 delay
//     code, +12 unused, +13 u8 flags, +14 u16 output word (C low, D high)
//   stimulus, 32 bytes: +0 u64 output word, +8 u32 delay code, +12 u32 0,
//     +16 u32 flags, +20 u32 pad, +24 u64 time
constexpr size_t PAT_ANALYZER_ENTRY = 16;
constexpr size_t PAT_STIMULUS_ENTRY = 32;
constexpr int32_t PAT_ANALYZER_CAPACITY = 8192;
constexpr int32_t PAT_STIMULUS_CAPACITY = 256;
constexpr int64_t PAT_ANALYZER_TIMESCALE = CONV_TICKS_PER_US;
constexpr int64_t PAT_STIMULUS_TIMESCALE = CONV_TICKS_PER_US / 5;
constexpr int PAT_REPEAT_LEVELS = 11; // level 0 and ten nested
constexpr int64_t PAT_REPEAT_MAX = 8192;

PatChunk PAT_AnalyzerChunk(int64_t n);
PatChunk PAT_StimulusChunk(int64_t n);

// ---- Compiler ------------------------------------------------------------------

struct PatProgram {
    std::vector<PatEntry> entries;
    uint64_t standby = 0;
    uint64_t endTime = 0; // the current time after the last entry
    uint8_t busUse = 0;   // bit n: pod n driven (analyser copy)
    uint8_t busFlags = 0; // bus flags (0xF0) of the last step
};

// Compiles the text (lines ended by LF) for the copy with its time scale
// into program; errors unwind to the caller's trap as syntax errors at the
// statement (PAT_ErrorLine tells the line, counted from 1).
void PAT_Compile(int copy, const char *text, size_t length, int64_t timescale, PatProgram *program);
// PAT_Compile under an error trap: true when it compiled.
bool PAT_CompileTrapped(int copy, const char *text, size_t length, int64_t timescale, PatProgram *program);
int PAT_ErrorLine();
// The editor's checks of one line (statements checked, nothing emitted);
// 1 when it passes.
int PAT_CheckLine(int copy, const char *line);
// The entries laid out in the copy's bytes.
std::vector<uint8_t> PAT_EntryBytes(int copy, const std::vector<PatEntry> &entries);

// ---- Pattern generator state -----------------------------------------------------

struct PatternState {
    uint8_t run = 0;          // 0 OFF, 1 armed, 2 waiting, 3 ended, 4 stepped
    uint8_t initPending = 0;
    uint8_t tmode = 0, tselect = 0, tlatch = 0, cmode = 0, cenable = 0;
    int64_t timescale = 0;
    char statusText[11] = "          ";
    uint32_t blinkTime = 0;
    uint8_t busUse = 0, busFlags = 0;
    uint64_t standby = 0;
    // The stimulus copy's memory (the analyser copy's is the analyser's
    // pattern source, which PATTERN.LOAD fills as well).
    std::vector<PatEntry> entries;
    uint64_t endTime = 0;
    std::string programName;
    uint8_t lastStatus = 0; // stimulus copy: the status byte read last
};
PatternState &PAT_State(int copy);
// Entries held (analyser: last index + 1, stimulus: count).
int32_t PAT_EntryCount(int copy);
// The copy's entry i as compiled (analyser copy: read back from its memory).
PatEntry PAT_Entry(int copy, int32_t index);

// The command tables.
CmdEntry *PAT_AnalyzerTable();
CmdEntry *PAT_StimulusTable();
// The PATTERN entry of the analyser's top table: the pattern memory becomes
// the current source, then the table runs.
void PAT_AnalyzerTableHandler(uint64_t table);
void PAT_StimulusTableHandler(uint64_t table);
// RESet of a copy (module resets call it), module start.
void PAT_Reset(int copy);
void PAT_InitCopy(int copy);
// The STOre lines of a copy.
void PAT_StoreLines(int copy);
std::vector<std::string> PAT_StoreText(int copy);
// REPROGRAM's and the editor's compile of a text under a file name: the
// running program stopped, the new one taken only when it compiled (the
// old one stays otherwise; the program name is emptied in any case). True
// when it compiled.
bool PAT_CompileFile(int copy, const char *text, size_t length, const char *name);
// The analyser pattern source's refresh: run 1 becomes 3, the status text
// moves every 500 ms; 0 when a program is loaded, else 0xFFFFFFFF.
uint32_t PAT_RefreshAnalyzerSource();
// The stimulus copy's status query (the state window's update): run from
// the status byte and the status text. False when nothing was read.
bool PAT_QueryStatus();
// The editor kinds of the copies.
extern const EditFileKind PAT_AnalyzerFileKind;
extern const EditFileKind PAT_StimulusFileKind;

// ---- State window ------------------------------------------------------------------

// The fill bar 0..200: at least 1 with any entry, at most 199 until full.
int PAT_FillBar(int32_t entries, int32_t capacity);
// The state window: 64 columns by 14 rows of elements.
constexpr int PAT_STATE_COLUMNS = 64;
constexpr int PAT_STATE_ROWS = 14;
void PAT_ShowStateWindow(int copy);
const ElementRecord *PAT_StateWindowElements(int copy);
// The cells' texts, in this order.
enum PatStateText : int {
    PAT_TEXT_BAR,      // the fill bar's value, 0..200
    PAT_TEXT_ENTRIES,  // entries held
    PAT_TEXT_SPAN,     // time span (stimulus copy: the program's end time)
    PAT_TEXT_STEPS,    // the span in steps of the time scale
    PAT_TEXT_STATUS,   // the run state and the running status text
    PAT_TEXT_PROGRAM,  // the program's file
    PAT_TEXT_SCALE,    // the time per step
    PAT_TEXT_TRIGGER,  // TMODE, TSELECT, TLATCH
    PAT_TEXT_CLOCK,    // CMODE, CENABLE
    PAT_TEXT_KINDS,    // number of texts
};
std::vector<std::string> PAT_StateTexts(int copy);
// The trigger and clock settings as the state window shows them.
std::string PAT_TriggerText(int copy);
std::string PAT_ClockText(int copy);

// ---- Stimulus copy messages -----------------------------------------------------------

// Settings message commands.
enum : uint8_t {
    PAT_CMD_STOP = 0,
    PAT_CMD_RUN = 1,
    PAT_CMD_STEP = 2,
    PAT_CMD_CLEARINIT = 3,
    PAT_CMD_INIT = 4,
    PAT_CMD_SETTINGS = 0xFF,
};
// Bytes 16 and 17 of the settings message.
uint8_t PAT_SettingsByte16(const PatternState &s);
uint8_t PAT_SettingsByte17(const PatternState &s);
// Entries per upload message: the first carries the standby word before
// them.
constexpr size_t PAT_UPLOAD_ENTRY = 9;
constexpr size_t PAT_UPLOAD_DATA = 144;
constexpr size_t PAT_UPLOAD_FIRST = 454;
constexpr size_t PAT_UPLOAD_NEXT = 455;
