// Small readers of fuzz input shared by several targets.
#pragma once

#include <cstdint>
#include <string>

namespace fuzz {

// A piece of the input up to a zero byte (or the end); the zero byte is
// passed over.
inline std::string TakeText(const uint8_t *&p, const uint8_t *end)
{
    const uint8_t *start = p;
    while (p < end && *p != 0)
        ++p;
    std::string s(reinterpret_cast<const char *>(start), size_t(p - start));
    if (p < end)
        ++p;
    return s;
}

} // namespace fuzz
