// Helpers of the codec tests: deterministic data, running the engines on
// buffers, and running the peer tools (gzip, ar, openssl) in a scratch
// directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/codec.h"

using Bytes = std::vector<uint8_t>;

// Reproducible pseudo-random bytes.
Bytes RandomBytes(size_t size, uint32_t seed);
// Bytes in which no three-byte string occurs twice (a 24-bit maximal
// linear feedback shift register read a byte at a time): nothing to match.
Bytes UniqueTrigramBytes(size_t size);
// Text-like bytes: words and line ends.
Bytes TextBytes(size_t size, uint32_t seed);
// Bytes shaped like program code: copies of earlier stretches at every
// distance (some changed in a byte), runs, and fresh random bytes, so that
// hash chains grow long and matches end anywhere.
Bytes ProgramLikeBytes(size_t size, uint32_t seed);
Bytes ToBytes(const std::string &text);

// A scratch directory removed by the destructor.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
    std::string File(const std::string &name) const { return path + "/" + name; }
};

void WriteFile(const std::string &path, const Bytes &data);
Bytes ReadFile(const std::string &path);
// Runs a shell command; its exit status.
int RunShell(const std::string &command);
// Runs a shell command and returns what it wrote to stdout.
Bytes RunCapture(const std::string &command);

// The engines over buffers.
Bytes Gzip(const Bytes &input, int level);
// -1 or 0 as the reader answers; `output` what it wrote.
int Gunzip(const Bytes &input, Bytes &output, size_t piece = 0);
