// Data.COPY through target memory access against a test map whose
// emulation memory is one array.
#include "image_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/interp/err.h"
#include "instruments/loaders/img.h"
#include "link/emu.h"

namespace {

// The test target's whole emulation memory: the index is the target address, and its size decides
// which addresses Map accepts.
std::vector<uint8_t> g_memory;

// Maps an address to itself, with the span running to the end of the array: 0x3F00 in 0x4000 bytes
// gives 0x100. From the end on, access is 0, which means no emulation memory.
EmuMapping Map(const ParAddress &a)
{
    if (a.address < g_memory.size())
        return EmuMapping{.mapped = uint32_t(a.address), .access = EMU_ACCESS_EMULATION | 1u,
                          .span = g_memory.size() - a.address};
    return EmuMapping{.mapped = uint32_t(a.address), .access = 0, .span = 0};
}

// Does no range check itself; it relies on the caller staying within the span that Map returned.
uint8_t Modules(MemAccessRequest *b)
{
    if (b->code == EMU_CODE_WRITE)
        std::memcpy(g_memory.data() + b->address, b->data, b->count);
    else
        std::memcpy(b->data, g_memory.data() + b->address, b->count);
    return EMU_STATUS_DONE;
}

void Mode(int) {}
bool Running()
{
    return false;
}

constexpr EmuMapperOps kMapper = {.map = Map, .moduleAccess = Modules, .setSystemMode = Mode, .targetRunning = Running};

ParAddress At(uint64_t a)
{
    return ParAddress{.type = 1, .address = a, .access = PAR_CLASS_C};
}

class ImageCopyTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        Reset();
    }
    // Multiplying by 13 alone repeats every 256 bytes. The i / 256 term makes equal offsets in
    // neighbouring pages differ, so a chunk taken from the wrong page shows up.
    void Reset()
    {
        g_memory.assign(0x4000, 0);
        for (size_t i = 0; i < g_memory.size(); ++i)
            g_memory[i] = uint8_t(i * 13 + i / 256);
        EMU_InstallMapper(&kMapper);
        EMU_ResetErrorState();
    }
    void TearDown() override
    {
        EMU_InstallMapper(nullptr);
        EMU_ResetErrorState();
        ImageTest::TearDown();
    }
};

TEST_F(ImageCopyTest, OverlappingRangesCopyLikeMemmove)
{
    struct Case {
        uint64_t start, end, dest;
    } cases[] = {
        {0x100, 0x1FF, 0x180},   // downward
        {0x180, 0x27F, 0x100},   // upward
        {0x0, 0x1FFF, 0x800},    // more than one chunk, overlapping
        {0x1000, 0x2FFF, 0x0},   // more than one chunk, upward
        {0x10, 0x10, 0x11},      // one byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // Each copy changes g_memory, so the pattern has to be restored before the next
        // expectation is taken from it.
        Reset();
        std::vector<uint8_t> expect = g_memory;
        std::memmove(expect.data() + c.dest, expect.data() + c.start, c.end - c.start + 1);
        EXPECT_EQ(IMG_Copy(At(c.start), c.end, At(c.dest)), ImageResult::Done);
        EXPECT_TRUE(g_memory == expect);
    }
}

TEST_F(ImageCopyTest, CopyOutOfEmulationMemoryRaises)
{
    std::string key;
    try {
        // The source is the last 0x100 mapped bytes, so only the destination, beyond 0x4000, can
        // raise the key.
        IMG_Copy(At(0x3F00), 0x3FFF, At(0x5000));
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#emu_errnomap");
}

} // namespace
