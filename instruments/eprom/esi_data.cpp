// ESI.Data: Data.Set, and the memory behind Data.LOAD, SAVE and COPY. The
// image formats hand their blocks to the callbacks here, which read and
// write emulation memory through the target memory access.
#include "instruments/eprom/esi.h"

#include <algorithm>
#include <cstring>

#include "core/interp/err.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/loaders/img.h"
#include "instruments/mapper/map_region.h"
#include "link/emu.h"

namespace {

// The window of a LOAD or SAVE and where a SAVE reads next.
struct LoadWindow {
    ParAddress start{.type = 1, .address = 0, .access = MAP_ACCESS_TARGET};
    uint32_t end = 0xFFFFFFFF;
    uint64_t cursor = 0;
    bool cursorDone = false;
    bool romRanges = false; // a SAVE without a window reads the ROM ranges
};
// Shared by all the block callbacks below: a setup fills it, reads advance its cursor and writes
// only look at start and end. One load or save can run at a time.
LoadWindow g_window;
// Not part of the window, so neither a setup nor a reset changes it; it holds until the next
// ESI_SetLoadVerify.
bool g_loadVerify = false;

void ResetWindow(ImageContext &)
{
    g_window = LoadWindow{};
}

void Setup(ImageContext &ctx, uint32_t, const MapAddressArgument &window, bool save)
{
    // Starting from the defaults drops the cursor, cursorDone and romRanges of an earlier
    // transfer.
    g_window = LoadWindow{};
    switch (window.kind) {
    case MapAddressArgument::Address:
        g_window.start = window.start;
        break;
    case MapAddressArgument::Range:
        g_window.start = window.start;
        // The end is inclusive, and one below the start is raised to it: 0x1000 to 0x0FFF becomes
        // the single byte at 0x1000.
        g_window.end = uint32_t(std::max<uint64_t>(window.end, window.start.address));
        break;
    case MapAddressArgument::None:
        if (save) {
            bool any = false;
            for (const MapRegion *r : MAP_Regions())
                any = any || ((r->attributes & MAP_ROM) && !(r->attributes & MAP_GAP));
            if (!any)
                ERR_Abort("#emu_errnomap");
            g_window.romRanges = true;
        }
        break;
    }
    g_window.cursor = g_window.start.address;
    ctx.base = g_window.start.address;
}

int WriteBlock(ImageContext &ctx, uint32_t space, uint32_t offset, const uint8_t *bytes, uint32_t count)
{
    uint32_t n = 0;
    uint32_t result = ESI_WriteBlock(space, offset, bytes, count, &n);
    ctx.dropped += count - n; // past the window's end
    return int(result);
}

// The next ROM range at or after the cursor: its first address there and
// its end.
bool NextRom(uint64_t cursor, uint64_t *at, uint64_t *end)
{
    // The first match in list order wins, so the cursor passes over a range that is listed after a
    // higher one.
    for (const MapRegion *r : MAP_Regions()) {
        if (!(r->attributes & MAP_ROM) || (r->attributes & MAP_GAP) || r->end.offset < cursor)
            continue;
        *at = std::max<uint64_t>(cursor, r->start.offset);
        *end = r->end.offset;
        return true;
    }
    return false;
}

int ReadBlock(ImageContext &, uint32_t space, uint64_t *address, uint8_t *bytes, uint32_t *count)
{
    if (!g_window.romRanges)
        return int(ESI_ReadBlock(space, address, bytes, count));
    uint64_t at = 0, end = 0;
    if (g_window.cursorDone || !NextRom(g_window.cursor, &at, &end)) {
        *count = 0;
        return 0;
    }
    // A block stops at its range's end, so one read never spans two ranges: with 4096 bytes asked
    // at 0x8F00 in a range ending at 0x8FFF, 0x100 are read and the next call looks for the
    // following range.
    uint32_t n = uint32_t(std::min<uint64_t>(*count, end - at + 1));
    ParAddress from = g_window.start;
    from.address = at;
    if (EMU_ReadMemory(from, bytes, n) != EMU_STATUS_DONE)
        EMU_RaiseError();
    *address = at;
    *count = n;
    g_window.cursor = at + n;
    g_window.cursorDone = at + n > 0xFFFFFFFFull;
    return 1;
}

ImageContext &Context()
{
    static ImageContext ctx = [] {
        ImageContext c;
        c.setup = Setup;
        c.writeBlock = WriteBlock;
        c.readBlock = ReadBlock;
        c.resetWindow = ResetWindow;
        return c;
    }();
    return ctx;
}

} // namespace

ImageContext &ESI_ImageContext()
{
    return Context();
}

void ESI_SetLoadVerify(bool verify)
{
    g_loadVerify = verify;
}

void ESI_LoadSetup(const MapAddressArgument &window)
{
    Setup(Context(), IMG_SPACE_DATA, window, false);
}

uint32_t ESI_WriteBlock(uint32_t space, uint32_t offset, const uint8_t *bytes, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (space & 0xFF00)
        return 0;
    // Added in 64 bits so that an offset past the top cannot wrap to low memory: 0xFFFFFFF0 + 0x20
    // gives 0x100000010, which is beyond any window end.
    uint64_t address = g_window.start.address + uint64_t(offset);
    if (address > g_window.end)
        return 0;
    // With the end at 0x10FF, 0x20 bytes for 0x10F0 are cut to 0x10; the result is then 0 and
    // WriteBlock adds the other 0x10 to the dropped count.
    uint64_t n = std::min<uint64_t>(count, uint64_t(g_window.end) - address + 1);
    ParAddress at = g_window.start;
    at.address = address;
    // A failed write raises: a load must not report bytes it lost.
    EMU_WriteMemoryOrRaise(at, n, 1, 1, bytes, g_loadVerify);
    *written = uint32_t(n);
    return n < count ? 0 : 1;
}

uint32_t ESI_ReadBlock(uint32_t space, uint64_t *address, uint8_t *bytes, uint32_t *count)
{
    if (space & 0xFF00)
        return 0;
    if (g_window.cursorDone || g_window.cursor > g_window.end) {
        *count = 0;
        return 0;
    }
    uint32_t n = uint32_t(std::min<uint64_t>(*count, uint64_t(g_window.end) - g_window.cursor + 1));
    ParAddress at = g_window.start;
    at.address = g_window.cursor;
    if (EMU_ReadMemory(at, bytes, n) != EMU_STATUS_DONE)
        EMU_RaiseError();
    *address = g_window.cursor;
    *count = n;
    g_window.cursor += n;
    // After the byte at 0xFFFFFFFF the cursor is 0x100000000, which marks the end of the 32-bit
    // space.
    g_window.cursorDone = g_window.cursor > 0xFFFFFFFFull;
    return 1;
}

std::vector<uint32_t> ESI_FillChunks(uint64_t bytes, uint32_t patternLength)
{
    std::vector<uint32_t> chunks;
    while (bytes) {
        uint32_t chunk = uint32_t(std::min<uint64_t>(bytes, EMU_DATA_SIZE));
        // Whole patterns keep each following chunk in phase, as every fill starts with the
        // pattern's first byte. 10000 bytes with a 3-byte pattern give 4095, 4095, 1809 and 1.
        if (patternLength && chunk > patternLength)
            chunk -= chunk % patternLength;
        chunks.push_back(chunk);
        bytes -= chunk;
    }
    return chunks;
}

bool ESI_SetData(const ParAddress &start, uint64_t end, bool range, const uint8_t *data, uint32_t n, bool verify)
{
    if (n == 0)
        return true;
    if (!range) {
        EMU_WriteMemoryOrRaise(start, n, 1, 1, data, verify);
        return true;
    }
    ParAddress at = start;
    // The end is inclusive, hence the + 1, and must not lie below the start because the difference
    // is unsigned.
    for (uint32_t chunk : ESI_FillChunks(end - start.address + 1, n)) {
        EMU_FillMemory(at, at.address + chunk - 1, n, 1, 1, data, verify);
        at.address += chunk;
        // Tested after each chunk, so chunks already filled stay written when a break ends the
        // command.
        if (WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            return false;
        }
    }
    return true;
}
