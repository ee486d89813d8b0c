// The PATRICIA trie (exact and case-insensitive keys, value lists, dotted
// names in short and long forms, its pools) and the pointer vector.
#include "core/interp/ptrvec.h"
#include "core/interp/trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the trie behind command lookup from plain keys up to dotted names, then the pools its
// nodes and texts come from, and last a vector of pointers. A fixture gives each trie test its own
// head node, and a derived fixture puts one dotted name in it before the test runs. Plain keys
// lead to a node with a chain of values, while a dotted name runs through one trie per component,
// the value of a key such as "SCRIPTUM." being the next trie. The node pool is shared by all
// tries, so its test measures from the state earlier tests left.
class TrieTest : public ::testing::Test {
protected:
    PatriciaNode *trie = PatriciaCreate();

    void Add(const char *key, uint64_t value)
    {
        // Length -1 stores the whole text. The key handed on is the pool's copy, so callers may
        // pass a temporary such as (component + ".").c_str().
        PatriciaAddKey(trie, PatriciaStoreString(key, -1), value);
    }
    // Follows the chain from firstValue to the null link, so the order of the cells is checked
    // too. The node must not be null.
    std::vector<uint64_t> Values(const PatriciaNode *node)
    {
        std::vector<uint64_t> v;
        for (const ValueCell *c = node->firstValue; c != nullptr; c = c->next)
            v.push_back(c->value);
        return v;
    }
};

TEST_F(TrieTest, EmptyTrieIsItsHead)
{
    EXPECT_STREQ(trie->key, "");
    EXPECT_EQ(trie->bitIndex, -1);
    EXPECT_EQ(trie->left, trie);
    EXPECT_EQ(trie->right, trie);
    EXPECT_EQ(trie->firstValue, nullptr);
    EXPECT_EQ(PatriciaFind(trie, "A"), nullptr);
    EXPECT_EQ(PatriciaFindNoCase(trie, "a"), nullptr);
}

TEST_F(TrieTest, SameKeyTwiceKeepsBothValuesInInsertionOrder)
{
    // DUMP comes between the DATA entries to show that each key has a chain of its own.
    Add("DATA", 1);
    Add("DUMP", 5);
    Add("DATA", 2);
    Add("DATA", 3);
    PatriciaNode *node = PatriciaFind(trie, "DATA");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Values(node), (std::vector<uint64_t>{1, 2, 3}));
    // lastValue must move with each append; if it stayed on the first cell, a third value could
    // not be linked behind the second.
    EXPECT_EQ(node->lastValue->value, 3u);
    EXPECT_EQ(Values(PatriciaFind(trie, "DUMP")), std::vector<uint64_t>{5});
}

TEST_F(TrieTest, PrefixKeysAreFoundExactly)
{
    // The longer key goes in first, so AREA and A must be told apart from a key that already
    // contains them.
    Add("AREAS", 2);
    Add("AREA", 1);
    Add("A", 3);
    struct Case {
        const char *key;
        uint64_t expect; // 0: not found
    };
    // A blank or tab ends the search key: "AREA S" is looked up as AREA and gives 1, "AREAS\tx"
    // gives 2. "AREASX" has no such end and matches nothing.
    const Case cases[] = {
        {"AREA", 1}, {"AREAS", 2}, {"A", 3},   {"ARE", 0}, {"AREASX", 0},
        {"AR", 0},   {"", 0},      {"B", 0},   {"AREB", 0}, {"AREA S", 1},
        {"AREAS\tx", 2},
    };
    for (const Case &c : cases) {
        PatriciaNode *node = PatriciaFind(trie, c.key);
        if (c.expect == 0) {
            // A node without values also counts as not found, since the head itself has the key ""
            // and an empty chain.
            EXPECT_TRUE(node == nullptr || node->firstValue == nullptr) << c.key;
        } else {
            ASSERT_NE(node, nullptr) << c.key;
            EXPECT_EQ(node->firstValue->value, c.expect) << c.key;
        }
    }
}

TEST_F(TrieTest, NoCaseLookupUpperCasesTheSearchKey)
{
    Add("STORE", 7);
    Add("STOP", 8);
    for (const char *key : {"store", "StOrE", "StOrE rest of line", "store\tx", "STORE"}) {
        PatriciaNode *node = PatriciaFindNoCase(trie, key);
        ASSERT_NE(node, nullptr) << key;
        EXPECT_EQ(node->firstValue->value, 7u) << key;
    }
    EXPECT_EQ(PatriciaFind(trie, "store"), nullptr) << "the exact lookup keeps case";
    // Folding case does not loosen the match: a key one letter shorter or longer than STORE is
    // still not found.
    EXPECT_EQ(PatriciaFindNoCase(trie, "stor"), nullptr);
    EXPECT_EQ(PatriciaFindNoCase(trie, "stores"), nullptr);
}

TEST_F(TrieTest, ManyKeysAgreeWithAMap)
{
    // Names with shared prefixes, different lengths and non-letters, added in
    // a shuffled order.
    std::vector<std::string> names;
    for (const char *stem : {"A", "AREA", "B", "BREAK", "DATA", "D", "SYS", "SYSTEM", "WIN", "Y"})
        for (const char *tail : {"", "S", "SET", "LIST", ".ON", "2", "_X", "ZZZZZZZZZZZZ"})
            for (const char *more : {"", ".A", "1"})
                names.push_back(std::string(stem) + tail + more);
    // std::unique drops only neighbouring duplicates, hence the sort. A name added twice would
    // have two values and fail the one-value comparison below.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // A fixed seed keeps the insertion order the same from run to run, so a failure can be
    // repeated.
    std::mt19937 rng(12345);
    std::shuffle(names.begin(), names.end(), rng);

    std::map<std::string, uint64_t> expect;
    for (size_t i = 0; i < names.size(); ++i) {
        Add(names[i].c_str(), i + 1);
        expect[names[i]] = i + 1;
    }
    for (const auto &[name, value] : expect) {
        PatriciaNode *node = PatriciaFind(trie, name.c_str());
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(Values(node), std::vector<uint64_t>{value}) << name;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // Compares node addresses, not values: both lookups must end at the very same node.
        EXPECT_EQ(PatriciaFindNoCase(trie, lower.c_str()), node) << lower;
    }
    // Near misses of stored names: "AREASE" lies between AREAS and AREASET, and "DATA.ON.B"
    // differs from DATA.ON.A only in its last character.
    for (const char *absent : {"AR", "AREASE", "BREAKLISTS", "SYSTEMSET.", "ZZ", "DATA.ON.B"})
        EXPECT_EQ(PatriciaFind(trie, absent), nullptr) << absent;
}

// ---------------------------------------------------------------------------
// Dotted names

class TriePathTest : public TrieTest {
protected:
    // The capitals of a component spell its short form, all its letters the long one: CoMmanD is
    // found as CMD or COMMAND, AVAILable as AVAIL or AVAILABLE. SCRIPTUM has just one form.
    void SetUp() override { PatriciaInsert(trie, "SCRIPTUM.CoMmanD.AVAILable", 42); }
};

TEST_F(TriePathTest, AnyMixOfShortAndLongFormsFindsTheValue)
{
    const char *found[] = {
        "SCRIPTUM.CMD.AVAIL",         "SCRIPTUM.COMMAND.AVAILABLE", "scriptum.cmd.available",
        "Scriptum.Command.Avail",     "scriptum.command.available", "SCRIPTUM.cmd.AVAIL",
    };
    for (const char *path : found)
        EXPECT_EQ(PatriciaFindPath(trie, path, '.'), 42u) << path;
}

TEST_F(TriePathTest, PartialOrWrongFormsFindNothing)
{
    const char *missing[] = {
        "SCRIPTUM.COMM.AVAIL", // neither form
        "SCRIPTUM.CMD.AVAILA",
        "SCRIPTUM.CMD.",       // ends with '.'
        "SCRIPTUM.CMD",        // a group, not a value
        "SCRIPTUM",
        "",
        "SCRIPTUM..AVAIL",
        "S.CMD.AVAIL",
    };
    // The path lookup returns the value itself and 0 for nothing found, so a stored 0 could not be
    // told from a miss.
    for (const char *path : missing)
        EXPECT_EQ(PatriciaFindPath(trie, path, '.'), 0u) << path;
}

TEST_F(TriePathTest, SeparatorCharacterCountsAsDot)
{
    EXPECT_EQ(PatriciaFindPath(trie, "scriptum/cmd/avail", '/'), 42u);
    EXPECT_EQ(PatriciaFindPath(trie, "scriptum/cmd.avail", '/'), 42u);
    // With '.' as separator the '/' is an ordinary character, so the whole text is one component
    // and no key matches.
    EXPECT_EQ(PatriciaFindPath(trie, "scriptum/cmd/avail", '.'), 0u);
}

TEST_F(TriePathTest, GroupsAreSharedBetweenNames)
{
    PatriciaInsert(trie, "SCRIPTUM.CoMmanD.LIST", 43);
    PatriciaInsert(trie, "STRing.LENgth", 44);
    EXPECT_EQ(PatriciaFindPath(trie, "scriptum.cmd.list", '.'), 43u);
    // The name from SetUp must survive a second insert into its group.
    EXPECT_EQ(PatriciaFindPath(trie, "scriptum.command.avail", '.'), 42u);
    EXPECT_EQ(PatriciaFindPath(trie, "STR.LEN", '.'), 44u);
    EXPECT_EQ(PatriciaFindPath(trie, "string.length", '.'), 44u);
    // One group trie under each form: a second name does not add a second one.
    PatriciaNode *group = PatriciaFind(trie, "SCRIPTUM.");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Values(group).size(), 1u);
}

TEST_F(TriePathTest, OverLongComponentFindsNothing)
{
    std::string name(TRIE_MAX_PATH_COMPONENT + 1, 'X');
    PatriciaInsert(trie, "X.Y", 1);
    EXPECT_EQ(PatriciaFindPath(trie, (name + ".Y").c_str(), '.'), 0u);
    EXPECT_EQ(PatriciaFindPath(trie, "x.y", '.'), 1u);
}

// A dotted name is inserted only when each component, with its '.', has at
// most 127 characters; the lookup copies at most 239 characters of one.
TEST_F(TrieTest, ComponentsAtTheirLengthLimits)
{
    const struct {
        size_t first, last; // characters of the two components (0: no first)
        bool inserted;
    } inserts[] = {
        {0, 127, true}, {0, 128, false}, {126, 1, true}, {127, 1, false},
    };
    uint64_t value = 1;
    // Each component gets a new letter, so no case can find a key left by an earlier one.
    char letter = 'A';
    for (const auto &c : inserts) {
        std::string name = std::string(c.last, letter++);
        if (c.first != 0)
            name = std::string(c.first, letter++) + "." + name;
        PatriciaInsert(trie, name.c_str(), value);
        // A refused insert must leave nothing to find: 127 characters plus the '.' make 128, one
        // too many, while 126 plus the '.' just fit.
        EXPECT_EQ(PatriciaFindPath(trie, name.c_str(), '.'), c.inserted ? value : 0u)
            << c.first << "." << c.last;
        ++value;
    }

    // A group whose name is longer than any insert makes: 239 characters are
    // looked up, 240 are not.
    PatriciaNode *group = PatriciaCreate();
    PatriciaAddKey(group, PatriciaStoreString("Y", -1), 7);
    for (size_t n : {239, 240}) {
        const std::string component(n, 'Z');
        // Builds by hand what an insert would make: the key ends in '.', and its value is the
        // address of the group's trie. This gets past the insert's own length limit, so the
        // lookup's limit can be tested alone.
        Add((component + ".").c_str(), reinterpret_cast<uint64_t>(group));
        EXPECT_EQ(PatriciaFindPath(trie, (component + ".y").c_str(), '.'), n == 239 ? 7u : 0u) << n;
    }
}

// ---------------------------------------------------------------------------
// Pools

TEST(TriePools, NodeAfterAFullBlockComesFromANewBlock)
{
    PatriciaNewNode("", nullptr);
    int blocks = PatriciaNodeBlockCount();
    // Earlier tests may have left the current block partly filled, so nodes are taken until the
    // count rises, which puts the start at a known place.
    while (PatriciaNodeBlockCount() == blocks)
        PatriciaNewNode("", nullptr);
    // That node opened a block: 169 more fit in it, the next one does not.
    blocks = PatriciaNodeBlockCount();
    PatriciaNode *previous = nullptr;
    // Counts from 1 because the node that opened the block is already in it.
    for (int i = 1; i < TRIE_NODES_PER_BLOCK; ++i) {
        PatriciaNode *n = PatriciaNewNode("", nullptr);
        if (previous != nullptr) {
            EXPECT_EQ(n, previous + 1) << "nodes of one block lie side by side";
        }
        previous = n;
    }
    EXPECT_EQ(PatriciaNodeBlockCount(), blocks);
    PatriciaNewNode("", nullptr);
    EXPECT_EQ(PatriciaNodeBlockCount(), blocks + 1);
}

TEST(TriePools, StoreString)
{
    // A null text and a length of 0 both give null, not an empty string.
    EXPECT_EQ(PatriciaStoreString(nullptr, -1), nullptr);
    EXPECT_EQ(PatriciaStoreString("abc", 0), nullptr);
    const char *whole = PatriciaStoreString("DATA.DUMP", -1);
    EXPECT_STREQ(whole, "DATA.DUMP");
    const char *part = PatriciaStoreString("DATA.DUMP", 5);
    EXPECT_STREQ(part, "DATA.") << "a given length gets a terminator";
    // Texts fill blocks in order; one longer than a block still gets stored.
    std::string huge(TRIE_TEXT_BLOCK_BYTES + 100, 'Q');
    const char *big = PatriciaStoreString(huge.c_str(), -1);
    EXPECT_EQ(std::string(big), huge);
    EXPECT_STREQ(whole, "DATA.DUMP") << "earlier texts stay in place";
    // With its terminator each text takes 11 bytes, 22000 in all, which shows that small texts are
    // still stored correctly after the oversized one.
    for (int i = 0; i < 2000; ++i)
        ASSERT_STREQ(PatriciaStoreString("0123456789", -1), "0123456789");
}

TEST(TriePools, NewNodeAndValueCell)
{
    ValueCell *cell = PatriciaNewValueCell(99);
    EXPECT_EQ(cell->value, 99u);
    EXPECT_EQ(cell->next, nullptr);
    PatriciaNode *node = PatriciaNewNode("KEY", cell);
    EXPECT_STREQ(node->key, "KEY");
    EXPECT_EQ(node->firstValue, cell);
    EXPECT_EQ(node->lastValue, cell);
}

// ---------------------------------------------------------------------------
// Pointer vector

struct Counted : PtrVecItem {
    static int destroyed;
    // Runs when the vector deletes an item through its base type, which makes each deletion
    // countable.
    ~Counted() override { ++destroyed; }
};
int Counted::destroyed = 0;

TEST(PtrVector, DestroyDeletesOwnedItemsOnly)
{
    // The counter is static and outlives a test, so it starts again from 0 here.
    Counted::destroyed = 0;
    // The last field decides ownership: 1 makes the destroy delete the items, 0 leaves them to the
    // caller.
    PtrVector owning{0, 0, nullptr, 1, 1};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(PTRVEC_Append(&owning, new Counted));
    EXPECT_EQ(owning.count, 20u);
    EXPECT_GE(owning.capacity, 20u);
    PTRVEC_Destroy(&owning);
    EXPECT_EQ(Counted::destroyed, 20);
    EXPECT_EQ(owning.count, 0u);
    EXPECT_EQ(owning.capacity, 0u);
    EXPECT_EQ(owning.items, nullptr);
    PTRVEC_Destroy(&owning); // a second destroy finds nothing to do

    // These items live on the stack, so deleting them would be an error. Their own destructors run
    // only at the end of the test, after the count has been compared with 20.
    Counted kept[2];
    PtrVector borrowing{0, 0, nullptr, 1, 0};
    PTRVEC_Append(&borrowing, &kept[0]);
    PTRVEC_Append(&borrowing, &kept[1]);
    PTRVEC_Destroy(&borrowing);
    EXPECT_EQ(Counted::destroyed, 20);
    EXPECT_EQ(borrowing.items, nullptr);
}

} // namespace
