// The MAP commands through the interpreter: the access prefix, locked
// entries, splitting and clearing, bank limits, the communication area, and
// STOre lines that rebuild the same map when they run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "link/emu.h"
#include "tests/fakehost/fake_host.h"

namespace {

// Holds the argument of the last ARG line that really executed. The test clears it before each
// line, so a refused line can't pass on the result of the line before.
MapAddressArgument g_lastArgument;
// Goes to the parser unchanged, so it must be set before the ARG line runs.
uint32_t g_argFlags = 0;

// ARG <argument>: reads one simulator address argument with g_argFlags.
void ArgCommand(uint64_t)
{
    // Parsing and the check for the end of the line come before the test for execution, so a pass
    // that does not execute still reads the whole line but leaves g_lastArgument alone.
    MapAddressArgument a = MAP_ParseAddressArgument(g_argFlags);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        g_lastArgument = a;
}

// Stands in for the root command table during a test. Only a pointer to it is installed, with no
// count, so the empty last entry has to stay as its end.
CmdEntry g_top[] = {
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_SUBTABLE, .shortName = "MAP", .arg = {.table = MAP_Table}, .handler = MAP_TableHandler},
    {.kindFlags = CMD_COMMAND, .shortName = "ARG", .handler = ArgCommand},
    {},
};

// Runs MAP lines through the real interpreter against global state. Each test starts from a reset
// map with two modules reported. That count only unlocks commands; tests that look at allocation
// also build a module table with TwoModules().
class MapCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        // With a count of 0, MAP.ROM, MAP.SWAP and MAP.COMSTART are refused as locked, so most
        // tests here depend on this call.
        MAP_SetModulesFound(2);
        MAP_SetNaturalSwap(false);
        MAP_ResetMap();
    }
    void TearDown() override
    {
        // The table pointer, the module count and the map are global and outlive the fixture, so
        // they are put back for the tests that follow.
        BASE_Module.table = saved_;
        MAP_SetModulesFound(0);
        MAP_ResetMap();
    }

    // Runs a line; the error key it raised, "" when none.
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        // The flag and the key are global too. Without clearing them, a failing line could report
        // the key of an earlier one.
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }

    // A copy of the values of one region. Later commands split and rebuild the regions, so a
    // comparison of before and after needs copies and not the pointers from MAP_Regions().
    struct Row {
        uint32_t start, end, attributes, bank;
    };
    static std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        for (const MapRegion *r : MAP_Regions())
            rows.push_back({r->start.offset, r->end.offset, r->attributes, r->bank});
        return rows;
    }

    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(MapCommandTest, AccessPrefixes)
{
    // An access prefix names a module half: EnL gives 0x200000 + 2n - 1 and EnH gives 0x200000 +
    // 2n, in either letter case. E9H is therefore 0x200000 + 18 = 0x200012. Numbers 0 and 10 are
    // refused. With no prefix, or with C:, the access is 0x3F100000.
    struct Case {
        uint32_t flags;
        const char *text;
        const char *key;
        MapAddressArgument::Kind kind;
        uint64_t access, start, end;
    } const cases[] = {
        {0xA300, "0x100", "", MapAddressArgument::Address, 0x3F100000, 0x100, 0},
        {0xA300, "c:0x100--0x1FF", "", MapAddressArgument::Range, 0x3F100000, 0x100, 0x1FF},
        {0xA300, "E1L:0x10", "", MapAddressArgument::Address, 0x200001, 0x10, 0},
        {0xA300, "e1h:0x10--0x1F", "", MapAddressArgument::Range, 0x200002, 0x10, 0x1F},
        {0xA300, "E9H:0", "", MapAddressArgument::Address, 0x200012, 0, 0},
        {0xA300, "E2L:0x0", "", MapAddressArgument::Address, 0x200003, 0, 0},
        {0xA300, "", "", MapAddressArgument::None, 0x3F100000, 0, 0},
        {0xA300, "E0L:0x10", "##esi_wrongaccess", MapAddressArgument::None, 0, 0, 0},
        {0xA300, "E1X:0x10", "##esi_wrongaccess", MapAddressArgument::None, 0, 0, 0},
        {0xA300, "P:0x10", "##esi_wrongaccess", MapAddressArgument::None, 0, 0, 0},
        {0xA300, "E10L:0x10", "##esi_wrongaccess", MapAddressArgument::None, 0, 0, 0},
        {0xA300, "0x10000--0x1FFFF", "", MapAddressArgument::Range, 0x3F100000, 0x10000, 0x1FFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_argFlags = c.flags;
        g_lastArgument = MapAddressArgument{};
        ASSERT_EQ(Run(std::string("ARG ") + c.text), c.key);
        // A refused line is checked by its key alone; the remaining columns of its row are
        // fillers.
        if (*c.key)
            continue;
        EXPECT_EQ(g_lastArgument.kind, c.kind);
        // An empty argument is no error. Just its kind is compared, so the access given in that
        // row plays no part.
        if (c.kind == MapAddressArgument::None)
            continue;
        EXPECT_EQ(g_lastArgument.start.access, c.access);
        EXPECT_EQ(g_lastArgument.start.address, c.start);
        if (c.kind == MapAddressArgument::Range) {
            EXPECT_EQ(g_lastArgument.end, c.end);
        }
    }
}

// Three levels of locking: entries refused even with two modules, entries that need at least one
// module, and MAP.BUS16, which runs with none.
TEST_F(MapCommandTest, LockedEntries)
{
    for (const char *line : {"MAP.RAM 0x0--0xFF", "MAP.Protect 0x0--0xFF", "MAP.NP", "MAP.WAIT 2", "MAP.Intern",
                             "MAP.FLAG"})
        EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
    // Without modules the module set-up entries are locked too.
    MAP_SetModulesFound(0);
    for (const char *line : {"MAP.ROM 0x0--0xFF", "MAP.SWAP", "MAP.COMSTART 0x1000"})
        EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
    EXPECT_EQ(Run("MAP.BUS16 0x0--0xFF"), "");
    MAP_SetModulesFound(1);
    EXPECT_EQ(Run("MAP.ROM 0x0--0xFF"), "");
}

TEST_F(MapCommandTest, RomSplitsAndNoRomKeepsTheMiddle)
{
    ASSERT_EQ(Run("MAP.RESet"), "");
    ASSERT_EQ(Rows().size(), 1u);
    // The reset map is one region. Marking its middle cuts it into three: below 0x1000, 0x1000 to
    // 0x1FFF, and the rest.
    ASSERT_EQ(Run("MAP.ROM 0x1000--0x1FFF"), "");
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].start, 0x1000u);
    EXPECT_EQ(rows[1].end, 0x1FFFu);
    // 0x9 is 0x8 | 0x1, which the list shows as "rom", "bus8" and "byte". MAP.NOROM takes away the
    // 0x8 and leaves 0x1.
    EXPECT_EQ(rows[1].attributes, 0x9u);
    ASSERT_EQ(Run("MAP.NOROM 0x1000--0x1FFF"), "");
    rows = Rows();
    // Still three regions: clearing the ROM mark does not join the middle to its neighbours again.
    // Its bank then reads 0xFFFFFFFF, outside the range 1 to 255 that the commands accept.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].attributes, 0x1u);
    EXPECT_EQ(rows[1].bank, 0xFFFFFFFFu);
    ASSERT_EQ(Run("MAP.WORD 0x1000--0x1FFF"), "");
    // MAP.WORD by itself makes the range ROM again (0x8) and replaces the 0x1 by 0x2 | 0x10, so
    // the sum is 0x1A, listed as "rom", "bus16" and "word".
    EXPECT_EQ(Rows()[1].attributes, 0x8u | 0x10u | 0x2u);
}

TEST_F(MapCommandTest, BankNumbersRunFromOneTo255)
{
    // Both ends of the range are tried for FRAG and GAP: 0 is too small, 1 and 0xFF pass, 0x100 is
    // too large. The refused ranges above 0x2FF are not used by an earlier line, so a split made
    // by mistake would add rows.
    struct Case {
        const char *line;
        const char *key;
    } const cases[] = {
        {"MAP.FRAG 0x0 0x0 0x100--0x1FF", "##cbf_valtoosmall"},
        {"MAP.FRAG 0x1 0x0 0x100--0x1FF", ""},
        {"MAP.FRAG 0xFF 0x0 0x200--0x2FF", ""},
        {"MAP.FRAG 0x100 0x0 0x300--0x3FF", "##cbf_valtoolarge"},
        {"MAP.GAP 0x0 0x400--0x4FF", "##cbf_valtoosmall"},
        {"MAP.GAP 0xFF 0x400--0x4FF", ""},
        {"MAP.GAP 0x100 0x500--0x5FF", "##cbf_valtoolarge"},
        {"MAP.RELOCATE 0x100 0x200--0x2FF", "##notimp"},
    };
    for (const Case &c : cases) {
        auto before = Rows().size();
        EXPECT_EQ(Run(c.line), c.key) << c.line;
        // A refused command must leave the map as it was, which means its number has to be checked
        // before the range is split.
        if (*c.key) {
            EXPECT_EQ(Rows().size(), before) << c.line;
        }
    }
    for (const MapRegion *r : MAP_Regions())
        if (r->start.offset == 0x200) {
            EXPECT_EQ(r->bank, 255u);
        }
}

TEST_F(MapCommandTest, CommunicationAreaSizesAndAlignment)
{
    // An area is exactly 1 KiB or 4 KiB. 0x2000--0x2FFE is one byte short and 0x2000--0x3000 one
    // byte long, so both fail. A 4 KiB area must start on a multiple of 0x1000, which 0x2400 is
    // not. For the small one a multiple of its own size is not enough: 0x400 passes and 0x800
    // fails. A single address asks for 4 KiB.
    struct Case {
        const char *arg;
        const char *key;
        uint32_t start;
        bool small;
    } const cases[] = {
        {"0x400--0x7FF", "", 0x400, true},
        {"0x800--0xBFF", "##cbf_serror", 0, false},
        {"0x2000--0x2FFF", "", 0x2000, false},
        {"0x2400--0x33FF", "##cbf_serror", 0, false},
        {"0x2000--0x2FFE", "##cbf_serror", 0, false},
        {"0x2000--0x3000", "##cbf_serror", 0, false},
        {"0x3000", "", 0x3000, false},
        {"0x3400", "##cbf_serror", 0, false},
    };
    for (const Case &c : cases) {
        // Puts the area at 4096 before each case. None of the accepted starts is 0x1000, so a
        // command that changed nothing would show.
        MAP_SetComArea(4096, false);
        EXPECT_EQ(Run(std::string("MAP.COMSTART ") + c.arg), c.key) << c.arg;
        if (*c.key)
            continue;
        EXPECT_EQ(MAP_ComAreaStart(), c.start) << c.arg;
        EXPECT_EQ(MAP_ComAreaSmall(), c.small) << c.arg;
    }
}

TEST_F(MapCommandTest, StoreLinesRebuildTheSameMap)
{
    // The ranges overlap on purpose: WORD, CONST and VOLATILE each cover a part of the first ROM
    // range, so the stored text has to describe regions that were split several times.
    for (const char *line : {"MAP.ROM 0x1000--0x1FFF", "MAP.WORD 0x1000--0x17FF", "MAP.PAGE 0x3 0x8000--0xBFFF",
                             "MAP.FRAG 0x7 0x400 0x20000--0x20FFF", "MAP.GAP 0x7 0x21000--0x21FFF",
                             "MAP.CONST 0x1000--0x10FF", "MAP.POOL 0x40000--0x40FFF", "MAP.BUS32 0x50000--0x5FFFF",
                             "MAP.MONITOR 0x60000--0x600FF", "MAP.DA 0x70000--0x700FF", "MAP.VOLATILE 0x1800--0x1FFF"})
        ASSERT_EQ(Run(line), "") << line;
    std::vector<std::string> stored = MAP_StoreText();
    ASSERT_EQ(stored.front(), "MAP.RESet");
    ASSERT_EQ(stored.back(), "");
    // The rows must be copied before the stored lines run, because the first of those is MAP.RESet
    // and clears the map.
    std::vector<Row> before = Rows();
    for (const std::string &line : stored)
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    std::vector<Row> after = Rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].start, before[i].start) << i;
        EXPECT_EQ(after[i].attributes, before[i].attributes) << i;
    }
    // The loop compares starts and attributes. Comparing the text as well covers what the lines
    // spell out, such as the bank and the module address of a FRAG range.
    EXPECT_EQ(MAP_StoreText(), stored);
}

TEST_F(MapCommandTest, StoreLineForms)
{
    ASSERT_EQ(Run("MAP.FRAG 0x12 0x400 0x20000--0x20FFF"), "");
    ASSERT_EQ(Run("MAP.BUS16 0x20000--0x20FFF"), "");
    // No MAP.ROM was entered, yet a Rom line is stored, since FRAG makes its range ROM. The bus
    // width gets a line of its own after it.
    EXPECT_EQ(MAP_StoreText(), (std::vector<std::string>{
                                   "MAP.RESet",
                                   "MAP.Rom   C:0x20000--0x20FFF",
                                   "MAP.FRAG 0x12 0x400   C:0x20000--0x20FFF",
                                   "MAP.BUS16   C:0x20000--0x20FFF",
                                   "",
                               }));
    // The lane order against the modules' natural one: only a swap is
    // written, and it comes after the ranges.
    for (bool natural : {false, true}) {
        MAP_SetNaturalSwap(natural);
        ASSERT_EQ(Run("MAP.NOSWAP"), "");
        EXPECT_EQ(MAP_StoreText().size(), 5u) << natural;
        ASSERT_EQ(Run("MAP.SWAP"), "");
        std::vector<std::string> stored = MAP_StoreText();
        ASSERT_EQ(stored.size(), 6u) << natural;
        EXPECT_EQ(stored[4], "MAP.SWAP") << natural;
        // The flag is kept relative to the natural order: after MAP.SWAP it is true on modules
        // with natural order false, and false on modules with natural order true. The stored line
        // is the same in both cases.
        EXPECT_EQ(MAP_SwapFlag(), !natural);
    }
    // TearDown does not touch the lane order, so it is put back here.
    MAP_SetNaturalSwap(false);
    MAP_SetSwapFlag(false);
}

} // namespace

namespace {

TEST_F(MapCommandTest, ListRows)
{
    ASSERT_EQ(Run("MAP.ROM 0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("MAP.WORD 0x1000--0x17FF"), "");
    ASSERT_EQ(Run("MAP.GAP 0x3 0x4000--0x4FFF"), "");
    ASSERT_EQ(Run("MAP.CONST 0x5000--0x5FFF"), "");
    // The rows cover the whole address space without holes, each starting one past the end of the
    // row before. WORD on the lower half cuts the ROM range at 0x1800. GAP makes its range ROM as
    // FRAG does, while CONST alone leaves the type and bus columns blank.
    EXPECT_EQ(MAP_ListText(), (std::vector<std::string>{
                                  "                      type   bus    const attributes",
                                  "  C:00000000--00000FFF",
                                  "  C:00001000--000017FF rom   bus16        word  ERROR",
                                  "  C:00001800--00001FFF rom   bus8         byte  ERROR",
                                  "  C:00002000--00003FFF",
                                  "  C:00004000--00004FFF rom   bus8         byte gap  3/-------- ERROR",
                                  "  C:00005000--00005FFF              const",
                                  "  C:00006000--FFFFFFFF",
                              }));
    EXPECT_EQ(Run("MAP.List"), "");
}

} // namespace

namespace {

// Two 256K modules (four halves) with their 8-bit lanes; the lower halves
// have the 16-bit lane too.
void TwoModules()
{
    const uint8_t id[] = {1, 170, 170, 0xFF};
    MAP_BuildModuleTable(id, sizeof id, 0xFFFFFFFF);
    // Words count from 0 and module halves from 1, so the even indexes 0 and 2 are halves 1 and 3,
    // the lower ones, and they get the additional 0x40000. Each test that calls this empties the
    // table again at its end, as TearDown does not.
    for (int i = 0; i < MAP_ModuleWordCount(); ++i)
        MAP_SetModuleWord(i, MAP_ModuleWords()[i] | 0x20000 | (i % 2 ? 0 : 0x40000));
}

// Looks the region up anew each time, because the commands between two checks may split or rebuild
// regions.
const MapRegion *At(uint32_t offset)
{
    return MAP_SearchOffset(offset);
}

TEST_F(MapCommandTest, AllocationOfBanks)
{
    TwoModules();
    // A 4096-byte BUS8 bank: the smallest size, 0xA0 on a 256K module.
    ASSERT_EQ(Run("MAP.ROM 0x1000--0x1FFF"), "");
    EXPECT_EQ(At(0x1000)->moduleCount, 1u);
    EXPECT_EQ(At(0x1000)->sizeCode, 0u);
    EXPECT_EQ(At(0x1000)->configCode, 0xA0u);
    EXPECT_EQ(At(0x1000)->firstModule, 1u);
    // The settings image has one entry per module half, at the half's number minus one:
    // firstModule 1 is entry 0.
    EXPECT_EQ(MAP_SettingsImage()[0], 0xA0u);
    // A BUS16 bank after it skips the even module 2 to the pair 3 and 4.
    ASSERT_EQ(Run("MAP.ROM 0x10000--0x11FFF"), "");
    ASSERT_EQ(Run("MAP.BUS16 0x10000--0x11FFF"), "");
    EXPECT_EQ(At(0x10000)->firstModule, 3u);
    EXPECT_EQ(At(0x10000)->moduleCount, 2u);
    // The 8 KiB of the BUS16 range are spread over two halves, 4 KiB in each, so the code equals
    // that of the 4 KiB BUS8 bank. The skipped half 2 keeps 0 in entry 1.
    EXPECT_EQ(At(0x10000)->configCode, 0xA0u);
    EXPECT_EQ(MAP_SettingsImage()[1], 0u);
    EXPECT_EQ(MAP_SettingsImage()[2], 0xA0u);
    EXPECT_EQ(MAP_SettingsImage()[3], 0xA0u);
    MAP_BuildModuleTable(nullptr, 0, 0);
}

TEST_F(MapCommandTest, SmallBanksAndSharedBanks)
{
    TwoModules();
    ASSERT_EQ(Run("MAP.ROM 0x1000--0x17FF"), ""); // 2048 bytes: none
    EXPECT_EQ(At(0x1000)->moduleCount, 0u);
    ASSERT_EQ(Run("MAP.RESet"), "");
    // Both ranges name bank 5 and so share one module half. Their module addresses 0 to 0xFFF and
    // 0x1000 to 0x1FFF add up to 8 KiB, which raises the code from 0xA0 to 0xA1.
    ASSERT_EQ(Run("MAP.FRAG 0x5 0x0 0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("MAP.FRAG 0x5 0x1000 0x3000--0x3FFF"), "");
    EXPECT_EQ(At(0x1000)->firstModule, 1u);
    EXPECT_EQ(At(0x3000)->firstModule, 1u);
    EXPECT_EQ(At(0x3000)->configCode, 0xA1u); // 8 KiB together
    EXPECT_EQ(At(0x3000)->moduleAddress, 0x1000u);
    MAP_BuildModuleTable(nullptr, 0, 0);
}

TEST_F(MapCommandTest, MappedSpanEndsAtTheNext64KiBBoundary)
{
    TwoModules();
    // Target 0x20000 falls on module address 0xFFF0, 16 bytes below the boundary at 0x10000, so
    // the first span is 16. From 0x20010 the range still has 0x10000 - 0x10 = 0xFFF0 bytes, and no
    // further boundary comes before its end.
    ASSERT_EQ(Run("MAP.FRAG 0x1 0xFFF0 0x20000--0x2FFFF"), "");
    EmuMapping m = MAP_MapAddress(ParAddress{.type = 1, .address = 0x20000, .access = 0x3F100000});
    EXPECT_EQ(m.mapped, 0xFFF0u);
    EXPECT_EQ(m.access, 0x200001u);
    EXPECT_EQ(m.span, 16u);
    m = MAP_MapAddress(ParAddress{.type = 1, .address = 0x20010, .access = 0x3F100000});
    EXPECT_EQ(m.mapped, 0x10000u);
    EXPECT_EQ(m.span, 0xFFF0u); // the rest of the range
    // Outside the ROM range: the address itself, up to the range's end.
    m = MAP_MapAddress(ParAddress{.type = 1, .address = 0x1FFFF, .access = 0x3F100000});
    EXPECT_EQ(m.mapped, 0x1FFFFu);
    EXPECT_EQ(m.span, 1u);
    // Direct module halves: 0x20000 bytes each on a 256K module.
    struct Case {
        uint64_t access, offset;
        uint32_t accessOut;
        uint64_t span;
    } const cases[] = {
        {0x200001, 0x1FFFF, 0x200001, 1},
        {0x200001, 0x20000, 0, 0x40000000},
        {0x200004, 0x0, 0x200004, 0x20000},
        {0x200005, 0x0, 0, 0x40000000},
    };
    for (const Case &c : cases) {
        m = MAP_MapAddress(ParAddress{.type = 1, .address = c.offset, .access = c.access});
        EXPECT_EQ(m.access, c.accessOut) << std::hex << c.access << " " << c.offset;
        EXPECT_EQ(m.span, c.span) << std::hex << c.access << " " << c.offset;
    }
    MAP_BuildModuleTable(nullptr, 0, 0);
}

} // namespace

namespace {

TEST_F(MapCommandTest, StateRowsPerModuleHalf)
{
    TwoModules();
    // Adding 0x10000 to word 2 makes the third half report 1024K, while the others stay at 256K.
    // Row 0 precedes the halves, so word 2 appears in row 3.
    MAP_SetModuleWord(2, MAP_ModuleWords()[2] | 0x10000);
    std::vector<std::string> rows = MAP_StateText();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], "  256K                                       ESI1L  16-bit");
    EXPECT_EQ(rows[2], "  256K                                       ESI1H   8-bit");
    EXPECT_EQ(rows[3], " 1024K                                       ESI2L  16-bit");
    EXPECT_EQ(Run("MAP"), "");
    EXPECT_EQ(Run("MAP.state"), "");
    MAP_BuildModuleTable(nullptr, 0, 0);
}

} // namespace

TEST_F(MapCommandTest, PagedRangesShareAModuleUntilAPageRepeats)
{
    TwoModules();
    // A page is 16 KiB (0x4000). The highest page in use on a module picks the class and with it
    // the code, so adding a page can change the code of ranges mapped earlier.
    ASSERT_EQ(Run("MAP.PAGE 0x0 0x10000--0x13FFF"), "");
    EXPECT_EQ(At(0x10000)->firstModule, 1u);
    EXPECT_EQ(At(0x10000)->configCode, 0x33u); // pages 0-1: class 1
    EXPECT_EQ(At(0x10000)->sizeCode, 65u);
    ASSERT_EQ(Run("MAP.PAGE 0x3 0x20000--0x23FFF"), "");
    // Page 3 is the highest on module 1 now: class 2 for both ranges.
    EXPECT_EQ(At(0x10000)->configCode, 0x34u);
    EXPECT_EQ(At(0x20000)->configCode, 0x34u);
    EXPECT_EQ(At(0x20000)->firstModule, 1u);
    EXPECT_EQ(MAP_SettingsImage()[0], 0x34u);
    EmuMapping m = MAP_MapAddress(ParAddress{.type = 1, .address = 0x20010, .access = MAP_ACCESS_TARGET});
    EXPECT_EQ(m.mapped, 3u * 16384 + 0x10);
    EXPECT_EQ(m.access, 0x200001u);
    // Page 3 again: a new module, the next odd one.
    ASSERT_EQ(Run("MAP.PAGE 0x3 0x30000--0x33FFF"), "");
    // Page 3 on module 1 is taken by the range at 0x20000. Half 2 is passed over, because paged
    // ranges start on an odd half.
    EXPECT_EQ(At(0x30000)->firstModule, 3u);
    EXPECT_EQ(MAP_SettingsImage()[2], 0x34u);
    // Page 63 is the last of the page map; 64 is refused before it is used.
    EXPECT_EQ(Run("MAP.PAGE 0x40 0x40000--0x43FFF"), "##cbf_valtoolarge");
    ASSERT_EQ(Run("MAP.PAGE 0x3F 0x40000--0x43FFF"), "");
    // ... but a 256K module pages at most 16 pages: nothing is allocated.
    EXPECT_EQ(At(0x40000)->moduleCount, 0u);
    // One page that does not fit takes the allocation from the other paged ranges too: the range
    // at 0x10000 loses its module and the settings entry goes back to 0.
    EXPECT_EQ(At(0x10000)->moduleCount, 0u);
    EXPECT_EQ(MAP_SettingsImage()[0], 0u);
    MAP_BuildModuleTable(nullptr, 0, 0);
}

TEST_F(MapCommandTest, PagedRangesMustBeOnePageOnBus8)
{
    TwoModules();
    // The ranges are 8 KiB and 32 KiB, half a page and two pages. The commands themselves succeed;
    // the mismatch shows only in a module count of 0.
    for (const char *edit : {"MAP.PAGE 0x1 0x10000--0x11FFF", "MAP.PAGE 0x1 0x10000--0x17FFF"}) {
        // Without this reset the first range would still be in the map when the second is tried.
        MAP_ResetMap();
        ASSERT_EQ(Run(edit), "") << edit;
        EXPECT_EQ(At(0x10000)->moduleCount, 0u) << edit;
    }
    MAP_ResetMap();
    ASSERT_EQ(Run("MAP.PAGE 0x1 0x10000--0x13FFF"), "");
    ASSERT_EQ(Run("MAP.BUS16 0x10000--0x13FFF"), "");
    EXPECT_EQ(At(0x10000)->moduleCount, 0u);
    MAP_BuildModuleTable(nullptr, 0, 0);
}

TEST_F(MapCommandTest, CommunicationAreaFindsItsRange)
{
    TwoModules();
    // 4 KiB at 0x1000: not inside a 4 KiB ROM (module addresses 0-0xFFF).
    ASSERT_EQ(Run("MAP.ROM 0x10000--0x10FFF"), "");
    EXPECT_FALSE(MAP_ComAreaAllocation().found);
    // A FRAG range of module addresses 0x1000-0x1FFF holds it.
    ASSERT_EQ(Run("MAP.FRAG 0x5 0x1000 0x20000--0x20FFF"), "");
    const MapComArea &a = MAP_ComAreaAllocation();
    ASSERT_TRUE(a.found);
    // The ROM range already holds half 1, so bank 5 gets half 2. The area begins at module address
    // 0x1000, the first byte of the FRAG range, hence target 0x20000.
    EXPECT_EQ(a.module, 2u);
    EXPECT_EQ(a.selector, 0xBFFFu);
    EXPECT_EQ(a.start, 0x20000u);
    EXPECT_EQ(a.end, 0x20FFFu);
    // A 1 KiB area at 0x400 on a BUS16 range of two modules: module
    // address 0x800, 2 KiB of target addresses.
    MAP_ResetMap();
    ASSERT_EQ(Run("MAP.COMSTART 0x400--0x7FF"), "");
    ASSERT_EQ(Run("MAP.ROM 0x40000--0x41FFF"), "");
    ASSERT_EQ(Run("MAP.BUS16 0x40000--0x41FFF"), "");
    // The reset released the earlier ranges, so the pair starts at half 1 again. Two halves side
    // by side double the addresses: 0x400 to 0x7FF in a half become offsets 0x800 to 0xFFF of the
    // range.
    EXPECT_EQ(MAP_ComAreaAllocation().module, 1u);
    EXPECT_EQ(MAP_ComAreaAllocation().start, 0x40800u);
    EXPECT_EQ(MAP_ComAreaAllocation().end, 0x40FFFu);
    MAP_BuildModuleTable(nullptr, 0, 0);
}

// Needs no fixture, as the code follows from the two arguments. The words with 0x10000 set,
// 0x110000 and 0x810000, use the 1024K row; 0x100000 uses the 256K row. Class n is entry n - 1,
// and 0 means there is no code: for classes 5 and 6 on 256K, and for classes outside 1 to 6.
TEST(PagedCodes, ByModuleTypeAndClass)
{
    const uint32_t k256[] = {0x33, 0x34, 0x35, 0x3E, 0, 0};
    const uint32_t k1024[] = {0x53, 0x54, 0x55, 0x56, 0x57, 0x5F};
    for (uint32_t cls = 1; cls <= 6; ++cls) {
        EXPECT_EQ(MAP_PagedCode(0x100000, cls), k256[cls - 1]) << cls;
        EXPECT_EQ(MAP_PagedCode(0x110000, cls), k1024[cls - 1]) << cls;
        EXPECT_EQ(MAP_PagedCode(0x810000, cls), k1024[cls - 1]) << cls;
    }
    EXPECT_EQ(MAP_PagedCode(0x110000, 0), 0u);
    EXPECT_EQ(MAP_PagedCode(0x110000, 7), 0u);
}
