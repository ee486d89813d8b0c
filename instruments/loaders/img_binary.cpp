// Binary and pure-hex images: raw memory without addresses, file byte k at
// window offset k. Binary is the bytes as they stand, PureHex the same bytes
// as two hex digits each.
#include "instruments/loaders/img.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/interp/err.h"
#include "tools/unzip.h"
#include "tools/zip.h"

namespace {

// Output room of one compressed block.
constexpr size_t kZipOutputSize = ZIP_ChunkOutputMax(IMG_BLOCK_SIZE);

// The deflate state of a ZIP save: freed unfinished when the save ends
// early.
struct Compressor {
    ZipState *state = nullptr;
    std::vector<uint8_t> output;
    ~Compressor() { Abandon(); }
    void Abandon()
    {
        if (state)
            ZIP_DeflateAbandon(state);
        state = nullptr;
        output = {};
    }
};

struct RawState {
    uint64_t skip = 0;     // OFFSET / SKIP: file bytes (decoded bytes for PureHex) dropped
    uint64_t position = 0; // next window offset a load writes
    bool started = false;
    bool zip = false;      // ZIP (save) or UNZIP (load)
    char tempName[FILE_PATH_MAX] = {}; // the decompressed copy of an UNZIP load
    Compressor compressor;
    ImageReader reader;
    ImageWriter writer;
    uint8_t buffer[IMG_BLOCK_SIZE];
    std::vector<uint8_t> piece; // the blocks of one step of a plain Binary save
};
RawState g_raw;

// Bytes a plain Binary save gathers per step.
constexpr size_t kDirectPiece = 1u << 20;

void RawInit(ImageContext &ctx)
{
    g_raw.skip = g_raw.position = 0;
    g_raw.started = g_raw.zip = false;
    g_raw.tempName[0] = '\0';
    g_raw.compressor.Abandon();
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
    g_raw.zip = options.zip;
}

void PureHexLoadOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, false);
    TakeSkip(options);
}

void BinarySaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
    g_raw.zip = options.zip;
    ctx.append = options.append;
    ctx.directOutput = !g_raw.zip;
}

void PureHexSaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
}

long ReadImage(void *context, uint8_t *data, size_t size)
{
    return long(FILE_Read(*static_cast<FileHandle *>(context), data, int64_t(size)));
}

bool WriteCopy(void *context, const uint8_t *data, size_t size)
{
    return FILE_Write(*static_cast<FileHandle *>(context), data, int64_t(size)) == int64_t(size);
}

// Decompresses the image into a temporary file, which takes its place.
void Unzip(ImageContext &ctx)
{
    FileHandle temp = FILE_OpenTempFile(g_raw.tempName, FILE_READ | FILE_WRITE);
    if (temp == -1) {
        g_raw.tempName[0] = '\0';
        IMG_RaiseFileError(ctx);
    }
    FileHandle image = ctx.file;
    bool ok = FILE_Seek64(image, 0) == 0 &&
              UNZIP_Decode(CodecSource{.read = ReadImage, .context = &image},
                           CodecSink{.write = WriteCopy, .context = &temp}) == 0;
    // From here on the copy is the context's file; the driver closes it.
    FILE_Close(image);
    ctx.file = temp;
    if (!ok)
        IMG_RaiseError(ctx, "#com_unzipf");
    if (FILE_Seek64(temp, 0) != 0)
        IMG_RaiseFileError(ctx);
}

// Closes and removes the decompressed copy.
void BinaryLoadEnd(ImageContext &ctx)
{
    if (!g_raw.tempName[0])
        return;
    if (ctx.file != -1)
        FILE_Close(ctx.file);
    ctx.file = -1;
    FILE_Remove(g_raw.tempName, 0);
    g_raw.tempName[0] = '\0';
}

int BinaryLoad(ImageContext &ctx)
{
    if (!g_raw.started) {
        g_raw.started = true;
        if (g_raw.zip)
            Unzip(ctx);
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
using RawWriter = void (*)(ImageContext &ctx, const uint8_t *bytes, uint32_t n);

void WriteOut(ImageContext &ctx, const uint8_t *bytes, size_t n)
{
    if (n && FILE_Write(ctx.file, bytes, int64_t(n)) < 0)
        IMG_RaiseFileError(ctx);
}

void BinaryWrite(ImageContext &ctx, const uint8_t *bytes, uint32_t n)
{
    if (!g_raw.zip) {
        WriteOut(ctx, bytes, n);
        return;
    }
    Compressor &z = g_raw.compressor;
    if (!z.state) {
        z.state = ZIP_DeflateBegin(ZIP_DEFAULT_LEVEL, true);
        if (!z.state)
            ERR_MemoryOverflow();
        z.output.resize(kZipOutputSize);
    }
    WriteOut(ctx, z.output.data(), ZIP_DeflateChunk(z.state, bytes, z.output.data(), n));
}

// Whatever way a save ends, the compressor goes with it.
void BinarySaveEnd(ImageContext &)
{
    g_raw.compressor.Abandon();
}

// The end of a ZIP save: the rest of the stream and its trailer.
void FinishZip(ImageContext &ctx)
{
    Compressor &z = g_raw.compressor;
    if (!z.state)
        return;
    size_t n = ZIP_DeflateEnd(z.state, z.output.data());
    z.state = nullptr;
    WriteOut(ctx, z.output.data(), n);
    z.Abandon();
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

// Writes the block in g_raw.buffer read from `address`, after zeros for a
// gap from the end of the data written so far.
int RawWrite(ImageContext &ctx, RawWriter write, uint64_t address, uint32_t count)
{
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

int RawSave(ImageContext &ctx, RawWriter write)
{
    uint64_t address = 0;
    uint32_t count = ctx.blockSize;
    if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, g_raw.buffer, &count)) {
        FinishZip(ctx);
        return 0;
    }
    if (count == 0)
        return 1;
    return RawWrite(ctx, write, address, count);
}

// A plain Binary save: the blocks of one step are gathered and written in
// one piece to the uncached file. A gap before a block is written the way
// RawSave writes it.
int DirectBinarySave(ImageContext &ctx)
{
    std::vector<uint8_t> &piece = g_raw.piece;
    piece.resize(kDirectPiece);
    size_t used = 0;
    auto flush = [&] {
        if (used != 0)
            WriteOut(ctx, piece.data(), used);
        used = 0;
    };
    while (used + ctx.blockSize <= piece.size()) {
        uint64_t address = 0;
        uint32_t count = ctx.blockSize;
        if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, piece.data() + used, &count)) {
            flush();
            return 0;
        }
        if (count == 0)
            break;
        if (address > ctx.base) {
            // Rare: the data gathered so far goes first, then the gap's
            // zeros and this block.
            std::memcpy(g_raw.buffer, piece.data() + used, count);
            flush();
            return RawWrite(ctx, BinaryWrite, address, count);
        }
        used += count;
        ctx.base = address + count;
    }
    flush();
    return 1;
}

int BinarySave(ImageContext &ctx)
{
    if (!g_raw.zip && ctx.directOutput && !ctx.append)
        return DirectBinarySave(ctx);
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
    .loadEnd = BinaryLoadEnd,
    .saveInit = RawInit,
    .saveOptions = BinarySaveOptions,
    .saveBegin = IMG_BeginAlways,
    .saveStep = BinarySave,
    .saveEnd = BinarySaveEnd,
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
