// Command tables: the word reader, lookup of a word in a table (with
// includes, chains and the name index behind a trie marker), and the small
// operations that hide, lock and flag entries at run time.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/str.h"
#include "core/interp/trie.h"

#include <cstring>
#include <string>

uint64_t CBF_ArgValue(const CmdEntry *e)
{
    uint64_t v;
    std::memcpy(&v, &e->arg, sizeof v);
    return v;
}

char *CBF_PlaceholderHistory(const CmdEntry *e)
{
    // The long-name field of a placeholder points at a writable buffer.
    return const_cast<char *>(e->longName);
}

const char *CBF_Token() { return g_cbf.token; }
int CBF_WordEnding() { return g_cbf.wordEnding; }
CmdEntry *CBF_LastMatchTable() { return g_cbf.lastTable; }
int CBF_LastMatchIndex() { return g_cbf.lastIndex; }
bool CBF_LastMatchWasLocked() { return g_cbf.lastLocked; }

// ---------------------------------------------------------------------------
// Word reader.

void CBF_ReadCommandWord()
{
    CbfParser &p = g_cbf;
    p.tokenStart = p.cursor;
    p.wordEnding = CBF_END_NONE;
    p.lastLocked = false;
    size_t n = 0;
    for (;;) {
        char c = p.line[p.cursor];
        if (c == '\0') {
            p.token[n] = '\0';
            // While the user types, the word under the cursor is still open:
            // the table it is typed in stays on top for the softkeys.
            if (CbfParsing())
                CBF_UnwindToTrap();
            p.wordEnding = CBF_END_BLANK;
            return;
        }
        if (c == '.') {
            ++p.cursor;
            char next = p.line[p.cursor];
            if (STR_IsBlank(next)) {
                p.wordEnding = CBF_END_BLANK;
                ++p.cursor;
            } else if (next == '\0') {
                // Executed, "HELP." runs HELP; typed, it offers HELP's words.
                p.wordEnding = CbfParsing() ? CBF_END_DOT : CBF_END_BLANK;
            } else {
                p.wordEnding = CBF_END_DOT;
            }
            break;
        }
        if (c == ':') {
            ++p.cursor;
            if (p.line[p.cursor] == ':')
                ++p.cursor;
            p.wordEnding = CBF_END_COLON;
            break;
        }
        if (STR_IsBlank(c)) {
            ++p.cursor;
            p.wordEnding = CBF_END_BLANK;
            break;
        }
        if (c == '\n') {
            p.wordEnding = CBF_END_BLANK;
            break;
        }
        if (n == CBF_WORD_MAX) {
            p.token[n] = '\0';
            p.cursor = p.tokenStart;
            CBF_RaiseError("##cbf_toolongspec");
        }
        p.token[n++] = STR_UpperChar(c);
        ++p.cursor;
    }
    p.token[n] = '\0';
}

// ---------------------------------------------------------------------------
// Lookup.

bool CBF_MatchEntryName(const CmdEntry *entry, const char *name)
{
    (void)entry;
    if (name == nullptr)
        return false;
    const char *t = g_cbf.token;
    if (t[0] != name[0])
        return false;
    return std::strcmp(t, name) == 0;
}

static bool KindAcceptsEnding(uint32_t kind, int ending)
{
    switch (kind) {
    case CMD_COMMAND:
    case CMD_SUBCOMMAND:
    case CMD_SUBTABLE:
        return ending == CBF_END_DOT || ending == CBF_END_BLANK;
    case CMD_MODEPREFIX:
        return ending == CBF_END_COLON;
    case CMD_PREFIX:
        return ending == CBF_END_DOT;
    case CMD_BLANKKEYWORD:
    case CMD_KEYWORD:
    case CMD_PUNCT:
        return ending == CBF_END_BLANK;
    default:
        return false;
    }
}

CmdEntry *CBF_CheckWordEnding(CmdEntry *table, CmdEntry *entry)
{
    if (!KindAcceptsEnding(CBF_Kind(entry), g_cbf.wordEnding))
        return nullptr;
    if (entry->kindFlags & CMD_F_LOCKED) {
        g_cbf.lastLocked = true;
        return nullptr;
    }
    g_cbf.lastTable = table;
    g_cbf.lastIndex = int(entry - table);
    return entry;
}

static bool NonEmpty(const char *s)
{
    return s != nullptr && s[0] != '\0';
}

// The entries behind a trie marker are indexed by name in a PATRICIA trie built
// on the first lookup and kept in the marker's argument. Same-name entries
// collect in table order, and the first one that the word ending and the
// lock rule accept wins. Includes and chains have no effect there.
static PatriciaNode *MarkerTrie(CmdEntry *marker)
{
    if (marker->arg.ptr != nullptr)
        return static_cast<PatriciaNode *>(marker->arg.ptr);
    PatriciaNode *trie = PatriciaCreate();
    // The index ends at the table's end entry, chained or not: behind a
    // marker a chain has no effect, and reading on past it would leave the
    // array.
    for (CmdEntry *e = marker + 1; e->kindFlags != 0; ++e) {
        const char *names[2] = {e->shortName, CBF_Kind(e) == CMD_PLACEHOLDER ? nullptr : e->longName};
        for (const char *name : names) {
            if (!NonEmpty(name))
                continue;
            char upper[CBF_TOKEN_SIZE];
            STR_CopyFormatted(upper, name, int(sizeof upper), STR_FMT_UPPER | STR_FMT_TERMINATE);
            PatriciaAddKey(trie, PatriciaStoreString(upper, -1), uint64_t(reinterpret_cast<uintptr_t>(e)));
        }
    }
    marker->arg.ptr = trie;
    return trie;
}

static CmdEntry *LookupBehindMarker(CmdEntry *table, CmdEntry *marker, const char *name)
{
    if (!NonEmpty(name))
        return nullptr;
    PatriciaNode *node = PatriciaFindNoCase(MarkerTrie(marker), name);
    if (node == nullptr)
        return nullptr;
    for (ValueCell *cell = node->firstValue; cell != nullptr; cell = cell->next) {
        CmdEntry *e = reinterpret_cast<CmdEntry *>(static_cast<uintptr_t>(cell->value));
        uint32_t kind = CBF_Kind(e);
        if ((e->kindFlags & CMD_F_HIDDEN) || kind == CMD_END || kind > CMD_PUNCT)
            continue;
        if (CmdEntry *hit = CBF_CheckWordEnding(table, e))
            return hit;
    }
    return nullptr;
}

static CmdEntry *LookupIn(CmdEntry *table, int depth)
{
    if (table == nullptr || depth > CBF_MAX_TABLE_DEPTH)
        return nullptr;
    g_cbf.lastIndex = 0;
    CmdEntry *start = table;
    for (CmdEntry *e = table; (e = CBF_FollowChain(e, &start, &depth)) != nullptr; ++e) {
        uint32_t kind = CBF_Kind(e);
        if (kind == CMD_TRIE)
            return LookupBehindMarker(start, e, g_cbf.token);
        if (e->kindFlags & CMD_F_HIDDEN)
            continue;
        if (kind == CMD_INCLUDE) {
            if (CmdEntry *hit = LookupIn(e->arg.table, depth + 1))
                return hit;
            continue;
        }
        if (CBF_MatchEntryName(e, e->shortName) || CBF_MatchEntryName(e, e->longName)) {
            if (CmdEntry *hit = CBF_CheckWordEnding(start, e))
                return hit;
        }
    }
    return nullptr;
}

// Script lines look the same words up in the same tables pass after pass.
// Their hits are remembered by table, word and word ending, as long as no
// table changed in place and no lookup outside a script line ran since
// (tables are not always static: a test's or a module's table may later
// lie at the same address). A hit leaves the match state as the walk would.
namespace {

constexpr size_t kCachedWordMax = 23;
constexpr size_t kLookupSlots = 64;

struct LookupSlot {
    const CmdEntry *table = nullptr;
    uint64_t generation = 0;
    int wordEnding = 0;
    char token[kCachedWordMax + 1] = {};
    CmdEntry *entry = nullptr;
    CmdEntry *lastTable = nullptr;
    int lastIndex = 0;
};

LookupSlot g_lookupSlots[kLookupSlots];
// Slots of another generation are empty; 0 is never current.
uint64_t g_tableGeneration = 1;

size_t SlotIndex(const CmdEntry *table, const char *token, size_t length)
{
    size_t h = reinterpret_cast<uintptr_t>(table) >> 4;
    h = h * 31 + length;
    h = h * 31 + uint8_t(token[0]);
    h = h * 31 + (length > 0 ? uint8_t(token[length - 1]) : 0);
    return (h ^ (h >> 7)) % kLookupSlots;
}

CmdEntry *CachedLookup(CmdEntry *table)
{
    CbfParser &p = g_cbf;
    const size_t length = std::strlen(p.token);
    if (length > kCachedWordMax)
        return LookupIn(table, 0);
    LookupSlot &slot = g_lookupSlots[SlotIndex(table, p.token, length)];
    if (slot.generation == g_tableGeneration && slot.table == table && slot.wordEnding == p.wordEnding &&
        std::memcmp(slot.token, p.token, length + 1) == 0) {
        p.lastTable = slot.lastTable;
        p.lastIndex = slot.lastIndex;
        return slot.entry;
    }
    const bool lockedBefore = p.lastLocked;
    CmdEntry *e = LookupIn(table, 0);
    // A miss and a walk past a locked entry are not remembered: both end in
    // an error, and the lock leaves a trace.
    if (e == nullptr || lockedBefore || p.lastLocked)
        return e;
    slot.table = table;
    slot.generation = g_tableGeneration;
    slot.wordEnding = p.wordEnding;
    std::memcpy(slot.token, p.token, length + 1);
    slot.entry = e;
    slot.lastTable = p.lastTable;
    slot.lastIndex = p.lastIndex;
    return e;
}

} // namespace

// Counts real changes of the tables only (g_tableGeneration also moves at
// every lookup outside a script, which may leave traces).
static uint64_t g_structureGeneration = 1;

void CbfTablesChanged()
{
    ++g_tableGeneration;
    ++g_structureGeneration;
}

uint64_t CBF_TableGeneration() { return g_structureGeneration; }
void CBF_NoteTablesChanged() { CbfTablesChanged(); }

CmdEntry *CBF_LookupEntry(CmdEntry *table)
{
    if (g_cbf.execFlag == CBF_EXEC_SCRIPT)
        return CachedLookup(table);
    ++g_tableGeneration;
    return LookupIn(table, 0);
}

static CmdEntry *FindDeep(CmdEntry *table, const char *upper, const char *asTyped, int depth)
{
    if (table == nullptr || depth > CBF_MAX_TABLE_DEPTH)
        return nullptr;
    CmdEntry *start = table;
    for (CmdEntry *e = table; (e = CBF_FollowChain(e, &start, &depth)) != nullptr; ++e) {
        uint32_t kind = CBF_Kind(e);
        if ((e->kindFlags & (CMD_F_HIDDEN | CMD_F_LOCKED)) || kind == CMD_BLANKKEYWORD ||
            kind == CMD_TRIE)
            continue;
        if (kind == CMD_INCLUDE) {
            if (CmdEntry *hit = FindDeep(e->arg.table, upper, asTyped, depth + 1))
                return hit;
            continue;
        }
        const char *name = (e->kindFlags & CMD_F_EXACTCASE) ? asTyped : upper;
        bool named = (e->shortName && std::strcmp(name, e->shortName) == 0) ||
                     (e->longName && std::strcmp(name, e->longName) == 0);
        if (named && KindAcceptsEnding(kind, g_cbf.wordEnding)) {
            g_cbf.lastTable = start;
            g_cbf.lastIndex = int(e - start);
            return e;
        }
    }
    return nullptr;
}

CmdEntry *CBF_FindEntryDeep(CmdEntry *table, const char *upperName)
{
    const bool fromToken = !NonEmpty(upperName);
    const char *src = fromToken ? g_cbf.token : upperName;
    char upper[CBF_TOKEN_SIZE];
    int n = STR_CopyFormatted(upper, src, int(sizeof upper), STR_FMT_UPPER | STR_FMT_TERMINATE) - 1;
    char asTyped[CBF_TOKEN_SIZE];
    STR_CopyBounded(asTyped, src, sizeof asTyped);
    // The token was upper-cased by the reader; the text as typed is still in
    // the line at the token start.
    if (fromToken && g_cbf.line != nullptr)
        STR_CopyMax(asTyped, g_cbf.line + g_cbf.tokenStart, n);
    return FindDeep(table, upper, asTyped, 0);
}

// ---------------------------------------------------------------------------
// Table maintenance.

CmdEntry *CBF_FindEntryByName(CmdEntry *table, const char *name)
{
    if (table == nullptr || name == nullptr)
        return nullptr;
    for (CmdEntry *e = table; e->kindFlags != 0; ++e) {
        // A placeholder's long-name field is its history buffer, not a name.
        bool longIsName = CBF_Kind(e) != CMD_PLACEHOLDER;
        if ((longIsName && e->longName && std::strcmp(e->longName, name) == 0) ||
            (e->shortName && std::strcmp(e->shortName, name) == 0))
            return e;
    }
    return nullptr;
}

// The entry by name through include entries and chained tables; the
// terminator of the last table searched when none has the name.
static CmdEntry *FindByNameThrough(CmdEntry *table, const char *upperName, int depth)
{
    for (CmdEntry *e = table;; ++e) {
        uint32_t kind = CBF_Kind(e);
        if (kind == CMD_END) {
            if (e->kindFlags == 0 && e->arg.table != nullptr && depth < CBF_MAX_TABLE_DEPTH)
                return FindByNameThrough(e->arg.table, upperName, depth + 1);
            return e;
        }
        if (kind == CMD_INCLUDE) {
            if (e->arg.table != nullptr && depth < CBF_MAX_TABLE_DEPTH) {
                CmdEntry *hit = FindByNameThrough(e->arg.table, upperName, depth + 1);
                if (CBF_Kind(hit) != CMD_END)
                    return hit;
            }
            continue;
        }
        bool longIsName = kind != CMD_PLACEHOLDER;
        if ((longIsName && e->longName && std::strcmp(e->longName, upperName) == 0) ||
            (e->shortName && std::strcmp(e->shortName, upperName) == 0))
            return e;
    }
}

CmdEntry *CBF_LookupCommandEntry(CmdEntry *table, const char *text, int)
{
    if (table == nullptr)
        return nullptr;
    std::string t = text != nullptr ? text : "";
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    size_t cut = t.find_last_of(" .");
    std::string word = cut == std::string::npos ? t : t.substr(cut + 1);
    if (word.empty() || word.size() > CBF_LOOKUP_WORD_MAX)
        return table;
    for (char &c : word)
        c = STR_UpperChar(c);
    return FindByNameThrough(table, word.c_str(), 0);
}

CmdEntry *CBF_FindEntryByArg(CmdEntry *table, uint64_t value)
{
    if (table == nullptr)
        return nullptr;
    // The kinds whose argument is compared, as a set of kind bits.
    static constexpr uint32_t kinds = 1u << CMD_COMMAND | 1u << CMD_SUBCOMMAND | 1u << CMD_PREFIX |
                                      1u << CMD_BLANKKEYWORD | 1u << CMD_INCLUDE | 1u << CMD_PLACEHOLDER |
                                      1u << CMD_BUTTON | 1u << CMD_SUBTABLE | 1u << CMD_KEYWORD |
                                      1u << CMD_PUNCT | 1u << CMD_HEADING;
    for (CmdEntry *e = table; e->kindFlags != 0; ++e)
        if ((kinds >> CBF_Kind(e) & 1) && CBF_ArgValue(e) == value)
            return e;
    return nullptr;
}

static void SetFlag(CmdEntry *e, uint32_t flag, bool on)
{
    // Setting a flag to the state it has changes nothing that a lookup
    // found (argument tables are set up again for every command).
    if (e == nullptr || (e->kindFlags & flag) == (on ? flag : 0))
        return;
    CbfTablesChanged();
    if (on)
        e->kindFlags |= flag;
    else
        e->kindFlags &= ~flag;
}

void CBF_SetEntryHidden(CmdEntry *entry, bool on) { SetFlag(entry, CMD_F_HIDDEN, on); }
void CBF_SetEntryLocked(CmdEntry *entry, bool on) { SetFlag(entry, CMD_F_LOCKED, on); }

CmdEntry *CBF_SetEntryHiddenByName(CmdEntry *table, const char *name, bool on)
{
    CmdEntry *e = CBF_FindEntryByName(table, name);
    SetFlag(e, CMD_F_HIDDEN, on);
    return e;
}

CmdEntry *CBF_SetEntryLockedByName(CmdEntry *table, const char *name, bool on)
{
    CmdEntry *e = CBF_FindEntryByName(table, name);
    SetFlag(e, CMD_F_LOCKED, on);
    return e;
}

CmdEntry *CBF_SetEntryNoOfferByName(CmdEntry *table, const char *name, bool on)
{
    CmdEntry *e = CBF_FindEntryByName(table, name);
    SetFlag(e, CMD_F_NOOFFER, on);
    return e;
}

void CBF_SetFlagsWhere(CmdEntry *table, uint32_t selectMask, uint32_t flags, bool on)
{
    if (table == nullptr)
        return;
    for (CmdEntry *e = table; e->kindFlags != 0; ++e)
        if (e->kindFlags & selectMask)
            SetFlag(e, flags, on);
}

void CBF_LockTable(CmdEntry *table) { CBF_SetFlagsWhere(table, ~0u, CMD_F_LOCKED, true); }
void CBF_UnlockTable(CmdEntry *table) { CBF_SetFlagsWhere(table, ~0u, CMD_F_LOCKED, false); }
void CBF_UnhideTable(CmdEntry *table) { CBF_SetFlagsWhere(table, ~0u, CMD_F_HIDDEN, false); }
void CBF_LockGroupEntries(CmdEntry *table, bool on) { CBF_SetFlagsWhere(table, CMD_F_GROUP1, CMD_F_LOCKED, on); }

static void SetFlagsDeep(CmdEntry *table, uint32_t set, uint32_t clear, int depth)
{
    if (table == nullptr || depth > CBF_MAX_TABLE_DEPTH)
        return;
    for (CmdEntry *e = table; e->kindFlags != 0; ++e) {
        e->kindFlags = (e->kindFlags | set) & ~clear;
        uint32_t kind = CBF_Kind(e);
        if ((kind == CMD_INCLUDE || kind == CMD_SUBTABLE) && e->arg.table != nullptr)
            SetFlagsDeep(e->arg.table, set, clear, depth + 1);
    }
}

void CBF_SetFlagsDeep(CmdEntry *table, uint32_t set, uint32_t clear)
{
    CbfTablesChanged();
    SetFlagsDeep(table, set, clear, 0);
}

bool CBF_AllEntriesHave(const CmdEntry *table, uint32_t mask)
{
    if (table == nullptr)
        return true;
    for (const CmdEntry *e = table; e->kindFlags != 0; ++e)
        if ((e->kindFlags & mask) == 0)
            return false;
    return true;
}

const char *CBF_EntryName(const CmdEntry *entry)
{
    if (entry == nullptr)
        return "";
    if (CBF_Kind(entry) != CMD_PLACEHOLDER && NonEmpty(entry->longName))
        return entry->longName;
    return entry->shortName ? entry->shortName : "";
}

const char *CBF_EntryDisplayName(const CmdEntry *entry)
{
    if (entry == nullptr)
        return "";
    if (NonEmpty(entry->display))
        return entry->display;
    return CBF_EntryName(entry);
}
