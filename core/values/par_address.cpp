// Operators on single addresses: comparisons, arithmetic, the ranges "--"
// and "++" build from an address, the complement of one address, and the
// construction of addresses from the parts of a literal, from numbers and
// ranges, and re-classing.
//
// The family of the address type decides the width of the offset and what
// of the access word names the location (see address_model.h). Offsets are
// unsigned with an explicit width; divisors are checked in the width used
// (0x100000000 is zero for a 32-bit type).
#include "core/values/par_internal.h"

#include <cstring>

namespace {

constexpr uint64_t kLow32 = 0xFFFFFFFFull;
constexpr uint64_t kLow16 = 0xFFFFull;
constexpr uint64_t kSegMask = 0xFFFF0000ull;  // segment part of a segment:offset value
// Access bits two single addresses of types 5, 7 and 135 must share.
constexpr uint64_t kSingleAccessMask = 0xCFFF0000ull;

// Type 7 and type 135 addresses also take their form from the mode in the access word, so the type
// alone does not say how to read the offset.
bool ModeFamily(const ParTypeRow *row) { return row->family == ParFamily::Mode; }

bool DescriptorMode(const ParAddress &a)
{
    return PAR_IsDescriptorMode(PAR_AccessMode(a.access));
}

// Width mask of plain arithmetic on the offset (outside segment:offset form).
uint64_t WidthMask(const ParAddress &a)
{
    // Types below 128 wrap at 32 bits. Type 135 does so too while its mode is a descriptor mode,
    // and the rest use the full 64 bits.
    if (a.type < 128)
        return kLow32;
    if (a.type == 135 && DescriptorMode(a))
        return kLow32;
    return ~uint64_t{0};
}

// Spaces, segments and descriptor selectors of two addresses of one
// implemented type agree.
bool SameLocationSpace(const ParTypeRow *row, const ParAddress &a, const ParAddress &b)
{
    // XOR leaves a bit set wherever the two access words differ, so a masked result of zero means
    // that field agrees.
    const uint64_t space = (a.access ^ b.access) & PAR_ACC_SPACE_MASK;
    const uint64_t ldt = (a.access ^ b.access) & PAR_ACC_LDT_MASK;
    switch (row->family) {
    case ParFamily::Space:
    case ParFamily::Wide:
        return space == 0;
    case ParFamily::Segmented:
        // With this mark in the access word of a, neither space nor segment is compared. Without
        // it both must match, because bits 16 to 31 of the address then name part of the location.
        if (a.access & PAR_ACC_MARK_A)
            return true;
        return space == 0 && ((a.address ^ b.address) & kSegMask) == 0;
    case ParFamily::Mode:
        // In segment form the location is named by the upper half of the address, so the space
        // bits are not read. Otherwise the space decides, joined by the LDT selector in descriptor
        // modes.
        if (PAR_IsSegmentForm(a))
            return ((a.address ^ b.address) & kSegMask) == 0;
        return space == 0 && (!DescriptorMode(a) || ldt == 0);
    default:
        return true;
    }
}

// Works on bare offset keys, so callers must first establish that both addresses lie in the same
// space. An operator not listed is treated as "greater than".
bool CompareKeys(uint32_t op, uint64_t a, uint64_t b)
{
    switch (op) {
    case TK_LT: return a < b;
    case TK_LE: return a <= b;
    case TK_EQ: return a == b;
    case TK_NE: return a != b;
    case TK_GE: return a >= b;
    default: return a > b;
    }
}

// Offset arithmetic in the mask's width; false for a zero divisor.
bool Arith(uint32_t op, uint64_t a, uint64_t b, uint64_t mask, uint64_t *out)
{
    // Both operands are cut before the operation, so callers may pass a whole segment:offset
    // value. With a 16-bit mask, 0x12340001 minus 2 becomes 1 - 2 and wraps to 0xFFFF.
    a &= mask;
    b &= mask;
    switch (op) {
    case TK_PLUS: *out = (a + b) & mask; return true;
    case TK_MINUS: *out = (a - b) & mask; return true;
    case TK_MUL: *out = (a * b) & mask; return true;
    default:
        // The test follows the masking, so a divisor whose low bits are zero is refused here
        // instead of reaching the division. The output is left unwritten in that case.
        if (b == 0)
            return false;
        *out = (op == TK_DIV ? a / b : a % b) & mask;
        return true;
    }
}

// Arithmetic on the offset of an address in its own form: segment:offset
// values keep their segment and wrap in 16 bits.
bool ArithOn(uint32_t op, const ParAddress &form, uint64_t a, uint64_t b, uint64_t *out)
{
    // The segment comes from form, whichever side of the operator the address stands on. Adding 1
    // to 0x2000FFFF gives 0x20000000: the offset wraps and no carry reaches the segment.
    if (PAR_IsSegmentForm(form)) {
        uint64_t v;
        if (!Arith(op, a, b, kLow16, &v))
            return false;
        *out = (form.address & kSegMask) | v;
        return true;
    }
    return Arith(op, a, b, WidthMask(form), out);
}

// Stores one from/to pair, both ends inclusive. elnumber counts elements, not pairs, hence 2.
// Callers check the order of the ends beforehand.
void SetPair(ParAddressRange *out, const ParAddress &a, const ParAddress &b)
{
    out->elnumber = 2;
    out->elemente[0] = a;
    out->elemente[1] = b;
}

// Segment:offset form of a new address of the type with the code.
bool NewSegmentForm(uint32_t type, uint64_t code)
{
    // Decides the form from an access code alone, before an address exists. For types 7 and 135
    // the mark must be clear and the mode must be a segment mode.
    if (type == 5)
        return (code & PAR_ACC_MARK_A) == 0;
    if (type == 7 || type == 135)
        return (code & PAR_ACC_MARK_A) == 0 && PAR_IsSegmentMode(PAR_AccessMode(code));
    return false;
}

uint64_t NewOffset(uint32_t type, uint64_t code, uint64_t value)
{
    // Oversized values are cut, not refused. In segment form 0x12345 becomes 0x2345, which leaves
    // the segment part of the new address zero.
    if (NewSegmentForm(type, code))
        return value & kLow16;
    return type < 128 ? value & kLow32 : value;
}

} // namespace

// Decides whether bits 16 to 31 of the address hold a segment. Type 5 reads this from the mark,
// types 7 and 135 from the mode; other types have no such form. Key, top, arithmetic and range
// code branch on this answer, so a change here alters them together.
bool PAR_IsSegmentForm(const ParAddress &a)
{
    if (a.type == 5)
        return (a.access & PAR_ACC_MARK_A) == 0;
    if (a.type == 7 || a.type == 135)
        return PAR_IsSegmentMode(PAR_AccessMode(a.access));
    return false;
}

// Reduces an address to the number used for ordering. The segment is dropped, so 0x10000020 and
// 0x20000020 in segment form share the key 0x20; compare keys only after the segments are known to
// agree.
uint64_t PAR_OffsetKey(const ParAddress &a)
{
    if (PAR_IsSegmentForm(a))
        return a.address & kLow16;
    return a.type < 128 ? a.address & kLow32 : a.address;
}

// Highest key an address of this form can have. Segment form and type 135 descriptor modes have
// fixed limits; otherwise the target record supplies it, from separate fields for types below 128
// and from 128 up.
uint64_t PAR_OffsetTop(const ParAddress &a, const TargetAddressRecord &record)
{
    if (PAR_IsSegmentForm(a))
        return kLow16;
    if (a.type == 135 && DescriptorMode(a))
        return kLow32;
    return a.type < 128 ? record.highestOffset : record.highestOffset64;
}

// Counterpart of PAR_OffsetKey: puts a new key into a copy of the address, keeping type, access
// word and, in segment form, the segment. Key 0x10 on 0x12345678 gives 0x12340010 there, but plain
// 0x10 in other forms.
ParAddress PAR_WithKey(const ParAddress &a, uint64_t key)
{
    ParAddress r = a;
    r.address = PAR_IsSegmentForm(a) ? (a.address & kSegMask) | (key & kLow16) : key;
    return r;
}

// ---- comparisons -------------------------------------------------------------

int PAR_CompareAddressLists(uint32_t op, const ParAddress *a, int na, const ParAddress *b, int nb, bool *result)
{
    // Both lists need at least one element because the first one is read below. The upper bound
    // protects the fixed element arrays of the ranges filled later.
    if (na < 1 || nb < 1 || na > PAR_ADDRESSES || nb > PAR_ADDRESSES)
        PAR_RaiseInternalError("PAR_CompareAddresses", uint64_t(op));
    // Type, space and access are judged by the first elements alone; the remaining elements
    // contribute just their offsets. A list must therefore be uniform in these properties.
    const ParAddress &x = a[0], &y = b[0];
    if (x.type != y.type) {
        PAR_SetHexParameter(0, x.type);
        PAR_SetHexParameter(1, y.type);
        return 1;
    }
    const ParTypeRow *row = PAR_TypeRow(x.type);
    if (row == nullptr) {
        PAR_CheckAddressType(x.type);
        return 2;
    }
    const bool eqOp = op == TK_EQ || op == TK_NE;
    // Different locations still have a definite answer for equality: "==" is false and "!=" is
    // true. An ordering between them has no meaning, so it returns 4 and leaves the result
    // unwritten.
    if (!SameLocationSpace(row, x, y)) {
        if (!eqOp)
            return 4;
        *result = op == TK_NE;
        return 0;
    }
    const bool single = na == 1 && nb == 1;
    // Two single addresses of type 5 or of the mode family are compared under the narrower mask,
    // which ignores bits 28 and 29 and the low 16 bits. As soon as one side is a range, the common
    // mask applies.
    const bool narrow = single && (x.type == 5 || ModeFamily(row));
    const uint64_t mask = narrow ? kSingleAccessMask : PAR_ACC_COMPARE_MASK;
    if (((x.access ^ y.access) & mask) != 0) {
        if (!eqOp)
            return 3;
        PAR_SetHexParameter(0, x.access);
        *result = op == TK_NE;
        return 0;
    }
    // The offsets decide, as integers and plain ranges compare.
    if (single) {
        *result = CompareKeys(op, PAR_OffsetKey(x), PAR_OffsetKey(y));
        return 0;
    }
    // Once location and access agree, the offsets are handed to the integer range comparisons.
    // Keys replace raw addresses so that segment bits cannot influence the result.
    ParRange l{}, r{};
    for (int i = 0; i < na; ++i)
        l.elemente[i] = PAR_OffsetKey(a[i]);
    for (int i = 0; i < nb; ++i)
        r.elemente[i] = PAR_OffsetKey(b[i]);
    l.elnumber = na;
    r.elnumber = nb;
    if (na == 1)
        *result = PAR_CompareIntegerRange(op, l.elemente[0], r);
    else if (nb == 1)
        *result = PAR_CompareRangeInteger(op, l, r.elemente[0]);
    else
        *result = PAR_CompareRanges(op, l, r);
    return 0;
}

// ---- arithmetic --------------------------------------------------------------

int PAR_Adr_Compute_Adr(uint32_t op, ParAddress *out, const ParAddress &a, const ParAddress &b, uint64_t *hex,
                        bool *isHex)
{
    // Types must match, but spaces, segments and access words are not compared. An address result
    // takes them from the left operand.
    if (a.type != b.type) {
        PAR_SetHexParameter(0, a.type);
        PAR_SetHexParameter(1, b.type);
        return 2;
    }
    if (PAR_CheckAddressType(a.type) != 0)
        return 3;
    // The right offset as the left address's form reads it.
    uint64_t right = PAR_IsSegmentForm(b) || PAR_IsSegmentForm(a) ? b.address & kLow16 : b.address;
    // If either side is in segment form, the right operand is reduced to 16 bits, whereas the left
    // follows its own form. The width of the operation is then chosen by the left address.
    uint64_t left = PAR_IsSegmentForm(a) ? a.address & kLow16 : a.address;
    uint64_t v;
    if (!ArithOn(op, a, left, right, &v))
        return 1;
    *isHex = op == TK_MINUS;
    // A difference is a plain number, so the segment that ArithOn put back is stripped again.
    // 0x00100050 minus 0x00100020 in segment form gives 0x00100030 and then 0x30. Other operators
    // return an address.
    if (*isHex) {
        *hex = PAR_IsSegmentForm(a) ? v & kLow16 : v;
        return 0;
    }
    *out = a;
    out->address = v;
    return 0;
}

// Returns 1 when n is a divisor that is zero in the width of the address, and 2 for a type that
// fails the check. The result keeps type, access word and any segment of a.
int PAR_AddressOpInteger(uint32_t op, ParAddress *out, const ParAddress &a, uint64_t n)
{
    if (PAR_CheckAddressType(a.type) != 0)
        return 2;
    uint64_t v;
    if (!ArithOn(op, a, a.address, n, &v))
        return 1;
    *out = a;
    out->address = v;
    return 0;
}

// Operand order matters for minus and division, so the address is passed on the right and its
// offset becomes the divisor. In segment form 0x10 - 0x20000004 gives 0x2000000C, and dividing by
// 0x20000000 returns 1.
int PAR_IntegerOpAddress(uint32_t op, ParAddress *out, uint64_t n, const ParAddress &a)
{
    if (PAR_CheckAddressType(a.type) != 0)
        return 2;
    uint64_t v;
    if (!ArithOn(op, a, n, a.address, &v))
        return 1;
    *out = a;
    out->address = v;
    return 0;
}

// ---- ranges from an address ----------------------------------------------------

int PAR_MakeAddressRangeToAddress(ParAddressRange *out, const ParAddress &a, const ParAddress &b)
{
    const ParTypeRow *row = PAR_TypeRow(a.type);
    if (row == nullptr) {
        PAR_CheckAddressType(a.type);
        return 1;
    }
    if (a.type != b.type) {
        PAR_SetHexParameter(0, a.type);
        PAR_SetHexParameter(1, b.type);
        return 2;
    }
    // This check must precede the key comparison below, since keys carry neither space nor
    // segment.
    if (!SameLocationSpace(row, a, b))
        return 5;
    // Equal offsets are allowed and give a pair covering one offset.
    if (PAR_OffsetKey(b) < PAR_OffsetKey(a))
        return 4;
    ParAddress end = b;
    // The end takes the access bits under this mask from the start, so both ends agree in them
    // even if b was written with others. The remaining bits stay those of b.
    end.access = (b.access & ~PAR_ACC_BITS_MASK) | (a.access & PAR_ACC_BITS_MASK);
    if (a.type < 128)
        end.address &= kLow32;
    SetPair(out, a, end);
    return 0;
}

int PAR_MakeAddressRangeToOffset(ParAddressRange *out, const ParAddress &a, uint64_t end)
{
    if (PAR_CheckAddressType(a.type) != 0)
        return 1;
    ParAddress e = a;
    // An end that does not fit into 16 bits is refused, not cut, because cutting would silently
    // name a different place in the segment.
    if (PAR_IsSegmentForm(a)) {
        if (end > kLow16)
            return 3;
        e.address = (a.address & kSegMask) | end;
    } else if (a.type == 135 && DescriptorMode(a) && end > kLow32) {
        return 4;
    } else {
        // For types below 128 the end is cut to 32 bits, and the order is tested on the cut value.
        // With start 0x20, an end of 0x100000010 becomes 0x10 and returns 2.
        e.address = a.type < 128 ? end & kLow32 : end;
    }
    if (PAR_OffsetKey(e) < PAR_OffsetKey(a))
        return 2;
    SetPair(out, a, e);
    return 0;
}

// The length is the distance to the inclusive last offset: 0x100 with length 0x10 ends at 0x110,
// and length 0 gives a pair of equal ends. Unlike the arithmetic operators, an end beyond the
// width returns 2 instead of wrapping.
int PAR_MakeAddressRangeByLength(ParAddressRange *out, const ParAddress &a, uint64_t length)
{
    if (PAR_CheckAddressType(a.type) != 0)
        return 1;
    ParAddress e = a;
    if (PAR_IsSegmentForm(a)) {
        const uint64_t off = a.address & kLow16;
        // Testing the length by itself first keeps the sum from overflowing 64 bits. Offset 0xFFF0
        // with length 0x10 reaches 0x10000 and is refused; length 0xF still fits.
        if (length > kLow16 || off + length > kLow16)
            return 2;
        e.address = (a.address & kSegMask) | (off + length);
    } else if (a.type < 128) {
        // Two 32-bit values are added in 64 bits, so a carry remains visible to the test that
        // follows.
        const uint64_t end = (a.address & kLow32) + (length & kLow32);
        if (end > kLow32)
            return 2;
        e.address = end;
    } else {
        uint64_t end;
        // A 64-bit sum has no wider type to show the carry, hence the checked addition. Descriptor
        // modes need the extra 32-bit test after it.
        if (__builtin_add_overflow(a.address, length, &end))
            return 2;
        if (a.type == 135 && DescriptorMode(a) && end > kLow32)
            return 2;
        e.address = end;
    }
    SetPair(out, a, e);
    return 0;
}

// Builds up to two pairs that cover 0 to the highest offset without the offset of a. With top
// 0xFFFF and offset 0x100 they are 0--0xFF and 0x101--0xFFFF. Type, access and segment stay those
// of a, so other spaces are not part of the complement.
int PAR_ComplementAddress(ParAddressRange *out, const ParAddress &a)
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (PAR_CheckAddressType(a.type) != 0)
        return 2;
    if (record == nullptr)
        return 3;
    const uint64_t top = PAR_OffsetTop(a, *record);
    const uint64_t x = PAR_OffsetKey(a);
    ParAddressRange r;
    r.elnumber = 0;
    // Each call appends one pair. PAR_WithKey restores the segment that taking the key removed.
    auto add = [&](uint64_t from, uint64_t to) {
        r.elemente[r.elnumber++] = PAR_WithKey(a, from);
        r.elemente[r.elnumber++] = PAR_WithKey(a, to);
    };
    // An address above the top excludes nothing within the range, so the whole range remains. The
    // two edge cases after it keep x - 1 and x + 1 from producing an empty or wrapped pair.
    if (x > top) {
        add(0, top);
    } else if (x == 0) {
        if (top == 0)
            return 2; // nothing else exists; no target has a one-offset space
        add(1, top);
    } else if (x == top) {
        add(0, top - 1);
    } else {
        add(0, x - 1);
        add(x + 1, top);
    }
    PAR_CopyAddressRange(out, r);
    return 0;
}

// ---- construction ----------------------------------------------------------------

int PAR_Combine_Accessmode_Segment_Offset_To_Address(ParAddress *out, uint64_t code, uint64_t segment,
                                                     uint64_t offset)
{
    // Without a target record there is no type to build for. The record is dereferenced right
    // after the raise, so this relies on the raise not returning.
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        PAR_RaiseAddressError(299);
    const uint32_t type = record->type;
    const ParTypeRow *row = PAR_TypeRow(type);
    if (segment > kLow16)
        return 1;
    const bool marked = (code & PAR_ACC_MARK_A) != 0;
    // Starts with the full offset and the segment merged into the access word. The Wide rule,
    // Space16 and the non-segment, non-descriptor modes of Mode64 use it unchanged; other rules
    // overwrite parts of it.
    ParAddress a{type, offset, code | segment};
    // Keeps the segment in the access word and limits the offset to 32 bits. With bounded set a
    // larger offset returns 7; otherwise its upper bits are dropped.
    auto spaceOr = [&](bool bounded) {
        if (bounded && offset > kLow32)
            return 7;
        a.address = offset & kLow32;
        return 0;
    };
    // Moves the segment from the access word into the address: segment 0x1234 and offset 0x5678
    // give 0x12345678, and the access word is the code alone.
    auto segmentOffset = [&] {
        if (offset > kLow16)
            return 2;
        a.address = segment * 0x10000 + offset;
        a.access = code;
        return 0;
    };
    const ParCombineRule rule = row == nullptr ? ParCombineRule::Internal : row->combine;
    int rc = 0;
    switch (rule) {
    case ParCombineRule::Internal:
        PAR_RaiseInternalError("PAR_Combine_Accessmode_Segment_Offset_To_Address", type);
    case ParCombineRule::SpaceOr:
        rc = spaceOr(true);
        break;
    case ParCombineRule::SegmentOffset:
        rc = segmentOffset();
        break;
    case ParCombineRule::Mode32:
        rc = PAR_IsSegmentMode(PAR_AccessMode(code)) ? segmentOffset() : spaceOr(true);
        break;
    // The space limits of this and the similar rules apply just to codes with the mark; each has
    // its own return code, so the caller can tell which limit was exceeded.
    case ParCombineRule::Space1024:
        rc = marked && segment >= 1024 ? 6 : spaceOr(false);
        break;
    case ParCombineRule::Space256:
        rc = marked && segment > 255 ? 5 : spaceOr(false);
        break;
    case ParCombineRule::SpaceForCodes39:
    case ParCombineRule::SpaceForCodes56: {
        static constexpr uint64_t k39[] = {0x10000000, 0x20000000, 0x40000, 0x50000, 0x60000};
        static constexpr uint64_t k56[] = {0x90000, 0x2090000, 0x4090000, 0x80090000, 0x82090000, 0x84090000};
        bool keep = false;
        // The segment is merged into the access word only if the code is in the list for this
        // rule. For other codes it is dropped, though the offset bound still applies.
        if (rule == ParCombineRule::SpaceForCodes39)
            for (uint64_t c : k39)
                keep = keep || c == code;
        else
            for (uint64_t c : k56)
                keep = keep || c == code;
        rc = spaceOr(true);
        if (!keep)
            a.access = code;
        break;
    }
    case ParCombineRule::Mode64: {
        // Segment modes need a 16-bit offset and descriptor modes a 32-bit one. Remaining modes
        // keep all 64 bits.
        const unsigned mode = PAR_AccessMode(code);
        if (PAR_IsSegmentMode(mode))
            rc = segmentOffset();
        else if (PAR_IsDescriptorMode(mode))
            rc = offset > kLow32 ? 7 : 0;
        break;
    }
    case ParCombineRule::Space16:
        rc = marked && segment >= 16 ? 4 : 0;
        break;
    case ParCombineRule::Wide:
        break;
    }
    // The output is written on success only, so a caller's address survives a refused combination.
    if (rc == 0)
        *out = a;
    return rc;
}

int PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(ParAddress *out, uint64_t code, uint64_t bank,
                                                            uint64_t segment, uint64_t offset)
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        PAR_RaiseAddressError(299);
    const uint32_t type = record->type;
    const ParTypeRow *row = PAR_TypeRow(type);
    const ParBankRule rule = row == nullptr ? ParBankRule::Internal : row->bank;
    if (rule == ParBankRule::Internal)
        PAR_RaiseInternalError("PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address", type);
    if (segment > kLow16)
        return 1;
    if (bank > kLow16)
        return 4;
    ParAddress a{type, 0, 0};
    const unsigned mode = PAR_AccessMode(code);
    // The Segmented rule uses segment:offset whatever the mode; the other rules do so just for
    // segment modes. Here the segment goes into the address and the bank into the LDT field.
    if (rule == ParBankRule::Segmented || PAR_IsSegmentMode(mode)) {
        if (offset > kLow16)
            return 2;
        a.address = segment * 0x10000 + offset;
        a.access = (bank << PAR_ACC_LDT_SHIFT) | code;
    } else {
        if ((rule == ParBankRule::Mode32 || PAR_IsDescriptorMode(mode)) && offset > kLow32)
            return 5;
        a.address = offset;
        // The LDT bits of the code are cleared first, as OR would otherwise mix them with the bank
        // number. The segment occupies the low bits of the access word.
        a.access = (bank << PAR_ACC_LDT_SHIFT) | (code & ~PAR_ACC_LDT_MASK) | segment;
    }
    *out = a;
    return 0;
}

// The code becomes the access word as it stands, and the value is cut to the width of the form.
// The type comes from the target record; -1 means that type failed the check.
int PAR_MakeAddress(ParAddress *out, uint64_t code, uint64_t value)
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        PAR_RaiseAddressError(299);
    if (PAR_CheckAddressType(record->type) != 0)
        return -1;
    *out = ParAddress{record->type, NewOffset(record->type, code, value), code};
    return 0;
}

int PAR_MakeAddressRange(ParAddressRange *out, uint64_t code, const ParRange &range)
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        PAR_RaiseAddressError(299);
    const uint32_t type = record->type;
    if (PAR_CheckAddressType(type) != 0)
        return 1;
    // An empty range is accepted and gives an empty address range. The upper bound keeps the loop
    // inside the element array.
    if (range.elnumber < 0 || range.elnumber > PAR_ADDRESSES)
        return 2;
    ParAddressRange r;
    r.elnumber = range.elnumber;
    for (int i = 0; i < range.elnumber; ++i)
        r.elemente[i] = ParAddress{type, NewOffset(type, code, range.elemente[i]), code};
    // A pair whose end falls below its start after cutting is extended to the end of the segment:
    // 0xFFF0--0x10010 is cut to 0xFFF0--0x0010 and becomes 0xFFF0--0xFFFF. This has to happen
    // before sorting, while elements are still matched as pairs.
    if (NewSegmentForm(type, code)) {
        // Cutting to 16 bits can reorder or join pairs.
        for (int i = 0; i + 1 < r.elnumber; i += 2)
            if (r.elemente[i + 1].address < r.elemente[i].address)
                r.elemente[i + 1].address = kLow16;
        PAR_sort_AdrR(&r);
        PAR_komp_AdrR(&r);
    }
    PAR_CopyAddressRange(out, r);
    return 0;
}

namespace {

// Tests two separate nibbles and ignores the rest: 0x130D0000 matches, 0x030C0000 does not.
bool IClass18(uint64_t code) { return (code & 0x0F0F0000ull) == 0x030D0000ull; }

// New access word (and offset) of one address re-classed to code.
void Reclass(ParAddress *a, const ParTypeRow *row, uint64_t code, bool range)
{
    // The old word is saved because the branches overwrite a->access and still need its space,
    // mark and mode.
    const uint64_t old = a->access;
    const uint64_t oldSpace = old & PAR_ACC_SPACE_MASK;
    const bool oldA = (old & PAR_ACC_MARK_A) != 0, newA = (code & PAR_ACC_MARK_A) != 0;
    switch (row->reclass) {
    case ParReclassRule::SpaceOr:
        a->access = oldSpace | code;
        return;
    case ParReclassRule::AccessIfA:
        a->access = newA ? code : oldSpace | code;
        return;
    case ParReclassRule::Segmented:
        // When the mark changes, the old space and segment no longer apply, so both are dropped:
        // 0x12345678 keeps 0x5678. If the mark stays the same, the address is untouched.
        if (oldA != newA) {
            a->access = code;
            a->address &= ~kSegMask;
        } else {
            a->access = oldSpace | code;
        }
        return;
    case ParReclassRule::Mode: {
        const bool wide = a->type == 135;
        const unsigned newMode = PAR_AccessMode(code);
        const bool oldSeg = PAR_IsSegmentMode(PAR_AccessMode(old));
        const bool newSeg = PAR_IsSegmentMode(newMode);
        // A marked address passes on no space. Bits that the new form would read as a segment, or
        // that exceed a descriptor offset, are cleared.
        if (oldA) {
            a->access = code;
            if (newSeg)
                a->address &= wide ? kLow16 : ~kSegMask;
            if (wide && PAR_IsDescriptorMode(newMode))
                a->address &= kLow32;
            return;
        }
        if (oldSeg) {
            if (newSeg) {
                a->access = oldSpace | code;
            } else if (newA) {
                a->access = code;
                a->address &= wide ? kLow16 : ~kSegMask;
            } else {
                // Leaving segment form moves the segment from the address to the low bits of the
                // access word: 0x12345678 becomes space 0x1234 with offset 0x5678.
                a->access = ((a->address >> 16) & kLow16) | code;
                a->address &= kLow16;
            }
            return;
        }
        if (newSeg) {
            // The reverse move: space 0x1234 with offset 0x45678 becomes 0x12345678. Offset bits
            // above the low 16 are lost.
            a->address = oldSpace * 0x10000 + (a->address & kLow16);
            a->access = code;
        } else if (newA) {
            a->access = code;
        } else if (PAR_IsDescriptorMode(newMode)) {
            // Descriptor modes keep the LDT selector along with the space, since SameLocationSpace
            // compares both for them.
            a->access = (old & (PAR_ACC_LDT_MASK | PAR_ACC_SPACE_MASK)) | code;
            if (wide)
                a->address &= kLow32;
        } else {
            a->access = oldSpace | code;
        }
        return;
    }
    case ParReclassRule::IClass: {
        // Only these two types can match the class test; for other types of this rule both flags
        // stay false and the space handling depends on the mark alone.
        const bool hasI = a->type == 18 || a->type == 146;
        const bool oldI = hasI && IClass18(old), newI = hasI && IClass18(code);
        if (oldA != newA) {
            if (newA)
                a->access = code;
            else
                a->access = code | (!range && (oldI || newI) ? oldSpace : 0);
            return;
        }
        // For a single address, entering or leaving the class discards the old space. Ranges keep
        // it, whatever the class.
        if (!range && oldI != newI)
            a->access = code;
        else
            a->access = oldSpace | code;
        // Reached only with an unchanged mark. The zone is derived from the new code and added for
        // single addresses, not for range elements.
        if (!range && newI && !newA)
            a->access |= PAR_ZoneOfAccessClass(a->type, code) << PAR_ACC_ZONE_SHIFT;
        return;
    }
    }
}

} // namespace

// Changes the elements in place. The range flag matters just for the IClass rule, where single
// addresses and range ends are treated differently.
int PAR_ReclassAddress(ParAddress *elements, int count, bool range, uint64_t code)
{
    if (PAR_TargetRecord() == nullptr)
        PAR_RaiseAddressError(299);
    if (count < 1 || count > PAR_ADDRESSES)
        PAR_RaiseInternalError("PAR_ReclassAddress", uint64_t(count < 0 ? 0 : count));
    // The row of the first element governs the whole list, so the elements must share one type.
    const ParTypeRow *row = PAR_TypeRow(elements[0].type);
    if (row == nullptr) {
        PAR_CheckAddressType(elements[0].type);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        Reclass(&elements[i], row, code, range);
    return 0;
}
