// PLDLOAD's hex reader on file texts (the characters it refuses, the upper
// address records, the buffer limit that no address may wrap past, wrong
// checksums) and images written by the object copier read back byte for
// byte, one of them sent to kv7sim through the command's file path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "instruments/stimulus/stg.h"
#include "tests/link/link_fixture.h"

namespace {

StgHexResult Read(const std::string &text, std::vector<uint8_t> *image)
{
    return STG_ReadPldHex(reinterpret_cast<const uint8_t *>(text.data()), text.size(), image);
}

// Pads a text with comment lines so that its buffer (half the size) holds
// the image.
std::string Padded(const std::string &text, size_t bytes)
{
    std::string out = text;
    while (out.size() < 2 * bytes)
        out += "$ padding to make room for the image\n";
    return out;
}

TEST(StgPldHex, Texts)
{
    struct Case {
        const char *name;
        std::string text;
        bool legal;
        std::vector<uint8_t> image;
        int checksumErrors;
    } const cases[] = {
        {"one record", Padded(":03000000A1B2C3E7\n", 3), true, {0xA1, 0xB2, 0xC3}, 0},
        {"CR LF and an end record", Padded(":0200000011FFEE\r\n:00000001FF\r\n", 2), true, {0x11, 0xFF}, 0},
        {"at an address", Padded(":0100040055A6\n", 5), true, {0, 0, 0, 0, 0x55}, 0},
        {"lower-case digits", Padded(":03000000a1b2c3cd\n", 3), false, {}, 0},
        {"only comments and the end", " a comment\n$ another\n:00000001FF\n", true, {}, 0},
        {"wrong checksum", Padded(":0100000055AB\n", 1), true, {0x55}, 1},
        {"a character below LF", Padded("\t:0100000055AA\n", 1), false, {}, 0},
        {"a digit outside a record", Padded("0:0100000055AA\n", 1), false, {}, 0},
        {"a truncated record", Padded(":0300000011", 3), false, {}, 0},
        {"the end character ends it", Padded(":0100000055AA\n\x1A garbage", 1), true, {0x55}, 0},
        {"data beyond half the file", ":0100070055A3\n", false, {}, 0},
        // Type 4 with 00 01 places data at 0x10000: far beyond a small file.
        {"upper address beyond the file", Padded(":020000040001F9\n:0100000055AA\n", 64), false, {}, 0},
        // Base 0xFFFF0000, address 0xFFFF and one byte end beyond 2^32: in
        // 32 bits that wraps to 0 and would pass the check.
        {"the 0xFFFF wrap", Padded(":02000004FFFFFC\n:01FFFF0055AC\n", 64), false, {}, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = {0xEE};
        StgHexResult r = Read(c.text, &image);
        EXPECT_EQ(r.legal, c.legal) << c.name;
        if (!c.legal)
            continue;
        EXPECT_EQ(image, c.image) << c.name;
        EXPECT_EQ(r.checksumErrors, c.checksumErrors) << c.name;
    }
}

TEST(StgPldHex, AtTheBufferLimit)
{
    // 16 bytes of file: the buffer holds 8, so a byte at address 7 is the
    // last that fits and one at 8 is one past.
    std::string at7 = ":0100070055A3\n$\n";
    std::string at8 = ":0100080055A2\n$\n";
    ASSERT_EQ(at7.size(), 16u);
    std::vector<uint8_t> image;
    EXPECT_TRUE(Read(at7, &image).legal);
    EXPECT_EQ(image.size(), 8u);
    EXPECT_FALSE(Read(at8, &image).legal);
}

TEST(StgPldHex, SegmentRecordsOfTheObjectCopier)
{
    // Type 2 with 10 00: the following data at 0x1000 * 16.
    std::vector<uint8_t> image;
    ASSERT_TRUE(Read(Padded(":020000021000EC\n:0100000055AA\n", 0x10001), &image).legal);
    ASSERT_EQ(image.size(), 0x10001u);
    EXPECT_EQ(image[0x10000], 0x55);
    EXPECT_EQ(image[0], 0x00);
}

std::vector<uint8_t> RandomImage(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> image(n);
    for (uint8_t &b : image)
        b = uint8_t(random());
    return image;
}

// The object copier's Intel-hex text of an image.
std::string ObjcopyHex(const std::vector<uint8_t> &image, const std::string &dir)
{
    std::string bin = dir + "/image.bin", hex = dir + "/image.hex";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                               std::streamsize(image.size()));
    std::string command = "objcopy -I binary -O ihex " + bin + " " + hex;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(hex, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class StgPldSimTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_ResetFileDriver();
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
    }
    void TearDown() override
    {
        if (sim)
            sim->Stop();
        sim.reset();
        QBX_ResetLink();
        STG_Init();
        FILE_InitLayer();
        HOST_ResetFileDriver();
        std::filesystem::current_path(oldCwd_);
        HOST_InstallServices(nullptr);
        LinkSimTest::TearDown();
    }
    void Connect(int refuseChunk = -1)
    {
        SimConfig config;
        config.modules = {MODRAIL_MODULE_SIM_BASE};
        ASSERT_TRUE(SIM_SetStg(&config, 2, MODRAIL_MODULE_STG_1C));
        config.stg.refuseChunk = refuseChunk;
        StartSim(config);
        ASSERT_EQ(StartLinkDriver(), "");
        STG_Init();
        // What start-up sent (the program's own image) is not the test's.
        sim->WithDevice([](SimDevice &d) { d.ClearStgMessages(); });
    }
    std::filesystem::path oldCwd_;
};

TEST_F(StgPldSimTest, ObjectCopierImagesByteForByte)
{
    for (size_t n : {size_t(1), size_t(4096), size_t(4097), size_t(70000)}) {
        std::vector<uint8_t> image = RandomImage(n, uint32_t(n));
        std::vector<uint8_t> read;
        StgHexResult r = Read(ObjcopyHex(image, dir_), &read);
        ASSERT_TRUE(r.legal) << n;
        EXPECT_EQ(r.checksumErrors, 0) << n;
        EXPECT_EQ(read, image) << n;
    }
}

TEST_F(StgPldSimTest, ThroughTheFileToKv7sim)
{
    Connect();
    // One chunk, a whole chunk, one past it, and more than 64 KiB (the
    // object copier's segment records).
    for (size_t n : {size_t(1), size_t(4096), size_t(4097), size_t(70000)}) {
        std::vector<uint8_t> image = RandomImage(n, uint32_t(n) + 7);
        ObjcopyHex(image, dir_);
        STG_SetEmbeddedImagePending(true);
        bool sent = false;
        EXPECT_TRUE(STG_PldLoadFile("image.hex", &sent)) << n;
        EXPECT_TRUE(sent) << n;
        EXPECT_FALSE(STG_EmbeddedImagePending()) << n;
        SimBytes got;
        uint32_t crc = 0;
        sim->WithDevice([&](SimDevice &d) {
            got = d.StgImage();
            crc = d.StgImageCrc();
        });
        EXPECT_EQ(got, image) << n;
        EXPECT_EQ(crc, MODRAIL_Crc32(image.data(), image.size())) << n;
    }
}

// A record with a wrong checksum is taken as it stands: the load warns
// and the image reaches the unit.
TEST_F(StgPldSimTest, AWrongChecksumWarnsAndLoads)
{
    Connect();
    std::ofstream("bad.hex") << ":0400000011223344FF\n:00000001FF\n";
    MSG_Clear();
    bool sent = false;
    EXPECT_TRUE(STG_PldLoadFile("bad.hex", &sent));
    EXPECT_TRUE(sent);
    EXPECT_NE(std::string(MSG_Text()).find("wrong checksum"), std::string::npos) << MSG_Text();
    SimBytes got;
    sim->WithDevice([&](SimDevice &d) { got = d.StgImage(); });
    EXPECT_EQ(got, (SimBytes{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(StgPldSimTest, IllegalFilesSendNothing)
{
    Connect();
    std::ofstream("wrap.hex") << Padded(":02000004FFFFFC\n:01FFFF0055AC\n", 64);
    bool sent = true;
    std::string key;
    try {
        STG_PldLoadFile("wrap.hex", &sent);
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "!!illegal file");
    EXPECT_FALSE(sent);
    size_t messages = 1;
    sim->WithDevice([&](SimDevice &d) {
        messages = 0;
        for (const SimStgMessage &m : d.StgMessages())
            messages += m.type == MODRAIL_STG_IMAGE;
    });
    EXPECT_EQ(messages, 0u);
}

TEST_F(StgPldSimTest, ARefusedChunkFailsTheLoad)
{
    Connect(1);
    ObjcopyHex(RandomImage(9000, 3), dir_);
    bool sent = false;
    EXPECT_FALSE(STG_PldLoadFile("image.hex", &sent));
    EXPECT_TRUE(sent);
}

} // namespace
