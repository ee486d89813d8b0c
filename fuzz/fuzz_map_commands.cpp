// Arbitrary MAP command lines, one per input line: whatever they do or
// refuse, the map must keep tiling the address space from 0 to 0xFFFFFFFF,
// no two neighbours may be left mergeable, and a lookup through the cursor
// must find the same range as a plain search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "tests/fakehost/fake_host.h"

namespace {

CmdEntry g_top[] = {
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_SUBTABLE, .shortName = "MAP", .arg = {.table = MAP_Table}, .handler = MAP_TableHandler},
    {},
};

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
    static fakehost::FakeHost *host = [] {
        auto *h = new fakehost::FakeHost;
        h->Start();
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        return h;
    }();
    (void)host;
    MAP_SetModulesFound(1);
    MAP_ResetMap();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (size_t n = 0; n < kMaxLines && start < text.size(); ++n) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = "MAP." + text.substr(start, std::min<size_t>(end - start, 200));
        start = end + 1;
        if (line.find('\0') != std::string::npos)
            continue;
        CBF_ExecuteString(line.c_str());
        CheckMap();
    }
    return 0;
}
