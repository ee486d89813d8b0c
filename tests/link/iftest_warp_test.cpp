// The extended warp test: IFTEST /WE passes stage by stage on kv7sim's
// pattern streams, each failure of a stage gives its FAIL text and report,
// and the packet check by itself, including what only a link other than
// Ethernet carries (the packets-left word and the channels seen).
#include "tests/link/link_fixture.h"
#include "tests/link/warp_log.h"

#include "link/ifconfig.h"
#include "link/modrail.h"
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

class WarpSimTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        host.Start();
        warptest::CaptureLog();
    }
    void TearDown() override
    {
        IFTEST_StreamPattern = QBX_StreamPattern;
        WIN_CloseAll();
        LOGGER_Sink = nullptr;
        LinkSimTest::TearDown();
    }
    fakehost::FakeHost host;
};

TEST_F(WarpSimTest, TheExtendedWarpTestPassesOnTheUnit)
{
    StartSim();
    ASSERT_EQ(StartLinkDriver(), "");
    for (uint32_t kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(QBX_StreamPattern(kind), 1) << "stage " << kind;
    EXPECT_FALSE(QBX_StreamActive());
    EXPECT_EQ(Type("IFTEST /WE"), "");
    const std::string logged = Logged();
    EXPECT_EQ(logged.find("Extended Warp Test 0: One small Warp packet...  OK.\n"), 0u) << logged;
    EXPECT_NE(logged.find("Extended Warp Test 6: Warp packets of the link's packet length...  OK.\n"), std::string::npos);
    EXPECT_EQ(logged.substr(logged.size() - 27), "Extended Warp Test passed.\n");
    g_log.clear();
    EXPECT_EQ(Type("IFTEST /WARPEXTENDED"), "");
    EXPECT_EQ(Logged(), logged);
    // The link still carries requests afterwards.
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    EXPECT_EQ(QBX_TestRead(block.data(), 100), 100);
}

TEST_F(WarpSimTest, AStageThatFailsNamesItsFault)
{
    static int32_t failAt = 0, result = 0;
    IFTEST_StreamPattern = [](uint32_t kind) { return int32_t(kind) == failAt ? result : 1; };
    const struct {
        int stage;
        int32_t result;
        const char *logged; // the FAIL line, null: none
        const char *message;
    } cases[] = {
        {0, -5, "FAIL: Missing Warp packet.\n", "Extended Warp Test failed within stage 0. AREA for details."},
        {3, -4, "FAIL: Wrong Warp packet order.\n", "Extended Warp Test failed within stage 3. AREA for details."},
        {6, -3, "FAIL: Warp data mismatch.\n", "Extended Warp Test failed within stage 6. AREA for details."},
        {2, -2, "FAIL: Warp packetlength mismatch.\n", "Extended Warp Test failed within stage 2. AREA for details."},
        {1, -1, "FAIL: General Warp error.\n", "Extended Warp Test failed within stage 1. AREA for details."},
        {1, -9, "FAIL: General Warp error.\n", "Extended Warp Test failed within stage 1. AREA for details."},
        {4, 0, nullptr, "Extended Warp Test failed within stage 4 (QBX not usable)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        failAt = c.stage;
        result = c.result;
        g_log.clear();
        EXPECT_EQ(Type("IFTEST /WE"), c.message) << "reported, the command not aborted";
        const std::string logged = Logged();
        EXPECT_EQ(logged.find("passed"), std::string::npos);
        const std::string stage = "Extended Warp Test " + std::to_string(c.stage) + ":";
        EXPECT_NE(logged.find(stage), std::string::npos);
        EXPECT_EQ(logged.find("Extended Warp Test " + std::to_string(c.stage + 1) + ":"), std::string::npos)
            << "a failed stage stops the test";
        if (c.logged != nullptr)
            EXPECT_EQ(logged.substr(logged.size() - std::string(c.logged).size()), c.logged);
        else
            EXPECT_EQ(logged.find("FAIL"), std::string::npos);
    }
}

// A packet as the unit sends it: the pattern words of the kind, for kinds 3
// and 6 the length and packets left in the first word; left as given in
// the first word's high half for the other kinds too, as a link other than
// Ethernet carries it.
std::vector<uint8_t> Packet(uint32_t kind, uint32_t length, uint32_t left, bool leftWord)
{
    std::vector<uint8_t> p(length);
    for (uint32_t i = 0; i < length; ++i)
        p[i] = MODRAIL_PatternByte(kind, length, left, i);
    if (leftWord && length >= 4) {
        p[2] = uint8_t(left);
        p[3] = uint8_t(left >> 8);
    }
    return p;
}

TEST(WarpPacketCheck, LengthsAndPatternsByKind)
{
    const struct {
        uint32_t kind, blockSize, length;
        int32_t result;
    } cases[] = {
        {1, 0, 480, 0},     {1, 0, 481, IFTEST_WARP_LENGTH},  {1, 0, 479, IFTEST_WARP_LENGTH},
        {2, 992, 992, 0},   {2, 992, 996, IFTEST_WARP_LENGTH}, {3, 512, 512, 0},
        {3, 512, 700, 0},   {4, 0, 15360, 0},                 {4, 0, 15359, IFTEST_WARP_LENGTH},
        {5, 0, 15360, 0},   {5, 0, 15361, IFTEST_WARP_LENGTH}, {6, 1024, 1024, 0},
        {0, 512, 512, 0},   {0, 512, 511, IFTEST_WARP_LENGTH}, {0, 512, 2000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " length " + std::to_string(c.length));
        PatternCheck check;
        IFTEST_BeginPattern(&check, c.kind, c.blockSize, 2, 1, true);
        const std::vector<uint8_t> p = Packet(c.kind, c.length, 2, false);
        EXPECT_EQ(IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size())), 1);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.remaining, c.result == 0 ? 1u : 2u) << "a good packet counts down";
    }

    // A word off its pattern is found where the kind's step looks; kind 6
    // is not looked at, kind 3's first word is its length.
    const struct {
        uint32_t kind, length, at;
        int32_t result;
    } words[] = {
        {1, 480, 476, IFTEST_WARP_DATA}, {1, 480, 478, 0}, // step 4: offset 478 is not looked at
        {4, 15360, 15358, IFTEST_WARP_DATA}, {0, 512, 2, IFTEST_WARP_DATA},
        {3, 512, 4, IFTEST_WARP_DATA},   {6, 1024, 100, 0},
    };
    for (const auto &w : words) {
        SCOPED_TRACE("kind " + std::to_string(w.kind) + " offset " + std::to_string(w.at));
        PatternCheck check;
        IFTEST_BeginPattern(&check, w.kind, w.length, 1, 1, true);
        std::vector<uint8_t> p = Packet(w.kind, w.length, 1, false);
        p[w.at] ^= 0x01;
        IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
        EXPECT_EQ(check.result, w.result);
    }
}

TEST(WarpPacketCheck, PacketsLeftAndChannelsOffEthernet)
{
    // Four channels, four packets: each packet names the packets left; the
    // last must have seen every channel.
    PatternCheck check;
    IFTEST_BeginPattern(&check, 5, 0, 4, 4, false);
    for (uint32_t left = 4; left >= 1; --left) {
        const std::vector<uint8_t> p = Packet(5, 15360, left, true);
        IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
        ASSERT_EQ(check.result, 0) << left;
    }
    EXPECT_EQ(check.remaining, 0u);
    EXPECT_EQ(check.channelMask, 0u) << "the stream's end clears the mask";

    // A packet out of order.
    IFTEST_BeginPattern(&check, 5, 0, 4, 4, false);
    std::vector<uint8_t> p = Packet(5, 15360, 3, true);
    IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
    EXPECT_EQ(check.result, IFTEST_WARP_ORDER);

    // More channels than packets: the last arrives with a channel unseen.
    IFTEST_BeginPattern(&check, 3, 0, 2, 4, false);
    for (uint32_t left = 2; left >= 1; --left) {
        p = Packet(3, 512, left, false);
        IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
    }
    EXPECT_EQ(check.result, IFTEST_WARP_MISSING);

    // Kind 4 counts no channels; on Ethernet no packets-left word is read.
    IFTEST_BeginPattern(&check, 4, 0, 1, 4, false);
    p = Packet(4, 15360, 1, true);
    // The word at offset 2 is the count here: the pattern starts behind it.
    IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
    EXPECT_EQ(check.result, 0);
    p = Packet(4, 15360, 1, true);
    p[4] ^= 1;
    IFTEST_BeginPattern(&check, 4, 0, 1, 4, false);
    IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
    EXPECT_EQ(check.result, IFTEST_WARP_DATA) << "and from offset 4 on every word counts";
    IFTEST_BeginPattern(&check, 3, 0, 5, 16, true);
    p = Packet(3, 512, 9, false);
    IFTEST_CheckPatternPacket(&check, p.data(), int32_t(p.size()));
    EXPECT_EQ(check.result, 0) << "Ethernet carries no order";
}

} // namespace
