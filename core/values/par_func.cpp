// Built-in functions: the common table (the groups below, indexed by one
// name trie on the first lookup), the current module's table chain searched
// before it, a ten-slot lookup cache, the reading and checking of a call's
// arguments in both passes, and the store of a function's result.
#include "core/values/par_internal.h"
#include "core/dialogs/dlg.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/interp/trie.h"
#include "core/script/scm.h"
#include "jtag/jam.h"
#include "link/bus.h"
#include "link/diag.h"
#include "link/ifconfig.h"
#include "core/values/date.h"
#include "core/values/func.h"
#include "core/windows/win.h"
#include "help/version.h"
#include "print/prt.h"

#include <cstdio>
#include <cstring>

namespace {

// The groups of the common table. A new group adds one line here.
const FuncTableEntry *const kFunctionGroups[] = {
    COM_EvalFunctionGroup,
    SCM_FunctionGroup,
    JAM_FunctionGroup,
    DATE_FunctionGroup,
    FUNC_StringGroup,
    FUNC_ConvertGroup,
    FUNC_StateGroup,
    FUNC_OsGroup,
    FUNC_WindowGroup,
    COM_OsFunctionGroup,
    FUNC_SystemGroup,
    WIN_AreaFunctionGroup,
    DLG_FunctionGroup,
    VERSION_FunctionGroup,
    PRT_FunctionGroup,
    DIAG_FunctionGroup,
    DIAG_BusFunctionGroup,
    IFCONFIG_FunctionGroup,
};

// The lookup below scans the slots linearly, and their number is also the modulus by which
// NextCacheSlot picks a victim.
constexpr int kCacheSlots = 10;
constexpr size_t kCacheName = 40;

// One remembered lookup. The module's table is part of the key because the same typed name can
// lead to another entry once the module changes. A null entry marks a free slot, which is the
// state PAR_ClearFunctionCache leaves.
struct CacheSlot {
    char name[kCacheName];
    const void *moduleTable;
    const FuncTableEntry *entry;
};
CacheSlot g_cache[kCacheSlots];
uint64_t g_cacheRandom = 0;
PatriciaNode *g_commonTrie = nullptr;

// The argument area: copies of the argument values of the call being made.
alignas(8) unsigned char g_argArea[PAR_ARGAREA_SIZE];

[[noreturn]] void Fail(uint32_t number, const char *pos) { PAR_RaiseError(number, pos); }

// The next slot to reuse: a linear congruential step, top 32 bits.
uint32_t NextCacheSlot()
{
    g_cacheRandom = g_cacheRandom * 0x5DEECE66Dull + 0xB0000ull;
    // The slot is chosen without regard to what it holds, so a store may overwrite a live entry
    // while free slots remain. That costs a new search later but cannot give a wrong answer.
    return uint32_t(g_cacheRandom >> 32) % kCacheSlots;
}

inline char Upper(char c) { return STR_UpperChar(c); }

// The whole typed name matches the entry's mixed-case name.
bool MatchAbbreviated(const char *typed, const char *entry, char separator)
{
    // The matched length alone is not enough: typed text that goes on after the match is a
    // different name, so the match must end at the terminating null.
    int n = STR_MatchAbbreviated(typed, entry, separator);
    return n > 0 && typed[n] == '\0';
}

const FuncTableEntry *FindInCommon(const char *name)
{
    // The trie is built once from the entries that lie directly in the groups. Tables chained
    // through a terminator's next field are not inserted.
    if (g_commonTrie == nullptr) {
        g_commonTrie = PatriciaCreate();
        for (const FuncTableEntry *group : kFunctionGroups)
            for (const FuncTableEntry *e = group; e->name != nullptr && e->name[0] != '\0'; ++e)
                if (!(e->flags & (PAR_FN_RECORD | PAR_FN_HOOK)))
                    PatriciaInsert(g_commonTrie, e->name, uint64_t(uintptr_t(e)));
    }
    uint64_t hit = PatriciaFindPath(g_commonTrie, name, '.');
    if (hit != 0)
        return reinterpret_cast<const FuncTableEntry *>(uintptr_t(hit));
    // A miss in the trie is not final. The groups are walked again with PAR_FindFunction, which
    // applies the abbreviation match and follows the chained tables; the first group with a match
    // wins.
    for (const FuncTableEntry *group : kFunctionGroups)
        if (const FuncTableEntry *e = PAR_FindFunction(group, name, '.'))
            return e;
    return nullptr;
}

const FuncTableEntry *Lookup(const char *name)
{
    // The comparison with the typed name is exact, so two spellings of one function take separate
    // slots. Without a current module the key is null, and the common table is searched directly.
    const void *module = DEVMOD_Current() ? DEVMOD_Current()->functionTable : nullptr;
    for (const CacheSlot &s : g_cache)
        if (s.entry != nullptr && s.moduleTable == module && std::strcmp(s.name, name) == 0)
            return s.entry;
    const FuncTableEntry *e = nullptr;
    if (module != nullptr)
        e = PAR_FindFunction(static_cast<const FuncTableEntry *>(module), name, '.');
    if (e == nullptr)
        e = FindInCommon(name);
    // Names of up to 39 characters fit a slot together with their null; longer ones are searched
    // afresh at each call. A failed lookup is not stored either.
    if (e != nullptr && !(e->flags & PAR_FN_NOCACHE) && std::strlen(name) < kCacheName) {
        CacheSlot &s = g_cache[NextCacheSlot()];
        std::memcpy(s.name, name, std::strlen(name) + 1);
        s.moduleTable = module;
        s.entry = e;
    }
    return e;
}

// Indexed by the declared argument type. The integer-like types share one word because
// PAR_CheckArgumentType accepts them for one another.
const char *const kArgTypeNames[] = {
    "", "BOOLEAN", "INTNUMERIC", "INTNUMERIC", "INTNUMERIC", "FLOAT", "INTNUMERIC", "STRING",
    "RANGE", "ADDRESS", "ADDRESSRANGE", "TIME", "TIMERANGE", "BITMASK",
};

// The entry for the name just scanned, with the lookup's refusals raised.
const FuncTableEntry *LookupCalled(const char *namePos)
{
    const FuncTableEntry *e = nullptr;
    // Indexed by the PAR_LOOKUP code, so the order here must follow the values of those constants.
    static constexpr uint32_t kLookupErrors[] = {0, 264, 265, 260, 261};
    int code = PAR_LookupFunction(g_par.tokenText, &e);
    if (code == PAR_LOOKUP_REFUSED || code == PAR_LOOKUP_UNKNOWN) {
        char name[256];
        STR_CopyBounded(name, g_par.tokenText, sizeof name);
        MSG_SetParameter(0, name);
    }
    if (code != PAR_LOOKUP_FOUND)
        Fail(kLookupErrors[code], namePos);
    return e;
}

// 0 accepted, 1 wrong type, 2 too many arguments, 3 a declared type out of range.
int PAR_CheckArgumentType(const FuncTableEntry *e, uint32_t index, uint32_t actual)
{
    // The index is tested first so that argTypes is not read beyond the declared arguments. This
    // is also what ends a call with too many arguments before its surplus value is pushed.
    if (index >= e->argCount)
        return 2;
    uint32_t want = e->argTypes[index];
    if (want < PAR_T_BOOLEAN || want > PAR_T_BITMASK)
        return 3;
    if (ParIsIntLike(want))
        return ParIsIntLike(actual) ? 0 : 1;
    return actual == want ? 0 : 1;
}

void RaiseArgumentError(int code, const FuncTableEntry *e, uint32_t index, const char *pos)
{
    char text[16];
    // Code 1 is given only after the declared type has passed the bounds test, so it is a valid
    // index into kArgTypeNames. Code 3 prints the raw type number in hex instead.
    if (code == 1) {
        MSG_SetParameter(0, kArgTypeNames[e->argTypes[index]]);
        Fail(273, pos);
    }
    if (code == 2)
        Fail(274, pos);
    std::snprintf(text, sizeof text, "%X", unsigned(e->argTypes[index]));
    MSG_SetParameter(0, text);
    Fail(262, pos);
}

// Makes the implementation's result (the twin's value) the result record.
void PAR_StoreFunctionResult(const FuncTableEntry *e, const char *pos)
{
    ParResult &r = PAR_Result;
    const ParValue &v = PAR_Twin.value;
    r.type = e->resultType;
    switch (e->resultType) {
    case PAR_T_FLOAT:
    case PAR_T_BITMASK:
        std::memcpy(&r.value, &v, 16);
        r.length = 16;
        break;
    case PAR_T_STRING: {
        // The search for the null is bounded by the value's size. A text that fills the whole
        // value without a null is refused, and the stored length counts the null.
        size_t n = strnlen(v.s, PAR_VALUE_SIZE);
        if (n >= PAR_VALUE_SIZE)
            Fail(398, pos);
        std::memcpy(r.value.s, v.s, n + 1);
        r.length = uint32_t(n + 1);
        break;
    }
    case PAR_T_RANGE: {
        // The field elnumber counts bounds, two per interval, so it must be even, and the bounds
        // must not descend. For {1, 3, 5, 9} it is 4 and the length is 8 + 8 * 4 = 40 bytes.
        int32_t n = v.r.elnumber;
        if (n < 1 || n > PAR_RANGE_BOUNDS || (n & 1))
            Fail(256, pos);
        for (int32_t i = 0; i + 1 < n; ++i)
            if (v.r.elemente[i] > v.r.elemente[i + 1])
                Fail(256, pos);
        std::memcpy(&r.value.r, &v.r, 8 + 8 * size_t(n));
        r.length = uint32_t(8 + 8 * n);
        break;
    }
    case PAR_T_ADDRESS:
    case PAR_T_ADDRESSRANGE:
        // No target describes addresses: their type is not implemented.
        Fail(224, pos);
    case PAR_T_TIMERANGE:
        // A time range keeps 0 <= from <= to, the same rule that CombineRange enforces when an
        // expression builds one.
        if (v.tr.from < 0 || v.tr.to < 0 || v.tr.to < v.tr.from)
            Fail(256, pos);
        r.value.tr = v.tr;
        r.length = 16;
        break;
    default:
        r.value.i = v.i;
        r.length = 8;
        break;
    }
    r.s_variable = 1;
    r.s_adr = 1;
}

} // namespace

const FuncTableEntry *PAR_FindFunction(const FuncTableEntry *table, const char *name, char separator)
{
    // A table's end entry, the one with an empty name, carries the link to the next table. The
    // limit of 32 tables ends the walk even if the links form a circle.
    int depth = 0;
    for (const FuncTableEntry *t = table; t != nullptr && depth < 32; ++depth) {
        const FuncTableEntry *e = t;
        for (; e->name != nullptr && e->name[0] != '\0'; ++e) {
            if (e->flags & (PAR_FN_RECORD | PAR_FN_HOOK))
                continue;
            // A cheap rejection by first letter, regardless of case. An entry that starts with a
            // lower-case letter is left to the full match, since that letter need not decide.
            if (!STR_IsLowerChar(e->name[0]) && Upper(e->name[0]) != Upper(name[0]))
                continue;
            if (MatchAbbreviated(name, e->name, separator))
                return e;
        }
        t = e->next;
    }
    return nullptr;
}

// Unlike PAR_LookupFunction this makes no further checks, so an entry that is refused or has no
// implementation is returned as well.
const FuncTableEntry *PAR_FindFunctionByName(const char *name)
{
    return Lookup(name);
}

int PAR_LookupFunction(const char *name, const FuncTableEntry **entry)
{
    // The entry is handed out even when the code refuses it, and it is null only for an unknown
    // name. The tests run in order, so a refused entry without an implementation reports the
    // refusal.
    const FuncTableEntry *e = Lookup(name);
    *entry = e;
    if (e == nullptr)
        return PAR_LOOKUP_UNKNOWN;
    if (e->flags & PAR_FN_REFUSED)
        return PAR_LOOKUP_REFUSED;
    if (e->argCount > PAR_MAX_ARGS)
        return PAR_LOOKUP_TOO_MANY_ARGS;
    if (e->impl == nullptr)
        return PAR_LOOKUP_NO_IMPL;
    return PAR_LOOKUP_FOUND;
}

const FuncTableEntry *const *PAR_CommonFunctionGroups(size_t *count)
{
    *count = sizeof kFunctionGroups / sizeof kFunctionGroups[0];
    return kFunctionGroups;
}

void PAR_ClearFunctionCache()
{
    std::memset(g_cache, 0, sizeof g_cache);
}

void ParCallFunction(const char *namePos)
{
    ParNestGuard depth(namePos);
    const FuncTableEntry *e = LookupCalled(namePos);
    const uint32_t raw = e->rawTextMask;
    // Bit i of the mask belongs to argument i. It must be set before ParNextToken, because that
    // call already scans the argument's first token.
    g_par.rawText = raw & 1;
    ParNextToken();
    uint32_t count = 0;
    if (g_par.token == TK_RPAREN) {
        if (e->argCount > 0)
            Fail(276, g_par.tokStart);
    } else {
        if (e->argCount == 0)
            Fail(272, g_par.tokStart);
        for (;;) {
            if (g_par.token == TK_BLANK)
                Fail(268, g_par.tokStart);
            const char *argPos = g_par.tokStart;
            ParExpression(PAR_EvalGrammar);
            int code = PAR_CheckArgumentType(e, count, PAR_Result.type);
            if (code != 0)
                RaiseArgumentError(code, e, count, argPos);
            // The values wait on the evaluation stack while later arguments are read. A nested
            // call can therefore use the result record and the argument area without harming them.
            PAR_PushResult();
            ++count;
            if (g_par.token == TK_RPAREN)
                break;
            if (g_par.token != TK_COMMA)
                Fail(246, g_par.tokStart);
            g_par.rawText = (raw >> count) & 1;
            ParNextToken();
        }
        if (count < e->argCount)
            Fail(275, g_par.tokStart);
    }
    // Errors of the function itself mark its name.
    const int savedCursor = g_cbf.cursor;
    if (g_cbf.line != nullptr && namePos >= g_cbf.line && namePos <= g_cbf.line + std::strlen(g_cbf.line))
        g_cbf.cursor = int(namePos - g_cbf.line);
    const ParValue *args[PAR_MAX_ARGS] = {};
    size_t used = 0;
    size_t offsets[PAR_MAX_ARGS] = {};
    // The stack returns the last argument first, so offsets[i] records where each one landed. With
    // lengths 8 and 5, argument 1 takes bytes 0 to 7 after rounding up to 8, and argument 0 starts
    // at 8.
    for (uint32_t i = count; i-- > 0;) {
        PAR_PopToResult();
        size_t n = (size_t(PAR_Result.length) + 7) & ~size_t(7);
        if (used + n > PAR_ARGAREA_SIZE)
            Fail(257, namePos);
        std::memcpy(g_argArea + used, &PAR_Result.value, PAR_Result.length);
        offsets[i] = used;
        used += n;
    }
    for (uint32_t i = 0; i < count; ++i)
        args[i] = reinterpret_cast<const ParValue *>(g_argArea + offsets[i]);
    // The first 16 bytes are cleared so that an implementation writing a shorter value leaves no
    // remains of an earlier operand there.
    std::memset(&PAR_Twin.value, 0, 16);
    e->impl(&PAR_Twin.value, args);
    PAR_StoreFunctionResult(e, namePos);
    g_cbf.cursor = savedCursor;
    ParNextToken();
}

void ParSyntaxCallFunction()
{
    ParNestGuard depth(g_par.tokStart);
    // A blank right after the '(' is no argument; after a ',' the blanks
    // belong to the separator.
    const char *first = g_par.pos;
    if (*first == ' ' || *first == '\t' || *first == '\v')
        Fail(268, first);
    for (;;) {
        // No entry is looked up here, so there is no mask to consult and raw text is permitted for
        // each argument. For the same reason the result is the set of any value.
        g_par.rawText = true;
        ParNextToken();
        if (g_par.token == TK_RPAREN)
            break;
        ParExpression(PAR_SyntaxGrammar);
        if (g_par.token == TK_RPAREN)
            break;
        if (g_par.token != TK_COMMA)
            Fail(246, g_par.tokStart);
    }
    PAR_Result.f_types = PAR_ANY_VALUE;
    PAR_Result.type = PAR_ANY_VALUE;
    PAR_Result.s_variable = 1;
    PAR_Result.s_adr = 1;
    ParNextToken();
}
