// PRTDRV_: the host printer drivers RAW, NEC, LJ and PS. The core's print
// module sends them print streams as driver requests; they write printer
// data to the file or device that "DEV=" names and start the "SPOOL="
// command after each job.
//
// A request's bytes after its length form the stream: a code, its bytes,
// the next code, ... until a code that ends the request. Every read stays
// inside the request: a code whose bytes are missing ends it.
//
// Sources: prtdrv_common.cpp (state, keywords, output, the request loop),
// prtdrv_tables.cpp (attribute and character tables, LJ's glyphs),
// prtdrv_raw.cpp, prtdrv_nec.cpp, prtdrv_lj.cpp, prtdrv_ps.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct DriverEntry;

// Print stream codes.
enum : uint8_t {
    PRTDRV_OPEN = 0,
    PRTDRV_CLOSE = 1,
    PRTDRV_CONFIG = 2,
    PRTDRV_IDENTIFY = 3,
    PRTDRV_ROWS = 5,
    PRTDRV_PAGE_START = 6,
    PRTDRV_PAGE_END = 7,
    PRTDRV_JOB_START = 8,
    PRTDRV_JOB_END = 9,
    PRTDRV_SELECT_TYPE = 10,
    PRTDRV_STATUS = 11,
    PRTDRV_END_REPLY = 13,
    PRTDRV_END_NO_REPLY = 14,
    PRTDRV_MORE_ROWS = 15,
    PRTDRV_RAW_DATA = 16,
};

// Cell stream bytes.
enum : uint8_t {
    PRTDRV_CELL_ESCAPE = 0,
    PRTDRV_CELL_ATTRIBUTE = 1,
    PRTDRV_CELL_NEWLINE = 2,
    PRTDRV_CELL_REPEAT = 3,
    PRTDRV_CELL_END = 4,
    PRTDRV_CELL_FIRST_CHAR = 5,
};

// Attribute word style bits (low byte) of the RAW, NEC and LJ tables.
enum : uint16_t {
    PRTDRV_UNDERLINE = 0x01,
    PRTDRV_ITALIC = 0x02,
    PRTDRV_BOLD = 0x04,
    PRTDRV_DOUBLE = 0x08,
    PRTDRV_SMALL = 0x10,
    PRTDRV_VECTOR = 0x40,
    PRTDRV_BITMAP = 0x80,
    PRTDRV_LJ_VECTOR_PITCH = 0x2000,
};

// LJ character entries: the character in the low byte and these marks.
enum : uint16_t {
    PRTDRV_LJ_NO_UNDERLINE = 0x100,
    PRTDRV_LJ_NO_SMALL = 0x200,
    PRTDRV_LJ_GLYPH = 0x400,
};

constexpr size_t PRTDRV_NAME_MAX = 1044;    // device name and spool command
constexpr size_t PRTDRV_IDENTIFY_HEAD = 64; // header of the identify reply
constexpr int PRTDRV_DOT_ROWS = 30;         // rows of a bitmap cell's run lists
constexpr size_t PRTDRV_NEC_LINE_BUFFER = 12000;

// The families whose tables the drivers share.
enum class PrtFamily { Raw, Nec, Lj };

// The attribute word of an attribute index (style bits low, character
// table high).
uint16_t PRTDRV_AttributeWord(PrtFamily family, uint8_t index);
// The character of c in a table: RAW and NEC bytes (0: not printed), LJ
// 16-bit entries. ibm: RAW's type 2 set, LJ's "IBM" mode.
uint16_t PRTDRV_Character(PrtFamily family, bool ibm, int table, uint8_t c);
// LJ's glyph n (0..31): 16 rows of 8 dots, bit 7 the leftmost.
const uint8_t *PRTDRV_LjGlyph(int n);

// Bitmap run lists: for each set bit of the mask's six low bits a list of
// u16 words (row << 8 | n, then n u32 row patterns; 0xFF00 | n repeats the
// previous pattern for n rows; 0xFF00 ends), all into one array of 30 rows.
// Rows past 29 are dropped. Returns the bytes the element took (mask, lists
// and the overlay byte when mask bit 7 is set), 0 when the request ends
// inside it.
size_t PRTDRV_ReadBitmapElement(const uint8_t *p, size_t avail, uint32_t rows[PRTDRV_DOT_ROWS], int *overlay);
// Vector elements: a column code per bit position 23..0 (index 0 = bit 23)
// and the text byte (-1: none); the bytes taken, 0 when the request ends
// inside the element. odd: the attribute index is odd.
size_t PRTDRV_ReadVectorElement(const uint8_t *p, size_t avail, bool odd, uint16_t codes[24], int *text);

// One common state per driver row, allocated at its first configuration
// line; the row's data word holds it. The drivers derive from it.
struct PrtDrvState {
    virtual ~PrtDrvState();
    std::FILE *out = nullptr;
    uint8_t lineEnd[2] = {'\r', '\n'};
    int lineEndLength = 2;
    std::string device;
    std::string spool;

    // A configuration line the common keywords do not know: true when taken.
    virtual bool OwnKeyword(const std::string &) { return false; }
    // Code 0.
    virtual void Open() {}
    // Codes 6 and 10.
    virtual void PageStart() {}
    virtual void SelectType(uint8_t) {}
    // Code 8 after the output opened, code 9 before it closes; false on a
    // write error.
    virtual bool JobStart() { return true; }
    virtual bool JobEnd() { return true; }

    // The cell stream. Each returns false on a write error.
    virtual bool Attribute(uint8_t index) = 0;
    virtual bool NewLine() = 0;
    // One character cell; nextIsCell: a cell follows it directly.
    virtual bool Char(uint8_t c, bool nextIsCell) = 0;
    // True while the current attribute's cells are graphic elements.
    virtual bool Graphic() const { return false; }
    // The size of the element at p (0: the request ends inside it).
    virtual size_t ElementSize(const uint8_t *, size_t) const { return 0; }
    // n equal elements at p (size bytes each).
    virtual bool Elements(const uint8_t *, size_t, unsigned) { return true; }
    // The attribute word's style byte (a run of blanks before a line end is
    // dropped when none of 0xF1 is set).
    virtual uint8_t Style() const = 0;
};

// The stream of cells from p (n bytes, after code 5 or 15): taken = the
// bytes up to and including code 4. Stop when the request ends inside it,
// Fail on a write error.
enum class PrtStep { Continue, Stop, Fail };
PrtStep PRTDRV_WalkCells(PrtDrvState *s, const uint8_t *p, size_t n, size_t *taken);

// What a driver adds to the common part.
struct PrtDrvClass {
    PrtDrvState *(*create)();
    // The identify reply's bytes (header, rows, final zero).
    std::vector<uint8_t> (*identify)();
    // The request loop takes code 16 (PS only).
};

// The request loop of RAW, NEC and LJ.
void PRTDRV_Run(const PrtDrvClass &cls, uint8_t *message, uint8_t *reply, uint64_t *data);

// Common operations. Writers: false without output or when a write fails.
bool PRTDRV_Configure(PrtDrvState *s, const std::string &line);
bool PRTDRV_OpenOutput(PrtDrvState *s);
bool PRTDRV_CloseOutput(PrtDrvState *s);
bool PRTDRV_WriteLineEnd(PrtDrvState *s);
bool PRTDRV_WriteByte(PrtDrvState *s, uint8_t byte);
bool PRTDRV_WriteBytes(PrtDrvState *s, const void *bytes, size_t n);
bool PRTDRV_WriteText(PrtDrvState *s, const char *text);
// Reply forms.
void PRTDRV_ReplyEmpty(uint8_t *reply);
void PRTDRV_ReplyError(uint8_t *reply);
void PRTDRV_ReplyText(uint8_t *reply, const char *text);
// A print-type row of an identify reply.
struct PrtDrvRow {
    uint8_t code, flags, columns, lines;
    uint8_t params[7]; // record bytes 4..10
    const char *name, *description;
};
std::vector<uint8_t> PRTDRV_IdentifyTable(uint8_t b1, uint8_t b2, const char *name, const PrtDrvRow *rows, size_t n);

// The driver entries (the Drivertable's handler form).
void PRTDRV_RawEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void PRTDRV_NecEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void PRTDRV_LjEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void PRTDRV_PsEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);

// The spool command's start (HOST_StartCommand; tests may replace it).
extern int (*PRTDRV_StartCommand)(const char *commandLine);
