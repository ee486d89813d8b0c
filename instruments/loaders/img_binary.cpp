// Binary and pure-hex images: raw memory without addresses, file byte k at
// window offset k. Binary is the bytes as they stand, PureHex the same bytes
// as two hex digits each.
#include "instruments/loaders/img.h"

#include <algorithm>
#include <cstring>

#include "core/interp/err.h"

namespace {

struct RawState {
    uint64_t skip = 0;     // OFFSET / SKIP: file bytes (decoded bytes for PureHex) dropped
    uint64_t position = 0; // next window offset a load writes
    bool started = false;
    bool zip = false;
    ImageReader reader;
    ImageWriter writer;
    uint8_t buffer[IMG_BLOCK_SIZE];
};
RawState g_raw;

void RawInit(ImageContext &ctx)
{
    g_raw.skip = g_raw.position = 0;
    g_raw.started = g_raw.zip = false;
    g_raw.writer.buffer.clear();
    ctx.base = 0;
}

void TakeSkip(const ImageOptions &options)
{
    if (options.hasOffset)
        g_raw.skip = options.offset;
}

void BinaryLoadOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_BINARY, options.window, false);
    TakeSkip(options);
    if (options.zip)
        IMG_RaiseNoGzip(ctx);
}

void PureHexLoadOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, false);
    TakeSkip(options);
}

void BinarySaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
    if (options.zip)
        IMG_RaiseNoGzip(ctx);
    ctx.append = options.append;
}

void PureHexSaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
}

int BinaryLoad(ImageContext &ctx)
{
    if (!g_raw.started) {
        g_raw.started = true;
        if (g_raw.skip && FILE_Seek64(ctx.file, int64_t(std::min<uint64_t>(g_raw.skip, INT64_MAX))) < 0)
            IMG_RaiseFileError(ctx);
    }
    int64_t n = FILE_Read(ctx.file, g_raw.buffer, ctx.blockSize);
    if (n < 0)
        IMG_RaiseFileError(ctx);
    if (n == 0)
        return 0;
    int r = IMG_WriteBlock(ctx, IMG_SPACE_DATA, g_raw.position, g_raw.buffer, uint32_t(n));
    g_raw.position += uint64_t(n);
    if (r == 0) {
        // The window ended: the rest of the file goes nowhere.
        int64_t size = FILE_Size64(ctx.file), at = FILE_Tell64(ctx.file);
        if (size > at && at >= 0)
            ctx.dropped += uint64_t(size - at);
    }
    return r;
}

int PureHexLoad(ImageContext &ctx)
{
    if (!g_raw.started) {
        g_raw.started = true;
        g_raw.reader.Attach(ctx.file);
    }
    uint32_t n = 0;
    int high = -1;
    bool end = false;
    while (n < IMG_BLOCK_SIZE) {
        int c = g_raw.reader.Get(ctx);
        if (c < 0) {
            end = true; // a single digit left over is dropped
            break;
        }
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        int v = IMG_HexValue(c);
        if (v < 0)
            IMG_RaiseWrongChar(ctx, g_raw.reader.Last(), c);
        if (high < 0) {
            high = v;
            continue;
        }
        g_raw.buffer[n++] = uint8_t(high << 4 | v);
        high = -1;
    }
    uint32_t from = uint32_t(std::min<uint64_t>(g_raw.skip, n));
    g_raw.skip -= from;
    if (n > from) {
        IMG_WriteBlock(ctx, IMG_SPACE_DATA, g_raw.position, g_raw.buffer + from, n - from);
        g_raw.position += n - from;
    }
    return !end && n == IMG_BLOCK_SIZE;
}

// Writes the bytes of one chunk in the format.
using RawWrite = void (*)(ImageContext &ctx, const uint8_t *bytes, uint32_t n);

void BinaryWrite(ImageContext &ctx, const uint8_t *bytes, uint32_t n)
{
    if (FILE_Write(ctx.file, bytes, n) < 0)
        IMG_RaiseFileError(ctx);
}

void PureHexWrite(ImageContext &ctx, const uint8_t *bytes, uint32_t n)
{
    ImageWriter &w = g_raw.writer;
    w.lineEnd = "\r\n";
    for (uint32_t i = 0; i < n; i += 64) {
        for (uint32_t k = i; k < std::min(n, i + 64); ++k)
            IMG_PutHex(w.buffer, bytes[k], 2);
        w.Line(ctx);
    }
    w.Flush(ctx);
}

int RawSave(ImageContext &ctx, RawWrite write)
{
    uint64_t address = 0;
    uint32_t count = ctx.blockSize;
    if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, g_raw.buffer, &count))
        return 0;
    if (count == 0)
        return 1;
    // A gap from the end of the data written so far is filled with zeros.
    static const uint8_t zeros[IMG_BLOCK_SIZE] = {};
    while (address > ctx.base) {
        uint32_t n = uint32_t(std::min<uint64_t>(address - ctx.base, IMG_BLOCK_SIZE));
        write(ctx, zeros, n);
        ctx.base += n;
    }
    write(ctx, g_raw.buffer, count);
    ctx.base = address + count;
    return 1;
}

int BinarySave(ImageContext &ctx)
{
    return RawSave(ctx, BinaryWrite);
}

int PureHexSave(ImageContext &ctx)
{
    return RawSave(ctx, PureHexWrite);
}

} // namespace

const ImageFormat IMG_Binary = {
    .loadInit = RawInit,
    .loadOptions = BinaryLoadOptions,
    .loadBegin = IMG_BeginAlways,
    .loadStep = BinaryLoad,
    .loadEnd = IMG_EndNothing,
    .saveInit = RawInit,
    .saveOptions = BinarySaveOptions,
    .saveBegin = IMG_BeginAlways,
    .saveStep = BinarySave,
    .saveEnd = IMG_EndNothing,
    .name = "Binary",
};

const ImageFormat IMG_PureHex = {
    .loadInit = RawInit,
    .loadOptions = PureHexLoadOptions,
    .loadBegin = IMG_BeginAlways,
    .loadStep = PureHexLoad,
    .loadEnd = IMG_EndNothing,
    .saveInit = RawInit,
    .saveOptions = PureHexSaveOptions,
    .saveBegin = IMG_BeginAlways,
    .saveStep = PureHexSave,
    .saveEnd = IMG_EndNothing,
    .name = "PureHex",
};
