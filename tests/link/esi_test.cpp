// The EPROM simulator's Data commands and system state against kv7sim:
// Data.Set's fill chunks, the load window's end, images loaded into ROM on
// 8-, 16- and 32-bit buses (interleaved, with and without SWAP) and saved
// back, compared with the object copier's bytes, COPY over an overlap, and
// the state line as the target's power changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/interp/devmod.h"
#include "instruments/eprom/esi.h"
#include "instruments/loaders/img.h"
#include "tests/link/emu_fixture.h"

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <typename F> std::string Catch(F fn)
{
    try {
        fn();
    } catch (const ErrUnwind &e) {
        return e.key.empty() ? "(unwound)" : e.key;
    }
    return "";
}

ParAddress Target(uint64_t offset)
{
    return ParAddress{.type = 1, .address = offset, .access = MAP_ACCESS_TARGET};
}

class EsiTest : public EmuModulesTest {
protected:
    std::vector<uint8_t> Read(uint64_t at, size_t n)
    {
        std::vector<uint8_t> out(n);
        EXPECT_EQ(EMU_ReadMemory(Target(at), out.data(), n), EMU_STATUS_DONE);
        return out;
    }
};

TEST(EsiFill, ChunksOfDataSet)
{
    struct Case {
        uint64_t bytes;
        uint32_t pattern;
        std::vector<uint32_t> chunks;
    } const cases[] = {
        {10000, 3, {4095, 4095, 1809, 1}},
        {4096, 1, {4096}},
        {4097, 1, {4096, 1}},
        {5, 8, {5}},
        {8192, 4096, {4096, 4096}},
        {4097, 4096, {4096, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ESI_FillChunks(c.bytes, c.pattern), c.chunks) << c.bytes << " " << c.pattern;
}

TEST_F(EsiTest, DataSetFillsARangeWithThePattern)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    Rom(0x0, 0x3FFF, 1);
    const uint8_t pattern[3] = {0x11, 0x22, 0x33};
    ASSERT_TRUE(ESI_SetData(Target(0x100), 0x100 + 9999, true, pattern, 3, true));
    std::vector<uint8_t> got = Read(0x100, 10000);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], pattern[i % 3]) << i;
    // One address: the data once.
    ASSERT_TRUE(ESI_SetData(Target(0x50), 0x50, false, pattern, 3, false));
    EXPECT_EQ(Read(0x50, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF}));
}

TEST_F(EsiTest, LoadBlockPastTheWindowEndLosesOnlyThatByte)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    Rom(0x0, 0x3FFF, 1);
    const uint8_t mark = 0x77;
    ASSERT_TRUE(ESI_SetData(Target(0x1100), 0x1100, false, &mark, 1, false));
    MapAddressArgument window;
    window.kind = MapAddressArgument::Range;
    window.start = Target(0x1000);
    window.end = 0x10FF;
    ESI_LoadSetup(window);
    std::vector<uint8_t> block(17, 0x5A);
    uint32_t written = 0;
    EXPECT_EQ(ESI_WriteBlock(IMG_SPACE_DATA, 0xF0, block.data(), 17, &written), 0u);
    EXPECT_EQ(written, 16u);
    EXPECT_EQ(Read(0x10F0, 17), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                                      0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x77}));
    // Up to the end exactly: all written.
    EXPECT_EQ(ESI_WriteBlock(IMG_SPACE_DATA, 0xEF, block.data(), 17, &written), 1u);
    // A space word with bits in 0xFF00 is refused.
    EXPECT_EQ(ESI_WriteBlock(0x100, 0, block.data(), 1, &written), 0u);
    EXPECT_EQ(written, 0u);
    // Through a load: the report counts the byte past the window.
    std::ofstream("five.bin", std::ios::binary) << std::string("\x01\x02\x03\x04\x05", 5);
    const uint8_t keep = 0xEE;
    ASSERT_TRUE(ESI_SetData(Target(0x2004), 0x2004, false, &keep, 1, false));
    ImageOptions four;
    four.window.kind = MapAddressArgument::Range;
    four.window.start = Target(0x2000);
    four.window.end = 0x2003;
    ASSERT_EQ(Catch([&] { IMG_Load(ESI_ImageContext(), IMG_Binary, "five.bin", four); }), "");
    EXPECT_NE(IMG_LastReport().find("1 bytes dropped"), std::string::npos) << IMG_LastReport();
    EXPECT_EQ(Read(0x2000, 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));
}

struct BusCase {
    const char *name;
    std::vector<const char *> modules;
    uint32_t bus;
    bool swap;
    bool compress = false; // requests word-run compressed on the link
};

class EsiImages : public EsiTest, public ::testing::WithParamInterface<BusCase> {};

// A binary image and the object copier's Intel hex of it, loaded into ROM
// and saved again: both formats give the same bytes back, and the copier
// reads our Intel hex as the image.
TEST_P(EsiImages, LoadAndSaveRoundTrip)
{
    const BusCase &c = GetParam();
    if (std::system("command -v objcopy >/dev/null") != 0)
        GTEST_SKIP() << "objcopy is not installed";
    if (c.compress)
        ASSERT_TRUE(Connect(c.modules, {"COMPRESS"}));
    else
        ASSERT_TRUE(Connect(c.modules));
    Rom(0x0, 0x3FFF, c.bus); // 16 KiB: 4 KiB per module on BUS32
    ASSERT_NE(MAP_SearchOffset(0)->moduleCount, 0u);
    MAP_SetSwapFlag(c.swap);
    std::string image(0x4000, '\0');
    std::mt19937 random(7);
    for (char &b : image)
        b = char(random());
    std::ofstream("image.bin", std::ios::binary) << image;
    ASSERT_EQ(std::system("objcopy -I binary -O ihex image.bin image.hex"), 0);

    ImageContext &ctx = ESI_ImageContext();
    ASSERT_EQ(Catch([&] { IMG_Load(ctx, IMG_IntelHex, "image.hex", ImageOptions{}); }), "");
    std::vector<uint8_t> memory = Read(0, image.size());
    EXPECT_EQ(std::string(memory.begin(), memory.end()), image);
    // SAVE without a range: the ROM ranges.
    ASSERT_EQ(Catch([&] { IMG_Save(ctx, IMG_Binary, "out.bin", ImageOptions{}); }), "");
    EXPECT_EQ(ReadFile("out.bin"), image);
    ASSERT_EQ(Catch([&] { IMG_Save(ctx, IMG_IntelHex, "out.hex", ImageOptions{}); }), "");
    ASSERT_EQ(std::system("objcopy -I ihex -O binary out.hex peer.bin"), 0);
    EXPECT_EQ(ReadFile("peer.bin"), image);

    // Binary into a window at 0x1000, verified.
    ImageOptions at;
    at.window.kind = MapAddressArgument::Address;
    at.window.start = Target(0x1000);
    std::ofstream("small.bin", std::ios::binary) << std::string("\x01\x02\x03\x04\x05", 5);
    ESI_SetLoadVerify(true);
    ASSERT_EQ(Catch([&] { IMG_Load(ctx, IMG_Binary, "small.bin", at); }), "");
    ESI_SetLoadVerify(false);
    EXPECT_EQ(Read(0x1000, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, uint8_t(image[0x1005])}));
}

INSTANTIATE_TEST_SUITE_P(Buses, EsiImages,
                         ::testing::Values(BusCase{"bus8", {"1:254:0:1024"}, 1, false},
                                           BusCase{"bus16", {"1:254:0:1024"}, 2, false},
                                           BusCase{"bus16_swap", {"1:254:0:1024"}, 2, true},
                                           BusCase{"bus32", {"1:254:0:1024", "2:254:0:1024"}, 4, false},
                                           BusCase{"bus32_swap", {"1:254:0:1024", "2:254:0:1024"}, 4, true},
                                           BusCase{"bus16_compressed", {"1:254:0:1024"}, 2, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EsiTest, UnmappedMemoryRaisesNoMap)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    ImageContext &ctx = ESI_ImageContext();
    // No ROM range: SAVE has nothing to save, LOAD nowhere to write.
    EXPECT_EQ(Catch([&] { IMG_Save(ctx, IMG_Binary, "out.bin", ImageOptions{}); }), "#emu_errnomap");
    std::ofstream("small.bin", std::ios::binary) << std::string("\x01\x02", 2);
    EXPECT_EQ(Catch([&] { IMG_Load(ctx, IMG_Binary, "small.bin", ImageOptions{}); }), "#emu_errnomap");
}

TEST_F(EsiTest, CopyOverAnOverlap)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    Rom(0x0, 0x3FFF, 2);
    std::vector<uint8_t> bytes(0x100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    ASSERT_EQ(EMU_WriteMemory(Target(0x100), bytes.size(), 1, 1, bytes.data(), false), EMU_STATUS_DONE);
    ASSERT_EQ(Catch([&] { IMG_Copy(Target(0x100), 0x1FF, Target(0x180)); }), "");
    EXPECT_EQ(Read(0x180, 0x100), bytes);
    EXPECT_EQ(Read(0x100, 0x80), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x80));
}

TEST_F(EsiTest, StateLineFollowsTheTargetPower)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    ESI_Reset();
    // The mode's field of the state line: 21 characters, "running" highlighted.
    auto field = [] {
        StateLineField f{};
        EXPECT_EQ(ESI_Module.stateLineHook(&f), 1);
        return std::string(f.text) + "|" + std::to_string(f.attribute);
    };
    EXPECT_STREQ(ESI_StateText(), "not configured");
    EXPECT_EQ(field(), "not configured       |0");
    Rom(0x0, 0x3FFF, 1);
    EXPECT_STREQ(ESI_StateText(), "system down");
    EXPECT_EQ(field(), "system down          |0");
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.DOWN");
    ESI_SetSystem(0x103);
    EXPECT_STREQ(ESI_StateText(), "running");
    EXPECT_EQ(field(), "running              |2");
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.MODE STANDBY");

    auto poll = [] {
        for (int i = 0; i < 11; ++i)
            ESI_PowerPoll();
    };
    auto power = [&](bool on) { sim->WithDevice([&](SimDevice &d) { d.FindEmuModule(1)->power = on; }); };
    power(false);
    poll();
    EXPECT_STREQ(ESI_StateText(), "POWER DOWN");
    EXPECT_EQ(field(), "POWER DOWN           |0");
    // The probe runs at most every 500 ms.
    power(true);
    poll();
    EXPECT_STREQ(ESI_StateText(), "POWER DOWN");
    // Down: the settings are gone, the probe has nothing to ask and the
    // standby tick brings the system up again.
    EMU_SetSystemMode(0);
    ESI_SetSystem(0x103);
    EMU_SetSystemMode(0);
    EXPECT_TRUE(ESI_Standby());
    ESI_PowerPoll();
    EXPECT_TRUE(MAP_SystemUp());
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.MODE STANDBY");
    // SYStem.Down ends the standby.
    ESI_SetSystem(0);
    EXPECT_FALSE(ESI_Standby());
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.DOWN");
    ESI_SetSystem(3);
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.UP");
}

TEST(EsiDump, UnitsPerLine)
{
    struct Case {
        int columns, formatIndex, unitBytes;
        bool ascii;
        int units;
    } const cases[] = {
        {200, 1, 1, true, 16},  // more than 128 bytes: what fits 80 columns
        {128, 1, 1, true, 128}, // 128 bytes is allowed
        {129, 1, 1, true, 16},
        {0, 1, 1, true, 16},    // below 1: automatic
        {-1, 3, 4, true, 4},    // Long: 4 units are 52 columns, 8 are 104
        {4, 3, 4, true, 4},
        {33, 3, 4, true, 4},    // 132 bytes
        {32, 3, 4, true, 32},
        {-1, 0, 1, true, 64},   // characters only
        {-1, 1, 1, false, 16},  // 16 units are 48 columns, 32 are 96
    };
    for (const Case &c : cases) {
        DumpOptions o{.columns = c.columns, .ascii = c.ascii, .formatIndex = c.formatIndex, .unitBytes = c.unitBytes,
                      .charsPerUnit = c.unitBytes * 2 + 1};
        EXPECT_EQ(ESI_DumpUnitsPerLine(o, 80), c.units) << c.columns << " " << c.formatIndex;
    }
}

TEST_F(EsiTest, DumpShowsLongUnitsHighByteFirst)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    Rom(0x0, 0x3FFF, 1);
    const uint8_t bytes[16] = {0x11, 0x22, 0x33, 0x44, 0x41, 0x42, 0x00, 0x7F,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(EMU_WriteMemory(Target(0x20), 16, 1, 1, bytes, false), EMU_STATUS_DONE);
    DumpOptions lng{.columns = 4, .formatIndex = 3, .unitBytes = 4, .charsPerUnit = 9};
    // The start rounds down to the line of 16 bytes.
    std::vector<std::string> lines = ESI_DumpText(lng, Target(0x24), 2, 80);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 52, 36), "44332211 7F004241 FFFFFFFF FFFFFFFF ");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 16), std::string(".\"3DAB..") + std::string(8, '.'));
    DumpOptions word{.columns = 2, .formatIndex = 2, .unitBytes = 2, .charsPerUnit = 5};
    std::vector<std::string> w = ESI_DumpText(word, Target(0x20), 1, 80);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("2211 4433 "), std::string::npos) << w[0];
    // A failed read shows nothing new and is reported.
    sim->WithDevice([](SimDevice &d) { d.FindEmuModule(1)->status = 135; });
    EXPECT_TRUE(ESI_DumpText(lng, Target(0x20), 1, 80).empty());
    EXPECT_EQ(EMU_ErrorState(), 135);
    EXPECT_STREQ(EMU_PendingKey(), "#emu_errcnf");
    sim->WithDevice([](SimDevice &d) { d.FindEmuModule(1)->status = MODRAIL_STATUS_DONE; });
    EMU_ResetErrorState();
    // 32 lines of 128 bytes are 4096 bytes; 33 are too many.
    DumpOptions wide{.columns = 128};
    EXPECT_EQ(ESI_DumpText(wide, Target(0), 32, 80).size(), 32u);
    EXPECT_EQ(ESI_DumpText(wide, Target(0), 33, 80), std::vector<std::string>{"too large"});
}

// The ESI record names its build and title only while the unit has
// emulation memory; its reset reads the modules again.
TEST_F(EsiTest, ResetClearsBuildDateAndTitleWithoutModules)
{
    ASSERT_TRUE(Connect({}));
    ESI_Reset();
    EXPECT_EQ(ESI_Module.buildDate, nullptr);
    EXPECT_EQ(ESI_Module.title, nullptr);
    StopSim();
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    MAP_BuildModuleTable(nullptr, 0, 0); // forgotten: the reset finds the module again
    ESI_Reset();
    EXPECT_TRUE(MAP_HasModules());
    ASSERT_NE(ESI_Module.buildDate, nullptr);
    EXPECT_STREQ(ESI_Module.buildDate, "Dec 19 2017");
    ASSERT_NE(ESI_Module.title, nullptr);
    EXPECT_STREQ(ESI_Module.title, "Eprom Simulator");
    EXPECT_STREQ(ESI_StateText(), "not configured");
    EXPECT_FALSE(MAP_SystemUp());
}

// On a 16-bit bus each module half holds one lane: the dump of E1L: shows
// the range's even bytes, E1H: its odd ones.
TEST_F(EsiTest, DumpOfAModuleHalfShowsItsLane)
{
    ASSERT_TRUE(Connect({"1:254:0:1024"}));
    Rom(0x0, 0x3FFF, 2);
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    ASSERT_EQ(EMU_WriteMemory(Target(0), bytes.size(), 1, 1, bytes.data(), false), EMU_STATUS_DONE);
    DumpOptions byte{.columns = 16, .formatIndex = 1, .unitBytes = 1, .charsPerUnit = 3};
    struct Case {
        int half;
        const char *shows;
    } const cases[] = {
        {1, "00 02 04 06 08 0A 0C 0E 10 12 14 16 18 1A 1C 1E"},
        {2, "01 03 05 07 09 0B 0D 0F 11 13 15 17 19 1B 1D 1F"},
    };
    for (const Case &c : cases) {
        ParAddress at{.type = 1, .address = 0, .access = MAP_AccessOfHalf(c.half)};
        std::vector<std::string> lines = ESI_DumpText(byte, at, 1, 80);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.shows), std::string::npos) << lines[0];
    }
}

} // namespace
