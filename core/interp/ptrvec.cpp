// The pointer vector: capacity changes copy the pointer array in one block;
// growth by half the new count keeps appends amortised constant.
#include "core/interp/ptrvec.h"

#include "core/interp/mem.h"

#include <cstring>

namespace {

// MEM_FreePtr takes the address of a void pointer, so the array goes through a local and items is
// nulled by hand. The count and capacity are left to the caller.
void FreeArray(PtrVector *vec)
{
    void *items = vec->items;
    MEM_FreePtr(&items);
    vec->items = nullptr;
}

void ReleaseRange(PtrVector *vec, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        delete vec->items[i];
        vec->items[i] = nullptr;
    }
}

} // namespace

void PTRVEC_Init(PtrVector *vec, uint32_t n)
{
    vec->count = 0;
    vec->capacity = 0;
    vec->items = nullptr;
    vec->ok = 1;
    // Reserving exactly n first means the resize finds room and does not grow by half. With n = 0
    // both calls return 1 at once and no array is allocated.
    if (PTRVEC_SetCapacity(vec, n) == 0 || PTRVEC_Resize(vec, n, nullptr) == 0)
        vec->ok = 0;
}

int PTRVEC_SetCapacity(PtrVector *vec, uint32_t capacity)
{
    if (capacity == vec->capacity)
        return 1;
    // An empty vector has nothing to carry over, so its spare array goes before the new one is
    // requested. Capacity drops to 0 with it, which keeps the fields consistent if the allocation
    // below is refused.
    if (vec->count == 0 && vec->items != nullptr) {
        FreeArray(vec);
        vec->capacity = 0;
    }
    PtrVecItem **items = nullptr;
    if (capacity != 0) {
        items = static_cast<PtrVecItem **>(MEM_Alloc(size_t(capacity) * sizeof(PtrVecItem *)));
        if (items == nullptr)
            return 0;
    }
    // Capacity 4 with count 6 keeps 4 pointers and drops the other 2 undeleted. When keep is 0 the
    // copy is skipped, because either array may then be null.
    uint32_t keep = capacity < vec->count ? capacity : vec->count;
    if (keep != 0)
        std::memcpy(items, vec->items, size_t(keep) * sizeof(PtrVecItem *));
    FreeArray(vec);
    vec->items = items;
    vec->count = keep;
    vec->capacity = capacity;
    return 1;
}

int PTRVEC_SetCapacityEx(PtrVector *vec, uint32_t capacity, int mode)
{
    if (capacity < vec->count &&
        (mode == PTRVEC_RELEASE_ALWAYS || (mode == PTRVEC_RELEASE_IF_OWNED && vec->ownsElements != 0))) {
        ReleaseRange(vec, capacity, vec->count);
        // The released elements leave the vector now, so that a failing
        // capacity change cannot leave their pointers behind.
        vec->count = capacity;
    }
    return PTRVEC_SetCapacity(vec, capacity);
}

int PTRVEC_Resize(PtrVector *vec, uint32_t n, PtrVecItem *const *fill)
{
    if (n == vec->count)
        return 1;
    if (n > vec->capacity) {
        // n = 10 gives 10 + 11 / 2 = 15 slots. The sum is formed in 64 bits because a large n
        // would wrap in 32, and the clamp brings it back into the range of capacity.
        uint64_t grown = uint64_t(n) + (uint64_t(n) + 1) / 2;
        if (grown > UINT32_MAX)
            grown = UINT32_MAX;
        if (PTRVEC_SetCapacity(vec, uint32_t(grown)) == 0)
            return 0;
    }
    for (uint32_t i = vec->count; i < n; ++i)
        vec->items[i] = fill != nullptr ? *fill : nullptr;
    vec->count = n;
    return 1;
}

int PTRVEC_Assign(PtrVector *target, const PtrVector *source)
{
    if (target->items != nullptr) {
        FreeArray(target);
        target->count = 0;
        target->capacity = 0;
    }
    if (source->count == 0)
        return 1;
    if (PTRVEC_SetCapacity(target, source->count) == 0) {
        target->ok = 0;
        return 0;
    }
    std::memcpy(target->items, source->items, size_t(source->count) * sizeof(PtrVecItem *));
    target->count = source->count;
    return 1;
}

void PTRVEC_Destroy(PtrVector *vec)
{
    if (vec->ownsElements != 0 && vec->items != nullptr)
        ReleaseRange(vec, 0, vec->count);
    FreeArray(vec);
    vec->count = 0;
    vec->capacity = 0;
}
