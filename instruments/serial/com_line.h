// COM_ (serial part): the timing analyser module's serial-line analyser,
// channels COMA and COMB. Its names share the COM_ prefix of
// core/interp/com.h (the general commands); none of them collide.
//
// Each channel has its line settings (com_settings.cpp: the COMA and COMB
// tables, the state window, STOre) and its data paths (com_data.cpp: the
// transfer buffers shared with the host's fast serial transfer service, the
// terminal emulation, the dump memory, READ, WRITE, SEND and the idle pump;
// com_windows.cpp: the terminal and dump windows).
//
// Threads: everything here runs on the GUI thread, except the service's
// side of a ComTransferBuffer. The buffer's current half, mark, line status,
// counts and states are atomics: the service publishes a filled receive
// half by storing its count with release, the module takes it after an
// acquire load of that count and hands the half back by storing 0 with
// release; a transmit half goes the other way through its state word (the
// module stores 0 with release once its bytes and count are written, the
// service stores -1 with release when it has sent them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/interp/file.h"

struct CmdEntry;
struct ElementRecord;

// ---- Limits ------------------------------------------------------------------

constexpr int COM_CHANNELS = 2; // COMA, COMB
constexpr uint32_t COM_BAUD_MIN = 10;
constexpr uint32_t COM_BAUD_MAX = 156250;
// The two clock sources of the line's divisor (Hz).
constexpr uint32_t COM_CLOCK_LOW = 312500;
constexpr uint32_t COM_CLOCK_HIGH = 460800;
// Terminal columns and lines: the buffer holds columns x lines characters.
constexpr uint32_t COM_TERM_MIN = 1;
constexpr uint32_t COM_TERM_MAX = 1024;
// Dump sizes: rounded down to a multiple of the step.
constexpr uint32_t COM_DUMP_MIN = 256;
constexpr uint32_t COM_DUMP_MAX = 0x100000;
constexpr uint32_t COM_DUMP_STEP = 256;
// Windows sharing one terminal or one dump buffer.
constexpr uint32_t COM_MAX_VIEWS = 10;
// Transfer halves: baud / 8 bytes, within these bounds.
constexpr uint32_t COM_HALF_MIN = 4096;
constexpr uint32_t COM_HALF_MAX = 32768;
// The idle pump's budget per channel and the windows' pump before a draw (ms).
constexpr uint32_t COM_PUMP_MS = 50;
constexpr uint32_t COM_DRAW_PUMP_MS = 5;
// How long SEND waits for a free transmit half, and a key press without
// the module before its beep (ms).
constexpr uint32_t COM_SEND_WAIT_MS = 500;
// The activity texts move one place this often (ms).
constexpr int32_t COM_ACTIVITY_MS = 500;
constexpr int COM_ACTIVITY_CHARS = 10;
// A dump line is at most this many characters ("too large" past it); the
// automatic width keeps a line below the limit.
constexpr int COM_DUMP_LINE_MAX = 4096;

// Receive line-status bits (set by the service, cleared when reported).
enum : uint16_t {
    COM_STATUS_PARITY = 0x1000,
    COM_STATUS_OVERRUN = 0x2000,
    COM_STATUS_FRAMING = 0x4000,
};

// Connection nibbles.
enum : uint8_t {
    COM_CONNECT_OFF = 0,
    COM_CONNECT_ANALYZER = 0x01,
    COM_CONNECT_PATTERN = 0x10,
};

// Sample flags: each kind's value when on.
enum : uint8_t {
    COM_SAMPLE_CONTROL = 1,
    COM_SAMPLE_DATA = 2,
    COM_SAMPLE_SERIAL = 4,
};

// ---- Buffers -------------------------------------------------------------------

// One direction's hand-over area between the module and the service: two
// halves of halfSize bytes. Receive: the service fills the half that is
// current, the module takes it once its count is not 0, switches the
// current half and sets the taken count to 0. Transmit: the module writes
// the half that is not current while its state is negative, then sets the
// count and state 0; the service sends it and sets the state back to -1.
struct ComTransferBuffer {
    std::atomic<uint8_t> currentHalf{0};
    std::atomic<uint8_t> mark{0};        // overrun (receive) / underrun (transmit)
    std::atomic<uint16_t> lineStatus{0}; // COM_STATUS_ bits (receive)
    uint32_t halfSize = 0;
    uint8_t *half[2] = {};
    std::atomic<uint32_t> count[2] = {};
    std::atomic<int32_t> state[2] = {};
    std::vector<uint8_t> storage;
};
// A buffer of two halves; state words 0 (receive) or -1 (transmit).
std::shared_ptr<ComTransferBuffer> COM_NewTransferBuffer(uint32_t halfSize, bool transmit);

// The terminal: a ring of lines, the top line first.
struct ComTerminal {
    uint32_t columns = 80, lines = 24;
    uint32_t cursorColumn = 0, cursorRow = 0;
    uint32_t top = 0;    // ring start
    uint32_t offset = 0; // write offset
    uint32_t views = 0;  // windows using it
    std::vector<char> cells;
};

struct ComDump {
    uint32_t mode = 0; // 0 FIFO, 1 STACK
    uint32_t size = 4096;
    uint32_t fill = 0;
    uint32_t offset = 0;
    uint32_t dropped = 0; // bytes dropped before the start (FIFO)
    uint32_t views = 0;
    std::vector<uint8_t> bytes;
};

// ---- The channel block -----------------------------------------------------

struct ComChannelBlock {
    uint8_t stopBits = 1;   // 1 "1", 2 "1,5", 3 "2"
    uint8_t parity = 0;     // 0 OFF, 3 EVEN, 1 ODD
    uint8_t connection = 0; // COM_CONNECT_ nibbles
    uint8_t baudCode = 4;   // 2..6 for 2400..38400, 0 any other rate
    uint8_t dataBits = 8;
    uint8_t armed = 1;
    uint8_t transferMode = 0; // 1 TEXT, 0 BINARY
    uint32_t baudRate = 9600;
    FileHandle writeFile = 0; // 0 none
    FileHandle readFile = 0;
    uint32_t termColumns = 80;
    uint32_t termLines = 24;
    uint32_t receiveCount = 0;
    uint32_t transmitCount = 0;
    char receiveActivity[COM_ACTIVITY_CHARS] = {};
    char transmitActivity[COM_ACTIVITY_CHARS] = {};
    uint8_t receiveFlag = 0;
    uint8_t transmitFlag = 0;
    uint8_t dumpMode = 0; // 0 FIFO, 1 STACK
    uint32_t dumpSize = 4096;
    int32_t nextActivityMove = 0; // ms
    int32_t deviation = 0;        // 0.001 % units
    uint8_t outputEnable = 0;
    uint8_t sampleControl = 0;
    uint8_t sampleData = 0;
    uint8_t sampleSerial = 0;
    ComTransferBuffer *receive = nullptr;
    ComTransferBuffer *transmit = nullptr;
    ComTerminal *terminal = nullptr;
    ComDump *dump = nullptr;
};

// One channel: its block and what the block points at. The transfer
// buffers are shared with the service thread, which takes its reference
// through the atomic pointers (a buffer freed here lives on until the
// service lets go of it).
struct ComChannel {
    ComChannelBlock block;
    std::atomic<std::shared_ptr<ComTransferBuffer>> receive, transmit;
    std::unique_ptr<ComTerminal> terminal;
    std::unique_ptr<ComDump> dump;
    std::string readName, writeName;
};

// The channels, COMA first.
ComChannel &COM_Channel(int channel);
// The channel the commands address (0 COMA, 1 COMB).
int COM_CurrentChannel();
void COM_SelectChannel(int channel);

// ---- Settings (com_settings.cpp) --------------------------------------------

// The COMA/COMB command table (both channels).
CmdEntry *COM_LineTable();
// Handlers of the module table's COMA and COMB rows: select, then dispatch.
void COM_ComaHandler(uint64_t table);
void COM_ComaBHandler(uint64_t table);
// Clears both blocks and resets the channels (module init).
void COM_InitAll();
void COM_ResetChannel(int channel);
void COM_ResetAll();
// Baud code, deviation and the changed bit after a line setting; nothing
// when the module is absent.
void COM_ApplyLine(int channel);
// The baud code of a rate and the deviation of the nearest achievable
// rate in 0.001 % (error x 100000 / rate, computed in 64 bits).
uint8_t COM_BaudCode(uint32_t rate);
int32_t COM_BaudDeviation(uint32_t rate);
// "+4.166%" and the like; "" for 0.
std::string COM_DeviationText(int32_t deviation);
// The analyser-side conflicts, reported without aborting, when a channel
// is connected to the analyser.
void COM_ConflictCheck();
// STOre's lines of one channel.
void COM_StoreChannel(int channel);
void COM_StoreComa();
void COM_StoreComb();
// The state window's elements of a channel (its buttons address it).
const ElementRecord *COM_StateElements(int channel);
// The text a state element shows (tests).
std::string COM_StateValue(int channel, int row);

// ---- Data paths (com_data.cpp) ---------------------------------------------

uint32_t COM_HalfSize(uint32_t baud);
// Makes the transfer buffers that are missing and registers the pump.
void COM_MakeBuffers(int channel);
// Frees the channel's buffers when nothing uses them; the pump goes when
// neither channel has any.
void COM_Release(int channel);
// Takes the received bytes of the current half into out (halfSize bytes
// room); the count, masked to the data bits.
uint32_t COM_Receive(int channel, uint8_t *out, uint32_t waitMs);
// The free transmit half's room (0 busy or no buffer) and its bytes.
uint32_t COM_TransmitRoom(int channel);
uint8_t *COM_TransmitArea(int channel);
// Hands the free half over with count bytes.
void COM_Transmit(int channel, uint32_t count);
// Received bytes into the terminal, the dump and the WRITE file.
void COM_Deliver(int channel, const uint8_t *bytes, uint32_t n);
// One idle turn for each channel (budget in ms).
void COM_Pump(uint32_t budgetMs);
void COM_IdlePump();
// Moves the activity texts when due.
void COM_MoveActivity(int channel);
void COM_CloseFiles(int channel);
void COM_InitChannelData(int channel);
// Writes bytes to a WRITE file in the channel's transfer mode.
void COM_WriteReceived(int channel, const uint8_t *bytes, uint32_t n);
// The TEXT writer's line splitting: pieces (each a line, true) and the rest
// (false), carrying whether the last block ended in CR.
struct ComTextPiece {
    std::string text;
    bool line;
};
std::vector<ComTextPiece> COM_SplitText(const uint8_t *bytes, uint32_t n, bool *afterCR);
// Fills the free transmit half from the READ file; false at its end.
bool COM_FillFromFile(int channel);

void COM_TermMake(ComTerminal &t, uint32_t columns, uint32_t lines);
void COM_TermClear(ComTerminal &t);
void COM_TermPut(ComTerminal &t, uint8_t byte);
// The line at a row (ring order from the top line).
std::string COM_TermLine(const ComTerminal &t, uint32_t row);

void COM_DumpMake(ComDump &d, uint32_t mode, uint32_t size);
void COM_DumpClear(ComDump &d);
void COM_DumpPut(ComDump &d, uint8_t byte);

// The dump's view options (DUMP.VIEW): the ESI dump's rules for units per
// line and their byte order.
struct ComDumpView {
    int columns = -1;     // WIDTH, -1 automatic
    int formatIndex = 1;  // 0 NOHEX, 1 BYTE, 2 WORD, 3 LONG
    int unitBytes = 1;
    bool ascii = true;
    bool down = true;     // DOWN: the bytes of a unit in descending order
};
int COM_DumpUnitsPerLine(const ComDumpView &v, int visibleColumns);
// One line at an offset of the dump: the 8-digit address (dropped +
// offset), the units and the characters; bytes outside the data show
// blanks.
std::string COM_DumpLine(const ComDump &d, const ComDumpView &v, uint32_t offset, int units);
// A dump line as the window shows it: one longer than COM_DUMP_LINE_MAX
// characters reads "too large".
std::string COM_ShownDumpLine(std::string line);
// The same on a plain byte run (bench, od comparison): address, units.
void COM_FormatDumpLine(std::string &out, const ComDumpView &v, uint32_t address, const uint8_t *bytes, int units);

// ---- Commands of the data paths (com_data.cpp, com_windows.cpp) ------------

CmdEntry *COM_TermTable();
CmdEntry *COM_DumpTable();
void COM_ReadCommand(uint64_t);
void COM_WriteCommand(uint64_t);
void COM_CloseCommand(uint64_t);
void COM_SendCommand(uint64_t);
void COM_InitCommand(uint64_t);
// Puts one key into the transmit half; false (after the beep) when busy.
bool COM_TermKey(int channel, uint8_t key);

// ---- The service's side (host driver) -----------------------------------------

// The buffers as the service thread takes them (null while there are none).
std::shared_ptr<ComTransferBuffer> COM_ServiceReceive(int channel);
std::shared_ptr<ComTransferBuffer> COM_ServiceTransmit(int channel);
