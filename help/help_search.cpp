// Boyer-Moore-Horspool search, exact or ASCII case-insensitive. One set of
// tables exists at a time: BM_Prepare builds it, BM_SearchPrepared scans
// with it, BM_Release (or the next preparation) drops it.
#include "help/help.h"

#include <cstdint>
#include <vector>

namespace {

struct BmTables {
    std::vector<uint32_t> shift;
    std::vector<uint8_t> upper, lower;
    bool prepared = false;
};

BmTables g_bm;

uint8_t Upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
}

uint8_t Lower(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c;
}

int64_t ScanExact(const uint8_t *p, size_t m, const uint8_t *t, size_t n)
{
    if (m == 0 || m > n)
        return m == 0 ? 0 : -1;
    for (size_t s = 0; s <= n - m;) {
        size_t i = m;
        while (i > 0 && t[s + i - 1] == p[i - 1])
            --i;
        if (i == 0)
            return int64_t(s);
        s += g_bm.shift[t[s + m - 1]];
    }
    return -1;
}

int64_t ScanFolded(size_t m, const uint8_t *t, size_t n)
{
    if (m == 0 || m > n)
        return m == 0 ? 0 : -1;
    const uint8_t *up = g_bm.upper.data(), *lo = g_bm.lower.data();
    for (size_t s = 0; s <= n - m;) {
        size_t i = m;
        while (i > 0 && (t[s + i - 1] == up[i - 1] || t[s + i - 1] == lo[i - 1]))
            --i;
        if (i == 0)
            return int64_t(s);
        s += g_bm.shift[t[s + m - 1]];
    }
    return -1;
}

} // namespace

bool BM_Prepare(const char *pattern, size_t length, int tableSize, int caseSensitive)
{
    BM_Release();
    if (tableSize < 256)
        tableSize = 256;
    const auto *p = reinterpret_cast<const uint8_t *>(pattern);
    g_bm.shift.assign(size_t(tableSize), uint32_t(length));
    if (caseSensitive == 1) {
        for (size_t i = 0; i + 1 < length; ++i)
            g_bm.shift[p[i]] = uint32_t(length - 1 - i);
    } else {
        g_bm.upper.resize(length);
        g_bm.lower.resize(length);
        for (size_t i = 0; i < length; ++i) {
            g_bm.upper[i] = Upper(p[i]);
            g_bm.lower[i] = Lower(p[i]);
        }
        for (size_t i = 0; i + 1 < length; ++i) {
            g_bm.shift[g_bm.upper[i]] = uint32_t(length - 1 - i);
            g_bm.shift[g_bm.lower[i]] = uint32_t(length - 1 - i);
        }
    }
    g_bm.prepared = true;
    return true;
}

int64_t BM_SearchPrepared(const char *pattern, size_t patternLength, const char *text, size_t textLength,
                          int, int caseSensitive)
{
    if (!g_bm.prepared)
        return -1;
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    if (caseSensitive == 1)
        return ScanExact(reinterpret_cast<const uint8_t *>(pattern), patternLength, t, textLength);
    return ScanFolded(patternLength, t, textLength);
}

void BM_Release()
{
    g_bm = BmTables{};
}

int64_t BM_Search(const char *pattern, size_t patternLength, const char *text, size_t textLength, int tableSize,
                  int caseSensitive)
{
    if (!BM_Prepare(pattern, patternLength, tableSize, caseSensitive))
        return -1;
    int64_t at = BM_SearchPrepared(pattern, patternLength, text, textLength, tableSize, caseSensitive);
    BM_Release();
    return at;
}
