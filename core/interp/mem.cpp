// Allocation wrappers, block pools and the temporary-allocation table.
#include "core/interp/mem.h"

#include "core/interp/err.h"

#include <cstdlib>

namespace {

struct TempAllocTable {
    void *entries[MEM_TEMP_TABLE_SIZE];
    int count;
};

TempAllocTable g_temp;

} // namespace

void *MEM_Alloc(size_t size)
{
    return std::malloc(size);
}

void *MEM_AllocChecked(size_t size)
{
    void *p = std::malloc(size);
    if (p == nullptr)
        MEM_FatalOutOfMemory();
    return p;
}

void MEM_FatalOutOfMemory()
{
    ERR_ShowFatal("FATAL ERROR: out of memory");
    ERR_Abort(nullptr);
}

void MEM_ReportOutOfMemory()
{
    ERR_ShowFatal("FATAL ERROR: out of memory");
}

void MEM_FreePtr(void **ptr)
{
    std::free(*ptr);
    *ptr = nullptr;
}

void MEM_TempTableInit()
{
    g_temp.count = 0;
}

void *MEM_TempAllocTry(size_t size)
{
    if (g_temp.count >= MEM_TEMP_TABLE_SIZE)
        return nullptr;
    void *p = std::malloc(size);
    if (p != nullptr)
        g_temp.entries[g_temp.count++] = p;
    return p;
}

void *MEM_TempAlloc(size_t size)
{
    void *p = MEM_TempAllocTry(size);
    if (p == nullptr) {
        ERR_ShowFatal("FATAL ERROR: out of temporary memory");
        ERR_Abort(nullptr);
    }
    return p;
}

void MEM_TempFree(void *block)
{
    for (int i = g_temp.count - 1; i >= 0; --i) {
        if (g_temp.entries[i] == block) {
            std::free(block);
            for (int j = i + 1; j < g_temp.count; ++j)
                g_temp.entries[j - 1] = g_temp.entries[j];
            --g_temp.count;
            return;
        }
    }
}

void MEM_TempFreeAll()
{
    for (int i = 0; i < g_temp.count; ++i)
        std::free(g_temp.entries[i]);
    g_temp.count = 0;
}

int MEM_TempCount()
{
    return g_temp.count;
}
