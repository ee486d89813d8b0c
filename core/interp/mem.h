// MEM_: core allocation wrappers, block pools, temporary allocations and the
// raw memory helpers.
// Sources: mem.cpp, mem_usage.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Fixed capacity of the temporary-allocation table.
constexpr int MEM_TEMP_TABLE_SIZE = 1000;
// Data size of a pool block when MEM_PoolCreate is given 0.
constexpr uint64_t MEM_POOL_DEFAULT_BLOCK = 0x100000;
// Large-request threshold that a default-sized pool always gets.
constexpr uint64_t MEM_POOL_DEFAULT_THRESHOLD = 0x10000;

void *MEM_Alloc(size_t size);
// On failure: "FATAL ERROR: out of memory" and the command is aborted.
void *MEM_AllocChecked(size_t size);
[[noreturn]] void MEM_FatalOutOfMemory();
// Shows the out-of-memory text only; the caller copes.
void MEM_ReportOutOfMemory();
// Frees *ptr (null allowed) and sets it to null.
void MEM_FreePtr(void **ptr);
// Resizes the heap string str (null allowed) to hold text and copies it in;
// a null or empty text leaves str unchanged. When the heap fails, the
// out-of-memory text is shown and as much of text as fits into the old block
// (strlen(str) characters) is copied. Returns the string to keep.
char *MEM_ReplaceString(char *str, const char *text);
// The host's memory load in thousandths (larger of physical and virtual).
uint32_t MEM_GetUsagePermille();

// A block pool. Each block is one heap allocation: this header, then the
// data. The pool is named by a pointer to its head (newest) block:
//
//   pool -> [head | data ...] -> next -> [older | data ...] -> ... -> null
//
// Allocation is a pointer bump without alignment: records taken from a pool
// must not need more alignment than their sizes give.
struct MemPool {
    char *current;      // next free byte of this block
    char *end;          // end of this block's data
    uint64_t threshold; // large-request threshold, 0 = none
    uint64_t blockSize; // data size of a regular block of the pool
    uint8_t flag;       // owner's flag, carried into new blocks
    MemPool *next;      // older block, null at the end of the chain
};

// A pool of one block of blockSize bytes (0: 1 MiB with a 64 KiB threshold
// whatever threshold says); null when the heap fails.
MemPool *MEM_PoolCreate(uint64_t blockSize, uint64_t threshold, uint8_t flag);
// n bytes from the pool; *pool may change to a new head block. Null when the
// heap fails.
void *MEM_PoolAlloc(MemPool **pool, uint64_t n);
// Frees every block but the pool's first one, which is rewound and becomes
// the head again. Out of memory while re-creating the pool aborts.
void MEM_PoolReset(MemPool **pool);
// Frees every block of the pool (null allowed) and sets *pool to null.
void MEM_PoolDestroy(MemPool **pool);

// Temporary blocks, freed together after every main-loop and script step.
void MEM_TempTableInit();
// On a full table or heap failure: "FATAL ERROR: out of temporary memory"
// and the command is aborted.
void *MEM_TempAlloc(size_t size);
// As MEM_TempAlloc, but null instead of the abort.
void *MEM_TempAllocTry(size_t size);
// Frees a registered block (others are ignored); later entries keep their order.
void MEM_TempFree(void *block);
void MEM_TempFreeAll();
// Number of temporary blocks registered now.
int MEM_TempCount();

// 0 when the n bytes are equal, else n minus the offset of the first difference.
size_t MEM_Compare(const void *a, const void *b, size_t n);
// Offset of the first byte equal to value in n bytes, or 0xFFFFFFFF.
uint32_t MEM_FindByte(const void *buffer, uint8_t value, size_t n);
// Offset of the last byte equal to value in the first n bytes, or -1.
int64_t MEM_FindByteBackward(const void *buffer, uint8_t value, size_t n);
// Fill n 32-bit or 16-bit words; return dst.
uint32_t *MEM_Fill32(uint32_t *dst, uint32_t value, size_t n);
uint16_t *MEM_Fill16(uint16_t *dst, uint16_t value, size_t n);

// Test hook: the next count heap requests of these wrappers (plain, checked,
// temporary, pool blocks, string resizes) fail as if memory had run out.
// 0 switches the failure off again.
void MEM_TestFailNextAllocs(int count);
// Test hook: the i-th registered temporary block, oldest first (null outside).
void *MEM_TestTempBlock(int i);

// Read and write a 64-bit value through an address of any alignment (the
// 64-bit fields of instrument record files).
inline uint64_t MEM_Load64(const void *address)
{
    uint64_t v;
    std::memcpy(&v, address, sizeof v);
    return v;
}

inline void MEM_Store64(void *address, uint64_t v)
{
    std::memcpy(address, &v, sizeof v);
}
