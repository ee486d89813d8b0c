// String copies and text helpers.
#include "core/interp/str.h"

#include <cstring>

size_t STR_CopyBounded(char *dst, const char *src, size_t size)
{
    size_t len = std::strlen(src);
    if (size == 0)
        return len;
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return len;
}

size_t STR_AppendBounded(char *dst, const char *src, size_t size)
{
    size_t srcLen = std::strlen(src);
    const void *end = std::memchr(dst, '\0', size);
    if (end == nullptr)
        return size + srcLen;
    size_t dstLen = static_cast<const char *>(end) - dst;
    size_t room = size - 1 - dstLen;
    size_t n = srcLen < room ? srcLen : room;
    std::memcpy(dst + dstLen, src, n);
    dst[dstLen + n] = '\0';
    return dstLen + srcLen;
}

size_t STR_LengthBounded(const char *text, size_t max)
{
    const void *end = std::memchr(text, '\0', max);
    return end == nullptr ? max : size_t(static_cast<const char *>(end) - text);
}

size_t STR_CopyQuoted(char *dst, const char *src)
{
    size_t len = std::strlen(src);
    if (len == 0)
        return 0;
    if (std::strchr(src, ' ') == nullptr) {
        std::memcpy(dst, src, len);
        return len;
    }
    dst[0] = '"';
    std::memcpy(dst + 1, src, len);
    dst[len + 1] = '"';
    return len + 2;
}
