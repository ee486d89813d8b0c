// Encoders for the text player's test data, written from the text formats
// alone: the 6-bit alphabet, the RLC blocks and the CRC statement.
#include "tests/testtools/jam_tools.h"

#include "tests/testtools/jbc_asm.h"

#include <cstdio>

namespace jamtools {

namespace {

// Turns byte streams and Boolean elements into the printable texts of the player's formats, and
// closes a program text with its checksum. Both array encodings take their digits from this one
// alphabet, where a character's position is its 6-bit value. AcaOfBits packs elements into bytes,
// compresses them through jbcasm and hands the stream to AcaText, while RlcText writes
// uncompressed blocks whose headers come from CountChars and Count.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";

// Count characters of a block header: n characters, most significant first.
std::string Count(uint64_t count, int n)
{
    std::string out(size_t(n), '0');
    for (int i = n - 1; i >= 0; --i, count /= 64)
        out[size_t(i)] = kAlphabet[count % 64];
    return out;
}

// Digits a count needs in base 64, from 1 to 5: 63 takes one, 64 takes two. Count keeps just the
// low n digits, so its n has to come from here.
int CountChars(uint64_t count)
{
    int n = 1;
    for (uint64_t limit = 64; count >= limit && n < 5; limit *= 64)
        ++n;
    return n;
}

} // namespace

std::string AcaText(const std::vector<uint8_t> &stream)
{
    std::string out;
    uint64_t bits = uint64_t(stream.size()) * 8;
    // Groups run across byte borders and the last one is filled up with zero bits: the single byte
    // 0xFF becomes "@3".
    for (uint64_t k = 0; k < bits; k += 6) {
        int v = 0;
        for (int b = 0; b < 6 && k + uint64_t(b) < bits; ++b)
            v |= ((stream[(k + uint64_t(b)) / 8] >> ((k + uint64_t(b)) % 8)) & 1) << b;
        out += kAlphabet[v];
    }
    return out;
}

std::string AcaOfBits(const std::vector<int> &bits, bool stapl)
{
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            bytes[i / 8] |= uint8_t(1u << (i % 8));
    return AcaText(jbcasm::Compress(bytes, stapl ? 8191 : 8192));
}

std::string RlcText(const std::vector<int> &bits)
{
    std::string out;
    size_t i = 0;
    while (i < bits.size()) {
        size_t run = 1;
        while (i + run < bits.size() && bits[i + run] == bits[i])
            ++run;
        // The block letter tells both the kind and the digit count: 100 ones need two digits, so
        // 'I' moves on to 'J' and the block reads "J1a".
        if (run >= 8) {
            int n = CountChars(run);
            out += char((bits[i] ? 'I' : 'A') + n - 1);
            out += Count(run, n) + " ";
            i += run;
            continue;
        }
        // Literal bits up to the next long run.
        size_t end = i;
        while (end < bits.size()) {
            size_t r = 1;
            while (end + r < bits.size() && bits[end + r] == bits[end])
                ++r;
            if (r >= 8)
                break;
            end += r;
        }
        size_t count = end - i;
        int n = CountChars(count);
        out += char('Q' + n - 1);
        out += Count(count, n);
        // Elements must be 0 or 1 here, as a larger value would spill into its neighbours' bits;
        // 1, 0, 1 gives 5 and the block "Q35".
        for (size_t k = 0; k < count; k += 6) {
            int v = 0;
            for (size_t b = 0; b < 6 && k + b < count; ++b)
                v |= bits[i + k + b] << b;
            out += kAlphabet[v];
        }
        out += " ";
        i = end;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

uint16_t TextCrc(const std::string &text)
{
    uint32_t crc = 0xFFFF;
    for (char c : text) {
        // Leaving these out gives a text the same CRC with LF and with CRLF line ends.
        if (c == '\r')
            continue;
        for (int b = 0; b < 8; ++b) {
            bool mix = ((crc ^ (uint32_t(uint8_t(c)) >> b)) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8408;
        }
    }
    return uint16_t(~crc);
}

std::string WithCrc(const std::string &text, const char *lineEnd)
{
    char line[32];
    std::snprintf(line, sizeof line, "CRC %04X;%s", unsigned(TextCrc(text)), lineEnd);
    return text + line;
}

} // namespace jamtools
