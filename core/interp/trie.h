// PATRICIA trie of names (command tables behind a trie marker, the built-in
// function table, script keywords) and the pointer vector.
//
// A trie is its head node: key "", no value, both links to itself, bit index
// -1. Bit i of a key is bit (7 - i % 8) of byte i / 8. A link to a node whose
// bit index is not greater than the current one is an upward link and ends a
// descent. Nodes, value cells and key texts come from global pools that are
// never freed.
// Sources: trie.cpp.
#pragma once

#include <cstdint>

struct ValueCell {
    uint64_t value;
    ValueCell *next;
};

struct PatriciaNode {
    const char *key;
    ValueCell *firstValue; // value list in insertion order
    ValueCell *lastValue;
    PatriciaNode *left;    // bit 0 side
    PatriciaNode *right;   // bit 1 side
    int32_t bitIndex;      // -1 for the head
};

PatriciaNode *PatriciaCreate();
PatriciaNode *PatriciaNewNode(const char *key, ValueCell *cell);
ValueCell *PatriciaNewValueCell(uint64_t value);
// Copies text into the key-text pool; length -1 copies up to and including the
// terminator. Null text or length 0 gives null.
const char *PatriciaStoreString(const char *text, int length);
// Inserts key (used in place: pass stored texts); an existing key gets the
// value appended to its list.
void PatriciaAddKey(PatriciaNode *trie, const char *key, uint64_t value);
// Exact lookup; a blank or TAB in the key ends it.
PatriciaNode *PatriciaFind(PatriciaNode *trie, const char *key);
// As PatriciaFind with a-z of the key upper-cased (stored keys are upper case).
PatriciaNode *PatriciaFindNoCase(PatriciaNode *trie, const char *key);
// Inserts a dotted name under all combinations of the short and long forms of
// its components.
void PatriciaInsert(PatriciaNode *trie, const char *name, uint64_t value);
// Looks up a dotted name component by component; the value or 0.
uint64_t PatriciaFindPath(PatriciaNode *trie, const char *name, char separator);

// Capacities of the global pools behind all tries: a block is filled in order
// and then left for good.
constexpr int TRIE_NODES_PER_BLOCK = 170;
constexpr int TRIE_CELLS_PER_BLOCK = 255;
constexpr int TRIE_TEXT_BLOCK_BYTES = 16344;
// Longest component of a dotted name, with its '.', that PatriciaInsert takes.
constexpr int TRIE_MAX_INSERT_COMPONENT = 127;
// Longest component, without its '.', that PatriciaFindPath looks up.
constexpr int TRIE_MAX_PATH_COMPONENT = 239;

// Test hook: the number of node blocks taken from the heap so far.
int PatriciaNodeBlockCount();
