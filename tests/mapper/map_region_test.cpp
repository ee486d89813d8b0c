// The map's records against a plain interval model: an ordered map of start
// offset -> attributes, edited by cutting at the command's bounds and
// applying the attribute rules to every interval inside, then joining equal
// neighbours. The map under test keeps a free list, an index and a cursor;
// both must describe the same ranges after every command.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "instruments/mapper/map_region.h"

namespace {

// The fields mirror those of a map record, except that the module address is kept as a difference
// from the offset. Two pieces of one cut range therefore compare equal, and Join can merge them
// with plain equality. ExpectSameAsModel fills this struct by position, so the order of the fields
// matters.
struct ModelRange {
    uint32_t attributes = 0;
    uint32_t pool = 0;
    uint32_t delay = 0;
    uint32_t wait = 0;
    uint32_t bank = 0;
    uint32_t page = 0;
    // The same for every offset of a range: 0x4000 mapped to module address 0x800 gives
    // 0xFFFFC800, and 0x4400 + 0xFFFFC800 wraps to 0xC00.
    uint32_t delta = 0; // module address - start (mod 2^32)
    bool operator==(const ModelRange &) const = default;
};

class Model {
public:
    // The key 0 is there from the start and Join erases only later keys, so every offset has a
    // range at or below it. Cut depends on that.
    Model() { ranges_[0] = ModelRange{}; }

    // The bounds are cut first, so that each interval lies wholly inside or outside the edit. In
    // the loop the conversion to ROM or RAM comes first, because the later rules test the very
    // bits it sets.
    void Apply(const MapEdit &e)
    {
        uint32_t bank = 0;
        // The counter steps down for every plain or page edit, even one that converts nothing, so
        // two separate ROM edits get different banks (0xFFFFFFFF, then 0xFFFFFFFE) and do not join
        // when they touch. It has to step in the same cases as the map's own.
        if (e.kind == MapValueKind::Plain || e.kind == MapValueKind::Page)
            bank = autoBank_--;
        else if (e.kind == MapValueKind::Frag || e.kind == MapValueKind::Gap)
            bank = e.value;
        Cut(e.start);
        // The last offset has no successor; e.end + 1 would wrap to 0.
        if (e.end != 0xFFFFFFFFu)
            Cut(e.end + 1);
        // A range is enough to allow conversion; without one the edit must set RAM itself. BUS8,
        // POOL or WAIT convert nothing even with a range, as their set bits miss both masks below.
        bool convert = e.hasRange || (e.set & 0x200);
        for (auto &[start, r] : ranges_) {
            if (start < e.start || start > e.end)
                continue;
            // A range that is ROM already skips this block and so keeps its bank and delta under a
            // plain edit.
            if (convert && (e.set & 0xF8) && !(r.attributes & 0x8)) {
                r.attributes |= 0x8;
                // A converted range needs a bus code; 1 is taken if it has none, and a code set
                // earlier stays.
                if (!(r.attributes & 7))
                    r.attributes |= 1;
                r.bank = bank;
                r.delta = e.moduleAddress - e.start;
            }
            if (convert && (e.set & 0x600) && !(r.attributes & 0x200)) {
                r.attributes |= 0x200;
                if (!(r.attributes & 7))
                    r.attributes |= 1;
            }
            // Wait and delay edits change one number and leave attributes and pool alone.
            if (e.kind == MapValueKind::Wait) {
                r.wait = e.value;
                continue;
            }
            if (e.kind == MapValueKind::Delay) {
                r.delay = e.value;
                continue;
            }
            // INTERN, EXTERN and PROTECT apply to RAM only. INTERN with a range gets through,
            // since its 0x400 has just made the range RAM; PROTECT converts nothing and skips a
            // range that is not RAM.
            if ((e.mask & 0x800400) && !(r.attributes & 0x200))
                continue;
            uint32_t a = (r.attributes & ~e.mask) | e.set;
            // WORD cannot stand with an odd bus code: ROM with code 1 (0x9) plus 0x10 gives 0x19,
            // raised to 0x1A. BUS8 on that range gives 0x19 again and ends at 0x1A once more.
            if ((a & 0x10) && (a & 7) % 2)
                ++a;
            // NORAM thus takes INTERN and PROTECT with it.
            if (!(a & 0x200))
                a &= ~0x800400u;
            // This has to follow the bus step. WORD without a range on a non-ROM range of
            // attributes 1 goes 0x11, 0x12, 0x02: the WORD bit falls, the raised bus code stays.
            if (!(a & 0x8))
                a &= ~0xF0u;
            r.attributes = a;
            r.pool = (r.pool & ~e.poolClear) | e.poolSet;
            if (e.kind == MapValueKind::Page)
                r.page = e.value;
            // Unlike plain edits, these replace the bank and delta of ranges that were ROM before.
            if (e.kind == MapValueKind::Frag || e.kind == MapValueKind::Gap) {
                r.bank = bank;
                r.delta = e.moduleAddress - e.start;
            }
        }
        Join();
    }

    const std::map<uint32_t, ModelRange> &Ranges() const { return ranges_; }

private:
    void Cut(uint32_t at)
    {
        // The range holding the offset is the last one whose start is not above it. Inserting into
        // a std::map leaves the iterator valid, so its value can be copied to the new key.
        auto it = std::prev(ranges_.upper_bound(at));
        if (it->first != at)
            ranges_[at] = it->second;
    }
    void Join()
    {
        for (auto it = ranges_.begin(); std::next(it) != ranges_.end();) {
            auto next = std::next(it);
            // The iterator stays put after an erase, so a run of three or more equal ranges
            // collapses into the first.
            if (next->second == it->second)
                ranges_.erase(next);
            else
                ++it;
        }
    }
    std::map<uint32_t, ModelRange> ranges_;
    uint32_t autoBank_ = 0xFFFFFFFFu;
};

// The commands of the MAP table as edits (mask, set value, value kind).
struct EditShape {
    uint32_t mask, set;
    MapValueKind kind;
    uint32_t poolClear = 0, poolSet = 0;
};
const EditShape kShapes[] = {
    {0x8, 0x8, MapValueKind::Plain},           // ROM
    {0x8, 0, MapValueKind::Plain},             // NOROM
    {0x200, 0x200, MapValueKind::Plain},       // RAM
    {0x200, 0, MapValueKind::Plain},           // NORAM
    {0x10, 0x10, MapValueKind::Plain},         // WORD
    {0x10, 0, MapValueKind::Plain},            // BYTE
    {0x20, 0x20, MapValueKind::Page},          // PAGE
    {0x40, 0x40, MapValueKind::Frag},          // FRAG
    {0x80, 0x80, MapValueKind::Gap},           // GAP
    {0x40, 0, MapValueKind::Plain},            // NOFRAG
    {0x7, 0x1, MapValueKind::Plain},           // BUS8
    {0x7, 0x4, MapValueKind::Plain},           // BUS32
    {0x6000, 0x6000, MapValueKind::Plain},     // FLAG
    {0x400, 0x400, MapValueKind::Plain},       // INTERN
    {0x400, 0, MapValueKind::Plain},           // EXTERN
    {0x800000, 0x800000, MapValueKind::Plain}, // PROTECT
    {0x20000000, 0x20000000, MapValueKind::Plain}, // CONST
    {0, 0, MapValueKind::Wait},                // WAIT
    {0, 0, MapValueKind::Plain, 0, 1},         // POOL
    {0, 0, MapValueKind::Plain, 1, 0},         // NOPOOL
};

// Offsets cluster on a few boundaries so that ranges meet, overlap and
// touch the ends of the space.
uint32_t PickOffset(std::mt19937 &rng)
{
    // The pairs 0xFFF/0x1000 and 0x1FFF/0x2000 make ranges that touch without overlapping; 0 and
    // 0xFFFFFFFF reach both ends.
    static const uint32_t kAnchors[] = {0, 1, 0xFFF, 0x1000, 0x1FFF, 0x2000, 0x7FFF, 0xFFFFFFFEu, 0xFFFFFFFFu};
    switch (rng() % 3) {
    case 0:
        return kAnchors[rng() % std::size(kAnchors)];
    case 1:
        return (rng() % 64) * 0x100;
    default:
        return uint32_t(rng());
    }
}

// The ASSERT macros return from this helper only, so a caller has to ask HasFatalFailure. The
// sizes are compared first, which keeps the model's iterator inside its map during the loop.
void ExpectSameAsModel(const Model &model, uint64_t step)
{
    auto regions = MAP_Regions();
    ASSERT_EQ(regions.size(), model.Ranges().size()) << "after step " << step;
    auto m = model.Ranges().begin();
    uint32_t expectedStart = 0;
    for (size_t i = 0; i < regions.size(); ++i, ++m) {
        const MapRegion &r = *regions[i];
        ASSERT_EQ(r.start.offset, expectedStart) << "gap or overlap, step " << step;
        ASSERT_EQ(r.start.offset, m->first) << "step " << step;
        // The model stores starts only; a range ends one below the next start, or at the top of
        // the space.
        uint32_t end = std::next(m) == model.Ranges().end() ? 0xFFFFFFFFu : std::next(m)->first - 1;
        ASSERT_EQ(r.end.offset, end) << "step " << step;
        const ModelRange &x = m->second;
        // Unsigned subtraction wraps just as the model's delta does.
        ModelRange got{r.attributes, r.pool, r.delay, r.waitStates, r.bank, r.page, r.moduleAddress - r.start.offset};
        ASSERT_EQ(got, x) << "range " << i << " step " << step;
        expectedStart = r.end.offset + 1;
    }
    ASSERT_EQ(regions.back()->end.offset, 0xFFFFFFFFu);
}

TEST(MapRegions, RandomEditsAgreeWithAnIntervalModel)
{
    // A fixed seed gives the same edits on each run, so a reported step can be reached again.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        MAP_ResetMap();
        Model model;
        for (uint64_t step = 0; step < 200; ++step) {
            const EditShape &s = kShapes[rng() % std::size(kShapes)];
            MapEdit e{.mask = s.mask, .set = s.set, .kind = s.kind, .poolClear = s.poolClear, .poolSet = s.poolSet};
            // About one edit in five has no range, which exercises the other branch of the
            // conversion rule.
            if (rng() % 5) {
                uint32_t a = PickOffset(rng), b = PickOffset(rng);
                e.start = std::min(a, b);
                e.end = std::max(a, b);
                e.hasRange = true;
            }
            e.value = s.kind == MapValueKind::Frag || s.kind == MapValueKind::Gap ? 1 + rng() % 255 : rng() % 16;
            e.moduleAddress = s.kind == MapValueKind::Frag ? (rng() % 16) * 0x1000 : 0;
            MAP_ApplyEdit(e);
            model.Apply(e);
            ExpectSameAsModel(model, step);
            // Once the map and the model differ, every later step would fail as well.
            if (HasFatalFailure())
                return;
            // Lookups through the cursor (a walk, then random jumps) agree
            // with a search that ignores it; every offset finds one range.
            for (int k = 0; k < 32; ++k) {
                uint32_t offset = k < 16 ? PickOffset(rng) : uint32_t(rng());
                const MapRegion *byCursor = MAP_LookupOffset(offset);
                ASSERT_NE(byCursor, nullptr);
                // Pointers are compared, so both lookups have to give the same record and not just
                // an equal one.
                ASSERT_EQ(byCursor, MAP_SearchOffset(offset)) << "offset " << offset;
                // The last range has nothing above it; its end + 1 would wrap to 0.
                if (byCursor->end.offset != 0xFFFFFFFFu) {
                    ASSERT_EQ(MAP_LookupOffset(byCursor->end.offset + 1), MAP_SearchOffset(byCursor->end.offset + 1));
                }
            }
        }
    }
}

TEST(MapRegions, ResetGivesOneTargetRangeOverTheWholeSpace)
{
    MapEdit rom{.start = 0x1000, .end = 0x1FFF, .hasRange = true, .mask = 0x8, .set = 0x8};
    // Gives the reset something to discard.
    MAP_ApplyEdit(rom);
    MAP_ResetMap();
    auto regions = MAP_Regions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0]->start.offset, 0u);
    EXPECT_EQ(regions[0]->end.offset, 0xFFFFFFFFu);
    EXPECT_EQ(regions[0]->start.access, 0x3F100000u);
    EXPECT_EQ(regions[0]->end.access, 0x3F100000u);
    EXPECT_EQ(regions[0]->attributes & (MAP_ROM | MAP_RAM), 0u);
    EXPECT_EQ(MAP_ComAreaStart(), 4096u);
    EXPECT_FALSE(MAP_ComAreaSmall());
    EXPECT_EQ(MAP_DefaultBus(), 1u);
    EXPECT_TRUE(MAP_FlagFeature());
}

TEST(MapRegions, RomThenNoRomKeepsTheMiddleApart)
{
    MAP_ResetMap();
    MAP_ApplyEdit({.start = 0x1000, .end = 0x1FFF, .hasRange = true, .mask = 0x8, .set = 0x8});
    auto regions = MAP_Regions();
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[1]->attributes, MAP_ROM | 1u);
    EXPECT_EQ(regions[1]->bank, 0xFFFFFFFFu);
    EXPECT_EQ(regions[1]->moduleAddress, 0u);
    MAP_ApplyEdit({.start = 0x1000, .end = 0x1FFF, .hasRange = true, .mask = 0x8, .set = 0});
    regions = MAP_Regions();
    // The middle still differs from its neighbours by bus code and bank, so nothing joins.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[1]->attributes, 1u); // bus code stays, ROM gone
    EXPECT_EQ(regions[1]->bank, 0xFFFFFFFFu);
}

TEST(MapRegions, WordOnAByteBusRomMakesItBus16)
{
    MAP_ResetMap();
    MAP_ApplyEdit({.start = 0x0, .end = 0xFFFF, .hasRange = true, .mask = 0x8, .set = 0x8});
    MAP_ApplyEdit({.start = 0x0, .end = 0xFFFF, .hasRange = true, .mask = 0x10, .set = 0x10});
    EXPECT_EQ(MAP_Regions()[0]->attributes, MAP_ROM | MAP_WORD | 2u);
}

TEST(MapRegions, FragKeepsItsBankAndModuleAddressAlongTheRange)
{
    MAP_ResetMap();
    MAP_ApplyEdit({.start = 0x4000, .end = 0x4FFF, .hasRange = true, .mask = 0x40, .set = 0x40,
                   .kind = MapValueKind::Frag, .value = 7, .moduleAddress = 0x800});
    // A second edit inside the range splits it; the pieces continue the
    // module address, and restoring the same bits joins them again.
    MAP_ApplyEdit({.start = 0x4400, .end = 0x44FF, .hasRange = true, .mask = 0x7, .set = 0x4});
    auto regions = MAP_Regions();
    // Two cuts for the FRAG range and two inside it make five pieces; 0x4400 lies 0x400 into the
    // range, hence 0x800 + 0x400 = 0xC00.
    ASSERT_EQ(regions.size(), 5u);
    EXPECT_EQ(regions[2]->moduleAddress, 0xC00u);
    EXPECT_EQ(regions[3]->moduleAddress, 0xD00u);
    EXPECT_EQ(regions[3]->bank, 7u);
    // Code 1 is what the conversion to ROM gave the FRAG range, so all three pieces match again.
    MAP_ApplyEdit({.start = 0x4400, .end = 0x44FF, .hasRange = true, .mask = 0x7, .set = 0x1});
    regions = MAP_Regions();
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[1]->start.offset, 0x4000u);
    EXPECT_EQ(regions[1]->moduleAddress, 0x800u);
}

TEST(MapRegions, LookupJustAboveARangeMovesTheCursorWithoutASearch)
{
    MAP_ResetMap();
    MAP_ApplyEdit({.start = 0x1000, .end = 0x1FFF, .hasRange = true, .mask = 0x8, .set = 0x8});
    const MapRegion *first = MAP_LookupOffset(0x800);
    ASSERT_EQ(MAP_CursorPosition(), 0);
    uint64_t searches = MAP_SearchCount();
    // The offset is the first of the following range, one step from the cursor.
    const MapRegion *next = MAP_LookupOffset(first->end.offset + 1);
    EXPECT_EQ(MAP_SearchCount(), searches);
    EXPECT_EQ(MAP_CursorPosition(), 1);
    EXPECT_EQ(next->start.offset, 0x1000u);
    // A jump back runs the search.
    MAP_LookupOffset(0);
    EXPECT_EQ(MAP_SearchCount(), searches + 1);
    EXPECT_EQ(MAP_LookupOffset(0xFFFFFFFFu)->end.offset, 0xFFFFFFFFu);
}

TEST(MapRegions, TheArrayGrowsToTwiceItsCapacityAndSixteen)
{
    MAP_ResetMap();
    EXPECT_EQ(MAP_RecordCapacity(), 16u);
    // Every second 16-byte block from 0 made ROM: 2n ranges.
    for (uint32_t i = 0; i < 8; ++i)
        MAP_ApplyEdit({.start = i * 0x20, .end = i * 0x20 + 0xF, .hasRange = true, .mask = 0x8, .set = 0x8});
    EXPECT_EQ(MAP_Regions().size(), 16u);
    EXPECT_EQ(MAP_RecordCapacity(), 16u);
    // The ninth block cuts the last range twice, 16 + 2 = 18. That passes the capacity of 16,
    // which becomes 2 * 16 + 16 = 48.
    MAP_ApplyEdit({.start = 0x100, .end = 0x10F, .hasRange = true, .mask = 0x8, .set = 0x8});
    EXPECT_EQ(MAP_Regions().size(), 18u);
    EXPECT_EQ(MAP_RecordCapacity(), 48u);
}

TEST(MapAddressText, PrefixesAndRanges)
{
    struct Case {
        // The single and range forms print hex without leading zeros; the column form pads to
        // eight digits and has no 0x.
        uint64_t access;
        uint32_t start, end;
        const char *single, *range, *column;
    } const cases[] = {
        {0x3F100000, 0x1000, 0x1FFF, "  C:0x1000", "  C:0x1000--0x1FFF", "  C:00001000"},
        {0x200001, 0, 0xFFFF, "E1L:0x0", "E1L:0x0--0xFFFF", "E1L:00000000"},
        {0x200002, 0x10, 0x1F, "E1H:0x10", "E1H:0x10--0x1F", "E1H:00000010"},
        {0x200011, 0xABCDEF, 0xFFFFFFFFu, "E9L:0xABCDEF", "E9L:0xABCDEF--0xFFFFFFFF", "E9L:00ABCDEF"},
        {0x200012, 1, 2, "E9H:0x1", "E9H:0x1--0x2", "E9H:00000001"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MAP_AddressText(c.access, c.start), c.single);
        EXPECT_EQ(MAP_AddressRangeText(c.access, c.start, c.end), c.range);
        EXPECT_EQ(MAP_AddressColumnText(c.access, c.start), c.column);
    }
}

} // namespace
