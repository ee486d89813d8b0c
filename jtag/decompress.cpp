// The array decompressor of both players (an LZ stream with an 8192- or
// 8191-byte window) and the CRC that guards .jbc files.
//
// Stream: a 32-bit length L (four 8-bit fields, low byte first), then items
// until L bytes exist, each led by a flag bit:
//   0  literal: three 8-bit fields, each appended while fewer than L exist
//   1  back-reference: offset (w bits), count (8 bits); count bytes copied one
//      at a time from offset bytes back, so overlapping copies repeat bytes
// w is the number of binary digits of min(produced, window), 1 at the start.
#include "jtag/jbc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kInputUsedUp = 0xFFFF;
// Fewest bits of an item that can produce output (flag, 1-bit offset, count)
// and the most bytes it can give.
constexpr uint64_t kMinItemBits = 10;
constexpr uint64_t kMaxItemBytes = 255;
constexpr int kLengthFieldBits = 32;

int OffsetWidth(uint64_t produced, uint32_t window)
{
    uint64_t p = std::min<uint64_t>(produced, window);
    int w = 1;
    while (p >> w)
        ++w;
    return w;
}

// Reads one field (at most 14 bits, so 0xFFFF is never a value); false once
// the input is used up.
bool Field(JamBitReader &r, int n, uint32_t &value)
{
    value = JAM_ReadBits(r, n);
    return value != kInputUsedUp;
}

// Expands into output; the bytes produced (L when the stream is sound), or
// -1 when L exceeds the capacity.
int64_t Expand(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity, uint32_t window)
{
    std::memset(output, 0, capacity);
    JamBitReader r{.input = input, .length = inputLength, .bit = 0};
    if (uint64_t(inputLength) * 8 < uint64_t(kLengthFieldBits))
        return 0;
    uint64_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= uint64_t(JAM_ReadBits(r, 8)) << (8 * i);
    if (length > capacity)
        return -1;
    uint64_t produced = 0;
    while (produced < length) {
        uint32_t flag;
        if (!Field(r, 1, flag))
            break;
        if (flag == 0) {
            for (int i = 0; i < 3; ++i) {
                uint32_t byte;
                if (!Field(r, 8, byte))
                    return int64_t(produced);
                if (produced < length)
                    output[produced++] = uint8_t(byte);
            }
            continue;
        }
        uint32_t offset, count;
        if (!Field(r, OffsetWidth(produced, window), offset) || !Field(r, 8, count))
            break;
        if (offset == 0 || offset > produced)
            break;
        for (uint32_t i = 0; i < count && produced < length; ++i, ++produced)
            output[produced] = output[produced - offset];
    }
    return int64_t(produced);
}

} // namespace

uint32_t JAM_ReadBits(JamBitReader &r, int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (r.bit >= uint64_t(r.length) * 8)
            return kInputUsedUp;
        value |= uint32_t((r.input[r.bit >> 3] >> (r.bit & 7)) & 1) << i;
        ++r.bit;
    }
    return value;
}

uint32_t JBC_ReadBits(JamBitReader &r, int n) { return JAM_ReadBits(r, n); }

uint64_t JAM_MaxExpandedLength(size_t inputLength)
{
    uint64_t bits = uint64_t(inputLength) * 8;
    if (bits < uint64_t(kLengthFieldBits))
        return 0;
    return (bits - kLengthFieldBits) / kMinItemBits * kMaxItemBytes;
}

int64_t JAM_Uncompress(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity, int variant)
{
    return Expand(input, inputLength, output, capacity, variant == 2 ? JBC_WINDOW_8191 : JBC_WINDOW_8192);
}

int64_t JBC_Uncompress(const uint8_t *input, size_t inputLength, uint8_t *output, size_t capacity, int variant)
{
    int64_t n = Expand(input, inputLength, output, capacity, variant == 1 ? JBC_WINDOW_8191 : JBC_WINDOW_8192);
    return n < 0 ? 0 : n;
}

uint16_t JBC_Crc16(const uint8_t *data, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
    }
    return uint16_t(~crc);
}

int JBC_CheckCrc(const uint8_t *file, size_t size, uint16_t *stored, uint16_t *computed)
{
    if (size < JBC_MIN_FILE_SIZE || std::memcmp(file, "JAM", 3) != 0 || file[3] > 1)
        return JAM_IO_ERROR;
    size_t at = file[3] == 0 ? 32 : 40;
    uint32_t offset = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 |
                      file[at + 3];
    // The two CRC bytes must lie in the file as well.
    if (uint64_t(offset) + 2 > size)
        return JAM_IO_ERROR;
    uint16_t want = uint16_t(file[offset] << 8 | file[offset + 1]);
    uint16_t got = JBC_Crc16(file, offset);
    if (stored != nullptr)
        *stored = want;
    if (computed != nullptr)
        *computed = got;
    return want == got ? JAM_SUCCESS : JAM_CRC_ERROR;
}
