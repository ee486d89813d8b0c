// ZIP_: the gzip writer. A DEFLATE compressor of the system's own with its
// fixed match strategies per level, fed in chunks, writing one gzip member:
//
//   +----+----+----+-----+-----------+-----+----+
//   | 1F | 8B | 08 | FLG | MTIME (4) | XFL | OS |  FLG 0, MTIME 0, OS 3,
//   +----+----+----+-----+-----------+-----+----+  XFL 4 (level 1), 2 (9), else 0
//   | dynamic-Huffman blocks only (BTYPE 2)     |
//   +-------------------------------------------+
//   | CRC-32 (4, LE) | input size mod 2^32 (4, LE) |
//   +------------------------------------------------+
//
// The memory-image saver drives the chunk interface itself (level 6, CRC
// on); ZIP_Compress runs the whole loop of the ZIP command over a source
// and a sink.
// Sources: deflate.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/codec.h"

struct ZipState;

constexpr int ZIP_DEFAULT_LEVEL = 6;
// Input read per turn of ZIP_Compress.
constexpr size_t ZIP_CHUNK_SIZE = 65536;

// The most output one ZIP_DeflateChunk call with `length` input bytes can
// produce, ZIP_DeflateEnd included: every entry still pending (up to 32766)
// and every entry the call makes may be coded at 48 bits, blocks can close
// every 4096 entries with a header each, plus the gzip header, the bit
// carry and the trailer. Callers size their output buffers with it.
constexpr size_t ZIP_ChunkOutputMax(size_t length)
{
    size_t entries = 32766 + length + 262;
    size_t blocks = entries / 4096 + 2;
    return (entries * 48 + blocks * 4520) / 8 + 64;
}
// The output buffer of ZIP_Compress (and of the memory-image saver's
// 65536-byte chunks).
constexpr size_t ZIP_CHUNK_OUTPUT_SIZE = ZIP_ChunkOutputMax(ZIP_CHUNK_SIZE);

// Builds the shared static tables (also done on first use).
void ZIP_InitStaticTables();
// A new stream at `level` 1 to 9, computing the CRC-32 of the input when
// `crc` is set; null when memory runs out.
ZipState *ZIP_DeflateBegin(int level, bool crc);
// Compresses `length` bytes of `input`; returns the bytes written to
// `output`, which must hold ZIP_ChunkOutputMax(length). The first call
// writes the header first; output appears only when a block closes.
size_t ZIP_DeflateChunk(ZipState *state, const uint8_t *input, uint8_t *output, size_t length);
// Codes what is left, closes the last block, writes the trailer and frees
// the state; returns the bytes written (output of ZIP_ChunkOutputMax(0)).
size_t ZIP_DeflateEnd(ZipState *state, uint8_t *output);
// Frees a stream without writing anything (an interrupted ZIP).
void ZIP_DeflateAbandon(ZipState *state);

// Compresses all of `source` into one gzip member on `sink`: CODEC_OK,
// CODEC_INTERRUPTED, CODEC_READ_FAILED or CODEC_WRITE_FAILED. `total` is
// the input size for the progress hook (0 when unknown). An empty input
// gives the valid empty member.
int ZIP_Compress(const CodecSource &source, const CodecSink &sink, int level,
                 const CodecProgress *progress, uint64_t total);

// Test hooks: the entries recorded in the open block, and the input count
// that the trailer's size field is taken from.
size_t ZIP_TestPendingEntries(const ZipState *state);
void ZIP_TestSetInputCount(ZipState *state, uint64_t count);
