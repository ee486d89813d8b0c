// The firmware update against kv7sim: pieces of boot command 3, the checks
// that stop an image before anything is sent, the skip of an older file,
// and the status walk of the unit (erasing, programming, checking, done),
// with a fault plan for "failed". Images are digested by md5sum.
#include "tests/link/link_fixture.h"

#include "link/firmware_image.h"
#include "sim/device/sim_service_boot.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Drives DIAG_FlashUpdate and QBX_SendBootData against the simulated unit and checks both ends:
// the outcome the caller gets and the bytes the simulator took. The callbacks made by Recording()
// fill g_shown and g_logged, which the tests read after the update has returned. Start() must run
// before an update, since it fixes the device type and installed version and brings up the driver.
// The simulator's flash state is reset around each test, and inside loops where one round must not
// see the last one's image.
std::vector<std::string> g_shown, g_logged;

FlashUi Recording()
{
    // Emptied here because Recording() is evaluated as an argument, before the update runs, so the
    // lists hold that update's texts alone.
    g_shown.clear();
    g_logged.clear();
    FlashUi ui;
    ui.progress = [](const char *text, int) {
        // Repeats in a row fold into one entry, so the expected lists do not depend on how often
        // the unit is polled in one state.
        if (g_shown.empty() || g_shown.back() != text)
            g_shown.push_back(text);
    };
    ui.log = [](const char *line) { g_logged.push_back(line); };
    ui.sleepMs = [](uint32_t) {};
    return ui;
}

// Lays the tag at 0, the maker's text at 21 and the version with its terminator at 48 over a byte
// pattern. With digest set, the last 16 bytes become the MD5 of all bytes before them; otherwise
// they keep the pattern. The size must leave room for all of these.
std::vector<uint8_t> Image(const char *tag, const char *version, size_t size, bool digest)
{
    std::vector<uint8_t> d(size);
    for (size_t i = 0; i < size; ++i)
        d[i] = uint8_t(i * 13 + 5);
    std::memcpy(d.data(), tag, 4);
    std::memcpy(d.data() + 21, "Wendelmark", 10);
    std::memcpy(d.data() + 48, version, std::strlen(version) + 1);
    if (!digest)
        return d;
    static int serial = 0;
    // Process id and serial keep the names apart when several test processes share the temporary
    // directory.
    const std::string path =
        ::testing::TempDir() + "/h58_flash_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".bin";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before md5sum reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(d.data()), std::streamsize(size - 16));
    FILE *p = popen(("md5sum " + path).c_str(), "r");
    char hex[33] = {};
    if (p != nullptr) {
        EXPECT_EQ(std::fread(hex, 1, 32, p), 32u);
        pclose(p);
    }
    std::remove(path.c_str());
    // Two hex digits make one byte, "0a" giving 10; for 5000 bytes the digest fills 4984 to 4999.
    for (size_t i = 0; i < 16; ++i)
        d[size - 16 + i] = uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return d;
}

class FlashSimTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        SIM_ResetFlash();
    }
    void TearDown() override
    {
        SIM_ResetFlash();
        LinkSimTest::TearDown();
    }
    // The default version is below those of the test images, so an update is not skipped as older.
    // A failed ASSERT here leaves only this helper, not the calling test.
    void Start(uint8_t deviceType, const char *installed = "1.00.0001")
    {
        SimConfig c;
        c.modules[0] = deviceType;
        c.firmwareVersion = installed;
        StartSim(c);
        ASSERT_EQ(StartLinkDriver(), "");
    }
};

TEST_F(FlashSimTest, BootDataGoesInPiecesOf12288)
{
    Start(40);
    // A part of a piece, exactly one, one byte over, and 2 x 12288 + 5424 for three pieces.
    for (size_t n : {size_t(1), size_t(12288), size_t(12289), size_t(30000)}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data(n);
        // Mixing in the higher bits makes the blocks of 256 differ, so a swapped or repeated piece
        // shows: byte 12288 is 48, not 0 again.
        for (size_t i = 0; i < n; ++i)
            data[i] = uint8_t(i ^ (i >> 8));
        EXPECT_EQ(QBX_SendBootData(data.data(), int32_t(n)), 0);
        EXPECT_EQ(SIM_FlashedImage(), data) << "the last piece carries bit 31";
    }
    // With length 0 the call sends no image but fills the buffer with the status; the 9s prove
    // that it was written.
    uint8_t status[2] = {9, 9};
    EXPECT_EQ(QBX_SendBootData(status, 0), 0);
    EXPECT_EQ(status[0], 3) << "erasing";
}

TEST_F(FlashSimTest, Btv3UpdateWalksTheUnitsStates)
{
    Start(40);
    const std::vector<uint8_t> image = Image("BTV3", "8.12", 40000, true);
    const FlashOutcome r = DIAG_FlashUpdate(image.data(), image.size(), 2, Recording());
    EXPECT_EQ(r.error, nullptr) << r.error;
    EXPECT_EQ(r.state, 0u);
    EXPECT_EQ(SIM_FlashedImage(), image);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Copying FLASH to device...", "Erasing FLASH...",
                                                 "Programming FLASH...", "Checking FLASH..."}));
    EXPECT_EQ(g_logged, (std::vector<std::string>{"Firmware update successful."}));
}

TEST_F(FlashSimTest, AFaultPlanFailsTheUpdate)
{
    Start(41);
    for (SimFlashFault fault : {SimFlashFault::Erasing, SimFlashFault::Programming, SimFlashFault::Checking}) {
        SCOPED_TRACE(int(fault));
        SIM_SetFlashFault(fault);
        const std::vector<uint8_t> image = Image("BTV3", "8.12", 5000, true);
        const FlashOutcome r = DIAG_FlashUpdate(image.data(), image.size(), 1, Recording());
        EXPECT_STREQ(r.error, "Firmware update failed.");
        EXPECT_EQ(r.state, 1u);
        EXPECT_TRUE(g_logged.empty());
        // The next round must start without this round's partial state.
        SIM_ResetFlash();
    }
}

// One unit per device type: each test starts its own.
void ExpectRefused(const std::vector<uint8_t> &image, const char *error)
{
    // Mode 1 writes even an older file, so a refusal here cannot come from the version comparison.
    const FlashOutcome r = DIAG_FlashUpdate(image.data(), image.size(), 1, Recording());
    EXPECT_STREQ(r.error, error);
    EXPECT_TRUE(SIM_FlashedImage().empty()) << "nothing was sent";
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(FlashSimTest, ACorruptImageIsRefusedBeforeAnythingIsSent)
{
    Start(40);
    ExpectRefused(Image("BTV3", "8.12", 5000, false), "File corrupted");
    ExpectRefused(Image("BTV2", "8.12", 5000, true), "Wrong firmware image");
}

TEST_F(FlashSimTest, Btv3OnType39IsTheWrongImage)
{
    Start(39);
    ExpectRefused(Image("BTV3", "8.12", 5000, true), "Wrong firmware image");
}

TEST_F(FlashSimTest, AnOldImageOfAnOddSizeIsRefused)
{
    Start(35);
    ExpectRefused(Image("OLD1", "5.00", 50000, false), "Wrong filesize");
}

TEST_F(FlashSimTest, AnOlderFileIsSkippedUnlessForced)
{
    const std::vector<uint8_t> image = Image("BTV3", "8.12", 5000, true);
    // State 2 means skipped and state 0 written. File 8.12 is older than 9.01, so only mode 1 goes
    // through; modes 2 and 7 also warn, mode 3 skips silently.
    const struct {
        uint32_t mode;
        bool warned;
        uint32_t state;
    } cases[] = {{2, true, 2}, {3, false, 2}, {7, true, 2}, {1, false, 0}};
    Start(43, "9.01.0001");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const FlashOutcome r = DIAG_FlashUpdate(image.data(), image.size(), c.mode, Recording());
        EXPECT_EQ(r.error, nullptr);
        EXPECT_EQ(r.warning != nullptr, c.warned);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(SIM_FlashedImage().empty(), c.state == 2);
        SIM_ResetFlash();
    }
}

TEST_F(FlashSimTest, AnOlderGenerationIsNotPolled)
{
    Start(35);
    // 49152 bytes is accepted without a digest, where the same type refuses 50000.
    const std::vector<uint8_t> image = Image("OLD1", "5.00", 49152, false);
    const FlashOutcome r = DIAG_FlashUpdate(image.data(), image.size(), 1, Recording());
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(r.state, 0u);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(SIM_FlashQueries(), 0u);
    EXPECT_EQ(g_logged, (std::vector<std::string>{"Firmware update successful."}));
}

} // namespace
