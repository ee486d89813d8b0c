// kv7sim's emulation modules as the device core sees them: the command-line
// form, routing by selector, the memory decode of the halves and blocks,
// interleaved lanes and the recorded control bytes.
#include <gtest/gtest.h>

#include "sim/device/sim_device.h"

namespace {

// Sends one emulation request to the module in the given slot and returns its answer. The count
// travels apart from the data, so a READ can ask for bytes while sending none. The tests look at
// the answer's status byte: 1 is carried out, 0 is not, and a status set in the module string
// comes back as it is.
SimBytes Emu(SimDevice &d, uint8_t slot, uint8_t code, uint32_t address = 0, uint32_t count = 0,
             const SimBytes &data = {}, uint32_t lanes = 1, uint32_t lane = 0)
{
    SimBytes block(MODRAIL_EMU_DATA + data.size());
    block[MODRAIL_OFF_CODE] = code;
    MODRAIL_Put32(block.data() + MODRAIL_EMU_ADDRESS, address);
    MODRAIL_Put32(block.data() + MODRAIL_EMU_COUNT, count);
    MODRAIL_Put32(block.data() + MODRAIL_EMU_LANES, lanes);
    MODRAIL_Put32(block.data() + MODRAIL_EMU_LANE_INDEX, lane);
    std::copy(data.begin(), data.end(), block.begin() + MODRAIL_EMU_DATA);
    // These two codes go out as a bare header when no data is given; the other codes keep the
    // block as built above.
    if (code == MODRAIL_EMU_IDENTIFY || code == MODRAIL_EMU_CONTROL)
        block.resize(data.empty() ? MODRAIL_EMU_LEN_HEADER : block.size());
    return d.Handle(MODRAIL_CHANNEL_REQUEST, MODRAIL_EmuSelector(slot), MODRAIL_STREAM_TARGET, block);
}

// Each string adds its module to the same configuration, so one device can hold several slots.
// EXPECT is used because ASSERT cannot return from a function that has a result; a bad string
// fails the test but still yields a device.
SimDevice Unit(std::initializer_list<const char *> modules)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    for (const char *s : modules)
        EXPECT_TRUE(SIM_ParseEmuModule(s, &config)) << s;
    return SimDevice(config);
}

TEST(SimEmu, CommandLineForm)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    ASSERT_TRUE(SIM_ParseEmuModule("3:0xAC:36:8192:nopower:status=135:stuck=4", &config));
    // The list is indexed by slot: code 0xAC (172) lands at index 3 behind the base entry, and the
    // unused slots 1 and 2 are filled with 0.
    EXPECT_EQ(config.modules, (std::vector<uint8_t>{MODRAIL_MODULE_SIM_BASE, 0, 0, 172}));
    ASSERT_EQ(config.emuModules.size(), 1u);
    const SimEmuModule &m = config.emuModules[0];
    EXPECT_EQ(m.slot, 3);
    EXPECT_EQ(m.id, 36);
    EXPECT_EQ(m.sizeK, 8192u);
    EXPECT_FALSE(m.power);
    EXPECT_EQ(m.status, 135);
    EXPECT_EQ(m.stuckLine, 4);
    // Slots 1 and 16 are the limits; sizes from 256K to 8192K.
    for (const char *good : {"1:170:64:256", "16:254:0:8192"})
        EXPECT_TRUE(SIM_ParseEmuModule(good, &config)) << good;
    // In turn: slot below and above the range, size missing, code 255, size too small and too
    // large, an unknown option, an id that is no number.
    for (const char *bad : {"0:170:64:256", "17:170:64:256", "1:170:64", "1:255:64:256", "1:170:64:128",
                            "1:170:64:8193", "1:170:64:256:loud", "1:170:x:256"})
        EXPECT_FALSE(SIM_ParseEmuModule(bad, &config)) << bad;
}

TEST(SimEmu, IdentificationByTheSlotsSelector)
{
    SimDevice d = Unit({"1:170:128:256", "2:254:4:1024:nopower"});
    SimBytes one = Emu(d, 1, MODRAIL_EMU_IDENTIFY);
    ASSERT_GE(one.size(), 19u);
    EXPECT_EQ(one[MODRAIL_OFF_STATUS], 1);
    // Byte 16 returns the id from the module string, and byte 18 is 1 unless the string says
    // nopower.
    EXPECT_EQ(one[16], 128);
    EXPECT_EQ(one[17], 1);
    EXPECT_EQ(one[18], 1);
    SimBytes two = Emu(d, 2, MODRAIL_EMU_IDENTIFY);
    EXPECT_EQ(two[16], 4);
    EXPECT_EQ(two[18], 0);
    // No module in slot 3: not carried out.
    EXPECT_EQ(Emu(d, 3, MODRAIL_EMU_IDENTIFY)[MODRAIL_OFF_STATUS], 0);
}

TEST(SimEmu, MemoryDecodeOfHalvesAndBlocks)
{
    SimDevice d = Unit({"1:170:64:256", "2:172:32:2048"});
    struct Case {
        uint8_t slot;
        uint32_t address;
        bool kept;
    };
    // Addresses sit on both sides of each edge. The 256K module answers in two halves of 128K,
    // 0x20000 to 0x3FFFF and 0xA0000 to 0xBFFFF; the 2048K one in a single block from 0 to
    // 0x1FFFFF.
    const Case cases[] = {
        {1, 0x1FFFF, false}, {1, 0x20000, true}, {1, 0x3FFFF, true}, {1, 0x40000, false},
        {1, 0x9FFFF, false}, {1, 0xA0000, true}, {1, 0xBFFFF, true}, {1, 0xC0000, false},
        {1, 0x120000, false}, {2, 0x0, true}, {2, 0x1FFFFF, true}, {2, 0x200000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // A write outside the decoded ranges still reports 1, so only reading back shows the loss,
        // as 0xFF.
        EXPECT_EQ(Emu(d, c.slot, MODRAIL_EMU_WRITE, c.address, 1, {0x5A})[MODRAIL_OFF_STATUS], 1);
        SimBytes r = Emu(d, c.slot, MODRAIL_EMU_READ, c.address, 1);
        ASSERT_EQ(r[MODRAIL_OFF_STATUS], 1);
        EXPECT_EQ(r[MODRAIL_EMU_DATA], c.kept ? 0x5A : 0xFF);
    }
}

TEST(SimEmu, InterleavedLanesTakeEveryNthByte)
{
    SimDevice d = Unit({"1:254:0:1024"});
    SimBytes chunk = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Lane 1 of 4: chunk bytes 1, 5, 9 at 0x100, 0x101, 0x102.
    ASSERT_EQ(Emu(d, 1, MODRAIL_EMU_WRITE, 0x100, 9, chunk, 4, 1)[MODRAIL_OFF_STATUS], 1);
    EXPECT_EQ(d.EmuPeek(1, 0x100), 1);
    EXPECT_EQ(d.EmuPeek(1, 0x101), 5);
    EXPECT_EQ(d.EmuPeek(1, 0x102), 9);
    EXPECT_EQ(d.EmuPeek(1, 0x103), 0xFF);
    // The read puts the lane's bytes back at their chunk positions 1, 5 and 9, not packed
    // together.
    SimBytes r = Emu(d, 1, MODRAIL_EMU_READ, 0x100, 9, {}, 4, 1);
    ASSERT_EQ(r.size(), MODRAIL_EMU_DATA + 10);
    EXPECT_EQ(r[MODRAIL_EMU_DATA + 1], 1);
    EXPECT_EQ(r[MODRAIL_EMU_DATA + 5], 5);
    EXPECT_EQ(r[MODRAIL_EMU_DATA + 9], 9);
    // A lane index outside the lanes is refused.
    EXPECT_EQ(Emu(d, 1, MODRAIL_EMU_READ, 0x100, 4, {}, 4, 4)[MODRAIL_OFF_STATUS], 0);
}

TEST(SimEmu, FaultsAndRecordedControl)
{
    SimDevice d = Unit({"1:170:64:256:status=128"});
    // The address is one the module decodes, so the 128 comes from the status option.
    EXPECT_EQ(Emu(d, 1, MODRAIL_EMU_READ, 0x20000, 1)[MODRAIL_OFF_STATUS], 128);
    // Built by hand because Emu has no parameters for the mode and the control byte.
    SimBytes control(MODRAIL_EMU_LEN_HEADER);
    control[MODRAIL_OFF_CODE] = MODRAIL_EMU_CONTROL;
    control[MODRAIL_EMU_MODE] = MODRAIL_EMU_SUB_CONTROL;
    control[MODRAIL_EMU_CONTROL_BYTE] = 88;
    d.Handle(MODRAIL_CHANNEL_REQUEST, MODRAIL_EmuSelector(1), MODRAIL_STREAM_TARGET, control);
    SimBytes settings(MODRAIL_EMU_LEN_SETTINGS);
    settings[MODRAIL_OFF_CODE] = MODRAIL_EMU_CONTROL;
    settings[MODRAIL_EMU_MODE] = 1;
    MODRAIL_Put32(settings.data() + MODRAIL_EMU_DATA, 0x100000CF);
    d.Handle(MODRAIL_CHANNEL_REQUEST, MODRAIL_EmuSelector(1), MODRAIL_STREAM_TARGET, settings);
    // The last field is the value sent, the control byte or the whole 32-bit word. Comparing the
    // full list also shows that the read above left no event.
    std::vector<SimEmuEvent> expected = {{1, 1, 16, 88}, {1, 1, 1, 0x100000CF}};
    EXPECT_EQ(d.EmuEvents(), expected);
    // Memory persists across the unit's reset.
    SimDevice k = Unit({"1:254:0:1024"});
    Emu(k, 1, MODRAIL_EMU_WRITE, 0x10, 1, {0x42});
    k.Reset();
    EXPECT_EQ(k.EmuPeek(1, 0x10), 0x42);
}

} // namespace
