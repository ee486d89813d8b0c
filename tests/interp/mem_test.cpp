// Allocation wrappers, block pools, the temporary-allocation table, the raw
// memory helpers and the small list.
#include "core/interp/err.h"
#include "core/interp/list.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the memory layer through its calls and checks the results, the pool block fields and the
// message line. The failure hook, the temporary table and the message line outlive a single test,
// so the fixture resets them before each test and the first two again afterwards.
// MEM_TestFailNextAllocs has to be armed right before the call under test, because an earlier
// allocation would use up the count. AbortText turns an ErrUnwind into the message text, and
// PoolHolder destroys a pool however the test ends. The raw helper and list tests need none of
// this state and run without the fixture.
class MemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No host here: the fatal texts must not beep (an earlier test of
        // the process may have left the sound on).
        WIN_ResetSound(false);
        // A count still armed from elsewhere would make the first allocation of this test fail.
        MEM_TestFailNextAllocs(0);
        // The capacity test and the slot checks count from an empty table.
        MEM_TempFreeAll();
        // Several tests expect an empty text to prove that a call stayed quiet, so old text must
        // be gone.
        MSG_Clear();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave the hook armed, so it is disarmed here as
        // well.
        MEM_TestFailNextAllocs(0);
        MEM_TempFreeAll();
    }
};

// Runs f, expects it to abort the command, and returns the message line.
template <typename F>
std::string AbortText(F f)
{
    try {
        f();
    } catch (const ErrUnwind &) {
        // The text is copied into the returned string, so later messages do not change it.
        return MSG_Text();
    }
    // Reached when f returns normally. ADD_FAILURE is used because the ASSERT macros return
    // without a value and cannot stand in a function that returns a string.
    ADD_FAILURE() << "no abort";
    return {};
}

// Counts the blocks from the given one along next, so it must be given the head to count the whole
// pool. Null gives 0.
int BlockCount(const MemPool *pool)
{
    int n = 0;
    for (; pool != nullptr; pool = pool->next)
        ++n;
    return n;
}

// Owns a pool for the length of a test.
struct PoolHolder {
    // Tests pass the address of this field to the pool calls, which may put a new head block into
    // it. The destructor therefore starts from the current head, not from the block the pool was
    // created with.
    MemPool *pool;
    explicit PoolHolder(MemPool *p) : pool(p) {}
    ~PoolHolder() { MEM_PoolDestroy(&pool); }
    // A copy would destroy the same pool a second time.
    PoolHolder(const PoolHolder &) = delete;
    PoolHolder &operator=(const PoolHolder &) = delete;
};

// Looks at one block only, not at the chain. A 1000-byte block that has handed out 10 bytes gives
// 990.
uint64_t FreeBytes(const MemPool *block)
{
    return uint64_t(block->end - block->current);
}

// ---------------------------------------------------------------------------
// Plain wrappers

TEST_F(MemTest, CheckedAllocationFailureShowsFatalTextAndAborts)
{
    MEM_TestFailNextAllocs(1);
    EXPECT_EQ(AbortText([] { MEM_AllocChecked(16); }), "FATAL ERROR: out of memory");
    EXPECT_EQ(MSG_Type(), uint32_t(MSG_TYPE_ERROR));
}

TEST_F(MemTest, PlainAllocationFailureReturnsNullQuietly)
{
    MEM_TestFailNextAllocs(1);
    EXPECT_EQ(MEM_Alloc(16), nullptr);
    EXPECT_STREQ(MSG_Text(), "");
    // The count of 1 was used up by the request above, so this one reaches the heap.
    void *p = MEM_Alloc(16);
    ASSERT_NE(p, nullptr) << "the hook fails only the requests it was told to";
    // Takes the address of the pointer so that it can set it to null after freeing.
    MEM_FreePtr(&p);
    EXPECT_EQ(p, nullptr);
    MEM_FreePtr(&p); // null is allowed
}

TEST_F(MemTest, ReportOutOfMemoryShowsTextWithoutAborting)
{
    EXPECT_NO_THROW(MEM_ReportOutOfMemory());
    EXPECT_STREQ(MSG_Text(), "FATAL ERROR: out of memory");
    // The text is the same as above, so what this line adds is that the fatal form unwinds.
    EXPECT_EQ(AbortText([] { MEM_FatalOutOfMemory(); }), "FATAL ERROR: out of memory");
}

TEST_F(MemTest, ReplaceString)
{
    struct Case {
        const char *old; // null: no string yet
        const char *text;
        bool heapFails;
        const char *expect; // null: the result stays null
        bool samePointer;
        bool fatalShown;
    };
    // Empty and null text both leave the old string and its pointer alone. A successful
    // replacement works for longer and shorter text alike.
    const Case cases[] = {
        {nullptr, "abc", false, "abc", false, false},
        {"old", "", false, "old", true, false},
        {"old", nullptr, false, "old", true, false},
        {"old", "a longer text", false, "a longer text", false, false},
        {"a longer text", "x", false, "x", false, false},
        // The heap fails: as much as fits into the old block, which holds
        // its own text.
        {"abcd", "xyzzy123", true, "xyzz", true, true},
        {"abcdefgh", "xy", true, "xy", true, true},
        {nullptr, "abc", true, nullptr, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.old ? c.old : "(null)") + " <- " + (c.text ? c.text : "(null)"));
        MSG_Clear();
        char *str = nullptr;
        if (c.old != nullptr) {
            // The block is exactly as large as the old text and its terminator, which the failing
            // rows rely on: "abcd" has 5 bytes, so "xyzzy123" is cut to "xyzz".
            str = static_cast<char *>(MEM_Alloc(std::strlen(c.old) + 1));
            std::strcpy(str, c.old);
        }
        // Used only for comparing addresses, never read through after the call.
        char *before = str;
        // Armed after the old string is allocated, otherwise that allocation would take the
        // failure.
        MEM_TestFailNextAllocs(c.heapFails ? 1 : 0);
        char *result = MEM_ReplaceString(str, c.text);
        if (c.expect == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            EXPECT_STREQ(result, c.expect);
        }
        // A false samePointer checks nothing, since the heap is free to hand out the same address
        // again.
        if (c.samePointer) {
            EXPECT_EQ(result, before);
        }
        // The call is not wrapped in AbortText: on heap failure the fatal text appears, but the
        // function still returns.
        EXPECT_EQ(std::string(MSG_Text()), c.fatalShown ? "FATAL ERROR: out of memory" : "");
        // MEM_FreePtr wants the address of a void pointer, hence the copy. In the last row it is
        // null, which is allowed.
        void *p = result;
        MEM_FreePtr(&p);
    }
}

// ---------------------------------------------------------------------------
// Temporary allocations

TEST_F(MemTest, TableHoldsItsCapacityAndTheNextAllocationAborts)
{
    for (int i = 0; i < MEM_TEMP_TABLE_SIZE; ++i)
        ASSERT_NE(MEM_TempAlloc(8), nullptr);
    EXPECT_EQ(MEM_TempCount(), MEM_TEMP_TABLE_SIZE);
    EXPECT_EQ(MEM_TempAllocTry(8), nullptr);
    EXPECT_STREQ(MSG_Text(), "") << "the try form stays quiet";
    EXPECT_EQ(AbortText([] { MEM_TempAlloc(8); }), "FATAL ERROR: out of temporary memory");
    // The refused requests neither added an entry nor pushed one out.
    EXPECT_EQ(MEM_TempCount(), MEM_TEMP_TABLE_SIZE);

    // The end of the main-loop step empties the table.
    MEM_TempFreeAll();
    EXPECT_EQ(MEM_TempCount(), 0);
    EXPECT_NE(MEM_TempAlloc(8), nullptr);
}

TEST_F(MemTest, HeapFailureOfTemporaryAllocation)
{
    MEM_TestFailNextAllocs(1);
    EXPECT_EQ(MEM_TempAllocTry(8), nullptr);
    // The first failure used up the count, so the hook is armed again for the throwing form. The
    // table has room here, yet the text is the one for a full table.
    MEM_TestFailNextAllocs(1);
    EXPECT_EQ(AbortText([] { MEM_TempAlloc(8); }), "FATAL ERROR: out of temporary memory");
    EXPECT_EQ(MEM_TempCount(), 0) << "a failed request is not registered";
}

TEST_F(MemTest, TempFreeKeepsTheOrderOfTheOthers)
{
    void *b[5];
    for (void *&p : b)
        p = MEM_TempAlloc(4);

    MEM_TempFree(b[4]); // newest
    MEM_TempFree(b[1]); // middle
    int stranger = 0;
    MEM_TempFree(&stranger); // not registered: ignored
    // Five blocks less two; the unknown address changed nothing. The entries behind the gap move
    // down, so b[0], b[2] and b[3] now sit in slots 0 to 2.
    ASSERT_EQ(MEM_TempCount(), 3);
    EXPECT_EQ(MEM_TestTempBlock(0), b[0]);
    EXPECT_EQ(MEM_TestTempBlock(1), b[2]);
    EXPECT_EQ(MEM_TestTempBlock(2), b[3]);

    // Removing slot 0 moves both remaining entries down by one. TearDown releases them.
    MEM_TempFree(b[0]); // oldest
    EXPECT_EQ(MEM_TestTempBlock(0), b[2]);
    EXPECT_EQ(MEM_TestTempBlock(1), b[3]);
}

TEST_F(MemTest, TempTableInitForgetsWithoutFreeing)
{
    void *kept = MEM_TempAlloc(4);
    // Only the entries are dropped. The block stays allocated, and MEM_TempFreeAll in TearDown no
    // longer finds it, so the test has to free it.
    MEM_TempTableInit();
    EXPECT_EQ(MEM_TempCount(), 0);
    MEM_FreePtr(&kept); // the table no longer knows it
}

// ---------------------------------------------------------------------------
// Block pools

TEST_F(MemTest, DefaultPoolHasOneMebibyteBlocksAndItsOwnThreshold)
{
    // A block size of 0 selects the default size, and the threshold of 5 is then ignored. The flag
    // of 3 is kept.
    PoolHolder h(MEM_PoolCreate(0, 5, 3));
    ASSERT_NE(h.pool, nullptr);
    EXPECT_EQ(h.pool->blockSize, MEM_POOL_DEFAULT_BLOCK);
    EXPECT_EQ(h.pool->threshold, MEM_POOL_DEFAULT_THRESHOLD);
    EXPECT_EQ(h.pool->flag, 3);
    EXPECT_EQ(FreeBytes(h.pool), MEM_POOL_DEFAULT_BLOCK);
    EXPECT_EQ(h.pool->next, nullptr);
    // The sizes themselves: 1 MiB blocks, a 64 KiB threshold.
    EXPECT_EQ(h.pool->blockSize, 1048576u);
    EXPECT_EQ(h.pool->threshold, 65536u);
}

TEST_F(MemTest, PoolAllocationIsAPointerBumpWithoutAlignment)
{
    PoolHolder h(MEM_PoolCreate(100, 0, 0));
    char *a = static_cast<char *>(MEM_PoolAlloc(&h.pool, 3));
    char *b = static_cast<char *>(MEM_PoolAlloc(&h.pool, 5));
    // 3 + 5 + 92 = 100, so the block is filled to its last byte without a second one being added.
    char *c = static_cast<char *>(MEM_PoolAlloc(&h.pool, 92)); // exactly the rest
    // An offset of 3 shows that nothing is rounded up; callers that need alignment must see to it
    // themselves.
    EXPECT_EQ(b, a + 3);
    EXPECT_EQ(c, a + 8);
    EXPECT_EQ(BlockCount(h.pool), 1);
    std::memset(a, 0x5A, 100); // the whole block is usable
}

TEST_F(MemTest, LargeRequestGetsItsOwnBlockAndNextSmallOneAFreshBlock)
{
    PoolHolder h(MEM_PoolCreate(1000, 0, 7));
    MemPool *first = h.pool;
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 10), nullptr);

    // 2500 bytes exceed the block size of 1000. With a threshold of 0 the large block becomes the
    // new head.
    char *big = static_cast<char *>(MEM_PoolAlloc(&h.pool, 2500));
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, 2500);
    EXPECT_EQ(BlockCount(h.pool), 2);
    EXPECT_EQ(FreeBytes(h.pool), 0u) << "the large block is full at once";
    // The field keeps the pool's normal size rather than 2500, so the next block is again 1000
    // bytes.
    EXPECT_EQ(h.pool->blockSize, 1000u);
    EXPECT_EQ(h.pool->flag, 7);

    char *small = static_cast<char *>(MEM_PoolAlloc(&h.pool, 10));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(BlockCount(h.pool), 3);
    EXPECT_EQ(FreeBytes(h.pool), 990u);
    EXPECT_EQ(h.pool->flag, 7) << "the owner's flag is carried into new blocks";
    EXPECT_NE(first, h.pool);
}

TEST_F(MemTest, ThresholdKeepsTheHeadForLaterSmallRequests)
{
    constexpr uint64_t kKiB = 1024;
    PoolHolder h(MEM_PoolCreate(256 * kKiB, 64 * kKiB, 1));
    MemPool *head = h.pool;
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 156 * kKiB), nullptr); // 100 KiB stay free
    // The address the next small request must get if the head is kept.
    char *next = head->current;

    // 200 KiB do not fit into the 100 KiB left. As that rest is above the 64 KiB threshold, the
    // new block is linked behind the head instead of replacing it.
    char *big = static_cast<char *>(MEM_PoolAlloc(&h.pool, 200 * kKiB));
    ASSERT_NE(big, nullptr);
    std::memset(big, 2, 200 * kKiB);
    EXPECT_EQ(h.pool, head) << "the head stays";
    EXPECT_EQ(BlockCount(h.pool), 2);
    EXPECT_EQ(MEM_PoolAlloc(&h.pool, 16), next) << "small requests still use the head";

    // Below the threshold of free space the head is given up.
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 100 * kKiB - 16 - 10 * kKiB), nullptr);
    // The head now has 10 KiB free, too little for 20 KiB and below the threshold, so a new block
    // takes its place.
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 20 * kKiB), nullptr);
    EXPECT_NE(h.pool, head);
    EXPECT_EQ(BlockCount(h.pool), 3);
}

TEST_F(MemTest, ResetOfOneBlockPoolRewindsIt)
{
    PoolHolder h(MEM_PoolCreate(64, 0, 0));
    char *start = static_cast<char *>(MEM_PoolAlloc(&h.pool, 40));
    MemPool *block = h.pool;
    MEM_PoolReset(&h.pool);
    EXPECT_EQ(h.pool, block);
    EXPECT_EQ(MEM_PoolAlloc(&h.pool, 1), start);
}

TEST_F(MemTest, ResetKeepsOnlyTheFirstBlock)
{
    PoolHolder h(MEM_PoolCreate(64, 0, 9));
    MemPool *first = h.pool;
    char *start = static_cast<char *>(MEM_PoolAlloc(&h.pool, 60));
    // The first block has 4 bytes left and each new one 14 after its request, so every pass adds a
    // block.
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(MEM_PoolAlloc(&h.pool, 50), nullptr);
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 500), nullptr);
    ASSERT_GT(BlockCount(h.pool), 5);

    MEM_PoolReset(&h.pool);
    EXPECT_EQ(h.pool, first);
    EXPECT_EQ(BlockCount(h.pool), 1);
    EXPECT_EQ(h.pool->flag, 9);
    // A request for all 64 bytes fits only if the first block was rewound completely.
    EXPECT_EQ(MEM_PoolAlloc(&h.pool, 64), start);
}

TEST_F(MemTest, ResetAfterLargeBlockBehindTheOnlyBlockKeepsTheFirstBlock)
{
    // A separate large block is linked behind the head; when the head is the
    // pool's only block, that block ends the chain but must not be taken for
    // the pool's first block (the owner's flag would be lost with it).
    PoolHolder h(MEM_PoolCreate(1024, 100, 4));
    MemPool *first = h.pool;
    // The head is untouched with 1024 bytes free, above the threshold of 100, so the large block
    // goes behind it.
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 2000), nullptr);
    ASSERT_EQ(BlockCount(h.pool), 2);
    ASSERT_EQ(h.pool, first);

    MEM_PoolReset(&h.pool);
    EXPECT_EQ(h.pool, first);
    EXPECT_EQ(BlockCount(h.pool), 1);
    EXPECT_EQ(h.pool->flag, 4);
    EXPECT_EQ(h.pool->threshold, 100u);
    EXPECT_EQ(FreeBytes(h.pool), 1024u);
}

TEST_F(MemTest, PoolHeapFailureReturnsNullAndLeavesThePool)
{
    // The comma operator arms the hook directly before the creation, within one expression.
    EXPECT_EQ((MEM_TestFailNextAllocs(1), MEM_PoolCreate(64, 0, 0)), nullptr);

    PoolHolder h(MEM_PoolCreate(64, 0, 0));
    MemPool *head = h.pool;
    // Leaves 4 bytes, so the next request for 10 must ask the heap for a block and meets the
    // failure.
    ASSERT_NE(MEM_PoolAlloc(&h.pool, 60), nullptr);
    MEM_TestFailNextAllocs(1);
    EXPECT_EQ(MEM_PoolAlloc(&h.pool, 10), nullptr);
    EXPECT_EQ(h.pool, head);
    EXPECT_EQ(BlockCount(h.pool), 1);
    EXPECT_STREQ(MSG_Text(), "") << "the caller decides";
}

// ---------------------------------------------------------------------------
// Raw memory helpers

TEST(MemHelpers, CompareReportsDistanceOfFirstDifferenceFromTheEnd)
{
    const char a[] = "abcdef";
    struct Case {
        const char *b;
        size_t n;
        size_t expect;
    };
    // The result is n minus the index of the first difference, and 0 means equal. "abXdef" differs
    // at index 2, so n = 6 gives 4, while n = 2 ends before it and gives 0.
    const Case cases[] = {
        {"abcdef", 6, 0}, {"abcdeX", 6, 1}, {"Xbcdef", 6, 6}, {"abXdef", 6, 4},
        {"abXdef", 2, 0}, {"", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MEM_Compare(a, c.b, c.n), c.expect) << c.b << " n=" << c.n;
}

TEST(MemHelpers, FindByteForwardAndBackward)
{
    const uint8_t buf[] = {1, 7, 3, 7, 5};
    EXPECT_EQ(MEM_FindByte(buf, 7, 5), 1u);
    // The 5 sits at index 4, just outside the range. A miss is 0xFFFFFFFF in the forward search
    // and -1 in the backward one.
    EXPECT_EQ(MEM_FindByte(buf, 5, 4), 0xFFFFFFFFu) << "only the first n bytes";
    EXPECT_EQ(MEM_FindByte(buf, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(MEM_FindByteBackward(buf, 7, 5), 3);
    // Only indexes 0 to 2 are searched, so the 7 at index 3 is not found.
    EXPECT_EQ(MEM_FindByteBackward(buf, 7, 3), 1);
    EXPECT_EQ(MEM_FindByteBackward(buf, 1, 1), 0);
    EXPECT_EQ(MEM_FindByteBackward(buf, 9, 5), -1);
    EXPECT_EQ(MEM_FindByteBackward(buf, 1, 0), -1);
}

TEST(MemHelpers, FillWritesExactlyNWords)
{
    uint32_t w32[6] = {};
    // The fill starts at the second word, so the words before and after the range show any
    // overrun. The count is in words, not bytes.
    EXPECT_EQ(MEM_Fill32(w32 + 1, 0xDEADBEEF, 4), w32 + 1);
    EXPECT_EQ(w32[0], 0u);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(w32[i], 0xDEADBEEFu);
    EXPECT_EQ(w32[5], 0u);

    uint16_t w16[5] = {};
    EXPECT_EQ(MEM_Fill16(w16, 0xBEEF, 3), w16);
    EXPECT_EQ(w16[2], 0xBEEF);
    EXPECT_EQ(w16[3], 0);
}

// ---------------------------------------------------------------------------
// Small list

TEST(List, AppendAndPopKeepFifoOrder)
{
    List *list = LIST_Create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ownerFlag, 1u);
    EXPECT_EQ(LIST_PopFront(list), 0u) << "an empty list gives 0";
    for (uint64_t v : {11u, 22u, 33u})
        ASSERT_TRUE(LIST_Append(list, v));
    EXPECT_EQ(LIST_Count(list), 3u);
    EXPECT_EQ(list->last->previous->value, 22u);
    EXPECT_EQ(LIST_PopFront(list), 11u);
    // The new first node must not keep a link to the node just removed.
    EXPECT_EQ(list->first->previous, nullptr);
    EXPECT_EQ(LIST_PopFront(list), 22u);
    EXPECT_EQ(LIST_PopFront(list), 33u);
    EXPECT_EQ(LIST_Count(list), 0u);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    ASSERT_TRUE(LIST_Append(list, 44u)) << "an emptied list takes values again";
    // A single node is both ends of the list.
    EXPECT_EQ(list->first, list->last);
    LIST_Destroy(list); // frees the remaining node too
}

} // namespace
