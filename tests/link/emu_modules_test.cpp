// The emulation modules against kv7sim: the self test's module words for
// each kind, lane id and size, the faults it must catch, the control bytes
// and settings words of the system modes and pulses in the order the unit
// received them (with the widths as sleeps), and memory requests through
// the map on one module, on interleaved lanes and on a half directly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/link/emu_fixture.h"

namespace {

struct SelfTestCase {
    const char *name;
    std::vector<const char *> modules;
    std::vector<uint32_t> words; // lower and upper half of each module
};

// Slot 1 answers selector 0xBFFF, slot 3 0xEFFF.
const SelfTestCase kSelfTests[] = {
    {"kind170_id64_256K", {"1:170:64:256"}, {0x12BFFF, 0x10BFFF}},
    {"kind254_id0_1024K", {"1:254:0:1024"}, {0x3BFFF, 0x3BFFF}},
    {"kind171_id4_1024K", {"1:171:4:1024"}, {0x35BFFF, 0x31BFFF}},
    {"kind172_id32_2048K", {"1:172:32:2048"}, {0x77BFFF, 0x71BFFF}},
    {"kind172_id128_8192K", {"1:172:128:8192"}, {0xF1BFFF, 0xF3BFFF}},
    // Bit 22 on a module of one block: bit 21 goes.
    {"kind172_id36_1024K", {"1:172:36:1024"}, {0x53BFFF, 0x51BFFF}},
    {"two_slots", {"1:170:64:256", "3:254:0:1024"}, {0x12BFFF, 0x10BFFF, 0x3EFFF, 0x3EFFF}},
};

class SelfTestTable : public EmuModulesTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SelfTestTable, ModuleWords)
{
    const SelfTestCase &c = GetParam();
    ASSERT_TRUE(Connect(c.modules));
    EXPECT_EQ(Words(), c.words);
    // Modules of kind bit 20 got one code-8 request per half.
    size_t code8 = 0;
    for (const SimEmuEvent &e : Events())
        code8 += e.code == MODRAIL_EMU_CODE8;
    size_t expected = 0;
    for (uint32_t w : c.words)
        expected += (w & 0x100000) != 0;
    EXPECT_EQ(code8, expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SelfTestTable, ::testing::ValuesIn(kSelfTests),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EmuModulesTest, SelfTestFailures)
{
    // A stuck address line makes pattern bytes alias; a large kind on a
    // 256K module; a module whose accesses fail.
    for (const char *m : {"1:254:0:1024:stuck=2", "1:171:64:256", "1:254:0:1024:status=135"}) {
        SCOPED_TRACE(m);
        EXPECT_FALSE(Connect({m}));
        StopSim();
    }
}

TEST_F(EmuModulesTest, SixteenSlotsFillTheTable)
{
    std::vector<std::string> modules;
    for (int slot = 1; slot <= 16; ++slot)
        modules.push_back(std::to_string(slot) + ":170:64:256");
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    for (const std::string &s : modules)
        ASSERT_TRUE(SIM_ParseEmuModule(s, &config));
    ASSERT_EQ(config.modules.size(), 17u);
    StartSim(config);
    ASSERT_EQ(StartLinkDriver(), "");
    MAP_ReadModuleList();
    EXPECT_EQ(MAP_ModuleWordCount(), 32);
    EXPECT_EQ(MAP_ModulesFound(), 16);
    EXPECT_EQ(MAP_ModuleWords()[32], 0u);
    EXPECT_EQ(MAP_ModuleWords()[31] & 0xFFFF, 0xFFFFu); // slot 16
}

// Without emulation modules the system modes and pulses move no line, so
// they neither send nor wait (every start of the program brings the
// system down).
TEST_F(EmuModulesTest, NoModulesNoControlBytesAndNoWaits)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    StartSim(config);
    ASSERT_EQ(StartLinkDriver(), "");
    MAP_ReadModuleList();
    ASSERT_EQ(MAP_ModuleWordCount(), 0);
    Events();
    g_sleeps.clear();
    EMU_SetSystemMode(1);
    EMU_SetSystemMode(0);
    MAP_PulseNmi();
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(EmuModulesTest, SystemModesAndPulsesSendControlBytesInOrder)
{
    ASSERT_TRUE(Connect({"1:170:64:256"}));
    Rom(0x1000, 0x1FFF, 1);
    ASSERT_EQ(MAP_SettingsImage()[0], 0xA0u);
    Events();
    g_sleeps.clear();

    // Up: the settings with mode 1, reset asserted (bit 4 flipped from the
    // active-low base 24), the two widths, then released; lane bit 64.
    EMU_SetSystemMode(1);
    EXPECT_TRUE(MAP_SystemUp());
    EXPECT_TRUE(MAP_SettingsLoaded());
    std::vector<SimEmuEvent> up = {{1, 1, 1, 0xA0}, {1, 1, 16, 72}, {1, 1, 16, 88}};
    EXPECT_EQ(Events(), up);
    // OS_SleepMs sleeps its argument + 2 ms: 10 ms widths.
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{12, 12}));
    EXPECT_EQ(MAP_ControlBytes()[0], 88);

    g_sleeps.clear();
    MAP_Exception().resetWidth = 25 * 12800000ull;
    MAP_PulseReset();
    MAP_PulseNmi();
    std::vector<SimEmuEvent> pulses = {{1, 1, 16, 72}, {1, 1, 16, 88}, {1, 1, 16, 80}, {1, 1, 16, 88}};
    EXPECT_EQ(Events(), pulses);
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{27, 12}));

    // NMI polarity active high while up: base 16.
    MAP_Exception().nmiLow = false;
    MAP_UpdateExceptionLines();
    EXPECT_EQ(Events(), (std::vector<SimEmuEvent>{{1, 1, 16, 80}}));
    MAP_Exception().nmiLow = true;

    // Down: 232 then 224 with the widths between, then mode 0 settings.
    g_sleeps.clear();
    EMU_SetSystemMode(0);
    EXPECT_FALSE(MAP_SystemUp());
    EXPECT_FALSE(MAP_SettingsLoaded());
    std::vector<SimEmuEvent> down = {{1, 1, 16, 232}, {1, 1, 16, 224}, {1, 1, 0, 0xA0}};
    EXPECT_EQ(Events(), down);
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{27, 12}));

    // The reset pulse needs the system up; the NMI pulse does not.
    MAP_PulseReset();
    EXPECT_TRUE(Events().empty());
    MAP_PulseNmi();
    EXPECT_EQ(Events().size(), 2u);

    // eXception's reset: defaults, system down.
    MAP_ExceptionReset();
    EXPECT_EQ(MAP_Exception().resetWidth, 128000000u);
    EXPECT_TRUE(MAP_Exception().resetLow);
    EXPECT_EQ(Events().size(), 3u);
}

TEST_F(EmuModulesTest, TargetPowerFromTheUsedModules)
{
    ASSERT_TRUE(Connect({"1:170:64:256", "2:170:64:256"}));
    Rom(0x1000, 0x1FFF, 1);
    EXPECT_EQ(MAP_CheckTargetPower(false, nullptr), 1); // settings not loaded
    EMU_SetSystemMode(1);
    EXPECT_EQ(MAP_CheckTargetPower(false, nullptr), 1);
    // Slot 2 serves nothing: its power does not count.
    sim->WithDevice([](SimDevice &d) { d.FindEmuModule(2)->power = false; });
    EXPECT_EQ(MAP_CheckTargetPower(false, nullptr), 1);
    sim->WithDevice([](SimDevice &d) { d.FindEmuModule(1)->power = false; });
    EXPECT_EQ(MAP_CheckTargetPower(false, nullptr), 0);
}

TEST_F(EmuModulesTest, Bus8RomReachesTheModuleWindow)
{
    ASSERT_TRUE(Connect({"1:170:64:256"}));
    Rom(0x10000, 0x1FFFF, 1); // 64 KiB: 0xA4 on the 256K module
    ASSERT_EQ(MAP_SettingsImage()[0], 0xA4u);
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    ParAddress at{.type = 1, .address = 0x1FF00, .access = MAP_ACCESS_TARGET};
    // 256 bytes to the end of the range, then 44 bytes past it.
    EXPECT_EQ(EMU_WriteMemory(at, 256, 1, 1, data.data(), true), EMU_STATUS_DONE);
    // A 256K lower half answers from 0x20000 on.
    EXPECT_EQ(Peek(1, 0x20000 + 0xFF00), data[0]);
    EXPECT_EQ(Peek(1, 0x20000 + 0xFFFF), data[255]);
    std::vector<uint8_t> back(256);
    EXPECT_EQ(EMU_ReadMemory(at, back.data(), 256), EMU_STATUS_DONE);
    EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 256));
    // Past the ROM nothing serves a write.
    EXPECT_NE(EMU_WriteMemory(ParAddress{.type = 1, .address = 0x20000, .access = MAP_ACCESS_TARGET}, 44, 1, 1,
                              data.data(), false),
              EMU_STATUS_DONE);
}

TEST_F(EmuModulesTest, Bus16InterleavesLanesAndSwapReversesThem)
{
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        ASSERT_TRUE(Connect({"1:254:0:1024"}));
        Rom(0x0, 0x1FFF, 2); // 8 KiB on two lanes: 4 KiB per half
        ASSERT_EQ(MAP_SettingsImage()[0], 0xC0u);
        MAP_SetSwapFlag(swap);
        uint8_t data[11] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A};
        // An odd start: the first byte is lane 1 (upper half, offset 0x100).
        ParAddress at{.type = 1, .address = 0x201, .access = MAP_ACCESS_TARGET};
        ASSERT_EQ(EMU_WriteMemory(at, sizeof data, 1, 1, data, true), EMU_STATUS_DONE);
        uint32_t even = swap ? MODRAIL_EMU_HALF_BIT : 0, odd = swap ? 0 : MODRAIL_EMU_HALF_BIT;
        for (uint32_t i = 0; i < sizeof data; ++i) {
            uint32_t target = 0x201 + i;
            uint32_t half = target % 2 ? odd : even;
            EXPECT_EQ(Peek(1, half | (target / 2)), data[i]) << i;
        }
        uint8_t back[11] = {};
        ASSERT_EQ(EMU_ReadMemory(at, back, sizeof back), EMU_STATUS_DONE);
        EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
        // E1L: shows every second byte of the range.
        uint8_t lower[4] = {};
        ASSERT_EQ(EMU_ReadMemory(ParAddress{.type = 1, .address = 0x101, .access = MAP_AccessOfHalf(1)}, lower, 4),
                  EMU_STATUS_DONE);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(lower[i], Peek(1, 0x101 + i));
        StopSim();
    }
}

TEST_F(EmuModulesTest, DirectHalfAccessOnLargeModulesKeepsToItsHalf)
{
    ASSERT_TRUE(Connect({"1:172:32:2048"}));
    uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    // E1H: offset 0x80000 is the upper half's second 512 KiB: block 1.
    ParAddress at{.type = 1, .address = 0x80000, .access = MAP_AccessOfHalf(2)};
    ASSERT_EQ(EMU_WriteMemory(at, 4, 1, 1, data, false), EMU_STATUS_DONE);
    EXPECT_EQ(Peek(1, 0x180000), 0xA1);
    EXPECT_EQ(Peek(1, 0x180003), 0xA4);
    EXPECT_NE(Peek(1, 0x100000), 0xA1); // not the lower half's block 1
    // A half holds 0x100000 bytes: the last byte and one past it.
    ParAddress last{.type = 1, .address = 0xFFFFF, .access = MAP_AccessOfHalf(1)};
    EXPECT_EQ(EMU_WriteMemory(last, 1, 1, 1, data, false), EMU_STATUS_DONE);
    EXPECT_EQ(Peek(1, 0x17FFFF), 0xA1);
    ParAddress past{.type = 1, .address = 0x100000, .access = MAP_AccessOfHalf(1)};
    EXPECT_NE(EMU_WriteMemory(past, 1, 1, 1, data, false), EMU_STATUS_DONE);
}

} // namespace

namespace {

TEST_F(EmuModulesTest, ListRowsOfTheAllocationCases)
{
    // Three 256K modules with 8-bit lanes on both halves.
    ASSERT_TRUE(Connect({"1:170:0:256", "2:170:0:256", "3:170:0:256"}));
    Rom(0x1000, 0x1FFF, 1); // 4096 bytes on BUS8: 0xA0 on module 1
    EXPECT_EQ(MAP_SettingsImage()[0], 0xA0u);
    // BUS16 skips the even module 2 to the pair 3 and 4.
    Rom(0x10000, 0x11FFF, 2);
    // Two FRAG ranges of bank 5 share one 8 KiB allocation on module 5.
    auto frag = [](uint32_t start, uint32_t moduleAddress) {
        MAP_ApplyEdit(MapEdit{.start = start, .end = start + 0xFFF, .hasRange = true, .mask = MAP_ROM | MAP_FRAG,
                              .set = MAP_ROM | MAP_FRAG, .kind = MapValueKind::Frag, .value = 5,
                              .moduleAddress = moduleAddress});
    };
    frag(0x20000, 0);
    frag(0x30000, 0x1000);
    std::vector<std::string> rows = MAP_ListText();
    std::vector<std::string> expected = {
        "  C:00000000--00000FFF",
        "  C:00001000--00001FFF rom   bus8   byte  1*4K*8 E1L:",
        "  C:00002000--0000FFFF",
        "  C:00010000--00011FFF rom   bus16  byte  2*4K*8 E2L: E2H:",
        "  C:00012000--0001FFFF",
        "  C:00020000--00020FFF rom   bus8   byte frag 5/00000000 1*8K*8 E3L:",
        "  C:00021000--0002FFFF",
        "  C:00030000--00030FFF rom   bus8   byte frag 5/00001000 1*8K*8 E3L:",
        "  C:00031000--FFFFFFFF",
    };
    ASSERT_EQ(rows.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), expected);
    // 2048 bytes get no module; no settings go out, so no range keeps one.
    Rom(0x40000, 0x407FF, 1);
    rows = MAP_ListText();
    EXPECT_EQ(rows[2], "  C:00001000--00001FFF rom   bus8   byte  ERROR");
    EXPECT_EQ(rows.back(), "  C:00040800--FFFFFFFF");
    EXPECT_EQ(MAP_SettingsImage()[0], 0u);
}

} // namespace

namespace {

TEST_F(EmuModulesTest, CommunicationAreaBitsInTheSettingsWord)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    Rom(0x0, 0x3FFF, 1); // 16 KiB: 0xC2; the 4 KiB area at 0x1000 is on module 1
    ASSERT_EQ(MAP_SettingsImage()[0], 0xC2u);
    Events();
    MAP_SendModuleSetup(1);
    // 0x8000, and (0x800 | 0x1000) << 5 for the area's start 0x1000.
    EXPECT_EQ(Events(), (std::vector<SimEmuEvent>{{1, 1, 1, 0x380C2}}));
    MAP_SendModuleSetup(3); // SYStem.Up's mode leaves the area out
    EXPECT_EQ(Events(), (std::vector<SimEmuEvent>{{1, 1, 3, 0xC2}}));
    // A 1 KiB area at 0x400 adds 0x4000.
    MAP_SetComArea(0x400, true);
    MAP_Setup();
    MAP_SendModuleSetup(1);
    EXPECT_EQ(Events(), (std::vector<SimEmuEvent>{{1, 1, 1, 0x8000u | 0x4000u | (0x800u << 5) | 0xC2u}}));
}

} // namespace
