// IMG_: memory images. Data.LOAD reads an image file into memory and
// Data.SAVE writes memory into one, in one of the formats below; the
// formats only parse or produce bytes and hand memory blocks to the
// context's callbacks, the context's owner decides what memory lies behind
// them (the EPROM simulator writes target memory, the tests keep RAM).
//
// A command: LoadInit, LoadOptions (the window and the format's options),
// open, LoadStep until it returns 0 (a break between steps ends the command
// as "interrupted"), LoadEnd, close, report. Saving runs the same way with
// the save operations. Errors unwind (ErrUnwind) after the file was closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp/file.h"
#include "instruments/mapper/map.h"

struct ImageContext;

// Largest block a format hands to WriteBlock or asks of ReadBlock.
constexpr uint32_t IMG_BLOCK_SIZE = 4096;
// Most bytes a record format merges before writing them.
constexpr uint32_t IMG_MERGE_LIMIT = 4098;
// Step time of the record formats, ms.
constexpr uint32_t IMG_STEP_TIME = 1000;
// Format names: 16 characters, zero-padded.
constexpr size_t IMG_NAME_SIZE = 16;
// Slots of the format lists.
constexpr int IMG_LIST_SLOTS = 68;
// Bytes that automatic recognition reads at most.
constexpr uint32_t IMG_DETECT_BUDGET = 100000;
// Largest offset a load writes to (offsets are 32 bits).
constexpr uint64_t IMG_OFFSET_LIMIT = 0xFFFFFFFFull;

// Space codes of the context's operations.
enum : uint32_t {
    IMG_SPACE_RECORD = 1,       // the record formats' WriteBlock
    IMG_SPACE_DATA = 7,         // binary, pure-hex and ASCII data, every save
    IMG_SPACE_BINARY = 0x10007, // Setup when Binary loads
};

// The options of a command as read from its line. Each format takes those
// it offers; "keep" values leave the format's default.
struct ImageOptions {
    MapAddressArgument window;    // address or range after the file name
    bool hasOffset = false;       // OFFSET / SKIP
    uint64_t offset = 0;
    uint32_t recordLength = 0;    // RECORDLEN (0 = not given)
    bool hasRecordLength = false; // RECORDLEN given (0 then raises)
    int combine = -1;             // COMBINE 1, NOCOMBINE 0, -1 not given
    uint32_t addressUnit = 0;     // ADDR16 2, ADDR24 3, ADDR32 4, 0 not given
    int extendedKind = -1;        // TYPE4 1, TYPE5 2, -1 not given
    bool zip = false;             // ZIP (save) / UNZIP (load)
    bool append = false;          // APPEND (save)
};

// A format: ten operations and its name. Init resets the format's private
// state; Options takes the window and options; Begin returns 1 to go ahead;
// Step handles the next part of the file and returns non-zero while more
// follows; End runs before the file is closed.
struct ImageFormat {
    void (*loadInit)(ImageContext &ctx);
    void (*loadOptions)(ImageContext &ctx, const ImageOptions &options);
    int (*loadBegin)(ImageContext &ctx);
    int (*loadStep)(ImageContext &ctx);
    void (*loadEnd)(ImageContext &ctx);
    void (*saveInit)(ImageContext &ctx);
    void (*saveOptions)(ImageContext &ctx, const ImageOptions &options);
    int (*saveBegin)(ImageContext &ctx);
    int (*saveStep)(ImageContext &ctx);
    void (*saveEnd)(ImageContext &ctx);
    char name[IMG_NAME_SIZE];
};

// The load and save context. The owner fills the operations and the fixed
// fields; the driver keeps the rest.
struct ImageContext {
    // Takes the window of the command (space code, the address argument, and
    // whether a save asks: a save without a window gets the owner's default
    // window, the memory that is there).
    void (*setup)(ImageContext &ctx, uint32_t space, const MapAddressArgument &window, bool save);
    // Writes count bytes at the window offset: 1 all written, 0 the block was
    // cut at the window end (the caller stops), -1 an error was reported.
    int (*writeBlock)(ImageContext &ctx, uint32_t space, uint32_t offset, const uint8_t *bytes, uint32_t count);
    // Reads the next data at or after the save's cursor: 1 with *count bytes
    // read from *address (at most the *count asked), 0 no more data, -1
    // error reported.
    int (*readBlock)(ImageContext &ctx, uint32_t space, uint64_t *address, uint8_t *bytes, uint32_t *count);
    // Window at the start of a command: offset 0 to IMG_OFFSET_LIMIT.
    void (*resetWindow)(ImageContext &ctx);
    void *owner = nullptr;

    uint32_t binary = 1;
    uint32_t blockSize = IMG_BLOCK_SIZE;
    uint32_t stepTime = IMG_STEP_TIME;

    // Kept by the driver while a command runs.
    FileHandle file = -1;
    uint8_t warnings = 0;
    uint64_t dropped = 0;
    ImageFormat format{};
    char fileName[FILE_PATH_MAX] = {};
    uint64_t base = 0;
    bool textMode = false; // set by a format's init
    bool append = false;   // set by a format's options
    bool saving = false;
    // Set by a format's save options: the file takes large pieces as they
    // come, uncached (a plain Binary save).
    bool directOutput = false;
};

// ---- the formats ----------------------------------------------------------

extern const ImageFormat IMG_Binary, IMG_PureHex, IMG_IntelHex, IMG_S1Record, IMG_S2Record, IMG_S3Record,
    IMG_S4Record, IMG_TekHex, IMG_ColonHex, IMG_AsciiDump, IMG_AsciiOct, IMG_AsciiOctP, IMG_AsciiOctA,
    IMG_AsciiOctS, IMG_AsciiHex, IMG_AsciiHexP, IMG_AsciiHexA, IMG_AsciiHexS, IMG_AsciiHexC, IMG_AsciiHexB,
    IMG_OriginHex, IMG_CcsDat;

// A row of the LOAD and SAVE sub-tables after their two leading entries:
// its names and the formats that load and save it. Row i is slot i of the
// format lists (the sub-table entry i after the two leading ones).
struct ImageFormatRow {
    const char *shortName = nullptr;  // null when the row has only a long name
    const char *longName = nullptr;
    const ImageFormat *load = nullptr; // null: cannot be loaded
    const ImageFormat *save = nullptr; // null: cannot be saved
};
constexpr int IMG_FORMAT_ROWS = 66;
static_assert(IMG_FORMAT_ROWS <= IMG_LIST_SLOTS);
extern const ImageFormatRow IMG_Formats[IMG_FORMAT_ROWS];

// The load-list slot of a short or long name (exact, case-sensitive), or -1
// when no row has it or its slot is null.
int IMG_FindFormat(const char *name);
// Recognises the format of an open file (reads from its start, at most
// IMG_DETECT_BUDGET bytes); Binary when nothing was recognised. A recognised
// format without a descriptor raises "#load_wrongform".
const ImageFormat *IMG_DetectFormat(ImageContext &ctx, FileHandle file);

// ---- the driver -----------------------------------------------------------

// Results of a command.
enum class ImageResult { Done, Interrupted };

// Data.LOAD.<format> <file> [window] [options].
ImageResult IMG_Load(ImageContext &ctx, const ImageFormat &format, const char *fileName,
                     const ImageOptions &options);
// Data.LOAD <file>: recognises the format; only the context's options.
ImageResult IMG_LoadAuto(ImageContext &ctx, const char *fileName);
// Data.SAVE.<format> <file> [window] [options].
ImageResult IMG_Save(ImageContext &ctx, const ImageFormat &format, const char *fileName,
                     const ImageOptions &options);
// Data.SAVE <file>: the format of the last LOAD or SAVE ("#load_noform"
// when none).
ImageResult IMG_SaveAuto(ImageContext &ctx, const char *fileName);
// Data.COPY <range> [<address>]: copies start..end (inclusive) to dest in
// chunks of IMG_BLOCK_SIZE, downward when dest lies above start, so that
// overlapping ranges copy correctly. A failed read or write raises the
// pending emulator error; a break ends it as "interrupted".
ImageResult IMG_Copy(const ParAddress &start, uint64_t end, const ParAddress &dest);
// The format of the last successful LOAD or SAVE (null: none yet).
const ImageFormat *IMG_LastFormat();
void IMG_ForgetLastFormat();
// The report line of the last command ("" after an interrupted one).
const std::string &IMG_LastReport();

// ---- helpers of the formats ------------------------------------------------

// WriteBlock at a 64-bit window offset: "#load_toohigh" when the block would
// pass IMG_OFFSET_LIMIT; -1 unwinds. 1 all written, 0 cut.
int IMG_WriteBlock(ImageContext &ctx, uint32_t space, uint64_t offset, const uint8_t *bytes, uint32_t count);
// ReadBlock; -1 unwinds. 1 data, 0 no more.
int IMG_ReadBlock(ImageContext &ctx, uint32_t space, uint64_t *address, uint8_t *bytes, uint32_t *count);
// Raisers: each sets the warnings flag and unwinds.
[[noreturn]] void IMG_RaiseError(ImageContext &ctx, const char *key);
[[noreturn]] void IMG_RaiseFileError(ImageContext &ctx);
[[noreturn]] void IMG_RaiseWrongChar(ImageContext &ctx, int64_t offset, int character);
[[noreturn]] void IMG_RaiseEof(ImageContext &ctx, int64_t offset);
[[noreturn]] void IMG_RaiseTooHigh(ImageContext &ctx, uint64_t address);
// The checksum warning: the load goes on.
void IMG_WarnChecksum(ImageContext &ctx, uint32_t computed, uint32_t stated);
// RECORDLEN: 1 to limit ("##cbf_valtoosmall", "##cbf_valtoolarge").
void IMG_CheckRecordLength(uint32_t value, uint32_t limit);

// Buffered byte reader over the context's file.
struct ImageReader {
    FileHandle file = -1;
    const uint8_t *at = nullptr;
    const uint8_t *end = nullptr;
    int64_t next = 0; // file offset of the next byte

    void Attach(FileHandle f);
    // The next byte, or -1 at the end of the file; a read error raises.
    int Get(ImageContext &ctx)
    {
        if (at == end && !Refill(ctx))
            return -1;
        ++next;
        return *at++;
    }
    int Peek(ImageContext &ctx)
    {
        if (at == end && !Refill(ctx))
            return -1;
        return *at;
    }
    // Two hex digits (either case) as one byte when both are buffered and
    // valid; -1 otherwise, with nothing consumed.
    int FastHexByte();
    // Offset of the last byte read.
    int64_t Last() const { return next - 1; }
    bool Refill(ImageContext &ctx);
};

// Buffered writer to the context's file; Flush raises on a write error.
struct ImageWriter {
    std::string buffer;
    const char *lineEnd = "\r\n";

    void Line(ImageContext &ctx); // appends the line end, flushes when full
    void Flush(ImageContext &ctx);
};
// Shared steps of the formats: Begin that always goes ahead, End that does
// nothing.
int IMG_BeginAlways(ImageContext &ctx);
void IMG_EndNothing(ImageContext &ctx);
// Two hex digits (either case): a wrong digit raises "#load_wrongchar", the
// end of the file "#file_erreof". The slow path reads digit by digit.
int IMG_ReadHexByteSlow(ImageContext &ctx, ImageReader &reader);
inline int IMG_ReadHexByte(ImageContext &ctx, ImageReader &reader)
{
    int value = reader.FastHexByte();
    return value >= 0 ? value : IMG_ReadHexByteSlow(ctx, reader);
}
// Skips to the end of the line; false when the file ends first (its end or
// 0x1A).
bool IMG_SkipLine(ImageContext &ctx, ImageReader &reader);
// The line loop of the record formats: CR and LF skipped, 0x1A or the end
// of the file end it, a character of comments skips its line, recordStart
// runs record (false: the file ended inside it), anything else raises
// "#load_wrongchar". flush writes the pending block before every return:
// 0 at the end, 1 when the step time has passed.
int IMG_RecordLoop(ImageContext &ctx, ImageReader &reader, const char *comments, int recordStart,
                   bool (*record)(ImageContext &ctx), void (*flush)(ImageContext &ctx));
// Writes what a writer still holds at the close (a failure sets warnings).
void IMG_FlushAtEnd(ImageContext &ctx, ImageWriter &writer);
// The host's line end for a text-mode file.
const char *IMG_TextLineEnd();
// Deadline of a record step; true once it has passed.
uint32_t IMG_Deadline(const ImageContext &ctx);
bool IMG_DeadlinePassed(uint32_t deadline);

// Hex digit value (0-9, A-F, a-f), -1 otherwise.
constexpr int IMG_HexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
extern const char IMG_HexDigits[17];
constexpr std::array<int8_t, 256> IMG_MakeHexTable()
{
    std::array<int8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = int8_t(IMG_HexValue(c));
    return table;
}
constexpr std::array<std::array<char, 2>, 256> IMG_MakeHexPairs()
{
    std::array<std::array<char, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b)
        pairs[size_t(b)] = {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};
    return pairs;
}
// Digit values of every byte, -1 for a non-digit.
inline constexpr std::array<int8_t, 256> IMG_HexTable = IMG_MakeHexTable();
// The two upper-case digits of every byte.
inline constexpr std::array<std::array<char, 2>, 256> IMG_HexPairs = IMG_MakeHexPairs();

inline int ImageReader::FastHexByte()
{
    if (end - at >= 2) {
        int high = IMG_HexTable[at[0]], low = IMG_HexTable[at[1]];
        if ((high | low) >= 0) {
            at += 2;
            next += 2;
            return high << 4 | low;
        }
    }
    return -1;
}
// Writes the byte's two digits at p; returns the position after them.
inline char *IMG_PutPair(char *p, uint8_t byte)
{
    p[0] = IMG_HexPairs[byte][0];
    p[1] = IMG_HexPairs[byte][1];
    return p + 2;
}
inline void IMG_PutHex(std::string &out, uint64_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(IMG_HexDigits[(value >> (4 * i)) & 0xF]);
}

// ---- a context over RAM -----------------------------------------------------

// A context that keeps the image in host memory, sparse: what is written is
// present, everything else absent. Used by the tests, the fuzz target and
// the benchmarks. A save without a window walks the present bytes.
struct ImageRam;
ImageRam *IMG_RamCreate();
void IMG_RamDestroy(ImageRam *ram);
void IMG_RamClear(ImageRam *ram);
// Fills the context's operations to work on ram.
void IMG_RamAttach(ImageContext &ctx, ImageRam *ram);
void IMG_RamPut(ImageRam *ram, uint64_t address, const uint8_t *bytes, size_t n);
// Present bytes as runs (address, bytes), in address order.
struct ImageRun {
    uint64_t address;
    std::string bytes;
};
std::vector<ImageRun> IMG_RamRuns(const ImageRam *ram);
