// Allocation wrappers, block pools, the temporary-allocation table and the raw
// memory helpers.
#include "core/interp/mem.h"

#include "core/interp/err.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kOutOfMemory = "FATAL ERROR: out of memory";
constexpr const char *kOutOfTempMemory = "FATAL ERROR: out of temporary memory";

// Entries 0 to count - 1 are in use, oldest first.
struct TempAllocTable {
    void *entries[MEM_TEMP_TABLE_SIZE];
    int count;
};

TempAllocTable g_temp;

// Heap requests still to fail (test hook).
int g_failNext = 0;

bool FailInjected()
{
    if (g_failNext <= 0)
        return false;
    --g_failNext;
    return true;
}

// Every heap request of the wrappers goes through these two.
void *HeapAlloc(size_t size)
{
    if (FailInjected())
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

void *HeapRealloc(void *block, size_t size)
{
    if (FailInjected())
        return nullptr;
    return std::realloc(block, size != 0 ? size : 1);
}

char *BlockData(MemPool *block)
{
    return reinterpret_cast<char *>(block + 1);
}

// One heap block of a header and dataSize bytes; current at the data start.
MemPool *NewBlock(uint64_t dataSize, uint64_t blockSize, uint64_t threshold, uint8_t flag)
{
    void *raw = HeapAlloc(sizeof(MemPool) + dataSize);
    if (raw == nullptr)
        return nullptr;
    MemPool *block = static_cast<MemPool *>(raw);
    block->current = BlockData(block);
    block->end = block->current + dataSize;
    block->threshold = threshold;
    block->blockSize = blockSize;
    block->flag = flag;
    block->next = nullptr;
    return block;
}

// The next n bytes of a block that has them.
void *Bump(MemPool *block, uint64_t n)
{
    void *p = block->current;
    block->current += n;
    return p;
}

// A block made for one large request and linked behind the head (step 2 of
// MEM_PoolAlloc): threshold 0 inside a pool whose threshold is not 0.
bool IsSeparateBlock(const MemPool *block, uint64_t poolThreshold)
{
    return poolThreshold != 0 && block->threshold == 0;
}

} // namespace

void *MEM_Alloc(size_t size)
{
    return HeapAlloc(size);
}

void *MEM_AllocChecked(size_t size)
{
    void *p = HeapAlloc(size);
    if (p == nullptr)
        MEM_FatalOutOfMemory();
    return p;
}

void MEM_FatalOutOfMemory()
{
    ERR_ShowFatal(kOutOfMemory);
    ERR_Abort(nullptr);
}

void MEM_ReportOutOfMemory()
{
    ERR_ShowFatal(kOutOfMemory);
}

void MEM_FreePtr(void **ptr)
{
    std::free(*ptr);
    *ptr = nullptr;
}

char *MEM_ReplaceString(char *str, const char *text)
{
    if (text == nullptr || *text == '\0')
        return str;
    size_t len = std::strlen(text);
    char *grown = static_cast<char *>(HeapRealloc(str, len + 1));
    if (grown != nullptr) {
        std::memcpy(grown, text, len + 1);
        return grown;
    }
    // realloc left the old block alone; it holds at least its own text.
    MEM_ReportOutOfMemory();
    if (str != nullptr) {
        size_t room = std::strlen(str);
        size_t n = len < room ? len : room;
        std::memcpy(str, text, n);
        str[n] = '\0';
    }
    return str;
}

// ---------------------------------------------------------------------------
// Block pools

MemPool *MEM_PoolCreate(uint64_t blockSize, uint64_t threshold, uint8_t flag)
{
    if (blockSize == 0) {
        blockSize = MEM_POOL_DEFAULT_BLOCK;
        threshold = MEM_POOL_DEFAULT_THRESHOLD;
    }
    return NewBlock(blockSize, blockSize, threshold, flag);
}

void *MEM_PoolAlloc(MemPool **pool, uint64_t n)
{
    MemPool *h = *pool;
    uint64_t freeBytes = static_cast<uint64_t>(h->end - h->current);
    if (n <= freeBytes)
        return Bump(h, n);
    if (h->threshold != 0 && freeBytes >= h->threshold) {
        // Keep the head: its free space is still worth using. The request
        // gets a separate block of its own size behind it.
        MemPool *b = NewBlock(n, n, 0, 0);
        if (b == nullptr)
            return nullptr;
        b->next = h->next;
        h->next = b;
        return Bump(b, n);
    }
    // A new head: a regular block, or for a request of at least a block's
    // size one of exactly n bytes, full at once.
    MemPool *b = NewBlock(n < h->blockSize ? h->blockSize : n, h->blockSize, h->threshold, h->flag);
    if (b == nullptr)
        return nullptr;
    b->next = h;
    *pool = b;
    return Bump(b, n);
}

void MEM_PoolReset(MemPool **pool)
{
    MemPool *h = *pool;
    uint64_t blockSize = h->blockSize;
    uint64_t threshold = h->threshold;
    uint8_t flag = h->flag;

    // The first block is the oldest one that is not a separate large block:
    // a large block linked behind a pool's only block ends the chain, but it
    // is not the pool's first block.
    MemPool *first = nullptr;
    for (MemPool *b = h; b != nullptr; b = b->next)
        if (!IsSeparateBlock(b, threshold))
            first = b;

    for (MemPool *b = h; b != nullptr;) {
        MemPool *next = b->next;
        if (b != first)
            std::free(b);
        b = next;
    }

    if (first != nullptr && first->blockSize == blockSize && first->threshold == threshold &&
        static_cast<uint64_t>(first->end - BlockData(first)) == blockSize) {
        first->current = BlockData(first);
        first->next = nullptr;
        *pool = first;
        return;
    }
    if (first != nullptr) {
        flag = first->flag;
        std::free(first);
    }
    *pool = nullptr;
    MemPool *fresh = NewBlock(blockSize, blockSize, threshold, flag);
    if (fresh == nullptr)
        MEM_FatalOutOfMemory();
    *pool = fresh;
}

void MEM_PoolDestroy(MemPool **pool)
{
    for (MemPool *b = *pool; b != nullptr;) {
        MemPool *next = b->next;
        std::free(b);
        b = next;
    }
    *pool = nullptr;
}

// ---------------------------------------------------------------------------
// Temporary allocations

void MEM_TempTableInit()
{
    g_temp.count = 0;
}

void *MEM_TempAllocTry(size_t size)
{
    if (g_temp.count >= MEM_TEMP_TABLE_SIZE)
        return nullptr;
    void *p = HeapAlloc(size);
    if (p != nullptr)
        g_temp.entries[g_temp.count++] = p;
    return p;
}

void *MEM_TempAlloc(size_t size)
{
    void *p = MEM_TempAllocTry(size);
    if (p == nullptr) {
        ERR_ShowFatal(kOutOfTempMemory);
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

// ---------------------------------------------------------------------------
// Raw memory helpers

size_t MEM_Compare(const void *a, const void *b, size_t n)
{
    const auto *pa = static_cast<const unsigned char *>(a);
    const auto *pb = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return n - i;
    return 0;
}

uint32_t MEM_FindByte(const void *buffer, uint8_t value, size_t n)
{
    const void *hit = n != 0 ? std::memchr(buffer, value, n) : nullptr;
    if (hit == nullptr)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<const unsigned char *>(hit) -
                                 static_cast<const unsigned char *>(buffer));
}

int64_t MEM_FindByteBackward(const void *buffer, uint8_t value, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(buffer);
    for (size_t i = n; i > 0; --i)
        if (p[i - 1] == value)
            return static_cast<int64_t>(i - 1);
    return -1;
}

uint32_t *MEM_Fill32(uint32_t *dst, uint32_t value, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dst[i] = value;
    return dst;
}

uint16_t *MEM_Fill16(uint16_t *dst, uint16_t value, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dst[i] = value;
    return dst;
}

void MEM_TestFailNextAllocs(int count)
{
    g_failNext = count;
}

void *MEM_TestTempBlock(int i)
{
    return i >= 0 && i < g_temp.count ? g_temp.entries[i] : nullptr;
}
