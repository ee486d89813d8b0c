// MEM_: core allocation wrappers, block pools and temporary allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Fixed capacity of the temporary-allocation table.
constexpr int MEM_TEMP_TABLE_SIZE = 1000;

void *MEM_Alloc(size_t size);
// On failure: "FATAL ERROR: out of memory" and the command is aborted.
void *MEM_AllocChecked(size_t size);
[[noreturn]] void MEM_FatalOutOfMemory();
void MEM_ReportOutOfMemory();
// Frees *ptr (null allowed) and sets it to null.
void MEM_FreePtr(void **ptr);

// Temporary blocks, freed together after every main-loop and script step.
void MEM_TempTableInit();
void *MEM_TempAlloc(size_t size);
void *MEM_TempAllocTry(size_t size);
void MEM_TempFree(void *block);
void MEM_TempFreeAll();
// Number of temporary blocks registered now.
int MEM_TempCount();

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
