// Finding a byte pattern in a block and counting a byte value, many bytes
// at a time: 32 with AVX2 where the processor has it (asked once at run
// time), 16 with SSE2 otherwise, and byte by byte on other machines.
#pragma once

#include <cstddef>
#include <cstdint>

// A pattern made ready for TOOLS_FindPattern. Bytes compare through `fold`
// (256 entries; null compares them as they are): a window matches when
// fold[window[i]] == fold[pattern[i]] for every i.
struct ToolsPattern {
    const uint8_t *bytes = nullptr;
    size_t length = 0;
    const uint8_t *fold = nullptr;
    // The values a window's first and last byte may have (both entries
    // equal when there is only one); `wide` is false when either byte has
    // more than two, and every window start is then compared one by one.
    uint8_t first[2] = {}, last[2] = {};
    bool wide = false;
};

// The pattern's bytes and the fold table are not copied: both must outlive
// the prepared pattern.
ToolsPattern TOOLS_PreparePattern(const uint8_t *pattern, size_t length, const uint8_t *fold);

// The first start s (0 <= s <= n - length) of a match in the n bytes at
// data, or -1. An empty pattern matches nowhere.
int64_t TOOLS_FindPattern(const ToolsPattern &p, const uint8_t *data, size_t n);

// TOOLS_FindPattern that also gives how often c occurs in front of the
// match, or, without one, in front of the last start tried (n - length + 1;
// 0 when the pattern is longer than the data): one pass over the data.
int64_t TOOLS_FindPatternCounting(const ToolsPattern &p, const uint8_t *data, size_t n, uint8_t c, int64_t *count);

// How often c occurs in the n bytes at data.
int64_t TOOLS_CountByteFast(const void *data, size_t n, uint8_t c);

// The widest vectors the functions above use: 32, 16 or 0 (byte by byte),
// at most what the processor has; the previous width. For tests: every width
// must give the same results.
int TOOLS_SetSearchWidth(int width);
