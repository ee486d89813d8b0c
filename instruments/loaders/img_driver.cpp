// The memory-image driver: the format rows and lists, automatic
// recognition, the load and save commands with their step loop and report,
// and the raisers and buffered reader and writer that every format shares.
#include "instruments/loaders/img.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/windows/win.h"
#include "link/emu.h"

// Runs a load or save of a memory image from start to report. StartCommand clears the context,
// Prepare runs the format's init and options and opens the file, and RunSteps calls the format's
// step until it returns 0, then closes the file and reports. CloseOnUnwind covers the way out by
// an error in both phases. g_lastFormat and g_report outlive the command, for a later automatic
// save and for callers who want the report text. The remaining functions serve the formats:
// checked block access, errors that name the file, and buffered reading and writing.
const char IMG_HexDigits[17] = "0123456789ABCDEF";

// A row without a load format is a name that is known but cannot be loaded; IMG_FindFormat treats
// it like an unknown one. The short name may be missing, the long name may not, because it is
// compared without a null test.
const ImageFormatRow IMG_Formats[IMG_FORMAT_ROWS] = {
    {.shortName = "B", .longName = "BINARY", .load = &IMG_Binary, .save = &IMG_Binary},
    {.longName = "DAB"},
    {.longName = "SPARSE"},
    {.longName = "ESTFB"},
    {.longName = "BDX"},
    {.shortName = "PH", .longName = "PUREHEX", .load = &IMG_PureHex, .save = &IMG_PureHex},
    {.shortName = "IH", .longName = "INTELHEX", .load = &IMG_IntelHex, .save = &IMG_IntelHex},
    {.shortName = "S1", .longName = "S1RECORD", .load = &IMG_S1Record, .save = &IMG_S1Record},
    {.shortName = "S2", .longName = "S2RECORD", .load = &IMG_S2Record, .save = &IMG_S2Record},
    {.shortName = "S3", .longName = "S3RECORD", .load = &IMG_S3Record, .save = &IMG_S3Record},
    {.shortName = "S4", .longName = "S4RECORD", .load = &IMG_S4Record, .save = &IMG_S4Record},
    {.shortName = "TH", .longName = "TEKHEX", .load = &IMG_TekHex},
    {.shortName = "CH", .longName = "COLONHEX", .load = &IMG_ColonHex},
    {.shortName = "AD", .longName = "ASCIIDUMP", .load = &IMG_AsciiDump},
    {.shortName = "AO", .longName = "ASCIIOCT", .load = &IMG_AsciiOct, .save = &IMG_AsciiOct},
    {.shortName = "AOP", .longName = "ASCIIOCTP", .load = &IMG_AsciiOctP, .save = &IMG_AsciiOctP},
    {.shortName = "AOA", .longName = "ASCIIOCTA", .load = &IMG_AsciiOctA, .save = &IMG_AsciiOctA},
    {.shortName = "AOS", .longName = "ASCIIOCTS", .load = &IMG_AsciiOctS, .save = &IMG_AsciiOctS},
    {.shortName = "AH", .longName = "ASCIIHEX", .load = &IMG_AsciiHex, .save = &IMG_AsciiHex},
    {.shortName = "AHP", .longName = "ASCIIHEXP", .load = &IMG_AsciiHexP, .save = &IMG_AsciiHexP},
    {.shortName = "AHA", .longName = "ASCIIHEXA", .load = &IMG_AsciiHexA, .save = &IMG_AsciiHexA},
    {.shortName = "AHS", .longName = "ASCIIHEXS", .load = &IMG_AsciiHexS, .save = &IMG_AsciiHexS},
    {.shortName = "AHC", .longName = "ASCIIHEXC", .load = &IMG_AsciiHexC, .save = &IMG_AsciiHexC},
    {.shortName = "AHB", .longName = "ASCIIHEXB", .load = &IMG_AsciiHexB, .save = &IMG_AsciiHexB},
    {.shortName = "OH", .longName = "ORIGINHEX", .load = &IMG_OriginHex},
    {.longName = "CCSDAT", .load = &IMG_CcsDat, .save = &IMG_CcsDat},
    {.shortName = "Y", .longName = "SYM"},
    {.longName = "ASAP2"},
    {.shortName = "BD", .longName = "BOUND"},
    {.shortName = "I", .longName = "IEEE"},
    {.longName = "ROF"},
    {.longName = "COFF"},
    {.shortName = "U", .longName = "UBROF"},
    {.shortName = "VD", .longName = "VERSADOS"},
    {.shortName = "O", .longName = "OMF"},
    {.shortName = "O2", .longName = "OMF2"},
    {.shortName = "WS", .longName = "COSMIC"},
    {.longName = "MCDS"},
    {.longName = "DBX"},
    {.longName = "HP"},
    {.shortName = "HC", .longName = "HICROSS"},
    {.shortName = "IC", .longName = "ICOFF"},
    {.shortName = "X", .longName = "EXE"},
    {.longName = "SDS"},
    {.shortName = "XC", .longName = "XCOFF"},
    {.longName = "AOUT"},
    {.shortName = "MC", .longName = "MCOFF"},
    {.longName = "MAP"},
    {.longName = "AIF"},
    {.shortName = "E", .longName = "ELF"},
    {.shortName = "HT", .longName = "HITECH"},
    {.longName = "TEK"},
    {.longName = "REAL"},
    {.shortName = "SR", .longName = "SYSROF"},
    {.shortName = "AV", .longName = "AVOCET"},
    {.longName = "COMFOR"},
    {.longName = "SAUF"},
    {.longName = "QDSP"},
    {.longName = "SYMBIAN"},
    {.longName = "CORE"},
    {.shortName = "CD", .longName = "CRASHDUMP"},
    {.longName = "FIASCO"},
    {.shortName = "MO", .longName = "MACHO"},
    {.longName = "CDB"},
    {.longName = "OAT"},
    {.longName = "SMAC"},
};

// Returns the row of a short or long name, compared exactly and with case, or -1. The first match
// decides, so a name must not occur in two rows.
int IMG_FindFormat(const char *name)
{
    for (int i = 0; i < IMG_FORMAT_ROWS; ++i) {
        const ImageFormatRow &row = IMG_Formats[i];
        if ((row.shortName && std::strcmp(row.shortName, name) == 0) || std::strcmp(row.longName, name) == 0)
            return row.load ? i : -1;
    }
    return -1;
}

// ---- recognition ---------------------------------------------------------------

namespace {

// Reads the file from its start within the recognition budget.
struct DetectReader {
    ImageContext &ctx;
    ImageReader reader;
    uint32_t budget = IMG_DETECT_BUDGET;

    // A spent budget looks like the end of the file, so the scanning loops of DetectName stop on a
    // large file of some other kind too.
    int Get()
    {
        if (budget == 0)
            return -1;
        --budget;
        return reader.Get(ctx);
    }
};

// The name of what the scan recognised ("" = nothing: Binary).
const char *DetectName(DetectReader &in)
{
    int c = in.Get();
    switch (c) {
    case 0x01:
        return in.Get() == 0xDF ? "XCOFF" : "COFF";
    case '$':
    case 'S':
        // Line by line: the first S1 to S4 record decides.
        for (int at = c; at >= 0;) {
            if (at == 'S') {
                int kind = in.Get();
                if (kind >= '1' && kind <= '4') {
                    static const char *const names[] = {"S1", "S2", "S3", "S4"};
                    return names[kind - '1'];
                }
                // The character behind "S" may itself be the line feed; keeping it in at stops the
                // skip below at once, and the next line is not lost. With lines "$$ X", "S0..."
                // and "S1...", the first two are skipped and the result is "S1".
                at = kind;
            }
            while (at >= 0 && at != '\n')
                at = in.Get();
            at = in.Get();
        }
        return "";
    case ':':
        return "IH";
    case 'J':
        return "ROF";
    case 'M':
        return in.Get() == 'Z' ? "EXE" : "UBROF";
    case 0x7F:
        return "ELF";
    case 0xA5:
        return "UBROF";
    case 0xB2:
        return "OMF";
    case 0xE0:
        return "I";
    case 'E': {
        c = in.Get();
        if (c == 'S') {
            c = in.Get();
            if (c == 'T')
                return "ESTFB";
        }
        // c holds the last character read, not the "E", so the search below goes on from there and
        // still notices a start character.
        break;
    }
    default:
        break;
    }
    // An ASCII transfer file: a start character, "$A", then the first item
    // and its separator decide the variant.
    while (c >= 0 && c != 0x02 && c != 0x12)
        c = in.Get();
    if (c < 0)
        return "";
    int start = c;
    if (in.Get() != '$' || in.Get() != 'A')
        return "";
    int digits = 0;
    bool hex = false;
    // The comma behind the address resets the count, so digits ends up as the length of the first
    // value. "$A0100,41%" counts 4, then 0, then 2 and gives "AHP"; "$A000400,101%" ends with 3
    // and gives "AOP". A digit above 7 means hex at any length, even in the address, as hex is not
    // reset. A "." settles "AHC" at once.
    for (;;) {
        c = in.Get();
        if (c == '\r' || c == '\n')
            continue;
        if (c >= '0' && c <= '7') {
            ++digits;
        } else if (c == '8' || c == '9' || (c >= 'A' && c <= 'F')) {
            ++digits;
            hex = true;
        } else if (c == ',') {
            digits = 0;
        } else if (c == '.') {
            return "AHC";
        } else {
            bool asHex = hex || digits == 2;
            switch (c) {
            case ' ':
                return asHex ? "AH" : "AO";
            case '%':
                return asHex ? "AHP" : "AOP";
            case '\'':
                if (start == 0x02)
                    return asHex ? "AHA" : "AOA";
                return asHex ? "AHS" : "AOS";
            default:
                return "";
            }
        }
    }
}

} // namespace

// Returns IMG_Binary when nothing is recognised and raises when the kind is recognised but has no
// loader. The file is left wherever the scan stopped, so a caller that goes on to load must rewind
// it.
const ImageFormat *IMG_DetectFormat(ImageContext &ctx, FileHandle file)
{
    if (FILE_Seek64(file, 0) < 0)
        IMG_RaiseFileError(ctx);
    DetectReader in{.ctx = ctx, .reader = {}};
    in.reader.Attach(file);
    const char *name = DetectName(in);
    if (!*name)
        return &IMG_Binary;
    int slot = IMG_FindFormat(name);
    if (slot < 0)
        IMG_RaiseError(ctx, "#load_wrongform");
    ctx.format = *IMG_Formats[slot].load;
    return IMG_Formats[slot].load;
}

// ---- commands ---------------------------------------------------------------------

namespace {

// Points at the format object itself, so formats passed to IMG_Load and IMG_Save must live on
// after the command. Set by loads and saves alike.
const ImageFormat *g_lastFormat = nullptr;
// Text of the last finished command; stays empty after one that failed or was interrupted.
std::string g_report;

// The last act of the preparation, after the file is open: a command that cannot open its file
// leaves g_lastFormat as it was.
void Install(ImageContext &ctx, const ImageFormat &format)
{
    ctx.format = format;
    g_lastFormat = &format;
    ctx.warnings = 0;
    ctx.dropped = 0;
}

// Clears what an earlier command may have left, before the format's options set modes such as
// append anew. The file is set to -1 because CloseOnUnwind and Close take that to mean nothing is
// open.
void StartCommand(ImageContext &ctx, const char *fileName, bool saving)
{
    g_report.clear();
    ctx.textMode = ctx.append = ctx.directOutput = false;
    ctx.saving = saving;
    ctx.file = -1;
    ctx.warnings = 0;
    ctx.dropped = 0;
    ctx.base = 0;
    std::snprintf(ctx.fileName, sizeof ctx.fileName, "%s", fileName);
    if (ctx.resetWindow)
        ctx.resetWindow(ctx);
}

void Open(ImageContext &ctx, bool forSave)
{
    // A save keeps the old file as its backup first (while SETUP.BAKfile is
    // on); when that fails, writing would lose what the backup should keep.
    if (forSave && !ctx.append && !FILE_BackupIfEnabled(ctx.fileName))
        IMG_RaiseError(ctx, "#FILE_ERREXIST");
    uint32_t flags = forSave ? uint32_t(FILE_WRITE | FILE_CREATE) : uint32_t(FILE_READ);
    if (forSave && !ctx.append)
        flags |= FILE_TRUNCATE;
    if (ctx.textMode)
        flags |= FILE_TEXT;
    if (!ctx.binary)
        flags |= FILE_TRANSIENT;
    // BinarySave gathers large pieces under the same conditions, so the two tests must change
    // together.
    if (forSave && ctx.directOutput && !ctx.append)
        flags |= FILE_DIRECT;
    ctx.file = FILE_Open(ctx.fileName, flags);
    if (ctx.file == -1)
        IMG_RaiseFileError(ctx);
    if (forSave && ctx.append && FILE_Seek64(ctx.file, FILE_Size64(ctx.file)) < 0)
        IMG_RaiseFileError(ctx);
}

// Closes the file: End, then the close. A failing close is a warning.
void Close(ImageContext &ctx, bool saving)
{
    if (ctx.file == -1)
        return;
    (saving ? ctx.format.saveEnd : ctx.format.loadEnd)(ctx);
    if (ctx.file == -1)
        return; // End closed it (a decompressed copy)
    FileHandle file = ctx.file;
    // Cleared before the close, so that an error raised from here on does not make CloseOnUnwind
    // close the file a second time.
    ctx.file = -1;
    if (FILE_Close(file) < 0) {
        ctx.warnings = 1;
        MSG_ShowWarning(FILE_LastErrorKey());
    }
}

void Report(ImageContext &ctx, bool saved)
{
    char text[1084];
    int n = std::snprintf(text, sizeof text, "file '%s' (%s) %s%s.", ctx.fileName, ctx.format.name,
                          saved ? "saved" : "loaded", ctx.warnings ? " with warnings" : "");
    if (ctx.dropped && n > 0 && size_t(n) < sizeof text)
        std::snprintf(text + n, sizeof text - size_t(n), " %llu bytes dropped.",
                      static_cast<unsigned long long>(ctx.dropped));
    g_report = text;
    MSG_Notice(text);
}

// Closes the command's file when the command unwinds with it still open.
// Once the format is installed the way out is Close (the format's End, then
// the close); while the command is being prepared only the file is closed.
// The normal ways out close explicitly, where End may still raise; an error
// End raises here, during the unwind, is dropped so that the file is closed
// all the same and the first error is the one reported.
class CloseOnUnwind {
public:
    CloseOnUnwind(ImageContext &ctx, bool saving, bool runEnd)
        : ctx_(ctx), saving_(saving), runEnd_(runEnd), pending_(std::uncaught_exceptions())
    {
    }
    CloseOnUnwind(const CloseOnUnwind &) = delete;
    CloseOnUnwind &operator=(const CloseOnUnwind &) = delete;
    ~CloseOnUnwind()
    {
        // A count equal to the one at construction means a normal exit. Comparing counts, instead
        // of asking for any exception, keeps this right when the command itself runs during
        // another unwind.
        if (std::uncaught_exceptions() == pending_ || ctx_.file == -1)
            return;
        if (runEnd_) {
            try {
                Close(ctx_, saving_);
                return;
            } catch (const ErrUnwind &) {
                // The error may have come after the file was closed, as -1 shows; otherwise End
                // failed early and the plain close below is still due.
                if (ctx_.file == -1)
                    return;
            }
        }
        FileHandle file = ctx_.file;
        ctx_.file = -1;
        FILE_Close(file);
    }

private:
    ImageContext &ctx_;
    bool saving_;
    bool runEnd_;
    int pending_; // exceptions in flight when the command began
};

// The step loop from Begin to the report; the file is closed on every way out.
ImageResult RunSteps(ImageContext &ctx, bool saving)
{
    CloseOnUnwind guard(ctx, saving, true);
    int (*begin)(ImageContext &) = saving ? ctx.format.saveBegin : ctx.format.loadBegin;
    if (begin(ctx) != 1)
        ERR_Abort(nullptr);
    int (*step)(ImageContext &) = saving ? ctx.format.saveStep : ctx.format.loadStep;
    // A step returns nonzero while there is more to do. The user's break is looked at only between
    // steps, which is why loaders with long input return at a deadline. After an interruption the
    // format's End still runs, but no report is made.
    while (step(ctx)) {
        if (WIN_CheckBreak()) {
            Close(ctx, saving);
            WIN_ShowInterrupted();
            return ImageResult::Interrupted;
        }
    }
    // Before the report, because a failing close or End can still set the warnings the report
    // mentions.
    Close(ctx, saving);
    Report(ctx, saving);
    return ImageResult::Done;
}

// Runs the preparation; an error after the file was opened closes it.
template <typename F> void Prepare(ImageContext &ctx, F prepare)
{
    CloseOnUnwind guard(ctx, ctx.saving, false);
    prepare();
}

} // namespace

// The order in Prepare matters: init clears the format's state, the options fill it, and opening
// reads modes that the options may have set. Returns Done or Interrupted; errors leave by
// unwinding.
ImageResult IMG_Load(ImageContext &ctx, const ImageFormat &format, const char *fileName,
                     const ImageOptions &options)
{
    StartCommand(ctx, fileName, false);
    Prepare(ctx, [&] {
        ctx.format = format;
        format.loadInit(ctx);
        format.loadOptions(ctx, options);
        Open(ctx, false);
        Install(ctx, format);
    });
    return RunSteps(ctx, false);
}

// The file is opened first, as its contents choose the format. No options are applied, so the
// format runs with what its init set. Unrecognised contents are refused here instead of being
// loaded as Binary.
ImageResult IMG_LoadAuto(ImageContext &ctx, const char *fileName)
{
    StartCommand(ctx, fileName, false);
    Prepare(ctx, [&] {
        Open(ctx, false);
        const ImageFormat *format = IMG_DetectFormat(ctx, ctx.file);
        if (format == &IMG_Binary)
            IMG_RaiseError(ctx, "#load_unknownformat");
        ctx.format = *format;
        format->loadInit(ctx);
        Install(ctx, *format);
        // Recognition has read into the file. The rewind must come before the first step, where
        // the readers take the current position as their start.
        if (FILE_Seek64(ctx.file, 0) < 0)
            IMG_RaiseFileError(ctx);
        std::string status = std::string("loading ") + format->name;
        MSG_Status(status.c_str());
    });
    return RunSteps(ctx, false);
}

ImageResult IMG_Save(ImageContext &ctx, const ImageFormat &format, const char *fileName,
                     const ImageOptions &options)
{
    StartCommand(ctx, fileName, true);
    Prepare(ctx, [&] {
        ctx.format = format;
        format.saveInit(ctx);
        format.saveOptions(ctx, options);
        // The options must have run by now: append decides whether the old contents are kept, and
        // directOutput how the file is opened.
        Open(ctx, true);
        Install(ctx, format);
    });
    return RunSteps(ctx, true);
}

// Saves in the format of the last installed command, load or save. saveOptions is not called, so
// append and directOutput stay off, and a Binary save goes through RawSave rather than the large
// pieces.
ImageResult IMG_SaveAuto(ImageContext &ctx, const char *fileName)
{
    if (!g_lastFormat)
        ERR_Abort("#load_noform");
    const ImageFormat &format = *g_lastFormat;
    StartCommand(ctx, fileName, true);
    Prepare(ctx, [&] {
        ctx.format = format;
        format.saveInit(ctx);
        // No window argument: the context's default window.
        if (ctx.setup)
            ctx.setup(ctx, IMG_SPACE_DATA, MapAddressArgument{}, true);
        Open(ctx, true);
        Install(ctx, format);
        std::string status = std::string("saving ") + format.name;
        MSG_Status(status.c_str());
    });
    return RunSteps(ctx, true);
}

// Copies start to end, end included; an end below the start copies nothing. Blocks already copied
// stay when the user breaks off.
ImageResult IMG_Copy(const ParAddress &start, uint64_t end, const ParAddress &dest)
{
    if (end < start.address)
        return ImageResult::Done;
    uint64_t length = end - start.address + 1;
    // Ranges may overlap, so a copy to a higher address runs from the end, or it would overwrite
    // source bytes not yet read. With 10 bytes and blocks of 4, the blocks start at 6, 2 and 0
    // with 4, 4 and 2 bytes; the other way they start at 0, 4 and 8.
    bool down = dest.address > start.address;
    static uint8_t buffer[IMG_BLOCK_SIZE];
    for (uint64_t done = 0; done < length;) {
        uint64_t n = std::min<uint64_t>(IMG_BLOCK_SIZE, length - done);
        // Upward from the start, or downward from the end.
        uint64_t at = down ? length - done - n : done;
        ParAddress from = start, to = dest;
        from.address += at;
        to.address += at;
        if (EMU_ReadMemory(from, buffer, n) != EMU_STATUS_DONE)
            EMU_RaiseError();
        EMU_WriteMemoryOrRaise(to, n, 1, 1, buffer, false);
        done += n;
        if (WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            return ImageResult::Interrupted;
        }
    }
    return ImageResult::Done;
}

const ImageFormat *IMG_LastFormat()
{
    return g_lastFormat;
}

void IMG_ForgetLastFormat()
{
    g_lastFormat = nullptr;
}

// Refers to g_report itself, which the next command clears; copy the text to keep it.
const std::string &IMG_LastReport()
{
    return g_report;
}

// ---- helpers ------------------------------------------------------------------------

int IMG_WriteBlock(ImageContext &ctx, uint32_t space, uint64_t offset, const uint8_t *bytes, uint32_t count)
{
    // Must come before the cast to 32 bits below, which would cut a high offset down to a wrong
    // one. The offset is tested alone first, so the sum is formed only for one within the limit.
    // An empty block has its offset checked too.
    if (offset > IMG_OFFSET_LIMIT || (count && offset + count - 1 > IMG_OFFSET_LIMIT))
        IMG_RaiseTooHigh(ctx, offset > IMG_OFFSET_LIMIT ? offset : IMG_OFFSET_LIMIT + 1);
    // A result of 0 goes back to the caller: BinaryLoad takes it as the end of the window and
    // counts the rest of the file as dropped.
    int r = ctx.writeBlock(ctx, space, uint32_t(offset), bytes, count);
    if (r < 0) {
        ctx.warnings = 1;
        ERR_Abort(nullptr);
    }
    return r;
}

// On entry count is the room in bytes, afterwards what was delivered. A result of 0 means the data
// are at an end; nonzero with a count of 0 means nothing this time, and the save steps then ask to
// be called again.
int IMG_ReadBlock(ImageContext &ctx, uint32_t space, uint64_t *address, uint8_t *bytes, uint32_t *count)
{
    int r = ctx.readBlock(ctx, space, address, bytes, count);
    if (r < 0) {
        ctx.warnings = 1;
        ERR_Abort(nullptr);
    }
    return r;
}

void IMG_RaiseError(ImageContext &ctx, const char *key)
{
    ctx.warnings = 1;
    MSG_SetParameter(0, ctx.fileName);
    ERR_Abort(key);
}

void IMG_RaiseFileError(ImageContext &ctx)
{
    ctx.warnings = 1;
    // Fetched before the message parameter is set; if there is no key, the general physical error
    // stands in.
    const char *key = FILE_LastErrorKey();
    MSG_SetParameter(0, ctx.fileName);
    ERR_Abort(key && *key ? key : FILE_ErrorKey(FILE_ERR_PHYSICAL));
}

// Shows the offset in decimal and the low byte of the character as two hex digits. Callers turn
// the end of the file into 0, as -1 would show as FF.
void IMG_RaiseWrongChar(ImageContext &ctx, int64_t offset, int character)
{
    char at[24], ch[4];
    std::snprintf(at, sizeof at, "%lld", static_cast<long long>(offset));
    std::snprintf(ch, sizeof ch, "%02X", unsigned(character) & 0xFF);
    ctx.warnings = 1;
    MSG_SetParameter(0, ctx.fileName);
    MSG_SetParameter(1, at);
    MSG_SetParameter(2, ch);
    ERR_Abort("#load_wrongchar");
}

void IMG_RaiseEof(ImageContext &ctx, int64_t offset)
{
    char at[24];
    std::snprintf(at, sizeof at, "%lld", static_cast<long long>(offset));
    ctx.warnings = 1;
    MSG_SetParameter(0, ctx.fileName);
    MSG_SetParameter(1, at);
    ERR_Abort("#file_erreof");
}

void IMG_RaiseTooHigh(ImageContext &ctx, uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(address));
    ctx.warnings = 1;
    MSG_SetParameter(0, ctx.fileName);
    MSG_SetParameter(1, text);
    ERR_Abort("#load_toohigh");
}

// Only warns: the load goes on, and its report then says "with warnings".
void IMG_WarnChecksum(ImageContext &ctx, uint32_t computed, uint32_t stated)
{
    char a[12], b[12];
    std::snprintf(a, sizeof a, "%08X", computed);
    std::snprintf(b, sizeof b, "%08X", stated);
    ctx.warnings = 1;
    MSG_SetParameter(0, ctx.fileName);
    MSG_SetParameter(1, a);
    MSG_SetParameter(2, b);
    MSG_ShowWarning("#load_checksum");
}

void IMG_CheckRecordLength(uint32_t value, uint32_t limit)
{
    if (value == 0)
        ERR_Abort("##cbf_valtoosmall");
    if (value > limit)
        ERR_Abort("##cbf_valtoolarge");
}

// Empty at and end make the first read fetch a block. next starts at the file's current position,
// so offsets in messages count from the start of the file even after a seek, and the seek must
// come first.
void ImageReader::Attach(FileHandle f)
{
    file = f;
    at = end = nullptr;
    int64_t position = FILE_Tell64(f);
    next = position < 0 ? 0 : position;
}

bool ImageReader::Refill(ImageContext &ctx)
{
    const uint8_t *block = nullptr;
    int64_t n = FILE_PeekBlock(file, &block, int64_t(FILE_BLOCK_SIZE));
    if (n < 0)
        IMG_RaiseFileError(ctx);
    if (n == 0)
        return false;
    at = block;
    end = block + n;
    return true;
}

void ImageWriter::Line(ImageContext &ctx)
{
    buffer += lineEnd;
    // Keeps the buffer bounded when a step writes many lines; the rest waits for the step's own
    // Flush.
    if (buffer.size() >= 65536)
        Flush(ctx);
}

void ImageWriter::Flush(ImageContext &ctx)
{
    if (buffer.empty())
        return;
    if (FILE_Write(ctx.file, buffer.data(), int64_t(buffer.size())) < 0)
        IMG_RaiseFileError(ctx);
    // Reached only when the write succeeded. After an error the text remains, and the init
    // functions of the formats clear it for the next command.
    buffer.clear();
}

int IMG_BeginAlways(ImageContext &)
{
    return 1;
}

void IMG_EndNothing(ImageContext &) {}

int IMG_ReadHexByteSlow(ImageContext &ctx, ImageReader &reader)
{
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        int c = reader.Get(ctx);
        if (c < 0)
            IMG_RaiseEof(ctx, reader.next);
        int v = IMG_HexValue(c);
        if (v < 0)
            IMG_RaiseWrongChar(ctx, reader.Last(), c);
        value = value << 4 | v;
    }
    return value;
}

// Returns false at the end of the file or at 0x1A, which ends a text file too. Of a "\r\n" pair
// the line feed is left over; IMG_RecordLoop skips it like an empty line.
bool IMG_SkipLine(ImageContext &ctx, ImageReader &reader)
{
    for (;;) {
        int c = reader.Get(ctx);
        if (c < 0 || c == 0x1A)
            return false;
        if (c == '\r' || c == '\n')
            return true;
    }
}

// Passes each record to the format once its start character is consumed; record returns false to
// end the load. Comment lines are skipped and do not count towards the clock. Either way out
// flushes first, so no gathered data wait across steps. Zero is tested before the comment search
// because strchr would find it as the string's terminator.
int IMG_RecordLoop(ImageContext &ctx, ImageReader &reader, const char *comments, int recordStart,
                   bool (*record)(ImageContext &ctx), void (*flush)(ImageContext &ctx))
{
    uint32_t deadline = IMG_Deadline(ctx);
    // The clock is asked every kRecordsPerClock records.
    constexpr uint32_t kRecordsPerClock = 64;
    for (uint32_t records = 0;;) {
        int c = reader.Get(ctx);
        if (c == '\r' || c == '\n')
            continue;
        bool more = true;
        if (c == recordStart)
            more = record(ctx);
        else if (c < 0 || c == 0x1A)
            more = false;
        else if (c != 0 && std::strchr(comments, c))
            more = IMG_SkipLine(ctx, reader);
        else
            IMG_RaiseWrongChar(ctx, reader.Last(), c);
        if (!more) {
            flush(ctx);
            return 0;
        }
        if (c == recordStart && ++records % kRecordsPerClock == 0 && IMG_DeadlinePassed(deadline)) {
            flush(ctx);
            return 1;
        }
    }
}

// For a save's End: a failed write becomes a warning, not an error, so the close that follows
// still takes place. Without an open file the text is dropped.
void IMG_FlushAtEnd(ImageContext &ctx, ImageWriter &writer)
{
    if (ctx.file != -1 && !writer.buffer.empty()) {
        if (FILE_Write(ctx.file, writer.buffer.data(), int64_t(writer.buffer.size())) < 0)
            ctx.warnings = 1;
    }
    writer.buffer.clear();
}

const char *IMG_TextLineEnd()
{
    switch (FILE_LineEndKind()) {
    case FILE_EOL_CRLF:
    case FILE_EOL_CR_FIRST:
        return "\r\n";
    case FILE_EOL_CR:
        return "\r";
    default:
        return "\n";
    }
}

uint32_t IMG_Deadline(const ImageContext &ctx)
{
    // The sum can wrap in 32 bits, so a plain comparison with the tick count will not do; use
    // IMG_DeadlinePassed.
    return HOST_GetTicks() + ctx.stepTime;
}

bool IMG_DeadlinePassed(uint32_t deadline)
{
    return OS_TimeReached(deadline);
}
