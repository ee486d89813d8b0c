// The PATRICIA trie of names and the pointer vector.
//
// Keys are compared bit by bit from the most significant bit of the first
// byte. Each node tests one bit; a descent ends at a link that does not lead
// to a higher bit index (an upward link), and the key of the node reached is
// the only candidate for a match. All keys below a node testing bit b agree
// on bits 0 to b - 1, which is why one comparison at the end suffices.
#include "core/interp/trie.h"

#include "core/interp/mem.h"
#include "core/interp/ptrvec.h"
#include "core/interp/str.h"

#include <cstring>

namespace {

// Pool blocks are chained so that every block stays reachable for the whole
// run; nothing of them is ever freed.
struct NodeBlock {
    NodeBlock *previous;
    int used;
    PatriciaNode nodes[TRIE_NODES_PER_BLOCK];
};

struct CellBlock {
    CellBlock *previous;
    int used;
    ValueCell cells[TRIE_CELLS_PER_BLOCK];
};

struct TextBlock {
    TextBlock *previous;
    size_t used;
    size_t size;
    // size bytes of text follow
    char *Text() { return reinterpret_cast<char *>(this + 1); }
};

NodeBlock *g_nodeBlock = nullptr;
CellBlock *g_cellBlock = nullptr;
TextBlock *g_textBlock = nullptr;
int g_nodeBlockCount = 0;

template <typename Block>
Block *NewPoolBlock(Block *previous, size_t extra = 0)
{
    auto *block = static_cast<Block *>(MEM_AllocChecked(sizeof(Block) + extra));
    block->previous = previous;
    block->used = 0;
    return block;
}

PatriciaNode *TakeNode()
{
    if (g_nodeBlock == nullptr || g_nodeBlock->used == TRIE_NODES_PER_BLOCK) {
        g_nodeBlock = NewPoolBlock(g_nodeBlock);
        ++g_nodeBlockCount;
    }
    return &g_nodeBlock->nodes[g_nodeBlock->used++];
}

ValueCell *TakeCell()
{
    if (g_cellBlock == nullptr || g_cellBlock->used == TRIE_CELLS_PER_BLOCK)
        g_cellBlock = NewPoolBlock(g_cellBlock);
    return &g_cellBlock->cells[g_cellBlock->used++];
}

bool IsKeyEnd(char c)
{
    return c == '\0' || c == ' ' || c == '\t';
}

// A searched key: ends at the terminator, a blank or a TAB; byte i past the
// end reads as 0, like a terminator.
struct SearchKey {
    const char *text;
    size_t length;
    bool noCase;

    unsigned char Byte(size_t i) const
    {
        if (i >= length)
            return 0;
        char c = noCase ? STR_UpperChar(text[i]) : text[i];
        return static_cast<unsigned char>(c);
    }
    int Bit(int32_t index) const { return (Byte(size_t(index) / 8) >> (7 - index % 8)) & 1; }
};

SearchKey MakeKey(const char *text, bool noCase)
{
    size_t n = 0;
    while (!IsKeyEnd(text[n]))
        ++n;
    return SearchKey{text, n, noCase};
}

// Step 1 of insertion and lookup: descend from the head's left link until an
// upward link, or until the key ends before the tested byte.
PatriciaNode *Descend(PatriciaNode *trie, const SearchKey &key)
{
    PatriciaNode *parent = trie;
    PatriciaNode *x = trie->left;
    while (x->bitIndex > parent->bitIndex) {
        if (key.length < size_t(x->bitIndex) / 8)
            break;
        parent = x;
        x = key.Bit(x->bitIndex) ? x->right : x->left;
    }
    return x;
}

bool KeyEquals(const SearchKey &key, const char *stored)
{
    for (size_t i = 0; i < key.length; ++i)
        if (stored[i] != static_cast<char>(key.Byte(i)))
            return false;
    return stored[key.length] == '\0';
}

// First bit in which the key and a stored key differ (they are not equal).
int32_t FirstDifferingBit(const SearchKey &key, const char *stored)
{
    size_t i = 0;
    while (key.Byte(i) == static_cast<unsigned char>(stored[i]))
        ++i;
    unsigned diff = key.Byte(i) ^ static_cast<unsigned char>(stored[i]);
    int bit = 0;
    while ((diff & 0x80u) == 0) {
        diff <<= 1;
        ++bit;
    }
    return int32_t(i * 8) + bit;
}

PatriciaNode *Find(PatriciaNode *trie, const char *key, bool noCase)
{
    if (trie == nullptr || key == nullptr)
        return nullptr;
    SearchKey k = MakeKey(key, noCase);
    PatriciaNode *x = Descend(trie, k);
    return KeyEquals(k, x->key) ? x : nullptr;
}

// The trie that is the first value of key in trie, made when missing.
PatriciaNode *FindOrAddSubTrie(PatriciaNode *trie, const char *key)
{
    PatriciaNode *node = PatriciaFind(trie, key);
    if (node != nullptr && node->firstValue != nullptr)
        return reinterpret_cast<PatriciaNode *>(node->firstValue->value);
    PatriciaNode *sub = PatriciaCreate();
    PatriciaAddKey(trie, PatriciaStoreString(key, -1), reinterpret_cast<uint64_t>(sub));
    return sub;
}

} // namespace

PatriciaNode *PatriciaCreate()
{
    PatriciaNode *head = PatriciaNewNode("", nullptr);
    head->left = head;
    head->right = head;
    head->bitIndex = -1;
    return head;
}

PatriciaNode *PatriciaNewNode(const char *key, ValueCell *cell)
{
    PatriciaNode *node = TakeNode();
    *node = PatriciaNode{key, cell, cell, node, node, 0};
    return node;
}

ValueCell *PatriciaNewValueCell(uint64_t value)
{
    ValueCell *cell = TakeCell();
    *cell = ValueCell{value, nullptr};
    return cell;
}

const char *PatriciaStoreString(const char *text, int length)
{
    if (text == nullptr || length == 0)
        return nullptr;
    // The copy always ends with a terminator: length -1 copies it along,
    // an explicit length gets one added.
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    size_t need = n + 1;
    if (g_textBlock == nullptr || g_textBlock->size - g_textBlock->used < need) {
        // A text longer than a block gets a block of its own size.
        size_t size = need > size_t(TRIE_TEXT_BLOCK_BYTES) ? need : size_t(TRIE_TEXT_BLOCK_BYTES);
        TextBlock *block = NewPoolBlock(g_textBlock, size);
        block->size = size;
        g_textBlock = block;
    }
    char *copy = g_textBlock->Text() + g_textBlock->used;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    g_textBlock->used += need;
    return copy;
}

void PatriciaAddKey(PatriciaNode *trie, const char *key, uint64_t value)
{
    SearchKey k = MakeKey(key, false);
    PatriciaNode *found = Descend(trie, k);
    if (KeyEquals(k, found->key)) {
        ValueCell *cell = PatriciaNewValueCell(value);
        if (found->lastValue != nullptr)
            found->lastValue->next = cell;
        else
            found->firstValue = cell;
        found->lastValue = cell;
        return;
    }
    int32_t bit = FirstDifferingBit(k, found->key);
    PatriciaNode *node = PatriciaNewNode(key, PatriciaNewValueCell(value));
    node->bitIndex = bit;

    PatriciaNode *parent = trie;
    PatriciaNode *x = trie->left;
    while (x->bitIndex > parent->bitIndex && x->bitIndex < bit) {
        parent = x;
        x = k.Bit(x->bitIndex) ? x->right : x->left;
    }
    if (k.Bit(bit)) {
        node->right = node;
        node->left = x;
    } else {
        node->left = node;
        node->right = x;
    }
    if (parent == trie || !k.Bit(parent->bitIndex))
        parent->left = node;
    else
        parent->right = node;
}

PatriciaNode *PatriciaFind(PatriciaNode *trie, const char *key)
{
    return Find(trie, key, false);
}

PatriciaNode *PatriciaFindNoCase(PatriciaNode *trie, const char *key)
{
    return Find(trie, key, true);
}

void PatriciaInsert(PatriciaNode *trie, const char *name, uint64_t value)
{
    const char *dot = std::strchr(name, '.');
    size_t compLen = dot != nullptr ? size_t(dot - name) + 1 : std::strlen(name);
    if (compLen > size_t(TRIE_MAX_INSERT_COMPONENT))
        return;

    // Long form: a to z upper-cased; short form: lower-case letters dropped
    // (the forms of STR_FMT_UPPER and STR_FMT_SHORT, here for one component
    // of the name and in one pass).
    char longForm[TRIE_MAX_INSERT_COMPONENT + 1];
    char shortForm[TRIE_MAX_INSERT_COMPONENT + 1];
    size_t shortLen = 0;
    for (size_t i = 0; i < compLen; ++i) {
        char c = name[i];
        longForm[i] = STR_UpperChar(c);
        if (!STR_IsLowerChar(c))
            shortForm[shortLen++] = c;
    }
    longForm[compLen] = '\0';
    shortForm[shortLen] = '\0';

    if (dot == nullptr) {
        if (shortLen > 0)
            PatriciaAddKey(trie, PatriciaStoreString(shortForm, -1), value);
        if (compLen > shortLen)
            PatriciaAddKey(trie, PatriciaStoreString(longForm, -1), value);
        return;
    }
    const char *rest = dot + 1;
    PatriciaNode *shortTrie = shortLen > 1 ? FindOrAddSubTrie(trie, shortForm) : nullptr;
    if (compLen > shortLen)
        PatriciaInsert(FindOrAddSubTrie(trie, longForm), rest, value);
    if (shortTrie != nullptr)
        PatriciaInsert(shortTrie, rest, value);
}

uint64_t PatriciaFindPath(PatriciaNode *trie, const char *name, char separator)
{
    char component[TRIE_MAX_PATH_COMPONENT + 2];
    const char *p = name;
    for (;;) {
        size_t n = 0;
        while (*p != '\0' && *p != '.' && *p != separator) {
            if (n == size_t(TRIE_MAX_PATH_COMPONENT))
                return 0;
            component[n++] = STR_UpperChar(*p++);
        }
        bool last = *p == '\0';
        if (!last)
            component[n++] = '.';
        component[n] = '\0';
        if (last && n == 0)
            return 0;
        PatriciaNode *node = PatriciaFind(trie, component);
        if (node == nullptr || node->firstValue == nullptr)
            return 0;
        if (last)
            return node->firstValue->value;
        trie = reinterpret_cast<PatriciaNode *>(node->firstValue->value);
        ++p;
    }
}

int PatriciaNodeBlockCount()
{
    return g_nodeBlockCount;
}

// ---------------------------------------------------------------------------
// Pointer vector

void PTRVEC_EraseRange(PtrVector *vec, uint32_t index, uint32_t n)
{
    if (index >= vec->count)
        return;
    if (n > vec->count - index)
        n = vec->count - index;
    if (vec->ownsElements != 0)
        for (uint32_t i = index; i < index + n; ++i)
            delete vec->items[i];
    std::memmove(vec->items + index, vec->items + index + n, (vec->count - index - n) * sizeof(PtrVecItem *));
    vec->count -= n;
}
