// The pointer vector: growth, capacity changes with and without releasing,
// copies, random sequences against a std::vector model and every allocation
// refused in turn.
#include "core/interp/mem.h"
#include "core/interp/ptrvec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The counter is shared by all instances and also rises when a stack instance goes out of scope,
// so a test that reads it sets it to 0 just before the step it measures.
struct Counted : PtrVecItem {
    static int released;
    ~Counted() override { ++released; }
};
int Counted::released = 0;

// A vector that is destroyed at the end of the test.
struct Vec {
    PtrVector v = PTRVEC_EMPTY;
    // Ownership is on by default, so elements appended to such a vector must come from new. A test
    // that puts stack objects into it passes 0, or the destructor would release memory that was
    // not allocated.
    explicit Vec(uint8_t owns = 1) { v.ownsElements = owns; }
    ~Vec() { PTRVEC_Destroy(&v); }
};

TEST(PtrVec, StaticVectorIsEmptyUsableAndOwning)
{
    PtrVector v = PTRVEC_EMPTY;
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.ownsElements, 1);
}

TEST(PtrVec, ResizeGrowsByHalfOfTheNewCount)
{
    struct Row {
        uint32_t n;
        uint32_t capacity;
    };
    // The spare room is half of the new count, so 2 gives 2 + 1 = 3 and 10 gives 10 + 5 = 15.
    // Count 1 gives 2, which n + n / 2 rounded down would not.
    const Row rows[] = {{1, 2}, {2, 3}, {10, 15}};
    for (const Row &r : rows) {
        Vec a(0);
        // A null fill argument makes the new slots null pointers, which the loop below checks.
        ASSERT_EQ(PTRVEC_Resize(&a.v, r.n, nullptr), 1);
        EXPECT_EQ(a.v.capacity, r.capacity) << "resize to " << r.n;
        EXPECT_EQ(a.v.count, r.n);
        for (uint32_t i = 0; i < r.n; ++i)
            EXPECT_EQ(a.v.items[i], nullptr);
    }
}

TEST(PtrVec, ResizeFillsNewSlotsWithTheSamePointer)
{
    Vec a(0);
    Counted c;
    // The fill value is handed over by address, which lets Resize tell "no fill given" (null) from
    // a pointer to store.
    PtrVecItem *fill = &c;
    ASSERT_EQ(PTRVEC_Resize(&a.v, 4, &fill), 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(a.v.items[i], &c);
    // Shrinking drops without releasing, also in an owning vector.
    a.v.ownsElements = 1;
    // From here until ownership goes off again the vector owns pointers to a stack object, so a
    // release during the shrink would show in the counter.
    Counted::released = 0;
    ASSERT_EQ(PTRVEC_Resize(&a.v, 1, nullptr), 1);
    EXPECT_EQ(Counted::released, 0);
    EXPECT_EQ(a.v.count, 1u);
    // Slot 0 still points to c on the stack, so ownership must end before the destructor of the
    // Vec runs.
    a.v.ownsElements = 0;
}

TEST(PtrVec, SetCapacityToTheCurrentOneChangesNothing)
{
    Vec a(0);
    ASSERT_EQ(PTRVEC_SetCapacity(&a.v, 8), 1);
    // The address of the array is kept because an unchanged capacity alone would not show whether
    // the block had been replaced.
    PtrVecItem **array = a.v.items;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(PTRVEC_SetCapacity(&a.v, 8), 1); // empty, holding an array
    EXPECT_EQ(a.v.items, array);
    EXPECT_EQ(a.v.capacity, 8u);
}

TEST(PtrVec, SetCapacityZeroEmptiesWithoutReleasing)
{
    Counted::released = 0;
    Vec a(1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PTRVEC_Append(&a.v, new Counted), 1);
    // Once the capacity is 0 the vector no longer knows its elements, so their pointers are copied
    // out first. The test owns them from then on and deletes them itself.
    std::vector<PtrVecItem *> kept(a.v.items, a.v.items + 3);
    ASSERT_EQ(PTRVEC_SetCapacity(&a.v, 0), 1);
    EXPECT_EQ(a.v.count, 0u);
    EXPECT_EQ(a.v.capacity, 0u);
    EXPECT_EQ(a.v.items, nullptr);
    // This has to be read before the deletes below, which raise the same counter.
    EXPECT_EQ(Counted::released, 0);
    for (PtrVecItem *p : kept)
        delete p;
}

TEST(PtrVec, SetCapacityExReleasesTheCutOffElementsByMode)
{
    struct Row {
        int mode;
        uint8_t owns;
        int released;
    };
    // Five elements cut to a capacity of 2 leave three cut off, so each row expects either 3
    // releases or none. ALWAYS ignores the ownership flag, IF_OWNED follows it, and NEVER releases
    // nothing even in an owning vector.
    const Row rows[] = {
        {PTRVEC_RELEASE_ALWAYS, 0, 3},    {PTRVEC_RELEASE_ALWAYS, 1, 3}, {PTRVEC_RELEASE_IF_OWNED, 1, 3},
        {PTRVEC_RELEASE_IF_OWNED, 0, 0}, {PTRVEC_RELEASE_NEVER, 1, 0},
    };
    for (const Row &r : rows) {
        // The reset belongs inside the loop, since the Vec of the previous row released its two
        // remaining elements when it went out of scope.
        Counted::released = 0;
        Vec a(0);
        std::vector<Counted *> all;
        for (int i = 0; i < 5; ++i) {
            all.push_back(new Counted);
            ASSERT_EQ(PTRVEC_Append(&a.v, all.back()), 1);
        }
        // The flag is set only after the vector is filled, so one filling loop serves both owning
        // and borrowing rows.
        a.v.ownsElements = r.owns;
        ASSERT_EQ(PTRVEC_SetCapacityEx(&a.v, 2, r.mode), 1);
        EXPECT_EQ(Counted::released, r.released) << "mode " << r.mode << " owns " << int(r.owns);
        EXPECT_EQ(a.v.count, 2u);
        EXPECT_EQ(a.v.items[0], all[0]);
        EXPECT_EQ(a.v.items[1], all[1]);
        // If nothing was released, the three cut-off elements belong to nobody and are deleted
        // here. In the other rows they are already gone, and a delete would free them twice.
        if (r.released == 0)
            for (int i = 2; i < 5; ++i)
                delete all[size_t(i)];
        a.v.ownsElements = 1; // the first two go with the vector
    }
}

TEST(PtrVec, DestroyReleasesOnlyOwnedElementsAndMayRunTwice)
{
    Counted::released = 0;
    // These are stack objects, so a release by the borrowing vector would be an invalid delete as
    // well as a wrong count.
    Counted kept[2];
    PtrVector borrowing = PTRVEC_EMPTY;
    borrowing.ownsElements = 0;
    PTRVEC_Append(&borrowing, &kept[0]);
    PTRVEC_Append(&borrowing, &kept[1]);
    PTRVEC_Destroy(&borrowing);
    // The second call meets the state the first one left: no array, ok at 1 and the ownership flag
    // unchanged.
    PTRVEC_Destroy(&borrowing);
    EXPECT_EQ(Counted::released, 0);
    EXPECT_EQ(borrowing.items, nullptr);
    EXPECT_EQ(borrowing.ownsElements, 0);
    EXPECT_EQ(borrowing.ok, 1);
}

TEST(PtrVec, InitGivesNullSlotsAndKeepsOwnership)
{
    PtrVector v = PTRVEC_EMPTY;
    v.ownsElements = 0;
    // A failed state is faked to show that Init sets ok itself. The vector holds no array yet, so
    // Init has nothing to lose.
    v.ok = 0;
    PTRVEC_Init(&v, 5);
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.count, 5u);
    EXPECT_EQ(v.capacity, 5u);
    EXPECT_EQ(v.ownsElements, 0);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(v.items[i], nullptr);
    PTRVEC_Destroy(&v);
}

TEST(PtrVec, AssignCopiesPointersAndSharesElements)
{
    Counted c[3];
    // Both vectors borrow: after the copy they hold the same pointers, and the elements are stack
    // objects.
    Vec source(0), target(0);
    for (Counted &e : c)
        PTRVEC_Append(&source.v, &e);
    // The target starts with one element, so a copy that appended instead of replacing would end
    // with 4 elements and not 3.
    PTRVEC_Append(&target.v, &c[2]);
    ASSERT_EQ(PTRVEC_Assign(&target.v, &source.v), 1);
    ASSERT_EQ(target.v.count, 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(target.v.items[i], &c[i]);

    // Assigning an empty vector also gives up the array of the target: capacity goes to 0, not
    // only the count.
    Vec empty(0);
    ASSERT_EQ(PTRVEC_Assign(&target.v, &empty.v), 1);
    EXPECT_EQ(target.v.count, 0u);
    EXPECT_EQ(target.v.capacity, 0u);
    EXPECT_EQ(target.v.items, nullptr);
}

// The model check: same elements in the same order, count within capacity.
void ExpectSame(const PtrVector &v, const std::vector<PtrVecItem *> &model)
{
    // The count is compared first so that the loop cannot index past the vector's elements. A
    // fatal assertion here leaves only this helper, and the calling test carries on.
    ASSERT_EQ(v.count, model.size());
    ASSERT_LE(v.count, v.capacity);
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(v.items[i], model[i]) << "slot " << i;
}

TEST(PtrVec, RandomOperationsMatchAStdVector)
{
    // The fixed seed gives the same sequence on each run, so a failing step can be repeated.
    std::mt19937 rng(20261218);
    // With only 16 objects for thousands of steps the same pointer turns up in several slots. The
    // vector therefore has to borrow.
    Counted pool[16];
    PtrVector v = PTRVEC_EMPTY;
    v.ownsElements = 0;
    std::vector<PtrVecItem *> model;
    for (int step = 0; step < 5000; ++step) {
        PtrVecItem *p = &pool[rng() % 16];
        switch (rng() % 5) {
        case 0:
            ASSERT_EQ(PTRVEC_Append(&v, p), 1);
            model.push_back(p);
            break;
        case 1: {
            // The new size lies between 0 and 39, so this step shrinks as well as grows. The fill
            // pointer matters only for slots added by growth, as with resize on the model.
            uint32_t n = rng() % 40;
            bool filled = rng() % 2 != 0;
            ASSERT_EQ(PTRVEC_Resize(&v, n, filled ? &p : nullptr), 1);
            model.resize(n, filled ? p : nullptr);
            break;
        }
        case 2: {
            uint32_t c = rng() % 40;
            ASSERT_EQ(PTRVEC_SetCapacityEx(&v, c, PTRVEC_RELEASE_NEVER), 1);
            // A capacity below the count cuts off the tail, while a larger one leaves the elements
            // alone. Either way the capacity is exactly the one asked for, without spare room.
            if (c < model.size())
                model.resize(c);
            EXPECT_EQ(v.capacity, c);
            break;
        }
        case 3:
            if (!model.empty()) {
                uint32_t at = uint32_t(rng() % model.size());
                uint32_t n = uint32_t(rng() % 4);
                PTRVEC_EraseRange(&v, at, n);
                // The range may run past the end and is then clipped. With 5 elements, at 4 and n
                // 3, the model erases from 4 to min(5, 7) = 5, one element, and EraseRange has to
                // do the same.
                model.erase(model.begin() + at, model.begin() + std::min<size_t>(model.size(), at + n));
            }
            break;
        default: {
            // The copy is made from whatever state the earlier steps left, including an empty
            // vector, and is destroyed at once without touching the elements.
            PtrVector copy = PTRVEC_EMPTY;
            copy.ownsElements = 0;
            ASSERT_EQ(PTRVEC_Assign(&copy, &v), 1);
            ExpectSame(copy, model);
            PTRVEC_Destroy(&copy);
            break;
        }
        }
        ExpectSame(v, model);
    }
    PTRVEC_Destroy(&v);
}

// An operation whose allocation is refused answers 0 (or ok 0) and leaves
// the vector as it was.
TEST(PtrVec, EveryRefusedAllocationLeavesAConsistentVector)
{
    Counted a, b, c;
    using Op = int (*)(PtrVector *, PtrVecItem *);
    struct Row {
        const char *name;
        Op op;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer Op. Each one
    // returns 0 when its allocation was refused.
    const Row rows[] = {
        {"append", [](PtrVector *v, PtrVecItem *p) { return PTRVEC_Append(v, p); }},
        {"resize", [](PtrVector *v, PtrVecItem *p) { return PTRVEC_Resize(v, 20, &p); }},
        {"capacity", [](PtrVector *v, PtrVecItem *) { return PTRVEC_SetCapacity(v, 7); }},
        {"capacityEx", [](PtrVector *v, PtrVecItem *) { return PTRVEC_SetCapacityEx(v, 1, PTRVEC_RELEASE_NEVER); }},
        {"assign",
         [](PtrVector *v, PtrVecItem *) {
             PtrVector copy = PTRVEC_EMPTY;
             copy.ownsElements = 0;
             // Here v is only the source. The refusal hits the new copy, which must report the
             // same result in ok and stay empty.
             int r = PTRVEC_Assign(&copy, v);
             EXPECT_EQ(r, copy.ok);
             if (r == 0) {
                 EXPECT_EQ(copy.count, 0u);
             }
             PTRVEC_Destroy(&copy);
             return r;
         }},
        {"init",
         [](PtrVector *, PtrVecItem *) {
             PtrVector fresh = PTRVEC_EMPTY;
             PTRVEC_Init(&fresh, 6);
             // The outcome of Init is read from ok, which stands in for a return value in this
             // row.
             int r = fresh.ok;
             EXPECT_LE(fresh.count, fresh.capacity);
             PTRVEC_Destroy(&fresh);
             return r;
         }},
    };
    // Every operation takes at most one block, so refusing the next one
    // refuses each allocation it makes.
    for (const Row &r : rows) {
        PtrVector v = PTRVEC_EMPTY;
        v.ownsElements = 0;
        PTRVEC_Append(&v, &a);
        // The append row relies on these two elements filling the array: a third append that found
        // room would allocate nothing and answer 1.
        PTRVEC_Append(&v, &b);
        std::vector<PtrVecItem *> before(v.items, v.items + v.count);
        // The refusal is armed directly before the operation and lifted directly after it, so the
        // setup appends of the next row are not hit.
        MEM_TestFailNextAllocs(1);
        int result = r.op(&v, &c);
        MEM_TestFailNextAllocs(0);
        EXPECT_EQ(result, 0) << r.name;
        ExpectSame(v, before);
        PTRVEC_Destroy(&v);
    }
}

} // namespace
