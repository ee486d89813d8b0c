// The extended warp test over the USB transport: the pattern streams the
// simulated unit sends through the real USB link, where every packet names
// the packets left and the last must find every channel seen. A clean unit
// passes IFTEST /WE; a unit that skips, repeats or stops short gives the
// stage's FAIL text and report.
#include "tests/link/link_driver.h"
#include "tests/link/usb_fixture.h"
#include "tests/link/warp_log.h"

#include "link/ifconfig.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"
#include "remote/logger.h"
#include "tests/fakehost/fake_host.h"

#include <string>
#include <vector>

namespace {

using warptest::g_log;
using warptest::Logged;
using warptest::Type;

// The unit's stream messages as its USB side sends them: the packets left
// in the first word's high half, a message skipped or sent twice.
TEST(SimUsbStream, PacketsLeftAndStreamFaults)
{
    const struct {
        uint32_t parameter;
        int skip, repeat;
        std::vector<uint16_t> left; // high half of each message's first word
    } cases[] = {
        {1, 0, 0, {4, 3, 2, 1}},
        {6, 0, 0, {4, 3, 2, 1}},
        {1, 1, 0, {3, 2, 1}},
        {1, 4, 0, {4, 3, 2}},
        {1, 5, 0, {4, 3, 2, 1}}, // past the end: nothing skipped
        {5, 0, 2, {4, 3, 3, 2, 1}},
        {5, 0, 4, {4, 3, 2, 1, 1}},
        {0x40, 0, 0, {0x42, 0x42, 0x42, 0x42}}, // not a warp kind: the plain pattern
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parameter * 100 + uint32_t(c.skip * 10 + c.repeat));
        SimUsbUnit unit;
        unit.Device().Start({});
        SimBytes request(32);
        request[7] = MODRAIL_STREAM_MARK;
        request[MODRAIL_OFF_CODE] = MODRAIL_REQ_STREAM;
        request[MODRAIL_OFF_SUBCODE] = MODRAIL_STREAM_PATTERN;
        MODRAIL_Put32(request.data() + 16, c.parameter);
        MODRAIL_Put32(request.data() + 20, 480);
        request[24] = 4;
        SimBytes reply = unit.Device().Handle(MODRAIL_CHANNEL_REQUEST, 0, MODRAIL_STREAM_REQUESTS, request);
        ASSERT_GT(reply.size(), size_t(MODRAIL_OFF_STATUS));
        ASSERT_EQ(reply[MODRAIL_OFF_STATUS], MODRAIL_STATUS_DONE);
        unit.skipStreamMessage = c.skip;
        unit.repeatStreamMessage = c.repeat;
        std::vector<uint16_t> left;
        for (SimBytes m; unit.HostRead(QBX_USB_STREAM_READ, &m);) {
            ASSERT_EQ(m.size(), 480u);
            left.push_back(MODRAIL_Get16(m.data() + 2));
            for (uint32_t i = 4; i < 480; ++i)
                ASSERT_EQ(m[i], MODRAIL_PatternByte(c.parameter, 480, 0, i)) << i;
        }
        EXPECT_EQ(left, c.left);
    }
}

class UsbWarpTest : public UsbBootTest {
protected:
    void SetUp() override
    {
        UsbBootTest::SetUp();
        host.Start();
        warptest::CaptureLog();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        LOGGER_Sink = nullptr;
        UsbBootTest::TearDown();
    }
    SimUsbUnit &Connect()
    {
        SimUsbUnit &unit = backend.Attach();
        unit.keepLog = false;
        EXPECT_EQ(StartLinkDriver(), "");
        EXPECT_EQ(QBX_Settings.transport, LinkTransport::Usb);
        return unit;
    }
    fakehost::FakeHost host;
};

TEST_F(UsbWarpTest, EveryStagePassesOnTheUnit)
{
    SimUsbUnit &unit = Connect();
    ASSERT_EQ(QBX_StreamCapacity(16), 16) << "a USB2 link streams on 16 channels";
    for (uint32_t kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(QBX_StreamPattern(kind), 1) << "stage " << kind;
    EXPECT_FALSE(QBX_StreamActive());
    EXPECT_EQ(Type("IFTEST /WE"), "");
    const std::string logged = Logged();
    EXPECT_EQ(logged.find("Extended Warp Test 0: One small Warp packet...  OK.\n"), 0u) << logged;
    EXPECT_NE(logged.find("Extended Warp Test 1: Several small Warp packets...  OK.\n"), std::string::npos);
    EXPECT_NE(logged.find("Extended Warp Test 6: Warp packets of the link's packet length...  OK.\n"), std::string::npos);
    EXPECT_EQ(logged.substr(logged.size() - 27), "Extended Warp Test passed.\n");
    // The packets went the stream's way, not as replies, and the link
    // still answers afterwards.
    EXPECT_TRUE(unit.streamBlocks.empty());
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    EXPECT_EQ(QBX_TestRead(block.data(), 100), 100);
}

TEST_F(UsbWarpTest, AStreamWhosePacketsLeftAreWrongFails)
{
    SimUsbUnit &unit = Connect();
    // Stage 3 streams 16 packets of 512 bytes, stage 1 8 packets of 480.
    const struct {
        const char *what;
        int stage;
        int skip, repeat; // stream message (1 = the first) not sent, sent twice
        int32_t result;
    } cases[] = {
        {"the first skipped", 3, 1, 0, IFTEST_WARP_ORDER},
        {"one in the middle skipped", 3, 9, 0, IFTEST_WARP_ORDER},
        {"the first repeated", 3, 0, 1, IFTEST_WARP_ORDER},
        {"one in the middle repeated", 1, 0, 4, IFTEST_WARP_ORDER},
        {"the last not sent: the count stops at 1", 3, 16, 0, IFTEST_WARP_GENERAL},
        {"the last of stage 1 not sent", 1, 8, 0, IFTEST_WARP_GENERAL},
        {"a fault past the stream's end", 1, 9, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unit.skipStreamMessage = c.skip;
        unit.repeatStreamMessage = c.repeat;
        EXPECT_EQ(QBX_StreamPattern(uint32_t(c.stage)), c.result);
        EXPECT_FALSE(QBX_StreamActive());
        unit.skipStreamMessage = unit.repeatStreamMessage = 0;
        unit.streamBlocks.clear();
        std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
        EXPECT_EQ(QBX_TestRead(block.data(), 100), 100) << "the link recovers";
        EXPECT_EQ(QBX_StreamPattern(uint32_t(c.stage)), 1) << "and streams again";
    }
}

TEST_F(UsbWarpTest, TheCommandNamesTheStageAndItsFault)
{
    SimUsbUnit &unit = Connect();
    // Stage 0 sends 1 packet, stage 1 the next 8.
    const struct {
        int skip, repeat;
        int stage;
        const char *fail;
    } cases[] = {
        {1, 0, 0, "FAIL: General Warp error.\n"},
        {3, 0, 1, "FAIL: Wrong Warp packet order.\n"},
        {0, 2, 1, "FAIL: Wrong Warp packet order.\n"},
        {9, 0, 1, "FAIL: General Warp error.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.skip * 100 + c.repeat);
        unit.skipStreamMessage = c.skip;
        unit.repeatStreamMessage = c.repeat;
        g_log.clear();
        EXPECT_EQ(Type("IFTEST /WE"),
                  "Extended Warp Test failed within stage " + std::to_string(c.stage) + ". AREA for details.");
        const std::string logged = Logged();
        EXPECT_EQ(logged.substr(logged.size() - std::string(c.fail).size()), c.fail) << logged;
        EXPECT_EQ(logged.find("Extended Warp Test " + std::to_string(c.stage + 1) + ":"), std::string::npos);
        unit.skipStreamMessage = unit.repeatStreamMessage = 0;
        unit.streamBlocks.clear();
    }
    g_log.clear();
    EXPECT_EQ(Type("IFTEST /WE"), "");
    EXPECT_EQ(Logged().substr(Logged().size() - 27), "Extended Warp Test passed.\n");
}

// The check of this file's own streams, with the channel count a case
// gives.
PatternCheck g_own;
int32_t OwnCheck(const uint8_t *data, int32_t length)
{
    if (data == nullptr)
        return 0;
    IFTEST_CheckPatternPacket(&g_own, data, length);
    return QBX_StreamRelease(data, length);
}

TEST_F(UsbWarpTest, TheLastPacketMustHaveSeenEveryChannel)
{
    SimUsbUnit &unit = Connect();
    // Pattern streams of kind 3 (512 bytes) as the unit sends them; the
    // packets are dealt to the channels in the order they come, and the
    // last (1 left) must find every one seen. The mask has 32 bits.
    const struct {
        uint32_t packets;
        int channels;
        int skip; // stream message not sent (0: none)
        int32_t result;
        uint32_t left; // packets still due at the end
    } cases[] = {
        {16, 16, 0, 0, 0},
        {16, 17, 0, IFTEST_WARP_MISSING, 0},
        {15, 16, 0, IFTEST_WARP_MISSING, 0},
        {1, 1, 0, 0, 0},
        {1, 2, 0, IFTEST_WARP_MISSING, 0},
        {2, 2, 0, 0, 0},
        {32, 32, 0, 0, 0},
        {33, 33, 0, 0, 0}, // taken as 32
        {31, 33, 0, IFTEST_WARP_MISSING, 0},
        {16, 16, 16, 0, 1}, // the count stops at 1: the stream ended short
        {16, 16, 15, IFTEST_WARP_ORDER, 1},
    };
    std::vector<uint8_t> request(MODRAIL_BLOCK_SIZE);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.packets) + " packets on " + std::to_string(c.channels) + " channels");
        IFTEST_BeginPattern(&g_own, 3, 512, c.packets, c.channels, false);
        unit.skipStreamMessage = c.skip;
        LinkStream stream{.callback = OwnCheck, .request = request.data(), .packetCount = c.packets,
                          .firstParameter = 3, .kind = MODRAIL_STREAM_PATTERN, .blockSize = 512};
        ASSERT_EQ(QBX_StreamRequest(&stream), MODRAIL_STATUS_DONE);
        QBX_StreamPollUntil(int32_t(c.packets) + 4);
        EXPECT_FALSE(QBX_StreamActive());
        EXPECT_EQ(g_own.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(g_own.remaining, c.left);
            EXPECT_EQ(g_own.seen, c.packets - c.left);
            if (c.left == 0) {
                EXPECT_EQ(g_own.channelMask, 0u) << "the stream's end clears the mask";
            }
        }
        unit.skipStreamMessage = 0;
    }
    EXPECT_EQ(QBX_StreamPattern(3), 1);
}

} // namespace
