// Arbitrary MAP command lines, one per input line: whatever they do or
// refuse, the map must keep tiling the address space from 0 to 0xFFFFFFFF,
// no two neighbours may be left mergeable, and a lookup through the cursor
// must find the same range as a plain search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/map_fuzz.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"

namespace {

constexpr size_t kMaxLines = 64;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool SameContents(const MapRegion &a, const MapRegion &b)
{
    return a.end.access == b.start.access && a.attributes == b.attributes && a.pool == b.pool &&
           a.delay == b.delay && a.waitStates == b.waitStates && a.reserved == b.reserved && a.bank == b.bank &&
           a.page == b.page && b.moduleAddress == a.moduleAddress + (b.start.offset - a.start.offset);
}

void CheckMap()
{
    auto regions = MAP_Regions();
    Check(!regions.empty() && regions.front()->start.offset == 0 && regions.back()->end.offset == 0xFFFFFFFFu);
    for (size_t i = 0; i < regions.size(); ++i) {
        const MapRegion &r = *regions[i];
        Check(r.start.offset <= r.end.offset);
        if (i + 1 < regions.size()) {
            Check(regions[i + 1]->start.offset == r.end.offset + 1);
            Check(!SameContents(r, *regions[i + 1]));
        }
        Check(MAP_LookupOffset(r.start.offset) == &r && MAP_SearchOffset(r.end.offset) == &r);
        Check(MAP_LookupOffset(r.end.offset) == &r);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MapFuzzStart();
    MAP_SetModulesFound(1);
    MAP_ResetMap();
    RunMapLines(std::string_view(reinterpret_cast<const char *>(data), size), kMaxLines, CheckMap);
    return 0;
}
