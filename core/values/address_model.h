// PAR_ (addresses): target addresses of the expression parser, the address
// types and their families, the record through which the current target
// describes its addresses, and the access classes with their names and the
// "E" and "A" markers.
//
// An address (ParAddress, 24 bytes, the form inside a parser value and
// inside every element of an address-range value):
//
//    0          4          8                      16                     24
//   +----------+----------+----------------------+----------------------+
//   | type u32 | (pad)    | address u64          | access u64           |
//   +----------+----------+----------------------+----------------------+
//
//   type     address type 1..191; below 128 the offset is 32 bits ("STD":
//            only the low 32 bits count, arithmetic wraps at 2^32), 128 and
//            above 64 bits ("STD64")
//
// The access word:
//
//   63       48 47    40 39    32 31 30 29 28 27          16 15           0
//   +----------+--------+--------+--+--+-----+--------------+--------------+
//   | LDT/Bank |unused  | ZoneId | E| A| mem | class code   | SpaceId/     |
//   | /TaskNo  |(bit 41)|        |  |  |class|              | Segment      |
//   +----------+--------+--------+--+--+-----+--------------+--------------+
//
//   LDT/Bank/TaskNo  descriptor-table selector of the mode family, or the
//                    bank or task number of an address literal
//   bit 41           set by the codes of the G classes of types 15 and 143
//   ZoneId           zone a class brings (PAR_ZoneOfAccessClass)
//   E, A             the markers of a class ("ED", "AD", "EAD")
//   mem class        1 program, 2 data, 3 both; ignored by every comparison
//   class code       meaning by the address type's access-class table; for
//                    the mode family bits 23-21 are the mode field
//   SpaceId/Segment  space number or segment selector, by family
//
// The rules of each address operation differ from type to type, and not
// always along the families: every operation has its own column in the
// per-type table (ParTypeRow), filled from that operation's own type lists.
// Sources: access_class.cpp, address_model.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// ---- the address ------------------------------------------------------

struct ParAddress {
    uint32_t type;     // address type
    uint64_t address;  // offset
    uint64_t access;   // access word
};
static_assert(sizeof(ParAddress) == 24, "ParAddress is a 24-byte record");
static_assert(offsetof(ParAddress, address) == 8 && offsetof(ParAddress, access) == 16,
              "ParAddress field offsets");

// Fields of the access word.
constexpr uint64_t PAR_ACC_LDT_MASK = 0xFFFF000000000000ull;
constexpr int PAR_ACC_LDT_SHIFT = 48;
constexpr uint64_t PAR_ACC_G_BIT = 1ull << 41;
constexpr uint64_t PAR_ACC_ZONE_MASK = 0x000000FF00000000ull;
constexpr int PAR_ACC_ZONE_SHIFT = 32;
constexpr uint64_t PAR_ACC_BITS_MASK = 0xFFFF0000ull;       // AccessBits
constexpr uint64_t PAR_ACC_SPACE_MASK = 0xFFFFull;          // SpaceId/Segment
constexpr uint64_t PAR_ACC_MARK_E = 0x80000000ull;
constexpr uint64_t PAR_ACC_MARK_A = 0x40000000ull;
constexpr uint64_t PAR_ACC_MEMCLASS_MASK = 0x30000000ull;
constexpr uint64_t PAR_ACC_MODE_MASK = 0x00E00000ull;       // mode family only
constexpr int PAR_ACC_MODE_SHIFT = 21;
// Two access words name the same location when they agree under this mask.
constexpr uint64_t PAR_ACC_COMPARE_MASK = ~PAR_ACC_MEMCLASS_MASK;
// The bits an access-class code can hold.
constexpr uint64_t PAR_ACC_CODE_MASK = PAR_ACC_G_BIT | 0xFFFFFFFFull;

// The generic class "C" and its marked forms; the same in every table. A
// prefix whose code is exactly PAR_CLASS_E or PAR_CLASS_A, written before an
// address or address range, marks that value instead of re-classing it.
constexpr uint64_t PAR_CLASS_C = 0x3F100000ull;
constexpr uint64_t PAR_CLASS_E = 0xBF100000ull;
constexpr uint64_t PAR_CLASS_A = 0x7F100000ull;
constexpr uint64_t PAR_CLASS_EA = 0xFF100000ull;

// Mode field of a mode-family access word (0 none, 1 R, 2 N, 3 V, 4 Q,
// 5 B, 6 X, 7 O).
constexpr unsigned PAR_AccessMode(uint64_t access)
{
    return static_cast<unsigned>((access & PAR_ACC_MODE_MASK) >> PAR_ACC_MODE_SHIFT);
}
// Modes 1 and 3 hold segment:offset values.
constexpr bool PAR_IsSegmentMode(unsigned mode) { return mode == 1 || mode == 3; }
// Modes 2 and 7 compare the descriptor-table selector too.
constexpr bool PAR_IsDescriptorMode(unsigned mode) { return mode == 2 || mode == 7; }

// Linear address of a segment:offset value: segment * 16 + offset.
constexpr uint64_t PAR_LinearAddress(uint64_t x)
{
    return ((x >> 16) & 0xFFFF) * 16 + (x & 0xFFFF);
}

// Most elements of an address-range value after any operator, and the
// elements a scratch list holds (two operands of the most).
constexpr uint32_t PAR_RANGE_MAX_ELEMENTS = 40;
constexpr uint32_t PAR_RANGE_SCRATCH_ELEMENTS = 80;

// ---- address types ----------------------------------------------------

// Address types run from 1 to 191; the per-type table has a row for each
// (not implemented ones included).
constexpr uint32_t PAR_ADDRESS_TYPE_LIMIT = 192;

enum class ParFamily : uint8_t {
    None,       // not implemented
    Space,      // 32-bit offset; the SpaceId is a space number
    Plain,      // 32-bit offset; nothing beyond the class
    Segmented,  // type 5: segment:offset unless the "A" marker is set
    Mode,       // types 7 and 135: the mode field decides
    Wide,       // 64-bit offset; the SpaceId is a space number
};

// Segment value of a looked-up symbol (PAR_Get_SegmentAdr).
enum class ParSegmentRule : uint8_t {
    Internal,   // internal error "not implemented addresstype"
    SpaceId,    // the SpaceId
    Offset32,   // the low 32 bits of the address
    Segmented,  // SpaceId << 16 | segment of the offset
    Mode,       // by mode: segment, SpaceId | LDT field, or SpaceId
};

// New access word and offset when the "A" marker is added.
enum class ParMarkARule : uint8_t {
    SetBit,        // the access word with bit 30 set
    AccessOnly,    // AccessBits only, bit 30 set
    Segmented,     // AccessBits only; a segment:offset value loses its segment
    Mode32,        // AccessBits, mode field cleared; segment modes lose the segment
    KeepIfMarked,  // already marked: unchanged; else AccessBits only (single addresses)
    Mode64,        // as Mode32; segment modes keep the 16-bit offset, descriptor
                   // modes clear offset bits 63-32
};

// Address from access class, segment and offset.
enum class ParCombineRule : uint8_t {
    Internal,        // the type has no segment form (internal error)
    SpaceOr,         // offset at most 0xFFFFFFFF; segment OR code
    SegmentOffset,   // offset at most 0xFFFF; segment * 0x10000 + offset
    Mode32,          // type 7: segment:offset in modes 1 and 3, else SpaceOr
    Space1024,       // type 15: low 32 bits; with "A" segment below 1024
    Space256,        // types 18, 66: low 32 bits; with "A" segment at most 255
    SpaceForCodes39, // type 39: segment kept for five codes only
    SpaceForCodes56, // type 56: segment kept for six codes only
    Mode64,          // type 135
    Space16,         // type 143: 64 bits; with "A" segment below 16
    Wide,            // 64 bits; segment OR code
};

// Whether the two combinations take segment:offset form.
enum class ParFormRule : uint8_t {
    Never,
    Always,
    ByMode,  // mode 1 or 3 of the access code
};

// Address from access class, bank, segment and offset.
enum class ParBankRule : uint8_t {
    Internal,
    Segmented,  // type 5
    Mode32,     // type 7
    Mode64,     // type 135
};

// Re-classing an address.
enum class ParReclassRule : uint8_t {
    SpaceOr,    // old SpaceId OR new
    AccessIfA,  // new with "A": new; else old SpaceId OR new
    Segmented,  // type 5
    Mode,       // types 7 and 135
    IClass,     // types 15, 18, 143, 146: "A" markers and "I" classes decide
};

// Space checks before a union or intersection of address ranges.
enum class ParListSpaceRule : uint8_t {
    None,       // the access words alone decide
    SpaceId,    // SpaceId equal
    Segmented,  // type 5 without "A": SpaceId and segments equal
    Mode,       // types 7 and 135
};

// Agreement checked while sorting an address range.
enum class ParSortRule : uint8_t {
    None,
    TypeOne,    // "PAR_sort_AdrR.i0" when the target has spaces
    Segmented,  // "i1" without the "A" marker
    Mode32,     // "i2", "i3" outside modes 1 and 3
    Space,      // "i4" when the target has spaces
    Wide,       // "i5" when the target has spaces
    Mode64,     // "i6", "i7", "i8" outside modes 1 and 3
};

// Agreement checked while merging an address range.
enum class ParMergeRule : uint8_t {
    None,
    Space,      // "PAR_komp_AdrR.i0" when the target has spaces and no "A"
    Always,     // "i0" whatever the target
    Segmented,  // "i1" without the "A" marker
    Mode32,     // "i3", "i2", "i5"
    Mode64,     // "i3", "i2", "i7"
};

// Zone a class brings without machine numbers.
enum class ParZoneRule : uint8_t {
    None,
    IClass,  // types 18, 146: code & 0x0F0F0000 == 0x030D0000 gives zone 5
    Mode64,  // type 135: code & 0xF0000 == 0xA0000 gives zone 5
};

// A segment given by name: what its segment value holds.
enum class ParNamedSegmentRule : uint8_t {
    Whole,    // the segment
    BankHigh, // type 5: the bank in the high 16 bits, the segment in the low 16
    Low16,    // type 7: the segment in the low 16 bits
};

// One address type and the rule each operation applies to it.
struct ParTypeRow {
    uint32_t type;
    uint32_t classTable;              // type whose access-class table it uses
                                      // (1: the target record names the table)
    ParFamily family;                 // offsets, comparisons, arithmetic
    ParSegmentRule segmentValue;      // PAR_Get_SegmentAdr
    ParMarkARule markA;               // PAR_MarkA
    ParCombineRule combine;           // class + segment + offset
    ParFormRule combineForm;          // segment:offset form of both combinations
    ParBankRule bank;                 // class + bank + segment + offset
    ParReclassRule reclass;           // PAR_ReclassAddress
    ParListSpaceRule unionSpace;      // "||" of address ranges
    ParListSpaceRule intersectSpace;  // "&&" of address ranges
    ParSortRule sort;                 // PAR_sort_AdrR
    ParMergeRule merge;               // PAR_komp_AdrR
    ParZoneRule zone;                 // PAR_ZoneOfAccessClass
    bool bitAddresses;                // byte.bit addresses exist
    bool ownSpaces;                   // classes with the "A" marker address spaces of
                                      // their own: bank and segment parts may follow them
    ParNamedSegmentRule namedSegment; // a segment given by name (SegmentName)
};

// The row of an implemented address type; null for any other value.
const ParTypeRow *PAR_TypeRow(uint32_t type);
// 0 for an implemented address type; otherwise -1 with the type in
// upper-case hexadecimal as message parameter 0.
int PAR_CheckAddressType(uint32_t type);
// True for the 64-bit types (128 and above).
constexpr bool PAR_IsWideType(uint32_t type) { return type >= 128; }

// ---- access classes ---------------------------------------------------

// One row of an access-class table. A table ends with a row of code 0 and
// an empty name.
struct AccessClassEntry {
    char name[24];  // upper case, zero-terminated, without the colon
    uint64_t code;  // AccessBits in bits 31-16; some preset bits 15-0 or bit 41
};
static_assert(sizeof(AccessClassEntry) == 32, "AccessClassEntry is a 32-byte row");

// One access-class table: the table of an address type, or (type 1) one of
// its five variant tables.
struct AccessClassTable {
    uint32_t type;
    uint32_t variant;               // 1..5 for type 1, else 0
    const AccessClassEntry *rows;   // ends with the code-0 row
    uint32_t rowCount;              // rows before the end row
};

// Every table, generated at build time from core/values/access_classes.txt.
std::span<const AccessClassTable> PAR_AccessClassTables();
// The rows of a type's table (a 64-bit type's is its 32-bit form's); null
// for type 1, whose table the target record chooses, and for types without.
const AccessClassEntry *PAR_AccessClassRowsOfType(uint32_t type);
// The rows of type 1's variant table 1..5; null for another number.
const AccessClassEntry *PAR_TypeOneTable(uint32_t variant);
// The variant 1..5 of a type-1 table; 0 when the rows are none of the five.
uint32_t PAR_TypeOneVariant(const AccessClassEntry *rows);

// The first row of the table whose name equals the text upper-cased
// (ASCII); null when none does or the text cannot be a class name.
const AccessClassEntry *PAR_FindAccessClass(const AccessClassEntry *rows, std::string_view text);
// The first row whose code is the given code; null when none has it.
const AccessClassEntry *PAR_FindAccessCode(const AccessClassEntry *rows, uint64_t code);

// ---- the target's address record ----------------------------------------

struct TargetAddressRecord {
    uint32_t type;                  // the type new addresses get (0: none)
    const AccessClassEntry *table;  // the target's access classes, may be null
    uint32_t highestOffset;         // top of the 32-bit offset space
    uint32_t spacesAllowed;         // non-zero: space numbers exist
    uint32_t banksAllowed;          // non-zero: literals may carry a bank
    uint64_t highestOffset64;       // top of the 64-bit offset space
};

// The record every shipped module points at: type 0, no table. Nothing in
// the system fills it.
extern const TargetAddressRecord PAR_SharedTargetRecord;
// The record of the current target (null: none). Making a module current
// selects its record; until the module function table carries it, the
// shared record is current.
const TargetAddressRecord *PAR_TargetRecord();
void PAR_SetTargetRecord(const TargetAddressRecord *record);

// ---- errors ------------------------------------------------------------

// Message parameter <index>: the number in upper-case hexadecimal.
void PAR_SetHexParameter(int index, uint64_t number);

// Number of the parser's internal error.
constexpr int PAR_ERROR_INTERNAL = 377;
// Raises PAR error <number> ("@(=)##PAR_" and three digits) as a syntax
// error.
[[noreturn]] void PAR_RaiseAddressError(int number);
// Raises PAR error 377 with the routine's text as message parameter 0 and,
// when given, the offending number in upper-case hexadecimal as parameter 1.
[[noreturn]] void PAR_RaiseInternalError(const char *text);
[[noreturn]] void PAR_RaiseInternalError(const char *text, uint64_t number);

// ---- lookup, names and markers (access_class.cpp) ------------------------

// The class named by a prefix word (without its colon) in the current
// target's table: 1 and its code, or 0 when the word is no class. PAR error
// 299 without a target record, 280 when the record has no table.
int PAR_LookupAccessClass(std::string_view word, uint64_t *code);

// Size of the text PAR_Convert_AccessMode_To_String writes, terminator
// included: the longest name and the colon.
constexpr size_t PAR_CLASS_TEXT_SIZE = 25;
// Writes the class of an access word for messages, followed by a colon:
// "empty:" when bits 31-16 are 0, ":" when no row has the code. A row whose
// code equals the access word (bits 41 and 31-0) wins, then one equal to
// bits 41 and 31-16 (a G class in a space), then the first row with the
// access word's bits 31-16. Type 1: PAR error 340 without a
// target record, 341 when it has no table. Returns the text.
const char *PAR_Convert_AccessMode_To_String(uint32_t type, uint64_t access,
                                             char (&text)[PAR_CLASS_TEXT_SIZE]);

// 0 when the class of the access word may take the "A" (or "E") marker; -1
// when it refuses it, with the class name as message parameter 0.
int PAR_Unvalid_A_AccessMode(uint32_t type, uint64_t access);
int PAR_Unvalid_E_AccessMode(uint32_t type, uint64_t access);

// Results of marking.
enum : int {
    PAR_MARK_DONE = 0,
    PAR_MARK_BAD_TYPE = 1,     // address type not implemented
    PAR_MARK_BAD_VALUE = 2,    // neither address nor address range
    PAR_MARK_REFUSED = 3,      // the class refuses the marker
};
// Adds the "A" (or "E") marker to an address (range false, count 1) or to
// every element of an address range; the first element decides. Returns a
// PAR_MARK_ code; a refused or failed marking leaves the elements unchanged.
// Message parameters as the parser reports them.
int PAR_MarkAddressA(ParAddress *elements, uint32_t count, bool range);
int PAR_MarkAddressE(ParAddress *elements, uint32_t count, bool range);

// ---- helpers of the address model (address_model.cpp) -------------------

// Segment value of an address that stands in the segment position of a
// literal.
uint64_t PAR_Get_SegmentAdr(const ParAddress &address);
// Access class of bit addresses of the current target (type 12 only).
uint64_t PAR_Get_BitAccessmode();
// True when the access word names the current target's bit class.
bool PAR_Bitaddress_AccessMode(uint64_t access);
// Bit addresses: the byte number before the '.' and the bit number after it.
constexpr uint64_t PAR_BIT_BYTE_MAX = 0xFFFFFFF;
constexpr uint64_t PAR_BIT_NUMBER_MAX = 15;
// Makes a bit address: bit holds the bit number already made an address of
// the target's type; the byte address times 16 is added to its offset (32
// bits wide below type 128). 0, or 1 when the type is not implemented (the
// type as message parameter 0).
int PAR_MakeBitAddress(ParAddress *bit, uint64_t byte);
// ZoneId (bits 39-32) a class of the given type brings.
uint64_t PAR_ZoneOfAccessClass(uint32_t type, uint64_t code);
