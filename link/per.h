// PER_: peripheral descriptions. A description file lists the registers
// behind the internal buses as groups of bus addresses read together, with
// lines, hex fields, bit fields with value names, scaled fields, buttons and
// collapsible tree nodes. The parser turns a file into one definition block;
// the BUSPER window shows a block live and turns field edits into BUSSET
// commands.
// Sources: per_parse.cpp (the language), per_view.cpp (BUSPER, BUSPERP).
#pragma once

#include "core/interp/cbf.h"
#include "core/values/par.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct EditFileKind;
struct WinRecord;

// ---- The definition block -------------------------------------------------------

// Record kinds: bit 0x100 visible, 0x200 tree node, 0x800 hidden inside a
// closed tree node. Kind 0 ends a list.
enum : uint32_t {
    PER_K_TEXT = 257,
    PER_K_FIELD = 258,
    PER_K_GROUP = 259,
    PER_K_TREE = 768,
    PER_K_VISIBLE = 0x100,
    PER_K_HIDDEN = 0x800,
};

// How a record is drawn and what a press on it does.
enum PerStyle : uint8_t {
    PER_S_END = 0,
    PER_S_NAME,      // a field's name
    PER_S_TEXT,      // TEXTLINE, TEXTFLD
    PER_S_TITLE,     // a group's title row
    PER_S_HEX,       // LINE, HEXFLD: hex digits
    PER_S_HIDE,      // HIDE: X placeholders, never read
    PER_S_BITS,      // BIT, BITFLD: value names
    PER_S_HEXMASK,   // HEXMASK: scaled hex
    PER_S_IN,        // IN: the " BUSGET " button
    PER_S_BUTTON,    // BUTTON: runs its command
    PER_S_GROUP,     // group header
    PER_S_TREE,      // tree node (open or closed)
};

// Value word of a bit field: (last bit << 8 | first bit | 128) << 16 | byte
// offset in the group; hex values carry the byte offset alone.
constexpr uint32_t PER_BITFIELD_MARK = 128;
constexpr uint32_t PER_FieldWord(uint32_t first, uint32_t last, uint32_t offset)
{
    return (last << 8 | first | PER_BITFIELD_MARK) << 16 | (offset & 0xFFFF);
}

// Limits of the language.
constexpr uint32_t PER_GROUP_MAX = 4096;     // bytes of one group
constexpr int PER_TREE_DEPTH = 10;           // nested tree nodes
constexpr int PER_OUT_DATA = 16;             // bytes of a group's select write
constexpr int PER_COPY_MAX = 100;            // groups COPY may reach back
constexpr size_t PER_VALUE_NAME_MAX = 255;   // characters of one value name

// A group's access: how the window reads and writes it.
struct PerGroupAccess {
    ParAddress address{};       // access word: the class, or below 8 with
                                // baseIndex >= 0 the BASE it stands under
    int32_t baseIndex = -1;     // the BASE an address without prefix uses
    uint32_t length = 0;        // bytes, 1..4096
    uint32_t width = 1;         // access width in bytes
    uint32_t writeOnly = 0;     // WGROUP
    uint32_t readOnly = 0;      // RGROUP
    uint32_t endian = 0;        // 0 default, 1 LE, 2 BE
    uint8_t outDefined = 0;
    uint8_t outWidth = 0;       // element width of the OUT data list
    uint8_t outFlags = 0;       // 2: the data list has more than one element
    ParAddress outAddress{};
    int32_t outBaseIndex = -1;
    uint8_t outData[PER_OUT_DATA] = {};
    const char *title = nullptr;
};

// Value names of BIT and BITFLD: count slots of slotWidth characters each,
// blank-filled, back to back.
struct PerValueNames {
    uint8_t first = 0, last = 0;
    uint8_t slotWidth = 0;
    uint8_t spacing = 0;        // blank columns behind the slot
    uint64_t mask = 0;          // 2^bits - 1
    uint32_t count = 0;
    const char *slots = nullptr;
};

// HEXMASK's scaling: ((value >> first) & mask) * multiplier + addend.
struct PerScale {
    uint8_t first = 0, last = 0;
    uint64_t mask = 0;
    uint32_t multiplier = 1;
    uint32_t addend = 0;
};

// An outline or item record. Columns and rows are those of the window;
// item rows count from their group header's row. right -1: to the edge.
struct PerRecord {
    uint32_t kind = 0;
    int32_t right = 0, top = 0, left = 0, bottom = 0;
    PerStyle style = PER_S_END;
    uint8_t bits = 0;           // fields: 8, 16, 24 or 32
    uint8_t treeOpen = 0;       // tree nodes: 1 open
    uint8_t format = 0;         // BIT format by line size and ENDIAN
    uint32_t value = 0;         // field word, or a group's first address
    const char *text = nullptr; // name, title, label or text
    // Group: its access; BIT/BITFLD: PerValueNames; HEXMASK: PerScale;
    // BUTTON: the command text.
    const void *data = nullptr;
    const char *comment = nullptr;
    // Group headers: their items (ended by a kind-0 record) and the rows
    // those take; tree nodes: the outline records inside them.
    const PerRecord *items = nullptr;
    int32_t rows = 0;
    int32_t inside = 0;
};

struct PerBase {
    const char *text = nullptr; // as written
    ParAddress address{};
};

// One allocation holds header, bases, records and texts.
struct PerBlock {
    PerRecord *outline = nullptr;  // ended by a kind-0 record
    uint32_t outlineCount = 0;     // records + 1
    PerBase *bases = nullptr;
    uint32_t baseCount = 0;
    int32_t visibleRows = 0;
    int32_t allRows = 0;           // visible plus hidden
    int32_t width = 0;             // widest column + 1
    PerRecord *items = nullptr;
    uint32_t itemCount = 0;        // records, end records included
    char *texts = nullptr;
    size_t textBytes = 0;
    size_t totalBytes = 0;
};

// Parses a description: pass 1 counts, one block is allocated, pass 2 fills
// it. Errors are raised at the argument's column (the caller traps them);
// null after "FATAL ERROR: out of memory". The parse never writes beyond
// what pass 1 counted: a text that reads differently the second time fails.
PerBlock *PER_Parse(const char *text, size_t length);
void PER_FreeBlock(PerBlock *block);
// The loader's parser: PER_Parse under an error trap; the new block is kept
// as the last parsed one (PER_TakeParsed). False after an error.
bool PER_ParseFile(const char *text, size_t length, const char *name);
PerBlock *PER_TakeParsed();
// The line of the last parse error (1-based), 0 when there was none.
int PER_ErrorLine();

// The installed description: the last successful parse of the default file,
// shared by every BUSPER window that shows no file of its own. Installing
// frees the block it replaces; serial counts the installations.
PerBlock *PER_Installed();
uint32_t PER_InstalledSerial();
void PER_Install(PerBlock *block);

// The "PER" kind of the program editor and its line checks.
extern const EditFileKind PER_FileKind;
extern CmdEntry PER_StatementTable[];
int PER_CheckLine(const char *line);
int PER_CheckEnteredLine(const char *line);

// ---- The view --------------------------------------------------------------------

void PER_BusPerCommand(uint64_t);
void PER_BusPerPCommand(uint64_t);

// The value a group's bytes give a field: little-endian groups read the
// bytes in memory order backwards.
uint64_t PER_FieldValue(const uint8_t *bytes, size_t available, uint32_t offset, int bits, bool littleEndian);
// The text a hex value shows: bits / 4 upper-case digits.
std::string PER_HexText(uint64_t value, int bits);
// A bit field's text: its value name, else the value in hex without leading
// zeros (a '0' in front of a leading letter), or "?" when that is wider than
// the slot and its spacing.
std::string PER_ValueNameText(const PerValueNames &names, uint64_t registerValue);

// The BUSSET line a bit field's write runs: value is the new field value,
// step adds one at the field's lowest bit instead (wrapping in the field,
// the other bits kept). format "", "%Word ", "%Long " or "%TByte ",
// endianText "", "%LE " or "%BE ". The data reads the register back through
// the class's BUS_ function unless the group is write-only.
std::string PER_BitWriteCommand(uint32_t cls, uint64_t address, const std::string &format,
                                const std::string &endianText, uint32_t first, uint32_t last, uint64_t value,
                                bool step, bool writeOnly);
// The BUSSET line of a group's select write.
std::string PER_OutWriteCommand(const PerGroupAccess &access, const std::string &addressText);

// Window state for tests: whether a window is a BUSPER view, and its
// outline copy (null when it shows nothing).
bool PER_IsView(WinRecord *w);
// The entries of the window's last context menu (null: none): one per
// non-blank value name of the selected bit field, the current value
// checked, all locked on a read-only group; or Hide all and Show all for a
// tree node. Choosing an entry runs its handler.
constexpr size_t PER_POPUP_VALUES = 64;
constexpr size_t PER_POPUP_TEXT = 50;
constexpr size_t PER_POPUP_NAME = 48;
const CmdEntry *PER_WindowPopup(WinRecord *w);
const PerRecord *PER_WindowOutline(WinRecord *w);
// Opens or closes the tree node at outline index in the window.
void PER_ToggleNode(WinRecord *w, size_t index);
// Forgets the installed description (tests, start-up).
void PER_Reset();
