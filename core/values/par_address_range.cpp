// Address ranges: union, intersection, symmetric difference and complement,
// and the sort and merge that keep a list canonical.
//
// A canonical address range has one type, one access word (bits 28 and 29
// aside) and one space, segment and descriptor selector; only the offsets
// differ. The set operations check that the two operands agree, then work
// on the ordering offsets (PAR_OffsetKey) with the plain range operations
// and give every element of the result the left list's first element as
// pattern. Every element count read from a value is checked before it
// indexes; results above 40 elements are reported, never stored.
#include "core/values/par_internal.h"

#include <utility>

namespace {

constexpr uint64_t kLow32 = 0xFFFFFFFFull;

bool Canonical(const ParAddressRange &r)
{
    return r.elnumber >= 0 && r.elnumber <= PAR_ADDRESSES && r.elnumber % 2 == 0;
}

void RequireCount(const ParAddressRange &r, const char *text)
{
    if (!Canonical(r))
        PAR_RaiseInternalError(text, uint64_t(r.elnumber < 0 ? 0 : r.elnumber));
}

ParRange Keys(const ParAddressRange &r)
{
    ParRange k;
    k.elnumber = r.elnumber;
    for (int i = 0; i < r.elnumber; ++i)
        k.elemente[i] = PAR_OffsetKey(r.elemente[i]);
    return k;
}

// The list of the keys with the pattern's type, access word and segment;
// false when it has more than 40 elements.
bool FromKeys(ParAddressRange *out, const ParAddress &pattern, const ParRange &keys)
{
    if (keys.elnumber > PAR_ADDRESSES)
        return false;
    ParAddressRange r;
    r.elnumber = keys.elnumber;
    for (int i = 0; i < keys.elnumber; ++i)
        r.elemente[i] = PAR_WithKey(pattern, keys.elemente[i]);
    PAR_CopyAddressRange(out, r);
    return true;
}

uint64_t SpaceOf(const ParAddress &a) { return a.access & PAR_ACC_SPACE_MASK; }
uint64_t LdtOf(const ParAddress &a) { return a.access & PAR_ACC_LDT_MASK; }
uint64_t SegmentOf(const ParAddress &a) { return a.address & 0xFFFF0000ull; }
bool MarkedA(const ParAddress &a) { return (a.access & PAR_ACC_MARK_A) != 0; }
bool SegmentMode(const ParAddress &a) { return PAR_IsSegmentMode(PAR_AccessMode(a.access)); }
bool DescriptorMode(const ParAddress &a) { return PAR_IsDescriptorMode(PAR_AccessMode(a.access)); }

// The first elements of two operands agree for a union (ldtAllModes false)
// or an intersection (true): Done, or why they do not.
ParSetResult CheckOperands(const ParAddress &x, const ParAddress &y, bool intersect)
{
    if (x.type != y.type) {
        PAR_SetHexParameter(0, x.type);
        PAR_SetHexParameter(1, y.type);
        return ParSetResult::Types;
    }
    const ParTypeRow *row = PAR_TypeRow(x.type);
    if (row == nullptr) {
        PAR_CheckAddressType(x.type);
        return ParSetResult::NotImplemented;
    }
    bool same = true;
    switch (intersect ? row->intersectSpace : row->unionSpace) {
    case ParListSpaceRule::None:
        break;
    case ParListSpaceRule::SpaceId:
        same = SpaceOf(x) == SpaceOf(y);
        break;
    case ParListSpaceRule::Segmented:
        same = MarkedA(x) || (SpaceOf(x) == SpaceOf(y) && SegmentOf(x) == SegmentOf(y));
        break;
    case ParListSpaceRule::Mode:
        if (SegmentMode(x))
            same = SegmentOf(x) == SegmentOf(y);
        else
            same = SpaceOf(x) == SpaceOf(y) && ((!intersect && !DescriptorMode(x)) || LdtOf(x) == LdtOf(y));
        break;
    }
    if (!same)
        return ParSetResult::Space;
    if (((x.access ^ y.access) & PAR_ACC_COMPARE_MASK) != 0) {
        PAR_SetHexParameter(0, y.access);
        return ParSetResult::Access;
    }
    return ParSetResult::Done;
}

// The gaps of a canonical key list within [0, top]; empty when none.
ParRange GapsUpTo(const ParRange &k, uint64_t top)
{
    ParRange g;
    g.elnumber = 0;
    uint64_t next = 0;  // lowest offset not yet covered
    bool done = false;
    for (int i = 0; i + 1 < k.elnumber && !done; i += 2) {
        const uint64_t s = k.elemente[i], e = k.elemente[i + 1];
        if (s > top)
            break;
        if (s > next) {
            g.elemente[g.elnumber++] = next;
            g.elemente[g.elnumber++] = s - 1;
        }
        if (e >= top)
            done = true;
        else
            next = e + 1;
        if (g.elnumber > PAR_RANGE_BOUNDS - 2)
            return g; // the caller refuses more than 40
    }
    if (!done) {
        g.elemente[g.elnumber++] = next;
        g.elemente[g.elnumber++] = top;
    }
    return g;
}

// Agreement of every element with the first, as sort and merge check it.
struct Agreement {
    const char *space;   // text when the SpaceId differs (null: not checked)
    const char *ldt;     // text when the descriptor selector differs
    const char *top;     // text when an end passes 0xFFFFFFFF
    const char *second;  // text when the second pair's space differs
};

void CheckAgreement(const ParAddressRange &r, const Agreement &a)
{
    const ParAddress &first = r.elemente[0];
    for (int i = 1; i < r.elnumber; ++i) {
        const ParAddress &x = r.elemente[i];
        if (a.space != nullptr && SpaceOf(x) != SpaceOf(first))
            PAR_RaiseInternalError(a.second != nullptr && i < 4 ? a.second : a.space);
        if (a.ldt != nullptr && LdtOf(x) != LdtOf(first))
            PAR_RaiseInternalError(a.ldt);
        if (a.top != nullptr && (i % 2) == 1 && x.address > kLow32)
            PAR_RaiseInternalError(a.top);
    }
}

Agreement SortAgreement(const ParTypeRow &row, const ParAddress &first, bool spaces)
{
    switch (row.sort) {
    case ParSortRule::TypeOne: return {spaces ? "PAR_sort_AdrR.i0" : nullptr, nullptr, nullptr, nullptr};
    case ParSortRule::Segmented: return {MarkedA(first) ? nullptr : "PAR_sort_AdrR.i1", nullptr, nullptr, nullptr};
    case ParSortRule::Mode32:
        if (SegmentMode(first))
            return {};
        return {"PAR_sort_AdrR.i2", "PAR_sort_AdrR.i3", nullptr, nullptr};
    case ParSortRule::Space: return {spaces ? "PAR_sort_AdrR.i4" : nullptr, nullptr, nullptr, nullptr};
    case ParSortRule::Wide: return {spaces ? "PAR_sort_AdrR.i5" : nullptr, nullptr, nullptr, nullptr};
    case ParSortRule::Mode64:
        if (SegmentMode(first))
            return {};
        return {"PAR_sort_AdrR.i6", "PAR_sort_AdrR.i7", DescriptorMode(first) ? "PAR_sort_AdrR.i8" : nullptr,
                nullptr};
    default: return {};
    }
}

Agreement MergeAgreement(const ParTypeRow &row, const ParAddress &first, bool spaces)
{
    switch (row.merge) {
    case ParMergeRule::Space:
        return {spaces && !MarkedA(first) ? "PAR_komp_AdrR.i0" : nullptr, nullptr, nullptr, nullptr};
    case ParMergeRule::Always: return {"PAR_komp_AdrR.i0", nullptr, nullptr, nullptr};
    case ParMergeRule::Segmented:
        return {MarkedA(first) ? nullptr : "PAR_komp_AdrR.i1", nullptr, nullptr, nullptr};
    case ParMergeRule::Mode32:
    case ParMergeRule::Mode64:
        if (SegmentMode(first))
            return {};
        return {"PAR_komp_AdrR.i2", row.merge == ParMergeRule::Mode32 ? "PAR_komp_AdrR.i5" : "PAR_komp_AdrR.i7",
                nullptr, "PAR_komp_AdrR.i3"};
    default: return {};
    }
}

const ParTypeRow &RowOrInternal(const ParAddressRange &r, const char *text)
{
    const ParTypeRow *row = PAR_TypeRow(r.elemente[0].type);
    if (row == nullptr)
        PAR_RaiseInternalError(text, r.elemente[0].type);
    return *row;
}

bool TargetHasSpaces()
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    return record != nullptr && record->spacesAllowed != 0;
}

} // namespace

void PAR_sort_AdrR(ParAddressRange *r)
{
    RequireCount(*r, "PAR_sort_AdrR");
    if (r->elnumber == 0)
        return;
    const ParTypeRow &row = RowOrInternal(*r, "PAR_sort_AdrR.i9");
    CheckAgreement(*r, SortAgreement(row, r->elemente[0], TargetHasSpaces()));
    ParAddress *e = r->elemente;
    for (int i = 0; i + 1 < r->elnumber; i += 2)
        for (int j = i + 2; j + 1 < r->elnumber; j += 2)
            if (PAR_OffsetKey(e[j]) < PAR_OffsetKey(e[i])) {
                std::swap(e[i], e[j]);
                std::swap(e[i + 1], e[j + 1]);
            }
}

void PAR_komp_AdrR(ParAddressRange *r)
{
    RequireCount(*r, "PAR_komp_AdrR");
    if (r->elnumber == 0)
        return;
    const ParTypeRow &row = RowOrInternal(*r, "PAR_komp_AdrR.i4");
    CheckAgreement(*r, MergeAgreement(row, r->elemente[0], TargetHasSpaces()));
    ParAddress *e = r->elemente;
    int out = 0;
    ParAddress curEnd = e[1];
    for (int i = 2; i + 1 < r->elnumber; i += 2) {
        const uint64_t end = PAR_OffsetKey(curEnd);
        const bool fresh = end != ~uint64_t{0} && end + 1 < PAR_OffsetKey(e[i]);
        if (fresh) {
            e[out + 1] = curEnd;
            out += 2;
            e[out] = e[i];
        }
        if (fresh || end < PAR_OffsetKey(e[i + 1]))
            curEnd = e[i + 1];
    }
    e[out + 1] = curEnd;
    r->elnumber = out + 2;
}

ParSetResult PAR_UnionAddressRanges(ParAddressRange *out, const ParAddressRange &a, const ParAddressRange &b)
{
    RequireCount(a, "PAR_UnionAddressRanges");
    RequireCount(b, "PAR_UnionAddressRanges");
    if (a.elnumber == 0 || b.elnumber == 0) {
        PAR_CopyAddressRange(out, a.elnumber == 0 ? b : a);
        return ParSetResult::Done;
    }
    if (ParSetResult rc = CheckOperands(a.elemente[0], b.elemente[0], false); rc != ParSetResult::Done)
        return rc;
    ParRange keys;
    PAR_UnionRanges(&keys, Keys(a), Keys(b));
    return FromKeys(out, a.elemente[0], keys) ? ParSetResult::Done : ParSetResult::TooMany;
}

ParSetResult PAR_IntersectAddressRanges(ParAddressRange *out, const ParAddressRange &a, const ParAddressRange &b)
{
    RequireCount(a, "PAR_IntersectAddressRanges");
    RequireCount(b, "PAR_IntersectAddressRanges");
    if (a.elnumber == 0 || b.elnumber == 0)
        return ParSetResult::Empty;
    if (ParSetResult rc = CheckOperands(a.elemente[0], b.elemente[0], true); rc != ParSetResult::Done)
        return rc;
    ParRange keys;
    if (PAR_IntersectRanges(&keys, Keys(a), Keys(b)) != 0)
        return ParSetResult::Empty;
    return FromKeys(out, a.elemente[0], keys) ? ParSetResult::Done : ParSetResult::Empty;
}

ParSetResult PAR_ComplementAddressRange(ParAddressRange *out, const ParAddressRange &a)
{
    RequireCount(a, "PAR_ComplementAddressRange");
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        return ParSetResult::NoTarget;
    if (a.elnumber == 0)
        return ParSetResult::Empty;
    const ParAddress &first = a.elemente[0];
    if (PAR_CheckAddressType(first.type) != 0)
        return ParSetResult::NotImplemented;
    ParRange gaps = GapsUpTo(Keys(a), PAR_OffsetTop(first, *record));
    if (gaps.elnumber == 0)
        return ParSetResult::Empty;
    return FromKeys(out, first, gaps) ? ParSetResult::Done : ParSetResult::TooMany;
}

ParSetResult PAR_XorAddressRanges(ParAddressRange *out, const ParAddressRange &a, const ParAddressRange &b)
{
    ParAddressRange u, i, c;
    if (ParSetResult rc = PAR_UnionAddressRanges(&u, a, b); rc != ParSetResult::Done)
        return rc;
    ParSetResult rc = PAR_IntersectAddressRanges(&i, a, b);
    if (rc == ParSetResult::Empty) {
        PAR_CopyAddressRange(out, u); // nothing in common: the union
        return ParSetResult::Done;
    }
    if (rc != ParSetResult::Done)
        return rc;
    if ((rc = PAR_ComplementAddressRange(&c, i)) != ParSetResult::Done)
        return rc;
    ParAddressRange r;
    if ((rc = PAR_IntersectAddressRanges(&r, u, c)) != ParSetResult::Done)
        return rc;
    PAR_CopyAddressRange(out, r);
    return ParSetResult::Done;
}
