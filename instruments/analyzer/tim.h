// TIM_: the timing analyser module "TIM::". It bundles the timing analyser,
// the pattern generator and the serial-line analyser under one command table
// and one control block. This header holds the control block, the analyser
// state machine, the sample record and the sources through which every
// analyser and pattern window reads samples, the range summary, the data
// files and the commands' helpers.
//
// Time unit: stamps count CONV_TICKS_PER_SECOND ticks a second; files keep
// the raw u64 stamps as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CmdEntry;
struct DeviceModule;
struct WinRecord;

// ---- Control block ---------------------------------------------------------

enum TimState : uint8_t {
    TIM_STATE_OFF = 0,
    TIM_STATE_ARM = 1,
    TIM_STATE_BREAK = 2,
    TIM_STATE_TRIGGERED = 4,
    TIM_STATE_ABSENT = 5, // the hardware module was not found: lasts until the end
};

// Bits of TimControl::changed, read by the module's windows to decide a redraw.
enum : uint32_t {
    TIM_CHANGED_ANALYZER = 1u << 1,
    TIM_CHANGED_PATTERN = 1u << 2,
    TIM_CHANGED_SERIAL = 1u << 3,
    TIM_CHANGED_NAMES = 1u << 4,
    TIM_CHANGED_ALL = 0xFFFFFFFF,
};

// Records of the analyser memory.
constexpr int32_t TIM_MAX_RECORDS = 32767;
// Records one summary group covers.
constexpr int32_t TIM_GROUP_RECORDS = 16;
// Pods A to D.
constexpr int TIM_PODS = 4;
// The state line's hold after an ARM (ms).
constexpr uint32_t TIM_STATE_HOLD_MS = 200;
// The POD poll's period (ms) and the ticks between two polls.
constexpr uint32_t TIM_POD_POLL_MS = 200;
constexpr int TIM_POD_POLL_TICKS = 10;
// How long a pod notice keeps the notice blink at 2 (ms).
constexpr uint32_t TIM_NOTICE_HOLD_MS = 1000;
// Longest wait of TIM_WaitArmSettle (ms).
constexpr uint32_t TIM_ARM_SETTLE_MS = 20;
// The module's hardware (module bus code).
constexpr uint8_t TIM_MODULE_ID = 112;

struct TimControl {
    uint8_t state = TIM_STATE_OFF;
    int32_t armTime = 0;             // ms of the last ARM
    uint32_t changed = 0;            // TIM_CHANGED_ bits
    uint32_t pendingChanged = 0;     // collected between ticks
    uint32_t mode = 0;               // 0 MODE 50, 1 MODE 100, 2 MODE 200
    uint32_t packMask = 0;           // samples per record - 1: 0, 1, 3
    uint8_t fifoStack = 0;           // 0 FIFO, 1 STACK
    uint8_t tdelay = 0;              // trigger delay in 1/127 of the memory
    uint8_t selfArm = 0;             // 0 off, 1 on, 2 and 3 ticks of rest
    uint8_t autoInit = 0;
    uint8_t autoArm = 0;
    uint8_t extClk = 0;
    uint8_t comClk = 0;
    uint8_t synch[TIM_PODS] = {};
    uint8_t transient[TIM_PODS] = {};
    uint8_t namePolarity = 0;
    int32_t maxRecords = TIM_MAX_RECORDS;
    int32_t cacheEntries = (TIM_MAX_RECORDS + TIM_GROUP_RECORDS - 1) / TIM_GROUP_RECORDS;
    int32_t lastIndex = -1;          // last sample of the live source, -1 none
    uint8_t needRefresh = 0;
    uint32_t counterExpected = 0;    // record the next live read expects
    uint8_t autoArmed = 0;
    uint8_t holdRearm = 0;           // draws of the state window since the last command
    uint8_t podChanged[TIM_PODS] = {};
    uint32_t podPollTime = 0;        // ms of the next POD poll
    int tickCount = 0;
    uint8_t blink = 0;               // notice blink: 0, 1, 2
    uint32_t lastNoticeTime = 0;
    uint32_t podLevel[TIM_PODS] = {}; // threshold codes: n x 10 / 256 volts
};
extern TimControl TIM_Ctl;

// The module record, the one to register after the EPROM simulator's.
extern DeviceModule TIM_Module;
bool TIM_Register();
CmdEntry *TIM_Table();

// The init hook: asks the link for the hardware module and starts the module.
void TIM_Init();
// TIM_Init with the answer given (tests and the init hook).
void TIM_Start(bool present);
bool TIM_Present();
// RESet of the top table: names, analyser, COM, pattern and POD levels.
void TIM_Reset();
// ANALYZER.RESet: the analyser's defaults; unless absent it also applies
// them and registers the analyser and pattern file types.
void TIM_AnalyzerReset();

void TIM_Arm();
// The auto-arm hooks: the target's start arms (AUTOARM ON), its stop
// switches an analyser off that the start armed. Which core events call
// them is not settled yet; nothing calls them so far.
void TIM_AutoArmStart();
void TIM_AutoArmStop();
void TIM_Off();
void TIM_Stop();
void TIM_ApplyMode();
// Before the list and timing windows read: stops the self-arming analyser
// and gives it two ticks of rest.
void TIM_SnapshotWait();
void TIM_WaitArmSettle();
// The tick hook (full = 1 after a full screen update).
void TIM_Tick(int full);
// The per-command poll hook.
void TIM_Poll();
// The state line's eleven characters and whether they are highlighted.
std::string TIM_StateLineText(bool *highlighted = nullptr);
// "autotest", "autotest stopped" or "".
const char *TIM_AutotestText();
// Pod notices (argument 0 clears the flags and the blink word).
void TIM_PollPods(int argument);

// The record counter of the hardware: there is no register interface, so a
// refresh sets it to 0 and the time counter reads all ones.
uint32_t TIM_HardwareRecordCounter();
void TIM_CheckCounter(uint32_t next);
bool TIM_ReadHardwareCounter(int channel, uint64_t *out);

// ---- Samples and sources ---------------------------------------------------

// One record of the analyser memory, the pattern memory and the data files.
//
//   +0  u64  time stamp; bits 6-7 mark a sample's quarter in a packed record
//   +8  u8   status byte A
//   +9  u8   status byte B
//   +10 u16  status word
//   +12 u8   channels 0-7   (mode 1: bytes 12-13 first sample, 14-15 second;
//   +13 u8   channels 8-15   mode 2: one sample per byte in time order)
//   +14 u8   channels 16-23
//   +15 u8   channels 24-31
struct TimSampleRecord {
    uint64_t time = 0;
    uint8_t statusA = 0;
    uint8_t statusB = 0;
    uint16_t status = 0;
    uint8_t channels[4] = {};
};
static_assert(sizeof(TimSampleRecord) == 16, "sample records are 16 bytes");

// One summary group: the samples of TIM_GROUP_RECORDS records.
struct TimSummary {
    uint64_t time = 0;     // first record's stamp, marked by the mode
    uint32_t valid = 0;
    uint32_t first = 0;    // channel value of the first sample
    uint32_t last = 0;     // of the last sample
    uint32_t changed = 0;  // bits that changed in the range
    uint32_t multi = 0;    // bits that changed more than once
    uint32_t spare = 0;
};
static_assert(sizeof(TimSummary) == 32, "summary entries are 32 bytes");

enum : uint16_t {
    TIM_SOURCE_LIVE_OR_PATTERN = 0x0001,
    TIM_SOURCE_PATTERN = 0x0100,
};
// Answer of a source's refresh while the live analyser is armed or absent.
constexpr uint32_t TIM_REFRESH_BUSY = 0xFFFFFFFF;

struct TimSampleSource {
    uint16_t flags;
    uint32_t *mode;
    uint32_t *packMask;
    uint32_t *spare;
    int32_t *lastIndex;     // -1: no data
    uint32_t *zeroRecord;   // shared by all sources
    uint32_t *refRecord;    // shared
    int64_t *firstTime;
    int64_t *lastTime;
    int64_t *triggerTime;
    int64_t *refTime;
    // One record for a sample index: that sample's channels at byte 12
    // (and 13 in mode 1), its quarter marked in the stamp.
    void (*readRecord)(int32_t index, TimSampleRecord *out);
    // 1 rebuilt, 0 unchanged, TIM_REFRESH_BUSY armed or absent.
    uint32_t (*refresh)();
    uint32_t (*afterDraw)();
    std::vector<TimSummary> *cache;
};

TimSampleSource &TIM_LiveSource();
TimSampleSource &TIM_FileSource();
TimSampleSource &TIM_PatternSource();
TimSampleSource *TIM_CurrentSource();
TimSampleSource *TIM_PreviousSource();
void TIM_SelectSource(TimSampleSource *current, TimSampleSource *previous);

uint32_t TIM_RefreshLive();
// Allocates a live-sized cache when it is empty and marks every entry invalid.
void TIM_ResetCache(std::vector<TimSummary> *cache);
// The summary of the range of TIM_GROUP_RECORDS records from a first sample.
void TIM_SummariseRange(const TimSampleSource &source, TimSummary *out, int32_t first);
// The summary of one group, through the source's cache where the group has a
// slot (a group past the cache is summarised every time).
TimSummary TIM_GroupSummary(const TimSampleSource &source, int32_t group);
// The channel value of one sample as TIM_SummariseRange reads it.
uint32_t TIM_SampleValue(const TimSampleRecord &record, uint32_t mode);

// ---- Data files ------------------------------------------------------------

constexpr size_t TIM_MAGIC_SIZE = 32;
constexpr size_t TIM_FILE_HEADER_SIZE = 64;
constexpr size_t TIM_PATTERN_NAME_SIZE = 256;
constexpr size_t TIM_PATTERN_HEADER_SIZE = TIM_FILE_HEADER_SIZE + TIM_PATTERN_NAME_SIZE;
constexpr int32_t TIM_PATTERN_ENTRIES = 8192;
// The largest sample count a file may give: indices are i32.
constexpr uint32_t TIM_MAX_FILE_COUNT = 0x7FFFFFFF;
extern const char TIM_AnalyzerMagic[TIM_MAGIC_SIZE];
extern const char TIM_PatternMagic[TIM_MAGIC_SIZE];

// The analyser file header, as the file lays it out (little-endian).
//
//   +0  32  magic            +40 u32 samples (last - first + 1)
//   +32 u8  0                +44 4   0
//   +33 u8  mode (0..2)      +48 u64 trigger stamp
//   +34 6   0                +56 u64 reference stamp
struct TimFileHeader {
    uint8_t mode = 0;
    uint32_t count = 0;
    uint64_t trigger = 0;
    uint64_t reference = 0;
};
// The 64 header bytes; a header of a wrong magic, a mode above 2 or a count
// above TIM_MAX_FILE_COUNT is refused (false).
void TIM_EncodeHeader(const TimFileHeader &header, uint8_t out[TIM_FILE_HEADER_SIZE]);
bool TIM_DecodeHeader(const uint8_t in[TIM_FILE_HEADER_SIZE], TimFileHeader *header);
void TIM_EncodeRecord(const TimSampleRecord &record, uint8_t out[16]);
TimSampleRecord TIM_DecodeRecord(const uint8_t in[16]);

// ANALYZER.LOAD of a file (null or "": close the loaded file only).
void TIM_LoadFile(const char *file);
void TIM_CloseFile();
bool TIM_FileOpen();
// ANALYZER.SAVE of a source's samples first..last (every packMask + 1-th
// index); false after a reported failure or a break.
bool TIM_SaveFile(const char *file, TimSampleSource &source, int32_t first, int32_t last);

// The pattern memory: entries, their count and the program's name.
struct TimPatternMemory {
    std::vector<TimSampleRecord> entries;  // TIM_PATTERN_ENTRIES once allocated
    int32_t lastIndex = -1;
    char name[TIM_PATTERN_NAME_SIZE] = {};
};
TimPatternMemory &TIM_Pattern();
void TIM_PatternLoad(const char *file);
void TIM_PatternSave(const char *file);

// ---- Commands --------------------------------------------------------------

CmdEntry *TIM_AnalyzerTable();
CmdEntry *TIM_PodTable();
// The percent value of a trigger delay: ((tdelay + 1) x 100) / 127.
uint32_t TIM_TdelayPercent(uint8_t tdelay);
// The code of a level in volts: (int(volts x 256) + 5) / 10; false out of 1..128.
bool TIM_PodCode(double volts, uint32_t *code);
constexpr uint32_t TIM_POD_DEFAULT_CODE = 36;
constexpr uint32_t TIM_POD_MAX_CODE = 128;
void TIM_PodReset();
// STOre lines of the ANALYZER and POD items.
void TIM_StoreAnalyzer();
void TIM_StorePod();
std::vector<std::string> TIM_StoreText(void (*writer)());
// The fill bar of the state window: records x 200 / maxRecords in 64 bits,
// at least 1 with any record, at most 199 until full, clamped to 200.
uint32_t TIM_FillBar(int64_t records, int32_t maxRecords);

// ---- List items and channel names --------------------------------------------

// Flags of an item definition (plain entries carry a kind 1 to 9 instead).
enum : uint32_t {
    TIM_ITEM_DEFAULT = 0x10,         // member of the DEFAULT group
    TIM_ITEM_ALL_ALIST = 0x100,      // ALL of the analyser list
    TIM_ITEM_ALL_ATIMING = 0x200,    // ... analyser timing
    TIM_ITEM_ALL_PLIST = 0x400,      // ... pattern list
    TIM_ITEM_ALL_PTIMING = 0x800,    // ... pattern timing
    TIM_ITEM_BYTE = 0x10000,         // format keywords apply
    TIM_ITEM_WIDTH = 0x20000,        // the width keyword applies
    TIM_ITEM_TIME = 0x40000,         // TIMEAUTO and TIMEFIXED apply
    TIM_ITEM_LINE = 0x80000,         // TIMING, HIGHLOW and the polarity apply
    TIM_ITEM_NOT_PATTERN = 0x100000, // not offered for the pattern source
    TIM_ITEM_NOT_ANALYZER = 0x800000,// not offered for an analyser source
    TIM_ITEM_STATUS = 0x1000000,
};
enum TimEntryKind : uint32_t {
    TIM_KIND_FORMATS = 1,
    TIM_KIND_OK = 2,
    TIM_KIND_OPTIONS = 3,
    TIM_KIND_DEFAULT = 4,
    TIM_KIND_ALL = 5,
    TIM_KIND_SUBTABLE = 7,
    TIM_KIND_INCLUDE = 8,
    TIM_KIND_PLACEHOLDER = 9,
    TIM_KIND_MASK = 0xF,
};
// List kinds (bits 0-3 of the list kind word) and its flags.
enum : uint32_t {
    TIM_LIST = 0,
    TIM_TIMING = 1,
    TIM_FIND = 2,
    TIM_LIST_KIND4 = 3,
    TIM_LIST_WIDEN = 0x10,   // widen a column to its name
    TIM_LIST_PATTERN = 0x80, // the source is the pattern generator
};

struct TimColumn;
struct TimSampleRecord;
// What a printer sees: the record, its neighbours in the window's buffer
// (null when there are none) and the source.
struct TimPrintContext {
    const TimSampleRecord *record;
    const TimSampleRecord *previous;
    const TimSampleRecord *next;
    const TimSampleSource *source;
};
using TimPrintFn = std::string (*)(const TimColumn &column, const TimPrintContext &context);
using TimValueFn = uint32_t (*)(const TimColumn &column, const TimSampleRecord &record);
// A FIND column's search value: a byte value or range, or a line's level
// (0 OFF, 1 ON: logical; 2 LOW, 3 HIGH: physical).
struct TimFindValue {
    uint32_t low = 0, high = 0;
    uint32_t level = 0;
};
// Reads the search value behind a FIND item from the command line.
using TimFindParseFn = void (*)(const TimColumn &column, TimFindValue *value);
// Non-zero when the record does not satisfy the column's search value.
using TimFindCompareFn = int (*)(const TimSampleRecord &record, const TimColumn &column, const TimFindValue &value);

struct TimListItem {
    uint32_t flags = 0;
    const char *text = nullptr;          // 9 characters centred; capitals mark the short keyword
    uint32_t width = 0;                  // kinds 4 and 5: the group's mask
    TimPrintFn print = nullptr;
    struct TimListItem *nested = nullptr;// kinds 7 and 8
    uint32_t isByte = 0;
    TimValueFn value = nullptr;
    uint8_t byteIndex = 0;
    uint8_t mask = 0;                    // line: bit mask; byte: format code
    uint8_t polarity = 0;                // (byte & mask) that counts as active
    TimFindCompareFn findCompare = nullptr; // FIND operations
    TimFindParseFn findParse = nullptr;
    void *findChanged = nullptr;
    uint32_t defaultPolarity = 0;        // set when compiled
    const TimListItem *self = nullptr;   // set when compiled
};

// A column: a copy of its item changed by the format state.
struct TimColumn {
    TimListItem item;
    char name[24] = {};
    TimFindValue find; // FIND columns: the search value findParse read
};
constexpr int TIM_MAX_COLUMNS = 64;
struct TimColumnList {
    std::vector<TimColumn> columns;
    int limit = TIM_MAX_COLUMNS;
};

// Format state of an item parse.
struct TimFormats {
    uint32_t line = 0;  // 0 none, 1 TIMING, 2 HIGHLOW
    uint32_t byte = 0;  // 0 none, 1 HEX, 2 DECIMAL, 3 BINARY, 4 ASCII
    uint32_t time = 0;  // 0 TIMEAUTO, 1 TIMEFIXED
    uint32_t width = 0; // 0 none, else 4..80 (LEN)
};
// Range values of an item parse (unset: TIM_UNSET_RECORD, TIM_UNSET_TIME).
constexpr int64_t TIM_UNSET_RECORD = 0xEFFFF000;
constexpr int64_t TIM_UNSET_TIME = INT64_MIN;
struct TimRange {
    int64_t firstRecord = TIM_UNSET_RECORD, lastRecord = TIM_UNSET_RECORD;
    int64_t firstTime = TIM_UNSET_TIME, lastTime = TIM_UNSET_TIME;
    int64_t follower = TIM_UNSET_TIME; // the value after the range (modes 2 and 3)
};

// The definition arrays (top first) and their compiled keyword tables.
TimListItem *TIM_ItemDefinitions();
CmdEntry *TIM_ItemTable();
CmdEntry *TIM_ChannelTable();
void TIM_InitItemTables();
// An entry of a compiled table by its upper-case short or long name,
// through included tables, locked or not; null when none.
CmdEntry *TIM_FindItemEntry(CmdEntry *table, const char *upper);
// The short and long keyword of a definition text ("ti.Fore": "F", "FORE").
void TIM_Keywords(const char *text, std::string *shortWord, std::string *longWord);
// The members of a group (its mask) in array order, nested arrays expanded.
std::vector<const TimListItem *> TIM_GroupMembers(uint32_t mask);
// Whether an item offers what the list kind needs for the source.
bool TIM_Applicable(const TimListItem &item, uint32_t listKind);
void TIM_MarkApplicable(uint32_t listKind);
// Parses the rest of the line into the column list (mode: 0 items only,
// 1 record or time range, 2 range then a time, 3 range then a record, 4 a
// record). Returns true when a '/' ended the items.
bool TIM_ParseListItems(int mode, uint32_t listKind, TimColumnList *list, TimRange *range);
void TIM_DefaultItems(uint32_t listKind, TimColumnList *list);
const TimFormats &TIM_CurrentFormats();
void TIM_RangeToAbsolute(const TimSampleSource &source, TimRange *range);
void TIM_RangeDefaults(const TimSampleSource &source, TimRange *range);
// A channel by name: byte channels (byte - 12), lines (byte - 12) | mask << 8;
// 0xFFFFFFFF when none.
uint32_t TIM_ChannelNumber(const char *name);
// The timing window's 9-character header of a column.
std::string TIM_HeaderText(const TimColumn &column);
// NAME.RESET of every channel (null) or one.
void TIM_NameReset(const char *channel);
// The user name of a channel ("" none) and whether a line is active-low.
std::string TIM_ChannelUserName(const char *defaultName);
bool TIM_ChannelActiveLow(const char *defaultName);
void TIM_StoreNames();
CmdEntry *TIM_NameTable();

// ---- Track position and record search ------------------------------------------

// The track position all analyser and pattern windows share (TRACK.TIME
// gives the time from the zero point).
struct TimTrackPosition {
    int64_t time = 0;
    int32_t request = -1;         // 1 when moved; each tick counts it down to -1
                                  // (tracking windows follow while it is 0 or more)
    const void *origin = nullptr; // the window that moved it last
};
TimTrackPosition &TIM_Track();
// Moves the track time (and TRACK.TIME) on behalf of a window.
void TIM_SetTrackTime(int64_t time, const void *origin);
// GOTO [time] [/FILE]: the track time becomes the system zero time plus the
// value, moved on behalf of no window (so that every tracking window, the
// caller's too, follows); without a value nothing moves. /FILE is taken
// and changes nothing.
void TIM_GotoCommand();
// The record in effect at a time: -1 before record 0, last index + 1 after
// the last record, 0 without records.
int32_t TIM_RecordAtTime(const TimSampleSource &source, int64_t time);
// The commands of the list window's Set Ref and Set Zero at a cursor
// record: "A.REF <long time> <n>." (" /FILE" for the loaded file, "P.REF"
// for the pattern source) and "ZERO <long time>"; "" outside the records or
// while the source is armed.
std::string TIM_SetRefCommand(const TimSampleSource &source, int32_t cursor);
std::string TIM_SetZeroCommand(const TimSampleSource &source, int32_t cursor);

// ---- Timing window: time axis, zoom and scrolling ---------------------------------------
//
// The zoom step is a packed factor (GRAPH_ZoomMul): the time per pixel is
// GRAPH_ZoomMul(step, 1); 16 steps double it.
constexpr int32_t TIM_ZOOM_FINEST = 32;
constexpr int32_t TIM_ZOOM_COARSEST = 640;
// A pixel too far away for 32 bits, right and left of the window.
constexpr int32_t TIM_PIXEL_FAR_RIGHT = 0xFFFFFF;
constexpr int32_t TIM_PIXEL_FAR_LEFT = int32_t(0xFF000001u);
constexpr int32_t TIM_NO_CURSOR_RECORD = int32_t(0xEFFFF000u);

// The view of a timing window: what the time axis, zoom and scrolling read
// and change. flags collects the window flags a change asks for (0x8002:
// redraw the graphic part and the header); pendingH is the window manager's
// pending horizontal amount, cleared where a scroll is taken over.
struct TimTimingView {
    const TimSampleSource *source = nullptr;
    int32_t zoomStep = TIM_ZOOM_FINEST;
    int64_t timePerPixel = 4;
    int64_t startTime = 0;     // the time at pixel 0; never negative
    int64_t endLimit = 0;      // a scroll right beyond it answers 1
    int32_t cellOffset = 0;    // horizontal position in cells
    int32_t cellWidth = 8;     // pixels of a cell
    int32_t columns = 0;       // visible data columns
    uint32_t flags = 0;
    int32_t pendingH = 0;
    bool cursorMode = false;
    int32_t nameSelection = -1;
    int32_t cursorPixel = -1;
    int64_t cursorTime = 0;
    int32_t cursorRecord = TIM_NO_CURSOR_RECORD;
    int32_t zoomWindowMode = 0;
    int64_t zoomWindowTime = 0;
    int32_t zoomWindowPixel = -1;
    int32_t dragMode = -1;     // the press that started a drag (2, 5, 13), -1 none
    int64_t triggerSeen = 0;   // the trigger time the view was placed for
    uint32_t barShift = 0;     // the scroll bar's shift (TimScrollBar::shift)
    int64_t scaleUnit = 0;     // time per scale division, from the scale drawer
    uint32_t trackMode = 0;    // TIM_TRACK_ bits
    int32_t foundRecord = 0;   // what a change search found
    uint8_t gotoPending = 0;   // TIM_GOTO_ kinds
    int64_t gotoTime = 0;
    int32_t DataWidth() const { return columns * cellWidth; }
};
enum : uint32_t {
    TIM_TRACK_OPTION = 1,   // TIMING /TRACK
    TIM_TRACK_DIALOG = 2,   // a Goto or Find dialog of the window is open
    TIM_TRACK_ONE_SHOT = 4, // set by a change search, used once
};
int64_t TIM_TimePerPixel(int32_t step);
// The pixel of a time: far right (0xFFFFFF) or far left (0xFF000001) when
// it does not fit 32 bits; computed in 128 bits, so any stamp is safe.
int32_t TIM_PixelOfTime(const TimTimingView &v, int64_t t);
int64_t TIM_TimeOfPixel(const TimTimingView &v, int64_t x);
// The cursor at a pixel: its time and record (less the zero record).
void TIM_SetCursorPixel(TimTimingView &v, int32_t x);
// One zoom step in (-1) or out (+1), the cursor's time staying under it
// (the middle of the data area when the cursor is off or a name is
// selected); zooming out keeps the start at 0 or later.
void TIM_ViewZoomStep(TimTimingView &v, int direction);
// Steps on to the next power of two or the limit.
void TIM_ViewZoom(TimTimingView &v, int direction);
// The finest step that shows first .. last from first.
void TIM_ViewZoomFull(TimTimingView &v, int64_t first, int64_t last);
// The finest step that shows the range over so many columns, centred.
void TIM_ViewZoomToRange(TimTimingView &v, int64_t from, int64_t to, int32_t columns);
// Scrolls by pixels: 2, or 1 when a move right passed endLimit.
int TIM_ViewScrollPixels(TimTimingView &v, int32_t dx);
// The horizontal scroll bar in time, shifted into 31 bits.
struct TimScrollBar {
    int64_t total = 0, position = 0, visible = 0;
    uint32_t shift = 0; // barShift
    bool content = false;
};
TimScrollBar TIM_ViewScrollBar(const TimTimingView &v, int64_t first, int64_t last);
// When no record boundary is in sight, moves the start so that the next
// record (the one before it for a negative direction) is centred, with the
// notice "jumping to next record": 1; 0 for ordinary scrolling; 1 without
// moving while the source is armed.
int TIM_ViewJumpToNextRecord(TimTimingView &v, int direction);

// The move a tracking window makes at its next draw: to gotoTime, and with
// TIM_GOTO_FOUND also taking foundRecord as the cursor record.
enum : uint8_t { TIM_GOTO_TIME = 2, TIM_GOTO_FOUND = 4 };
// Farther than so many cells the view jumps instead of scrolling.
constexpr int32_t TIM_GOTO_SCROLL_CELLS = 0xFFF;
// The change check's part: a track position moved by another window (or by
// none) while tracking is on asks for a move (one-shot tracking ends).
void TIM_ViewTrackPoll(TimTimingView &v, const void *self);
// The draw's part: centres gotoTime, scrolling by whole cells when near,
// and puts the cursor on it.
void TIM_ViewApplyGoto(TimTimingView &v);
// A Goto or Find dialog of the window opened (on) or closed.
void TIM_ViewDialogTracking(TimTimingView &v, bool on);

// A new trigger time (a new recording) moves the view with it (not below
// 0); true when it moved.
bool TIM_ViewFollowTrigger(TimTimingView &v, int64_t trigger);
// The zoom window: the first call marks the cursor, the second zooms to the
// range between the mark and the cursor and switches the cursor off.
void TIM_ViewZoomWindow(TimTimingView &v);
// The wheel: four zoom steps per notch, a positive amount zooms out.
constexpr int32_t TIM_WHEEL_STEPS = 4;
void TIM_ViewWheel(TimTimingView &v, int32_t amount);
// A press at data pixel x with event code 2, 5 or 13: a press (2) inside
// a marked zoom window zooms to it; otherwise the marking ends and the
// cursor moves to x (for 5 only when it lies more than 9 pixels away), a
// drag starts, and 13 makes the cursor's time the track time. False when
// x is outside the data area.
bool TIM_ViewPress(TimTimingView &v, int code, int32_t x, const void *self);

// The window manager's pending horizontal amounts for the ends, and the
// position that marks a step of the scroll bar's arrows.
constexpr int32_t TIM_SCROLL_END = 0x10001000;
constexpr int32_t TIM_SCROLL_HOME = int32_t(0xEFFFF000u);
constexpr int32_t TIM_SCROLL_ARROW = -2;
// The scroll callback's horizontal part with pendingH and the bar position
// (the thumb's, in the bar's units shifted by barShift; -1 none; -2 an
// arrow step, which jumps over a record wider than the window): 2, or 1
// when a scroll right passed endLimit.
int TIM_ViewScroll(TimTimingView &v, int64_t first, int64_t last, int32_t position);
// Another timing window's view taken over: zoom, start and cell offset.
void TIM_ViewCopy(TimTimingView &to, const TimTimingView &from);
// After a MODE change: the rows of channels the mode does not record
// (bytes above 15, 13 or 12) go, the others keep their order; true when
// any went.
bool TIM_DropRowsOfMode(std::vector<TimColumn> *rows, uint32_t mode);

// The search for the next record (or, backwards, the last record before
// the one) where a channel's value differs from its value at the cursor.
// Found: the track time moves to the record read, the window's trackMode
// becomes one-shot when it was off and foundRecord names the record.
// Reaching the end shows "no more changes"; a user break "interrupted".
// Nothing happens while the source is armed.
enum { TIM_CHANGE_NONE = 0, TIM_CHANGE_FOUND = 1, TIM_CHANGE_INTERRUPTED = 2 };
int TIM_SearchChange(TimTimingView &v, const TimColumn &column, bool backwards);

// The cursor's times from the trigger, the reference and the zero time:
// "C-T:<t>  C-R:<t>  C-Z:<t>", each in the 10-character short form.
std::string TIM_CursorLabels(const TimSampleSource &s, int64_t cursorTime);
// The status line: "C-W: <width>" while a zoom window is marked, else the
// cursor labels; then "  scale:<unit>".
std::string TIM_TimingStatusText(const TimTimingView &v);
// The tooltip's lines (C-R only with a reference time set, then C-Z, C-T;
// C-W while marking; then the scale); empty while the source is armed.
std::string TIM_TimingTooltipText(const TimTimingView &v);
// What a selected channel name prefills: "NAME.S <name> " and the polarity
// flag the name's trailing '-' (or " -") stands for.
struct TimNamePrefill {
    std::string line;
    int polarity = 0;
};
TimNamePrefill TIM_NameToCommandLine(const TimColumn &row, uint8_t namePolarity);
// The popup's commands at the time cursor: "A.REF <long time> <n>."
// (" /FILE" for the loaded file, "P." for the pattern source), "ZERO <long
// time>" and "A.L <cursor record>." (/FILE likewise).
std::string TIM_SetRefAtTimeCommand(const TimTimingView &v);
std::string TIM_SetZeroAtTimeCommand(const TimTimingView &v);
std::string TIM_ListAtTimeCommand(const TimTimingView &v);

// ---- Timing window: waveform rendering ------------------------------------------------
//
// The data area's graphic cells (12-byte vector records): bytes 0 to 3
// the planes low, high, glitch or bus, falling edge (one bit per pixel
// column, the leftmost in bit cellWidth - 1), byte 7 a character (bus
// values), byte 11 the scale's ticks; 4, 5, 6, 8 and 9 the marker planes
// and 10 the zoom area, which the renderer leaves alone.
constexpr int TIM_CELL_BYTES = 12;
enum : int {
    TIM_PLANE_LOW = 0,
    TIM_PLANE_HIGH = 1,
    TIM_PLANE_GLITCH = 2,
    TIM_PLANE_FALLING = 3,
    TIM_PLANE_TRIGGER = 5,
    TIM_PLANE_CURSOR = 6,
    TIM_BYTE_TEXT = 7,
    TIM_PLANE_REFERENCE = 8,
    TIM_PLANE_ZERO = 9,
    TIM_BYTE_FILL = 10,
    TIM_BYTE_TICKS = 11,
};
// A steady bus shows its value (" XY") in the first three cells of each
// group of so many cells (counted from cell offset 0) that it fills.
constexpr int32_t TIM_TEXT_PERIOD = 4;
// The cells drawn into: record of (column, row) at (row x stride + column)
// x TIM_CELL_BYTES; columns and rows visible; pixels per cell 1 to 8.
struct TimCanvas {
    uint8_t *cells = nullptr;
    int32_t stride = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t cellWidth = 8;
};
// A channel row as the renderer reads it: its bits in the 32-bit channel
// word, and for a bus the shift of its byte.
struct TimRenderRow {
    uint32_t mask = 0;
    uint8_t shift = 0;
    bool bus = false;
};
TimRenderRow TIM_RenderRowOf(const TimColumn &column);
// Pixel and time of the waveforms: pixel x covers [start + x x tpp,
// start + (x + 1) x tpp); the pixel of a time is the one that covers it
// (far right or far left when it does not fit 32 bits).
int64_t TIM_RenderTimeOfPixel(const TimTimingView &v, int64_t x);
int32_t TIM_RenderPixelOfTime(const TimTimingView &v, int64_t t);
// A scan's state: the last sample taken, the value after it, the bits that
// changed once and more than once since the caller cleared them.
struct TimScanState {
    int32_t index = -1;
    uint32_t value = 0, changed = 0, multi = 0;
    // The sample after index once read (-1: not read): the next pixel
    // starts with it without reading it again.
    int32_t peekIndex = -1;
    int64_t peekTime = 0;
    uint32_t peekValue = 0;
};
// The time of the sample after st->index (read once, then kept).
int64_t TIM_PeekSample(const TimSampleSource &source, TimScanState *st);
// Takes the samples after st->index in index order while their time lies
// before limit, whole summary groups at once where the group ends before
// it; 1 when it folded a group. With a budget the clock is looked at every
// 1000 steps, and past the deadline the scan stops (expired set).
// The clock a draw checks every 1000 samples (null: none) and its budget.
constexpr uint32_t TIM_DRAW_BUDGET_MS = 200;
struct TimDeadline {
    uint32_t (*now)() = nullptr;
    uint32_t budgetMs = TIM_DRAW_BUDGET_MS;
};
struct TimScanBudget {
    const TimDeadline *deadline = nullptr;
    uint32_t started = 0;
    uint32_t steps = 0;
    bool expired = false;
};
int TIM_ScanSamples(const TimSampleSource &source, TimScanState *st, int64_t limit, TimScanBudget *budget);
// Draws the character columns c0 .. c1 - 1 of every row (widened to whole
// text groups) from v's source at v's start and zoom; bytes 0 to 3 and 7
// are written, the others kept. Returns the first column not drawn (c1,
// or less when the deadline passed).
int32_t TIM_DrawColumns(const TimTimingView &v, const TimCanvas &canvas, const TimRenderRow *rows, int32_t c0,
                        int32_t c1, const TimDeadline &deadline);

// ---- Timing window ------------------------------------------------------------------
//
// ANALYZER.TIMING and PATTERN.TIMING [items] [record or time range [scale]]
// [/FILE] [/TRACK] [/TIMEZERO] [/TIMEREF].
void TIM_TimingCommand();
void TIM_TimingPoll(WinRecord *w);
// 2 when every column is drawn; WIN_DRAW_INCOMPLETE while columns remain
// (the next frames draw them) or the source is armed (no content).
int TIM_TimingDraw(WinRecord *w);
int TIM_TimingScroll(WinRecord *w);
int TIM_TimingEvent(WinRecord *w, int code);
void TIM_TimingStatus(WinRecord *w);
void TIM_TimingCopyView(WinRecord *other, WinRecord *w);
bool TIM_IsTimingWindow(const WinRecord *w);
// The clock the window's frames are timed by (OS_GetTicks; tests put a
// clock of their own).
extern uint32_t (*TIM_DrawClock)();
// The view of a timing window (null for other windows).
TimTimingView *TIM_TimingViewOf(WinRecord *w);
// Its channel rows, in the order shown.
std::vector<TimColumn> TIM_TimingChannels(const WinRecord *w);

// ---- FIND ------------------------------------------------------------------------------
//
// FIND [items with search values] [record [record]] [/FILE] [/BACK]
// [/NOFIND]: compiles the expression (when items are given) and searches the
// records for the next one that satisfies every column; the one found
// becomes the track time. FIND without items continues the stored search.
void TIM_FindCommand();
// Runs or continues the stored search; true when a record was found.
bool TIM_FindRun();
// The stored search: its text ("" none), position (TIM_UNSET_RECORD none),
// range, direction and whether the last search found a record.
struct TimFindState {
    std::vector<TimColumn> expr;
    std::string text;
    bool compiled = false;
    int32_t pos = int32_t(TIM_UNSET_RECORD);
    int32_t low = 0, high = -1;
    bool back = false;
    bool hit = false;
};
const TimFindState &TIM_FindState();
// The dialog's Clear: no expression, no position, forwards.
void TIM_FindClear();

// The lines the Goto and Find dialogs run: the mode letter ('A' analyser,
// 'P' pattern) and the file suffix (" /FILE" for the loaded file, else six
// blanks) come from the dialog's source.
struct TimDialogMode {
    char letter = 'A';
    bool file = false;
};
TimDialogMode TIM_DialogModeOf(const TimSampleSource &source);
std::string TIM_DialogFileSuffix(const TimDialogMode &mode);
// The Goto dialog's buttons and their value texts ("X." takes the letter).
constexpr int TIM_GOTO_BUTTONS = 6;
struct TimGotoButton {
    const char *label;
    const char *value;
};
const TimGotoButton *TIM_GotoButtons();
// "X.GOTO " + value + suffix.
std::string TIM_GotoCommandText(const TimDialogMode &mode, const std::string &value);
// The Find dialog: its input compiled without a search ("X.F , <input>
// /NF"), a direction chosen ("X.F ,  /NF"), Find Next ("X.F , ") and Find
// First ("X.F , <stored text>"), each with the suffix and " /b" backwards.
enum TimFindLine { TIM_FIND_LINE_COMPILE, TIM_FIND_LINE_DIRECTION, TIM_FIND_LINE_NEXT, TIM_FIND_LINE_FIRST };
std::string TIM_FindCommandText(const TimDialogMode &mode, TimFindLine line, const std::string &input, bool back);

// The Goto and Find dialogs: element windows tagged "EOIF", one at a time,
// children of the current list or timing window, which follows the track
// while its dialog is open. Find takes the mode from the source, Goto from
// the pattern and file flags.
constexpr uint32_t TIM_DIALOG_TAG = 0x46494F45; // the bytes "EOIF"
void TIM_OpenFindDialog(const TimSampleSource &source);
void TIM_OpenGotoDialog(bool pattern, bool file);
// A window whose tracking is off tracks while its dialog is open (on); when
// the dialog closes such a window stops tracking and redraws its header.
void TIM_DialogTracking(WinRecord *w, bool on);
// The dialogs' element lists: Find's input, " Expert Find", Up, Down,
// Find Next, Find First, Clear, Cancel; Goto's input, its Goto button,
// " Time" and the six value buttons of TIM_GotoButtons().
struct ElementRecord;
constexpr int TIM_FIND_DIALOG_ELEMENTS = 8;
constexpr int TIM_GOTO_DIALOG_ELEMENTS = 3 + TIM_GOTO_BUTTONS;
const ElementRecord *TIM_FindDialogElements();
const ElementRecord *TIM_GotoDialogElements();

// ---- Record list window ------------------------------------------------------------

struct WinRecord;
// ANALYZER.LIST [items] [record [record]] [/FILE] [/TRACK].
void TIM_ListCommand();
// The window's callbacks.
void TIM_ListPoll(WinRecord *w);
int TIM_ListDraw(WinRecord *w);
int TIM_ListScroll(WinRecord *w);
int TIM_ListEvent(WinRecord *w, int code);
void TIM_ListStatusText(WinRecord *w);
void TIM_ListCopyView(WinRecord *other, WinRecord *w);
// The popup's actions on the current list window's cursor record.
void TIM_SetRefAtCursor();
void TIM_SetZeroAtCursor();
bool TIM_IsListWindow(const WinRecord *w);
// The record on the last visible row and the cursor record (-1 when the
// window is no list window).
int32_t TIM_ListBottom(const WinRecord *w);
int32_t TIM_ListCursor(const WinRecord *w);
// Scrolls by rows (WIN_NONE: the last record to the bottom row); -1 while
// the source is armed.
int TIM_ListScrollRows(WinRecord *w, int rows);
// The list's part of TIM_DialogTracking.
void TIM_ListDialogTracking(WinRecord *w, bool on);

// ---- State windows --------------------------------------------------------------

struct ElementRecord;
// ANALYZER.STATE and POD.STATE: element-list windows whose rows are read
// anew at every draw, with buttons that run the module's commands.
void TIM_ShowAnalyzerWindow();
void TIM_ShowPodWindow();
const ElementRecord *TIM_AnalyzerWindowElements();
const ElementRecord *TIM_PodWindowElements();
// Element groups of the analyser window (class words): the live source
// shows the groups of TIM_WINDOW_MASK_LIVE, the loaded file those of
// TIM_WINDOW_MASK_FILE; a row outside the mask draws blank.
enum : uint32_t {
    TIM_GROUP_SHARED = 0x0001,
    TIM_GROUP_LIVE = 0x0010,
    TIM_GROUP_FILE = 0x0100,
    TIM_WINDOW_MASK_LIVE = 0x00FF,
    TIM_WINDOW_MASK_FILE = 0x0F0F,
};
uint32_t TIM_AnalyzerRowGroup(int row);
uint32_t TIM_AnalyzerWindowMask();
// The rows of the two windows: the value of a row ("" hidden).
constexpr int TIM_ANALYZER_ROWS = 11;
constexpr int TIM_POD_ROWS = TIM_PODS;
extern const char *const TIM_AnalyzerRowNames[TIM_ANALYZER_ROWS];
std::string TIM_AnalyzerValue(int row);
// Pod row: level in volts with one decimal, then the channel bits.
std::string TIM_PodLevelText(uint32_t code);
std::string TIM_PodValue(int pod);
// The level bar of a pod: code x 200 / 128.
uint32_t TIM_PodBar(uint32_t code);
