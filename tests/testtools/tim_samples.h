// Sample recordings for the analyser's tests, written by the test itself:
// a documented pattern per mode and seeded random files.
//
// The pattern of sample i (in every mode): stamp i x 256 plus the sample's
// quarter mark in bits 6-7 of its record; pod A counts i (mod 256), pod B
// stays 0x5A, C0 glitches high at the indices in kGlitches. Mode 0 puts
// pods A to D into one record (D stays 0); mode 1 pods A and B of two
// samples; mode 2 pod A of four samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instruments/analyzer/tim.h"

namespace timtest {

inline constexpr int32_t kGlitches[] = {5, 77, 1000, 40001};

// The bytes of an analyser file of count samples of the pattern.
std::string PatternFile(uint32_t mode, uint32_t count);
// The bytes of an analyser file of count samples with random channels and
// stamps (seeded).
std::string RandomFile(uint32_t mode, uint32_t count, uint32_t seed);
// A file of the given header and records as they stand.
std::string FileOf(const TimFileHeader &header, const std::vector<TimSampleRecord> &records);
// The channel value sample i of a file holds (before any move): what a
// per-sample reader must give.
uint32_t SampleOf(const std::string &file, int32_t i);

} // namespace timtest
