// Test data of the text player the project makes itself: the 6-bit texts of
// compressed arrays, run-length (RLC) texts of Boolean arrays, and the CRC
// statement of a program text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jamtools {

// The 6-bit alphabet text of a byte stream ('0'-'9', 'A'-'Z', 'a'-'z', '_',
// '@'), six bits a character, least significant first.
std::string AcaText(const std::vector<uint8_t> &stream);
// The ACA text of a Boolean array (element i = bit i%8 of byte i/8),
// compressed with the window of the language (8191 for STAPL, else 8192).
std::string AcaOfBits(const std::vector<int> &bits, bool stapl);
// An RLC text of the elements, element 0 first: runs of at least 8 equal
// elements, literal blocks between them.
std::string RlcText(const std::vector<int> &bits);
// The CRC-16 (X.25 form) of the bytes before the CRC keyword's line,
// carriage returns left out.
uint16_t TextCrc(const std::string &text);
// The text with a CRC statement line appended ("CRC XXXX;").
std::string WithCrc(const std::string &text, const char *lineEnd = "\n");

} // namespace jamtools
