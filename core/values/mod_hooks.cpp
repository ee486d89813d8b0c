// The target-module hooks: the dispatchers that find a hook row of the
// current module's function table and call it, and the base module's
// default rows.
#include "core/values/mod.h"

#include "core/interp/devmod.h"
#include "core/interp/str.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Each public call goes through HookRow, which finds the current module's row at a fixed position,
// and then runs that row's implementation on a result area on the stack. Lookups exchange data
// through this shared record: Lookup fills in the name before the call, and the hook leaves its
// findings here until the next lookup overwrites them. Text hooks instead receive argument values
// and leave a string, which CopyText cuts to the caller's buffer. The default rows at the end of
// the path report nothing found, give empty texts or print addresses in hexadecimal.
SymbolLookupRecord MOD_LookupRecord = {};

namespace {

// Indexed by the MOD_ROW_ constants, so the order here must match that enum.
constexpr const char *kHookNames[MOD_HOOK_ROWS] = {
    "_SYMBOL", "_ACCESS", "_SEGMENT", "CPUHELP", "CPUDERIVATE", "_OUTADDRESS", "_OUTADDRESSRANGE",
};

// The hook row at a position of the current module's table; null when the
// module has no table or the table does not begin with the hook rows.
const FuncTableEntry *HookRow(int position)
{
    const DeviceModule *module = DEVMOD_Current();
    if (module == nullptr || module->functionTable == nullptr)
        return nullptr;
    const auto *table = static_cast<const FuncTableEntry *>(module->functionTable);
    // The table carries no row count, so every row up to the wanted one is tested first. For
    // position 5, rows 0 to 5 must all have names, which keeps table[position] from reading past
    // the end row.
    for (int i = 0; i <= position; ++i)
        if (table[i].name == nullptr || table[i].name[0] == '\0')
            return nullptr; // the table ends before the row
    const FuncTableEntry &row = table[position];
    if (std::strcmp(row.name, kHookNames[position]) != 0 || row.impl == nullptr)
        return nullptr;
    return &row;
}

uint32_t Lookup(int position, const char *name)
{
    MOD_LookupRecord = SymbolLookupRecord{};
    // Only the pointer is stored, so the name must outlive every use of the record's text.
    MOD_LookupRecord.text = name;
    MOD_LookupRecord.key = PAR_SYMBOL_NOT_FOUND_KEY;
    const FuncTableEntry *row = HookRow(position);
    if (row == nullptr)
        return MOD_NOT_FOUND;
    ParValue result;
    // Preset so that a hook which leaves the result alone still answers "not found".
    result.i = int64_t(MOD_NOT_FOUND);
    row->impl(&result, nullptr);
    // Keeps the low 32 bits, so the -1 of DefaultLookup becomes 0xFFFFFFFF, which is
    // MOD_NOT_FOUND.
    return uint32_t(result.i);
}

// Copies the text a hook left in its result area; its length.
size_t CopyText(char *out, size_t size, const ParValue &result)
{
    // With size 0 there is no room for the terminator, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    const size_t n = STR_LengthBounded(result.s, PAR_STRING_MAX);
    // One byte is reserved for the terminator: a 10-character text in an 8-byte buffer keeps 7
    // characters, and 7 is returned.
    const size_t kept = n < size - 1 ? n : size - 1;
    std::memcpy(out, result.s, kept);
    out[kept] = '\0';
    return kept;
}

// ---- the base module's rows --------------------------------------------

void DefaultLookup(ParValue *result, const ParValue *const *)
{
    MOD_LookupRecord.found = 0;
    MOD_LookupRecord.key = PAR_SYMBOL_NOT_FOUND_KEY;
    result->i = -1;
}

void EmptyText(ParValue *result, const ParValue *const *)
{
    result->s[0] = '\0';
}

// Display prefixes of the diagnostic bus's cycle classes, the access word of
// a bus address (type 0) being its class.
constexpr const char *kBusPrefixes[] = {
    "  M:", " ME:", " SE:", " IO:", " XE:", " XQ:", " XP:", " XM:", " FI:", " FM:", " FC:",
    " EE:", " PB:", " FD:", " FR:", " FT:", " FB:", " PA:", " TR:", " PS:", " PP:", "I2C:",
};
// 22 prefixes, so access words 0 to 21 are bus classes.
constexpr size_t kBusClasses = sizeof kBusPrefixes / sizeof kBusPrefixes[0];

const char *BusPrefix(uint64_t access) { return MOD_BusClassPrefix(access); }

void DefaultAddressText(ParValue *result, const ParValue *const *args)
{
    const ParAddress &a = args[0]->adr;
    // Access 1 with address 0x1F gives " ME:0x1F".
    std::snprintf(result->s, sizeof result->s, "%s0x%" PRIX64, BusPrefix(a.access), a.address);
}

void DefaultRangeText(ParValue *result, const ParValue *const *args)
{
    const ParAddress &a = args[0]->adr;
    const ParAddress &b = args[1]->adr;
    // Only the start's class is printed, as in " ME:0x100--0x1FF"; the end's access word is
    // ignored.
    std::snprintf(result->s, sizeof result->s, "%s0x%" PRIX64 "--0x%" PRIX64, BusPrefix(a.access), a.address,
                  b.address);
}

} // namespace

const FuncTableEntry MOD_BaseFunctionTable[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = DefaultLookup},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = DefaultLookup},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = EmptyText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = EmptyText, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = DefaultAddressText, .resultType = PAR_T_STRING,
     .argCount = 1, .argTypes = {PAR_T_ADDRESS}},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = DefaultRangeText, .resultType = PAR_T_STRING,
     .argCount = 2, .argTypes = {PAR_T_ADDRESS, PAR_T_ADDRESS}},
    {}, // end row
};

const char *MOD_BusClassPrefix(uint64_t access)
{
    return access < kBusClasses ? kBusPrefixes[access] : "";
}

uint32_t MOD_Symbol(const char *name) { return Lookup(MOD_ROW_SYMBOL, name); }

uint32_t MOD_Segment(const char *name) { return Lookup(MOD_ROW_SEGMENT, name); }

void MOD_CpuHelp(char *out, size_t size, const char *topic)
{
    if (size == 0)
        return;
    // Emptied before the row is searched, so the early return below leaves a valid empty string.
    out[0] = '\0';
    const FuncTableEntry *row = HookRow(MOD_ROW_CPUHELP);
    if (row == nullptr)
        return;
    ParValue arg;
    STR_CopyBounded(arg.s, topic != nullptr ? topic : "", sizeof arg.s);
    const ParValue *args[] = {&arg};
    ParValue result;
    result.s[0] = '\0';
    row->impl(&result, args);
    CopyText(out, size, result);
}

size_t MOD_AddressToText(char *out, size_t size, const ParAddress &address)
{
    const FuncTableEntry *row = HookRow(MOD_ROW_OUTADDRESS);
    if (row == nullptr)
        return 0;
    ParValue arg;
    arg.adr = address;
    const ParValue *args[] = {&arg};
    ParValue result;
    // A hook that writes nothing then yields an empty text instead of uninitialised bytes.
    result.s[0] = '\0';
    row->impl(&result, args);
    return CopyText(out, size, result);
}

size_t MOD_AddressRangeToText(char *out, size_t size, const ParAddress &from, const ParAddress &to)
{
    const FuncTableEntry *row = HookRow(MOD_ROW_OUTADDRESSRANGE);
    if (row == nullptr)
        return 0;
    ParValue start, end;
    start.adr = from;
    end.adr = to;
    // The order is fixed by the hook's signature: start first, then end.
    const ParValue *args[] = {&start, &end};
    ParValue result;
    result.s[0] = '\0';
    row->impl(&result, args);
    return CopyText(out, size, result);
}
