// The address model: the per-type table of address operations, the target's
// address record, the error raisers of the address code and the helpers for
// segment values, bit addresses and zones.
#include "core/values/address_model.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"

#include <array>
#include <cstdio>
#include <initializer_list>

namespace {

using TypeRows = std::array<ParTypeRow, PAR_ADDRESS_TYPE_LIMIT>;

// Writes one column for the listed types only; a type in no list keeps the value from the zeroed
// table. A later call overwrites an earlier one for the same type. The types index the array
// unchecked, so each must be below PAR_ADDRESS_TYPE_LIMIT.
template <typename V>
void Fill(TypeRows &rows, V ParTypeRow::*field, V value, std::initializer_list<uint32_t> types)
{
    for (uint32_t t : types)
        rows[t].*field = value;
}

// Every column is filled from the type lists of its own operation, not
// derived from the family: the lists differ (type 60 has no segment value,
// types 40 and 60 skip the space check of an intersection, ...), and a
// wrong rule would silently name another memory location.
TypeRows BuildTypeRows()
{
    // Value-initialising gives every rule its enumerator 0, such as Internal, SetBit, SpaceOr,
    // Never or Whole. The lists below rely on this for the types they leave out, so putting
    // another enumerator first in one of those enums would change behaviour without any compile
    // error.
    TypeRows rows{};
    for (uint32_t t = 0; t < PAR_ADDRESS_TYPE_LIMIT; ++t)
        rows[t].type = t;

    // The family also decides whether a type counts as implemented. Types 6, 10 and 45, for
    // example, stand in no family list, stay at None and get a null row from PAR_TypeRow.
    Fill(rows, &ParTypeRow::family, ParFamily::Space,
         {1, 12, 15, 18, 20, 26, 27, 32, 36, 37, 38, 39, 40, 44, 50, 56, 60, 63, 66});
    Fill(rows, &ParTypeRow::family, ParFamily::Plain,
         {2,  3,  4,  8,  9,  11, 13, 14, 16, 17, 19, 21, 22, 23, 24, 25, 28, 29, 30, 31, 33, 34,
          35, 41, 42, 43, 46, 47, 48, 49, 51, 52, 53, 54, 55, 57, 58, 59, 61, 62, 64, 65, 67});
    Fill(rows, &ParTypeRow::family, ParFamily::Segmented, {5});
    Fill(rows, &ParTypeRow::family, ParFamily::Mode, {7, 135});
    // The family lists must be complete before the loop below, which gives a class table only to
    // rows with a family. With it type 143 uses table 15 and type 191 table 63, while 173 keeps
    // 173.
    Fill(rows, &ParTypeRow::family, ParFamily::Wide, {143, 146, 154, 173, 191});

    // Each 32-bit type and 173 has its own table; the other 64-bit types
    // share the table of their 32-bit form.
    for (ParTypeRow &r : rows)
        if (r.family != ParFamily::None)
            r.classTable = r.type < 128 || r.type == 173 ? r.type : r.type - 128;

    Fill(rows, &ParTypeRow::segmentValue, ParSegmentRule::SpaceId,
         {1, 12, 15, 18, 20, 26, 27, 32, 36, 37, 38, 39, 40, 44, 50, 56, 63, 66, 143, 146, 154, 173, 191});
    // The plain types 47, 55, 57, 58, 59, 61 and 62 are not listed, so they stay at Internal: they
    // are implemented, yet PAR_Get_SegmentAdr raises the internal error for them.
    Fill(rows, &ParTypeRow::segmentValue, ParSegmentRule::Offset32,
         {2,  3,  4,  8,  9,  11, 13, 14, 16, 17, 19, 21, 22, 23, 24, 25, 28, 29,
          30, 31, 33, 34, 35, 41, 42, 43, 46, 48, 49, 51, 52, 53, 54, 64, 65, 67});
    Fill(rows, &ParTypeRow::segmentValue, ParSegmentRule::Segmented, {5});
    Fill(rows, &ParTypeRow::segmentValue, ParSegmentRule::Mode, {7, 135});

    // markA defaults to SetBit for every implemented type.
    Fill(rows, &ParTypeRow::markA, ParMarkARule::AccessOnly,
         {1, 12, 20, 26, 27, 32, 37, 38, 39, 44, 50, 63, 143, 146, 154, 191});
    Fill(rows, &ParTypeRow::markA, ParMarkARule::Segmented, {5});
    Fill(rows, &ParTypeRow::markA, ParMarkARule::Mode32, {7});
    Fill(rows, &ParTypeRow::markA, ParMarkARule::KeepIfMarked, {15, 18, 66});
    Fill(rows, &ParTypeRow::markA, ParMarkARule::Mode64, {135});

    Fill(rows, &ParTypeRow::combine, ParCombineRule::SpaceOr,
         {1, 12, 20, 26, 27, 32, 36, 37, 38, 40, 44, 50, 60, 63});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::SegmentOffset, {3, 5, 8, 9, 14, 17, 64, 65});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::Mode32, {7});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::Space1024, {15});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::Space256, {18, 66});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::SpaceForCodes39, {39});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::SpaceForCodes56, {56});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::Mode64, {135});
    Fill(rows, &ParTypeRow::combine, ParCombineRule::Space16, {143});
    // Type 143 has its own rule because of its segment limit, and 173 is in no combine list, so it
    // stays at Internal.
    Fill(rows, &ParTypeRow::combine, ParCombineRule::Wide, {146, 154, 191});

    // The same types as in the SegmentOffset list above, with type 7 and 135 decided by their
    // mode. A type added to one list needs the matching entry in the other.
    Fill(rows, &ParTypeRow::combineForm, ParFormRule::Always, {3, 5, 8, 9, 14, 17, 64, 65});
    Fill(rows, &ParTypeRow::combineForm, ParFormRule::ByMode, {7, 135});

    Fill(rows, &ParTypeRow::bank, ParBankRule::Segmented, {5});
    Fill(rows, &ParTypeRow::bank, ParBankRule::Mode32, {7});
    Fill(rows, &ParTypeRow::bank, ParBankRule::Mode64, {135});

    // reclass defaults to SpaceOr for every implemented type.
    Fill(rows, &ParTypeRow::reclass, ParReclassRule::AccessIfA,
         {1, 12, 20, 26, 27, 32, 37, 38, 39, 44, 50, 63, 154, 191});
    Fill(rows, &ParTypeRow::reclass, ParReclassRule::Segmented, {5});
    Fill(rows, &ParTypeRow::reclass, ParReclassRule::Mode, {7, 135});
    Fill(rows, &ParTypeRow::reclass, ParReclassRule::IClass, {15, 18, 143, 146});

    Fill(rows, &ParTypeRow::unionSpace, ParListSpaceRule::SpaceId,
         {1,  12, 15, 18, 20, 26, 27, 32, 36,  37,  38,  39,  40,  44,
          50, 56, 60, 63, 66, 143, 146, 154, 173, 191});
    Fill(rows, &ParTypeRow::unionSpace, ParListSpaceRule::Segmented, {5});
    Fill(rows, &ParTypeRow::unionSpace, ParListSpaceRule::Mode, {7, 135});

    // The intersection leaves out 40 and 60: a different space there shows
    // as a different access word.
    Fill(rows, &ParTypeRow::intersectSpace, ParListSpaceRule::SpaceId,
         {1, 12, 15, 18, 20, 26, 27, 32, 36, 37, 38, 39, 44, 50, 56, 63, 66, 143, 146, 154, 173, 191});
    Fill(rows, &ParTypeRow::intersectSpace, ParListSpaceRule::Segmented, {5});
    Fill(rows, &ParTypeRow::intersectSpace, ParListSpaceRule::Mode, {7, 135});

    // Type 1 has a rule of its own and must stay out of the Space list below, which would
    // overwrite this entry.
    Fill(rows, &ParTypeRow::sort, ParSortRule::TypeOne, {1});
    Fill(rows, &ParTypeRow::sort, ParSortRule::Segmented, {5});
    Fill(rows, &ParTypeRow::sort, ParSortRule::Mode32, {7});
    Fill(rows, &ParTypeRow::sort, ParSortRule::Space,
         {12, 15, 18, 20, 26, 27, 32, 36, 37, 38, 39, 40, 44, 50, 56, 60, 63, 66});
    Fill(rows, &ParTypeRow::sort, ParSortRule::Wide, {143, 146, 154, 173, 191});
    Fill(rows, &ParTypeRow::sort, ParSortRule::Mode64, {135});

    Fill(rows, &ParTypeRow::merge, ParMergeRule::Space,
         {1,  12, 15, 18, 20, 26, 27,  32,  37,  38,  39,  40,
          44, 50, 56, 60, 63, 66, 143, 146, 154, 173, 191});
    // Type 36 is left out of the Space list because its check does not depend on whether the
    // target has spaces.
    Fill(rows, &ParTypeRow::merge, ParMergeRule::Always, {36});
    Fill(rows, &ParTypeRow::merge, ParMergeRule::Segmented, {5});
    Fill(rows, &ParTypeRow::merge, ParMergeRule::Mode32, {7});
    Fill(rows, &ParTypeRow::merge, ParMergeRule::Mode64, {135});

    Fill(rows, &ParTypeRow::zone, ParZoneRule::IClass, {18, 146});
    Fill(rows, &ParTypeRow::zone, ParZoneRule::Mode64, {135});

    Fill(rows, &ParTypeRow::bitAddresses, true, {12});

    Fill(rows, &ParTypeRow::ownSpaces, true, {15, 18, 36, 37, 40, 66});

    Fill(rows, &ParTypeRow::namedSegment, ParNamedSegmentRule::BankHigh, {5});
    Fill(rows, &ParTypeRow::namedSegment, ParNamedSegmentRule::Low16, {7});
    return rows;
}

// The table is built on the first call and is constant afterwards. As a function-local static it
// is initialised once even with concurrent first calls, and it is ready for callers that run
// during static initialisation.
const TypeRows &TypeTable()
{
    static const TypeRows rows = BuildTypeRows();
    return rows;
}

const TargetAddressRecord *g_targetRecord = &PAR_SharedTargetRecord;

void SetHexParameter(int index, uint64_t number)
{
    // A 64-bit number has at most 16 hexadecimal digits, so 24 bytes hold it with its terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
    MSG_SetParameter(index, text);
}

// Turns a missing record into PAR error 299, so callers can use the reference without a null
// check. This relies on the raiser never returning.
const TargetAddressRecord &RequireRecord()
{
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        PAR_RaiseAddressError(299);
    return *record;
}

} // namespace

const ParTypeRow *PAR_TypeRow(uint32_t type)
{
    // The range check must come before the table access. Type 0 passes it but has family None, so
    // it also yields null.
    if (type >= PAR_ADDRESS_TYPE_LIMIT)
        return nullptr;
    const ParTypeRow &row = TypeTable()[type];
    return row.family == ParFamily::None ? nullptr : &row;
}

int PAR_CheckAddressType(uint32_t type)
{
    if (PAR_TypeRow(type) != nullptr)
        return 0;
    // Only prepares the message; raising an error is left to the caller. Type 200 gives the text
    // C8.
    SetHexParameter(0, type);
    return -1;
}

// ---- the target record ---------------------------------------------------

const TargetAddressRecord PAR_SharedTargetRecord = {
    .type = 0,
    .table = nullptr,
    .highestOffset = 0,
    .spacesAllowed = 0,
    .banksAllowed = 0,
    .highestOffset64 = 0,
};

const TargetAddressRecord *PAR_TargetRecord() { return g_targetRecord; }

// Only the pointer is kept, so the record must outlive its time as the current one. Null is
// accepted and makes RequireRecord raise error 299.
void PAR_SetTargetRecord(const TargetAddressRecord *record) { g_targetRecord = record; }

// ---- errors ----------------------------------------------------------------

void PAR_RaiseAddressError(int number)
{
    // Numbers past 999 keep their last three digits.
    char key[20];
    // The remainder of a negative number is negative in C++, so 1000 is added before the second
    // remainder: 1377 gives 377, 7 gives 007 and -1 gives 999. The key therefore always has three
    // digits and fits the buffer.
    std::snprintf(key, sizeof key, "@(=)##PAR_%03d", (number % 1000 + 1000) % 1000);
    CBF_RaiseError(key);
}

void PAR_RaiseInternalError(const char *text)
{
    MSG_SetParameter(0, text);
    // Parameter 1 is set here as well, so that a number from an earlier error does not stay in the
    // message.
    MSG_SetParameter(1, "");
    PAR_RaiseAddressError(PAR_ERROR_INTERNAL);
}

void PAR_RaiseInternalError(const char *text, uint64_t number)
{
    MSG_SetParameter(0, text);
    SetHexParameter(1, number);
    PAR_RaiseAddressError(PAR_ERROR_INTERNAL);
}

// ---- segment values, bit addresses, zones ---------------------------------

uint64_t PAR_Get_SegmentAdr(const ParAddress &a)
{
    const ParTypeRow *row = PAR_TypeRow(a.type);
    // An unimplemented type is treated like one whose rule is Internal, so both end in the same
    // error after the switch.
    ParSegmentRule rule = row != nullptr ? row->segmentValue : ParSegmentRule::Internal;
    uint64_t space = a.access & PAR_ACC_SPACE_MASK;
    uint64_t segment = (a.address >> 16) & 0xFFFF;
    switch (rule) {
    case ParSegmentRule::SpaceId:
        return space;
    case ParSegmentRule::Offset32:
        return a.address & 0xFFFFFFFFull;
    case ParSegmentRule::Segmented:
        // SpaceId 2 with offset 0x12340010 gives 0x21234.
        return space << 16 | segment;
    case ParSegmentRule::Mode: {
        unsigned mode = PAR_AccessMode(a.access);
        if (PAR_IsSegmentMode(mode))
            return segment;
        if (PAR_IsDescriptorMode(mode))  // both fields unshifted; see the header
            return space | (a.access & PAR_ACC_LDT_MASK) >> PAR_ACC_LDT_SHIFT;
        // Modes 0, 4, 5 and 6 arrive here and use the SpaceId alone.
        return space;
    }
    case ParSegmentRule::Internal:
        break;
    }
    PAR_RaiseInternalError("PAR_Get_SegmentAdr: not implemented addresstype", a.type);
}

uint64_t PAR_Get_BitAccessmode()
{
    const TargetAddressRecord &record = RequireRecord();
    const ParTypeRow *row = PAR_TypeRow(record.type);
    if (row == nullptr)
        PAR_RaiseInternalError("PAR_Get_BitAccessmode: not implemented addresstype", record.type);
    // Tested after the null check because it reads the row. Only type 12 has this flag set.
    if (!row->bitAddresses)
        PAR_RaiseInternalError("PAR_Get_BitAccessmode: wrong addresstype", record.type);
    // Class code 3 in bits 31-16, the same value PAR_Bitaddress_AccessMode tests for; the two must
    // change together.
    return 0x30000;
}

bool PAR_Bitaddress_AccessMode(uint64_t access)
{
    const TargetAddressRecord &record = RequireRecord();
    const ParTypeRow *row = PAR_TypeRow(record.type);
    if (row == nullptr)
        PAR_RaiseInternalError("PAR_Bitaddress_AccessMode: not implemented addresstype", record.type);
    // All of bits 31-16 must equal 3, markers and memory class included: 0x30005 matches,
    // 0x10030000 does not. A type without bit addresses gives false here, where
    // PAR_Get_BitAccessmode raises an error.
    return row->bitAddresses && (access & PAR_ACC_BITS_MASK) >> 16 == 3;
}

// The type is checked first, so a failure leaves the address unchanged. For type 12, byte 0x20 and
// bit 5 give 0x205; the largest byte 0xFFFFFFF with bit 15 gives 0xFFFFFFFF, which just fits 32
// bits.
int PAR_MakeBitAddress(ParAddress *bit, uint64_t byte)
{
    if (PAR_CheckAddressType(bit->type) != 0)
        return 1;
    // Sixteen bit numbers per byte address; the sum wraps in the offset's width.
    const uint64_t sum = bit->address + byte * 16;
    const uint32_t t = bit->type;
    const bool wide = t == 135 || t == 154 || t == 173 || t == 191;
    bit->address = wide ? sum : sum & 0xFFFFFFFFull;
    return 0;
}

uint64_t PAR_ZoneOfAccessClass(uint32_t type, uint64_t code)
{
    const ParTypeRow *row = PAR_TypeRow(type);
    // An unknown type or a zero code means no zone rather than an error.
    if (row == nullptr || code == 0)
        return 0;
    bool inZone = false;
    switch (row->zone) {
    case ParZoneRule::IClass:
        // The mask skips bits 31-28, so the E and A markers and the memory class do not matter,
        // and also bits 23-20. Code 0x730D0000 therefore matches as 0x030D0000 does.
        inZone = (code & 0x0F0F0000) == 0x030D0000;
        break;
    case ParZoneRule::Mode64:
        // Only bits 19-16 count, so the mode field has no influence: 0x2A0000, which has mode 1,
        // matches.
        inZone = (code & 0xF0000) == 0xA0000;
        break;
    case ParZoneRule::None:
        break;
    }
    // The 5 is widened before the shift, since shifting a 32-bit value by 32 is undefined. The
    // result, 0x500000000, already sits in the ZoneId bits of an access word.
    return inZone ? uint64_t{5} << PAR_ACC_ZONE_SHIFT : 0;
}

// Gives other source files access to the helper above, which is local to this one.
void PAR_SetHexParameter(int index, uint64_t number)
{
    SetHexParameter(index, number);
}
