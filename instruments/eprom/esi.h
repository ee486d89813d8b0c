// ESI_: the EPROM simulator's command mode: its eXception table (reset and
// NMI outputs of the emulation modules).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/interp/cbf.h"

struct ElementRecord;

// The eXception table. RESetPOL, NMIPOL and NMIBREAK are not offered but
// found when typed (STOre writes them); RESDTR, RESRTS, NMIDTR, NMIRTS,
// the pulses and the widths are hidden.
extern CmdEntry ESI_ExceptionTable[];
// The rows of the exception state window: a name and the value shown.
constexpr int ESI_EXCEPTION_ROWS = 10;
extern const char *const ESI_ExceptionRowNames[ESI_EXCEPTION_ROWS];
std::string ESI_ExceptionValue(int row);
// Each row as name, padded to 12 columns, and value.
std::vector<std::string> ESI_ExceptionStateText();
// eXception.state: the window with the rows and buttons that set the
// polarities and NMIBREAK and reset the outputs (one window; an open one
// comes to the front).
void ESI_ShowExceptionWindow();
// The window's element list (tests).
const ElementRecord *ESI_ExceptionWindowElements();
// The lines STOre writes for eXception: RESet, the two polarities and
// NMIBREAK, then an empty line.
std::vector<std::string> ESI_ExceptionStoreText();
void ESI_ExceptionStoreLines();

struct DeviceModule;
struct ImageContext;
struct ImageFormat;
struct ImageOptions;
struct MapAddressArgument;
struct ParAddress;

// ---- The command mode --------------------------------------------------------

extern DeviceModule ESI_Module;
// Installs the emulation modules as the memory access's mapper and adds
// the mode to the module list (before the prompts are numbered).
bool ESI_Register();
CmdEntry *ESI_Table();
// The state line's text: "not configured" (no range served by a module),
// "POWER DOWN", "running", "system down" or "system standby".
const char *ESI_StateText();
// The tick hook: in standby brings the system up once power is there;
// every 11 ticks and at most every 500 ms probes the target power.
void ESI_PowerPoll();
// SYStem: code 3 up, 0 down, 0x103 standby (up now, and again whenever
// power returns).
void ESI_SetSystem(uint32_t code);
bool ESI_Standby();
// Map reset, system down, power probed; the record's title and build date
// are cleared while no module was found.
void ESI_Reset();
// The system line of STOre: "SYSTEM.MODE STANDBY", "SYSTEM.UP" or
// "SYSTEM.DOWN".
const char *ESI_SystemStoreLine();
// STOre's default item: the map's lines, the exception lines, the system
// line and an empty line.
void ESI_StoreDefault();

// ---- Data ------------------------------------------------------------------

// The image context of Data.LOAD and SAVE over emulation memory.
ImageContext &ESI_ImageContext();

// The Verify option of Data.LOAD.
void ESI_SetLoadVerify(bool verify);
// Reads what follows the file name of Data.LOAD.<format> or
// Data.SAVE.<format> into options: the window where the format takes one,
// the format's option words, and on LOAD /Verify or /NoVerify (which start
// off). A null format is the automatic form: only /Verify and /NoVerify.
void ESI_ReadImageOptions(const ImageFormat *format, bool save, ImageOptions &options);
// The window of a load: an address sets its start, a range start and end,
// nothing the whole 32-bit space.
void ESI_LoadSetup(const MapAddressArgument &window);
// Writes a block at window start + offset, cut at the window end: 1 all
// written, 0 cut (or a space word with bits in 0xFF00, refused); a failed
// write raises. *written gets the bytes written.
uint32_t ESI_WriteBlock(uint32_t space, uint32_t offset, const uint8_t *bytes, uint32_t count, uint32_t *written);
// Reads at the window's read address, cut at the window end: 1 with the
// address and count read, 0 at the end; a failed read raises.
uint32_t ESI_ReadBlock(uint32_t space, uint64_t *address, uint8_t *bytes, uint32_t *count);
// The chunks Data.Set fills a range of bytes in: at most 4096, whole
// patterns while the chunk is longer than the pattern.
std::vector<uint32_t> ESI_FillChunks(uint64_t bytes, uint32_t patternLength);
// Data.Set: writes the data once at an address, or fills the range with
// it as a pattern chunk by chunk (false when a break ended it).
bool ESI_SetData(const ParAddress &start, uint64_t end, bool range, const uint8_t *data, uint32_t n, bool verify);

// ---- The dump ----------------------------------------------------------------

// Options of ESI.Data: columns (-1 automatic), the character part, the
// format (0 none, 1 byte, 2 word, 3 long) with its unit and the width of
// one unit's hexadecimal digits and blank.
struct DumpOptions {
    int columns = -1;
    bool ascii = true;
    int formatIndex = 1;
    int unitBytes = 1;
    int charsPerUnit = 3;
    bool littleEndianView = true;
};
// Units per line: the columns asked for, or, when they would show more
// than 128 bytes, are below 1 or reach 4095 characters, the largest of
// 128, 64, ..., 1 units whose line fits the visible columns.
int ESI_DumpUnitsPerLine(const DumpOptions &options, int visibleColumns);
// The header row: "    address" over the address column, then over
// every byte the low hexadecimal digit of its offset from first.
std::string ESI_DumpHeaderText(const DumpOptions &options, uint32_t first, int units);
// One line: the address column, the units in hexadecimal (the highest-
// addressed byte of a Word or Long first), then the bytes as characters.
std::string ESI_DumpLineText(const DumpOptions &options, uint64_t access, uint32_t address, const uint8_t *bytes,
                             int units);
// The units in hexadecimal (a blank after each) and the characters of a
// line, appended to text: the part of a line after its address column,
// shared with the serial analyser's dump.
void ESI_AppendDumpUnits(std::string &text, const DumpOptions &options, const uint8_t *bytes, int units);
// The lines of a dump from start (rounded down to a whole line): {"too
// large"} when they would need more than 4096 bytes; none after a failed
// read, which is reported.
std::vector<std::string> ESI_DumpText(const DumpOptions &options, const ParAddress &start, int lines,
                                      int visibleColumns);
// ESI.Data [address] [/options]: the dump window, which reads the memory
// it shows at every full update (a failed read is reported and the window
// draws again with the next update).
void ESI_DumpCommand(uint64_t);
const DumpOptions &ESI_LastDumpOptions();
// The columns of the unit (hexadecimal part) or byte (character part) at a
// column of a dump line; false on the address column, a blank or past the
// line.
bool ESI_DumpUnitColumns(const DumpOptions &options, int units, int col, int *from, int *to);
// The command a double click at a row and column of a dump's data puts into
// the command line: "D.S <address>" with " %Word %LE" or " %Long %LE" for
// Word and Long units, ' ""' in the character part, then a blank; *cursor
// is where the cursor goes (between the quotes, else at the end). "" when
// the place shows no unit or byte.
std::string ESI_DumpSetCommand(const DumpOptions &options, const ParAddress &start, int row, int col,
                               int visibleColumns, int *cursor);
