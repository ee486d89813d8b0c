// The whole link over the USB transport: the driver's start boots the
// simulated unit from fcc.kv7, connects and passes the line test; requests
// and a stream through the link core; a unit that stops answering.
#include "tests/link/link_driver.h"
#include "tests/link/usb_fixture.h"

#include <cstring>

namespace {

using UsbStartTest = UsbBootTest;

TEST_F(UsbStartTest, StartBootsTheUnitAndCarriesRequestsAndStreams)
{
    SimUsbUnit &unit = backend.Attach();
    ASSERT_EQ(StartLinkDriver(), "");
    EXPECT_EQ(QBX_Settings.booted, 1);
    EXPECT_TRUE(unit.Device().Running());
    EXPECT_EQ(unit.Device().RecordsLoaded(), 2u);
    EXPECT_TRUE(unit.Device().LogicLoaded());
    EXPECT_EQ(QBX_Settings.usbKind, 2);
    EXPECT_TRUE(QBX_UsbLink().Connected());
    // The first connection of a booting unit is number 1, without asking.
    EXPECT_EQ(QBX_UsbLink().Connection(), 1u);
    // The library's version and "USB Driver" join the host's component texts.
    const std::string texts = QBX_ComponentTexts();
    EXPECT_NE(texts.find(QBX_UsbLink().Components().first + std::string(1, '\0') + "USB Driver" + std::string(1, '\0')),
              std::string::npos);

    uint8_t ident[MODRAIL_IDENT_SIZE];
    EXPECT_EQ(QBX_ReadDeviceId(ident), MODRAIL_MODULE_SIM_BASE);
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    EXPECT_EQ(QBX_TestRead(block.data(), 4000), 4000);
    EXPECT_EQ(block[3999], uint8_t(3999));

    g_patternMessages = 0;
    g_patternOk = true;
    std::vector<uint8_t> request(MODRAIL_BLOCK_SIZE);
    LinkStream stream{.callback = CountPattern, .request = request.data(), .packetCount = 7,
                      .firstParameter = 0x40, .kind = MODRAIL_STREAM_PATTERN, .blockSize = 3000};
    EXPECT_EQ(QBX_StreamRequest(&stream), MODRAIL_STATUS_DONE);
    QBX_StreamPollUntil(20);
    EXPECT_EQ(g_patternMessages, 7);
    EXPECT_TRUE(g_patternOk);
    EXPECT_FALSE(QBX_StreamActive());
    EXPECT_EQ(QBX_TestRead(block.data(), 100), 100);
}

TEST_F(UsbStartTest, ARunningUnitIsNotBootedAgain)
{
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(StartLinkDriver(), "");
    EXPECT_EQ(QBX_Settings.booted, 0);
    EXPECT_EQ(unit.Device().RecordsLoaded(), 0u);
    // A running unit hands out a connection number.
    EXPECT_EQ(QBX_UsbLink().Connection(), 1u);
    ASSERT_FALSE(unit.Commands().empty());
    EXPECT_EQ(unit.Commands()[0], (std::vector<uint8_t>{QBX_USB_CMD_ATTEMPT}));
}

TEST_F(UsbStartTest, WithoutAUnitTheStartFails)
{
    uint16_t word = 0;
    EXPECT_EQ(StartLinkDriver(&word), "KAVRIX7 USB device not connected");
    EXPECT_EQ(word, 50);
}

TEST_F(UsbStartTest, LostRepliesEndTheTransferAfterFiveTries)
{
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(StartLinkDriver(), "");
    size_t before = unit.Messages().size();
    unit.dropReplies = 1000;
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE, 0xAB);
    EXPECT_EQ(QBX_UsbInterface.transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_ECHO, block.data(), 20, 0),
              QBX_RESULT_NO_LINK);
    EXPECT_EQ(block[MODRAIL_OFF_STATUS], 0);
    // The first send and five more after resynchronising.
    EXPECT_EQ(unit.Messages().size() - before, 6u);
}

TEST_F(UsbStartTest, AUnitThatStopsAnsweringEndsAnUnattendedProgram)
{
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(StartLinkDriver(), "");
    unit.mute = true;
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    std::string err;
    EXPECT_EQ(RunToExit([&] { QBX_TestRead(block.data(), 10); }, &err), 2);
    // Nine failed resynchronisation steps, 2 s each on the simulated clock.
    EXPECT_GE(backend.NowUs(), 9 * 2000000u);
}

} // namespace
