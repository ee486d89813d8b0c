// The storage of the .jam text player: the symbol table with the scope rule
// of procedures, the stack of loops, pushed values and returns, the array
// heap and the five formats of array initialisers. Everything comes from
// the players' heap, or from the Memory workspace (heap upward, symbol
// records downward) when the run has one.
#include "jtag/jam_player.h"

#include <cstring>
#include <utility>

namespace {

// Holds the names, arrays and stack entries of one run. Symbols hang in hash chains, an array
// symbol points to its block, and the blocks also form a list of their own so that they can be
// released without the symbols. The three init functions must come before any other use; with a
// workspace, JAM_InitHeap sets the two marks that array and symbol allocation move towards each
// other. An array is first allocated zeroed and then filled from its initialiser text by the
// reader for its format. In workspace mode the release functions merely forget their pointers,
// since the memory belongs to the workspace.
JamRun &R = JamRunState;

JamSymbol **g_chains = nullptr;
JamStackEntry *g_stack = nullptr;
// Newest block first, linked through next; JAM_FreeHeap walks this list.
JamArrayData *g_blocks = nullptr;

constexpr size_t kAlign = 8;
constexpr size_t kChainBytes = JAM_HASH_CHAINS * sizeof(JamSymbol *);
// Rounded up to kAlign, as the JTAG region begins right behind the stack.
constexpr size_t kStackBytes = (JAM_STACK_ENTRIES * sizeof(JamStackEntry) + kAlign - 1) / kAlign * kAlign;
constexpr size_t kJtagOffset = kChainBytes + kStackBytes;
// Offset at which the heap starts in a workspace, behind chains, stack and JTAG region. It is also
// the smallest workspace that JAM_InitHeap accepts.
constexpr size_t kFixedBytes = (kJtagOffset + JTAG_WORKSPACE_BYTES + kAlign - 1) / kAlign * kAlign;
// The header is padded so that the words behind it start at a multiple of kAlign from the block.
constexpr size_t kArrayHeader = (sizeof(JamArrayData) + kAlign - 1) / kAlign * kAlign;

size_t AlignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Zeroed memory that lives until the end of the run.
void *HeapAlloc(size_t bytes)
{
    // Both branches clear the memory themselves, because neither JAM_Alloc nor a workspace is
    // taken to deliver zeros.
    if (R.workspace == nullptr) {
        void *p = JAM_Alloc(bytes);
        if (p != nullptr)
            std::memset(p, 0, bytes);
        return p;
    }
    bytes = AlignUp(bytes);
    // The first test must precede the subtraction: with symbolBottom 96 and bytes 104 the
    // difference would wrap to a huge value and the request would pass.
    if (bytes > R.symbolBottom || R.heapTop > R.symbolBottom - bytes)
        return nullptr;
    uint8_t *p = R.workspace + R.heapTop;
    R.heapTop += bytes;
    std::memset(p, 0, bytes);
    return p;
}

// Doubles the sum and adds the low five bits of each character: "AB" gives 2 * 1 + 2 = 4. Upper
// and lower case fall into the same chain, where strcmp tells them apart.
uint32_t HashChain(const char *name)
{
    uint32_t h = 0;
    for (size_t i = 0; i < JAM_SYMBOL_MAX_CHARS && name[i] != '\0'; ++i)
        h = 2 * h + (uint32_t(static_cast<unsigned char>(name[i])) & 31);
    // The sum is taken as a signed number and made positive in unsigned arithmetic, so even
    // 0x80000000 is negated without overflow.
    uint32_t magnitude = int32_t(h) < 0 ? 0u - h : h;
    return magnitude % JAM_HASH_CHAINS;
}

// The length limit matters beyond syntax: JAM_AddSymbol copies the name with strcpy and relies on
// this check.
bool ValidName(const char *name)
{
    size_t n = std::strlen(name);
    if (n == 0 || n > JAM_SYMBOL_MAX_CHARS)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!JAM_IsSymbolChar(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Depends on the four array types having consecutive values from JAM_SYM_INT_ARRAY to
// JAM_SYM_BOOL_CONST; a type inserted between them would count as an array too.
bool IsArray(uint32_t type) { return type >= JAM_SYM_INT_ARRAY && type <= JAM_SYM_BOOL_CONST; }
bool IsBoolArray(uint32_t type) { return type == JAM_SYM_BOOL_ARRAY || type == JAM_SYM_BOOL_CONST; }

// Element 37 is bit 5 of word 1. A 0 is written as well as a 1, because the reversal in ReadBin
// overwrites bits that are already set.
void SetBit(uint32_t *words, uint64_t i, int bit)
{
    if (bit)
        words[i >> 5] |= 1u << (i & 31);
    else
        words[i >> 5] &= ~(1u << (i & 31));
}
int GetBit(const uint32_t *words, uint64_t i) { return int((words[i >> 5] >> (i & 31)) & 1); }

// The list readers: count expressions separated by ',' and ended by ';'.
template <typename Store>
int ReadList(const char *text, uint32_t count, Store store)
{
    size_t at = 0;
    // The number of expressions must match exactly. For "1,2,3;" a count of 2 gives
    // JAM_BOUNDS_ERROR at the third value, and a count of 4 gives JAM_SYNTAX_ERROR at the
    // semicolon. Values read before an error have already been stored.
    for (uint32_t i = 0;; ++i) {
        size_t end = at;
        while (text[end] != '\0' && text[end] != ',' && text[end] != ';')
            ++end;
        if (text[end] == '\0')
            return JAM_SYNTAX_ERROR;
        if (i >= count)
            return JAM_BOUNDS_ERROR;
        int32_t value = 0;
        int type = 0;
        int status = JAM_EvaluateText(std::string_view(text + at, end - at), &value, &type);
        if (status == JAM_SUCCESS)
            status = store(i, value, type);
        if (status != JAM_SUCCESS)
            return status;
        if (text[end] == ';')
            return i + 1 == count ? JAM_SUCCESS : JAM_SYNTAX_ERROR;
        at = end + 1;
    }
}

// Next character that is not white space; 0 at the end.
int NextData(const char *text, size_t &at)
{
    // Leaves at on the character it returns, so the callers step over it themselves.
    while (JAM_IsSpace(static_cast<unsigned char>(text[at])))
        ++at;
    return static_cast<unsigned char>(text[at]);
}

// Takes one digit per element, with white space allowed between digits, and then demands the
// semicolon, so both missing and surplus digits are syntax errors.
int ReadBin(const char *text, JamArrayData *block)
{
    size_t at = 0;
    for (uint32_t i = 0; i < block->count; ++i, ++at) {
        int c = NextData(text, at);
        if (c != '0' && c != '1')
            return JAM_SYNTAX_ERROR;
        SetBit(block->words, i, c == '1');
    }
    if (NextData(text, at) != ';')
        return JAM_SYNTAX_ERROR;
    // In version 2 the text starts with the highest element, so the array is mirrored after
    // reading: "1000" ends with only element 3 set. The test for more than one element also keeps
    // count - 1 from wrapping when the count is 0.
    if (R.version == 2 && block->count > 1)
        for (uint32_t i = 0, j = block->count - 1; i < j; ++i, --j) {
            int a = GetBit(block->words, i);
            SetBit(block->words, i, GetBit(block->words, j));
            SetBit(block->words, j, a);
        }
    return JAM_SUCCESS;
}

int ReadHex(const char *text, JamArrayData *block)
{
    // A partly used group still takes a whole digit, so 10 elements need 3. The 64-bit sum cannot
    // wrap for counts near the 32-bit limit.
    uint64_t groups = (uint64_t(block->count) + 3) / 4;
    size_t at = 0;
    for (uint64_t k = 0; k < groups; ++k, ++at) {
        int c = NextData(text, at);
        if (!JAM_IsHexDigit(c))
            return JAM_SYNTAX_ERROR;
        // In STAPL the last digit holds elements 0..3.
        uint64_t group = R.version == 2 ? groups - 1 - k : k;
        int v = JAM_IsDigit(c) ? c - '0' : JAM_ToUpper(c) - 'A' + 10;
        // Bit 0 of the digit is the lowest element of its group. Bits beyond the count are dropped
        // without an error: with 10 elements, group 2 supplies only elements 8 and 9.
        for (int b = 0; b < 4; ++b)
            if (group * 4 + uint64_t(b) < block->count)
                SetBit(block->words, group * 4 + uint64_t(b), (v >> b) & 1);
    }
    return NextData(text, at) == ';' ? JAM_SUCCESS : JAM_SYNTAX_ERROR;
}

int ReadRlc(const char *text, JamArrayData *block)
{
    size_t at = 0;
    uint64_t element = 0;
    for (;;) {
        int c = NextData(text, at);
        if (c == ';')
            return element == block->count ? JAM_SUCCESS : JAM_SYNTAX_ERROR;
        int kind, n;
        // The place of the letter in its group tells how many characters the count has, from 1 to
        // 5.
        if (c >= 'A' && c <= 'E')
            kind = 0, n = c - 'A' + 1;
        else if (c >= 'I' && c <= 'M')
            kind = 1, n = c - 'I' + 1;
        else if (c >= 'Q' && c <= 'U')
            kind = 2, n = c - 'Q' + 1;
        else
            return JAM_SYNTAX_ERROR;
        ++at;
        uint64_t count = 0;
        for (int i = 0; i < n; ++i, ++at) {
            int v = JAM_DecodeAcaChar(NextData(text, at));
            if (v < 0)
                return JAM_SYNTAX_ERROR;
            // The count is in base 64, highest digit first: "B10" has two digits and means 1 * 64
            // + 0 = 64 zeros.
            count = count * 64 + uint64_t(v);
        }
        // element never exceeds block->count, so the difference cannot wrap. This test is what
        // keeps the writes below within the array.
        if (count > block->count - element)
            return JAM_SYNTAX_ERROR;
        if (kind < 2) {
            for (uint64_t i = 0; i < count; ++i)
                SetBit(block->words, element++, kind);
            continue;
        }
        // Each character carries six elements, lowest bit first, and the last one may be used in
        // part: a count of 8 takes two characters, with only two bits from the second.
        for (uint64_t i = 0; i < count; i += 6, ++at) {
            int v = JAM_DecodeAcaChar(NextData(text, at));
            if (v < 0)
                return JAM_SYNTAX_ERROR;
            for (uint64_t b = 0; b < 6 && i + b < count; ++b)
                SetBit(block->words, element++, (v >> b) & 1);
        }
    }
}

// The text is unpacked to bytes first. Its stated size must equal the array size rounded up to
// bytes, so 10 elements require exactly 2. Element i is then bit i & 7 of byte i >> 3.
int ReadAca(const char *text, JamArrayData *block)
{
    size_t end = 0;
    while (text[end] != '\0' && text[end] != ';')
        ++end;
    if (text[end] != ';')
        return JAM_SYNTAX_ERROR;
    JamBlock out;
    uint64_t length = 0;
    int status = JAM_ExpandAca(std::string_view(text, end), &out, &length, (int64_t(block->count) + 7) / 8);
    if (status != JAM_SUCCESS)
        return status;
    for (uint64_t i = 0; i < block->count; ++i)
        SetBit(block->words, i, (out[i >> 3] >> (i & 7)) & 1);
    return JAM_SUCCESS;
}

bool KeywordFollows(const char *text, const char *word)
{
    // The text may be in either case while word must be given in capitals. A text that ends early
    // differs at its terminator, so the character behind the word is read only after a full match.
    for (size_t i = 0; word[i] != '\0'; ++i)
        if (JAM_ToUpper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return JAM_IsSpace(static_cast<unsigned char>(text[std::strlen(word)]));
}

} // namespace

int JAM_InitSymbolTable()
{
    if (R.workspace != nullptr) {
        if (R.workspaceSize < kChainBytes)
            return JAM_OUT_OF_MEMORY;
        g_chains = reinterpret_cast<JamSymbol **>(R.workspace);
    } else {
        g_chains = static_cast<JamSymbol **>(JAM_Alloc(kChainBytes));
        if (g_chains == nullptr)
            return JAM_OUT_OF_MEMORY;
    }
    // Lookups follow a chain until they meet null, so each head has to be cleared before the first
    // one.
    for (int i = 0; i < JAM_HASH_CHAINS; ++i)
        g_chains[i] = nullptr;
    return JAM_SUCCESS;
}

void JAM_FreeSymbols()
{
    // The cleared pointer makes a second call harmless and lets JAM_FindSymbol answer null after
    // the run.
    if (g_chains == nullptr)
        return;
    if (R.workspace == nullptr) {
        for (int i = 0; i < JAM_HASH_CHAINS; ++i)
            for (JamSymbol *s = g_chains[i]; s != nullptr;) {
                // The link has to be read before its record is released.
                JamSymbol *next = s->next;
                JAM_Free(s);
                s = next;
            }
        JAM_Free(g_chains);
    }
    g_chains = nullptr;
}

// Applies no scope rule; that is added by JAM_GetSymbol. An invalid name is answered like an
// unknown one, with null.
JamSymbol *JAM_FindSymbol(const char *name)
{
    if (g_chains == nullptr || !ValidName(name))
        return nullptr;
    for (JamSymbol *s = g_chains[HashChain(name)]; s != nullptr; s = s->next)
        if (std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

// Needs the chain table to exist. Declaring a name again succeeds only with the same type and
// position, as when one statement is executed twice; otherwise it is JAM_REDEFINED_SYMBOL.
int JAM_AddSymbol(uint32_t type, const char *name, int64_t value, uint32_t position)
{
    if (!ValidName(name))
        return JAM_ILLEGAL_SYMBOL;
    JamSymbol **link = &g_chains[HashChain(name)];
    for (; *link != nullptr; link = &(*link)->next) {
        JamSymbol *s = *link;
        if (std::strcmp(s->name, name) != 0)
            continue;
        // The same statement arrives with the plain array type although its symbol is recorded as
        // constant. The type is adjusted here so that the comparison below does not take it for a
        // redefinition.
        if (R.phase == 4 && s->position == position) {
            if (type == JAM_SYM_INT_ARRAY && s->type == JAM_SYM_INT_CONST)
                type = JAM_SYM_INT_CONST;
            if (type == JAM_SYM_BOOL_ARRAY && s->type == JAM_SYM_BOOL_CONST)
                type = JAM_SYM_BOOL_CONST;
        }
        if (s->type != type || s->position != position)
            return JAM_REDEFINED_SYMBOL;
        // Outside version 2 a repeated declaration sets the value again. In version 2 it does so
        // only while a procedure is the current block, and not for data blocks or procedures;
        // elsewhere the present value survives.
        bool replace = R.version != 2 || (R.currentBlock != nullptr && R.currentBlock->type == JAM_SYM_PROCEDURE &&
                                          type != JAM_SYM_DATA && type != JAM_SYM_PROCEDURE);
        if (replace)
            s->value = int64_t(int32_t(value));
        return JAM_SUCCESS;
    }
    // A value from the init list takes the place of the declared one, but only when the symbol is
    // created, since a repeated declaration has returned above.
    if ((type == JAM_SYM_INTEGER || type == JAM_SYM_BOOLEAN) && R.version != 2) {
        int32_t init = 0;
        if (JAM_LookupInitValue(name, &init))
            value = init;
    }
    JamSymbol *s;
    if (R.workspace != nullptr) {
        size_t bytes = AlignUp(sizeof(JamSymbol));
        // Records are taken from the top downward and must not pass heapTop. The first comparison
        // guards the subtraction in the second.
        if (R.symbolBottom < bytes || R.symbolBottom - bytes < R.heapTop)
            return JAM_OUT_OF_MEMORY;
        R.symbolBottom -= bytes;
        s = reinterpret_cast<JamSymbol *>(R.workspace + R.symbolBottom);
    } else {
        s = static_cast<JamSymbol *>(JAM_Alloc(sizeof(JamSymbol)));
        if (s == nullptr)
            return JAM_OUT_OF_MEMORY;
    }
    *s = JamSymbol{};
    std::strcpy(s->name, name);
    s->type = type;
    // Values are cut to 32 bits and sign-extended: 4294967295 is stored as -1.
    s->value = int64_t(int32_t(value));
    s->position = position;
    // The block current at the declaration becomes the owner, on which the scope test in
    // JAM_GetSymbol rests. The loop above stopped at the null end of the chain, so the new record
    // is appended there.
    s->owner = R.currentBlock;
    *link = s;
    return JAM_SUCCESS;
}

// Looks up a name and, in version 2, decides whether the current block may use it. The pointer is
// filled in before that decision, so it is also set when JAM_SCOPE_ERROR comes back.
int JAM_GetSymbol(const char *name, JamSymbol **symbol)
{
    if (symbol == nullptr)
        return JAM_INTERNAL_ERROR;
    JamSymbol *s = JAM_FindSymbol(name);
    if (s == nullptr)
        return JAM_UNDEFINED_SYMBOL;
    *symbol = s;
    if (R.version != 2)
        return JAM_SUCCESS;
    if (R.readingUses && (s->type == JAM_SYM_DATA || s->type == JAM_SYM_PROCEDURE))
        return JAM_SUCCESS;
    // Visible without further ado are symbols declared outside any block, those of the current
    // block, and the current block's own name.
    if (s->owner == nullptr || s->owner == R.currentBlock || s == R.currentBlock)
        return JAM_SUCCESS;
    const JamSymbol *block = R.currentBlock;
    if (block == nullptr || block->type != JAM_SYM_PROCEDURE || block->array == nullptr)
        return JAM_SCOPE_ERROR;
    // Anything else must be covered by the uses list, kept as text in the array words of the
    // procedure. A procedure is looked for by its own name, other symbols by their owner's: a
    // variable of block D needs D in the list.
    const char *wanted = s->type == JAM_SYM_PROCEDURE ? s->name : s->owner->name;
    return JAM_UsesListNames(reinterpret_cast<const char *>(block->array->words), wanted, false) ? JAM_SUCCESS : JAM_SCOPE_ERROR;
}

int JAM_SetSymbolValue(uint32_t type, const char *name, int64_t value)
{
    JamSymbol *s = nullptr;
    int status = JAM_GetSymbol(name, &s);
    if (status != JAM_SUCCESS)
        return status;
    // Types must agree exactly; an integer value is not converted for a boolean symbol.
    if (s->type != type)
        return JAM_TYPE_MISMATCH;
    s->value = int64_t(int32_t(value));
    return JAM_SUCCESS;
}

// Searches the NAME=value entries up to the null that ends the list. An entry without '=' or
// without a digit is passed over, and the first usable one wins. The value is written only when
// the result is true.
bool JAM_LookupInitValue(const char *name, int32_t *value)
{
    if (R.initList == nullptr)
        return false;
    size_t n = std::strlen(name);
    for (const char *const *entry = R.initList; *entry != nullptr; ++entry) {
        const char *e = *entry;
        size_t i = 0;
        while (JAM_IsSymbolChar(static_cast<unsigned char>(e[i])))
            ++i;
        if (i != n)
            continue;
        bool same = true;
        // Only the entry is raised to capitals; the symbol name is compared as it stands.
        for (size_t k = 0; k < n && same; ++k)
            same = JAM_ToUpper(static_cast<unsigned char>(e[k])) == name[k];
        if (!same)
            continue;
        i = JAM_SkipBlanks(e, i);
        if (e[i] != '=')
            continue;
        i = JAM_SkipBlanks(e, i + 1);
        bool negative = e[i] == '-';
        if (negative)
            ++i;
        if (!JAM_IsDigit(static_cast<unsigned char>(e[i])))
            continue;
        // Unsigned arithmetic lets an oversized number wrap instead of overflowing: 4294967295
        // becomes -1. Reading stops at the first character that is no digit, and what follows is
        // ignored.
        uint32_t v = 0;
        while (JAM_IsDigit(static_cast<unsigned char>(e[i])))
            v = v * 10 + uint32_t(e[i++] - '0');
        *value = int32_t(negative ? 0u - v : v);
        return true;
    }
    return false;
}

// With a workspace this must run before the first symbol or array is made, because both
// allocations test against heapTop and symbolBottom.
int JAM_InitHeap()
{
    g_blocks = nullptr;
    if (R.workspace == nullptr)
        return JAM_SUCCESS;
    if (R.workspaceSize < kFixedBytes)
        return JAM_OUT_OF_MEMORY;
    R.heapTop = kFixedBytes;
    R.symbolBottom = R.workspaceSize;
    return JAM_SUCCESS;
}

uint8_t *JAM_JtagRegion() { return R.workspace != nullptr ? R.workspace + kJtagOffset : nullptr; }

void JAM_FreeHeap()
{
    // Symbols keep their array pointers, which are dangling from here on in this mode, so no array
    // may be read afterwards.
    if (R.workspace == nullptr)
        for (JamArrayData *b = g_blocks; b != nullptr;) {
            JamArrayData *next = b->next;
            JAM_Free(b);
            b = next;
        }
    g_blocks = nullptr;
}

// The unit of count depends on the type: integers, bits, or characters of a procedure's text. 33
// booleans take two words, 8 bytes; a text of 10 characters takes 12 bytes, including room for its
// terminator.
int JAM_AllocArrayData(JamSymbol *symbol, uint64_t count, JamArrayData **block)
{
    uint64_t bytes;
    switch (symbol->type) {
    case JAM_SYM_INT_ARRAY:
    case JAM_SYM_INT_CONST: bytes = count * 4; break;
    case JAM_SYM_BOOL_ARRAY:
    case JAM_SYM_BOOL_CONST: bytes = (count + 31) / 32 * 4; break;
    case JAM_SYM_PROCEDURE: bytes = (count + 1 + 3) / 4 * 4; break;
    default: return JAM_INTERNAL_ERROR;
    }
    // The block keeps its count in 32 bits, so larger ones are refused. The second test leaves
    // room for the header and for rounding up, which matters where size_t is narrower than 64
    // bits.
    if (count > UINT32_MAX || bytes > SIZE_MAX - kArrayHeader - kAlign)
        return JAM_OUT_OF_MEMORY;
    auto *b = static_cast<JamArrayData *>(HeapAlloc(kArrayHeader + size_t(bytes)));
    if (b == nullptr)
        return JAM_OUT_OF_MEMORY;
    b->symbol = symbol;
    b->count = uint32_t(count);
    // Header and words share one allocation, so releasing the block releases both.
    b->words = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(b) + kArrayHeader);
    b->next = g_blocks;
    g_blocks = b;
    // A block the symbol had before is not released here; it stays on the list until JAM_FreeHeap.
    symbol->array = b;
    *block = b;
    return JAM_SUCCESS;
}

// Gives zeroed scratch memory, or null when there is no room. Hand it back with
// JAM_FreeTempBuffer.
uint32_t *JAM_TempBuffer(size_t bytes)
{
    bytes = AlignUp(bytes);
    if (R.workspace == nullptr) {
        auto *p = static_cast<uint32_t *>(JAM_Alloc(bytes));
        if (p != nullptr)
            std::memset(p, 0, bytes);
        return p;
    }
    if (bytes > R.symbolBottom - R.heapTop)
        return nullptr;
    // heapTop is not moved, so the space is only borrowed: the next heap allocation or temporary
    // buffer would receive the same bytes. One buffer at a time, and no array allocation while it
    // is in use.
    std::memset(R.workspace + R.heapTop, 0, bytes);
    return reinterpret_cast<uint32_t *>(R.workspace + R.heapTop);
}

void JAM_FreeTempBuffer(uint32_t *block)
{
    if (R.workspace == nullptr)
        JAM_Free(block);
}

int JAM_GetArrayElement(const JamSymbol *symbol, int64_t index, int32_t *value)
{
    if (symbol == nullptr || !IsArray(symbol->type) || symbol->array == nullptr)
        return JAM_INTERNAL_ERROR;
    // The index is 64 bits wide, so it can be compared with any 32-bit count without wrapping.
    if (index < 0 || index >= int64_t(symbol->array->count))
        return JAM_BOUNDS_ERROR;
    if (IsBoolArray(symbol->type))
        *value = GetBit(symbol->array->words, uint64_t(index));
    else
        *value = int32_t(symbol->array->words[index]);
    return JAM_SUCCESS;
}

// Maps the 64 characters to 0..63, for example 'A' to 10 and 'b' to 37. The terminator and ';'
// give -1, which stops the readers when a text ends too early.
int JAM_DecodeAcaChar(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    if (c == '_')
        return 62;
    if (c == '@')
        return 63;
    return -1;
}

// Turns the characters into a byte stream, reads the unpacked size from its first four bytes, and
// unpacks it. A negative expected accepts whatever size is stated. The outputs are written only on
// success.
int JAM_ExpandAca(std::string_view text, JamBlock *output, uint64_t *length, int64_t expected)
{
    size_t chars = 0;
    for (char c : text)
        chars += !JAM_IsSpace(static_cast<unsigned char>(c));
    // Six bits per character, rounded up: 7 characters are 42 bits and give 6 bytes. The
    // allocation adds one byte, so it is not empty even for an empty text.
    size_t streamBytes = (chars * 6 + 7) / 8;
    JamBlock stream = JAM_AllocBlock(streamBytes + 1);
    if (stream == nullptr)
        return JAM_OUT_OF_MEMORY;
    std::memset(stream.get(), 0, streamBytes + 1);
    uint64_t bit = 0;
    for (char c : text) {
        if (JAM_IsSpace(static_cast<unsigned char>(c)))
            continue;
        int v = JAM_DecodeAcaChar(static_cast<unsigned char>(c));
        if (v < 0)
            return JAM_SYNTAX_ERROR;
        // The bits are joined lowest first across byte borders, so the second character supplies
        // bits 6 and 7 of byte 0 and bits 0 to 3 of byte 1. They are set by OR, hence the clearing
        // beforehand.
        for (int b = 0; b < 6; ++b, ++bit)
            if ((v >> b) & 1)
                stream[bit >> 3] |= uint8_t(1u << (bit & 7));
    }
    if (streamBytes < 4)
        return JAM_SYNTAX_ERROR;
    // The size is stored lowest byte first. Widening each byte before its shift keeps a high top
    // byte from reaching the sign bit of an int.
    uint64_t stated = uint64_t(stream[0]) | uint64_t(stream[1]) << 8 | uint64_t(stream[2]) << 16 |
                      uint64_t(stream[3]) << 24;
    // A stated length the stream cannot reach is refused before allocating.
    if ((expected >= 0 && stated != uint64_t(expected)) || stated > JAM_MaxExpandedLength(streamBytes))
        return JAM_SYNTAX_ERROR;
    JamBlock out = JAM_AllocBlock(size_t(stated) + 4);
    if (out == nullptr)
        return JAM_OUT_OF_MEMORY;
    std::memset(out.get(), 0, size_t(stated) + 4);
    int64_t produced = JAM_Uncompress(stream.get(), streamBytes, out.get(), size_t(stated), R.version);
    // A stream that unpacks to fewer bytes than stated, or that fails, is refused, so callers can
    // index up to the stated length.
    if (produced != int64_t(stated))
        return JAM_SYNTAX_ERROR;
    *output = std::move(out);
    *length = stated;
    return JAM_SUCCESS;
}

// Picks the format and moves t behind its mark, then passes the rest to the reader. Version 2
// marks it with one character; otherwise a leading digit means a comma list and a word names the
// format. Without a known mark the format stays 0 and the text is refused.
int JAM_InitBooleanArray(JamArrayData *block, const char *text)
{
    size_t at = JAM_SkipBlanks(text, 0);
    const char *t = text + at;
    int c = static_cast<unsigned char>(*t);
    if (R.version == 2) {
        block->format = c == '#' ? 2 : c == '$' ? 3 : c == '@' ? 5 : 0;
        ++t;
    } else if (JAM_IsDigit(c)) {
        block->format = 1;
    } else {
        const struct {
            const char *word;
            uint32_t format;
        } kFormats[] = {{"BIN", 2}, {"HEX", 3}, {"RLC", 4}, {"ACA", 5}};
        block->format = 0;
        // After a match t stands on the white space behind the word, so no later entry of the
        // table can match as well.
        for (const auto &f : kFormats)
            if (KeywordFollows(t, f.word)) {
                block->format = f.format;
                t += 3;
            }
    }
    switch (block->format) {
    case 1:
        return ReadList(t, block->count, [block](uint32_t i, int32_t value, int type) {
            // Expression type 3 is accepted here and for integer arrays alike, so the value itself
            // still has to be tested for 0 or 1.
            if (type != 2 && type != 3)
                return int(JAM_TYPE_MISMATCH);
            if (value != 0 && value != 1)
                return int(JAM_SYNTAX_ERROR);
            SetBit(block->words, i, value);
            return int(JAM_SUCCESS);
        });
    case 2: return ReadBin(t, block);
    case 3: return ReadHex(t, block);
    case 4: return ReadRlc(t, block);
    case 5: return ReadAca(t, block);
    default: return JAM_SYNTAX_ERROR;
    }
}

int JAM_InitIntegerArray(JamArrayData *block, const char *text)
{
    uint32_t count = block->count;
    // ReadList calls the lambda only with i below count, so count - 1 - i cannot wrap. For
    // "10,20,30;" version 2 stores 10 in element 2 and 30 in element 0.
    int status = ReadList(text, count, [block, count](uint32_t i, int32_t value, int type) {
        if (type != 1 && type != 3)
            return int(JAM_TYPE_MISMATCH);
        // In STAPL the first value written is the highest element.
        block->words[R.version == 2 ? count - 1 - i : i] = uint32_t(value);
        return int(JAM_SUCCESS);
    });
    return status;
}

int JAM_InitStack()
{
    if (R.workspace != nullptr) {
        if (R.workspaceSize < kChainBytes + kStackBytes)
            return JAM_OUT_OF_MEMORY;
        g_stack = reinterpret_cast<JamStackEntry *>(R.workspace + kChainBytes);
    } else {
        g_stack = static_cast<JamStackEntry *>(JAM_Alloc(kStackBytes));
        if (g_stack == nullptr)
            return JAM_OUT_OF_MEMORY;
    }
    // No depth is stored anywhere; the top is found by looking for the first free entry. The
    // entries must therefore start out free, and the code relies on a default entry being of kind
    // JAM_STACK_FREE.
    for (int i = 0; i < JAM_STACK_ENTRIES; ++i)
        g_stack[i] = JamStackEntry{};
    return JAM_SUCCESS;
}

void JAM_FreeStack()
{
    if (R.workspace == nullptr)
        JAM_Free(g_stack);
    g_stack = nullptr;
}

namespace {
// Entries are taken from the bottom and only the top one is released, so the used ones have no
// gaps and the first free one lies directly above the top. Null means that the stack is full.
JamStackEntry *FreeEntry()
{
    for (int i = 0; i < JAM_STACK_ENTRIES; ++i)
        if (g_stack[i].kind == JAM_STACK_FREE)
            return &g_stack[i];
    return nullptr;
}
} // namespace

// Loops, values and returns share one stack, so a caller has to check the kind of the top entry
// before using its fields.
int JAM_PushLoop(JamSymbol *variable, uint32_t position, int32_t end, int32_t step)
{
    JamStackEntry *e = FreeEntry();
    if (e == nullptr)
        return JAM_OUT_OF_MEMORY;
    *e = JamStackEntry{.kind = JAM_STACK_LOOP, .loopVariable = variable, .loopPosition = position, .loopEnd = end,
                       .loopStep = step, .value = 0, .returnPosition = 0};
    return JAM_SUCCESS;
}

int JAM_PushValue(int32_t value)
{
    JamStackEntry *e = FreeEntry();
    if (e == nullptr)
        return JAM_OUT_OF_MEMORY;
    *e = JamStackEntry{.kind = JAM_STACK_VALUE, .loopVariable = nullptr, .loopPosition = 0, .loopEnd = 0,
                       .loopStep = 0, .value = value, .returnPosition = 0};
    return JAM_SUCCESS;
}

int JAM_PushReturn(uint32_t position)
{
    JamStackEntry *e = FreeEntry();
    if (e == nullptr)
        return JAM_OUT_OF_MEMORY;
    *e = JamStackEntry{.kind = JAM_STACK_RETURN, .loopVariable = nullptr, .loopPosition = 0, .loopEnd = 0,
                       .loopStep = 0, .value = 0, .returnPosition = position};
    return JAM_SUCCESS;
}

// Gives -1 for an empty stack and JAM_STACK_ENTRIES - 1 for a full one.
int JAM_StackTopIndex()
{
    int i = 0;
    while (i < JAM_STACK_ENTRIES && g_stack[i].kind != JAM_STACK_FREE)
        ++i;
    return i - 1;
}

JamStackEntry *JAM_StackTop()
{
    int i = JAM_StackTopIndex();
    return i < 0 ? nullptr : &g_stack[i];
}

// Removes the top entry whatever its kind. The result is 0, or 1 when the stack was empty, and not
// one of the JAM_ status codes.
int JAM_StackPop()
{
    JamStackEntry *top = JAM_StackTop();
    if (top == nullptr)
        return 1;
    *top = JamStackEntry{};
    return 0;
}
