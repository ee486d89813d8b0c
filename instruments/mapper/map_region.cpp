// The emulator memory map's records: a growable array whose free records are
// reused, an index of the records in use sorted by start offset, and a
// last-hit cursor into the index. Accesses walk the map in address order,
// so most lookups hit the cursor's range or its successor; only a jump runs
// the binary search.
#include "instruments/mapper/map_region.h"

#include "core/windows/dsp.h"
#include "instruments/mapper/map.h"

#include <algorithm>
#include <cstdio>

namespace {

// Has to be tested before cursor + 1 is formed, which would wrap to 0 for this value.
constexpr size_t kNoCursor = SIZE_MAX;

// Everything lives in one object, so MAP_ResetMap restores all defaults with a single assignment.
// The index holds slot numbers instead of pointers, which stay valid when records grows and moves.
struct MapState {
    std::vector<MapRegion> records;  // in use or free (inUse == 0)
    std::vector<uint32_t> index;     // records in use by start offset
    size_t cursor = kNoCursor;       // position in index of the last hit
    uint64_t searches = 0;
    // Ranges that become ROM through separate edits get different numbers, and because Mergeable
    // compares the bank, they stay separate even when they touch.
    uint32_t autoBank = MAP_FIRST_AUTO_BANK;
    uint32_t defaultBus = 1;
    uint32_t comStart = MAP_COMAREA_DEFAULT_START;
    bool comSmall = false;
    uint32_t monitorStart = 0;
    uint32_t monitorEnd = 0;
    bool swap = false;
    bool flagFeature = true;
    uint32_t columns = 0;
};

MapState g;

bool Inside(const MapRegion &r, uint32_t offset)
{
    return r.start.offset <= offset && offset <= r.end.offset;
}

// Takes a position in the index, not a slot in records. The reference dangles once NewRecord has
// grown the array.
MapRegion &At(size_t position)
{
    return g.records[g.index[position]];
}

// A free record, the array grown to 2 * capacity + 16 when none is left.
// Returns its position in records (the array may have moved).
uint32_t NewRecord()
{
    // The slot is not marked here; it counts as free until the caller stores a record with inUse
    // set.
    for (size_t i = 0; i < g.records.size(); ++i)
        if (!g.records[i].inUse)
            return uint32_t(i);
    size_t old = g.records.size();
    // An empty array grows to 16 records, 16 grow to 48. The first of the new ones sits at the old
    // size.
    g.records.resize(2 * old + 16, MapRegion{});
    return uint32_t(old);
}

// Must run after any change to a start offset or to inUse. Positions shift when ranges come or go,
// so the cursor is dropped as well.
void RebuildIndex()
{
    g.index.clear();
    for (size_t i = 0; i < g.records.size(); ++i)
        if (g.records[i].inUse)
            g.index.push_back(uint32_t(i));
    std::sort(g.index.begin(), g.index.end(),
              [](uint32_t a, uint32_t b) { return g.records[a].start.offset < g.records[b].start.offset; });
    g.cursor = kNoCursor;
}

// Position in the index of the last range whose start is not above offset.
size_t Search(uint32_t offset)
{
    // Splits are counted too, as SplitBefore also searches here.
    ++g.searches;
    size_t base = 0;
    size_t n = g.index.size();
    // Needs a non-empty index whose first range starts at or below offset. With starts 0, 0x1000
    // and 0x2000 and offset 0x1800, half = 1 moves base to 1, then 0x2000 is too high and position
    // 1 is returned.
    while (n > 1) {
        size_t half = n / 2;
        if (At(base + half).start.offset <= offset) {
            base += half;
            n -= half;
        } else {
            n = half;
        }
    }
    return base;
}

// Cuts the range holding offset so that a range starts at offset. The
// second part continues the first's module address.
void SplitBefore(uint32_t offset)
{
    // No range can begin earlier than 0, and offset - 1 below would wrap.
    if (offset == 0)
        return;
    size_t pos = Search(offset);
    if (At(pos).start.offset == offset || !Inside(At(pos), offset))
        return;
    // The slot is taken before the reference to the first part, since growing the array would
    // leave that reference dangling.
    uint32_t slot = NewRecord();
    MapRegion &first = g.records[g.index[pos]];
    MapRegion second = first;
    second.start = MapAddress{offset, first.start.access};
    // A range at 0x1000 with module address 0x400, cut at 0x1800, gives the second part 0x400 +
    // 0x800 = 0xC00.
    second.moduleAddress = first.moduleAddress + (offset - first.start.offset);
    first.end = MapAddress{offset - 1, first.end.access};
    g.records[slot] = second;
    RebuildIndex();
}

// Besides equal settings, the module addresses must run on: if a starts at 0x1000 with module
// address 0, b at 0x2000 needs 0x1000. The changed bits and the allocation results are not
// compared; those of b survive a merge.
bool Mergeable(const MapRegion &a, const MapRegion &b)
{
    return a.end.offset + 1 == b.start.offset && a.end.access == b.start.access && a.attributes == b.attributes &&
           a.pool == b.pool && a.delay == b.delay && a.waitStates == b.waitStates && a.reserved == b.reserved &&
           a.bank == b.bank && a.page == b.page &&
           b.moduleAddress == a.moduleAddress + (b.start.offset - a.start.offset);
}

void MergeNeighbours()
{
    for (size_t i = 0; i + 1 < g.index.size(); ++i) {
        MapRegion &a = At(i);
        MapRegion &b = At(i + 1);
        if (!Mergeable(a, b))
            continue;
        // The later range absorbs the earlier one, so a run of three equal ranges collapses in one
        // pass: the second takes over the first, then the third takes over both. The index is left
        // alone until the loop ends.
        b.start = a.start;
        b.moduleAddress = a.moduleAddress;
        a.inUse = 0;
    }
    RebuildIndex();
}

// Step that makes a range ROM or RAM before its bits are edited.
void Convert(MapRegion &r, const MapEdit &edit, uint32_t bank)
{
    uint32_t bus = std::max<uint32_t>(g.defaultBus, 1);
    // 0xF8 is MAP_ROM together with MAP_ROM_KIND_MASK, so setting a kind such as MAP_WORD is
    // enough to make the range ROM.
    if ((edit.set & 0xF8) && !(r.attributes & MAP_ROM)) {
        r.attributes |= MAP_ROM;
        if (!(r.attributes & MAP_BUS_MASK))
            r.attributes |= bus;
        r.bank = bank;
        // Keeps each range at its distance from the edit's start: with an edit at 0x1000 and
        // module address 0x8000, a range at 0x1400 gets 0x8400.
        r.moduleAddress = r.start.offset - edit.start + edit.moduleAddress;
    }
    if ((edit.set & (MAP_RAM | MAP_INTERN)) && !(r.attributes & MAP_RAM)) {
        r.attributes |= MAP_RAM;
        if (!(r.attributes & MAP_BUS_MASK))
            r.attributes |= bus;
    }
    // Marks the flag bits as changed even if their value stays the same; Edit itself only notes
    // bits that flip.
    if (g.flagFeature)
        r.changed |= edit.mask & MAP_FLAG_MASK;
}

void Edit(MapRegion &r, const MapEdit &edit, uint32_t bank)
{
    if (edit.kind == MapValueKind::Wait) {
        r.waitStates = edit.value;
        return;
    }
    if (edit.kind == MapValueKind::Delay) {
        r.delay = edit.value;
        return;
    }
    // These bits mean something for RAM only. When Convert ran first for MAP_INTERN, the range is
    // RAM by now and passes.
    if ((edit.mask & (MAP_INTERN | MAP_PROTECT)) && !(r.attributes & MAP_RAM))
        return;
    uint32_t old = r.attributes;
    uint32_t now = (old & ~edit.mask) | edit.set;
    // 16-bit organisation needs an even bus code, so BUS8 (1) becomes BUS16 (2) and code 3 becomes
    // BUS32 (4).
    if ((now & MAP_WORD) && (now & MAP_BUS_MASK) % 2 == 1)
        now += 1;
    // Bits that depend on RAM or ROM go when that base bit is gone, so clearing MAP_ROM also drops
    // word, page, frag and gap.
    if (!(now & MAP_RAM))
        now &= ~(MAP_INTERN | MAP_PROTECT);
    if (!(now & MAP_ROM))
        now &= ~MAP_ROM_KIND_MASK;
    r.attributes = now;
    r.changed |= old ^ now;
    r.pool = (r.pool & ~edit.poolClear) | edit.poolSet;
    switch (edit.kind) {
    case MapValueKind::Page:
        r.page = edit.value;
        break;
    case MapValueKind::Frag:
    case MapValueKind::Gap:
        r.bank = bank;
        r.moduleAddress = r.start.offset - edit.start + edit.moduleAddress;
        break;
    default:
        break;
    }
}

} // namespace

void MAP_ResetMap()
{
    // This also discards the communication area, the monitor range, the swap flag and the search
    // count.
    g = MapState{};
    g.records.assign(16, MapRegion{});
    g.records[0] = MapRegion{.start = {0, MAP_ACCESS_TARGET}, .end = {MAP_ADDRESS_MASK, MAP_ACCESS_TARGET}, .inUse = 1};
    MAP_Setup();
}

void MAP_ApplyEdit(const MapEdit &edit)
{
    if (g.index.empty())
        MAP_ResetMap();
    uint32_t bank = 0;
    switch (edit.kind) {
    case MapValueKind::Plain:
    case MapValueKind::Page:
        // The number is used up even if the edit turns no range into ROM.
        bank = g.autoBank--;
        break;
    case MapValueKind::Frag:
    case MapValueKind::Gap:
        bank = edit.value;
        break;
    default:
        break;
    }
    // Cutting at both ends first leaves every range wholly inside or outside the edit. On a fresh
    // map, 0x1000 to 0x1FFF yields three ranges, of which the middle one is edited.
    SplitBefore(edit.start);
    if (edit.end != MAP_ADDRESS_MASK)
        SplitBefore(edit.end + 1);
    // Without a range, ranges are not converted unless MAP_RAM is set, so MAP_WORD alone changes
    // ranges that are ROM already and is dropped by Edit on the others.
    bool convert = edit.hasRange || (edit.set & MAP_RAM);
    for (size_t i = 0; i < g.index.size(); ++i) {
        MapRegion &r = At(i);
        if (r.start.offset < edit.start || r.end.offset > edit.end)
            continue;
        if (convert)
            Convert(r, edit, bank);
        Edit(r, edit, bank);
    }
    MAP_Setup();
}

void MAP_Setup()
{
    // The index has to be filled before the allocation: MAP_Regions takes an empty one as a map
    // not yet created and would reset it.
    RebuildIndex();
    {
        // The progress text stays while the modules are allocated.
        struct Progress {
            Progress() { DSP_SetProgress(-1, "Setting Mapper..."); }
            // As a destructor this ends the progress text on an unwinding error too.
            ~Progress() { DSP_EndProgress(); }
        } progress;
        MAP_AllocateModules();
    }
    g.columns = 0;
    for (uint32_t slot : g.index)
        g.columns |= g.records[slot].attributes;
    MergeNeighbours();
}

// Tries the cursor's range, then its successor, then searches. With the cursor on 0x1000 to 0x1FFF
// and the next range directly behind it, 0x2004 moves the cursor one on without a search, while
// 0x10 needs one. The pointer leads into records, so it must not be kept across an edit or reset.
const MapRegion *MAP_LookupOffset(uint32_t offset)
{
    if (g.index.empty())
        return nullptr;
    if (g.cursor != kNoCursor) {
        const MapRegion &here = At(g.cursor);
        if (Inside(here, offset))
            return &here;
        if (offset > here.end.offset) {
            if (g.cursor + 1 >= g.index.size())
                return nullptr;
            if (Inside(At(g.cursor + 1), offset)) {
                ++g.cursor;
                return &At(g.cursor);
            }
        }
    }
    g.cursor = Search(offset);
    if (At(g.cursor).end.offset < offset) {
        if (g.cursor + 1 >= g.index.size())
            return nullptr;
        ++g.cursor;
    }
    const MapRegion &r = At(g.cursor);
    return r.end.offset >= offset ? &r : nullptr;
}

// Walks the index from the front; it neither uses nor moves the cursor and leaves the search count
// alone.
const MapRegion *MAP_SearchOffset(uint32_t offset)
{
    for (uint32_t slot : g.index)
        if (Inside(g.records[slot], offset))
            return &g.records[slot];
    return nullptr;
}

// Creates the default map on first use, so the result has at least one range. The pointers are
// good only until the next edit or reset.
std::vector<const MapRegion *> MAP_Regions()
{
    if (g.index.empty())
        MAP_ResetMap();
    std::vector<const MapRegion *> out;
    for (uint32_t slot : g.index)
        out.push_back(&g.records[slot]);
    return out;
}

size_t MAP_RecordCapacity() { return g.records.size(); }
int MAP_CursorPosition() { return g.cursor == kNoCursor ? -1 : int(g.cursor); }
uint64_t MAP_SearchCount() { return g.searches; }

uint32_t MAP_DefaultBus() { return g.defaultBus; }
uint32_t MAP_ComAreaStart() { return g.comStart; }
bool MAP_ComAreaSmall() { return g.comSmall; }
// Stores the values without running the set-up.
void MAP_SetComArea(uint32_t start, bool small)
{
    g.comStart = start;
    g.comSmall = small;
}
uint32_t MAP_MonitorStart() { return g.monitorStart; }
uint32_t MAP_MonitorEnd() { return g.monitorEnd; }
void MAP_SetMonitorRange(uint32_t start, uint32_t end)
{
    g.monitorStart = start;
    g.monitorEnd = end;
}
bool MAP_SwapFlag() { return g.swap; }
void MAP_SetSwapFlag(bool on) { g.swap = on; }
bool MAP_FlagFeature() { return g.flagFeature; }
uint32_t MAP_ListColumns() { return g.columns; }

namespace {

std::string Prefix(uint64_t access)
{
    if (access == MAP_ACCESS_TARGET)
        return "  C:";
    // The low five bits hold the half: 4 gives (4 - 1) / 2 + 1 = 2 and is even, hence "E2H:". One
    // digit is written, which covers halves 1 to 18.
    uint32_t code = uint32_t(access & 31);
    char text[8];
    std::snprintf(text, sizeof text, "E%c%c:", char('0' + (code - 1) / 2 + 1), code % 2 ? 'L' : 'H');
    return text;
}

} // namespace

std::string MAP_HexText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string MAP_AddressText(uint64_t access, uint32_t offset)
{
    return Prefix(access) + MAP_HexText(offset);
}

std::string MAP_AddressRangeText(uint64_t access, uint32_t start, uint32_t end)
{
    return Prefix(access) + MAP_HexText(start) + "--" + MAP_HexText(end);
}

// The fixed width of 12 characters is what MAP_ListText counts on when it indents its header.
std::string MAP_AddressColumnText(uint64_t access, uint32_t offset)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", offset);
    return Prefix(access) + text;
}
