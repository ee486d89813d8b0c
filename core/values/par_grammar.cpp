// The evaluation grammar: recursive descent over thirteen precedence levels
// that leaves the value of the expression in the result record. A binary
// level saves its left operand on the evaluation stack before it reads the
// right operand, takes it back into the twin and combines the two by the
// type rules of its operators.
//
// Integer arithmetic wraps (it is done on unsigned 64-bit words), the most
// negative value divided by -1 gives itself with remainder 0, a shift count
// above 63 counts as 63 and a negative one gives 0 ('<<') or the sign fill
// ('>>'): no operation leaves a result to the C++ rules of undefined
// behaviour. The integer rules and the levels are the operator table's
// (PAR_Operators, PAR_ApplyInteger in par.h).
#include "core/values/par_internal.h"

#include <cstring>
#include <iterator>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/values/mod.h"

namespace {

// The combiners read the left operand from L and the right one from R, and leave their result in
// R. Whatever is still needed from the right operand must be read before R is written.
ParResult &R = PAR_Result;
ParResult &L = PAR_Twin;

using Pos = ParPos;

// Many switch cases below have no break or return after Fail. They rely on it not returning.
[[noreturn]] void Fail(uint32_t number, const char *pos) { PAR_RaiseError(number, pos); }
// Division or remainder by zero, at the divisor.
[[noreturn]] void FailDivisionByZero(const char *pos) { Fail(PAR_E_DIVISION_BY_ZERO, pos); }

inline bool IsInt(uint32_t t) { return ParIsIntLike(t); }
inline bool IsAddr(uint32_t t) { return t == PAR_T_ADDRESS || t == PAR_T_ADDRESSRANGE; }

// The setters keep type, length and value in step. The length is the number of value bytes that
// count when the record is copied, so it must change with the type.
void SetFloat(const XFloat &f)
{
    R.type = PAR_T_FLOAT;
    R.length = 16;
    R.value.f = f;
}

void SetTime(int64_t t)
{
    R.type = PAR_T_TIME;
    R.length = 8;
    R.value.t.time = t;
}

// A value that is not a Float is read as an integer, so callers must have ruled out the other
// types first.
XFloat AsFloat(const ParResult &r)
{
    if (r.type == PAR_T_FLOAT)
        return r.value.f;
    XFloat f;
    XF_FromInt64(&f, r.value.i);
    return f;
}

// Zero is recorded as a class in the precision field, so no digits need to be compared.
bool IsFloatZero(const XFloat &f) { return f.precision == XF_CLASS_ZERO; }

// Wrapping integer arithmetic without undefined behaviour.
int64_t Wrap(uint64_t v) { return int64_t(v); }
// Unsigned addition is defined modulo 2^64, so the largest positive value plus 1 gives the most
// negative one. Sub and Mul work the same way.
int64_t Add(int64_t a, int64_t b) { return Wrap(uint64_t(a) + uint64_t(b)); }
int64_t Sub(int64_t a, int64_t b) { return Wrap(uint64_t(a) - uint64_t(b)); }
int64_t Mul(int64_t a, int64_t b) { return Wrap(uint64_t(a) * uint64_t(b)); }
// Division and remainder by a divisor other than 0, and the shifts, by the
// operators' integer rules (PAR_ApplyInteger).
int64_t ApplyInteger(ParOp op, int64_t a, int64_t b)
{
    int64_t v = 0;
    // The status of PAR_ApplyInteger is dropped here, so a zero divisor has to be caught by the
    // caller, as IntMulDiv does.
    PAR_ApplyInteger(op, a, b, &v);
    return v;
}
int64_t Div(int64_t a, int64_t b) { return ApplyInteger(PAR_OP_DIV, a, b); }
int64_t Mod(int64_t a, int64_t b) { return ApplyInteger(PAR_OP_MOD, a, b); }

// A range operand: an integer v is the one-interval range {v, v}.
ParRange AsRange(const ParResult &r)
{
    // Only the bounds in use are copied, and elnumber counts bounds, not intervals. The result is
    // a copy, which lets a set operation write into R while it still reads both operands.
    ParRange g;
    if (r.type == PAR_T_RANGE) {
        g.elnumber = r.value.r.elnumber;
        std::memcpy(g.elemente, r.value.r.elemente, sizeof(uint64_t) * size_t(g.elnumber));
    } else {
        g.elnumber = 2;
        g.elemente[0] = g.elemente[1] = uint64_t(r.value.i);
    }
    return g;
}

// The values are indices into the error tables of CombineLogical and CombineBitwise, so they must
// keep the order or, xor, and.
enum LogicKind { kOr = 0, kXor = 1, kAnd = 2 };

// An address operand as a list: an address a is the pair {a, a}.
ParAddressRange AsAddressRange(const ParResult &r)
{
    ParAddressRange g;
    if (r.type == PAR_T_ADDRESSRANGE) {
        PAR_CopyAddressRange(&g, r.value.adrr);
    } else {
        g.elnumber = 2;
        g.elemente[0] = g.elemente[1] = r.value.adr;
    }
    return g;
}

void SetAddress(const ParAddress &a)
{
    // The copy keeps the address intact should the argument lie inside R's own value, which is
    // overwritten here.
    ParAddress copy = a;
    R.type = PAR_T_ADDRESS;
    R.length = 24;
    R.value.adr = copy;
}

void SetAddressRange(const ParAddressRange &g)
{
    R.type = PAR_T_ADDRESSRANGE;
    PAR_CopyAddressRange(&R.value.adrr, g);
    // The length is 8 bytes for the count and 24 for each element. A single address widened to the
    // pair {a, a} thus takes 8 + 2 * 24 = 56 bytes.
    R.length = uint32_t(8 + 24 * R.value.adrr.elnumber);
}

// The elements of an Address or Addressrange operand and their count.
const ParAddress *Elements(const ParResult &r, int *count)
{
    // The pointer leads into the operand itself, not to a copy. It is valid only until that
    // operand is overwritten, and ClassOnValue uses it to change the elements in place.
    if (r.type == PAR_T_ADDRESSRANGE) {
        *count = r.value.adrr.elnumber;
        return r.value.adrr.elemente;
    }
    *count = 1;
    return &r.value.adr;
}

void AddressSetOp(LogicKind k, const Pos &p);

// ---- levels 1 to 6 ------------------------------------------------------

void CombineLogical(LogicKind k, const Pos &p)
{
    static constexpr uint32_t kBoolRight[] = {PAR_E_OR_RIGHT_BOOLEAN, PAR_E_XOR_RIGHT_BOOLEAN, PAR_E_AND_RIGHT_BOOLEAN};
    static constexpr uint32_t kRangeRight[] = {PAR_E_OR_RIGHT_RANGE, PAR_E_XOR_RIGHT_RANGE, PAR_E_AND_RIGHT_RANGE};
    static constexpr uint32_t kAddrRight[] = {PAR_E_OR_RIGHT_ADDRESS, PAR_E_XOR_RIGHT_ADDRESS, PAR_E_AND_RIGHT_ADDRESS};
    static constexpr uint32_t kLeft[] = {PAR_E_OR_OPERANDS, PAR_E_XOR_OPERANDS, PAR_E_AND_OPERANDS};
    // The left type picks the family of the operation: Boolean, range or address. The right
    // operand must then belong to the same family, where an integer counts as a range and an
    // address as an address range.
    uint32_t l = L.type, r = R.type;
    if (l == PAR_T_BOOLEAN) {
        if (r != PAR_T_BOOLEAN)
            Fail(kBoolRight[k], p.right);
        // Both operands have been evaluated by now, so the operators only join two known values
        // and skip no work. Any nonzero value counts as true.
        bool a = L.value.i != 0, b = R.value.i != 0;
        ParSetBool(k == kOr ? (a || b) : k == kXor ? (a != b) : (a && b));
        return;
    }
    if (IsInt(l) || l == PAR_T_RANGE) {
        if (!IsInt(r) && r != PAR_T_RANGE)
            Fail(kRangeRight[k], p.right);
        ParRange a = AsRange(L), b = AsRange(R);
        int code = k == kOr ? PAR_UnionRanges(&R.value.r, a, b)
                 : k == kXor ? PAR_XorRanges(&R.value.r, a, b)
                             : PAR_IntersectRanges(&R.value.r, a, b);
        if (code == 1)
            Fail(PAR_E_RANGE_OPERATION, p.op);
        // The count of bounds is checked here too, because an operation may succeed and still give
        // more bounds than a range in an expression may hold.
        if (code == 2 || R.value.r.elnumber > PAR_RANGE_MAX_BOUNDS)
            Fail(PAR_E_RANGE_TOO_MANY, p.left);
        ParSetRangeLength(&R);
        return;
    }
    if (IsAddr(l)) {
        if (!IsAddr(r))
            Fail(kAddrRight[k], p.right);
        AddressSetOp(k, p);
        return;
    }
    Fail(kLeft[k], p.op);
}

void AddressSetOp(LogicKind k, const Pos &p)
{
    // The result is built in a local variable and reaches R only after success. Each way to fail
    // has its own message: or and and mark the operand concerned where they can, while xor marks
    // the operator in every case.
    const ParAddressRange a = AsAddressRange(L), b = AsAddressRange(R);
    ParAddressRange out;
    if (k == kOr) {
        switch (PAR_UnionAddressRanges(&out, a, b)) {
        case ParSetResult::Done: break;
        case ParSetResult::TooMany: Fail(PAR_E_ADDRESS_RANGE_TOO_MANY, p.left);
        case ParSetResult::NotImplemented: Fail(PAR_E_OR_ADDRESS_TARGET, p.left);
        case ParSetResult::Types: Fail(PAR_E_ADDRESS_RANGE_TYPES, p.right);
        case ParSetResult::Access: Fail(PAR_E_ACCESS_DIFFERS, p.right);
        default: Fail(PAR_E_SPACE_DIFFERS, p.right);
        }
    } else if (k == kAnd) {
        switch (PAR_IntersectAddressRanges(&out, a, b)) {
        case ParSetResult::Done: break;
        case ParSetResult::Empty: Fail(PAR_E_ADDRESS_RANGE_EMPTY, p.op);
        case ParSetResult::NotImplemented: Fail(PAR_E_ADDRESS_RANGE_FAILED, p.left);
        case ParSetResult::Types: Fail(PAR_E_ADDRESS_RANGE_TYPES, p.right);
        case ParSetResult::Access: Fail(PAR_E_ACCESS_DIFFERS, p.right);
        default: Fail(PAR_E_SPACE_DIFFERS, p.right);
        }
    } else {
        switch (PAR_XorAddressRanges(&out, a, b)) {
        case ParSetResult::Done: break;
        case ParSetResult::Empty: Fail(PAR_E_ADDRESS_RANGE_EMPTY, p.op);
        case ParSetResult::NotImplemented: Fail(PAR_E_ADDRESS_RANGE_FAILED, p.op);
        case ParSetResult::NoTarget: Fail(PAR_E_RANGE_COMPLEMENT_NO_TARGET, p.op);
        case ParSetResult::TooMany: Fail(PAR_E_ADDRESS_RANGE_TOO_MANY, p.op);
        case ParSetResult::Types: Fail(PAR_E_ADDRESS_RANGE_TYPES, p.op);
        case ParSetResult::Access: Fail(PAR_E_ACCESS_DIFFERS, p.op);
        default: Fail(PAR_E_SPACE_DIFFERS, p.op);
        }
    }
    SetAddressRange(out);
}

void CombineBitwise(LogicKind k, const Pos &p)
{
    static constexpr uint32_t kRight[] = {PAR_E_BITOR_RIGHT, PAR_E_BITXOR_RIGHT, PAR_E_BITAND_RIGHT};
    static constexpr uint32_t kLeft[] = {PAR_E_BITOR_LEFT, PAR_E_BITXOR_LEFT, PAR_E_BITAND_LEFT};
    uint32_t l = L.type, r = R.type;
    // Bit masks are accepted by or and and, but not by xor, where both sides must be integers.
    bool maskOk = k != kXor;
    if (!IsInt(l) && !(maskOk && l == PAR_T_BITMASK))
        Fail(kLeft[k], p.op);
    if (!IsInt(r) && !(maskOk && r == PAR_T_BITMASK))
        Fail(kRight[k], p.right);
    if (IsInt(l) && IsInt(r)) {
        uint64_t a = uint64_t(L.value.i), b = uint64_t(R.value.i);
        uint64_t v = k == kOr ? (a | b) : k == kXor ? (a ^ b) : (a & b);
        ParSetInt(ParStronger(l, r), Wrap(v));
        return;
    }
    // In a bit mask a set mask bit means that the bit is undetermined, and v and m collect the
    // value and mask of the result.
    uint64_t v, m;
    if (k == kOr) {
        if (l == PAR_T_BITMASK && r == PAR_T_BITMASK) {
            v = L.value.bitmask.value_bits | R.value.bitmask.value_bits;
            // A known 1 on either side decides the bit, so it leaves the mask. Value 0100 with
            // mask 0011, or-ed with integer 0001, gives v = 0101 and m = 0011 & ~0101 = 0010.
            m = (L.value.bitmask.mask_bits | R.value.bitmask.mask_bits) & ~v;
        } else if (l == PAR_T_BITMASK) {
            v = L.value.bitmask.value_bits | uint64_t(R.value.i);
            m = L.value.bitmask.mask_bits & ~v;
        } else {
            v = R.value.bitmask.value_bits | uint64_t(L.value.i);
            m = R.value.bitmask.mask_bits & ~v;
        }
    } else {
        if (l == PAR_T_BITMASK && r == PAR_T_BITMASK) {
            uint64_t v1 = L.value.bitmask.value_bits, m1 = L.value.bitmask.mask_bits;
            uint64_t v2 = R.value.bitmask.value_bits, m2 = R.value.bitmask.mask_bits;
            v = v1 & v2;
            // A bit stays undetermined if one side is undetermined and the other is 1 or
            // undetermined as well. A known 0 on either side makes it a known 0.
            m = (m2 & v1) | ((m2 | v2) & m1);
        } else if (l == PAR_T_BITMASK) {
            uint64_t i = uint64_t(R.value.i);
            v = L.value.bitmask.value_bits & i;
            // With an integer, undetermined bits survive only where the integer has a 1. Value
            // 0100 with mask 0011, and-ed with 0110, gives v = 0100 and m = 0010.
            m = L.value.bitmask.mask_bits & i;
        } else {
            uint64_t i = uint64_t(L.value.i);
            v = R.value.bitmask.value_bits & i;
            m = R.value.bitmask.mask_bits & i;
        }
    }
    R.type = PAR_T_BITMASK;
    R.length = 16;
    // Value bits under the mask are cleared, so that a bit is never marked both as 1 and as
    // undetermined.
    R.value.bitmask.value_bits = v & ~m;
    R.value.bitmask.mask_bits = m;
}

// These wrappers give the set and bit operations the common combiner signature. The operator token
// is not needed, since each of them stands for a single kind.
void CombineOr(uint32_t, const Pos &p) { CombineLogical(kOr, p); }
void CombineXor(uint32_t, const Pos &p) { CombineLogical(kXor, p); }
void CombineAnd(uint32_t, const Pos &p) { CombineLogical(kAnd, p); }
void CombineBitOr(uint32_t, const Pos &p) { CombineBitwise(kOr, p); }
void CombineBitXor(uint32_t, const Pos &p) { CombineBitwise(kXor, p); }
void CombineBitAnd(uint32_t, const Pos &p) { CombineBitwise(kAnd, p); }

// ---- level 7 --------------------------------------------------------------

bool CompareBitmask(uint32_t op, const ParBitmask &m, uint64_t x, const Pos &p)
{
    bool result;
    // A false return means that the operator has no meaning between a bit mask and an integer. The
    // result is set only when it returns true.
    if (!PAR_CompareBitmaskInteger(op, m, x, &result))
        Fail(PAR_E_BITMASK_COMPARE, p.op);
    return result;
}

bool CompareValues(uint32_t op, const Pos &p)
{
    uint32_t l = L.type, r = R.type;
    // The left type selects the case, and each case then decides which right types it accepts.
    // Integer types are not listed: they leave the switch through default and are handled after
    // it.
    switch (l) {
    case PAR_T_BOOLEAN:
        if (r != PAR_T_BOOLEAN)
            Fail(PAR_E_COMPARE_BOOLEAN_RIGHT, p.right);
        // Truth values have no order, so only equal and not equal are accepted.
        if (op != TK_EQ && op != TK_NE)
            Fail(PAR_E_BOOLEAN_COMPARE, p.op);
        return PAR_CompareIntegers(op, L.value.i, R.value.i);
    case PAR_T_FLOAT:
        if (IsInt(r) || r == PAR_T_FLOAT)
            return PAR_CompareFloats(op, L.value.f, AsFloat(R));
        // Range bounds are integers, so the Float must be a whole number. Too small and too large
        // share one error here, because either way it is not an integer that could be compared.
        if (r == PAR_T_RANGE)
            return PAR_CompareIntegerRange(
                op, uint64_t(ParFloatToInt(L.value.f, PAR_E_FLOAT_NOT_INTEGER, PAR_E_FLOAT_NOT_INTEGER, p.left)),
                R.value.r);
        Fail(PAR_E_COMPARE_NUMBER_RIGHT, p.right);
    case PAR_T_STRING:
        if (r != PAR_T_STRING)
            Fail(PAR_E_COMPARE_STRING_RIGHT, p.right);
        return PAR_CompareStrings(op, L.value.s, R.value.s);
    case PAR_T_RANGE:
        if (IsInt(r))
            return PAR_CompareRangeInteger(op, L.value.r, uint64_t(R.value.i));
        if (r == PAR_T_FLOAT)
            return PAR_CompareRangeInteger(
                op, L.value.r,
                uint64_t(ParFloatToInt(R.value.f, PAR_E_FLOAT_NOT_INTEGER, PAR_E_FLOAT_NOT_INTEGER, p.right)));
        if (r == PAR_T_RANGE)
            return PAR_CompareRanges(op, L.value.r, R.value.r);
        Fail(PAR_E_COMPARE_NUMBER_RIGHT, p.right);
    case PAR_T_ADDRESS:
    case PAR_T_ADDRESSRANGE: {
        if (!IsAddr(r))
            Fail(PAR_E_COMPARE_ADDRESS_RIGHT, p.right);
        int na = 0, nb = 0;
        const ParAddress *a = Elements(L, &na);
        const ParAddress *b = Elements(R, &nb);
        bool result = false;
        // A single address is compared as a list of one element, so the four pairings of address
        // and address range share this call.
        switch (PAR_CompareAddressLists(op, a, na, b, nb, &result)) {
        case 0: return result;
        case 1: Fail(PAR_E_ADDRESS_TYPES, p.left);
        case 2: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.left);
        case 3: Fail(PAR_E_ACCESS_DIFFERS, p.right);
        default: Fail(PAR_E_SPACE_DIFFERS, p.right);
        }
    }
    case PAR_T_TIME:
    case PAR_T_TIMERANGE:
        // The first two tests deal with a Time on the left. If they fail and the right operand is
        // a Time or a Timerange, the left one must be a Timerange.
        if (r == PAR_T_TIME && l == PAR_T_TIME)
            return PAR_CompareTimes(op, L.value.t.time, R.value.t.time);
        if (r == PAR_T_TIMERANGE && l == PAR_T_TIME)
            return PAR_CompareTimeTimerange(op, L.value.t.time, R.value.tr);
        if (r == PAR_T_TIME)
            return PAR_CompareTimerangeTime(op, L.value.tr, R.value.t.time);
        if (r == PAR_T_TIMERANGE)
            return PAR_CompareTimeranges(op, L.value.tr, R.value.tr);
        Fail(PAR_E_COMPARE_TIME_RIGHT, p.right);
    case PAR_T_BITMASK:
        if (!IsInt(r))
            Fail(PAR_E_COMPARE_BITMASK_RIGHT, p.right);
        return CompareBitmask(op, L.value.bitmask, uint64_t(R.value.i), p);
    default:
        break;
    }
    // Whatever is left must be an integer on the left side. Compared with a Float it is converted
    // to one, so that 2 and 2.5 are not made equal by rounding.
    if (!IsInt(l))
        Fail(PAR_E_COMPARE_LEFT, p.op);
    if (IsInt(r))
        return PAR_CompareIntegers(op, L.value.i, R.value.i);
    if (r == PAR_T_FLOAT)
        return PAR_CompareFloats(op, AsFloat(L), R.value.f);
    if (r == PAR_T_RANGE)
        return PAR_CompareIntegerRange(op, uint64_t(L.value.i), R.value.r);
    if (r == PAR_T_BITMASK)
        return CompareBitmask(op, R.value.bitmask, uint64_t(L.value.i), p);
    Fail(PAR_E_COMPARE_RIGHT, p.right);
}

void CombineCompare(uint32_t op, const Pos &p)
{
    bool v = CompareValues(op, p);
    ParSetBool(v);
}

// ---- address arithmetic (levels 8 and 9) -------------------------------------

void AddressWithInteger(uint32_t op, uint64_t n, const Pos &p)
{
    ParAddress out;
    // Code 1 stands for a zero divisor, here the integer, and is marked at the right operand. Any
    // other failure means that the address type lacks the operation and is marked at the address.
    switch (PAR_AddressOpInteger(op, &out, L.value.adr, n)) {
    case 0: SetAddress(out); return;
    case 1: FailDivisionByZero(p.right);
    default: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.left);
    }
}

void IntegerWithAddress(uint32_t op, uint64_t n, const Pos &p)
{
    // The mirror case: the address is the right operand, so both failures are marked there.
    ParAddress out;
    switch (PAR_IntegerOpAddress(op, &out, n, R.value.adr)) {
    case 0: SetAddress(out); return;
    case 1: FailDivisionByZero(p.right);
    default: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.right);
    }
}

void AddressWithAddress(uint32_t op, const Pos &p)
{
    ParAddress out;
    uint64_t hex = 0;
    bool isHex = false;
    switch (PAR_Adr_Compute_Adr(op, &out, L.value.adr, R.value.adr, &hex, &isHex)) {
    case 0: break;
    case 1: FailDivisionByZero(p.right);
    case 2: Fail(PAR_E_ADDRESS_TYPES, p.left);
    default: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.left);
    }
    // Two addresses may combine to a plain number instead of an address. PAR_Adr_Compute_Adr tells
    // which through isHex, and the number is then stored as Hex.
    if (isHex)
        ParSetInt(PAR_T_HEX, int64_t(hex));
    else
        SetAddress(out);
}

// ---- level 8 --------------------------------------------------------------

void FloatAddSub(uint32_t op)
{
    // Both operands are converted before SetFloat overwrites R. For a difference b is passed
    // first, as the divisor is in FloatMulDiv, so the result is a - b.
    XFloat a = AsFloat(L), b = AsFloat(R), f;
    if (op == TK_PLUS)
        XF_Add(&f, &a, &b);
    else
        XF_Sub(&f, &b, &a);
    SetFloat(f);
}

void CombineAdd(uint32_t op, const Pos &p)
{
    uint32_t l = L.type, r = R.type;
    const bool plus = op == TK_PLUS;
    // The integer types are handled ahead of the switch, and that includes an ASCII constant,
    // which joins with a String on its right.
    if (IsInt(l)) {
        if (IsInt(r)) {
            uint32_t t = ParStronger(l, r);
            // The stronger of the two types wins, but a result that would still be ASCII becomes
            // Integer. Adding 'A' to 'A' gives the number 130, not a character.
            ParSetInt(t == PAR_T_ASCII ? PAR_T_INTEGER : t, plus ? Add(L.value.i, R.value.i) : Sub(L.value.i, R.value.i));
            return;
        }
        if (r == PAR_T_FLOAT) {
            FloatAddSub(op);
            return;
        }
        if (r == PAR_T_ADDRESS) {
            IntegerWithAddress(op, uint64_t(L.value.i), p);
            return;
        }
        if (l == PAR_T_ASCII && r == PAR_T_STRING) {
            if (!plus)
                Fail(PAR_E_ASCII_MINUS_STRING, p.op);
            PAR_AsciiPlusString(&L, &R, p.op);
            return;
        }
        Fail(l == PAR_T_ASCII ? PAR_E_ADD_ASCII_RIGHT : PAR_E_ADD_NUMBER_RIGHT, p.right);
    }
    switch (l) {
    case PAR_T_FLOAT:
        if (IsInt(r) || r == PAR_T_FLOAT) {
            FloatAddSub(op);
            return;
        }
        if (r == PAR_T_ADDRESS) {
            // An address takes part with whole numbers only, so the Float is converted, and one
            // outside the integer range is an error at its own position.
            IntegerWithAddress(
                op, uint64_t(ParFloatToInt(L.value.f, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE, p.left)), p);
            return;
        }
        Fail(PAR_E_ADD_FLOAT_RIGHT, p.right);
    case PAR_T_STRING:
        // Strings can be joined but not subtracted, and the character on the right is appended by
        // a helper of its own because it is held as an integer.
        if (r == PAR_T_ASCII || r == PAR_T_STRING) {
            if (!plus)
                Fail(PAR_E_STRING_MINUS, p.op);
            if (r == PAR_T_ASCII)
                PAR_StringPlusAscii(&L, &R, p.op);
            else
                PAR_StringPlusString(&L, &R, p.op);
            return;
        }
        Fail(PAR_E_ADD_STRING_RIGHT, p.right);
    case PAR_T_ADDRESS:
        if (IsInt(r) || r == PAR_T_FLOAT) {
            const uint64_t n = r == PAR_T_FLOAT
                                   ? uint64_t(ParFloatToInt(R.value.f, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE,
                                                            p.right))
                                                : uint64_t(R.value.i);
            AddressWithInteger(op, n, p);
            return;
        }
        if (r == PAR_T_ADDRESS) {
            AddressWithAddress(op, p);
            return;
        }
        Fail(PAR_E_ADD_ADDRESS_RIGHT, p.right);
    case PAR_T_TIME: {
        if (r != PAR_T_TIME)
            Fail(PAR_E_ADD_TIME_RIGHT, p.right);
        int64_t a = L.value.t.time, b = R.value.t.time, t;
        // Unlike integer sums, which wrap, a sum or difference of times that leaves 64 bits is an
        // error.
        bool overflow = plus ? __builtin_add_overflow(a, b, &t) : __builtin_sub_overflow(a, b, &t);
        if (overflow)
            Fail(PAR_E_TIME_OVERFLOW, p.op);
        SetTime(t);
        return;
    }
    default:
        Fail(PAR_E_ADD_LEFT, p.op);
    }
}

// ---- level 9 --------------------------------------------------------------

XFloat FloatMulDiv(uint32_t op, const XFloat &a, const XFloat &b, const Pos &p)
{
    XFloat f;
    // Every operator other than multiplication is treated as division, so callers must have dealt
    // with the remainder before.
    if (op == TK_MUL) {
        XF_Mul(&f, &a, &b);
    } else {
        if (IsFloatZero(b))
            FailDivisionByZero(p.right);
        XF_Div(&f, &b, &a);
    }
    return f;
}

int64_t IntMulDiv(uint32_t op, int64_t a, int64_t b, const Pos &p)
{
    if (op == TK_MUL)
        return Mul(a, b);
    // This test protects both division and remainder, because ApplyInteger cannot report a zero
    // divisor to its caller.
    if (b == 0)
        FailDivisionByZero(p.right);
    return op == TK_DIV ? Div(a, b) : Mod(a, b);
}

void CombineMul(uint32_t op, const Pos &p)
{
    uint32_t l = L.type, r = R.type;
    const bool mul = op == TK_MUL, mod = op == TK_MOD;
    if (IsInt(l) || l == PAR_T_FLOAT) {
        if (IsInt(l) && IsInt(r)) {
            ParSetInt(ParStronger(l, r), IntMulDiv(op, L.value.i, R.value.i, p));
            return;
        }
        if (IsInt(r) || r == PAR_T_FLOAT) {
            // A remainder is an integer operation even for Float operands: both are converted and
            // the result is an Integer. A Float divisor that converts to 0 is then caught by the
            // zero test in IntMulDiv.
            if (mod) {
                int64_t b = r == PAR_T_FLOAT ? XF_ToInt64(&R.value.f) : R.value.i;
                int64_t a = l == PAR_T_FLOAT ? XF_ToInt64(&L.value.f) : L.value.i;
                ParSetInt(PAR_T_INTEGER, IntMulDiv(op, a, b, p));
                return;
            }
            SetFloat(FloatMulDiv(op, AsFloat(L), AsFloat(R), p));
            return;
        }
        if (r == PAR_T_ADDRESS) {
            const uint64_t n = l == PAR_T_FLOAT ? uint64_t(XF_ToInt64(&L.value.f)) : uint64_t(L.value.i);
            IntegerWithAddress(op, n, p);
            return;
        }
        // A number times a Time scales it, but a number divided by a Time has no meaning. With a
        // Float the product is formed in floating point and converted afterwards, so a factor of
        // 0.5 is not lost.
        if (r == PAR_T_TIME) {
            if (!mul)
                Fail(PAR_E_DIVIDED_BY_TIME, p.op);
            if (l == PAR_T_FLOAT) {
                XFloat t, f;
                XF_FromInt64(&t, R.value.t.time);
                XF_Mul(&f, &L.value.f, &t);
                SetTime(XF_ToInt64(&f));
            } else {
                SetTime(Mul(L.value.i, R.value.t.time));
            }
            return;
        }
        Fail(mul ? PAR_E_MUL_RIGHT : PAR_E_DIV_RIGHT, p.right);
    }
    switch (l) {
    case PAR_T_ADDRESS:
        if (IsInt(r)) {
            AddressWithInteger(op, uint64_t(R.value.i), p);
            return;
        }
        if (r == PAR_T_FLOAT) {
            // The Float is tested for zero before its conversion. An integer divisor needs no test
            // here, since AddressWithInteger reports a zero one itself.
            if (!mul && IsFloatZero(R.value.f))
                FailDivisionByZero(p.right);
            AddressWithInteger(op, uint64_t(XF_ToInt64(&R.value.f)), p);
            return;
        }
        if (r == PAR_T_ADDRESS) {
            AddressWithAddress(op, p);
            return;
        }
        Fail(PAR_E_MUL_ADDRESS_RIGHT, p.right);
    case PAR_T_TIME:
        // With the remainder refused at once, the operator below is multiplication or division,
        // which is what FloatMulDiv expects.
        if (mod)
            Fail(PAR_E_TIME_MOD, p.op);
        if (IsInt(r)) {
            SetTime(IntMulDiv(op, L.value.t.time, R.value.i, p));
            return;
        }
        if (r == PAR_T_FLOAT) {
            XFloat t;
            XF_FromInt64(&t, L.value.t.time);
            XFloat f = FloatMulDiv(op, t, R.value.f, p);
            SetTime(XF_ToInt64(&f));
            return;
        }
        // The quotient of two times is a plain number: 600 units divided by 200 give the Integer
        // 3.
        if (r == PAR_T_TIME) {
            if (mul)
                Fail(PAR_E_TIME_TIMES_TIME, p.op);
            ParSetInt(PAR_T_INTEGER, IntMulDiv(op, L.value.t.time, R.value.t.time, p));
            return;
        }
        Fail(mul ? PAR_E_MUL_TIME_RIGHT : PAR_E_DIV_TIME_RIGHT, p.right);
    default:
        Fail(mod ? PAR_E_MOD_LEFT : PAR_E_MUL_LEFT, p.op);
    }
}

// ---- level 10 -------------------------------------------------------------

// A count above 63 counts as 63. A negative count shifts everything out:
// '<<' gives 0, '>>' the sign fill (PAR_ApplyInteger).
int64_t ShiftInt(uint32_t op, int64_t v, int64_t n)
{
    return ApplyInteger(op == TK_SHL ? PAR_OP_SHL : PAR_OP_SHR, v, n);
}

// The count is read from R into n first, because the branches for strings and ranges overwrite R.
// A Float count is converted and must fit the integer range.
void CombineShift(uint32_t op, const Pos &p)
{
    uint32_t l = L.type, r = R.type;
    int64_t n;
    if (IsInt(r))
        n = R.value.i;
    else if (r == PAR_T_FLOAT)
        n = ParFloatToInt(R.value.f, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE, p.right);
    else
        Fail(PAR_E_SHIFT_COUNT, p.right);
    // For strings and ranges a negative count reverses the direction, so '<<' by -2 is a shift
    // down by 2. Integers do not use this: ShiftInt receives the signed count and applies the
    // operator table's rule.
    const bool up = (op == TK_SHL) == (n >= 0);
    // The negation is unsigned, so the most negative count gives 2^63 without overflow.
    const uint64_t mag = n >= 0 ? uint64_t(n) : 0 - uint64_t(n);
    if (IsInt(l)) {
        ParSetInt(l == PAR_T_ASCII ? PAR_T_INTEGER : l, ShiftInt(op, L.value.i, n));
        return;
    }
    if (l == PAR_T_STRING) {
        // The result has to be in R, so the left string is copied there and shifted in place. A
        // count of 0 leaves it as it is.
        R = L;
        if (mag != 0) {
            if (up)
                PAR_StringShiftLeft(&R, mag);
            else
                PAR_StringShiftRight(&R, mag);
        }
        return;
    }
    if (l == PAR_T_RANGE) {
        // Moving the bounds may yield more of them than a range can hold, which is the failure
        // reported here.
        int code = up ? PAR_ShiftRangeUp(&R.value.r, L.value.r, mag) : PAR_ShiftRangeDown(&R.value.r, L.value.r, mag);
        if (code != 0)
            Fail(PAR_E_RANGE_TOO_MANY, p.left);
        ParSetRangeLength(&R);
        return;
    }
    Fail(PAR_E_SHIFT_LEFT, p.op);
}

// ---- level 12 -------------------------------------------------------------

uint64_t RangeBound(const ParResult &r, uint32_t errLow, uint32_t errHigh, const char *pos)
{
    if (r.type == PAR_T_FLOAT)
        return uint64_t(ParFloatToInt(r.value.f, errLow, errHigh, pos));
    // Range bounds are unsigned, so a negative integer becomes a high bound: -1 turns into
    // 0xFFFFFFFFFFFFFFFF.
    return uint64_t(r.value.i);
}

void CombineRange(uint32_t op, const Pos &p)
{
    uint32_t l = L.type, r = R.type;
    // The two range operators share this code. One takes the right operand as a length, the other
    // as the end of the range.
    const bool byLength = op == TK_PLUSPLUS;
    if (IsInt(l) || l == PAR_T_FLOAT) {
        if (!IsInt(r) && r != PAR_T_FLOAT)
            Fail(PAR_E_RANGE_NUMBER_RIGHT, p.right);
        // Both bounds are taken out as plain numbers first, because R holds the right operand and
        // also receives the range.
        uint64_t a = RangeBound(L, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE, p.left);
        uint64_t b = RangeBound(R, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE, p.right);
        if (byLength)
            PAR_MakeRangeByLength(&R, a, b);
        else
            PAR_MakeRange(&R, a, b);
        return;
    }
    if (l == PAR_T_ADDRESS) {
        ParAddressRange out;
        if (IsInt(r) || r == PAR_T_FLOAT) {
            const uint64_t n = RangeBound(R, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE, p.right);
            if (byLength) {
                // A length that would run beyond the offsets of the address is refused at the
                // length. The other failure means that the address type has no ranges and is
                // marked at the address.
                switch (PAR_MakeAddressRangeByLength(&out, L.value.adr, n)) {
                case 0: break;
                case 1: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.left);
                default: Fail(PAR_E_RANGE_PAST_OFFSETS, p.right);
                }
            } else {
                // Here the number is the end offset within the space of the left address. It must
                // not lie before the start, and it must fit the 16 or 32 bits that the address
                // form allows.
                switch (PAR_MakeAddressRangeToOffset(&out, L.value.adr, n)) {
                case 0: break;
                case 1: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.left);
                case 2: Fail(PAR_E_RANGE_END_BEFORE_START, p.right);
                case 3: Fail(PAR_E_RANGE_END_ABOVE_16, p.right);
                default: Fail(PAR_E_RANGE_END_ABOVE_32, p.right);
                }
            }
            SetAddressRange(out);
            return;
        }
        // An address can be the end of a range but not its length, so this case is open to only
        // one of the two operators.
        if (!byLength && r == PAR_T_ADDRESS) {
            switch (PAR_MakeAddressRangeToAddress(&out, L.value.adr, R.value.adr)) {
            case 0: break;
            case 1: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, p.left);
            case 2: Fail(PAR_E_ADDRESS_TYPES, p.left);
            case 4: Fail(PAR_E_RANGE_END_BEFORE_START, p.left);
            default: Fail(PAR_E_SPACE_DIFFERS, p.right);
            }
            SetAddressRange(out);
            return;
        }
        Fail(byLength ? PAR_E_RANGE_LENGTH_RIGHT : PAR_E_RANGE_TO_RIGHT, p.right);
    }
    if (l == PAR_T_TIME) {
        if (r != PAR_T_TIME)
            Fail(PAR_E_TIMERANGE_RIGHT, p.right);
        int64_t a = L.value.t.time, b = R.value.t.time;
        // Neither operand may be negative, the length included, so the end computed from a length
        // cannot come before the start.
        if (a < 0)
            Fail(PAR_E_TIMERANGE_NEGATIVE, p.left);
        if (b < 0)
            Fail(PAR_E_TIMERANGE_NEGATIVE, p.right);
        int64_t to = b;
        if (byLength) {
            // From 100 with length 50 the range is {100, 150}: the end is the plain sum. A sum
            // that leaves 64 bits is an error and does not wrap.
            if (__builtin_add_overflow(a, b, &to))
                Fail(PAR_E_TIMERANGE_OVERFLOW, p.op);
        } else if (b < a) {
            Fail(PAR_E_RANGE_TOO_MANY, p.left);
        }
        R.type = PAR_T_TIMERANGE;
        R.length = 16;
        R.value.tr.from = a;
        R.value.tr.to = to;
        return;
    }
    Fail(PAR_E_RANGE_LEFT, p.op);
}

// ---- unary operators and primaries -----------------------------------------

void ApplyUnary(uint32_t op, const char *opPos, const char *operand)
{
    // The operand is in R and is changed in place. Each type accepts only the operators that its
    // case tests for, and integers are handled after the switch.
    uint32_t t = R.type;
    const bool plus = op == TK_PLUS, minus = op == TK_MINUS, lnot = op == TK_LNOT;
    switch (t) {
    case PAR_T_BOOLEAN:
        if (!lnot)
            Fail(PAR_E_UNARY_BOOLEAN, opPos);
        R.value.i = R.value.i ? 0 : 1;
        return;
    case PAR_T_FLOAT:
        if (minus)
            XF_Negate(&R.value.f, &R.value.f);
        else if (!plus)
            Fail(PAR_E_UNARY_FLOAT, opPos);
        return;
    case PAR_T_RANGE:
        if (!lnot)
            Fail(PAR_E_UNARY_RANGE, opPos);
        // The logical complement of a range is the set of all values outside it, which is again a
        // range with its own number of bounds, so the length is set anew.
        if (PAR_ComplementRange(&R.value.r, R.value.r) != 0)
            Fail(PAR_E_RANGE_OPERATION, opPos);
        ParSetRangeLength(&R);
        return;
    case PAR_T_ADDRESS: {
        if (!lnot)
            Fail(PAR_E_UNARY_ADDRESS, opPos);
        ParAddressRange out;
        // The complement of one address is a list of the addresses around it, so the type changes
        // to Addressrange. It depends on the target, and without one the operation fails.
        switch (PAR_ComplementAddress(&out, R.value.adr)) {
        case 0: SetAddressRange(out); return;
        case 3: Fail(PAR_E_COMPLEMENT_NO_TARGET, operand);
        default: Fail(PAR_E_ADDRESS_COMPLEMENT, operand);
        }
    }
    case PAR_T_ADDRESSRANGE: {
        if (!lnot)
            Fail(PAR_E_UNARY_ADDRESS_RANGE, opPos);
        ParAddressRange out;
        switch (PAR_ComplementAddressRange(&out, R.value.adrr)) {
        case ParSetResult::Done: SetAddressRange(out); return;
        case ParSetResult::Empty: Fail(PAR_E_ADDRESS_RANGE_EMPTY, operand);
        case ParSetResult::NotImplemented: Fail(PAR_E_ADDRESS_RANGE_FAILED, operand);
        case ParSetResult::NoTarget: Fail(PAR_E_RANGE_COMPLEMENT_NO_TARGET, operand);
        default: Fail(PAR_E_ADDRESS_RANGE_TOO_MANY, operand);
        }
    }
    case PAR_T_TIME:
        // The negation goes through unsigned arithmetic, so the most negative time gives itself.
        if (minus)
            R.value.t.time = Wrap(0 - uint64_t(R.value.t.time));
        else if (!plus)
            Fail(PAR_E_UNARY_TIME, opPos);
        return;
    default:
        break;
    }
    if (!IsInt(t))
        Fail(PAR_E_UNARY_OPERAND, operand);
    // There is no branch for unary plus: it leaves the integer and its type unchanged.
    if (minus) {
        R.value.i = Wrap(0 - uint64_t(R.value.i));
    } else if (op == TK_BNOT) {
        R.value.i = Wrap(~uint64_t(R.value.i));
    } else if (lnot) {
        // On an integer the logical not yields a range. The value is taken as the interval {v, v}
        // and complemented, so for 5 the result holds everything except 5. The operand is held
        // apart from R, which receives the complement.
        ParRange single;
        single.elnumber = 2;
        single.elemente[0] = single.elemente[1] = uint64_t(R.value.i);
        if (PAR_ComplementRange(&R.value.r, single) != 0)
            Fail(PAR_E_RANGE_OPERATION, opPos);
        ParSetRangeLength(&R);
    }
}

// ---- symbol paths ----------------------------------------------------------

// The symbol-name buffer: the path as typed so far.
char g_symbolName[PAR_TOKEN_TEXT];
// The length of the path so far, not counting the null. SymbolPath sets it to 0 before each walk,
// or a new path would be appended to the old one.
size_t g_symbolLength = 0;

// Appends the current token as typed to the path and looks the path so far
// up through the module's _SYMBOL hook: PAR_E_SYMBOL_NOT_FOUND (raised with
// the key the hook left) when it finds nothing. Then reads the next token.
uint32_t LookUpAndStep()
{
    // The token is taken from the source line as typed, between its start and the scan position.
    // This must happen before ParNextToken moves both, and the length test leaves room for the
    // null.
    const size_t n = size_t(g_par.pos - g_par.tokStart);
    if (g_symbolLength + n >= sizeof g_symbolName)
        Fail(PAR_E_WORD_TOO_LONG, g_par.tokStart);
    std::memcpy(g_symbolName + g_symbolLength, g_par.tokStart, n);
    g_symbolLength += n;
    g_symbolName[g_symbolLength] = '\0';
    // Each longer prefix of the path is looked up in turn, so an unknown part is reported at its
    // own token. The last successful lookup leaves the record that SymbolPath reads.
    if (MOD_Symbol(g_symbolName) == MOD_NOT_FOUND)
        Fail(PAR_E_SYMBOL_NOT_FOUND, g_par.tokStart);
    ParNextToken();
    return g_par.token;
}

// A symbol path, token by token in the order the syntax pass checks; its
// value is the address the module's hook found for the whole path.
void SymbolPath()
{
    g_symbolLength = 0;
    const bool file = ParWalkSymbolPath(LookUpAndStep);
    const SymbolLookupRecord &found = MOD_LookupRecord;
    // The hook supplies the address type, so it is checked before an address of that type enters
    // the result.
    if (PAR_CheckAddressType(found.type) != 0)
        Fail(PAR_E_TYPE_NOT_IMPLEMENTED, g_par.tokStart);
    SetAddress({.type = found.type, .address = found.address, .access = found.access});
    g_symbolLength = 0;
    R.s_variable = 1;
    R.s_adr = 1;
    ParScanInfo &info = R.scaninfo;
    // The flags record which parts count as given in the operand. A path that opens with a file
    // leaves the bank and machine flags alone.
    info.s_accessmode_scanned = info.s_segment_scanned = 1;
    if (!file)
        info.s_bankno_scanned = info.s_machineid_scanned = 1;
}

void OtherPrimary()
{
    // Handles the operands that the evaluation pass treats in its own way. Each branch has to
    // leave its value in R and the token after the operand as the current one.
    switch (g_par.token) {
    case TK_FUNCTION:
        ParCallFunction(g_par.tokStart);
        return;
    case TK_QUESTION:
        Fail(PAR_E_QUESTION_MARK, g_par.tokStart);
    case TK_SYMBOL: case TK_PATH: case TK_PROGRAM: case TK_PROGRAM_PATH: case TK_PROGRAM_PATH2:
    case TK_LINENO: case TK_NUMBERED_PATH: case TK_FILE: case TK_FILE_PATH:
        SymbolPath();
        return;
    case TK_NAME_COLON:
        ParNameColon();
        return;
    case TK_NUMBER_COLON: case TK_NUMBER_COLON2: case TK_NUMBER_COLON3:
        // The operand begins with a numeric part, so no class was written, and this one is used in
        // its place.
        ParAddressParts(PAR_CLASS_C);
        return;
    case TK_NUMBER_DOT:
        ParBitAddressWithoutClass();
        return;
    default:
        Fail(PAR_E_OPERAND_EXPECTED, g_par.tokStart);
    }
}

using Combiner = void (*)(uint32_t op, const Pos &p);

// By level: 0 logical or .. 9 shift, then the range operators.
constexpr Combiner kCombiners[] = {
    CombineOr, CombineXor, CombineAnd, CombineBitOr, CombineBitXor, CombineBitAnd,
    CombineCompare, CombineAdd, CombineMul, CombineShift, CombineRange,
};
// Combine indexes the table without a check, so a level added without its combiner must stop the
// build.
static_assert(std::size(kCombiners) == PAR_LEVEL_TOP + 2, "one combiner per binary level and the ranges");

void Combine(int level, uint32_t op, const Pos &p)
{
    kCombiners[level](op, p);
}

} // namespace

namespace {

bool IsValueStart(uint32_t t)
{
    // The tokens with which an offset may begin after segment parts. Symbols and names with a
    // colon are absent, so they are refused there.
    return ParIsLiteralToken(t) || t == TK_LPAREN || t == TK_LBRACE || t == TK_FUNCTION;
}

// The syntax pass: the type set of a class applied to a value set.
void ClassOnSet()
{
    constexpr uint32_t ints = PAR_BINARY | PAR_HEX | PAR_INTEGER | PAR_ASCII;
    // In the syntax pass types are sets of bits. Integer types become Address and ranges become
    // Addressrange, so a set of Integer and Range yields both address types.
    const uint32_t s = R.f_types;
    uint32_t out = s & PAR_EMPTY;
    if (s & (ints | PAR_ADDRESS))
        out |= PAR_ADDRESS;
    if (s & (PAR_RANGE | PAR_ADDRESSRANGE))
        out |= PAR_ADDRESSRANGE;
    // Only a set without a single usable type is refused. If some members fit and others do not,
    // the decision is left to the evaluation, which knows the actual type.
    if (out == 0)
        Fail(PAR_E_CLASS_ON_TYPE, g_par.tokStart);
    R.f_types = out;
    R.type = out;
}

// The evaluation pass: the class applied to the value in the result.
void ClassOnValue(uint64_t code, const char *valuePos)
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    // New addresses carry the zone of the class in their access code. The record is used without a
    // null test, because ParNameColon has already refused a missing target.
    const uint64_t zoned = code | (PAR_ZoneOfAccessClass(record->type, code) << PAR_ACC_ZONE_SHIFT);
    switch (R.type) {
    case PAR_T_EMPTY:
        return;
    case PAR_T_BINARY: case PAR_T_HEX: case PAR_T_INTEGER: case PAR_T_ASCII: {
        ParAddress a;
        if (PAR_MakeAddress(&a, zoned, uint64_t(R.value.i)) != 0)
            Fail(PAR_E_TARGET_TYPE, valuePos);
        SetAddress(a);
        return;
    }
    case PAR_T_RANGE: {
        ParAddressRange g;
        switch (PAR_MakeAddressRange(&g, zoned, R.value.r)) {
        case 0: SetAddressRange(g); return;
        case 1: Fail(PAR_E_TYPE_NOT_IMPLEMENTED, valuePos);
        default: Fail(PAR_E_CLASS_RANGE_BOUNDS, valuePos);
        }
    }
    case PAR_T_ADDRESS: case PAR_T_ADDRESSRANGE: {
        int n = 0;
        // The elements lie in R, which is not constant, so casting the const away is valid.
        // Changing them in place keeps the type and length of the result.
        ParAddress *e = const_cast<ParAddress *>(Elements(R, &n));
        const bool range = R.type == PAR_T_ADDRESSRANGE;
        // These two classes are added as a mark to the class that the address already has. Other
        // classes replace it through PAR_ReclassAddress.
        if (code == PAR_CLASS_E || code == PAR_CLASS_A) {
            const bool e_ = code == PAR_CLASS_E;
            const int rc = e_ ? PAR_MarkAddressE(e, uint32_t(n), range) : PAR_MarkAddressA(e, uint32_t(n), range);
            if (rc == PAR_MARK_REFUSED)
                Fail(e_ ? PAR_E_CLASS_NO_E : PAR_E_CLASS_NO_A, valuePos);
            if (rc != PAR_MARK_DONE)
                Fail(e_ ? PAR_E_MARK_E_HERE : PAR_E_MARK_A_HERE, valuePos);
            return;
        }
        if (n < 1)
            Fail(PAR_E_ACCESS_DIFFERS, valuePos);
        if (PAR_ReclassAddress(e, n, range, code) != 0)
            Fail(PAR_E_TYPE_NOT_IMPLEMENTED, valuePos);
        return;
    }
    case PAR_T_BOOLEAN: case PAR_T_FLOAT: case PAR_T_STRING: case PAR_T_TIME: case PAR_T_TIMERANGE:
    case PAR_T_BITMASK:
        Fail(PAR_E_CLASS_ON_TYPE, valuePos);
    default:
        Fail(PAR_E_CLASS_ON_OPERAND, valuePos);
    }
}

// A segment or bank part: the number of a NUMBER_COLON token.
uint64_t PartValue(const char *at)
{
    // A part may be written as a Float if it converts to an integer. The position is passed along
    // so that the error points at the part concerned.
    if (R.type == PAR_T_FLOAT)
        return uint64_t(ParFloatToInt(R.value.f, PAR_E_FLOAT_TOO_SMALL, PAR_E_FLOAT_TOO_LARGE, at));
    return uint64_t(R.value.i);
}

} // namespace

namespace {

// A segment given by name: the value the module's _SEGMENT hook found, with
// the bank that type 5 keeps in its high half.
struct NamedSegment {
    // A bank of 0 means that the name brought none, and AddressParts then combines the address
    // without a bank.
    uint64_t segment;
    uint64_t bank;
};

// True when the current target has bit addresses and the class is its bit
// class (never raises: a target of a type that is not implemented has none).
bool IsBitClass(uint64_t code)
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr || PAR_TypeRow(record->type) == nullptr)
        return false;
    return PAR_Bitaddress_AccessMode(code);
}

// A bit address: the current token is the byte number followed by '.'; the
// bit number follows.
void BitAddress(uint64_t code)
{
    const char *bytePos = g_par.tokStart;
    // The byte number is saved before the next token overwrites R. The syntax pass has no values,
    // so it takes 0 and only the form is checked.
    const uint64_t byte = g_par.syntax ? 0 : uint64_t(R.value.i);
    if (byte > PAR_BIT_BYTE_MAX)
        Fail(PAR_E_BIT_BYTE_TOO_LARGE, bytePos);
    ParNextToken();
    // The bit number: a plain number (Hex, or Integer in Decimal radix mode).
    if (g_par.token != TK_HEX && g_par.token != TK_INTEGER)
        Fail(PAR_E_BIT_NUMBER_EXPECTED, g_par.tokStart);
    if (g_par.syntax) {
        R.f_types = PAR_ADDRESS;
        R.type = PAR_ADDRESS;
    } else {
        const uint64_t bit = uint64_t(R.value.i);
        if (bit > PAR_BIT_NUMBER_MAX)
            Fail(PAR_E_BIT_NUMBER_TOO_LARGE, g_par.tokStart);
        const TargetAddressRecord *record = PAR_TargetRecord();
        const uint64_t zoned = code | (PAR_ZoneOfAccessClass(record->type, code) << PAR_ACC_ZONE_SHIFT);
        ParAddress a;
        // The address is first made from the bit number alone, and PAR_MakeBitAddress then works
        // the byte number into it. The target record must exist, which both ways into this
        // function check beforehand.
        if (PAR_MakeAddress(&a, zoned, bit) != 0)
            Fail(PAR_E_TARGET_TYPE, bytePos);
        if (PAR_MakeBitAddress(&a, byte) != 0)
            Fail(PAR_E_TYPE_NOT_IMPLEMENTED, bytePos);
        SetAddress(a);
    }
    R.s_adr = 1;
    R.s_variable = 0;
    g_par.exprStart = false;
    ParNextToken();
    // This flag is what ParEndsWithBitAddress reports. It is set as the last step, after the token
    // behind the address has been read.
    g_par.bitAddressRead = true;
}

// After a bit class: a byte number and '.' (PAR_E_BIT_CLASS_FORM for
// anything else).
void BitAddressAfterClass(uint64_t code)
{
    // The switch is on for one token only. With it the scanner ends the number at the '.', so 12.3
    // is read as byte 12 and bit 3 instead of a Float, and later numbers are scanned as usual.
    g_par.dotEndsNumber = true;
    ParNextToken();
    g_par.dotEndsNumber = false;
    if (g_par.token != TK_NUMBER_DOT)
        Fail(PAR_E_BIT_CLASS_FORM, g_par.tokStart);
    BitAddress(code);
}

// The segment and bank parts written as numbers with ':' (after a named
// segment none may follow), then the offset; the address they make.
void AddressParts(uint64_t code, const NamedSegment *named)
{
    const char *at = g_par.tokStart;
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        Fail(PAR_E_NO_TARGET, at);
    // With one part, parts[0] is the segment. With two, parts[0] is the bank and parts[1] the
    // segment, so 1:2:100 means bank 1, segment 2, offset 100.
    uint64_t parts[2] = {0, 0};
    const char *partPos[2] = {at, at};
    int count = 0;
    if (named != nullptr)
        parts[count++] = named->segment;
    for (;;) {
        const uint32_t t = g_par.token;
        if (t == TK_NUMBER_COLON3)
            Fail(PAR_E_NO_MACHINES, g_par.tokStart); // no machine identifiers
        if (t == TK_NUMBER_COLON2)
            Fail(PAR_E_SPACE_NUMBER, g_par.tokStart); // no explicit space numbers
        if (t != TK_NUMBER_COLON)
            break;
        if (record->spacesAllowed == 0)
            Fail(PAR_E_NO_SPACES, g_par.tokStart);
        // A third part is refused, and after a named segment any numeric part is, since the name
        // has already supplied the segment and possibly the bank.
        if (count == 2 || named != nullptr)
            Fail(PAR_E_INVALID_ADDRESS, g_par.tokStart);
        partPos[count] = g_par.tokStart;
        // The value must be taken before ParNextToken, because the next token's value goes into
        // the same result record.
        parts[count++] = PartValue(g_par.tokStart);
        ParNextToken();
    }
    if (g_par.token == TK_NAME_COLON)
        Fail(PAR_E_INVALID_ADDRESS, g_par.tokStart);
    if (count == 2 && record->banksAllowed == 0)
        Fail(PAR_E_NO_BANKS, partPos[0]);
    if (!IsValueStart(g_par.token))
        Fail(PAR_E_INVALID_ADDRESS, g_par.tokStart);
    const char *offsetPos = g_par.tokStart;
    // The offset is a single primary, not a whole expression. In 1:2+3 the address 1:2 is complete
    // first, and the sum then applies to it.
    ParPrimary(PAR_EvalGrammar);
    if (!IsInt(R.type) && R.type != PAR_T_FLOAT)
        Fail(PAR_E_INVALID_ADDRESS, offsetPos);
    const uint64_t offset = PartValue(offsetPos);
    // The count is at least 1 here: either a named segment filled the first part, or the operand
    // began with a number and ':', which the loop has stored or refused.
    const char *last = partPos[count - 1];
    ParAddress a;
    static constexpr uint32_t kBank[] = {0, PAR_E_SEGMENT_ABOVE_16, PAR_E_OFFSET_ABOVE_16, PAR_E_ADDRESS_INTERNAL,
                                         PAR_E_BANK_ABOVE_16, PAR_E_OFFSET_ABOVE_32};
    // The return code selects the message and also the position. Code 4 concerns the bank and is
    // marked at the first part; the others are marked at the segment.
    if (count == 2) {
        const int rc = PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(&a, code, parts[0], parts[1], offset);
        if (rc != 0)
            Fail(kBank[rc], rc == 4 ? partPos[0] : last);
        PAR_Result.scaninfo.s_bankno_scanned = 1;
    } else if (named != nullptr && named->bank != 0) {
        const int rc =
            PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(&a, code, named->bank, parts[0], offset);
        if (rc != 0)
            Fail(kBank[rc], rc == 2 || rc == 5 ? offsetPos : last);
    } else {
        static constexpr uint32_t kPlain[] = {0,
                                              PAR_E_SEGMENT_ABOVE_16,
                                              PAR_E_OFFSET_ABOVE_16,
                                              PAR_E_ADDRESS_INTERNAL,
                                              PAR_E_MARK_A_SEGMENT_16,
                                              PAR_E_MARK_A_SEGMENT_256,
                                              PAR_E_MARK_A_SEGMENT_1024,
                                              PAR_E_OFFSET_ABOVE_32};
        const int rc = PAR_Combine_Accessmode_Segment_Offset_To_Address(&a, code, parts[0], offset);
        if (rc != 0)
            Fail(kPlain[rc], rc == 7 || rc == 2 ? offsetPos : last);
    }
    SetAddress(a);
    PAR_Result.scaninfo.s_segment_scanned = 1;
}

// A name followed by ':' that is no class, opening the operand: a segment
// name, looked up through the current module.
void SegmentName(const TargetAddressRecord &record)
{
    const char *at = g_par.tokStart;
    if (record.spacesAllowed == 0)
        Fail(PAR_E_NO_SPACES, at);
    // The name is copied because it is still needed for the message after the lookup. The buffer
    // must have the size of the token text, since that many bytes are copied.
    char name[PAR_TOKEN_TEXT];
    std::memcpy(name, g_par.tokenText, sizeof name);
    // The lookup comes before the test of the pass, so an unknown segment name is already reported
    // by the syntax pass.
    if (MOD_Segment(name) == MOD_NOT_FOUND) {
        MSG_SetParameter(0, name);
        Fail(PAR_E_SEGMENT_UNKNOWN, at);
    }
    const SymbolLookupRecord &found = MOD_LookupRecord;
    const ParAddress where = {.type = found.type, .address = found.address, .access = found.access};
    uint64_t value = PAR_Get_SegmentAdr(where);
    NamedSegment named = {.segment = value, .bank = 0};
    const ParTypeRow *row = PAR_TypeRow(record.type);
    const ParNamedSegmentRule rule = row != nullptr ? row->namedSegment : ParNamedSegmentRule::Whole;
    if (rule == ParNamedSegmentRule::BankHigh) {
        // For a value of 0x00020010 the bank is 2 and the segment 0x10.
        named.bank = (value >> 16) & 0xFFFF; // the SpaceId of a segmented address
        named.segment = value & 0xFFFF;
    } else if (rule == ParNamedSegmentRule::Low16) {
        named.segment = value & 0xFFFF;
    }
    // The operand has begun, so a class standing alone is no longer accepted from here on.
    g_par.exprStart = false;
    ParNextToken();
    if (g_par.syntax)
        ParSyntaxAddressParts();
    else
        AddressParts(PAR_CLASS_C, &named);
}

} // namespace

void ParNameColon()
{
    // Serves both passes. The name is tried as an access class first and as a segment name second.
    // A class may then stand alone, introduce a bit address, precede segment parts, or apply to a
    // following value.
    const char *at = g_par.tokStart;
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        Fail(PAR_E_NO_TARGET, at);
    if (record->table == nullptr)
        Fail(PAR_E_NO_CLASSES, at); // the target has no access classes
    // The lookup raises its own errors at the cursor: put it on the name.
    const char *line = g_cbf.line;
    if (line != nullptr && at >= line && at <= line + std::strlen(line))
        g_cbf.cursor = int(at - line);
    uint64_t code = 0;
    if (PAR_LookupAccessClass(g_par.tokenText, &code) == 0) {
        SegmentName(*record);
        return;
    }
    R.scaninfo.s_accessmode_scanned = 1;
    // The scan position is just behind the ':', so the next character tells whether anything
    // belongs to the class. A blank, a separator or the end of the text means that it stands
    // alone.
    const char c = *g_par.pos;
    const bool alone = c == '\0' || c == ' ' || c == '\t' || c == '\v' || c == ',' || c == ';' || c == '\n';
    if (alone) {
        // A class alone is an operand of its own kind, so it is accepted only at the start of an
        // expression.
        if (!g_par.exprStart)
            Fail(PAR_E_CLASS_ALONE, at);
        // The class alone: Empty that carries the target's type and the class.
        R.type = PAR_T_EMPTY;
        R.f_types = PAR_EMPTY;
        R.length = 0;
        // The length is 0 because Empty has no value. The address part is filled all the same, as
        // it is the only place that carries the class onward.
        std::memset(&R.value.adr, 0, sizeof R.value.adr);
        R.value.adr.type = record->type;
        R.value.adr.access = code;
        g_par.exprStart = false;
        ParNextToken();
        return;
    }
    g_par.exprStart = false;
    // This has to be decided before the next token is read, because the number after a bit class
    // must be scanned so that it ends at the '.'.
    if (IsBitClass(code)) {
        BitAddressAfterClass(code);
        return;
    }
    ParNextToken();
    const uint32_t t = g_par.token;
    if (t == TK_NAME_COLON)
        Fail(PAR_E_OPERAND_EXPECTED, g_par.tokStart); // a segment name after a class
    if (t == TK_NUMBER_COLON || t == TK_NUMBER_COLON2 || t == TK_NUMBER_COLON3) {
        // A class with the "A" marker takes bank and segment parts only
        // where the marked classes address spaces of their own.
        const ParTypeRow *row = PAR_TypeRow(record->type);
        if ((code & PAR_ACC_MARK_A) != 0 && (row == nullptr || !row->ownSpaces))
            Fail(PAR_E_MARK_A_PARTS, g_par.tokStart);
        if (g_par.syntax)
            ParPrimary(PAR_SyntaxGrammar);
        else
            ParAddressParts(code);
        return;
    }
    // The position is kept because ParPrimary moves on to the token after the value, while errors
    // about the class must mark the value.
    const char *valuePos = g_par.tokStart;
    if (g_par.syntax) {
        ParPrimary(PAR_SyntaxGrammar);
        ClassOnSet();
        return;
    }
    ParPrimary(PAR_EvalGrammar);
    ClassOnValue(code, valuePos);
}

void ParAddressParts(uint64_t code)
{
    AddressParts(code, nullptr);
}

void ParBitAddressWithoutClass()
{
    // BitAddress uses the target record without a test of its own in the evaluation pass, so a
    // missing target is refused here.
    if (PAR_TargetRecord() == nullptr)
        Fail(PAR_E_NO_TARGET, g_par.tokStart);
    BitAddress(PAR_Get_BitAccessmode());
}

bool ParEndsWithBitAddress()
{
    // Both passes decide alike, by the form just read: the syntax pass has
    // no value whose class it could ask.
    return g_par.bitAddressRead;
}

// The hooks through which the shared expression reader evaluates. It is passed to ParExpression
// and ParPrimary wherever a value is wanted, while the syntax pass hands them PAR_SyntaxGrammar
// and gets type sets.
const ParGrammar PAR_EvalGrammar = {
    .combine = Combine,
    .unary = ApplyUnary,
    .primary = OtherPrimary,
};
