// An image context over host memory: sparse 64 KiB pages with a mark per
// byte, so that a save gives back exactly the bytes a load wrote.
#include "instruments/loaders/img.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr uint64_t kPageBits = 16;
constexpr uint64_t kPageSize = uint64_t(1) << kPageBits;

// One page of memory with a presence bit per byte, so a stored zero differs from a byte that was
// never written.
struct Page {
    uint8_t data[kPageSize];
    uint64_t present[kPageSize / 64];
    // The index counts within the page: for i = 70 it tests bit 6 of word 1.
    bool Has(uint64_t i) const { return (present[i >> 6] >> (i & 63)) & 1; }
};

} // namespace

// Pages are keyed by address >> 16, and the map's ascending order is what lets runs and saves walk
// memory upwards.
struct ImageRam {
    std::map<uint64_t, std::unique_ptr<Page>> pages;
    uint64_t start = 0;      // window start (absolute)
    uint64_t end = 0;        // window end, inclusive
    uint64_t cursor = 0;     // next address a save reads
    bool cursorDone = false; // the save passed the end of the address space
};

ImageRam *IMG_RamCreate()
{
    return new ImageRam;
}

void IMG_RamDestroy(ImageRam *ram)
{
    delete ram;
}

// Drops the contents only; the window and the save cursor keep their values.
void IMG_RamClear(ImageRam *ram)
{
    ram->pages.clear();
}

// Splits the bytes at page boundaries and creates pages on demand. Four bytes at 0x1FFFE put two
// at the end of page 1 and two at the start of page 2. Later writes replace earlier bytes.
void IMG_RamPut(ImageRam *ram, uint64_t address, const uint8_t *bytes, size_t n)
{
    while (n) {
        auto &slot = ram->pages[address >> kPageBits];
        if (!slot) {
            slot = std::make_unique<Page>();
            std::memset(slot->present, 0, sizeof slot->present);
        }
        uint64_t i = address & (kPageSize - 1);
        size_t take = size_t(std::min<uint64_t>(n, kPageSize - i));
        std::memcpy(slot->data + i, bytes, take);
        for (uint64_t k = i; k < i + take;) {
            // A word wholly covered by the write is marked in one go; the ragged ends go bit by
            // bit.
            if ((k & 63) == 0 && k + 64 <= i + take) {
                slot->present[k >> 6] = ~uint64_t(0);
                k += 64;
            } else {
                slot->present[k >> 6] |= uint64_t(1) << (k & 63);
                ++k;
            }
        }
        address += take;
        bytes += take;
        n -= take;
    }
}

std::vector<ImageRun> IMG_RamRuns(const ImageRam *ram)
{
    std::vector<ImageRun> runs;
    for (const auto &[index, page] : ram->pages) {
        for (uint64_t i = 0; i < kPageSize; ++i) {
            if (!page->Has(i))
                continue;
            uint64_t address = (index << kPageBits) + i;
            // Compares addresses, not pages, so a run continues across a page boundary and breaks
            // only at a gap.
            if (runs.empty() || runs.back().address + runs.back().bytes.size() != address)
                runs.push_back(ImageRun{.address = address, .bytes = {}});
            runs.back().bytes.push_back(char(page->data[i]));
        }
    }
    return runs;
}

namespace {

ImageRam &Ram(ImageContext &ctx)
{
    return *static_cast<ImageRam *>(ctx.owner);
}

void ResetWindow(ImageContext &ctx)
{
    ImageRam &ram = Ram(ctx);
    ram.start = 0;
    ram.end = IMG_OFFSET_LIMIT;
    ram.cursor = 0;
    ram.cursorDone = false;
}

// Sets the window and rewinds the save cursor to its start. A range whose end lies below its start
// shrinks to the single start byte.
void Setup(ImageContext &ctx, uint32_t, const MapAddressArgument &window, bool save)
{
    ImageRam &ram = Ram(ctx);
    switch (window.kind) {
    case MapAddressArgument::None:
        ram.start = 0;
        // A save without a window: whatever memory holds.
        ram.end = save ? ~uint64_t(0) : IMG_OFFSET_LIMIT;
        break;
    case MapAddressArgument::Address:
        ram.start = window.start.address;
        ram.end = ram.start + IMG_OFFSET_LIMIT;
        break;
    case MapAddressArgument::Range:
        ram.start = window.start.address;
        ram.end = std::max(window.end, ram.start);
        break;
    }
    ram.cursor = ram.start;
    ram.cursorDone = false;
    ctx.base = ram.start;
}

// The offset counts from the window start. Returns 1 if the whole block was stored, 0 if some of
// it fell past the window and was added to ctx.dropped.
int WriteBlock(ImageContext &ctx, uint32_t, uint32_t offset, const uint8_t *bytes, uint32_t count)
{
    ImageRam &ram = Ram(ctx);
    uint64_t address = ram.start + offset;
    if (count && address + count - 1 > IMG_OFFSET_LIMIT)
        IMG_RaiseTooHigh(ctx, std::max(address, IMG_OFFSET_LIMIT + 1));
    if (address > ram.end) {
        ctx.dropped += count;
        return 0;
    }
    // The end is inclusive, hence the + 1: with end 0x10F, 32 bytes at 0x100 store 16 and drop 16.
    uint64_t n = std::min<uint64_t>(count, ram.end - address + 1);
    IMG_RamPut(&ram, address, bytes, size_t(n));
    if (n < count) {
        ctx.dropped += count - n;
        return 0;
    }
    return 1;
}

// Hands out the next stretch of present bytes, at most *count long, and moves the cursor behind
// it. Gaps end a block and are skipped by the next call; 0 means nothing is left in the window.
int ReadBlock(ImageContext &ctx, uint32_t, uint64_t *address, uint8_t *bytes, uint32_t *count)
{
    ImageRam &ram = Ram(ctx);
    uint32_t want = *count;
    *count = 0;
    if (ram.cursorDone || ram.cursor > ram.end)
        return 0;
    auto it = ram.pages.lower_bound(ram.cursor >> kPageBits);
    // The first present byte at or after the cursor.
    uint64_t at = 0;
    bool found = false;
    for (; it != ram.pages.end() && !found; ++it) {
        uint64_t first = it->first << kPageBits;
        // Only the page holding the cursor is entered midway; later ones are searched from their
        // first byte.
        for (uint64_t i = ram.cursor > first ? ram.cursor - first : 0; i < kPageSize; ++i) {
            if (it->second->Has(i)) {
                at = first + i;
                found = true;
                break;
            }
        }
    }
    if (!found || at > ram.end)
        return 0;
    uint32_t n = 0;
    while (n < want && at + n <= ram.end) {
        uint64_t a = at + n;
        auto page = ram.pages.find(a >> kPageBits);
        if (page == ram.pages.end())
            break;
        uint64_t i = a & (kPageSize - 1);
        // Adding 1 only to a small distance keeps a window that spans the whole address space from
        // wrapping to 0.
        uint64_t toEnd = ram.end - a < kPageSize ? ram.end - a + 1 : kPageSize;
        uint64_t limit = std::min({kPageSize - i, uint64_t(want - n), toEnd});
        uint64_t k = 0;
        while (k < limit) {
            uint64_t at64 = i + k;
            if ((at64 & 63) == 0 && k + 64 <= limit && page->second->present[at64 >> 6] == ~uint64_t(0)) {
                k += 64;
                continue;
            }
            if (!page->second->Has(at64))
                break;
            ++k;
        }
        std::memcpy(bytes + n, page->second->data + i, size_t(k));
        n += uint32_t(k);
        // Stopping short of the limit means a gap; otherwise the loop condition decides whether to
        // go on.
        if (k < limit)
            break;
    }
    *address = at;
    *count = n;
    // A block ending at the last 64-bit address wraps the cursor to 0, so the flag is needed to
    // end the save.
    if (at + n == 0 || at + n - 1 == ~uint64_t(0))
        ram.cursorDone = true;
    ram.cursor = at + n;
    return 1;
}

} // namespace

// Keeps only a pointer, so the memory must outlive its use through the context. The window is not
// set here: until setup or resetWindow runs, a new ImageRam admits address 0 alone.
void IMG_RamAttach(ImageContext &ctx, ImageRam *ram)
{
    ctx.owner = ram;
    ctx.setup = Setup;
    ctx.writeBlock = WriteBlock;
    ctx.readBlock = ReadBlock;
    ctx.resetWindow = ResetWindow;
}
