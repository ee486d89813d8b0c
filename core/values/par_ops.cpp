// Typed operators: comparisons of every value pair, string joins and
// shifts, and ranges made from integers. The grammar decides which applies
// and which PAR error a refusal raises.
#include "core/values/par_internal.h"

#include <cstring>

namespace {

// Largest unsigned 64-bit value. It closes a wrapped range at the top and, as a length, stands for
// the full circle in PAR_MakeRangeByLength.
constexpr uint64_t kMax = ~uint64_t(0);

// Ordering by a three-way result.
bool Order(uint32_t op, int cmp)
{
    switch (op) {
    case TK_LT: return cmp < 0;
    case TK_LE: return cmp <= 0;
    case TK_EQ: return cmp == 0;
    case TK_NE: return cmp != 0;
    case TK_GE: return cmp >= 0;
    case TK_GT: return cmp > 0;
    default: return false;
    }
}

template <typename T>
int Cmp(T a, T b)
{
    // Compares instead of subtracting, so neither large signed values nor unsigned sizes can wrap
    // into the wrong sign.
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool InRange(uint64_t x, const ParRange &r)
{
    // Elements are read as inclusive low/high pairs, so an empty list contains nothing and an
    // unpaired last element is ignored.
    for (int i = 0; i + 1 < r.elnumber; i += 2)
        if (r.elemente[i] <= x && x <= r.elemente[i + 1])
            return true;
    return false;
}

// First and Last read without a check: the list must not be empty, or Last would index below the
// array. Callers test elnumber < 2 beforehand.
uint64_t First(const ParRange &r) { return r.elemente[0]; }
uint64_t Last(const ParRange &r) { return r.elemente[r.elnumber - 1]; }

// "==" and "!=" by membership; the orderings need a non-empty list.
bool Membership(uint32_t op, bool in, bool *done)
{
    *done = op == TK_EQ || op == TK_NE;
    // The returned value counts only when *done is set; for an ordering operator the callers
    // discard it.
    return op == TK_EQ ? in : !in;
}

void SetString(ParResult *r, const char *text, size_t n)
{
    // n excludes the terminator while length includes it. The caller must have checked that n + 1
    // bytes fit.
    std::memmove(r->value.s, text, n);
    r->value.s[n] = '\0';
    r->type = PAR_T_STRING;
    r->length = uint32_t(n + 1);
}

} // namespace

bool ParIsIntLike(uint32_t code)
{
    return code == PAR_T_BINARY || code == PAR_T_HEX || code == PAR_T_INTEGER || code == PAR_T_ASCII;
}

uint32_t ParStronger(uint32_t left, uint32_t right)
{
    auto rank = [](uint32_t c) { return c == PAR_T_ASCII ? 0 : c == PAR_T_BINARY ? 1 : c == PAR_T_HEX ? 2 : 3; };
    // On equal rank the right code wins, except that an ASCII right operand always yields the left
    // code. BINARY with HEX gives HEX in either order.
    return (rank(right) < rank(left) || right == PAR_T_ASCII) ? left : right;
}

int64_t ParFloatToInt(const XFloat &f, uint32_t errLow, uint32_t errHigh, const char *pos)
{
    XFloat low, high;
    XF_FromInt64(&low, INT32_MIN);
    XF_FromInt64(&high, INT32_MAX);
    // NaN is settled before the range tests, which depend on ordering, and is reported with the
    // "too high" error.
    if (f.precision == XF_CLASS_NAN || f.precision == XF_CLASS_SNAN)
        PAR_RaiseError(errHigh, pos);
    if (XF_Less(&f, &low))
        PAR_RaiseError(errLow, pos);
    // The limits are those of 32 bits although the result is 64 bits wide. The test precedes the
    // conversion, so 2147483647.5 is already refused.
    if (XF_Less(&high, &f))
        PAR_RaiseError(errHigh, pos);
    return XF_ToInt64(&f);
}

bool PAR_CompareIntegers(uint32_t op, int64_t a, int64_t b)
{
    if (op == TK_EQ || op == TK_NE)
        return Order(op, uint64_t(a) == uint64_t(b) ? 0 : 1);
    // Ordering is signed here, whereas the integer range comparisons are unsigned: -1 is below 0
    // here but equals kMax against a range.
    return Order(op, Cmp(a, b));
}

bool PAR_CompareFloats(uint32_t op, const XFloat &a, const XFloat &b)
{
    switch (op) {
    case TK_LT: return XF_Less(&a, &b);
    case TK_GT: return XF_Less(&b, &a);
    // "<=" and ">=" negate the opposite strict test, so both hold whenever XF_Less is false in
    // both directions.
    case TK_LE: return !XF_Less(&b, &a);
    case TK_GE: return !XF_Less(&a, &b);
    case TK_EQ: return XF_Equal(&a, &b);
    case TK_NE: return !XF_Equal(&a, &b);
    default: return false;
    }
}

bool PAR_CompareStrings(uint32_t op, const char *a, const char *b)
{
    if (op == TK_EQ || op == TK_NE)
        return Order(op, std::strcmp(a, b) == 0 ? 0 : 1);
    size_t la = std::strlen(a), lb = std::strlen(b);
    // The shorter string is the smaller one whatever its text, so "Z" < "AA" holds; bytes decide
    // only between equal lengths.
    if (la != lb)
        return Order(op, Cmp(la, lb));
    return Order(op, std::memcmp(a, b, la));
}

bool PAR_CompareTimes(uint32_t op, int64_t a, int64_t b)
{
    return Order(op, Cmp(a, b));
}

bool PAR_CompareIntegerRange(uint32_t op, uint64_t x, const ParRange &r)
{
    bool done;
    bool m = Membership(op, InRange(x, r), &done);
    // Orderings against an empty list are false, while "!=" is true because nothing is a member.
    if (done || r.elnumber < 2)
        return done && m;
    switch (op) {
    case TK_LT: return x < First(r);
    // "<=" looks at the lowest element and ">=" at the highest. For 10..20, the value 15 satisfies
    // "==" but neither "<=" nor ">=", unlike the time ranges below.
    case TK_LE: return x <= First(r);
    case TK_GE: return x >= Last(r);
    default: return x > Last(r);
    }
}

bool PAR_CompareRangeInteger(uint32_t op, const ParRange &r, uint64_t x)
{
    bool done;
    bool m = Membership(op, InRange(x, r), &done);
    if (done || r.elnumber < 2)
        return done && m;
    switch (op) {
    case TK_LT: return Last(r) < x;
    case TK_LE: return Last(r) <= x;
    case TK_GE: return First(r) >= x;
    default: return First(r) > x;
    }
}

bool PAR_CompareRanges(uint32_t op, const ParRange &a, const ParRange &b)
{
    if (op == TK_EQ || op == TK_NE) {
        // Compares the stored pairs, not the sets they cover: 1..5 differs from 1..3 plus 4..5.
        // Two empty lists are equal.
        bool same = a.elnumber == b.elnumber &&
                    std::memcmp(a.elemente, b.elemente, size_t(a.elnumber) * sizeof(uint64_t)) == 0;
        return op == TK_EQ ? same : !same;
    }
    if (a.elnumber < 2 || b.elnumber < 2)
        return false;
    switch (op) {
    case TK_LT: return Last(a) < First(b);
    // "<=" compares upper ends and ">=" lower ends, so overlapping ranges can satisfy them: 1..5
    // <= 3..9 holds because 5 <= 9, but 1..5 < 3..9 does not.
    case TK_LE: return Last(a) <= Last(b);
    case TK_GE: return First(a) >= First(b);
    default: return First(a) > Last(b);
    }
}

bool PAR_CompareTimeTimerange(uint32_t op, int64_t x, const ParTimeRange &r)
{
    bool in = r.from <= x && x <= r.to;
    switch (op) {
    case TK_LT: return x < r.from;
    // Tested against the far end, so a time inside the range satisfies "<=", ">=" and "=="
    // together.
    case TK_LE: return x <= r.to;
    case TK_EQ: return in;
    case TK_NE: return !in;
    case TK_GE: return x >= r.from;
    default: return x > r.to;
    }
}

bool PAR_CompareTimerangeTime(uint32_t op, const ParTimeRange &r, int64_t x)
{
    bool in = r.from <= x && x <= r.to;
    switch (op) {
    case TK_LT: return r.to < x;
    case TK_LE: return r.from <= x;
    case TK_EQ: return in;
    case TK_NE: return !in;
    case TK_GE: return r.to >= x;
    default: return r.from > x;
    }
}

bool PAR_CompareTimeranges(uint32_t op, const ParTimeRange &a, const ParTimeRange &b)
{
    switch (op) {
    case TK_LT: return a.to < b.from;
    case TK_LE: return a.to <= b.to;
    case TK_EQ: return a.from == b.from && a.to == b.to;
    case TK_NE: return !(a.from == b.from && a.to == b.to);
    case TK_GE: return a.from >= b.from;
    default: return a.from > b.to;
    }
}

bool PAR_CompareBitmaskInteger(uint32_t op, const ParBitmask &m, uint64_t x, bool *result)
{
    // The return value tells whether the operator applies at all; on false, *result is left
    // unwritten.
    if (op != TK_EQ && op != TK_NE)
        return false;
    // Set mask bits are ignored in x. With mask 0x0F and value 0x30, x = 0x3A reduces to 0x30 and
    // matches.
    bool match = (x & ~m.mask_bits) == m.value_bits;
    *result = op == TK_EQ ? match : !match;
    return true;
}

void PAR_StringPlusString(ParResult *left, ParResult *right, const char *pos)
{
    size_t la = std::strlen(left->value.s), lb = std::strlen(right->value.s);
    if (la + lb > PAR_STRING_MAX)
        PAR_RaiseError(266, pos);
    // The result is built in the right operand, so its text and terminator must move up before the
    // left text fills the gap. "ab" + "cd" moves 3 bytes to offset 2 and ends with length 5.
    std::memmove(right->value.s + la, right->value.s, lb + 1);
    std::memcpy(right->value.s, left->value.s, la);
    right->type = PAR_T_STRING;
    right->length = uint32_t(la + lb + 1);
}

void PAR_StringPlusAscii(ParResult *left, ParResult *right, const char *pos)
{
    // Fetched first because SetString then writes the result into this same operand.
    char c = char(right->value.i);
    size_t la = std::strlen(left->value.s);
    if (c == '\0') {
        SetString(right, left->value.s, la);
        return;
    }
    if (la + 1 > PAR_STRING_MAX)
        PAR_RaiseError(266, pos);
    SetString(right, left->value.s, la);
    right->value.s[la] = c;
    right->value.s[la + 1] = '\0';
    right->length = uint32_t(la + 2);
}

void PAR_AsciiPlusString(ParResult *left, ParResult *right, const char *pos)
{
    char c = char(left->value.i);
    size_t lb = std::strlen(right->value.s);
    // A NUL character adds nothing, and the right operand already is the result.
    if (c == '\0')
        return;
    if (lb + 1 > PAR_STRING_MAX)
        PAR_RaiseError(266, pos);
    std::memmove(right->value.s + 1, right->value.s, lb + 1);
    right->value.s[0] = c;
    right->length = uint32_t(lb + 2);
}

// The string extended at its end (left) or front (right) by n copies of its
// last or first character; an empty string counts as one blank. Counts above
// 4094 count as 4094; a longer result loses its front (left) or end (right).
static void ShiftString(ParResult *r, uint64_t n, bool left)
{
    char *s = r->value.s;
    size_t len = std::strlen(s);
    if (len == 0) {
        s[0] = ' ';
        s[1] = '\0';
        len = 1;
        // The blank put into an empty string uses up one of the copies: n = 3 gives three blanks,
        // n = 0 still gives one.
        if (n > 0)
            --n;
    }
    // The cap leaves room for at least one original character and keeps the sum below from
    // overflowing.
    if (n > PAR_STRING_MAX - 1)
        n = PAR_STRING_MAX - 1;
    size_t total = len + size_t(n);
    if (left) {
        char fill = s[len - 1];
        if (total > PAR_STRING_MAX) {
            // With len = 100 and n = 4090, the last 5 characters move to the front and 4090 copies
            // follow. The fill character is read before this move.
            size_t keep = PAR_STRING_MAX - size_t(n);
            std::memmove(s, s + (len - keep), keep);
            len = keep;
            total = PAR_STRING_MAX;
        }
        std::memset(s + len, fill, size_t(n));
    } else {
        char fill = s[0];
        size_t keep = total > PAR_STRING_MAX ? PAR_STRING_MAX - size_t(n) : len;
        std::memmove(s + n, s, keep);
        std::memset(s, fill, size_t(n));
        total = size_t(n) + keep;
    }
    s[total] = '\0';
    r->length = uint32_t(total + 1);
}

void PAR_StringShiftLeft(ParResult *r, uint64_t n) { ShiftString(r, n, true); }
void PAR_StringShiftRight(ParResult *r, uint64_t n) { ShiftString(r, n, false); }

void ParSetRangeLength(ParResult *r)
{
    r->type = PAR_T_RANGE;
    // Depends on elnumber, so it must be set first: one pair gives 24, two pairs 40.
    r->length = uint32_t(8 + 8 * r->value.r.elnumber);
}

void PAR_MakeRange(ParResult *r, uint64_t from, uint64_t to)
{
    ParRange &g = r->value.r;
    // Testing this first guarantees to < from below, so to + 1 cannot overflow.
    if (from <= to) {
        g.elnumber = 2;
        g.elemente[0] = from;
        g.elemente[1] = to;
    } else if (from == to + 1) {
        // The ends meet, as in 5..4, so the wrapped range covers every value and is stored as one
        // pair.
        g.elnumber = 2;
        g.elemente[0] = 0;
        g.elemente[1] = kMax;
    } else {
        // A wrapped range is split in ascending order, which First and Last rely on: 10..3 becomes
        // 0..3 and 10..kMax.
        g.elnumber = 4;
        g.elemente[0] = 0;
        g.elemente[1] = to;
        g.elemente[2] = from;
        g.elemente[3] = kMax;
    }
    ParSetRangeLength(r);
}

void PAR_MakeRangeByLength(ParResult *r, uint64_t from, uint64_t n)
{
    ParRange &g = r->value.r;
    // The end is inclusive, so n counts the values after from: 10 with n = 5 gives 10..15, and n =
    // 0 a single value.
    uint64_t end = from + n;
    // Handled apart because from = 5 would otherwise wrap to end = 4 and store the full range as
    // two pairs, unequal to the single pair in PAR_CompareRanges.
    if (n == kMax) {
        g.elnumber = 2;
        g.elemente[0] = 0;
        g.elemente[1] = kMax;
    } else if (end < from) {
        // The sum wrapped past the top: from = kMax - 1 with n = 3 gives end = 1, stored as 0..1
        // and kMax - 1..kMax.
        g.elnumber = 4;
        g.elemente[0] = 0;
        g.elemente[1] = end;
        g.elemente[2] = from;
        g.elemente[3] = kMax;
    } else {
        g.elnumber = 2;
        g.elemente[0] = from;
        g.elemente[1] = end;
    }
    ParSetRangeLength(r);
}
