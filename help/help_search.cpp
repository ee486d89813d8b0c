// Boyer-Moore-Horspool search, exact or ASCII case-insensitive. One set of
// tables exists at a time: BM_Prepare builds it, BM_SearchPrepared scans
// with it, BM_Release (or the next preparation) drops it.
#include "help/help_internal.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The block scans rely on GCC and Clang extensions such as the target attribute and __builtin_ctz.
// Other builds use ScanBytes alone, with the same results.
#define KV7_SCAN_X86 1
#endif

namespace {

struct BmTables {
    // Indexed by the text byte under the last place of the window; the value is how far the window
    // may move on without skipping a match.
    std::vector<uint32_t> shift;
    // Filled only when case is ignored; an exact search compares with the caller's pattern
    // instead.
    std::vector<uint8_t> upper, lower;
    bool prepared = false;
};

// Shared by all BM_ functions without a lock, so one prepare, search and release sequence must end
// before another begins.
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
    // Besides answering an empty pattern with position 0, this keeps n - m in the loop below from
    // wrapping around when the text is shorter than the pattern.
    if (m == 0 || m > n)
        return m == 0 ? 0 : -1;
    for (size_t s = 0; s <= n - m;) {
        size_t i = m;
        while (i > 0 && t[s + i - 1] == p[i - 1])
            --i;
        if (i == 0)
            return int64_t(s);
        // For "help" in "xxhelp", the first window ends on 'e', whose shift is 2, so the next one
        // starts at 2 and matches.
        s += g_bm.shift[t[s + m - 1]];
    }
    return -1;
}

// Takes no pattern, because it compares with the two case tables. They must have been prepared for
// the same pattern length and with case ignored.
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
    // Any byte value can index the table, so it needs at least 256 entries.
    if (tableSize < 256)
        tableSize = 256;
    const auto *p = reinterpret_cast<const uint8_t *>(pattern);
    g_bm.shift.assign(size_t(tableSize), uint32_t(length));
    if (caseSensitive == 1) {
        // The last byte is left out, since its distance would be 0 and the scan would stand still.
        // For "help" the shifts are h 3, e 2, l 1 and 4 for all other bytes. For a repeated byte
        // the later, smaller distance wins, so no match is jumped over.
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
            // Both cases get the shift, so the scan can look up the text byte without folding it
            // first.
            g_bm.shift[g_bm.upper[i]] = uint32_t(length - 1 - i);
            g_bm.shift[g_bm.lower[i]] = uint32_t(length - 1 - i);
        }
    }
    g_bm.prepared = true;
    return true;
}

// Pass the same pattern, length and case setting as to BM_Prepare. The result -1 means either not
// found or nothing prepared, and the table size is ignored.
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

// ---- Block scan ----------------------------------------------------------------------
//
// The full-text search looks for every term line after line through large
// member texts. This scan finds the same leftmost occurrence as the
// Horspool scan above, but tests sixteen or thirty-two window starts at a
// time: a start is a candidate when its first and its last byte match
// (either letter case unless case counts), and only candidates are
// compared in full.

namespace {

// Compares only the inner bytes, as the callers have already matched the first and the last.
// Patterns of one or two bytes therefore pass at once.
bool Matches(const HelpScanPattern &p, const uint8_t *t)
{
    const auto *up = reinterpret_cast<const uint8_t *>(p.upper.data());
    const auto *lo = reinterpret_cast<const uint8_t *>(p.lower.data());
    size_t m = p.upper.size();
    for (size_t i = 1; i + 1 < m; ++i)
        if (t[i] != up[i] && t[i] != lo[i])
            return false;
    return true;
}

// Window starts s in [from, last) one by one.
int64_t ScanBytes(const HelpScanPattern &p, const uint8_t *t, size_t from, size_t last)
{
    const auto u0 = uint8_t(p.upper.front()), l0 = uint8_t(p.lower.front());
    const auto u1 = uint8_t(p.upper.back()), l1 = uint8_t(p.lower.back());
    // For a one-byte pattern this is 0, and both tests look at the same byte. The pattern must not
    // be empty, which HELP_ScanFrom makes sure of.
    size_t m1 = p.upper.size() - 1;
    for (size_t s = from; s < last; ++s) {
        uint8_t a = t[s], b = t[s + m1];
        if ((a == u0 || a == l0) && (b == u1 || b == l1) && Matches(p, t + s))
            return int64_t(s);
    }
    return -1;
}

#ifdef KV7_SCAN_X86
int64_t ScanSse2(const HelpScanPattern &p, const uint8_t *t, size_t from, size_t last)
{
    const __m128i u0 = _mm_set1_epi8(char(p.upper.front())), l0 = _mm_set1_epi8(char(p.lower.front()));
    const __m128i u1 = _mm_set1_epi8(char(p.upper.back())), l1 = _mm_set1_epi8(char(p.lower.back()));
    size_t m1 = p.upper.size() - 1;
    size_t s = from;
    // All 16 starts lie before last, which is at most n - m + 1, so the second load ends at or
    // before the last byte of the text.
    for (; s + 16 <= last; s += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + s + m1));
        __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(a, u0), _mm_cmpeq_epi8(a, l0));
        __m128i mb = _mm_or_si128(_mm_cmpeq_epi8(b, u1), _mm_cmpeq_epi8(b, l1));
        auto mask = uint32_t(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
        // Bit k stands for start s + k. Taking the lowest bit first and then clearing it tries
        // candidates from left to right, which keeps the result leftmost: mask 10100 in binary
        // tries s + 2, then s + 4.
        for (; mask != 0; mask &= mask - 1) {
            size_t q = s + size_t(__builtin_ctz(mask));
            if (Matches(p, t + q))
                return int64_t(q);
        }
    }
    return ScanBytes(p, t, s, last);
}

// The attribute allows AVX2 code here whatever the build flags, so this may be called only after
// HELP_HaveAvx2 returned true.
__attribute__((target("avx2"))) int64_t ScanAvx2(const HelpScanPattern &p, const uint8_t *t, size_t from,
                                                 size_t last)
{
    const __m256i u0 = _mm256_set1_epi8(char(p.upper.front())), l0 = _mm256_set1_epi8(char(p.lower.front()));
    const __m256i u1 = _mm256_set1_epi8(char(p.upper.back())), l1 = _mm256_set1_epi8(char(p.lower.back()));
    size_t m1 = p.upper.size() - 1;
    size_t s = from;
    for (; s + 32 <= last; s += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + s));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + s + m1));
        __m256i ma = _mm256_or_si256(_mm256_cmpeq_epi8(a, u0), _mm256_cmpeq_epi8(a, l0));
        __m256i mb = _mm256_or_si256(_mm256_cmpeq_epi8(b, u1), _mm256_cmpeq_epi8(b, l1));
        auto mask = uint32_t(_mm256_movemask_epi8(_mm256_and_si256(ma, mb)));
        for (; mask != 0; mask &= mask - 1) {
            size_t q = s + size_t(__builtin_ctz(mask));
            if (Matches(p, t + q))
                return int64_t(q);
        }
    }
    // Fewer than 32 starts remain. Of 60 starts, 32 are tested above, 16 in one SSE2 block and 12
    // singly.
    return ScanSse2(p, t, s, last);
}

#endif

} // namespace

bool HELP_HaveAvx2()
{
#ifdef KV7_SCAN_X86
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
#else
    return false;
#endif
}

HelpScanPattern HELP_PrepareScan(const char *pattern, size_t length, bool caseSensitive)
{
    HelpScanPattern p;
    // When case counts, both copies stay equal, so the same scan code serves both modes.
    p.upper.assign(pattern, length);
    p.lower.assign(pattern, length);
    if (!caseSensitive) {
        for (char &c : p.upper)
            c = char(Upper(uint8_t(c)));
        for (char &c : p.lower)
            c = char(Lower(uint8_t(c)));
    }
    return p;
}

// Finds the first match that starts in [from, limit). The limit bounds the start only, so a match
// may run past it but not past n. The position returned counts from the start of text, not from
// from.
int64_t HELP_ScanFrom(const HelpScanPattern &p, const char *text, size_t from, size_t limit, size_t n)
{
    size_t m = p.upper.size();
    if (m == 0 || m > n)
        return m == 0 && from < limit && from <= n ? int64_t(from) : -1;
    // With n 100, m 4 and limit 200, last is 97, so 96 is the final start tried.
    size_t last = std::min(limit, n - m + 1);
    if (from >= last)
        return -1;
    const auto *t = reinterpret_cast<const uint8_t *>(text);
#ifdef KV7_SCAN_X86
    return HELP_HaveAvx2() ? ScanAvx2(p, t, from, last) : ScanSse2(p, t, from, last);
#else
    return ScanBytes(p, t, from, last);
#endif
}
