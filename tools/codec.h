// CODEC_: what the codec engines of tools/ share: the reader and writer
// callbacks they work through, memory adaptors for both, and the one CRC-32
// of the gzip writer and reader.
//
// The engines (ZIP_, UNZIP_, PACK_, CRYPT_, UNAR_) never open a file: a
// caller hands them a source, a sink and, where the work is long, a progress
// hook. The file commands wrap the core file layer in these; tests and the
// memory-image code wrap buffers.
// Sources: codec.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Where an engine takes its input.
struct CodecSource {
    // Reads up to `size` bytes into `data`: the count read, 0 at the end of
    // the input, -1 on a read error. Called only with size > 0.
    long (*read)(void *context, uint8_t *data, size_t size);
    void *context;
};

// Where an engine puts its output.
struct CodecSink {
    // Writes `size` bytes; false on a write error (the engine stops).
    bool (*write)(void *context, const uint8_t *data, size_t size);
    void *context;
};

// Progress and break, asked once per input block of an engine. May be null.
struct CodecProgress {
    // `done` input bytes of `total` (0 when unknown) are processed; true
    // when the user broke off, which ends the work as interrupted.
    bool (*step)(void *context, uint64_t done, uint64_t total);
    void *context;
};

// Outcome of a whole run of an engine over a source and a sink.
enum CodecStatus : int {
    CODEC_OK = 0,
    CODEC_INTERRUPTED = -1, // the progress hook reported a break
    CODEC_WRITE_FAILED = -2,
    CODEC_READ_FAILED = -3,
    CODEC_FORMAT_ERROR = -4, // the input is no valid file of the format
    CODEC_TOO_LARGE = -5,    // the input does not fit the format's size field
    CODEC_BAD_MAGIC = -6,    // an enciphered file of another kind ("#crypt_invmagic")
    CODEC_WRONG_KEY = -7,    // the pass phrase does not fit the file ("#crypt_wrongkey")
    CODEC_WEAK_KEY = -8,     // the pass phrase folds to a DES weak key
    CODEC_SHORT_INPUT = -9,  // the data ends before the header's size
};

// A source that reads a buffer the caller keeps alive.
struct CodecMemorySource {
    std::span<const uint8_t> data;
    size_t position = 0;
    // Largest count one read returns (0 = no limit): tests cut the input
    // into pieces this way.
    size_t piece = 0;
    CodecSource Source();
};

// A sink that appends to a vector; `limit` bytes at most (0 = none), a
// write past it fails.
struct CodecVectorSink {
    std::vector<uint8_t> bytes;
    size_t limit = 0;
    CodecSink Sink();
};

// Reads up to `size` bytes, repeating short reads until the end: the count
// read, -1 on a read error.
long CODEC_ReadFull(const CodecSource &source, uint8_t *data, size_t size);
// Asks the progress hook; false when there is none.
bool CODEC_Break(const CodecProgress *progress, uint64_t done, uint64_t total);

// CRC-32 of RFC 1952: start with 0, feed the bytes, the result is the value
// of the trailer.
uint32_t CODEC_Crc32(uint32_t crc, const uint8_t *data, size_t size);

// Little-endian fields of the file formats.
inline uint32_t CODEC_GetLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void CODEC_PutLe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
