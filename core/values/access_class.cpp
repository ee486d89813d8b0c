// Access classes: the tables by address type, the lookup of a prefix, the
// name of an access word for messages, and the "E" and "A" markers with the
// classes that refuse them.
#include "core/values/address_model.h"

#include "core/interp/err.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// AccessBits without the "E" marker: what the refusal checks compare, so
// that a class refuses in its plain and its "E" spelling alike.
constexpr uint64_t kRefusalMask = 0x7FFF0000ull;

// The classes that refuse a marker, by address type. Names are those of
// the type's own table (for type 1, of the variant table in force); a class
// refuses in every spelling that has the same code.
struct RefusalRow {
    // A row can fill all eight slots, as the one starting with type 2 does; no zero follows then,
    // and the end of the array stops the search instead.
    std::array<uint16_t, 8> types;  // zero-terminated
    // Stays 0 in the rows of other types, which are searched with variant 0 and so skip this test.
    uint32_t typeOneTables = 0;     // type 1: bit v for variant table v
    const char *refuseA;            // blank-separated class names
    const char *refuseE;
    bool modeClasses = false;       // "A" also refused for a non-zero mode
                                    // field and for VMCS and DCI
};

// The two masks are disjoint: bit 1 is 0x02 and bits 2 to 5 make 0x3C, so a variant from 1 to 5
// selects exactly one of the two type-1 rows.
constexpr uint32_t kTypeOneFirst = 1u << 1;
constexpr uint32_t kTypeOneOthers = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5;

// Apart from type 1, a type stands in one row at most, so the order of rows does not matter. A
// type that needs markers must have a row even if it refuses nothing, because Unvalid treats a
// missing row as an internal error; types 59 and 61 show this with an empty "A" list. A name that
// the type's class table lacks is skipped without a message, so a misspelt entry refuses nothing.
const RefusalRow kRefusals[] = {
    {.types = {1}, .typeOneTables = kTypeOneFirst, .refuseA = "MOV J USR",
     .refuseE = "VM FC3 FC4 FC7 MOV USR FC0 AVM"},
    {.types = {1}, .typeOneTables = kTypeOneOthers, .refuseA = "J USR", .refuseE = "VM USR AVM"},
    {.types = {2, 5, 9, 16, 29, 42, 53, 54}, .refuseA = "J USR", .refuseE = "VM USR AVM"},
    {.types = {3}, .refuseA = "J DBG USR", .refuseE = "D I B VM USR AVM"},
    {.types = {4}, .refuseA = "R CR J USR", .refuseE = "R W VM USR AW AVM"},
    {.types = {7, 135}, .refuseA = "J USR", .refuseE = "VM USR AVM", .modeClasses = true},
    {.types = {8, 17}, .refuseA = "EE J DBG INI USR", .refuseE = "EE INI VM USR AVM"},
    {.types = {11}, .refuseA = "J USR", .refuseE = "EE VM USR AVM"},
    {.types = {12}, .refuseA = "X R B L DBG EEC J USR", .refuseE = "B VM USR AVM"},
    {.types = {13}, .refuseA = "J USR", .refuseE = "FC3 FC4 FC7 VM USR FC0 AVM"},
    {.types = {14}, .refuseA = "B J USR", .refuseE = "VM USR AVM"},
    {.types = {15, 143}, .refuseA = "SPR DCR EEC J L2 USR PMR DBG TLB CP",
     .refuseE = "DCR L2 VM USR PMR AVM"},
    {.types = {18, 146},
     .refuseA = "C0 ETM J DBG INI USR ETB ICE DAP DAP2 AHB NAHB ZAHB APB IP ID I",
     .refuseE = "VM USR VMR VMT VMTE NVM NVMR NVMT NVMTE ZVM ZVMR ZVMT ZVMTE HVM HVMR HVMT "
                "HVMTE AVM AVMR AVMT AVMTE"},
    {.types = {19}, .refuseA = "B SFR J USR", .refuseE = "B SFR VM USR AVM"},
    {.types = {20}, .refuseA = "J USR", .refuseE = "IC DC NC VM USR AVM"},
    {.types = {21, 25, 35, 38, 41, 46, 48}, .refuseA = "J DBG USR", .refuseE = "VM USR AVM"},
    {.types = {22}, .refuseA = "DF SR TR J DBG USR", .refuseE = "DF SR TR VM USR AVM"},
    {.types = {23}, .refuseA = "EEC J USR PCP PCD", .refuseE = "VM USR AVM"},
    {.types = {24}, .refuseA = "J USR", .refuseE = "VM USR P D AVM"},
    {.types = {26, 154},
     .refuseA = "CP0 CP1 CP2 CP3 DBG J TCB USR VMM VMT CC0 CC1 CC2 CC3 L2 CBU PCR OVS UM SM UT "
                "ST MD TD M T AVMM AVMT AUM ASM AUT AST AMD ATD AM AT",
     .refuseE = "CP0 CP1 CP2 CP3 IC DC TCB VM USR VMM VMT CC0 CC1 CC2 CC3 NC L2 PCR OVS AVM "
                "AVMM AVMT"},
    {.types = {27}, .refuseA = "ETB L2 AET J DBG USR BVM WVM DAP AHB APB",
     .refuseE = "L2 VM USR BVM WVM AVM"},
    {.types = {28}, .refuseA = "IO CPM IC J DBG USR DAP DAP2 AHB AHB2 APB APB2",
     .refuseE = "IC VM USR AVM"},
    {.types = {30}, .refuseA = "L2 DBG IC DC NC J USR", .refuseE = "L2 IC DC NC VM USR AVM"},
    {.types = {31}, .refuseA = "DBG H J USR", .refuseE = "VM USR AVM"},
    {.types = {32}, .refuseA = "DC IC NC J DBG USR APB", .refuseE = "VM USR AVM"},
    {.types = {33}, .refuseA = "L2 AET J DBG USR DAP AHB APB", .refuseE = "L2 VM USR AVM"},
    {.types = {34}, .refuseA = "CPM IC J DBG USR DAP AHB APB",
     .refuseE = "CPM IC VM USR VMP VMD AVM AVMP AVMD"},
    {.types = {36}, .refuseA = "ETM ETB EXT IC J DBG USR DAP AHB NAHB ZAHB APB",
     .refuseE = "IC VM USR AVM"},
    {.types = {37}, .refuseA = "AUX XM OVS TB J DBG USR", .refuseE = "AUX XM OVS TB VM USR AVM"},
    {.types = {39}, .refuseA = "SPR J DBG TLB USR DAP NAR AHB APB", .refuseE = "SPR VM USR NAR AVM"},
    {.types = {40}, .refuseA = "ETM REG J DBG USR DAP AHB NAHB ZAHB APB SD",
     .refuseE = "VM USR SD AVM"},
    {.types = {43}, .refuseA = "EEC FPI J USR", .refuseE = "VM USR AVM"},
    {.types = {44, 47}, .refuseA = "SR J DBG USR", .refuseE = "VM USR AVM"},
    {.types = {49}, .refuseA = "J DBG EEM USR", .refuseE = "VM USR AVM"},
    {.types = {50, 63, 191}, .refuseA = "SPR DC IC J DBG USR", .refuseE = "VM USR AVM"},
    {.types = {51}, .refuseA = "EEC FPI DBG J USR", .refuseE = "VM USR AVM"},
    {.types = {52}, .refuseA = "REG J DBG USR DAP AHB NAHB ZAHB APB", .refuseE = "VM USR AVM"},
    {.types = {55}, .refuseA = "ID IP DBG USR DAP AHB APB",
     .refuseE = "VM USR VMP VMD AVM AVMP AVMD"},
    {.types = {56}, .refuseA = "LM CM GM PM AXI J DBG USR NAXI ZAXI AHB APB",
     .refuseE = "LM CM GM PM VM USR AVM"},
    {.types = {57, 58, 60, 62}, .refuseA = "DBG USR DAP AHB APB",
     .refuseE = "VM USR VMP VMD AVM AVMP AVMD"},
    {.types = {59, 61}, .refuseA = "", .refuseE = "VM USR VMP VMD AVM AVMP AVMD"},
    {.types = {64}, .refuseA = "DBG USR", .refuseE = "VM USR AVM"},
    {.types = {65}, .refuseA = "EE J DBG USR", .refuseE = "EE VM USR AVM"},
    {.types = {66}, .refuseA = "IC DC J DBG USR SLM DAP AHB VLM APB",
     .refuseE = "IC VM USR VMP VMD AVM AVMP AVMD"},
    {.types = {67}, .refuseA = "J USR DAP AHB APB", .refuseE = "VM USR VMP VMD"},
    {.types = {173}, .refuseA = "HP HD J DBG USR", .refuseE = "VM USR AVM"},
};

// Variant 0 means that the caller's type does not use the type-1 tables, and the filter is off.
// For type 1 the variant picks the row: variant 3 tests bit 0x08, which fails against 0x02 in the
// first row and matches 0x3C in the second.
const RefusalRow *FindRefusals(uint32_t type, uint32_t variant)
{
    for (const RefusalRow &row : kRefusals) {
        if (variant != 0 && (row.typeOneTables & 1u << variant) == 0)
            continue;
        for (uint16_t t : row.types) {
            if (t == 0)
                break;
            if (t == type)
                return &row;
        }
    }
    return nullptr;
}

// The target's type-1 table, or the internal error "<routine>: e1".
const AccessClassEntry *TypeOneRows(const char *routine, uint32_t *variant)
{
    // A missing record, a record without a table and a table that is not among the registered ones
    // all end as variant 0, so the one test below covers all three.
    const TargetAddressRecord *record = PAR_TargetRecord();
    const AccessClassEntry *rows = record != nullptr ? record->table : nullptr;
    *variant = PAR_TypeOneVariant(rows);
    if (*variant == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%s: e1", routine);
        PAR_RaiseInternalError(text, reinterpret_cast<uintptr_t>(rows));
    }
    return rows;
}

// True when one of the blank-separated class names has the code under the
// refusal mask.
bool ListHasCode(const AccessClassEntry *rows, const char *names, uint64_t key)
{
    // The key must already be masked with kRefusalMask, since only the row's code is masked here.
    // An empty list gives false at once.
    std::string_view list(names);
    while (!list.empty()) {
        size_t end = list.find(' ');
        // For the last name, end is npos and substr takes the whole rest of the list.
        std::string_view name = list.substr(0, end);
        const AccessClassEntry *row = PAR_FindAccessClass(rows, name);
        if (row != nullptr && (row->code & kRefusalMask) == key)
            return true;
        // Steps over exactly one blank. A doubled blank would give an empty name, which
        // PAR_FindAccessClass answers with null, so it does no harm.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return false;
}

// Shared check behind both markers: 0 means the class accepts the marker, -1 that it refuses it,
// with the class name left in message parameter 0 for the caller's error text. An unknown type or
// one without a refusal row is an internal error, not a refusal.
int Unvalid(uint32_t type, uint64_t access, bool markA)
{
    const char *routine = markA ? "PAR_Unvalid_A_AccessMode" : "PAR_Unvalid_E_AccessMode";
    const ParTypeRow *type_row = PAR_TypeRow(type);
    if (type_row == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%s: not implemented addresstype", routine);
        PAR_RaiseInternalError(text, type);
    }
    uint32_t variant = 0;
    // A type whose classTable is 1 takes its names from the table the target has in force, and its
    // refusals are then looked up under type 1 instead of its own number.
    const AccessClassEntry *rows = type_row->classTable == 1 ? TypeOneRows(routine, &variant)
                                                             : PAR_AccessClassRowsOfType(type);
    const RefusalRow *refusals = FindRefusals(type_row->classTable == 1 ? 1 : type, variant);
    if (refusals == nullptr)
        PAR_RaiseInternalError(routine, type);

    // Drops the "E" marker and the low 16 bits, so 0x80090005 gives 0x00090000. Classes that
    // differ only in the low bits look the same from here on, which is why the sub-spaces need
    // their own test below.
    uint64_t key = access & kRefusalMask;
    bool refused = ListHasCode(rows, markA ? refusals->refuseA : refusals->refuseE, key);
    if (markA && refusals->modeClasses) {
        // Class 9 with the sub-spaces VMCS (8) and DCI (5).
        bool subSpace = (access & 0x0FFF0000) == 0x90000 &&
                        ((access & 0xF) == 5 || (access & 0xF) == 8);
        refused = refused || PAR_AccessMode(access) != 0 || subSpace;
    }
    if (!refused)
        return 0;
    char name[PAR_CLASS_TEXT_SIZE];
    // Gets the full access word, not the key, so that a class told apart by its low bits can be
    // shown under its own name.
    MSG_SetParameter(0, PAR_Convert_AccessMode_To_String(type, access, name));
    return -1;
}

// The new offset and access word of one element marked "A".
void MarkElementA(ParAddress &e, ParMarkARule rule)
{
    // The class bits alone. Rules that assign from this value drop whatever else the access word
    // held, while SetBit keeps it.
    uint64_t bits = e.access & PAR_ACC_BITS_MASK;
    // Read before the switch because the Mode32 and Mode64 rules clear the mode field, and the cut
    // of the address still depends on the old mode.
    unsigned mode = PAR_AccessMode(e.access);
    switch (rule) {
    case ParMarkARule::SetBit:
        e.access |= PAR_ACC_MARK_A;
        break;
    case ParMarkARule::AccessOnly:
        e.access = bits | PAR_ACC_MARK_A;
        break;
    case ParMarkARule::KeepIfMarked:
        // An element that already carries the marker keeps its whole access word, including what
        // lies outside the class bits.
        if ((e.access & PAR_ACC_MARK_A) == 0)
            e.access = bits | PAR_ACC_MARK_A;
        break;
    case ParMarkARule::Segmented:
        // The offset is cut to its low 16 bits within the lower half, so 0x12345678 becomes
        // 0x5678, while bits 32 and up stay. The marker must be tested before the access word is
        // rewritten, or the cut would not happen; an element already marked keeps its address.
        if ((e.access & PAR_ACC_MARK_A) == 0)
            e.address &= ~0xFFFF0000ull;
        e.access = bits | PAR_ACC_MARK_A;
        break;
    case ParMarkARule::Mode32:
    case ParMarkARule::Mode64:
        e.access = (mode == 0 ? bits : bits & ~PAR_ACC_MODE_MASK) | PAR_ACC_MARK_A;
        // With address 0x123456789 in a segment mode, Mode32 clears bits 16 to 31 and leaves
        // 0x100006789, while Mode64 leaves 0x6789. In a descriptor mode Mode64 keeps the low 32
        // bits, 0x23456789, and Mode32 leaves the address as it is.
        if (PAR_IsSegmentMode(mode))
            e.address &= rule == ParMarkARule::Mode32 ? ~0xFFFF0000ull : 0xFFFFull;
        else if (rule == ParMarkARule::Mode64 && PAR_IsDescriptorMode(mode))
            e.address &= 0xFFFFFFFFull;
        break;
    }
}

// Sets one marker on a single address or on all elements of a range, in place. The checks come
// before the first write, so a bad type or a refusal leaves the elements unchanged.
int Mark(ParAddress *elements, uint32_t count, bool range, bool markA)
{
    const char *routine = markA ? "PAR_MarkA: element count" : "PAR_MarkE: element count";
    // A single address must come as exactly one element. A range may be empty, which counts as
    // done, but may not exceed the scratch size.
    if (count > PAR_RANGE_SCRATCH_ELEMENTS || (!range && count != 1))
        PAR_RaiseInternalError(routine, count);
    if (count == 0)
        return PAR_MARK_DONE;
    // Type, refusal and rule are taken from the first element alone and applied to the rest, so
    // the elements of a range are expected to agree in type and class.
    const ParAddress &first = elements[0];
    if (PAR_CheckAddressType(first.type) != 0) {
        MSG_SetParameter(1, "addresstype");
        return PAR_MARK_BAD_TYPE;
    }
    if ((markA ? PAR_Unvalid_A_AccessMode(first.type, first.access)
               : PAR_Unvalid_E_AccessMode(first.type, first.access)) != 0)
        return PAR_MARK_REFUSED;
    // The "E" marker is only a bit added to the access word; offsets and spaces stay, so no rule
    // by type is needed.
    if (!markA) {
        for (uint32_t i = 0; i < count; ++i)
            elements[i].access |= PAR_ACC_MARK_E;
        return PAR_MARK_DONE;
    }
    // Chosen once before the loop, so that every element is treated by the same rule.
    ParMarkARule rule = PAR_TypeRow(first.type)->markA;
    if (rule == ParMarkARule::KeepIfMarked && range && first.type == 66)
        rule = ParMarkARule::SetBit;  // type 66 keeps its space in a range
    for (uint32_t i = 0; i < count; ++i)
        MarkElementA(elements[i], rule);
    return PAR_MARK_DONE;
}

} // namespace

// ---- tables ----------------------------------------------------------------

const AccessClassEntry *PAR_AccessClassRowsOfType(uint32_t type)
{
    // The row's classTable, not the type itself, names the table, so several types can share one.
    // Null comes back for an unknown type and also for classTable 1, whose rows depend on the
    // target and are fetched through TypeOneRows.
    const ParTypeRow *row = PAR_TypeRow(type);
    if (row == nullptr || row->classTable == 1)
        return nullptr;
    for (const AccessClassTable &t : PAR_AccessClassTables())
        if (t.type == row->classTable)
            return t.rows;
    return nullptr;
}

// Null if no type-1 table is registered under this variant.
const AccessClassEntry *PAR_TypeOneTable(uint32_t variant)
{
    for (const AccessClassTable &t : PAR_AccessClassTables())
        if (t.type == 1 && t.variant == variant)
            return t.rows;
    return nullptr;
}

// Reverse of PAR_TypeOneTable. Tables are recognised by their address, so a copy with the same
// contents gives 0, the value for "not a type-1 table".
uint32_t PAR_TypeOneVariant(const AccessClassEntry *rows)
{
    if (rows == nullptr)
        return 0;
    for (const AccessClassTable &t : PAR_AccessClassTables())
        if (t.type == 1 && t.rows == rows)
            return t.variant;
    return 0;
}

// The text is raised to upper case and the table's names are not, so "usr" finds "USR", but a name
// stored in lower case could not be found. The table must end with a row of code 0.
const AccessClassEntry *PAR_FindAccessClass(const AccessClassEntry *rows, std::string_view text)
{
    char name[sizeof AccessClassEntry::name];
    // The length limit leaves room for the terminator. An embedded zero byte is rejected because
    // strcmp would stop there and match the shorter name before it.
    if (rows == nullptr || text.empty() || text.size() >= sizeof name ||
        text.find('\0') != std::string_view::npos)
        return nullptr;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    name[text.size()] = '\0';
    for (const AccessClassEntry *r = rows; r->code != 0; ++r)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

// Compares the whole code, so the caller masks the word first. Where several names share a code,
// the first row supplies the name. Code 0 marks the table's end and is not a class.
const AccessClassEntry *PAR_FindAccessCode(const AccessClassEntry *rows, uint64_t code)
{
    if (rows == nullptr || code == 0)
        return nullptr;
    for (const AccessClassEntry *r = rows; r->code != 0; ++r)
        if (r->code == code)
            return r;
    return nullptr;
}

// ---- lookup and names --------------------------------------------------------

int PAR_LookupAccessClass(std::string_view word, uint64_t *code)
{
    // A target without a record and a record without a table raise different errors; an unknown
    // word is no error, returns 0 and leaves *code untouched.
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        PAR_RaiseAddressError(299);
    if (record->table == nullptr)
        PAR_RaiseAddressError(280);
    const AccessClassEntry *row = PAR_FindAccessClass(record->table, word);
    if (row == nullptr)
        return 0;
    *code = row->code;
    return 1;
}

const char *PAR_Convert_AccessMode_To_String(uint32_t type, uint64_t access,
                                             char (&text)[PAR_CLASS_TEXT_SIZE])
{
    const ParTypeRow *type_row = PAR_TypeRow(type);
    if (type_row == nullptr)
        PAR_RaiseInternalError("PAR_Convert_AccessMode_To_String: e2", type);
    const AccessClassEntry *rows = nullptr;
    if (type_row->classTable == 1) {
        const TargetAddressRecord *record = PAR_TargetRecord();
        // Tested here so that these two cases get their own address errors; TypeOneRows would
        // report both as its internal error.
        if (record == nullptr)
            PAR_RaiseAddressError(340);
        if (record->table == nullptr)
            PAR_RaiseAddressError(341);
        uint32_t variant = 0;
        rows = TypeOneRows("PAR_Convert_AccessMode_To_String", &variant);
    } else {
        rows = PAR_AccessClassRowsOfType(type);
    }
    // Leaves early when there are no class bits, so the search below does not run with a zero
    // class.
    if ((access & PAR_ACC_BITS_MASK) == 0) {
        std::snprintf(text, sizeof text, "empty:");
        return text;
    }
    // The whole code first, so that classes which preset SpaceId bits (DCI,
    // MSR, VMCS) or bit 41 (the G classes) are shown by their own names, then
    // a G class in a space, then the class by its bits 31-16 alone.
    const uint64_t masks[] = {PAR_ACC_CODE_MASK, PAR_ACC_G_BIT | PAR_ACC_BITS_MASK, PAR_ACC_BITS_MASK};
    const AccessClassEntry *row = nullptr;
    // The masks run from the most exact to the loosest, and the first hit stays because later
    // passes are skipped once row is set.
    for (uint64_t mask : masks)
        if (row == nullptr)
            row = PAR_FindAccessCode(rows, access & mask);
    // A code without a name gives just ":", which also happens when the type has no table.
    std::snprintf(text, sizeof text, "%s:", row != nullptr ? row->name : "");
    return text;
}

// ---- markers -------------------------------------------------------------------

int PAR_Unvalid_A_AccessMode(uint32_t type, uint64_t access) { return Unvalid(type, access, true); }

// The mode and sub-space test belongs to "A" alone, so here the name list decides by itself.
int PAR_Unvalid_E_AccessMode(uint32_t type, uint64_t access) { return Unvalid(type, access, false); }

// May change offsets as well as access words, depending on the type's rule, so a caller that needs
// the old address must keep a copy.
int PAR_MarkAddressA(ParAddress *elements, uint32_t count, bool range)
{
    return Mark(elements, count, range, true);
}

// Changes access words only. PAR_MARK_REFUSED leaves the class name in message parameter 0, and
// PAR_MARK_BAD_TYPE sets parameter 1.
int PAR_MarkAddressE(ParAddress *elements, uint32_t count, bool range)
{
    return Mark(elements, count, range, false);
}
