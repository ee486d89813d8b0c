// Range lists: inclusive intervals of unsigned 64-bit numbers in pairs,
// kept canonical (sorted by start, no two pairs overlapping or touching).
// Union, intersection, symmetric difference and complement build their
// result in a scratch list and copy it back; a result that does not fit the
// value's 80 bounds is reported, never written past the end.
#include "core/values/par_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kMax = ~uint64_t(0);
// Room for the pairs of two full operands side by side, 160 bounds, so a union can hold them all
// before merging shrinks the list.
constexpr int kScratch = 2 * PAR_RANGE_BOUNDS + 4;

struct RangeBuf {
    int n = 0;
    uint64_t b[kScratch];

    // Counts the pair even when there is no room to store it. A count above the capacity thus
    // survives until Store reports it, and code that walks the array must cut n back first.
    void Add(uint64_t from, uint64_t to)
    {
        if (n + 2 <= kScratch) {
            b[n] = from;
            b[n + 1] = to;
        }
        n += 2;
    }
};

void Load(RangeBuf *buf, const ParRange &r)
{
    buf->n = 0;
    for (int i = 0; i + 1 < r.elnumber && i + 1 < PAR_RANGE_BOUNDS; i += 2)
        buf->Add(r.elemente[i], r.elemente[i + 1]);
}

// Exchange sort on the starts, moving each end with its start. Pairs with equal starts may come
// out in either order, which MergeBuf tolerates because it keeps the larger end.
void SortBuf(uint64_t *b, int n)
{
    for (int i = 0; i + 1 < n; i += 2)
        for (int j = i + 2; j + 1 < n; j += 2)
            if (b[j] < b[i]) {
                std::swap(b[i], b[j]);
                std::swap(b[i + 1], b[j + 1]);
            }
}

// Needs pairs sorted by start. It works in place: out never passes i, so no unread pair is
// overwritten. Touching pairs join, so [1,3],[4,6] becomes [1,6], while [1,3],[5,6] stays as two.
int MergeBuf(uint64_t *b, int n)
{
    if (n < 2)
        return 0;
    int out = 0;
    uint64_t curEnd = b[1];
    for (int i = 2; i + 1 < n; i += 2) {
        uint64_t s = b[i], e = b[i + 1];
        // With curEnd at the maximum, curEnd + 1 would wrap to 0 and split a pair that nothing can
        // follow.
        bool fresh = curEnd != kMax && curEnd + 1 < s;
        if (fresh) {
            b[out + 1] = curEnd;
            out += 2;
            b[out] = s;
            curEnd = e;
        } else if (curEnd < e) {
            curEnd = e;
        }
    }
    b[out + 1] = curEnd;
    return out + 2;
}

// Copies a canonical scratch list out; 2 when it does not fit.
int Store(ParRange *out, RangeBuf &buf)
{
    if (buf.n > PAR_RANGE_BOUNDS)
        return 2;
    out->elnumber = buf.n;
    std::memcpy(out->elemente, buf.b, size_t(buf.n) * sizeof(uint64_t));
    return 0;
}

void UnionBuf(RangeBuf *out, const RangeBuf &a, const RangeBuf &b)
{
    if (a.n == 0) {
        *out = b;
        return;
    }
    if (b.n == 0) {
        *out = a;
        return;
    }
    RangeBuf u;
    for (int i = 0; i + 1 < b.n; i += 2)
        u.Add(b.b[i], b.b[i + 1]);
    for (int i = 0; i + 1 < a.n; i += 2)
        u.Add(a.b[i], a.b[i + 1]);
    u.n = std::min(u.n, kScratch);
    SortBuf(u.b, u.n);
    u.n = MergeBuf(u.b, u.n);
    *out = u;
}

// Walks both lists with one cursor each and drops whichever interval ends first. For [1,5],[8,9]
// and [4,8] it adds [4,5], then [8,8]. Canonical inputs give a canonical result, so no merge
// follows.
void IntersectBuf(RangeBuf *out, const RangeBuf &a, const RangeBuf &b)
{
    RangeBuf r;
    int i = 0, j = 0;
    while (i + 1 < a.n && j + 1 < b.n) {
        uint64_t ls = a.b[i], le = a.b[i + 1], rs = b.b[j], re = b.b[j + 1];
        if (le < rs) {
            i += 2;
        } else if (ls > re) {
            j += 2;
        } else {
            uint64_t start = ls > rs ? ls : rs;
            if ((ls <= rs && le > re) || (ls > rs && le >= re)) {
                r.Add(start, re);
                j += 2;
            } else {
                r.Add(start, le);
                i += 2;
            }
        }
    }
    *out = r;
}

void ComplementBuf(RangeBuf *out, const RangeBuf &a)
{
    RangeBuf r;
    if (a.n == 0) {
        r.Add(0, kMax);
        *out = r;
        return;
    }
    if (a.b[0] > 0)
        r.Add(0, a.b[0] - 1);
    for (int i = 0; i + 1 < a.n; i += 2) {
        uint64_t end = a.b[i + 1];
        // Nothing lies above the maximum, and end + 1 would wrap to 0. For [0,4],[10,20] the loop
        // adds [5,9] and then [21,kMax].
        if (end == kMax)
            break;
        uint64_t next = (i + 2 < a.n) ? a.b[i + 2] - 1 : kMax;
        r.Add(end + 1, next);
    }
    *out = r;
}

} // namespace

void PAR_SortRanges(ParRange *r)
{
    SortBuf(r->elemente, r->elnumber);
}

void PAR_MergeRanges(ParRange *r)
{
    r->elnumber = MergeBuf(r->elemente, r->elnumber);
}

// Both operands are loaded before the result is stored, so out may be one of them. When Store
// returns 2, out keeps its old content.
int PAR_UnionRanges(ParRange *out, const ParRange &a, const ParRange &b)
{
    RangeBuf x, y, r;
    Load(&x, a);
    Load(&y, b);
    UnionBuf(&r, x, y);
    return Store(out, r);
}

int PAR_IntersectRanges(ParRange *out, const ParRange &a, const ParRange &b)
{
    RangeBuf x, y, r;
    Load(&x, a);
    Load(&y, b);
    IntersectBuf(&r, x, y);
    if (r.n == 0)
        return 1;
    return Store(out, r);
}

int PAR_XorRanges(ParRange *out, const ParRange &a, const ParRange &b)
{
    RangeBuf x, y, u, i;
    Load(&x, a);
    Load(&y, b);
    UnionBuf(&u, x, y);
    IntersectBuf(&i, x, y);
    if (i.n == 0)
        return Store(out, u);
    RangeBuf notI, r;
    ComplementBuf(&notI, i);
    // Symmetric difference is the union less the intersection. Equal operands leave nothing here,
    // which is reported as 1 with out untouched.
    IntersectBuf(&r, u, notI);
    if (r.n == 0)
        return 1;
    return Store(out, r);
}

int PAR_ComplementRange(ParRange *out, const ParRange &a)
{
    RangeBuf x, r;
    Load(&x, a);
    if (x.n == 2 && x.b[0] == 0 && x.b[1] == kMax)
        return 1;
    ComplementBuf(&r, x);
    return Store(out, r);
}

// Shifts modulo 2^64. Only an interval whose two ends fall on different sides of the wrap is
// split: [kMax-1,kMax] up by 1 gives [kMax,kMax] and [0,0].
static int PAR_ShiftRange(ParRange *out, const ParRange &a, uint64_t n, bool up)
{
    RangeBuf x, r;
    Load(&x, a);
    if (n == 0 || x.n == 0)
        return Store(out, x);
    for (int i = 0; i + 1 < x.n; i += 2) {
        uint64_t s = x.b[i], e = x.b[i + 1];
        if (up) {
            uint64_t ns = s + n, ne = e + n;
            bool sWraps = ns < s, eWraps = ne < e;
            if (eWraps && !sWraps) {
                r.Add(ns, kMax);
                r.Add(0, ne);
            } else {
                r.Add(ns, ne);
            }
        } else {
            uint64_t ns = s - n, ne = e - n;
            bool sWraps = s < n, eWraps = e < n;
            if (sWraps && !eWraps) {
                r.Add(ns, kMax);
                r.Add(0, ne);
            } else {
                r.Add(ns, ne);
            }
        }
    }
    r.n = std::min(r.n, kScratch);
    // Wrapping breaks the order and can bring pairs together: [0,1],[kMax,kMax] up by 1 becomes
    // [1,2],[0,0], which merges to [0,2].
    SortBuf(r.b, r.n);
    r.n = MergeBuf(r.b, r.n);
    return Store(out, r);
}

int PAR_ShiftRangeUp(ParRange *out, const ParRange &a, uint64_t n)
{
    return PAR_ShiftRange(out, a, n, true);
}

int PAR_ShiftRangeDown(ParRange *out, const ParRange &a, uint64_t n)
{
    return PAR_ShiftRange(out, a, n, false);
}
