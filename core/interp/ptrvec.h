// PTRVEC_: the growable vector of pointers that holds preference entries and
// script breakpoints.
#pragma once

#include <cstdint>

// Base of the items a vector may own: destroyed through their deleting
// destructor.
struct PtrVecItem {
    virtual ~PtrVecItem() = default;
};

struct PtrVector {
    uint32_t count;
    uint32_t capacity;
    PtrVecItem **items;
    bool ownsItems; // PTRVEC_Destroy deletes the items too
};

// Appends an item, growing the array; false when the heap fails.
bool PTRVEC_Append(PtrVector *vec, PtrVecItem *item);
// Deletes the items when the vector owns them, frees the array; count,
// capacity and array become 0.
void PTRVEC_Destroy(PtrVector *vec);
// Removes n items at index, deleting them first when the vector owns them.
void PTRVEC_EraseRange(PtrVector *vec, uint32_t index, uint32_t n);
