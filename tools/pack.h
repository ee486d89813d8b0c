// PACK_: the packed-file format, an LZW code stream of 9- and 10-bit codes:
//
//   offset  size
//        0     4  magic "KV7" and a zero byte
//        4     4  size before packing (LE, 32 bits)
//        8  rest  codes, least significant bit first; the last byte is
//                 completed with zero bits; no end code
//
// Codes 0..255 are single bytes, 256 widens the codes by one bit, 257
// resets the dictionary (width 9), 258..1023 are dictionary entries in the
// order they were made. Every code but the first after the start or a
// reset makes an entry: the previous code's string and the first byte of
// this code's string.
// Sources: pack.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/codec.h"

constexpr size_t PACK_HEADER_SIZE = 8;
constexpr uint8_t PACK_MAGIC[4] = {'K', 'V', '7', 0};
// Input taken per encoding and decoding step.
constexpr size_t PACK_CHUNK_SIZE = 4096;
// Output area of PACK_EncodeChunk for PACK_CHUNK_SIZE input bytes.
constexpr size_t PACK_ENCODE_OUTPUT_SIZE = 8192;
// The decoder's output area holds its limit plus the longest string.
constexpr size_t PACK_LONGEST_STRING = 1024;

struct PackEncoder;
struct PackDecoder;

// A new encoder whose current string is `first` (the first input byte);
// null when memory runs out.
PackEncoder *PACK_BeginEncode(uint8_t first);
// Encodes `length` bytes; returns the complete bytes written to `output`,
// which must hold 2 * length + 8 bytes (the count is less; the bytes behind
// it may be scratched). The partly filled byte is carried to the next
// call.
size_t PACK_EncodeChunk(PackEncoder *encoder, const uint8_t *input, uint8_t *output, size_t length);
// Emits the last code and the partly filled byte, frees the encoder and
// returns the bytes written (`output` must hold 8).
size_t PACK_EndEncode(PackEncoder *encoder, uint8_t *output);
// Frees an encoder without output (an interrupted PACK).
void PACK_AbandonEncode(PackEncoder *encoder);

// A new decoder, or null when memory runs out; free it with
// PACK_FreeDecoder.
PackDecoder *PACK_CreateDecoder();
void PACK_FreeDecoder(PackDecoder *decoder);
// Decodes codes into `output` (which holds limit + PACK_LONGEST_STRING
// bytes); returns the bytes written, or -1 on a format error. New input is
// taken only when the previous input is used up: call again with the same
// input while PACK_DecoderHasInput says so. Stops once more than `limit`
// bytes are written.
long PACK_DecodeChunk(PackDecoder *decoder, const uint8_t *input, size_t length, uint8_t *output,
                      size_t limit);
bool PACK_DecoderHasInput(const PackDecoder *decoder);

// Input parsed by one thread of PACK_Pack, and the threads at work at once.
constexpr size_t PACK_SEGMENT_SIZE = size_t(4) << 20;
constexpr size_t PACK_PARSE_THREADS = 4;

// The whole PACK: the header with `size` (the source's size) and the codes
// of all of `source`, read and parsed in segments of `segmentSize` bytes
// (at least 2; the bytes do not depend on it), the progress asked once a
// segment. With `parallel` the segments' parses run on threads of their own;
// a caller whose thread may use one processor only passes false (the
// parses would take turns with the real one and cost it half again its
// time), and the calling thread parses alone. The bytes are the same.
// CODEC_OK, CODEC_INTERRUPTED, CODEC_READ_FAILED, CODEC_WRITE_FAILED.
int PACK_Pack(const CodecSource &source, const CodecSink &sink, uint32_t size,
              const CodecProgress *progress, size_t segmentSize = PACK_SEGMENT_SIZE, bool parallel = true);
// The whole UNPACK: CODEC_OK, CODEC_FORMAT_ERROR ("#com_unpackf": wrong
// magic, a bad code, or a decoded size other than the header's),
// CODEC_READ_FAILED, CODEC_WRITE_FAILED or CODEC_INTERRUPTED. Output
// written before a failure stays written.
int PACK_Unpack(const CodecSource &source, const CodecSink &sink, const CodecProgress *progress);
