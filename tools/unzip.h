// UNZIP_: the gzip reader. Decodes every member of a gzip file (RFC 1952
// around RFC 1951 DEFLATE) from a source to a sink and answers 0 or -1;
// the callers (UNZIP, the memory-image loader) report "#com_unzipf".
//
// Checked, each failing with -1: ID1 ID2 CM, reserved FLG bits 5 to 7,
// block types, stored LEN/NLEN, code counts and code lengths, codes that a
// table does not hold, distances before the member's first byte, the end
// of the input before a member's trailer, the CRC-32 and the size of every
// member, and bytes other than zero after the last member. FHCRC is
// skipped unchecked.
// Sources: inflate.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/codec.h"

// Input taken from the source per read (and per progress call).
constexpr size_t UNZIP_INPUT_SIZE = 32768;

// Test hook: what the decoder saw, block by block.
struct UnzipTrace {
    // A block ended: its type (0 stored, 1 fixed, 2 dynamic), whether it
    // was the last of its member, and how many literals and matches it held.
    void (*block)(void *context, int type, bool final, uint32_t entries);
    // A match was copied.
    void (*match)(void *context, unsigned length, unsigned distance);
    void *context;
};

// Decodes all of `source` to `sink`: 0 when every member decoded and its
// trailer matched, -1 for every failure (a break by the progress hook
// included). Bytes written before a failure stay written.
int UNZIP_Decode(const CodecSource &source, const CodecSink &sink,
                 const CodecProgress *progress = nullptr, uint64_t total = 0,
                 const UnzipTrace *trace = nullptr);
