// kv7sim's stimulus generator: the command-line form, the length each
// message type must have, ports and analog channels read back, and the
// image chunks put together.
#include <gtest/gtest.h>

#include "sim/device/sim_device.h"

namespace {

constexpr uint8_t kSlot = 2;

SimBytes Message(uint8_t type, size_t length, uint8_t subCode = 0)
{
    SimBytes block(length);
    block[MODRAIL_OFF_CODE] = type;
    block[MODRAIL_OFF_SUBCODE] = subCode;
    return block;
}

SimBytes Send(SimDevice &d, const SimBytes &block, uint8_t slot = kSlot)
{
    return d.Handle(MODRAIL_CHANNEL_REQUEST, MODRAIL_EmuSelector(slot), MODRAIL_STREAM_MODULE, block);
}

SimDevice Unit(uint8_t variant = MODRAIL_MODULE_STG)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    EXPECT_TRUE(SIM_SetStg(&config, kSlot, variant));
    return SimDevice(config);
}

SimBytes Chunk(uint8_t part, uint32_t offset, const SimBytes &data)
{
    SimBytes block = Message(MODRAIL_STG_IMAGE, 144 + data.size(), part);
    MODRAIL_Put32(block.data() + 16, offset);
    MODRAIL_Put32(block.data() + 24, uint32_t(data.size()));
    std::copy(data.begin(), data.end(), block.begin() + 144);
    return block;
}

TEST(SimStg, CommandLineForm)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    ASSERT_TRUE(SIM_ParseStg("3:0x1C", &config));
    EXPECT_EQ(config.modules, (std::vector<uint8_t>{MODRAIL_MODULE_SIM_BASE, 0, 0, 0x1C}));
    EXPECT_EQ(config.stg.slot, 3);
    for (const char *good : {"1:0x10", "16:0x11", "2:28"})
        EXPECT_TRUE(SIM_ParseStg(good, &config)) << good;
    for (const char *bad : {"0:0x11", "17:0x11", "2:0x12", "2:0x0F", "2", "x:0x11", "2:", ":0x11"})
        EXPECT_FALSE(SIM_ParseStg(bad, &config)) << bad;
}

TEST(SimStg, EachTypeTakesItsLengthOnly)
{
    struct Case {
        uint8_t type;
        size_t length;
    } const cases[] = {{1, 32}, {3, 24}, {4, 34}, {5, 34}, {6, 20}, {7, 20}, {8, 32}, {9, 16},
                       {0x3C, 20}};
    SimDevice d = Unit();
    for (const Case &c : cases) {
        EXPECT_EQ(Send(d, Message(c.type, c.length))[MODRAIL_OFF_STATUS], 1) << int(c.type);
        EXPECT_EQ(Send(d, Message(c.type, c.length - 1))[MODRAIL_OFF_STATUS], 0) << int(c.type);
        EXPECT_EQ(Send(d, Message(c.type, c.length + 1))[MODRAIL_OFF_STATUS], 0) << int(c.type);
    }
    // Types the module does not know, and a block too short for a header.
    for (uint8_t type : {0, 2, 10, 11, 13, 0x3F})
        EXPECT_EQ(Send(d, Message(type, 34))[MODRAIL_OFF_STATUS], 0) << int(type);
    EXPECT_EQ(Send(d, Message(4, 15))[MODRAIL_OFF_STATUS], 0);
    // Every message is recorded in order, refused ones too (not the two too
    // short for a header).
    ASSERT_EQ(d.StgMessages().size(), 3 * std::size(cases) + 6 - 1);
    EXPECT_EQ(d.StgMessages()[0].type, 1);
    EXPECT_EQ(d.StgMessages()[3].type, 3);
    EXPECT_EQ(d.StgMessages()[3].bytes.size(), 24u);
    EXPECT_EQ(d.StgPulses(), 1u);
}

TEST(SimStg, AnswersOnlyAtItsSelector)
{
    SimDevice d = Unit();
    EXPECT_EQ(Send(d, Message(9, 16), 3)[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(Send(d, Message(9, 16), 1)[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(Send(d, Message(9, 16), kSlot)[MODRAIL_OFF_STATUS], 1);
    // The same message on the target stream is no stimulus message.
    EXPECT_EQ(d.Handle(MODRAIL_CHANNEL_REQUEST, MODRAIL_EmuSelector(kSlot), MODRAIL_STREAM_TARGET,
                       Message(9, 16))[MODRAIL_OFF_STATUS], 0);
    // Without its code in the module list it does not answer.
    d.Config().modules[kSlot] = 0x12;
    EXPECT_EQ(Send(d, Message(9, 16))[MODRAIL_OFF_STATUS], 0);
}

TEST(SimStg, PortsReadBackByTheirModes)
{
    SimDevice d = Unit();
    d.Config().stg.inputs = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
    d.Config().stg.hwStatus = 0x5A;
    d.Config().stg.outputState = 3;
    d.Config().stg.con = 1;
    d.Config().stg.edges = 0x08; // port D saw its edge
    SimBytes state = Message(4, 34);
    // A Out, B In, C OutEnable, D and E edge inputs, F..H In.
    state[18] = 0b11111010; // mode low
    state[19] = 0b00011100; // mode high
    for (int i = 0; i < 8; ++i)
        state[24 + i] = uint8_t(0x10 * i + 1);
    ASSERT_EQ(Send(d, state)[MODRAIL_OFF_STATUS], 1);
    EXPECT_EQ(d.StgOutputs()[2], 0x21);
    EXPECT_EQ(d.StgModeLow(), 0b11111010);
    SimBytes read = Message(5, 34);
    read[18] = state[18];
    read[19] = state[19];
    read[22] = 0b00011000; // D and E wait
    SimBytes answer = Send(d, read);
    ASSERT_EQ(answer.size(), 34u);
    EXPECT_EQ(answer[MODRAIL_OFF_STATUS], 1);
    const uint8_t expected[8] = {0x01, 0xB1, 0x21, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(answer[24 + i], expected[i]) << i;
    EXPECT_EQ(answer[16], 0x5A);
    EXPECT_EQ(answer[17], 3);
    EXPECT_EQ(answer[18], 1);
    EXPECT_EQ(answer[22], 0b00010000); // E still waits
}

TEST(SimStg, AnalogOutputsLoopToTheFirstFourInputs)
{
    SimDevice d = Unit();
    d.Config().stg.analogIn = {40, 50, 60, 70};
    for (uint8_t ch = 0; ch < 4; ++ch) {
        SimBytes out = Message(6, 20);
        out[16] = ch;
        out[17] = uint8_t(100 + ch);
        ASSERT_EQ(Send(d, out)[MODRAIL_OFF_STATUS], 1);
    }
    SimBytes bad = Message(6, 20);
    bad[16] = 4;
    EXPECT_EQ(Send(d, bad)[MODRAIL_OFF_STATUS], 0);
    const uint8_t expected[8] = {100, 101, 102, 103, 40, 50, 60, 70};
    for (uint8_t ch = 0; ch < 8; ++ch) {
        SimBytes in = Message(7, 20);
        in[16] = ch;
        in[17] = 1;
        SimBytes answer = Send(d, in);
        EXPECT_EQ(answer[MODRAIL_OFF_STATUS], 1);
        EXPECT_EQ(answer[16], expected[ch]) << int(ch);
    }
    SimBytes beyond = Message(7, 20);
    beyond[16] = 8;
    EXPECT_EQ(Send(d, beyond)[MODRAIL_OFF_STATUS], 0);
}

TEST(SimStg, ImageChunksAreJoined)
{
    SimDevice d = Unit(MODRAIL_MODULE_STG_1C);
    SimBytes image(4096 * 2 + 5);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 31 + (i >> 9));
    auto part = [&](size_t from, size_t n) { return SimBytes(image.begin() + from, image.begin() + from + n); };
    // A later chunk before any first one is refused.
    EXPECT_EQ(Send(d, Chunk(2, 0, part(0, 4096)))[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(Send(d, Chunk(1, 0, part(0, 4096)))[MODRAIL_OFF_STATUS], 1);
    // An offset that leaves a gap, a length other than the data, sub-code 3.
    EXPECT_EQ(Send(d, Chunk(2, 4097, part(4096, 4096)))[MODRAIL_OFF_STATUS], 0);
    SimBytes lying = Chunk(2, 4096, part(4096, 4096));
    MODRAIL_Put32(lying.data() + 24, 4095);
    EXPECT_EQ(Send(d, lying)[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(Send(d, Chunk(3, 4096, part(4096, 4096)))[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(Send(d, Chunk(2, 4096, part(4096, 4096)))[MODRAIL_OFF_STATUS], 1);
    EXPECT_EQ(Send(d, Chunk(4, 8192, part(8192, 5)))[MODRAIL_OFF_STATUS], 1);
    EXPECT_EQ(d.StgImage(), image);
    EXPECT_EQ(d.StgImageLength(), 8197u);
    EXPECT_EQ(d.StgImageCrc(), MODRAIL_Crc32(image.data(), image.size()));
    // A chunk of more than 4096 bytes, or none, is refused.
    EXPECT_EQ(Send(d, Chunk(1, 0, SimBytes(4097, 1)))[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(Send(d, Chunk(1, 0, SimBytes{}))[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(d.StgImageLength(), 8197u);
}

TEST(SimStg, RefusesTheChunkItIsToldTo)
{
    SimDevice d = Unit(MODRAIL_MODULE_STG_1C);
    d.Config().stg.refuseChunk = 1;
    EXPECT_EQ(Send(d, Chunk(1, 0, SimBytes(4096, 7)))[MODRAIL_OFF_STATUS], 1);
    EXPECT_EQ(Send(d, Chunk(4, 4096, SimBytes(10, 8)))[MODRAIL_OFF_STATUS], 0);
    EXPECT_EQ(d.StgImageLength(), 4096u);
}

} // namespace
