// Allocation of emulation modules to the ROM banks of the map, the settings
// image it yields, and the translation of target addresses into module
// addresses through the map.
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"

#include <algorithm>
#include <array>
#include <map>

#include "link/emu.h"

namespace {

// Size configuration codes by module type and size exponent k (2^k bytes
// per module, k = 12 .. 23); 0: the module cannot take that size. One row
// per ModuleType, in the enum's order.
enum ModuleType : uint8_t { Type256K, Type1024K, Type2048KBoth, Type2048K, Type8192K };
// The last code of a row that is not 0 is the type's largest size. Take relies on bit 3 of a code
// to see that a single module needs its whole pair, as with 0xAE and 0xCF.
constexpr uint32_t kSizeCodes[5][12] = {
    /* 256K */ {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xAE, 0, 0, 0, 0, 0},
    /* 1024K */ {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xCF, 0, 0, 0},
    /* 2048K, bits 21 and 22 */ {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x100000CF, 0x300000CF, 0, 0},
    /* 2048K, bit 22 only */ {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x100000CF, 0, 0, 0},
    /* 8192K */ {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x100000CF, 0x300000CF, 0x700000CF, 0xF00000CF},
};

std::array<uint32_t, MAP_MODULE_WORDS> g_image{};
bool g_loaded = false;
MapComArea g_comArea;

// Tested from the largest type down, because larger modules carry the bits of smaller ones too:
// the self test adds MAP_MOD_8192K to a word that already has MAP_MOD_1024K.
ModuleType TypeOf(uint32_t word)
{
    if (word & MAP_MOD_8192K)
        return Type8192K;
    if ((word & MAP_MOD_2048K) == MAP_MOD_2048K)
        return Type2048KBoth;
    if (word & 0x400000)
        return Type2048K;
    if (word & MAP_MOD_1024K)
        return Type1024K;
    return Type256K;
}

// Module numbers start at 1. A number outside the list yields 0, which TypeOf takes for a 256K
// module, so Take tests for existence before it uses a code.
uint32_t Word(uint32_t module)
{
    return module >= 1 && int(module) <= MAP_ModuleWordCount() ? MAP_ModuleWords()[module - 1] : 0;
}

bool Exists(uint32_t module)
{
    return module >= 1 && int(module) <= MAP_ModuleWordCount();
}

uint32_t CodeFor(uint32_t module, int k)
{
    return k >= 12 && k <= 23 ? kSizeCodes[TypeOf(Word(module))][k - 12] : 0;
}

struct Allocation {
    // The count is the number of lanes, one module each; first is a module number from 1, and
    // sizeCode is k - 12.
    uint32_t count, sizeCode, configCode, first;
};

// Modules for one bank starting at next; false when the modules do not fit.
bool Take(const MapRegion &r, int k, uint32_t &next, Allocation &out)
{
    uint32_t bus = r.attributes & MAP_BUS_MASK;
    bool word = r.attributes & MAP_WORD;
    auto lane8 = [](uint32_t m) { return Exists(m) && (Word(m) & MAP_MOD_LANE8); };
    auto lane16 = [](uint32_t m) { return Exists(m) && (Word(m) & MAP_MOD_LANE16); };
    uint32_t m = next;
    if (bus == 1) {
        // A single 8-bit lane may skip one module that lacks it, but no more.
        if (!lane8(m))
            ++m;
        if (!lane8(m))
            return false;
        uint32_t code = CodeFor(m, k);
        if (code == 0)
            return false;
        out = {1, uint32_t(k - 12), code, m};
        // A 1024K module 1 with k = 19 gets 0xC7 and leaves module 2 free; with k = 20 it gets
        // 0xCF, and next becomes 3.
        next = m + ((code & 0x8) ? 2 : 1);
        return true;
    }
    // Several lanes start on an odd number, the first module of a pair.
    if (m % 2 == 0)
        ++m;
    for (uint32_t i = 0; i < bus; ++i) {
        // With MAP_WORD and a width other than 3, the first two lanes come from the 16-bit lane of
        // module m, and further lanes need 8-bit modules of their own.
        bool ok = word && bus != 3 ? (i < 2 ? lane16(m) : lane8(m + i)) : lane8(m + i);
        if (word && bus == 2 && i == 1)
            ok = Exists(m + 1);
        if (!ok)
            return false;
    }
    uint32_t code = CodeFor(m, k);
    if (code == 0)
        return false;
    // The largest size takes a whole pair, which interleaved modules cannot give up. The exception
    // is 0xCF on a word with bit 21 but not bit 22, which gets 0x20CF instead.
    if (CodeFor(m, k + 1) == 0) {
        if (!((code & 0xFF) == 0xCF && (Word(m) & MAP_MOD_2048K) == 0x200000))
            return false;
        code = 0x20CF;
    }
    if (word && bus == 2)
        code |= 0x8;
    out = {bus, uint32_t(k - 12), code, m};
    next = m + bus;
    return true;
}

} // namespace

void MAP_AllocateModules()
{
    // Built apart from g_image, so that the end can compare both and a failure leaves no partial
    // result.
    std::array<uint32_t, MAP_MODULE_WORDS> image{};
    std::map<uint32_t, uint64_t> bankSize;
    std::vector<MapRegion *> roms;
    for (const MapRegion *c : MAP_Regions()) {
        MapRegion *r = const_cast<MapRegion *>(c);
        // Cleared for all regions, so ranges that are no longer ROM lose their old modules too.
        r->moduleCount = r->sizeCode = r->configCode = r->firstModule = 0;
        if ((r->attributes & MAP_ROM) && !(r->attributes & MAP_GAP)) {
            roms.push_back(r);
            // The end offset is inclusive. Ranges of one bank add up, since they share the
            // modules.
            bankSize[r->bank] += uint64_t(r->end.offset) - r->start.offset + 1;
        }
    }
    std::map<uint32_t, Allocation> banks;
    // Pages in use per module (bit p: 16 KiB page p) and the module that
    // takes the next PAGE range.
    std::array<uint64_t, MAP_MODULE_WORDS + 2> pages{};
    uint32_t pageModule = 0;
    std::vector<MapRegion *> paged;
    uint32_t next = 1;
    bool failed = false;
    for (MapRegion *r : roms) {
        auto done = banks.find(r->bank);
        Allocation a{};
        uint32_t bus = r->attributes & MAP_BUS_MASK;
        uint64_t need = bus ? bankSize[r->bank] / bus : 0;
        // A later range of the same bank reuses the allocation of the first.
        if (done != banks.end()) {
            a = done->second;
        } else if (r->attributes & MAP_PAGE) {
            if (need != MAP_PAGE_SIZE || bus != 1 || (r->attributes & MAP_WORD) || r->page >= MAP_PAGES_PER_MODULE) {
                failed = true;
                break;
            }
            // A page number already taken opens another module, always an odd one. From next = 1,
            // pages 0, 1, 0 go to modules 1, 1 and 3.
            if (pageModule == 0 || (pages[pageModule] >> r->page) & 1) {
                pageModule = next % 2 ? next : next + 1;
                next = pageModule + 1;
            }
            if (!Exists(pageModule)) {
                failed = true;
                break;
            }
            pages[pageModule] |= uint64_t(1) << r->page;
            r->moduleCount = 1;
            r->firstModule = pageModule;
            paged.push_back(r);
            continue;
        } else {
            if (bus == 0) {
                failed = true;
                break;
            }
            // Finds the smallest 2^k that holds the need: 256 KiB over two lanes is 128 KiB each,
            // so k = 17. A need of 2 KiB or less stays at 11 and fails; one above 8 MiB reaches
            // 24, for which there is no code.
            int k = 11;
            while (k < 24 && (uint64_t(1) << k) < need)
                ++k;
            if (k < 12 || !Take(*r, k, next, a)) {
                failed = true;
                break;
            }
            banks[r->bank] = a;
        }
        for (uint32_t i = 0; i < a.count; ++i) {
            uint32_t &slot = image[a.first - 1 + i];
            // MAP_SendModuleSetup sends one code per pair, so both modules of a pair must agree or
            // one be unused.
            uint32_t pair = (a.first - 1 + i) ^ 1;
            if (image[pair] != 0 && image[pair] != a.configCode) {
                failed = true;
                break;
            }
            slot = a.configCode;
        }
        if (failed)
            break;
        r->moduleCount = a.count;
        r->sizeCode = a.sizeCode;
        r->configCode = a.configCode;
        r->firstModule = a.first;
    }
    // Page maps become paged configuration codes: the class counts the
    // pages up to the highest one in use (below 2, 4, 8, 16, 32, more).
    for (MapRegion *r : paged) {
        if (failed)
            break;
        uint32_t m = r->firstModule;
        // Never a zero argument, for which the builtin is undefined: each range in paged has set
        // its bit.
        int highest = 63 - __builtin_clzll(pages[m]);
        uint32_t cls = 1;
        // Highest page 1 gives class 1, page 2 class 2, page 5 class 3 and page 40 class 6.
        while (cls < 6 && highest >= (2 << (cls - 1)))
            ++cls;
        uint32_t code = MAP_PagedCode(Word(m), cls);
        uint32_t pair = (m - 1) ^ 1;
        if (code == 0 || (image[pair] != 0 && image[pair] != code)) {
            failed = true;
            break;
        }
        image[m - 1] = code;
        r->configCode = code;
        r->sizeCode = 64 + cls;
    }
    // The communication area lies in the first ROM range whose module
    // addresses hold module count x area start.
    g_comArea = MapComArea{};
    for (const MapRegion *r : roms) {
        if (failed || r->moduleCount == 0)
            continue;
        // Lanes interleave, so an address inside one module is multiplied by the module count in
        // the bank.
        uint64_t at = uint64_t(r->moduleCount) * MAP_ComAreaStart();
        uint64_t size = uint64_t(r->end.offset) - r->start.offset + 1;
        if (at < r->moduleAddress || at >= r->moduleAddress + size)
            continue;
        uint32_t areaSize = MAP_ComAreaSmall() ? MAP_COMAREA_SMALL : MAP_COMAREA_LARGE;
        g_comArea.found = true;
        g_comArea.module = r->firstModule;
        g_comArea.selector = uint16_t(Word(r->firstModule) & MAP_MOD_SELECTOR);
        g_comArea.start = uint32_t(r->start.offset + (at - r->moduleAddress));
        g_comArea.end = uint32_t(g_comArea.start - 1 + uint64_t(areaSize) * r->moduleCount);
        break;
    }
    if (failed) {
        // No settings go out, so no range is served: none keeps an
        // allocation (the list shows ERROR for every ROM range).
        for (MapRegion *r : roms)
            r->moduleCount = r->sizeCode = r->configCode = r->firstModule = 0;
        g_image.fill(0);
        g_loaded = false;
        return;
    }
    // Compared before g_image is replaced: an unchanged image keeps the loaded flag.
    if (image != g_image)
        g_loaded = false;
    g_image = image;
}

const MapComArea &MAP_ComAreaAllocation()
{
    return g_comArea;
}

uint32_t MAP_PagedCode(uint32_t word, uint32_t cls)
{
    // A 256K module has no code for classes 5 and 6; the 0 makes the allocation fail.
    constexpr uint32_t k256[6] = {0x33, 0x34, 0x35, 0x3E, 0, 0};
    constexpr uint32_t k1024[6] = {0x53, 0x54, 0x55, 0x56, 0x57, 0x5F};
    if (cls < 1 || cls > 6)
        return 0;
    return TypeOf(word) == Type256K ? k256[cls - 1] : k1024[cls - 1];
}

const uint32_t *MAP_SettingsImage()
{
    return g_image.data();
}

bool MAP_SettingsLoaded()
{
    return g_loaded;
}

void MAP_SetSettingsLoaded(bool loaded)
{
    g_loaded = loaded;
}

// Bytes that one module number can address on its own; MAP_MapAddress uses it as the limit for
// direct module access.
uint32_t MAP_HalfSize(uint32_t word)
{
    if (word & MAP_MOD_8192K)
        return 0x400000;
    if (word & 0x200000)
        return 0x100000;
    if (word & MAP_MOD_1024K)
        return 0x80000;
    return 0x20000;
}

EmuMapping MAP_MapAddress(const ParAddress &in)
{
    constexpr uint64_t kMaxSpan = 0x40000000;
    uint32_t offset = uint32_t(in.address & MAP_ADDRESS_MASK);
    // The span says how many bytes from here on the same mapping holds for. The 64-bit sum keeps
    // offset 0 from overflowing before the cap.
    EmuMapping out{.mapped = offset, .access = uint32_t(in.access),
                   .span = std::min<uint64_t>((uint64_t(1) << 32) - offset, kMaxSpan)};
    // The caller named a module itself: the address stays as it is, and access 0 reports a module
    // or offset out of range.
    if ((in.access & MAP_ACCESS_MODULE) && (in.access & 0xFF) >= 1) {
        uint32_t n = uint32_t(in.access & 0xFF);
        if (int(n) > MAP_ModuleWordCount()) {
            out.access = 0;
            return out;
        }
        uint32_t size = MAP_HalfSize(MAP_ModuleWords()[n - 1]);
        if (offset >= size)
            out.access = 0;
        else
            out.span = size - offset;
        return out;
    }
    const MapRegion *r = MAP_LookupOffset(offset);
    if (r == nullptr)
        return out;
    out.span = std::min<uint64_t>(uint64_t(r->end.offset) - offset + 1, kMaxSpan);
    if ((r->attributes & MAP_ROM) && !(r->attributes & MAP_GAP) && r->moduleCount) {
        // Unsigned arithmetic, so a start above moduleAddress cancels out: start 0x8000,
        // moduleAddress 0, offset 0x8010 gives 0x10, and page 3 makes it 0xC010.
        uint32_t mapped = r->moduleAddress - r->start.offset + offset;
        if (r->attributes & MAP_PAGE)
            mapped += r->page * 16384;
        out.mapped = mapped;
        // ModuleAccess takes this apart again: the low byte is the first module, bits 16 to 19 the
        // lane count, with 0 for a single module.
        out.access = uint32_t(MAP_ACCESS_MODULE + r->firstModule + (r->moduleCount > 1 ? r->moduleCount << 16 : 0));
        // Ends at the next 64 KiB boundary of the module address: from 0x1FFF0, 16 bytes remain.
        out.span = std::min<uint64_t>(out.span, 0x10000 - (mapped & 0xFFFF));
        return out;
    }
    // Reached for regions without modules; addresses outside the map returned earlier with these
    // bits intact.
    out.access &= ~0x700000u;
    return out;
}
