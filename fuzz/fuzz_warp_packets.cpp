// Arbitrary bytes as the packets of a pattern stream: the check reads
// nothing outside a packet, its fault stays once found, and the packets
// left never grow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/ifconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    PatternCheck check;
    IFTEST_BeginPattern(&check, data[0] % 8, uint32_t(data[1]) * 16, data[2], data[3] % 40, (data[4] & 1) != 0);
    size_t at = 5;
    while (at + 2 <= size) {
        // Each packet: a u16 length, then its bytes (as many as are left).
        size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        // A copy of exactly the packet's size, so that a read past it is caught.
        std::vector<uint8_t> packet(data + at, data + at + n);
        at += n;
        const uint32_t before = check.remaining;
        const int32_t fault = check.result;
        if (IFTEST_CheckPatternPacket(&check, packet.data(), int32_t(packet.size())) != 1)
            std::abort();
        if (check.remaining > before || (fault < 0 && check.result != fault))
            std::abort();
    }
    return 0;
}
