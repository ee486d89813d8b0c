// Intel hex images: ':' count, 16-bit address, type, data, checksum.
// Loading merges data records into blocks and reads extended segment (02)
// and linear (04, and 05 as a 32-bit base) addresses; saving writes data
// records behind an extended address record of the chosen kind.
#include "instruments/loaders/img.h"

#include <algorithm>

#include "core/interp/err.h"

namespace {

// The count byte of a record holds at most this many data bytes.
constexpr uint32_t kMaxRecordLength = 255;

struct IntelState {
    uint64_t offset = 0;
    uint64_t segmentBase = 0;
    uint64_t linearBase = 0;
    bool noCombine = true;
    uint32_t unit = 1;
    int extendedKind = 0; // 0 type 02, 1 TYPE4, 2 TYPE5
    uint32_t recordLength = 32;
    uint64_t currentBase = ~uint64_t(0); // none written yet
    bool started = false;
    // The block being merged: its start address (record units applied,
    // before the bases), its bases and its bytes.
    uint64_t blockStart = 0;
    uint64_t blockBases = 0;
    uint32_t blockCount = 0;
    uint8_t block[IMG_MERGE_LIMIT];
    uint8_t data[IMG_BLOCK_SIZE];
    ImageReader reader;
    ImageWriter writer;
};
IntelState g_ih;

void IntelInit(ImageContext &)
{
    g_ih.offset = g_ih.segmentBase = g_ih.linearBase = 0;
    g_ih.noCombine = true;
    g_ih.unit = 1;
    g_ih.extendedKind = 0;
    g_ih.recordLength = 32;
    g_ih.currentBase = ~uint64_t(0);
    g_ih.started = false;
    g_ih.blockCount = 0;
    g_ih.writer.buffer.clear();
}

void TakeOptions(const ImageOptions &options)
{
    if (options.hasOffset)
        g_ih.offset = options.offset;
    if (options.combine >= 0)
        g_ih.noCombine = options.combine == 0;
    if (options.addressUnit)
        g_ih.unit = options.addressUnit;
    if (options.extendedKind >= 0)
        g_ih.extendedKind = options.extendedKind;
    if (options.hasRecordLength) {
        // A record's count byte holds 255 at most.
        IMG_CheckRecordLength(options.recordLength, kMaxRecordLength);
        g_ih.recordLength = options.recordLength;
    }
}

void IntelLoadOptions(ImageContext &, const ImageOptions &options)
{
    TakeOptions(options);
}

void IntelSaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
    TakeOptions(options);
}

void FlushBlock(ImageContext &ctx)
{
    if (g_ih.blockCount == 0)
        return;
    uint32_t n = g_ih.blockCount;
    g_ih.blockCount = 0;
    IMG_WriteBlock(ctx, IMG_SPACE_RECORD, g_ih.blockStart + g_ih.offset + g_ih.blockBases, g_ih.block, n);
}

int ReadByte(ImageContext &ctx)
{
    return IMG_ReadHexByte(ctx, g_ih.reader);
}

bool Record(ImageContext &ctx)
{
    int count = ReadByte(ctx);
    int high = ReadByte(ctx), low = ReadByte(ctx);
    int type = ReadByte(ctx);
    uint64_t address = uint64_t(high << 8 | low);
    if (g_ih.unit > 1)
        address *= g_ih.unit;
    uint8_t *data = g_ih.data;
    uint32_t sum = uint32_t(count + high + low + type);
    for (int i = 0; i < count; ++i) {
        data[i] = uint8_t(ReadByte(ctx));
        sum += data[i];
    }
    sum += uint32_t(ReadByte(ctx));
    if (sum & 0xFF)
        IMG_WarnChecksum(ctx, sum & 0xFF, 0);
    uint64_t bases = g_ih.linearBase + g_ih.segmentBase;
    bool continues = type == 0 && g_ih.blockCount && g_ih.blockBases == bases &&
                     address == g_ih.blockStart + g_ih.blockCount && address >= g_ih.blockStart &&
                     g_ih.blockCount + uint32_t(count) <= std::min(ctx.blockSize, IMG_MERGE_LIMIT);
    if (!continues) {
        FlushBlock(ctx);
        g_ih.blockStart = address;
        g_ih.blockBases = bases;
    }
    uint64_t scale = g_ih.unit > 1 ? g_ih.unit : 1;
    switch (type) {
    case 0:
        std::copy(data, data + count, g_ih.block + g_ih.blockCount);
        g_ih.blockCount += uint32_t(count);
        break;
    case 2:
        if (count >= 2) {
            g_ih.segmentBase = uint64_t(data[0] << 8 | data[1]) * 16 * scale;
            if (g_ih.noCombine)
                g_ih.linearBase = 0;
        }
        break;
    case 4:
    case 5:
        if (count >= (type == 4 ? 2 : 4)) {
            uint64_t value = type == 4 ? uint64_t(data[0] << 8 | data[1]) << 16
                                       : uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 |
                                             uint64_t(data[2]) << 8 | data[3];
            g_ih.linearBase = value * scale;
            if (g_ih.noCombine)
                g_ih.segmentBase = 0;
        }
        break;
    default:
        break; // end of file, start addresses and others: checked, ignored
    }
    return true;
}

int IntelLoad(ImageContext &ctx)
{
    if (!g_ih.started) {
        g_ih.started = true;
        g_ih.reader.Attach(ctx.file);
    }
    return IMG_RecordLoop(ctx, g_ih.reader, " $*", ':', Record, FlushBlock);
}

// One record: ':', count, address, type, data, checksum, CR LF.
void PutRecord(ImageContext &ctx, uint32_t address, uint8_t type, const uint8_t *data, uint32_t n)
{
    char line[1 + 2 * (4 + kMaxRecordLength + 1)];
    char *p = line;
    *p++ = ':';
    uint32_t sum = n + (address >> 8 & 0xFF) + (address & 0xFF) + type;
    p = IMG_PutPair(p, uint8_t(n));
    p = IMG_PutPair(p, uint8_t(address >> 8));
    p = IMG_PutPair(p, uint8_t(address));
    p = IMG_PutPair(p, type);
    for (uint32_t i = 0; i < n; ++i) {
        p = IMG_PutPair(p, data[i]);
        sum += data[i];
    }
    p = IMG_PutPair(p, uint8_t(0x100 - (sum & 0xFF)));
    g_ih.writer.buffer.append(line, size_t(p - line));
    g_ih.writer.Line(ctx);
}

// The extended address records, by kind: the record type, the alignment
// of the base, how far the value is shifted from it, its largest value and
// its bytes.
struct ExtendedKind {
    uint8_t type;
    uint64_t alignMask;
    int shift;
    uint64_t highest;
    uint32_t bytes;
};
constexpr ExtendedKind kExtendedKinds[] = {
    {.type = 2, .alignMask = ~uint64_t(0xF), .shift = 4, .highest = 0xFFFF, .bytes = 2},
    {.type = 4, .alignMask = ~uint64_t(0xFFFF), .shift = 16, .highest = 0xFFFF, .bytes = 2},
    {.type = 5, .alignMask = ~uint64_t(0xFFFF), .shift = 0, .highest = 0xFFFFFFFF, .bytes = 4},
};

// Writes the extended address record that makes unitAddress reachable; a
// base the record cannot name is refused.
void PutExtended(ImageContext &ctx, uint64_t unitAddress, uint64_t byteAddress)
{
    const ExtendedKind &kind = kExtendedKinds[g_ih.extendedKind];
    uint64_t base = unitAddress & kind.alignMask;
    uint64_t value = base >> kind.shift;
    if (value > kind.highest)
        IMG_RaiseTooHigh(ctx, byteAddress);
    uint8_t data[4];
    for (uint32_t i = 0; i < kind.bytes; ++i)
        data[i] = uint8_t(value >> (8 * (kind.bytes - 1 - i)));
    PutRecord(ctx, 0, kind.type, data, kind.bytes);
    g_ih.currentBase = base;
}

int IntelSave(ImageContext &ctx)
{
    g_ih.writer.lineEnd = "\r\n";
    uint64_t address = 0;
    // Whole address units per block, so that no unit is split.
    uint32_t count = ctx.blockSize - ctx.blockSize % g_ih.unit;
    if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, g_ih.data, &count)) {
        g_ih.writer.buffer += ":00000001FF\r\n\x1A";
        g_ih.writer.Flush(ctx);
        return 0;
    }
    if (count == 0)
        return 1;
    uint64_t a = address + g_ih.offset;
    uint32_t unit = g_ih.unit;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = std::min(g_ih.recordLength, count - done);
        uint64_t byteAddress = a + done;
        uint64_t units = byteAddress / unit;
        uint64_t unitLength = (n + unit - 1) / unit;
        if (g_ih.currentBase == ~uint64_t(0) || units < g_ih.currentBase ||
            units + unitLength > g_ih.currentBase + 0x10000)
            PutExtended(ctx, units, byteAddress);
        PutRecord(ctx, uint32_t(units - g_ih.currentBase), 0, g_ih.data + done, n);
        done += n;
    }
    if (g_ih.writer.buffer.size() >= 65536)
        g_ih.writer.Flush(ctx);
    return 1;
}

void IntelSaveEnd(ImageContext &ctx)
{
    // What is still buffered reaches the file before it closes (also after
    // an error, where the file keeps what was written).
    IMG_FlushAtEnd(ctx, g_ih.writer);
}

} // namespace

const ImageFormat IMG_IntelHex = {
    .loadInit = IntelInit,
    .loadOptions = IntelLoadOptions,
    .loadBegin = IMG_BeginAlways,
    .loadStep = IntelLoad,
    .loadEnd = IMG_EndNothing,
    .saveInit = IntelInit,
    .saveOptions = IntelSaveOptions,
    .saveBegin = IMG_BeginAlways,
    .saveStep = IntelSave,
    .saveEnd = IntelSaveEnd,
    .name = "IntelHex",
};
