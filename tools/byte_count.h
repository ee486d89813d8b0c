// Counting one byte value in a block, 16 bytes at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// How often c occurs in the n bytes at p. An equal lane of a compare is -1,
// so subtracting the compare counts it in a byte lane, which is emptied
// before it could wrap.
inline int64_t TOOLS_CountByte(const void *data, size_t n, uint8_t c)
{
    using Lanes = uint8_t __attribute__((vector_size(16)));
    const auto *p = static_cast<const uint8_t *>(data);
    Lanes want;
    for (int j = 0; j < 16; ++j)
        want[j] = c;
    int64_t k = 0;
    while (n >= 16) {
        Lanes counts = {};
        const size_t rounds = std::min<size_t>(n / 16, 255);
        for (size_t r = 0; r < rounds; ++r, p += 16) {
            Lanes bytes;
            std::memcpy(&bytes, p, 16);
            counts -= reinterpret_cast<Lanes>(bytes == want);
        }
        n -= rounds * 16;
        for (int j = 0; j < 16; ++j)
            k += counts[j];
    }
    for (size_t i = 0; i < n; ++i)
        k += p[i] == c;
    return k;
}
