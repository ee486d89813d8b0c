// PTRVEC_: the growable vector of pointers that holds preference entries,
// the lines of preference files and script breakpoints. A plain structure
// with free functions: it holds pointers and knows nothing of what they
// point to, apart from releasing the elements of an owning vector.
//
//   count     u32  elements in use (slots 0 .. count-1)
//   capacity  u32  slots of the item array
//   items          array of capacity pointers, null when capacity is 0
//   ok        u8   1 while usable as built; 0 after PTRVEC_Init or
//                  PTRVEC_Assign could not get their memory
//   ownsElements u8 1: PTRVEC_Destroy (and PTRVEC_SetCapacityEx on request)
//                  releases the elements
//
// Invariant: count <= capacity. A refused heap block never ends the program
// here: the operations answer 0 and leave the vector consistent.
// Sources: ptrvec.cpp, trie.cpp.
#pragma once

#include <cstdint>

// Base of the elements a vector may own: an owned element is released
// through its deleting destructor, so only separately allocated objects of
// a type derived from this one go into an owning vector.
struct PtrVecItem {
    virtual ~PtrVecItem() = default;
};

struct PtrVector {
    uint32_t count;
    uint32_t capacity;
    PtrVecItem **items;
    uint8_t ok;
    uint8_t ownsElements;
};

// A statically defined vector: empty, usable, owning its elements.
constexpr PtrVector PTRVEC_EMPTY = {0, 0, nullptr, 1, 1};

// Empties the fields (ok 1), then capacity n and count n with null slots;
// ownsElements stays. A failed allocation sets ok to 0.
void PTRVEC_Init(PtrVector *vec, uint32_t n);
// New capacity; elements beyond it are dropped without being released.
// 1, or 0 when the heap refused (the vector keeps its array and elements;
// an empty vector may already have released its spare array).
int PTRVEC_SetCapacity(PtrVector *vec, uint32_t capacity);
// Release modes of PTRVEC_SetCapacityEx for the elements cut off.
enum : int {
    PTRVEC_RELEASE_IF_OWNED = 0,
    PTRVEC_RELEASE_ALWAYS = 1,
    PTRVEC_RELEASE_NEVER = 2,
};
// Releases the elements the new capacity cuts off (ascending) when the mode
// says so, then PTRVEC_SetCapacity.
int PTRVEC_SetCapacityEx(PtrVector *vec, uint32_t capacity, int mode);
// New count; growing past the capacity sets it to n + (n + 1) / 2. New slots
// take *fill (null without fill); a smaller n drops elements unreleased.
// 1, or 0 when the heap refused (nothing changed).
int PTRVEC_Resize(PtrVector *vec, uint32_t n, PtrVecItem *const *fill);
// The target becomes a copy of the source's pointers (elements shared);
// 1, or 0 with the target's ok cleared and the target empty.
int PTRVEC_Assign(PtrVector *target, const PtrVector *source);
// Releases the elements when owned and the array; count, capacity and
// items become 0, ok and ownsElements stay.
void PTRVEC_Destroy(PtrVector *vec);
// Appends one element (a resize to count + 1): 1, or 0 when the heap refused.
inline int PTRVEC_Append(PtrVector *vec, PtrVecItem *item)
{
    return PTRVEC_Resize(vec, vec->count + 1, &item);
}
// Removes n elements at index, releasing them first when the vector owns them.
void PTRVEC_EraseRange(PtrVector *vec, uint32_t index, uint32_t n);
