// The print module's inside: print-type records and lists, the selection
// state, the output buffer and the text writers. The rest of the program
// reaches the module through print/prt.h.
// Sources: prt_types.cpp, prt_commands.cpp, prt_output.cpp, prt_writers.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WinRecord;

// ---------------------------------------------------------------------------
// Print-type records.
//
// One print type is a 64-byte record. The built-in tables, the rows a host
// printer driver reports and the rows read from the PostScript prolog share
// the layout:
//
//   +0  u8     type code ('A' ASCII ... 0x80 + PostScript printer number)
//   +1  u8     type flags (PRT_TF_)
//   +2  u8     page columns (0 = packed)
//   +3  u8     page lines (0 = no paging)
//   +4  u8[2]  parameters copied, not read
//   +6  u8     graphic dots per cell
//   +7  u8     bitmap packing mode
//   +8  u8     horizontal graphic scale
//   +9  u8     vertical graphic scale
//   +10 u8[6]  reserved
//   +16 char8  name, zero-padded
//   +24 char8  alias, zero-padded
//   +32 char28 description, zero-terminated
//   +60 u8[4]  extension bytes; of an export row byte 1 is the file-type id
//              whose default extension its file name takes

struct PrintFileType {
    uint8_t code;
    uint8_t flags;
    uint8_t columns;
    uint8_t lines;
    uint8_t params[6];
    uint8_t reserved[6];
    char name[8];
    char alias[8];
    char description[28];
    uint8_t extension[4];
};
static_assert(sizeof(PrintFileType) == 64, "print-type records are 64 bytes");

// Type codes of the built-in writers.
enum : uint8_t {
    PRT_CODE_ASCII = 'A',
    PRT_CODE_ASCIIP = 'B',
    PRT_CODE_ASCIIE = 'C',
    PRT_CODE_CSV = 'D',
    PRT_CODE_XHTML = 'E',
    PRT_CODE_WS = '!',
    PRT_CODE_WSX = '"',
    PRT_CODE_POSTSCRIPT = 0x80, // + the printer number 1..31
};

// Type flags.
enum : uint8_t {
    PRT_TF_PROPORTIONAL = 0x02, // proportional text (prolog rows marked "P")
    PRT_TF_EXPORT = 0x04,       // export row: default extension of extension[1]
    PRT_TF_HOST_DIALOG = 0x80,  // the host print dialog runs before each job
};

// The built-in file rows: the three export rows come first.
constexpr int PRT_BUILTIN_FILE_ROWS = 10;
constexpr int PRT_FIRST_PLAIN_FILE_ROW = 3;
constexpr int PRT_EXPORT_ROW_ASCIIE = 0;
constexpr int PRT_EXPORT_ROW_CSV = 1;
constexpr int PRT_EXPORT_ROW_XHTML = 2;
constexpr int PRT_FILE_ROW_CSV = 6;

// The prolog file, the text that marks its printer lines and how far into
// the file the marker is looked for.
constexpr const char *PRT_PROLOG_FILE = "kv7pro.ps";
constexpr const char *PRT_PROLOG_MARKER = "KV7-PRINTERS";
constexpr size_t PRT_PROLOG_HEAD = 4096;

// The printer lines of a prolog text (n bytes; the marker already passed):
// appended to rows. False for a malformed line; rows is then unchanged.
bool PRT_ParsePrologPrinters(const char *text, size_t n, std::vector<PrintFileType> *rows);
// The file rows of a prolog's first bytes: the built-in rows, followed by
// the printers when the marker is there and every line is well formed. The
// warning key to show (null: none).
std::vector<PrintFileType> PRT_FileTypesFromProlog(const char *head, size_t n, const char **warning);

// ---------------------------------------------------------------------------
// Print-type lists.

// Output word bits.
enum : uint32_t {
    PRT_OUT_SLOT_MASK = 0xFF,  // the printer driver's slot
    PRT_OUT_CORE_FORMATS = 0x100, // the core formats the bytes (PostScript, files)
    PRT_OUT_HOST_DIALOG = 0x200,  // the host print dialog runs first
};

// A list row as the selection uses it.
struct PrintTypeRow {
    uint32_t output = 0;     // 0 ends a list
    uint32_t codeWord = 0;   // type code | type flags << 8
    uint8_t head[16] = {};   // the record's first 16 bytes
    char name[9] = {};
    char alias[9] = {};
    char description[28] = {};
    char extension[9] = {};
};

// The longest list.
constexpr int PRT_LIST_MAX = 49;

// Kinds of output.
enum PrintKind : int {
    PRT_KIND_PRINTER = 0,
    PRT_KIND_FILE = 1,
    PRT_KIND_CLIPBOARD = 2,
    PRT_KIND_AREA = 3,
};

// One printer driver's part of the printer list: its slot and the entries
// of its identification reply (none: the PostScript printers serve it).
struct PrinterDriver {
    uint8_t slot = 0;
    std::vector<PrintFileType> entries;
};

// The rows of a list. Printer rows come from the drivers in order.
std::vector<PrintTypeRow> PRT_BuildTypeList(PrintKind kind);
std::vector<PrintTypeRow> PRT_BuildPrinterList(const std::vector<PrinterDriver> &drivers,
                                               const std::vector<PrintFileType> &fileTypes);
// The file-type table: the built-in rows, then the prolog's printers.
const std::vector<PrintFileType> &PRT_FileTypes();
// The printer drivers of the host (none until the host printers report).
extern std::vector<PrinterDriver> (*PRT_QueryPrinterDrivers)();

// The target of the printouts.
enum PrintTarget : int {
    PRT_TARGET_PRINTER = 0,
    PRT_TARGET_FILE = 1,
    PRT_TARGET_CLIPBOARD = 2,
    PRT_TARGET_OPEN_FILE = 3,
    PRT_TARGET_CLIPBOARD_XHTML = 4,
    PRT_TARGET_AREA = 6,
};
PrintKind PRT_KindOfTarget(int target);

// The longest print file name.
constexpr size_t PRT_FILE_NAME_MAX = 1043;
// The output buffer: its bytes and the room behind them for the PostScript
// overlay row.
constexpr size_t PRT_OUTPUT_SIZE = 16384;
constexpr size_t PRT_OVERLAY_SIZE = 4095;
// The page length used while paging is off.
constexpr int PRT_UNPAGED_LINES = 50;
// The width of a packed page.
constexpr int PRT_PACKED_COLUMNS = 4090;

// XHTML document modes: none yet, normal, positioned tables (the screen).
enum : int { PRT_DOC_NONE = 0, PRT_DOC_NORMAL = 1, PRT_DOC_POSITIONED = 2 };

struct PrintState {
    PrintTypeRow selected[4];  // by PrintKind
    int fileRowIndex = PRT_FIRST_PLAIN_FILE_ROW;
    int target = PRT_TARGET_FILE;
    bool append = false;
    std::string fileName = "kv7-001.lst";
    int64_t stream = -1;       // the open output file (OPEN and during a printout)
    std::string streamName;
    uint32_t output = 0xFFFFFFFF;
    uint32_t codeWord = 0;
    int columns = PRT_PACKED_COLUMNS; // the page's columns (the packed width when packed)
    int lines = PRT_UNPAGED_LINES;    // the page's lines (the internal length without paging)
    bool packed = false;
    bool paging = true;
    int offsetColumns = 0;
    int offsetLines = 0;
    uint8_t graphic[6] = {};
    uint32_t changed = 0;
    bool failed = false;
    bool initialised = false;  // the lists were built and selections made
    bool xhtmlHeadWritten = false;
    int documentMode = 0;        // PRT_DOC_: the XHTML document being written
    std::vector<uint8_t> buffer; // allocated while a printout or OPEN runs
    size_t count = 0;
    size_t lastWrite = 0;
};
extern PrintState PRT_State;

// Defaults at display start-up.
void PRT_Init();
// Loads the types and selects the first row of each kind, once.
void PRT_EnsureInitialised();
void PRT_LoadPrintTypes();
void PRT_InitSelections();
// A row of the list becomes the kind's selection; its parameters apply.
void PRT_SelectType(const PrintTypeRow &row, PrintKind kind);
void PRT_ApplyTypeParams(const PrintTypeRow &row);
// The row an argument names in the list (alias first, then name, upper
// case, from row `first`); -1 for none.
int PRT_FindRow(const std::vector<PrintTypeRow> &list, const char *upperName, int first);
// The status text: "selected: ..." or, with printed, "printout sent to: ...".
std::string PRT_StatusText(bool printed);
void PRT_ShowSettings(bool printed);
// Advances the last digit run of the name's file part, with carry.
void PRT_AdvanceFileName(std::string *name);
void PRT_NextFileName();
// The name with the extension in place of the one in its file part; the
// name stays when the result would be longer than PRT_FILE_NAME_MAX.
void PRT_ChangeExtension(std::string *name, const char *extension);

// ---------------------------------------------------------------------------
// Output (prt_output.cpp).

// Opens the print file for target 3 (the file layer's error aborts).
void PRT_OpenOutputFile(const char *name);
// Opens a print file for writing: at its end with append, else backed up
// (a failed backup reported with reportMask) and emptied; -1 on failure.
int64_t PRT_OpenPrintFile(const char *name, bool append, int reportMask);
// Finishes and closes an open file; the file kind becomes current.
void PRT_CloseOutput();
// Allocates the output buffer; false (and the job failed) when it cannot.
bool PRT_AllocateBuffer();
void PRT_FreeBuffer();
void PRT_WriteBytes(const void *bytes, size_t n);
void PRT_WriteLine(const char *text);
void PRT_WriteLine(const std::string &text);
void PRT_FlushOutput();
// The line end of the host's text files.
const char *PRT_LineEnd();

// ---------------------------------------------------------------------------
// Printouts (prt_job.cpp).

// Starts a printout for the current target: false when the job failed at
// once (the file could not be opened); PRT_End runs in either case.
bool PRT_Begin();
void PRT_End(bool quiet);
// Hands a region to the writer of the current type.
struct PrintRegion;
void PRT_FormatDispatch(const PrintRegion &r);
// The screen as one printout.
void PRT_PrintScreen(bool quiet);
// True when the current type exports a table (CSV or XHTML).
bool PRT_IsCsvOrHtml();

// ---------------------------------------------------------------------------
// Text writers (prt_writers.cpp).

// A stretch of rows handed to a writer.
struct PrintRegion {
    const uint32_t *cells = nullptr;
    int rowWidth = 0;
    const uint8_t *graphics = nullptr;
    int graphicRowStride = 0;
    int graphicCellBytes = 0;
    int pixelColumns = 8;      // of the window that owns the graphic cells
    // The window whose plane graphics points into (null: the records of
    // graphic cells are unknown, they print as empty cells).
    const WinRecord *graphicsOwner = nullptr;
    // The bytes graphics may be read from (null: the owner's plane store).
    const uint8_t *graphicsBegin = nullptr, *graphicsEnd = nullptr;
    // The cells are the screen image: each graphic cell's record is the one
    // the image noted for it, of whichever window it belongs to.
    bool screenImage = false;
    int firstColumn = 0;
    int lastColumn = 0;
    int firstRow = 0;
    int lastRow = 0;
    int startColumn = 0;       // of the first row
    uint32_t exportOptions = 0;
    bool lastPart = true;
    const int16_t *rowLengths = nullptr;
    int rowLengthOffset = 0;
    bool nineBit = false;
};

// CSV export options.
enum : uint32_t {
    PRT_CSV_HEX = 0x1,        // numbers in hexadecimal
    PRT_CSV_BLANKS = 0x2,     // blanks belong to fields
    PRT_CSV_COMMA_SEP = 0x4,  // a comma separates
};

void PRT_WriteAscii(const PrintRegion &r);
void PRT_WriteAsciiEnhanced(const PrintRegion &r);
void PRT_WriteCsv(const PrintRegion &r);
void PRT_WriteWordstar(const PrintRegion &r, bool special);
// The writers' held empty rows, cleared at the start of each printout.
void PRT_ResetWriterState();

// One row of a region as the writers take it: from its start column, cut
// by the row-length table.
struct PrintRowCells {
    const uint32_t *cells;
    const uint8_t *graphics;
    int n;
};
PrintRowCells PRT_RegionRow(const PrintRegion &r, int y);
// The cell count of a row without its trailing blanks (a long row ending in
// separator bars keeps three of them). graphicCells: the writer prints
// graphic cells from their records, so none of them counts as a blank or a
// bar.
int PRT_CutRowEnd(const uint32_t *cells, int n, bool graphicCells = false);

// ---------------------------------------------------------------------------
// XHTML export (prt_xhtml.cpp).

// Copies text with the five XML entities; stops before capacity is
// exceeded, always terminated.
void PRT_XmlEscape(char *out, const char *text, size_t capacity);
// In the end of an XHTML file (cut: the text starts inside the file, its
// first line may be partial): where the line of the closing "</body>" and
// "</html>" starts and what stands on it before them; false when the text
// does not end with them behind blank lines.
bool PRT_FindXhtmlTail(const std::string &tail, bool cut, size_t *offset, std::string *rest);
// The document head, or the continuation of the document an appended file
// holds (its closing tags cut off); XHTML output only.
void PRT_HtmlHead();
// The start of the current window's table; its end.
void PRT_HtmlWindowHead();
void PRT_HtmlTableEnd();
// "</body>" and "</html>" once the head was written.
void PRT_HtmlTail();
// One table row of n cells; empty when the row shows no character.
// dialog: no column splitting; headerColumn: the first cell is a header.
std::string PRT_HtmlRow(const uint32_t *cells, int n, bool nineBit, bool dialog, bool headerColumn);
void PRT_WriteHtml(const PrintRegion &r);

// ---------------------------------------------------------------------------
// PostScript (prt_postscript.cpp).

// True when the current type is a PostScript printer the core formats for.
bool PRT_IsPostScript();
// The prolog file in front of a document (the job fails without it), one
// page per region, the trailer once the document ends.
void PRT_PsProlog();
// The stream's state for a new document whose prolog is written (PRT_PsProlog
// calls it after the copy).
void PRT_PsStartStream();
void PRT_WritePostScript(const PrintRegion &r);
void PRT_PsTrailer();
// One graphic cell at the current column as a pattern the prolog's "g"
// draws (a bitmap cell of a window with fewer than 2 pixel columns per cell
// is left blank); attribute: the cell's attribute byte (vector cells).
void PRT_PsBitmapCell(const struct PrintBitmapCell &cell);
void PRT_PsVectorCell(const struct PrintVectorCell &cell);
// The graphic cell just written stands for n cells (n >= 2).
void PRT_PsRepeatLast(int n);

// ---------------------------------------------------------------------------
// Print packets to host printer drivers (prt_packets.cpp).

// A packet is sent once it comes within this many bytes of the output size.
constexpr size_t PRT_PACKET_ROOM = 1200;
// Whether a packet of that many bytes goes out before more cells are added:
// less than the room a cell can take is left of the output size.
constexpr bool PRT_PacketNearlyFull(size_t bytes)
{
    return bytes + PRT_PACKET_ROOM >= PRT_OUTPUT_SIZE;
}
// The most raw bytes one code-16 request carries.
constexpr size_t PRT_RAW_PIECE = 16381;

// The printer rows of the host's printer drivers (type '0' rows), each with
// the entries of its identify reply.
std::vector<PrinterDriver> PRT_QueryHostPrinters();
// Job start (type code and code 8 for a host printer, code 8 alone for
// PostScript the core formats) and end (code 9, sent even after an error).
void PRT_StartPrinterJob();
void PRT_EndPrinterJob();
// One page as print packets: page start, the rows' cell stream, page end.
void PRT_WriteHostPacket(const PrintRegion &r);
// Closes the current packet (final: code 13, else codes 4 and 14), sends it
// to a host printer and begins a continuation packet (code 15).
void PRT_FlushHostPacket(bool final);
// An empty packet with the cell stream's encoder state reset.
void PRT_BeginHostPacket();
// The codes of the packet being built (tests).
const std::vector<uint8_t> &PRT_HostPacketBytes();
// A bitmap graphic cell as the print capture of its window hands it over:
// colour planes of 16 bytes (a row of up to 8 pixels per byte, bit 7 the
// leftmost), the plane mask (bits 0 to 5 the planes, 0x40 no overlay rows,
// 0x80 a text byte), the text byte, and the window's pixels per cell.
struct PrintBitmapCell {
    const uint8_t *data = nullptr;
    size_t bytes = 0; // the window's graphic bytes per cell
    uint8_t planeMask = 0;
    uint8_t text = 0;
    int pixelColumns = 8;
    int pixelRows = 16;
};
// Appends the cell as one graphic element in the printer row's form: one
// byte when its packing mode is 0, else the run-coded planes scaled to the
// row's dots (horizontal and vertical scale).
void PRT_EncodeBitmapCell(const PrintBitmapCell &cell);
// A vector graphic cell: its 12 element bytes (one bit per pixel column,
// bit 7 the leftmost), the element flags (odd: byte 7 is a plane, not a
// text byte) and the window's pixel columns per cell.
struct PrintVectorCell {
    uint8_t element[12] = {};
    uint8_t flags = 0;
    int pixelColumns = 8;
};
// Appends the cell as one graphic element: one byte when the row's graphic
// rows per cell are 0, else the simple planar form on the row's dots.
void PRT_EncodeVectorCell(const PrintVectorCell &cell);
// The element just appended stands for count equal cells (one repeat).
void PRT_EmitRepeatRun(unsigned count);

// ---------------------------------------------------------------------------
// The print captures of graphic windows (prt_capture.cpp).

// The window a graphic cell belongs to (its slot in the cell's low 7 bits),
// null when none.
const struct WinRecord *PRT_GraphicOwner(uint32_t cell);
// The graphic record of cell i of a region row, or null when the region
// carries no records of the cell's window or the record lies outside the
// window's plane.
const uint8_t *PRT_GraphicRecord(const PrintRegion &r, const PrintRowCells &row, int i, const WinRecord *owner);
// A window's bitmap record as the encoders take it: the planes with the
// pixel rows moved to the top bits (records hold a cell's pixels in its low
// bits), or, for windows of 24-bit pixels, one plane whose dots are the
// dark pixels. storage keeps the bytes the cell points to.
PrintBitmapCell PRT_BitmapCellOf(const WinRecord *owner, const uint8_t *record, std::vector<uint8_t> &storage);
// A window's vector record as the encoders take it; attribute: the cell's
// attribute byte (odd: byte 7 is a plane).
PrintVectorCell PRT_VectorCellOf(const WinRecord *owner, const uint8_t *record, uint8_t attribute);
// True when the window draws vector elements rather than bitmaps.
bool PRT_IsVectorWindow(const WinRecord *owner);
// The size of one record of the window (12 for vector windows).
size_t PRT_RecordSize(const WinRecord *owner);
// Raw bytes as code-16 requests of at most PRT_RAW_PIECE bytes; nothing for
// n = 0.
void PRT_SendRawToPrinter(const uint8_t *bytes, size_t n);
// {code, 13} to the printer's slot.
void PRT_SendPrinterCode(uint8_t code);
