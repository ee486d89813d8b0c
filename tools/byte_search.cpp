// A window start is a candidate when its first and its last byte may be
// those of the pattern; the vector loops test 16 or 32 starts with a few
// compares and look at the rest of the pattern only for candidates, which
// in most data are rare.
#include "tools/byte_search.h"

#include "tools/byte_count.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Guards every use of the AVX2 target attribute, the intrinsics and the CPU builtins below.
// Without it the searches all end in FindBytes and the counts in TOOLS_CountByte.
#define KV7_TOOLS_X86 1
#endif

namespace {

// The values b may have when it must fold to fold[b]: two at most, or
// false.
bool FoldSet(uint8_t b, const uint8_t *fold, uint8_t out[2])
{
    // Both slots get b, so TwoValues sees equal entries and the single-compare variant can be
    // chosen.
    if (fold == nullptr) {
        out[0] = out[1] = b;
        return true;
    }
    int n = 0;
    for (int c = 0; c < 256; ++c)
        if (fold[c] == fold[b]) {
            // A third value folds to the same result and two slots cannot hold it. The false ends
            // up in `wide`, and out is then not used.
            if (n == 2)
                return false;
            out[n++] = uint8_t(c);
        }
    // n is at least 1 here, because b itself always matches in the loop.
    if (n == 1)
        out[1] = out[0];
    return true;
}

// Byte 0 must already have been tested by the caller. The last byte is compared here again because
// FindBytes tests only the first one. All p.length bytes at `at` must be readable.
bool RestMatches(const ToolsPattern &p, const uint8_t *at)
{
    // For a one-byte pattern the size is 0 and memcmp reports equality, so the candidate matches
    // at once.
    if (p.fold == nullptr)
        return std::memcmp(at + 1, p.bytes + 1, p.length - 1) == 0;
    for (size_t i = 1; i < p.length; ++i)
        if (p.fold[at[i]] != p.fold[p.bytes[i]])
            return false;
    return true;
}

// Starts s in [from, last) one by one.
int64_t FindBytes(const ToolsPattern &p, const uint8_t *data, size_t from, size_t last)
{
    if (p.fold == nullptr) {
        // memchr is limited to last - s, so a first byte found too near the end for a whole window
        // is never taken as a candidate.
        for (size_t s = from; s < last;) {
            const void *hit = std::memchr(data + s, p.bytes[0], last - s);
            if (hit == nullptr)
                return -1;
            s = size_t(static_cast<const uint8_t *>(hit) - data);
            if (RestMatches(p, data + s))
                return int64_t(s);
            // Advance by one, not by the pattern length, since windows overlap: for "aab" in
            // "aaab" start 0 fails and start 1 matches.
            ++s;
        }
        return -1;
    }
    const uint8_t first = p.fold[p.bytes[0]];
    for (size_t s = from; s < last; ++s)
        if (p.fold[data[s]] == first && RestMatches(p, data + s))
            return int64_t(s);
    return -1;
}

#ifdef KV7_TOOLS_X86

// Needs p.wide, because only then do p.first and p.last list every value allowed. Blocks and the
// candidates within them are taken in rising order, so the first hit returned is the lowest start.
int64_t FindSse2(const ToolsPattern &p, const uint8_t *data, size_t last)
{
    const __m128i f0 = _mm_set1_epi8(char(p.first[0])), f1 = _mm_set1_epi8(char(p.first[1]));
    const __m128i l0 = _mm_set1_epi8(char(p.last[0])), l1 = _mm_set1_epi8(char(p.last[1]));
    const size_t m1 = p.length - 1;
    size_t s = 0;
    // The bound on starts also keeps the second load inside the data: its highest byte is s + m1 +
    // 15. With n = 100 and length 5, last is 96, the final s is 80 and the load ends at byte 99.
    for (; s + 16 <= last; s += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + m1));
        const __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
        const __m128i mb = _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1));
        // Bit i stands for start s + i. The lowest set bit is tested first and then cleared by
        // mask & (mask - 1): mask 0b10100 tries s + 2, then s + 4.
        for (auto mask = uint32_t(_mm_movemask_epi8(_mm_and_si128(ma, mb))); mask != 0; mask &= mask - 1) {
            const size_t q = s + size_t(__builtin_ctz(mask));
            if (RestMatches(p, data + q))
                return int64_t(q);
        }
    }
    // Up to 15 starts remain, too few for a full vector.
    return FindBytes(p, data, s, last);
}

// A lane is set where x is v0 or v1; one compare when both are the same
// value (bytes compared as they are).
template <bool Two> __attribute__((target("avx2"))) inline __m256i Is(__m256i x, __m256i v0, __m256i v1)
{
    if constexpr (Two)
        return _mm256_or_si256(_mm256_cmpeq_epi8(x, v0), _mm256_cmpeq_epi8(x, v1));
    else
        return _mm256_cmpeq_epi8(x, v0);
}

// With Two false only entry 0 of p.first and p.last is compared, so that variant is right only
// when TwoValues(p) is false. The caller must also have checked p.wide and HaveAvx2.
template <bool Two>
__attribute__((target("avx2"))) int64_t FindAvx2(const ToolsPattern &p, const uint8_t *data, size_t last)
{
    const __m256i f0 = _mm256_set1_epi8(char(p.first[0])), f1 = _mm256_set1_epi8(char(p.first[1]));
    const __m256i l0 = _mm256_set1_epi8(char(p.last[0])), l1 = _mm256_set1_epi8(char(p.last[1]));
    const size_t m1 = p.length - 1;
    size_t s = 0;
    // Two vectors a round: one test of the joined masks for 64 starts.
    for (; s + 64 <= last; s += 64) {
        const auto *at = data + s;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + m1));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + m1 + 32));
        const __m256i m0 = _mm256_and_si256(Is<Two>(a0, f0, f1), Is<Two>(b0, l0, l1));
        const __m256i m1v = _mm256_and_si256(Is<Two>(a1, f0, f1), Is<Two>(b1, l0, l1));
        // testz gives 1 when the AND of its arguments is all zero; passing the joined mask twice
        // asks whether any of the 64 starts is a candidate.
        if (_mm256_testz_si256(_mm256_or_si256(m0, m1v), _mm256_or_si256(m0, m1v)))
            continue;
        // movemask returns an int. Without the step through uint32_t, a set bit 31 would be
        // sign-extended and mark starts 32 to 63 as candidates.
        uint64_t mask = uint64_t(uint32_t(_mm256_movemask_epi8(m0))) |
                        (uint64_t(uint32_t(_mm256_movemask_epi8(m1v))) << 32);
        for (; mask != 0; mask &= mask - 1) {
            const size_t q = s + size_t(__builtin_ctzll(mask));
            if (RestMatches(p, data + q))
                return int64_t(q);
        }
    }
    // At most 63 starts are left, so this runs once at most and leaves up to 31 for FindBytes.
    for (; s + 32 <= last; s += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + s));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + s + m1));
        const __m256i ma = Is<Two>(a, f0, f1);
        const __m256i mb = Is<Two>(b, l0, l1);
        for (auto mask = uint32_t(_mm256_movemask_epi8(_mm256_and_si256(ma, mb))); mask != 0; mask &= mask - 1) {
            const size_t q = s + size_t(__builtin_ctz(mask));
            if (RestMatches(p, data + q))
                return int64_t(q);
        }
    }
    return FindBytes(p, data, s, last);
}

// FindAvx2 that also counts the bytes equal to c in front of the match (in
// front of `last` without one) in the same pass over the data.
template <bool Two>
__attribute__((target("avx2"))) int64_t FindCountingAvx2(const ToolsPattern &p, const uint8_t *data, size_t last,
                                                         uint8_t c, int64_t *count)
{
    const __m256i f0 = _mm256_set1_epi8(char(p.first[0])), f1 = _mm256_set1_epi8(char(p.first[1]));
    const __m256i l0 = _mm256_set1_epi8(char(p.last[0])), l1 = _mm256_set1_epi8(char(p.last[1]));
    const __m256i want = _mm256_set1_epi8(char(c)), zero = _mm256_setzero_si256();
    const size_t m1 = p.length - 1;
    __m256i total = zero;
    size_t s = 0;
    // Counts from the round that holds the match, which never reach the byte lanes.
    int64_t tail = 0;
    int64_t hit = -1;
    // Rounds of 64 starts; the byte lanes of the counts are added up before
    // 255 rounds could make them wrap.
    while (hit < 0 && s + 64 <= last) {
        __m256i k0 = zero, k1 = zero;
        // A lane grows by at most one per round, so 255 rounds just fit in a byte. With 20000
        // starts left the first batch takes 255 rounds and the next one 57.
        const size_t rounds = (last - s) / 64 < 255 ? (last - s) / 64 : 255;
        for (size_t r = 0; r < rounds; ++r, s += 64) {
            const auto *at = data + s;
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + m1));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + m1 + 32));
            // The vectors loaded for the first-byte test serve the count too, so counting needs no
            // extra loads.
            const __m256i e0 = _mm256_cmpeq_epi8(a0, want), e1 = _mm256_cmpeq_epi8(a1, want);
            const __m256i m0 = _mm256_and_si256(Is<Two>(a0, f0, f1), Is<Two>(b0, l0, l1));
            const __m256i m1v = _mm256_and_si256(Is<Two>(a1, f0, f1), Is<Two>(b1, l0, l1));
            const __m256i any = _mm256_or_si256(m0, m1v);
            if (!_mm256_testz_si256(any, any)) {
                uint64_t mask = uint64_t(uint32_t(_mm256_movemask_epi8(m0))) |
                                (uint64_t(uint32_t(_mm256_movemask_epi8(m1v))) << 32);
                for (; mask != 0; mask &= mask - 1) {
                    const size_t q = s + size_t(__builtin_ctzll(mask));
                    if (RestMatches(p, data + q)) {
                        // Only the bytes of this round in front of the match.
                        const uint64_t ends = uint64_t(uint32_t(_mm256_movemask_epi8(e0))) |
                                              (uint64_t(uint32_t(_mm256_movemask_epi8(e1))) << 32);
                        const size_t below = q - s;
                        // Keeps the bits below the match: below = 5 shifts by 59 and leaves the
                        // low five. Zero is handled apart, since shifting a 64-bit value by 64 is
                        // undefined.
                        tail = __builtin_popcountll(below == 0 ? 0 : ends & (~uint64_t(0) >> (64 - below)));
                        hit = int64_t(q);
                        break;
                    }
                }
                // Leaves before e0 and e1 are added to the lanes, otherwise bytes at and after the
                // match would count and those in front of it would count twice.
                if (hit >= 0)
                    break;
            }
            k0 = _mm256_sub_epi8(k0, e0);
            k1 = _mm256_sub_epi8(k1, e1);
        }
        // Also reached after a hit, to collect the full rounds of this batch in front of it. Each
        // sad sums eight byte lanes into one 64-bit lane.
        total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(k0, zero), _mm256_sad_epu8(k1, zero)));
    }
    // The aligned store needs a 32-byte boundary.
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), total);
    int64_t counted = int64_t(lanes[0] + lanes[1] + lanes[2] + lanes[3]) + tail;
    // Only without a vector hit are the bytes from s on still uncounted; they are added up to the
    // late match, or up to last.
    if (hit < 0) {
        hit = FindBytes(p, data, s, last);
        counted += TOOLS_CountByte(data + s, size_t((hit >= 0 ? size_t(hit) : last) - s), c);
    }
    *count = counted;
    return hit;
}

// An equal lane of a compare is -1: subtracting it counts in a byte lane,
// which is added up (sad against zero) before it could wrap.
__attribute__((target("avx2"))) int64_t CountAvx2(const uint8_t *p, size_t n, uint8_t c)
{
    const __m256i want = _mm256_set1_epi8(char(c)), zero = _mm256_setzero_si256();
    __m256i total = zero;
    while (n >= 64) {
        __m256i c0 = zero, c1 = zero;
        const size_t rounds = n / 64 < 255 ? n / 64 : 255;
        for (size_t r = 0; r < rounds; ++r, p += 64) {
            c0 = _mm256_sub_epi8(c0, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), want));
            c1 = _mm256_sub_epi8(c1, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)),
                                                       want));
        }
        n -= rounds * 64;
        total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(c0, zero), _mm256_sad_epu8(c1, zero)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), total);
    // p and n were moved on by the loop, so they describe the tail of fewer than 64 bytes.
    return int64_t(lanes[0] + lanes[1] + lanes[2] + lanes[3]) + TOOLS_CountByte(p, n, c);
}

int WidestThereIs()
{
    // This runs while g_width is initialized, before main, when the data that
    // __builtin_cpu_supports reads might not be set up yet.
    __builtin_cpu_init();
    // SSE2 belongs to every x86-64 processor, so 16 needs no test.
    return __builtin_cpu_supports("avx2") != 0 ? 32 : 16;
}

#else

int WidestThereIs() { return 0; }

#endif

// Read by the searches and counts on each call. It is a plain int, so it must not be changed while
// another thread uses them.
int g_width = WidestThereIs();

#ifdef KV7_TOOLS_X86
bool HaveAvx2() { return g_width >= 32; }
bool HaveSse2() { return g_width >= 16; }
bool TwoValues(const ToolsPattern &p) { return p.first[0] != p.first[1] || p.last[0] != p.last[1]; }
#endif

} // namespace

int TOOLS_SetSearchWidth(int width)
{
    const int before = g_width;
    // Values between the steps act as the next lower one: 20 still selects SSE2, and anything
    // below 16 the byte-wise search.
    g_width = std::min(width, WidestThereIs());
    return before;
}

ToolsPattern TOOLS_PreparePattern(const uint8_t *pattern, size_t length, const uint8_t *fold)
{
    ToolsPattern p;
    p.bytes = pattern;
    p.length = length;
    p.fold = fold;
    // An empty pattern has no first or last byte to read; `wide` stays false.
    if (length > 0)
        p.wide = FoldSet(pattern[0], fold, p.first) && FoldSet(pattern[length - 1], fold, p.last);
    return p;
}

int64_t TOOLS_FindPattern(const ToolsPattern &p, const uint8_t *data, size_t n)
{
    // Must come before `last` is computed, as n - p.length would wrap for a pattern longer than
    // the data.
    if (p.length == 0 || p.length > n)
        return -1;
    // For n = 10 and length 3 this is 8: starts 0 to 7.
    const size_t last = n - p.length + 1; // starts below this fit
#ifdef KV7_TOOLS_X86
    if (p.wide && HaveSse2())
        return !HaveAvx2() ? FindSse2(p, data, last)
               : TwoValues(p) ? FindAvx2<true>(p, data, last)
                              : FindAvx2<false>(p, data, last);
#endif
    return FindBytes(p, data, 0, last);
}

int64_t TOOLS_FindPatternCounting(const ToolsPattern &p, const uint8_t *data, size_t n, uint8_t c, int64_t *count)
{
    if (p.length == 0 || p.length > n) {
        *count = 0;
        return -1;
    }
    const size_t last = n - p.length + 1;
#ifdef KV7_TOOLS_X86
    if (p.wide && HaveAvx2())
        return TwoValues(p) ? FindCountingAvx2<true>(p, data, last, c, count)
                            : FindCountingAvx2<false>(p, data, last, c, count);
#endif
    // Without AVX2, or with a pattern that is not wide, the count is a second pass over the bytes
    // in front of the result.
    const int64_t hit = TOOLS_FindPattern(p, data, n);
    *count = TOOLS_CountByteFast(data, hit >= 0 ? size_t(hit) : last, c);
    return hit;
}

int64_t TOOLS_CountByteFast(const void *data, size_t n, uint8_t c)
{
#ifdef KV7_TOOLS_X86
    if (HaveAvx2())
        return CountAvx2(static_cast<const uint8_t *>(data), n, c);
#endif
    return TOOLS_CountByte(data, n, c);
}
