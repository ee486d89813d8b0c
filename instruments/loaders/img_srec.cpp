// S-record (S1 to S4) and Tektronix extended hex images. Every S-record
// entry reads all record types; they differ in what they write: 16-, 24-,
// 32- or (S4, this system's own) 64-bit addresses. TekHex is load only.
#include "instruments/loaders/img.h"

#include <algorithm>

#include "core/interp/err.h"

namespace {

// Turns S-record and TekHex text into memory writes, and memory blocks back into S-records. Init
// resets g_sr, the one state all five formats share, so two transfers cannot overlap; the options
// then set offset and record length before the first step. On loading, SRecord collects records
// with adjoining addresses in g_sr.block and FlushBlock writes the run, while TekHexLoad writes
// record by record. On saving, SrecSave cuts one memory block per step into records. SrecSave and
// TekHexLoad return 0 at the end of the data and 1 when there is more to do.
struct SrecKind {
    int addressBytes;        // 2, 3, 4, 8
    uint64_t highest;        // highest address a record can name
    uint32_t maxRecord;      // data bytes the count byte can hold
    const char *termination; // the closing line
};

// Indexed by Kind - 1. maxRecord is 255 less the address bytes and the checksum byte: 255 - 2 - 1
// = 252 for S1, 255 - 8 - 1 = 246 for S4.
constexpr SrecKind kKinds[] = {
    {.addressBytes = 2, .highest = 0xFFFF, .maxRecord = 252, .termination = "S9030000FC"},
    {.addressBytes = 3, .highest = 0xFFFFFF, .maxRecord = 251, .termination = "S804000000FB"},
    {.addressBytes = 4, .highest = 0xFFFFFFFF, .maxRecord = 250, .termination = "S70500000000FA"},
    {.addressBytes = 8, .highest = ~uint64_t(0), .maxRecord = 246, .termination = "S7090000000000000000F6"},
};

// RECORDLEN accepts up to 256 on the command line.
constexpr uint32_t kRecordLengthOption = 256;

struct SrecState {
    // Added modulo 2^64 on loading and saving alike, so a value near the top moves addresses down.
    uint64_t offset = 0;
    uint32_t recordLength = 32;
    bool started = false;
    // Address as the record states it; FlushBlock adds the offset. It has no meaning while
    // blockCount is 0.
    uint64_t blockStart = 0;
    uint32_t blockCount = 0;
    uint8_t block[IMG_MERGE_LIMIT];
    // Holds one record while loading, but a whole memory block while saving.
    uint8_t data[IMG_BLOCK_SIZE];
    ImageReader reader;
    ImageWriter writer;
};
SrecState g_sr;

void SrecInit(ImageContext &ctx)
{
    g_sr.offset = 0;
    g_sr.recordLength = 32;
    // The reader is not reset here; clearing this flag makes Start attach it to the new file on
    // the first step.
    g_sr.started = false;
    g_sr.blockCount = 0;
    g_sr.writer.buffer.clear();
    ctx.textMode = true;
}

void TakeOptions(ImageContext &ctx, const ImageOptions &options)
{
    if (options.hasOffset)
        g_sr.offset = options.offset;
    if (options.hasRecordLength) {
        IMG_CheckRecordLength(options.recordLength, kRecordLengthOption);
        g_sr.recordLength = options.recordLength;
    }
    ctx.append = options.append;
}

void SrecLoadOptions(ImageContext &ctx, const ImageOptions &options)
{
    TakeOptions(ctx, options);
}

template <int Kind> void SrecSaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    // Runs before the length checks, and with options.window, which loading does not use.
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
    TakeOptions(ctx, options);
    // The count byte holds the address bytes, the data and the checksum.
    if (options.hasRecordLength)
        IMG_CheckRecordLength(options.recordLength, kKinds[Kind - 1].maxRecord);
}

void Start(ImageContext &ctx)
{
    if (!g_sr.started) {
        g_sr.started = true;
        g_sr.reader.Attach(ctx.file);
    }
}

void FlushBlock(ImageContext &ctx)
{
    if (g_sr.blockCount == 0)
        return;
    uint32_t n = g_sr.blockCount;
    // Cleared before the write, so the merge state is already empty while IMG_WriteBlock runs.
    g_sr.blockCount = 0;
    IMG_WriteBlock(ctx, IMG_SPACE_RECORD, g_sr.blockStart + g_sr.offset, g_sr.block, n);
}

// One hex digit; the end of the file raises eofKey's way (data: "#file_erreof").
int Digit(ImageContext &ctx)
{
    int c = g_sr.reader.Get(ctx);
    if (c < 0)
        IMG_RaiseEof(ctx, g_sr.reader.next);
    int v = IMG_HexValue(c);
    if (v < 0)
        IMG_RaiseWrongChar(ctx, g_sr.reader.Last(), c);
    return v;
}

int Byte(ImageContext &ctx)
{
    return IMG_ReadHexByte(ctx, g_sr.reader);
}

// An S record after its 'S'; false when the file ended inside a skipped one.
bool SRecord(ImageContext &ctx)
{
    int type = g_sr.reader.Get(ctx);
    if (type < 0)
        IMG_RaiseEof(ctx, g_sr.reader.next);
    // Kept because the errors about the type or count are raised after further characters have
    // been read.
    int64_t typeAt = g_sr.reader.Last();
    int count = Byte(ctx);
    if (type < '0' || type > '9')
        IMG_RaiseWrongChar(ctx, typeAt, type);
    // Header, count and closing records (S0, S5 to S9) carry nothing to store, so the rest of the
    // line is skipped.
    if (type != '1' && type != '2' && type != '3' && type != '4')
        return IMG_SkipLine(ctx, g_sr.reader);
    static const int addressBytes[] = {2, 3, 4, 8};
    int bytes = addressBytes[type - '1'];
    // The count covers address, data and checksum: an S1 record with count 05 holds 5 - 2 - 1 = 2
    // data bytes. A count too small for its own address gives a negative length and is refused
    // below.
    int length = count - bytes - 1;
    // Bounding the length here, before any data is read, lets one record always fit an empty
    // block.
    if (length < 0 || uint32_t(length) > std::min(ctx.blockSize, IMG_MERGE_LIMIT))
        IMG_RaiseWrongChar(ctx, typeAt, type);
    uint32_t sum = uint32_t(count);
    uint64_t address = 0;
    for (int i = 0; i < bytes; ++i) {
        int b = Byte(ctx);
        sum += uint32_t(b);
        address = address << 8 | uint64_t(b);
    }
    for (int i = 0; i < length; ++i) {
        g_sr.data[i] = uint8_t(Byte(ctx));
        sum += g_sr.data[i];
    }
    sum += uint32_t(Byte(ctx));
    // Count, address, data and checksum must add up to FF in the low byte: S9030000FC gives 03 +
    // 00 + 00 + FC = FF. When the warning returns, the data is still used.
    if ((sum & 0xFF) != 0xFF)
        IMG_WarnChecksum(ctx, sum & 0xFF, 0xFF);
    // A record joins the block if it starts right behind it and still fits. The test against
    // blockStart stops a merge across the 64-bit wrap: a block of 16 bytes at FFFFFFFFFFFFFFF0
    // ends at 0, yet a record for address 0 starts a new block.
    bool continues = g_sr.blockCount && address == g_sr.blockStart + g_sr.blockCount &&
                     address >= g_sr.blockStart &&
                     g_sr.blockCount + uint32_t(length) <= std::min(ctx.blockSize, IMG_MERGE_LIMIT);
    if (!continues) {
        FlushBlock(ctx);
        g_sr.blockStart = address;
    }
    std::copy(g_sr.data, g_sr.data + length, g_sr.block + g_sr.blockCount);
    g_sr.blockCount += uint32_t(length);
    return true;
}

int SrecLoad(ImageContext &ctx)
{
    Start(ctx);
    // SRecord leaves the last run unwritten in g_sr.block, which is why the loop is given
    // FlushBlock too.
    return IMG_RecordLoop(ctx, g_sr.reader, " $>;", 'S', SRecord, FlushBlock);
}

template <int Kind> int SrecSave(ImageContext &ctx)
{
    const SrecKind &kind = kKinds[Kind - 1];
    ImageWriter &w = g_sr.writer;
    w.lineEnd = IMG_TextLineEnd();
    uint64_t address = 0;
    // Whole records per block: no record is split between two blocks.
    uint32_t count = ctx.blockSize - ctx.blockSize % g_sr.recordLength;
    // A failed read means the end of the data: the closing line goes out and the step reports 0.
    if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, g_sr.data, &count)) {
        w.buffer += kind.termination;
        w.Line(ctx);
        w.Flush(ctx);
        return 0;
    }
    // Nothing was read this time, but the data has not ended, so no record is written.
    if (count == 0)
        return 1;
    uint64_t a = address + g_sr.offset;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = std::min(g_sr.recordLength, count - done);
        uint64_t at = a + done;
        // A record names its address in full, or is not written at all.
        if (at > kind.highest || (Kind < 4 && at < a))
            IMG_RaiseTooHigh(ctx, at);
        uint32_t countByte = uint32_t(kind.addressBytes) + n + 1;
        uint32_t sum = countByte;
        // Room for 'S', the type digit and 256 pairs: the count byte and the up to 255 bytes it
        // counts. SrecSaveOptions keeps the record length within this.
        char line[2 + 2 * 256];
        char *p = line;
        *p++ = 'S';
        *p++ = char('0' + Kind);
        p = IMG_PutPair(p, uint8_t(countByte));
        for (int i = kind.addressBytes - 1; i >= 0; --i) {
            uint8_t b = uint8_t(at >> (8 * i));
            p = IMG_PutPair(p, b);
            sum += b;
        }
        for (uint32_t i = 0; i < n; ++i) {
            p = IMG_PutPair(p, g_sr.data[done + i]);
            sum += g_sr.data[done + i];
        }
        // The complement makes the sum FF. S1 with data AA BB at 1234: 05 + 12 + 34 + AA + BB =
        // 1B0, low byte B0, so 4F is written.
        p = IMG_PutPair(p, uint8_t(~sum));
        w.buffer.append(line, size_t(p - line));
        w.Line(ctx);
        done += n;
    }
    return 1;
}

void SrecSaveEnd(ImageContext &ctx)
{
    IMG_FlushAtEnd(ctx, g_sr.writer);
}

// ---- TekHex ---------------------------------------------------------------

// Longest address of a data record, hex digits.
constexpr int kTekMaxAddressDigits = 16;

// TekHex sums the values of single digits, not of byte pairs.
int TekDigit(ImageContext &ctx, uint32_t *sum)
{
    int v = Digit(ctx);
    *sum += uint32_t(v);
    return v;
}

int TekHexLoad(ImageContext &ctx)
{
    Start(ctx);
    uint32_t deadline = IMG_Deadline(ctx);
    for (;;) {
        int c = g_sr.reader.Get(ctx);
        if (c == '\r' || c == '\n')
            continue;
        if (c < 0 || c == 0x1A)
            return 0;
        if (c != '%')
            IMG_RaiseWrongChar(ctx, g_sr.reader.Last(), c);
        uint32_t sum = 0;
        int length = TekDigit(ctx, &sum) << 4;
        length |= TekDigit(ctx, &sum);
        int type = g_sr.reader.Get(ctx);
        if (type < 0)
            IMG_RaiseEof(ctx, g_sr.reader.next);
        int64_t typeAt = g_sr.reader.Last();
        // The type character counts with its digit value, so '6' adds 6.
        sum += uint32_t(type - '0');
        // The stated length includes its own two digits and the type. In %0B6293100AA it is 11,
        // leaving 8: two checksum digits, the address length, three address digits and two data
        // digits. The digits sum to 0+11+6+3+1+0+0+10+10 = 41, the stated 29 hex.
        int rest = length - 3; // characters after the type
        if (rest < 0)
            IMG_RaiseWrongChar(ctx, typeAt, type);
        if (type != '6') {
            for (int i = 0; i < rest; ++i)
                if (g_sr.reader.Get(ctx) < 0)
                    IMG_RaiseWrongChar(ctx, g_sr.reader.next, 0);
        } else {
            // Read with Byte rather than TekDigit, because the checksum digits do not count
            // towards the sum.
            int stated = Byte(ctx);
            int lengthChar = g_sr.reader.Get(ctx);
            if (lengthChar < 0)
                IMG_RaiseEof(ctx, g_sr.reader.next);
            int digits = lengthChar - '0';
            // The address and the two checksum digits must fit the record.
            if (digits < 1 || digits > kTekMaxAddressDigits || digits > rest - 3)
                IMG_RaiseWrongChar(ctx, g_sr.reader.Last(), lengthChar);
            sum += uint32_t(digits);
            uint64_t address = 0;
            for (int i = 0; i < digits; ++i)
                address = address << 4 | uint64_t(TekDigit(ctx, &sum));
            int dataChars = rest - 3 - digits;
            if (dataChars % 2)
                IMG_RaiseWrongChar(ctx, typeAt, type);
            int n = dataChars / 2;
            for (int i = 0; i < n; ++i) {
                // Read in a statement of its own: C++ does not fix the order in which two calls
                // within one | expression run, and the digits could swap.
                int high = TekDigit(ctx, &sum);
                g_sr.data[i] = uint8_t(high << 4 | TekDigit(ctx, &sum));
            }
            if ((sum & 0xFF) != uint32_t(stated))
                IMG_WarnChecksum(ctx, sum & 0xFF, uint32_t(stated));
            if (n)
                IMG_WriteBlock(ctx, IMG_SPACE_RECORD, address + g_sr.offset, g_sr.data, uint32_t(n));
        }
        // Tested between records, so a step that returns 1 resumes at the start of a record.
        if (IMG_DeadlinePassed(deadline))
            return 1;
    }
}

int NotForSaving(ImageContext &ctx)
{
    // No return follows, so this relies on IMG_RaiseError not coming back.
    IMG_RaiseError(ctx, "#notimp");
}

void NoSaveOptions(ImageContext &ctx, const ImageOptions &)
{
    IMG_RaiseError(ctx, "#notimp");
}

} // namespace

// The kind affects saving alone; the load entries are the same for all four formats.
#define KV7_SREC_FORMAT(kind, label)                                                                  \
    {                                                                                                 \
        .loadInit = SrecInit, .loadOptions = SrecLoadOptions, .loadBegin = IMG_BeginAlways,           \
        .loadStep = SrecLoad, .loadEnd = IMG_EndNothing, .saveInit = SrecInit,                        \
        .saveOptions = SrecSaveOptions<kind>, .saveBegin = IMG_BeginAlways, .saveStep = SrecSave<kind>, \
        .saveEnd = SrecSaveEnd, .name = label,                                                        \
    }

const ImageFormat IMG_S1Record = KV7_SREC_FORMAT(1, "S1Record");
const ImageFormat IMG_S2Record = KV7_SREC_FORMAT(2, "S2Record");
const ImageFormat IMG_S3Record = KV7_SREC_FORMAT(3, "S3Record");
const ImageFormat IMG_S4Record = KV7_SREC_FORMAT(4, "S4Record");

const ImageFormat IMG_TekHex = {
    .loadInit = SrecInit,
    .loadOptions = SrecLoadOptions,
    .loadBegin = IMG_BeginAlways,
    .loadStep = TekHexLoad,
    .loadEnd = IMG_EndNothing,
    .saveInit = SrecInit,
    .saveOptions = NoSaveOptions,
    .saveBegin = IMG_BeginAlways,
    .saveStep = NotForSaving,
    .saveEnd = IMG_EndNothing,
    .name = "TekHex",
};
